/*
 * The observation side of the plot window: real RINEX observation and
 * navigation files read into the window (epochs, records, companion
 * navigation files), azimuths and elevations against a broadcast orbit
 * computed here from IS-GPS-200 rather than through the library,
 * code-minus-carrier multipath centred per arc, the selectors, and the
 * failure messages of unreadable files.
 */
#include "ScratchApp.h"
#include "TestFiles.h"

#include "plot/FormPlot.h"
#include "shell/ICall.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <vector>

namespace
{

class NullCall : public ICall
{
public:
    void stopLogs(int) override {}
    void showMessage(QString, QString) override {}
    void sigSendData(QByteArray, int) override {}
};

const QString kData = QStringLiteral(MARLITE_TEST_DATA);

constexpr double kC = 299792458.0;
constexpr double kMu = 3.986005e14;         /* IS-GPS-200 gravitational constant */
constexpr double kOmegaE = 7.2921151467e-5; /* IS-GPS-200 earth rotation rate */
constexpr double kF1 = 1575.42e6, kF2 = 1227.60e6;

/* Earth-fixed position of a GPS satellite at GPS time t from its broadcast
 * elements (IS-GPS-200 table 20-IV). */
void gpsOrbit(const keplereph_t &eph, epochtime_t t, double *rs)
{
    const double tk = etimediff(t, eph.toe);
    const double n = std::sqrt(kMu / (eph.A * eph.A * eph.A)) + eph.deln;
    const double M = eph.M0 + n * tk;
    double E = M;
    for (int i = 0; i < 30; ++i) E = M + eph.e * std::sin(E);
    const double v = std::atan2(std::sqrt(1.0 - eph.e * eph.e) * std::sin(E), std::cos(E) - eph.e);
    const double phi = v + eph.omg;
    const double s2 = std::sin(2.0 * phi), c2 = std::cos(2.0 * phi);
    const double u = phi + eph.cus * s2 + eph.cuc * c2;
    const double r = eph.A * (1.0 - eph.e * std::cos(E)) + eph.crs * s2 + eph.crc * c2;
    const double inc = eph.i0 + eph.idot * tk + eph.cis * s2 + eph.cic * c2;
    const double xp = r * std::cos(u), yp = r * std::sin(u);
    const double O = eph.OMG0 + (eph.OMGd - kOmegaE) * tk - kOmegaE * eph.toes;
    rs[0] = xp * std::cos(O) - yp * std::cos(inc) * std::sin(O);
    rs[1] = xp * std::sin(O) + yp * std::cos(inc) * std::cos(O);
    rs[2] = yp * std::sin(inc);
}

/* Geodetic latitude and longitude (rad) of an ECEF point on WGS84. */
void latLonOf(const double *r, double &lat, double &lon)
{
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double p = std::hypot(r[0], r[1]);
    lon = std::atan2(r[1], r[0]);
    lat = std::atan2(r[2], p * (1.0 - e2));
    for (int i = 0; i < 10; ++i) {
        const double N = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        const double h = p / std::cos(lat) - N;
        lat = std::atan2(r[2], p * (1.0 - e2 * N / (N + h)));
    }
}

/* Azimuth and elevation (rad) of a GPS record seen from rr: the line of
 * sight to the satellite's earth-fixed position at the transmission time
 * (the earth's turn during the signal's travel, about 5 microradians,
 * moves the range, not the drawn direction). */
bool gpsAzEl(const navdata_t &nav, const satobs_t &rec, const double *rr, double &az, double &el)
{
    const keplereph_t *best = nullptr;
    for (int i = 0; i < nav.n; ++i) {
        if (nav.eph[i].sat != rec.sat) continue;
        if (!best || std::fabs(etimediff(rec.time, nav.eph[i].toe)) <
                         std::fabs(etimediff(rec.time, best->toe)))
            best = &nav.eph[i];
    }
    double P = 0.0;
    for (double p : rec.range) P = P != 0.0 ? P : p;
    if (!best || P == 0.0) return false;
    epochtime_t tx = etimeadd(rec.time, -P / kC);
    const double dtc = etimediff(tx, best->toc);
    tx = etimeadd(tx, -(best->f0 + best->f1 * dtc + best->f2 * dtc * dtc));
    double rs[3];
    gpsOrbit(*best, tx, rs);
    const double d[3] = { rs[0] - rr[0], rs[1] - rr[1], rs[2] - rr[2] };
    double lat, lon;
    latLonOf(rr, lat, lon);
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    const double e = -so * d[0] + co * d[1];
    const double n = -sl * co * d[0] - sl * so * d[1] + cl * d[2];
    const double u = cl * co * d[0] + cl * so * d[1] + sl * d[2];
    az = std::atan2(e, n);
    if (az < 0.0) az += 2.0 * M_PI;
    el = std::asin(u / std::sqrt(e * e + n * n + u * u));
    return true;
}

/* Epoch and record counts of a RINEX 2 observation file, read here from its
 * epoch lines (event flags 0 and 1 carry observations). */
void countRinex2(const QString &path, int &epochs, int &records)
{
    epochs = records = 0;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    bool body = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!body) {
            body = line.mid(60).startsWith("END OF HEADER");
            continue;
        }
        if (line.size() < 32 || line.at(0) != ' ' || line.at(3) != ' ' || line.at(18) != '.')
            continue;
        const char flag = line.at(28);
        if (flag != '0' && flag != '1') continue;
        epochs++;
        records += line.mid(29, 3).trimmed().toInt();
    }
}

