/*
 * Marlite: desktop tool for GNSS and GNSS/INS receiver boards.
 */
#include "shell/AppStart.h"
#include "shell/MainWindow.h"
#include "shell/UserPrompt.h"

#include <QApplication>
#include <QTranslator>
#include <clocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The GNSS library reads and prints numbers the C way.
    std::setlocale(LC_NUMERIC, "C");

    QTranslator translator;
    startUp(app, translator, QCoreApplication::applicationDirPath(),
            QCoreApplication::applicationFilePath(), QDateTime::currentDateTime());

    MainWindow window;
    if (!window.receiverReady()) {
        UserPrompt::current()->critical(
            nullptr, "ZK_Marlite",
            QObject::tr("The receiver decoder could not be set up (out of memory). "
                        "Marlite stops."));
        return 1;
    }
    window.show();
    closeOnQuitSignals(&window);
    return app.exec();
}
