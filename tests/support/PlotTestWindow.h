/*
 * A plot window for the tests that draw its plots: never shown (a show
 * would start the live input), with a fixed display area and the panels
 * laid out over it, painting onto a PaintRecorder in the display's font;
 * and the dots such a drawing leaves.
 */
#ifndef PLOTTESTWINDOW_H
#define PLOTTESTWINDOW_H

#include "NullCall.h"
#include "PaintRecorder.h"

#include "plot/FormPlot.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

/* Runs draw(painter) with a painter on the recorder in the font of the
 * window's display, as the window paints its picture. */
template <class Draw> void paintPlot(const FormPlot &w, PaintRecorder &dev, Draw draw)
{
    QPainter c(&dev);
    c.setFont(w.Disp->font());
    draw(c);
}

struct PlotTestWindow {
    NullCall call;
    FormPlot w{ &call };

    explicit PlotTestWindow(int width = 980, int height = 600)
    {
        w.Disp->resize(width, height);
        w.UpdateSize();
    }
    template <class Draw> void paint(PaintRecorder &dev, Draw draw) { paintPlot(w, dev, draw); }
};

/* The window shown at a size, its layout settled (the live input it starts
 * talks to a caller that drops everything). */
struct ShownPlotWindow {
    NullCall call;
    FormPlot w{ &call };

    explicit ShownPlotWindow(int width = 1000, int height = 650)
    {
        w.resize(width, height);
        w.show();
        QApplication::processEvents();
    }
};

/* A filled dot or ring as recorded: its centre pixel and colour. */
struct RecordedDot {
    QPoint p;
    QColor color;
};

/* The recorded dots and rings of one mark size (PlotCanvas draws a mark of
 * size s in a box of s + 1 pixels whose corner is s / 2 up and left). */
inline QVector<RecordedDot> recordedDots(const PaintRecorder &dev, int size)
{
    const int s = size < 1 ? 1 : size;
    QVector<RecordedDot> out;
    for (int i = 0; i < dev.ellipses.size(); ++i) {
        const QRectF &r = dev.ellipses[i];
        if (int(std::lround(r.width())) != s + 1) continue;
        out.append({ QPoint(int(r.x()) + s / 2, int(r.y()) + s / 2), dev.ellipseColors[i] });
    }
    return out;
}

#endif
