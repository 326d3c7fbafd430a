/*
 * TCP-client connection worker.
 */
#include "connect/MyTcpSocket.h"

#include "connect/ConnShared.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"

#include <QMutexLocker>
#include <QTimer>
#include <QTimerEvent>
#include <atomic>
#include <cstring>

namespace
{
constexpr int kTickMs = 100;
constexpr int kTicksPerReport = 10;
constexpr int kConnectWaitMs = 3000;
constexpr int kWriteWaitMs = 1000;
constexpr int kStartupWaitMs = 500; // boards ignore commands right after the link comes up
constexpr int kCommandGapMs = 50;
constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;
constexpr int kLogTail = 128;
// Before a close, what the board sent is read until the link has been quiet
// this long (bytes may still be on their way through the stack: a peer's last
// small segment can wait out a 40 ms delayed acknowledgement).
constexpr int kDrainQuietMs = 50;
constexpr int kDrainRounds = 32;
std::atomic<int> g_idleTickLimit{ 100 };
} // namespace

void MyTcpSocket::setIdleTickLimit(int ticks)
{
    g_idleTickLimit = ticks;
}

MyTcpSocket::MyTcpSocket(int type, QObject *parent)
    : QTcpSocket(parent), m_type(type), m_pipeline(type, ReceivePipeline::kTcpClient),
      m_handOver([this](const ReceivedBatch &batch) { emit sigReceived(batch, m_type); })
{
    m_pipeline.setPassOn([this](const QByteArray &chunk) { m_handOver.addChunk(chunk); });
    m_pipeline.setTextLog([this](int id, const sol_t &sol) { m_handOver.addLog(id, sol); });
    connect(this, &QTcpSocket::readyRead, this, &MyTcpSocket::onTCPRxNotify, Qt::DirectConnection);
    connect(this, &MyTcpSocket::sigProc, this, &MyTcpSocket::onWork, Qt::DirectConnection);
    connect(this, &QAbstractSocket::errorOccurred, this, &MyTcpSocket::onTcpClientReadErr,
            Qt::DirectConnection);
    connect(this, &QAbstractSocket::stateChanged, this, &MyTcpSocket::onStateChangedErr,
            Qt::DirectConnection);
    setReadBufferSize(kReadBufferBytes);
    m_txBytes = 0;
    m_timerId = startTimer(kTickMs, Qt::CoarseTimer);
}

MyTcpSocket::~MyTcpSocket()
{
    onCloseTcp(m_type);
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    m_pipeline.clear();
    closeFile();
}

void MyTcpSocket::emitState(int status)
{
    sol_t sol;
    std::memset(&sol, 0, sizeof(sol));
    sol.status = static_cast<uint8>(status);
    emit sigSol(m_type, -1, sol);
}

void MyTcpSocket::onSetCommands(QString startText, QString shutText, int type)
{
    if (type != m_type) return;
    m_startText = startText;
    m_shutText = shutText;
}

bool MyTcpSocket::connectAndWait()
{
    connectToHost(m_ip, static_cast<quint16>(m_port), QIODevice::ReadWrite,
                  QAbstractSocket::AnyIPProtocol);
    return waitForConnected(kConnectWaitMs);
}

void MyTcpSocket::onOpenTcp(QString ip, int port, QString filename, int type)
{
    Q_UNUSED(filename);
    if (type != m_type) return;
    logPrintf(0, "MyTcpSocket %s %llx", ip.toUtf8().constData(), currentThreadTag());
    abort();
    m_ip = ip;
    m_port = port;
    m_idleTicks = 0;
    m_reconnectCount = 0;
    m_bReconnect = true;
    m_pipeline.beginSession();
    if (connectAndWait()) {
        m_opened = true;
        m_txBytes = 0;
        emitState(1);
        sleepmsec(kStartupWaitMs);
        for (const QByteArray &line : commandLines(m_startText)) {
            sleepmsec(kCommandGapMs);
            QMutexLocker lock(&m_txMutex);
            m_txQueue.append(line);
        }
        emit sigRet({ "#DONE", "0" }, m_type);
    } else {
        const QString error = errorString();
        logStringFiltered(1, QString("Open tcp/ip failure %1").arg(localPort()));
        // The row must learn of every failed open, or it stays "Opening" for
        // good; and a link that never came up is not one to restore.
        m_bReconnect = false;
        abort();
        emit sigRet({ "#DONE", "1", error }, m_type);
    }
    m_pipeline.resetCounters();
}

void MyTcpSocket::drainInput()
{
    // The short polls end in a time-out once the link is quiet: that is
    // this worker's own wait, no fault of the link.
    m_polling = true;
    for (int i = 0; i < kDrainRounds && state() == QAbstractSocket::ConnectedState; ++i) {
        if (!waitForReadyRead(kDrainQuietMs)) break;
    }
    m_polling = false;
    if (bytesAvailable() > 0) onTCPRxNotify();
}

