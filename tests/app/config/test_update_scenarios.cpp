/*
 * The firmware update against simulated boards, one table of scenarios:
 * success in firmware and plain mode (TCP client, TCP server, UDP and a
 * serial pseudo-terminal), a CRC error, a program mismatch, an unknown
 * result, a silent board, a refused start, a stalled count, equal counts
 * while burning, a success line with a wrong check value, a result before
 * any data, a late (stale) result, a second peer before and during the
 * update, a dropped link, a cancel and a refused Escape. Each run goes through the main window's
 * "&Firmware Update" action; each ends with the right text, "Upgrade success,
 * please reboot" only after the board's checked success, and a successful
 * board holds the file byte for byte. The exchange's waits are shortened
 * through the dialog's timings.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "PtyPair.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"
#include "UpdateBoard.h"

#include "config/BoardForms.h"
#include "config/DialogUpdate.h"
#include "connect/FormConnect.h"
#include "connect/MyQSerialPort.h"
#include "connect/MyTcpSocket.h"
#include "connect/Network.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <cstdio>

namespace
{

constexpr int kWait = 15000;

enum class Link { TcpClient, TcpServer, UdpClient, Serial };
enum class Extra {
    None,
    SecondPeerAtStart,
    SecondPeerMidway,
    CancelMidway,
    EscapeMidway,
    Hiccup,         /* the event loop is held up once: no burst of pieces after it */
    TruncateMidway, /* the file is cut to 30000 bytes while its pieces go out */
};

struct Scenario {
    const char *name;
    Link link;
    UpdateScript script;
    bool firmwareName; /* "firmware_*.dat" (firmware mode), else plain mode */
    int delayMs;
    Extra extra;
    const char *text; /* the status text holds this */
    bool success;
    bool holdsImage;     /* the board got the handshake and the whole file */
    int afterMs;         /* the dialog stays open this long after the end */
    int burnStepMs = 20; /* one second of plain mode's result wait */
};

UpdateScript script(UpdateScript::Ending ending, qint64 size, bool plainBoard = false,
                    qint64 at = 0)
{
    UpdateScript s;
    s.ending = ending;
    s.imageSize = size;
    s.plainBoard = plainBoard;
    s.stallAt = at;
    s.dropAt = at;
    s.lateMs = 3200;
    return s;
}

const QList<Scenario> &scenarios()
{
    using E = UpdateScript;
    static const QList<Scenario> list = {
        { "firmware success, TCP client", Link::TcpClient, script(E::Success, 65536), true, 1,
          Extra::None, "Upgrade success, please reboot", true, true, 0 },
        { "plain success, TCP client", Link::TcpClient, script(E::Success, 40000, true), false, 1,
          Extra::None, "Upgrade success, please reboot", true, true, 0 },
        { "firmware success, TCP server", Link::TcpServer, script(E::Success, 50000), true, 1,
          Extra::None, "Upgrade success, please reboot", true, true, 0 },
        { "firmware success, UDP client", Link::UdpClient, script(E::Success, 30000), true, 2,
          Extra::None, "Upgrade success, please reboot", true, true, 0 },
        { "plain success, serial", Link::Serial, script(E::Success, 20000, true), false, 5,
          Extra::None, "Upgrade success, please reboot", true, true, 0 },
        { "CRC error", Link::TcpClient, script(E::CrcError, 30000), true, 1, Extra::None,
          "CRC check error", false, true, 0 },
        { "program mismatch", Link::TcpClient, script(E::Mismatch, 30000), true, 1, Extra::None,
          "Upgrade failure, program does not match", false, true, 0 },
        // A result without a text of its own, after a full bar: it must not
        // read as success.
        { "unknown result", Link::TcpClient, script(E::UnknownResult, 30000), true, 1, Extra::None,
          "Upgrade failure: the board ended the update with an unknown result (stage 1, "
          "status 3).",
          false, true, 0 },
        { "silent board", Link::TcpClient, script(E::Silent, 30000), true, 1, Extra::None,
          "Communication authentication failed", false, false, 0 },
        { "board refuses the start", Link::TcpClient, script(E::RefuseStart, 30000), true, 1,
          Extra::None,
          "Receiving bytes error: the board refused the update before any data was "
          "sent; the board is unchanged.",
          false, false, 0 },
        { "stalled count", Link::TcpClient, script(E::Stall, 262144, false, 8192), true, 1,
          Extra::None,
          "Trans data err, Upgrade failure: the board's count stopped at 8192 bytes; "
          "the board may hold a partial image.",
          false, false, 0 },
        { "equal counts while burning, then success", Link::TcpClient,
          script(E::EqualCountsThenSuccess, 30000), true, 1, Extra::None,
          "Upgrade success, please reboot", true, true, 0 },
        { "success line with a wrong check value", Link::TcpClient,
          script(E::WrongChecksumSuccess, 30000), true, 1, Extra::None,
          "time out The whole file was sent; the board may still be writing its flash", false, true,
          0 },
        { "stale result after the time-out", Link::TcpClient, script(E::LateSuccess, 30000, true),
          false, 1, Extra::None,
          "time out: the board sent no result. The whole file was sent; the board may still be "
          "writing its flash",
          false, true, 2500 },
        { "result before data", Link::TcpClient, script(E::ResultBeforeData, 30000), true, 1,
          Extra::None, "The board reported a result before any data was sent", false, false, 0 },
        { "second peer at the start", Link::TcpServer, script(E::Success, 30000), true, 1,
          Extra::SecondPeerAtStart, "2 peers are connected to connection", false, false, 0 },
        { "second peer during the update", Link::TcpServer, script(E::Success, 200000), true, 1,
          Extra::SecondPeerMidway, "Upgrade success, please reboot", true, true, 0 },
        { "link drops mid-transfer", Link::TcpClient, script(E::DropLink, 200000, false, 40000),
          true, 1, Extra::None, "the board may hold a partial image", false, false, 0 },
        { "cancel mid-transfer", Link::TcpClient, script(E::Success, 200000), true, 1,
          Extra::CancelMidway, "the board may hold a partial image", false, false, 0 },
        { "escape refused while running", Link::TcpClient, script(E::Success, 65536), true, 1,
          Extra::EscapeMidway, "Upgrade success, please reboot", true, true, 0 },
        // Plain mode runs unsupervised: a result that comes after more silent
        // ticks than the supervision would allow still counts, inside the
        // result wait (60 steps of 100 ms here, the result after 3 s).
        { "plain mode waits for its result unsupervised", Link::TcpClient,
          script(E::LateSuccess, 30000, true), false, 1, Extra::None,
          "Upgrade success, please reboot", true, true, 0, 100 },
        { "held-up event loop, then one piece per delay", Link::TcpClient,
          script(E::Success, 65536), true, 1, Extra::Hiccup, "Upgrade success, please reboot", true,
          true, 0 },
        { "file cut short while it is sent", Link::TcpClient, script(E::Success, 200000), true, 1,
          Extra::TruncateMidway,
          "The update file could not be read after 30000 of 200000 bytes (the file ended early); "
          "the board may hold a partial image.",
          false, false, 0 },
    };
    return list;
}

