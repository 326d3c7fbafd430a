/*
 * The observation side of the plot window: real RINEX observation and
 * navigation files read into the window (epochs, records, companion
 * navigation files), azimuths and elevations against a broadcast orbit
 * computed here from IS-GPS-200 rather than through the library,
 * code-minus-carrier multipath centred per arc, the selectors, and the
 * failure messages of unreadable files.
 */
#include "NullCall.h"
#include "PaintRecorder.h"
#include "PlotTestWindow.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "plot/FormPlot.h"
#include "plot/PlotCanvas.h"
#include "shell/ICall.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cmath>
#include <vector>
#include <zlib.h>

namespace
{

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

/* The "APPROX POSITION XYZ" of a RINEX observation header, read here. */
bool headerPosition(const QString &path, double *pos)
{
    const QByteArray text = readFile(path);
    for (const QByteArray &line : text.split('\n')) {
        if (!line.mid(60).startsWith("APPROX POSITION XYZ")) continue;
        for (int k = 0; k < 3; ++k) pos[k] = line.mid(14 * k, 14).trimmed().toDouble();
        return true;
    }
    return false;
}

/* Epoch and record counts of a RINEX 3 observation file, from its "> "
 * epoch lines (event flags 0 and 1 carry observations) and the data lines
 * after them of the satellites that have a number here (SBAS PRN 120 to
 * 142). */
void countRinex3(const QString &path, int &epochs, int &records)
{
    epochs = records = 0;
    int lines = 0;
    for (const QByteArray &line : readFile(path).split('\n')) {
        if (line.startsWith("> ") && line.size() >= 35) {
            const char flag = line.at(31);
            lines = flag == '0' || flag == '1' ? line.mid(32, 3).trimmed().toInt() : 0;
            epochs += lines > 0;
            continue;
        }
        if (lines <= 0) continue;
        --lines;
        records += satidparse(line.left(3).constData()) > 0;
    }
}

/* The bytes gzip-compressed into a file. */
bool writeGzip(const QString &path, const QByteArray &bytes)
{
    gzFile f = gzopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return false;
    const bool ok = gzwrite(f, bytes.constData(), unsigned(bytes.size())) == bytes.size();
    return gzclose(f) == Z_OK && ok;
}

} // namespace

class TestPlotObs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void realPairEpochsRecordsAndDirections();
    void obsAndNavDroppedTogether_data();
    void obsAndNavDroppedTogether();
    void rinex3ObservationsByNameAndHeader_data();
    void rinex3ObservationsByNameAndHeader();
    void compactRinexIsNamed();
    void multipathCentredPerArc();
    void multipathArcBreaks();
    void largeEpochGetsEveryDirection();
    void companionNames_data();
    void companionNames();
    void unreadableFilesKeepTheData();
    void selectorsFollowTheData();
    void dopReadOutAtTheCursor();
    void maskFileLines_data();
    void maskFileLines();
    void predictedVisibility();

    void observationColours();
    void multipathColours();
    void visibilityRowsAndMarks();
    void ephemerisBrackets();
    void skySlipBarsWithinFiveMinutes();
    void geometryFreeSlips();
    void skyProjection();
    void skyTracksOfARealFile();
    void skyTableLines_data();
    void skyTableLines();
    void skyImageWarp();
    void skyImageMaskedOutsideTheHorizon();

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

/* An observation file dropped together with its navigation file, in either
 * order (a file manager hands them over in name order, the navigation file
 * first): the observations are read, the header's position stays the
 * receiver's, and the satellites have their directions. */
void TestPlotObs::obsAndNavDroppedTogether_data()
{
    QTest::addColumn<QString>("obs");
    QTest::addColumn<QString>("nav");
    QTest::addColumn<bool>("navFirst");
    for (const char *base : { "/rinex/14601736.18", "/rinex/test_input_rinex3_76193040.14" }) {
        for (bool navFirst : { false, true }) {
            QTest::newRow(qPrintable(QString(base).mid(7) + (navFirst ? "n, o" : "o, n")))
                << kData + base + "o" << kData + base + "n" << navFirst;
        }
    }
}

void TestPlotObs::obsAndNavDroppedTogether()
{
    QFETCH(QString, obs);
    QFETCH(QString, nav);
    QFETCH(bool, navFirst);
    NullCall call;
    FormPlot w(&call);
    w.DropFiles(navFirst ? QStringList{ nav, obs } : QStringList{ obs, nav });
    QVERIFY(w.ObsEpochs > 0);
    QCOMPARE(w.ObsFiles.value(0), obs);
    QVERIFY(w.Nav.n > 0);
    double pos[3];
    QVERIFY(headerPosition(obs, pos));
    for (int k = 0; k < 3; ++k) QCOMPARE(w.Sta.pos[k], pos[k]);
    int directed = 0;
    for (int k = 0; k < w.Obs.count; ++k) directed += w.El[k] > 0.0;
    QVERIFY2(directed >= 10, qPrintable(QString::number(directed)));
}

/* A real RINEX 3.04 observation file (Septentrio, sbf2rin) under the
 * standard long name, gzip-compressed under it, and under a name that says
 * nothing (recognised by its header): each drop reads every epoch and
 * record, never a solution file. */
