/*
 * Plot canvas: data-to-pixel mapping, tick steps, integer clipping and the
 * drawing operations of the plot window.
 */
#include "plot/PlotCanvas.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPolygon>
#include <QVector>
#include <QtMath>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "vazovo/vazovo.h"

namespace
{

constexpr double kMinScale = 2e-5;
constexpr double kMaxScale = 1e7;
constexpr double kInsideTolerance = 0.1; // pixels
constexpr int kMaxPolygonPoints = 30000;
// Lines of fewer points are left to the painter.
constexpr int kWalkMinPoints = 64;
// Pixels farther out than this are pinned: they are off every screen, and
// the integer clipping multiplies two coordinates in 64 bits.
constexpr double kPixelLimit = 1e9;
// Grid and label loops stop here whatever a fixed tick step asks for.
constexpr long kMaxTicks = 100000;
// Circles of a larger radius (pixels) run straight through any visible area.
constexpr double kMaxCircleRadius = 1e7;

// Tick steps of time axes, seconds: labels at least 60 pixels apart.
const double kTimeSteps[] = { 0.1,   0.2,   0.5,    1,      3,       6,       12,     30,
                              60,    300,   900,    1800,   3600,    7200,    10800,  21600,
                              43200, 86400, 172800, 604800, 1209600, 3024000, 6048000 };
constexpr double kTimeStepLast = 12096000.0;

// floor(f + 0.5) pinned to +-kPixelLimit (not a number: -kPixelLimit). The
// floor is taken by truncation and a step down for negative fractions: a
// day of samples converts millions of coordinates per redraw.
int toPixel(double f)
{
    const double g = f + 0.5;
    if (!(g >= -kPixelLimit)) return static_cast<int>(-kPixelLimit); // also not a number
    if (g >= kPixelLimit + 1.0) return static_cast<int>(kPixelLimit);
    const int t = static_cast<int>(g);
    return t > g ? t - 1 : t;
}

Qt::PenStyle lineStyle(int style)
{
    switch (style) {
    case 1: return Qt::DotLine;
    case 2: return Qt::DashLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

void setPen(QPainter &c, const QColor &color, Qt::PenStyle style)
{
    QPen pen = c.pen();
    pen.setColor(color);
    pen.setStyle(style);
    c.setPen(pen);
}

int textFlags(int ha, int va)
{
    int flags = 0;
    switch (ha) {
    case 0: flags |= Qt::AlignHCenter; break;
    case 1: flags |= Qt::AlignLeft; break;
    case 2: flags |= Qt::AlignRight; break;
    default: break;
    }
    switch (va) {
    case 0: flags |= Qt::AlignVCenter; break;
    case 1: flags |= Qt::AlignBottom; break;
    case 2: flags |= Qt::AlignTop; break;
    default: break;
    }
    return flags;
}

// Decimals of a tick label: none for steps of 1 or 2, one for 0.5 or 0.1 ...
int labelDecimals(double step)
{
    if (!(step > 0)) return 0;
    return std::max(0, static_cast<int>(0.9 - std::log10(step)));
}

} // namespace

PlotCanvas::PlotCanvas(QPaintDevice *device) : lastMarkColor(Qt::black), device(device)
{
    areaWidth = device ? device->width() : 0;
    areaHeight = device ? device->height() : 0;
    colors[0] = QColor(Qt::black);
    colors[1] = QColor(Qt::gray);
    colors[2] = QColor(Qt::black);
}

/* ---- mapping ------------------------------------------------------------ */

int PlotCanvas::DataToPixel(double x, double y, QPoint &p) const
{
    const double cx = areaX + (areaWidth - 1) / 2.0;
    const double cy = areaY + (areaHeight - 1) / 2.0;
    const double fx = (x - centerX) / scaleX + cx;
    const double fy = cy - (y - centerY) / scaleY;
    p = QPoint(toPixel(fx), toPixel(fy));
    return areaX - kInsideTolerance < fx && fx < areaX + areaWidth - 1 + kInsideTolerance &&
           areaY - kInsideTolerance < fy && fy < areaY + areaHeight - 1 + kInsideTolerance;
}

void PlotCanvas::DataToPixels(const double *x, const double *y, int n, QPoint *p,
                              uint8_t *inside) const
{
    const double cx = areaX + (areaWidth - 1) / 2.0;
    const double cy = areaY + (areaHeight - 1) / 2.0;
    const double x0 = areaX - kInsideTolerance, x1 = areaX + areaWidth - 1 + kInsideTolerance;
    const double y0 = areaY - kInsideTolerance, y1 = areaY + areaHeight - 1 + kInsideTolerance;
    for (int i = 0; i < n; ++i) {
        const double fx = (x[i] - centerX) / scaleX + cx;
        const double fy = cy - (y[i] - centerY) / scaleY;
        p[i] = QPoint(toPixel(fx), toPixel(fy));
        inside[i] = x0 < fx && fx < x1 && y0 < fy && fy < y1;
    }
}

void PlotCanvas::SeriesToPixels(const double *x, const double *y, int n, const QPoint *&p,
                                const uint8_t *&inside)
{
    n = std::max(n, 0);
    if (pixelBuffer.size() < size_t(n)) {
        pixelBuffer.resize(n);
        insideBuffer.resize(n);
    }
    DataToPixels(x, y, n, pixelBuffer.data(), insideBuffer.data());
    p = pixelBuffer.data();
    inside = insideBuffer.data();
}

void PlotCanvas::PixelToData(const QPoint &p, double &x, double &y) const
{
    x = (p.x() - areaX - (areaWidth - 1) / 2.0) * scaleX + centerX;
    y = centerY - (p.y() - areaY - (areaHeight - 1) / 2.0) * scaleY;
}

void PlotCanvas::SetCenter(double x, double y)
{
    centerX = x;
    centerY = y;
}

void PlotCanvas::GetCenter(double &x, double &y) const
{
    x = centerX;
    y = centerY;
}

void PlotCanvas::SetUnitsPerPixel(double sx, double sy)
{
    // A value that is not a number would stick: it becomes the smallest scale.
    scaleX = sx == sx ? std::min(std::max(sx, kMinScale), kMaxScale) : kMinScale;
    scaleY = sy == sy ? std::min(std::max(sy, kMinScale), kMaxScale) : kMinScale;
}

void PlotCanvas::GetUnitsPerPixel(double &sx, double &sy) const
{
    sx = scaleX;
    sy = scaleY;
}

void PlotCanvas::SetTickStep(double xt, double yt)
{
    tickX = xt;
    tickY = yt;
}

void PlotCanvas::GetTickStep(double &xt, double &yt) const
{
    if (tickX > 0.0) {
        xt = tickX;
    } else if (labelPosX == 5 || labelPosX == 6) {
        xt = kTimeStepLast;
        for (double step : kTimeSteps) {
            if (step >= 60.0 * scaleX) {
                xt = step;
                break;
            }
        }
    } else {
        xt = NiceTickStep(scaleX);
    }
    yt = tickY > 0.0 ? tickY : NiceTickStep(scaleY);
}

double PlotCanvas::NiceTickStep(double scale)
{
    const double v = 30.0 * scale;
    if (!(v > 0.0) || std::isinf(v)) return 10.0;
    const double m = std::pow(10.0, std::floor(std::log10(v)));
    for (double f : { 1.0, 2.0, 5.0, 10.0 }) {
        if (f * m >= v) return f * m;
    }
    return 10.0;
}

void PlotCanvas::SetLimits(const double *xl, const double *yl)
{
    if (xl[0] < xl[1] && areaWidth > 1) {
        centerX = (xl[0] + xl[1]) / 2.0;
        scaleX = (xl[1] - xl[0]) / (areaWidth - 1);
    }
    if (yl[0] < yl[1] && areaHeight > 1) {
        centerY = (yl[0] + yl[1]) / 2.0;
        scaleY = (yl[1] - yl[0]) / (areaHeight - 1);
    }
}

void PlotCanvas::GetLimits(double *xl, double *yl) const
{
    double y;
    PixelToData(QPoint(areaX, areaY), xl[0], y);
    PixelToData(QPoint(areaX + areaWidth - 1, areaY), xl[1], y);
    double x;
    PixelToData(QPoint(areaX, areaY + areaHeight - 1), x, yl[0]);
    PixelToData(QPoint(areaX, areaY), x, yl[1]);
}

void PlotCanvas::SetArea(const QPoint &p1, const QPoint &p2)
{
    const int w = std::max(p2.x() - p1.x() + 1, 10);
    const int h = std::max(p2.y() - p1.y() + 1, 10);
    if (rescaleOnResize) {
        // The same data span fills the new area.
        if (areaWidth > 1) scaleX = scaleX * (areaWidth - 1) / (w - 1);
        if (areaHeight > 1) scaleY = scaleY * (areaHeight - 1) / (h - 1);
    }
    areaX = p1.x();
    areaY = p1.y();
    areaWidth = w;
    areaHeight = h;
}

void PlotCanvas::GetArea(QPoint &p1, QPoint &p2) const
{
    p1 = QPoint(areaX, areaY);
    p2 = QPoint(areaX + areaWidth - 1, areaY + areaHeight - 1);
}

void PlotCanvas::SetRightAnchor(double x, double y)
{
    // The anchored value stands 6 pixels left of the last column.
    centerY = y;
    centerX = x - (areaWidth - 13) * scaleX / 2.0;
}

void PlotCanvas::GetRightAnchor(double &x, double &y) const
{
    x = centerX + (areaWidth - 13) * scaleX / 2.0;
    y = centerY;
}

/* ---- clipping ----------------------------------------------------------- */

int PlotCanvas::EdgeCode(const QPoint &p) const
{
    int code = 0;
    if (p.x() < areaX)
        code += 1;
    else if (p.x() > areaX + areaWidth - 1)
        code += 2;
    if (p.y() < areaY)
        code += 4;
    else if (p.y() > areaY + areaHeight - 1)
        code += 8;
    return code;
}

int PlotCanvas::ClipToEdge(QPoint &p, int code, const QPoint &q) const
{
    const qint64 px = p.x(), py = p.y();
    const qint64 dx = q.x() - px, dy = q.y() - py;
    if (dx == 0 || dy == 0) return 0;
    const qint64 left = areaX, right = areaX + areaWidth - 1;
    const qint64 top = areaY, bottom = areaY + areaHeight - 1;
    for (int bit : { 1, 2 }) {
        if (!(code & bit)) continue;
        const qint64 edge = bit == 1 ? left : right;
        const qint64 y = py + (edge - px) * dy / dx;
        if (top <= y && y <= bottom) {
            p = QPoint(static_cast<int>(edge), static_cast<int>(y));
            return 1;
        }
    }
    for (int bit : { 4, 8 }) {
        if (!(code & bit)) continue;
        const qint64 edge = bit == 4 ? top : bottom;
        const qint64 x = px + (edge - py) * dx / dy;
        if (left <= x && x <= right) {
            p = QPoint(static_cast<int>(x), static_cast<int>(edge));
            return 1;
        }
    }
    return 0;
}

void PlotCanvas::RotatePoints(const QPoint *ps, int n, const QPoint &p, int angle, QPoint *out)
{
    const double a = angle * M_PI / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < n; ++i) {
        const double x = ps[i].x(), y = ps[i].y();
        out[i] = QPoint(p.x() + static_cast<int>(std::floor(x * ca - y * sa + 0.5)),
                        p.y() - static_cast<int>(std::floor(y * ca + x * sa + 0.5)));
    }
}

/* ---- axes --------------------------------------------------------------- */

void PlotCanvas::DrawAxes(QPainter &c, int titles, int labels)
{
    double xt, yt;
    GetTickStep(xt, yt);
    setPen(c, colors[0], c.pen().style());
    c.setBrush(QBrush(colors[0]));
    DrawGridLines(c, xt, yt);
    // Labels that run along their axis get every second tick.
    if (xt / scaleX < 50.0 && labelPosX <= 2) xt *= 2.0;
    if (yt / scaleY < 50.0 && labelPosY >= 3) yt *= 2.0;
    if (labels) DrawTickLabels(c, xt, yt);
    DrawFrame(c);
    if (titles) DrawTitles(c);
}

void PlotCanvas::DrawGridLines(QPainter &c, double xt, double yt)
{
    double xl[2], yl[2];
    GetLimits(xl, yl);
    c.setBrush(Qt::NoBrush);
    const int x0 = areaX, x1 = areaX + areaWidth - 1;
    const int y0 = areaY, y1 = areaY + areaHeight - 1;
    QPoint p;
    if (gridX && xt > 0.0) {
        long k = 0;
        for (double i = std::ceil(xl[0] / xt); i * xt <= xl[1] && k < kMaxTicks; i += 1.0, ++k) {
            DataToPixel(i * xt, 0.0, p);
            setPen(c, colors[1], i == 0.0 ? Qt::SolidLine : Qt::DotLine);
            c.drawLine(p.x(), y0, p.x(), y1);
        }
    }
    if (gridY && yt > 0.0) {
        long k = 0;
        for (double i = std::ceil(yl[0] / yt); i * yt <= yl[1] && k < kMaxTicks; i += 1.0, ++k) {
            DataToPixel(0.0, i * yt, p);
            setPen(c, colors[1], i == 0.0 ? Qt::SolidLine : Qt::DotLine);
            c.drawLine(x0, p.y(), x1, p.y());
        }
    }
    if (DataToPixel(0.0, 0.0, p)) DrawMarkerPx(c, p, MarkDot, colors[1], 6, 0);
}

void PlotCanvas::DrawRangeCircles(QPainter &c, int labels)
{
    double xt, yt, xl[2], yl[2];
    GetTickStep(xt, yt);
    GetLimits(xl, yl);
    double dmin = 1e99, dmax = 0.0;
    for (double x : { xl[0], xl[1] }) {
        for (double y : { yl[0], yl[1] }) {
            const double d = std::sqrt(x * x + y * y);
            dmin = std::min(dmin, d);
            dmax = std::max(dmax, d);
        }
    }
    const bool xHasZero = xl[0] <= 0.0 && 0.0 <= xl[1];
    const bool yHasZero = yl[0] <= 0.0 && 0.0 <= yl[1];
    double k0;
    if (xHasZero && yHasZero)
        k0 = 0.0;
    else if (xHasZero)
        k0 = yl[1] >= 0.0 ? std::floor(yl[0] / xt) : std::floor(-yl[1] / xt);
    else if (yHasZero)
        k0 = xl[1] < 0.0 ? std::floor(-xl[1] / xt) : std::floor(xl[0] / xt);
    else
        k0 = std::floor(dmin / xt);
    const double k1 = std::ceil(dmax / xt);

    QPoint o;
    const bool inside = DataToPixel(0.0, 0.0, o);
    setPen(c, colors[1], Qt::DotLine);
    c.setBrush(Qt::NoBrush);
    long n = 0;
    for (double k = k0; k <= k1 && n < kMaxTicks; k += 1.0, ++n) {
        const double rx = std::trunc(k * xt / scaleX + 0.5);
        const double ry = std::trunc(k * xt / scaleY + 0.5);
        if (rx > kMaxCircleRadius || ry > kMaxCircleRadius) continue;
        c.drawEllipse(o, static_cast<int>(rx), static_cast<int>(ry));
    }
    setPen(c, colors[1], Qt::SolidLine);
    c.drawLine(o.x(), areaY, o.x(), areaY + areaHeight - 1);
    c.drawLine(areaX, o.y(), areaX + areaWidth - 1, o.y());
    if (inside) DrawMarkerPx(c, o, MarkDot, colors[1], 6, 0);
    if (labels) {
        if (xt / scaleX < 50.0) xt *= 2.0;
        if (yt / scaleY < 50.0) yt *= 2.0;
        DrawTickLabels(c, xt, yt);
    }
    DrawFrame(c);
}

void PlotCanvas::DrawTickLabels(QPainter &c, double xt, double yt)
{
    double xl[2], yl[2];
    GetLimits(xl, yl);
    const QColor color = colors[2];
    QPoint p;
    if (labelPosX != 0 && labelPosX != 5 && xt > 0.0) {
        const int dx = labelDecimals(xt);
        long k = 0;
        for (double i = std::ceil(xl[0] / xt); i * xt <= xl[1] && k < kMaxTicks; i += 1.0, ++k) {
            const double x = i * xt;
            if (labelPosX == 7) {
                if (i == 0.0) continue;
                DataToPixel(x, 0.0, p);
                DrawStringPx(c, p, QString::number(x, 'f', dx), color, 0, 2, 0);
                continue;
            }
            DataToPixel(x, yl[0], p);
            switch (labelPosX) {
            case 1:
                p.ry() -= 1;
                DrawLabelUnder(c, p, QString::number(x, 'f', dx), color);
                break;
            case 2: DrawStringPx(c, p, QString::number(x, 'f', dx), color, 0, 1, 0); break;
            case 3: DrawStringPx(c, p, QString::number(x, 'f', dx), color, 2, 0, 90); break;
            case 4: DrawStringPx(c, p, QString::number(x, 'f', dx), color, 1, 0, 90); break;
            case 6: {
                char text[64];
                etimetostr(gpsweektoetime(gpsWeek, x), text, 1);
                const int from = xt < 86400.0 ? 11 : xt < 2592000.0 ? 5 : 2;
                const int len = xt < 1.0 ? 10 : xt < 60.0 ? 8 : 5;
                DrawLabelUnder(c, p, QString::fromLatin1(text).mid(from, len), color);
                break;
            }
            default: break;
            }
        }
    }
    if (labelPosY >= 1 && labelPosY <= 4 && yt > 0.0) {
        const int dy = labelDecimals(yt);
        long k = 0;
        for (double i = std::ceil(yl[0] / yt); i * yt <= yl[1] && k < kMaxTicks; i += 1.0, ++k) {
            const QString text = QString::number(i * yt, 'f', dy);
            DataToPixel(xl[0], i * yt, p);
            switch (labelPosY) {
            case 1: DrawStringPx(c, p, text, color, 2, 0, 0); break;
            case 2: DrawStringPx(c, p, text, color, 1, 0, 0); break;
            case 3: DrawStringPx(c, p, text, color, 0, 1, 90); break;
            case 4: DrawStringPx(c, p, text, color, 0, 2, 90); break;
            default: break;
            }
        }
    } else if (labelPosY == 7 && yt > 0.0) {
        const int dy = labelDecimals(yt);
        long k = 0;
        for (double i = std::ceil(yl[0] / yt); i * yt <= yl[1] && k < kMaxTicks; i += 1.0, ++k) {
            if (i == 0.0) continue;
            DataToPixel(0.0, i * yt, p);
            p.rx() += 2;
            DrawStringPx(c, p, QString::number(i * yt, 'f', dy), color, 1, 0, 0);
        }
    }
}

void PlotCanvas::DrawFrame(QPainter &c)
{
    if (!frameOn) return;
    setPen(c, colors[1], Qt::SolidLine);
    c.setBrush(Qt::NoBrush);
    c.drawRect(areaX, areaY, areaWidth - 1, areaHeight - 1);
}

void PlotCanvas::DrawTitles(QPainter &c)
{
    if (!titleX.isEmpty()) {
        const QPoint p(areaX + areaWidth / 2, areaY + areaHeight + 2 + (labelPosX % 2 ? 8 : 0));
        DrawStringPx(c, p, titleX, colors[2], 0, 2, 0);
    }
    if (!titleY.isEmpty()) {
        const QPoint p(labelPosY % 2 ? areaX - 20 : areaX - 2, areaY + areaHeight / 2);
        DrawStringPx(c, p, titleY, colors[2], 0, 1, 90);
    }
    if (!title.isEmpty()) {
        DrawStringPx(c, QPoint(areaX + areaWidth / 2, areaY - 1), title, colors[2], 0, 1, 0);
    }
}

/* ---- marks -------------------------------------------------------------- */

void PlotCanvas::DrawMarkerPx(QPainter &c, const QPoint &p, int kind, const QColor &color, int size,
                              int angle)
{
    if (p == lastMarkPos && kind == lastMarkKind && color == lastMarkColor &&
        size == lastMarkSize && angle == lastMarkAngle)
        return;
    lastMarkPos = p;
    lastMarkKind = kind;
    lastMarkColor = color;
    lastMarkSize = size;
    lastMarkAngle = angle;

    const int s = std::max(size, 1);
    const int h = s / 2;
    const QPoint corner(p.x() - h, p.y() - h);
    setPen(c, color, Qt::SolidLine);
    c.setBrush(kind == MarkDot ? QBrush(color) : QBrush(Qt::NoBrush));

    QPoint local[7];
    int n = 0;
    switch (kind) {
    case MarkDot:
    case MarkRing: c.drawEllipse(corner.x(), corner.y(), s + 1, s + 1); return;
    case MarkSquare: c.drawRect(corner.x(), corner.y(), s + 1, s + 1); return;
    case MarkCross:
        c.drawLine(corner, QPoint(corner.x() + s + 1, corner.y() + s + 1));
        c.drawLine(QPoint(corner.x(), corner.y() + s + 1), QPoint(corner.x() + s + 1, corner.y()));
        return;
    case MarkPlus:
        c.drawLine(QPoint(corner.x(), p.y()), QPoint(corner.x() + s + 1, p.y()));
        c.drawLine(QPoint(p.x(), corner.y() + s + 1), QPoint(p.x(), corner.y()));
        return;
    case MarkBar:
        local[0] = QPoint(-h, 0);
        local[1] = QPoint(h, 0);
        n = 2;
        break;
    case MarkArrow: {
        const QPoint pts[] = {
            { -h, 0 }, { h, 0 }, { h - 7, 2 }, { h, 0 }, { h - 7, -2 }, { h, 0 }
        };
        std::copy(pts, pts + 6, local);
        n = 6;
        break;
    }
    case MarkErrorH: {
        const QPoint pts[] = { { -h, -5 }, { -h, 5 }, { -h, 0 }, { h, 0 }, { h, -5 }, { h, 5 } };
        std::copy(pts, pts + 6, local);
        n = 6;
        break;
    }
    case MarkErrorV: {
        const QPoint pts[] = { { -5, -h }, { 5, -h }, { 0, -h }, { 0, h }, { -5, h }, { 5, h } };
        std::copy(pts, pts + 6, local);
        n = 6;
        break;
    }
    case MarkNorth: {
        const QPoint pts[] = { { 3 * s / 40, 0 },           { -4 * s / 40, 5 * s / 40 },
                               { 0, 20 * s / 40 },          { 0, -20 * s / 40 },
                               { 0, -10 * s / 40 },         { -8 * s / 40, -10 * s / 40 },
                               { 8 * s / 40, -10 * s / 40 } };
        std::copy(pts, pts + 7, local);
        n = 7;
        QPoint letter;
        const QPoint at(0, h + 12);
        RotatePoints(&at, 1, p, angle, &letter);
        DrawStringPx(c, letter, "N", color, 0, 0, angle);
        break;
    }
    default: return;
    }
    QPoint placed[7];
    RotatePoints(local, n, p, angle, placed);
    DrawPolylinePx(c, placed, n, color, 0);
}

void PlotCanvas::DrawMarkerHaloPx(QPainter &c, const QPoint &p, int kind, const QColor &color,
                                  const QColor &outline, int size, int angle)
{
    DrawMarkerPx(c, QPoint(p.x() - 1, p.y()), kind, outline, size, angle);
    DrawMarkerPx(c, QPoint(p.x() + 1, p.y()), kind, outline, size, angle);
    DrawMarkerPx(c, QPoint(p.x(), p.y() - 1), kind, outline, size, angle);
    DrawMarkerPx(c, QPoint(p.x(), p.y() + 1), kind, outline, size, angle);
    DrawMarkerPx(c, p, kind, color, size, angle);
}

void PlotCanvas::DrawMarker(QPainter &c, double x, double y, int kind, const QColor &color,
                            int size, int angle)
{
    QPoint p;
    if (DataToPixel(x, y, p)) DrawMarkerPx(c, p, kind, color, size, angle);
}

namespace
{

// The pixels one opaque marker paints, as bits over rows around its centre.
struct MarkStamp {
    int radius = 0; // rows and bits run from -radius to radius
    std::vector<quint64> rows;
};

// Painted as one marker with the painter's pen on a clear image; false when
// the mark is not a whole-pixel shape that moves with its centre (partly
// covered pixels, too large, a kind drawn through the area's clipping).
bool makeStamp(const QPainter &c, int kind, int size, const QColor &color, MarkStamp &stamp)
{
    switch (kind) {
    case PlotCanvas::MarkDot:
    case PlotCanvas::MarkRing:
    case PlotCanvas::MarkSquare:
    case PlotCanvas::MarkCross:
    case PlotCanvas::MarkPlus: break;
    default: return false;
    }
    const int r = std::max(size, 1) + 3;
    if (2 * r + 1 > 64) return false;
    QImage image(2 * r + 1, 2 * r + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter sp(&image);
        sp.setRenderHints(c.renderHints());
        sp.setPen(c.pen());
        sp.setBrush(c.brush());
        PlotCanvas canvas(&image);
        canvas.DrawMarkerPx(sp, QPoint(r, r), kind, color, size, 0);
    }
    stamp.radius = r;
    stamp.rows.assign(2 * r + 1, 0);
    for (int y = 0; y <= 2 * r; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x <= 2 * r; ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha == 0) continue;
            if (alpha != 255 || x == 0 || y == 0 || x == 2 * r || y == 2 * r) return false;
            stamp.rows[y] |= quint64(1) << x;
        }
    }
    return true;
}

