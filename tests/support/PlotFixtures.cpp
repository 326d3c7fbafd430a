/*
 * Solution-file fixtures from real recordings.
 */
#include "PlotFixtures.h"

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
            data = line.contains("END OF HEADER");
            continue;
        }
        if (line.startsWith('*')) continue;
        const QStringList v = line.simplified().split(' ');
        if (v.size() < 9) continue;
        FixtureEpoch e = {};
        const double unix = (v[0].toDouble() - kMjdUnix) * 86400.0 + v[1].toDouble();
        e.time.time = qint64(std::floor(unix));
        e.time.sec = unix - std::floor(unix);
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
        if (v.value(0).endsWith("ZDA") && v.size() >= 5) {
            ymd[0] = v[4].toDouble();
            ymd[1] = v[3].toDouble();
            ymd[2] = v[2].toDouble();
        } else if (v.value(0).endsWith("GGA") && v.size() >= 10 && ymd[0] > 0 && v[6].toInt() > 0) {
            const double hms = v[1].toDouble();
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
            bySecond.insert(v[1], out.size());
            out << e;
        } else if (v.value(0).endsWith("GST") && v.size() >= 9 && bySecond.contains(v[1])) {
            FixtureEpoch &e = out[bySecond.value(v[1])];
            const double sn = v[6].toDouble(), se = v[7].toDouble(), su = v[8].toDouble();
            double geo[3], Q[9] = { se * se, 0, 0, 0, sn * sn, 0, 0, 0, su * su }, P[9];
            xyztogeo(e.xyz, geo);
            enucovtoxyz(geo, Q, P);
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
        sol->status = uint8(quality);
        sol->num_sats = uint8(e.nsat);
        outsol(fp, sol.get(), nullptr, &opt);
    }
    return std::fclose(fp) == 0;
}