void TestPlotObs::rinex3ObservationsByNameAndHeader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("long name") << "TWTF00TWN_R_20232500000_01D_30S_MO.rnx" << false;
    QTest::newRow("long name, gzip") << "TWTF00TWN_R_20232500000_01D_30S_MO.rnx.gz" << true;
    QTest::newRow("own name") << "z_tracking.rnx" << false;
    QTest::newRow("text name") << "tracking.txt" << false;
}

void TestPlotObs::rinex3ObservationsByNameAndHeader()
{
    QFETCH(QString, name);
    QFETCH(bool, gzip);
    const QString source = kData + "/rinex/z_tracking.rnx";
    int epochs, records;
    countRinex3(source, epochs, records);
    QVERIFY(epochs > 0);
    QTemporaryDir dir;
    const QString file = dir.path() + "/" + name;
    QVERIFY(gzip ? writeGzip(file, readFile(source)) : writeFile(file, readFile(source)));

    NullCall call;
    FormPlot w(&call);
    w.DropFiles({ file });
    QCOMPARE(w.SolSlots[0].count, 0);
    QCOMPARE(w.ObsEpochs, epochs);
    QCOMPARE(int(w.Obs.count), records);
    QCOMPARE(w.PlotType, int(FormPlot::PlotObs));
    double pos[3];
    QVERIFY(headerPosition(source, pos));
    for (int k = 0; k < 3; ++k) QCOMPARE(w.Sta.pos[k], pos[k]);
}

/* Hatanaka-compressed observations that the reader would take as plain
 * text (a ".crx" name, or a compact file under another name) are refused by
 * name, and what was shown stays. */
void TestPlotObs::compactRinexIsNamed()
{
    NullCall call;
    FormPlot w(&call);
    const QString obs = kData + "/rinex/14601736.18o";
    w.ReadObs({ obs });
    const int records = w.Obs.count;
    QVERIFY(records > 0);

    // The compact format's two lines before a copy of a real header, and a
    // compact epoch line.
    QByteArray text = "1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / "
                      "TYPE\nRNX2CRX ver.4.1.0                       07-Sep-23 00:10     CRINEX "
                      "PROG / DATE\n";
    const QByteArray source = readFile(kData + "/rinex/z_tracking.rnx");
    text += source.left(source.indexOf("END OF HEADER") + 14);
    text += "> 2023 09 07 00 00  0.0000000  0  2      G01G02\n3&22816418036 3&119897419349\n";
    QTemporaryDir dir;
    for (const char *name : { "TWTF00TWN_R_20232500000_01D_30S_MO.crx", "compact.rnx" }) {
        const QString file = dir.path() + "/" + name;
        QVERIFY(writeFile(file, text));
        w.DropFiles({ file });
        QCOMPARE(w.Message1->text(),
                 QString("no observation data: %1 is Hatanaka-compressed; expand it with crx2rnx "
                         "first")
                     .arg(file));
        QCOMPARE(int(w.Obs.count), records);
        QCOMPARE(w.ObsFiles, QStringList{ obs });
    }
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

/* The DOP read-out at the cursor: the satellites not below the mask of 0
 * degrees (those above the horizon and those without an ephemeris, which
 * have no direction), and GDOP/PDOP/HDOP/VDOP of the geometry of those
 * above the horizon, against the broadcast orbits and a matrix inverse
 * written here. */
void TestPlotObs::dopReadOutAtTheCursor()
{
    NullCall call;
    FormPlot w(&call);
    w.ReadObs({ kData + "/rinex/14601736.18o" });
    w.UpdateType(FormPlot::PlotDop);
    for (int e = 0; e < w.ObsEpochs; ++e) {
        w.ObsCursor = e;
        w.UpdateTimeObs();
        // Rows of the geometry: east, north, up of the line of sight and 1.
        std::vector<std::array<double, 4>> rows;
        int undirected = 0;
        for (int k = w.EpochFirst[e]; k < w.EpochFirst[e + 1]; ++k) {
            const satobs_t &rec = w.Obs.records[k];
            bool ephemeris = false;
            for (int i = 0; i < w.Nav.n; ++i) ephemeris = ephemeris || w.Nav.eph[i].sat == rec.sat;
            for (int i = 0; i < w.Nav.ng; ++i)
                ephemeris = ephemeris || w.Nav.geph[i].sat == rec.sat;
            // Directions are checked here for GPS orbits only.
            QVERIFY(!ephemeris || satindexsys(rec.sat, nullptr) == SYS_GPS);
            if (!ephemeris) ++undirected;
            double az, el;
            if (!gpsAzEl(w.Nav, rec, w.Sta.pos, az, el) || el <= 0.0) continue;
            rows.push_back(
                { std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el), 1.0 });
        }
        QCOMPARE(w.QL1->text(), QString("NSAT=%1").arg(rows.size() + undirected));
        QVERIFY(rows.size() >= 4);
        // (H'H)^-1 by Gauss-Jordan elimination.
        double a[4][8] = {};
        for (const auto &r : rows) {
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) a[i][j] += r[i] * r[j];
        }
        for (int i = 0; i < 4; ++i) a[i][4 + i] = 1.0;
        for (int i = 0; i < 4; ++i) {
            int p = i;
            for (int r = i + 1; r < 4; ++r)
                if (std::fabs(a[r][i]) > std::fabs(a[p][i])) p = r;
            std::swap(a[i], a[p]);
            const double d = a[i][i];
            for (double &v : a[i]) v /= d;
            for (int r = 0; r < 4; ++r) {
                if (r == i) continue;
                const double f = a[r][i];
                for (int c = 0; c < 8; ++c) a[r][c] -= f * a[i][c];
            }
        }
        const double q[4] = { a[0][4], a[1][5], a[2][6], a[3][7] };
        const double gdop = std::sqrt(q[0] + q[1] + q[2] + q[3]);
        const double pdop = std::sqrt(q[0] + q[1] + q[2]);
        const double hdop = std::sqrt(q[0] + q[1]), vdop = std::sqrt(q[2]);
        QCOMPARE(w.QL2->text(), QString(" GDOP=%1").arg(gdop, 0, 'f', 1));
        QCOMPARE(w.QL3->text(), QString(" PDOP=%1").arg(pdop, 0, 'f', 1));
        QCOMPARE(w.QL4->text(), QString(" HDOP=%1").arg(hdop, 0, 'f', 1));
        QCOMPARE(w.QL5->text(), QString(" VDOP=%1").arg(vdop, 0, 'f', 1));
    }
}

