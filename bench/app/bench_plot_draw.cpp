/*
 * Plot window drawing (offscreen, display 1600 x 1000): one redraw of the
 * ground track and of the position panels over a day of solutions at 1 Hz
 * (86,400) and at 10 Hz (864,000), and the live buffer after a day of 1 Hz
 * board solutions.
 *
 * "warm" redraws (cold 0) follow a pan or zoom (the series are kept); "cold"
 * redraws follow a data change (the series are built from the buffer): cold 1
 * as a live window rebuilds on each tick (on the storage of the dropped
 * series), cold 2 the first build after a file is read (fresh storage).
 */
#include "PlotBenchWindow.h"
#include "plot/FormPlot.h"

#include <QApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace
{

/* Resident memory of the process, MB. */
double residentMB()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return 0.0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * 4096.0 / (1024.0 * 1024.0);
}

/* A vehicle going round a 200 m circle with metre-level noise, quality
 * changing every ten minutes, deviations of a few centimetres. */
void fillDay(solbuffer_t *buf, int records, double step)
{
    fillBenchDay(buf, records, step, 0.0004f, 6000, [](int, double t, double *enu) {
        const double a = t / 600.0;
        enu[0] = 200.0 * std::cos(a) + std::sin(t * 7.1);
        enu[1] = 200.0 * std::sin(a);
        enu[2] = std::cos(t * 0.01);
    });
}

FormPlot *plotWindow()
{
    static FormPlot *plot = newPlotBenchWindow();
    return plot;
}

void load(FormPlot *plot, int records, double step, int type)
{
    freesolbuf(&plot->SolSlots[0]);
    fillDay(&plot->SolSlots[0], records, step);
    plot->Week = 2200;
    plot->UpdateOrigin();
    plot->UpdateType(type);
    plot->FitTime();
    plot->FitRange(1);
    plot->UpdateSize();
}

void BM_PlotRedraw(benchmark::State &state)
{
    const int type = int(state.range(0));
    const int records = int(state.range(1));
    const int cold = int(state.range(2));
    FormPlot *plot = plotWindow();
    load(plot, records, 86400.0 / records, type);
    plot->Refresh();
    for (auto _ : state) {
        if (cold == 2) {
            // With both slots empty the dropped series keep no storage.
            solbuffer_t held = plot->SolSlots[0];
            plot->SolSlots[0].count = 0;
            plot->DropSeriesCache();
            plot->SolSlots[0] = held;
        }
        if (cold) plot->DropSeriesCache();
        plot->Refresh();
    }
    state.counters["display_w"] = plot->Disp->width();
    state.counters["display_h"] = plot->Disp->height();
    freesolbuf(&plot->SolSlots[0]);
    plot->DropSeriesCache();
}
BENCHMARK(BM_PlotRedraw)
    ->ArgNames({ "type", "records", "cold" })
    ->ArgsProduct({ { 0, 1 }, { 86400, 864000 }, { 0, 1, 2 } })
    ->Unit(benchmark::kMillisecond);

/* A day of live 1 Hz solutions through setSol with a timer tick (and its
 * redraw) every ten minutes of data; the window keeps its ring of
 * RtBuffSize + 1 solutions. */
void BM_PlotLiveDay(benchmark::State &state)
{
    FormPlot *plot = plotWindow();
    double before = 0.0, after = 0.0;
    int kept = 0;
    for (auto _ : state) {
        plot->Clear();
        plot->StartRealTime();
        before = residentMB();
        std::unique_ptr<sol_t> sol(new sol_t());
        const double geo[3] = { 35.0 * M_PI / 180.0, 139.0 * M_PI / 180.0, 50.0 };
        geotoxyz(geo, sol->pos);
        for (int i = 0; i < 86400; ++i) {
            sol->time = gpsweektoetime(2200, 86400.0 + i);
            sol->status = 50; // narrow integer
            sol->pos[0] += 0.01;
            plot->setSol(sol.get(), 42);
            if (i % 600 == 599) plot->TimerTimer();
        }
        after = residentMB();
        kept = plot->SolSlots[0].count;
        plot->Disconnect();
    }
    state.counters["kept"] = kept;
    state.counters["rss_before_MB"] = before;
    state.counters["rss_after_MB"] = after;
}
BENCHMARK(BM_PlotLiveDay)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
