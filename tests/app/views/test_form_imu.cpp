/*
 * IMU curves: samples in the strip charts on PC time (an injected clock),
 * the 20 s window, the newest-sample markers, the time axis that ends
 * 0.25 s after the newest sample, and the log switched on by the action and
 * off exactly once after the window hides, with or without samples.
 */
#include "ScratchApp.h"
#include "ViewFrames.h"

#include "shell/AppContext.h"
#include "shell/MainWindow.h"
#include "views/FormIMU.h"

#include <QAction>
#include <QElapsedTimer>
#include <QtTest>
#include <memory>
#include <qcustomplot.h>

namespace
{

constexpr qint64 kStartMs = 1700000000000;

struct Clock {
    qint64 ms = kStartMs;
    std::function<qint64()> fn()
    {
        return [this] { return ms; };
    }
};

int points(QCustomPlot *plot, int graph)
{
    return plot->graph(graph)->data()->size();
}

double lastValue(QCustomPlot *plot, int graph)
{
    auto data = plot->graph(graph)->data();
    return data->isEmpty() ? -1e9 : (data->constEnd() - 1)->value;
}

} // namespace

class TestFormImu : public QObject
{
    Q_OBJECT
private slots:
    void plotsAndLegend();
    void windowOfTwentySeconds();
    void axisEndsAfterTheNewestSample();
    void extremeSamplesAreNotHiddenByTheFrame();
    void logSwitchedOffOnceAfterHiding();
};

void TestFormImu::plotsAndLegend()
{
    FormIMU imu(nullptr);
    QCOMPARE(imu.windowTitle(), QString("IMU Analysis"));
    QCOMPARE(imu.size(), QSize(800, 500));
    for (QCustomPlot *plot : { imu.gyroPlot(), imu.accelPlot() }) {
        QCOMPARE(plot->graphCount(), 6);
        QCOMPARE(plot->legend->itemCount(), 3);
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            auto *item = qobject_cast<QCPPlottableLegendItem *>(plot->legend->item(i));
            QVERIFY(item);
            names << item->plottable()->name();
        }
        QCOMPARE(names, (QStringList{ "x", "y", "z" }));
        QCOMPARE(plot->graph(3)->lineStyle(), QCPGraph::lsNone);
        QCOMPARE(plot->graph(1)->pen().color(), QColor(Qt::red));
        QCOMPARE(plot->graph(5)->pen().color(), QColor(Qt::green));
        // Time ticks every 4 s, labelled as clock times.
        QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerDateTime>(plot->xAxis->ticker()));
        QVector<double> ticks;
        QVector<QString> labels;
        plot->xAxis->ticker()->generate(QCPRange(1700000001.0, 1700000021.0), QLocale::c(), 'g', 6,
                                        ticks, nullptr, &labels);
        QVERIFY(ticks.size() >= 5);
        for (int i = 1; i < ticks.size(); ++i) QCOMPARE(ticks[i] - ticks[i - 1], 4.0);
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(labels.value(0)).hasMatch());
        QVERIFY(plot->xAxis2->visible());
    }
    QCOMPARE(imu.gyroPlot()->yAxis->label(), QString("rad/s"));
    QCOMPARE(imu.accelPlot()->yAxis->label(), QString("m/s^2"));
}

void TestFormImu::windowOfTwentySeconds()
{
    Clock clock;
    FormIMU imu(nullptr);
    imu.setClock(clock.fn());
    const double a[6] = { 0.01, -0.02, 0.03, 0.1, -9.8, 0.2 };
    for (int i = 0; i < 5; ++i) {
        imu.addImuData(a, epochtime_t{ 0, 0 });
        clock.ms += 5; // 200 Hz
    }
    QCOMPARE(points(imu.gyroPlot(), 0), 5);
    QCOMPARE(points(imu.accelPlot(), 2), 5);
    for (int g = 3; g < 6; ++g) QCOMPARE(points(imu.gyroPlot(), g), 1);
    QCOMPARE(lastValue(imu.gyroPlot(), 1), -0.02);
    QCOMPARE(lastValue(imu.accelPlot(), 1), -9.8);
    QCOMPARE(lastValue(imu.accelPlot(), 5), 0.2);

    // A sample 20.5 s after the last one leaves only itself in the curves.
    clock.ms += 20500 - 5;
    const double b[6] = { 1, 2, 3, 4, 5, 6 };
    imu.addImuData(b, epochtime_t{ 0, 0 });
    for (int g = 0; g < 6; ++g) {
        QCOMPARE(points(imu.gyroPlot(), g), 1);
        QCOMPARE(points(imu.accelPlot(), g), 1);
    }
    QCOMPARE(lastValue(imu.accelPlot(), 0), 4.0);
    // One exactly 20 s older stays.
    clock.ms += 20000;
    imu.addImuData(a, epochtime_t{ 0, 0 });
    QCOMPARE(points(imu.gyroPlot(), 0), 2);
    QCOMPARE(points(imu.gyroPlot(), 3), 1);
}

