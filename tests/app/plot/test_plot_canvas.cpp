/*
 * The plot canvas: data/pixel mapping, limits, unit clamps, automatic and
 * time tick steps with their labels, label decimals, integer clipping of
 * polylines, repeat suppression of marks (a crowded marker series gives the
 * picture of every marker drawn), long thin lines walked by the canvas
 * against the painter's own line through every point, and the sky grid's
 * radii, drawn onto a recording paint device or an image.
 */
#include "PaintRecorder.h"

#include "plot/PlotCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtTest>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "vazovo/vazovo.h"

class TestPlotCanvas : public QObject
{
    Q_OBJECT
private slots:
    void niceTickStep_data();
    void niceTickStep();
    void timeTicksAndLabels_data();
    void timeTicksAndLabels();
    void edgeTickLabelsStayInThePicture_data();
    void edgeTickLabelsStayInThePicture();
    void insideTestAndLimits();
    void unitsAreClamped();
    void labelDecimalsAndEverySecondLabel();
    void polylineClipping_data();
    void polylineClipping();
    void repeatedMarkIsPaintedOnce();
    void crowdedMarkerSeriesDrawsTheSamePicture();
    void markerSeriesOfEachKindDrawsTheSamePicture_data();
    void markerSeriesOfEachKindDrawsTheSamePicture();
    void denseLineDrawsTheSamePicture_data();
    void denseLineDrawsTheSamePicture();
    void thinTrackWithinAPixelOfThePainter_data();
    void thinTrackWithinAPixelOfThePainter();
    void pixelsOfManyPoints();
    void skyGridRadii();
    void hugeCoordinatesStayFinite();
};

void TestPlotCanvas::niceTickStep_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("step");
    QTest::newRow("0.02 m/px") << 0.02 << 1.0; // 30 px = 0.6: m 0.1, first of .1 .2 .5 1
    QTest::newRow("0.1 m/px") << 0.1 << 5.0;
    QTest::newRow("exact power") << 1.0 / 30.0 << 1.0;
    QTest::newRow("1 m/px") << 1.0 << 50.0;
    QTest::newRow("large") << 1000.0 << 50000.0;
    QTest::newRow("zero") << 0.0 << 10.0;
    QTest::newRow("negative") << -3.0 << 10.0;
}

void TestPlotCanvas::niceTickStep()
{
    QFETCH(double, scale);
    QFETCH(double, step);
    QCOMPARE(PlotCanvas::NiceTickStep(scale), step);
}

/* Time axes: steps from the time table (ticks at least 60 px apart) and
 * labels cut from the calendar text by the step. */
void TestPlotCanvas::timeTicksAndLabels_data()
{
    QTest::addColumn<double>("scale"); // s per pixel
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("label"); // label of the tick at 00:05:00 of day 2 (or nearest)
    QTest::newRow("2 s/px: hh:mm") << 2.0 << 300.0 << "00:05";
    QTest::newRow("0.01 s/px: hh:mm:ss") << 0.01 << 1.0 << "00:05:00";
    QTest::newRow("0.001 s/px: tenths") << 0.001 << 0.1 << "00:05:00.0";
    QTest::newRow("1000 s/px: mm/dd") << 1000.0 << 86400.0 << "";
    QTest::newRow("30000 s/px: yy/mm") << 30000.0 << 3024000.0 << "";
}

void TestPlotCanvas::timeTicksAndLabels()
{
    QFETCH(double, scale);
    QFETCH(double, step);
    QFETCH(QString, label);
    PaintRecorder dev(1000, 400);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(0, 0), QPoint(999, 399));
    canvas.labelPosX = 6;
    canvas.gpsWeek = 2100;
    // Monday 00:05:00 of GPS week 2100 (2020-04-06) in the middle.
    const double t0 = 86400.0 + 300.0;
    canvas.SetCenter(t0, 0.0);
    canvas.SetUnitsPerPixel(scale, 1.0);
    double xt, yt;
    canvas.GetTickStep(xt, yt);
    QCOMPARE(xt, step);

    {
        QPainter c(&dev);
        canvas.DrawTickLabels(c, xt, 0.0);
    }
    const QStringList texts = dev.textList();
    QVERIFY(!texts.isEmpty());
    if (!label.isEmpty()) {
        QVERIFY2(texts.contains(label), qPrintable(texts.join('|')));
    } else if (step == 86400.0) {
        QVERIFY2(texts.contains("04/06"), qPrintable(texts.join('|'))); // month and day
    } else {
        // Steps of a month and more: two-digit year and month.
        for (const QString &t : texts)
            QVERIFY2(QRegularExpression("^\\d\\d/\\d\\d$").match(t).hasMatch(), qPrintable(t));
    }
}

/* A tick at the right end of the axis, 8 pixels from the picture's edge
 * (as the window lays its panels out), or at its left end on the edge: its
 * label is moved inside whole, the others stay centred on their ticks. */
