/*
 * IMU curves: plot set-up, samples, redraw and the log switch-off.
 */
#include "views/FormIMU.h"

#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/ICall.h"
#include "shell/ViewLogCommands.h"

#include <QDateTime>
#include <QHideEvent>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace
{

constexpr double kAxisLead = 0.25; // s the time axis runs ahead of the newest sample
constexpr int kMarkerSize = 6;
constexpr double kValueMargin = 0.05; // share of the value span added above and below

/* Time labels as "hh:mm:ss" at a fixed step (QCPAxisTickerDateTime picks
 * its own step otherwise). */
class FixedStepTimeTicker : public QCPAxisTickerDateTime
{
public:
    explicit FixedStepTimeTicker(double step) : m_step(step) {}

protected:
    double getTickStep(const QCPRange &range) override
    {
        Q_UNUSED(range);
        return m_step;
    }

private:
    double m_step;
};

const QColor kCurveColour[3] = { Qt::blue, Qt::red, Qt::green };
const char *const kMarkerName[3] = { "x", "y", "z" };

} // namespace

FormIMU::FormIMU(ICall *owner, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowCloseButtonHint), m_owner(owner)
{
    setObjectName("FormIMU");
    setWindowIcon(QIcon(":/image/images/imu-able.svg"));
    setWindowTitle(tr("IMU Analysis"));
    auto *layout = new QVBoxLayout(this);
    auto *gyroLabel = new QLabel(tr("Gyro"), this);
    gyroLabel->setObjectName("label_Gyro");
    layout->addWidget(gyroLabel);
    m_gyro = new QCustomPlot(this);
    m_gyro->setObjectName("widget_Gyro");
    m_gyro->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(m_gyro);
    auto *accelLabel = new QLabel(tr("Acceleration"), this);
    accelLabel->setObjectName("label_Accel");
    layout->addWidget(accelLabel);
    m_accel = new QCustomPlot(this);
    m_accel->setObjectName("widget_Accel");
    m_accel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(m_accel);

    const double now = nowSeconds();
    setupGyroPlot(now);
    setupAccelPlot(now);
    connect(&m_timer, &QTimer::timeout, this, &FormIMU::onTimeOut);
    resize(800, 500);
}

FormIMU::~FormIMU()
{
    m_timer.stop();
}

void FormIMU::setClock(std::function<qint64()> msSinceEpoch)
{
    m_clock = std::move(msSinceEpoch);
}

double FormIMU::nowSeconds() const
{
    const qint64 ms = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    return ms / 1000.0;
}

void FormIMU::setupGyroPlot(double now)
{
    setupPlot(m_gyro, "rad/s", now);
}

void FormIMU::setupAccelPlot(double now)
{
    setupPlot(m_accel, "m/s^2", now);
}

void FormIMU::setupPlot(QCustomPlot *plot, const QString &valueLabel, double now)
{
    for (int i = 0; i < 6; ++i) {
        QCPGraph *graph = plot->addGraph();
        graph->setPen(QPen(kCurveColour[i % 3]));
        if (i >= 3) {
            graph->setName(kMarkerName[i - 3]);
            graph->setLineStyle(QCPGraph::lsNone);
            graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kMarkerSize));
        }
    }
    QSharedPointer<QCPAxisTickerDateTime> ticker(new FixedStepTimeTicker(tickStepSec));
    ticker->setDateTimeFormat("hh:mm:ss");
    plot->xAxis->setTicker(ticker);

    // The legend names the markers only: x, y, z.
    QCPLegend *legend = plot->legend;
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(QColor(255, 255, 255, 0));
    legend->removeItem(2);
    legend->removeItem(1);
    legend->removeItem(0);
    legend->setVisible(true);
    // The legend gets a column of its own right of the curves: inside the
    // axis rectangle it would cover the newest samples, which are drawn at
    // the right end.
    QCPAxisRect *rect = plot->axisRect();
    rect->insetLayout()->take(legend);
    auto *side = new QCPLayoutGrid();
    plot->plotLayout()->addElement(0, 1, side);
    side->addElement(0, 0, legend);
    side->addElement(1, 0, new QCPLayoutElement(plot));
    side->setRowStretchFactor(0, 0.001);
    side->setMargins(QMargins(0, 8, 6, 0));
    plot->plotLayout()->setColumnStretchFactor(1, 0.001);

    plot->xAxis->setRange(now + kAxisLead, windowSec, Qt::AlignRight);
    plot->xAxis->setLabel(tr("Time"));
    plot->yAxis->setLabel(valueLabel);
    rect->setupFullAxesBox();
    connect(plot->xAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), plot->xAxis2,
            QOverload<const QCPRange &>::of(&QCPAxis::setRange));
    connect(plot->yAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), plot->yAxis2,
            QOverload<const QCPRange &>::of(&QCPAxis::setRange));
}

void FormIMU::addSample(QCustomPlot *plot, const double values[3], double t)
{
    for (int i = 0; i < 3; ++i) {
        plot->graph(i)->addData(t, values[i]);
        QCPGraph *marker = plot->graph(i + 3);
        marker->data()->clear();
        marker->addData(t, values[i]);
        plot->graph(i)->data()->removeBefore(t - windowSec);
    }
    plot->xAxis->setRange(t + kAxisLead, windowSec, Qt::AlignRight);
}

void FormIMU::addGyroData(const double rates[3], double t)
{
    addSample(m_gyro, rates, t);
}

void FormIMU::addAccelData(const double accelerations[3], double t)
{
    addSample(m_accel, accelerations, t);
}

void FormIMU::addImuData(const double imu[6], epochtime_t time)
{
    Q_UNUSED(time);
    if (isVisible() && !m_timer.isActive()) m_timer.start(kRedrawMs);
    const double t = nowSeconds();
    addGyroData(imu, t);
    addAccelData(imu + 3, t);
    m_lastKey = t;
    m_dirty = true;
}

void FormIMU::onTimeOut()
{
    if (isVisible() && m_dirty) {
        // The value axes follow the data here, once per redraw rather than
        // once per sample; the time axis keeps its place after the newest
        // sample whatever the rescaling did.
        for (QCustomPlot *plot : { m_gyro, m_accel }) {
            plot->rescaleAxes();
            // A little room above and below, so that the extreme samples
            // and their markers are not drawn on the frame.
            const QCPRange values = plot->yAxis->range();
            const double pad = values.size() * kValueMargin;
            if (pad > 0) plot->yAxis->setRange(values.lower - pad, values.upper + pad);
            plot->xAxis->setRange(m_lastKey + kAxisLead, windowSec, Qt::AlignRight);
            plot->replot();
        }
        m_dirty = false;
    }
    if (!isVisible() && m_timer.isActive()) {
        m_timer.stop();
        switchLogOff();
    }
}

void FormIMU::noteLogSwitchedOn()
{
    m_logOn = true;
}

void FormIMU::switchLogOff()
{
    if (!m_logOn) return;
    m_logOn = false;
    if (m_owner == nullptr || mainActions() == nullptr) return;
    // The IMU group is one command: no spacing needed.
    const QStringList commands = ViewLogCommands::offSlots(ViewImu, nullptr);
    for (const QString &command : commands) {
        if (!command.isEmpty())
            m_owner->sigSendData(command.toUtf8(), AppContext::instance()->selectedConn.load());
    }
}

void FormIMU::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised main window is not a closed window.
    if (event->spontaneous()) return;
    uncheckMainAction(ActImu);
    // Without a sample the redraw timer never ran: switch off here.
    if (!m_timer.isActive()) switchLogOff();
}
