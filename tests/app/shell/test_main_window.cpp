/*
 * Program start and stop, the log file and log window, the settings file
 * with its backup, the Chinese translation, and the main window's menus,
 * tool bar, docks and small windows.
 */
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "config/BoardForms.h"
#include "config/FormTroubleshoot.h"
#include "connect/FormConsole.h"
#include "plot/FormPlot.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/AppStart.h"
#include "shell/CustDockWidget.h"
#include "shell/DialogShowMsg.h"
#include "shell/ErrorCodeTables.h"
#include "shell/FormLog.h"
#include "shell/FormMessageConfig.h"
#include "shell/MainWindow.h"
#include "shell/MyStatusLabel.h"
#include "shell/MyWidgetList.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTextBrowser>
#include <QThread>
#include <QTimerEvent>
#include <QToolBar>
#include <QtTest>
#include <memory>
#include <random>

namespace
{

// Looks in the folder's dat subfolder for regular files matching the log-name pattern and returns
// the full path only when exactly one is there. With none or several it returns an empty string,
// so a caller's isEmpty check catches both a missing log and a stray second one.
QString onlyLogFile(const QString &dir)
{
    const QStringList files = QDir(dir + "/dat").entryList({ "marlite_*.txt" }, QDir::Files);
    return files.size() == 1 ? dir + "/dat/" + files.first() : QString();
}

/* What a settings file must never be taken for: bytes Qt cannot read. */
const QByteArray kGarbage("\x00\x01\x02\xff\xfe garbage \x89PNG\r\n\x1a\n[MAIN\n", 28);

/* A settings file overwritten with noise: no broken section header, so Qt
 * sees nothing wrong until it reads the keys. */
QByteArray randomBytes()
{
    // The fixed seed makes the 4096 bytes the same on every run, so the "random bytes" data rows
    // are repeatable and a failure can be reproduced.
    std::mt19937 generator(20240302);
    QByteArray bytes(4096, '\0');
    // Each 32-bit draw is masked to its low byte, so every byte value from 0 to 255 can appear.
    for (char &c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

/* Settings a user has from earlier runs, of windows that a run may never
 * show: the connection table's rows, folder and title, the console's command
 * table and selection, the relay's fields. */
const QList<QPair<QString, QVariant>> &storedSettings()
{
    // A function-local static is built once, on the first call, and the returned reference stays
    // valid for the whole run. The same list and order are used to write the keys before the run
    // and to check them afterwards.
    static const QList<QPair<QString, QVariant>> settings = {
        { "CONN/rows", 2 },
        { "CONN/no_0_type", 1 },
        { "CONN/no_0_p1", "192.168.1.10" },
        { "CONN/no_0_p2", "3001" },
        { "CONN/no_0_filename", "rover.dat" },
        { "CONN/no_0_startcmd", "log version" },
        { "CONN/no_1_type", 4 },
        { "CONN/no_1_p2", "4000" },
        { "CONN/PATH", "/srv/captures" },
        { "CONN/TESTINFO", "Drive" },
        { "CONN/SELCONSOLE", "3" },
        { "CONN/LASTINPUTCMD", "log bestposa ontime 1" },
        { "CMD/N0", QStringList{ "log version", "" } },
        { "RTCM/rtcm_type_i", "Ntrip Client" },
        { "RTCM/ntrip_ip", "127.0.0.1" },
        { "RTCM/ntrip_mount", "RTCM3" },
        { "MAIN/LANGUAGE", 1 },
    };
    return settings;
}

/* One program run in a scratch folder: start-up, window, close. */
void runOnce(const ScratchApp &scratch)
{
    // The translator lives only for this one run. A test that calls runOnce reads the settings
    // file afterwards, so it relies on the close below, which writes the file even though the
    // window is never shown.
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    window.close();
}

// Maps each action to the id whose window.action(id) returns it, trying ids 0 through
// ActTroubleshoot. Separators become -1. An action that belongs to no id becomes -100, so a stray
// entry shows up in the comparison instead of being skipped.
QList<int> actionIds(const QList<QAction *> &actions, MainWindow &window)
{
    QList<int> ids;
    for (QAction *a : actions) {
        if (a->isSeparator()) {
            ids << -1;
            continue;
        }
        // -100 can be neither a real id nor the -1 used for separators. If two ids returned the
        // same action, the later id would win.
        int found = -100;
        for (int id = 0; id <= ActTroubleshoot; ++id) {
            if (window.action(id) == a) found = id;
        }
        ids << found;
    }
    return ids;
}

} // namespace

// QtTest runs these private slots in declaration order. Each _data slot supplies rows to the slot
// of the same name without the suffix.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void startSequenceWritesLogFile();
    void fatalMessageIsKeptInTheFile();
    void settingsFileAndBackup();
    void unreadableSettingsAreSetAside_data();
    void unreadableSettingsAreSetAside();
    void unwritableLogFolderIsReported();
    void settingsOfWindowsNeverShownSurviveTheClose();
    void traceLevelRaisedAtClose_data();
    void traceLevelRaisedAtClose();
    void settingsPathUsesNameBeforeFirstPoint();
    void chineseCatalogue();
    void menusToolBarAndDocks();
    void secondShowBuildsNothingNew();
    void logWindowLevels_data();
    void logWindowLevels();
    void logFilterAndView();
    void logQueueDrainedByItsTimer();
    void languageActions();
    void aboutBox();
    void errorCodeWindows();
    void statusLabelDoubleClick();
    void openOnlyActions_data();
    void openOnlyActions();
    void plotOptionsSurviveARestart_data();
    void plotOptionsSurviveARestart();
};

void TestMainWindow::startSequenceWritesLogFile()
{
    ScratchApp scratch;
    writeSetting(scratch.iniPath(), "MAIN/TRACE", 0); // the window's own debug lines pass
    QTranslator translator;
    // The time is taken before start-up, so the stamp in the log file name can be compared with
    // it. The two-second tolerance below covers a second boundary passing during start-up.
    const QDateTime before = QDateTime::currentDateTime();
    startScratch(scratch, translator);
    const QString path = onlyLogFile(scratch.dir());
    QVERIFY2(!path.isEmpty(), "one log file in dat/");
    // The 14 digits are the start time formatted as year, month, day, hour, minute and second,
    // read back by the format below.
    const QRegularExpression name("/dat/marlite_(\\d{14})\\.txt$");
    const QRegularExpressionMatch m = name.match(path);
    QVERIFY(m.hasMatch());
    const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyyMMddhhmmss");
    QVERIFY(qAbs(stamp.secsTo(before)) <= 2);

    // This is logged before any MainWindow exists, and the check on "dropped" further down proves
    // it never reaches the file.
    qInfo("dropped: no main window yet");
    {
        MainWindow window;
        // Lines are only recorded once the window's receiver is ready, so that is checked before
        // logging.
        QVERIFY(window.receiverReady());
        // The first argument of logPrintf is the type. The patterns below show 4 as Info, 2 as
        // Critical, 1 as Warning and 0 as Debug.
        logPrintf(4, "info %d", 1);
        logPrintf(2, "critical %s", "two");
        logPrintf(1, "warning three");
        // Warnings reach the disk at once, not only at close.
        QVERIFY(readFile(path).contains("warning three"));
        logPrintf(0, "debug four");
        // Lines below the warning level reach the disk with the next tick of
        // the one-second timer at the latest.
        QVERIFY(!readFile(path).contains("debug four"));
        // Stands in for the one-second tick that flushes lines still waiting below the warning
        // level.
        window.onTimerSec();
        QVERIFY(readFile(path).contains("debug four"));
        window.close();
        // Lines sent after the close, and after the window is destroyed, must not reach the file.
        logPrintf(4, "after close");
    }
    logPrintf(4, "after destruction");
    // The log level is a process-wide global. Setting it back to 2 keeps this test's level out of
    // the tests that follow.
    setLogLevel(2);

    const QByteArray text = readFile(path);
    QVERIFY(!text.contains("dropped"));
    QVERIFY(!text.contains("after close"));
    QVERIFY(!text.contains("after destruction"));
    const QList<QByteArray> lines = text.split('\n');
    QVERIFY(lines.size() > 4);
    // Splitting at '\n' leaves an empty last element only when the text ends with a line end.
    QVERIFY(lines.last().isEmpty()); // ends with a line end
    // The loop stops before that empty element, so every real line is checked for its CR.
    for (int i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines[i].endsWith('\r'), lines[i].constData()); // every line ends in CR LF
    const QString time = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}";
    const QString all = QString::fromUtf8(text);
    QVERIFY(QRegularExpression("(^|\\n)" + time + " \\[Info\\] \"info 1\"\\r\\n")
                .match(all)
                .hasMatch());
    // Only the Critical line carries the "{:0 }" part between the level tag and the quoted text.
    QVERIFY(QRegularExpression("\\n" + time + " \\[Critical\\] \\{:0 \\} \"critical two\"\\r\\n")
                .match(all)
                .hasMatch());
    QVERIFY(QRegularExpression("\\n" + time + " \\[Warning\\] \"warning three\"\\r\\n")
                .match(all)
                .hasMatch());
    QVERIFY(QRegularExpression("\\n" + time + " \\[Debug\\] \"debug four\"\\r\\n")
                .match(all)
                .hasMatch());
    // With TRACE stored as 0, the window's own start-up debug lines pass the filter and land in
    // the file.
    QVERIFY(all.contains("[Debug] \"MainWindow thread id "));
    QVERIFY(all.contains("[Debug] \"ZK_Marlite " MARLITE_VERSION " ~ www.orvik.example\""));
}

