/*
 * Recording paint device of the plot tests.
 */
#include "PaintRecorder.h"

#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>
#include <QTransform>

namespace
{

class RecordingEngine : public QPaintEngine
{
public:
    // Claiming every feature makes QPainter hand transforms and primitives to this engine instead
    // of emulating them through other calls.
    explicit RecordingEngine(PaintRecorder *rec) : QPaintEngine(QPaintEngine::AllFeatures), rec(rec)
    {
    }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        // Only the transform, pen colour and brush colour are tracked; every recorded figure is
        // mapped through the transform into device pixels.
        if (state.state() & QPaintEngine::DirtyTransform) xf = state.transform();
        if (state.state() & QPaintEngine::DirtyPen) pen = state.pen().color();
        if (state.state() & QPaintEngine::DirtyBrush) {
            // No brush is stored as an invalid colour, which drawEllipse turns into the pen
            // colour.
            brush = state.brush().style() == Qt::NoBrush ? QColor() : state.brush().color();
        }
    }
    // Pixmaps, like painter paths below, leave no record.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // The point is the baseline start of the text item as QPainter passes it.
        rec->texts.append({ xf.map(p), item.text() });
    }
    void drawLines(const QLineF *l, int n) override
    {
        for (int i = 0; i < n; ++i) {
            rec->lines.append(xf.map(l[i]));
            rec->lineColors.append(pen);
        }
    }
    void drawLines(const QLine *l, int n) override
    {
        for (int i = 0; i < n; ++i) {
            // Integer lines are widened to QLineF before mapping, so both overloads record alike.
            rec->lines.append(xf.map(QLineF(l[i])));
            rec->lineColors.append(pen);
        }
    }
    void drawPolygon(const QPointF *p, int n, PolygonDrawMode mode) override
    {
        QPolygonF poly;
        for (int i = 0; i < n; ++i) poly << xf.map(p[i]);
        addPolygon(poly, mode);
    }
    void drawPolygon(const QPoint *p, int n, PolygonDrawMode mode) override
    {
        QPolygonF poly;
        for (int i = 0; i < n; ++i) poly << xf.map(QPointF(p[i]));
        addPolygon(poly, mode);
    }
    void drawEllipse(const QRectF &r) override
    {
        // mapRect keeps the bounding rectangle of the transformed rectangle, so under a rotation
        // the recorded ellipse is larger than the drawn one.
        rec->ellipses.append(xf.mapRect(r));
        rec->ellipseColors.append(brush.isValid() ? brush : pen);
    }
    void drawEllipse(const QRect &r) override { drawEllipse(QRectF(r)); }
    void drawRects(const QRectF *r, int n) override
    {
        // Rectangles are kept without a colour.
        for (int i = 0; i < n; ++i) rec->rects.append(xf.mapRect(r[i]));
    }
    void drawRects(const QRect *r, int n) override
    {
        for (int i = 0; i < n; ++i) rec->rects.append(xf.mapRect(QRectF(r[i])));
    }
    void drawPath(const QPainterPath &) override {}

private:
    void addPolygon(const QPolygonF &poly, PolygonDrawMode mode)
    {
        // Polylines get the pen colour; polygons of the other modes are kept without a colour.
        if (mode == PolylineMode) {
            rec->polylines.append(poly);
            rec->polylineColors.append(pen);
        } else {
            rec->polygons.append(poly);
        }
    }

    PaintRecorder *rec;
    QTransform xf;
    QColor pen, brush;
};

} // namespace

PaintRecorder::PaintRecorder(int width, int height)
    : w(width), h(height), engine(new RecordingEngine(this))
{
}

PaintRecorder::~PaintRecorder() = default;

QPaintEngine *PaintRecorder::paintEngine() const
{
    // One engine, owned by this device, serves every painter opened on it.
    return engine.get();
}

int PaintRecorder::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth: return w;
    case PdmHeight: return h;
    // Millimetres at 96 dots per inch: 960 pixels give 254 mm.
    case PdmWidthMM: return w * 254 / 960;
    case PdmHeightMM: return h * 254 / 960;
    case PdmNumColors: return 0xffffff;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    // A ratio of 1 scaled by the fixed factor Qt uses for fractional ratios.
    case PdmDevicePixelRatioScaled: return 1 * int(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
    }
}

QStringList PaintRecorder::textList() const
{
    QStringList out;
    for (const Text &t : texts) out << t.text;
    return out;
}

QString PaintRecorder::textStarting(const QString &prefix) const
{
    for (const Text &t : texts) {
        // Texts are searched in painting order.
        if (t.text.startsWith(prefix)) return t.text;
    }
    return QString();
}

void PaintRecorder::clear()
{
    // The engine's transform and colours stay as they are; only the recorded lists are emptied.
    texts.clear();
    lines.clear();
    polylines.clear();
    polygons.clear();
    ellipses.clear();
    rects.clear();
    lineColors.clear();
    polylineColors.clear();
    ellipseColors.clear();
}
