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
    explicit RecordingEngine(PaintRecorder *rec) : QPaintEngine(QPaintEngine::AllFeatures), rec(rec)
    {
    }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform) xf = state.transform();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        rec->texts.append({ xf.map(p), item.text() });
    }
    void drawLines(const QLineF *l, int n) override
    {
        for (int i = 0; i < n; ++i) rec->lines.append(xf.map(l[i]));
    }
    void drawLines(const QLine *l, int n) override
    {
        for (int i = 0; i < n; ++i) rec->lines.append(xf.map(QLineF(l[i])));
    }
    void drawPolygon(const QPointF *p, int n, PolygonDrawMode mode) override
    {
        QPolygonF poly;
        for (int i = 0; i < n; ++i) poly << xf.map(p[i]);
        (mode == PolylineMode ? rec->polylines : rec->polygons).append(poly);
    }
    void drawPolygon(const QPoint *p, int n, PolygonDrawMode mode) override
    {
        QPolygonF poly;
        for (int i = 0; i < n; ++i) poly << xf.map(QPointF(p[i]));
        (mode == PolylineMode ? rec->polylines : rec->polygons).append(poly);
    }
    void drawEllipse(const QRectF &r) override { rec->ellipses.append(xf.mapRect(r)); }
    void drawEllipse(const QRect &r) override { rec->ellipses.append(xf.mapRect(QRectF(r))); }
    void drawRects(const QRectF *r, int n) override
    {
        for (int i = 0; i < n; ++i) rec->rects.append(xf.mapRect(r[i]));
    }
    void drawRects(const QRect *r, int n) override
    {
        for (int i = 0; i < n; ++i) rec->rects.append(xf.mapRect(QRectF(r[i])));
    }
    void drawPath(const QPainterPath &) override {}

private:
    PaintRecorder *rec;
    QTransform xf;
};

} // namespace

PaintRecorder::PaintRecorder(int width, int height)
    : w(width), h(height), engine(new RecordingEngine(this))
{
}

PaintRecorder::~PaintRecorder() = default;

QPaintEngine *PaintRecorder::paintEngine() const
{
    return engine.get();
}

int PaintRecorder::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth: return w;
    case PdmHeight: return h;
    case PdmWidthMM: return w * 254 / 960;
    case PdmHeightMM: return h * 254 / 960;
    case PdmNumColors: return 0xffffff;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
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
        if (t.text.startsWith(prefix)) return t.text;
    }
    return QString();
}

void PaintRecorder::clear()
{
    texts.clear();
    lines.clear();
    polylines.clear();
    polygons.clear();
    ellipses.clear();
    rects.clear();
}
