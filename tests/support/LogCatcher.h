/*
 * Catches the messages of the Qt log (from any thread) for a test: installed
 * when it is made, the previous handler back when it goes. Something else
 * that installs a handler meanwhile (the program's start-up) takes over
 * until install() is called again.
 */
#ifndef LOGCATCHER_H
#define LOGCATCHER_H

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCatcher
{
public:
    LogCatcher();
    ~LogCatcher();
    LogCatcher(const LogCatcher &) = delete;
    LogCatcher &operator=(const LogCatcher &) = delete;

    void install();
    /* A message of that Qt level (0 debug, 1 warning, 2 critical, 4 info)
     * holding the text was caught. */
    bool logged(int level, const QString &text) const;
    /* Every message caught, one per line. */
    QString all() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_messages; /* "level|text" */
};

#endif
