/*
 * Renders the plot window in the main window's "Plot" dock into a PNG:
 *     xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/marlite_plot_screenshot out.png SCENE
 * SCENE is one of:
 *   live      a board on loopback TCP sends a real OEM7 INS recording
 *             (INSPVAS); the plot follows it as the user picked INSPVASB
 *   livepos   the same on the east, north and up panels
 *   track     the DGPS fixes and GST deviations of a real SkyTraq NMEA
 *             capture as a solution file: ground track, statistics, error
 *             ellipses and the cursor read-out
 *   position  the kinematic PPP positions of PRIDE-PPPAR's CCJ2 example
 *             (one hour at 30 s): east, north and up panels with statistics
 *   nsat      the same file: satellite count panels
 *   range     the same file with the list of plot ranges opened
 *   residuals the library's RTK engine over a short baseline (observations
 *             made from real broadcast ephemerides, one cycle slip) written
 *             as a solution and status file: residual panels
 *   vis       three and a half hours of a real GPS RINEX 3 file with its
 *             navigation file: satellite visibility with ephemeris spans
 *   sky       the same file on the sky plot, the cursor epoch's table
 *   mpsky     a real 52-minute GPS/GLONASS RINEX 2 file (Delft) with GPS and
 *             GLONASS broadcast files: tracks coloured by multipath
 *   dop       the file of "vis": satellite count and DOPs
 *   snr       the file of "mpsky": signal strength, multipath and elevation
 *             against time
 *   snre      the same against elevation
 *   empty     the plot opened with no connection: what the empty plot says
 *   nofiles   the same after leaving live mode
 *   pair      then a real RINEX 2 observation file dropped together with its
 *             navigation file (the navigation file first, as a file manager
 *             hands them over): satellite count and DOPs
 *   nonav     the same observation file alone, no navigation file beside it:
 *             satellites without a direction, DOPs that cannot be computed
 * The window fills the virtual screen; everything runs in a scratch folder.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "PlotFixtures.h"
#include "ScreenshotScene.h"

#include "connect/FormConnect.h"
#include "plot/FormPlot.h"
#include "plot/PlotCanvas.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppVocabulary.h"
#include "shell/CustDockWidget.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

namespace
{

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotScene scene(app, argc, argv, "plot.png");
    const QString mode = argc > 2 ? QString(argv[2]) : QString("live");

    {
        QSettings settings(iniFilePath(), QSettings::IniFormat);
        settings.setValue("plot/showstats", mode.startsWith("live") ? 0 : 1);
        settings.setValue("plot/showerr", mode == "track" ? 1 : 0);
        settings.setValue("plot/plottype", mode == "position" || mode == "livepos" ? 1
                                           : mode == "nsat"                        ? 4
                                           : mode == "residuals"                   ? 5
                                                                                   : 0);
        settings.setValue("plot/showeph", mode == "vis" ? 1 : 0);
        settings.setValue("plot/showslip", mode == "vis" || mode == "sky" ? 1 : 0);
    }

    BoardSimulator board;
    const quint16 port = freeTcpPort();
    if (!board.listenTcp(port)) return 1;

    MainWindow window;
    if (!window.receiverReady()) return 1;
    const QRect screen = ScreenshotScene::fillScreen(window);
    pause(300);

    if (mode == "empty" || mode == "nofiles" || mode == "pair" || mode == "nonav") {
        // A new user opens the plot before any connection.
        window.action(ActPlot)->trigger();
        CustDockWidget *dock = window.dock(DockPlot);
        window.resizeDocks({ dock }, { screen.height() * 2 / 3 }, Qt::Vertical);
        pause(600);
        FormPlot *plot = window.formPlot();
        if (mode != "empty") plot->BtnConnect->click();
        if (mode == "pair") {
            const QString data = QString(MARLITE_TEST_DATA) + "/rinex/14601736.18";
            plot->DropFiles({ data + "n", data + "o" });
            plot->PlotTypeS->setCurrentText(kPlotTypes[FormPlot::PlotDop]);
        }
        if (mode == "nonav") {
            const QString data = QString(MARLITE_TEST_DATA) + "/rinex/14601736.18o";
            const QString alone = scene.scratch.path() + "/14601736.18o";
            if (!QFile::copy(data, alone)) return 1;
            plot->DropFiles({ alone });
            plot->PlotTypeS->setCurrentText(kPlotTypes[FormPlot::PlotDop]);
            plot->ObsCursor = 1;
            plot->UpdateTime();
            plot->UpdatePlot();
        }
        return scene.grabAfter(app, 600);
    }
    TableDriver drv(window.formConnect());
    const int n = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv.press(n);
    if (!waitFor([&] { return drv.doneText(n) == "Close"; }, 10000)) return 1;
    AppContext::instance()->selectedConn = n;

    // The user opens the plot and gives it most of the window's height.
    window.action(ActPlot)->trigger();
    CustDockWidget *dock = window.dock(DockPlot);
    window.resizeDocks({ dock }, { screen.height() * 2 / 3 }, Qt::Vertical);
    FormPlot *plot = window.formPlot();
    pause(600);

    if (mode.startsWith("live")) {
        plot->comboBox_ptl->setCurrentIndex(2);
        if (!waitFor([&] { return board.received().contains("log inspvasb ontime 1"); }, 5000))
            return 1;
        board.replay(readFile(QString(MARLITE_TEST_DATA) + "/ins1.gps"), 15000);
        if (!waitFor([&] { return board.replayFinished(); }, 20000)) return 1;
        pause(800);
        // The board stands still: the user fits the view to its few
        // centimetres of scatter.
        plot->BtnFitVert->click();
        pause(300);
    } else if (mode == "vis" || mode == "sky" || mode == "mpsky" || mode == "dop" ||
               mode == "snr" || mode == "snre") {
        plot->BtnConnect->click();
        const QString data = QString(MARLITE_TEST_DATA);
        if (mode == "mpsky" || mode == "snr" || mode == "snre") {
            plot->DropFiles({ data + "/pos/delf0010.21o" });
            plot->ReadNav({ data + "/rinex/cbw10010.21n.gz", data + "/rinex/dlf10010.21g" });
            plot->UpdateType(mode == "mpsky" ? FormPlot::PlotMpS
                             : mode == "snr" ? FormPlot::PlotSnr
                                             : FormPlot::PlotSnrE);
        } else {
            plot->DropFiles({ data + "/rinex/test_input_rinex3_76193040.14o" });
            plot->UpdateType(mode == "vis"   ? FormPlot::PlotObs
                             : mode == "sky" ? FormPlot::PlotSky
                                             : FormPlot::PlotDop);
        }
        if (plot->MenuFixHoriz->isChecked()) plot->BtnFixHoriz->click();
        plot->BtnFitHoriz->click();
        // The cursor on an epoch in the middle of the file.
        plot->ObsCursor = plot->ObsEpochs / 2;
        plot->UpdateTime();
        plot->UpdatePlot();
        pause(600);
        return scene.grabAfter(app, 600);
    } else {
        // Files are read outside real-time mode: the user disconnects first.
        plot->BtnConnect->click();
        QTemporaryDir dir;
        if (mode == "residuals") {
            if (!writeRtkRun(dir.path())) return 1;
            plot->DropFiles({ dir.path() + "/rtk.pos" });
            plot->UpdateType(FormPlot::PlotRes);
            if (plot->MenuFixHoriz->isChecked()) plot->BtnFixHoriz->click();
            plot->BtnFitHoriz->click();
            plot->SolCursor[0] = 40;
            plot->UpdateTime();
            plot->UpdatePlot();
            return scene.grabAfter(app, 600);
        }
        const QString file =
            dir.path() + (mode == "track" ? "/skytraq_dgps.pos" : "/ccj2_2021210.pos");
        const QVector<FixtureEpoch> epochs =
            mode == "track" ? readNmeaFixes(QString(MARLITE_TEST_DATA) + "/gpsd-skytraq-dgps.log")
                            : readPrideKinematic(QString(MARLITE_TEST_DATA) + "/kin_2021210_ccj2");
        if (!writeSolutionFile(file, epochs, mode == "track" ? 4 : 6)) return 1;
        plot->DropFiles({ file });
        if (mode == "track") {
            // The cursor read-out under the pointer, in the track's middle.
            plot->SolCursor[0] = 40;
            plot->UpdateTime();
            plot->UpdatePlot();
            const QPoint mid = plot->Disp->rect().center();
            plot->DispMouseMove(mid.x() + 40, mid.y() - 30);
        }
        if (mode == "range") plot->BtnRangeList->click();
        pause(600);
        return scene.grabAfter(app, 600);
    }
    const int result = scene.grabAfter(app, 600);
    drv.press(n);
    waitFor([&] { return !window.formConnect()->hasConnection(n); }, 10000);
    window.close();
    return result;
}
