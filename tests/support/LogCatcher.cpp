/*
 * Qt log catcher of the tests.
 */
#include "LogCatcher.h"

#include <QMutexLocker>
#include <atomic>

namespace
{
// Atomic because the handler may run on any thread; null makes the handler drop messages.
std::atomic<LogCatcher *> g_catcher{ nullptr };
} // namespace

LogCatcher::LogCatcher()
{
    install();
}

LogCatcher::~LogCatcher()
{
    // Cleared before the previous handler comes back, so a message arriving in between is dropped
    // instead of reaching a catcher being destroyed.
    g_catcher.store(nullptr);
    qInstallMessageHandler(m_previous);
}

void LogCatcher::install()
{
    g_catcher.store(this);
    const QtMessageHandler previous = qInstallMessageHandler(handler);
    // A repeated install finds its own handler in place and keeps the handler saved earlier, which
    // the destructor restores.
    if (previous != handler) m_previous = previous;
}

void LogCatcher::handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    LogCatcher *catcher = g_catcher.load();
    if (catcher == nullptr) return;
    QMutexLocker lock(&catcher->m_mutex);
    // Messages are only stored, never passed on to the previous handler.
    catcher->m_messages << QString("%1|%2").arg(static_cast<int>(type)).arg(message);
}

bool LogCatcher::logged(int level, const QString &text) const
{
    const QString prefix = QString("%1|").arg(level);
    QMutexLocker lock(&m_mutex);
    for (const QString &message : m_messages) {
        if (message.startsWith(prefix) && message.contains(text)) return true;
    }
    return false;
}

QString LogCatcher::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages.join('\n');
}

void LogCatcher::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}
