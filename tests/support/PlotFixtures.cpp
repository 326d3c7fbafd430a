/*
 * Solution-file fixtures from real recordings.
 */
#include "PlotFixtures.h"

#include "obsgen.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <memory>

namespace
{

constexpr double kMjdUnix = 40587.0; // MJD of 1970-01-01

/* ddmm.mmmm with its hemisphere letter, degrees. */
double nmeaAngle(const QString &value, const QString &hemisphere)
{
    // Example: 4807.038 gives 48 + 7.038 / 60 = 48.1173 degrees, negated for S or W.
    const double v = value.toDouble();
    const double deg = std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -deg : deg;
}

} // namespace

QVector<FixtureEpoch> readPrideKinematic(const QString &path)
{
    QVector<FixtureEpoch> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return out;
    bool data = false;
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine());
        if (!data) {
            // Lines up to and including the END OF HEADER line are skipped, so a file without it
            // yields no epochs.
            data = line.contains("END OF HEADER");
            continue;
        }
        if (line.startsWith('*')) continue;
        const QStringList v = line.simplified().split(' ');
        if (v.size() < 9) continue;
        FixtureEpoch e = {};
        // Field 0 is a Modified Julian Date and field 1 seconds of that day: 40588 and 10.5 give
        // 86410.5, stored as 86410 whole seconds and 0.5.
        const double unix = (v[0].toDouble() - kMjdUnix) * 86400.0 + v[1].toDouble();
        e.time.time = qint64(std::floor(unix));
        e.time.sec = unix - std::floor(unix);
        // Fields 2 to 4 give the position and field 8 the satellite count; the variances stay
        // zero.
        for (int k = 0; k < 3; ++k) e.xyz[k] = v[2 + k].toDouble();
        e.nsat = v[8].toInt();
        out << e;
    }
    return out;
}

QVector<FixtureEpoch> readNmeaFixes(const QString &path)
{
    QVector<FixtureEpoch> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    double ymd[3] = { 0, 0, 0 };
    QHash<QString, int> bySecond; // hhmmss.sss -> epoch
    while (!f.atEnd()) {
        QString line = QString::fromLatin1(f.readLine()).trimmed();
        const int star = line.indexOf('*');
        if (star > 0) line = line.left(star);
        const QStringList v = line.split(',');
        // ZDA fields are day, month, year; they date every later GGA.
        if (v.value(0).endsWith("ZDA") && v.size() >= 5) {
            ymd[0] = v[4].toDouble();
            ymd[1] = v[3].toDouble();
            ymd[2] = v[2].toDouble();
        } else if (v.value(0).endsWith("GGA") && v.size() >= 10 && ymd[0] > 0 && v[6].toInt() > 0) {
            const double hms = v[1].toDouble();
            // Example: hms 123519.5 splits into 12 h, 35 min and 19.5 s.
            const double ep[6] = { ymd[0],
                                   ymd[1],
                                   ymd[2],
                                   std::floor(hms / 10000.0),
                                   std::floor(std::fmod(hms, 10000.0) / 100.0),
                                   std::fmod(hms, 100.0) };
            FixtureEpoch e = {};
            e.time = etimeutc2gps(caltoetime(ep));
            const double geo[3] = { nmeaAngle(v[2], v[3]) * VZ_D2R, nmeaAngle(v[4], v[5]) * VZ_D2R,
                                    v[9].toDouble() + v.value(11).toDouble() };
            geotoxyz(geo, e.xyz);
            e.nsat = v[7].toInt();
            // The GGA time text keys the epoch, so a GST with the same text updates it; a repeated
            // time text points to the latest epoch.
            bySecond.insert(v[1], out.size());
            out << e;
        } else if (v.value(0).endsWith("GST") && v.size() >= 9 && bySecond.contains(v[1])) {
            FixtureEpoch &e = out[bySecond.value(v[1])];
            const double sn = v[6].toDouble(), se = v[7].toDouble(), su = v[8].toDouble();
            // GST fields 6 to 8 are the latitude, longitude and height deviations; they fill an
            // east, north, up diagonal, east first.
            double geo[3], Q[9] = { se * se, 0, 0, 0, sn * sn, 0, 0, 0, su * su }, P[9];
            xyztogeo(e.xyz, geo);
            enucovtoxyz(geo, Q, P);
            // The 3 x 3 result P is packed as xx, yy, zz, xy, yz, xz.
            const double var[6] = { P[0], P[4], P[8], P[1], P[5], P[2] };
            for (int k = 0; k < 6; ++k) e.var[k] = var[k];
        }
    }
    return out;
}

bool writeSolutionFile(const QString &path, const QVector<FixtureEpoch> &epochs, int quality)
{
    FILE *fp = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!fp) return false;
    solopts_t opt = solopts_default;
    outsolhead(fp, &opt);
    std::unique_ptr<sol_t> sol(new sol_t());
    for (const FixtureEpoch &e : epochs) {
        *sol = sol_t();
        sol->time = e.time;
        for (int k = 0; k < 3; ++k) sol->pos[k] = e.xyz[k];
        for (int k = 0; k < 6; ++k) sol->pos_var[k] = float(e.var[k]);
        // The same quality goes to every epoch; variances are narrowed to float and the count to
        // uint8.
        sol->status = uint8(quality);
        sol->num_sats = uint8(e.nsat);
        outsol(fp, sol.get(), nullptr, &opt);
    }
    return std::fclose(fp) == 0;
}

