/*
 * The "Board Config" window: the board's status table from its #ZKSTATUSA
 * status log, status-log switching, Ethernet, port, interface-mode and
 * output-rate settings, the read-config summary copied to the clipboard,
 * and the parameter files burned into the board and read back from its
 * ZKFILECFG dump packets.
 *
 * The main window hands the form every #ZKSTATUSA record of the selected
 * connection (onStatus), the selected connection's received chunks while the
 * form is visible (putData) and every decoded, CRC-checked dump frame of log
 * 4000 (putFrame). Commands leave through sigSendData with the connection
 * selected at the moment of sending; sequences are paced by a timer, never by
 * sleeping in the GUI thread.
 */
#ifndef FORMCONFIG_H
#define FORMCONFIG_H

#include "config/ParamBurn.h"
#include "shell/AppMetaTypes.h"
#include "shell/SfrmExtract.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class TimedSender;

class FormConfig : public QWidget
{
    Q_OBJECT
public:
    explicit FormConfig(QWidget *parent = nullptr);
    ~FormConfig() override;

    QSize sizeHint() const override;

    /* A chunk received on the selected connection (while visible). */
    void putData(QByteArray data);
    /* A decoded log 4000 frame: header, body and CRC (while visible). */
    void putFrame(QByteArray frame);

    /* The waits of the burn and the dump read-back; tests shorten them. */
    struct Waits {
        int burnSettleMs = 1000;  /* after the handshake and after the last piece */
        int pieceGapMs = 100;     /* between the burn frame's pieces */
        int dumpWaitMs = 2000;    /* the dump request's buttons stay disabled */
        int dumpTimeoutMs = 5000; /* a started dump's next packet is due */
    };
    void setWaits(const Waits &waits) { m_waits = waits; }

    bool isBurning() const { return m_burning; }
    bool isCapturing() const { return m_capturing; }
    QString lastDumpPath() const { return m_lastDumpPath; }

signals:
    void sigSendData(QByteArray str, int type);

public slots:
    void onStatus(sol_t sol);
    void on_pushButton_readstatus_clicked();
    void on_pushButton_set_clicked();
    void on_comboBox_ipmode_currentIndexChanged(const QString &arg1);
    void on_pushButton_stop_clicked();
    void on_pushButton_setptltype_clicked();
    void on_pushButton_zkfilecfg_clicked();
    void on_pushButton_path_clicked();
    void on_pushButton_zkfilecfgw_clicked();
    void on_pushButton_seticomconfig_clicked();
    void on_comboBox_mode_currentIndexChanged(const QString &arg1);
    void on_pushButton_interfacemode_clicked();
    void on_pushButton_readConfig_clicked();
    void on_pushButton_exp_clicked();

protected:
    void timerEvent(QTimerEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Item {
        bool frame; /* a decoded dump frame, else a received chunk */
        QByteArray bytes;
    };

    void buildWidgets();
    void send(const QByteArray &line);
    void drain();
    void setStatus(const QString &text);
    void setBusy(bool busy);
    void runOnce(QPushButton *button, const QList<QByteArray> &lines, int pauseMs, int lastPauseMs);
    void readBurnReplies(const QByteArray &chunk);
    void finishBurn();
    void takeDumpFrame(const QByteArray &frame);
    void writeDump();
    void dumpTimedOut();
    void finishReadConfig();
    QString dumpFileName() const;

    QTabWidget *tabWidget = nullptr;
    QTableWidget *tableWidget_sta = nullptr;
    QPushButton *pushButton_readstatus = nullptr;
    QPushButton *pushButton_stop = nullptr;
    QRadioButton *radioButton_board = nullptr;
    QRadioButton *radioButton_imu = nullptr;
    QLineEdit *lineEdit_path = nullptr;
    QPushButton *pushButton_path = nullptr;
    QPushButton *pushButton_zkfilecfg = nullptr;
    QPushButton *pushButton_zkfilecfgw = nullptr;
    QPushButton *pushButton_exp = nullptr;
    QPlainTextEdit *plainTextEdit = nullptr;
    QPushButton *pushButton_readConfig = nullptr;
    QLabel *label_status = nullptr;
    QLineEdit *lineEdit_name = nullptr;
    QComboBox *comboBox_ipmode = nullptr;
    QLineEdit *lineEdit_ip = nullptr;
    QLineEdit *lineEdit_netmask = nullptr;
    QLineEdit *lineEdit_gateway = nullptr;
    QPushButton *pushButton_set = nullptr;
    QComboBox *comboBox_port = nullptr;
    QComboBox *comboBox_ptl = nullptr;
    QComboBox *comboBox_mode = nullptr;
    QLineEdit *lineEdit_icomip = nullptr;
    QLineEdit *lineEdit_icomport = nullptr;
    QPushButton *pushButton_seticomconfig = nullptr;
    QComboBox *comboBox_connect = nullptr;
    QComboBox *comboBox_in = nullptr;
    QComboBox *comboBox_out = nullptr;
    QPushButton *pushButton_interfacemode = nullptr;
    QComboBox *comboBox_ptltype = nullptr;
    QComboBox *comboBox_freq = nullptr;
    QPushButton *pushButton_setptltype = nullptr;

    QList<Item> m_queue;
    QMutex m_queueMutex;
    int m_drainTimerId = 0;

    /* The status-log switching, the burn and the read-config batch each
     * have their sender; a settings button runs a sender of its own. */
    TimedSender *m_statusSender = nullptr;
    TimedSender *m_burnSender = nullptr;
    TimedSender *m_configSender = nullptr;

    bool m_burning = false;
    bool m_burnDataSent = false;
    bool m_burnResult = false;
    int m_burnPeer = 0;
    int m_burnPieces = 0;
    int m_burnPiecesSent = 0;
    RingBuffer m_burnRing;
    SfrmBuffer m_burnReplies;
    QByteArray m_burnStorage;

    bool m_capturing = false;
    QString m_captureText;

    ParamBurn::DumpJoiner m_dump;
    QTimer m_dumpTimer;
    Waits m_waits;
    bool m_dumpRequested = false;
    QString m_lastDumpPath;
};

#endif
