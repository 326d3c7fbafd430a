/*
 * A receiver board for the connection tests: a loopback TCP server or
 * client, a UDP peer or the board's end of a pseudo-terminal pair. It replays
 * a capture at a chosen rate and records what it receives. Everything runs
 * in a thread of its own, so the simulator keeps its pace whatever the
 * program under test does with the test's thread.
 */
#ifndef BOARDSIMULATOR_H
#define BOARDSIMULATOR_H

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>
#include <functional>

class SimEngine;

/* What a scripted board answers: bytes to write back at once, and whether
 * it then drops the link (TCP: closes its connections; serial: closes the
 * port), as a board that resets in the middle of an exchange. */
struct SimAnswer {
    QByteArray bytes;
    bool dropLink = false;
};
/* A board's protocol: called in the simulator's thread with every chunk the
 * board receives, and with an empty chunk every 10 ms step. */
using SimProtocol = std::function<SimAnswer(const QByteArray &received)>;

class BoardSimulator
{
public:
    BoardSimulator();
    ~BoardSimulator();
    BoardSimulator(const BoardSimulator &) = delete;
    BoardSimulator &operator=(const BoardSimulator &) = delete;

    /* A listening board on 127.0.0.1:port (replays to every client). */
    bool listenTcp(quint16 port);
    /* Closes the listener and every client connection, as a board that
     * restarts; listenTcp brings it back. */
    void stopTcp();
    /* A board that connects to the program's TCP server at 127.0.0.1:port. */
    bool connectTcp(quint16 port);
    /* A UDP board bound to address:port that sends to peer:peerPort (0: to
     * whoever sent it the last datagram). */
    bool bindUdp(const QString &address, quint16 port, const QString &peer, quint16 peerPort);
    /* The board's end of a pseudo-terminal pair. */
    bool openSerial(const QString &path);

    /* Sends data at bytesPerSecond in 10 ms steps, from start again when
     * loop is set. Over UDP every step is one datagram of at most 1400 bytes. */
    void replay(const QByteArray &data, int bytesPerSecond, bool loop = false);
    void stopReplay();
    /* Every byte of the replay handed to the link and flushed. */
    bool replayFinished() const;
    /* Writes bytes at once (not counted as replayed). */
    void sendNow(const QByteArray &data);

    /* Answers the program as the protocol says (replaces the one before;
     * an empty function ends the answering). */
    void setProtocol(SimProtocol protocol);

    /* With recording off only counts are kept (long runs). */
    void setRecording(bool on);
    QByteArray sent() const;
    qint64 sentSize() const;
    QByteArray received() const;
    qint64 receivedSize() const;
    void clearReceived();
    /* Clients connected now, and accepted since construction. */
    int clientCount() const;
    int acceptedCount() const;

private:
    QThread m_thread;
    SimEngine *m_engine;
};

#endif