// Fills the set bits of rows y0..y1, words w0..w1 of a bit map (bit b of
// word w in row y is the pixel (left + 64 w + b, top + y)) with color, as
// horizontal spans without pen, and clears those words. The painter keeps
// its pen and brush.
void fillBits(QPainter &c, const QColor &color, quint64 *bits, int words, int left, int top, int y0,
              int y1, int w0, int w1, QVector<QRect> &spans)
{
    spans.clear();
    for (int y = y0; y <= y1; ++y) {
        quint64 *row = &bits[size_t(y) * words];
        int from = -1;
        for (int w = w0; w <= w1; ++w) {
            const quint64 word = row[w];
            row[w] = 0;
            int pos = 0;
            while (pos < 64) {
                const quint64 rest = (from < 0 ? word : ~word) >> pos;
                if (!rest) break;
                pos += __builtin_ctzll(rest);
                if (from < 0) {
                    from = w * 64 + pos;
                } else {
                    spans.append(QRect(left + from, top + y, w * 64 + pos - from, 1));
                    from = -1;
                }
            }
        }
        if (from >= 0) spans.append(QRect(left + from, top + y, (w1 + 1) * 64 - from, 1));
    }
    if (spans.isEmpty()) return;
    const QPen pen = c.pen();
    const QBrush brush = c.brush();
    c.setPen(Qt::NoPen);
    c.setBrush(color);
    c.drawRects(spans.constData(), spans.size());
    c.setPen(pen);
    c.setBrush(brush);
}