void dopOf(const QVector<QPair<double, double>> &azel, double dop[4])
{
    double N[4][4] = {};
    for (const auto &p : azel) {
        const double az = p.first * M_PI / 180.0, el = p.second * M_PI / 180.0;
        // Azimuth and elevation come in degrees; each row holds the east, north and up components
        // of the line of sight and 1 for the receiver clock, and N sums their outer products.
        const double h[4] = { std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                              std::sin(el), 1.0 };
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) N[i][j] += h[i] * h[j];
    }
    // Gauss-Jordan.
    double A[4][8];
    // A is N beside the identity, and after the elimination its right half is the inverse of N;
    // the inverse exists only when the directions span all four unknowns, which takes at least
    // four satellites.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) A[i][j] = j < 4 ? N[i][j] : (j - 4 == i);
    for (int c = 0; c < 4; ++c) {
        int piv = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
        for (int j = 0; j < 8; ++j) std::swap(A[c][j], A[piv][j]);
        const double d = A[c][c];
        for (int j = 0; j < 8; ++j) A[c][j] /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double m = A[r][c];
            for (int j = 0; j < 8; ++j) A[r][j] -= m * A[c][j];
        }
    }
    const double q[4] = { A[0][4], A[1][5], A[2][6], A[3][7] };
    // From the inverse's diagonal: dop[0] takes all four terms, dop[1] the three position terms,
    // dop[2] east and north, dop[3] up alone.
    dop[0] = std::sqrt(q[0] + q[1] + q[2] + q[3]);
    dop[1] = std::sqrt(q[0] + q[1] + q[2]);
    dop[2] = std::sqrt(q[0] + q[1]);
    dop[3] = std::sqrt(q[2]);
}

bool writeRtkRun(const QString &dir)
{
    navdata_t *nav = static_cast<navdata_t *>(calloc(1, sizeof(navdata_t)));
    const epochtime_t t0{};
    const QByteArray navPath = QByteArray(MARLITE_TEST_DATA) + "/rinex/brdc1180.21n";
    // A failed read frees the navigation data and writes no files.
    if (readrnxt(navPath.constData(), 0, t0, t0, 0.0, "", nullptr, nav, nullptr) <= 0) {
        free(nav);
        return false;
    }
    uniqnav(nav);
    const double kBase[3] = { 3924687.7020, 301132.7660, 5001910.7750 };
    obsgen::Options go;
    go.elmask_deg = 10.0;
    obsgen::Generator gen(nav, go);
    obsgen::Receiver base, rover;
    std::copy(kBase, kBase + 3, base.pos);
    base.rcv = 2;
    double geo[3], enu[3] = { 1000.0, 1100.0, 8.0 }, d[3];
    xyztogeo(kBase, geo);
    // The rover lies 1000 m east, 1100 m north and 8 m above the base, turned into an xyz offset
    // added to the base.
    enutoxyz(geo, enu, d);
    for (int i = 0; i < 3; ++i) rover.pos[i] = kBase[i] + d[i];

    procopts_t opt = procopts_default;
    opt.posmode = PMODE_KINEMA;
    opt.nfreq = 2;
    opt.navisys = SYS_GPS;
    opt.ionomodel = 1;
    opt.tropmodel = 1;
    std::copy(kBase, kBase + 3, opt.basepos);
    rtkstate_t *rtk = static_cast<rtkstate_t *>(calloc(1, sizeof(rtkstate_t)));
    rtkinit(rtk, &opt);
    const QByteArray sol = (dir + "/rtk.pos").toLocal8Bit();
    const QByteArray stat = sol + ".stat";
    // When either file fails to open, the loop runs no epoch, the files are still closed and false
    // is returned.
    bool ok = rtkopensol(sol.constData()) && rtkopenstat(stat.constData(), 2);
    // 2021-04-28 19:00:00 GPST
    const epochtime_t start = gpsweektoetime(2155, 3 * 86400.0 + 19 * 3600.0);
    const int slipSat = satindex(SYS_GPS, 8);
    for (int k = 0; ok && k < 60; ++k) {
        const epochtime_t t = etimeadd(start, 5.0 * k);
        const std::vector<int> sats = obsgen::visible(nav, t, base.pos, go);
        std::vector<satobs_t> all = gen.epoch(t, rover, sats, base.pos);
        for (satobs_t &r : all) {
            // From epoch 30 on, phase[0] of satellite 8 is 7.0 larger, and its loss-of-lock bit is
            // set at epoch 30 alone.
            if (r.sat == slipSat && k >= 30) r.phase[0] += 7.0;
            if (r.sat == slipSat && k == 30) r.lli[0] |= 1;
        }
        const std::vector<satobs_t> bo = gen.epoch(t, base, sats, base.pos);
        // Base observations follow the rover's in the one array passed to rtkpos.
        all.insert(all.end(), bo.begin(), bo.end());
        rtkpos(rtk, all.data(), int(all.size()), nav);
    }
    rtkclosestat();
    rtkclosesol();
    rtkfree(rtk);
    free(rtk);
    navrelease(nav, 0xFF);
    free(nav);
    return ok;
}