void TestPlotObs::maskFileLines_data()
{
    QTest::addColumn<QByteArray>("text");
    // Degrees expected at azimuths 0, 89, 90, 359, 360.
    QTest::addColumn<QVector<double>>("want");
    QTest::newRow("three lines") << QByteArray("0 10\n90 20\n360 5\n")
                                 << QVector<double>{ 10, 10, 20, 20, 5 };
    QTest::newRow("comment and CR LF") << QByteArray("% az el\r\n0 10\r\n90 20\r\n360 5\r\n")
                                       << QVector<double>{ 10, 10, 20, 20, 5 };
    QTest::newRow("two blanks ignored")
        << QByteArray("0 10\n90  20\n360 5\n") << QVector<double>{ 10, 10, 10, 10, 5 };
    QTest::newRow("only azimuth 0") << QByteArray("0 10\n") << QVector<double>{ 0, 0, 0, 0, 0 };
    // A line out of range sets nothing, but its elevation still fills up
    // to the next line's azimuth.
    QTest::newRow("elevation out of range")
        << QByteArray("0 10\n90 95\n180 30\n") << QVector<double>{ 0, 0, 95, 0, 0 };
    QTest::newRow("azimuth going back")
        << QByteArray("0 10\n200 20\n100 30\n360 40\n") << QVector<double>{ 10, 10, 10, 30, 40 };
    QTest::newRow("not numbers") << QByteArray("0 10\nnorth 20\n90 x\n")
                                 << QVector<double>{ 0, 0, 0, 0, 0 };
}

/* Elevation-mask file lines: each fills the azimuths from the previous
 * line's up to its own with the previous elevation. */
void TestPlotObs::maskFileLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QVector<double>, want);
    NullCall call;
    FormPlot w(&call);
    QTemporaryDir dir;
    const QString file = dir.path() + "/mask.txt";
    QVERIFY(writeFile(file, text));
    w.ReadElMaskData(file);
    const int az[5] = { 0, 89, 90, 359, 360 };
    for (int i = 0; i < 5; ++i) {
        QVERIFY2(
            std::fabs(w.ElMaskData[az[i]] - want[i] * M_PI / 180.0) < 1e-12,
            qPrintable(QString("azimuth %1: %2").arg(az[i]).arg(w.ElMaskData[az[i]] * 180 / M_PI)));
    }
}

/* ---- predicted visibility ------------------------------------------------ */

/* Two made-up GPS-like element sets named as the satellites: the predicted
 * records lie on the window's grid with the satellites above the horizon;
 * the steps stop at 16384; without elements nothing is visible. */
