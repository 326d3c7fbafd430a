/*
 * Connections of every kind opened from the connection table against a
 * simulated board: start-up and shut-down commands, "#DONE" and "#TIMER"
 * reports, bytes and text logs passed on, commands sent, capture files
 * identical to what the board sent, reconnection of the TCP client, and
 * closing everything when the main window closes.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "LogCatcher.h"
#include "PtyPair.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "connect/MyQSerialPort.h"
#include "connect/MyTcpSocket.h"
#include "connect/MyUdpSocket.h"
#include "connect/Network.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/AppVocabulary.h"
#include "shell/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace
{

constexpr int kWait = 15000;
constexpr int kRate =
    20000; // bytes per second: long enough for a "#TIMER" report inside the replay
const char *const kStart = "log version@@@@log bestposa ontime 1";
const QByteArray kStartWire = "log version\r\nlog bestposa ontime 1\r\n";
const char *const kShut = "unlog bestposa@@";
const QByteArray kShutWire = "unlog bestposa\r\n";

/* A connection table on its own, wired to a sink as the main window would be. */
struct Table {
    explicit Table(const QString &capturePath) : drv(&form)
    {
        sink.attachTo(form);
        form.show();
        form.filePathEdit()->setText(capturePath);
    }
    FormConnect form;
    DataSink sink;
    TableDriver drv;
};

void watchReports(Table &t, int n)
{
    QObject *worker = t.form.connectionWorker(n);
    QVERIFY(worker);
    QObject::connect(worker, SIGNAL(sigRet(ConnReport, int)), &t.sink,
                     SLOT(onRet(ConnReport, int)));
}

bool sawRate(const DataSink &sink)
{
    for (const QStringList &r : sink.reports) {
        if (r.size() == 3 && r.at(1).endsWith("KB/s") && r.at(1) != "0.000KB/s") return true;
    }
    return false;
}

} // namespace

class TestConnections : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    RecordingPrompt *m_prompt = nullptr;
    QString m_captures;
    /* The running test's own capture folder: the tables write the same
     * file names in several tests. */
    QString capturePath() const { return m_captures; }

    /* Open, commands, replay with capture, close: the road every worker kind
     * shares. The board must be ready to take the connection. */
    void runRow(Table &t, int n, BoardSimulator &board, bool startup, bool decodes);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tcpClientRow();
    void tcpClientReconnectsAfterBoardRestart();
    void tcpClientSilentLinkIsReconnected();
    void tcpClientRefusedLeavesRowUsable();
    void closedRowDropsTheLinkLostStatus();
    void captureOnDiskKeepsUpWithAnOpenRow_data();
    void captureOnDiskKeepsUpWithAnOpenRow();
    void openFailureShowsTheSystemReason_data();
    void openFailureShowsTheSystemReason();
    void serialRowThroughPty();
    void udpClientRow();
    void udpClientAnswersWhereTheBoardSendsFrom();
    void udpServerRow();
    void tcpServerWithTwoClients();
    void portOutsideRangeIsRefused();
    void timeStampsBeforeReceivedChunks();
    void closingTheMainWindowClosesEverything();
    void windowDestroyedWithoutClosingWhileABoardSends();
};

void TestConnections::initTestCase()
{
    QVERIFY(m_dir.isValid());
    loadLanguage(m_dir.path() + "/marlite.ini");
    initAppResources();
    MyQSerialPort::setStartupDelays(500, 50);
}

void TestConnections::init()
{
    QFile::remove(iniFilePath());
    m_prompt = new RecordingPrompt;
    m_captures = testCaptureFolder(m_dir.path() + "/captures");
    AppContext::instance()->selectedConn = -1;
    AppContext::instance()->timestampOn = false;
    AppContext::instance()->updating = false;
    MyTcpSocket::setIdleTickLimit(100);
}

void TestConnections::cleanup()
{
    delete m_prompt;
    m_prompt = nullptr;
}