// Runs this same test binary again as a child. The environment variable makes main go to
// fatalChild, and the qFatal there aborts, so the exit status must be CrashExit while the fatal
// line is still in the child's log file.
void TestMainWindow::fatalMessageIsKeptInTheFile()
{
    ScratchApp scratch;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MARLITE_FATAL_CHILD", scratch.dir());
    // With the sanitizer's abort handling and leak report turned off, an instrumented build ends
    // with a plain abort.
    env.insert("ASAN_OPTIONS", "handle_abort=0:detect_leaks=0");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QByteArray text = readFile(onlyLogFile(scratch.dir()));
    QVERIFY2(text.contains("[Fatal] the board vanished\r\n"), text.constData());
}

void TestMainWindow::settingsFileAndBackup()
{
    ScratchApp scratch;
    const QString ini = scratch.iniPath();
    const QString backup = ini + ".backup";

    // After the first run the file holds the window position, size and the default trace level 2.
    runOnce(scratch); // first start: nothing to back up
    QVERIFY(QFileInfo::exists(ini));
    QVERIFY(!QFileInfo::exists(backup));
    QVERIFY(readSetting(ini, "MAIN/POS").isValid());
    QVERIFY(readSetting(ini, "MAIN/SIZE").isValid());
    QCOMPARE(readSetting(ini, "MAIN/TRACE").toInt(), 2);

    // The backup appears only at the second start, when there is an earlier file to copy.
    runOnce(scratch); // second start makes the backup
    QVERIFY(QFileInfo::exists(backup));
    const QByteArray firstBackup = readFile(backup);
    QVERIFY(!firstBackup.isEmpty());

    writeSetting(ini, "CONN/rows", 3);
    writeSetting(ini, "MAIN/LANGUAGE", 0);
    runOnce(scratch);
    // The backup is made once. Later starts keep the first copy even after the settings change.
    QCOMPARE(readFile(backup), firstBackup); // never refreshed

    // Deleted: restored from the backup; this start still runs in English.
    QVERIFY(QFile::remove(ini));
    {
        QTranslator translator;
        startScratch(scratch, translator);
        // The restored backup still holds language 1, not the 0 written at the line before that
        // run.
        QCOMPARE(languageId(), 1);
        QVERIFY(QFileInfo::exists(ini));
        // The backup's row count, not the 3 written after it was made.
        QCOMPARE(readSetting(ini, "CONN/rows").toInt(), 0);
        QCOMPARE(readSetting(ini, "MAIN/TRACE").toInt(), 2);
    }

    // Emptied: restored as well.
    {
        // Opening with Truncate and closing at the end of the block leaves a zero-byte file, which
        // start-up treats like a deleted one.
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    QCOMPARE(QFileInfo(ini).size(), qint64(0));
    {
        QTranslator translator;
        startScratch(scratch, translator);
        QCOMPARE(readFile(ini), firstBackup);
    }
}

// Two kinds of garbage times three backup states make six rows. A row's restored flag is true only
// when a readable backup exists.
void TestMainWindow::unreadableSettingsAreSetAside_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<QByteArray>("backup"); // empty: none
    QTest::addColumn<bool>("restored");
    // A small readable file: a language value and one connection row.
    const QByteArray good = "[MAIN]\nLANGUAGE=1\n[CONN]\nrows=1\nno_0_type=2\n";
    const struct {
        const char *name;
        QByteArray bytes;
    } garbages[] = { { "broken section header", kGarbage }, { "random bytes", randomBytes() } };
    for (const auto &garbage : garbages) {
        const QString name = garbage.name;
        // An empty byte array means no backup file is written at all; see the check before the
        // run.
        QTest::newRow(qPrintable(name + ", no backup")) << garbage.bytes << QByteArray() << false;
        QTest::newRow(qPrintable(name + ", good backup")) << garbage.bytes << good << true;
        QTest::newRow(qPrintable(name + ", backup as bad as the file"))
            << garbage.bytes << garbage.bytes << false;
    }
}

