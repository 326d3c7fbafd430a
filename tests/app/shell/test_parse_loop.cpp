/*
 * Data routing and the parse loop: received bytes of the selected connection
 * reach the binary-log decoder only while an analysis view is visible; the
 * views' log commands leave 100 ms apart; a quiet board empties the views.
 * Fed with a real OEM7 capture (BESTPOS, BESTVEL, PSRDOP2, INSPVAX, ...).
 */
#include "ConnTestKit.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "shell/AppContext.h"
#include "shell/AppLog.h"
#include "shell/CustDockWidget.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QtTest>
#include <cstring>
#include <memory>

namespace
{

constexpr int kConn = 2;

QByteArray capture()
{
    QFile f(MARLITE_TEST_DATA "/bestpos.gps");
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

/* Frames of the capture with the given message id (OEM long headers). */
int framesWithId(const QByteArray &bytes, int id)
{
    int n = 0;
    for (int i = bytes.indexOf("\xAA\x44\x12"); i >= 0 && i + 6 <= bytes.size();
         i = bytes.indexOf("\xAA\x44\x12", i + 1)) {
        const int mid = static_cast<unsigned char>(bytes[i + 4]) |
                        (static_cast<unsigned char>(bytes[i + 5]) << 8);
        n += (mid == id);
    }
    return n;
}

bool isZero(const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i]) return false;
    }
    return true;
}

/* Commands the window sends, with the time each one left. */
struct CommandLog {
    explicit CommandLog(MainWindow &window)
    {
        clock.start();
        QObject::connect(&window, &MainWindow::sigSendData, [this](QByteArray str, int type) {
            commands << QString::fromUtf8(str);
            types << type;
            times << clock.elapsed();
        });
    }
    void clear()
    {
        commands.clear();
        types.clear();
        times.clear();
    }
    QStringList commands;
    QList<int> types;
    QList<qint64> times;
    QElapsedTimer clock;
};

} // namespace

class TestParseLoop : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void nothingParsedWithoutAnalysisView();
    void skyViewDecodesTheCapture();
    void frameAcrossTwoTicksIsDecodedOnce();
    void timersRestWithoutWork();
    void decodedLogsReachOnlyVisibleViews();
    void skyViewCommands();
    void plotKeepsBestposWhileSkyCloses();
    void cnrCommandsBySource_data();
    void cnrCommandsBySource();
    void quietBoardEmptiesViewsOnce();
    void emptyDataAndOtherIds();
    void boardNumberFromSelectedConnectionOnly();
    void firmwareUpdateNeedsAnOpenConnection();

private:
    std::unique_ptr<ScratchApp> scratch;
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<MainWindow> window;
};

void TestParseLoop::init()
{
    scratch.reset(new ScratchApp);
    translator.reset(new QTranslator);
    startScratch(*scratch, *translator);
    window.reset(new MainWindow);
    QVERIFY(window->receiverReady());
    AppContext::instance()->selectedConn = kConn;
}

void TestParseLoop::cleanup()
{
    if (window) window->close();
    window.reset();
    AppContext::instance()->selectedConn = -1;
    setLogLevel(2);
}

void TestParseLoop::nothingParsedWithoutAnalysisView()
{
    QSignalSpy decoded(window.get(), &MainWindow::sigLogDecoded);
    QVERIFY(!window->isAnalysisViewVisible());
    window->onReceiveData(capture(), kConn);
    window->onTimerParse();
    QCOMPARE(decoded.count(), 0);
    QVERIFY(isZero(&ReceiverServer->rtk_slot[0].sol, sizeof(sol_t)));
    QCOMPARE(ReceiverServer->raw[0].byte_count, 0); // the decoder never saw a byte
    // Secondary-antenna epochs of channel 0 land in channel 1, never past it.
    QCOMPARE(oem4_partner(&ReceiverServer->raw[0]), &ReceiverServer->raw[1]);
    QVERIFY(!oem4_partner(&ReceiverServer->raw[1]));
}

