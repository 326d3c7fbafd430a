/*
 * One rectangular plot area inside the plot window's picture: a linear
 * mapping between data coordinates and pixels and the drawing operations
 * every plot uses (axes, grids, tick labels, titles, marks, clipped
 * polylines, polygons, texts, range circles and a sky grid) through a
 * QPainter. It holds no data series and knows nothing of GNSS.
 */
#ifndef PLOTCANVAS_H
#define PLOTCANVAS_H

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>
#include <cstdint>
#include <vector>

class QPaintDevice;
class QPainter;

/* Mark kinds: 0 filled dot, 1 ring, 2 square, 3 diagonal cross, 4 bar, 5 plus,
 * 10 arrow, 11 horizontal error bar, 12 vertical error bar, 13 north arrow;
 * the others draw nothing. Line styles: 0 solid, 1 dotted, 2 dashed,
 * 3 dash-dot, 4 dash-dot-dot. Text codes: horizontal 0 centred, 1 text begins
 * at the anchor, 2 text ends at it; vertical 0 centred, 1 text above the
 * anchor, 2 text below it. Angles are whole degrees, counter-clockwise. */
class PlotCanvas
{
public:
    enum MarkKind {
        MarkDot = 0,
        MarkRing = 1,
        MarkSquare = 2,
        MarkCross = 3,
        MarkBar = 4,
        MarkPlus = 5,
        MarkArrow = 10,
        MarkErrorH = 11,
        MarkErrorV = 12,
        MarkNorth = 13
    };

    explicit PlotCanvas(QPaintDevice *device);

    /* Pixel of a data point (written in any case); 1 when it lies inside the
     * area (0.1 px tolerance), else 0. */
    int DataToPixel(double x, double y, QPoint &p) const;
    void PixelToData(const QPoint &p, double &x, double &y) const;
    /* DataToPixel of n points: pixels into p, its results into inside. */
    void DataToPixels(const double *x, const double *y, int n, QPoint *p, uint8_t *inside) const;
    /* The same into buffers the canvas keeps between drawings (a day of
     * samples is converted on every redraw without fresh memory): p and
     * inside stay valid until the next call. */
    void SeriesToPixels(const double *x, const double *y, int n, const QPoint *&p,
                        const uint8_t *&inside);
    void SetCenter(double x, double y);
    void GetCenter(double &x, double &y) const;
    /* Each scale is kept within 2e-5 .. 1e7 units per pixel. */
    void SetUnitsPerPixel(double sx, double sy);
    void GetUnitsPerPixel(double &sx, double &sy) const;
    void SetTickStep(double xt, double yt);
    void GetTickStep(double &xt, double &yt) const;
    /* The automatic step for a scale: the first of m, 2m, 5m, 10m (m a power
     * of ten) not below the data span of 30 pixels; 10 for a scale <= 0. */
    static double NiceTickStep(double scale);
    /* Centre and scale so that the ranges fill the area; an empty or
     * reversed range leaves its axis unchanged. */
    void SetLimits(const double *xl, const double *yl);
    void GetLimits(double *xl, double *yl) const;
    /* Moves and resizes the area (at least 10 x 10 pixels). */
    void SetArea(const QPoint &p1, const QPoint &p2);
    void GetArea(QPoint &p1, QPoint &p2) const;
    void SetRightAnchor(double x, double y);
    void GetRightAnchor(double &x, double &y) const;
    /* 1 left of, 2 right of, 4 above, 8 below the area (summed). */
    int EdgeCode(const QPoint &p) const;
    /* Moves p onto the area edge that the segment p-q crosses: 1, or 0. */
    int ClipToEdge(QPoint &p, int code, const QPoint &q) const;
    static void RotatePoints(const QPoint *ps, int n, const QPoint &p, int angle, QPoint *out);