// Start-up must move an unreadable file aside unchanged, then restore the backup when it can be
// read, or start from defaults otherwise. The user is told once, and both the backup and the next
// start stay unaffected.
void TestMainWindow::unreadableSettingsAreSetAside()
{
    QFETCH(QByteArray, garbage);
    QFETCH(QByteArray, backup);
    QFETCH(bool, restored);
    ScratchApp scratch;
    const QString ini = scratch.iniPath();
    QVERIFY(writeFile(ini, garbage));
    if (!backup.isEmpty()) QVERIFY(writeFile(ini + ".backup", backup));

    RecordingPrompt prompt;
    {
        QTranslator translator;
        startScratch(scratch, translator);
        // The set-aside copy is named after the settings file with a ".bad-" suffix and a 14-digit
        // stamp. Exactly one must exist.
        const QStringList aside = QDir(scratch.dir()).entryList({ "marlite.ini.bad-*" });
        QCOMPARE(aside.size(), 1);
        QVERIFY(
            QRegularExpression("^marlite\\.ini\\.bad-\\d{14}$").match(aside.first()).hasMatch());
        QCOMPARE(readFile(scratch.dir() + "/" + aside.first()), garbage); // kept as it was
        // The file is readable only when a good backup replaced it. Otherwise it is gone until the
        // close writes it.
        QCOMPARE(settingsFileReadable(ini), restored);
        if (!restored) QVERIFY(!QFileInfo::exists(ini));

        MainWindow window;
        // Start-up only queues the prompt: nothing is shown until events are processed.
        QVERIFY(prompt.shown.isEmpty()); // told once the event loop runs
        QCoreApplication::processEvents();
        QCOMPARE(prompt.shown.size(), 1);
        const QString told = prompt.shown.first();
        // RecordingPrompt records each prompt as kind, title and text joined by '|'.
        QVERIFY2(told.startsWith("warning|Warning|The settings file " + ini + " could not be read"),
                 qPrintable(told));
        QVERIFY(told.contains(aside.first()));
        QVERIFY(told.contains(restored ? "restored from" : "default settings"));
        // QTRY_VERIFY is used because the log window fills its view from a timer, as
        // logQueueDrainedByItsTimer shows.
        QTRY_VERIFY(window.formLog()->textBrowser()->toPlainText().contains("could not be read"));
        window.close();
    }
    // The garbage never became the backup, and the next start tells nothing.
    if (backup.isEmpty()) {
        // Without a backup given, a backup may exist after the run, but it must not be a copy of
        // the garbage.
        QVERIFY(!QFileInfo::exists(ini + ".backup") || readFile(ini + ".backup") != garbage);
    } else {
        QCOMPARE(readFile(ini + ".backup"), backup);
    }
    QVERIFY(settingsFileReadable(ini)); // written at the close
    prompt.shown.clear();
    // A second run with a readable file must not prompt again.
    runOnce(scratch);
    QVERIFY(prompt.shown.isEmpty());
}

