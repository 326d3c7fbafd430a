/*
 * Serial connection worker: one "Uart" row of the connection table. Lives in
 * the thread of its ThreadSerialport holder; opens the port with the row's
 * name and baud rate (8N1, no flow control), sends the row's start-up and
 * shut-down commands, passes received bytes on, decodes text logs, writes
 * queued commands every 100 ms, records received bytes to the capture file
 * and reports once a second.
 */
#ifndef MYQSERIALPORT_H
#define MYQSERIALPORT_H

#include "connect/ConnShared.h"
#include "connect/ReceiveHandOver.h"
#include "connect/ReceivePipeline.h"
#include "shell/AppMetaTypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSerialPort>
#include <QStringList>

class MyQSerialPort : public QSerialPort
{
    Q_OBJECT
public:
    explicit MyQSerialPort(int type, QObject *parent = nullptr);
    ~MyQSerialPort() override;

    bool openFile(QString name);
    void closeFile();

    /* The start-up wait (500 ms) and the spacing of commands (50 ms); tests
     * shorten them. Process-wide, read when an open starts. */
    static void setStartupDelays(int startMs, int gapMs);

signals:
    void sigProc();
    /* Received chunks of the selected connection and decoded text logs, a
     * batch at a time (ReceiveHandOver). */
    void sigReceived(ReceivedBatch batch, int type);
    void sigRet(ConnReport sta, int type);
    void sigSol(int type, int t, sol_t sol);
    void sigSendLen(int len);

public slots:
    void onWork();
    void OnSerialNotify();
    void onOpenCom(QString name, int baud, QString filename, int type);
    void onCloseCom(int type);
    void onSend(QByteArray str, int type);
    void onHandle(ConnFileCommand list);
    /* The start-up and shut-down command texts of the row ("@@" between
     * commands), handed over before the open. */
    void onSetCommands(QString startText, QString shutText, int type);
    /* A rate change of the open port, carried out in this thread. */
    void onChangeBaud(int baud, int type);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void emitState(int status);
    void drainInput();

    QMutex m_txMutex;
    int m_timerId = 0;
    unsigned int m_tickCount = 0;
    int m_type;
    /* Received chunks, the capture file and the text-log decoder. */
    ReceivePipeline m_pipeline;
    ReceiveHandOver m_handOver;
    qint64 m_txBytes = 0;
    QList<QByteArray> m_txQueue;
    QString m_startText;
    QString m_shutText;
};

#endif
