/*
 * The plot window on its own: options in the settings file, the live
 * solution road (log commands, quality codes, redraw per tick, the live
 * ring), solution files made from a real kinematic PPP result dropped on
 * the window (status line, legend, statistics and cursor read-out against
 * an independent computation), drop routing, the series operations, the
 * texts of the status line and the plots, and the saved tables.
 */
#include "PaintRecorder.h"
#include "PlotFixtures.h"
#include "PlotTestWindow.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "plot/FormPlot.h"
#include "plot/PlotCanvas.h"
#include "shell/AppContext.h"
#include "shell/AppVocabulary.h"
#include "shell/ICall.h"

#include <QElapsedTimer>
#include <QGenericMatrix>
#include <QHelpEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace
{

/* The window's road to the connections: commands with their times. */
class FakeCall : public ICall
{
public:
    FakeCall() { clock.start(); }
    void stopLogs(int) override {}
    void showMessage(QString, QString) override {}
    void sigSendData(QByteArray str, int type) override
    {
        commands << QString::fromUtf8(str);
        types << type;
        times << clock.elapsed();
    }
    QStringList commands;
    QList<int> types;
    QList<qint64> times;
    QElapsedTimer clock;
};

sol_t *makeSol(std::unique_ptr<sol_t> &holder, epochtime_t t, const double *xyz, int status)
{
    holder.reset(new sol_t());
    holder->time = t;
    for (int k = 0; k < 3; ++k) holder->pos[k] = xyz[k];
    holder->status = uint8(status);
    holder->sol_type = SOLTYPE_POS;
    return holder.get();
}

/* A point on the WGS84 ellipsoid, metres. */
void ecefOf(double latDeg, double lonDeg, double h, double *xyz)
{
    const double pos[3] = { latDeg * M_PI / 180.0, lonDeg * M_PI / 180.0, h };
    geotoxyz(pos, xyz);
}

/* East, north, up of d at latitude and longitude (rad), written out here
 * rather than through the library. */
void enuOf(double lat, double lon, const double *d, double *enu)
{
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    enu[0] = -so * d[0] + co * d[1];
    enu[1] = -sl * co * d[0] - sl * so * d[1] + cl * d[2];
    enu[2] = cl * co * d[0] + cl * so * d[1] + sl * d[2];
}

struct Stats {
    double mean, std, rms;
};

Stats stats(const QVector<double> &v)
{
    double s = 0, ss = 0;
    for (double x : v) s += x;
    const double mean = s / v.size();
    for (double x : v) ss += (x - mean) * (x - mean);
    double sq = 0;
    for (double x : v) sq += x * x;
    return { mean, std::sqrt(ss / (v.size() - 1)), std::sqrt(sq / v.size()) };
}

/* The numbers of a text, in order. */
QVector<double> numbersIn(const QString &text)
{
    QVector<double> out;
    QRegularExpression re("-?\\d+\\.\\d+|-?\\d+");
    for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured().toDouble();
    return out;
}

} // namespace

class TestPlotWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void optionDefaultsAndColours();
    void optionsRoundTrip();
    void rangeListFollowsYRange();

    void logCommandsPerChoice();
    void qualityOfPositionTypes_data();
    void qualityOfPositionTypes();
    void liveSolutionsOfTheChosenLogOnly();
    void oneRedrawPerTick();
    void liveRingAndClear();
    void showingKeepsLoadedSolutions();

    void droppedPppFileSummaryAndStatistics();
    void cursorReadOutAboutTheMean();
    void missingGarbledAndLongNamesKeepTheSlot();
    void dropRouting_data();
    void dropRouting();
    void dropWhileLiveIsRefused();
    void emptyPlotSaysHowFilesComeIn();
    void foreignTextsAreRefused_data();
    void foreignTextsAreRefused();
    void obsFileNames_data();
    void obsFileNames();

    void seriesOperations();
    void solToPosIndexCases();
    void seriesOfAWrappedRing();
    void texts();
    void formatTime();
    void baselineTexts();
    void plotTypeList();
    void plotTypeSwitchDrawsOnce();
    void toolbarPerPlotType_data();
    void toolbarPerPlotType();
    void slotButtons();
    void windowPlacement();
    void pointerWheelAndKeys();
    void shapefileLayersUnderTheTrack();
    void mapImageAndTag();
    void waypointsGpx();
    void stationPositions();

    void dopTable();
    void maskRoundTrip();
    void snrMpCodeMatching();
    void messageLineGivesWay();
    void cursorReadOutKeepsThePosition();
    void timeAxisOpensOnTheData();
    void optionsStoredOnCloseNotOnHide();

private:
    std::unique_ptr<ScratchApp> scratch;
    std::unique_ptr<QTranslator> translator;
    QString ini;
};

void TestPlotWindow::initTestCase()
{
    // Local time as a fixed zone, whatever the machine says.
    qputenv("TZ", "JST-9");
    tzset();
}

void TestPlotWindow::init()
{
    scratch.reset(new ScratchApp);
    translator.reset(new QTranslator);
    ini = startScratch(*scratch, *translator);
}

void TestPlotWindow::cleanup()
{
    scratch.reset();
}

/* ---- options ------------------------------------------------------------ */

void TestPlotWindow::optionDefaultsAndColours()
{
    writeSetting(ini, "plot/color1", "#ff0000");
    writeSetting(ini, "plot/mcolor3", "blue");
    writeSetting(ini, "plot/mcolor4", "no such colour");
    writeSetting(ini, "plot/refcycle", "fast");
    FakeCall call;
    FormPlot w(&call);
    QCOMPARE(w.PlotType, 0);
    QCOMPARE(w.TimeLabel, 1);
    QCOMPARE(w.RefCycle, 0); // text that is no integer gives 0
    QCOMPARE(w.RtBuffSize, 10800);
    QCOMPARE(w.Origin, 2);
    QCOMPARE(w.MaxDop, 30.0);
    QCOMPARE(w.MaxMP, 10.0);
    QCOMPARE(w.YRange, 5.0);
    QCOMPARE(w.AutoScale, 1);
    QCOMPARE(w.ShowScale, 1);
    QCOMPARE(w.Font.family(), QString("Tahoma"));
    QCOMPARE(w.Font.pointSize(), 8);
    QCOMPARE(w.QcCmd, QString("teqc +qc +sym +l -rep -plot"));
    QCOMPARE(w.ChartColor[0], QColor(255, 0, 0));
    QCOMPARE(w.ChartColor[2], QColor(Qt::black));
    QCOMPARE(w.MColor[3], QColor(Qt::blue));
    QVERIFY(!w.MColor[4].isValid());
    QCOMPARE(w.MColor[1], QColor(Qt::green));
    QCOMPARE(w.MColor[2], QColor(0, 170, 255));
    QCOMPARE(w.MapColor[2], QColor(240, 208, 208));
}

void TestPlotWindow::optionsRoundTrip()
{
    FakeCall call;
    {
        FormPlot w(&call);
        w.PlotType = 4;
        w.TimeLabel = 3;
        w.ShowStats = 1;
        w.ShowErr = 2;
        w.MarkSize = 5;
        w.RtBuffSize = 99;
        w.Origin = 7;
        w.ElMask = 12.5;
        w.YRange = 0.2;
        w.OOPos[0] = 0.61;
        w.OOPos[2] = 41.25;
        w.ExSats = "G05 +G07";
        w.TLEFile = "/tmp/x.tle";
        w.Font = QFont("DejaVu Sans", 11);
        for (int i = 0; i < 16; ++i) w.MColor[i] = QColor(i * 10, 255 - i * 10, i * 3);
        for (int i = 0; i < 12; ++i) w.MapColor[i] = QColor(i, i * 2, i * 3);
        for (int i = 0; i < 4; ++i) w.ChartColor[i] = QColor(200 - i, 100 + i, 50);
        w.StrCmds[1][1] = "unlog all";
        w.StrCmdEna[1][1] = 1;
        w.StrPaths[0][0] = "ntrip://rover:s3cret@caster.example:2101/MP";
        w.StrHistory[9] = "tcpcli://127.0.0.1:9000";
        w.SaveOpt();
    }
    FormPlot w(&call);
    QCOMPARE(w.PlotType, 4);
    QCOMPARE(w.TimeLabel, 3);
    QCOMPARE(w.ShowStats, 1);
    QCOMPARE(w.ShowErr, 2);
    QCOMPARE(w.MarkSize, 5);
    QCOMPARE(w.RtBuffSize, 99);
    QCOMPARE(w.Origin, 7);
    QCOMPARE(w.ElMask, 12.5);
    QCOMPARE(w.YRange, 0.2);
    QCOMPARE(w.OOPos[0], 0.61);
    QCOMPARE(w.OOPos[2], 41.25);
    QCOMPARE(w.ExSats, QString("G05 +G07"));
    QCOMPARE(w.TLEFile, QString("/tmp/x.tle"));
    QCOMPARE(w.Font.family(), QString("DejaVu Sans"));
    QCOMPARE(w.Font.pointSize(), 11);
    for (int i = 0; i < 16; ++i) QCOMPARE(w.MColor[i], QColor(i * 10, 255 - i * 10, i * 3));
    for (int i = 0; i < 12; ++i) QCOMPARE(w.MapColor[i], QColor(i, i * 2, i * 3));
    for (int i = 0; i < 4; ++i) QCOMPARE(w.ChartColor[i], QColor(200 - i, 100 + i, 50));
    QCOMPARE(w.StrCmds[1][1], QString("unlog all"));
    QCOMPARE(w.StrCmdEna[1][1], 1);
    QCOMPARE(w.StrHistory[9], QString("tcpcli://127.0.0.1:9000"));

    // The keys keep their own spellings; a password in a stream path never
    // reaches the file.
    const QByteArray file = readFile(ini);
    QVERIFY(file.contains("orgin=7"));
    QVERIFY(file.contains("strhistry_9="));
    QVERIFY(file.contains("strmntphist_0="));
    QVERIFY(file.contains("rtreconntime="));
    QVERIFY(!file.contains("s3cret"));
    QVERIFY(file.contains("caster.example:2101/MP"));
}

void TestPlotWindow::rangeListFollowsYRange()
{
    struct Case {
        const char *item;
        bool selected;
    };
    for (const Case &k :
         { Case{ "10", true }, Case{ "10.0000000000001", true }, Case{ "10.001", false } }) {
        writeSetting(ini, "plot/yrange", 10.0);
        FakeCall call;
        FormPlot w(&call);
        w.RangeList->clear();
        w.RangeList->addItems({ "5", k.item, "20" });
        w.RangeList->clearSelection();
        w.LoadOpt();
        QCOMPARE(w.RangeList->item(1)->isSelected(), k.selected);
        QVERIFY(!w.RangeList->item(0)->isSelected());
    }
}

/* ---- live input ---------------------------------------------------------- */

void TestPlotWindow::logCommandsPerChoice()
{
    AppContext::instance()->selectedConn = 3;
    const QStringList logs = { "bestposb", "bestgnssposb", "inspvasb" };
    for (int index : { 0, 1, 2, 7 }) {
        FakeCall call;
        FormPlot w(&call);
        w.on_comboBox_ptl_currentIndexChanged(index);
        QStringList expect;
        for (int i = 0; i < 3; ++i)
            expect << (i == index ? QString("log %1 ontime 1\r\n").arg(logs[i])
                                  : QString("unlog %1\r\n").arg(logs[i]));
        QCOMPARE(call.commands, expect);
        QCOMPARE(call.types, (QList<int>{ 3, 3, 3 }));
        for (int i = 1; i < 3; ++i) QVERIFY(call.times[i] - call.times[i - 1] >= 95);
    }
    AppContext::instance()->selectedConn = -1;
}