void TestMainWindow::settingsOfWindowsNeverShownSurviveTheClose()
{
    ScratchApp scratch;
    const QString ini = scratch.iniPath();
    for (const auto &setting : storedSettings()) writeSetting(ini, setting.first, setting.second);
    runOnce(scratch); // neither "Conn > Set" nor the relay window is shown
    // Every stored key must come back unchanged after a run in which the windows that own it were
    // never shown.
    for (const auto &setting : storedSettings())
        QVERIFY2(readSetting(ini, setting.first) == setting.second, qPrintable(setting.first));
}

void TestMainWindow::unwritableLogFolderIsReported()
{
    // "dat" taken by a plain file: no log file can be made there (also
    // for a user whom permissions would not stop).
    ScratchApp scratch;
    // A plain file named dat stops the folder from being created, whatever the permissions.
    QVERIFY(writeFile(scratch.dir() + "/dat", "not a folder"));
    RecordingPrompt prompt;
    QTranslator translator;
    startScratch(scratch, translator);
    // Start-up records the problem instead of failing, and the window reports it once the event
    // loop runs.
    QVERIFY(!logFileProblem().isEmpty());
    MainWindow window;
    QCoreApplication::processEvents();
    QCOMPARE(prompt.shown.size(), 1);
    QVERIFY2(prompt.shown.first().startsWith("warning|Warning|The log file " + g_logFileName +
                                             " cannot be written"),
             qPrintable(prompt.shown.first()));
    // The console keeps its record in the same folder: the same message says
    // that received bytes are not recorded, and why.
    QVERIFY2(prompt.shown.first().contains("The console record cannot be written (the folder " +
                                           QFileInfo(g_logFileName).absolutePath() +
                                           " cannot be created)"),
             qPrintable(prompt.shown.first()));
    // With no folder, the console has no record path, the log window's save fails and file logging
    // is off.
    QVERIFY(window.console()->recordFilePath().isEmpty());
    QVERIFY(!window.formLog()->saveToFile());
    QVERIFY(!isFileLogEnabled());
    QTRY_VERIFY(window.formLog()->textBrowser()->toPlainText().contains("cannot be written"));
    // Said once.
    window.onTimerSec();
    // Two more ticks must not repeat the prompt.
    window.onTimerSec();
    QCOMPARE(prompt.shown.size(), 1);
    window.close();
    // Start-up turned file logging off, and the flag is global, so it is set back for the later
    // tests in this process.
    g_logToFile = true;
}

// Stored trace levels below 2, or none at all, become 2 at the close, and higher ones are kept.
// For example, 0 is written back as 2 and 4 stays 4.
void TestMainWindow::traceLevelRaisedAtClose_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("afterClose");
    QTest::newRow("absent") << QVariant() << 2;
    QTest::newRow("0") << QVariant(0) << 2;
    QTest::newRow("1") << QVariant(1) << 2;
    QTest::newRow("3") << QVariant(3) << 3;
    QTest::newRow("4") << QVariant(4) << 4;
    QTest::newRow("5") << QVariant(5) << 5;
}

void TestMainWindow::traceLevelRaisedAtClose()
{
    QFETCH(QVariant, stored);
    QFETCH(int, afterClose);
    ScratchApp scratch;
    if (stored.isValid()) writeSetting(scratch.iniPath(), "MAIN/TRACE", stored);
    runOnce(scratch);
    QCOMPARE(readSetting(scratch.iniPath(), "MAIN/TRACE").toInt(), afterClose);
}