    void DrawAxes(QPainter &c, int titles, int labels);
    void DrawRangeCircles(QPainter &c, int labels);
    void DrawGridLines(QPainter &c, double xt, double yt);
    void DrawTickLabels(QPainter &c, double xt, double yt);
    void DrawFrame(QPainter &c);
    void DrawTitles(QPainter &c);
    void DrawMarkerPx(QPainter &c, const QPoint &p, int kind, const QColor &color, int size,
                      int angle);
    void DrawMarkerHaloPx(QPainter &c, const QPoint &p, int kind, const QColor &color,
                          const QColor &outline, int size, int angle);
    void DrawMarker(QPainter &c, double x, double y, int kind, const QColor &color, int size,
                    int angle);
    /* Markers of the points inside the area, one colour each; a point on
     * the pixel of the point before it is left out. */
    void DrawMarkerSeries(QPainter &c, const double *x, const double *y, const QColor *colors,
                          int n, int kind, int size, int angle);
    /* The same from pixels and DataToPixels' inside results; the colour of
     * point i is palette[colorIndex[i]]. */
    void DrawMarkerSeriesPx(QPainter &c, const QPoint *p, const uint8_t *inside,
                            const uint8_t *colorIndex, const QColor *palette, int n, int kind,
                            int size, int angle);
    void DrawPolylinePx(QPainter &c, const QPoint *p, int n, const QColor &color, int style);
    void DrawPolyline(QPainter &c, const double *x, const double *y, int n, const QColor &color,
                      int style);
    /* A polyline through pixels from DataToPixels (a pixel that repeats the
     * one before it is left out), clipped as DrawPolylinePx. A long thin
     * solid line of an opaque colour on a raster device is walked by the
     * canvas itself: the painter's line through every point, but for a
     * pixel's difference along it. */
    void DrawPolylinePixels(QPainter &c, const QPoint *p, int n, const QColor &color, int style);
    void DrawPolygonPx(QPainter &c, const QPoint *p, int n, const QColor &color, const QColor &fill,
                       int style);
    void DrawPolygon(QPainter &c, const double *x, const double *y, int n, const QColor &color,
                     const QColor &fill, int style);
    void DrawStringPx(QPainter &c, const QPoint &p, const QString &text, const QColor &color,
                      int ha, int va, int angle);
    void DrawStringHaloPx(QPainter &c, const QPoint &p, const QString &text, const QColor &color,
                          const QColor &outline, int ha, int va, int angle);
    /* A tick label hanging below p, centred on it, moved to end (begin) at
     * the picture's right (left) edge rather than run past it. */
    void DrawLabelUnder(QPainter &c, const QPoint &p, const QString &text, const QColor &color);
    void DrawString(QPainter &c, double x, double y, const QString &text, const QColor &color,
                    int ha, int va, int angle);
    void DrawSkyGridPx(QPainter &c, const QPoint &p, const QColor &color, const QColor &label,
                       const QColor &outline, int d);
    void DrawSkyGrid(QPainter &c, double x, double y, const QColor &color, const QColor &label,
                     const QColor &outline, double d);

    /* Repeat-suppression memory of DrawMarkerPx. */
    QPoint lastMarkPos;
    QColor lastMarkColor;
    QPaintDevice *device;
    int lastMarkKind = 0;
    int lastMarkSize = 0;
    int lastMarkAngle = 0;

    int areaX = 0, areaY = 0;
    int areaWidth = 0, areaHeight = 0;
    double centerX = 0.0, centerY = 0.0;
    double scaleX = 0.02, scaleY = 0.02;
    double tickX = 0.0, tickY = 0.0;
    int frameOn = 1;
    int rescaleOnResize = 1;
    int gridX = 1, gridY = 1;
    /* Tick-label placement, codes 0 to 7 (0 none, 1 outside, 2 inside,
     * 3 and 4 turned, 5 time steps without labels, 6 time labels, 7 along
     * the axes through the origin). */
    int labelPosX = 1, labelPosY = 1;
    int gpsWeek = 0;
    QString title, titleX, titleY;
    QColor colors[3];

private:
    std::vector<QPoint> pixelBuffer, lineBuffer;
    std::vector<uint8_t> insideBuffer;
    std::vector<quint64> lineInkBits;
    QVector<QRect> lineSpans;

    /* The inside runs of a polyline (run(points, count)) and the pieces of
     * the segments that cross the area's edge, clipped to it (piece(a, b)),
     * in the order of the points. */
    template <class Run, class Piece>
    void clippedPieces(const QPoint *p, int n, Run run, Piece piece) const;
    /* Whether the painter draws a line of this colour and style as the walk
     * of WalkPolylinePx does. */
    bool LineWalkFits(const QPainter &c, const QColor &color, int style) const;
    /* DrawPolylinePx of a thin solid opaque line by the canvas's own walk. */
    void WalkPolylinePx(QPainter &c, const QPoint *p, int n, const QColor &color);

    template <class ColorOf>
    void markerSeries(QPainter &c, const QPoint *p, const uint8_t *inside, int n, ColorOf colorOf,
                      int kind, int size, int angle);
};

#endif