void TestConnections::runRow(Table &t, int n, BoardSimulator &board, bool startup, bool decodes)
{
    t.form.setRowCommands(n, startup ? kStart : "", startup ? kShut : "");
    AppContext::instance()->selectedConn = n;
    QSignalSpy lists(&t.form, &FormConnect::sigUpdateConnlist);

    t.drv.press(n);
    // Opening: the row waits for the worker's "#DONE" before it reads "Close".
    QCOMPARE(t.drv.doneText(n), QString("Open"));
    QVERIFY(t.form.hasConnection(n));
    QVERIFY(!t.drv.captureEnabled(n));
    QElapsedTimer opened;
    opened.start();
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    QVERIFY(t.drv.captureEnabled(n));
    QVERIFY(t.form.isConnOpen(n));
    QVERIFY(!lists.isEmpty());
    QVERIFY(lists.last().at(0).toStringList().join(";").contains(QString("[%1]").arg(n)));
    watchReports(t, n);

    if (startup) {
        QTRY_COMPARE_WITH_TIMEOUT(board.received(), kStartWire, kWait);
        qInfo("start-up commands complete %lld ms after the open request",
              static_cast<long long>(opened.elapsed()));
        QTRY_COMPARE_WITH_TIMEOUT(t.sink.lastStatus(n), 1, kWait);
    }
    board.clearReceived();
    if (qobject_cast<MyUdpSocket *>(t.form.connectionWorker(n))) {
        // A UDP server sends to the peers it has heard from.
        board.sendNow(QByteArray());
        QTest::qWait(300);
    }

    // A command for this connection, and one for every connection.
    emit t.sink.sigSendData("log gpgga ontime 1\r\n", n);
    emit t.sink.sigSendData("log gprmc ontime 1\r\n", -1);
    emit t.sink.sigSendData("not mine\r\n", n + 100);
    QTRY_COMPARE_WITH_TIMEOUT(board.received(),
                              QByteArray("log gpgga ontime 1\r\nlog gprmc ontime 1\r\n"), kWait);

    // Recording, then the board's traffic.
    QCheckBox *box = t.drv.captureBox(n);
    box->setChecked(true);
    const QString name = t.drv.fileName(n);
    QTRY_VERIFY_WITH_TIMEOUT(!findCapture(capturePath(), name).isEmpty(), kWait);
    QTest::qWait(200); // the worker has opened the file; its "OPENFILE" is behind us
    const QByteArray data = replayCapture();
    board.replay(data, kRate);
    QTRY_VERIFY_WITH_TIMEOUT(board.replayFinished(), 60000);
    if (qobject_cast<MyQSerialPort *>(t.form.connectionWorker(n))) {
        // socat relays between the two ptys in its own time: the board's
        // last write is not yet the program's last read.
        QTRY_COMPARE_WITH_TIMEOUT(t.sink.bytes.value(n).size(), data.size(), kWait);
    }

    // Closed at once: what reached the program must be in the file.
    t.drv.press(n);
    QCOMPARE(t.drv.doneText(n), QString("Open"));
    QVERIFY(!box->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    if (startup) QTRY_VERIFY_WITH_TIMEOUT(board.received().endsWith(kShutWire), kWait);
    QCOMPARE(readFile(findCapture(capturePath(), name)), board.sent());
    QCOMPARE(board.sent(), data);
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.bytes.value(n), data, kWait);
    QVERIFY(sawRate(t.sink));
    if (decodes) {
        QVERIFY(t.sink.solCount(n, 42) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(t.sink.lastStatus(n), 0, kWait);
    } else {
        QCOMPARE(t.sink.sols.size(), 0);
    }
    QVERIFY(lists.last().at(0).toStringList().isEmpty());
}

void TestConnections::tcpClientRow()
{
    const quint16 port = freeTcpPort();
    BoardSimulator board;
    QVERIFY(board.listenTcp(port));
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    LogCatcher log;
    setLogLevel(0);
    runRow(t, n, board, true, true);
    setLogLevel(2);
    QCOMPARE(t.drv.fileName(n), QString("TCPCLIT-127.0.0.1-%1.dat").arg(port));
    // Every state change is a warning line with the socket's error text,
    // the state number and the address.
    QVERIFY2(QRegularExpression("(^|\\n)1\\|.*tcp stateChanged: .+ 3 127\\.0\\.0\\.1")
                 .match(log.all())
                 .hasMatch(),
             qPrintable(log.all().left(2000)));
    // The close reads until the link is quiet: the end of that wait is no
    // socket error, and the row met none.
    QVERIFY2(!log.all().contains("tcp error"), qPrintable(log.all().left(2000)));
    // The close itself is a debug line.
    QVERIFY2(QRegularExpression("(^|\\n)0\\|\"close tcp/ip \\d+\"").match(log.all()).hasMatch(),
             qPrintable(log.all().left(2000)));
}

void TestConnections::tcpClientReconnectsAfterBoardRestart()
{
    MyTcpSocket::setIdleTickLimit(10);
    const quint16 port = freeTcpPort();
    BoardSimulator board;
    QVERIFY(board.listenTcp(port));
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    AppContext::instance()->selectedConn = n;
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    t.drv.captureBox(n)->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(!findCapture(capturePath(), t.drv.fileName(n)).isEmpty(), kWait);
    QTest::qWait(200);

    const QByteArray first = replayCapture(5);
    board.replay(first, 200000);
    QTRY_VERIFY_WITH_TIMEOUT(board.replayFinished(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.bytes.value(n), first, kWait);

    // The board restarts: its link goes, the first attempt to make it again
    // fails and the row says so; then the board listens again.
    board.stopTcp();
    QTRY_VERIFY_WITH_TIMEOUT(t.drv.item(n, FormConnect::ColStatus).startsWith("Link lost ("),
                             kWait);
    QCOMPARE(t.drv.doneText(n), QString("Close")); // still open: it goes on trying
    QVERIFY(board.listenTcp(port));
    QTRY_COMPARE_WITH_TIMEOUT(board.clientCount(), 1, kWait);
    QCOMPARE(board.acceptedCount(), 2);
    QCOMPARE(t.drv.doneText(n), QString("Close"));
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.item(n, FormConnect::ColStatus), QString(), kWait);

    const QByteArray second = replayCapture(30).right(4000);
    board.replay(second, 200000);
    QTRY_VERIFY_WITH_TIMEOUT(board.replayFinished(), kWait);
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    QCOMPARE(readFile(findCapture(capturePath(), t.drv.fileName(n))), first + second);
}

// Opens a TCP-client row of t on board, with the idle limit short enough to
// see a silent link dropped within a test.
static void openSilentTcpClientRow(Table &t, BoardSimulator &board, int &n)
{
    MyTcpSocket::setIdleTickLimit(10);
    const quint16 port = freeTcpPort();
    QVERIFY(board.listenTcp(port));
    n = t.drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
}

void TestConnections::tcpClientSilentLinkIsReconnected()
{
    BoardSimulator board;
    Table t(capturePath());
    int n = -1;
    openSilentTcpClientRow(t, board, n);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(board.acceptedCount(), 1);
    // Nothing received and nothing written: the link is torn down and made again.
    QTRY_VERIFY_WITH_TIMEOUT(board.acceptedCount() >= 2, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(board.clientCount(), 1, kWait);
    QCOMPARE(t.drv.doneText(n), QString("Close"));

    // Closed during the silence: no reconnection after it.
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(board.clientCount(), 0, kWait);
    const int accepted = board.acceptedCount();
    QTest::qWait(2500);
    QCOMPARE(board.acceptedCount(), accepted);
}

void TestConnections::tcpClientRefusedLeavesRowUsable()
{
    const quint16 port = freeTcpPort();
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    QCOMPARE(t.drv.doneText(n), QString("Open"));
    QVERIFY(!t.drv.captureEnabled(n));

    BoardSimulator board;
    QVERIFY(board.listenTcp(port));
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(board.clientCount(), 1, kWait);
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
}

void TestConnections::closedRowDropsTheLinkLostStatus()
{
    BoardSimulator board;
    Table t(capturePath());
    int n = -1;
    openSilentTcpClientRow(t, board, n);
    if (QTest::currentTestFailed()) return;
    board.stopTcp();
    QTRY_VERIFY_WITH_TIMEOUT(t.drv.item(n, FormConnect::ColStatus).startsWith("Link lost ("),
                             kWait);

    // Closed while the link is down: the row no longer claims to reconnect.
    t.drv.press(n);
    QCOMPARE(t.drv.doneText(n), QString("Open"));
    QCOMPARE(t.drv.item(n, FormConnect::ColStatus), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    QCOMPARE(t.drv.item(n, FormConnect::ColStatus), QString());
}

void TestConnections::captureOnDiskKeepsUpWithAnOpenRow_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("serial") << int(FormConnect::KindUart);
    QTest::newRow("TCP client") << int(FormConnect::KindTcpClient);
    QTest::newRow("TCP server") << int(FormConnect::KindTcpServer);
    QTest::newRow("UDP client") << int(FormConnect::KindUdpClient);
    QTest::newRow("UDP server") << int(FormConnect::KindUdpServer);
}

void TestConnections::captureOnDiskKeepsUpWithAnOpenRow()
{
    QFETCH(int, kind);
    const bool tcp = kind == FormConnect::KindTcpClient || kind == FormConnect::KindTcpServer;
    const quint16 port = tcp ? freeTcpPort() : freeUdpPort();
    PtyPair pty;
    BoardSimulator board;
    QString p1 = "127.0.0.1";
    QString p2 = QString::number(port);
    switch (kind) {
    case FormConnect::KindUart:
        if (!pty.start()) QSKIP("socat is not available");
        qputenv("MARLITE_EXTRA_PORTS", pty.appEnd().toUtf8());
        QVERIFY(board.openSerial(pty.boardEnd()));
        p1 = pty.appEnd();
        p2 = "115200";
        break;
    case FormConnect::KindTcpClient: QVERIFY(board.listenTcp(port)); break;
    case FormConnect::KindTcpServer: break; // the board connects once the row listens
    case FormConnect::KindUdpClient:
        QVERIFY(board.bindUdp("127.0.0.2", port, "127.0.0.1", port));
        p1 = "127.0.0.2";
        break;
    default: QVERIFY(board.bindUdp("127.0.0.1", freeUdpPort(), "127.0.0.1", port)); break;
    }
    Table t(capturePath());
    const int n = t.drv.addRow(kind, p1, p2);
    qunsetenv("MARLITE_EXTRA_PORTS");
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    if (kind == FormConnect::KindTcpServer) {
        QVERIFY(board.connectTcp(port));
        auto *server = qobject_cast<Network *>(t.form.connectionOwner(n));
        QVERIFY(server);
        QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 1, kWait);
    }
    t.drv.captureBox(n)->setChecked(true);
    const QString name = t.drv.fileName(n);
    QTRY_VERIFY_WITH_TIMEOUT(!findCapture(capturePath(), name).isEmpty(), kWait);
    QTest::qWait(200); // the worker has opened the file
    const QString file = findCapture(capturePath(), name);

    // Less than the file's own buffer holds: nothing of it would reach the
    // disk before the close without a flush.
    const QByteArray data = replayCapture(5).left(5000);
    board.replay(data, 100000);
    QTRY_VERIFY_WITH_TIMEOUT(board.replayFinished(), kWait);
    // The board is quiet now and the row stays open: within about a second
    // the file on disk holds everything the row received.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file).size(), qint64(data.size()), 5000);
    QCOMPARE(readFile(file), data);
    QCOMPARE(t.drv.doneText(n), QString("Close"));
    QString size;
    formatByteSize(data.size(), size);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.item(n, FormConnect::ColFileSize), size, kWait);
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
}

