/*
 * UDP connection worker: one "UDP Client" or "UDP Server" row of the
 * connection table, in the thread of its ThreadUdpSocket holder. Both bind
 * the row's port. A client takes datagrams only from the row's address (from
 * whatever port the board sends) and sends every chunk as one datagram to
 * where the board's datagrams come from, to the row's address and port until
 * the first one has come. A server takes datagrams from any sender and sends
 * every chunk to every peer it has heard. A datagram that the socket sent to
 * itself is never taken. Received datagrams are recorded and passed on; no
 * text-log decoding.
 */
#ifndef MYUDPSOCKET_H
#define MYUDPSOCKET_H

#include "connect/ConnShared.h"
#include "connect/ReceiveHandOver.h"
#include "connect/ReceivePipeline.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QUdpSocket>

class MyUdpSocket : public QUdpSocket
{
    Q_OBJECT
public:
    MyUdpSocket(int type, bool client, QObject *parent = nullptr);
    ~MyUdpSocket() override;

signals:
    void sigProc();
    /* Received chunks of the selected connection and decoded text logs, a
     * batch at a time (ReceiveHandOver). */
    void sigReceived(ReceivedBatch batch, int type);
    void sigRet(ConnReport sta, int type);
    void sigSendLen(int len);
    void sigUdpMap(QMap<QString, quint16> mp);

public:
    /* With exactly one peer heard so far: sends go only to it and only its
     * datagrams are taken, until unpinPeer (a firmware update or a parameter
     * burn goes to exactly one board). Writes the number of peers. Worker
     * thread. */
    bool pinSinglePeer(int *peers);
    void unpinPeer();

public slots:
    void onWork();
    void onRecvData();
    void onOpenUdp(QString ip, int port, QString filename, int type);
    void onCloseTcp(int type);
    void onSend(QByteArray ba, int type);
    void onHandle(ConnFileCommand list);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void closeFile();
    bool fromNamedPeer(const QHostAddress &sender) const;
    /* A datagram this socket sent to its own address and port. */
    bool isOwnEcho(const QHostAddress &sender, quint16 senderPort) const;

    int m_timerId = 0;
    int m_type;
    bool m_bClient;
    /* Received datagrams and the capture file. */
    ReceivePipeline m_pipeline;
    ReceiveHandOver m_handOver;
    quint16 m_port = 0;
    QMap<QString, quint16> m_users;
    QString m_ip;
    QHostAddress m_peer;
    /* Client: where the board's last datagram came from (port 0: none yet). */
    QHostAddress m_boardAddress;
    quint16 m_boardPort = 0;
    bool m_pinned = false;
    QHostAddress m_pinnedAddress;
    quint16 m_pinnedPort = 0;
};

#endif