void TestParseLoop::skyViewDecodesTheCapture()
{
    window->toggleSkyView();
    QVERIFY(window->dock(DockSky)->isVisible());
    QVERIFY(window->isAnalysisViewVisible());

    QSignalSpy decoded(window.get(), &MainWindow::sigLogDecoded);
    const QByteArray bytes = capture();
    QVERIFY(bytes.size() > 2000);
    // Arbitrary chunk sizes, as a serial port delivers them.
    for (int at = 0, step = 1; at < bytes.size(); at += step, step = step % 97 + 13)
        window->onReceiveData(bytes.mid(at, step), kConn);
    window->onTimerParse();

    QList<int> ids;
    for (const QList<QVariant> &call : decoded) ids << call.at(0).toInt();
    QCOMPARE(ids.count(42), framesWithId(bytes, 42));
    QCOMPARE(ReceiverServer->raw[0].last_log_id, 0); // cleared after every byte

    const sol_t &sol = ReceiverServer->rtk_slot[0].sol;
    const double radius =
        std::sqrt(sol.pos[0] * sol.pos[0] + sol.pos[1] * sol.pos[1] + sol.pos[2] * sol.pos[2]);
    QVERIFY2(radius > 6.3e6 && radius < 6.4e6, qPrintable(QString::number(radius)));
    QVERIFY(sol.time.time > 0);

    // A second tick with nothing new decodes nothing more.
    decoded.clear();
    window->onTimerParse();
    QCOMPARE(decoded.count(), 0);

    // Hidden again: the bytes stop at the window.
    window->toggleSkyView();
    QVERIFY(!window->isAnalysisViewVisible());
    window->onReceiveData(bytes, kConn);
    window->onTimerParse();
    QCOMPARE(decoded.count(), 0);
}

void TestParseLoop::frameAcrossTwoTicksIsDecodedOnce()
{
    window->dock(DockSky)->show();
    QSignalSpy decoded(window.get(), &MainWindow::sigLogDecoded);
    const QByteArray bytes = capture();
    // The second BESTPOS frame of the capture, cut after its header: the
    // first tick sees the frame's start, the second its rest.
    const int first = bytes.indexOf("\xAA\x44\x12");
    int cut = -1;
    int seen = 0;
    for (int i = first; i >= 0; i = bytes.indexOf("\xAA\x44\x12", i + 1)) {
        const int id = static_cast<unsigned char>(bytes[i + 4]) |
                       (static_cast<unsigned char>(bytes[i + 5]) << 8);
        if (id == 42 && ++seen == 2) {
            cut = i + 30;
            break;
        }
    }
    QVERIFY(cut > 0);

    window->onReceiveData(bytes.left(cut), kConn);
    window->onTimerParse();
    QList<int> ids;
    for (const QList<QVariant> &call : decoded) ids << call.at(0).toInt();
    QCOMPARE(ids.count(42), 1);
    const epochtime_t firstTime = ReceiverServer->rtk_slot[0].sol.time;

    decoded.clear();
    window->onReceiveData(bytes.mid(cut), kConn);
    window->onTimerParse();
    ids.clear();
    for (const QList<QVariant> &call : decoded) ids << call.at(0).toInt();
    QCOMPARE(ids.count(42), framesWithId(bytes, 42) - 1);
    QVERIFY(ReceiverServer->rtk_slot[0].sol.time.time > firstTime.time);
}

void TestParseLoop::timersRestWithoutWork()
{
    // At rest nothing ticks but the one-second timer: the parse loop waits
    // for bytes of a visible view, the console for bytes to show.
    FormConsole *console = window->console();
    console->onUpdateConnList({ "[2] COM3 115200" });
    QTest::qWait(50);
    QVERIFY(!window->isParseTimerRunning());
    QVERIFY(!console->isRefreshRunning());

    window->onReceiveData(capture(), kConn); // no analysis view: console only
    QVERIFY(!window->isParseTimerRunning());
    QVERIFY(console->isRefreshRunning());
    console->onTimer();
    console->onTimer(); // nothing new: the refresh rests
    QVERIFY(!console->isRefreshRunning());

    window->dock(DockSky)->show();
    window->onReceiveData(capture(), kConn);
    QVERIFY(window->isParseTimerRunning());
    QSignalSpy decoded(window.get(), &MainWindow::sigLogDecoded);
    // Left to its own timer, the loop decodes the bytes and then rests.
    QTRY_VERIFY(decoded.count() > 0);
    QTRY_VERIFY(!window->isParseTimerRunning());
}

