/*
 * The board maintenance windows on the smallest screen the program is made
 * for (1000 x 650) and on a larger one (1600 x 1000), each at the size it
 * opens with, kept within the screen less a window frame: nothing of a tab
 * scrolls out of sight, no widget covers another and no caption, button or
 * box is smaller than its text.
 */
#include "LayoutChecks.h"
#include "ScratchApp.h"
#include "TestPrompt.h"

#include "config/BoardForms.h"
#include "config/DialogUpdate.h"
#include "shell/ActionIds.h"
#include "shell/MainWindow.h"

#include <QTabWidget>
#include <QtTest>
#include <memory>

class TestBoardLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsFitTheScreen_data();
    void windowsFitTheScreen();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestBoardLayout::initTestCase()
{
    startScratch(scratch, translator);
}

void TestBoardLayout::windowsFitTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("action");
    const struct {
        const char *name;
        int action;
    } windows[] = { { "ZkOffset", ActZkOffset },
                    { "Board Config", ActBoard },
                    { "INS", ActIns },
                    { "Tools", ActTools },
                    { "Ftp", ActFtp },
                    { "Troubleshoot", ActTroubleshoot },
                    { "Firmware Update", ActFirmwareUpdate } };
    for (const QSize screen : { QSize(1000, 650), QSize(1600, 1000) }) {
        for (const auto &w : windows)
            QTest::newRow(qPrintable(
                QString("%1 at %2 x %3").arg(w.name).arg(screen.width()).arg(screen.height())))
                << screen << w.action;
    }
}

void TestBoardLayout::windowsFitTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, action);
    RecordingPrompt prompt;
    MainWindow window;
    window.show();
    std::unique_ptr<DialogUpdate> update;
    QWidget *w = nullptr;
    if (action == ActFirmwareUpdate) {
        update.reset(new DialogUpdate(&window));
        w = update.get();
    } else {
        w = window.boardForms()->window(action);
    }
    QVERIFY(w != nullptr);
    const QStringList faults = shownWindowFaults(w, screen, true);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    w->hide();
    window.close();
}

QTEST_MAIN(TestBoardLayout)
#include "test_board_layout.moc"
