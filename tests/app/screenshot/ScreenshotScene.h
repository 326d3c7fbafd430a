/*
 * What both screenshot programs share: the program's own start-up run in a
 * scratch folder (no settings or log file of a real installation is
 * touched), the main window filling the virtual screen, and a grab of the
 * whole screen once the window has settled.
 */
#ifndef SCREENSHOTSCENE_H
#define SCREENSHOTSCENE_H

#include "shell/AppStart.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <clocale>

struct ScreenshotScene {
    QTemporaryDir scratch;
    QTranslator translator;
    QString out;

    ScreenshotScene(QApplication &app, int argc, char **argv, const char *defaultName)
        : out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(defaultName))
    {
        std::setlocale(LC_NUMERIC, "C");
        startUp(app, translator, scratch.path(), scratch.path() + "/marlite",
                QDateTime::currentDateTime());
    }

    /* Xvfb has no window manager to maximise the window: give it the screen. */
    static QRect fillScreen(MainWindow &window)
    {
        window.show();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        window.setGeometry(screen);
        return screen;
    }

    /* Runs the event loop for ms, then saves the screen; 0 when saved. */
    int grabAfter(QApplication &app, int ms)
    {
        int result = 1;
        QTimer::singleShot(ms, [&] {
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
            result = shot.save(out) ? 0 : 1;
            app.quit();
        });
        app.exec();
        return result;
    }
};

#endif // SCREENSHOTSCENE_H
