/*
 * Timed command sequences.
 */
#include "config/TimedSender.h"

TimedSender::TimedSender(std::function<void(const QByteArray &)> send, QObject *parent)
    : QObject(parent), m_send(std::move(send))
{
    // Single-shot because each pause arms the timer anew in runDue; the precise type keeps the
    // pauses close to their length.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { runDue(); });
}

bool TimedSender::start(const QList<Step> &steps, std::function<void()> done)
{
    if (m_running) return false;
    m_steps = steps;
    m_done = std::move(done);
    m_next = 0;
    m_running = true;
    // The first step goes out inside this call; with only zero pauses, done also runs before start
    // returns.
    runDue();
    return true;
}

void TimedSender::enqueue(const QList<Step> &steps)
{
    if (!m_running) {
        start(steps);
        return;
    }
    // Steps appended while a pause runs go out when the timer next fires.
    m_steps += steps;
}

void TimedSender::cancel()
{
    m_timer.stop();
    m_steps.clear();
    m_done = nullptr;
    m_running = false;
}

QList<TimedSender::Step> TimedSender::evenly(const QList<QByteArray> &lines, int pauseMs)
{
    QList<Step> steps;
    for (const QByteArray &line : lines) steps.append({ line, pauseMs });
    return steps;
}

void TimedSender::runDue()
{
    while (m_running && m_next < m_steps.size()) {
        // A copy, because a send that cancels clears m_steps.
        const Step step = m_steps.at(m_next++);
        if (!step.bytes.isEmpty() && m_send) m_send(step.bytes);
        // The send may have cancelled the sequence.
        if (!m_running) return;
        if (step.pauseMs > 0) {
            m_timer.start(step.pauseMs);
            return;
        }
    }
    if (!m_running) return;
    m_running = false;
    // Moved out and the state cleared first, so done may start a new sequence without it being
    // wiped.
    std::function<void()> done = std::move(m_done);
    m_done = nullptr;
    m_steps.clear();
    if (done) done();
}