QByteArray imageOf(qint64 size)
{
    QByteArray b;
    b.resize(static_cast<int>(size));
    quint32 x = 0x12345678;
    for (int i = 0; i < b.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = static_cast<char>(x >> 24);
    }
    return b;
}

} // namespace

class TestUpdateScenarios : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void scenario_data();
    void scenario();
    void refusedBeforeTheDialog();
    void modeFollowsThePath();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestUpdateScenarios::initTestCase()
{
    startScratch(scratch, translator);
    MyTcpSocket::setIdleTickLimit(100000);
    MyQSerialPort::setStartupDelays(50, 10);
}

void TestUpdateScenarios::scenario_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < scenarios().size(); ++i) QTest::newRow(scenarios()[i].name) << i;
}

void TestUpdateScenarios::scenario()
{
    QFETCH(int, index);
    const Scenario &sc = scenarios()[index];
    PtyPair pty;
    if (sc.link == Link::Serial) {
        if (!pty.start()) QSKIP("socat is not available");
        qputenv("MARLITE_EXTRA_PORTS", pty.appEnd().toUtf8());
    }
    RecordingPrompt prompt;
    BoardSimulator board;
    BoardSimulator second;
    board.setProtocol(UpdateBoard::protocol(sc.script));
    MainWindow window;
    TableDriver drv(window.formConnect());
    int conn = 0;
    quint16 port = 0;
    switch (sc.link) {
    case Link::TcpClient:
        port = freeTcpPort();
        QVERIFY(board.listenTcp(port));
        conn = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
        break;
    case Link::TcpServer:
        port = freeTcpPort();
        conn = drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(port));
        break;
    case Link::UdpClient:
        port = freeUdpPort();
        QVERIFY(board.bindUdp("127.0.0.2", port, "127.0.0.1", port));
        conn = drv.addRow(FormConnect::KindUdpClient, "127.0.0.2", QString::number(port));
        break;
    case Link::Serial:
        QVERIFY(board.openSerial(pty.boardEnd()));
        conn = drv.addRow(FormConnect::KindUart, pty.appEnd(), "921600");
        break;
    }
    drv.press(conn);
    QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(conn), QString("Close"), kWait);
    if (sc.link == Link::TcpClient) QTRY_COMPARE_WITH_TIMEOUT(board.clientCount(), 1, kWait);
    if (sc.link == Link::TcpServer) {
        QVERIFY(board.connectTcp(port));
        auto *server = qobject_cast<Network *>(window.formConnect()->connectionWorker(conn));
        QVERIFY(server);
        if (sc.extra == Extra::SecondPeerAtStart) QVERIFY(second.connectTcp(port));
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(),
                                  sc.extra == Extra::SecondPeerAtStart ? 2 : 1, kWait);
    }
    AppContext::instance()->selectedConn = conn;

    const QString path = scratch.dir() + (sc.firmwareName ? "/firmware_v2.dat" : "/app_image.bin");
    const QByteArray image = imageOf(sc.script.imageSize);
    QVERIFY(writeFile(path, image));
    QString statusText;
    bool finished = false;
    bool success = false;
    bool busyAfterEscape = false;
    // Turns of the event loop, to see how many pieces go out in one turn.
    int turn = 0;
    int lastPieceTurn = -1;
    int piecesInOneTurn = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&turn] { ++turn; });
    turns.start(0);
    window.boardForms()->setUpdatePreparer([&](DialogUpdate *dialog) {
        DialogUpdate::Timings t;
        t.handshakeCheckMs = 500;
        t.replyBatchMs = 20;
        t.superviseTickMs = 20;
        t.burnWaitStepMs = sc.burnStepMs;
        dialog->setTimings(t);
        dialog->setPath(path);
        dialog->setDelay(sc.delayMs);
        QObject::connect(dialog, &DialogUpdate::sigFinished, dialog, [&](bool ok) {
            finished = true;
            success = ok;
        });
        qint64 handed = 0;
        QObject::connect(dialog, &DialogUpdate::sigSendData, dialog,
                         [&, dialog, handed](QByteArray bytes, int) mutable {
                             const qint64 before = handed;
                             if (!bytes.startsWith("$BDCTR")) {
                                 handed += bytes.size();
                                 if (turn == lastPieceTurn) ++piecesInOneTurn;
                                 lastPieceTurn = turn;
                                 // The GUI thread is held up once, as by a
                                 // slow redraw: pieces that fell due meanwhile
                                 // must not follow in a burst.
                                 if (sc.extra == Extra::Hiccup && before == 0) QThread::msleep(40);
                             }
                             if (sc.extra == Extra::TruncateMidway && before < 20000 &&
                                 handed >= 20000)
                                 QVERIFY(QFile::resize(path, 30000));
                             if (before < 20000 && handed >= 20000) {
                                 if (sc.extra == Extra::SecondPeerMidway)
                                     QTimer::singleShot(0, dialog, [&] {
                                         second.setProtocol([](const QByteArray &) {
                                             SimAnswer a;
                                             a.bytes = sentence("BDAWS,10,0,1,1");
                                             return a;
                                         });
                                         second.connectTcp(port);
                                     });
                                 if (sc.extra == Extra::CancelMidway)
                                     QTimer::singleShot(0, dialog, [dialog] {
                                         child<QPushButton>(dialog, "pushButton_cancel")->click();
                                     });
                                 if (sc.extra == Extra::EscapeMidway)
                                     QTimer::singleShot(0, dialog, [&, dialog] {
                                         QTest::keyClick(dialog, Qt::Key_Escape);
                                         dialog->close();
                                         busyAfterEscape = dialog->isBusy();
                                     });
                             }
                         });
    });
    prompt.onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<DialogUpdate *>(d);
        QVERIFY(dialog);
        child<QPushButton>(dialog, "pushButton_update")->click();
        QElapsedTimer clock;
        clock.start();
        while (!finished && clock.elapsed() < 20000 && dialog->isBusy()) QTest::qWait(20);
        QTest::qWait(sc.afterMs);
        statusText = dialog->statusText();
        QVERIFY(!dialog->isBusy());
    };
    window.action(ActFirmwareUpdate)->trigger();
    // The program's message handler keeps qInfo for its own log: the outcome
    // goes to the test's output directly.
    std::fprintf(stderr, "  %s -> %s\n", sc.name,
                 qPrintable(statusText + " | " + prompt.shown.filter("warning|").join(" / ")));
    QVERIFY2(statusText.contains(QString::fromUtf8(sc.text)) ||
                 prompt.shown.join('\n').contains(QString::fromUtf8(sc.text)),
             qPrintable(statusText + " | " + prompt.shown.join(" / ")));
    QCOMPARE(success, sc.success);
    // One piece per delay: never two in one turn of the event loop.
    QCOMPARE(piecesInOneTurn, 0);
    QCOMPARE(statusText.contains("Upgrade success, please reboot"), sc.success);
    QVERIFY(!AppContext::instance()->updating.load());
    QVERIFY(!window.action(ActFirmwareUpdate)->isChecked());
    // "Update" starts the exchange at once: nothing asks first.
    QVERIFY2(prompt.shown.filter("question|").isEmpty(), qPrintable(prompt.shown.join(" / ")));
    if (sc.extra == Extra::EscapeMidway) {
        QVERIFY(busyAfterEscape);
        QVERIFY(prompt.shown.contains("warning|Warning|Upgrade in progress, unable to exit."));
    }
    if (sc.holdsImage) {
        QTRY_COMPARE_WITH_TIMEOUT(board.receivedSize(), qint64(22 + image.size()), kWait);
        QVERIFY(board.received() == "$BDCTR,10,1,2.000*73\r\n" + image);
    }
    if (sc.extra == Extra::SecondPeerAtStart) {
        // Refused before anything was sent to either board.
        QVERIFY(board.received().isEmpty() && second.received().isEmpty());
    }
    if (sc.extra == Extra::SecondPeerMidway) QCOMPARE(second.receivedSize(), qint64(0));
    window.close();
    qunsetenv("MARLITE_EXTRA_PORTS");
}