void TestPlotWindow::qualityOfPositionTypes_data()
{
    QTest::addColumn<int>("posType");
    QTest::addColumn<int>("quality");
    QTest::newRow("narrow int") << 50 << 1;
    QTest::newRow("narrow float") << 34 << 2;
    QTest::newRow("L1 float") << 53 << 2;
    QTest::newRow("single") << 16 << 5;
    QTest::newRow("wide int (48)") << 48 << 0;
    QTest::newRow("none") << 0 << 0;
}

void TestPlotWindow::qualityOfPositionTypes()
{
    QFETCH(int, posType);
    QFETCH(int, quality);
    FakeCall call;
    FormPlot w(&call);
    double xyz[3];
    ecefOf(35.0, 139.0, 50.0, xyz);
    std::unique_ptr<sol_t> s;
    w.setSol(makeSol(s, gpsweektoetime(2200, 100.0), xyz, posType), 42);
    QCOMPARE(w.SolSlots[0].count, 1);
    QCOMPARE(int(getsol(&w.SolSlots[0], 0)->status), quality);
}

void TestPlotWindow::liveSolutionsOfTheChosenLogOnly()
{
    FakeCall call;
    FormPlot w(&call);
    w.UpdateType(FormPlot::PlotSky);
    QCOMPARE(w.PlotType, 7);
    {
        const QSignalBlocker block(w.comboBox_ptl);
        w.comboBox_ptl->setCurrentIndex(2);
    }
    double a[3], b[3];
    ecefOf(35.0, 139.0, 50.0, a);
    ecefOf(35.001, 139.0, 50.0, b);
    std::unique_ptr<sol_t> s;
    w.setSol(makeSol(s, gpsweektoetime(2200, 100.0), a, 50), 42);
    w.setSol(makeSol(s, gpsweektoetime(2200, 100.0), a, 50), 1429);
    QCOMPARE(w.SolSlots[0].count, 0);
    w.setSol(makeSol(s, gpsweektoetime(2200, 100.0), a, 50), 508);
    QCOMPARE(w.SolSlots[0].count, 1);
    // The first live solution shows the track and sets week and origin.
    QCOMPARE(w.PlotType, 0);
    QCOMPARE(w.Week, 2200);
    QCOMPARE(w.OriginPos[0], a[0]);
    // The second keeps them.
    w.UpdateType(FormPlot::PlotSky);
    w.setSol(makeSol(s, gpsweektoetime(2200, 101.0), b, 50), 508);
    QCOMPARE(w.PlotType, 7);
    QCOMPARE(w.OriginPos[0], a[0]);
}

void TestPlotWindow::oneRedrawPerTick()
{
    FakeCall call;
    FormPlot w(&call);
    w.resize(1000, 650);
    w.BtnSol1->setChecked(true); // as every show leaves it
    w.StartRealTime();
    QVERIFY(w.RealTimeActive);
    double a[3];
    ecefOf(35.0, 139.0, 50.0, a);
    std::unique_ptr<sol_t> s;
    w.setSol(makeSol(s, gpsweektoetime(2200, 100.0), a, 50), 42);
    w.setSol(makeSol(s, gpsweektoetime(2200, 101.0), a, 50), 42);
    const qint64 before = w.PlotPixmap.cacheKey();
    w.TimerTimer();
    QCOMPARE(w.SolCursor[0], 1);
    const qint64 after = w.PlotPixmap.cacheKey();
    QVERIFY(after != before);
    QVERIFY(!w.PlotPixmap.isNull());
    QVERIFY(w.Message1->text().startsWith("[R]"));
    w.TimerTimer(); // nothing new: nothing redrawn
    QCOMPARE(w.PlotPixmap.cacheKey(), after);

    // Leaving real-time mode twice, entering twice: the second of each is
    // nothing.
    w.Disconnect();
    w.Disconnect();
    QVERIFY(!w.RealTimeActive);
    QCOMPARE(w.MenuConnect->isEnabled(), true);
    QVERIFY(w.MenuOpenSol1->isEnabled());
    w.StartRealTime();
    QVERIFY(!w.MenuOpenSol1->isEnabled());
    QVERIFY(!w.MenuReload->isVisible());
}

void TestPlotWindow::liveRingAndClear()
{
    FakeCall call;
    FormPlot w(&call);
    double a[3];
    ecefOf(35.0, 139.0, 50.0, a);
    std::unique_ptr<sol_t> s;
    // A file's solutions first; real-time mode keeps the newest of them in
    // its ring.
    w.RtBuffSize = 4;
    for (int i = 0; i < 7; ++i) w.setSol(makeSol(s, gpsweektoetime(2200, 100.0 + i), a, 50), 42);
    w.StartRealTime();
    QVERIFY(w.SolSlots[0].cyclic);
    QCOMPARE(w.SolSlots[0].capacity, 5);
    QCOMPARE(w.SolSlots[0].count, 4);
    QCOMPARE(etimetogpsweek(getsol(&w.SolSlots[0], 0)->time, nullptr), 103.0);

    w.RtBuffSize = 10800;
    w.setWindowTitle("kept");
    w.Clear();
    QVERIFY(w.SolSlots[0].cyclic);
    QCOMPARE(w.SolSlots[0].capacity, 10801);
    QCOMPARE(w.SolSlots[1].capacity, 10801);
    QCOMPARE(w.windowTitle(), QString("kept"));
    const double y2010[6] = { 2010, 1, 1, 0, 0, 0 };
    QCOMPARE(w.WinStart.time, caltoetime(y2010).time);

    w.Disconnect();
    w.Clear();
    QVERIFY(!w.SolSlots[0].cyclic);
    QCOMPARE(w.windowTitle(), FormPlot::DefaultTitle());
}

/* A solution file longer than the live ring stays whole when the window is
 * shown (every show enters real-time mode); live solutions then join it,
 * and only they are bounded. */
void TestPlotWindow::showingKeepsLoadedSolutions()
{
    const QVector<FixtureEpoch> epochs = readPrideKinematic(MARLITE_TEST_DATA "/kin_2021210_ccj2");
    QCOMPARE(epochs.size(), 120);
    QTemporaryDir dir;
    const QString file = dir.path() + "/ccj2.pos";
    QVERIFY(writeSolutionFile(file, epochs, 6));

    FakeCall call;
    FormPlot w(&call);
    w.RtBuffSize = 50;
    w.ReadSol({ file }, 0);
    QCOMPARE(w.SolSlots[0].count, 120);
    const epochtime_t first = getsol(&w.SolSlots[0], 0)->time;
    w.resize(1000, 650);
    for (int show = 0; show < 2; ++show) {
        w.show();
        QVERIFY(QTest::qWaitFor([&] { return w.RealTimeActive != 0; }, 5000));
        QCOMPARE(w.SolSlots[0].count, 120);
        QCOMPARE(getsol(&w.SolSlots[0], 0)->time.time, first.time);
        w.hide();
    }

    // Live solutions after the file: all of it and 50 of them fit; the next
    // ones take the places of the oldest, the file's first.
    double a[3];
    for (int k = 0; k < 3; ++k) a[k] = epochs.last().xyz[k];
    std::unique_ptr<sol_t> s;
    const epochtime_t last = getsol(&w.SolSlots[0], 119)->time;
    for (int i = 1; i <= 30; ++i) w.setSol(makeSol(s, etimeadd(last, 30.0 * i), a, 50), 42);
    QCOMPARE(w.SolSlots[0].count, 150);
    QCOMPARE(getsol(&w.SolSlots[0], 0)->time.time, first.time);
    for (int i = 31; i <= 60; ++i) w.setSol(makeSol(s, etimeadd(last, 30.0 * i), a, 50), 42);
    QCOMPARE(w.SolSlots[0].count, 170);
    QCOMPARE(getsol(&w.SolSlots[0], 0)->time.time, etimeadd(first, 300.0).time);
    QCOMPARE(getsol(&w.SolSlots[0], 169)->time.time, etimeadd(last, 1800.0).time);
    w.Disconnect();
}

/* ---- solution files ------------------------------------------------------ */

namespace
{

struct Fixture {
    QTemporaryDir dir;
    QString file;
    QVector<FixtureEpoch> epochs;
    double mean[3] = { 0, 0, 0 };
    double lat = 0, lon = 0; // of the mean, rad
    QVector<double> e, n, u;
};

bool makePpp(Fixture &f)
{
    f.epochs = readPrideKinematic(MARLITE_TEST_DATA "/kin_2021210_ccj2");
    if (f.epochs.size() != 120) return false;
    f.file = f.dir.path() + "/ccj2_2021210.pos";
    if (!writeSolutionFile(f.file, f.epochs, 6)) return false;
    for (const FixtureEpoch &e : f.epochs)
        for (int k = 0; k < 3; ++k) f.mean[k] += e.xyz[k] / f.epochs.size();
    // Latitude and longitude of the mean from the spherical direction plus
    // the ellipsoid's correction, closely enough for a rotation.
    const double p = std::hypot(f.mean[0], f.mean[1]);
    f.lon = std::atan2(f.mean[1], f.mean[0]);
    const double e2 = 6.69437999014e-3;
    double lat = std::atan2(f.mean[2], p * (1 - e2));
    for (int i = 0; i < 5; ++i) {
        const double nr = 6378137.0 / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        const double h = p / std::cos(lat) - nr;
        lat = std::atan2(f.mean[2], p * (1 - e2 * nr / (nr + h)));
    }
    f.lat = lat;
    for (const FixtureEpoch &ep : f.epochs) {
        const double d[3] = { ep.xyz[0] - f.mean[0], ep.xyz[1] - f.mean[1], ep.xyz[2] - f.mean[2] };
        double enu[3];
        enuOf(f.lat, f.lon, d, enu);
        f.e << enu[0];
        f.n << enu[1];
        f.u << enu[2];
    }
    return true;
}

} // namespace

