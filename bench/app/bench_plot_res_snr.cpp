/*
 * Plot window redraws of the observation-side time plots (offscreen,
 * display 1600 x 1000): residuals of a day of solution-status records and
 * the DOP, signal-strength/multipath/elevation and signal-against-elevation
 * plots of a day of four-system observations at 30 s (2,880 epochs of 40
 * satellites, 115,200 records). Each iteration is one full redraw.
 */
#include "PlotBenchWindow.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace
{

// kEpochs × kStep covers one day: 2880 × 30 s = 86,400 s, starting one day into GPS week 2200.
constexpr int kEpochs = 2880;
constexpr double kStep = 30.0;
/* Ten satellites of each of GPS, GLONASS, Galileo and BeiDou. */
constexpr int kSystems[4] = { SYS_GPS, SYS_GLO, SYS_GAL, SYS_BDS };
// With four systems this gives 40 satellites per epoch, numbered 1 to 10 within each system.
constexpr int kPerSystem = 10;

// Built on the first call and reused by every run, so each run refills the window's data and frees
// it at the end.
FormPlot *resSnrPlotWindow()
{
    static FormPlot *plot = newPlotBenchWindow();
    return plot;
}

/* Direction of satellite s at epoch k: slow arcs over the sky. */
void direction(int s, int k, double *az, double *el)
{
    // Satellite s turns 1, 2 or 3 times a day (by s % 3); azimuth is wrapped into [0, 2π), and
    // elevation stays between 0.1 and 0.8 of π/2, that is 9° to 72°.
    const double a = 2.0 * M_PI * (k / double(kEpochs)) * (1.0 + s % 3) + s;
    *az = std::fmod(a + 2.0 * M_PI, 2.0 * M_PI);
    *el = (0.1 + 0.7 * std::fabs(std::sin(a * 0.5 + s))) * M_PI / 2.0;
}

void fillObs(FormPlot *plot)
{
    // The reused window may still hold the previous run's arrays, so they are released before new
    // ones are allocated.
    plot->ReleaseObsData();
    // n = 2880 × 40 = 115,200 records, one per satellite per epoch.
    const int nsat = 4 * kPerSystem, n = kEpochs * nsat;
    plot->Obs.records = static_cast<satobs_t *>(calloc(size_t(n), sizeof(satobs_t)));
    plot->Obs.count = plot->Obs.capacity = n;
    plot->Az = new double[size_t(n)];
    plot->El = new double[size_t(n)];
    for (double *&mp : plot->Mp) mp = new double[size_t(n)];
    // EpochFirst[k] is the index of epoch k's first record; the extra entry, set to n below,
    // closes the last epoch.
    plot->EpochFirst = new int[kEpochs + 1];
    const int l1c = obscodeparse("1C", nullptr), l2w = obscodeparse("2W", nullptr);
    int i = 0;
    for (int k = 0; k < kEpochs; ++k) {
        plot->EpochFirst[k] = i;
        for (int s = 0; s < nsat; ++s, ++i) {
            satobs_t &r = plot->Obs.records[i];
            r.time = gpsweektoetime(2200, 86400.0 + k * kStep);
            r.sat = uint8(satindex(kSystems[s / kPerSystem], 1 + s % kPerSystem));
            direction(s, k, &plot->Az[i], &plot->El[i]);
            r.code[0] = uint8(l1c);
            r.code[1] = uint8(l2w);
            // The SNR is scaled by 4: at 9° elevation, 30 + 20 sin(el) ≈ 33.13, which becomes 132
            // after truncation; the second signal is 16 lower.
            r.snr[0] = uint8(4 * (30 + 20 * std::sin(plot->El[i])));
            r.snr[1] = uint8(r.snr[0] - 16);
            for (int f = 0; f < 3; ++f) plot->Mp[f][i] = 0.3 * std::sin(k * 0.05 + s + f);
        }
    }
    plot->EpochFirst[kEpochs] = n;
    plot->ObsEpochs = kEpochs;
    plot->Nav.n = 0;
    plot->Week = 2200;
    plot->ObsType2->clear();
    plot->ObsType2->addItem("L1");
}

void fillStatus(FormPlot *plot)
{
    solstatbuffer_t &buf = plot->StatSlots[0];
    freesolstatbuf(&buf);
    // There are two status records per satellite per epoch, one per frequency: 230,400 in all.
    const int nsat = 4 * kPerSystem, n = kEpochs * nsat * 2;
    buf.records = static_cast<solstatus_t *>(calloc(size_t(n), sizeof(solstatus_t)));
    buf.count = buf.capacity = n;
    int i = 0;
    for (int k = 0; k < kEpochs; ++k) {
        for (int s = 0; s < nsat; ++s) {
            for (int f = 1; f <= 2; ++f, ++i) {
                solstatus_t &r = buf.records[i];
                r.time = gpsweektoetime(2200, 86400.0 + k * kStep);
                r.sat = uint8(satindex(kSystems[s / kPerSystem], 1 + s % kPerSystem));
                r.freq = uint8(f);
                double az, el;
                direction(s, k, &az, &el);
                r.azimuth = float(az);
                r.elevation = float(el);
                r.code_resid = float(0.5 * std::sin(k * 0.1 + s));
                r.phase_resid = float(0.005 * std::cos(k * 0.1 + s));
                // Each record gets 32 + 1 + s % 5, plus 8 on every 97th epoch (k = 0, 97, 194, …).
                r.flags = uint8(32 + (k % 97 == 0 ? 8 : 0) + 1 + s % 5);
                r.cn0 = uint8(4 * (35 + s % 10));
                r.aux_b = uint8(1 + s % kPerSystem);
                r.aux_c = uint8(s * 5);
            }
        }
    }
}

void BM_PlotResSnrRedraw(benchmark::State &state)
{
    const int type = int(state.range(0));
    FormPlot *plot = resSnrPlotWindow();
    // The residual plot draws status records; one solution at the day's start is also added to
    // slot 0.
    if (type == FormPlot::PlotRes) {
        fillStatus(plot);
        std::unique_ptr<sol_t> sol(new sol_t());
        sol->time = gpsweektoetime(2200, 86400.0);
        addsol(&plot->SolSlots[0], sol.get());
    } else {
        fillObs(plot);
    }
    plot->UpdateType(type);
    plot->FitTime();
    plot->SetRange(0, 1.0);
    plot->UpdateSize();
    for (auto _ : state) {
        plot->Refresh(); // draws the picture at once
    }
    state.counters["display_w"] = plot->Disp->width();
    state.counters["display_h"] = plot->Disp->height();
    state.counters["records"] =
        type == FormPlot::PlotRes ? plot->StatSlots[0].count : plot->Obs.count;
    // Releasing the data here keeps one run's day out of the next run on the shared window.
    freesolstatbuf(&plot->StatSlots[0]);
    freesolbuf(&plot->SolSlots[0]);
    plot->ReleaseObsData();
}
// There is one run per plot type: PlotRes uses the status records, and the other three use the
// observations.
BENCHMARK(BM_PlotResSnrRedraw)
    ->ArgNames({ "type" })
    ->Arg(FormPlot::PlotRes)
    ->Arg(FormPlot::PlotDop)
    ->Arg(FormPlot::PlotSnr)
    ->Arg(FormPlot::PlotSnrE)
    ->Unit(benchmark::kMillisecond);

} // namespace