void TestConnections::openFailureShowsTheSystemReason_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason"); // a word of the system's text
    QTest::newRow("TCP client, nobody listens") << int(FormConnect::KindTcpClient) << "refused";
    QTest::newRow("serial port that is not there") << int(FormConnect::KindUart) << "No such file";
    QTest::newRow("UDP port in use") << int(FormConnect::KindUdpServer) << "in use";
}

void TestConnections::openFailureShowsTheSystemReason()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const quint16 port = freeUdpPort();
    QUdpSocket holder; // takes the UDP port for itself
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, port, QUdpSocket::DontShareAddress));
    const QString missing = m_dir.path() + "/no-such-tty";
    qputenv("MARLITE_EXTRA_PORTS", missing.toUtf8());
    Table t(capturePath());
    const int n =
        kind == FormConnect::KindUart
            ? t.drv.addRow(kind, missing, "115200")
            : t.drv.addRow(
                  kind, "127.0.0.1",
                  QString::number(kind == FormConnect::KindTcpClient ? freeTcpPort() : port));
    qunsetenv("MARLITE_EXTRA_PORTS");
    m_prompt->shown.clear();
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    QCOMPARE(t.drv.doneText(n), QString("Open"));
    const QString status = t.drv.item(n, FormConnect::ColStatus);
    QVERIFY2(status.contains(reason, Qt::CaseInsensitive), qPrintable(status));
    QCOMPARE(m_prompt->shown, QStringList{ "warning|Warning|Open failure: " + status });
}

