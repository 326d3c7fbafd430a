/*
 * The receive path every connection kind shares: chunks pass on whole and
 * in order, the time stamp goes before the first chunk of each drain, the
 * capture file takes the raw or the stamped chunk by kind, text logs are
 * decoded for the kinds that decode them, the first chunks of a
 * connection that the console does not list yet wait for its selection, and
 * the worker hands chunks and logs to the GUI thread in batches.
 */
#include "TestFiles.h"

#include "connect/ConnShared.h"
#include "connect/MyQSerialPort.h"
#include "connect/MyTcpSocket.h"
#include "connect/MyUdpSocket.h"
#include "connect/ReceiveHandOver.h"
#include "connect/ReceivePipeline.h"
#include "shell/AppContext.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace
{

constexpr int kConn = 7;

/* A pipeline of one kind with what it passes on and decodes. */
struct Rig {
    explicit Rig(ReceivePipeline::Kind kind) : pipeline(kConn, kind)
    {
        pipeline.setPassOn([this](const QByteArray &chunk) { passed << chunk; });
        pipeline.setTextLog([this](int id, const sol_t &) { logs << id; });
    }
    ReceivePipeline pipeline;
    QList<QByteArray> passed;
    QList<int> logs;
};

const QByteArray kBestpos =
    "#BESTPOSA,COM1,0,85.0,FINESTEERING,1984,450849.500,02040008,b1f6,32768;SOL_COMPUTED,"
    "SINGLE,51.11637049360,-114.03827102462,1059.7447,-16.9000,WGS84,1.8736,1.5644,2.8763,"
    "\"\",0.000,0.000,20,18,18,0,00,00,00,11*046a3e09\r\n";

} // namespace

class TestReceivePipeline : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        AppContext *context = AppContext::instance();
        context->selectedConn = kConn;
        context->timestampOn = false;
        context->setListedConnections({ kConn });
    }

    void kinds_data();
    void kinds();
    void chunksOfANewConnectionWaitForItsSelection();
    void heldChunksAreBounded();
    void chunksCarryNoSpareCapacity();
    void countsAndReports();
    void captureThatDoesNotOpenIsReported_data();
    void captureThatDoesNotOpenIsReported();
    void handOverGathersWholeChunksInOrder();
};

void TestReceivePipeline::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("recordsRaw");
    QTest::addColumn<bool>("recordsStamped");
    QTest::addColumn<bool>("stamps");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("allChunks");
    QTest::newRow("serial") << 0 << true << false << true << true << false;
    QTest::newRow("TCP client") << 1 << true << false << true << true << false;
    QTest::newRow("UDP") << 2 << false << true << true << false << false;
    QTest::newRow("server's client") << 3 << false << false << true << false << true;
    QTest::newRow("server") << 4 << false << true << false << false << false;
}

void TestReceivePipeline::kinds()
{
    QFETCH(int, kind);
    QFETCH(bool, recordsRaw);
    QFETCH(bool, recordsStamped);
    QFETCH(bool, stamps);
    QFETCH(bool, decodes);
    QFETCH(bool, allChunks);
    const ReceivePipeline::Kind kinds[] = { ReceivePipeline::kSerial, ReceivePipeline::kTcpClient,
                                            ReceivePipeline::kUdp, ReceivePipeline::kServerClient,
                                            ReceivePipeline::kServer };
    QTemporaryDir dir;
    Rig rig(kinds[kind]);
    QVERIFY(rig.pipeline.capture().open(dir.path() + "/capture.dat"));
    AppContext::instance()->timestampOn = true;

    // One drain of three chunks (an empty one among them): one stamp, in
    // front of the first; a text line split over two chunks decodes once.
    const QByteArray a = kBestpos.left(40);
    const QByteArray b = kBestpos.mid(40);
    rig.pipeline.take(a);
    rig.pipeline.take(QByteArray());
    rig.pipeline.take(b);
    QVERIFY(rig.pipeline.drain());
    QVERIFY(!rig.pipeline.drain());
    QCOMPARE(rig.passed.size(), 2);
    QCOMPARE(rig.passed.at(1), b);
    if (stamps) {
        QVERIFY(rig.passed.at(0).startsWith("\r\n["));
        QVERIFY(rig.passed.at(0).endsWith("] ->\r\n" + a));
    } else {
        QCOMPARE(rig.passed.at(0), a);
    }
    QCOMPARE(rig.logs, decodes ? QList<int>{ 42 } : QList<int>{});

    // Another connection is selected: only a server's client still hands
    // its chunks on (to its server, which chooses).
    AppContext::instance()->timestampOn = false;
    AppContext::instance()->selectedConn = kConn + 1;
    rig.pipeline.take("unselected");
    rig.pipeline.drain();
    QCOMPARE(rig.passed.size(), allChunks ? 3 : 2);
    rig.pipeline.capture().close();

    const QByteArray recorded = readFile(dir.path() + "/capture.dat");
    if (recordsRaw) QCOMPARE(recorded, a + b + "unselected");
    if (recordsStamped) QCOMPARE(recorded, rig.passed.at(0) + b + "unselected");
    if (!recordsRaw && !recordsStamped) QCOMPARE(recorded, QByteArray());
}

