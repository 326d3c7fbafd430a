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
#include <QPointer>
#include <QSettings>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

QString g_startupNotice;
int g_quitPipe[2] = { -1, -1 };

void onQuitSignal(int signal)
{
    // Only what is safe in a signal handler: one byte to the GUI thread.
    const char byte = static_cast<char>(signal);
    const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
    (void)written;
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

} // namespace

QString logFilePathFor(const QString &appDir, const QDateTime &start)
{
    return appDir + "/dat/marlite_" + start.toString("yyyyMMddhhmmss") + ".txt";
}

QString settingsPathFor(const QString &executablePath)
{
    const QFileInfo info(executablePath);
    return info.absolutePath() + "/" + info.baseName() + ".ini";
}

bool settingsFileReadable(const QString &path)
{
    if (!QFileInfo::exists(path)) return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // Qt reads a section's keys only when they are first asked for, and only
    // then finds what is wrong in them (bytes that are no text, lines that
    // are no key): the whole file is read before its state is asked.
    settings.allKeys();
    return settings.status() == QSettings::NoError;
}

QString setAsideUnreadableSettings(const QString &iniPath, const QDateTime &now)
{
    if (!QFileInfo::exists(iniPath) || settingsFileReadable(iniPath)) return QString();
    const QString base = iniPath + ".bad-" + now.toString("yyyyMMddhhmmss");
    QString aside = base;
    for (int n = 1; QFileInfo::exists(aside); ++n) aside = QString("%1-%2").arg(base).arg(n);
    if (!QFile::rename(iniPath, aside)) {
        // Left in place it would be read (and written over) all the same:
        // take it out of the way by copy, then by removal.
        if (!QFile::copy(iniPath, aside)) return QString();
        QFile::remove(iniPath);
    }
    return aside;
}

bool backupOrRestoreSettings(const QString &iniPath)
{
    const QString backup = iniPath + ".backup";
    const QFileInfo ini(iniPath);
    if (ini.exists() && ini.size() > 0) {
        // QFile::copy never overwrites: the first backup is kept for good.
        // A file that cannot be read is no backup.
        if (settingsFileReadable(iniPath)) QFile::copy(iniPath, backup);
    } else if (settingsFileReadable(backup)) {
        // An emptied settings file is as lost as a deleted one.
        if (ini.exists()) QFile::remove(iniPath);
        return QFile::copy(backup, iniPath);
    }
    return false;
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
    const QString aside = setAsideUnreadableSettings(iniPath, start);
    loadLanguage(iniPath);
    installTranslation(app, translator);
    const bool restored = backupOrRestoreSettings(iniPath);
    g_startupNotice.clear();
    if (!aside.isEmpty()) {
        g_startupNotice =
            QObject::tr("The settings file %1 could not be read; it was moved to %2.")
                .arg(iniPath, aside) +
            ' ' +
            (restored ? QObject::tr("The settings were restored from %1.").arg(iniPath + ".backup")
                      : QObject::tr("The default settings are used."));
    }
    return iniPath;
}

QString takeStartupNotice()
{
    QString notice;
    notice.swap(g_startupNotice);
    return notice;
}

void closeOnQuitSignals(QWidget *window)
{
    if (g_quitPipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_quitPipe) != 0) {
        logPrintf(1, "quit signals: no socket pair");
        return;
    }
    auto *notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, target] {
        char byte = 0;
        if (::read(g_quitPipe[0], &byte, 1) != 1) return;
        notifier->setEnabled(false);
        logPrintf(4, "%s: closing", signalName(byte));
        if (target) target->close();
        // Also out of a modal box or a wait that runs its own event loop.
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) sigaction(signal, &action, nullptr);
}