void MyTcpSocket::onCloseTcp(int type)
{
    if (type != m_type) return;
    logPrintf(0, "onCloseTcp %d", type);
    m_bReconnect = false;
    // Only an open that succeeded is closed with commands and a report; a
    // failed one has reported "#DONE" "1" already.
    if (m_opened) {
        m_opened = false;
        drainInput();
        for (const QByteArray &line : commandLines(m_shutText)) {
            if (state() != QAbstractSocket::ConnectedState) break;
            write(line);
            waitForBytesWritten(kWriteWaitMs);
        }
        logStringFiltered(0, QString("close tcp/ip %1").arg(localPort()));
        drainInput();
        // What came before the close goes on ahead of its report.
        m_handOver.flush();
        if (state() != QAbstractSocket::UnconnectedState) disconnectFromHost();
        if (state() == QAbstractSocket::UnconnectedState || waitForDisconnected(kConnectWaitMs))
            close();
        else
            abort();
        emit sigRet({ "#DONE", "2" }, m_type);
    }
    // A link that was down at the close may still have something gathered.
    m_handOver.flush();
    closeFile();
    emitState(0);
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void MyTcpSocket::onSend(QByteArray str, int type)
{
    if (type != m_type && type != -1) return;
    QMutexLocker lock(&m_txMutex);
    m_txQueue.append(str);
}

void MyTcpSocket::onSetReconnect(bool bl, int type)
{
    if (type != m_type) return;
    m_bReconnect = bl;
    m_idleTicks = 0;
    logPrintf(0, "m_bReconnect %d ip %s", bl ? 1 : 0, m_ip.toUtf8().constData());
}

void MyTcpSocket::onTCPRxNotify()
{
    const QByteArray chunk = readAvailable(*this);
    if (chunk.isEmpty()) return;
    {
        QMutexLocker lock(&m_rxMutex);
        m_idleTicks = 0;
    }
    m_pipeline.take(chunk);
    emit sigProc();
}

void MyTcpSocket::onWork()
{
    m_pipeline.drain();
}

void MyTcpSocket::onTcpClientReadErr(QAbstractSocket::SocketError socketError)
{
    if (socketError == QAbstractSocket::SocketTimeoutError && m_polling) return;
    logStringFiltered(
        2, QString("tcp error: %1 %2 %3").arg(errorString()).arg(int(socketError)).arg(m_ip));
    if (socketError == QAbstractSocket::RemoteHostClosedError && m_bReconnect &&
        !m_reconnectPending) {
        // Reconnecting from inside the socket's own error signal would close
        // and reopen the socket while it is still reporting: the attempt runs
        // as the next event of this thread instead.
        m_reconnectPending = true;
        QTimer::singleShot(0, this, [this] {
            m_reconnectPending = false;
            QMutexLocker lock(&m_writeMutex);
            reconnectHost();
        });
    }
}

void MyTcpSocket::onStateChangedErr(QAbstractSocket::SocketState e)
{
    logStringFiltered(
        1, QString("tcp stateChanged: %1 %2 %3").arg(errorString()).arg(int(e)).arg(m_ip));
}

void MyTcpSocket::reconnectHost()
{
    if (!m_bReconnect) return;
    logStringFiltered(1, QString("reconnect %1").arg(m_reconnectCount));
    ++m_reconnectCount;
    m_idleTicks = 0;
    if (isOpen()) {
        drainInput();
        close();
    }
    if (!connectAndWait()) {
        const QString error = errorString();
        logStringFiltered(1, "reconnect err");
        abort();
        // The row shows that its link is down, once per drop.
        if (!m_linkDown) emit sigRet({ "#LINK", "1", error }, m_type);
        m_linkDown = true;
    } else if (m_linkDown) {
        m_linkDown = false;
        emit sigRet({ "#LINK", "0" }, m_type);
    }
}

void MyTcpSocket::onHandle(ConnFileCommand list)
{
    handleCaptureCommand(
        list, m_type, [this](const QString &name) { openFile(name); }, [this] { closeFile(); });
}

bool MyTcpSocket::openFile(QString name)
{
    QStringList failure;
    const bool open = m_pipeline.openCapture(
        name, QString("%1 tcp Open file success: %2").arg(m_type).arg(name), failure);
    if (!failure.isEmpty()) emit sigRet(failure, m_type);
    return open;
}

void MyTcpSocket::closeFile()
{
    m_pipeline.capture().close();
}

void MyTcpSocket::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) return;
    QByteArray logText;
    AppContext *context = AppContext::instance();
    for (;;) {
        QByteArray chunk;
        {
            QMutexLocker lock(&m_txMutex);
            if (m_txQueue.isEmpty()) break;
            chunk = m_txQueue.takeFirst();
        }
        if (!isOpen() || state() != QAbstractSocket::ConnectedState) continue;
        qint64 result;
        {
            QMutexLocker lock(&m_writeMutex);
            result = write(chunk);
            if (result == -1 && m_bReconnect) {
                reconnectHost();
                if (state() == QAbstractSocket::ConnectedState) result = write(chunk);
            }
        }
        m_idleTicks = 0;
        if (result > 0) m_txBytes += result;
        const QString text =
            chunk.size() <= kLogTail ? QString::fromUtf8(chunk.constData()) : QString();
        logText.append(QString("write %1=%2 %3").arg(m_txBytes).arg(result).arg(text).toUtf8());
        if (context->updating.load() && result > 0) emit sigSendLen(static_cast<int>(result));
    }
    if (!logText.isEmpty()) logBytes(0, "[TCP SEND] " + logText.right(kLogTail));
    {
        // m_idleTicks is reset on receipt under the receive lock.
        QMutexLocker lock(&m_rxMutex);
        ++m_idleTicks;
    }
    if (m_bReconnect && m_idleTicks > g_idleTickLimit.load()) {
        QMutexLocker lock(&m_writeMutex);
        reconnectHost();
    }
    if (m_timerId == 0) return;
    if (m_tickCount % kTicksPerReport == 0) emit sigRet(m_pipeline.timerReport(), m_type);
    ++m_tickCount;
}
