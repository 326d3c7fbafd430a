/*
 * C/N0 bar charts: chart model, Qt Charts set-up and updates.
 */
#include "views/FormCNR.h"

#include "shell/ActionIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

QT_CHARTS_USE_NAMESPACE

namespace
{

constexpr int kSlots = 3;
constexpr int kControlSpacing = 6;
// Padding Qt Charts keeps on each side of an axis label, and what the view
// holds beside the plot (value axis, margins) before its first layout.
constexpr int kLabelPadding = 4;
constexpr int kBesidePlot = 60;
constexpr int kTextSlack = 3;
constexpr qreal kSmallestLabelPt = 7.0;
constexpr double kMaxCnr = 60.0; // dB-Hz, top of the value axis
const char *const kStartTitle = "C-BDS G-GPS R-GLONASS E-GALILEO J-QZSS I-IRNSS";
const char *const kAllTitle[] = { "<font color=orange>Orange:freq1;</font> ",
                                  "<font color=green>Green:freq2;</font> ",
                                  "<font color=blue>Blue:freq3</font> " };

const QColor kSlotColour[kSlots] = { QColor(235, 136, 23), QColor(56, 173, 107),
                                     QColor(0, 0, 255) };
const char *const kSlotTitle[kSlots] = { "<font color=orange>Orange:%1</font>  ",
                                         "<font color=green>Green:%1</font>  ",
                                         "<font color=blue>Blue:%1</font>  " };

/* Systems in the order of the title's summary, with their category letter. */
struct SystemName {
    int sys;
    char letter;
    const char *name;
};
const SystemName kSystems[] = {
    { SYS_BDS, 'C', "C-BDS" },     { SYS_GPS, 'G', "G-GPS" },  { SYS_GLO, 'R', "R-GLONASS" },
    { SYS_GAL, 'E', "E-GALILEO" }, { SYS_QZS, 'J', "J-QZSS" }, { SYS_IRN, 'I', "I-IRNSS" },
};

/* Masks of the system combo's items, in item order. */
const int kComboMasks[] = {
    SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_BDS, SYS_IRN, FormCNR::kAllSystems
};

/* Records of an observation set that can be read: the count held within the
 * set's array. */
int readableRecords(const obs_t &obs)
{
    if (obs.records == nullptr || obs.count <= 0) return 0;
    const int limit = obs.capacity > 0 ? obs.capacity : MAXOBSRAW;
    return obs.count < limit ? obs.count : limit;
}

} // namespace

FormCNR::FormCNR(QWidget *parent) : QWidget(parent)
{
    buildUi();
    buildChart();
    connect(m_radio[0], &QRadioButton::clicked, this, &FormCNR::on_radioButton_clicked);
    connect(m_radio[1], &QRadioButton::clicked, this, &FormCNR::on_radioButton_2_clicked);
    connect(m_radio[2], &QRadioButton::clicked, this, &FormCNR::on_radioButton_3_clicked);
}

FormCNR::~FormCNR() = default;

void FormCNR::buildUi()
{
    setObjectName("FormCNR");
    resize(720, 357);
    setMinimumSize(0, 0);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), 0, margins.right(), 3);

    // The chart scrolls sideways when the dock is too narrow for its
    // satellites' names (fitCategoryLabels).
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("scroll_snr");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_scroll->setMinimumSize(400, 0);
    auto *view = new QChartView(m_scroll);
    view->setObjectName("widget_snr");
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    view->setRenderHint(QPainter::Antialiasing, false);
    m_view = view;
    m_scroll->setWidget(view);
    layout->addWidget(m_scroll);

    m_frame = new QFrame(this);
    m_frame->setObjectName("frame");
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Raised);
    m_controls = new QGridLayout(m_frame);
    m_controls->setHorizontalSpacing(kControlSpacing);
    // Three groups of controls on one row when the dock is wide, wrapped
    // onto more rows when it is narrow (arrangeControls).
    auto group = [this](const char *name) {
        auto *w = new QWidget(m_frame);
        w->setObjectName(name);
        auto *row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kControlSpacing);
        return w;
    };
    m_groups[0] = group("group_navsystem");
    m_groups[1] = group("group_source");
    m_groups[2] = group("group_interval");

    auto *system = new QLabel(tr("Nav system: "), m_groups[0]);
    system->setObjectName("label_2");
    m_groups[0]->layout()->addWidget(system);
    m_system = new QComboBox(m_groups[0]);
    m_system->setObjectName("comboBox_navsystem");
    m_system->addItems({ "GPS", "GLONASS", "GALILEO", "QZSS", "BDS", "IRNSS", "ALL" });
    m_system->setCurrentIndex(6);
    m_groups[0]->layout()->addWidget(m_system);
    const char *radioNames[] = { "radioButton", "radioButton_2", "radioButton_3" };
    const QString radioTexts[] = { tr("Rover master  "), tr("Rover slave  "), tr("Base") };
    for (int i = 0; i < 3; ++i) {
        m_radio[i] = new QRadioButton(radioTexts[i], m_groups[1]);
        m_radio[i]->setObjectName(radioNames[i]);
        m_groups[1]->layout()->addWidget(m_radio[i]);
    }
    m_radio[0]->setChecked(true);
    auto *interval = new QLabel(tr("Interval:"), m_groups[2]);
    interval->setObjectName("label");
    m_groups[2]->layout()->addWidget(interval);
    m_interval = new QComboBox(m_groups[2]);
    m_interval->setObjectName("comboBox_interval");
    m_interval->addItems({ "1", "2", "5", "10" });
    m_groups[2]->layout()->addWidget(m_interval);
    m_showValues = new QCheckBox(tr("Show CNR"), m_groups[2]);
    m_showValues->setObjectName("checkBox_showcnr");
    m_groups[2]->layout()->addWidget(m_showValues);

    // The frame may be as narrow as its widest group; the groups wrap.
    int widest = 0;
    for (QWidget *g : m_groups) widest = qMax(widest, g->sizeHint().width());
    const QMargins m = m_controls->contentsMargins();
    m_frame->setMinimumWidth(widest + m.left() + m.right() + 2 * m_frame->frameWidth());
    m_frame->installEventFilter(this);
    arrangeControls();
    layout->addWidget(m_frame);
}

