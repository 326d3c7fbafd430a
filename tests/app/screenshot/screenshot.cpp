/*
 * Renders Marlite's main window, with its log window open, into a PNG:
 *     xvfb-run -a -s "-screen 0 1280x800x24" build/bin/marlite_screenshot docs/mainwindow.png
 * It runs the same start-up as the program in a scratch folder, so no
 * settings or log file of a real installation is touched.
 */
#include "shell/AppStart.h"
#include "shell/FormLog.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <clocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("mainwindow.png");

    QTemporaryDir scratch;
    QTranslator translator;
    startUp(app, translator, scratch.path(), scratch.path() + "/marlite", QDateTime::currentDateTime());

    MainWindow window;
    if (!window.receiverReady())
        return 1;
    window.show();
    // Xvfb has no window manager to maximise the window: give it the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen);
    window.action(ActLog)->trigger();
    window.formLog()->resize(620, 300);
    window.formLog()->move(screen.right() - 660, screen.bottom() - 360);
    qCritical("Marlite started");

    int result = 1;
    QTimer::singleShot(1500, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        result = shot.save(out) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