void TestPlotWindow::droppedPppFileSummaryAndStatistics()
{
    Fixture f;
    QVERIFY(makePpp(f));
    FakeCall call;
    FormPlot w(&call);
    w.resize(1000, 650);
    w.ShowStats = 1;
    w.DropFiles({ f.file });
    QCOMPARE(w.SolSlots[0].count, 120);
    QCOMPARE(w.Message1->text(),
             QString("[1]2021/07/29 00:00:00 GPST-07/29 00:59:30 GPST : N=120 B=0.0km Q="));
    QCOMPARE(w.QL6->text(), QString("6:120(100.0%) "));
    QVERIFY(w.QL1->text().isEmpty());
    QCOMPARE(w.windowTitle(), f.file + " ");
    QCOMPARE(w.Week, 2168);
    // The origin is the mean position.
    for (int k = 0; k < 3; ++k) QVERIFY(std::fabs(w.OriginPos[k] - f.mean[k]) < 1e-3);

    const Stats se = stats(f.e), sn = stats(f.n), su = stats(f.u);
    QVector<double> r;
    for (int i = 0; i < f.e.size(); ++i) r << std::hypot(f.e[i], f.n[i]);
    const Stats sr = stats(r);

    // Ground track: AVE, STD and RMS lines of east, north and up.
    {
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        QPainter c(&dev);
        c.setFont(w.Disp->font());
        w.UpdateType(FormPlot::PlotTrk);
        w.DrawTrk(c, 1);
        const QVector<double> ave = numbersIn(dev.textStarting("AVE="));
        const QVector<double> std = numbersIn(dev.textStarting("STD="));
        const QVector<double> rms = numbersIn(dev.textStarting("RMS="));
        QCOMPARE(ave.size(), 3);
        QCOMPARE(rms.size(), 5); // E, N, U, "2", 2D
        const double want[3][3] = { { se.mean, sn.mean, su.mean },
                                    { se.std, sn.std, su.std },
                                    { se.rms, sn.rms, su.rms } };
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(std::fabs(ave[k] - want[0][k]) < 2e-4, qPrintable(dev.textStarting("AVE=")));
            QVERIFY2(std::fabs(std[k] - want[1][k]) < 2e-4, qPrintable(dev.textStarting("STD=")));
            QVERIFY2(std::fabs(rms[k] - want[2][k]) < 2e-4, qPrintable(dev.textStarting("RMS=")));
        }
        QVERIFY(std::fabs(rms[4] - 2 * sr.rms) < 4e-4);
        QVERIFY(dev.textStarting("ORI=").contains(QString::fromUtf8("\u00b0N")));
    }
    // Position panels: one statistics line per panel.
    {
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        QPainter c(&dev);
        c.setFont(w.Disp->font());
        w.UpdateType(FormPlot::PlotSolP);
        w.DrawSol(c, 1, 0);
        QStringList lines;
        for (const QString &t : dev.textList())
            if (t.startsWith("AVE=") && !lines.contains(t)) lines << t;
        QCOMPARE(lines.size(), 3);
        const Stats want[3] = { se, sn, su };
        for (int k = 0; k < 3; ++k) {
            const QVector<double> v = numbersIn(lines[k]);
            QCOMPARE(v.size(), 3);
            QVERIFY2(std::fabs(v[1] - want[k].std) < 2e-4, qPrintable(lines[k]));
            QVERIFY2(std::fabs(v[2] - want[k].rms) < 2e-4, qPrintable(lines[k]));
            QVERIFY(lines[k].endsWith("m"));
        }
        for (const char *title : { "E-W (m)", "N-S (m)", "U-D (m)" })
            QVERIFY2(dev.textList().contains(title), title);
    }
}

void TestPlotWindow::cursorReadOutAboutTheMean()
{
    Fixture f;
    QVERIFY(makePpp(f));
    FakeCall call;
    FormPlot w(&call);
    w.DropFiles({ f.file });
    w.MenuShowTrack->setChecked(true);
    w.UpdateType(FormPlot::PlotSolP);
    for (int k : { 0, 37, 119 }) {
        w.SolCursor[0] = k;
        w.UpdateInfo();
        const QString text = w.Message1->text();
        QVERIFY2(text.contains(" : E="), qPrintable(text));
        const QVector<double> v = numbersIn(text.mid(text.indexOf(" : E=")));
        QCOMPARE(v.size(), 3);
        QVERIFY2(std::fabs(v[0] - f.e[k]) < 2e-4, qPrintable(text));
        QVERIFY2(std::fabs(v[1] - f.n[k]) < 2e-4, qPrintable(text));
        QVERIFY2(std::fabs(v[2] - f.u[k]) < 2e-4, qPrintable(text));
        QCOMPARE(w.QL6->text(), QString("6:PPP"));
    }
    // The same epoch's time, two decimals.
    QVERIFY(w.Message1->text().startsWith("[1]2021/07/29 00:59:30.00 GPST : E="));
}

void TestPlotWindow::missingGarbledAndLongNamesKeepTheSlot()
{
    Fixture f;
    QVERIFY(makePpp(f));
    FakeCall call;
    FormPlot w(&call);
    w.ReadSol({ f.file }, 0);
    QCOMPARE(w.SolSlots[0].count, 120);

    const QString missing = f.dir.path() + "/none.pos";
    const QString empty = f.dir.path() + "/empty.pos";
    const QString garbled = f.dir.path() + "/garbled.pos";
    QVERIFY(writeFile(empty, QByteArray()));
    QVERIFY(writeFile(garbled, QByteArray("%\n\x01\x02 2021/07/29 xx\n\xff\xfe\n")));
    for (const QString &name : { missing, empty, garbled }) {
        w.ReadSol({ name }, 0);
        QCOMPARE(w.Message1->text(), QString("no solution data : %1...").arg(name));
        QCOMPARE(w.SolSlots[0].count, 120);
        QCOMPARE(w.SolFiles[0], QStringList{ f.file });
    }
    // A name longer than the library's name buffer is refused whole, never
    // cut into the name of another file.
    const QString longName = f.file + "/" + QString(1100, 'x');
    w.ReadSol({ longName }, 0);
    QVERIFY2(w.Message1->text().startsWith("file name too long"), qPrintable(w.Message1->text()));
    QCOMPARE(w.SolSlots[0].count, 120);
    // An empty list does nothing at all.
    w.setWindowTitle("same");
    w.ReadSol({}, 0);
    QCOMPARE(w.windowTitle(), QString("same"));
}

void TestPlotWindow::dropRouting_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("plotType");
    QTest::addColumn<QString>("route"); // sol, obs, image, none
    QTest::newRow("pos") << QStringList{ "a.pos" } << 0 << "sol";
    QTest::newRow("rinex 2 obs gz") << QStringList{ "site.21o.gz" } << 0 << "obs";
    QTest::newRow("obs.gz is a solution") << QStringList{ "a.obs.gz" } << 0 << "sol";
    QTest::newRow("map.JPG on track") << QStringList{ "map.JPG" } << 0 << "image";
    QTest::newRow("map.jpeg on position") << QStringList{ "map.jpeg" } << 1 << "none";
    QTest::newRow("two files, image first") << QStringList{ "map.jpg", "b.pos" } << 0 << "sol";
    QTest::newRow("two files, obs first") << QStringList{ "a.10o", "b.pos" } << 1 << "obs";
    // A file manager hands an observation file and its navigation file over
    // in name order.
    QTest::newRow("nav before obs") << QStringList{ "a.10n", "a.10o" } << 0 << "obs";
    QTest::newRow("RINEX 3 long name")
        << QStringList{ "ABMF00GLP_R_20230010000_01D_30S_MO.rnx" } << 0 << "obs";
    QTest::newRow("no dot") << QStringList{ "README" } << 0 << "sol";
}

void TestPlotWindow::dropRouting()
{
    QFETCH(QStringList, names);
    QFETCH(int, plotType);
    QFETCH(QString, route);
    QTemporaryDir dir;
    QStringList files;
    for (const QString &n : names) files << dir.path() + "/" + n;
    FakeCall call;
    FormPlot w(&call);
    w.UpdateType(plotType);
    w.Message1->setText("-");
    w.DropFiles(files);
    const QString text = w.Message1->text();
    if (route == "none") {
        QCOMPARE(text, QString("-"));
    } else if (route == "sol") {
        QCOMPARE(text, QString("no solution data : %1...").arg(files.first()));
    } else {
        QVERIFY2(text != "-" && !text.startsWith("no solution data"), qPrintable(text));
        QVERIFY2(std::any_of(files.begin(), files.end(),
                             [&text](const QString &f) { return text.contains(f); }),
                 qPrintable(text));
        if (route == "image") QVERIFY(!text.contains("observation"));
    }
}

void TestPlotWindow::dropWhileLiveIsRefused()
{
    RecordingPrompt prompt;
    FakeCall call;
    FormPlot w(&call);
    w.StartRealTime();
    w.Message1->setText("-");
    AppContext::instance()->selectedConn = 2;
    w.DropFiles({ "/tmp/a.pos" });
    AppContext::instance()->selectedConn = -1;
    QCOMPARE(prompt.shown,
             QStringList{ "warning|Warning|The connection must be closed before the file can be "
                          "opened" });
    QCOMPARE(w.Message1->text(), QString("-"));

    // Without a connection there is nothing the user would close: the
    // warning names the button that ends live mode.
    prompt.shown.clear();
    w.DropFiles({ "/tmp/a.pos" });
    QCOMPARE(prompt.shown.size(), 1);
    QVERIFY2(prompt.shown[0].contains("no connection is selected") &&
                 prompt.shown[0].contains("Disconnect button"),
             qPrintable(prompt.shown[0]));
    QCOMPARE(w.Message1->text(), QString("-"));
}

/* No menu opens files: the empty plot says that they are dropped onto it,
 * and in live mode what it waits for and how to leave it. */
void TestPlotWindow::emptyPlotSaysHowFilesComeIn()
{
    FakeCall call;
    FormPlot w(&call);
    w.resize(1000, 650);
    const auto drawn = [&w] {
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        QPainter c(&dev);
        c.setFont(w.Disp->font());
        w.DrawDropHint(c);
        c.end();
        return dev.textList().join(' ');
    };
    QVERIFY2(w.DropHintText().startsWith("Drop solution files"), qPrintable(w.DropHintText()));
    QVERIFY2(drawn().contains("onto this plot"), qPrintable(drawn()));

    w.StartRealTime();
    QVERIFY2(w.DropHintText().contains("no connection is selected") &&
                 w.DropHintText().contains("Disconnect button"),
             qPrintable(w.DropHintText()));
    AppContext::instance()->selectedConn = 2;
    QVERIFY2(w.DropHintText().contains("waiting for the position log"),
             qPrintable(w.DropHintText()));
    AppContext::instance()->selectedConn = -1;
    w.Disconnect();

    // Data on the plot: no word over it.
    const QVector<FixtureEpoch> epochs = readPrideKinematic(MARLITE_TEST_DATA "/kin_2021210_ccj2");
    QTemporaryDir dir;
    QVERIFY(writeSolutionFile(dir.path() + "/a.pos", epochs, 6));
    w.DropFiles({ dir.path() + "/a.pos" });
    QVERIFY(w.DropHintText().isEmpty());
    QVERIFY(drawn().isEmpty());
}

/* Texts that are no solution files, dropped as they are: another program's
 * positions (PRIDE-PPPAR's kinematic file, whose header lines would read as
 * positions at the origin of GPS time) and a RINEX clock file. Each is
 * refused by name and the slot keeps what it held. */
void TestPlotWindow::foreignTextsAreRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("PRIDE kinematic positions") << QString(MARLITE_TEST_DATA "/kin_2021210_ccj2");
    QTest::newRow("RINEX clock") << QString(MARLITE_TEST_DATA "/rinex/USNO1.txt");
}

void TestPlotWindow::foreignTextsAreRefused()
{
    QFETCH(QString, file);
    FakeCall call;
    FormPlot w(&call);
    w.DropFiles({ file });
    QCOMPARE(w.SolSlots[0].count, 0);
    const QString refused = QString("not a solution file (lines without a date): %1").arg(file);
    QCOMPARE(w.Message1->text(), refused);
    QVERIFY(w.SolFiles[0].isEmpty());

    Fixture f;
    QVERIFY(makePpp(f));
    w.DropFiles({ f.file });
    QCOMPARE(w.SolSlots[0].count, 120);
    w.DropFiles({ file });
    QCOMPARE(w.SolSlots[0].count, 120);
    QCOMPARE(w.SolFiles[0], QStringList{ f.file });
    QCOMPARE(w.Message1->text(), refused);
}