void TestParseLoop::decodedLogsReachOnlyVisibleViews()
{
    QStringList taken;
    window->logRouter().addRoute(42, ViewSky, [&] { taken << "sky"; });
    window->logRouter().addRoute(42, ViewPlot, [&] { taken << "plot"; });
    const QByteArray bytes = capture();
    const int frames = framesWithId(bytes, 42);

    window->dock(DockPlot)->show();
    window->onReceiveData(bytes, kConn);
    window->onTimerParse();
    QCOMPARE(taken.count("plot"), frames);
    QCOMPARE(taken.count("sky"), 0);

    taken.clear();
    window->dock(DockSky)->show();
    window->onReceiveData(bytes, kConn);
    window->onTimerParse();
    QCOMPARE(taken.size(), 2 * frames);
    QCOMPARE(taken.value(0), QString("sky")); // the sky view first, as routed
    QCOMPARE(taken.value(1), QString("plot"));
}

void TestParseLoop::skyViewCommands()
{
    CommandLog log(*window);
    window->toggleSkyView();
    QCOMPARE(log.commands, (QStringList{ "log satvis2b ontime 10\r\n", "log bestposb ontime 1\r\n",
                                         "log heading2b ontime 1\r\n" }));
    QCOMPARE(log.types, (QList<int>{ kConn, kConn, kConn }));
    for (int i = 1; i < log.times.size(); ++i) QVERIFY(log.times[i] - log.times[i - 1] >= 100);

    log.clear();
    window->toggleSkyView();
    QCOMPARE(log.commands,
             (QStringList{ "unlog satvis2b\r\n", "unlog heading2b\r\n", "unlog bestposb\r\n" }));
    for (int i = 1; i < log.times.size(); ++i) QVERIFY(log.times[i] - log.times[i - 1] >= 100);
    QVERIFY(!window->dock(DockSky)->isVisible());
    for (int i = 0; i < MAXSAT; ++i)
        QCOMPARE(int(ReceiverServer->rtk_slot[0].satstat[i].valid), 1); // nothing left to show

    // Closing the dock with its own button sends the same unlog commands.
    window->toggleSkyView();
    log.clear();
    window->dock(DockSky)->close();
    QCOMPARE(log.commands,
             (QStringList{ "unlog satvis2b\r\n", "unlog heading2b\r\n", "unlog bestposb\r\n" }));

    // Commands follow the selected connection at the moment of sending.
    log.clear();
    AppContext::instance()->selectedConn = 5;
    window->stopLogs(DockCnr);
    QCOMPARE(log.types, (QList<int>{ 5, 5, 5 }));
    QCOMPARE(log.commands, (QStringList{ "unlog trackstatb\r\n", "unlog trackstatb_1\r\n",
                                         "unlog trackstatb_2\r\n" }));
    log.clear();
    window->stopLogs(7);
    QVERIFY(log.commands.isEmpty());
}

void TestParseLoop::plotKeepsBestposWhileSkyCloses()
{
    CommandLog log(*window);
    window->dock(DockSky)->show();
    window->dock(DockPlot)->show();
    // The plot switches its own log on once it is shown.
    QTRY_COMPARE(log.commands.size(), 3);
    QCOMPARE(log.commands.value(0), QString("log bestposb ontime 1\r\n"));
    QTest::qWait(150);
    log.clear();
    window->stopLogs(DockSky);
    QCOMPARE(log.commands, (QStringList{ "unlog satvis2b\r\n", "unlog heading2b\r\n" }));
    window->dock(DockSky)->hide();
    log.clear();
    window->stopLogs(DockPlot);
    QCOMPARE(log.commands,
             (QStringList{ "unlog bestposb\r\n", "unlog bestgnssposb\r\n", "unlog inspvasb\r\n" }));
    QVERIFY(log.times[1] - log.times[0] >= 100);

    // With the sky view still open, the plot leaves bestposb running but
    // keeps its wait before the next command.
    window->dock(DockSky)->show();
    log.clear();
    window->stopLogs(DockPlot);
    QCOMPARE(log.commands, (QStringList{ "unlog bestgnssposb\r\n", "unlog inspvasb\r\n" }));
    QVERIFY(log.times[0] >= 100);
}

void TestParseLoop::cnrCommandsBySource_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("rover main") << 0
                                << QStringList{ "unlog trackstatb_1\r\n", "unlog trackstatb_2\r\n",
                                                "log trackstatb ontime 1\r\n" };
    QTest::newRow("rover secondary")
        << 1
        << QStringList{ "unlog trackstatb\r\n", "unlog trackstatb_2\r\n",
                        "log trackstatb_1 ontime 1\r\n" };
    QTest::newRow("base") << 2
                          << QStringList{ "unlog trackstatb\r\n", "unlog trackstatb_1\r\n",
                                          "log trackstatb_2 ontime 1\r\n" };
    QTest::newRow("other") << 3 << QStringList{};
}