void TestPlotObs::predictedVisibility()
{
    NullCall call;
    FormPlot w(&call);
    QTemporaryDir dir;
    const QString tle = dir.path() + "/gps.tle";
    QVERIFY(writeFile(tle,
                      "G01\n"
                      "1 24876U 97035A   21118.00000000  .00000000  00000-0  00000-0 0  9994\n"
                      "2 24876  55.0000 100.0000 0050000  50.0000 310.0000  2.00560000 10008\n"
                      "G02\n"
                      "1 26360U 00025A   21118.00000000  .00000000  00000-0  00000-0 0  9997\n"
                      "2 26360  55.0000 220.0000 0050000  50.0000 130.0000  2.00560000 10001\n"));
    tlefree(&w.TLEData);
    QVERIFY(tleloadfile(QFile::encodeName(tle).constData(), &w.TLEData) > 0);
    w.OOPos[0] = 52.0 * M_PI / 180.0;
    w.OOPos[1] = 4.4 * M_PI / 180.0;
    w.OOPos[2] = 0.0;
    w.WinStart = gpsweektoetime(2155, 3 * 86400.0);
    w.WinEnd = etimeadd(w.WinStart, 86400.0);
    w.WinInterval = 300.0;
    w.GenVisData();
    QCOMPARE(w.SimulatedObs, 1);
    QVERIFY(w.Obs.count > 20);
    QCOMPARE(w.windowTitle(), QString("Satellite Visibility (Predicted)"));
    QCOMPARE(w.PlotType, int(FormPlot::PlotObs));
    QVERIFY(!w.Mp[0]);
    int sats[3] = { 0, 0, 0 };
    for (int k = 0; k < w.Obs.count; ++k) {
        const satobs_t &r = w.Obs.records[k];
        QVERIFY(r.sat == 1 || r.sat == 2);
        sats[r.sat]++;
        QCOMPARE(r.code[0], uint8(1));
        const double dt = etimediff(r.time, w.WinStart);
        QVERIFY(dt >= 0.0 && dt <= 86400.0 && std::fmod(dt, 300.0) == 0.0);
        QVERIFY(w.El[k] > 0.0); // the same elements seen from the same place
    }
    // A GPS orbit is seen for several hours of a day, not all of it.
    for (int s : { 1, 2 }) QVERIFY(sats[s] > 12 && sats[s] < 240);

    // A window of more than 16384 steps stops there.
    w.WinInterval = 10.0;
    w.WinEnd = etimeadd(w.WinStart, 10 * 86400.0);
    w.GenVisData();
    QVERIFY(etimediff(w.Obs.records[w.Obs.count - 1].time, w.WinStart) <= 16383 * 10.0);
    QVERIFY(w.ObsEpochs <= 16384);

    tlefree(&w.TLEData);
    w.GenVisData();
    QCOMPARE(w.Message1->text(), QString("no satellite visibility"));
    QCOMPARE(int(w.Obs.count), 0);
    QCOMPARE(w.SimulatedObs, 1);
}

/* ---- colours ------------------------------------------------------------- */

/* The colour of a record: by carrier phases present, by signal strength
 * under a filter, by system for a predicted visibility, and the elevation
 * mask. */
void TestPlotObs::observationColours()
{
    NullCall call;
    FormPlot w(&call);
    for (int i = 0; i < 8; ++i) w.MColor[i] = QColor(10 + 30 * i, 200 - 20 * i, 5 * i);
    const QColor black(Qt::black);
    satobs_t rec = {};
    rec.sat = 5;
    const double az = 1.0, el = 0.5;
    struct PhaseCase {
        double l1, l2, l5, p1, p2;
        QColor want;
    };
    const PhaseCase phases[] = {
        { 1, 1, 1, 0, 0, w.MColor[4] }, { 1, 1, 0, 0, 0, w.MColor[1] },
        { 1, 0, 1, 0, 0, w.MColor[5] }, { 1, 0, 0, 0, 0, w.MColor[2] },
        { 0, 1, 1, 1, 0, w.MColor[3] }, { 0, 0, 0, 0, 1, w.MColor[6] },
        { 0, 0, 0, 0, 0, black },
    };
    for (const PhaseCase &p : phases) {
        rec.phase[0] = p.l1;
        rec.phase[1] = p.l2;
        rec.phase[2] = p.l5;
        rec.range[1] = p.p1;
        rec.range[2] = p.p2;
        QCOMPARE(w.ObsColor(rec, az, el), p.want);
    }
    // A code on the first frequency alone is not drawn.
    rec.range[0] = 2e7;
    QCOMPARE(w.ObsColor(rec, az, el), black);
    rec.range[0] = 0.0;
    rec.phase[0] = rec.phase[1] = 1.0;
    rec.phase[2] = 0.0;
    // Not selected: not drawn.
    w.SatSel[4] = 0;
    QCOMPARE(w.ObsColor(rec, az, el), black);
    w.SatSel[4] = 1;
    // Below the mask: grey, or hidden.
    w.ElMask = 30.0;
    QCOMPARE(w.ObsColor(rec, az, 29.9 * M_PI / 180.0), w.MColor[0]);
    w.HideLowSat = 1;
    QCOMPARE(w.ObsColor(rec, az, 29.9 * M_PI / 180.0), black);
    QCOMPARE(w.ObsColor(rec, az, 30.1 * M_PI / 180.0), w.MColor[1]);
    w.ElMask = 0.0;
    w.HideLowSat = 0;
    w.ElMaskP = 1;
    w.ElMaskData[57] = 20.0 * M_PI / 180.0; // azimuth 1 rad rounds to 57 degrees
    QCOMPARE(w.ObsColor(rec, az, 19.0 * M_PI / 180.0), w.MColor[0]);
    w.ElMaskP = 0;

    // A filter picks the slot whose code holds it; none: not drawn.
    w.ObsType->clear();
    w.ObsType->addItems({ "ALL", "L1", "L2", "L5", "L1C" });
    rec.code[0] = 1; // 1C
    rec.code[1] = 0;
    rec.code[2] = 24; // 5D?
    rec.code[2] = uint8(obscodeparse("5Q", nullptr));
    w.ObsType->setCurrentIndex(2);
    QCOMPARE(w.ObsColor(rec, az, el), black);
    w.ObsType->setCurrentIndex(4);
    struct SnrCase {
        double dbhz;
        QColor want;
    };
    const auto even = [&](int a, int b) {
        const QColor x = w.MColor[a], y = w.MColor[b];
        return QColor((x.red() + y.red()) / 2, (x.green() + y.green()) / 2,
                      (x.blue() + y.blue()) / 2);
    };
    const SnrCase snrs[] = { { 30.0, even(4, 5) },  { 47.5, w.MColor[1] }, { 24.75, w.MColor[7] },
                             { 26.0, w.MColor[5] }, { 32.5, w.MColor[4] }, { 60.0, w.MColor[1] } };
    for (const SnrCase &s : snrs) {
        rec.snr[0] = uint8(s.dbhz * 4.0);
        const QColor got = w.ObsColor(rec, az, el);
        QVERIFY2(std::abs(got.red() - s.want.red()) <= 1 &&
                     std::abs(got.green() - s.want.green()) <= 1 &&
                     std::abs(got.blue() - s.want.blue()) <= 1,
                 qPrintable(QString("%1 dB-Hz: %2").arg(s.dbhz).arg(got.name())));
    }
    // A predicted visibility is coloured by system.
    w.ObsType->setCurrentIndex(0);
    w.SimulatedObs = 1;
    rec.sat = uint8(satindex(SYS_GLO, 3));
    QCOMPARE(w.ObsColor(rec, az, el), w.MColor[2]);
    rec.sat = uint8(satindex(SYS_SBS, 120));
    QCOMPARE(w.ObsColor(rec, az, el), w.MColor[6]);
}