void TestPlotWindow::obsFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("obs");
    QTest::newRow("a.20o") << "a.20o" << 1;
    QTest::newRow("a.20n") << "a.20n" << 0;
    QTest::newRow("a.obs") << "a.obs" << 1;
    QTest::newRow("A.OBS") << "A.OBS" << 1;
    QTest::newRow("a.20o.gz") << "a.20o.gz" << 1;
    QTest::newRow("a.20D.Z") << "a.20D.Z" << 1;
    QTest::newRow("a.obs.gz") << "a.obs.gz" << 0;
    QTest::newRow("a.20n.zip") << "a.20n.zip" << 0;
    QTest::newRow("a.pos") << "a.pos" << 0;
    QTest::newRow("a.rnx") << "a.rnx" << 0;
    QTest::newRow("no point") << "site0010" << 0;
    QTest::newRow("dir.d/a.pos") << "dir.21d/a.pos" << 0;
    // RINEX 3 names: the data type before the format tells observations.
    QTest::newRow("mixed obs") << "ABMF00GLP_R_20230010000_01D_30S_MO.rnx" << 1;
    QTest::newRow("GPS obs gz") << "ABMF00GLP_R_20230010000_01D_30S_GO.rnx.gz" << 1;
    QTest::newRow("Hatanaka") << "ABMF00GLP_R_20230010000_01D_30S_MO.crx" << 1;
    QTest::newRow("Hatanaka gz") << "ABMF00GLP_R_20230010000_01D_30S_MO.crx.gz" << 1;
    QTest::newRow("mixed nav") << "ABMF00GLP_R_20230010000_01D_MN.rnx" << 0;
    QTest::newRow("meteo") << "POTS00DEU_R_20232540000_01D_05M_MM.rnx.gz" << 0;
}

void TestPlotWindow::obsFileNames()
{
    QFETCH(QString, name);
    QFETCH(int, obs);
    QCOMPARE(FormPlot::IsObsFileName(name), obs);
}

/* ---- series -------------------------------------------------------------- */

void TestPlotWindow::seriesOperations()
{
    double ave, std, rms;
    const double v[3] = { 1, 2, 3 };
    FormPlot::CalcStats(v, 3, 0.0, ave, std, rms);
    QCOMPARE(ave, 2.0);
    QCOMPARE(std, 1.0);
    QCOMPARE(rms, std::sqrt(14.0 / 3.0));
    const double one[1] = { 5 };
    FormPlot::CalcStats(one, 1, 0.0, ave, std, rms);
    QCOMPARE(ave, 5.0);
    QCOMPARE(std, 0.0);
    QCOMPARE(rms, 5.0);
    FormPlot::CalcStats(nullptr, 0, 0.0, ave, std, rms);
    QCOMPARE(ave + std + rms, 0.0);

    // Rate: a pair 60 s apart gives a sample at its middle, 61 s none.
    const epochtime_t t0 = gpsweektoetime(2200, 1000.0);
    SolSeries s(4, true);
    const double p0[3] = { 0, 0, 0 }, p1[3] = { 60, 120, -60 }, p2[3] = { 61, 120, -60 };
    const double var[4] = { 1, 1, 1, 0 };
    s.append(t0, p0, var, 1);
    s.append(etimeadd(t0, 60.0), p1, var, 2);
    s.append(etimeadd(t0, 121.0), p2, var, 1);
    const SolSeries r = s.Rate();
    QCOMPARE(r.count, 1);
    QCOMPARE(etimediff(r.time[0], t0), 30.0);
    QCOMPARE(r.x[0], 1.0);
    QCOMPARE(r.y[0], 2.0);
    QCOMPARE(r.z[0], -1.0);
    QCOMPARE(r.quality[0], 2);

    // Difference: samples 0.004 s apart pair, 0.006 s apart do not.
    SolSeries a(3, true), b(3, true);
    const double pa[3] = { 5, 5, 5 }, pb[3] = { 1, 2, 3 };
    a.append(t0, pa, var, 1);
    a.append(etimeadd(t0, 1.0), pa, var, 1);
    b.append(etimeadd(t0, 0.004), pb, var, 2);
    b.append(etimeadd(t0, 1.006), pb, var, 2);
    const SolSeries d = a.Difference(b, 0);
    QCOMPARE(d.count, 1);
    QCOMPARE(d.x[0], 4.0);
    QCOMPARE(d.z[0], 2.0);
    QCOMPARE(d.quality[0], 2);
    QCOMPARE(a.Difference(b, 1).count, 0); // quality filter on the larger code
}

void TestPlotWindow::solToPosIndexCases()
{
    FakeCall call;
    FormPlot w(&call);
    double a[3];
    ecefOf(35.0, 139.0, 50.0, a);
    std::unique_ptr<sol_t> s;
    for (int i = 0; i < 5; ++i) {
        double p[3] = { a[0] + i, a[1], a[2] };
        w.setSol(makeSol(s, gpsweektoetime(2200, 100.0 + i), p, i == 2 ? 16 : 50), 42);
    }
    struct Case {
        int index, kind, count;
        double firstTow;
    };
    for (const Case &k : { Case{ -1, 0, 5, 100.0 }, Case{ 1, 0, 3, 101.0 }, Case{ 4, 0, 1, 104.0 },
                           Case{ 5, 1, 1, 103.5 }, Case{ 5, 2, 1, 103.0 }, Case{ -1, 1, 4, 100.5 },
                           Case{ -1, 2, 3, 101.0 } }) {
        const SolSeries ser = w.SolToPos(&w.SolSlots[0], k.index, 0, k.kind);
        QVERIFY2(ser.count == k.count,
                 qPrintable(QString("%1/%2: %3").arg(k.index).arg(k.kind).arg(ser.count)));
        QCOMPARE(etimetogpsweek(ser.time[0], nullptr), k.firstTow);
    }
    // The quality filter keeps only its code (position type 16 is single).
    QCOMPARE(w.SolToPos(&w.SolSlots[0], -1, 5, 0).count, 1);
    QCOMPARE(w.SolToPos(&w.SolSlots[0], -1, 1, 0).count, 4);
    // A record that is no ECEF position is plotted as it stands.
    double xyz[3];
    const double enu[3] = { 1.5, -2.5, 3.5 };
    w.SolToXyz(gpsweektoetime(2200, 0), enu, SOLTYPE_HEADING, xyz);
    QCOMPARE(xyz[0], 1.5);
    QCOMPARE(xyz[2], 3.5);
}

/* Series read from a ring that has wrapped, positions and headings mixed,
 * with and without variances: the values the library's own conversion of
 * each record gives, bit for bit; the cached series leave the variances out
 * unless error bars are shown, and a rebuild after new data holds the new
 * data only. */
void TestPlotWindow::seriesOfAWrappedRing()
{
    FakeCall call;
    FormPlot w(&call);
    solbuffer_t *buf = &w.SolSlots[0];
    freesolbuf(buf);
    initsolbuf(buf, 1, 7); // keeps the newest 6
    ecefOf(35.0, 139.0, 50.0, w.OriginPos);
    w.OriginEpoch = epochtime_t{ 0, 0.0 };
    std::unique_ptr<sol_t> s;
    const auto add = [&](int i) {
        double p[3];
        ecefOf(35.0 + i * 1e-4, 139.0 - i * 2e-4, 50.0 + i, p);
        sol_t *sol = makeSol(s, gpsweektoetime(2200, 100.0 + i), p, 1 + i % 3);
        if (i % 4 == 3) {
            sol->sol_type = SOLTYPE_HEADING; // plotted as it stands
            sol->pos[0] = 12.5 + i;
            sol->pos[1] = -3.0;
            sol->pos[2] = 0.25;
        }
        if (i % 2 == 0) {
            const float var[6] = { 0.04f, 0.09f, 0.16f, 0.01f, -0.02f, 0.03f };
            std::copy(var, var + 6, sol->pos_var);
        }
        sol->num_sats = uint8(5 + i);
        sol->diff_age = 0.5f * i;
        sol->ratio = 2.0f + i;
        addsol(buf, sol);
    };
    for (int i = 0; i < 10; ++i) add(i);
    QCOMPARE(buf->count, 6);
    QVERIFY(buf->start != 0);

    double ogeo[3];
    xyztogeo(w.OriginPos, ogeo);
    const auto check = [&](const SolSeries &ser, int qflag, bool variances) {
        int k = 0;
        for (int i = 0; i < buf->count; ++i) {
            const sol_t sol = *getsol(buf, i);
            if (qflag != 0 && sol.status != qflag) continue;
            QVERIFY(k < ser.count);
            double v[3], var[4] = { 0, 0, 0, 0 };
            if (sol.sol_type == SOLTYPE_POS) {
                const double d[3] = { sol.pos[0] - w.OriginPos[0], sol.pos[1] - w.OriginPos[1],
                                      sol.pos[2] - w.OriginPos[2] };
                enufromxyz(ogeo, d, v);
                if (sol.pos_var[0] != 0.0f) {
                    double geo[3], P[9], Q[9];
                    xyztogeo(sol.pos, geo);
                    const float *pv = sol.pos_var;
                    const double cov[9] = { pv[0], pv[3], pv[5], pv[3], pv[1],
                                            pv[4], pv[5], pv[4], pv[2] };
                    std::copy(cov, cov + 9, P);
                    enucov(geo, P, Q);
                    var[0] = Q[0];
                    var[1] = Q[4];
                    var[2] = Q[8];
                    var[3] = Q[1];
                }
            } else {
                std::copy(sol.pos, sol.pos + 3, v);
                for (int j = 0; j < 4; ++j) var[j] = sol.pos_var[j];
            }
            QVERIFY(ser.time[k].time == sol.time.time && ser.time[k].sec == sol.time.sec);
            QCOMPARE(ser.quality[k], int(sol.status));
            for (int j = 0; j < 3; ++j)
                QVERIFY2(ser.value(j)[k] == v[j], qPrintable(QString::number(i)));
            QCOMPARE(ser.hasVariances(), variances);
            if (variances) {
                QVERIFY(ser.varX[k] == var[0] && ser.varY[k] == var[1] && ser.varZ[k] == var[2]);
                QVERIFY(ser.covXY[k] == var[3]);
            }
            ++k;
        }
        QCOMPARE(ser.count, k);
    };
    for (const int qflag : { 0, 2 }) check(w.SolToPos(buf, -1, qflag, 0), qflag, true);

    const SolSeries n = w.SolToNsat(buf, -1, 0);
    QCOMPARE(n.count, 6);
    for (int i = 0; i < n.count; ++i) {
        const sol_t *sol = getsol(buf, i);
        QCOMPARE(n.x[i], double(sol->num_sats));
        QCOMPARE(n.y[i], double(sol->diff_age));
        QCOMPARE(n.z[i], double(sol->ratio));
    }

    // New data: the rebuilt series (on the storage of the dropped one) holds
    // the new records and no axis positions of the old ones.
    w.ShowErr = 1;
    auto &drawn = const_cast<SolSeries &>(w.CachedPos(0, 0, 0));
    check(drawn, 0, true);
    drawn.axis.assign(drawn.count, 1.0);
    for (int i = 10; i < 13; ++i) add(i);
    w.DropSeriesCache();
    const SolSeries &rebuilt = w.CachedPos(0, 0, 0);
    QCOMPARE(&rebuilt, &drawn);
    check(rebuilt, 0, true);
    QVERIFY(rebuilt.axis.empty());
    QCOMPARE(etimetogpsweek(rebuilt.time[rebuilt.count - 1], nullptr), 112.0);

    w.DropSeriesCache();
    w.ShowErr = 0;
    check(w.CachedPos(0, 0, 0), 0, false);
    w.ShowErr = 1;
    check(w.CachedPos(0, 0, 0), 0, true);
    QCOMPARE(w.CachedNsat(0, 0).x[0], double(getsol(buf, 0)->num_sats));
}

