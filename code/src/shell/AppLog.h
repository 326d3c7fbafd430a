/*
 * Application log: one process-wide Qt message handler that time-stamps every
 * message, writes it to the log file of the current run and hands it to the
 * log window, plus the small log calls the rest of the program uses.
 *
 * Levels are Qt's QtMsgType numbers (0 Debug, 1 Warning, 2 Critical, 3 Fatal,
 * 4 Info) and the filter compares these numbers: a message passes when its
 * number is at least the current level.
 */
#ifndef APPLOG_H
#define APPLOG_H

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <atomic>

class MainActions;
class MainWindow;

extern int g_logLevel;
extern bool g_logToFile;
extern QFile g_logFile;
extern QString g_logFileName;
extern QMutex g_logMutex;

/* The one main window, valid from its construction to its close event.
 * Nothing is logged while it is null. It is set and cleared under g_logMutex
 * together with the MainActions the forms and this log reach it through, so
 * that no thread hands a line to a window that is going away. */
extern std::atomic<MainWindow *> g_mainWindow;

void setMainWindowPointer(MainWindow *window, MainActions *actions);
void clearMainWindowPointer();

/* Opens (truncating) the log file, creating its folder when needed; a
 * failure leaves the file closed and is kept for logFileProblem. */
void openLogFile(QString path);
void closeLogFile();
/* Hands what the log file holds to the system (the main window does it
 * every second, so a kill loses at most a second of lines). */
void flushLogFile();
/* Why lines do not reach the log file: it could not be opened, or a write
 * or flush failed. Empty while the file works or was never asked for. */
QString logFileProblem();
/* The log folder of this run: where the log file goes and the console keeps
 * its record ("dat" beside the executable unless start-up chose another). */
QString logFolder();

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

/* printf-style line of at most 2047 characters, dropped below the level. */
void logPrintf(int type, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void logBytes(int type, QByteArray bytes);
void logString(int type, QString text);
void logStringFiltered(int type, QString text);
void setLogLevel(int level);
bool isFileLogEnabled();
bool ensureDir(QString path);

/* The text of one log line (without the hand-off), for a given local time. */
QString formatLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message,
                      const QString &timeText);

#endif