void TestUpdateScenarios::refusedBeforeTheDialog()
{
    RecordingPrompt prompt;
    MainWindow window;
    AppContext::instance()->selectedConn = -1;
    window.action(ActFirmwareUpdate)->trigger();
    TableDriver drv(window.formConnect());
    const int conn = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", "1");
    AppContext::instance()->selectedConn = conn;
    window.action(ActFirmwareUpdate)->trigger();
    QCOMPARE(
        prompt.shown,
        (QStringList{ "warning|Warning|Please select port: choose the board's connection in the "
                      "console's \"Select CONN\" list first.",
                      QString("warning|Warning|Select port [%1] is closing, "
                              "please open first")
                          .arg(conn) }));
    QVERIFY(prompt.dialogsRun.isEmpty());
    window.close();
}

void TestUpdateScenarios::modeFollowsThePath()
{
    RecordingPrompt prompt;
    writeSetting(scratch.iniPath(), "UPDATE/PATH", scratch.dir() + "/FIRMWARE_v3.dat");
    {
        DialogUpdate dialog;
        QVERIFY(dialog.isFirmwareMode());
        QCOMPARE(child<QComboBox>(&dialog, "comboBox")->currentText(), QString("10"));
        prompt.fileAnswer = scratch.dir() + "/app_firmware.dat";
        child<QPushButton>(&dialog, "pushButton")->click();
        QVERIFY(!dialog.isFirmwareMode());
        prompt.fileAnswer = scratch.dir() + "/Firmware.bin";
        child<QPushButton>(&dialog, "pushButton")->click();
        QVERIFY(dialog.isFirmwareMode());
        prompt.fileAnswer.clear(); // cancelled: nothing changes
        child<QPushButton>(&dialog, "pushButton")->click();
        QCOMPARE(child<QLineEdit>(&dialog, "lineEdit")->text(), scratch.dir() + "/Firmware.bin");
        dialog.setDelay(50);
        QCOMPARE(child<QComboBox>(&dialog, "comboBox")->currentText(), QString("50"));
        dialog.setDelay(7);
        QCOMPARE(child<QComboBox>(&dialog, "comboBox")->currentText(), QString("50"));
    }
    // A remembered path fills the field only: the mode is the firmware mode
    // until a file is chosen with "Select".
    writeSetting(scratch.iniPath(), "UPDATE/PATH", scratch.dir() + "/app.bin");
    DialogUpdate plain;
    QCOMPARE(child<QLineEdit>(&plain, "lineEdit")->text(), scratch.dir() + "/app.bin");
    QVERIFY(plain.isFirmwareMode());
    // Missing and empty files never start an update; the message says why.
    child<QPushButton>(&plain, "pushButton_update")->click();
    plain.setPath(QString());
    child<QPushButton>(&plain, "pushButton_update")->click();
    QVERIFY(writeFile(scratch.dir() + "/empty.bin", QByteArray()));
    plain.setPath(scratch.dir() + "/empty.bin");
    child<QPushButton>(&plain, "pushButton_update")->click();
    QCOMPARE(prompt.shown.filter("warning|"),
             (QStringList{ QString("warning|Warning|Files open failed: %1/app.bin: No such file "
                                   "or directory")
                               .arg(scratch.dir()),
                           "warning|Warning|Files open failed: no update file is chosen; choose "
                           "one with \"Select\".",
                           "warning|Warning|Files size is zero (len=0)" }));
    QCOMPARE(prompt.shown.filter("open|").size(), 3);
    QVERIFY(!plain.isBusy());
    QCOMPARE(readSetting(scratch.iniPath(), "UPDATE/PATH").toString(),
             scratch.dir() + "/empty.bin");
}

QTEST_MAIN(TestUpdateScenarios)
#include "test_update_scenarios.moc"