/* ---- texts --------------------------------------------------------------- */

void TestPlotWindow::texts()
{
    struct Bar {
        double step;
        const char *text;
    };
    for (const Bar &b : { Bar{ 0.5, "50 cm" }, Bar{ 2000, "2 km" }, Bar{ 0.005, "5 mm" },
                          Bar{ 0.01, "1 cm" }, Bar{ 1, "1 m" }, Bar{ 500, "500 m" } })
        QCOMPARE(FormPlot::ScaleBarText(b.step), QString(b.text));
    QCOMPARE(FormPlot::SpeedText(0.8), QString("3 km/h"));
    QCOMPARE(FormPlot::SpeedText(10.0), QString("36 km/h"));
    QCOMPARE(FormPlot::ColorRgbText(QColor(0, 170, 255)), QString("rgb(0,170,255)"));

    // The status letters of the second status line cycle 0, 1, 2, 0.
    FakeCall call;
    FormPlot w(&call);
    QList<int> modes;
    for (int i = 0; i < 3; ++i) {
        w.BtnMessage2Click();
        modes << w.Message2Mode;
    }
    QCOMPARE(modes, (QList<int>{ 1, 2, 0 }));
    w.RcvPos = 0;
    w.MenuVisAnaClick();
    QCOMPARE(w.Message1->text(), QString("specify Receiver Position as Lat/Lon/Hgt"));
    // The file dialogs' titles are spelt right.
    {
        RecordingPrompt prompt;
        w.MenuOpenElevMaskClick();
        w.MenuOpenObsClick();
        QCOMPARE(prompt.shown,
                 (QStringList{ "open|Open Elevation Mask", "opens|Open Obs/Nav Data" }));
    }
}

void TestPlotWindow::formatTime()
{
    FakeCall call;
    FormPlot w(&call);
    const epochtime_t t = gpsweektoetime(2100, 10.5);
    w.TimeLabel = 0;
    QCOMPARE(w.FormatTime(t, 1), QString("2100/   10.5"));
    QCOMPARE(w.FormatTime(gpsweektoetime(2100, 10.0), 0), QString("2100/   10"));
    w.TimeLabel = 1;
    QCOMPARE(w.FormatTime(t, 1), QString("2020/04/05 00:00:10.5 GPST"));
    w.TimeLabel = 2; // 18 leap seconds in 2020
    QCOMPARE(w.FormatTime(gpsweektoetime(2100, 10.0), 0), QString("2020/04/04 23:59:52 UTC"));
    w.TimeLabel = 3; // the computer's zone (JST here), fraction zero-padded
    const epochtime_t f = gpsweektoetime(2100, 18.05);
    QCOMPARE(w.FormatTime(f, 2), QString("2020/04/05 09:00:00.05 LT"));
    // The time axis follows the same zone.
    w.Week = 2100;
    QCOMPARE(w.TimeToAxis(gpsweektoetime(2100, 18.0)), 9 * 3600.0);
    QCOMPARE(etimediff(w.AxisToTime(9 * 3600.0), gpsweektoetime(2100, 18.0)), 0.0);
}

void TestPlotWindow::baselineTexts()
{
    struct Case {
        double b1, b2;
        const char *text;
    };
    for (const Case &k :
         { Case{ 1000, 1050, " B=1.0km Q=" }, Case{ 1000, 1200, " B=1.0-1.2km Q=" } }) {
        FakeCall call;
        FormPlot w(&call);
        w.BtnSol1->setChecked(true);
        double base[3];
        ecefOf(35.0, 139.0, 50.0, base);
        std::unique_ptr<sol_t> s;
        for (double b : { k.b1, k.b2 }) {
            const double p[3] = { base[0], base[1], base[2] + b };
            w.setSol(makeSol(s, gpsweektoetime(2200, b), p, 50), 42);
        }
        for (int i = 0; i < 3; ++i) w.SolSlots[0].ref_pos[i] = base[i];
        w.UpdateInfo();
        QVERIFY2(w.Message1->text().endsWith(k.text), qPrintable(w.Message1->text()));
        QCOMPARE(w.QL1->text(), QString("1:2(100.0%) "));
    }
}

void TestPlotWindow::plotTypeList()
{
    FakeCall call;
    FormPlot w(&call);
    const auto items = [&w] {
        QStringList out;
        for (int i = 0; i < w.PlotTypeS->count(); ++i) out << w.PlotTypeS->itemText(i);
        return out;
    };
    w.UpdatePlotType();
    // The satellite-count plot is never offered.
    QCOMPARE(items(), (QStringList{ "Gnd Trk", "Position", "Velocity", "Accel" }));
    // Status records alone offer the residuals.
    solstatus_t rec = {};
    w.StatSlots[0].count = 1;
    w.StatSlots[0].records = &rec;
    w.UpdatePlotType();
    QCOMPARE(items(), QStringList{ "Residuals" });
    w.StatSlots[0].count = 0;
    w.StatSlots[0].records = nullptr;
    // Choosing by name sets the type; an unknown name changes nothing.
    w.UpdatePlotType();
    w.PlotTypeS->setCurrentIndex(1);
    QCOMPARE(w.PlotType, 1);
    w.PlotTypeS->addItem("Nothing");
    w.PlotTypeS->setCurrentText("Nothing");
    QCOMPARE(w.PlotType, 1);
}

/* A change of the plot type shows and hides tool-bar controls, and the
 * tool-bar row may change its height with them: the picture is drawn once,
 * at the display's size after that layout, and no later layout pass draws
 * it again. */
void TestPlotWindow::plotTypeSwitchDrawsOnce()
{
    const QVector<FixtureEpoch> epochs = readPrideKinematic(MARLITE_TEST_DATA "/kin_2021210_ccj2");
    QTemporaryDir dir;
    const QString file = dir.path() + "/ccj2.pos";
    QVERIFY(writeSolutionFile(file, epochs, 6));
    ShownPlotWindow win;
    FormPlot &w = win.w;
    w.Disconnect();
    QApplication::processEvents();
    // A dropped file is a change too: drawn once, at the display's size.
    w.PlotTypeS->setCurrentText("Velocity");
    QApplication::processEvents();
    const int beforeDrop = w.DrawCount;
    w.DropFiles({ file });
    QApplication::processEvents();
    QApplication::processEvents();
    QCOMPARE(w.SolSlots[0].count, epochs.size());
    QCOMPARE(w.DrawCount - beforeDrop, 1);
    QCOMPARE(w.PlotPixmap.size(), w.Disp->size());
    QSet<int> heights;
    for (const char *type : { "Position", "Gnd Trk", "Velocity", "Gnd Trk", "Accel", "Position" }) {
        const int before = w.DrawCount;
        w.PlotTypeS->setCurrentText(type);
        QCOMPARE(w.PlotType,
                 int(std::find(kPlotTypes, kPlotTypes + kPlotTypeCount, type) - kPlotTypes));
        QApplication::processEvents();
        QApplication::processEvents();
        QVERIFY2(w.DrawCount - before == 1, type);
        QCOMPARE(w.PlotPixmap.size(), w.Disp->size());
        heights.insert(w.Disp->height());
    }
    // The display changes its size on the way (else there would be nothing
    // to show here).
    QVERIFY(heights.size() > 1);
}

void TestPlotWindow::toolbarPerPlotType_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("narrowest") << QSize(700, 300);
    QTest::newRow("1000 x 650") << QSize(1000, 650);
    QTest::newRow("1600 x 1000") << QSize(1600, 1000);
}

/* The selectors each plot type shows, the three panel switches as three
 * bars stacked in their panel, and no control of the tool-bar row over
 * another, cut by the window's edge or narrower than its text. */
void TestPlotWindow::toolbarPerPlotType()
{
    QFETCH(QSize, size);
    ShownPlotWindow win(size.width(), size.height());
    FormPlot &w = win.w;
    const QMap<QString, QWidget *> selectors = {
        { "QFlag", w.QFlag },       { "ObsType", w.ObsType }, { "ObsType2", w.ObsType2 },
        { "FrqType", w.FrqType },   { "DopType", w.DopType }, { "SatList", w.SatList },
        { "Panel102", w.Panel102 },
    };
    const QStringList shown[12] = {
        {},
        { "Panel102" },
        { "Panel102" },
        { "Panel102" },
        { "Panel102" },
        { "Panel102", "FrqType", "SatList" },
        { "ObsType", "SatList" },
        { "ObsType", "SatList" },
        { "DopType", "SatList" },
        { "Panel102", "ObsType2", "SatList" },
        { "Panel102", "ObsType2", "SatList" },
        { "ObsType2", "SatList" },
    };
    for (int type = 0; type < 12; ++type) {
        w.PlotType = type;
        w.UpdateEnable();
        QApplication::processEvents();
        const QString at = QString("type %1").arg(type);
        for (auto it = selectors.begin(); it != selectors.end(); ++it)
            QVERIFY2(it.value()->isVisible() == shown[type].contains(it.key()),
                     qPrintable(at + " " + it.key()));

        if (w.Panel102->isVisible()) {
            const QRect panel = w.Panel102->rect();
            QVERIFY(panel.width() <= 30 && panel.height() <= 30);
            QRect above;
            for (QPushButton *b : { w.BtnOn1, w.BtnOn2, w.BtnOn3 }) {
                const QRect r = b->geometry();
                QVERIFY2(b->isVisible() && panel.contains(r) && r.height() >= 8 && r.width() >= 20,
                         qPrintable(at + " " + b->objectName()));
                QVERIFY(above.isNull() || r.top() > above.bottom());
                above = r;
            }
        }

        QVector<QWidget *> controls;
        for (QWidget *c : w.Panel1->findChildren<QWidget *>()) {
            if (!c->isVisible() ||
                !(qobject_cast<QAbstractButton *>(c) || qobject_cast<QComboBox *>(c) ||
                  qobject_cast<QScrollBar *>(c) || qobject_cast<QLabel *>(c)))
                continue;
            if (c->parentWidget() == w.Panel102) continue; // checked above
            controls << c;
        }
        const auto place = [&w](QWidget *c) {
            return QRect(c->mapTo(&w, QPoint(0, 0)), c->size());
        };
        for (int i = 0; i < controls.size(); ++i) {
            const QRect r = place(controls[i]);
            const QString name = at + " " + controls[i]->objectName();
            QVERIFY2(w.rect().contains(r), qPrintable(name + " leaves the window"));
            if (auto *combo = qobject_cast<QComboBox *>(controls[i]))
                QVERIFY2(r.width() >= combo->minimumSizeHint().width(),
                         qPrintable(name + " cuts its text"));
            for (int j = 0; j < i; ++j)
                QVERIFY2(!r.intersects(place(controls[j])),
                         qPrintable(name + " covers " + controls[j]->objectName()));
            QVERIFY2(!r.intersects(place(w.Panel102)) || !w.Panel102->isVisible(),
                     qPrintable(name + " covers the panel switches"));
        }
    }
}

