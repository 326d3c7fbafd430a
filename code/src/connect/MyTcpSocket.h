/*
 * TCP-client connection worker: one "TCP Client" row of the connection
 * table. Lives in the thread of its ThreadTcpSocket holder; connects to the
 * row's address and port, sends the row's start-up and shut-down commands,
 * passes received bytes on, decodes text logs, writes queued commands every
 * 100 ms, records received bytes and reports once a second. After a
 * successful open it reconnects by itself when the peer closes the link or
 * the link stays silent for about 10 s.
 */
#ifndef MYTCPSOCKET_H
#define MYTCPSOCKET_H

#include "connect/ConnShared.h"
#include "connect/ReceiveHandOver.h"
#include "connect/ReceivePipeline.h"
#include "shell/AppMetaTypes.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QStringList>
#include <QTcpSocket>

class MyTcpSocket : public QTcpSocket
{
    Q_OBJECT
public:
    explicit MyTcpSocket(int type, QObject *parent = nullptr);
    ~MyTcpSocket() override;

    void reconnectHost();
    bool openFile(QString name);
    void closeFile();

    /* Silent ticks (of 100 ms) after which the link is torn down and made
     * again: 100, so the 101st silent tick reconnects. Tests shorten it.
     * Process-wide, read at every tick. */
    static void setIdleTickLimit(int ticks);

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
    void onTCPRxNotify();
    void onOpenTcp(QString ip, int port, QString filename, int type);
    void onCloseTcp(int type);
    void onSend(QByteArray str, int type);
    void onTcpClientReadErr(QAbstractSocket::SocketError socketError);
    void onStateChangedErr(QAbstractSocket::SocketState e);
    void onSetReconnect(bool bl, int type);
    void onHandle(ConnFileCommand list);
    void onSetCommands(QString startText, QString shutText, int type);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void emitState(int status);
    void drainInput();
    bool connectAndWait();

    QMutex m_rxMutex; /* the idle counter */
    QMutex m_txMutex;
    QRecursiveMutex m_writeMutex;
    int m_timerId = 0;
    unsigned int m_tickCount = 0;
    int m_type;
    /* Received chunks, the capture file and the text-log decoder. */
    ReceivePipeline m_pipeline;
    ReceiveHandOver m_handOver;
    qint64 m_txBytes = 0;
    QList<QByteArray> m_txQueue;
    QString m_ip;
    int m_port = 0;
    int m_idleTicks = 0;
    int m_reconnectCount = 0;
    bool m_bReconnect = true;
    QString m_startText;
    QString m_shutText;
    bool m_reconnectPending = false;
    bool m_polling = false;  /* the worker's own short reads before a close */
    bool m_linkDown = false; /* a reconnection failed and none has worked since */
    bool m_opened = false;
};

#endif
