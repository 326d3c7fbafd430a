/*
 * The start-up steps of the program between creating the application object
 * and constructing the main window: log file and message handler, settings
 * path and language, translation, settings backup.
 */
#ifndef APPSTART_H
#define APPSTART_H

#include <QDateTime>
#include <QString>

class QCoreApplication;
class QTranslator;
class QWidget;

/* appDir + "/dat/marlite_" + yyyyMMddhhmmss + ".txt" */
QString logFilePathFor(const QString &appDir, const QDateTime &start);
/* Directory of the executable, "/", its name up to the first ".", ".ini". */
QString settingsPathFor(const QString &executablePath);
/* True when the file exists and the settings class reads it without error. */
bool settingsFileReadable(const QString &path);
/* A settings file that the settings class cannot read (a format or access
 * error) is moved aside as path + ".bad-" + yyyyMMddhhmmss, so that it is
 * neither used nor ever copied as the backup. Returns the name it was moved
 * to, empty when the file is fine or missing. */
QString setAsideUnreadableSettings(const QString &iniPath, const QDateTime &now);
/* Makes the ".backup" copy once, or restores a missing or empty settings
 * file from it; a file that cannot be read is neither copied nor restored.
 * True when it restored the settings file. */
bool backupOrRestoreSettings(const QString &iniPath);
/* Installs the Chinese catalogue when the language is 0; true when
 * installed. */
bool installTranslation(QCoreApplication &app, QTranslator &translator);

/* Steps 2 to 7 of the start: opens the log, installs the message handler,
 * sets an unreadable settings file aside, loads the language, installs the
 * translation, keeps the settings backup. Returns the settings path. */
QString startUp(QCoreApplication &app, QTranslator &translator, const QString &appDir,
                const QString &executablePath, const QDateTime &start);
/* What the start has to tell the user once the main window is there (an
 * unreadable settings file); empty when nothing. Taking it clears it. */
QString takeStartupNotice();

/* SIGTERM, SIGINT and SIGHUP close the window as its own close does
 * (connections closed, captures and the console record complete, settings
 * stored, the log flushed) and end the event loop. A second signal of the
 * same kind ends the process at once. */
void closeOnQuitSignals(QWidget *window);

#endif