void TestPlotCanvas::edgeTickLabelsStayInThePicture_data()
{
    QTest::addColumn<int>("labelPos");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("left"); // first column of the area
    QTest::newRow("numbers, right end") << 1 << 0.0 << 100000.0 << 39;
    QTest::newRow("numbers, left end") << 1 << 0.0 << 100000.0 << 0;
    QTest::newRow("times, right end") << 6 << 86400.0 << 86430.0 << 39;
}

void TestPlotCanvas::edgeTickLabelsStayInThePicture()
{
    QFETCH(int, labelPos);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, left);
    PaintRecorder dev(400, 200);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(left, 5), QPoint(391, 180));
    canvas.labelPosX = labelPos;
    canvas.gpsWeek = 2100;
    const double xl[2] = { from, to }, yl[2] = { 0.0, 1.0 };
    canvas.SetLimits(xl, yl);
    double xt, yt;
    canvas.GetTickStep(xt, yt);
    QVERIFY(std::fmod(to, xt) == 0.0 && std::fmod(from, xt) == 0.0); // ticks at both ends
    QFont font("DejaVu Sans");
    font.setPointSize(8);
    {
        QPainter c(&dev);
        c.setFont(font);
        canvas.DrawTickLabels(c, xt, 0.0);
    }
    const QFontMetrics fm(font, &dev);
    QVERIFY(dev.texts.size() >= 3);
    for (int i = 0; i < dev.texts.size(); ++i) {
        const PaintRecorder::Text &t = dev.texts[i];
        const double w = fm.horizontalAdvance(t.text);
        QVERIFY2(t.pos.x() >= 0.0 && t.pos.x() + w <= 400.0,
                 qPrintable(QString("%1 at %2").arg(t.text).arg(t.pos.x())));
        if (labelPos != 1 || i == 0 || i == dev.texts.size() - 1) continue;
        QPoint p; // the labels between the ends centred on their ticks
        canvas.DataToPixel(t.text.toDouble(), 0.0, p);
        QVERIFY2(std::fabs(t.pos.x() + w / 2.0 - p.x()) <= 2.0, qPrintable(t.text));
    }
}

void TestPlotCanvas::insideTestAndLimits()
{
    PaintRecorder dev(200, 200);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(10, 20), QPoint(110, 120)); // 101 x 101
    const double xl[2] = { 0.0, 100.0 }, yl[2] = { 0.0, 100.0 };
    canvas.SetLimits(xl, yl);
    QCOMPARE(canvas.centerX, 50.0);
    QCOMPARE(canvas.scaleX, 1.0);

    // The first and last column count as inside; 0.1 px beyond does not.
    QPoint p;
    QCOMPARE(canvas.DataToPixel(0.0, 50.0, p), 1);
    QCOMPARE(p, QPoint(10, 70));
    QCOMPARE(canvas.DataToPixel(100.0, 0.0, p), 1);
    QCOMPARE(p, QPoint(110, 120));
    QCOMPARE(canvas.DataToPixel(-0.1, 50.0, p), 0);
    QCOMPARE(canvas.DataToPixel(100.1, 50.0, p), 0);
    QCOMPARE(canvas.DataToPixel(50.0, 100.09, p), 1);

    double x, y;
    canvas.PixelToData(QPoint(60, 70), x, y);
    QCOMPARE(x, 50.0);
    QCOMPARE(y, 50.0);
    double gx[2], gy[2];
    canvas.GetLimits(gx, gy);
    QCOMPARE(gx[0], 0.0);
    QCOMPARE(gx[1], 100.0);
    QCOMPARE(gy[0], 0.0);
    QCOMPARE(gy[1], 100.0);

    // An empty or reversed range leaves its axis alone.
    const double same[2] = { 5.0, 5.0 }, reversed[2] = { 9.0, 1.0 };
    canvas.SetLimits(same, reversed);
    QCOMPARE(canvas.centerX, 50.0);
    QCOMPARE(canvas.scaleY, 1.0);

    // A resize keeps the data span when asked to; the area never shrinks
    // below 10 x 10.
    canvas.SetArea(QPoint(10, 20), QPoint(210, 220));
    QCOMPARE(canvas.scaleX, 0.5);
    canvas.rescaleOnResize = 0;
    canvas.SetArea(QPoint(0, 0), QPoint(2, 2));
    QCOMPARE(canvas.areaWidth, 10);
    QCOMPARE(canvas.areaHeight, 10);
    QCOMPARE(canvas.scaleX, 0.5);

    // The right anchor stands 6 px left of the last column.
    canvas.SetArea(QPoint(0, 0), QPoint(100, 100));
    canvas.SetUnitsPerPixel(1.0, 1.0);
    canvas.SetRightAnchor(1000.0, 3.0);
    QCOMPARE(canvas.DataToPixel(1000.0, 3.0, p), 1);
    QCOMPARE(p.x(), 100 - 6);
    double ax, ay;
    canvas.GetRightAnchor(ax, ay);
    QCOMPARE(ax, 1000.0);
}