void TestConnections::serialRowThroughPty()
{
    PtyPair pty;
    if (!pty.start()) QSKIP("socat is not available");
    qputenv("MARLITE_EXTRA_PORTS", pty.appEnd().toUtf8());
    BoardSimulator board;
    QVERIFY(board.openSerial(pty.boardEnd()));
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindUart, pty.appEnd(), "115200");
    const int row = t.form.rowOfConnection(n);
    auto *ports =
        qobject_cast<QComboBox *>(t.form.table()->cellWidget(row, FormConnect::ColInput1));
    QVERIFY(ports->findText(pty.appEnd()) >= 0);
    QCOMPARE(ports->currentText(), pty.appEnd());

    // While opening, the port is fixed and the baud rate stays free.
    QSignalSpy baud(&t.form, &FormConnect::sigChangeBaud);
    auto *bauds =
        qobject_cast<QComboBox *>(t.form.table()->cellWidget(row, FormConnect::ColInput2));
    bauds->setCurrentText("230400");
    QCOMPARE(baud.count(), 0); // a closed row changes nothing
    bauds->setCurrentText("115200");
    runRow(t, n, board, true, true);
    QCOMPARE(t.drv.fileName(n), QString("UART-app-115200.dat"));

    // A rate change of an open port reaches the worker's thread and the console.
    board.clearReceived();
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    QVERIFY(!ports->isEnabled());
    QVERIFY(bauds->isEnabled());
    bauds->setCurrentText("460800");
    QCOMPARE(baud.count(), 1);
    QCOMPARE(baud.last().at(0).toInt(), 460800);
    QCOMPARE(baud.last().at(1).toString(), pty.appEnd());
    auto *worker = qobject_cast<MyQSerialPort *>(t.form.connectionWorker(n));
    QVERIFY(worker);
    QTRY_COMPARE_WITH_TIMEOUT(worker->baudRate(), 460800, kWait);
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    qunsetenv("MARLITE_EXTRA_PORTS");
}

