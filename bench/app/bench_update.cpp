/*
 * A 4 MB firmware update end to end: the main window's "&Firmware Update"
 * action, the update dialog at delay 1 ms, a TCP-client connection and a
 * simulated board on loopback that acknowledges, takes the image, reports
 * its progress and answers with its success. The time is from pressing
 * "Update" to the board's checked success. Each of the 8192 pieces waits its
 * 1 ms delay after the one before has gone out, so the pace alone takes at
 * least 8.2 s; what the figure adds above that is the cost of sending,
 * reading the board's replies and redrawing per piece.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "TestPrompt.h"
#include "UpdateBoard.h"

#include "config/BoardForms.h"
#include "config/DialogUpdate.h"
#include "connect/FormConnect.h"
#include "connect/MyTcpSocket.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppStart.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <benchmark/benchmark.h>
#include <clocale>

namespace
{

constexpr qint64 kImageBytes = 4 * 1024 * 1024;
QString g_dir;

void BM_FirmwareUpdate4MB(benchmark::State &state)
{
    QByteArray image(static_cast<int>(kImageBytes), '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    const QString path = g_dir + "/firmware_bench.dat";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    file.close();

    for (auto _ : state) {
        state.PauseTiming();
        BoardSimulator board;
        board.setRecording(false);
        UpdateScript script;
        script.imageSize = kImageBytes;
        script.reportEvery = 65536;
        board.setProtocol(UpdateBoard::protocol(script));
        const quint16 port = freeTcpPort();
        board.listenTcp(port);
        RecordingPrompt prompt;
        MainWindow window;
        TableDriver drv(window.formConnect());
        const int conn = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
        drv.press(conn);
        QElapsedTimer wait;
        wait.start();
        while ((board.clientCount() < 1 || drv.doneText(conn) != "Close") && wait.elapsed() < 10000)
            QTest::qWait(10);
        AppContext::instance()->selectedConn = conn;
        bool success = false;
        qint64 elapsed = 0;
        QString status;
        window.boardForms()->setUpdatePreparer([&](DialogUpdate *dialog) {
            dialog->setPath(path);
            dialog->setDelay(1);
            QObject::connect(dialog, &DialogUpdate::sigFinished, dialog,
                             [&](bool ok) { success = ok; });
        });
        prompt.onDialog = [&](QDialog *d) {
            auto *dialog = qobject_cast<DialogUpdate *>(d);
            QElapsedTimer clock;
            state.ResumeTiming();
            clock.start();
            dialog->findChild<QPushButton *>("pushButton_update")->click();
            while (dialog->isBusy() && clock.elapsed() < 60000) QTest::qWait(5);
            elapsed = clock.elapsed();
            state.PauseTiming();
            status = dialog->statusText();
        };
        window.action(ActFirmwareUpdate)->trigger();
        if (!success || board.receivedSize() != kImageBytes + 22) {
            const QByteArray why = "the update did not succeed: " + status.toUtf8() + " (" +
                                   QByteArray::number(board.receivedSize()) + " bytes) " +
                                   prompt.shown.join(" / ").toUtf8();
            state.SkipWithError(why.constData());
            break;
        }
        state.counters["seconds"] = elapsed / 1000.0;
        window.close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kImageBytes);
}
BENCHMARK(BM_FirmwareUpdate4MB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QTemporaryDir scratch;
    g_dir = scratch.path();
    QTranslator translator;
    startUp(app, translator, scratch.path(), scratch.path() + "/marlite",
            QDateTime::currentDateTime());
    MyTcpSocket::setIdleTickLimit(100000);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
