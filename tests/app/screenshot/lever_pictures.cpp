/*
 * Draws the lever-arm calculator's pictures into PNG files: the vehicle seen
 * from above with its two antennas for each antenna position (plain, ANT1
 * highlighted, ANT2 highlighted), and the receiver's axes for each of the 24
 * installation pairs. Run once; the files are kept in the resources.
 *
 *     marlite_lever_pictures code/src/resources/lever
 */
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace
{

const QColor kBody(70, 90, 110);
const QColor kGlass(170, 200, 225);
const QColor kAntenna(40, 40, 40);
const QColor kHighlight(245, 140, 20);
const QColor kXAxis(210, 40, 40);
const QColor kYAxis(30, 150, 60);

// Draws the body as a rounded box, with the windscreen near the box's top edge and a darker rear
// window near its bottom; every position comes from the caller's box.
void drawVehicle(QPainter &p, const QRectF &box)
{
    QPainterPath body;
    body.addRoundedRect(box, 26, 26);
    p.setPen(QPen(kBody.darker(130), 2));
    p.setBrush(kBody);
    p.drawPath(body);
    // Windscreen at the front (top of the picture).
    const QRectF glass(box.left() + 14, box.top() + 34, box.width() - 28, 34);
    p.setBrush(kGlass);
    p.drawRoundedRect(glass, 8, 8);
    // The rear window is 22 pixels tall and ends 18 pixels above the box's bottom edge (bottom -
    // 40 + 22).
    p.setBrush(kGlass.darker(110));
    p.drawRoundedRect(QRectF(box.left() + 16, box.bottom() - 40, box.width() - 32, 22), 6, 6);
}

void drawArrow(QPainter &p, QPointF from, QPointF to, const QColor &color, const QString &text)
{
    p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // The line runs from the tip back toward the tail, so its angle points the head's two sides
    // back along the shaft. QLineF::angle counts degrees anticlockwise with y up, which is why the
    // sine is negated for screen y.
    const QLineF line(to, from);
    const double angle = qDegreesToRadians(line.angle());
    const double head = 14;
    QPolygonF tip;
    // Each side of the head is 14 pixels long, at 0.45 rad on either side of the shaft.
    tip << to << to + QPointF(std::cos(angle + 0.45) * head, -std::sin(angle + 0.45) * head)
        << to + QPointF(std::cos(angle - 0.45) * head, -std::sin(angle - 0.45) * head);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawPolygon(tip);
    p.setPen(color);
    QFont f = p.font();
    f.setBold(true);
    f.setPointSize(13);
    p.setFont(f);
    // The label sits 14 pixels beyond the tip, along the arrow's direction. For example, from
    // (110,118) to (110,46) the unit step is (0,-1), which centres the label at (110,32).
    const QPointF away = to + (to - from) / QLineF(from, to).length() * 14;
    p.drawText(QRectF(away.x() - 14, away.y() - 12, 28, 24), Qt::AlignCenter, text);
}

/* An axis along the vertical: dot in a circle (up, out of the picture) or
 * a cross in a circle (down, into it). */
void drawVertical(QPainter &p, QPointF at, bool up, const QColor &color, const QString &text)
{
    p.setPen(QPen(color, 3));
    p.setBrush(Qt::white);
    p.drawEllipse(at, 13, 13);
    if (up) {
        p.setBrush(color);
        p.drawEllipse(at, 4, 4);
    } else {
        p.drawLine(at + QPointF(-8, -8), at + QPointF(8, 8));
        p.drawLine(at + QPointF(-8, 8), at + QPointF(8, -8));
    }
    QFont f = p.font();
    f.setBold(true);
    f.setPointSize(12);
    p.setFont(f);
    // The label goes below the receiver, clear of the arrows.
    p.drawText(QRectF(at.x() - 80, at.y() + 36, 160, 24), Qt::AlignCenter,
               text + (up ? QString(" up") : QString(" down")));
}

void drawAntenna(QPainter &p, QPointF at, const QString &name, bool lit)
{
    if (lit) {
        p.setPen(Qt::NoPen);
        // A translucent halo (alpha 110) of radius 24 shows behind the highlighted antenna's
        // 15-pixel disc.
        p.setBrush(QColor(kHighlight.red(), kHighlight.green(), kHighlight.blue(), 110));
        p.drawEllipse(at, 24, 24);
    }
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(lit ? kHighlight : kAntenna);
    p.drawEllipse(at, 15, 15);
    QFont f = p.font();
    f.setBold(true);
    f.setPointSize(11);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(at.x() - 15, at.y() - 15, 30, 30), Qt::AlignCenter, name);
}

