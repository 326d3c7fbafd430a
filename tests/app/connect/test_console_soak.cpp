/*
 * Soak run (CTest label "soak", 'make soak'): a simulated board streams
 * 92 KB/s (a 921600 baud link) over loopback TCP into the main window while
 * the console shows it in hex. A 10 ms timer in the GUI thread measures how
 * late the event loop runs it; the run prints the figures and fails when a
 * tick comes 100 ms or more late. The console record must hold every byte.
 * MARLITE_SOAK_SECONDS shortens or lengthens the run (default 60).
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "connect/MyTcpSocket.h"
#include "shell/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QtTest>
#include <algorithm>
#include <cstdio>

namespace
{
constexpr int kWait = 15000;
constexpr int kRate = 92160; // bytes per second of a 921600 baud link
constexpr int kTickMs = 10;
} // namespace

class TestConsoleSoak : public QObject
{
    Q_OBJECT
private slots:
    void hexViewAtFullSerialRate();
};

void TestConsoleSoak::hexViewAtFullSerialRate()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    RecordingPrompt prompt;
    MyTcpSocket::setIdleTickLimit(100000);
    const int seconds = qEnvironmentVariableIsSet("MARLITE_SOAK_SECONDS")
                            ? qMax(1, qEnvironmentVariableIntValue("MARLITE_SOAK_SECONDS"))
                            : 60;

    BoardSimulator board;
    const quint16 port = freeTcpPort();
    QVERIFY(board.listenTcp(port));
    MainWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    FormConsole *console = window.console();
    const QString record = console->recordFilePath();
    QVERIFY(!record.isEmpty());
    TableDriver drv(window.formConnect());
    const int n = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv.press(n);
    QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(n), QString("Close"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(console->findChild<QComboBox *>("comboBox_connlist")->count(), 1,
                              kWait);
    console->findChild<QCheckBox *>("checkBox_hex")->click();
    QVERIFY(console->findChild<QCheckBox *>("checkBox_hex")->isChecked());

    QVector<qint64> late;
    late.reserve(seconds * 1000 / kTickMs + 100);
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        late.append(now - last - qint64(kTickMs) * 1000000);
        last = now;
    });

    board.replay(replayCapture(200), kRate, true);
    clock.start();
    tick.start(kTickMs);
    QTest::qWait(seconds * 1000);
    tick.stop();
    board.stopReplay();

    // Every byte the board sent is in the console record, unchanged.
    const qint64 sent = board.sentSize();
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(record).size(), sent, kWait);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), board.sent());
    QVERIFY(console->findChild<QPlainTextEdit *>("plainTextEdit")->toPlainText().size() > 0);

    std::sort(late.begin(), late.end());
    const auto ms = [](qint64 ns) { return ns / 1e6; };
    const double maxLate = ms(late.last());
    const double p99 = ms(late.at(late.size() * 99 / 100));
    const double p50 = ms(late.at(late.size() / 2));
    std::printf("console soak: %d s, %lld bytes at %.1f KB/s in hex view, %d ticks of %d ms; "
                "lateness median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                seconds, static_cast<long long>(sent), sent / 1000.0 / seconds,
                static_cast<int>(late.size()), kTickMs, p50, p99, maxLate);
    std::fflush(stdout);
    QVERIFY2(maxLate < 100.0, qPrintable(QString("GUI timer %1 ms late").arg(maxLate)));

    drv.press(n);
    QTRY_VERIFY_WITH_TIMEOUT(!window.formConnect()->hasConnection(n), kWait);
    window.close();
    QFile::remove(record);
}

QTEST_MAIN(TestConsoleSoak)
#include "test_console_soak.moc"
