/*
 * Sky view: satellite list, plot rendering and solution labels.
 */
#include "views/FormSky.h"

#include "shell/ActionIds.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <cmath>
#include <cstring>

namespace
{

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kMinElevation = 0.08726646259971647; // 5 degrees
constexpr int kDisc = 21;                             // disc diameter, pixels
constexpr int kRowSpacing = 2;                        // between the texts' rows, pixels
constexpr int kGapRow = 4;                            // the empty rows between groups
constexpr int kMargin = 4;                            // around the plot and the texts
const QColor kDiscOutline(160, 160, 164);

/* System code and the index of its filter flag. */
struct SystemFilter {
    int sys;
    int index;
};
const SystemFilter kFilters[] = {
    { SYS_GPS, FormSky::FilterGps },     { SYS_BDS, FormSky::FilterBds },
    { SYS_GLO, FormSky::FilterGlonass }, { SYS_GAL, FormSky::FilterGalileo },
    { SYS_QZS, FormSky::FilterQzss },    { SYS_IRN, FormSky::FilterNavic },
};

/* A text whose bounding box has its top edge at the anchor's y and is
 * centred on, starts at or ends at the anchor's x. */
void drawAnchored(QPainter &painter, int x, int y, const QString &text, int align)
{
    const QPaintDevice *device = painter.device();
    const QSize bounds = device ? QSize(device->width(), device->height()) : QSize();
    const QRect box = FormSky::anchoredBox(painter.fontMetrics(), bounds, x, y, text, align);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
}

int roundPixel(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

/* Grid pixels are the whole part of their value, as the rings and spokes
 * have always been placed. A value that double arithmetic leaves a hair
 * below a whole number (sin 30 deg * 184 gives 91.99999999999999) counts as
 * that number: cut off, it drew the spokes at 30, 120, 150 and 210 degrees a
 * pixel shorter than their mirror images across the centre. */
int wholePixel(double v)
{
    constexpr double kSlack = 1e-9;
    return static_cast<int>(v < 0 ? v - kSlack : v + kSlack);
}

/* Rings every 30 degrees of elevation and spokes every 30 degrees of
 * azimuth, labelled. */
void DrawSkyGrid(QPainter &painter, int w, int h)
{
    const FormSky::Grid grid = FormSky::skyGrid(w, h);
    const int cx = grid.centre.x();
    const int cy = grid.centre.y();
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    for (int i = 0; i < 3; ++i) {
        const int r = grid.ringRadius[i];
        painter.drawEllipse(QRect(cx - r, cy - r, 2 * r + 1, 2 * r + 1));
        if (i > 0) drawAnchored(painter, cx, cy - r, QString::number(30 * i), FormSky::TextCentre);
    }
    for (int i = 0; i < 12; ++i) {
        const int a = 30 * i;
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.drawLine(grid.centre, grid.spokeEnd[i]);
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        QString text = QString::number(a);
        if (a == 0) text = FormSky::tr("N");
        if (a == 90) text = FormSky::tr("E");
        if (a == 180) text = FormSky::tr("S");
        if (a == 270) text = FormSky::tr("W");
        drawAnchored(painter, grid.spokeLabel[i].x(), grid.spokeLabel[i].y(), text,
                     FormSky::TextCentre);
    }
}

} // namespace

FormSky::FormSky(QWidget *parent) : QWidget(parent)
{
    buildUi();
    const struct {
        const char *name;
        int index;
    } boxes[] = { { "checkBox_gps", FilterGps },         { "checkBox_bds", FilterBds },
                  { "checkBox_glonass", FilterGlonass }, { "checkBox_galileo", FilterGalileo },
                  { "checkBox_qzss", FilterQzss },       { "checkBox_irn", FilterNavic } };
    for (const auto &box : boxes) {
        const int index = box.index;
        connect(findChild<QCheckBox *>(box.name), &QCheckBox::clicked, this,
                [this, index](bool checked) { emit sigSystemFilter(index, checked); });
    }
    connect(findChild<QPushButton *>("pushButton_change"), &QPushButton::clicked, this,
            &FormSky::on_pushButton_change_clicked);
}

FormSky::~FormSky() = default;

void FormSky::buildUi()
{
    setObjectName("FormSky");
    resize(412, 347);
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_row = row;
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_sky = new QLabel(this);
    m_sky->setObjectName("label_sky");
    // The label's size hint follows its pixmap: ignoring it keeps the plot
    // from growing with every redraw; the explicit minimum still holds.
    m_sky->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_sky->setMinimumSize(200, 200);
    m_sky->installEventFilter(this);
    m_sky->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(m_sky, 3);

    // The texts beside the plot scroll on their own where a small dock is
    // lower than they need: the plot stays whole.
    auto *side = new QScrollArea(this);
    m_side = side;
    side->setObjectName("scrollArea_side");
    side->setFrameShape(QFrame::NoFrame);
    side->setWidgetResizable(true);
    side->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *panel = new QWidget(side);
    m_panel = panel;
    panel->setObjectName("widget_side");
    auto *grid = new QGridLayout(panel);
    grid->setObjectName("gridLayout");
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(kRowSpacing);
    auto addBox = [&](const char *name, const QString &text, int r, int c) {
        auto *box = new QCheckBox(text, panel);
        box->setObjectName(name);
        box->setChecked(true);
        grid->addWidget(box, r, c);
    };
    // Two columns: the filters two by two above captions and values, so
    // that the column stays narrow beside the plot in a small dock.
    addBox("checkBox_bds", tr("BDS"), 0, 0);
    addBox("checkBox_gps", tr("GPS"), 0, 1);
    addBox("checkBox_glonass", tr("GLONASS"), 1, 0);
    addBox("checkBox_qzss", tr("QZSS"), 1, 1);
    addBox("checkBox_galileo", tr("GALILEO"), 2, 0);
    addBox("checkBox_irn", tr("IRNSS"), 2, 1);
    for (int gap : { 3, 7, 13 })
        grid->addItem(new QSpacerItem(0, kGapRow, QSizePolicy::Minimum, QSizePolicy::Fixed), gap,
                      0);

    auto *button = new QPushButton(tr("Lat/Lon/Height"), panel);
    button->setObjectName("pushButton_change");
    grid->addWidget(button, 5, 0, 1, 2);

    const struct {
        int row;
        const char *caption;
        const char *captionText;
        const char *value;
        const char *valueText;
    } rows[] = {
        { 4, "label_10", QT_TR_NOOP("GPST"), "label_utc", "2000-01-01 00:00:00" },
        { 6, "label_2", QT_TR_NOOP("Solution:"), "label_9", "---" },
        { 8, "label_3", QT_TR_NOOP("N:"), "label_6", "0" },
        { 9, "label_4", QT_TR_NOOP("E:"), "label_7", "0" },
        { 10, "label_5", QT_TR_NOOP("He:"), "label_8", "0" },
        { 11, "label", QT_TR_NOOP("Age:"), "label_12", "0" },
        { 12, "label_11", QT_TR_NOOP("Sat:"), "label_13", "0" },
        { 14, "label_14", QT_TR_NOOP("Base line:"), "label_15", "0" },
        { 15, "label_16", QT_TR_NOOP("Heading:"), "label_17", "0" },
        { 16, "label_18", QT_TR_NOOP("Pitch:"), "label_19", "0" },
        { 17, "label_20", QT_TR_NOOP("State:"), "label_21", "0" },
    };
    for (const auto &r : rows) {
        auto *caption = new QLabel(tr(r.captionText), panel);
        caption->setObjectName(r.caption);
        caption->setAlignment(Qt::AlignCenter);
        grid->addWidget(caption, r.row, 0);
        auto *value = new QLabel(r.valueText, panel);
        value->setObjectName(r.value);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, r.row, 1);
    }
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 18, 0);
    side->setWidget(panel);
    // As wide as the texts: only the height may scroll.
    side->setMinimumWidth(panel->minimumSizeHint().width() +
                          side->verticalScrollBar()->sizeHint().width());
    row->addWidget(side, 1);
}

