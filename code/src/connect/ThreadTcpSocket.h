/*
 * Holder of one TCP-client connection: owns the thread in which its MyTcpSocket
 * worker lives. Deleting the holder ends the thread and waits for it; the
 * worker is destroyed in its own thread as the thread finishes.
 */
#ifndef THREADTCPSOCKET_H
#define THREADTCPSOCKET_H

#include <QObject>
#include <QThread>

class MyTcpSocket;

class ThreadTcpSocket : public QObject
{
    Q_OBJECT
public:
    explicit ThreadTcpSocket(int type, QObject *parent = nullptr);
    ~ThreadTcpSocket() override;

    MyTcpSocket *worker() const { return m_worker; }

private:
    QThread m_thread;
    MyTcpSocket *m_worker;
};

#endif