/* Multipath of one GPS slot-0 record formed here: L1 code minus carrier
 * with the ionosphere removed through L2. */
double gpsMpL1(const satobs_t &rec)
{
    const double l1 = kC / kF1, l2 = kC / kF2;
    if (rec.range[0] == 0.0 || rec.phase[0] == 0.0 || rec.phase[1] == 0.0) return 0.0;
    return rec.range[0] - l1 * rec.phase[0] +
           2.0 * l1 * l1 / (l1 * l1 - l2 * l2) * (l1 * rec.phase[0] - l2 * rec.phase[1]);
}

bool touch(const QString &path)
{
    return writeFile(path, QByteArray());
}

} // namespace

class TestPlotObs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void realPairEpochsRecordsAndDirections();
    void multipathCentredPerArc();
    void multipathArcBreaks();
    void largeEpochGetsEveryDirection();
    void companionNames_data();
    void companionNames();
    void unreadableFilesKeepTheData();
    void selectorsFollowTheData();

private:
    std::unique_ptr<ScratchApp> scratch;
    std::unique_ptr<QTranslator> translator;
};

void TestPlotObs::init()
{
    scratch.reset(new ScratchApp);
    translator.reset(new QTranslator);
    startScratch(*scratch, *translator);
}

void TestPlotObs::cleanup()
{
    scratch.reset();
}

/* 14601736.18o reads its companion 14601736.18n: every epoch and record of
 * the file arrives, the header position is the receiver, and the GPS
 * directions equal the broadcast orbit computed here. */
void TestPlotObs::realPairEpochsRecordsAndDirections()
{
    NullCall call;
    FormPlot w(&call);
    const QString obs = kData + "/rinex/14601736.18o";
    int epochs, records;
    countRinex2(obs, epochs, records);
    QVERIFY(epochs > 0);

    w.ReadObs({ obs });
    QCOMPARE(w.ObsEpochs, epochs);
    QCOMPARE(int(w.Obs.count), records);
    QVERIFY(w.Nav.n > 0); // the companion navigation file
    QCOMPARE(w.PlotType, int(FormPlot::PlotObs));
    QCOMPARE(w.ObsFiles, QStringList{ obs });
    QCOMPARE(w.windowTitle(), obs);
    QCOMPARE(w.EpochFirst[0], 0);
    QCOMPARE(w.EpochFirst[w.ObsEpochs], int(w.Obs.count));
    for (int e = 0; e < w.ObsEpochs; ++e) {
        for (int k = w.EpochFirst[e]; k < w.EpochFirst[e + 1]; ++k)
            QCOMPARE(etimediff(w.Obs.records[k].time, w.Obs.records[w.EpochFirst[e]].time), 0.0);
    }
    w.UpdateInfoObs();
    QVERIFY2(w.Message1->text().contains(QString("EP=%1 N=%2").arg(epochs).arg(records)),
             qPrintable(w.Message1->text()));

    int checked = 0;
    for (int k = 0; k < w.Obs.count; ++k) {
        const satobs_t &rec = w.Obs.records[k];
        if (satindexsys(rec.sat, nullptr) != SYS_GPS) continue;
        double az, el;
        if (!gpsAzEl(w.Nav, rec, w.Sta.pos, az, el)) {
            QCOMPARE(w.El[k], 0.0);
            continue;
        }
        QVERIFY2(std::fabs(w.Az[k] - az) < 1e-6 && std::fabs(w.El[k] - el) < 1e-6,
                 qPrintable(QString("sat %1 az %2/%3 el %4/%5")
                                .arg(rec.sat)
                                .arg(w.Az[k])
                                .arg(az)
                                .arg(w.El[k])
                                .arg(el)));
        QVERIFY(w.Az[k] >= 0.0 && w.Az[k] < 2.0 * M_PI);
        ++checked;
    }
    QVERIFY(checked >= 10);

    // The navigation file read on its own gives the same directions.
    std::vector<double> el0(w.El, w.El + w.Obs.count);
    w.ReadNav({ kData + "/rinex/14601736.18n" });
    QCOMPARE(w.NavFiles, QStringList{ QDir::toNativeSeparators(kData + "/rinex/14601736.18n") });
    for (int k = 0; k < w.Obs.count; ++k) QCOMPARE(w.El[k], el0[k]);
}