bool FormSky::textsBelowPlot() const
{
    return m_row->direction() == QBoxLayout::TopToBottom;
}

QSize FormSky::minimumSizeHint() const
{
    // Fixed whatever the arrangement, so that switching it never changes
    // what the dock around the view has to give.
    const QMargins m = m_row->contentsMargins();
    const int width = qMax(m_sky->minimumWidth(), m_side->minimumWidth());
    const int height =
        m_sky->minimumHeight() + m_row->spacing() + m_side->minimumSizeHint().height();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FormSky::arrange()
{
    // Beside the plot while there is room for both; in a narrow dock (one of
    // three side by side) the texts go below the plot instead of being cut
    // off at the dock's edge.
    const QMargins m = m_row->contentsMargins();
    const int besideWidth = m_sky->minimumWidth() + m_row->spacing() + m_side->minimumWidth() +
                            m.left() + m.right();
    const bool below = width() < besideWidth;
    if (below == textsBelowPlot()) return;
    m_row->setDirection(below ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_row->setStretchFactor(m_sky, below ? 1 : 3);
    // Below the plot the texts take no more height than they need; the
    // plot has the rest.
    m_side->setMaximumHeight(below ? m_panel->sizeHint().height() + 2 * m_side->frameWidth()
                                   : QWIDGETSIZE_MAX);
}

void FormSky::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

QSize FormSky::sizeHint() const
{
    return QSize(800, 400);
}

QLabel *FormSky::label(const char *name) const
{
    return findChild<QLabel *>(name);
}

QVector<SkySatellite> FormSky::collect(const satstatus_t *status, const int filter[6])
{
    QVector<SkySatellite> sats;
    if (status == nullptr) return sats;
    for (int k = 0; k < MAXSAT; ++k) {
        const satstatus_t &s = status[k];
        if (s.valid != 0 || !(s.azel[1] >= kMinElevation)) continue;
        bool taken = false;
        for (const SystemFilter &f : kFilters) {
            if (s.system == f.sys) taken = filter != nullptr && filter[f.index] == 1;
        }
        if (taken) sats.append({ k + 1, s.azel[0], s.azel[1] });
    }
    return sats;
}

QColor FormSky::systemColour(char letter)
{
    switch (letter) {
    case 'G': return QColor(0, 255, 0);
    case 'R': return QColor(0, 170, 255);
    case 'E': return QColor(255, 0, 255);
    case 'J': return QColor(0, 0, 255);
    case 'C': return QColor(255, 0, 0);
    case 'L': return QColor(0, 255, 255);
    case 'S': return QColor(128, 0, 0);
    default: return QColor(160, 160, 164); // NavIC and anything else
    }
}

QColor FormSky::textColourOn(const QColor &fill)
{
    // Relative luminance of sRGB (WCAG 2): contrast with black is
    // (L + 0.05) / 0.05, with white 1.05 / (L + 0.05).
    auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * linear(fill.redF()) + 0.7152 * linear(fill.greenF()) +
                     0.0722 * linear(fill.blueF());
    const double onBlack = (l + 0.05) / 0.05;
    const double onWhite = 1.05 / (l + 0.05);
    return onBlack >= onWhite ? QColor(Qt::black) : QColor(Qt::white);
}

QRect FormSky::anchoredBox(const QFontMetrics &metrics, QSize bounds, int x, int y,
                           const QString &text, int align)
{
    const int w = metrics.horizontalAdvance(text);
    const int h = metrics.height();
    int left = align == TextCentre ? x - w / 2 : align == TextLeft ? x : x - w;
    int top = y;
    // A text whose anchor lies near the edge of a small plot (the "W" and
    // "S" of the grid) is moved inside rather than cut off.
    if (bounds.isValid()) {
        left = qMax(0, qMin(left, bounds.width() - w - 1));
        top = qMax(0, qMin(top, bounds.height() - h));
    }
    return QRect(left, top, w + 1, h);
}

QPoint FormSky::satellitePoint(double az, double el, int w, int h)
{
    const double rs = std::min(0.95 * w, 0.95 * h) * 0.5;
    const double v = (90.0 - el * kRadToDeg) * rs / 90.0;
    // In double arithmetic, rounded once: truncating cos(90 deg) * v, a
    // hair above 0, would put an eastern satellite a pixel too high.
    return QPoint(roundPixel(std::sin(az) * v + w / 2), roundPixel(h / 2 - std::cos(az) * v));
}

FormSky::Grid FormSky::skyGrid(int w, int h)
{
    Grid grid;
    const int cx = w / 2;
    const int cy = h / 2;
    grid.centre = QPoint(cx, cy);
    const double rg = std::min(0.92 * w, 0.92 * h) * 0.5;
    const int rings[3] = { 90, 60, 30 };
    for (int i = 0; i < 3; ++i) grid.ringRadius[i] = wholePixel(rings[i] * rg / 90.0);
    for (int i = 0; i < 12; ++i) {
        const double rad = 30 * i / kRadToDeg;
        const int xe = cx + wholePixel(std::sin(rad) * rg);
        const int ye = cy - wholePixel(std::cos(rad) * rg);
        grid.spokeEnd[i] = QPoint(xe, ye);
        grid.spokeLabel[i] =
            QPoint(wholePixel(std::sin(rad) * 6 + xe), wholePixel(ye - std::cos(rad) * 6));
    }
    return grid;
}

QStringList FormSky::plotTexts(const QVector<SkySatellite> &sats)
{
    QVector<double> azel;
    azel.reserve(2 * sats.size());
    for (const SkySatellite &s : sats) {
        if (s.satEl > 0.0) azel << s.satAz << s.satEl;
    }
    double dop[4] = { 0, 0, 0, 0 };
    dopcompute(azel.size() / 2, azel.constData(), 0.0, dop);
    return { QString("# Sat:%1").arg(sats.size(), 2), QString("GDOP:%1").arg(dop[0], 0, 'f', 1),
             QString("PDOP:%1").arg(dop[1], 0, 'f', 1), QString("HDOP:%1").arg(dop[2], 0, 'f', 1),
             QString("VDOP:%1").arg(dop[3], 0, 'f', 1) };
}

void FormSky::DrawSat(QPainter &painter, int w, int h, const QVector<SkySatellite> &sats)
{
    DrawSkyGrid(painter, w, h);

    const char *letters = "GREJCILS";
    for (const SkySatellite &s : sats) {
        if (!(s.satEl > 0.0)) continue;
        char id[8] = { 0 };
        satidformat(s.satIndex, id);
        const QPoint p = satellitePoint(s.satAz, s.satEl, w, h);
        painter.setPen(QPen(kDiscOutline));
        const QColor fill = systemColour(id[0] && std::strchr(letters, id[0]) ? id[0] : '?');
        painter.setBrush(fill);
        painter.drawEllipse(QRect(p.x() - kDisc / 2, p.y() - kDisc / 2, kDisc, kDisc));
        // White on the light discs (GPS green, cyan) could hardly be read.
        painter.setPen(textColourOn(fill));
        drawAnchored(painter, p.x() + 1, p.y() - 5, QString::fromLatin1(id), FormSky::TextCentre);
    }

    const QStringList texts = plotTexts(sats);
    painter.setPen(Qt::black);
    drawAnchored(painter, 3, h - 15, texts.at(0), TextLeft);
    drawAnchored(painter, w - 3, 5, texts.at(1), TextRight);
    drawAnchored(painter, w - 3, 20, texts.at(2), TextRight);
    drawAnchored(painter, w - 3, h - 30, texts.at(3), TextRight);
    drawAnchored(painter, w - 3, h - 15, texts.at(4), TextRight);
}

void FormSky::refreshSky()
{
    if (!isVisible()) return;
    QPixmap pixmap(m_sky->size());
    if (pixmap.isNull()) return;
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        painter.setFont(m_sky->font());
        painter.setBrush(Qt::white);
        painter.setBackground(Qt::white);
        DrawSat(painter, pixmap.width() - 2, pixmap.height() - 2, m_sats);
    }
    m_sky->setPixmap(pixmap);
}

void FormSky::updateSats(const satstatus_t *status, const int filter[6])
{
    m_sats = collect(status, filter);
    refreshSky();
}

void FormSky::updateSolInfo(const sol_t &sol)
{
    double ep[6] = { 0, 0, 0, 0, 0, 0 };
    etimetocal(sol.time, ep);
    auto two = [](double v) { return QString("%1").arg(static_cast<int>(v), 2, 10, QChar('0')); };
    label("label_utc")
        ->setText(QString("%1-%2-%3 %4:%5:%6")
                      .arg(static_cast<int>(ep[0]))
                      .arg(two(ep[1]), two(ep[2]), two(ep[3]), two(ep[4]), two(ep[5])));
    double geo[3] = { 0, 0, 0 };
    xyztogeo(sol.pos, geo);
    m_lat = geo[0] * kRadToDeg;
    m_lon = geo[1] * kRadToDeg;
    m_hgt = geo[2];
    m_nsat = sol.num_sats;
    m_posType = sol.status;
    m_age = sol.diff_age;
    updatePosLabels();
}

void FormSky::updateHeading(const sol_t &sol)
{
    label("label_15")->setText(QString("%1").arg(sol.attitude[0], 0, 'f', 6));
    label("label_17")->setText(QString("%1").arg(sol.attitude[2], 0, 'f', 6));
    label("label_19")->setText(QString("%1").arg(sol.attitude[1], 0, 'f', 6));
    label("label_21")->setText(QString::fromLatin1(postypename(sol.status)));
}

QString FormSky::dmsText(double degrees)
{
    double dms[3] = { 0, 0, 0 };
    angletodms(degrees, dms, 5);
    // Degrees of -0 carry the sign of an angle just below 0 (south, west).
    const QString sign = dms[0] == 0.0 && std::signbit(dms[0]) ? "-" : "";
    return QString::fromUtf8("%1%2°%3′%4″")
        .arg(sign)
        .arg(static_cast<int>(dms[0]))
        .arg(static_cast<int>(dms[1]))
        .arg(dms[2], 0, 'f', 5);
}

QStringList FormSky::positionTexts(int mode, double latDeg, double lonDeg, double height)
{
    if (mode == CoordDms) {
        return { dmsText(latDeg), dmsText(lonDeg), QString("%1m").arg(height, 0, 'f', 3) };
    }
    if (mode == CoordDegrees) {
        return { QString::fromUtf8("%1°").arg(latDeg, 0, 'f', 8),
                 QString::fromUtf8("%1°").arg(lonDeg, 0, 'f', 8),
                 QString("%1m").arg(height, 0, 'f', 3) };
    }
    const double geo[3] = { latDeg / kRadToDeg, lonDeg / kRadToDeg, height };
    double xyz[3] = { 0, 0, 0 };
    geotoxyz(geo, xyz);
    return { QString("%1m").arg(xyz[0], 0, 'f', 2), QString("%1m").arg(xyz[1], 0, 'f', 2),
             QString("%1m").arg(xyz[2], 0, 'f', 2) };
}

void FormSky::updatePosLabels()
{
    label("label_9")->setText(QString::fromLatin1(postypename(m_posType)));
    label("label_12")->setText(QString("%1s").arg(m_age, 0, 'f', 0));
    label("label_13")->setText(QString("%1").arg(m_nsat, 0, 'g'));

    const bool xyz = m_coordMode == CoordXyz;
    findChild<QPushButton *>("pushButton_change")
        ->setText(xyz ? tr("X/Y/Z") : tr("Lat/Lon/Height"));
    label("label_3")->setText(xyz ? tr("X:") : tr("N:"));
    label("label_4")->setText(xyz ? tr("Y:") : tr("E:"));
    label("label_5")->setText(xyz ? tr("Z:") : tr("He:"));
    const QStringList values = positionTexts(m_coordMode, m_lat, m_lon, m_hgt);
    label("label_6")->setText(values.value(0));
    label("label_7")->setText(values.value(1));
    label("label_8")->setText(values.value(2));
}

void FormSky::on_pushButton_change_clicked()
{
    m_coordMode = m_coordMode + 1 >= 3 ? 0 : m_coordMode + 1;
    updatePosLabels();
}

void FormSky::paintEvent(QPaintEvent *event)
{
    // The plot is a pixmap of its label; the form itself draws nothing.
    Q_UNUSED(event);
}

bool FormSky::eventFilter(QObject *watched, QEvent *event)
{
    // The plot follows its label's size, whichever layout change made it.
    if (watched == m_sky && event->type() == QEvent::Resize) refreshSky();
    return QWidget::eventFilter(watched, event);
}

void FormSky::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshSky();
}

void FormSky::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised main window is not a closed view.
    if (!event->spontaneous()) uncheckMainAction(ActSky);
}