void TestReceivePipeline::chunksOfANewConnectionWaitForItsSelection()
{
    AppContext *context = AppContext::instance();
    for (bool selected : { true, false }) {
        Rig rig(ReceivePipeline::kTcpClient);
        context->selectedConn = -2; // the list is empty
        context->setListedConnections({});
        rig.pipeline.beginSession();
        rig.pipeline.take("first ");
        rig.pipeline.drain();
        rig.pipeline.take("second ");
        rig.pipeline.drain();
        QVERIFY(rig.passed.isEmpty()); // held: the console does not list it yet
        QCOMPARE(rig.logs.size(), 0);

        // The console lists it, selected or not.
        context->selectedConn = selected ? kConn : kConn + 1;
        context->setListedConnections({ kConn, kConn + 1 });
        rig.pipeline.take("third");
        rig.pipeline.drain();
        QCOMPARE(rig.passed, selected ? (QList<QByteArray>{ "first ", "second ", "third" })
                                      : QList<QByteArray>{});

        // Selected later: from the next chunk on, the held ones are gone.
        context->selectedConn = kConn;
        rig.pipeline.take("fourth");
        rig.pipeline.drain();
        QCOMPARE(rig.passed.last(), QByteArray("fourth"));
        QCOMPARE(rig.passed.size(), selected ? 4 : 1);
    }
}

void TestReceivePipeline::heldChunksAreBounded()
{
    AppContext *context = AppContext::instance();
    context->selectedConn = -2;
    context->setListedConnections({});
    Rig rig(ReceivePipeline::kUdp);
    rig.pipeline.beginSession();
    const QByteArray block(1024 * 1024, 'x');
    for (int i = 0; i < 5; ++i) {
        rig.pipeline.take(block);
        rig.pipeline.drain();
    }
    context->selectedConn = kConn;
    context->setListedConnections({ kConn });
    rig.pipeline.take("next");
    rig.pipeline.drain();
    // Past the bound the held chunks were given up: the console starts
    // with a whole chunk, never with a gap inside what it shows.
    QCOMPARE(rig.passed, QList<QByteArray>{ "next" });
}

