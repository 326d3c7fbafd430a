/*
 * Long run of four connections (serial through a pseudo-terminal, TCP
 * client, UDP client, TCP server), each fed at 921600 baud's worth of bytes
 * (92,160 bytes a second) by a simulated board: every capture file must be
 * identical to what its board sent, and the process's memory must stay flat.
 * Prints the CPU time of the worker threads. Ten minutes by default;
 * MARLITE_SOAK_SECONDS sets another length. Runs under the CTest label
 * "soak" ('make soak'), not in the default run.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "PtyPair.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/FormConnect.h"
#include "connect/MyQSerialPort.h"
#include "connect/ReceivePipeline.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppVocabulary.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <malloc.h>
#include <unistd.h>

namespace
{

constexpr int kRate = 92160;
constexpr int kWait = 30000;

qint64 residentKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

/* Heap in use (KB), every thread's arena: unlike the resident size it drops
 * when memory is freed, so the two together tell a leak from memory the
 * allocator keeps for reuse. */
qint64 heapInUseKb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>((info.uordblks + info.hblkhd) / 1024);
}

/* CPU ticks (user + system) of this process's threads, by thread name. */
QMap<QString, qint64> threadTicks()
{
    QMap<QString, qint64> ticks;
    const QDir tasks("/proc/self/task");
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + "/stat");
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray stat = f.readAll();
        const int open = stat.indexOf('(');
        const int close = stat.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QString name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13) continue;
        // After the name: state is field 3, utime 14 and stime 15 of stat(5).
        ticks[name + "#" + tid] += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return ticks;
}

/* The capture must be the replayed data repeated, cut at the bytes sent.
 * A capture of the wrong length still names its first differing byte: where
 * bytes went missing tells which step lost them. */
bool captureMatches(const QString &path, const QByteArray &data, qint64 sent, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = "no capture file";
        return false;
    }
    const QString sizes = QString("%1 bytes captured, %2 sent").arg(f.size()).arg(sent);
    qint64 pos = 0;
    while (pos < sent) {
        const QByteArray block = f.read(1 << 20);
        if (block.isEmpty()) break;
        for (int i = 0; i < block.size() && pos + i < sent; ++i) {
            if (block.at(i) != data.at(static_cast<int>((pos + i) % data.size()))) {
                *why = QString("%1, first difference at byte %2").arg(sizes).arg(pos + i);
                return false;
            }
        }
        pos += block.size();
    }
    if (f.size() != sent) {
        *why = sizes;
        return false;
    }
    return true;
}

} // namespace

class TestConnSoak : public QObject
{
    Q_OBJECT

private slots:
    void fourConnectionsAtFullRate();
};