// The settings name is the program name cut at its first point, so a.b.exe gives a.ini and a name
// without a point just gets ".ini". The log path is the dat subfolder plus the start time as 14
// digits.
void TestMainWindow::settingsPathUsesNameBeforeFirstPoint()
{
    QCOMPARE(settingsPathFor("/opt/tool/a.b.exe"), QString("/opt/tool/a.ini"));
    QCOMPARE(settingsPathFor("/opt/tool/marlite"), QString("/opt/tool/marlite.ini"));
    QCOMPARE(logFilePathFor("/opt/tool", QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
             QString("/opt/tool/dat/marlite_20240305070809.txt"));
}

void TestMainWindow::chineseCatalogue()
{
    ScratchApp scratch;
    writeSetting(scratch.iniPath(), "MAIN/LANGUAGE", 0);
    QTranslator translator;
    startScratch(scratch, translator);
    // Language 0 is the Chinese catalogue, so the menus and dock titles below come out translated.
    QCOMPARE(languageId(), 0);
    {
        MainWindow window;
        const QList<QAction *> menus = window.menuBar()->actions();
        QCOMPARE(menus.value(1)->text(), QString::fromUtf8("视图"));
        QCOMPARE(menus.value(0)->text(), QString::fromUtf8("连接"));
        QCOMPARE(window.dock(DockSky)->windowTitle(), QString::fromUtf8("星空图"));
        QCOMPARE(window.action(ActSet)->text(), QString("&Set")); // not in the catalogue
        QCOMPARE(window.action(ActCnr)->text(), QString::fromUtf8("载噪比"));
        QCOMPARE(window.action(ActSky)->text(), QString("&Sky")); // catalogue has "&SKY"
        window.close();
    }
    // Removing the translator keeps the later tests in English.
    QCoreApplication::removeTranslator(&translator);

    // Any other language installs nothing.
    ScratchApp english;
    QTranslator none;
    // A fresh folder holds no language 0, so startScratch loads nothing into this translator.
    startScratch(english, none);
    QVERIFY(none.isEmpty());
}

void TestMainWindow::menusToolBarAndDocks()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    QVERIFY(window.isInitialised());
    QVERIFY(window.isMaximized());
    QCOMPARE(window.minimumSize(), QSize(1000, 650));
    QCOMPARE(window.windowTitle(), QString("ZK_Marlite " MARLITE_VERSION " ~ www.orvik.example"));
    // qobject_cast to ICall only works when the window declares that interface to Qt's meta-object
    // system. It must then give the same pointer as a static cast.
    QCOMPARE(qobject_cast<ICall *>(&window), static_cast<ICall *>(&window));

    QStringList titles;
    for (QAction *menu : window.menuBar()->actions()) titles << menu->text();
    QCOMPARE(titles, (QStringList{ "Conn", "View", "Config", "Tool", "Language", "Help" }));
    // One list of action ids per menu, in menu order. For example, the Conn menu holds ids 0 and
    // 4.
    const QList<QList<int>> menuIds = { { 0, 4 },          { 5, 6, 7, 19, 8 }, { 9, 14, 3 },
                                        { 17, 18, 1, 15 }, { 21, 22 },         { 2 } };
    for (int i = 0; i < 6; ++i)
        QCOMPARE(actionIds(window.menuBar()->actions()[i]->menu()->actions(), window), menuIds[i]);

    QToolBar *bar = window.findChild<QToolBar *>("mainToolBar");
    QVERIFY(bar);
    // The tool bar repeats the menus' groups, each after a separator. It leaves out the Language
    // menu and id 17 of the Tool menu.
    QCOMPARE(actionIds(bar->actions(), window),
             (QList<int>{ -1, 0, 4, -1, 5, 6, 7, 19, 8, -1, 9, 14, 3, -1, 18, 1, 15, -1, 2 }));
    QCOMPARE(window.action(ActCnr)->toolTip(), QString("CNR"));
    QCOMPARE(window.action(ActSet)->statusTip(), QString("Conn Setting"));
    QVERIFY(window.action(ActSet)->isCheckable());
    QVERIFY(!window.action(ActChinese)->isCheckable());

    // Only the windows that exist can be opened; the rest stay greyed out.
    for (int id : { ActSet,          ActRtcm,    ActLog,     ActMessageConfig, ActErrorCode,
                    ActCommandList,  ActChinese, ActEnglish, ActAbout,         ActFirmwareUpdate,
                    ActZkOffset,     ActBoard,   ActIns,     ActTools,         ActFtp,
                    ActTroubleshoot, ActCnr,     ActSky,     ActImu,           ActPlot })
        QVERIFY2(window.action(id)->isEnabled(), qPrintable(QString::number(id)));
    // Message Config, Ftp and Troubleshoot are wired but in no menu and on no
    // tool bar; the protocol fields page and the options window have no action.
    QCOMPARE(window.action(ActProtocolParse), nullptr);
    QCOMPARE(window.action(ActOptions), nullptr);
    const int topLevels = QApplication::topLevelWidgets().size();
    // Triggering Set must open no new top-level window: the count of top-level widgets stays the
    // same.
    window.action(ActSet)->trigger();
    QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);

    const QList<QPair<int, QString>> docks = { { DockCnr, "Sat CNR" },
                                               { DockSky, "Sat Sky" },
                                               { DockPlot, "Plot" } };
    for (const auto &d : docks) {
        CustDockWidget *dock = window.dock(d.first);
        QVERIFY(dock);
        QCOMPARE(dock->dockId, d.first);
        QCOMPARE(dock->windowTitle(), d.second);
        QVERIFY(dock->isHidden());
        // The three docks start hidden in the top area. The plot dock, below, may go nowhere else.
        QCOMPARE(window.dockWidgetArea(dock), Qt::TopDockWidgetArea);
    }
    QCOMPARE(window.dock(DockPlot)->allowedAreas(), Qt::TopDockWidgetArea);
    QVERIFY(window.findChild<QLabel *>("label_runtime"));
    window.onTimerSec();
    // One tick shows one second of runtime, zero-padded to six digits.
    QCOMPARE(window.findChild<QLabel *>("label_runtime")->text(), QString("RT:000001s"));
    window.close();
}

void TestMainWindow::secondShowBuildsNothingNew()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    // The counts are taken before the show cycle. Minimising, restoring and maximising must not
    // add log windows or actions.
    const int forms = window.findChildren<FormLog *>().size();
    const int actions = window.findChildren<QAction *>().size();
    window.showMinimized();
    window.showNormal();
    window.showMaximized();
    QCOMPARE(window.findChildren<FormLog *>().size(), forms);
    QCOMPARE(window.findChildren<QAction *>().size(), actions);
    window.close();
}