void TestPlotCanvas::unitsAreClamped()
{
    PaintRecorder dev(100, 100);
    PlotCanvas canvas(&dev);
    canvas.SetUnitsPerPixel(1e-9, 1e9);
    double sx, sy;
    canvas.GetUnitsPerPixel(sx, sy);
    QCOMPARE(sx, 2e-5);
    QCOMPARE(sy, 1e7);
    canvas.SetUnitsPerPixel(std::nan(""), 3.0);
    canvas.GetUnitsPerPixel(sx, sy);
    QCOMPARE(sx, 2e-5); // a non-number never sticks
    QCOMPARE(sy, 3.0);
}

/* Decimals follow the step (1, 2: none; 0.5, 0.1: one; 0.05, 0.01: two);
 * labels along an axis closer than 50 px come at every second tick while
 * the grid keeps every tick. */
void TestPlotCanvas::labelDecimalsAndEverySecondLabel()
{
    struct Case {
        double tick;
        QString sample;
    };
    for (const Case &k : { Case{ 1.0, "3" }, Case{ 2.0, "4" }, Case{ 0.5, "1.5" },
                           Case{ 0.1, "0.3" }, Case{ 0.05, "0.15" }, Case{ 0.01, "0.03" } }) {
        PaintRecorder dev(400, 400);
        PlotCanvas canvas(&dev);
        canvas.SetArea(QPoint(0, 0), QPoint(399, 399));
        const double xl[2] = { 0.0, 40 * k.tick }, yl[2] = { 0.0, 40 * k.tick };
        canvas.SetLimits(xl, yl);
        {
            QPainter c(&dev);
            canvas.DrawTickLabels(c, k.tick, k.tick);
        }
        QVERIFY2(dev.textList().contains(k.sample),
                 qPrintable(QString::number(k.tick) + ": " + dev.textList().mid(0, 8).join('|')));
    }

    PaintRecorder dev(400, 300);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(0, 0), QPoint(399, 299));
    canvas.gridY = 0;
    canvas.SetTickStep(10.0, 1000.0); // 10 px apart along x
    const double xl[2] = { 0.0, 399.0 }, yl[2] = { 0.0, 299.0 };
    canvas.SetLimits(xl, yl);
    {
        QPainter c(&dev);
        canvas.DrawAxes(c, 0, 1);
    }
    int vertical = 0;
    for (const QLineF &l : dev.lines) vertical += l.x1() == l.x2() && l.length() > 250;
    QCOMPARE(vertical, 40);                 // grid lines at 0, 10, ..., 390
    QVERIFY(dev.textList().contains("20")); // labels at 0, 20, 40 ...
    QVERIFY(!dev.textList().contains("10"));
    QVERIFY(!dev.textList().contains("30"));
}

/* Pixel polylines against the area (10,10)-(109,109): inside runs drawn
 * whole, crossings clipped to the edge in integer arithmetic, exactly
 * horizontal or vertical crossings never clipped. */
void TestPlotCanvas::polylineClipping_data()
{
    QTest::addColumn<QPolygon>("points");
    QTest::addColumn<QStringList>("drawn"); // "x,y x,y ..." per drawn piece, in order
    QTest::newRow("inside") << QPolygon({ QPoint(20, 20), QPoint(50, 60), QPoint(90, 30) })
                            << QStringList{ "20,20 50,60 90,30" };
    QTest::newRow("leaves and returns")
        << QPolygon(
               { QPoint(20, 20), QPoint(60, 60), QPoint(160, 50), QPoint(60, 80), QPoint(30, 90) })
        << QStringList{ "20,20 60,60", "60,60 109,55", "109,65 60,80", "60,80 30,90" };
    QTest::newRow("corner crossing only")
        << QPolygon(QVector<QPoint>{ QPoint(0, 50), QPoint(50, 0) })
        << QStringList{ "10,40 40,10" };
    QTest::newRow("corner miss") << QPolygon(QVector<QPoint>{ QPoint(0, 15), QPoint(15, 0) })
                                 << QStringList{};
    // Drawn up to its last inside point only (a run of one point).
    QTest::newRow("horizontal out")
        << QPolygon(QVector<QPoint>{ QPoint(50, 50), QPoint(200, 50) }) << QStringList{};
}

void TestPlotCanvas::polylineClipping()
{
    QFETCH(QPolygon, points);
    QFETCH(QStringList, drawn);
    PaintRecorder dev(200, 200);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(10, 10), QPoint(109, 109));
    {
        QPainter c(&dev);
        canvas.DrawPolylinePx(c, points.constData(), points.size(), Qt::black, 0);
    }
    QStringList got;
    const auto text = [](const QPolygonF &poly) {
        QStringList pts;
        for (const QPointF &p : poly) pts << QString("%1,%2").arg(p.x()).arg(p.y());
        return pts.join(' ');
    };
    // The recorder keeps lines and polylines apart: the pieces are
    // compared as a set.
    for (const QPolygonF &poly : dev.polylines) got << text(poly);
    for (const QLineF &l : dev.lines) got << text(QPolygonF(QVector<QPointF>{ l.p1(), l.p2() }));
    got.sort();
    drawn.sort();
    QCOMPARE(got, drawn);
}

