/*
 * The TCP server of a "TCP Server" row: listens on the row's address and
 * port, gives every accepted client a thread of its own with a Handle, merges
 * what all clients send into the row's one connection, sends what the
 * program sends to that connection to every client, records received bytes
 * and reports once a second. Lives in the GUI thread.
 */
#ifndef NETWORK_H
#define NETWORK_H

#include "connect/ConnShared.h"
#include "connect/ReceiveHandOver.h"
#include "connect/ReceivePipeline.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

class Handle;
class QThread;

class Network : public QTcpServer
{
    Q_OBJECT
public:
    Network(QObject *parent, int type);
    ~Network() override;

    bool startServer(QString address, int port);
    void stopServer();
    bool openFile(QString name);
    void closeFile();
    int clientCount() const { return m_threads.size(); }
    /* With exactly one client: sends go only to it and only its bytes are
     * passed on, until unpinPeer (a firmware update or a parameter burn goes
     * to exactly one board). False with no client or several. */
    bool pinSinglePeer();
    void unpinPeer();

signals:
    void sigPushData(QByteArray data, int type);
    void sigSendData(QByteArray str, int type);
    void sigSendLen(int len);
    void sigRet(ConnReport sta, int type);
    /* The pinned client has gone. */
    void sigPeerLost();

public slots:
    void join(QThread *thread);
    /* A client handler's batch of chunks, in the order received. */
    void onRecvData(ReceivedBatch batch, int type);
    void onSend(QByteArray str, int type);
    void onTimer();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QList<QThread *> m_threads;
    QThread *m_pinnedThread = nullptr;
    Handle *m_pinned = nullptr;
    qint64 m_droppedWhilePinned = 0;
    bool m_fromPinned = true; /* the chunk being taken in comes from the pinned client */
    QMap<QThread *, Handle *> m_handles;
    int m_type;
    /* What all clients sent, merged: recorded and passed on. */
    ReceivePipeline m_pipeline;
    QMutex m_mutex;
    QTimer m_timer;
};

#endif