// Pixels painted by the markers of one colour run, as bits over the area
// widened by the stamp; drawn as horizontal spans when the colour changes.
class InkMap
{
public:
    InkMap(int left, int top, int width, int height)
        : left(left), top(top), width(width), height(height), words((width + 63) / 64),
          bits(size_t(words) * size_t(height), 0)
    {
    }

    // false when the stamp does not fit (the marker is then drawn alone).
    bool add(const QPoint &p, const MarkStamp &stamp)
    {
        const int x = p.x() - stamp.radius - left, y = p.y() - stamp.radius - top;
        const int span = 2 * stamp.radius + 1;
        if (x < 0 || y < 0 || x + span > width || y + span > height) return false;
        const int word = x / 64, shift = x % 64;
        for (int k = 0; k < span; ++k) {
            const quint64 row = stamp.rows[k];
            if (!row) continue;
            quint64 *w = &bits[size_t(y + k) * words + word];
            w[0] |= row << shift;
            if (shift && word + 1 < words) w[1] |= row >> (64 - shift);
        }
        if (empty) {
            x0 = x;
            x1 = x + span - 1;
            y0 = y;
            y1 = y + span - 1;
            empty = false;
        } else {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + span - 1);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y + span - 1);
        }
        return true;
    }

    // Fills the marked pixels with color and clears the map.
    void flush(QPainter &c, const QColor &color)
    {
        if (empty) return;
        fillBits(c, color, bits.data(), words, left, top, y0, y1, x0 / 64, x1 / 64, spans);
        empty = true;
    }

