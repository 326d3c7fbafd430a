/*
 * Batched hand-over of received chunks and text logs from a worker to the
 * GUI thread.
 */
#include "connect/ReceiveHandOver.h"

#include "shell/AppContext.h"

#include <QTimer>

ReceiveHandOver::ReceiveHandOver(std::function<void(const ReceivedBatch &)> send)
    : m_send(std::move(send))
{
    qRegisterMetaType<ReceivedBatch>("ReceivedBatch");
    m_monotonic.start();
}

ReceiveHandOver::~ReceiveHandOver() = default;

void ReceiveHandOver::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 ReceiveHandOver::now() const
{
    return m_clock ? m_clock() : m_monotonic.elapsed();
}

void ReceiveHandOver::addChunk(const QByteArray &chunk)
{
    m_gathered.chunks.append(chunk);
    added();
}

void ReceiveHandOver::addLog(int id, const sol_t &sol)
{
    m_gathered.logs.append(TextLog{ id, sol });
    added();
}

void ReceiveHandOver::added()
{
    const qint64 at = now();
    // The first chunk ever goes at once. With the last batch sent at 1000 ms, a chunk at 1030 is
    // gathered because 30 < kGatherMs; one at 1045 is also gathered (45 − 1000… 45 ≥ 40 goes at
    // once, taking the 1030 chunk along).
    if (!m_sentOnce || at - m_lastSent >= kGatherMs || AppContext::instance()->updating.load()) {
        flush();
        return;
    }
    if (!m_timer) {
        m_timer.reset(new QTimer());
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] { flush(); });
    }
    if (!m_timer->isActive())
        m_timer->start(static_cast<int>(qMax<qint64>(0, m_lastSent + kHoldMs - at)));
}

void ReceiveHandOver::flush()
{
    if (m_timer) m_timer->stop();
    if (m_gathered.chunks.isEmpty() && m_gathered.logs.isEmpty()) return;
    ReceivedBatch batch;
    // The swap leaves m_gathered empty before m_send runs, so whatever is added next starts a new
    // batch.
    std::swap(batch, m_gathered);
    m_lastSent = now();
    m_sentOnce = true;
    m_send(batch);
}
