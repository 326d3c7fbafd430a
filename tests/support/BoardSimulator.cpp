/*
 * Test board simulator.
 */
#include "BoardSimulator.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <functional>

namespace
{
// Period of the engine's timer: each tick runs one replay step and one empty-chunk call of the
// protocol.
constexpr int kStepMs = 10;
// writeOut splits a UDP chunk into datagrams of this size: 3000 bytes go as 1400, 1400 and 200.
constexpr int kMaxDatagram = 1400;
// While the backlog is over this, step keeps restarting the clock, so the time spent paused is not
// made up later in a burst.
constexpr qint64 kMaxBacklog = 256 * 1024; // bytes waiting in a socket before the replay pauses
} // namespace

// Lives in the simulator's thread. Links, timer and replay state are touched only there, through
// BlockingQueuedConnection calls; the test's thread reads the recordings under mutex and the
// counters as atomics.
class SimEngine : public QObject
{
public:
    mutable QMutex mutex;
    QByteArray sent;
    QByteArray received;
    qint64 sentSize = 0;
    qint64 receivedSize = 0;
    bool recording = true;
    std::atomic<int> clients{ 0 };
    std::atomic<int> accepted{ 0 };
    // Starts true so that step sends nothing before replay is called.
    std::atomic<bool> finished{ true };

    QTcpServer *server = nullptr;
    QList<QTcpSocket *> sockets;
    QUdpSocket *udp = nullptr;
    QHostAddress udpPeer;
    quint16 udpPeerPort = 0;
    QSerialPort *serial = nullptr;
    QTimer *timer = nullptr;

    QByteArray data;
    int rate = 0;
    bool loop = false;
    // With loop set this keeps growing past data.size(); step reads from position % data.size().
    qint64 position = 0; // bytes of the replay handed to the link
    QElapsedTimer clock;
    qint64 clockBase = 0; // replayed bytes when the clock started

    // Called by every link opener; the first call creates the single timer inside the engine's
    // thread, and later calls return at once.
    void ensureTimer()
    {
        if (timer) return;
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this] { step(); });
        timer->start(kStepMs);
    }

    SimProtocol protocol;

    // The count grows even with recording off. The lock is released before answer, so the protocol
    // and its writes never run under the mutex.
    void record(const QByteArray &in)
    {
        {
            QMutexLocker lock(&mutex);
            receivedSize += in.size();
            if (recording) received.append(in);
        }
        answer(in);
    }

    // An empty protocol function ends the answering. Dropping the link closes TCP clients and the
    // serial port; a UDP socket is left bound.
    void answer(const QByteArray &in)
    {
        if (!protocol) return;
        const SimAnswer a = protocol(in);
        if (!a.bytes.isEmpty()) writeOut(a.bytes);
        if (a.dropLink) {
            dropSockets();
            if (serial) serial->close();
        }
    }

    // accepted is never decremented. The disconnected handler decrements clients only if the
    // socket is still listed, so a socket already dropped by dropSockets is not counted twice.
    void adoptSocket(QTcpSocket *socket)
    {
        sockets.append(socket);
        ++clients;
        ++accepted;
        connect(socket, &QTcpSocket::readyRead, this,
                [this, socket] { record(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (sockets.removeAll(socket) > 0) --clients;
            socket->deleteLater();
        });
    }

    // The list is copied and cleared first. disconnect(this) removes the engine's handlers, so no
    // readyRead or disconnected handler runs on a socket being torn down. Each socket gets up to
    // one second to close.
    void dropSockets()
    {
        const QList<QTcpSocket *> list = sockets;
        sockets.clear();
        clients = 0;
        for (QTcpSocket *s : list) {
            s->disconnect(this);
            s->disconnectFromHost();
            if (s->state() != QAbstractSocket::UnconnectedState) s->waitForDisconnected(1000);
            s->deleteLater();
        }
    }

    // A serial port wins over UDP, and UDP over TCP. UDP is ready only once a peer port is known,
    // whether it was given or learned from a datagram.
    bool linkReady() const
    {
        if (serial) return serial->isOpen();
        if (udp) return udp->state() == QAbstractSocket::BoundState && udpPeerPort != 0;
        return !sockets.isEmpty();
    }

    // The largest amount still queued on the serial port or on any one TCP client. UDP adds
    // nothing.
    qint64 backlog() const
    {
        qint64 n = 0;
        if (serial) n = serial->bytesToWrite();
        for (QTcpSocket *s : sockets) n = qMax(n, s->bytesToWrite());
        return n;
    }

    // An empty chunk over UDP still sends one empty datagram. UDP always reports the whole size,
    // and TCP reports 0 when no client is connected.
    qint64 writeOut(const QByteArray &chunk)
    {
        if (serial) return serial->write(chunk);
        if (udp) {
            if (chunk.isEmpty()) udp->writeDatagram(QByteArray(), udpPeer, udpPeerPort);
            for (int i = 0; i < chunk.size(); i += kMaxDatagram)
                udp->writeDatagram(chunk.mid(i, kMaxDatagram), udpPeer, udpPeerPort);
            return chunk.size();
        }
        for (QTcpSocket *s : sockets) s->write(chunk);
        return sockets.isEmpty() ? 0 : chunk.size();
    }

    // The protocol gets its empty-chunk call at every tick, even when no replay is set.
    void step()
    {
        answer(QByteArray());
        if (data.isEmpty() || rate <= 0 || finished) return;
        if (!linkReady() || backlog() > kMaxBacklog) {
            clock.restart();
            clockBase = position;
            return;
        }
        // Bytes due since the clock started. Example: rate 10000, 250 ms elapsed and clockBase 0
        // give due 2500; with position 2000, n is 500.
        const qint64 due = clockBase + clock.elapsed() * rate / 1000;
        qint64 n = due - position;
        if (n <= 0) return;
        QByteArray chunk;
        // Example: data of 1000 bytes, position 900, n 300, loop on. The first pass takes 100
        // bytes up to the end, and the second takes 200 from offset 0. Without loop, the next pass
        // breaks at the end.
        while (n > 0) {
            const qint64 offset = position % data.size();
            if (!loop && position >= data.size()) break;
            const qint64 take = qMin<qint64>(n, data.size() - offset);
            chunk.append(data.constData() + offset, static_cast<int>(take));
            position += take;
            n -= take;
        }
        if (!chunk.isEmpty()) {
            writeOut(chunk);
            QMutexLocker lock(&mutex);
            sentSize += chunk.size();
            if (recording) sent.append(chunk);
        }
        // finished means only that every byte was handed over; replayFinished also waits for
        // flushed.
        if (!loop && position >= data.size()) finished = true;
    }

    // UDP and a link with no TCP clients count as flushed.
    bool flushed() const
    {
        if (serial && serial->bytesToWrite() > 0) return false;
        for (QTcpSocket *s : sockets) {
            if (s->bytesToWrite() > 0) return false;
        }
        return true;
    }
};

