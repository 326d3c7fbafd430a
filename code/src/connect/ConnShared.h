/*
 * What the connection workers share: the report and capture-command lists
 * they exchange with the connection table, the start-up and shut-down
 * command text, the once-a-second rate report and the port checks.
 */
#ifndef CONNSHARED_H
#define CONNSHARED_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

class QIODevice;

/* A worker's report to the connection table (sigRet): "#DONE" with "0"
 * (opened), "1" (the open failed, then the reason), "2" (closed) or
 * "FILEOPEN_ERR" (then the text); "#TIMER" with the received rate and the
 * capture file's size; "#LINK" with "1" and the reason when a link was lost,
 * "0" when it is back. */
using ConnReport = QStringList;
/* What the connection table tells the workers to record (sigHandle): the
 * connection number in decimal (or allWorkersTag()), then "OPENFILE" and the
 * capture path, or "CLOSEFILE". */
using ConnFileCommand = QStringList;

/* Item 0 of a capture command that addresses every worker: the single
 * character U+FFFF. */
QString allWorkersTag();

/* True when a capture command (item 0) is meant for the worker numbered type. */
bool captureCommandIsFor(const ConnFileCommand &list, int type);

/* Carries out a capture command meant for the worker numbered type:
 * "OPENFILE" with a name calls open(name), "CLOSEFILE" calls close(); an
 * "OPENFILE" without a name is ignored. */
void handleCaptureCommand(const ConnFileCommand &list, int type,
                          const std::function<void(const QString &)> &open,
                          const std::function<void()> &close);

/* A capture file that did not open: logs failedLog and the error at
 * warning level and returns the "#DONE" "FILEOPEN_ERR" report. */
ConnReport captureOpenFailure(const QString &failedLog, const QString &error);

/* The non-empty commands of a stored command text ("@@" between commands,
 * empty parts skipped), each as UTF-8 with CR LF appended. */
QList<QByteArray> commandLines(const QString &text);

/* The "#TIMER" report: bytes received since the last report as "%1KB/s"
 * (three decimals) and the capture size; moves reported up to received. */
ConnReport timerReport(qint64 received, qint64 &reported, qint64 fileSize);

/* A port number typed by the user: 1..65535, else 0. */
quint16 parsePort(const QString &text);

/* Everything the device holds now, in a buffer of exactly that size (empty
 * when it holds nothing). QIODevice::readAll() and read(n) can hand back a
 * buffer that keeps the capacity of the device's read chunks (16-32 KB for a
 * socket) however few bytes came: at a board's pace of about 1 KB every
 * 10 ms, every queue of chunks would hold 20-30 times the bytes it counts. */
QByteArray readAvailable(QIODevice &device);

/* Thread id for the debug lines. */
unsigned long long currentThreadTag();

#endif