/* The window shows slot 1 only: the buttons of slot 2 and of the
 * difference take no check, so a file read into slot 2 is kept there but
 * not shown, and every show leaves slot 1 checked with all three hidden. */
void TestPlotWindow::slotButtons()
{
    FakeCall call;
    FormPlot w(&call);
    QVERIFY(w.BtnSol1->isCheckable());
    for (QToolButton *b : { w.BtnSol2, w.BtnSol12 }) QVERIFY(!b->isCheckable());
    for (QToolButton *b : { w.BtnSol1, w.BtnSol2, w.BtnSol12 }) QVERIFY(!b->isChecked());
    QTemporaryDir dir;
    const QVector<FixtureEpoch> epochs = readPrideKinematic(MARLITE_TEST_DATA "/kin_2021210_ccj2");
    QVERIFY(epochs.size() > 10);
    QVERIFY(writeSolutionFile(dir.path() + "/a.pos", epochs, 6));

    w.ReadSol({ dir.path() + "/a.pos" }, 1);
    QCOMPARE(w.SolSlots[1].count, epochs.size());
    QVERIFY(!w.BtnSol2->isChecked());
    QCOMPARE(w.ShownSlot(), 0);
    w.BtnSol2->setChecked(true);
    w.BtnSol12->setChecked(true);
    QVERIFY(!w.BtnSol2->isChecked() && !w.BtnSol12->isChecked());
    QCOMPARE(w.ShownSlot(), 0);

    w.ReadSol({ dir.path() + "/a.pos" }, 0);
    QVERIFY(w.BtnSol1->isChecked());
    QCOMPARE(w.ShownSlot(), 0);
    QVERIFY(w.BtnFitVert->isEnabled()); // data shown
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.BtnSol1->isChecked());
    QVERIFY(!w.BtnSol2->isChecked() && !w.BtnSol12->isChecked());
    for (QToolButton *b : { w.BtnSol1, w.BtnSol2, w.BtnSol12 }) QVERIFY(!b->isVisible());
}

void TestPlotWindow::windowPlacement()
{
    FakeCall call;
    FormPlot w(&call);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = QGuiApplication::screens().first()->availableGeometry();
    const QSize excess = w.frameGeometry().size() - w.size();
    w.MenuMaxClick();
    QCOMPARE(w.pos(), area.topLeft());
    QCOMPARE(w.size(), QSize(area.width() - excess.width(), area.height() - excess.height()));
    // Half the screen, but never below the window's minimum width.
    w.MenuPlotGEClick();
    QCOMPARE(w.size().width(), std::max(area.width() / 2 - excess.width(), w.minimumWidth()));
    QCOMPARE(w.pos(), area.topLeft());
    w.Disconnect();
}

/* Pan and zoom as a user does it: real pointer and key events on the
 * display, the wheel and the time-cursor handle. */
void TestPlotWindow::pointerWheelAndKeys()
{
    FakeCall call;
    FormPlot w(&call);
    w.resize(1000, 650);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(call.commands.size(), 3);
    w.Disconnect();
    double a[3];
    ecefOf(35.0, 139.0, 50.0, a);
    std::unique_ptr<sol_t> s;
    for (int i = 0; i < 10; ++i) {
        const double p[3] = { a[0] + i, a[1], a[2] };
        w.setSol(makeSol(s, gpsweektoetime(2200, 1000.0 + 10 * i), p, 50), 42);
    }
    w.UpdateType(FormPlot::PlotTrk);
    w.UpdateSize();
    const QPoint mid = w.Disp->rect().center();

    // A right drag 100 px down doubles both track scales; the release ends
    // the drag.
    double sx0, sy0, sx, sy;
    w.TrackCanvas->GetUnitsPerPixel(sx0, sy0);
    QTest::mousePress(w.Disp, Qt::RightButton, Qt::NoModifier, mid);
    QCOMPARE(w.Drag, 11);
    // (A move event of its own: QTest moves only the cursor.)
    QMouseEvent move(QEvent::MouseMove, mid + QPoint(0, 100),
                     w.Disp->mapToGlobal(mid + QPoint(0, 100)), Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.Disp, &move);
    w.TrackCanvas->GetUnitsPerPixel(sx, sy);
    QCOMPARE(sx, 2 * sx0);
    QCOMPARE(sy, 2 * sy0);
    QTest::mouseRelease(w.Disp, Qt::RightButton, Qt::NoModifier, mid + QPoint(0, 100));
    QCOMPARE(w.Drag, 0);

    // Shift+Left moves the track by one pixel, Left by ten; Alt+Up nothing.
    double cx0, cy0, cx, cy;
    w.TrackCanvas->GetCenter(cx0, cy0);
    QTest::keyClick(w.Disp, Qt::Key_Left, Qt::ShiftModifier);
    w.TrackCanvas->GetCenter(cx, cy);
    QCOMPARE(cx, cx0 + sx);
    QTest::keyClick(w.Disp, Qt::Key_Left);
    w.TrackCanvas->GetCenter(cx, cy);
    QCOMPARE(cx, cx0 + 11 * sx);
    QTest::keyClick(w.Disp, Qt::Key_Up, Qt::AltModifier);
    w.TrackCanvas->GetCenter(cx0, cy0);
    QCOMPARE(cy0, cy);

    // One wheel notch over a panel zooms its y axis by 2^-0.1.
    w.UpdateType(FormPlot::PlotSolP);
    w.FitTime();
    QPoint p1, p2;
    w.PanelCanvas[1]->GetArea(p1, p2);
    w.PanelCanvas[1]->GetUnitsPerPixel(sx0, sy0);
    w.MouseWheel((p1.x() + p2.x()) / 2, (p1.y() + p2.y()) / 2, 120);
    w.PanelCanvas[1]->GetUnitsPerPixel(sx, sy);
    QVERIFY(std::fabs(sy / sy0 - std::pow(2.0, -0.1)) < 1e-12);
    QCOMPARE(sx, sx0);

    // The time-cursor handle: dragged past the last solution it stays on
    // the last, past the first on the first.
    w.MenuShowTrack->setChecked(true);
    w.MenuFixHoriz->setChecked(false);
    w.SolCursor[0] = 3;
    w.Refresh();
    double xl[2], yl[2];
    w.PanelCanvas[0]->GetLimits(xl, yl);
    QPoint handle;
    w.PanelCanvas[0]->DataToPixel(w.TimeToAxis(getsol(&w.SolSlots[0], 3)->time), yl[1], handle);
    w.DispMouseDown(handle.x() + 2, handle.y() + 2, Qt::LeftButton);
    QCOMPARE(w.Drag, 20);
    w.DispMouseMove(p2.x() + 50, handle.y());
    QCOMPARE(w.SolCursor[0], 9);
    w.DispMouseMove(p1.x() - 50, handle.y());
    QCOMPARE(w.SolCursor[0], 0);
    w.DispMouseUp();
    // 5 px away is no handle.
    w.Refresh();
    w.PanelCanvas[0]->DataToPixel(w.TimeToAxis(getsol(&w.SolSlots[0], 0)->time), yl[1], handle);
    w.DispMouseDown(handle.x() + 3, handle.y() + 4, Qt::LeftButton);
    QVERIFY(w.Drag != 20);
    w.DispMouseUp();

    // Leaving the window hides the read-out.
    w.DispMouseMove(mid.x(), mid.y());
    QVERIFY(w.Message2->isVisible());
    w.DispMouseLeave();
    QVERIFY(!w.Message2->isVisible());
    QVERIFY(w.Message2->text().isEmpty());
}

/* Shapefiles dropped on the window become the map layers under the track:
 * lines and polygons at full detail, points even while dragging; the
 * layers' centre can be the origin; a file that cannot be read says so. */
void TestPlotWindow::shapefileLayersUnderTheTrack()
{
    FakeCall call;
    FormPlot w(&call);
    w.resize(1000, 650);
    const QString dir = QString(MARLITE_TEST_DATA) + "/shp/";
    w.DropFiles({ dir + "lines.shp", dir + "polygons.shp", dir + "points.shp" });
    QVERIFY(w.Message1->text().isEmpty());
    QCOMPARE(QString(w.Gis.name[0]), QString("lines"));
    QCOMPARE(QString(w.Gis.name[2]), QString("points"));
    QVERIFY(w.Gis.flag[1]);
    QVERIFY(w.MenuMapLayer->isEnabled());
    QVERIFY(w.MenuShowMap->isChecked());

    // The origin at the centre of the last layer's box (the points).
    w.Origin = 8;
    w.UpdateOrigin();
    double geo[3];
    xyztogeo(w.OriginPos, geo);
    QVERIFY(std::fabs(geo[0] * 180.0 / M_PI - 35.7) < 1e-9);
    QVERIFY(std::fabs(geo[1] * 180.0 / M_PI - 139.7) < 1e-9);

    w.UpdateType(FormPlot::PlotTrk);
    w.UpdateSize();
    w.SetRange(1, 50000.0);
    PaintRecorder full(w.Disp->width(), w.Disp->height());
    {
        QPainter c(&full);
        w.DrawTrkPath(c, 1);
    }
    QCOMPARE(full.ellipses.size(), 2 * 5 * 3); // ring and dot, with halo, per point
    PaintRecorder drag(w.Disp->width(), w.Disp->height());
    {
        QPainter c(&drag);
        w.DrawTrkPath(c, 0);
    }
    QCOMPARE(drag.ellipses.size(), full.ellipses.size());
    QVERIFY(drag.polylines.isEmpty() && drag.polygons.isEmpty());

    // A missing file; Clear drops the layers.
    w.DropFiles({ dir + "none.shp" });
    QVERIFY2(w.Message1->text().startsWith("shapefile read error: "),
             qPrintable(w.Message1->text()));
    QVERIFY(!w.MenuMapLayer->isEnabled());
    w.DropFiles({ dir + "lines.shp" });
    QVERIFY(w.Gis.data[0]);
    w.Clear();
    QVERIFY(!w.Gis.data[0] && !w.Gis.flag[0]);
}

