/*
 * TCP-server client handler.
 */
#include "connect/Handle.h"

#include "connect/ConnShared.h"

#include <QDebug>
#include <QTcpSocket>
#include <QThread>
#include <QTimerEvent>

namespace
{
constexpr int kTickMs = 10;
constexpr int kWriteWaitMs = 1000;
// Before the thread ends, what the client sent is read until the link has
// been quiet this long (bytes may still be on their way through the stack: a peer's last
// small segment can wait out a 40 ms delayed acknowledgement).
constexpr int kDrainQuietMs = 50;
constexpr int kDrainRounds = 32;
} // namespace

Handle::Handle(int socketDescriptor, QObject *parent)
    : QObject(parent), m_descriptor(socketDescriptor),
      m_pipeline(socketDescriptor, ReceivePipeline::kServerClient),
      m_handOver([this](const ReceivedBatch &batch) {
          const int descriptor =
              m_socket ? static_cast<int>(m_socket->socketDescriptor()) : m_descriptor;
          emit sigReadBatch(batch, descriptor);
      })
{
    m_pipeline.setPassOn([this](const QByteArray &chunk) { m_handOver.addChunk(chunk); });
}

Handle::~Handle()
{
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_socket) {
        m_socket->close();
        delete m_socket;
        m_socket = nullptr;
    }
}

void Handle::start()
{
    m_socket = new QTcpSocket();
    m_socket->setSocketDescriptor(m_descriptor, QAbstractSocket::ConnectedState,
                                  QIODevice::ReadWrite);
    connect(m_socket, &QTcpSocket::disconnected, this, &Handle::disconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &Handle::read, Qt::DirectConnection);
    m_timerId = startTimer(kTickMs, Qt::CoarseTimer);
    qDebug() << "[HANDLE]" << QThread::currentThread() << "New connection";
}

void Handle::read()
{
    if (m_socket == nullptr || m_socket->bytesAvailable() <= 0) return;
    m_pipeline.take(readAvailable(*m_socket));
}

void Handle::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) return;
    m_pipeline.drain();
}

void Handle::flush()
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
        for (int i = 0; i < kDrainRounds && m_socket->waitForReadyRead(kDrainQuietMs); ++i) {}
    }
    read();
    m_pipeline.drain();
    m_handOver.flush();
}

void Handle::onSend(QByteArray ba, int type)
{
    Q_UNUSED(type);
    if (m_socket == nullptr || !m_socket->isOpen()) return;
    m_socket->write(ba);
    m_socket->waitForBytesWritten(kWriteWaitMs);
}

void Handle::disconnected()
{
    if (m_finished) return;
    m_finished = true;
    qDebug() << "[HANDLE]" << QThread::currentThread() << "Disconnected";
    // What the client sent just before it left goes out ahead of the
    // request to end this thread.
    read();
    m_pipeline.drain();
    m_handOver.flush();
    emit finished(QThread::currentThread());
}
