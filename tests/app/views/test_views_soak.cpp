/*
 * Long run of the monitoring views under a full load: four boards at
 * 921600 baud, the selected one carrying the views' logs (see ViewsLoad),
 * the status page, sky, C/N0 and IMU views open. A 20 ms probe timer in the
 * GUI thread records how late it fires; the run prints the lateness
 * percentiles and the GUI thread's share of one core, and checks that the
 * views kept following the board and that memory stays flat. Ten minutes by
 * default; MARLITE_SOAK_SECONDS sets another length. Runs under the CTest
 * label "soak" ('make soak'), not in the default run.
 */
#include "ScratchApp.h"
#include "ViewsLoad.h"

#include "shell/MainWindow.h"
#include "views/FormCNR.h"
#include "views/FormIMU.h"
#include "views/FormSky.h"
#include "views/FormStatus.h"
#include "views/SelfCheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtCharts/QBarCategoryAxis>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <qcustomplot.h>

namespace
{

constexpr int kProbeMs = 20;

qint64 residentKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

double percentile(QVector<double> v, double p)
{
    if (v.isEmpty()) return 0.0;
    std::sort(v.begin(), v.end());
    const int i = qBound(0, static_cast<int>(std::ceil(p / 100.0 * v.size())) - 1, v.size() - 1);
    return v[i];
}

/* Runs the event loop for ms, sleeping while nothing happens as the
 * program's own loop does (a processEvents loop would spin, counting its own
 * polling as the program's work and hiding how late timers fire). */
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class TestViewsSoak : public QObject
{
    Q_OBJECT
private slots:
    void fourBoardsWithEveryViewOpen();
};

void TestViewsSoak::fourBoardsWithEveryViewOpen()
{
    const int seconds = qEnvironmentVariableIsSet("MARLITE_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("MARLITE_SOAK_SECONDS")
                            : 600;
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    ViewsLoad load(window);
    QString why;
    QVERIFY2(load.start(&why), qPrintable(why));
    runFor(5000); // connections, first logs, first layouts
    const qint64 rssWarm = residentKb();
    qint64 rssPeak = rssWarm;

    QVector<double> lateness;
    lateness.reserve(seconds * 1000 / kProbeMs + 16);
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { lateness << qMax<qint64>(0, since.restart() - kProbeMs); });
    int decoded = 0;
    QObject::connect(&window, &MainWindow::sigLogDecoded, [&decoded](int) { ++decoded; });
    since.start();
    probe.start(kProbeMs);
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000LL) {
        runFor(1000);
        rssPeak = qMax(rssPeak, residentKb());
    }
    probe.stop();
    const double cpu = threadCpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;

    // The program's log handler takes qInfo: the figures go to the run's
    // own output.
    std::printf(
        "GUI timer lateness over %d s (%d ticks of %d ms): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
        seconds, lateness.size(), kProbeMs, percentile(lateness, 50), percentile(lateness, 99),
        percentile(lateness, 100));
    std::printf("GUI thread: %.1f%% of one core; %.0f logs decoded a second\n",
                100.0 * cpu / elapsed, decoded / elapsed);
    std::printf("resident memory: %lld KB after warm-up, %lld KB peak\n", rssWarm, rssPeak);
    std::fflush(stdout);

    // The views followed the board to the end.
    QCOMPARE(window.formSky()->satellites().size(), 40);
    QCOMPARE(window.formCnr()->categoryAxis()->categories().size(), 40);
    QVERIFY(window.formImu()->gyroPlot()->graph(0)->data()->size() > 1000);
    for (int lamp : { SelfCheck::LampSignal, SelfCheck::LampAlign })
        QCOMPARE(window.formStatus()->lampState(lamp), int(FormStatus::LampGood));
    QVERIFY(decoded > seconds * 200);
    QVERIFY2(rssPeak - rssWarm < 32 * 1024,
             qPrintable(QString("memory grew by %1 KB").arg(rssPeak - rssWarm)));
    load.stop();
    window.close();
}

QTEST_MAIN(TestViewsSoak)
#include "test_views_soak.moc"