void TestFormImu::axisEndsAfterTheNewestSample()
{
    Clock clock;
    FormIMU imu(nullptr);
    imu.setClock(clock.fn());
    imu.show();
    const double spread[6] = { -5, 50, 0.5, 1, 2, 3 };
    imu.addImuData(spread, epochtime_t{ 0, 0 });
    clock.ms += 1234;
    const double v[6] = { 1, 1, 1, 1, 1, 1 };
    imu.addImuData(v, epochtime_t{ 0, 0 });
    QVERIFY(imu.isRedrawing());
    const double t = (kStartMs + 1234) / 1000.0;
    for (QCustomPlot *plot : { imu.gyroPlot(), imu.accelPlot() }) {
        QCOMPARE(plot->xAxis->range().upper, t + 0.25);
        QCOMPARE(plot->xAxis->range().size(), 20.0);
    }
    imu.onTimeOut(); // rescales the value axes and redraws
    for (QCustomPlot *plot : { imu.gyroPlot(), imu.accelPlot() }) {
        QCOMPARE(plot->xAxis->range().upper, t + 0.25);
        QCOMPARE(plot->xAxis->range().size(), 20.0);
        QCOMPARE(plot->xAxis2->range(), plot->xAxis->range());
    }
    // The value axis spans the data (-5 to 50) with 5 % of room each side.
    QCOMPARE(imu.gyroPlot()->yAxis->range().lower, -5.0 - 2.75);
    QCOMPARE(imu.gyroPlot()->yAxis->range().upper, 50.0 + 2.75);
    QCOMPARE(imu.gyroPlot()->yAxis2->range(), imu.gyroPlot()->yAxis->range());
}

void TestFormImu::extremeSamplesAreNotHiddenByTheFrame()
{
    // Ten seconds of a rate that steps from 0 to 1 and stays there, beside
    // two steady ones: its highest samples are the upper end of the data.
    Clock clock;
    FormIMU imu(nullptr);
    imu.setClock(clock.fn());
    imu.resize(800, 500);
    imu.show();
    for (int i = 0; i < 100; ++i) {
        const double v[6] = { i < 50 ? 0.0 : 1.0, 0.5, 0.5, 0.5, 0.5, 0.5 };
        imu.addImuData(v, epochtime_t{ 0, 0 });
        clock.ms += 100;
    }
    imu.onTimeOut();
    QCustomPlot *plot = imu.gyroPlot();
    const QRect frame = plot->axisRect()->rect();
    const QImage image = plot->toPixmap(plot->width(), plot->height()).toImage();
    // Along the step's upper half the blue curve shows below the frame's
    // black line (drawn at the value axis's end it would lie under it), and
    // the samples' markers (6 px discs) fit inside the frame.
    const double newest = (kStartMs + 99 * 100) / 1000.0;
    const int x0 = qRound(plot->xAxis->coordToPixel(newest - 4.0));
    const int x1 = qRound(plot->xAxis->coordToPixel(newest - 1.0));
    int blue = 0;
    for (int x = x0; x <= x1; ++x) {
        for (int y = frame.top(); y <= frame.top() + 30; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() == 255 && c.red() < 200 && c.green() < 200) {
                ++blue;
                break;
            }
        }
    }
    QVERIFY2(blue > (x1 - x0) * 9 / 10, qPrintable(QString("%1 of %2").arg(blue).arg(x1 - x0 + 1)));
    const double top = plot->yAxis->coordToPixel(1.0);
    const double bottom = plot->yAxis->coordToPixel(0.0);
    QVERIFY(top - 3 > frame.top());
    QVERIFY(bottom + 3 < frame.bottom());
    imu.hide();
}

void TestFormImu::logSwitchedOffOnceAfterHiding()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    AppContext::instance()->selectedConn = 4;
    FormIMU *imu = window.formImu();
    QVERIFY(imu && window.action(ActImu)->isEnabled());
    QStringList sent;
    QList<int> to;
    connect(&window, &MainWindow::sigSendData, [&](QByteArray line, int type) {
        sent << QString::fromLatin1(line);
        to << type;
    });

    window.action(ActImu)->trigger();
    QVERIFY(imu->isVisible());
    QCOMPARE(sent, QStringList{ "log corrimudatab onnew\r\n" });
    QCOMPARE(to, QList<int>{ 4 });

    // A decoded CORRIMUDATA log reaches the curves through the parse loop.
    const double values[6] = { 0.001, 0.002, -0.003, 0.25, -0.5, 9.81 };
    window.onReceiveData(viewframes::corrimudataFrame(values, 2300, 100000000), 4);
    window.onTimerParse();
    QCOMPARE(lastValue(imu->gyroPlot(), 2), -0.003);
    QCOMPARE(lastValue(imu->accelPlot(), 2), 9.81);
    QVERIFY(imu->isRedrawing());

    // Hidden by the action: nothing at once, the next tick sends one unlog.
    sent.clear();
    window.action(ActImu)->trigger();
    QVERIFY(!imu->isVisible());
    QVERIFY(!window.action(ActImu)->isChecked());
    QVERIFY(sent.isEmpty());
    imu->onTimeOut();
    imu->onTimeOut();
    QCOMPARE(sent, QStringList{ "unlog corrimudatab\r\n" });
    QVERIFY(!imu->isRedrawing());
    // Hidden, nothing is fed.
    window.onReceiveData(viewframes::corrimudataFrame(values, 2300, 100001000), 4);
    window.onTimerParse();
    QCOMPARE(points(imu->gyroPlot(), 0), 1);

    // Shown again and closed before any sample: the unlog goes out at once.
    sent.clear();
    window.action(ActImu)->trigger();
    QVERIFY(!imu->isRedrawing());
    imu->close();
    QCOMPARE(sent, (QStringList{ "log corrimudatab onnew\r\n", "unlog corrimudatab\r\n" }));
    QVERIFY(!window.action(ActImu)->isChecked());
    imu->onTimeOut();
    QCOMPARE(sent.size(), 2);
    window.close();
    AppContext::instance()->selectedConn = -1;
}

QTEST_MAIN(TestFormImu)
#include "test_form_imu.moc"