/* A real 52-minute GPS/GLONASS file with a day's GPS broadcast file: the
 * multipath of each record is the value formed here minus one constant per
 * arc, and every arc averages to zero. */
void TestPlotObs::multipathCentredPerArc()
{
    NullCall call;
    FormPlot w(&call);
    w.ReadObs({ kData + "/pos/delf0010.21o" });
    QVERIFY(w.Obs.count > 1000);
    w.ReadNav({ kData + "/rinex/cbw10010.21n.gz" });
    QVERIFY(w.Nav.n > 0);
    QVERIFY(w.Mp[0] && w.Mp[1] && w.Mp[2]);

    int arcs = 0, values = 0, directions = 0;
    for (int sat = 1; sat <= 32; ++sat) {
        std::vector<int> recs;
        for (int k = 0; k < w.Obs.count; ++k) {
            if (w.Obs.records[k].sat == sat) recs.push_back(k);
        }
        // Runs of records with one offset between the value formed here
        // and the window's are the arcs.
        double offset = 0.0, sum = 0.0;
        int n = 0;
        const auto endArc = [&]() {
            if (n > 0) {
                QVERIFY2(std::fabs(sum / n) < 1e-6, qPrintable(QString("sat %1").arg(sat)));
                ++arcs;
            }
            n = 0;
            sum = 0.0;
        };
        for (int k : recs) {
            const double raw = gpsMpL1(w.Obs.records[k]);
            const double mp = w.Mp[0][k];
            if (w.El[k] != 0.0) ++directions;
            if (raw == 0.0) {
                QCOMPARE(mp, 0.0);
                endArc();
                continue;
            }
            ++values;
            if (n == 0 || std::fabs((raw - mp) - offset) > 1e-6) {
                endArc();
                offset = raw - mp;
            }
            ++n;
            sum += mp;
        }
        endArc();
    }
    QVERIFY(values > 500);
    QVERIFY(arcs >= 5);
    QVERIFY(directions > 0); // the broadcast file lacks most of the first hour
}

/* Made-up GPS L1/L2 records of one satellite: a jump of more than 2 m or a
 * loss of lock on either slot starts a new arc; 2 m exactly does not. */
