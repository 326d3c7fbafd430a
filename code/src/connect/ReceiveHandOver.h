/*
 * Hands what a connection worker received (chunks and decoded text logs) to
 * the GUI thread in batches. Each chunk or log crossing threads on its own
 * costs a posted event and a wake-up of the GUI thread: at full serial rate
 * several hundred a second, more than all the work they then cause. They are
 * gathered instead and go over together, each chunk whole, chunks and logs
 * each in the order they came:
 *   - what comes when the last batch left at least kGatherMs ago goes at
 *     once, with what was gathered before it (a lone reply to a command is
 *     never held back);
 *   - what comes sooner is gathered; a timer of the worker's thread sends
 *     the batch kHoldMs after the last one if nothing later has taken it
 *     along;
 *   - while a firmware update runs everything goes at once (the update
 *     waits for each of the board's replies);
 *   - flush() sends what is gathered at once: a worker calls it before it
 *     reports a close, so that nothing received is lost or comes after the
 *     report.
 * Used from one thread only: the one the worker lives in.
 */
#ifndef RECEIVEHANDOVER_H
#define RECEIVEHANDOVER_H

#include "shell/AppMetaTypes.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QList>
#include <functional>
#include <memory>

class QTimer;

/* One decoded text log of a connection. */
struct TextLog {
    int id = 0;
    sol_t sol;
};

/* What a worker hands over at once: chunks whole and in order, text logs in
 * order. */
struct ReceivedBatch {
    QByteArrayList chunks;
    QList<TextLog> logs; /* a list: each large record is stored once, never moved */
};
Q_DECLARE_METATYPE(ReceivedBatch)

class ReceiveHandOver
{
public:
    static constexpr int kGatherMs = 40;
    static constexpr int kHoldMs = 60;

    /* send gets every batch (never empty). */
    explicit ReceiveHandOver(std::function<void(const ReceivedBatch &)> send);
    ~ReceiveHandOver();
    ReceiveHandOver(const ReceiveHandOver &) = delete;
    ReceiveHandOver &operator=(const ReceiveHandOver &) = delete;

    void addChunk(const QByteArray &chunk);
    void addLog(int id, const sol_t &sol);
    /* Sends the gathered batch now (nothing when nothing is gathered). */
    void flush();

    /* Milliseconds of a monotonic clock; tests replace it. */
    void setClock(std::function<qint64()> clock);

private:
    void added();
    qint64 now() const;

    std::function<void(const ReceivedBatch &)> m_send;
    std::function<qint64()> m_clock;
    QElapsedTimer m_monotonic;
    ReceivedBatch m_gathered;
    qint64 m_lastSent = 0;
    bool m_sentOnce = false;
    /* Made on first use, so that it belongs to the thread that adds. */
    std::unique_ptr<QTimer> m_timer;
};

#endif
