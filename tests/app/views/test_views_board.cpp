/*
 * The monitoring views against a simulated board on loopback TCP, through
 * the connection worker, the main window's parse loop and its text-log
 * road: the log commands each view sends when shown and hidden, a real
 * OEM7 capture in the sky view, real "#BESTPOSA" lines in the state row,
 * check logs in the lamps, and a real sky (a public RINEX epoch, placed by
 * the library's broadcast-ephemeris positions) in the sky and C/N0 views.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "ScratchApp.h"
#include "ViewFrames.h"

#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "connect/MyTcpSocket.h"
#include "shell/AppContext.h"
#include "shell/CustDockWidget.h"
#include "shell/MainWindow.h"
#include "views/FormCNR.h"
#include "views/FormIMU.h"
#include "views/FormPtlParse.h"
#include "views/FormSky.h"
#include "views/FormStatus.h"
#include "views/SelfCheck.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <qcustomplot.h>

// Lets QChart, QBarSet, QBarSeries and QBarCategoryAxis be named without the Qt Charts namespace.
QT_CHARTS_USE_NAMESPACE

namespace
{

// The upper bound, in milliseconds, of every QTRY wait against the board.
constexpr int kWait = 15000;
constexpr int kRate = 200000; // bytes a second of the replays

// A file that cannot be opened gives an empty array, which the later size and count checks then
// reject.
QByteArray readData(const char *name)
{
    QFile f(QString(MARLITE_TEST_DATA "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/* Commands the window emits, with the time each one left. */
struct Sent {
    // lines and at are parallel: entry i is a sent command and its time in milliseconds since
    // clock started.
    QStringList lines;
    QList<qint64> at;
    QElapsedTimer clock;
    /* Every gap at least the 100 ms the board needs between commands. */
    bool spaced() const
    {
        // Compares each pair of neighbouring times. With fewer than two commands the check passes.
        for (int i = 1; i < at.size(); ++i) {
            if (at[i] - at[i - 1] < 100) return false;
        }
        return true;
    }
};

} // namespace

class TestViewsBoard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void viewsSwitchTheirLogsOnAndOff();
    void realCaptureInTheSkyLabels();
    void textLogsInStateRowAndLamps();
    void rinexSkyInSkyAndCnrViews();
    void imuCurvesFromTheBoard();
    void viewWithoutABoardSaysWhy();

private:
    /* Waits until the board received exactly the lines (and nothing more). */
    void expectAtBoard(const QStringList &lines);

    // The scratch application lives for the whole run. The window, board, driver and connection
    // are made in init and removed in cleanup for each case.
    ScratchApp *scratch = nullptr;
    QTranslator translator;
    MainWindow *window = nullptr;
    BoardSimulator *board = nullptr;
    TableDriver *drv = nullptr;
    int conn = 0;
    Sent sent;
};

void TestViewsBoard::initTestCase()
{
    scratch = new ScratchApp();
    startScratch(*scratch, translator);
}