// Stored trace levels become the global level and the combo box entry. A missing value gives 2, 9
// is capped at 4, and -1 is kept as it is.
void TestMainWindow::logWindowLevels_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("entry");
    QTest::newRow("absent") << QVariant() << 2 << 2;
    QTest::newRow("0") << QVariant(0) << 0 << 0;
    QTest::newRow("3") << QVariant(3) << 3 << 3;
    QTest::newRow("9 capped") << QVariant(9) << 4 << 4;
    QTest::newRow("negative") << QVariant(-1) << -1 << -1;
}

void TestMainWindow::logWindowLevels()
{
    QFETCH(QVariant, stored);
    QFETCH(int, level);
    QFETCH(int, entry);
    ScratchApp scratch;
    if (stored.isValid()) writeSetting(scratch.iniPath(), "MAIN/TRACE", stored);
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    QCOMPARE(g_logLevel, level);
    QCOMPARE(window.formLog()->findChild<QComboBox *>("comboBox")->currentIndex(), entry);
    window.close();
    // The level is global, so it is set back to 2 for the next test.
    setLogLevel(2);
}

void TestMainWindow::logFilterAndView()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    FormLog *log = window.formLog();
    auto *view = log->findChild<QTextBrowser *>("textBrowser");
    const QString path = onlyLogFile(scratch.dir());

    struct Case {
        int level;
        QList<int> passing;
    };
    // At each level, types at or above it pass, except type 3, which never logs. So level 3 lets
    // only type 4 through, and level 2 lets 2 and 4 through.
    const QList<Case> cases = {
        { 4, { 4 } }, { 3, { 4 } }, { 2, { 2, 4 } }, { 1, { 1, 2, 4 } }, { 0, { 0, 1, 2, 4 } }
    };
    for (const Case &c : cases) {
        setLogLevel(c.level);
        for (int type : { 0, 1, 2, 3, 4 }) logPrintf(type, "L%d-T%d", c.level, type);
    }
    // The last line sent, level 0 with type 4, is awaited because the view fills from a timer.
    QTRY_VERIFY(view->toPlainText().contains("L0-T4"));
    const QString shown = view->toPlainText();
    const QByteArray file = readFile(path);
    for (const Case &c : cases) {
        for (int type : { 0, 1, 2, 3, 4 }) {
            const QString tag = QString("\"L%1-T%2\"").arg(c.level).arg(type);
            QCOMPARE(shown.contains(tag), c.passing.contains(type));
        }
    }
    // No line of type 3 is in the file at any level.
    QVERIFY(!file.contains("T3")); // logPrintf(3, ...) never logs

    // "Save to file" off: the view goes on, the file does not grow.
    setLogLevel(2);
    auto *save = log->findChild<QCheckBox *>("checkBox_save2file");
    save->click();
    QVERIFY(!isFileLogEnabled());
    logPrintf(4, "view only");
    QTRY_VERIFY(view->toPlainText().contains("view only"));
    QVERIFY(!readFile(path).contains("view only"));
    save->click();
    QVERIFY(isFileLogEnabled());

    log->findChild<QPushButton *>("pushButton_clear")->click();
    QVERIFY(view->toPlainText().isEmpty());
    logPrintf(4, "after clear");
    QTRY_VERIFY(view->toPlainText().contains("after clear"));
    // After the queue drains, the buffer label reports zero.
    QCOMPARE(log->findChild<QLabel *>("label_buffsize")->text(), QString("Buff size:0"));

    // The combo box sets the level.
    log->findChild<QComboBox *>("comboBox")->setCurrentIndex(4);
    QCOMPARE(g_logLevel, 4);

    // The action shows the window; hiding it unchecks the action.
    window.action(ActLog)->trigger();
    QVERIFY(log->isVisible());
    QVERIFY(window.action(ActLog)->isChecked());
    log->hide();
    // Hiding the window by itself unchecks the action.
    QVERIFY(!window.action(ActLog)->isChecked());
    window.close();
    setLogLevel(2);
}

void TestMainWindow::logQueueDrainedByItsTimer()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    FormLog log;
    QTextBrowser *view = log.textBrowser();
    auto *buffSize = log.findChild<QLabel *>("label_buffsize");
    // A timer id of 0 means no drain timer is running.
    QCOMPARE(log.drainTimerId(), 0); // nothing waits, nothing runs

    // Lines handed over by another thread wait in the queue: the first one
    // starts the drain timer, and nothing but its tick puts them into the
    // view.
    std::unique_ptr<QThread> writer(QThread::create([&log] {
        // appendLine is called from another thread. The first queued line starts the drain timer.
        for (int i = 0; i < 3; ++i) log.appendLine(QString("line %1\r\n").arg(i).toUtf8());
    }));
    writer->start();
    QVERIFY(writer->wait(10000));
    // Delivering posted events starts the timer but fires no timer event, so the view stays empty.
    QCoreApplication::sendPostedEvents();
    QVERIFY(view->toPlainText().isEmpty());
    const int timerId = log.drainTimerId();
    QVERIFY(timerId != 0);
    // A timer event with a different id must leave the queue alone.
    QTimerEvent otherTimer(timerId + 1);
    QCoreApplication::sendEvent(&log, &otherTimer);
    QVERIFY(view->toPlainText().isEmpty());

    // One tick shows every queued line, in order, and the empty queue stops
    // the timer.
    QTimerEvent tick(timerId);
    QCoreApplication::sendEvent(&log, &tick);
    const QStringList shown = view->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(shown.size(), 3);
    for (int i = 0; i < 3; ++i) QCOMPARE(shown[i].trimmed(), QString("line %1").arg(i));
    QCOMPARE(buffSize->text(), QString("Buff size:0"));
    QCOMPARE(log.drainTimerId(), 0);

    // The next line starts it again, and its own tick shows the line.
    log.appendLine("later\r\n");
    QTRY_VERIFY(view->toPlainText().contains("later"));
    // Once the queue is empty again, the timer stops.
    QTRY_COMPARE(log.drainTimerId(), 0);
}

