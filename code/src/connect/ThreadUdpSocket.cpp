/*
 * Holder of a UDP worker and its thread.
 */
#include "connect/ThreadUdpSocket.h"

#include "connect/MyUdpSocket.h"

// Any nonzero client byte makes the worker a client; zero makes it a server.
ThreadUdpSocket::ThreadUdpSocket(int type, char client, QObject *parent)
    : QObject(parent), m_worker(new MyUdpSocket(type, client != 0))
{
    // Connected before the move and start, so the worker is deleted inside its own thread as the
    // loop ends.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QString("conn-udp-%1").arg(type));
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

ThreadUdpSocket::~ThreadUdpSocket()
{
    // The thread has to stop before the holder's QThread member is destroyed with it.
    m_thread.quit();
    m_thread.wait();
}