void TestPlotCanvas::repeatedMarkIsPaintedOnce()
{
    PaintRecorder dev(100, 100);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(0, 0), QPoint(99, 99));
    {
        QPainter c(&dev);
        canvas.DrawMarkerPx(c, QPoint(50, 50), PlotCanvas::MarkRing, Qt::red, 6, 0);
        canvas.DrawMarkerPx(c, QPoint(50, 50), PlotCanvas::MarkRing, Qt::red, 6, 0);
        QCOMPARE(dev.ellipses.size(), 1);
        // A kind that draws nothing still replaces the remembered mark.
        canvas.DrawMarkerPx(c, QPoint(50, 50), 7, Qt::red, 6, 0);
        QCOMPARE(canvas.lastMarkKind, 7);
        canvas.DrawMarkerPx(c, QPoint(50, 50), PlotCanvas::MarkRing, Qt::red, 6, 0);
        QCOMPARE(dev.ellipses.size(), 2);
        // The ring is s + 1 wide at the corner p - s/2.
        QCOMPARE(dev.ellipses[0], QRectF(47, 47, 7, 7));
    }
}

void TestPlotCanvas::crowdedMarkerSeriesDrawsTheSamePicture()
{
    // Thousands of markers over a 60 x 40 area, so most pixels are hit
    // many times: runs of one colour, colours coming back, a translucent
    // colour, points outside the area. The series must paint what drawing
    // every marker one after the other (repeats at the same pixel aside)
    // paints.
    const int n = 6000;
    std::vector<double> x(n), y(n);
    std::vector<QColor> colors(n);
    const QColor palette[] = { Qt::red, Qt::blue, QColor(0, 160, 0, 120) };
    for (int i = 0; i < n; ++i) {
        x[i] = std::fmod(i * 7.3, 70.0) - 5.0;
        y[i] = std::fmod(i * 3.1, 46.0) - 3.0;
        colors[i] = palette[(i / 700) % 3];
    }
    for (const int kind : { int(PlotCanvas::MarkDot), int(PlotCanvas::MarkCross) }) {
        QImage series(80, 60, QImage::Format_RGB32), oneByOne(80, 60, QImage::Format_RGB32);
        for (QImage *image : { &series, &oneByOne }) {
            image->fill(Qt::white);
            PlotCanvas canvas(image);
            canvas.SetArea(QPoint(10, 10), QPoint(69, 49));
            double xl[] = { 0.0, 59.0 }, yl[] = { 0.0, 39.0 };
            canvas.SetLimits(xl, yl);
            QPainter c(image);
            if (image == &series) {
                canvas.DrawMarkerSeries(c, x.data(), y.data(), colors.data(), n, kind, 3, 0);
                continue;
            }
            QPoint prev(0, 0), p;
            for (int i = 0; i < n; ++i) {
                if (!canvas.DataToPixel(x[i], y[i], p) || p == prev) continue;
                canvas.DrawMarkerPx(c, p, kind, colors[i], 3, 0);
                prev = p;
            }
        }
        QVERIFY(series == oneByOne);
    }
}

void TestPlotCanvas::skyGridRadii()
{
    PaintRecorder dev(400, 400);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(0, 0), QPoint(399, 399));
    {
        QPainter c(&dev);
        canvas.DrawSkyGridPx(c, QPoint(200, 200), Qt::gray, Qt::black, Qt::white, 300);
    }
    QList<double> radii;
    for (const QRectF &r : dev.ellipses) {
        QCOMPARE(r.center(), QPointF(200, 200));
        radii << r.width() / 2.0;
    }
    QCOMPARE(radii, (QList<double>{ 150, 125, 100, 75, 50, 25 }));
    QCOMPARE(dev.lines.size(), 12);
    for (const QLineF &l : dev.lines) QVERIFY(std::fabs(l.length() - 150.0) <= 1.0);
    const QStringList texts = dev.textList();
    for (const char *label : { "N", "E", "S", "W", "30", "330", "15", "75" })
        QVERIFY2(texts.contains(label), label);
}

/* Points a drag or a far origin sends millions of pixels away are pinned,
 * so the integer clipping and the painter never see overflowing values. */
void TestPlotCanvas::hugeCoordinatesStayFinite()
{
    PaintRecorder dev(200, 200);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(0, 0), QPoint(199, 199));
    canvas.SetUnitsPerPixel(2e-5, 2e-5);
    const double x[3] = { -1e12, 0.0, 1e12 }, y[3] = { 1e12, 0.0, -1e12 };
    {
        QPainter c(&dev);
        canvas.DrawPolyline(c, x, y, 3, Qt::black, 0);
    }
    for (const QLineF &l : dev.lines) {
        for (const QPointF &p : { l.p1(), l.p2() }) {
            QVERIFY(p.x() >= 0 && p.x() <= 199);
            QVERIFY(p.y() >= 0 && p.y() <= 199);
        }
    }
    QVERIFY(!dev.lines.isEmpty());
}

