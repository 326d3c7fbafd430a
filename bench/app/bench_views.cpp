/*
 * The monitoring views' costs in the GUI thread: one sky render (800 x 800,
 * 60 satellites), one C/N0 update with its repaint (60 satellites, three
 * signals), one IMU redraw of both strip charts (200 Hz over 20 s), and the
 * GUI thread's share of one core while four boards stream at 921600 baud
 * into the main window with the status page, sky, C/N0 and IMU views open
 * (MARLITE_BENCH_SECONDS sets the run's length, 30 s by default).
 */
#include "ViewsLoad.h"

#include "shell/MainWindow.h"
#include "views/FormCNR.h"
#include "views/FormIMU.h"
#include "views/FormSky.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QtCharts/QChartView>
#include <benchmark/benchmark.h>
#include <cmath>
#include <qcustomplot.h>
#include <vector>

/* The one main window of the benchmark program (bench_parse_loop.cpp). */
MainWindow *benchMainWindow();

namespace
{

/* Runs the event loop for ms, sleeping while nothing happens as the
 * program's own loop does (a processEvents loop would spin and count its
 * own polling as the program's work). */
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_SkyRender800(benchmark::State &state)
{
    QVector<SkySatellite> sats;
    const int systems[] = { SYS_GPS, SYS_GLO, SYS_GAL, SYS_BDS };
    for (int i = 0; i < 60; ++i) {
        const int sys = systems[i % 4];
        sats.append(
            { satindex(sys, i / 4 + 1), (i * 53 % 360) * VZ_D2R, (5 + i * 17 % 85) * VZ_D2R });
    }
    QFont font;
    for (auto _ : state) {
        // As the view does it: a fresh pixmap of the label, filled and drawn.
        QPixmap pixmap(802, 802);
        pixmap.fill(Qt::white);
        {
            QPainter painter(&pixmap);
            painter.setFont(font);
            FormSky::DrawSat(painter, 800, 800, sats);
        }
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
}
BENCHMARK(BM_SkyRender800)->Unit(benchmark::kMillisecond);

void BM_CnrUpdate60(benchmark::State &state)
{
    std::vector<satobs_t> recs(60);
    for (int i = 0; i < 60; ++i) {
        satobs_t &r = recs[i];
        r = satobs_t();
        r.sat = static_cast<uint8>(i < 30 ? satindex(SYS_GPS, i + 1) : satindex(SYS_BDS, i - 29));
        for (int k = 0; k < 3; ++k) {
            r.snr[k] = static_cast<uint8>(4 * (30 + (i + 7 * k) % 25));
            r.code[k] = static_cast<uint8>(i < 30 ? (k == 0   ? 1
                                                     : k == 1 ? 20
                                                              : 25)
                                                  : (k == 0   ? 40
                                                     : k == 1 ? 27
                                                              : 42));
        }
    }
    obs_t obs{ 60, 60, recs.data() };
    FormCNR view;
    view.resize(800, 400);
    view.show();
    QtCharts::QChartView *chart = view.findChild<QtCharts::QChartView *>("widget_snr");
    int n = 0;
    for (auto _ : state) {
        recs[n % 60].snr[0] = static_cast<uint8>(100 + n % 100); // a changing set
        view.updateChart(&obs, 0);
        // Qt Charts lays out and paints on the next paint: force it.
        benchmark::DoNotOptimize(chart->grab().cacheKey());
        ++n;
    }
}
BENCHMARK(BM_CnrUpdate60)->Unit(benchmark::kMillisecond);

void BM_ImuRedraw20s(benchmark::State &state)
{
    qint64 ms = 1700000000000;
    FormIMU imu(nullptr);
    imu.setClock([&ms] { return ms; });
    imu.resize(800, 500);
    imu.show();
    auto sample = [&imu, &ms](int i) {
        const double a = 2 * VZ_PI * i / 200.0;
        const double v[6] = { 0.01 * std::sin(a),
                              0.02 * std::cos(a),
                              0.001 * (i % 7),
                              0.1 * std::cos(3 * a),
                              0.2,
                              9.8 + 0.01 * std::sin(a) };
        imu.addImuData(v, epochtime_t{ 0, 0 });
        ms += 5;
    };
    int i = 0;
    for (; i < 200 * 20; ++i) sample(i); // 20 s at 200 Hz
    for (auto _ : state) {
        // One 100 ms tick's worth of samples (not timed), then the redraw.
        state.PauseTiming();
        for (int k = 0; k < 20; ++k) sample(i++);
        state.ResumeTiming();
        imu.onTimeOut();
    }
    state.counters["points"] = imu.gyroPlot()->graph(0)->data()->size();
}
BENCHMARK(BM_ImuRedraw20s)->Unit(benchmark::kMillisecond);

/* Four boards at 921600 baud for the run's length, everything in the
 * event loop as in the program; the GUI thread's CPU time over the wall
 * time is its share of one core. */
void BM_GuiThreadShareFourBoards(benchmark::State &state)
{
    const int seconds = qEnvironmentVariableIsSet("MARLITE_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("MARLITE_BENCH_SECONDS")
                            : 30;
    for (auto _ : state) {
        MainWindow *window = benchMainWindow();
        ViewsLoad load(*window);
        QString why;
        if (!load.start(&why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        int decoded = 0;
        QObject::connect(window, &MainWindow::sigLogDecoded, [&decoded](int) { ++decoded; });
        // Settle first: connections, the first logs, the charts' first layout.
        runEventLoop(3000);
        const qint64 sentBefore = load.sentBytes();
        decoded = 0;
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        runEventLoop(seconds * 1000);
        const double cpu = threadCpuSeconds() - cpu0;
        const double wall = clock.elapsed() / 1000.0;
        state.SetIterationTime(wall);
        state.counters["gui_cpu_share_%"] = 100.0 * cpu / wall;
        state.counters["logs_decoded/s"] = decoded / wall;
        state.counters["board_bytes/s"] = (load.sentBytes() - sentBefore) / wall;
        QObject::disconnect(window, &MainWindow::sigLogDecoded, nullptr, nullptr);
        load.stop();
    }
}
BENCHMARK(BM_GuiThreadShareFourBoards)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