void TestConnections::udpClientRow()
{
    // The client binds its row's port on loopback and sends to the board at
    // 127.0.0.2 on the same port, as a board on the network would be reached.
    const quint16 port = freeUdpPort();
    BoardSimulator board;
    QVERIFY(board.bindUdp("127.0.0.2", port, "127.0.0.1", port));
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindUdpClient, "127.0.0.2", QString::number(port));
    runRow(t, n, board, false, false);

    // Datagrams of any other sender are not the board's.
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    t.sink.bytes.clear();
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress("127.0.0.3"), 0));
    stranger.writeDatagram("stranger", QHostAddress::LocalHost, port);
    board.sendNow("board");
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.bytes.value(n), QByteArray("board"), kWait);
    QTest::qWait(300);
    QCOMPARE(t.sink.bytes.value(n), QByteArray("board"));
    // Nor do they say where the board is: the row's commands still go to
    // the board, not to the last sender.
    stranger.writeDatagram("stranger again", QHostAddress::LocalHost, port);
    QTest::qWait(300);
    board.clearReceived();
    emit t.sink.sigSendData("log version\r\n", n);
    QTRY_COMPARE_WITH_TIMEOUT(board.received(), QByteArray("log version\r\n"), kWait);
    QVERIFY(!stranger.hasPendingDatagrams());
    QCOMPARE(t.sink.bytes.value(n), QByteArray("board"));

    // A board may answer from another port than the one it listens on: its
    // address is what makes it the row's peer.
    QUdpSocket otherPort;
    QVERIFY(otherPort.bind(QHostAddress("127.0.0.2"), 0));
    QVERIFY(otherPort.localPort() != port);
    otherPort.writeDatagram("from another port", QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.bytes.value(n), QByteArray("boardfrom another port"), kWait);
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
}

void TestConnections::udpClientAnswersWhereTheBoardSendsFrom()
{
    // The row names 127.0.0.1 and its own port B; the board listens on A and
    // sends to B, as a board that answers from another port than the row's.
    const quint16 rowPort = freeUdpPort();
    QUdpSocket keep; // holds A apart from B while the ports are chosen
    QVERIFY(keep.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 boardPort = keep.localPort();
    keep.close();
    QVERIFY(boardPort != rowPort);
    BoardSimulator board;
    QVERIFY(board.bindUdp("127.0.0.1", boardPort, "127.0.0.1", rowPort));
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindUdpClient, "127.0.0.1", QString::number(rowPort));
    AppContext::instance()->selectedConn = n;
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    t.drv.captureBox(n)->setChecked(true);
    const QString name = t.drv.fileName(n);
    QTRY_VERIFY_WITH_TIMEOUT(!findCapture(capturePath(), name).isEmpty(), kWait);
    QTest::qWait(200);

    // Nothing heard yet: the command goes to the row's own address and
    // port, which is this socket itself; it is not taken as the board's.
    emit t.sink.sigSendData("early\r\n", n);
    QTest::qWait(300);
    QCOMPARE(board.received(), QByteArray());

    board.sendNow("board");
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.bytes.value(n), QByteArray("board"), kWait);
    emit t.sink.sigSendData("log version\r\n", n);
    QTRY_COMPARE_WITH_TIMEOUT(board.received(), QByteArray("log version\r\n"), kWait);
    QTest::qWait(300);
    QCOMPARE(t.sink.bytes.value(n), QByteArray("board"));

    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    QCOMPARE(readFile(findCapture(capturePath(), name)), QByteArray("board"));
}