void TestMainWindow::languageActions()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    RecordingPrompt prompt;
    MainWindow window;
    // Choosing the current language only says so. Choosing the other one saves it at once and asks
    // for a restart.
    window.action(ActEnglish)->trigger();
    QCOMPARE(prompt.shown.takeFirst(),
             QString("information|Information|Currently in English, no need to switch"));
    QCOMPARE(languageId(), 1);
    window.action(ActChinese)->trigger();
    QCOMPARE(prompt.shown.takeFirst(),
             QString::fromUtf8("information|Information|切换成功，请重启软件."));
    QCOMPARE(languageId(), 0);
    // The switch is stored in the settings file at once, not only at the close.
    QCOMPARE(readSetting(scratch.iniPath(), "MAIN/LANGUAGE").toInt(), 0);
    window.action(ActChinese)->trigger();
    QCOMPARE(prompt.shown.takeFirst(),
             QString::fromUtf8("information|Information|当时为中文，不需要切换"));
    window.action(ActEnglish)->trigger();
    QCOMPARE(
        prompt.shown.takeFirst(),
        QString("information|Information|Switched successfully, please restart the software."));
    QCOMPARE(languageId(), 1);
    // The running interface does not change.
    QCOMPARE(window.menuBar()->actions().value(1)->text(), QString("View"));
    window.close();
}

void TestMainWindow::aboutBox()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    RecordingPrompt prompt;
    MainWindow window;
    bool checkedWhileOpen = false;
    QString sheet;
    QSize size;
    // The callback runs while the dialog is open, so it records the action's checked state, the
    // style sheet and the size at that moment.
    prompt.onDialog = [&](QDialog *dialog) {
        checkedWhileOpen = window.action(ActAbout)->isChecked();
        sheet = dialog->styleSheet();
        size = dialog->size();
    };
    window.action(ActAbout)->trigger();
    QCOMPARE(prompt.dialogsRun, QStringList{ "DialogAbout" });
    QVERIFY(checkedWhileOpen);
    QVERIFY(!window.action(ActAbout)->isChecked());
    QCOMPARE(sheet, QString("background-image: url(:/image/images/company-en.bmp);"));
    QCOMPARE(size, QSize(544, 368));
    QVERIFY(!QPixmap(":/image/images/company-en.bmp").isNull());
    QVERIFY(!QPixmap(":/image/images/company.bmp").isNull());
    // Language 0 picks the other background image. Language 1 is saved back so later tests stay in
    // English.
    saveLanguage(0);
    window.action(ActAbout)->trigger();
    QCOMPARE(sheet, QString("background-image: url(:/image/images/company.bmp);"));
    saveLanguage(1);
    window.close();
}

void TestMainWindow::errorCodeWindows()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    DialogShowMsg *message = window.messageWindow();
    MyWidgetList *list = window.errorCodeList();
    QVERIFY(message && list);
    QCOMPARE(message->windowTitle(), QString("Dialog"));

    QTableWidget *table = list->table();
    // The table holds E001 at row 0, so code E0nn sits at row nn minus 1. That puts E012 at row 11
    // and E036 at row 35.
    QCOMPARE(table->rowCount(), 36);
    QCOMPARE(table->item(0, 0)->text(), QString("E001"));
    QCOMPARE(table->item(34, 1)->text(), QString("INS reset"));
    QCOMPARE(table->item(34, 2)->text(), QString());
    QCOMPARE(table->item(34, 3)->text(), QString());

    window.showMessage(
        "RTK", QString::fromUtf8("● E012 %1 \r\n").arg(errorCodeText("E012", languageId())));
    QVERIFY(message->isVisible());
    QCOMPARE(message->windowTitle(), QString("RTK"));
    QVERIFY(message->message().contains("No ANT1 Lever Arm"));
    message->findChild<QPushButton *>("pushButton")->click();
    QVERIFY(list->isVisible());
    // The button selects the row of the first code in the message: E012, row 11.
    QCOMPARE(table->currentRow(), 11);
    QVERIFY(!window.action(ActErrorCode)->isChecked()); // shown without the action

    table->clearSelection();
    table->setCurrentItem(nullptr);
    message->setMessage("");
    // An empty message is shown as the default text, which has no code, so the button then selects
    // nothing.
    QCOMPARE(message->message(), QString("The current state is very good!"));
    message->findChild<QPushButton *>("pushButton")->click();
    QVERIFY(table->selectedItems().isEmpty());
    // A malformed code gives -1. With several codes in the text, the first one in the text
    // decides: E036, row 35.
    QCOMPARE(DialogShowMsg::firstCodeRow("E0xy"), -1);
    QCOMPARE(DialogShowMsg::firstCodeRow("a E036 b E001"), 35);

    list->hide();
    window.action(ActErrorCode)->trigger();
    QVERIFY(list->isVisible());
    QVERIFY(window.action(ActErrorCode)->isChecked());
    list->hide();
    QVERIFY(!window.action(ActErrorCode)->isChecked());

    window.action(ActMessageConfig)->trigger();
    QVERIFY(window.messageConfig()->isVisible());
    // The message configuration window opens at a fixed 896 x 385.
    QCOMPARE(window.messageConfig()->size(), QSize(896, 385));
    window.close();
}

