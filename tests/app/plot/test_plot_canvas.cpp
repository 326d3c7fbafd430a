/*
 * The plot canvas: data/pixel mapping, limits, unit clamps, automatic and
 * time tick steps with their labels, label decimals, integer clipping of
 * polylines, repeat suppression of marks (a crowded marker series gives the
 * picture of every marker drawn) and the sky grid's radii, drawn onto a
 * recording paint device or an image.
 */
#include "PaintRecorder.h"

#include "plot/PlotCanvas.h"

#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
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
    void insideTestAndLimits();
    void unitsAreClamped();
    void labelDecimalsAndEverySecondLabel();
    void polylineClipping_data();
    void polylineClipping();
    void repeatedMarkIsPaintedOnce();
    void crowdedMarkerSeriesDrawsTheSamePicture();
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

QTEST_MAIN(TestPlotCanvas)
#include "test_plot_canvas.moc"