void TestConnections::udpServerRow()
{
    const quint16 port = freeUdpPort();
    const quint16 boardPort = freeUdpPort();
    BoardSimulator board;
    QVERIFY(board.bindUdp("127.0.0.1", boardPort, "127.0.0.1", port));
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindUdpServer, "127.0.0.1", QString::number(port));
    t.drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);

    // No peer yet: nothing is written, so an update counts nothing.
    auto *worker = qobject_cast<MyUdpSocket *>(t.form.connectionWorker(n));
    QVERIFY(worker);
    QList<int> lengths;
    QObject::connect(worker, &MyUdpSocket::sigSendLen, &t.sink,
                     [&lengths](int len) { lengths.append(len); });
    AppContext::instance()->updating = true;
    emit t.sink.sigSendData("early\r\n", n);
    board.sendNow("hello");
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.byteCount, qint64(0),
                              kWait); // not selected: nothing passed on
    QTest::qWait(300);
    emit t.sink.sigSendData("late\r\n", n);
    QTRY_COMPARE_WITH_TIMEOUT(board.received(), QByteArray("late\r\n"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(lengths, QList<int>{ 6 }, kWait);
    AppContext::instance()->updating = false;
    t.drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    board.clearReceived();

    runRow(t, n, board, false, false);
    QCOMPARE(t.drv.fileName(n), QString("UDPSVR-127.0.0.1-%1.dat").arg(port));
}

void TestConnections::tcpServerWithTwoClients()
{
    const quint16 port = freeTcpPort();
    Table t(capturePath());
    const int n = t.drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(port));
    AppContext::instance()->selectedConn = n;
    QSignalSpy lists(&t.form, &FormConnect::sigUpdateConnlist);
    t.drv.press(n);
    // A server has no "#DONE": open at once, and in the console's list at once.
    QCOMPARE(t.drv.doneText(n), QString("Close"));
    QVERIFY(t.drv.captureEnabled(n));
    QCOMPARE(lists.count(), 1);
    QCOMPARE(lists.last().at(0).toStringList(),
             QStringList{ QString("[%1] TCPSVR 127.0.0.1 %2").arg(n).arg(port) });
    auto *server = qobject_cast<Network *>(t.form.connectionOwner(n));
    QVERIFY(server);
    QObject::connect(server, &Network::sigRet, &t.sink, &DataSink::onRet);

    t.drv.captureBox(n)->setChecked(true);
    const QString file = findCapture(capturePath(), t.drv.fileName(n));
    QVERIFY(!file.isEmpty());

    BoardSimulator a;
    BoardSimulator b;
    QVERIFY(a.connectTcp(port));
    QVERIFY(b.connectTcp(port));
    QTRY_COMPARE_WITH_TIMEOUT(server->clientCount(), 2, kWait);

    const QByteArray first = readFile(QString(MARLITE_TEST_DATA) + "/ins1.gps");
    const QByteArray second = replayCapture(40).right(6000);
    a.replay(first, kRate);
    QTRY_VERIFY_WITH_TIMEOUT(a.replayFinished(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(t.sink.bytes.value(n), first, kWait);
    b.replay(second, kRate);
    QTRY_VERIFY_WITH_TIMEOUT(b.replayFinished(), 60000);

    // Sent to the server's number: every client; to every connection: none.
    // A firmware update counts each chunk once, however many clients take it.
    QList<int> lengths;
    QObject::connect(server, &Network::sigSendLen, &t.sink,
                     [&lengths](int len) { lengths.append(len); });
    AppContext::instance()->updating = true;
    emit t.sink.sigSendData("log version\r\n", n);
    emit t.sink.sigSendData("log gpgga\r\n", -1);
    AppContext::instance()->updating = false;
    QTRY_COMPARE_WITH_TIMEOUT(a.received(), QByteArray("log version\r\n"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b.received(), QByteArray("log version\r\n"), kWait);
    QCOMPARE(lengths, QList<int>{ 13 });

    // Closed at once after the second client's traffic: nothing lost.
    t.drv.press(n);
    QCOMPARE(t.drv.doneText(n), QString("Open"));
    QVERIFY(!t.form.hasConnection(n));
    QCOMPARE(lists.last().at(0).toStringList(), QStringList());
    QCOMPARE(readFile(file), first + second);
    QCOMPARE(t.sink.bytes.value(n), first + second);
    QVERIFY(sawRate(t.sink));

    // The row opens again.
    t.drv.press(n);
    QCOMPARE(t.drv.doneText(n), QString("Close"));
    t.drv.press(n);
    QCOMPARE(t.drv.doneText(n), QString("Open"));
}

void TestConnections::portOutsideRangeIsRefused()
{
    Table t(capturePath());
    for (int kind : { int(FormConnect::KindTcpClient), int(FormConnect::KindTcpServer),
                      int(FormConnect::KindUdpClient), int(FormConnect::KindUdpServer) }) {
        for (const QString &port :
             { QString("0"), QString("65536"), QString("70000"), QString("-1"), QString("abc") }) {
            const int n = t.drv.addRow(kind, "127.0.0.1", port);
            m_prompt->shown.clear();
            t.drv.press(n);
            QVERIFY2(!t.form.hasConnection(n), qPrintable(port));
            QCOMPARE(t.drv.doneText(n), QString("Open"));
            QCOMPARE(m_prompt->shown,
                     QStringList{ "warning|Warning|The port must be a number from 1 to 65535." });
        }
    }
}

void TestConnections::timeStampsBeforeReceivedChunks()
{
    const QRegularExpression stamp(
        "^\\r\\n\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ->\\r\\n");
    const quint16 tcpPort = freeTcpPort();
    const quint16 udpPort = freeUdpPort();
    BoardSimulator tcpBoard;
    QVERIFY(tcpBoard.listenTcp(tcpPort));
    BoardSimulator udpBoard;
    QVERIFY(udpBoard.bindUdp("127.0.0.1", freeUdpPort(), "127.0.0.1", udpPort));
    Table t(capturePath());
    const int tcp = t.drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(tcpPort));
    const int udp = t.drv.addRow(FormConnect::KindUdpServer, "127.0.0.1", QString::number(udpPort));
    for (int n : { tcp, udp }) t.drv.press(n);
    for (int n : { tcp, udp })
        QTRY_COMPARE_WITH_TIMEOUT(t.drv.doneText(n), QString("Close"), kWait);
    for (int n : { tcp, udp }) t.drv.captureBox(n)->setChecked(true);
    QTest::qWait(300);
    t.form.findChild<QCheckBox *>("checkBox")->click();
    QVERIFY(AppContext::instance()->timestampOn.load());

    for (int n : { tcp, udp }) {
        AppContext::instance()->selectedConn = n;
        BoardSimulator &board = n == tcp ? tcpBoard : udpBoard;
        board.sendNow("#BESTPOSA,part");
        QTRY_VERIFY_WITH_TIMEOUT(!t.sink.bytes.value(n).isEmpty(), kWait);
        const QByteArray got = t.sink.bytes.value(n);
        QVERIFY2(stamp.match(QString::fromUtf8(got)).hasMatch(), got.constData());
        QVERIFY(got.endsWith("#BESTPOSA,part"));
    }
    t.form.findChild<QCheckBox *>("checkBox")->click();
    QVERIFY(!AppContext::instance()->timestampOn.load());
    for (int n : { tcp, udp }) t.drv.press(n);
    for (int n : { tcp, udp }) QTRY_VERIFY_WITH_TIMEOUT(!t.form.hasConnection(n), kWait);
    // The TCP client records the bytes as read, the UDP worker with the stamp.
    QCOMPARE(readFile(findCapture(capturePath(), t.drv.fileName(tcp))),
             QByteArray("#BESTPOSA,part"));
    const QByteArray udpFile = readFile(findCapture(capturePath(), t.drv.fileName(udp)));
    QVERIFY(stamp.match(QString::fromUtf8(udpFile)).hasMatch());
    QVERIFY(udpFile.endsWith("#BESTPOSA,part"));
}

void TestConnections::closingTheMainWindowClosesEverything()
{
    PtyPair pty;
    const bool serial = pty.start();
    if (serial) qputenv("MARLITE_EXTRA_PORTS", pty.appEnd().toUtf8());
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MyQSerialPort::setStartupDelays(500, 50);

    const quint16 tcpPort = freeTcpPort();
    const quint16 svrPort = freeTcpPort();
    const quint16 udpPort = freeUdpPort();
    const quint16 udpBoardPort = freeUdpPort();
    BoardSimulator tcpBoard;
    QVERIFY(tcpBoard.listenTcp(tcpPort));
    BoardSimulator udpBoard;
    QVERIFY(udpBoard.bindUdp("127.0.0.1", udpBoardPort, "127.0.0.1", udpPort));
    BoardSimulator svrBoard;
    BoardSimulator serialBoard;
    if (serial) QVERIFY(serialBoard.openSerial(pty.boardEnd()));

    QList<QPointer<QObject>> workers;
    QMap<int, BoardSimulator *> boards;
    QMap<int, QString> files;
    int selected = -1;
    QString consoleRecord;
    {
        MainWindow window;
        FormConnect *form = window.formConnect();
        QVERIFY(form);
        form->show();
        form->filePathEdit()->setText(capturePath());
        TableDriver drv(form);
        const int tcp =
            drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(tcpPort));
        const int udp =
            drv.addRow(FormConnect::KindUdpServer, "127.0.0.1", QString::number(udpPort));
        const int svr =
            drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(svrPort));
        boards = { { tcp, &tcpBoard }, { udp, &udpBoard }, { svr, &svrBoard } };
        if (serial)
            boards.insert(drv.addRow(FormConnect::KindUart, pty.appEnd(), "921600"), &serialBoard);
        for (int n : boards.keys()) {
            form->setRowCommands(n, "log version", kShut);
            drv.press(n);
        }
        for (int n : boards.keys())
            QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(n), QString("Close"), kWait);
        QVERIFY(svrBoard.connectTcp(svrPort));
        udpBoard.sendNow(QByteArray()); // the server learns its peer
        for (int n : boards.keys()) {
            workers.append(form->connectionWorker(n));
            drv.captureBox(n)->setChecked(true);
            files.insert(n, drv.fileName(n));
        }
        for (int n : boards.keys())
            QTRY_VERIFY_WITH_TIMEOUT(!findCapture(capturePath(), files.value(n)).isEmpty(), kWait);
        QTest::qWait(300);
        const QByteArray data = replayCapture(20);
        for (BoardSimulator *b : boards) b->replay(data, 100000);
        for (BoardSimulator *b : boards) QTRY_VERIFY_WITH_TIMEOUT(b->replayFinished(), 60000);
        selected = AppContext::instance()->selectedConn.load();
        consoleRecord = window.console()->recordFilePath();
        // The window closes right away: nothing the boards sent may be lost.
        QVERIFY(window.close());
        for (int n : boards.keys()) QVERIFY(!form->hasConnection(n));
    }
    // Nor what the console shows and records of the selected connection.
    QVERIFY(boards.contains(selected));
    QCOMPARE(readFile(consoleRecord), boards.value(selected)->sent());
    for (const QPointer<QObject> &w : workers) QVERIFY(w.isNull());
    for (int n : boards.keys()) {
        BoardSimulator *b = boards.value(n);
        const QByteArray captured = readFile(findCapture(capturePath(), files.value(n)));
        QVERIFY2(captured == b->sent(), qPrintable(QString("%1: %2 of %3 bytes")
                                                       .arg(files.value(n))
                                                       .arg(captured.size())
                                                       .arg(b->sent().size())));
    }
    // Shut-down commands of the workers that send them went out before the end.
    QVERIFY(tcpBoard.received().endsWith(kShutWire));
    if (serial) {
        QTRY_VERIFY_WITH_TIMEOUT(serialBoard.received().endsWith(kShutWire), kWait);
        qunsetenv("MARLITE_EXTRA_PORTS");
    }
}

/* A window torn down without a close (its views already gone when the
 * connection table goes) while a board sends decoded logs: the table takes
 * in what its workers still hand over and passes nothing to the dead views. */
void TestConnections::windowDestroyedWithoutClosingWhileABoardSends()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    const quint16 port = freeTcpPort();
    BoardSimulator board;
    QVERIFY(board.listenTcp(port));
    {
        MainWindow window;
        FormConnect *form = window.formConnect();
        TableDriver drv(form);
        const int n = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
        AppContext::instance()->selectedConn = n;
        drv.press(n);
        QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(n), QString("Close"), kWait);
        board.replay(replayCapture(20), 100000);
        QTRY_VERIFY_WITH_TIMEOUT(board.replayFinished(), 60000);
    }
    QVERIFY(board.sent().size() > 0);
}

QTEST_MAIN(TestConnections)
#include "test_connections.moc"