void TestPlotWindow::mapImageAndTag()
{
    QTemporaryDir dir;
    const QString jpg = dir.path() + "/map.JPG";
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(jpg, "JPG"));
    QVERIFY(writeFile(jpg + ".tag", "% map of the yard\nscalex=0.5\nscaley = 2\nscaleeq=1\n"
                                    "lat=35.25\nlon=139.5\nother=7\n"));
    FakeCall call;
    FormPlot w(&call);
    w.UpdateType(FormPlot::PlotTrk);
    w.DropFiles({ jpg });
    QCOMPARE(w.MapSize[0], 40);
    QCOMPARE(w.MapSize[1], 30);
    QCOMPARE(w.MapImageFile, jpg);
    QCOMPARE(w.MapScaleX, 0.5);
    QCOMPARE(w.MapScaleY, 1.0); // "scaley = 2": the key has blanks, so it is no key
    QCOMPARE(w.MapScaleEq, 1);
    QCOMPARE(w.MapLat, 35.25);
    QCOMPARE(w.MapLon, 139.5);
    QVERIFY(w.MenuShowImg->isChecked());
    QVERIFY(w.MenuMapImg->isEnabled());
    // Origin 7 is the map's corner of reference.
    w.Origin = 7;
    w.UpdateOrigin();
    double geo[3];
    xyztogeo(w.OriginPos, geo);
    QVERIFY(std::fabs(geo[0] * 180.0 / M_PI - 35.25) < 1e-9);

    // An unreadable image says so and keeps the map.
    const QString bad = dir.path() + "/broken.jpg";
    QVERIFY(writeFile(bad, "not a picture"));
    w.DropFiles({ bad });
    QCOMPARE(w.Message1->text(), QString("map file read error: %1").arg(bad));
    QCOMPARE(w.MapImageFile, jpg);
    // A cancelled "Open Map Image" hands on an empty name, which reads as
    // no image: the same message, and the map stays.
    {
        RecordingPrompt prompt;
        w.MenuOpenMapImageClick();
        QCOMPARE(prompt.shown, QStringList{ "open|Open Map Image" });
    }
    QCOMPARE(w.Message1->text(), QString("map file read error: "));
    QCOMPARE(w.MapImageFile, jpg);
}

void TestPlotWindow::waypointsGpx()
{
    QTemporaryDir dir;
    QByteArray gpx = "<?xml version=\"1.0\"?>\n<GPX version=\"1.1\">\n";
    for (int i = 0; i < 150; ++i)
        gpx += QString("<wpt lat=\"35.%1\" lon=\"139.5\"><ele>%2</ele><name>P%1</name></wpt>\n")
                   .arg(i + 100)
                   .arg(i)
                   .toLatin1();
    gpx += "</GPX>\n";
    const QString many = dir.path() + "/many.gpx";
    QVERIFY(writeFile(many, gpx));
    FakeCall call;
    FormPlot w(&call);
    w.LoadWaypointGpx(many);
    QCOMPARE(w.WayPointCount, 99);
    QCOMPARE(w.WayPointName[98], QString("P198"));
    QVERIFY(std::fabs(w.WayPointPos[1][0] - 35.101) < 1e-5); // single precision
    QCOMPARE(w.WayPointPos[1][2], 1.0);
    QVERIFY(w.MenuShowMap->isChecked());

    // Written and read back: a height of 0 has no "ele".
    w.WayPointCount = 2;
    w.WayPointPos[0][0] = 35.5;
    w.WayPointPos[0][1] = 139.25;
    w.WayPointPos[0][2] = 0.0;
    w.WayPointName[0] = "A & B <gate>";
    const QString out = dir.path() + "/out.gpx";
    w.WriteWaypointGpx(out);
    const QByteArray text = readFile(out);
    QVERIFY(text.contains("version=\"1.1\""));
    QVERIFY(text.contains("creator=\"Marlite\""));
    QVERIFY(text.contains("lat=\"35.500000000\""));
    QCOMPARE(text.count("<ele>"), 1);
    QVERIFY(text.contains("A &amp; B &lt;gate&gt;"));
    FormPlot r(&call);
    r.LoadWaypointGpx(out);
    QCOMPARE(r.WayPointCount, 2);
    QCOMPARE(r.WayPointName[0], QString("A & B <gate>"));
    QCOMPARE(r.WayPointPos[0][2], 0.0);

    // An entity the file defines is not expanded; a broken file keeps what
    // came before the error; a missing file changes nothing.
    const QString evil = dir.path() + "/evil.gpx";
    QVERIFY(writeFile(evil, "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY x \"boom\">]>"
                            "<gpx><wpt lat=\"1\" lon=\"2\"><name>&x;</name></wpt>"
                            "<wpt lat=\"3\" lon=\"4\"><name>ok</name></wpt><wpt lat="));
    r.LoadWaypointGpx(evil);
    QVERIFY(r.WayPointCount <= 2);
    for (int i = 0; i < r.WayPointCount; ++i) QVERIFY(!r.WayPointName[i].contains("boom"));
    const int before = r.WayPointCount;
    r.LoadWaypointGpx(dir.path() + "/none.gpx");
    QCOMPARE(r.WayPointCount, before);

    // A waypoint as the origin.
    w.Origin = 9;
    w.UpdateOrigin();
    double geo[3];
    xyztogeo(w.OriginPos, geo);
    QVERIFY(std::fabs(geo[1] * 180.0 / M_PI - 139.25) < 1e-9);
}

void TestPlotWindow::stationPositions()
{
    QTemporaryDir dir;
    const QString list = dir.path() + "/sites.txt";
    QVERIFY(writeFile(list, "% lat lon hgt name\n 0 0 0 NOT A LINE\n35.0 139.0 50.0 MY   SITE \n"
                            "36.0 140.0 10.0 CCJ2\n"));
    const QString snx = dir.path() + "/sites.snx";
    // SINEX SOLUTION/ESTIMATE lines in their fixed columns (SINEX 2.02).
    const auto estimate = [](int index, const char *type, double value) {
        return QString::asprintf(" %5d %-6s %4s %2s %4s %12s %-4s %1s %21.14E %11.5E\n", index,
                                 type, "CCJ2", "A", "1", "21:209:43200", "m", "2", value, 1e-3)
            .toLatin1();
    };
    QVERIFY(writeFile(snx, "%=SNX 2.02 IGS 21:210:00000 IGS 21:209:00000 21:210:00000 P 00003 2 S\n"
                           "+SOLUTION/ESTIMATE\n" +
                               estimate(1, "STAX", -4496845.24437543) +
                               estimate(2, "STAY", 3534665.74478416) +
                               estimate(3, "STAZ", 2889433.98891047) + "-SOLUTION/ESTIMATE\n"));
    FakeCall call;
    FormPlot w(&call);
    double pos[3] = { 1, 2, 3 };
    QCOMPARE(w.LookupStationPos(list, "MY SITE", pos), 1);
    double want[3];
    const double geo[3] = { 35.0 * M_PI / 180.0, 139.0 * M_PI / 180.0, 50.0 };
    geotoxyz(geo, want);
    for (int k = 0; k < 3; ++k) QCOMPARE(pos[k], want[k]);
    QCOMPARE(w.LookupStationPos(list, "NONE", pos), 0);
    QCOMPARE(pos[0], want[0]);
    QCOMPARE(w.LookupStationPos(snx, "CCJ2", pos), 1);
    QCOMPARE(pos[0], -4496845.24437543);
    QCOMPARE(pos[2], 2889433.98891047);
    QCOMPARE(w.LookupStationPos(dir.path() + "/none", "CCJ2", pos), 0);

    // Origin 6 takes the station of the first solution file's name from
    // the file named by "plot/stafile".
    Fixture f;
    QVERIFY(makePpp(f));
    w.StaFile = snx;
    w.Origin = 6;
    w.ReadSol({ f.file }, 0);
    QCOMPARE(w.OriginPos[0], -4496845.24437543);
}

/* ---- saved tables -------------------------------------------------------- */

namespace
{

/* One epoch of five satellites with azimuth and elevation (deg). */
void fillEpoch(FormPlot &w, const QVector<QPair<double, double>> &azel, epochtime_t t)
{
    w.ReleaseObsData();
    const int n = azel.size();
    w.Obs.records = static_cast<satobs_t *>(calloc(size_t(n), sizeof(satobs_t)));
    w.Obs.count = w.Obs.capacity = n;
    w.Az = new double[n];
    w.El = new double[n];
    w.EpochFirst = new int[1]{ 0 };
    w.ObsEpochs = 1;
    for (int i = 0; i < n; ++i) {
        w.Obs.records[i].time = t;
        w.Obs.records[i].sat = uint8(i + 1);
        w.Az[i] = azel[i].first * M_PI / 180.0;
        w.El[i] = azel[i].second * M_PI / 180.0;
    }
}

} // namespace

void TestPlotWindow::dopTable()
{
    FakeCall call;
    FormPlot w(&call);
    const QVector<QPair<double, double>> azel = {
        { 0, 80 }, { 60, 30 }, { 150, 45 }, { 250, 20 }, { 320, 5 }
    };
    fillEpoch(w, azel, gpsweektoetime(2100, 86400.0));
    QTemporaryDir dir;
    const QString file = dir.path() + "/dop.txt";
    w.TimeLabel = 0;
    w.ElMask = 10.0;
    w.SaveDop(file);
    const QStringList lines = QString::fromLatin1(readFile(file)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0],
             QString("%%   TIME (GPST)   NSAT     GDOP     PDOP     HDOP     VDOP (EL>=10deg)"));
    double dop[4];
    dopOf(azel.mid(0, 4), dop);
    const QString row = QString("2100  86400.0       4 %1 %2 %3 %4")
                            .arg(dop[0], 8, 'f', 1)
                            .arg(dop[1], 8, 'f', 1)
                            .arg(dop[2], 8, 'f', 1)
                            .arg(dop[3], 8, 'f', 1);
    QCOMPARE(lines[1], row);

    // Everything below the mask: no row.
    w.ElMask = 85.0;
    w.SaveDop(file);
    QCOMPARE(QString::fromLatin1(readFile(file)).count('\n'), 1);
    // An unwritable place is reported, not passed over.
    w.SaveDop(dir.path() + "/no/such/dir/dop.txt");
    QVERIFY(w.Message1->text().startsWith("cannot write"));

    // Time label 3: the column holds Japan Standard Time (UTC + 9 h) under
    // its own heading, whatever the computer's zone.
    w.ElMask = 10.0;
    w.TimeLabel = 3;
    qputenv("TZ", "EST5");
    tzset();
    w.SaveDop(file);
    qputenv("TZ", "JST-9");
    tzset();
    const QStringList jst = QString::fromLatin1(readFile(file)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(jst.size(), 2);
    QCOMPARE(
        jst[0],
        QString("%%          TIME (JST)   NSAT     GDOP     PDOP     HDOP     VDOP (EL>=10deg)"));
    char utc[64];
    etimetostr(etimeadd(etimegps2utc(gpsweektoetime(2100, 86400.0)), 32400.0), utc, 1);
    QVERIFY2(jst[1].startsWith(QString(utc) + "      4 "), qPrintable(jst[1]));
    QCOMPARE(QString(utc), QString("2020/04/06 08:59:42.0"));
}

void TestPlotWindow::maskRoundTrip()
{
    FakeCall call;
    FormPlot w(&call);
    QTemporaryDir dir;
    const QString file = dir.path() + "/mask.txt";

    w.SaveElMask(file);
    QCOMPARE(readFile(file), QByteArray("%% Elevation Mask\n%% AZ(deg) EL(deg)\n"));

    for (double &m : w.ElMaskData) m = 10.0 * M_PI / 180.0;
    w.SaveElMask(file);
    QCOMPARE(readFile(file),
             QByteArray("%% Elevation Mask\n%% AZ(deg) EL(deg)\n0.0 10.0\n360.0 10.0\n"));

    double want[361];
    for (int az = 0; az <= 360; ++az) {
        const double deg = az < 90 ? 5.0 : az < 200 ? 12.3 : az < 300 ? 0.0 : 20.0;
        want[az] = w.ElMaskData[az] = deg * M_PI / 180.0;
    }
    w.SaveElMask(file);
    for (double &m : w.ElMaskData) m = 1.0;
    w.ReadElMaskData(file);
    for (int az = 0; az <= 360; ++az)
        QVERIFY2(std::fabs(w.ElMaskData[az] - want[az]) < 1e-9, qPrintable(QString::number(az)));

    w.ReadElMaskData(dir.path() + "/none.txt");
    QCOMPARE(w.Message1->text(), QString("no el mask data: %1...").arg(dir.path() + "/none.txt"));
    QCOMPARE(w.ElMaskData[100], 0.0);
}