// The engine is created in the caller's thread, then moved; deleteLater runs it down once the
// thread finishes.
BoardSimulator::BoardSimulator() : m_engine(new SimEngine)
{
    m_thread.setObjectName("board-sim");
    m_engine->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_engine, &QObject::deleteLater);
    m_thread.start();
}

// The teardown runs in the engine's thread and blocks until it is done, so the links close in the
// thread that owns them before that thread quits.
BoardSimulator::~BoardSimulator()
{
    SimEngine *e = m_engine;
    QMetaObject::invokeMethod(
        e,
        [e] {
            e->finished = true;
            e->dropSockets();
            if (e->server) e->server->close();
            if (e->serial) e->serial->close();
            if (e->udp) e->udp->close();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

// The server is created once and kept. A later call returns true while it still listens, or
// listens again after stopTcp.
bool BoardSimulator::listenTcp(quint16 port)
{
    SimEngine *e = m_engine;
    bool ok = false;
    QMetaObject::invokeMethod(
        e,
        [e, port, &ok] {
            if (e->server == nullptr) {
                e->server = new QTcpServer(e);
                QObject::connect(e->server, &QTcpServer::newConnection, e, [e] {
                    while (QTcpSocket *s = e->server->nextPendingConnection()) e->adoptSocket(s);
                });
            }
            ok = e->server->isListening() ||
                 e->server->listen(QHostAddress(QHostAddress::LocalHost), port);
            e->ensureTimer();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

// The server object is kept, so a later listenTcp reuses it.
void BoardSimulator::stopTcp()
{
    SimEngine *e = m_engine;
    QMetaObject::invokeMethod(
        e,
        [e] {
            if (e->server) e->server->close();
            e->dropSockets();
        },
        Qt::BlockingQueuedConnection);
}

// Waits up to 3 s for the connection inside the engine's thread, which blocks the caller too.
bool BoardSimulator::connectTcp(quint16 port)
{
    SimEngine *e = m_engine;
    bool ok = false;
    QMetaObject::invokeMethod(
        e,
        [e, port, &ok] {
            auto *s = new QTcpSocket(e);
            s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            ok = s->waitForConnected(3000);
            if (ok)
                e->adoptSocket(s);
            else
                s->deleteLater();
            e->ensureTimer();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

// An empty or unparsable peer gives a null address. With that, or with peerPort 0, the sender of
// the first datagram becomes the peer and then stays fixed.
bool BoardSimulator::bindUdp(const QString &address, quint16 port, const QString &peer,
                             quint16 peerPort)
{
    SimEngine *e = m_engine;
    bool ok = false;
    QMetaObject::invokeMethod(
        e,
        [e, address, port, peer, peerPort, &ok] {
            e->udp = new QUdpSocket(e);
            e->udpPeer = QHostAddress(peer);
            e->udpPeerPort = peerPort;
            ok = e->udp->bind(QHostAddress(address), port,
                              QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
            QObject::connect(e->udp, &QUdpSocket::readyRead, e, [e] {
                while (e->udp->hasPendingDatagrams()) {
                    const QNetworkDatagram d = e->udp->receiveDatagram();
                    if (e->udpPeerPort == 0 || e->udpPeer.isNull()) {
                        e->udpPeer = d.senderAddress();
                        e->udpPeerPort = static_cast<quint16>(d.senderPort());
                    }
                    e->record(d.data());
                }
            });
            e->ensureTimer();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

// The readyRead handler and the timer are set up even when open fails.
bool BoardSimulator::openSerial(const QString &path)
{
    SimEngine *e = m_engine;
    bool ok = false;
    QMetaObject::invokeMethod(
        e,
        [e, path, &ok] {
            e->serial = new QSerialPort(path, e);
            e->serial->setBaudRate(921600);
            ok = e->serial->open(QIODevice::ReadWrite);
            QObject::connect(e->serial, &QSerialPort::readyRead, e,
                             [e] { e->record(e->serial->readAll()); });
            e->ensureTimer();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

// Resets position and clock, so a new replay starts from the first byte; empty data leaves it
// finished at once.
void BoardSimulator::replay(const QByteArray &data, int bytesPerSecond, bool loop)
{
    SimEngine *e = m_engine;
    QMetaObject::invokeMethod(
        e,
        [e, data, bytesPerSecond, loop] {
            e->data = data;
            e->rate = bytesPerSecond;
            e->loop = loop;
            e->position = 0;
            e->clockBase = 0;
            e->clock.start();
            e->finished = data.isEmpty();
        },
        Qt::BlockingQueuedConnection);
}

void BoardSimulator::stopReplay()
{
    SimEngine *e = m_engine;
    QMetaObject::invokeMethod(
        e, [e] { e->finished = true; }, Qt::BlockingQueuedConnection);
}

// Requires both that every byte was handed over and that none is left queued.
bool BoardSimulator::replayFinished() const
{
    SimEngine *e = m_engine;
    bool done = false;
    QMetaObject::invokeMethod(
        e, [e, &done] { done = e->finished && e->flushed(); }, Qt::BlockingQueuedConnection);
    return done;
}

// Bypasses the replay, so these bytes are not added to sent or sentSize.
void BoardSimulator::sendNow(const QByteArray &data)
{
    SimEngine *e = m_engine;
    QMetaObject::invokeMethod(
        e, [e, data] { e->writeOut(data); }, Qt::BlockingQueuedConnection);
}

void BoardSimulator::setProtocol(SimProtocol protocol)
{
    SimEngine *e = m_engine;
    QMetaObject::invokeMethod(
        e, [e, protocol] { e->protocol = protocol; }, Qt::BlockingQueuedConnection);
}

// Set directly under the mutex, without a hop to the engine's thread.
void BoardSimulator::setRecording(bool on)
{
    QMutexLocker lock(&m_engine->mutex);
    m_engine->recording = on;
}

QByteArray BoardSimulator::sent() const
{
    QMutexLocker lock(&m_engine->mutex);
    return m_engine->sent;
}

qint64 BoardSimulator::sentSize() const
{
    QMutexLocker lock(&m_engine->mutex);
    return m_engine->sentSize;
}

QByteArray BoardSimulator::received() const
{
    QMutexLocker lock(&m_engine->mutex);
    return m_engine->received;
}

qint64 BoardSimulator::receivedSize() const
{
    QMutexLocker lock(&m_engine->mutex);
    return m_engine->receivedSize;
}

// receivedSize is not reset.
void BoardSimulator::clearReceived()
{
    QMutexLocker lock(&m_engine->mutex);
    m_engine->received.clear();
}

int BoardSimulator::clientCount() const
{
    return m_engine->clients.load();
}

int BoardSimulator::acceptedCount() const
{
    return m_engine->accepted.load();
}
