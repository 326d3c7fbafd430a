/*
 * Renders the monitoring views fed by a simulated board into PNGs:
 *     xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/marlite_views_screenshot docs 1600x1000
 * (a third argument "plot" opens the Plot dock too and adds "-plot" to the
 * names; a list such as "plot,cnr,sky" opens those docks in that order,
 * and an entry "sky=260" then drags the sky dock to 260 pixels).
 * A board on loopback TCP plays, once a second: a real OEM7 capture's
 * BESTPOS frame, a HEADING2 frame, the SATVIS2 and TRACKSTAT logs of a real
 * sky (a public RINEX epoch placed by the library's broadcast ephemerides),
 * real "#BESTPOSA" lines, an "#INSPVAXA" line rendered from the capture,
 * the two check logs (one lamp faulty) and 200 CORRIMUDATA frames. The
 * main window, sized as asked, shows the status bar, the sky and C/N0
 * docks; the IMU window and the protocol page are shot on their own.
 * Files: views-main-WxH.png, views-status-WxH.png, views-imu-WxH.png,
 * views-protocol-WxH.png. Everything runs in a scratch folder.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "ViewFrames.h"

#include "ScreenshotScene.h"
#include "connect/FormConnect.h"
#include "shell/AppContext.h"
#include "shell/CustDockWidget.h"
#include "views/FormIMU.h"
#include "views/FormPtlParse.h"
#include "views/FormStatus.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPainter>
#include <QStatusBar>
#include <QTabWidget>
#include <cmath>
#include <memory>

namespace
{

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

QByteArray frameOf(const QByteArray &capture, int id)
{
    for (int i = capture.indexOf("\xAA\x44\x12"); i >= 0;
         i = capture.indexOf("\xAA\x44\x12", i + 1)) {
        const int mid = static_cast<uchar>(capture[i + 4]) | static_cast<uchar>(capture[i + 5])
                                                                 << 8;
        const int len = static_cast<uchar>(capture[i + 8]) | static_cast<uchar>(capture[i + 9])
                                                                 << 8;
        if (mid == id) return capture.mid(i, 28 + len + 4);
    }
    return QByteArray();
}

/* The capture's INSPVAX frame as the board's "#INSPVAXA" text line. */
QByteArray inspvaxLine(const QByteArray &frame)
{
    std::unique_ptr<rawdecoder_t> raw(new rawdecoder_t());
    if (!init_raw(raw.get(), -1)) return QByteArray();
    raw->format = RAWFMT_OEMASC;
    int result = 0;
    for (char c : frame) result = input_oem4(raw.get(), static_cast<uint8>(c));
    const QByteArray line =
        result == 1465 ? QByteArray(reinterpret_cast<const char *>(raw->frame)) : QByteArray();
    free_raw(raw.get());
    return line;
}

/* One second of the board's output. */
QByteArray oneSecond(const viewframes::RinexScene &scene)
{
    QFile capture(MARLITE_TEST_DATA "/bestpos.gps");
    QFile lines(MARLITE_TEST_DATA "/BESTPOS.GPS");
    if (!capture.open(QIODevice::ReadOnly) || !lines.open(QIODevice::ReadOnly)) return QByteArray();
    const QByteArray bytes = capture.readAll();
    QByteArray block =
        frameOf(bytes, 42) + viewframes::heading2Frame(50, 1.523f, 87.25f, -0.75f, 2138, 432000000);
    block += viewframes::sceneFrames(scene);
    block += lines.readLine().replace("\n", "\r\n");
    block += inspvaxLine(frameOf(bytes, 1465));
    QList<QByteArray> rtk;
    for (int k = 0; k < 15; ++k) rtk << "1";
    rtk[13] = "0"; // no base station message: the RTCM lamp blinks
    block += viewframes::zkCheckLine(rtk);
    QList<QByteArray> ins;
    for (int k = 0; k < 41; ++k) ins << "0";
    ins[4] = ins[5] = ins[6] = ins[8] = "4";
    ins[7] = "3";
    block += viewframes::insSelfCheckLine(ins);
    for (int i = 0; i < 200; ++i) {
        const double a = 2 * VZ_PI * i / 200.0;
        const double v[6] = { 0.02 * std::sin(a),      0.015 * std::cos(a),
                              0.005 * std::sin(2 * a), 0.3 * std::cos(a),
                              0.2 * std::sin(a),       9.80665 + 0.05 * std::sin(3 * a) };
        block += viewframes::corrimudataFrame(v, 2138, 432000000 + 5 * i);
    }
    return block;
}