void TestPlotWindow::snrMpCodeMatching()
{
    FakeCall call;
    FormPlot w(&call);
    fillEpoch(w, { { 10, 20 }, { 30, 40 }, { 50, 60 } }, gpsweektoetime(2100, 100.0));
    const char *codes[3][3] = { { "1C", "2W", "" }, { "2W", "1W", "5Q" }, { "5Q", "2L", "" } };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            w.Obs.records[i].code[j] = uint8(*codes[i][j] ? obscodeparse(codes[i][j], nullptr) : 0);
            w.Obs.records[i].snr[j] = uint8(160 + 4 * j);
        }
    }
    w.ObsType2->clear();
    w.ObsType2->addItem("L1");
    w.TimeLabel = 0;
    QTemporaryDir dir;
    const QString file = dir.path() + "/snr.txt";
    w.SaveSnrMp(file);
    const QStringList lines = QString::fromLatin1(readFile(file)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QString("%%   TIME (GPST)    SAT  AZ(deg)  EL(deg) SNR(dBHz)   L1 MP(m)"));
    QCOMPARE(lines[1], QString("2100     100.0     G01     10.0     20.0     40.00     0.0000"));
    QCOMPARE(lines[2], QString("2100     100.0     G02     30.0     40.0     41.00     0.0000"));
}

QTEST_MAIN(TestPlotWindow)
#include "test_plot_window.moc"

/* A message that names a long path never widens the window: the message
 * line gives way (its middle elided), the legend stays whole, and the whole
 * text is the line's tool tip. */
void TestPlotWindow::messageLineGivesWay()
{
    ShownPlotWindow sw(1000, 650);
    FormPlot &w = sw.w;
    w.QL1->setText("1:120(100.0%) ");
    w.QL1->adjustSize();
    const QString text = "not a solution file (lines without a date): /data/" + QString(200, 'x') +
                         "/kin_2021210_ccj2";
    w.ShowMessageText(text);
    QApplication::processEvents();
    QVERIFY2(w.minimumSizeHint().width() <= 1000,
             qPrintable(QString::number(w.minimumSizeHint().width())));
    QCOMPARE(w.width(), 1000);
    QCOMPARE(w.Message1->text(), text);
    QVERIFY(w.Message1->geometry().right() < w.QL1->geometry().left() + 1);
    QVERIFY(w.QL1->width() >= w.QL1->sizeHint().width());
    QVERIFY(w.QL1->geometry().right() <= w.Panel21->width());

    QHelpEvent tip(QEvent::ToolTip, w.Message1->rect().center(),
                   w.Message1->mapToGlobal(w.Message1->rect().center()));
    QApplication::sendEvent(w.Message1, &tip);
    QCOMPARE(QToolTip::text(), text);

    // A message that fits is shown whole, with no tip.
    w.ShowMessageText("reading a.pos...");
    QApplication::processEvents();
    QVERIFY(w.Message1->width() >= w.Message1->fontMetrics().horizontalAdvance("reading a.pos..."));
}

/* The read-out at the time cursor never shortens the position: in a line
 * short of room the end (height, quality) gives way first, then the time
 * text from its start (the date before the time of day); the label asks for
 * room for the position, so that the layout does not give it less. */
void TestPlotWindow::cursorReadOutKeepsThePosition()
{
    ShownPlotWindow sw(1000, 650);
    FormPlot &w = sw.w;
    QVERIFY(QTest::qWaitFor([&] { return w.RealTimeActive != 0; }, 5000));
    double a[3];
    ecefOf(51.079364824, -114.030685528, 1084.5, a);
    std::unique_ptr<sol_t> s;
    w.setSol(makeSol(s, gpsweektoetime(2135, 506718.0), a, 16), 42);
    w.TimerTimer();
    const QString text = w.Message1->text();
    const QString position = QString("51.079364824%1N  114.030685528%1W").arg(QChar(0xB0));
    QVERIFY2(text.contains(position), qPrintable(text));
    const int at = text.indexOf(position);
    const QString time = text.left(at);
    QVERIFY2(time.startsWith("[R]") && time.contains(" GPST : "), qPrintable(text));
    QVERIFY2(text.endsWith("m  Q="), qPrintable(text));

    const QFontMetrics fm = w.Message1->fontMetrics();
    const auto shownAt = [&](int width) {
        w.Message1->setFixedWidth(width + w.Message1->contentsMargins().left() +
                                  w.Message1->contentsMargins().right());
        QApplication::processEvents();
        return w.Message1->shownText();
    };
    // Room for all of it: shown whole.
    QCOMPARE(shownAt(fm.horizontalAdvance(text) + 4), text);
    // The end gives way first.
    const QString headAndPosition = text.left(text.indexOf("m  Q=") + 1);
    QString shown = shownAt(fm.horizontalAdvance(headAndPosition) + fm.horizontalAdvance("..."));
    QVERIFY2(shown.startsWith(headAndPosition), qPrintable(shown));
    QVERIFY2(shown != text, qPrintable(shown));
    // Then the date; the slot tag and the time of day stay.
    const QString kept = headAndPosition.mid(at);
    shown = shownAt(fm.horizontalAdvance(kept) + fm.horizontalAdvance("[R]...20:00:00.00 GPST : "));
    QVERIFY2(shown.endsWith(kept), qPrintable(shown));
    QVERIFY2(shown.startsWith("[R]") && shown.contains(" GPST : ") && !shown.contains("/12/"),
             qPrintable(shown));
    // Narrower than the position itself: the position alone, whole.
    QCOMPARE(shownAt(fm.horizontalAdvance(kept) / 2).trimmed(), kept);
    // The layout gives the line at least the position's width.
    w.Message1->setMinimumWidth(0);
    w.Message1->setMaximumWidth(QWIDGETSIZE_MAX);
    QVERIFY(w.Message1->minimumSizeHint().width() >= fm.horizontalAdvance(kept));
    w.Disconnect();
}

/* Time plots open on their data although live mode left the view following
 * the time cursor: the first live solution stands at the end of its
 * 300-second window, and the view keeps it there as solutions come; a file
 * opens with its whole span in the panel, its first epoch at the left edge
 * (not in the middle with the left half empty); Fit Horizontal with the
 * cursor in the middle of the file keeps the whole span. */
void TestPlotWindow::timeAxisOpensOnTheData()
{
    ShownPlotWindow sw(1000, 650);
    FormPlot &w = sw.w;
    QVERIFY(QTest::qWaitFor([&] { return w.RealTimeActive != 0; }, 5000));
    QVERIFY(w.MenuFixHoriz->isChecked());
    w.UpdateType(FormPlot::PlotNSat); // no fit of the ranges: the view keeps following
    const auto limits = [&w](PlotCanvas *g) {
        QApplication::processEvents();
        w.Refresh();
        double xl[2], yl[2];
        g->GetLimits(xl, yl);
        return std::make_pair(xl[0], xl[1]);
    };
    const auto pixel = [&w](PlotCanvas *g) {
        double sx, sy;
        g->GetUnitsPerPixel(sx, sy);
        return sx;
    };
    double a[3];
    ecefOf(35.0, 139.0, 50.0, a);
    std::unique_ptr<sol_t> s;
    const epochtime_t t0 = gpsweektoetime(2200, 1000.0);
    w.setSol(makeSol(s, t0, a, 50), 42);
    w.TimerTimer();
    auto x = limits(w.PanelCanvas[0]);
    QVERIFY2(std::fabs(x.second - w.TimeToAxis(t0)) <= pixel(w.PanelCanvas[0]),
             qPrintable(QString("%1 %2").arg(x.first).arg(x.second)));
    QVERIFY(std::fabs(x.second - x.first - 300.0) <= pixel(w.PanelCanvas[0]));
    w.setSol(makeSol(s, etimeadd(t0, 10.0), a, 50), 42);
    w.TimerTimer();
    x = limits(w.PanelCanvas[0]);
    QVERIFY(std::fabs(x.second - w.TimeToAxis(etimeadd(t0, 10.0))) <= pixel(w.PanelCanvas[0]));

    // A file read after leaving live mode, the view still following.
    w.Disconnect();
    w.Clear();
    QVERIFY(w.MenuFixHoriz->isChecked());
    Fixture f;
    QVERIFY(makePpp(f));
    w.DropFiles({ f.file });
    QCOMPARE(w.PlotType, int(FormPlot::PlotNSat));
    QVERIFY(w.MenuFixHoriz->isChecked());
    const double first = w.TimeToAxis(getsol(&w.SolSlots[0], 0)->time);
    const double last = w.TimeToAxis(getsol(&w.SolSlots[0], 119)->time);
    x = limits(w.PanelCanvas[0]);
    QVERIFY2(std::fabs(x.first - first) <= pixel(w.PanelCanvas[0]),
             qPrintable(QString("%1 %2 (%3 %4)").arg(x.first).arg(x.second).arg(first).arg(last)));
    QVERIFY(std::fabs(x.second - last) <= pixel(w.PanelCanvas[0]));
    // The cursor moved to the middle, then Fit Horizontal: the whole span.
    w.SolCursor[0] = 60;
    w.UpdateTime();
    w.MenuFitHoriz->trigger();
    x = limits(w.PanelCanvas[0]);
    QVERIFY(std::fabs(x.first - first) <= pixel(w.PanelCanvas[0]));
    QVERIFY(std::fabs(x.second - last) <= pixel(w.PanelCanvas[0]));

    // Observations: the visibility plot opens on the file's span.
    w.Clear();
    w.ReadObs({ MARLITE_TEST_DATA "/rinex/14601736.18o" });
    QCOMPARE(w.PlotType, int(FormPlot::PlotObs));
    QVERIFY(w.MenuFixHoriz->isChecked());
    const double o0 = w.TimeToAxis(w.Obs.records[0].time);
    const double o1 = w.TimeToAxis(w.Obs.records[w.Obs.count - 1].time);
    x = limits(w.ObsCanvas);
    QVERIFY2(std::fabs(x.first - o0) <= pixel(w.ObsCanvas),
             qPrintable(QString("%1 %2 (%3 %4)").arg(x.first).arg(x.second).arg(o0).arg(o1)));
    QVERIFY(std::fabs(x.second - o1) <= pixel(w.ObsCanvas));
}

/* The options go to the settings file when the window closes; hiding it
 * (its dock closed) writes nothing. */
void TestPlotWindow::optionsStoredOnCloseNotOnHide()
{
    {
        ShownPlotWindow sw(1000, 650);
        FormPlot &w = sw.w;
        w.YRange = 0.5;
        w.hide();
        QApplication::processEvents();
        QVERIFY(!readFile(ini).contains("yrange="));
        w.show();
        w.close();
        QVERIFY(readFile(ini).contains("yrange=0.5"));
        w.Disconnect();
    }
    FakeCall call;
    FormPlot w(&call);
    QCOMPARE(w.YRange, 0.5);
}