namespace
{

// A day-like series over a small area: a slow curve with pixel-sized noise,
// so that many points share each column and pixel, leaving the area and
// coming back, with quality runs of a few hundred points.
// With a large jump, neighbours lie far apart up and down: the joins between
// columns run beyond the columns' own spans.
void denseSeries(int n, std::vector<double> &x, std::vector<double> &y, double jump = 3.0)
{
    x.resize(n);
    y.resize(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / n;
        x[i] = -5.0 + 130.0 * t + 0.7 * std::sin(i * 1.7);
        y[i] =
            35.0 + 40.0 * std::sin(t * 9.0) + jump * std::sin(i * 7.1) + 1.5 * std::cos(i * 0.37);
    }
}

// The picture's device: an image, or a pixmap as the plot window draws on.
QImage drawOn(bool pixmap, const std::function<void(QPaintDevice *, QPainter &)> &draw)
{
    const QSize size(140, 90);
    if (pixmap) {
        QPixmap pm(size);
        pm.fill(Qt::white);
        {
            QPainter c(&pm);
            draw(&pm, c);
        }
        return pm.toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter c(&image);
        draw(&image, c);
    }
    return image;
}

void setUpCanvas(PlotCanvas &canvas)
{
    canvas.SetArea(QPoint(10, 10), QPoint(119, 69));
    double xl[] = { 0.0, 109.0 }, yl[] = { 0.0, 59.0 };
    canvas.SetLimits(xl, yl);
}

// Whether two pictures differ only along a line of the colour line: a pixel
// of the line in one picture and not in the other has a pixel of the line in
// the other picture at most one pixel away (beside or diagonal), and every
// other pixel is the same in both. differing counts the pixels of the line
// in one picture only; where tells the first pixel that breaks the rule.
bool withinAPixelAlongLine(const QImage &a, const QImage &b, QRgb line, int *differing = nullptr,
                           QString *where = nullptr)
{
    if (a.size() != b.size()) return false;
    const auto lineNear = [line](const QImage &image, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (image.valid(x + dx, y + dy) && image.pixel(x + dx, y + dy) == line) return true;
            }
        }
        return false;
    };
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            if (pa == pb) continue;
            ++count;
            const bool ok = (pa == line && lineNear(b, x, y)) || (pb == line && lineNear(a, x, y));
            if (!ok) {
                if (where)
                    *where = QString("pixel %1,%2: %3 against %4")
                                 .arg(x)
                                 .arg(y)
                                 .arg(pa, 0, 16)
                                 .arg(pb, 0, 16);
                return false;
            }
        }
    }
    if (differing) *differing = count;
    return true;
}

} // namespace

/* Every mark kind and size, with the window's pen and a wide one, on an image
 * and on a pixmap, large marks cut by the image's edge: the series paints
 * what its markers drawn one by one paint. */
void TestPlotCanvas::markerSeriesOfEachKindDrawsTheSamePicture_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<bool>("pixmap");
    const struct {
        const char *name;
        int kind;
    } kinds[] = { { "dot", PlotCanvas::MarkDot },       { "ring", PlotCanvas::MarkRing },
                  { "square", PlotCanvas::MarkSquare }, { "cross", PlotCanvas::MarkCross },
                  { "plus", PlotCanvas::MarkPlus },     { "bar", PlotCanvas::MarkBar } };
    for (const auto &k : kinds) {
        for (const int size : { 0, 2, 5, 24, 70 }) {
            QTest::addRow("%s %d", k.name, size) << k.kind << size << 1 << false;
        }
        QTest::addRow("%s 2 pixmap", k.name) << k.kind << 2 << 1 << true;
        QTest::addRow("%s 4 wide pen", k.name) << k.kind << 4 << 3 << false;
    }
}