void TestPlotObs::multipathArcBreaks()
{
    NullCall call;
    FormPlot w(&call);
    const double l1 = kC / kF1, l2 = kC / kF2;
    // Code offsets (m) and loss-of-lock flags of slot 0 / slot 1 per epoch.
    struct Row {
        double code;
        int lli0, lli1;
        int arc;
    };
    const Row rows[] = {
        { 1.0, 0, 0, 0 }, { 1.2, 0, 0, 0 }, { 0.8, 0, 0, 0 },  { 2.9, 0, 0, 0 },
        { 5.5, 0, 0, 1 }, { 5.7, 0, 0, 1 }, { 5.6, 1, 0, 2 },  { 5.4, 0, 0, 2 },
        { 5.0, 0, 1, 3 }, { 5.2, 0, 0, 3 }, { -9.0, 0, 0, 4 },
    };
    const int n = int(sizeof(rows) / sizeof(rows[0]));
    w.Obs.records = static_cast<satobs_t *>(calloc(n, sizeof(satobs_t)));
    w.Obs.count = w.Obs.capacity = n;
    const double rho = 2.2e7, L1 = rho / l1 + 1000.0, L2 = rho / l2 + 2000.0;
    for (int i = 0; i < n; ++i) {
        satobs_t &r = w.Obs.records[i];
        r.time = epochtime_t{ 1600000000 + 30 * i, 0.0 };
        r.sat = 5;
        r.rcv = 1;
        r.code[0] = 1;  // 1C
        r.code[1] = 20; // 2W
        r.phase[0] = L1;
        r.phase[1] = L2;
        r.lli[0] = uint8(rows[i].lli0);
        r.lli[1] = uint8(rows[i].lli1);
        r.range[0] = rho + rows[i].code;
    }
    w.UpdateMp();
    std::vector<double> sums(5, 0.0), means(5, 0.0);
    std::vector<int> counts(5, 0);
    for (int i = 0; i < n; ++i) {
        sums[rows[i].arc] += rows[i].code;
        counts[rows[i].arc]++;
    }
    for (int a = 0; a < 5; ++a) means[a] = sums[a] / counts[a];
    for (int i = 0; i < n; ++i) {
        QVERIFY2(std::fabs(w.Mp[0][i] - (rows[i].code - means[rows[i].arc])) < 1e-6,
                 qPrintable(QString("row %1: %2").arg(i).arg(w.Mp[0][i])));
        QCOMPARE(w.Mp[1][i], 0.0); // slot 1 has no code
        QCOMPARE(w.Mp[2][i], 0.0);
    }
}

/* An epoch of more than 64 records: every record gets its direction. */
void TestPlotObs::largeEpochGetsEveryDirection()
{
    NullCall call;
    FormPlot w(&call);
    w.ReadObs({ kData + "/rinex/14601736.18o" });
    QVERIFY(w.ObsEpochs > 0);
    // The first epoch's GPS records with a direction, repeated to 150.
    std::vector<satobs_t> gps;
    for (int k = w.EpochFirst[0]; k < w.EpochFirst[1]; ++k) {
        if (satindexsys(w.Obs.records[k].sat, nullptr) == SYS_GPS && w.El[k] != 0.0)
            gps.push_back(w.Obs.records[k]);
    }
    QVERIFY(gps.size() >= 3);
    const int n = 150;
    satobs_t *recs = static_cast<satobs_t *>(calloc(n, sizeof(satobs_t)));
    for (int i = 0; i < n; ++i) recs[i] = gps[i % gps.size()];
    free(w.Obs.records);
    w.Obs.records = recs;
    w.Obs.count = w.Obs.capacity = n;
    w.UpdateObs(1);
    QCOMPARE(w.ObsEpochs, 1);
    for (int i = 0; i < n; ++i) QCOMPARE(w.El[i], w.El[i % gps.size()]);
    QVERIFY(w.El[n - 1] != 0.0);
}

void TestPlotObs::companionNames_data()
{
    QTest::addColumn<QString>("obs");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("brdc");
    QTest::newRow("rinex 2 n and g")
        << "site0010.20o" << QStringList{ "site0010.20n", "site0010.20g" }
        << QStringList{ "site0010.20n", "site0010.20g" } << "";
    QTest::newRow("broadcast file")
        << "site0010.20o" << QStringList{ "BRDC0010.20n" } << QStringList{} << "BRDC0010.20n";
    QTest::newRow("broadcast lower")
        << "site0010.20o" << QStringList{ "brdc0010.20n" } << QStringList{} << "brdc0010.20n";
    QTest::newRow("upper name, lower nav")
        << "SITE0010.20O" << QStringList{ "SITE0010.20n" } << QStringList{ "SITE0010.20n" } << "";
    QTest::newRow("own case first")
        << "SITE0010.20D" << QStringList{ "SITE0010.20N", "SITE0010.20n" }
        << QStringList{ "SITE0010.20N" } << "";
    QTest::newRow("obs") << "site.obs" << QStringList{ "site.nav", "site.gnav" }
                         << QStringList{ "site.nav", "site.gnav" } << "";
    QTest::newRow("OBS") << "site.OBS" << QStringList{ "site.NAV", "site.qnav" }
                         << QStringList{ "site.NAV", "site.qnav" } << "";
    QTest::newRow("mixed case Obs")
        << "site.Obs" << QStringList{ "site.nav" } << QStringList{} << "";
    QTest::newRow("rinex 3 name") << "SITE00XXX_R_20200010000_01D_30S_MO.rnx"
                                  << QStringList{ "SITE00XXX_R_20200010000_01D_MN.rnx" }
                                  << QStringList{} << "";
    QTest::newRow("no extension") << "site" << QStringList{ "site.nav" } << QStringList{} << "";
}

