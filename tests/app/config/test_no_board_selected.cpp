/*
 * Every button of the configuration windows that sends to the board, pressed
 * while no board is selected (none chosen yet, or the console's connection
 * list is empty): it tells the user to choose the board's connection in the
 * console first, sends nothing and stays usable. The C/N0 view's source
 * buttons note it in the status bar. With a board selected the same buttons
 * send as before.
 */
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "config/BoardForms.h"
#include "config/FormConfig.h"
#include "config/FormInertialNav.h"
#include "config/FormTroubleshoot.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/MainWindow.h"
#include "views/FormCNR.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QtTest>

namespace
{

const QString kChoose = "warning|Warning|Please select port: choose the board's connection in "
                        "the console's \"Select CONN\" list first.";

enum Window { Board, Ins, Troubleshoot };

} // namespace

class TestNoBoardSelected : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void buttonsSayWhatToChoose_data();
    void buttonsSayWhatToChoose();
    void firmwareUpdateWithAnEmptyList();
    void cnrSourceNotesTheMissingBoard();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestNoBoardSelected::initTestCase()
{
    startScratch(scratch, translator);
}

void TestNoBoardSelected::buttonsSayWhatToChoose_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("selected");
    const QList<QPair<int, const char *>> buttons = {
        { Board, "pushButton_readstatus" },
        { Board, "pushButton_stop" },
        { Board, "pushButton_set" },
        { Board, "pushButton_seticomconfig" },
        { Board, "pushButton_interfacemode" },
        { Board, "pushButton_setptltype" },
        { Board, "pushButton_readConfig" },
        { Board, "pushButton_zkfilecfg" },
        { Board, "pushButton_zkfilecfgw" },
        { Ins, "pushButton_set" },
        { Ins, "pushButton_setinsprofile" },
        { Ins, "pushButton_dmiarm_set" },
        { Troubleshoot, "pushButton_outrangecmpb" },
        { Troubleshoot, "pushButton_unlograngecmp" },
    };
    const char *windows[] = { "Board Config", "INS", "Troubleshoot" };
    for (int selected : { -1, -2 })
        for (const auto &b : buttons)
            QTest::addRow("%s %s, selected %d", windows[b.first], b.second, selected)
                << b.first << QString(b.second) << selected;
}

void TestNoBoardSelected::buttonsSayWhatToChoose()
{
    QFETCH(int, window);
    QFETCH(QString, button);
    QFETCH(int, selected);
    RecordingPrompt prompt;
    MainWindow main;
    QWidget *form = window == Board ? static_cast<QWidget *>(main.boardForms()->boardConfig())
                    : window == Ins ? static_cast<QWidget *>(main.boardForms()->insSettings())
                                    : static_cast<QWidget *>(main.boardForms()->troubleshoot());
    QStringList sent;
    auto record = [&sent](QByteArray line, int type) {
        sent << QString("%1 %2").arg(type).arg(QString::fromLatin1(line));
    };
    connect(main.boardForms()->boardConfig(), &FormConfig::sigSendData, &main, record);
    connect(main.boardForms()->insSettings(), &FormInertialNav::sigSendData, &main, record);
    connect(&main, &MainWindow::sigSendData, &main, record);
    // What the buttons need besides a board: a parameter file, the port's
    // address and number, lever arms, DMI inputs.
    const QString file = scratch.dir() + "/board.ini";
    QVERIFY(writeFile(file, "[board]\nkey=1\n"));
    child<QLineEdit>(main.boardForms()->boardConfig(), "lineEdit_path")->setText(file);
    const QStringList dmi = { "0.2", "-1.1", "0.5", "2.7", "", "1.6", "1.55", "1.5" };
    const char *names[8] = { "lineEdit_arm_n",   "lineEdit_arm_h",  "lineEdit_arm_c",
                             "lineEdit_axis_1",  "lineEdit_axis_2", "lineEdit_wheel_1",
                             "lineEdit_wheel_2", "lineEdit_wheel_3" };
    for (int i = 0; i < 8; ++i)
        child<QLineEdit>(main.boardForms()->insSettings(), names[i])->setText(dmi.at(i));
    child<QLineEdit>(main.boardForms()->boardConfig(), "lineEdit_icomip")->setText("10.0.0.2");
    child<QLineEdit>(main.boardForms()->boardConfig(), "lineEdit_icomport")->setText("5001");
    for (const char *axis : { "x", "y", "z", "xsd", "ysd", "zsd" })
        for (int point = 1; point <= 3; ++point)
            child<QLineEdit>(main.boardForms()->insSettings(),
                             qPrintable(QString("lineEdit_%1%2").arg(axis).arg(point)))
                ->setText("0.5");
    form->show();

    QPushButton *push = child<QPushButton>(form, qPrintable(button));
    AppContext::instance()->selectedConn = selected;
    push->click();
    QCOMPARE(prompt.shown, QStringList{ kChoose });
    QTest::qWait(150);
    QCOMPARE(sent, QStringList());
    QVERIFY(push->isEnabled());

    // With a board selected the same press sends to it.
    prompt.shown.clear();
    AppContext::instance()->selectedConn = 2;
    push->click();
    if (button == "pushButton_zkfilecfgw") {
        // The parameter burn goes to exactly one open board: connection 2
        // is not open here, and the refusal says so.
        QCOMPARE(prompt.shown, QStringList{ "warning|Warning|Connection 2 is not open." });
    } else {
        QVERIFY2(prompt.shown.isEmpty(), qPrintable(prompt.shown.join(" / ")));
        QTRY_VERIFY(!sent.isEmpty());
        QVERIFY2(sent.first().startsWith("2 "), qPrintable(sent.first()));
    }
    QTRY_VERIFY(push->isEnabled());
    main.close();
}

void TestNoBoardSelected::firmwareUpdateWithAnEmptyList()
{
    RecordingPrompt prompt;
    MainWindow main;
    // The list emptied after connections were closed: no "port [-2]".
    AppContext::instance()->selectedConn = -2;
    main.action(ActFirmwareUpdate)->trigger();
    QCOMPARE(prompt.shown, QStringList{ kChoose });
    QVERIFY(prompt.dialogsRun.isEmpty());
    QVERIFY(!main.action(ActFirmwareUpdate)->isChecked());
    main.close();
}

void TestNoBoardSelected::cnrSourceNotesTheMissingBoard()
{
    RecordingPrompt prompt;
    MainWindow main;
    main.show();
    AppContext::instance()->selectedConn = -2;
    QRadioButton *slave = child<QRadioButton>(main.formCnr(), "radioButton_2");
    slave->click();
    QVERIFY(main.statusBar()->currentMessage().contains("No board selected"));
    QCOMPARE(main.formCnr()->source(), 1);
    main.statusBar()->clearMessage();
    AppContext::instance()->selectedConn = 3;
    child<QRadioButton>(main.formCnr(), "radioButton")->click();
    QCOMPARE(main.statusBar()->currentMessage(), QString());
    main.close();
}

QTEST_MAIN(TestNoBoardSelected)
#include "test_no_board_selected.moc"
