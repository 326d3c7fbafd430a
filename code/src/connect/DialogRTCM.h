/*
 * Window of the correction relay ("Config RTCM I->O"): input and output
 * connections, capture files, the NTRIP caster's address, mount point and
 * login, and the position sent to the caster as a GGA sentence. Owns the
 * relay engine, starts and stops it, and runs the 1 s tick that shows the
 * input rate, logs in to the caster with retries and uploads the GGA.
 */
#ifndef DIALOGRTCM_H
#define DIALOGRTCM_H

#include "connect/RtcmSettings.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <QTimer>

class QScrollArea;
class ThreadRTCM;

class DialogRTCM : public QDialog
{
    Q_OBJECT
public:
    explicit DialogRTCM(QWidget *parent = nullptr);
    ~DialogRTCM() override;

    void loadRtcmSettings(RtcmSettings &settings);
    void saveRtcmSettings(RtcmSettings settings);

    /* The relay engine, for the console's connections. */
    ThreadRTCM *engine() const { return m_thread; }
    /* Period of the relay's tick (1000 ms); tests shorten it. */
    void setTickInterval(int ms);

    /* The serial ports the relay offers: every port the system lists, plus
     * the paths of MARLITE_EXTRA_PORTS, in plain text order. */
    static QStringList serialPortNames();
    /* The GGA sentence uploaded to the caster for a position (degrees,
     * ellipsoidal height in m) at a UTC time given as calendar fields. */
    static QByteArray ggaSentence(double lat, double lon, double hgt, const double utc[6]);

signals:
    void sigRTCMSend(QByteArray str);

public slots:
    void on_pushButton_start_clicked();
    void on_pushButton_stop_clicked();
    void onTimer();
    void on_pushButton_cancel_clicked();
    void on_checkBox_clicked(bool checked);
    void on_checkBox_setpos_stateChanged(int arg1);
    void on_checkBox_2_clicked(bool checked);
    void on_checkBox_auto_clicked(bool checked);
    void on_comboBox_i_currentIndexChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    /* Fills the fields from the settings file, once. */
    void showStoredSettings();
    struct Ui;

    void setupUi();
    /* Minimum size: the fields' own, bounded by the screen. */
    void fitToScreen();
    bool checkCapturePath(const QString &path, const QString &dirError);
    void enableInputFields(int index);
    void onStatusMsg(QString str);
    void onPos(QStringList pos);
    void onRtcm(QStringList list);
    void sendLoginRequest();
    void sendGga();

    Ui *ui = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    RtcmSettings m_settings;
    ThreadRTCM *m_thread = nullptr;
    QTimer m_timer;
    bool m_shown = false;
    int m_tickCount = 0;    /* ticks without an accepted NTRIP login */
    QString m_ntripRefusal; /* the caster's refusal of this run's login, if any */
    int m_ggaTickCount = 0; /* ticks since the start, for the GGA period */
    int m_tickInterval = 1000;
};

#endif