void TestPlotCanvas::markerSeriesOfEachKindDrawsTheSamePicture()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(int, penWidth);
    QFETCH(bool, pixmap);
    const int n = 5000;
    std::vector<double> x, y;
    denseSeries(n, x, y);
    const QColor palette[] = { Qt::red, Qt::blue, QColor(0, 160, 0), QColor(200, 0, 200, 90) };
    std::vector<uint8_t> index(n);
    for (int i = 0; i < n; ++i) index[i] = uint8_t((i / 300 + i / 1700) % 4);

    const auto prepare = [penWidth](QPainter &c) {
        QPen pen(Qt::black); // as the window's painter starts
        pen.setWidth(penWidth);
        c.setPen(pen);
        c.setBrush(QBrush(Qt::white));
    };
    const QImage series = drawOn(pixmap, [&](QPaintDevice *dev, QPainter &c) {
        prepare(c);
        PlotCanvas canvas(dev);
        setUpCanvas(canvas);
        std::vector<QPoint> p(n);
        std::vector<uint8_t> inside(n);
        canvas.DataToPixels(x.data(), y.data(), n, p.data(), inside.data());
        canvas.DrawMarkerSeriesPx(c, p.data(), inside.data(), index.data(), palette, n, kind, size,
                                  0);
        // What the painter and the repeat memory hold afterwards is what the
        // last marker leaves.
        canvas.DrawMarkerPx(c, QPoint(50, 40), PlotCanvas::MarkRing, Qt::gray, 9, 0);
        c.drawLine(0, 85, 139, 85);
    });
    const QImage oneByOne = drawOn(pixmap, [&](QPaintDevice *dev, QPainter &c) {
        prepare(c);
        PlotCanvas canvas(dev);
        setUpCanvas(canvas);
        QPoint prev(0, 0), p;
        for (int i = 0; i < n; ++i) {
            if (!canvas.DataToPixel(x[i], y[i], p) || p == prev) continue;
            canvas.DrawMarkerPx(c, p, kind, palette[index[i]], size, 0);
            prev = p;
        }
        canvas.DrawMarkerPx(c, QPoint(50, 40), PlotCanvas::MarkRing, Qt::gray, 9, 0);
        c.drawLine(0, 85, 139, 85);
    });
    QVERIFY(series == oneByOne);
}

/* A line through thousands of points, many in each pixel column, leaving
 * the area and coming back: solid and dotted, with the window's pen, a
 * cosmetic one and a wide one. The picture is that of a line through every
 * point (within a pixel along a thin solid line, which the canvas walks). */
void TestPlotCanvas::denseLineDrawsTheSamePicture_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<bool>("pixmap");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("jump");
    QTest::newRow("solid") << 0 << 1 << false << 20000 << 3.0;
    QTest::newRow("solid cosmetic") << 0 << 0 << false << 20000 << 3.0;
    QTest::newRow("solid pixmap") << 0 << 1 << true << 20000 << 3.0;
    QTest::newRow("solid wide") << 0 << 3 << false << 20000 << 3.0;
    QTest::newRow("solid sparse") << 0 << 1 << false << 150 << 3.0;
    QTest::newRow("solid, few per column, far jumps") << 0 << 1 << false << 400 << 25.0;
    QTest::newRow("cosmetic, far jumps") << 0 << 0 << false << 1500 << 25.0;
    QTest::newRow("dotted") << 1 << 1 << false << 20000 << 3.0;
    QTest::newRow("dash-dot") << 3 << 1 << false << 20000 << 3.0;
}

void TestPlotCanvas::denseLineDrawsTheSamePicture()
{
    QFETCH(int, style);
    QFETCH(int, penWidth);
    QFETCH(bool, pixmap);
    QFETCH(int, count);
    QFETCH(double, jump);
    std::vector<double> x, y;
    denseSeries(count, x, y, jump);
    const auto prepare = [penWidth](QPainter &c) {
        QPen pen(Qt::black);
        pen.setWidth(penWidth);
        c.setPen(pen);
    };
    const QImage fast = drawOn(pixmap, [&](QPaintDevice *dev, QPainter &c) {
        prepare(c);
        PlotCanvas canvas(dev);
        setUpCanvas(canvas);
        canvas.DrawPolyline(c, x.data(), y.data(), count, Qt::blue, style);
    });
    const QImage everyPoint = drawOn(pixmap, [&](QPaintDevice *dev, QPainter &c) {
        prepare(c);
        PlotCanvas canvas(dev);
        setUpCanvas(canvas);
        QVector<QPoint> ps;
        QPoint p;
        for (int i = 0; i < count; ++i) {
            canvas.DataToPixel(x[i], y[i], p);
            if (ps.isEmpty() || ps.last() != p) ps.append(p);
        }
        canvas.DrawPolylinePx(c, ps.constData(), ps.size(), Qt::blue, style);
    });
    // A thin solid line is walked by the canvas (a pixel's difference along
    // the line allowed); the painter draws every other line.
    if (style == 0 && penWidth <= 1) {
        QString where;
        QVERIFY2(withinAPixelAlongLine(fast, everyPoint, QColor(Qt::blue).rgb(), nullptr, &where),
                 qPrintable(where));
    } else {
        QVERIFY(fast == everyPoint);
    }
    // The line is there: blue pixels inside the area and none outside it.
    int blue = 0;
    for (int py = 0; py < fast.height(); ++py) {
        for (int px = 0; px < fast.width(); ++px) {
            if (fast.pixel(px, py) != QColor(Qt::blue).rgb()) continue;
            ++blue;
            QVERIFY(px >= 10 - penWidth && px <= 119 + penWidth);
        }
    }
    QVERIFY(blue > 100);
}

/* Many points at once give DataToPixel's pixels and inside results, and a
 * pixel is floor(f + 0.5) pinned to +-1e9 (half pixels, negative fractions,
 * not-a-number, infinities). */
