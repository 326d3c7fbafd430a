/*
 * The plot window the plot benchmarks draw in: shown offscreen with a
 * display of 1600 x 1000 pixels and out of real-time mode (files looked at,
 * not a board).
 */
#ifndef PLOTBENCHWINDOW_H
#define PLOTBENCHWINDOW_H

#include "plot/FormPlot.h"
#include "vazovo/vazovo.h"

#include <QApplication>
#include <cmath>
#include <memory>

inline FormPlot *newPlotBenchWindow()
{
    auto *plot = new FormPlot(nullptr, nullptr);
    plot->show();
    // The tool-bar row and the status line take their own height.
    plot->resize(1600,
                 1000 + plot->Panel1->sizeHint().height() + plot->Panel21->sizeHint().height());
    QApplication::processEvents();
    plot->Disconnect();
    QApplication::processEvents();
    return plot;
}

/* A day of solutions near 35 N 139 E, one every step seconds from the first
 * day of GPS week 2200: enuAt(i, t, enu) gives east, north and up of record
 * i at t seconds; var is each axis's variance (m^2); the quality changes
 * every qualityRun records; 10 to 17 satellites. */
template <class EnuAt>
void fillBenchDay(solbuffer_t *buf, int records, double step, float var, int qualityRun,
                  EnuAt enuAt)
{
    initsolbuf(buf, 0, 0);
    std::unique_ptr<sol_t> sol(new sol_t());
    const double geo0[3] = { 35.0 * M_PI / 180.0, 139.0 * M_PI / 180.0, 50.0 };
    double r0[3];
    geotoxyz(geo0, r0);
    for (int i = 0; i < records; ++i) {
        const double t = i * step;
        double enu[3], d[3];
        enuAt(i, t, enu);
        enutoxyz(geo0, enu, d);
        for (int k = 0; k < 3; ++k) sol->pos[k] = r0[k] + d[k];
        for (int k = 0; k < 3; ++k) sol->pos_var[k] = var;
        sol->time = gpsweektoetime(2200, 86400.0 + t);
        sol->status = uint8(1 + (i / qualityRun) % 6);
        sol->num_sats = uint8(10 + i % 8);
        sol->sol_type = 0;
        addsol(buf, sol.get());
    }
}

#endif
