/*
 * Parse path of the main window: received bytes through onReceiveData and
 * the 10 ms onTimerParse into the binary-log decoder, with the sky dock
 * visible, fed with a real OEM7 capture repeated to 1 MiB. The bytes per
 * second tell how busy the GUI thread is at a given data rate: at 10 MB/s
 * it spends 10e6 / (bytes per second) of each second here.
 */
#include "shell/AppContext.h"
#include "shell/AppStart.h"
#include "shell/CustDockWidget.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <benchmark/benchmark.h>
#include <clocale>

namespace
{

QByteArray g_stream;
MainWindow *g_window = nullptr;

void BM_ReceiveAndParse(benchmark::State &state)
{
    const int chunk = static_cast<int>(state.range(0));
    int decoded = 0;
    QObject::connect(g_window, &MainWindow::sigLogDecoded, [&decoded](int) { ++decoded; });
    for (auto _ : state) {
        // One 10 ms tick's worth of serial or socket reads, then the tick.
        for (int at = 0; at < g_stream.size(); at += chunk)
            g_window->onReceiveData(g_stream.mid(at, chunk), 2);
        g_window->onTimerParse();
    }
    QObject::disconnect(g_window, &MainWindow::sigLogDecoded, nullptr, nullptr);
    state.SetBytesProcessed(state.iterations() * g_stream.size());
    state.counters["logs/s"] = benchmark::Counter(decoded, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiveAndParse)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

} // namespace

MainWindow *benchMainWindow()
{
    return g_window;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir scratch;
    QTranslator translator;
    startUp(app, translator, scratch.path(), scratch.path() + "/marlite",
            QDateTime::currentDateTime());

    QFile f(MARLITE_TEST_DATA "/bestpos.gps");
    if (!f.open(QIODevice::ReadOnly)) return 1;
    const QByteArray capture = f.readAll();
    while (g_stream.size() < (1 << 20)) g_stream += capture;

    MainWindow window;
    if (!window.receiverReady()) return 1;
    g_window = &window;
    AppContext::instance()->selectedConn = 2;
    window.dock(DockSky)->show();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.close();
    return 0;
}
