/*
 * Application log: message handler, log file and the small log calls.
 */
#include "shell/AppLog.h"

#include "shell/ActionIds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QObject>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Messages whose QtMsgType number is below this are dropped: with 2, Debug (0) and Warning (1) are
// filtered out while Critical (2), Fatal (3) and Info (4) pass.
int g_logLevel = 2;
bool g_logToFile = true;
QFile g_logFile;
QString g_logFileName;
QMutex g_logMutex;
namespace
{
QString g_logProblem; // under g_logMutex
// True when lines were written since the last flush; lets the once-a-second flushLogFile skip the
// flush when nothing is new.
bool g_logDirty = false;

// Only the first problem since the last openLogFile is kept, so the report names the cause and not
// the errors that follow from it.
void noteProblem(const QString &text)
{
    if (g_logProblem.isEmpty()) g_logProblem = text;
}
} // namespace
std::atomic<MainWindow *> g_mainWindow{ nullptr };

void setMainWindowPointer(MainWindow *window, MainActions *actions)
{
    // Taken so that the handler, which reaches the actions under this mutex, sees the window and
    // the actions change together.
    QMutexLocker lock(&g_logMutex);
    g_mainWindow.store(window);
    setMainActions(actions);
}

void clearMainWindowPointer()
{
    QMutexLocker lock(&g_logMutex);
    g_mainWindow.store(nullptr);
    setMainActions(nullptr);
}

void openLogFile(QString path)
{
    QMutexLocker lock(&g_logMutex);
    g_logFileName = path;
    // Closes a file from an earlier call, so each call starts a fresh, truncated file under the
    // new name and forgets the old problem.
    if (g_logFile.isOpen()) g_logFile.close();
    g_logFile.setFileName(path);
    g_logProblem.clear();
    g_logDirty = false;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir(dir).exists() && !QDir().mkpath(dir)) {
        noteProblem(QObject::tr("the folder %1 cannot be created").arg(dir));
        return;
    }
    if (!g_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        noteProblem(g_logFile.errorString());
}

QString logFolder()
{
    QMutexLocker lock(&g_logMutex);
    // Before any openLogFile the name is empty and the default folder is returned.
    if (!g_logFileName.isEmpty()) return QFileInfo(g_logFileName).absolutePath();
    return QCoreApplication::applicationDirPath() + "/dat";
}

void closeLogFile()
{
    QMutexLocker lock(&g_logMutex);
    g_logFile.close();
    g_logDirty = false;
}

void flushLogFile()
{
    QMutexLocker lock(&g_logMutex);
    if (!g_logDirty || !g_logFile.isOpen()) return;
    g_logDirty = false;
    if (!g_logFile.flush()) noteProblem(g_logFile.errorString());
}

QString logFileProblem()
{
    QMutexLocker lock(&g_logMutex);
    return g_logProblem;
}

QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                      const QString &timeText)
{
    // Only Critical lines include this part; when the context has no file or function it reads
    // "{:0 }".
    const QString where =
        QString("{%1:%2 %3}")
            .arg(context.file ? QString::fromUtf8(context.file) : QString())
            .arg(context.line)
            .arg(context.function ? QString::fromUtf8(context.function) : QString());
    QString line;
    switch (type) {
    case QtDebugMsg: line = QString("%1 [Debug] %2").arg(timeText, message); break;
    case QtWarningMsg: line = QString("%1 [Warning] %2").arg(timeText, message); break;
    case QtCriticalMsg: line = QString("%1 [Critical] %2 %3").arg(timeText, where, message); break;
    case QtFatalMsg: line = QString("%1 [Fatal] %2").arg(timeText, message); break;
    case QtInfoMsg: line = QString("%1 [Info] %2").arg(timeText, message); break;
    }
    return line + QStringLiteral("\r\n");
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool fatal = (type == QtFatalMsg);
    // A fatal message ends the process: its reason is kept in the file even
    // when the level filter or a missing window would drop it.
    if (!fatal && (g_mainWindow.load() == nullptr || static_cast<int>(type) < g_logLevel)) return;

    const QString timeText = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz");
    const QByteArray line = formatLogLine(type, context, message, timeText).toUtf8();

    QMutexLocker lock(&g_logMutex);
    // A fatal line is written even when file logging is off.
    if ((fatal || isFileLogEnabled()) && g_logFile.isOpen()) {
        // A short write is noted, but the line still counts as written, so a later flush is tried.
        if (g_logFile.write(line) != line.size()) noteProblem(g_logFile.errorString());
        g_logDirty = true;
        // Problems must survive a crash that follows them.
        if (type == QtWarningMsg || type == QtCriticalMsg || fatal) {
            if (!g_logFile.flush()) noteProblem(g_logFile.errorString());
            g_logDirty = false;
        }
    }
    if (g_mainWindow.load() != nullptr) {
        // The window gets the same UTF-8 bytes as the file, time stamp and line end included.
        if (MainActions *main = mainActions()) main->appendLogLine(line);
    }
    if (fatal) {
        // std::abort runs no destructors, so the locker would never release the mutex; it is freed
        // by hand first.
        lock.unlock();
        std::abort();
    }
}

static void streamOut(int type, const QString &text)
{
    // No file, line or function: these messages reach the handler with an empty context.
    QMessageLogger logger(nullptr, 0, nullptr);
    // Type 3 (Fatal) and any other number print nothing, so these calls cannot end the process.
    switch (type) {
    case 0: logger.debug() << text; break;
    case 1: logger.warning() << text; break;
    case 2: logger.critical() << text; break;
    case 4: logger.info() << text; break;
    default: break;
    }
}

static void streamOut(int type, const QByteArray &bytes)
{
    QMessageLogger logger(nullptr, 0, nullptr);
    switch (type) {
    case 0: logger.debug() << bytes; break;
    case 1: logger.warning() << bytes; break;
    case 2: logger.critical() << bytes; break;
    case 4: logger.info() << bytes; break;
    default: break;
    }
}

void logPrintf(int type, const char *format, ...)
{
    // Checked before formatting to spare the work; the handler applies the same filter again.
    if (type < g_logLevel || format == nullptr) return;
    char buffer[2048] = { 0 };
    va_list args;
    va_start(args, format);
    // Longer output is cut to 2047 bytes plus the terminating NUL.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    streamOut(type, QString::fromUtf8(buffer));
}

// No level check here; the handler applies it.
void logBytes(int type, QByteArray bytes)
{
    streamOut(type, bytes);
}

void logString(int type, QString text)
{
    QByteArray bytes = text.toUtf8();
    // Everything from the first NUL on is dropped: "ab\0cd" is logged as "ab".
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    logBytes(type, bytes);
}

void logStringFiltered(int type, QString text)
{
    if (type < g_logLevel) return;
    streamOut(type, text);
}

void setLogLevel(int level)
{
    g_logLevel = level;
}

bool isFileLogEnabled()
{
    return g_logToFile;
}

bool ensureDir(QString path)
{
    if (QDir(path).exists()) return true;
    // mkpath also creates missing parent folders; false only when that fails.
    return QDir().mkpath(path);
}
