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

// The pipeline is of kind kServer, so it does no per-chunk console holding and records each chunk
// stamped during drain rather than raw on take.
Network::Network(QObject *parent, int type)
    : QTcpServer(parent), m_type(type), m_pipeline(type, ReceivePipeline::kServer)
{
    // m_fromPinned is set by onRecvData for the batch being drained, so another client's chunks
    // reach the capture file but are not emitted while one client is pinned.
    m_pipeline.setPassOn([this](const QByteArray &chunk) {
        if (m_fromPinned) emit sigPushData(chunk, m_type);
    });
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
    // The range is checked before the cast to quint16: 70000 would otherwise wrap to 4464 and
    // listen on the wrong port.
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
    // m_threads is emptied before waiting, so a join that the posted events below deliver for one
    // of these threads finds it unlisted and returns without touching a deleted thread.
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
    // Each Handle gets the raw descriptor and builds its socket in its own thread once started;
    // deleteLater frees it after that thread finishes.
    auto *handle = new Handle(static_cast<int>(socketDescriptor));
    m_handles.insert(thread, handle);
    connect(thread, &QThread::started, handle, &Handle::start);
    connect(thread, &QThread::finished, handle, &QObject::deleteLater);
    connect(handle, &Handle::finished, this, &Network::join);
    connect(handle, &Handle::sigReadBatch, this, &Network::onRecvData);
    connect(this, &Network::sigSendData, handle, &Handle::onSend);
    thread->setObjectName(QString("conn-svr-%1").arg(m_type));
    // The handle is moved before the thread starts, so Handle::start runs in the new thread.
    handle->moveToThread(thread);
    thread->start(QThread::InheritPriority);
}

bool Network::pinSinglePeer()
{
    // Pins only with exactly one client thread; with none or several nothing changes and false is
    // returned.
    if (m_threads.size() != 1) return false;
    m_pinnedThread = m_threads.first();
    m_pinned = m_handles.value(m_pinnedThread, nullptr);
    m_droppedWhilePinned = 0;
    return m_pinned != nullptr;
}

void Network::unpinPeer()
{
    if (m_droppedWhilePinned > 0)
        logPrintf(1, "[Network] %lld bytes of other clients were not passed on during the update",
                  static_cast<long long>(m_droppedWhilePinned));
    m_pinned = nullptr;
    m_pinnedThread = nullptr;
    m_droppedWhilePinned = 0;
}

void Network::join(QThread *thread)
{
    // A thread that stopServer already took is not listed any more and is left alone.
    if (!m_threads.contains(thread)) return;
    // Losing the pinned client clears the pin, so later sends go to every remaining client again.
    if (thread == m_pinnedThread) {
        m_pinned = nullptr;
        m_pinnedThread = nullptr;
        emit sigPeerLost();
    }
    m_handles.remove(thread);
    thread->quit();
    thread->wait();
    m_threads.removeAll(thread);
    qDebug() << "[HANDLE]" << thread << "Deleted";
    delete thread;
}

void Network::onRecvData(ReceivedBatch batch, int type)
{
    // The client's descriptor is not used: all clients are one connection.
    Q_UNUSED(type);
    // While one client is pinned, the others' bytes are recorded but not
    // passed on as that client's replies.
    m_fromPinned = m_pinnedThread == nullptr || sender() == m_pinned;
    for (const QByteArray &chunk : qAsConst(batch.chunks)) {
        if (!m_fromPinned) m_droppedWhilePinned += chunk.size();
        m_pipeline.take(chunk);
    }
    // drain runs while m_fromPinned still describes this batch; it is reset afterwards so the
    // pass-on lambda passes chunks on by default.
    m_pipeline.drain();
    m_fromPinned = true;
}

void Network::onSend(QByteArray str, int type)
{
    if (type != m_type) return;
    logPrintf(0, "[Network.onSend] thread id %llx", currentThreadTag());
    if (m_pinned) {
        // A queued call reaches only the pinned handler; every other handler gets the data through
        // sigSendData.
        QMetaObject::invokeMethod(m_pinned, "onSend", Qt::QueuedConnection,
                                  Q_ARG(QByteArray, QByteArray(str.constData(), str.size())),
                                  Q_ARG(int, type));
    } else {
        emit sigSendData(QByteArray(str.constData(), str.size()), type);
    }
    // One count per send, however many clients take it: the firmware update
    // measures its progress in the image's bytes.
    if (AppContext::instance()->updating.load()) emit sigSendLen(str.size());
}

void Network::onTimer()
{
    // timerReport also flushes the capture file to disk before counting.
    emit sigRet(m_pipeline.timerReport(), m_type);
}