private:
    int left, top, width, height, words;
    std::vector<quint64> bits;
    QVector<QRect> spans;
    bool empty = true;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The pixels of a thin line over the canvas area, as bits (kept by the
// canvas between drawings), filled at once as spans of the line's colour.
// A segment takes one pixel in each column it spans (in each row when it is
// steeper than 45 degrees), both ends included, as the raster engine's thin
// pen steps: the other coordinate runs in 16.16 fixed point from the start
// pixel, half a step on where it grows.
class LineInk
{
public:
    LineInk(std::vector<quint64> &store, int left, int top, int width, int height)
        : bits(store), left(left), top(top), width(width), height(height), words((width + 63) / 64)
    {
        const size_t size = size_t(words) * size_t(height);
        if (bits.size() < size) bits.assign(size, 0); // cleared again by each fill
    }

    void segment(const QPoint &a, const QPoint &b)
    {
        int ax = a.x() - left, ay = a.y() - top, bx = b.x() - left, by = b.y() - top;
        // Runs and clipped pieces lie in the area: anything else is not drawn.
        if (ax < 0 || bx < 0 || ay < 0 || by < 0 || ax >= width || bx >= width || ay >= height ||
            by >= height)
            return;
        touch(ax, ay);
        touch(bx, by);
        if (std::abs(bx - ax) < std::abs(by - ay)) {
            if (by < ay) {
                std::swap(ax, bx);
                std::swap(ay, by);
            }
            const int inc = int((qint64(bx - ax) * 65536) / (by - ay));
            int x = ax * 65536 + (inc > 0 ? inc / 2 : 0);
            for (int y = ay; y <= by; ++y, x += inc) mark(x >> 16, y);
        } else {
            if (bx < ax) {
                std::swap(ax, bx);
                std::swap(ay, by);
            }
            if (bx == ax) {
                mark(ax, ay);
                return;
            }
            const int inc = int((qint64(by - ay) * 65536) / (bx - ax));
            int y = ay * 65536 + (inc > 0 ? inc / 2 : 0);
            for (int x = ax; x <= bx; ++x, y += inc) mark(x, y >> 16);
        }
    }

    void fill(QPainter &c, const QColor &color, QVector<QRect> &spans)
    {
        if (y1 < y0) return;
        fillBits(c, color, bits.data(), words, left, top, y0, y1, x0 / 64, x1 / 64, spans);
        y0 = INT_MAX;
        y1 = INT_MIN;
    }

private:
    void touch(int x, int y)
    {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }

    void mark(int x, int y) { bits[size_t(y) * words + size_t(x >> 6)] |= quint64(1) << (x & 63); }

    std::vector<quint64> &bits;
    int left, top, width, height, words;
    int x0 = INT_MAX, x1 = INT_MIN, y0 = INT_MAX, y1 = INT_MIN;
};

} // namespace

