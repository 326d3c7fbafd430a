/*
 * UDP connection worker.
 */
#include "connect/MyUdpSocket.h"

#include "connect/ConnShared.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"

#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimerEvent>

namespace
{
constexpr int kTickMs = 1000;
constexpr int kWriteWaitMs = 1000;
constexpr qint64 kReadBufferBytes = 4 * 1024 * 1024;
constexpr int kLogTail = 128;
} // namespace

MyUdpSocket::MyUdpSocket(int type, bool client, QObject *parent)
    : QUdpSocket(parent), m_type(type), m_bClient(client), m_pipeline(type, ReceivePipeline::kUdp),
      m_handOver([this](const ReceivedBatch &batch) { emit sigReceived(batch, m_type); })
{
    m_pipeline.setPassOn([this](const QByteArray &chunk) { m_handOver.addChunk(chunk); });
    connect(this, &QUdpSocket::readyRead, this, &MyUdpSocket::onRecvData, Qt::DirectConnection);
    connect(this, &MyUdpSocket::sigProc, this, &MyUdpSocket::onWork, Qt::DirectConnection);
    setReadBufferSize(kReadBufferBytes);
    m_timerId = startTimer(kTickMs, Qt::CoarseTimer);
}

MyUdpSocket::~MyUdpSocket()
{
    m_handOver.flush();
    abort();
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    m_pipeline.clear();
    m_users.clear();
    closeFile();
}

void MyUdpSocket::onOpenUdp(QString ip, int port, QString filename, int type)
{
    Q_UNUSED(filename);
    if (type != m_type && type != -1) return;
    logPrintf(0, "MyUdpSocket->onOpenUdp %d %llx", port, currentThreadTag());
    abort();
    m_pipeline.beginSession();
    m_port = static_cast<quint16>(port);
    m_boardAddress.clear();
    m_boardPort = 0;
    QHostAddress local(QHostAddress::Any);
    if (m_bClient) {
        // A client talks to the one board its row names. Bound to loopback
        // when that board is a loopback address, to every local address
        // otherwise; datagrams of other senders are dropped on receipt.
        m_peer = QHostAddress(ip);
        if (m_peer.isLoopback()) local = QHostAddress(QHostAddress::LocalHost);
    }
    const bool bound =
        (!m_bClient || !m_peer.isNull()) && port >= 1 && port <= 65535 && bind(local, m_port);
    if (bound) {
        m_ip = ip;
        emit sigRet({ "#DONE", "0" }, m_type);
    } else {
        logStringFiltered(1, QString("Open udp failure %1").arg(localPort()));
        const QString error =
            (m_bClient && m_peer.isNull()) ? tr("%1 is not an IP address").arg(ip) : errorString();
        emit sigRet({ "#DONE", "1", error }, m_type);
    }
    m_pipeline.resetCounters();
}

void MyUdpSocket::onCloseTcp(int type)
{
    if (type != m_type && type != -1) return;
    // Datagrams that arrived before the close are recorded before the socket goes.
    if (state() == QAbstractSocket::BoundState && hasPendingDatagrams()) onRecvData();
    // What came before the close goes on ahead of its report.
    m_handOver.flush();
    abort();
    m_users.clear();
    m_boardAddress.clear();
    m_boardPort = 0;
    closeFile();
    emit sigRet({ "#DONE", "2" }, m_type);
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

bool MyUdpSocket::fromNamedPeer(const QHostAddress &sender) const
{
    if (!m_bClient) return true;
    return sender.isEqual(m_peer, QHostAddress::TolerantConversion);
}

bool MyUdpSocket::isOwnEcho(const QHostAddress &sender, quint16 senderPort) const
{
    if (senderPort != localPort()) return false;
    const QHostAddress bound = localAddress();
    if (bound != QHostAddress::Any && bound != QHostAddress::AnyIPv4 &&
        bound != QHostAddress::AnyIPv6)
        return sender.isEqual(bound, QHostAddress::TolerantConversion);
    // Bound to every address: a datagram sent to one of our own comes from it.
    for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
        if (sender.isEqual(own, QHostAddress::TolerantConversion)) return true;
    }
    return false;
}

