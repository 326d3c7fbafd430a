/*
 * "BoardUpdate": loads a firmware image or another update file into the
 * board on the selected connection and reports a result the user can trust.
 *
 * The exchange: the handshake sentence "$BDCTR,10,1,2.000*73", the board's
 * progress sentences ("$xxAWS", report 11: receiving, unzipping, burning;
 * report 10: the final result) and its version list ("$xxCRC"), the file's
 * bytes in pieces of at most 512 bytes read from the file one by one, the
 * chosen delay before each. Firmware
 * mode (the file's name starts with "firmware") follows the board's counts;
 * plain mode follows the bytes the connection worker has written and then
 * waits up to 60 s for the result.
 *
 * Only a whole reply whose "*hh" check value is right is acted on; "Upgrade
 * success, please reboot" is shown only for the board's own success report
 * after the whole file went out. Every other ending says why, and an ending
 * after the last byte says that the board may still be writing its flash.
 * Everything runs in the GUI thread on timers; nothing sleeps.
 */
#ifndef DIALOGUPDATE_H
#define DIALOGUPDATE_H

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTimer>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

class DialogUpdate : public QDialog
{
    Q_OBJECT
public:
    /* The exchange's waits; tests shorten them. */
    struct Timings {
        int handshakeCheckMs = 2000; /* the board must have answered by then */
        int replyBatchMs = 100;      /* replies are read in batches */
        int superviseTickMs = 1000;  /* one supervision tick */
        int burnWaitStepMs = 1000;   /* one second of plain mode's result wait */
    };
    /* Supervision limits in ticks: before and from the transmission on. */
    static constexpr int kTicksBeforeData = 15;
    static constexpr int kTicksFromData = 120;
    /* Plain mode's wait for the result after the last byte, in steps. */
    static constexpr int kBurnWaitSteps = 60;
    /* The stall check: this many reports in a row with one count. */
    static constexpr int kSameCountLimit = 5;
    static constexpr int kPieceBytes = 512;

    explicit DialogUpdate(QWidget *parent = nullptr);
    ~DialogUpdate() override;

    /* Selects the delay item ms (ms between pieces); no item, no change. */
    void setDelay(int ms);
    void setTimings(const Timings &timings) { m_timings = timings; }

    /* The update file: its path fills the field and sets the mode. */
    void setPath(const QString &path);

    int state() const { return m_state; }
    bool isFirmwareMode() const { return m_firmware == 1; }
    QString statusText() const;
    int progress() const;
    /* True while an update runs (the close guard's test). */
    bool isBusy() const { return m_state >= 2; }

signals:
    void sigSendData(QByteArray ba, int type);
    void sigReconnect(bool bl, int type);
    /* An update ended; success only for the board's checked success. */
    void sigFinished(bool success);

public slots:
    void on_pushButton_clicked();
    void onTimer();
    void onTimerOut();
    void onCheck();
    void onWait();
    void on_pushButton_update_clicked();
    void on_pushButton_cancel_clicked();
    void onProc();
    void onPutData(QByteArray data);
    void onGetSendDataLen(int len);
    /* The link to the board broke (the connection's socket or the one peer
     * of a server row went away). */
    void onLinkLost();

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWidgets();
    void setControlsEnabled(bool on);
    void endUpdate(const QString &text, bool success = false);
    void sendPiece();
    void fillVersionTable(const QStringList &fields);
    void clearVersionTable();
    void handleProgress(int id, double count, const QString &countText, int stage, int status);
    void handleResult(int stage, int status);
    void setStatusLabel(const QString &text);
    QString stillWritingNote() const;
    void refuseClose();

    QLineEdit *lineEdit = nullptr;
    QPushButton *pushButton = nullptr;
    QTableWidget *tableWidget = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *label_3 = nullptr;
    QComboBox *comboBox = nullptr;
    QPushButton *pushButton_update = nullptr;
    QPushButton *pushButton_cancel = nullptr;

    int m_state = 0;
    int m_firmware = 1;
    qint64 m_totalLen = 0;
    double m_sendLen = 0;
    int m_sameCount = 0;
    int m_tick = 0;
    QTimer m_superviseTimer;
    QString m_status;
    QMap<int, QByteArray> m_images;
    int m_procTimerId = 0;

    Timings m_timings;
    QTimer m_checkTimer;
    QTimer m_sendTimer;
    QTimer m_waitTimer;
    QFile m_file;            /* the update file while its pieces go out */
    qint64 m_fileSize = 0;   /* its size when the transmission started */
    qint64 m_remaining = 0;  /* bytes still to read and send */
    int m_peer = -1;    /* the connection the update goes to */
    bool m_peerReserved = false;
    qint64 m_sent = 0;    /* bytes handed to the connection */
    qint64 m_written = 0; /* bytes the connection reported written */
    bool m_dataStarted = false;
    bool m_allSent = false;
    bool m_burnWaiting = false;
    int m_waitLeft = 0;
    int m_delayMs = 10;
};

#endif
