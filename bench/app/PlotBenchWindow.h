/*
 * The plot window the plot benchmarks draw in: shown offscreen with a
 * display of 1600 x 1000 pixels and out of real-time mode (files looked at,
 * not a board).
 */
#ifndef PLOTBENCHWINDOW_H
#define PLOTBENCHWINDOW_H

#include "plot/FormPlot.h"

#include <QApplication>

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

#endif