void TestPlotObs::companionNames()
{
    QFETCH(QString, obs);
    QFETCH(QStringList, present);
    QFETCH(QStringList, read);
    QFETCH(QString, brdc);
    QTemporaryDir dir;
    const QString base = dir.path() + "/";
    QVERIFY(touch(base + obs));
    for (const QString &p : present) QVERIFY(touch(base + p));
    QStringList want;
    for (const QString &r : read) want << base + r;
    QCOMPARE(FormPlot::CompanionNavFiles(base + obs), want);
    QCOMPARE(FormPlot::BroadcastNavFile(base + obs), brdc.isEmpty() ? QString() : base + brdc);
}

/* A missing observation file, a file without observations and a
 * navigation file without ephemerides are reported; what was read stays. */
void TestPlotObs::unreadableFilesKeepTheData()
{
    NullCall call;
    FormPlot w(&call);
    const QString obs = kData + "/rinex/14601736.18o";
    w.ReadObs({ obs });
    const int records = w.Obs.count;
    QVERIFY(records > 0);

    QTemporaryDir dir;
    const QString missing = dir.path() + "/none.18o";
    w.ReadObs({ missing });
    QCOMPARE(w.Message1->text(), QString("no observation data: %1...").arg(missing));
    QCOMPARE(int(w.Obs.count), records);
    QCOMPARE(w.ObsFiles, QStringList{ obs });

    // A navigation file handed in as observations: no observation, and its
    // ephemerides are not kept either.
    const int eph = w.Nav.n;
    w.ReadObs({ kData + "/rinex/14601736.18n" });
    QCOMPARE(w.Message1->text(),
             QString("no observation data: %1...").arg(kData + "/rinex/14601736.18n"));
    QCOMPARE(int(w.Obs.count), records);
    QCOMPARE(int(w.Nav.n), eph);

    const QString garbage = dir.path() + "/garbage.18n";
    QVERIFY(writeFile(garbage, QByteArray(300, 'x') + "\n"));
    w.ReadNav({ garbage });
    QCOMPARE(w.Message1->text(),
             QString("no nav message: %1...").arg(QDir::toNativeSeparators(garbage)));
    QCOMPARE(int(w.Nav.n), 0);
    QCOMPARE(int(w.Obs.count), records);
}

/* The satellite list holds the systems and satellites of the file; the
 * observation-type lists its frequencies and codes. */
void TestPlotObs::selectorsFollowTheData()
{
    NullCall call;
    FormPlot w(&call);
    w.ReadObs({ kData + "/rinex/14601736.18o" });
    QStringList sats;
    for (int i = 0; i < w.SatList->count(); ++i) sats << w.SatList->itemText(i);
    QCOMPARE(sats.mid(0, 4), (QStringList{ "ALL", "G", "R", "E" }));
    QVERIFY(sats.contains("G03"));
    QVERIFY(sats.contains("R07( 0)"));
    QVERIFY(sats.contains("E19"));
    QCOMPARE(sats.indexOf("G03") < sats.indexOf("R07( 0)"), true);

    QStringList types, types2;
    for (int i = 0; i < w.ObsType->count(); ++i) types << w.ObsType->itemText(i);
    for (int i = 0; i < w.ObsType2->count(); ++i) types2 << w.ObsType2->itemText(i);
    QCOMPARE(types.first(), QString("ALL"));
    QCOMPARE(types.mid(1), types2);
    QVERIFY(types.contains("L1") && types.contains("L2") && types.contains("L1C"));
    QVERIFY(types.indexOf("L2") < types.indexOf("L1C")); // frequencies before codes
    QCOMPARE(w.ObsType->currentIndex(), 0);

    // Picking a system selects its satellites only.
    w.SatList->setCurrentIndex(sats.indexOf("R"));
    w.ReadSatSelection();
    QCOMPARE(w.SatSel[satindex(SYS_GLO, 7) - 1], 1);
    QCOMPARE(w.SatSel[satindex(SYS_GPS, 3) - 1], 0);
}

QTEST_MAIN(TestPlotObs)
#include "test_plot_obs.moc"
