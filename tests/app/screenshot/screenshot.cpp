/*
 * Renders Marlite's main window into a PNG, with its log window open or
 * with the connection table holding a row of every kind:
 *     xvfb-run -a -s "-screen 0 1280x800x24" build/bin/marlite_screenshot docs/mainwindow.png
 *     xvfb-run -a -s "-screen 0 1000x650x24" build/bin/marlite_screenshot table.png table
 * Other scenes: "ecode" (the E-code list), "relay" (the correction relay
 * window; "relay-report" with a long status and a base position), "commands" (the command list and the timed sending window),
 * "note" (a view opened without a selected board: the status-bar note),
 * "message" (the E-code message window), "startup" (a row's command lists),
 * "about" (the About box), "language" (the box after Language > Chinese),
 * "update-noconn" (Firmware Update with no board selected), "saveall-empty"
 * (the table's "Save all" with no row), "send-noconn" (the console's Send
 * with nothing in "Select CONN"), "relay-noinput" (the relay's Start with no
 * input chosen).
 * It runs the same start-up as the program in a scratch folder, so no
 * settings or log file of a real installation is touched.
 */
#include "ScreenshotScene.h"
#include "connect/DialogCommands.h"
#include "connect/DialogRTCM.h"
#include "connect/FormCommandsList.h"
#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "connect/FormOptions.h"
#include "connect/ThreadRTCM.h"
#include "shell/AppVocabulary.h"
#include "shell/DialogShowMsg.h"
#include "shell/FormLog.h"
#include "shell/MyWidgetList.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace
{

/* The table with one row of each kind, inputs filled as a user would. */
void fillTable(FormConnect *form)
{
    const char *const inputs[][2] = { { "", "115200" },
                                      { "192.168.100.200", "40001" },
                                      { "", "5000" },
                                      { "192.168.100.201", "40002" },
                                      { "", "40003" } };
    QTableWidget *table = form->table();
    for (int kind = 0; kind < kConnectionTypes.size(); ++kind) {
        form->on_pushButton_addRow_clicked();
        const int row = table->rowCount() - 1;
        qobject_cast<QComboBox *>(table->cellWidget(row, FormConnect::ColType))
            ->setCurrentIndex(kind);
        // What each input cell shows after the user's entry: a list keeps its
        // own entry when the text is not one of them.
        QString shown[2];
        for (int i = 0; i < 2; ++i) {
            QWidget *cell =
                table->cellWidget(row, i == 0 ? FormConnect::ColInput1 : FormConnect::ColInput2);
            if (auto *edit = qobject_cast<QLineEdit *>(cell)) {
                edit->setText(inputs[kind][i]);
                shown[i] = edit->text();
            } else if (auto *combo = qobject_cast<QComboBox *>(cell)) {
                const int index = combo->findText(inputs[kind][i]);
                if (index >= 0) combo->setCurrentIndex(index);
                shown[i] = combo->currentText();
            }
        }
        auto *name = qobject_cast<QLineEdit *>(table->cellWidget(row, FormConnect::ColFileName));
        name->setText(FormConnect::defaultCaptureName(kind, shown[0], shown[1]));
    }
    table->item(1, FormConnect::ColSpeed)->setText("92.160KB/s");
    table->item(1, FormConnect::ColFileSize)->setText("12.288MB");
    table->item(0, FormConnect::ColStatus)->setText("Permission denied");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ScreenshotScene scene(app, argc, argv, "mainwindow.png");
    const QString what = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString("log");

    MainWindow window;
    if (!window.receiverReady()) return 1;
    const QRect screen = ScreenshotScene::fillScreen(window);
    if (what == "table") {
        window.action(ActSet)->trigger();
        FormConnect *form = window.formConnect();
        fillTable(form);
        form->move(screen.left() + 10, screen.top() + 60);
    } else if (what == "ecode") {
        window.action(ActErrorCode)->trigger();
    } else if (what == "relay" || what == "relay-report") {
        window.action(ActRtcm)->trigger();
        if (what == "relay-report") {
            // A running relay's longest status and a base station's position.
            ThreadRTCM *relay = window.rtcmDialog()->engine();
            emit relay->sigStatusMsg(" RTCM I -> O (1234 frames dropped: the output is slower "
                                     "than the input)");
            emit relay->sigRTCM({ "#BASEPOS", "52.00000000", "4.37250000", "76.4512" });
        }
    } else if (what == "commands") {
        window.showView(ActCommandList);
        window.showView(ActOptions);
        window.optionsWindow()->move(screen.right() - window.optionsWindow()->width() - 10,
                                     screen.top() + 80);
    } else if (what == "note") {
        window.action(ActSky)->trigger();
    } else if (what == "message") {
        window.showMessage("RTK", QString::fromUtf8("\u25cf E001 RTK check: no base station "
                                                    "corrections \r\n\u25cf E036 RTK timeout"
                                                    " \r\n"));
    } else if (what == "about" || what == "language" || what == "update-noconn" ||
               what == "saveall-empty" || what == "send-noconn" || what == "relay-noinput") {
        if (what == "relay-noinput") window.action(ActRtcm)->trigger();
        // Modal boxes: opened once the event loop runs, shot while they wait.
        QTimer::singleShot(300, &window, [&window, what] {
            if (what == "about") window.action(ActAbout)->trigger();
            if (what == "language") window.action(ActChinese)->trigger();
            if (what == "update-noconn") window.action(ActFirmwareUpdate)->trigger();
            if (what == "send-noconn")
                window.console()->findChild<QPushButton *>("pushButton")->click();
            if (what == "relay-noinput") {
                auto *input = window.rtcmDialog()->findChild<QComboBox *>("comboBox_i");
                input->setCurrentIndex(0);
                window.rtcmDialog()->findChild<QPushButton *>("pushButton_start")->click();
            }
            if (what == "saveall-empty") {
                window.action(ActSet)->trigger();
                window.formConnect()->findChild<QPushButton *>("pushButton_saveall")->click();
            }
        });
    } else if (what == "startup") {
        auto *dialog = new DialogCommands(&window);
        dialog->setConnection(2);
        dialog->setCommands("log version@@log bestposa ontime 1", "unlogall");
        dialog->show();
    } else {
        window.action(ActLog)->trigger();
        window.formLog()->resize(620, 300);
        window.formLog()->move(screen.right() - 660, screen.bottom() - 360);
        qCritical("Marlite started");
    }
    return scene.grabAfter(app, 1500);
}