// position sets where the two antennas sit: 'B' puts ANT1 toward the rear, 'F' toward the front,
// 'L' on the left and any other value on the right, with ANT2 opposite. variant 'Y' highlights
// ANT1, 'N' highlights ANT2, and any other value highlights neither.
QImage vehiclePicture(char position, char variant)
{
    QImage image(220, 320, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The 120-pixel body leaves 50 pixels on each side of the 220-pixel image.
    const QRectF box(50, 40, 120, 250);
    drawVehicle(p, box);
    p.setPen(QColor(60, 60, 60));
    QFont f = p.font();
    f.setPointSize(10);
    p.setFont(f);
    p.drawText(QRectF(0, 6, 220, 24), Qt::AlignCenter, "front");
    // Antennas are placed around (110,175), ten pixels below the body's centre. With 'B', ANT1
    // lands at (110,235) and ANT2 at (110,135).
    const QPointF centre = box.center() + QPointF(0, 10);
    QPointF a1, a2;
    switch (position) {
    case 'B':
        a1 = centre + QPointF(0, 60);
        a2 = centre + QPointF(0, -40);
        break;
    case 'F':
        a1 = centre + QPointF(0, -40);
        a2 = centre + QPointF(0, 60);
        break;
    case 'L':
        a1 = centre + QPointF(-34, 10);
        a2 = centre + QPointF(34, 10);
        break;
    default:
        a1 = centre + QPointF(34, 10);
        a2 = centre + QPointF(-34, 10);
        break;
    }
    drawAntenna(p, a1, "1", variant == 'Y');
    drawAntenna(p, a2, "2", variant == 'N');
    return image;
}

// Maps ids 0 to 3 to unit steps in screen coordinates, where y grows downward. Ids 4 and 5 are
// drawn by drawVertical instead, and any other id gives a zero step.
QPointF direction(int id)
{
    switch (id) {
    case 0: return { 0, -1 }; // forward: up in the picture
    case 1: return { 0, 1 };
    case 2: return { -1, 0 };
    case 3: return { 1, 0 };
    default: return { 0, 0 };
    }
}

QImage receiverPicture(int x, int y)
{
    QImage image(220, 220, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPointSize(9);
    p.setFont(f);
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRectF(0, 2, 220, 18), Qt::AlignCenter, "vehicle front");
    const QPointF c(110, 118);
    p.setPen(QPen(QColor(120, 120, 120), 2));
    p.setBrush(QColor(225, 225, 225));
    p.drawRoundedRect(QRectF(c.x() - 38, c.y() - 30, 76, 60), 6, 6);
    const int ids[2] = { x, y };
    const QColor colors[2] = { kXAxis, kYAxis };
    const QString names[2] = { "X", "Y" };
    for (int k = 0; k < 2; ++k) {
        const int id = ids[k];
        // Id 4 draws the vertical axis pointing up and id 5 pointing down.
        if (id >= 4) {
            drawVertical(p, c, id == 4, colors[k], names[k]);
        } else {
            // Each arrow is 72 pixels long, starting from the receiver's centre.
            drawArrow(p, c, c + direction(id) * 72, colors[k], names[k]);
        }
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // With no argument, the pictures go into "lever" under the working directory.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("lever");
    QDir().mkpath(dir);
    bool ok = true;
    for (char position : { 'B', 'F', 'L', 'R' }) {
        for (char variant : { '\0', 'Y', 'N' }) {
            // File names run A1B, A1BY, A1BN and so on, giving twelve vehicle pictures.
            QString name = QString("A1%1").arg(position);
            if (variant) name += QChar(variant);
            // ok is placed after the save so that one failed save does not short-circuit the
            // remaining ones.
            ok = vehiclePicture(position, variant).save(dir + "/" + name + ".png") && ok;
        }
    }
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            // Ids pair up by axis (0,1; 2,3; 4,5), so an equal x/2 and y/2 puts both axes on one
            // line, including x == y. Skipping these 12 of the 36 combinations leaves 24 files,
            // such as X0Y2.png.
            if (x / 2 == y / 2) continue;
            ok = receiverPicture(x, y).save(QString("%1/X%2Y%3.png").arg(dir).arg(x).arg(y)) && ok;
        }
    }
    // The exit code is 1 if any picture failed to save.
    return ok ? 0 : 1;
}
