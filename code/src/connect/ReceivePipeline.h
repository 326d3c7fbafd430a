/*
 * The one receive path of the connection workers and of the TCP server's
 * client handlers. A worker hands every chunk its device delivered to take()
 * and runs drain() when it processes its queue (its onWork); what differs per
 * kind is a Kind:
 *   - the time stamp: while the flag of AppContext is set, the first
 *     non-empty chunk of each drain gets the prefix of prependTimestamp;
 *   - the capture file: the raw chunk as read (serial, TCP client), the chunk
 *     after the stamp (UDP, TCP server) or none (a server's client handler);
 *   - passing on: only the selected connection's chunks, or every chunk (a
 *     server's client handler hands all to its server);
 *   - text logs: every byte, prefix included, through the solution-text
 *     decoder (serial, TCP client).
 * Chunks are never split or merged. The pipeline is plain: it calls the
 * worker's hooks, which emit the worker's own signals.
 *
 * A connection that has just opened is not yet in the console's list, so it
 * cannot be the selected one; its chunks are held until the list holds it.
 * Then they go on ahead of the next chunk when it is the selected
 * connection, and are dropped when it is not, so that a connection selected
 * at once is shown and recorded from its first byte.
 */
#ifndef RECEIVEPIPELINE_H
#define RECEIVEPIPELINE_H

#include "connect/CaptureFile.h"
#include "connect/TextLogDecoder.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <functional>
#include <memory>

class ReceivePipeline
{
public:
    enum class Record { None, Raw, Stamped };
    struct Kind {
        bool stamp;
        Record record;
        bool onlySelected;
        bool decodeText;
    };
    static const Kind kSerial;
    static const Kind kTcpClient;
    static const Kind kUdp;
    static const Kind kServerClient;
    static const Kind kServer;

    /* Held chunks of a connection not yet listed are kept up to this many
     * bytes; beyond it they are given up (the console then starts with the
     * connection's next chunk). */
    static constexpr qint64 kHeldLimit = 4 * 1024 * 1024;

    ReceivePipeline(int type, Kind kind);
    ReceivePipeline(const ReceivePipeline &) = delete;
    ReceivePipeline &operator=(const ReceivePipeline &) = delete;

    /* Where chunks go on (the worker's sigPushData or sigReadData). */
    void setPassOn(std::function<void(const QByteArray &)> passOn);
    /* Where decoded text logs go (the worker's sigSol). */
    void setTextLog(std::function<void(int id, const sol_t &sol)> textLog);
    /* Called when the capture file took fewer bytes than a chunk. */
    void setShortWrite(std::function<void(qint64 written, const QString &error)> shortWrite);

    CaptureFile &capture() { return m_capture; }
    /* The "OPENFILE" capture command: closes the open file, then opens name
     * (nothing for an empty name). On success writes openedLine at debug
     * level; on failure logs why and returns the "#DONE" "FILEOPEN_ERR"
     * report for the connection table in failure. True when a file is open. */
    bool openCapture(const QString &name, const QString &openedLine, QStringList &failure);

    /* A chunk as the device delivered it: counted, recorded when the kind
     * records raw chunks, queued. Any thread; usually the worker's. */
    void take(const QByteArray &chunk);
    /* Runs every queued chunk through the steps of the kind; true when there
     * was one. */
    bool drain();
    bool hasQueued() const;
    /* Drops the queue. */
    void clear();

    /* A connection begins: counters start at 0 and chunks are held until the
     * console lists the connection. */
    void beginSession();
    /* Counters of received bytes start at 0 (the end of an open). */
    void resetCounters();
    qint64 receivedBytes() const { return m_rxBytes; }
    /* The "#TIMER" report: the rate since the last report and the capture
     * file's size; the capture file is flushed first, so that the file on
     * disk holds the size reported. */
    QStringList timerReport();

private:
    void passOn(const QByteArray &chunk);
    void record(const QByteArray &chunk);

    const int m_type;
    const Kind m_kind;
    mutable QMutex m_mutex; /* the queue */
    QList<QByteArray> m_rxQueue;
    CaptureFile m_capture;
    std::unique_ptr<TextLogDecoder> m_textDecoder;
    std::function<void(const QByteArray &)> m_passOn;
    std::function<void(int, const sol_t &)> m_textLog;
    std::function<void(qint64, const QString &)> m_shortWrite;
    qint64 m_rxBytes = 0;
    qint64 m_rxBytesReported = 0;
    bool m_holding = false;
    QList<QByteArray> m_held;
    qint64 m_heldBytes = 0;
    bool m_flushFailed = false; /* logged once until a flush works again */
};

#endif
