/*
 * A paint device that draws nothing and records what is painted on it:
 * every text with its position, every line, polyline, ellipse and
 * rectangle, in pixel coordinates. The plot tests draw through QPainter
 * onto it and compare the texts and figures with what the plot must show.
 */
#ifndef PAINTRECORDER_H
#define PAINTRECORDER_H

#include <QColor>
#include <QLineF>
#include <QPaintDevice>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>
#include <QVector>
#include <memory>

class PaintRecorder : public QPaintDevice
{
public:
    PaintRecorder(int width, int height);
    ~PaintRecorder() override;

    QPaintEngine *paintEngine() const override;

    struct Text {
        QPointF pos; /* baseline start in device pixels */
        QString text;
    };
    QVector<Text> texts;
    QVector<QLineF> lines;
    QVector<QPolygonF> polylines; /* open polylines, in device pixels */
    QVector<QPolygonF> polygons;
    QVector<QRectF> ellipses;
    QVector<QRectF> rects;
    /* The pen colour of each line and polyline and the brush colour (pen
     * colour when there is no brush) of each ellipse, same order. */
    QVector<QColor> lineColors;
    QVector<QColor> polylineColors;
    QVector<QColor> ellipseColors;

    QStringList textList() const;
    /* The first recorded text that begins with the prefix, or empty. */
    QString textStarting(const QString &prefix) const;
    void clear();

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    int w, h;
    std::unique_ptr<QPaintEngine> engine;
};

#endif