void TestPlotObs::multipathColours()
{
    NullCall call;
    FormPlot w(&call);
    for (int i = 0; i < 8; ++i) w.MColor[i] = QColor(40 * i, 255 - 30 * i, 100);
    const auto mid = [&](int a, int b) {
        const QColor x = w.MColor[a], y = w.MColor[b];
        return QColor((x.red() + y.red()) / 2, (x.green() + y.green()) / 2,
                      (x.blue() + y.blue()) / 2);
    };
    struct Case {
        double mp;
        QColor want;
    };
    const Case cases[] = {
        { 0.6, w.MColor[5] },    { 5.0, w.MColor[5] },     { -0.6, w.MColor[1] },
        { -3.0, w.MColor[1] },   { -0.3, w.MColor[2] },    { 0.0, w.MColor[3] },
        { 0.3, w.MColor[4] },    { -0.45, mid(1, 2) },     { 0.45, mid(4, 5) },
        { 0.5999, w.MColor[5] }, { -0.5999, w.MColor[1] },
    };
    for (const Case &c : cases) {
        const QColor got = w.MultipathColor(c.mp);
        QVERIFY2(std::abs(got.red() - c.want.red()) <= 1 &&
                     std::abs(got.green() - c.want.green()) <= 1 &&
                     std::abs(got.blue() - c.want.blue()) <= 1,
                 qPrintable(QString("%1 m: %2 not %3").arg(c.mp).arg(got.name(), c.want.name())));
    }
}

/* ---- visibility plot ----------------------------------------------------- */

namespace
{

/* n epochs of three GPS satellites, step seconds apart. */
void fillThreeSats(FormPlot &w, int n, double step)
{
    obsrelease(&w.Obs);
    w.Obs.records = static_cast<satobs_t *>(calloc(3 * n, sizeof(satobs_t)));
    w.Obs.count = w.Obs.capacity = 3 * n;
    for (int e = 0; e < n; ++e) {
        for (int s = 0; s < 3; ++s) {
            satobs_t &r = w.Obs.records[3 * e + s];
            r.time = etimeadd(gpsweektoetime(2100, 3600.0), e * step);
            r.sat = uint8(4 + 6 * s);
            r.rcv = 1;
            r.phase[0] = r.phase[1] = 1e8;
            r.range[0] = 2e7;
        }
    }
    w.Week = 2100;
    w.UpdateObs(n);
    w.UpdateSatList();
}

} // namespace

/* Three satellites give rows 3, 2, 1 from the top over 0.5 .. 3.5; marks
 * closer than 0.9 pixel are left out. */