bool save(const QPixmap &shot, const QString &path)
{
    return !shot.isNull() && shot.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotScene scene(app, argc, argv, ".");
    const QString dir = scene.out;
    const QStringList size = QString(argc > 2 ? argv[2] : "1600x1000").split('x');
    const int width = size.value(0).toInt();
    const int height = size.value(1).toInt();
    // A third argument "plot" opens the Plot dock as well; a list such as
    // "plot,cnr,sky" opens the docks in that order (and names the files
    // after it).
    const QByteArray docks = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const bool withPlot = docks == "plot";
    const QList<QByteArray> order = withPlot ? QList<QByteArray>{ "sky", "cnr", "plot" }
                                    : docks.isEmpty() ? QList<QByteArray>{ "sky", "cnr" }
                                                      : docks.split(',');
    const QString tag = QString("%1x%2%3")
                            .arg(width)
                            .arg(height)
                            .arg(withPlot          ? QString("-plot")
                                 : docks.isEmpty() ? QString()
                                                   : "-" + QString(docks).replace(',', '-').remove('='));

    const viewframes::RinexScene sky = viewframes::delftScene();
    if (!sky.ok) return 1;
    BoardSimulator board;
    const quint16 port = freeTcpPort();
    if (!board.listenTcp(port)) return 1;

    MainWindow window;
    if (!window.receiverReady()) return 1;
    window.show();
    window.setGeometry(0, 0, width, height);

    TableDriver drv(window.formConnect());
    const int n = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv.press(n);
    if (!waitFor([&] { return drv.doneText(n) == "Close"; }, 10000)) return 1;
    AppContext::instance()->selectedConn = n;

    for (const QByteArray &dock : order) {
        // "sky=260" drags the sky dock to that width, as a user would.
        if (dock.startsWith("sky=")) {
            settle(200);
            window.resizeDocks({ window.dock(DockSky) }, { dock.mid(4).toInt() }, Qt::Horizontal);
            continue;
        }
        window.action(dock == "sky" ? ActSky : dock == "cnr" ? ActCnr : ActPlot)->trigger();
    }
    window.action(ActImu)->trigger();
    window.formPtlParse()->show();
    window.formImu()->move(width / 4, height / 5);
    window.formPtlParse()->move(width / 3, height / 4);
    window.activateWindow();
    window.raise();

    const QByteArray second = oneSecond(sky);
    if (second.isEmpty()) return 1;
    board.replay(second, second.size(), true);
    settle(6500);

    int failed = 0;
    QScreen *screen = QGuiApplication::primaryScreen();
    window.raise();
    settle(300);
    failed +=
        !save(screen->grabWindow(0, 0, 0, width, height), dir + "/views-main-" + tag + ".png");
    const QRect bar = window.statusBar()->geometry();
    failed += !save(
        window.grab(QRect(bar.x() + bar.width() / 3, bar.y(), bar.width() * 2 / 3, bar.height())),
        dir + "/views-status-" + tag + ".png");
    failed += !save(window.formImu()->grab(), dir + "/views-imu-" + tag + ".png");
    window.formPtlParse()->tabs()->setCurrentIndex(0);
    settle(100);
    QPixmap inspvax = window.formPtlParse()->grab();
    window.formPtlParse()->tabs()->setCurrentIndex(2);
    settle(100);
    QPixmap bestpos = window.formPtlParse()->grab();
    QPixmap both(inspvax.width() + bestpos.width() + 10, qMax(inspvax.height(), bestpos.height()));
    both.fill(Qt::white);
    {
        QPainter painter(&both);
        painter.drawPixmap(0, 0, inspvax);
        painter.drawPixmap(inspvax.width() + 10, 0, bestpos);
    }
    failed += !save(both, dir + "/views-protocol-" + tag + ".png");

    board.stopReplay();
    drv.press(n);
    waitFor([&] { return !window.formConnect()->hasConnection(n); }, 10000);
    window.close();
    return failed;
}