void TestReceivePipeline::chunksCarryNoSpareCapacity()
{
    // The hold's bound counts bytes; a board sends about 1 KB every 10 ms.
    // Chunks with the spare room of a socket's read buffer would make 4 MB
    // of held bytes cost well over 100 MB.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress("127.0.0.1")));
    QTcpSocket board;
    board.connectToHost(QHostAddress("127.0.0.1"), server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> app(server.nextPendingConnection());
    QVERIFY(board.waitForConnected(5000));
    const QByteArray sent(921, 'b');
    board.write(sent);
    QVERIFY(board.waitForBytesWritten(5000));
    QByteArray read;
    while (read.size() < sent.size() && app->waitForReadyRead(5000)) {
        const QByteArray chunk = readAvailable(*app);
        QCOMPARE(chunk.capacity(), chunk.size());
        read += chunk;
    }
    QCOMPARE(read, sent);
    QCOMPARE(readAvailable(*app), QByteArray()); // nothing left: empty

    // Held until the console lists the connection, whatever room the
    // chunks came with; they go on whole and in order.
    AppContext *context = AppContext::instance();
    context->selectedConn = -2;
    context->setListedConnections({});
    Rig rig(ReceivePipeline::kTcpClient);
    rig.pipeline.beginSession();
    QList<QByteArray> expected;
    for (int i = 0; i < 64; ++i) {
        QByteArray roomy;
        roomy.reserve(32 * 1024);
        roomy.append(QByteArray(921, char('a' + i % 26)));
        expected << roomy;
        rig.pipeline.take(roomy);
        rig.pipeline.drain();
    }
    context->selectedConn = kConn;
    context->setListedConnections({ kConn });
    rig.pipeline.take("next");
    rig.pipeline.drain();
    expected << "next";
    QCOMPARE(rig.passed, expected);
    for (int i = 0; i < 64; ++i) QCOMPARE(rig.passed.at(i).capacity(), 921);
}

void TestReceivePipeline::countsAndReports()
{
    Rig rig(ReceivePipeline::kSerial);
    rig.pipeline.beginSession();
    rig.pipeline.take(QByteArray(1234, 'a'));
    QCOMPARE(rig.pipeline.receivedBytes(), qint64(1234));
    QCOMPARE(rig.pipeline.timerReport(), (QStringList{ "#TIMER", "1.234KB/s", "0.000Bytes" }));
    QCOMPARE(rig.pipeline.timerReport().at(1), QString("0.000KB/s"));
    rig.pipeline.take("xy");
    rig.pipeline.resetCounters();
    QCOMPARE(rig.pipeline.timerReport().at(1), QString("0.000KB/s"));
}

void TestReceivePipeline::captureThatDoesNotOpenIsReported_data()
{
    QTest::addColumn<int>("worker");
    QTest::newRow("serial") << 0;
    QTest::newRow("TCP client") << 1;
    QTest::newRow("UDP client") << 2;
    QTest::newRow("UDP server") << 3;
}

void TestReceivePipeline::captureThatDoesNotOpenIsReported()
{
    QFETCH(int, worker);
    QTemporaryDir dir;
    std::unique_ptr<QObject> object;
    std::function<void(QStringList)> handle;
    if (worker == 0) {
        auto *w = new MyQSerialPort(kConn);
        object.reset(w);
        handle = [w](QStringList list) { w->onHandle(list); };
    } else if (worker == 1) {
        auto *w = new MyTcpSocket(kConn);
        object.reset(w);
        handle = [w](QStringList list) { w->onHandle(list); };
    } else {
        auto *w = new MyUdpSocket(kConn, worker == 2);
        object.reset(w);
        handle = [w](QStringList list) { w->onHandle(list); };
    }
    QSignalSpy reports(object.get(), SIGNAL(sigRet(ConnReport, int)));
    const QString tag = QString::number(kConn);

    // A folder that is not there: the row learns why nothing is recorded.
    handle({ tag, "OPENFILE", dir.path() + "/missing/capture.dat" });
    QStringList failure;
    for (const QList<QVariant> &report : reports) {
        if (report.at(0).toStringList().value(1) == "FILEOPEN_ERR")
            failure = report.at(0).toStringList();
    }
    QCOMPARE(failure.size(), 3);
    QCOMPARE(failure.at(0), QString("#DONE"));
    QVERIFY2(failure.at(2).startsWith("@ERR File open failure ") &&
                 failure.at(2).contains("No such file"),
             qPrintable(failure.at(2)));

    // A name that opens says nothing and takes the file.
    reports.clear();
    handle({ tag, "OPENFILE", dir.path() + "/capture.dat" });
    for (const QList<QVariant> &report : reports)
        QVERIFY(report.at(0).toStringList().value(1) != "FILEOPEN_ERR");
    QVERIFY(QFileInfo::exists(dir.path() + "/capture.dat"));
    handle({ tag, "CLOSEFILE" });
}

void TestReceivePipeline::handOverGathersWholeChunksInOrder()
{
    qint64 clock = 1000;
    QList<ReceivedBatch> batches;
    ReceiveHandOver handOver([&batches](const ReceivedBatch &batch) { batches << batch; });
    handOver.setClock([&clock] { return clock; });
    const auto chunksOf = [&batches](int i) { return batches.value(i).chunks; };
    sol_t sol{};

    // The first chunk after a quiet time goes at once.
    handOver.addChunk("A");
    QCOMPARE(batches.size(), 1);
    QCOMPARE(chunksOf(0), QByteArrayList{ "A" });

    // What comes within the gathering time waits for the next arrival after
    // it and goes with it, chunks whole and in order, logs in order.
    clock += 10;
    handOver.addChunk("B");
    clock += 10;
    sol.status = 7;
    handOver.addLog(42, sol);
    handOver.addChunk(QByteArray());
    clock += 10;
    handOver.addChunk("C");
    sol.status = 8;
    handOver.addLog(507, sol);
    QCOMPARE(batches.size(), 1);
    clock += ReceiveHandOver::kGatherMs - 30;
    handOver.addChunk("D");
    QCOMPARE(batches.size(), 2);
    QCOMPARE(chunksOf(1), (QByteArrayList{ "B", QByteArray(), "C", "D" }));
    QCOMPARE(batches.at(1).logs.size(), 2);
    QCOMPARE(batches.at(1).logs.at(0).id, 42);
    QCOMPARE(int(batches.at(1).logs.at(0).sol.status), 7);
    QCOMPARE(batches.at(1).logs.at(1).id, 507);
    QCOMPARE(int(batches.at(1).logs.at(1).sol.status), 8);

    // Nothing comes after: the worker's timer sends the rest.
    clock += 5;
    handOver.addChunk("E");
    QCOMPARE(batches.size(), 2);
    QTRY_COMPARE(batches.size(), 3);
    QCOMPARE(chunksOf(2), QByteArrayList{ "E" });

    // A close sends what is gathered at once; with nothing gathered, nothing.
    clock += 1;
    handOver.addChunk("F");
    handOver.flush();
    QCOMPARE(batches.size(), 4);
    QCOMPARE(chunksOf(3), QByteArrayList{ "F" });
    handOver.flush();
    QCOMPARE(batches.size(), 4);

    // During a firmware update every reply goes at once.
    AppContext::instance()->updating = true;
    clock += 1;
    handOver.addChunk("G");
    AppContext::instance()->updating = false;
    QCOMPARE(batches.size(), 5);
    QCOMPARE(chunksOf(4), QByteArrayList{ "G" });
}

QTEST_GUILESS_MAIN(TestReceivePipeline)
#include "test_receive_pipeline.moc"