void FormCNR::buildChart()
{
    m_chart = new QChart();
    m_chart->setMargins(QMargins(5, 3, 5, 3));
    QStringList words = tr(kStartTitle).split(' ');
    for (int i = 0; i + 1 < words.size(); ++i) words[i] += ' ';
    setTitle(words);
    m_chart->legend()->hide();
    m_series = new QBarSeries();
    m_series->setLabelsVisible(false);
    m_series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    m_chart->addSeries(m_series);
    // Axes of our own rather than the default ones: the value axis keeps its
    // 0 to 60 dB-Hz whatever bar sets replace the old ones.
    m_axisX = new QBarCategoryAxis();
    m_axisX->setGridLineVisible(false);
    m_labelFont = m_axisX->labelsFont();
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_series->attachAxis(m_axisX);
    m_axisY = new QValueAxis();
    m_axisY->setRange(0, kMaxCnr);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisY);
    m_view->setChart(m_chart);
    m_view->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { fitCategoryLabels(); });
}

void FormCNR::fitCategoryLabels()
{
    // Widening the chart resizes it, which asks again: answer once.
    if (m_fitting) return;
    QScopedValueRollback<bool> fitting(m_fitting, true);
    const QStringList names = m_axisX->categories();
    // Room of one category along the axis as the chart reckons it: the
    // plot's width over the categories and two, less the labels' padding on
    // both sides (the chart cuts a label to "..." that does not fit). The
    // chart's width beyond the plot holds the value axis and the margins.
    const int room = m_scroll->viewport()->width();
    const qreal plot = m_chart->plotArea().width();
    const qreal chartWidth = m_chart->size().width();
    const int besidePlot =
        plot > 0 && chartWidth > plot ? qRound(chartWidth - plot) + 2 : kBesidePlot;
    const int count = qMax(1, names.size());
    const int perCategory = (room - besidePlot) / (count + 2) - 2 * kLabelPadding;

    // Upright names while they fit, then smaller ones down to a size still
    // easy to read, then turned a quarter (a name then needs only its line
    // height across), again smaller if need be; when even that does not
    // fit the chart grows sideways and the view scrolls. The chart
    // measures a label as a text item, a little more than the font's own.
    const qreal normal = m_labelFont.pointSizeF() > 0 ? m_labelFont.pointSizeF() : 9.0;
    const qreal smallest = qMin(normal, qMax(kSmallestLabelPt, normal * 0.7));
    const auto across = [&names](const QFont &font, bool upright) {
        const QFontMetrics metrics(font);
        if (!upright) return metrics.height() + kTextSlack;
        int widest = 0;
        for (const QString &name : names) widest = qMax(widest, metrics.horizontalAdvance(name));
        return widest + kTextSlack;
    };
    QFont font = m_labelFont;
    bool upright = true;
    bool fits = false;
    for (const bool turn : { false, true }) {
        for (qreal pt = normal; !fits && pt >= smallest - 0.01; pt -= 1.0) {
            font.setPointSizeF(pt);
            fits = across(font, !turn) <= perCategory;
        }
        if (fits) {
            upright = !turn;
            break;
        }
    }
    if (!fits) {
        upright = false;
        font.setPointSizeF(smallest);
    }
    const int width =
        fits ? 0 : besidePlot + (count + 2) * (across(font, false) + 2 * kLabelPadding);
    if (m_axisX->labelsFont() != font) m_axisX->setLabelsFont(font);
    if (m_axisX->labelsAngle() != (upright ? 0 : -90)) m_axisX->setLabelsAngle(upright ? 0 : -90);
    if (m_view->minimumWidth() != width) m_view->setMinimumWidth(width);
}