bool MyUdpSocket::pinSinglePeer(int *peers)
{
    if (peers) *peers = m_bClient ? 1 : m_users.size();
    if (m_bClient) return true;
    if (m_users.size() != 1) return false;
    m_pinned = true;
    m_pinnedAddress = QHostAddress(m_users.firstKey());
    m_pinnedPort = m_users.first();
    return true;
}

void MyUdpSocket::unpinPeer()
{
    m_pinned = false;
    m_pinnedAddress.clear();
    m_pinnedPort = 0;
}

void MyUdpSocket::onRecvData()
{
    bool any = false;
    while (hasPendingDatagrams()) {
        const QNetworkDatagram datagram = receiveDatagram();
        if (!datagram.isValid()) break;
        const QHostAddress sender = datagram.senderAddress();
        const quint16 senderPort = static_cast<quint16>(datagram.senderPort());
        if (!fromNamedPeer(sender) || isOwnEcho(sender, senderPort)) continue;
        // While one peer is pinned, another peer's datagrams are not taken.
        if (m_pinned && (senderPort != m_pinnedPort ||
                         !sender.isEqual(m_pinnedAddress, QHostAddress::TolerantConversion))) {
            logPrintf(1, "UDP datagram of %d bytes from a second peer dropped during an update",
                      static_cast<int>(datagram.data().size()));
            continue;
        }
        m_users[sender.toString()] = senderPort;
        if (m_bClient) {
            // A board may listen on one port and send from another: the
            // answer goes where its datagrams come from.
            m_boardAddress = sender;
            m_boardPort = senderPort;
        }
        m_pipeline.take(datagram.data());
        any = true;
    }
    if (!any) return;
    emit sigProc();
    emit sigUdpMap(m_users);
    logPrintf(0, "UDP users %d, total size %lld", static_cast<int>(m_users.size()),
              static_cast<long long>(m_pipeline.receivedBytes()));
}

void MyUdpSocket::onWork()
{
    m_pipeline.drain();
}

void MyUdpSocket::onSend(QByteArray ba, int type)
{
    if (type != m_type && type != -1) return;
    const QByteArray kept = ba.right(kLogTail);
    qint64 written = -1;
    QByteArray prefix;
    if (m_bClient) {
        prefix = "[UDP CLIENT SEND] ";
        if (state() == QAbstractSocket::BoundState) {
            written = m_boardPort != 0 ? writeDatagram(ba, m_boardAddress, m_boardPort)
                                       : writeDatagram(ba, QHostAddress(m_ip), m_port);
            waitForBytesWritten(kWriteWaitMs);
        }
    } else {
        prefix = "[UDP SERVER SEND] ";
        if (m_pinned) {
            written = writeDatagram(ba, m_pinnedAddress, m_pinnedPort);
            waitForBytesWritten(kWriteWaitMs);
        }
        for (auto it = m_users.constBegin(); !m_pinned && it != m_users.constEnd(); ++it) {
            const qint64 n = writeDatagram(ba, QHostAddress(it.key()), it.value());
            waitForBytesWritten(kWriteWaitMs);
            written = qMax(written, n);
        }
    }
    // A server without peers wrote nothing, and the update dialog must not
    // count it as sent.
    if (AppContext::instance()->updating.load() && written > 0)
        emit sigSendLen(static_cast<int>(written));
    logBytes(0, prefix + kept);
}

void MyUdpSocket::onHandle(ConnFileCommand list)
{
    const auto open = [this](const QString &name) {
        closeFile();
        // A file that does not open is reported like the other kinds': the
        // row says why instead of recording nothing in silence.
        QStringList failure;
        m_pipeline.openCapture(name, "MyUdpSocket::openFile", failure);
        if (!failure.isEmpty()) emit sigRet(failure, m_type);
    };
    handleCaptureCommand(list, m_type, open, [this] { closeFile(); });
}

void MyUdpSocket::closeFile()
{
    if (m_pipeline.capture().isOpen()) {
        m_pipeline.capture().close();
        logPrintf(0, "MyUdpSocket::closeFile");
    }
}

void MyUdpSocket::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) return;
    emit sigRet(m_pipeline.timerReport(), m_type);
}