void TestPlotObs::visibilityRowsAndMarks()
{
    ShownPlotWindow win;
    FormPlot &w = win.w;
    fillThreeSats(w, 2, 1.0);
    w.BtnSol1->setChecked(true);
    w.UpdateType(FormPlot::PlotObs);
    w.PlotStyle = 0;
    w.MenuShowTrack->setChecked(false);

    const auto draw = [&](double secondsPerPixel) {
        const double t0 = w.TimeToAxis(w.Obs.records[0].time);
        double xl[2], yl[2];
        w.ObsCanvas->GetLimits(xl, yl);
        QPoint p1, p2;
        w.ObsCanvas->GetArea(p1, p2);
        const double half = (p2.x() - p1.x()) * secondsPerPixel / 2.0;
        const double xs[2] = { t0 - half, t0 + half };
        w.ObsCanvas->SetLimits(xs, yl);
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        paintPlot(w, dev, [&](QPainter &c) { w.DrawObs(c, 1); });
        return dev.ellipses.size();
    };
    // 1 s apart at 2 s per pixel: one mark per satellite.
    QCOMPARE(draw(2.0), 3);
    // 1 s apart at 0.5 s per pixel: two marks each.
    QCOMPARE(draw(0.5), 6);
    double xl[2], yl[2];
    w.ObsCanvas->GetLimits(xl, yl);
    QCOMPARE(yl[0], 0.5);
    QCOMPARE(yl[1], 3.5);

    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    paintPlot(w, dev, [&](QPainter &c) { w.DrawObs(c, 1); });
    QVector<double> rowY;
    for (const PaintRecorder::Text &t : dev.texts) {
        if (t.text == "G04" || t.text == "G10" || t.text == "G16") rowY << t.pos.y();
    }
    QCOMPARE(rowY.size(), 3);
    QVERIFY(rowY[0] < rowY[1] && rowY[1] < rowY[2]); // G04 on top
    QVERIFY(dev.textList().contains("SATELLITE NO"));

    // Drawing style 3: no marks at all.
    w.PlotStyle = 3;
    QCOMPARE(draw(0.5), 0);
}

/* Geometry-free slips with the satellite's own carriers: a change of
 * 0.11 m is a slip, 0.09 m is not. */
void TestPlotObs::geometryFreeSlips()
{
    NullCall call;
    FormPlot w(&call);
    w.ShowSlip = 1;
    const double l1 = kC / kF1, l2 = kC / kF2;
    satobs_t rec = {};
    rec.sat = 7;
    rec.code[0] = 1;
    rec.code[1] = 20;
    std::vector<double> prev(MAXSAT + 1, 0.0);
    const auto withGf = [&](double gf) {
        rec.phase[0] = 1.2e8;
        rec.phase[1] = (l1 * rec.phase[0] - gf) / l2;
        return w.GeometryFreeSlip(rec, QString(), prev.data());
    };
    QCOMPARE(withGf(5.0), 1); // the first from 0
    QCOMPARE(withGf(5.09), 0);
    QCOMPARE(withGf(5.20), 1); // 0.11 m
    QCOMPARE(withGf(5.20), 0);
    QCOMPARE(w.GeometryFreeSlip(rec, "5", prev.data()), 0); // another frequency's filter
    // Loss-of-lock mode reads the flags of the matching slots.
    w.ShowSlip = 2;
    rec.lli[1] = 1;
    QCOMPARE(w.GeometryFreeSlip(rec, QString(), prev.data()), 1);
    QCOMPARE(w.GeometryFreeSlip(rec, "1C", prev.data()), 0);
    QCOMPARE(w.GeometryFreeSlip(rec, "2", prev.data()), 1);
}

/* Each broadcast ephemeris of a satellite with a row gets one bracket
 * from its transmission time to its reference time. */
void TestPlotObs::ephemerisBrackets()
{
    ShownPlotWindow win;
    FormPlot &w = win.w;
    w.ReadObs({ kData + "/rinex/14601736.18o" });
    w.UpdateSize();
    w.MenuShowTrack->setChecked(false);
    const double t0 = w.TimeToAxis(w.Obs.records[0].time);
    double xl[2], yl[2];
    w.ObsCanvas->GetLimits(xl, yl);
    const double day[2] = { t0 - 43200.0, t0 + 43200.0 };
    w.ObsCanvas->SetLimits(day, yl);
    const auto polylines = [&](int showEph) {
        w.ShowEph = showEph;
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        paintPlot(w, dev, [&](QPainter &c) { w.DrawObs(c, 1); });
        return dev.polylines.size();
    };
    int withRow = 0;
    for (int i = 0; i < w.Nav.n; ++i) {
        for (int k = 0; k < w.Obs.count; ++k) {
            if (w.Obs.records[k].sat == w.Nav.eph[i].sat) {
                ++withRow;
                break;
            }
        }
    }
    QVERIFY(withRow >= 5);
    QCOMPARE(polylines(1) - polylines(0), withRow);
}

/* A slip bar on the sky plot needs the previous record of the satellite
 * within 300 s: 300 s apart draws one, 301 s apart none. */
void TestPlotObs::skySlipBarsWithinFiveMinutes()
{
    ShownPlotWindow win;
    FormPlot &w = win.w;
    fillThreeSats(w, 2, 300.0);
    // The third satellite's second record 301 s after its first.
    w.Obs.records[5].time = etimeadd(w.Obs.records[2].time, 301.0);
    for (int k = 0; k < w.Obs.count; ++k) {
        w.Az[k] = 0.5 * (k % 3) + 0.01 * k;
        w.El[k] = 0.6 + 0.02 * k;
        w.Obs.records[k].lli[0] = k >= 3 ? 1 : 0; // loss of lock on the second records
    }
    w.UpdateType(FormPlot::PlotSky);
    w.UpdateSize();
    w.BtnSol1->setChecked(true);
    w.MenuShowTrack->setChecked(false);
    w.MenuShowSkyplot->setChecked(false);
    const auto polylines = [&](int showSlip) {
        w.ShowSlip = showSlip;
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        paintPlot(w, dev, [&](QPainter &c) { w.DrawSky(c, 1); });
        return dev.polylines.size();
    };
    QCOMPARE(polylines(2) - polylines(0), 2);
}