void TestParseLoop::cnrCommandsBySource()
{
    QFETCH(int, source);
    QFETCH(QStringList, commands);
    CommandLog log(*window);
    window->selectCnrSource(source);
    QCOMPARE(log.commands, commands);
}

void TestParseLoop::quietBoardEmptiesViewsOnce()
{
    setLogLevel(0);
    qint64 now = 1700000000;
    window->setUtcClock([&now] { return now; });
    window->dock(DockSky)->show();
    window->onReceiveData(capture(), kConn);
    window->onTimerParse();
    QVERIFY(!isZero(&ReceiverServer->rtk_slot[0].sol, sizeof(sol_t)));
    ReceiverServer->raw[0].obs.count = 3;

    now += 10; // ten whole seconds is not yet "more than 10"
    window->onTimerSec();
    QVERIFY(!isZero(&ReceiverServer->rtk_slot[0].sol, sizeof(sol_t)));

    now += 1;
    window->onTimerSec();
    QVERIFY(isZero(&ReceiverServer->rtk_slot[0].sol, sizeof(sol_t)));
    QVERIFY(isZero(&ReceiverServer->rtk_slot[4].sol, sizeof(sol_t)));
    QCOMPARE(ReceiverServer->raw[0].obs.count, 0);
    for (int i = 0; i < MAXSAT; ++i) QCOMPARE(int(ReceiverServer->rtk_slot[0].satstat[i].valid), 1);

    now += 30; // once only
    window->onTimerSec();
    window->close();
    window.reset(); // closes the log file
    QFile f(g_logFileName);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().count("[Debug] \"clear view data\""), 1);
}

void TestParseLoop::emptyDataAndOtherIds()
{
    window->dock(DockCnr)->show();
    QSignalSpy decoded(window.get(), &MainWindow::sigLogDecoded);
    window->onReceiveData(QByteArray(), kConn);
    window->onReceiveData(QByteArray(4096, '\xAA'), kConn); // sync bytes, never a frame
    window->onTimerParse();
    QCOMPARE(decoded.count(), 0);
}

void TestParseLoop::boardNumberFromSelectedConnectionOnly()
{
    std::unique_ptr<sol_t> sol(new sol_t());
    std::strcpy(sol->texts[2], "ZK2024-0042");
    window->onSolSta(kConn + 1, 30003, *sol);
    QCOMPARE(window->statusBar()->currentMessage(), QString());
    window->onSolSta(kConn, 30003, *sol);
    QCOMPARE(window->statusBar()->currentMessage(), QString("BoardNumber ZK2024-0042"));
    // A 64-character board text has no terminator of its own.
    std::memset(sol->texts[2], 'N', sizeof(sol->texts[2]));
    window->onSolSta(kConn, 30003, *sol);
    QCOMPARE(window->statusBar()->currentMessage(), "BoardNumber " + QString(64, 'N'));
}

void TestParseLoop::firmwareUpdateNeedsAnOpenConnection()
{
    RecordingPrompt prompt;
    AppContext::instance()->selectedConn = -1;
    window->onUpdate();
    QCOMPARE(prompt.shown.value(0),
             QString("warning|Warning|Please select port: choose the board's connection in the "
                     "console's \"Select CONN\" list first."));
    // The connection list is empty: no connection is named, the user is
    // told what to choose.
    AppContext::instance()->selectedConn = -2;
    window->onUpdate();
    QCOMPARE(prompt.shown.value(1), prompt.shown.value(0));

    // The connection table knows which rows are open.
    TableDriver drv(window->formConnect());
    const int n =
        drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(freeTcpPort()));
    AppContext::instance()->selectedConn = n;
    window->onUpdate();
    QCOMPARE(prompt.shown.value(2),
             QString("warning|Warning|Select port [%1] is closing, please open first").arg(n));
    drv.press(n);
    QCOMPARE(drv.doneText(n), QString("Close"));
    window->onUpdate();
    QCOMPARE(prompt.shown.size(), 3); // open: no warning
    drv.press(n);
    QVERIFY(!window->action(ActFirmwareUpdate)->isChecked());
    QVERIFY(!AppContext::instance()->updating.load());
}

QTEST_MAIN(TestParseLoop)
#include "test_parse_loop.moc"
