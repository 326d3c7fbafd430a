/*
 * What the user waits for with a day of solutions in the plot window
 * (offscreen, display 1600 x 1000): a change of the plot type, a pan and a
 * zoom of the ground track (type 0) and of the position panels (type 1), at
 * 1 Hz (86,400 solutions) and at 10 Hz (864,000), each timed from the
 * command to the drawn picture (the window's events handled).
 *
 * The day is a receiver standing still: a slow wander of a few metres with
 * decimetre noise from one solution to the next, the ground track fitted to
 * the window as the plot does it, so that successive points of the track lie
 * some 15 pixels apart and the track's segments cross each other all over
 * its area.
 *
 *   switch  PlotTypeS changed from the other type to this one;
 *   pan     phase 0: one drag step (drawn at the drag's reduced detail),
 *           phase 1: the release (the full picture);
 *   zoom    one wheel step over the track, or under the time axis.
 */
#include "PlotBenchWindow.h"
#include "plot/FormPlot.h"
#include "plot/PlotCanvas.h"
#include "shell/AppVocabulary.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

/* A day of a receiver standing still: east, north and up wander by a few
 * metres over minutes to hours; each solution adds white noise (0.15 m
 * horizontally, 0.3 m up). Quality runs of ten minutes. */
void fillStillDay(solbuffer_t *buf, int records, double step)
{
    std::mt19937 gen(20240601u);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double w = 2.0 * M_PI;
    fillBenchDay(buf, records, step, 0.0225f, int(600.0 / step), [&](int, double t, double *enu) {
        enu[0] = 2.5 * std::sin(w * t / 3600.0 + 1.0) + 1.5 * std::sin(w * t / 1170.0) +
                 1.0 * std::sin(w * t / 21600.0 + 2.0) + 0.15 * noise(gen);
        enu[1] = 2.0 * std::cos(w * t / 2900.0) + 1.8 * std::sin(w * t / 830.0 + 0.5) +
                 1.2 * std::cos(w * t / 43200.0) + 0.15 * noise(gen);
        enu[2] = 4.0 * std::sin(w * t / 5400.0) + 2.0 * std::cos(w * t / 1500.0) + 0.3 * noise(gen);
    });
}

FormPlot *dayWindow()
{
    static FormPlot *plot = newPlotBenchWindow();
    return plot;
}

int loadedRecords = 0;

/* Loads the day as a solution file comes in (slot 1 shown, the types of
 * solutions in the type list, the view fitted), once per size. */
FormPlot *dayPlot(int records)
{
    FormPlot *plot = dayWindow();
    if (loadedRecords == records) return plot;
    freesolbuf(&plot->SolSlots[0]);
    plot->DropSeriesCache();
    fillStillDay(&plot->SolSlots[0], records, 86400.0 / records);
    loadedRecords = records;
    plot->BtnSol12->setChecked(false);
    plot->BtnSol2->setChecked(false);
    plot->BtnSol1->setChecked(true);
    plot->Week = 2200;
    plot->UpdateOrigin();
    plot->SolCursor[0] = plot->SolCursor[1] = 0;
    plot->UpdatePlotType();
    plot->UpdateType(0);
    plot->FitTime();
    plot->FitRange(1);
    plot->UpdateTime();
    plot->UpdatePlot();
    plot->UpdateEnable();
    QApplication::processEvents();
    return plot;
}

void setType(FormPlot *plot, int type)
{
    plot->PlotTypeS->setCurrentIndex(plot->PlotTypeS->findText(kPlotTypes[type]));
    QApplication::processEvents();
}

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void counters(benchmark::State &state, FormPlot *plot)
{
    state.counters["display_w"] = plot->Disp->width();
    state.counters["display_h"] = plot->Disp->height();
}

void BM_PlotDaySwitch(benchmark::State &state)
{
    const int type = int(state.range(0));
    FormPlot *plot = dayPlot(86400 * int(state.range(1)));
    int draws = 0;
    for (auto _ : state) {
        setType(plot, type == 0 ? 1 : 0);
        const int before = plot->DrawCount;
        const Clock::time_point t0 = Clock::now();
        setType(plot, type);
        state.SetIterationTime(seconds(t0));
        draws += plot->DrawCount - before;
    }
    counters(state, plot);
    // Pictures drawn per switch.
    state.counters["draws"] = benchmark::Counter(draws, benchmark::Counter::kAvgIterations);
}

/* Where a press starts a pan rather than picking a solution or the time
 * cursor: near the track area's top-left corner, or amid the first panel. */
QPoint panStart(FormPlot *plot)
{
    QPoint p1, p2;
    if (plot->PlotType == 0) {
        plot->TrackCanvas->GetArea(p1, p2);
        return QPoint(p1.x() + 120, p1.y() + 120);
    }
    plot->PanelCanvas[0]->GetArea(p1, p2);
    return QPoint((p1.x() + p2.x()) / 2 + 37, (p1.y() + p2.y()) / 2);
}

void BM_PlotDayPan(benchmark::State &state)
{
    const int type = int(state.range(0));
    const int phase = int(state.range(2));
    FormPlot *plot = dayPlot(86400 * int(state.range(1)));
    setType(plot, type);
    int sign = 1;
    for (auto _ : state) {
        const QPoint p = panStart(plot);
        // The pointer comes from elsewhere (a move to where the last
        // gesture ended is no move).
        plot->DragPointer[0] = plot->DragPointer[1] = -1;
        plot->DispMouseDown(p.x(), p.y(), Qt::LeftButton);
        // A drag redraws once its pace allows.
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        Clock::time_point t0 = Clock::now();
        plot->DispMouseMove(p.x() + 25 * sign, p.y() + 15 * sign);
        QApplication::processEvents();
        double t = seconds(t0);
        t0 = Clock::now();
        plot->DispMouseUp();
        QApplication::processEvents();
        if (phase == 1) t = seconds(t0);
        state.SetIterationTime(t);
        sign = -sign;
    }
    counters(state, plot);
}

void BM_PlotDayZoom(benchmark::State &state)
{
    const int type = int(state.range(0));
    FormPlot *plot = dayPlot(86400 * int(state.range(1)));
    setType(plot, type);
    int delta = 120;
    for (auto _ : state) {
        QPoint p1, p2;
        QPoint p;
        if (type == 0) {
            plot->TrackCanvas->GetArea(p1, p2);
            p = QPoint((p1.x() + p2.x()) / 2, (p1.y() + p2.y()) / 2);
        } else {
            // Under the last panel: the time axis zooms.
            plot->PanelCanvas[2]->GetArea(p1, p2);
            p = QPoint((p1.x() + p2.x()) / 2, p2.y() + 5);
        }
        const Clock::time_point t0 = Clock::now();
        plot->MouseWheel(p.x(), p.y(), delta);
        QApplication::processEvents();
        state.SetIterationTime(seconds(t0));
        delta = -delta;
    }
    counters(state, plot);
}

BENCHMARK(BM_PlotDaySwitch)
    ->ArgNames({ "type", "hz" })
    ->ArgsProduct({ { 0, 1 }, { 1, 10 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotDayPan)
    ->ArgNames({ "type", "hz", "phase" })
    ->ArgsProduct({ { 0, 1 }, { 1, 10 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotDayZoom)
    ->ArgNames({ "type", "hz" })
    ->ArgsProduct({ { 0, 1 }, { 1, 10 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
