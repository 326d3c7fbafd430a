/*
 * Renders Marlite's main window, with its log window open, into a PNG:
 *     xvfb-run -a -s "-screen 0 1280x800x24" build/bin/marlite_screenshot docs/mainwindow.png
 * It runs the same start-up as the program in a scratch folder, so no
 * settings or log file of a real installation is touched.
 */
#include "ScreenshotScene.h"
#include "shell/FormLog.h"

#include <QAction>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotScene scene(app, argc, argv, "mainwindow.png");

    MainWindow window;
    if (!window.receiverReady()) return 1;
    const QRect screen = ScreenshotScene::fillScreen(window);
    window.action(ActLog)->trigger();
    window.formLog()->resize(620, 300);
    window.formLog()->move(screen.right() - 660, screen.bottom() - 360);
    qCritical("Marlite started");
    return scene.grabAfter(app, 1500);
}