template <class ColorOf>
void PlotCanvas::markerSeries(QPainter &c, const QPoint *p, const uint8_t *inside, int n,
                              ColorOf colorOf, int kind, int size, int angle)
{
    // A day of solutions puts hundreds of markers on each pixel. Markers of
    // one opaque colour drawn one after another paint the union of their
    // pixels whatever their order: their stamps are gathered and filled at
    // once when the colour changes. Otherwise (a translucent colour, another
    // composition, a transformed or smoothing painter, a mark that is not a
    // plain pixel shape) an opaque marker drawn where the same marker already
    // stands, with only markers of its colour drawn since, changes no pixel
    // and is left out; the rest are drawn one by one.
    const bool plain = c.compositionMode() == QPainter::CompositionMode_SourceOver &&
                       c.opacity() == 1.0 && c.transform().isIdentity() && !c.hasClipping() &&
                       c.device() && !c.testRenderHint(QPainter::Antialiasing) && angle == 0;
    MarkStamp stamp;
    bool stamping = false;
    if (plain && n > 64) {
        for (int i = 0; i < n; ++i) {
            if (!inside[i]) continue;
            const QColor first = colorOf(i);
            stamping =
                makeStamp(c, kind, size, QColor(first.red(), first.green(), first.blue()), stamp);
            break;
        }
    }
    // The map covers the area and the stamps around it within the device:
    // a mark cut by the device's edge is drawn alone, the cut may move its
    // other pixels.
    QRect inkRect;
    if (stamping) {
        const int r = stamp.radius;
        inkRect = QRect(areaX - 2 - r, areaY - 2 - r, areaWidth + 4 + 2 * r, areaHeight + 4 + 2 * r)
                      .intersected(QRect(0, 0, c.device()->width(), c.device()->height()));
    }
    InkMap ink(inkRect.x(), inkRect.y(), std::max(inkRect.width(), 0),
               std::max(inkRect.height(), 0));

    const int left = areaX - 2, top = areaY - 2;
    const int width = std::max(areaWidth + 4, 0), height = std::max(areaHeight + 4, 0);
    const bool sparing = c.compositionMode() == QPainter::CompositionMode_SourceOver && width > 0 &&
                         height > 0 && n > width;
    // Taken only when a marker is drawn alone, cleared only when written.
    std::vector<quint64> taken;
    bool takenDirty = false;
    QColor run;
    bool opaqueRun = false;
    int last = -1;
    QPoint prev(0, 0);
    for (int i = 0; i < n; ++i) {
        if (!inside[i] || p[i] == prev) continue;
        prev = p[i];
        const QColor color = colorOf(i);
        if (color != run || last < 0) {
            if (opaqueRun) ink.flush(c, run);
            if (takenDirty) std::fill(taken.begin(), taken.end(), 0);
            takenDirty = false;
            run = color;
            opaqueRun = stamping && color.alpha() == 255;
        }
        last = i;
        if (opaqueRun && ink.add(p[i], stamp)) continue;
        if (sparing) {
            const int px = p[i].x() - left, py = p[i].y() - top;
            if (run.alpha() == 255 && px >= 0 && px < width && py >= 0 && py < height) {
                if (taken.empty()) taken.assign((size_t(width) * size_t(height) + 63) / 64, 0);
                takenDirty = true;
                const size_t bit = size_t(py) * size_t(width) + size_t(px);
                quint64 &word = taken[bit / 64];
                const quint64 mask = quint64(1) << (bit % 64);
                if (word & mask) continue;
                word |= mask;
            }
        }
        DrawMarkerPx(c, p[i], kind, color, size, angle);
    }
    if (opaqueRun) ink.flush(c, run);
    if (stamping && last >= 0) {
        // The painter and the repeat memory as the last marker leaves them.
        const QColor color = colorOf(last);
        setPen(c, color, Qt::SolidLine);
        c.setBrush(kind == MarkDot ? QBrush(color) : QBrush(Qt::NoBrush));
        lastMarkPos = p[last];
        lastMarkKind = kind;
        lastMarkColor = color;
        lastMarkSize = size;
        lastMarkAngle = angle;
    }
}