void TestViewsBoard::init()
{
    MyTcpSocket::setIdleTickLimit(100000);
    board = new BoardSimulator();
    // The board listens before the window exists, so the connection row has a port to reach.
    const quint16 port = freeTcpPort();
    QVERIFY(board->listenTcp(port));
    window = new MainWindow();
    drv = new TableDriver(window->formConnect());
    conn = drv->addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv->press(conn);
    // The row's button reads "Close" once the connection is open, and the board then counts one
    // client.
    QTRY_COMPARE_WITH_TIMEOUT(drv->doneText(conn), QString("Close"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(board->clientCount(), 1, kWait);
    // Selecting this connection makes the views send their commands to the board.
    AppContext::instance()->selectedConn = conn;
    // A fresh Sent and clock for each case, so spacing and order are judged per case.
    sent = Sent();
    sent.clock.start();
    // With the window as the context object, the connection goes when the window is deleted in
    // cleanup.
    connect(window, &MainWindow::sigSendData, window, [this](QByteArray line, int) {
        sent.lines << QString::fromLatin1(line);
        sent.at << sent.clock.elapsed();
    });
}

void TestViewsBoard::cleanup()
{
    if (window) {
        // The console's record path is read before the window is deleted, and the file is removed
        // afterwards.
        const QString record = window->console() ? window->console()->recordFilePath() : QString();
        window->close();
        delete window;
        window = nullptr;
        QFile::remove(record);
    }
    delete drv;
    drv = nullptr;
    delete board;
    board = nullptr;
    // Clears the shared selection so the next case starts unselected.
    AppContext::instance()->selectedConn = -1;
}

void TestViewsBoard::expectAtBoard(const QStringList &lines)
{
    // The board sees one byte stream, so the expected lines are compared joined. The window-side
    // list also checks the order and the 100 ms gaps.
    const QByteArray expected = lines.join("").toLatin1();
    QTRY_COMPARE_WITH_TIMEOUT(board->received(), expected, kWait);
    QCOMPARE(sent.lines, lines);
    QVERIFY(sent.spaced());
    // Both sides are cleared so the next call sees only new lines.
    board->clearReceived();
    sent.lines.clear();
    sent.at.clear();
}

void TestViewsBoard::viewsSwitchTheirLogsOnAndOff()
{
    window->action(ActSky)->trigger();
    // The sky view logs three sources when shown, then unlogs satvis2b, heading2b and bestposb, in
    // that order, when hidden.
    expectAtBoard({ "log satvis2b ontime 10\r\n", "log bestposb ontime 1\r\n",
                    "log heading2b ontime 1\r\n" });
    window->action(ActSky)->trigger();
    expectAtBoard({ "unlog satvis2b\r\n", "unlog heading2b\r\n", "unlog bestposb\r\n" });
    QVERIFY(!window->action(ActSky)->isChecked());

    window->action(ActCnr)->trigger();
    // The C/N0 view unlogs the two sources it is not showing before logging the one it is.
    expectAtBoard(
        { "unlog trackstatb_1\r\n", "unlog trackstatb_2\r\n", "log trackstatb ontime 1\r\n" });
    // radioButton_3 switches the view to trackstatb_2, which again unlogs the other two first.
    window->formCnr()->findChild<QRadioButton *>("radioButton_3")->click();
    expectAtBoard(
        { "unlog trackstatb\r\n", "unlog trackstatb_1\r\n", "log trackstatb_2 ontime 1\r\n" });
    // Closed with the dock's own button: the same unlog lines.
    window->dock(DockCnr)->close();
    // Closing the dock sends the same three unlog lines as unchecking the action, and it unchecks
    // the action too.
    expectAtBoard({ "unlog trackstatb\r\n", "unlog trackstatb_1\r\n", "unlog trackstatb_2\r\n" });
    QVERIFY(!window->action(ActCnr)->isChecked());
    // Shown again, the view asks for the source it shows.
    window->action(ActCnr)->trigger();
    expectAtBoard(
        { "unlog trackstatb\r\n", "unlog trackstatb_1\r\n", "log trackstatb_2 ontime 1\r\n" });
    window->action(ActCnr)->trigger();
    expectAtBoard({ "unlog trackstatb\r\n", "unlog trackstatb_1\r\n", "unlog trackstatb_2\r\n" });

    window->action(ActImu)->trigger();
    expectAtBoard({ "log corrimudatab onnew\r\n" });
    window->action(ActImu)->trigger();
    // The unlog line is expected only after the view's onTimeOut has run.
    window->formImu()->onTimeOut();
    expectAtBoard({ "unlog corrimudatab\r\n" });

    // The status page and the protocol page send nothing of their own.
    window->formPtlParse()->show();
    window->formPtlParse()->hide();
    // 300 ms lets any stray command reach the board before checking that none came.
    QTest::qWait(300);
    QCOMPARE(board->received(), QByteArray());
    QVERIFY(sent.lines.isEmpty());
}

void TestViewsBoard::realCaptureInTheSkyLabels()
{
    const QByteArray capture = readData("bestpos.gps");
    // The capture's last BESTPOS frame: what the labels end with.
    QByteArray last;
    // Walks every place the three-byte marker occurs. The message id is read from bytes 4 and 5
    // and the body length from bytes 8 and 9, low byte first. The body starts 28 bytes after the
    // marker, and the body of the last id 42 is kept.
    for (int i = capture.indexOf("\xAA\x44\x12"); i >= 0;
         i = capture.indexOf("\xAA\x44\x12", i + 1)) {
        const int id = static_cast<uchar>(capture[i + 4]) | static_cast<uchar>(capture[i + 5]) << 8;
        const int len = static_cast<uchar>(capture[i + 8]) | static_cast<uchar>(capture[i + 9])
                                                                 << 8;
        if (id == 42) last = capture.mid(i + 28, len);
    }
    // At least 72 bytes, so the reads at offsets 4, 8, 16 and 65 stay inside the body.
    QVERIFY(last.size() >= 72);
    auto r8 = [&last](int at) {
        // Copies eight bytes at the offset into a double, in host byte order.
        double v;
        std::memcpy(&v, last.constData() + at, 8);
        return v;
    };

    window->action(ActSky)->trigger();
    expectAtBoard({ "log satvis2b ontime 10\r\n", "log bestposb ontime 1\r\n",
                    "log heading2b ontime 1\r\n" });
    FormSky *sky = window->formSky();
    QSignalSpy decoded(window, &MainWindow::sigLogDecoded);
    board->replay(capture, kRate);
    QTRY_VERIFY_WITH_TIMEOUT(board->replayFinished(), kWait);
    auto positions = [&decoded] {
        int n = 0;
        // Counts the decoded logs whose first signal argument is id 42.
        for (const QList<QVariant> &call : decoded) n += call.at(0).toInt() == 42;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(positions(), 5, kWait); // the capture's five BESTPOS frames
    sky->findChild<QPushButton *>("pushButton_change")->click(); // decimal degrees
    const QString lat = sky->findChild<QLabel *>("label_6")->text();
    const QString lon = sky->findChild<QLabel *>("label_7")->text();
    // The labels end in one trailing character, which is chopped before comparing with the body's
    // latitude at 8 and longitude at 16.
    QVERIFY2(qAbs(lat.chopped(1).toDouble() - r8(8)) < 1e-8, qPrintable(lat));
    QVERIFY2(qAbs(lon.chopped(1).toDouble() - r8(16)) < 1e-8, qPrintable(lon));
    int posType = 0;
    std::memcpy(&posType, last.constData() + 4, 4);
    QCOMPARE(sky->findChild<QLabel *>("label_9")->text(),
             QString::fromLatin1(postypename(posType)));
    // label_13 shows the unsigned byte at body offset 65 as a number.
    QCOMPARE(sky->findChild<QLabel *>("label_13")->text(), QString::number(uchar(last[65])));
    QVERIFY(sky->findChild<QLabel *>("label_utc")->text().startsWith("20"));
}

void TestViewsBoard::textLogsInStateRowAndLamps()
{
    FormStatus *page = window->formStatus();
    QList<QByteArray> rtk;
    // All fifteen fields are "1" except field 13, so only the RTCM lamp fails, with E011.
    for (int k = 0; k < 15; ++k) rtk << "1";
    rtk[13] = "0"; // no RTCM 1005/1006
    // The first 1200 bytes of the text capture feed the state row, and the check line after them
    // feeds the lamps.
    const QByteArray lines = readData("BESTPOS.GPS").left(1200);
    board->replay(lines + viewframes::zkCheckLine(rtk), kRate);
    QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QLabel *>("label_7")->text(), QString("SINGLE"),
                              kWait);
    QCOMPARE(page->findChild<QLabel *>("label_7")->styleSheet(),
             QString("QLabel{background:#FF0000;}"));
    QTRY_COMPARE_WITH_TIMEOUT(page->lampState(SelfCheck::LampRtcm), int(FormStatus::LampFault),
                              kWait);
    QVERIFY(page->lampMessage(SelfCheck::LampRtcm).contains("E011"));
    QCOMPARE(page->lampState(SelfCheck::LampSignal), int(FormStatus::LampGood));
    // The board stops: the lamps turn gray, the row falls back (the same
    // steps on a faster tick).
    page->setTickInterval(50);
    // With the 50 ms tick, the lamps reach the unknown state and the row falls back within the
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(page->lampState(SelfCheck::LampRtcm), int(FormStatus::LampUnknown),
                              kWait);
    QTRY_COMPARE_WITH_TIMEOUT(page->findChild<QLabel *>("label_7")->text(), QString("NONE"), kWait);
}

void TestViewsBoard::rinexSkyInSkyAndCnrViews()
{
    const viewframes::RinexScene scene = viewframes::delftScene();
    QVERIFY(scene.ok);
    QVERIFY(scene.sats.size() >= 10);
    window->action(ActSky)->trigger();
    window->action(ActCnr)->trigger();
    // Three log lines from the sky view and three from the C/N0 view.
    QTRY_VERIFY_WITH_TIMEOUT(sent.lines.size() == 6, kWait);
    QSignalSpy decoded(window, &MainWindow::sigLogDecoded);
    board->replay(viewframes::sceneFrames(scene), kRate);
    // The scene replays as three logs.
    QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 3, kWait);

    // Discs: every GPS and GLONASS satellite of the epoch at 5 degrees or
    // more, at the azimuth and elevation the ephemerides gave.
    QVector<viewframes::SceneSat> high;
    for (const viewframes::SceneSat &s : scene.sats) {
        // Only satellites at 5 degrees or more, converted to radians, are drawn as discs.
        if (s.el >= 5 * VZ_D2R) high << s;
    }
    // Sorted by satellite index to match the order FormSky::satellites returns.
    std::sort(
        high.begin(), high.end(),
        [](const viewframes::SceneSat &a, const viewframes::SceneSat &b) { return a.sat < b.sat; });
    const QVector<SkySatellite> drawn = window->formSky()->satellites();
    QCOMPARE(drawn.size(), high.size());
    for (int i = 0; i < drawn.size(); ++i) {
        QCOMPARE(drawn[i].satIndex, high[i].sat);
        QVERIFY(qAbs(drawn[i].satAz - high[i].az) < 1e-12);
        QVERIFY(qAbs(drawn[i].satEl - high[i].el) < 1e-12);
    }

    // Bars: one category per satellite in satellite order, L1 and L2 C/N0
    // as the file's S1 and S2 give them.
    QVector<viewframes::SceneSat> all = scene.sats;
    // The bars keep every satellite of the scene, including those below 5 degrees.
    std::sort(
        all.begin(), all.end(),
        [](const viewframes::SceneSat &a, const viewframes::SceneSat &b) { return a.sat < b.sat; });
    FormCNR *cnr = window->formCnr();
    QStringList categories;
    QList<qreal> l1, l2;
    for (const viewframes::SceneSat &s : all) {
        categories << QString::fromLatin1(satidtext(s.sat));
        // Each bar holds the floor of the C/N0 value.
        l1 << std::floor(s.cn0[0]);
        l2 << std::floor(s.cn0[1]);
    }
    QCOMPARE(cnr->categoryAxis()->categories(), categories);
    const QList<QBarSet *> sets = cnr->series()->barSets();
    // Three bar sets: the first two are compared with L1 and L2.
    QCOMPARE(sets.size(), 3);
    QList<qreal> bars1, bars2;
    for (int i = 0; i < sets[0]->count(); ++i) {
        bars1 << sets[0]->at(i);
        bars2 << sets[1]->at(i);
    }
    QCOMPARE(bars1, l1);
    QCOMPARE(bars2, l2);
    // The title counts the GPS and GLONASS satellites and the total of all satellites.
    QVERIFY(cnr->chart()->title().contains(
        QString("G-GPS(%1) R-GLONASS(%2)  Total(%3)")
            .arg(std::count_if(all.begin(), all.end(),
                               [](const viewframes::SceneSat &s) {
                                   return satindexsys(s.sat, nullptr) == SYS_GPS;
                               }))
            .arg(std::count_if(all.begin(), all.end(),
                               [](const viewframes::SceneSat &s) {
                                   return satindexsys(s.sat, nullptr) == SYS_GLO;
                               }))
            .arg(all.size())));
}

void TestViewsBoard::imuCurvesFromTheBoard()
{
    window->action(ActImu)->trigger();
    QByteArray frames;
    // Fifty frames with growing gyro and accelerometer values.
    for (int i = 0; i < 50; ++i) {
        const double v[6] = { 0.001 * i, -0.002 * i, 0.0005, 0.1, 0.2, 9.80665 + 0.001 * i };
        frames += viewframes::corrimudataFrame(v, 2300, 100000000 + 5 * i);
    }
    board->replay(frames, kRate);
    FormIMU *imu = window->formImu();
    QTRY_COMPARE_WITH_TIMEOUT(imu->gyroPlot()->graph(0)->data()->size(), 50, kWait);
    auto last = [](QCustomPlot *plot, int g) {
        return (plot->graph(g)->data()->constEnd() - 1)->value;
    };
    // The last frame has i 49: 0.001 × 49 = 0.049 and -0.002 × 49 = -0.098.
    QCOMPARE(last(imu->gyroPlot(), 0), 0.049);
    QCOMPARE(last(imu->gyroPlot(), 1), -0.098);
    QCOMPARE(last(imu->accelPlot(), 2), 9.80665 + 0.049);
    QCOMPARE(imu->accelPlot()->graph(5)->data()->size(), 1);
    // The plots redraw while the view is shown and stop once it is hidden.
    QVERIFY(imu->isRedrawing());
    window->action(ActImu)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!imu->isRedrawing(), kWait);
    // The board received exactly the log line and then the unlog line, nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(
        board->received(), QByteArray("log corrimudatab onnew\r\nunlog corrimudatab\r\n"), kWait);
}

void TestViewsBoard::viewWithoutABoardSaysWhy()
{
    // No connection selected: the opened view stays empty and the status
    // bar says why; with a board selected nothing is said.
    AppContext::instance()->selectedConn = -1;
    window->action(ActSky)->trigger();
    // With no connection selected, opening a view puts "Select CONN" in the status bar.
    QVERIFY2(window->statusBar()->currentMessage().contains("Select CONN"),
             qPrintable(window->statusBar()->currentMessage()));
    window->action(ActSky)->trigger();
    window->statusBar()->clearMessage();
    AppContext::instance()->selectedConn = conn;
    // With the board selected, opening and closing each view leaves the status bar empty.
    for (int id : { ActSky, ActCnr, ActImu }) {
        window->action(id)->trigger();
        QCOMPARE(window->statusBar()->currentMessage(), QString());
        window->action(id)->trigger();
    }
}

QTEST_MAIN(TestViewsBoard)
#include "test_views_board.moc"