/* ---- sky plot ------------------------------------------------------------ */

void TestPlotObs::skyProjection()
{
    struct Case {
        double az, el, x, y;
    };
    const double r = 90.0;
    const Case cases[] = {
        { 0.0, M_PI / 2, 0.0, 0.0 },    { 1.0, M_PI / 2, 0.0, 0.0 },
        { 0.0, 0.0, 0.0, 90.0 },        { M_PI / 2, 0.0, 90.0, 0.0 },
        { M_PI, M_PI / 4, 0.0, -45.0 }, { 1.5 * M_PI, M_PI / 6, -60.0, 0.0 },
    };
    for (const Case &c : cases) {
        double x, y;
        FormPlot::SkyProject(r, c.az, c.el, x, y);
        QVERIFY(std::fabs(x - c.x) < 1e-9 && std::fabs(y - c.y) < 1e-9);
    }
    NullCall call;
    FormPlot w(&call);
    const double xl[2] = { -100.0, 100.0 }, yl[2] = { -100.0, 100.0 };
    w.SkyCanvas->SetArea(QPoint(0, 0), QPoint(400, 400));
    w.SkyCanvas->SetLimits(xl, yl);
    QVERIFY(std::fabs(w.SkyRadius() - 90.0) < 1e-9);
}

/* The real GPS file of three and a half hours with its navigation file:
 * tracks far sparser than the records, labels, header texts; without
 * navigation data the plot says so. */
void TestPlotObs::skyTracksOfARealFile()
{
    ShownPlotWindow win;
    FormPlot &w = win.w;
    w.ShowStats = 1;
    w.ReadObs({ kData + "/rinex/test_input_rinex3_76193040.14o" });
    QVERIFY(w.Nav.n > 0);
    int above = 0;
    for (int k = 0; k < w.Obs.count; ++k) above += w.El[k] > 0.0;
    QVERIFY(above > 500);
    w.UpdateType(FormPlot::PlotSky);
    w.UpdateSize();
    w.MenuShowTrack->setChecked(false);
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    paintPlot(w, dev, [&](QPainter &c) { w.DrawSky(c, 1); });
    QVERIFY(dev.ellipses.size() > 50);
    QVERIFY(dev.ellipses.size() < above / 2);
    QVERIFY(dev.textList().contains("G15"));
    QCOMPARE(dev.textStarting("MARKER:"), QString("MARKER: 7619 7619"));
    QCOMPARE(dev.textStarting("REC:"), QString("REC: R8 Model 3 4.80 5239497619"));
    QVERIFY(dev.textStarting("No Navigation").isEmpty());

    navrelease(&w.Nav, 0xFF);
    PaintRecorder bare(w.Disp->width(), w.Disp->height());
    paintPlot(w, bare, [&](QPainter &c) { w.DrawSky(c, 1); });
    QCOMPARE(bare.textStarting("No Navigation"), QString("No Navigation Data"));
}

void TestPlotObs::skyTableLines_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("line");
    QTest::newRow("all") << ""
                         << "G05: CC-LL- : 45 38 00 : 000";
    QTest::newRow("L1C") << "1C"
                         << "G05: CL- : 45.0 : 0 : 1C";
    QTest::newRow("L2") << "2"
                        << "G05: CLD : 38.0 : 1 : 2W";
    QTest::newRow("no such code") << "5"
                                  << "";
}

void TestPlotObs::skyTableLines()
{
    QFETCH(QString, filter);
    QFETCH(QString, line);
    satobs_t rec = {};
    rec.sat = 5;
    rec.code[0] = 1;
    rec.code[1] = 20;
    rec.range[0] = rec.range[1] = 2e7;
    rec.phase[0] = rec.phase[1] = 1e8;
    rec.doppler[1] = 100.0f;
    rec.snr[0] = 180;
    rec.snr[1] = 152;
    rec.lli[1] = 1;
    if (filter.isEmpty()) rec.lli[1] = 0;
    QCOMPARE(FormPlot::SkyTableLine(rec, filter), line);
}

/* ---- sky image ----------------------------------------------------------- */

/* A fish-eye picture: the warped image's centre is the picture's centre
 * pixel, its horizon circle lies at the tag's scale, outside it the fill
 * stays; a distortion table of eight values is not taken. */