void PlotCanvas::DrawMarkerSeries(QPainter &c, const double *x, const double *y,
                                  const QColor *colors, int n, int kind, int size, int angle)
{
    if (n <= 0) return;
    std::vector<QPoint> p(n);
    std::vector<uint8_t> inside(n);
    DataToPixels(x, y, n, p.data(), inside.data());
    markerSeries(
        c, p.data(), inside.data(), n, [colors](int i) { return colors[i]; }, kind, size, angle);
}

void PlotCanvas::DrawMarkerSeriesPx(QPainter &c, const QPoint *p, const uint8_t *inside,
                                    const uint8_t *colorIndex, const QColor *palette, int n,
                                    int kind, int size, int angle)
{
    if (n <= 0) return;
    markerSeries(
        c, p, inside, n, [colorIndex, palette](int i) { return palette[colorIndex[i]]; }, kind,
        size, angle);
}

/* ---- lines -------------------------------------------------------------- */

template <class Run, class Piece>
void PlotCanvas::clippedPieces(const QPoint *p, int n, Run run, Piece piece) const
{
    int prev = -1; // no point has this code, so the first point always changes it
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const int code = EdgeCode(p[i]);
        if (code == prev) continue;
        if (code == 0) {
            start = i;
        } else if (prev == 0) {
            run(p + start, i - start);
        }
        if (i > 0 && (code & prev) == 0) {
            // The segment crosses the area's edge (or one of its corner
            // regions): draw the piece inside.
            QPoint a = p[i - 1], b = p[i];
            bool ok = prev == 0 || ClipToEdge(a, prev, p[i]);
            if (ok && code != 0) ok = ClipToEdge(b, code, p[i - 1]);
            if (ok) piece(a, b);
        }
        prev = code;
    }
    if (prev == 0) run(p + start, n - start);
}

