/*
 * Correction relay engine, connection number 1: RTCM bytes from one input
 * (serial port, TCP client, UDP port or NTRIP caster) go unchanged to one
 * output (serial port, TCP client, or rovers of a TCP server of its own).
 * Every relayed byte also passes the RTCM 3 frame decoder, only to report the
 * base position of messages 1005 and 1006 (RTCM 10403). Text for the input
 * side (NTRIP request, GGA upload) comes from the dialog; bytes that come
 * back from the output side go to the console and, with auto position on,
 * are searched for NMEA 0183 GGA sentences.
 *
 * The thread only runs an empty event loop between sigOpen and sigClose; the
 * object and its connections live in the GUI thread, so every connection is
 * driven by signals and timers and nothing here waits on a socket.
 */
#ifndef THREADRTCM_H
#define THREADRTCM_H

#include "connect/RelayOutputQueue.h"
#include "connect/RtcmSettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "vazovo/vazovo.h"

class QIODevice;
class QSerialPort;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

class ThreadRTCM : public QThread
{
    Q_OBJECT
public:
    explicit ThreadRTCM(QObject *parent = nullptr);
    ~ThreadRTCM() override;

    /* Opens (truncating, binary) each capture file whose path is given,
     * input first; capture files of an earlier run are closed first. false as
     * soon as one cannot be opened (one already opened stays open). */
    bool openCaptureFiles(const char *inputPath, const char *outputPath);
    void closeCaptureFiles();
    /* Hands what the capture files still buffer to the system (the dialog
     * does so every second). */
    void flushCaptureFiles();
    /* Write position of the input (0) or output (1) capture file; 0 when it
     * is not open or for another index. */
    long captureFileSize(int which);
    /* Kilobytes (1000 bytes) received on the input side since the last call. */
    double takeInputRate();

    void setSettings(const RtcmSettings &settings) { m_settings = settings; }
    const RtcmSettings &settings() const { return m_settings; }
    void setAutoPosition(bool on) { m_autoPosition = on; }
    /* -1 unanswered, 0 refused, 1 logged in. */
    int ntripState() const { return m_ntripState; }

    /* Longest wait of a connection attempt (3000 ms); tests shorten it. */
    void setConnectWait(int ms) { m_connectWait = ms; }

    /* Bytes waiting in the queues of the outputs now, and whole frames that
     * the outputs dropped in this run because they could not keep up. */
    qint64 outputQueuedBytes() const;
    qint64 droppedOutputFrames() const { return m_droppedFrames; }
    /* Rover sockets that the TCP server output holds now, connected or not. */
    int roverSocketCount() const;

    /* Takes the first complete GGA sentence out of the buffer: from "GGA,"
     * to the next CR LF, with its "$" start and a "*hh" checksum that must
     * agree; the whole buffer is then emptied. pos gets the latitude and
     * longitude (degrees, 8 decimals) and the ellipsoidal height (m, 2
     * decimals) when the sentence has a fix. Without a complete sentence the
     * buffer is kept (its oldest bytes go past 16 KB). Returns true when pos
     * was written. */
    static bool takeGgaPosition(QByteArray &buffer, QStringList &pos);
    /* What an NTRIP caster's reply says: 1 logged in ("ICY 200 OK",
     * "HTTP/1.x 200"), 0 refused ("ERROR", another HTTP/1.x status), -1
     * nothing of either. */
    static int ntripAnswer(const QByteArray &chunk);

signals:
    void sigStatusMsg(QString str);
    /* The caster's reply line when it refused the login. */
    void sigNtripRefused(QString line);
    void sigOpen();
    void sigClose();
    void sigPushData(QByteArray data, int type);
    void sigSend(QByteArray ba, int type);
    void sigPos(QStringList pos);
    void sigUpdateConnlist_RTCM(bool bAdd);
    void sigProc();
    void sigRTCM(QStringList list);

public slots:
    void onReadyReadRTCM();
    void onReadyReadOEM();
    void openRTCMPort();
    void stopConnectionRTCM();
    void onSend(QByteArray str, int type);
    void onSendIn(QByteArray str);
    void onNewConnection();
    void onRead(QTcpSocket *socket);
    void onProc();

protected:
    void run() override;

private:
    enum class Wait { None, Output, Input, Reconnect };

    void openOutput();
    void outputResolved(bool opened);
    void openInput();
    void inputResolved(bool opened);
    void onConnectTimeout();
    QSerialPort *openSerial(const QString &name, int baud, bool output);
    void requestGga(QIODevice *device);
    void retireSocket(QTcpSocket *socket, int waitMs);
    void closeServer();
    void appendGga(const QByteArray &bytes);
    /* An output's queue: relayed bytes go in, the device takes them as it
     * writes them out. */
    void addOutput(QIODevice *device, const QString &name);
    void relayTo(QIODevice *device, const QByteArray &bytes);
    void feedOutput(QIODevice *device);
    void removeOutput(QIODevice *device);
    void showStatus();
    QString inputHost() const;
    int inputPort() const;

    QSerialPort *m_serialIn = nullptr;
    QSerialPort *m_serialOut = nullptr;
    QTcpSocket *m_tcpIn = nullptr;
    QTcpSocket *m_tcpOut = nullptr;
    QTcpServer *m_server = nullptr;
    QUdpSocket *m_udpIn = nullptr;
    qint64 m_totalIn = 0;
    qint64 m_lastTotal = 0;
    RtcmSettings m_settings;
    FILE *m_inputFile = nullptr;
    FILE *m_outputFile = nullptr;
    int m_ntripState = -1;
    QList<QTcpSocket *> m_clients;
    bool m_autoPosition = false;
    QMutex m_ggaMutex;
    rtcmdecoder_t *m_decoder = nullptr;
    QByteArray m_ggaBuffer;

    Wait m_wait = Wait::None;
    QTimer m_connectTimer;
    int m_connectWait = 3000;
    QString m_outputStatus;
    QString m_inputStatus;

    struct Output {
        RelayOutputQueue queue;
        QString name;
        bool dropTold = false; /* the first drop has been logged */
    };
    QHash<QIODevice *, Output> m_outputs;
    qint64 m_droppedFrames = 0;
    /* The status with the drop count is shown at most once a second. */
    QTimer m_dropStatusTimer;
    bool m_dropStatusPending = false;
};

#endif
