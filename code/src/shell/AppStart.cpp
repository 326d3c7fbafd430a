/*
 * Program start-up steps.
 */
#include "shell/AppStart.h"

#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/AppVocabulary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

QString logFilePathFor(const QString &appDir, const QDateTime &start)
{
    return appDir + "/dat/marlite_" + start.toString("yyyyMMddhhmmss") + ".txt";
}

QString settingsPathFor(const QString &executablePath)
{
    const QFileInfo info(executablePath);
    return info.absolutePath() + "/" + info.baseName() + ".ini";
}

void backupOrRestoreSettings(const QString &iniPath)
{
    const QString backup = iniPath + ".backup";
    const QFileInfo ini(iniPath);
    if (ini.exists() && ini.size() > 0) {
        // QFile::copy never overwrites: the first backup is kept for good.
        QFile::copy(iniPath, backup);
    } else if (QFileInfo::exists(backup)) {
        // An emptied settings file is as lost as a deleted one.
        if (ini.exists()) QFile::remove(iniPath);
        QFile::copy(backup, iniPath);
    }
}

bool installTranslation(QCoreApplication &app, QTranslator &translator)
{
    if (languageId() != 0) return false;
    if (!translator.load(":/qm/marlite_zh.qm")) return false;
    return app.installTranslator(&translator);
}

QString startUp(QCoreApplication &app, QTranslator &translator, const QString &appDir,
                const QString &executablePath, const QDateTime &start)
{
    initAppResources();
    openLogFile(logFilePathFor(appDir, start));
    qInstallMessageHandler(logMessageHandler);
    const QString iniPath = settingsPathFor(executablePath);
    loadLanguage(iniPath);
    installTranslation(app, translator);
    backupOrRestoreSettings(iniPath);
    return iniPath;
}
