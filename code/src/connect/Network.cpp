/*
 * TCP server with one thread per client.
 */
#include "connect/Network.h"

#include "connect/ConnShared.h"
#include "connect/Handle.h"
#include "shell/AppContext.h"
#include "shell/AppLog.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>
#include <QThread>

namespace
{
constexpr int kReportMs = 1000;
} // namespace

Network::Network(QObject *parent, int type)
    : QTcpServer(parent), m_type(type), m_pipeline(type, ReceivePipeline::kServer)
{
    m_pipeline.setPassOn([this](const QByteArray &chunk) { emit sigPushData(chunk, m_type); });
    logPrintf(0, "[Network] thread id %llx", currentThreadTag());
    connect(&m_timer, &QTimer::timeout, this, &Network::onTimer);
}

Network::~Network()
{
    stopServer();
    closeFile();
}

bool Network::startServer(QString address, int port)
{
    m_pipeline.beginSession();
    if (port < 1 || port > 65535 || !listen(QHostAddress(address), static_cast<quint16>(port))) {
        qWarning() << "Cannot listen on port " << port << "!";
        return false;
    }
    qDebug() << "[INFO] Server started, port " << port;
    m_timer.start(kReportMs);
    return true;
}

void Network::stopServer()
{
    qDebug() << "[INFO] Stopping the server...";
    if (m_timer.isActive()) m_timer.stop();
    const QList<QThread *> threads = m_threads;
    m_threads.clear();
    for (QThread *thread : threads) {
        Handle *handle = m_handles.take(thread);
        // What a client has sent is recorded before its thread ends.
        if (handle && thread->isRunning())
            QMetaObject::invokeMethod(handle, "flush", Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        qDebug() << "[HANDLE]" << thread << "deleted";
        delete thread;
    }
    // The chunks the handlers handed over are queued to this thread: take
    // them in now, while the capture file is still open.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (isListening()) close();
}

bool Network::openFile(QString name)
{
    return m_pipeline.capture().open(name);
}

void Network::closeFile()
{
    m_pipeline.capture().close();
}

void Network::incomingConnection(qintptr socketDescriptor)
{
    QMutexLocker lock(&m_mutex);
    auto *thread = new QThread();
    m_threads.append(thread);
    auto *handle = new Handle(static_cast<int>(socketDescriptor));
    m_handles.insert(thread, handle);
    connect(thread, &QThread::started, handle, &Handle::start);
    connect(thread, &QThread::finished, handle, &QObject::deleteLater);
    connect(handle, &Handle::finished, this, &Network::join);
    connect(handle, &Handle::sigReadData, this, &Network::onRecvData);
    connect(this, &Network::sigSendData, handle, &Handle::onSend);
    thread->setObjectName(QString("conn-svr-%1").arg(m_type));
    handle->moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

void Network::join(QThread *thread)
{
    if (!m_threads.contains(thread)) return;
    m_handles.remove(thread);
    thread->quit();
    thread->wait();
    m_threads.removeAll(thread);
    qDebug() << "[HANDLE]" << thread << "Deleted";
    delete thread;
}

void Network::onRecvData(QByteArray data, int type)
{
    // The client's descriptor is not used: all clients are one connection.
    Q_UNUSED(type);
    m_pipeline.take(data);
    m_pipeline.drain();
}

void Network::onSend(QByteArray str, int type)
{
    if (type != m_type) return;
    logPrintf(0, "[Network.onSend] thread id %llx", currentThreadTag());
    emit sigSendData(QByteArray(str.constData(), str.size()), type);
    // One count per send, however many clients take it: the firmware update
    // measures its progress in the image's bytes.
    if (AppContext::instance()->updating.load()) emit sigSendLen(str.size());
}

void Network::onTimer()
{
    emit sigRet(m_pipeline.timerReport(), m_type);
}
