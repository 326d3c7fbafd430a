/*
 * IMU curves: the board's angular rates and accelerations (CORRIMUDATA) as
 * two strip charts over the last 20 seconds of PC time, each with three
 * curves and a marker on the newest sample. Drawn with QCustomPlot 2.1; the
 * window switches its log off itself once it is hidden.
 */
#ifndef FORMIMU_H
#define FORMIMU_H

#include <QTimer>
#include <QWidget>
#include <functional>

#include "vazovo/vazovo.h"

class ICall;
class QCustomPlot;

class FormIMU : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRedrawMs = 100; // one redraw per tick at most

    FormIMU(ICall *owner, QWidget *parent = nullptr);
    ~FormIMU() override;

    /* One sample: three angular rates (rad/s) then three accelerations
     * (m/s^2) as the board sends them. The record's time is not used: the
     * curves run on PC time. */
    void addImuData(const double imu[6], epochtime_t time);
    /* The main window switched the board's IMU log on for this window; it is
     * switched off once after the window hides. */
    void noteLogSwitchedOn();
    bool isLogSwitchedOn() const { return m_logOn; }

    QCustomPlot *gyroPlot() const { return m_gyro; }
    QCustomPlot *accelPlot() const { return m_accel; }
    bool isRedrawing() const { return m_timer.isActive(); }
    /* Milliseconds since 1970-01-01 UTC of the PC clock; tests replace it. */
    void setClock(std::function<qint64()> msSinceEpoch);

public slots:
    void onTimeOut();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void setupGyroPlot(double now);
    void setupAccelPlot(double now);
    void setupPlot(QCustomPlot *plot, const QString &valueLabel, double now);
    void addGyroData(const double rates[3], double t);
    void addAccelData(const double accelerations[3], double t);
    void addSample(QCustomPlot *plot, const double values[3], double t);
    void switchLogOff();
    double nowSeconds() const;

    ICall *m_owner = nullptr;
    const int windowSec = 20;  // span kept and shown, s
    const int tickStepSec = 4; // between time ticks, s
    QCustomPlot *m_gyro = nullptr;
    QCustomPlot *m_accel = nullptr;
    QTimer m_timer;
    bool m_logOn = false;
    bool m_dirty = false;
    double m_lastKey = 0.0;
    std::function<qint64()> m_clock;
};

#endif
