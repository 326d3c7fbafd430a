/*
 * Plot window, observation side: the entry points of the observation and
 * navigation readers, the residual, visibility, sky, DOP, signal-strength
 * and multipath plots, and the map, sky-image, shapefile, waypoint and
 * station files. Until their readers are built the plots show their empty
 * axes and the readers say that the data cannot be read.
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QPainter>

void FormPlot::DrawObsAxes(QPainter &c, int panels)
{
    if (panels) {
        QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
        for (int i = 0; i < 3; ++i) {
            if (!buttons[i]->isChecked()) continue;
            PanelCanvas[i]->labelPosX = TimeLabel ? 6 : 1;
            PanelCanvas[i]->gpsWeek = Week;
            PanelCanvas[i]->DrawAxes(c, ShowLabel, ShowLabel);
        }
        return;
    }
    ObsCanvas->labelPosX = TimeLabel ? 6 : 1;
    ObsCanvas->gpsWeek = Week;
    ObsCanvas->DrawAxes(c, ShowLabel, ShowLabel);
}

void FormPlot::DrawRes(QPainter &c, int level)
{
    dbgprint(3, "DrawRes: level=%d\n", level);
    DrawObsAxes(c, 1);
}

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

void FormPlot::DrawDop(QPainter &c, int level)
{
    dbgprint(3, "DrawDop: level=%d\n", level);
    DrawObsAxes(c, 0);
}

void FormPlot::DrawSnr(QPainter &c, int level)
{
    dbgprint(3, "DrawSnr: level=%d\n", level);
    DrawObsAxes(c, 1);
}

void FormPlot::DrawSnrE(QPainter &c, int level)
{
    dbgprint(3, "DrawSnrE: level=%d\n", level);
    for (int i = 0; i < 2; ++i) {
        if (!(i == 0 ? BtnOn1 : BtnOn2)->isChecked()) continue;
        ElevCanvas[i]->DrawAxes(c, ShowLabel, ShowLabel);
    }
}

void FormPlot::DrawSnrS(QPainter &c, int level)
{
    DrawSky(c, level);
}

void FormPlot::ReadObs(const QStringList &files)
{
    dbgprint(3, "ReadObs\n");
    if (files.isEmpty()) return;
    ShowMessageText(tr("observation files cannot be plotted yet: %1").arg(files.first()));
}

void FormPlot::ReadNav(const QStringList &files)
{
    dbgprint(3, "ReadNav\n");
    if (files.isEmpty()) return;
    ShowMessageText(tr("navigation files cannot be plotted yet: %1").arg(files.first()));
}

void FormPlot::GenVisData()
{
    dbgprint(3, "GenVisData\n");
}

void FormPlot::UpdateSatList()
{
    dbgprint(3, "UpdateSatList\n");
}

void FormPlot::UpdateObsType()
{
    dbgprint(3, "UpdateObsType\n");
}

void FormPlot::ReadMapData(const QString &file)
{
    dbgprint(3, "ReadMapData\n");
    if (file.isEmpty()) return;
    ShowMessageText(tr("map images cannot be shown yet: %1").arg(file));
}

void FormPlot::ReadSkyData(const QString &file)
{
    dbgprint(3, "ReadSkyData\n");
    if (file.isEmpty()) return;
    ShowMessageText(tr("sky images cannot be shown yet: %1").arg(file));
}

void FormPlot::LoadShapeLayers(const QStringList &)
{
    dbgprint(3, "LoadShapeLayers\n");
}

void FormPlot::LoadWaypointGpx(const QString &)
{
    dbgprint(3, "LoadWaypointGpx\n");
}

void FormPlot::WriteWaypointGpx(const QString &)
{
    dbgprint(3, "WriteWaypointGpx\n");
}

int FormPlot::LookupStationPos(const QString &, double *)
{
    return 0;
}
