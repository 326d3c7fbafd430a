/*
 * SIGTERM, SIGINT and SIGHUP end the program as closing its window does: the
 * connection is closed with its shut-down commands, the capture file and the
 * console record hold everything received, the settings are stored and the
 * log holds the lines of the close. The program runs in a child process
 * (this test binary in its child role: the start-up, main window and signal
 * handling of main) with a TCP board sending to it when the signal comes.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "ScratchApp.h"
#include "TestFiles.h"

#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "shell/AppStart.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int kWait = 30000;
const char *const kChildRole = "--child";

/* A child program: started as the program starts, with its main window
 * shown and closed by the quit signals; prepare does the role's own steps and
 * returns the text after "READY", or an exit code above 0 when it failed. */
int runChild(int argc, char **argv, const std::function<int(MainWindow &, QByteArray &)> &prepare)
{
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QTranslator translator;
    startUp(app, translator, dir, dir + "/marlite", QDateTime::currentDateTime());
    MainWindow window;
    window.show();
    closeOnQuitSignals(&window);
    QByteArray ready = "READY";
    if (const int failed = prepare(window, ready)) return failed;
    std::printf("%s\n", ready.constData());
    std::fflush(stdout);
    return app.exec();
}

/* The child: the program with one TCP row opened and recording. */
int childMain(int argc, char **argv)
{
    return runChild(argc, argv, [](MainWindow &window, QByteArray &ready) {
        FormConnect *form = window.formConnect();
        form->show(); // loads the row from the settings
        TableDriver drv(form);
        drv.press(2);
        QElapsedTimer clock;
        clock.start();
        while (drv.doneText(2) != "Close" && clock.elapsed() < kWait)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (drv.doneText(2) != "Close") return 3;
        drv.captureBox(2)->setChecked(true);
        // The console record lies beside the executable, this test binary.
        ready += " " + window.console()->recordFilePath().toLocal8Bit();
        return 0;
    });
}

/* The child of a run that shows none of the forms that keep settings. */
const char *const kIdleChildRole = "--idle-child";

int idleChildMain(int argc, char **argv)
{
    return runChild(argc, argv, [](MainWindow &, QByteArray &) { return 0; });
}

/* Waits for the child's first line; returns it. */
QByteArray firstLine(QProcess &child)
{
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && clock.elapsed() < kWait) {
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    return out;
}

QString onlyFile(const QString &dir, const QString &pattern)
{
    const QStringList files = QDir(dir).entryList({ pattern }, QDir::Files);
    return files.size() == 1 ? dir + "/" + files.first() : QString();
}

} // namespace

class TestQuitSignals : public QObject
{
    Q_OBJECT
private slots:
    void signalClosesLikeTheWindow_data();
    void signalClosesLikeTheWindow();
    void signalKeepsSettingsOfFormsNeverShown();
};

void TestQuitSignals::signalClosesLikeTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
    QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
}

void TestQuitSignals::signalClosesLikeTheWindow()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    ScratchApp scratch;
    const QString ini = scratch.iniPath();
    BoardSimulator board;
    const quint16 port = freeTcpPort();
    QVERIFY(board.listenTcp(port));
    writeSetting(ini, "MAIN/TRACE", 0);
    writeSetting(ini, "CONN/rows", 1);
    writeSetting(ini, "CONN/no_0_type", int(FormConnect::KindTcpClient));
    writeSetting(ini, "CONN/no_0_p1", "127.0.0.1");
    writeSetting(ini, "CONN/no_0_p2", QString::number(port));
    writeSetting(ini, "CONN/no_0_filename", "board.dat");
    writeSetting(ini, "CONN/no_0_shutcmd", "unlogall");
    writeSetting(ini, "CONN/PATH", scratch.dir());
    // The board talks from the moment the program connects.
    board.replay(replayCapture(60), 92000, true);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                { kChildRole, scratch.dir(), QString::number(port) });
    QVERIFY(child.waitForStarted(kWait));
    const QByteArray out = firstLine(child);
    QVERIFY2(out.startsWith("READY "), out.constData());
    const QString record = QString::fromLocal8Bit(out.mid(6, out.indexOf('\n') - 6));
    QTRY_VERIFY_WITH_TIMEOUT(board.sentSize() > 60000, kWait);
    // The board falls silent, so that what the program must hold is known.
    board.stopReplay();
    QTest::qWait(300);
    const QByteArray sent = board.sent();

    QCOMPARE(::kill(static_cast<pid_t>(child.processId()), signal), 0);
    QVERIFY(child.waitForFinished(kWait));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    // The connection was closed with its shut-down command.
    QTRY_VERIFY_WITH_TIMEOUT(board.received().contains("unlogall\r\n"), kWait);
    // Everything the board sent, from its first byte, is in the console
    // record; the capture file holds the end of it.
    QVERIFY(!record.isEmpty());
    QCOMPARE(readFile(record), sent);
    QFile::remove(record);
    const QByteArray capture = readFile(findCapture(scratch.dir(), "board.dat"));
    QVERIFY(!capture.isEmpty());
    QVERIFY(sent.endsWith(capture));
    // The settings of the close, and the log lines of the close.
    QVERIFY(readSetting(ini, "MAIN/POS").isValid());
    QCOMPARE(readSetting(ini, "MAIN/TRACE").toInt(), 2);
    QVERIFY(readSetting(ini, "plot/plottype").isValid()); // the docked plot's options
    const QByteArray log = readFile(onlyFile(scratch.dir() + "/dat", "marlite_*.txt"));
    QVERIFY(log.contains(QString("[Info] \"%1: closing\"").arg(name).toUtf8()));
    QVERIFY(log.contains("\"onCloseTcp 2\""));
    QVERIFY(log.endsWith("\r\n"));
}

void TestQuitSignals::signalKeepsSettingsOfFormsNeverShown()
{
    ScratchApp scratch;
    const QString ini = scratch.iniPath();
    const QList<QPair<QString, QVariant>> stored = {
        { "CONN/rows", 1 },
        { "CONN/no_0_type", int(FormConnect::KindTcpClient) },
        { "CONN/no_0_p1", "192.168.1.10" },
        { "CONN/no_0_p2", "3001" },
        { "CONN/no_0_filename", "rover.dat" },
        { "CONN/PATH", "/srv/captures" },
        { "CONN/TESTINFO", "Drive" },
        { "CONN/SELCONSOLE", "2" },
        { "RTCM/rtcm_type_i", "Ntrip Client" },
    };
    for (const auto &setting : stored) writeSetting(ini, setting.first, setting.second);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { kIdleChildRole, scratch.dir() });
    QVERIFY(child.waitForStarted(kWait));
    QVERIFY(firstLine(child).startsWith("READY"));
    QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    QVERIFY(child.waitForFinished(kWait));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(readSetting(ini, "MAIN/TRACE").toInt(), 2); // the close did write
    for (const auto &setting : stored)
        QVERIFY2(readSetting(ini, setting.first) == setting.second, qPrintable(setting.first));
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], kChildRole) == 0) return childMain(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], kIdleChildRole) == 0) return idleChildMain(argc, argv);
    QApplication app(argc, argv);
    TestQuitSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_quit_signals.moc"