void PlotCanvas::DrawPolylinePx(QPainter &c, const QPoint *p, int n, const QColor &color, int style)
{
    setPen(c, color, lineStyle(style));
    c.setBrush(Qt::NoBrush);
    clippedPieces(
        p, n, [&c](const QPoint *run, int count) { c.drawPolyline(run, count); },
        [&c](const QPoint &a, const QPoint &b) { c.drawLine(a, b); });
}

bool PlotCanvas::LineWalkFits(const QPainter &c, const QColor &color, int style) const
{
    // The walk stands for the raster engine's own thin aliased pen in the
    // device's pixels, drawn opaque over what is there; anything else (a dash
    // pattern, a wide, flat-ended or translucent pen, smoothing, a transform,
    // a clip, another composition, a scaled or recording device) is drawn by
    // the painter. The area may reach a pixel beyond the device (the ground
    // track's does): the painter cuts the fill there as it cuts a line.
    const QPen pen = c.pen();
    const QPaintDevice *dev = c.device();
    return style == 0 && color.alpha() == 255 && pen.widthF() <= 1.0 &&
           pen.capStyle() != Qt::FlatCap && !c.testRenderHint(QPainter::Antialiasing) &&
           c.transform().isIdentity() && !c.hasClipping() && c.opacity() == 1.0 &&
           c.compositionMode() == QPainter::CompositionMode_SourceOver && dev && c.paintEngine() &&
           c.paintEngine()->type() == QPaintEngine::Raster && dev->devicePixelRatioF() == 1.0 &&
           QRect(-1, -1, dev->width() + 2, dev->height() + 2)
               .contains(QRect(areaX, areaY, areaWidth, areaHeight));
}

void PlotCanvas::WalkPolylinePx(QPainter &c, const QPoint *p, int n, const QColor &color)
{
    LineInk ink(lineInkBits, areaX, areaY, areaWidth, areaHeight);
    clippedPieces(
        p, n,
        [&ink](const QPoint *run, int count) {
            for (int k = 0; k + 1 < count; ++k) ink.segment(run[k], run[k + 1]);
        },
        [&ink](const QPoint &a, const QPoint &b) { ink.segment(a, b); });
    ink.fill(c, color, lineSpans);
    // The painter as the painter's own polyline leaves it.
    setPen(c, color, Qt::SolidLine);
    c.setBrush(Qt::NoBrush);
}

void PlotCanvas::DrawPolyline(QPainter &c, const double *x, const double *y, int n,
                              const QColor &color, int style)
{
    if (n <= 0) return;
    std::vector<QPoint> p(n);
    std::vector<uint8_t> inside(n);
    DataToPixels(x, y, n, p.data(), inside.data());
    DrawPolylinePixels(c, p.data(), n, color, style);
}

void PlotCanvas::DrawPolylinePixels(QPainter &c, const QPoint *p, int n, const QColor &color,
                                    int style)
{
    if (n <= 0) return;
    // A thin solid line through many points of one pixel column paints that
    // column from its lowest to its highest point, and its joins to the
    // columns beside it run from the first and the last point: those four
    // points draw the same pixels as all of them. A dash pattern or a wide
    // pen would change with the path's length or joins, so they get every
    // point.
    const bool thin = style == 0 && c.pen().widthF() <= 1.0 &&
                      !c.testRenderHint(QPainter::Antialiasing) && c.transform().isIdentity() &&
                      !c.hasClipping() && c.device() &&
                      QRect(0, 0, c.device()->width(), c.device()->height())
                          .contains(QRect(areaX, areaY, areaWidth, areaHeight));
    std::vector<QPoint> &out = lineBuffer;
    out.clear();
    const auto push = [&out](const QPoint &q) {
        if (out.empty() || out.back() != q) out.push_back(q);
    };
    for (int i = 0; i < n;) {
        if (!thin || EdgeCode(p[i]) != 0) {
            push(p[i++]);
            continue;
        }
        int j = i + 1, lo = i, hi = i;
        for (; j < n && p[j].x() == p[i].x() && EdgeCode(p[j]) == 0; ++j) {
            if (p[j].y() < p[lo].y()) lo = j;
            if (p[j].y() > p[hi].y()) hi = j;
        }
        push(p[i]);
        push(p[std::min(lo, hi)]);
        push(p[std::max(lo, hi)]);
        push(p[j - 1]);
        i = j;
    }
    // A long thin line is walked pixel by pixel into a bit map and filled
    // at once: a day of solutions crosses each pixel many times, and the
    // painter's stroker takes each crossing anew.
    if (int(out.size()) >= kWalkMinPoints && LineWalkFits(c, color, style)) {
        WalkPolylinePx(c, out.data(), int(out.size()), color);
        return;
    }
    DrawPolylinePx(c, out.data(), int(out.size()), color, style);
}

