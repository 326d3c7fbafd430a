/*
 * Holder of one UDP connection: owns the thread in which its MyUdpSocket
 * worker lives (client flag 1 for a "UDP Client" row, 0 for a "UDP Server"
 * row). Deleting the holder ends the thread and waits for it.
 */
#ifndef THREADUDPSOCKET_H
#define THREADUDPSOCKET_H

#include <QObject>
#include <QThread>

class MyUdpSocket;

class ThreadUdpSocket : public QObject
{
    Q_OBJECT
public:
    ThreadUdpSocket(int type, char client, QObject *parent = nullptr);
    ~ThreadUdpSocket() override;

    MyUdpSocket *worker() const { return m_worker; }

private:
    QThread m_thread;
    MyUdpSocket *m_worker;
};

#endif