void TestPlotCanvas::pixelsOfManyPoints()
{
    PaintRecorder dev(100, 50);
    PlotCanvas canvas(&dev);
    canvas.SetArea(QPoint(0, 0), QPoint(99, 49));
    canvas.SetCenter(0.0, 0.0);
    canvas.SetUnitsPerPixel(1.0, 1.0);
    // The area's centre pixel is (49.5, 24.5): x = v - 49.5 lands on pixel v.
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        double x, y;
        int px, py;
        bool inside;
    } rows[] = {
        { -49.5, 24.5, 0, 0, true },         // first column, top row
        { -49.0, 24.0, 1, 1, true },         // half pixel rounds up
        { -49.5 - 0.5, 0.0, 0, 25, false },  // -0.5 rounds to 0, but lies outside
        { -49.5 - 0.09, 0.0, 0, 25, true },  // within the 0.1 px tolerance
        { -49.5 - 1.7, 0.0, -2, 25, false }, // negative fraction
        { -49.5 - 1.5, 0.0, -1, 25, false }, // negative half
        { 49.5, -24.5, 99, 49, true },       // last column, bottom row
        { 49.7, 0.0, 99, 25, false },        // beyond the tolerance
        { 1e12, -1e12, 1000000000, 1000000000, false },
        { -1e12, 1e12, -1000000000, -1000000000, false },
        { nan, 0.0, -1000000000, 25, false },
        { inf, -inf, 1000000000, 1000000000, false },
        { 999999949.4, 0.0, 999999999, 25, false },
        { 999999950.6, 0.0, 1000000000, 25, false },
    };
    const int n = int(sizeof rows / sizeof rows[0]);
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = rows[i].x;
        y[i] = rows[i].y;
    }
    std::vector<QPoint> p(n);
    std::vector<uint8_t> inside(n);
    canvas.DataToPixels(x.data(), y.data(), n, p.data(), inside.data());
    for (int i = 0; i < n; ++i) {
        QPoint one;
        const int in = canvas.DataToPixel(x[i], y[i], one);
        QCOMPARE(p[i], one);
        QCOMPARE(int(inside[i]), in);
        QCOMPARE(p[i], QPoint(rows[i].px, rows[i].py));
        QCOMPARE(bool(in), rows[i].inside);
    }
}

/* A day of solutions as a ground track: thousands of points whose
 * successive segments cross each other all over the track, a spike far out,
 * a few long segments, lines in every direction, a slow wander, a track running over the area's
 * edge and one over an area a pixel larger than the picture (as the track's
 * is). The canvas walks a thin solid opaque line itself: its picture is the
 * painter's line through every point but for a pixel's difference along the
 * line, over what was drawn before, and the painter is left as its line
 * leaves it. Other pens, translucent colours and smoothing keep the
 * painter's picture exactly. Without the spike's point the picture is not
 * the same, so a point left out shows. */
void TestPlotCanvas::thinTrackWithinAPixelOfThePainter_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<bool>("pixmap");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<int>("cap");
    QTest::addColumn<bool>("exact");
    const int square = int(Qt::SquareCap), flat = int(Qt::FlatCap);
    QTest::newRow("scattered") << "cloud" << 1 << false << 255 << false << square << false;
    QTest::newRow("scattered, cosmetic pen")
        << "cloud" << 0 << false << 255 << false << square << false;
    QTest::newRow("scattered, pixmap") << "cloud" << 1 << true << 255 << false << square << false;
    QTest::newRow("few scattered points") << "few" << 1 << false << 255 << false << square << false;
    QTest::newRow("over the edge") << "edge" << 1 << false << 255 << false << square << false;
    QTest::newRow("every direction") << "star" << 1 << false << 255 << false << square << false;
    QTest::newRow("every direction, cosmetic pen")
        << "star" << 0 << false << 255 << false << square << false;
    QTest::newRow("wander") << "wander" << 1 << false << 255 << false << square << false;
    QTest::newRow("area past the picture")
        << "whole" << 1 << false << 255 << false << square << false;
    QTest::newRow("translucent") << "cloud" << 1 << false << 120 << false << square << true;
    QTest::newRow("smoothed") << "cloud" << 1 << false << 255 << true << square << true;
    QTest::newRow("flat cap") << "cloud" << 1 << false << 255 << false << flat << true;
    QTest::newRow("wide") << "cloud" << 2 << false << 255 << false << square << true;
}