void PlotCanvas::DrawPolygonPx(QPainter &c, const QPoint *p, int n, const QColor &color,
                               const QColor &fill, int style)
{
    if (n > kMaxPolygonPoints || n < 2) return;
    // The last point repeats the first.
    int xmin = 1000000, ymin = 1000000, xmax = 0, ymax = 0;
    for (int i = 0; i < n - 1; ++i) {
        xmin = std::min(xmin, p[i].x());
        xmax = std::max(xmax, p[i].x());
        ymin = std::min(ymin, p[i].y());
        ymax = std::max(ymax, p[i].y());
    }
    if (xmax < areaX || xmin > areaX + areaWidth - 1 || ymax < areaY ||
        ymin > areaY + areaHeight - 1)
        return;
    setPen(c, color, lineStyle(style));
    c.setBrush(QBrush(fill));
    c.drawPolygon(p, n - 1, Qt::OddEvenFill);
}

void PlotCanvas::DrawPolygon(QPainter &c, const double *x, const double *y, int n,
                             const QColor &color, const QColor &fill, int style)
{
    if (n <= 0) return;
    QVector<QPoint> ps(n);
    for (int i = 0; i < n; ++i) DataToPixel(x[i], y[i], ps[i]);
    DrawPolygonPx(c, ps.constData(), n, color, fill, style);
}

/* ---- texts -------------------------------------------------------------- */

void PlotCanvas::DrawStringPx(QPainter &c, const QPoint &p, const QString &text,
                              const QColor &color, int ha, int va, int angle)
{
    const int flags = textFlags(ha, va);
    const QRect rect = c.boundingRect(QRect(0, 0, 0, 0), flags, text);
    setPen(c, color, Qt::SolidLine);
    c.setBrush(Qt::NoBrush);
    c.translate(p);
    c.rotate(-angle);
    c.drawText(QRectF(rect), text, QTextOption());
    c.rotate(angle);
    c.translate(-p);
}

void PlotCanvas::DrawLabelUnder(QPainter &c, const QPoint &p, const QString &text,
                                const QColor &color)
{
    // A tick at an edge of the picture would have half its label cut off:
    // such a label ends (or begins) at that edge instead.
    const int half = c.fontMetrics().horizontalAdvance(text) / 2 + 1;
    const int right = c.device() ? c.device()->width() - 1 : INT_MAX;
    if (p.x() + half > right && p.x() - 2 * half >= 0) {
        DrawStringPx(c, QPoint(right, p.y()), text, color, 2, 2, 0);
    } else if (p.x() - half < 0) {
        DrawStringPx(c, QPoint(0, p.y()), text, color, 1, 2, 0);
    } else {
        DrawStringPx(c, p, text, color, 0, 2, 0);
    }
}

void PlotCanvas::DrawStringHaloPx(QPainter &c, const QPoint &p, const QString &text,
                                  const QColor &color, const QColor &outline, int ha, int va,
                                  int angle)
{
    DrawStringPx(c, QPoint(p.x() - 1, p.y()), text, outline, ha, va, angle);
    DrawStringPx(c, QPoint(p.x() + 1, p.y()), text, outline, ha, va, angle);
    DrawStringPx(c, QPoint(p.x(), p.y() - 1), text, outline, ha, va, angle);
    DrawStringPx(c, QPoint(p.x(), p.y() + 1), text, outline, ha, va, angle);
    DrawStringPx(c, p, text, color, ha, va, angle);
}

void PlotCanvas::DrawString(QPainter &c, double x, double y, const QString &text,
                            const QColor &color, int ha, int va, int angle)
{
    QPoint p;
    DataToPixel(x, y, p);
    DrawStringPx(c, p, text, color, ha, va, angle);
}

/* ---- sky grid ----------------------------------------------------------- */

void PlotCanvas::DrawSkyGridPx(QPainter &c, const QPoint &p, const QColor &color,
                               const QColor &label, const QColor &outline, int d)
{
    const int r = d / 2;
    setPen(c, color, Qt::SolidLine);
    c.setBrush(Qt::NoBrush);
    for (int e = 0; e <= 75; e += 15) {
        const int ri = r - (r * e) / 90;
        setPen(c, color, e == 0 ? Qt::SolidLine : Qt::DotLine);
        c.setBrush(Qt::NoBrush);
        c.drawEllipse(p, ri, ri);
        if (e > 0) {
            DrawStringHaloPx(c, QPoint(p.x(), p.y() - ri), QString::number(e), label, outline, 1, 0,
                             0);
        }
    }
    for (int a = 0; a < 360; a += 30) {
        const double sa = std::sin(a * M_PI / 180.0), ca = std::cos(a * M_PI / 180.0);
        const QPoint end(static_cast<int>(std::trunc(p.x() + r * sa + 0.5)),
                         static_cast<int>(std::trunc(p.y() - r * ca + 0.5)));
        setPen(c, label, Qt::DotLine);
        c.setBrush(Qt::NoBrush);
        c.drawLine(p, end);
        const QPoint at(static_cast<int>(std::trunc(end.x() + 3 * sa)),
                        static_cast<int>(std::trunc(end.y() - 3 * ca)));
        QString text = QString::number(a);
        if (a == 0)
            text = "N";
        else if (a == 90)
            text = "E";
        else if (a == 180)
            text = "S";
        else if (a == 270)
            text = "W";
        DrawStringHaloPx(c, at, text, label, outline, 0, 1, -a);
    }
}

void PlotCanvas::DrawSkyGrid(QPainter &c, double x, double y, const QColor &color,
                             const QColor &label, const QColor &outline, double d)
{
    QPoint p;
    DataToPixel(x, y, p);
    const double px = std::trunc(d / scaleX);
    DrawSkyGridPx(c, p, color, label, outline,
                  static_cast<int>(std::max(-kPixelLimit, std::min(kPixelLimit, px))));
}
