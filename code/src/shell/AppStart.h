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

/* appDir + "/dat/marlite_" + yyyyMMddhhmmss + ".txt" */
QString logFilePathFor(const QString &appDir, const QDateTime &start);
/* Directory of the executable, "/", its name up to the first ".", ".ini". */
QString settingsPathFor(const QString &executablePath);
/* Makes the ".backup" copy once, or restores a missing or empty settings
 * file from it. */
void backupOrRestoreSettings(const QString &iniPath);
/* Installs the Chinese catalogue when the language is 0; true when
 * installed. */
bool installTranslation(QCoreApplication &app, QTranslator &translator);

/* Steps 2 to 7 of the start: opens the log, installs the message handler,
 * loads the language, installs the translation, keeps the settings backup.
 * Returns the settings path. */
QString startUp(QCoreApplication &app, QTranslator &translator, const QString &appDir,
                const QString &executablePath, const QDateTime &start);

#endif