void TestPlotCanvas::thinTrackWithinAPixelOfThePainter()
{
    QFETCH(QString, shape);
    QFETCH(int, penWidth);
    QFETCH(bool, pixmap);
    QFETCH(int, alpha);
    QFETCH(bool, smooth);
    QFETCH(int, cap);
    QFETCH(bool, exact);

    // The area (10, 10) .. (209, 149) of a 220 x 160 picture, one unit per
    // pixel, centre 0, 0; "whole" takes (0, 0) .. (220, 160).
    const QSize size(220, 160);
    const bool whole = shape == "whole";
    std::vector<double> x, y;
    std::mt19937 gen(7);
    std::normal_distribution<double> normal(0.0, 15.0);
    int spike = -1;
    if (shape == "cloud" || shape == "edge" || shape == "whole") {
        const double cx = shape == "edge" ? 95.0 : 0.0, cy = shape == "edge" ? -60.0 : 0.0;
        for (int i = 0; i < 20000; ++i) {
            x.push_back(cx + normal(gen));
            y.push_back(cy + normal(gen));
        }
        spike = 10000;
        x[spike] = cx - 62.0;
        y[spike] = cy + 57.0;
    } else if (shape == "few") {
        // Long segments that hardly cross: each one shows.
        std::normal_distribution<double> wide(0.0, 45.0);
        for (int i = 0; i < 300; ++i) {
            x.push_back(wide(gen));
            y.push_back(wide(gen));
        }
        spike = 150;
    } else if (shape == "star") {
        for (int a = 0; a < 720; ++a) {
            const double r = 40.0 + (a % 7) * 4.5, t = a * M_PI / 360.0;
            x.push_back(a % 2 ? r * std::cos(t) : 0.3 * (a % 5));
            y.push_back(a % 2 ? r * std::sin(t) : -0.2 * (a % 3));
        }
    } else {
        double px = -80.0, py = 0.0;
        std::normal_distribution<double> step(0.0, 1.3);
        for (int i = 0; i < 20000; ++i) {
            px = std::max(-99.0, std::min(99.0, px + 0.008 + step(gen)));
            py = std::max(-69.0, std::min(69.0, py + step(gen)));
            x.push_back(px);
            y.push_back(py);
        }
    }
    const int n = int(x.size());
    const QColor color(30, 60, 200, alpha);

    const auto draw = [&](bool everyPoint, int leaveOut) {
        const auto paint = [&](QPaintDevice *dev, QPainter &c) {
            PlotCanvas canvas(dev);
            if (whole) {
                canvas.SetArea(QPoint(0, 0), QPoint(size.width(), size.height()));
                canvas.SetCenter(0.0, 0.0);
                canvas.SetUnitsPerPixel(1.0, 1.0);
            } else {
                canvas.SetArea(QPoint(10, 10), QPoint(209, 149));
                canvas.SetCenter(0.0, 0.0);
                canvas.SetUnitsPerPixel(1.0, 1.0);
            }
            c.setRenderHint(QPainter::Antialiasing, smooth);
            // What the window drew before the line.
            c.fillRect(QRect(60, 40, 50, 30), QColor(250, 220, 120));
            for (int gx = 20; gx < 220; gx += 40) c.drawLine(gx, 0, gx, 159);
            QPen pen(Qt::black);
            pen.setWidth(penWidth);
            pen.setCapStyle(Qt::PenCapStyle(cap));
            c.setPen(pen);
            if (!everyPoint) {
                canvas.DrawPolyline(c, x.data(), y.data(), n, color, 0);
            } else {
                QVector<QPoint> ps;
                QPoint p;
                for (int i = 0; i < n; ++i) {
                    if (i == leaveOut) continue;
                    canvas.DataToPixel(x[i], y[i], p);
                    if (ps.isEmpty() || ps.last() != p) ps.append(p);
                }
                canvas.DrawPolylinePx(c, ps.constData(), ps.size(), color, 0);
            }
            // The painter as the line leaves it: the next line takes its pen.
            c.drawLine(0, 155, 219, 155);
            canvas.DrawMarkerPx(c, QPoint(30, 120), PlotCanvas::MarkRing, Qt::red, 9, 0);
        };
        QImage image;
        if (pixmap) {
            QPixmap pm(size);
            pm.fill(Qt::white);
            {
                QPainter c(&pm);
                paint(&pm, c);
            }
            image = pm.toImage();
        } else {
            image = QImage(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter c(&image);
            paint(&image, c);
        }
        return image.convertToFormat(QImage::Format_RGB32);
    };

    const QImage walked = draw(false, -1);
    const QImage painted = draw(true, -1);
    if (exact) {
        QVERIFY(walked == painted);
        return;
    }
    const QRgb line = color.rgb();
    int differing = 0, lineCount = 0;
    QString where;
    QVERIFY2(withinAPixelAlongLine(walked, painted, line, &differing, &where), qPrintable(where));
    for (int py = 0; py < painted.height(); ++py) {
        for (int px = 0; px < painted.width(); ++px) lineCount += painted.pixel(px, py) == line;
    }
    QVERIFY(lineCount > 400);
    qInfo("%d of %d line pixels differ", differing, lineCount);
    // The line pixels come from the points: leaving one out shows.
    if (spike >= 0) QVERIFY(!withinAPixelAlongLine(walked, draw(true, spike), line));
}

QTEST_MAIN(TestPlotCanvas)
#include "test_plot_canvas.moc"