void TestPlotObs::skyImageWarp()
{
    NullCall call;
    FormPlot w(&call);
    QTemporaryDir dir;
    const QString file = dir.path() + "/sky.png";
    // 300 x 200: a red centre, blue east half, green west half.
    QImage img(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x)
            img.setPixel(x, y, x < 150 ? qRgb(0, 200, 0) : qRgb(0, 0, 200));
    }
    for (int y = 95; y <= 105; ++y)
        for (int x = 145; x <= 155; ++x) img.setPixel(x, y, qRgb(255, 0, 0));
    QVERIFY(img.save(file));
    QVERIFY(writeFile(file + ".tag", "scale=80\ndest=1 2 3 4 5 6 7 8\n% comment\nflip=0\n"));
    w.ReadSkyData(file);
    QCOMPARE(w.SkySize[0], 300);
    QCOMPARE(w.SkySize[1], 200);
    QCOMPARE(w.SkyScale, 80.0);
    QCOMPARE(w.SkyDest[0], 0.0); // eight values: the table stays
    const int m = w.SkyImageWork.width();
    QCOMPARE(m, 300);
    QCOMPARE(w.SkyImageWork.height(), 300);
    QCOMPARE(w.SkyImageScale, 300.0 * 100.0 / 300.0);
    const QRgb silver = QColor("silver").rgb();
    // Centre: the red dot; outside the horizon circle: the fill.
    QCOMPARE(w.SkyImageWork.pixel(m / 2, m / 2), qRgb(255, 0, 0));
    QCOMPARE(w.SkyImageWork.pixel(2, 2), silver);
    QCOMPARE(w.SkyImageWork.pixel(m - 3, m - 3), silver);
    // Left and right change places: the camera looks up, the plot down.
    const QRgb leftPix = w.SkyImageWork.pixel(m / 2 - 60, m / 2);
    const QRgb rightPix = w.SkyImageWork.pixel(m / 2 + 60, m / 2);
    QCOMPARE(leftPix, qRgb(0, 0, 200));
    QCOMPARE(rightPix, qRgb(0, 200, 0));
    // Just inside the horizon the source point lies 80 px from the centre
    // (inside the picture); just outside, the fill.
    QVERIFY(w.SkyImageWork.pixel(m / 2 + 99, m / 2) != silver);
    QCOMPARE(w.SkyImageWork.pixel(m / 2 + 102, m / 2), silver);

    // With the distortion table on, centre and horizon keep the fill.
    w.SkyDestCorr = 1;
    for (int i = 0; i < 10; ++i) w.SkyDest[i] = 8.0 * i;
    w.WarpSkyImage();
    QCOMPARE(w.SkyImageWork.pixel(m / 2, m / 2), silver);
    QVERIFY(w.SkyImageWork.pixel(m / 2 + 50, m / 2) != silver);

    // An unreadable picture keeps the loaded one.
    const QString bad = dir.path() + "/bad.jpg";
    QVERIFY(writeFile(bad, "not an image"));
    w.ReadSkyData(bad);
    QCOMPARE(w.Message1->text(), QString("sky image file read error: %1").arg(bad));
    QCOMPARE(w.SkyImageFile, file);
    // A cancelled "Open Sky Image" hands on an empty name: the same message.
    {
        RecordingPrompt prompt;
        w.MenuOpenSkyImageClick();
        QCOMPARE(prompt.shown, QStringList{ "open|Open Sky Image" });
    }
    QCOMPARE(w.Message1->text(), QString("sky image file read error: "));
    QCOMPARE(w.SkyImageFile, file);
}

/* Under the sky plot with the mask on, nothing of the picture shows in the
 * four corners outside the horizon. */
void TestPlotObs::skyImageMaskedOutsideTheHorizon()
{
    ShownPlotWindow win;
    FormPlot &w = win.w;
    QTemporaryDir dir;
    const QString file = dir.path() + "/sky.png";
    QImage img(400, 400, QImage::Format_RGB32);
    img.fill(qRgb(250, 0, 250));
    QVERIFY(img.save(file));
    QVERIFY(writeFile(file + ".tag", "elmask=0\nscale=100\n"));
    w.ReadSkyData(file);
    w.UpdateType(FormPlot::PlotSky);
    w.UpdateSize();
    const auto render = [&]() {
        QImage out(w.Disp->width(), w.Disp->height(), QImage::Format_RGB32);
        out.fill(w.ChartColor[0]);
        QPainter c(&out);
        w.DrawSkyImage(c, 1);
        return out;
    };
    QPoint p1, p2;
    w.SkyCanvas->GetArea(p1, p2);
    const QPoint centre((p1.x() + p2.x()) / 2, (p1.y() + p2.y()) / 2);
    // Without the mask the picture's square reaches past the horizon.
    QImage open = render();
    QCOMPARE(open.pixel(centre), qRgb(250, 0, 250));
    const double r = w.SkyRadius();
    double sx, sy;
    w.SkyCanvas->GetUnitsPerPixel(sx, sy);
    const int rp = int(r / sx);
    const QPoint corners[4] = { centre + QPoint(-rp + 4, -rp + 4), centre + QPoint(rp - 4, -rp + 4),
                                centre + QPoint(-rp + 4, rp - 4), centre + QPoint(rp - 4, rp - 4) };
    for (const QPoint &p : corners) QCOMPARE(open.pixel(p), qRgb(250, 0, 250));
    w.SkyElMask = 1;
    QImage masked = render();
    QCOMPARE(masked.pixel(centre), qRgb(250, 0, 250));
    for (const QPoint &p : corners) QCOMPARE(masked.pixel(p), w.ChartColor[0].rgb());
}

QTEST_MAIN(TestPlotObs)
#include "test_plot_obs.moc"
