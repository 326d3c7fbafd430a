/*
 * One accepted client of the TCP server, in a thread of its own: owns the
 * client's socket, collects what the client sends every 10 ms and hands it
 * to the server in batches (ReceiveHandOver), and writes to the client what
 * the program sends.
 */
#ifndef HANDLE_H
#define HANDLE_H

#include "connect/ReceiveHandOver.h"
#include "connect/ReceivePipeline.h"

#include <QByteArray>
#include <QObject>

class QTcpSocket;
class QThread;

class Handle : public QObject
{
    Q_OBJECT
public:
    explicit Handle(int socketDescriptor, QObject *parent = nullptr);
    ~Handle() override;

signals:
    void finished(QThread *thread);
    void sigReadBatch(ReceivedBatch batch, int type);

public slots:
    void start();
    void disconnected();
    void read();
    void onSend(QByteArray ba, int type);
    /* Reads what is waiting and hands every queued chunk over now; the
     * server calls it before it ends the client's thread. */
    void flush();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_timerId = 0;
    QTcpSocket *m_socket = nullptr;
    int m_descriptor;
    /* What the client sent, stamped and handed to the server every tick. */
    ReceivePipeline m_pipeline;
    ReceiveHandOver m_handOver;
    bool m_finished = false;
};

#endif
