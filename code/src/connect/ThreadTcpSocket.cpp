/*
 * Holder of a TCP-client worker and its thread.
 */
#include "connect/ThreadTcpSocket.h"

#include "connect/MyTcpSocket.h"

ThreadTcpSocket::ThreadTcpSocket(int type, QObject *parent)
    : QObject(parent), m_worker(new MyTcpSocket(type))
{
    // Connected before the move and start, so the worker is deleted inside its own thread as the
    // loop ends, not by the holder.
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QString("conn-tcp-%1").arg(type));
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::InheritPriority);
}

ThreadTcpSocket::~ThreadTcpSocket()
{
    // The thread has to stop before the holder's QThread member is destroyed with it.
    m_thread.quit();
    m_thread.wait();
}
