/*
 * What the program costs at rest and at work, as a share of one core and in
 * thread wake-ups per second: the main window with nothing connected, and
 * with one board sending at 92 KB/s (a 921600 baud link) shown in the
 * console as text, as hex and as ASCII lines. The board is simulated in its
 * own thread of this process ("board-sim"), which is left out of the
 * figures; everything else (GUI thread, parse thread, connection worker)
 * counts, in all and by group: "gui", "conn" (the connection workers) and
 * "rest". Each iteration runs the event loop for two seconds.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"

#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "connect/MyTcpSocket.h"
#include "shell/AppStart.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <benchmark/benchmark.h>
#include <clocale>

namespace
{

constexpr int kRate = 92160;
constexpr int kRunMs = 2000;

MainWindow *g_window = nullptr;

/* Per thread group: the GUI thread, the connection workers ("conn-..."),
 * and the rest (parse thread, Qt's own). */
enum Group { Gui, Conn, Rest, kGroups };
const char *const kGroupName[kGroups] = { "gui", "conn", "rest" };

struct Usage {
    qint64 cpuNs = 0;
    qint64 switches = 0;
    qint64 groupNs[kGroups] = {};
    qint64 groupSwitches[kGroups] = {};
};

qint64 field(const QByteArray &text, const QByteArray &key)
{
    const int at = text.indexOf(key);
    if (at < 0) return 0;
    return text.mid(at + key.size()).trimmed().split('\n').first().trimmed().toLongLong();
}

/* CPU time and wake-ups of this process's threads, the simulated
 * board's thread left out. */
Usage usage()
{
    Usage u;
    const QDir tasks("/proc/self/task");
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid) + "/comm");
        const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : "";
        if (name == "board-sim") continue;
        const Group group = tid == self ? Gui : name.startsWith("conn-") ? Conn : Rest;
        QFile sched(tasks.filePath(tid) + "/schedstat");
        if (sched.open(QIODevice::ReadOnly)) {
            const qint64 ns = sched.readAll().split(' ').first().toLongLong();
            u.cpuNs += ns;
            u.groupNs[group] += ns;
        }
        QFile status(tasks.filePath(tid) + "/status");
        if (status.open(QIODevice::ReadOnly)) {
            const QByteArray text = status.readAll();
            // A thread that goes to sleep and is woken again makes one
            // voluntary switch; being preempted on a busy machine is no
            // wake-up of its own.
            const qint64 switches = field(text, "\nvoluntary_ctxt_switches:");
            u.switches += switches;
            u.groupSwitches[group] += switches;
        }
    }
    return u;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/* Runs the event loop in steps of two seconds and reports the share of a
 * core and the wake-ups per second over all of them (reading the figures
 * themselves costs once, not per step). */
void measure(benchmark::State &state)
{
    const Usage before = usage();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        QElapsedTimer step;
        step.start();
        runFor(kRunMs);
        state.SetIterationTime(step.nsecsElapsed() / 1e9);
    }
    const qint64 wall = clock.nsecsElapsed();
    const Usage after = usage();
    state.counters["core%"] = double(after.cpuNs - before.cpuNs) / wall * 100.0;
    state.counters["wakeups/s"] = double(after.switches - before.switches) / (wall / 1e9);
    for (int g = 0; g < kGroups; ++g) {
        const std::string name = kGroupName[g];
        state.counters[name + "%"] = double(after.groupNs[g] - before.groupNs[g]) / wall * 100.0;
        state.counters[name + "/s"] =
            double(after.groupSwitches[g] - before.groupSwitches[g]) / (wall / 1e9);
    }
}

void BM_Idle(benchmark::State &state)
{
    runFor(500); // the start-up settles
    measure(state);
}
BENCHMARK(BM_Idle)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

/* 0 text, 1 hex, 2 ASCII lines. */
void BM_OneBoardInTheConsole(benchmark::State &state)
{
    const int mode = static_cast<int>(state.range(0));
    MyTcpSocket::setIdleTickLimit(1000000);
    BoardSimulator board;
    const quint16 port = freeTcpPort();
    if (!board.listenTcp(port)) {
        state.SkipWithError("no board");
        return;
    }
    FormConsole *console = g_window->console();
    console->findChild<QCheckBox *>("checkBox_hex")->setChecked(mode == 1);
    console->findChild<QCheckBox *>("checkBox_ascii")->setChecked(mode == 2);
    console->findChild<QCheckBox *>("checkBox")->setChecked(mode == 3);
    TableDriver drv(g_window->formConnect());
    const int n = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv.press(n);
    QElapsedTimer wait;
    wait.start();
    while (drv.doneText(n) != "Close" && wait.elapsed() < 15000) runFor(50);
    board.replay(replayCapture(200), kRate, true);
    runFor(1000); // the link and the view settle
    measure(state);
    board.stopReplay();
    drv.press(n);
    wait.restart();
    while (g_window->formConnect()->hasConnection(n) && wait.elapsed() < 15000) runFor(50);
}
BENCHMARK(BM_OneBoardInTheConsole)
    ->ArgName("view")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir scratch;
    QTranslator translator;
    startUp(app, translator, scratch.path(), scratch.path() + "/marlite",
            QDateTime::currentDateTime());
    MainWindow window;
    if (!window.receiverReady()) return 1;
    g_window = &window;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const QString record = window.console()->recordFilePath();
    window.close();
    QFile::remove(record);
    return 0;
}
