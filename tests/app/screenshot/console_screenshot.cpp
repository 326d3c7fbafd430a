/*
 * Renders the command console showing a simulated board's traffic into a
 * PNG:
 *     xvfb-run -a -s "-screen 0 1280x800x24" build/bin/marlite_console_screenshot docs/console.png
 * A board on loopback TCP replays a real OEM7 recording (binary logs and
 * BESTPOSA text logs) mixed with NMEA sentences; the connection table opens
 * a TCP client row to it and the console shows the ASCII lines ("Only ASC").
 * Everything runs in a scratch folder.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"

#include "ScreenshotScene.h"
#include "connect/FormConnect.h"
#include "connect/FormConsole.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

namespace
{

/* Waits with the event loop running until the condition holds. */
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QByteArray crlfLines(QByteArray text, int lines)
{
    int end = 0;
    for (int i = 0; i < lines && end >= 0; ++i) {
        end = text.indexOf('\n', end);
        if (end >= 0) ++end;
    }
    text = text.left(end < 0 ? text.size() : end);
    text.replace("\r\n", "\n");
    return text.replace("\n", "\r\n");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotScene scene(app, argc, argv, "console.png");

    BoardSimulator board;
    const quint16 port = freeTcpPort();
    if (!board.listenTcp(port)) return 1;

    MainWindow window;
    if (!window.receiverReady()) return 1;
    ScreenshotScene::fillScreen(window);

    TableDriver drv(window.formConnect());
    const int n = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv.press(n);
    if (!waitFor([&] { return drv.doneText(n) == "Close"; }, 10000)) return 1;
    FormConsole *console = window.console();
    console->findChild<QCheckBox *>("checkBox_ascii")->setChecked(true);
    console->findChild<QPushButton *>("pushButton_cmd")->click(); // the stored commands too
    console->findChild<QLineEdit *>("lineEdit")->setText("log bestposa ontime 1");

    const QByteArray bestpos = crlfLines(readFile(QString(MARLITE_TEST_DATA) + "/BESTPOS.GPS"), 12);
    const QByteArray nmea =
        crlfLines(readFile(QString(MARLITE_TEST_DATA) + "/pygpsdata-NMEA.log"), 40);
    board.replay(replayCapture(0).left(6000) + bestpos + nmea, 20000);
    if (!waitFor([&] { return board.replayFinished(); }, 20000)) return 1;

    const int result = scene.grabAfter(app, 1200);
    const QString record = console->recordFilePath();
    drv.press(n);
    waitFor([&] { return !window.formConnect()->hasConnection(n); }, 10000);
    window.close();
    QFile::remove(record);
    return result;
}
