/*
 * Plot window, observation side (offscreen, display 1600 x 1000): reading a
 * day of four-system observations at 30 s (RINEX 3.04 made here: 12 GPS, 8
 * GLONASS, 8 Galileo and 8 BeiDou satellites, two frequencies each, with a
 * real GPS broadcast file of that day beside it) through the whole road of
 * the window (read, sort, azimuth/elevation, multipath), and one redraw of
 * the visibility, sky and multipath sky plots over it.
 */
#include "PlotBenchWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

namespace
{

constexpr int kEpochs = 2880;

/* The day's observation file, written once; its companion navigation file
 * is a real GPS broadcast file of 2021-04-28 under the matching name. */
QString dayFile()
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty()) return path;
    path = dir.path() + "/bnch1180.21o";
    QFile::copy(QString(MARLITE_TEST_DATA) + "/rinex/brdc1180.21n", dir.path() + "/bnch1180.21n");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return path;
    const auto head = [&f](const QString &text, const char *label) {
        f.write(text.leftJustified(60, ' ').toLatin1() + label + "\n");
    };
    head("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
    head("BNCH", "MARKER NAME");
    head("  3924687.7020   301132.7660  5001910.7750", "APPROX POSITION XYZ");
    head("G    6 C1C L1C S1C C2W L2W S2W", "SYS / # / OBS TYPES");
    head("R    6 C1C L1C S1C C2P L2P S2P", "SYS / # / OBS TYPES");
    head("E    6 C1C L1C S1C C5Q L5Q S5Q", "SYS / # / OBS TYPES");
    head("C    6 C2I L2I S2I C7I L7I S7I", "SYS / # / OBS TYPES");
    head("  2021     4    28     0     0    0.0000000     GPS", "TIME OF FIRST OBS");
    head("", "END OF HEADER");
    const char sys[4] = { 'G', 'R', 'E', 'C' };
    const int count[4] = { 12, 8, 8, 8 };
    QByteArray body;
    for (int e = 0; e < kEpochs; ++e) {
        const int s = e * 30;
        body += QString::asprintf("> 2021 04 28 %02d %02d %10.7f  0 36\n", s / 3600, s / 60 % 60,
                                  double(s % 60))
                    .toLatin1();
        for (int k = 0; k < 4; ++k) {
            for (int p = 1; p <= count[k]; ++p) {
                const double rho = 2.2e7 + 1e5 * std::sin(e * 1e-3 + p + k);
                const double mp = 0.3 * std::sin(e * 0.05 + p);
                body +=
                    QString::asprintf("%c%02d%14.3f  %14.3f  %14.3f  %14.3f  %14.3f  %14.3f  \n",
                                      sys[k], p, rho + mp, rho / 0.19029367, 45.0, rho + 2.0 + mp,
                                      rho / 0.24421021, 38.0)
                        .toLatin1();
            }
        }
    }
    f.write(body);
    return path;
}

FormPlot *obsWindow()
{
    static FormPlot *plot = newPlotBenchWindow();
    return plot;
}

void BM_ReadObsDay(benchmark::State &state)
{
    const QString file = dayFile();
    FormPlot *plot = obsWindow();
    for (auto _ : state) plot->ReadObs({ file });
    state.counters["records"] = plot->Obs.count;
    state.counters["epochs"] = plot->ObsEpochs;
    int directions = 0;
    for (int k = 0; k < plot->Obs.count; ++k) directions += plot->El[k] != 0.0;
    state.counters["with_direction"] = directions;
}
BENCHMARK(BM_ReadObsDay)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ObsRedraw(benchmark::State &state)
{
    FormPlot *plot = obsWindow();
    if (plot->Obs.count == 0) plot->ReadObs({ dayFile() });
    plot->UpdateType(int(state.range(0)));
    plot->FitTime();
    plot->UpdateSize();
    plot->Refresh();
    for (auto _ : state) plot->Refresh();
    state.counters["records"] = plot->Obs.count;
}
BENCHMARK(BM_ObsRedraw)
    ->ArgNames({ "type" })
    ->Arg(FormPlot::PlotObs)
    ->Arg(FormPlot::PlotSky)
    ->Arg(FormPlot::PlotMpS)
    ->Unit(benchmark::kMillisecond);

} // namespace