void TestConnSoak::fourConnectionsAtFullRate()
{
    // Ten minutes of per-chunk debug lines would bury the figures this run
    // reports.
    QLoggingCategory::setFilterRules("*.debug=false");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    loadLanguage(dir.path() + "/marlite.ini");
    initAppResources();
    RecordingPrompt prompt;
    AppContext::instance()->selectedConn = -1;
    const int seconds = qEnvironmentVariableIsSet("MARLITE_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("MARLITE_SOAK_SECONDS")
                            : 600;

    PtyPair pty;
    const bool serial = pty.start();
    if (serial) qputenv("MARLITE_EXTRA_PORTS", pty.appEnd().toUtf8());

    const quint16 tcpPort = freeTcpPort();
    const quint16 svrPort = freeTcpPort();
    const quint16 udpPort = freeUdpPort();
    BoardSimulator tcpBoard, udpBoard, svrBoard, serialBoard;
    for (BoardSimulator *b : { &tcpBoard, &udpBoard, &svrBoard, &serialBoard })
        b->setRecording(false);
    QVERIFY(tcpBoard.listenTcp(tcpPort));
    QVERIFY(udpBoard.bindUdp("127.0.0.2", udpPort, "127.0.0.1", udpPort));
    if (serial) QVERIFY(serialBoard.openSerial(pty.boardEnd()));

    FormConnect form;
    DataSink sink;
    sink.countOnly = true;
    sink.attachTo(form);
    form.show();
    form.filePathEdit()->setText(dir.path() + "/soak");
    TableDriver drv(&form);
    QMap<int, BoardSimulator *> boards;
    boards.insert(drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(tcpPort)),
                  &tcpBoard);
    boards.insert(drv.addRow(FormConnect::KindUdpClient, "127.0.0.2", QString::number(udpPort)),
                  &udpBoard);
    boards.insert(drv.addRow(FormConnect::KindTcpServer, "127.0.0.1", QString::number(svrPort)),
                  &svrBoard);
    if (serial)
        boards.insert(drv.addRow(FormConnect::KindUart, pty.appEnd(), "921600"), &serialBoard);
    for (int n : boards.keys()) drv.press(n);
    for (int n : boards.keys()) QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(n), QString("Close"), kWait);
    QVERIFY(svrBoard.connectTcp(svrPort));
    for (int n : boards.keys()) drv.captureBox(n)->setChecked(true);
    for (int n : boards.keys())
        QTRY_VERIFY_WITH_TIMEOUT(!findCapture(dir.path() + "/soak", drv.fileName(n)).isEmpty(),
                                 kWait);
    QTest::qWait(500);

    const QByteArray data = replayCapture(200);
    for (BoardSimulator *b : boards) b->replay(data, kRate, true);

    const int warmUp = qMax(5, seconds / 10);
    QTest::qWait(warmUp * 1000);
    const qint64 rssWarm = residentKb();
    const qint64 heapWarm = heapInUseKb();
    const QMap<QString, qint64> ticksWarm = threadTicks();
    QElapsedTimer clock;
    clock.start();
    qint64 rssPeak = rssWarm;
    qint64 heapPeak = heapWarm;
    while (clock.elapsed() < qint64(seconds - warmUp) * 1000) {
        QTest::qWait(1000);
        rssPeak = qMax(rssPeak, residentKb());
        heapPeak = qMax(heapPeak, heapInUseKb());
    }
    const double measured = clock.elapsed() / 1000.0;
    const QMap<QString, qint64> ticksEnd = threadTicks();
    const qint64 rssEnd = residentKb();
    const qint64 heapEnd = heapInUseKb();

    for (BoardSimulator *b : boards) b->stopReplay();
    for (BoardSimulator *b : boards) QTRY_VERIFY_WITH_TIMEOUT(b->replayFinished(), kWait);
    for (int n : boards.keys()) drv.press(n);
    for (int n : boards.keys()) QTRY_VERIFY_WITH_TIMEOUT(!form.hasConnection(n), kWait);

    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (auto it = ticksEnd.constBegin(); it != ticksEnd.constEnd(); ++it) {
        const qint64 used = it.value() - ticksWarm.value(it.key(), 0);
        if (used > 0)
            qInfo("thread %s: %.1f%% of one core", qPrintable(it.key()),
                  100.0 * used / hz / measured);
    }
    qInfo("resident memory: %lld KB after warm-up, %lld KB peak, %lld KB at the end",
          static_cast<long long>(rssWarm), static_cast<long long>(rssPeak),
          static_cast<long long>(rssEnd));
    qInfo("heap in use: %lld KB after warm-up, %lld KB peak, %lld KB at the end",
          static_cast<long long>(heapWarm), static_cast<long long>(heapPeak),
          static_cast<long long>(heapEnd));
    for (int n : boards.keys()) {
        BoardSimulator *b = boards.value(n);
        qInfo("connection %d (%s): %lld bytes sent", n, qPrintable(drv.fileName(n)),
              static_cast<long long>(b->sentSize()));
        QVERIFY(b->sentSize() >= qint64(kRate) * seconds * 9 / 10);
        QString why;
        QVERIFY2(captureMatches(findCapture(dir.path() + "/soak", drv.fileName(n)), data,
                                b->sentSize(), &why),
                 qPrintable(drv.fileName(n) + ": " + why));
    }
    // Flat: what the run holds after warm-up does not grow with its length.
    // Within the allowance: the chunks each connection holds until the
    // console lists it (up to its 4 MB bound: this test never lists them),
    // then gives up.
    QVERIFY2(rssPeak - rssWarm < 32 * 1024,
             qPrintable(QString("grew by %1 KB").arg(rssPeak - rssWarm)));
    // The resident size keeps what the allocator holds for reuse; the heap
    // in use comes back down once those holds are given up, so a leak of a
    // quarter of every chunk already shows in a one-minute run.
    const bool holdsGivenUp =
        (warmUp + measured) * kRate > 1.1 * static_cast<double>(ReceivePipeline::kHeldLimit);
    const qint64 stillHeldKb =
        holdsGivenUp ? 0 : boards.size() * ReceivePipeline::kHeldLimit / 1024;
    QVERIFY2(heapEnd - heapWarm < 4 * 1024 + stillHeldKb,
             qPrintable(QString("heap in use grew by %1 KB").arg(heapEnd - heapWarm)));
    if (serial) qunsetenv("MARLITE_EXTRA_PORTS");
}

QTEST_MAIN(TestConnSoak)
#include "test_conn_soak.moc"