void FormCNR::setTitle(const QStringList &parts)
{
    // Laying the title out again costs more than the bars: only when it
    // changed (a new width lays it out through showTitle).
    if (parts == m_titleParts && !m_title.isEmpty()) return;
    m_titleParts = parts;
    m_title = parts.join(QString());
    showTitle();
}

void FormCNR::showTitle()
{
    // A title wider than the chart is cut off by the chart: wrap it between
    // its parts instead.
    const QFontMetrics metrics(m_chart->titleFont());
    const int room = m_scroll->viewport()->width() - 30;
    QStringList lines;
    QString line;
    int used = 0;
    for (const QString &part : m_titleParts) {
        QTextDocument plain;
        plain.setHtml(part);
        const int w = metrics.horizontalAdvance(plain.toPlainText());
        if (!line.isEmpty() && used + w > room) {
            lines << line;
            line.clear();
            used = 0;
        }
        line += part;
        used += w;
    }
    lines << line;
    m_chart->setTitle(lines.size() == 1 ? m_title : lines.join("<br>"));
}

void FormCNR::arrangeControls()
{
    const QMargins m = m_controls->contentsMargins();
    const int room = m_frame->contentsRect().width() - m.left() - m.right();
    int row = 0;
    int column = 0;
    int used = 0;
    QVector<QPoint> places;
    for (QWidget *g : m_groups) {
        const int w = g->sizeHint().width();
        if (column > 0 && used + kControlSpacing + w > room) {
            ++row;
            column = 0;
            used = 0;
        }
        places << QPoint(column, row);
        used += (column > 0 ? kControlSpacing : 0) + w;
        ++column;
    }
    if (places == m_places) return;
    m_places = places;
    for (QWidget *g : m_groups) m_controls->removeWidget(g);
    for (int i = 0; i < 3; ++i) {
        // One row: source centred, interval at the right end; wrapped rows
        // start at the left.
        const bool oneRow = places.last().y() == 0;
        const Qt::Alignment align = !oneRow || i == 0 ? Qt::AlignLeft
                                    : i == 1          ? Qt::AlignHCenter
                                                      : Qt::AlignRight;
        m_controls->addWidget(m_groups[i], places[i].y(), places[i].x(), align | Qt::AlignVCenter);
    }
    for (int c = 0; c < 3; ++c) m_controls->setColumnStretch(c, 1);
}

bool FormCNR::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == m_frame) arrangeControls();
        if (watched != m_frame && m_chart != nullptr) showTitle();
        if (watched == m_scroll->viewport()) fitCategoryLabels();
    }
    return QWidget::eventFilter(watched, event);
}

QSize FormCNR::sizeHint() const
{
    return QSize(800, 400);
}

int FormCNR::getInterval() const
{
    return m_interval->currentText().toInt();
}

int FormCNR::systemMask() const
{
    const int index = m_system->currentIndex();
    return index >= 0 && index < 7 ? kComboMasks[index] : kAllSystems;
}

QString FormCNR::cnrBandName(int sys, int code)
{
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS:
        if (code == 1) return "L1";
        if (code == 16 || code == 20) return "L2";
        if (code == 25) return "L5";
        break;
    case SYS_GLO:
        if (code == 1) return "G1";
        if (code == 14) return "G2";
        break;
    case SYS_BDS:
        if (code == 40) return "B1";
        if (code == 27) return "B2";
        if (code == 42) return "B3";
        break;
    case SYS_GAL:
        if (code == 11) return "E1";
        if (code == 25) return "E5a";
        if (code == 28) return "E5b";
        break;
    case SYS_IRN:
        if (code == 24) return "L5";
        break;
    default: break;
    }
    return QString();
}

