/*
 * Plot window, observation side and auxiliary files: the map image with its
 * ".tag" file, shapefile layers, GPX 1.1 waypoints (read with a plain XML
 * stream reader, no entity expansion) and station position files (SINEX
 * SOLUTION/ESTIMATE or "lat lon height name" lines). The observation and
 * navigation readers, the sky image and the residual, visibility, sky, DOP,
 * signal-strength and multipath plots are not built yet: the plots show
 * their empty axes and the readers say that the data cannot be read.
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>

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
    ShowMessageText(tr("reading map image... %1").arg(file));
    QImage image;
    if (!image.load(file)) {
        ShowMessageText(tr("map file read error: %1").arg(file));
        ShowLegend(QStringList());
        return;
    }
    MapImage = image;
    MapImageFile = file;
    MapSize[0] = image.width();
    MapSize[1] = image.height();
    ReadMapTag(file);
    MenuShowImg->setChecked(true); // BtnShowImg carries it
    UpdatePlot();
    UpdateOrigin();
    UpdateEnable();
    ShowMessageText(QString());
}

void FormPlot::ReadMapTag(const QString &file)
{
    dbgprint(3, "ReadMapTag\n");
    QFile f(file + ".tag");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    MapScaleX = MapScaleY = 1.0;
    MapScaleEq = 0;
    MapLat = MapLon = 0.0;
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('%') || line.startsWith('#')) continue;
        const QStringList kv = line.split('=');
        if (kv.size() < 2) continue;
        const QString &key = kv[0];
        if (key == "scalex")
            MapScaleX = kv[1].toDouble();
        else if (key == "scaley")
            MapScaleY = kv[1].toDouble();
        else if (key == "scaleeq")
            MapScaleEq = kv[1].toInt();
        else if (key == "lat")
            MapLat = kv[1].toDouble();
        else if (key == "lon")
            MapLon = kv[1].toDouble();
    }
}

void FormPlot::ReadSkyData(const QString &file)
{
    dbgprint(3, "ReadSkyData\n");
    if (file.isEmpty()) return;
    ShowMessageText(tr("sky images cannot be shown yet: %1").arg(file));
}

void FormPlot::LoadShapeLayers(const QStringList &files)
{
    dbgprint(3, "LoadShapeLayers\n");
    BeginBusy();
    gis_release(&Gis);
    QStringList failed;
    for (int i = 0; i < files.size() && i < kMapLayers; ++i) {
        ShowMessageText(tr("reading shapefile... %1").arg(files[i]));
        const QByteArray path = QFile::encodeName(files[i]);
        if (path.size() > kMaxNameBytes || !gis_read(path.constData(), &Gis, i)) {
            failed << files[i];
            continue;
        }
        const QByteArray base = QFileInfo(files[i]).completeBaseName().toLocal8Bit();
        qstrncpy(Gis.name[i], base.constData(), sizeof(Gis.name[i]));
    }
    EndBusy();
    ShowMessageText(QString());
    MenuShowMap->setChecked(true); // BtnShowMap carries it
    UpdateOrigin();
    UpdatePlot();
    UpdateEnable();
    // A file that cannot be read says so (after the status line is rebuilt):
    // the user would otherwise see no layer and not know why.
    if (!failed.isEmpty()) ShowMessageText(tr("shapefile read error: %1").arg(failed.join(", ")));
}

void FormPlot::LoadWaypointGpx(const QString &file)
{
    dbgprint(3, "LoadWaypointGpx\n");
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    BeginBusy();
    ShowMessageText(tr("reading waypoint... %1").arg(file));
    WayPointCount = 0;
    QXmlStreamReader xml(&f);
    double pos[3] = { 0, 0, 0 };
    QString name;
    while (!xml.atEnd() && !xml.hasError() && WayPointCount < kMaxWaypoints) {
        xml.readNext();
        // A document type may declare entities, which the reader would
        // expand: such a file is read no further.
        if (xml.isDTD()) break;
        const QString tag = xml.name().toString().toLower();
        if (xml.isStartElement()) {
            if (tag == "wpt") {
                pos[0] = xml.attributes().value("lat").toFloat();
                pos[1] = xml.attributes().value("lon").toFloat();
            } else if (tag == "ele" && (pos[0] != 0.0 || pos[1] != 0.0)) {
                pos[2] = xml.readElementText().toFloat();
            } else if (tag == "name" && (pos[0] != 0.0 || pos[1] != 0.0 || pos[2] != 0.0)) {
                name = xml.readElementText();
            }
        } else if (xml.isEndElement() && tag == "wpt") {
            for (int k = 0; k < 3; ++k) WayPointPos[WayPointCount][k] = pos[k];
            WayPointName[WayPointCount++] = name;
            pos[0] = pos[1] = pos[2] = 0.0;
            name.clear();
        }
    }
    EndBusy();
    ShowMessageText(QString());
    MenuShowMap->setChecked(true); // BtnShowMap carries it
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::WriteWaypointGpx(const QString &file)
{
    dbgprint(3, "WriteWaypointGpx\n");
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QXmlStreamWriter xml(&f);
    xml.setAutoFormatting(true);
    xml.writeStartDocument("1.0");
    xml.writeStartElement("gpx");
    xml.writeAttribute("version", "1.1");
    xml.writeAttribute("creator", "Marlite");
    xml.writeDefaultNamespace("http://www.topografix.com/GPX/1/1");
    for (int i = 0; i < WayPointCount; ++i) {
        xml.writeStartElement("wpt");
        xml.writeAttribute("lat", QString::number(WayPointPos[i][0], 'f', 9));
        xml.writeAttribute("lon", QString::number(WayPointPos[i][1], 'f', 9));
        if (WayPointPos[i][2] != 0.0)
            xml.writeTextElement("ele", QString::number(WayPointPos[i][2], 'f', 4));
        xml.writeTextElement("name", WayPointName[i]);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
}

int FormPlot::LookupStationPos(const QString &file, const QString &name, double *pos)
{
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    bool sinex = false;
    double xyz[3] = { 0, 0, 0 };
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).remove('\n').remove('\r');
        if (line.startsWith("%=SNX")) sinex = true;
        if (line.startsWith('%') || (line.size() > 1 && line.at(1) == '#')) continue;
        if (sinex) {
            // SINEX SOLUTION/ESTIMATE: parameter at 8..11, site at 15..18,
            // estimate at 48..68 (columns from 1).
            if (line.size() < 68 || line.mid(14, 4) != name) continue;
            const QString type = line.mid(7, 4);
            const int k = type == "STAX" ? 0 : type == "STAY" ? 1 : type == "STAZ" ? 2 : -1;
            if (k < 0) continue;
            xyz[k] = line.mid(47, 21).trimmed().toDouble();
            if (k == 2) {
                for (int i = 0; i < 3; ++i) pos[i] = xyz[i];
                return 1;
            }
            continue;
        }
        const QStringList fields = line.split(' ');
        if (fields.size() < 4) continue;
        if (fields.mid(3).join(' ').simplified() != name) continue;
        const double geo[3] = { fields[0].toDouble() * M_PI / 180.0,
                                fields[1].toDouble() * M_PI / 180.0, fields[2].toDouble() };
        geotoxyz(geo, pos);
        return 1;
    }
    return 0;
}
