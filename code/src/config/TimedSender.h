/*
 * Sends a sequence of command lines with fixed pauses between them on a
 * timer, so that the GUI thread never sleeps and no nested event loop runs
 * while the commands go out: step k is sent, then its pause passes, then
 * step k + 1. A step without bytes only waits. When the last pause has
 * passed the done callback runs.
 */
#ifndef TIMEDSENDER_H
#define TIMEDSENDER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class TimedSender : public QObject
{
    Q_OBJECT
public:
    struct Step {
        QByteArray bytes; /* empty: only wait */
        int pauseMs;      /* after the bytes */
    };

    /* send is called with each step's bytes at the moment it is due. */
    explicit TimedSender(std::function<void(const QByteArray &)> send, QObject *parent = nullptr);

    /* Starts a sequence; false (nothing sent) while another one runs. The
     * first step goes out at once. */
    bool start(const QList<Step> &steps, std::function<void()> done = {});
    /* Starts the steps, or appends them to the running sequence: they go
     * out after its last step's pause. */
    void enqueue(const QList<Step> &steps);
    /* Drops the steps not yet sent; the done callback does not run. */
    void cancel();
    bool busy() const { return m_running; }

    /* Steps of commands that all wait the same pause after them. */
    static QList<Step> evenly(const QList<QByteArray> &lines, int pauseMs);

private:
    void runDue();

    std::function<void(const QByteArray &)> m_send;
    std::function<void()> m_done;
    QList<Step> m_steps;
    int m_next = 0;
    bool m_running = false;
    QTimer m_timer;
};

#endif