CnrChart FormCNR::buildChart(const obs_t &obs, int mask)
{
    CnrChart chart;
    const bool all = mask == kAllSystems;
    QStringList colourParts;
    int counts[sizeof kSystems / sizeof kSystems[0]] = { 0 };
    const int n = readableRecords(obs);
    for (int i = 0; i < n; ++i) {
        const satobs_t &rec = obs.records[i];
        int prn = 0;
        const int sys = satindexsys(rec.sat, &prn);
        if (sys & ~mask) continue;
        int which = -1;
        for (int s = 0; s < 6; ++s) {
            if (kSystems[s].sys == sys) which = s;
        }
        if (which < 0) continue; // SBAS and unknown satellites
        if (sys == SYS_QZS && prn > 192) prn -= 192;
        chart.categories << QString("%1%2").arg(kSystems[which].letter).arg(prn, 2, 10, QChar('0'));
        ++counts[which];
        for (int k = 0; k < kSlots; ++k) {
            // 0.25 dB-Hz units; the fraction of a dB-Hz is dropped.
            chart.values[k] << rec.snr[k] / 4;
            if (all || !chart.slotCodes[k].isEmpty() || rec.code[k] == 0) continue;
            chart.slotCodes[k] = QString::fromLatin1(obscodetext(rec.code[k], nullptr));
            colourParts << QString(kSlotTitle[k]).arg(cnrBandName(sys, rec.code[k]));
        }
    }
    QStringList summary;
    int total = 0;
    for (int s = 0; s < 6; ++s) {
        if (counts[s] == 0) continue;
        total += counts[s];
        const QString piece =
            QString(all ? "%1(%2) " : "   %1(%2)").arg(kSystems[s].name).arg(counts[s]);
        if (all)
            summary << piece;
        else
            summary = QStringList{ piece };
    }
    if (all) colourParts = QStringList(std::begin(kAllTitle), std::end(kAllTitle));
    chart.titleParts = colourParts + summary;
    chart.titleParts << QString(" Total(%1)").arg(total);
    chart.title = chart.titleParts.join(QString());
    return chart;
}

void FormCNR::updateChart(obs_t *obs, int flag)
{
    m_series->setLabelsVisible(m_showValues->isChecked());
    if (flag < 0 || flag > 2 || !m_radio[flag]->isChecked()) return;
    const CnrChart chart = obs ? buildChart(*obs, systemMask()) : CnrChart();
    if (!isVisible()) {
        // Drawn when the view shows again.
        m_pending = true;
        m_pendingEmpty = obs == nullptr;
        m_pendingChart = chart;
        return;
    }
    apply(chart, obs == nullptr);
}

bool FormCNR::applyInPlace(const CnrChart &chart)
{
    // The same satellites as on screen: only the bars' values and names
    // change, which the chart redraws without building its items anew.
    const QList<QBarSet *> sets = m_series->barSets();
    if (sets.size() != kSlots || chart.categories.isEmpty() ||
        m_axisX->categories() != chart.categories)
        return false;
    for (int k = 0; k < kSlots; ++k) {
        if (sets[k]->count() != chart.values[k].size()) return false;
    }
    for (int k = 0; k < kSlots; ++k) {
        QBarSet *set = sets[k];
        if (set->label() != chart.slotCodes[k]) set->setLabel(chart.slotCodes[k]);
        for (int i = 0; i < chart.values[k].size(); ++i) {
            if (set->at(i) != chart.values[k].at(i)) set->replace(i, chart.values[k].at(i));
        }
    }
    return true;
}

void FormCNR::apply(const CnrChart &chart, bool emptyOnly)
{
    m_pending = false;
    if (!emptyOnly && applyInPlace(chart)) {
        m_axisY->setRange(0, kMaxCnr);
        setTitle(chart.titleParts);
        return;
    }
    m_axisX->clear();
    m_series->clear();
    QList<QBarSet *> sets;
    for (int k = 0; k < kSlots; ++k) {
        auto *set = new QBarSet(emptyOnly ? QString() : chart.slotCodes[k]);
        set->setColor(kSlotColour[k]);
        set->setBorderColor(kSlotColour[k]);
        set->setLabelColor(Qt::black);
        set->append(chart.values[k]);
        sets << set;
    }
    if (!chart.categories.isEmpty()) m_axisX->append(chart.categories);
    fitCategoryLabels();
    m_series->append(sets);
    m_axisY->setRange(0, kMaxCnr);
    if (!emptyOnly) setTitle(chart.titleParts);
}

void FormCNR::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_pending) apply(m_pendingChart, m_pendingEmpty);
}

void FormCNR::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised main window is not a closed view.
    if (!event->spontaneous()) uncheckMainAction(ActCnr);
}

void FormCNR::on_radioButton_clicked(bool checked)
{
    if (!checked) return;
    m_source = 0;
    emit sigSourceChanged(m_source);
}

void FormCNR::on_radioButton_2_clicked(bool checked)
{
    if (!checked) return;
    m_source = 1;
    emit sigSourceChanged(m_source);
}

void FormCNR::on_radioButton_3_clicked(bool checked)
{
    if (!checked) return;
    m_source = 2;
    emit sigSourceChanged(m_source);
}