void TestMainWindow::statusLabelDoubleClick()
{
    MyStatusLabel label;
    QSignalSpy spy(&label, &MyStatusLabel::sigDbClicked);
    label.show();
    QTest::mouseClick(&label, Qt::LeftButton);
    // A single click must emit nothing; only the double click emits the signal.
    QCOMPARE(spy.count(), 0);
    QTest::mouseDClick(&label, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

/* Raises seen by a window: QWidget::raise sends ZOrderChange. */
struct RaiseCounter : QObject {
    int raises = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange) ++raises;
        // Returning false lets every event go on to the window, so the counter only watches.
        return false;
    }
};

void TestMainWindow::openOnlyActions_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("Message Config") << int(ActMessageConfig);
    QTest::newRow("Troubleshoot") << int(ActTroubleshoot);
}

/* Actions 12 and 23 show their window when it is hidden and do nothing
 * while it is shown: no second show, no raise, no hide. */
void TestMainWindow::openOnlyActions()
{
    QFETCH(int, id);
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    QWidget *form = id == ActMessageConfig
                        ? static_cast<QWidget *>(window.messageConfig())
                        : static_cast<QWidget *>(window.boardForms()->troubleshoot());
    QVERIFY(form->isHidden());
    window.action(id)->trigger();
    QVERIFY(form->isVisible());
    // The counter is installed after the first show, so it counts only what the repeated triggers
    // cause.
    RaiseCounter counter;
    form->installEventFilter(&counter);
    window.action(id)->trigger();
    window.action(id)->trigger();
    QVERIFY(form->isVisible());
    // No ZOrderChange means the repeated triggers raised nothing.
    QCOMPARE(counter.raises, 0);
    form->removeEventFilter(&counter);
    // Closed with its own button, the next trigger opens it again.
    form->close();
    QVERIFY(form->isHidden());
    window.action(id)->trigger();
    QVERIFY(form->isVisible());
    window.close();
}

void TestMainWindow::plotOptionsSurviveARestart_data()
{
    // How the plot goes: with the program, with its dock's close button, or
    // with its tool-bar action.
    QTest::addColumn<int>("how");
    QTest::newRow("window closed") << 0;
    QTest::newRow("dock closed") << 1;
    QTest::newRow("action unchecked") << 2;
}

void TestMainWindow::plotOptionsSurviveARestart()
{
    QFETCH(int, how);
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    {
        MainWindow window;
        window.action(ActPlot)->trigger();
        FormPlot *plot = window.formPlot();
        QTRY_VERIFY(plot->isVisible());
        plot->PlotTypeS->setCurrentText("Position");
        // Choosing "Position" sets PlotType to 1.
        QCOMPARE(plot->PlotType, 1);
        QListWidgetItem *range = plot->RangeList->findItems("50", Qt::MatchExactly).value(0);
        QVERIFY(range);
        plot->RangeList->setCurrentItem(range);
        // The click handler is called directly after the current item is set. It sets YRange to
        // 50.
        plot->RangeListClick();
        QCOMPARE(plot->YRange, 50.0);
        // Case 1 closes the dock. Case 2 triggers the checked action again, which unchecks it.
        if (how == 1) window.dock(DockPlot)->close();
        if (how == 2) window.action(ActPlot)->trigger();
        if (how != 0) {
            // Stored at the plot's close, not only at the program's.
            QVERIFY(window.dock(DockPlot)->isHidden());
            QCOMPARE(readSetting(scratch.iniPath(), "plot/plottype").toInt(), 1);
            QCOMPARE(readSetting(scratch.iniPath(), "plot/yrange").toDouble(), 50.0);
        }
        window.close();
    }
    // A second window in the same folder must read the stored type and range, and show them in its
    // controls.
    MainWindow window;
    FormPlot *plot = window.formPlot();
    QCOMPARE(plot->PlotType, 1);
    QCOMPARE(plot->YRange, 50.0);
    window.action(ActPlot)->trigger();
    QTRY_VERIFY(plot->isVisible());
    QCOMPARE(plot->PlotTypeS->currentText(), QString("Position"));
    QCOMPARE(plot->RangeList->currentItem()->text(), QString("50"));
    window.close();
}

/* The child of fatalMessageIsKeptInTheFile: start, then die. */
static int fatalChild(int argc, char **argv, const QString &dir)
{
    // The child builds its own application and starts up with the scratch folder. It passes dir
    // plus "/marlite" as the program path, so its settings and log go there. qFatal aborts, so the
    // return is never reached.
    QApplication app(argc, argv);
    QTranslator translator;
    startUp(app, translator, dir, dir + "/marlite", QDateTime::currentDateTime());
    MainWindow window;
    qFatal("the board vanished");
    return 0;
}

int main(int argc, char **argv)
{
    const QByteArray child = qgetenv("MARLITE_FATAL_CHILD");
    // A non-empty variable means this process is the child started by fatalMessageIsKeptInTheFile.
    // Otherwise the test class runs normally.
    if (!child.isEmpty()) return fatalChild(argc, argv, QString::fromLocal8Bit(child));
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
