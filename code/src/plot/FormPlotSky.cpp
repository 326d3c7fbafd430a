/*
 * Plot window: the observation visibility plot (one row per satellite over
 * time, ephemeris validity and cycle slips), the sky plots of the tracks
 * coloured by observation or by multipath, and the sky image under them.
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QPainter>

void FormPlot::DrawObs(QPainter &c, int level)
{
    dbgprint(3, "DrawObs: level=%d\n", level);
    DrawObsAxes(c, 0);
}

void FormPlot::DrawSky(QPainter &c, int level)
{
    dbgprint(3, "DrawSky: level=%d\n", level);
    double xl[2], yl[2];
    SkyCanvas->GetLimits(xl, yl);
    const double d = 0.9 * std::min(xl[1] - xl[0], yl[1] - yl[0]);
    SkyCanvas->DrawSkyGrid(c, (xl[0] + xl[1]) / 2.0, (yl[0] + yl[1]) / 2.0, ChartColor[1],
                           ChartColor[2], ChartColor[0], d);
}

void FormPlot::DrawSnrS(QPainter &c, int level)
{
    DrawSky(c, level);
}
