/*
 * The windows that the other layout tests leave out (the correction relay,
 * the command list, the timed sending window, the log window, the E-code
 * message window, a row's command lists, the About box), on the smallest
 * screen the program is made for (1000 x 650) and on a larger one
 * (1600 x 1000): each opens within the screen, no widget covers another and
 * no caption, button or box is smaller than its text. The relay also shows
 * its longest reports: they never push the dialog past the screen.
 */
#include "LayoutChecks.h"
#include "ScratchApp.h"
#include "TestPrompt.h"

#include "connect/DialogCommands.h"
#include "connect/DialogRTCM.h"
#include "connect/FormCommandsList.h"
#include "connect/FormOptions.h"
#include "connect/ThreadRTCM.h"
#include "shell/DialogAbout.h"
#include "shell/DialogShowMsg.h"
#include "shell/FormLog.h"
#include "shell/MainWindow.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QtTest>
#include <memory>


class TestWindowsLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsFitTheScreen_data();
    void windowsFitTheScreen();
    void relayKeepsToTheScreen();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestWindowsLayout::initTestCase()
{
    startScratch(scratch, translator);
}

void TestWindowsLayout::windowsFitTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("window");
    const char *const windows[] = { "relay",   "command list",  "timed sending", "log",
                                    "message", "command lists", "about" };
    for (const QSize screen : { QSize(1000, 650), QSize(1600, 1000) }) {
        for (const char *w : windows)
            QTest::newRow(qPrintable(
                QString("%1 at %2 x %3").arg(w).arg(screen.width()).arg(screen.height())))
                << screen << QString(w);
    }
}

void TestWindowsLayout::windowsFitTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, window);
    RecordingPrompt prompt;
    MainWindow main;
    QVERIFY(showAtScreenSize(main, screen));

    std::unique_ptr<QWidget> own;
    QWidget *w = nullptr;
    if (window == "relay") {
        w = main.rtcmDialog();
    } else if (window == "command list") {
        w = main.commandsList();
    } else if (window == "timed sending") {
        w = main.optionsWindow();
    } else if (window == "log") {
        w = main.formLog();
    } else if (window == "message") {
        w = main.messageWindow();
        main.messageWindow()->setMessage(
            QString::fromUtf8("\u25cf E001 RTK check: no base station corrections \r\n"
                              "\u25cf E036 RTK timeout \r\n"));
    } else if (window == "command lists") {
        auto *dialog = new DialogCommands(&main);
        dialog->setConnection(2);
        dialog->setCommands("log version@@log bestposa ontime 1", "unlogall");
        own.reset(dialog);
        w = dialog;
    } else if (window == "about") {
        own.reset(new DialogAbout(&main));
        w = own.get();
    }
    QVERIFY(w != nullptr);
    const QStringList faults = shownWindowFaults(w, screen, true);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    w->hide();
    main.close();
}

void TestWindowsLayout::relayKeepsToTheScreen()
{
    MainWindow main;
    QVERIFY(showAtScreenSize(main, QSize(1000, 650)));
    DialogRTCM *relay = main.rtcmDialog();
    relay->show();
    QVERIFY(QTest::qWaitForWindowExposed(relay));
    settleLayouts();
    const QRect screen = relay->screen()->availableGeometry();
    const int width = relay->width();

    // The longest reports of a running relay: a count of dropped frames and
    // a caster's refusal (its first line, up to 80 characters). The dialog
    // keeps its width; a report it cuts is whole in the status's tool tip.
    auto *status = relay->findChild<QLabel *>("label_status");
    QVERIFY(status != nullptr);
    const QString reports[] = {
        " RTCM I Err -> O Err (123456789 frames dropped: the output is slower than the input)",
        " NTRIP login error: " + QString("HTTP/1.1 401 Unauthorized ").repeated(4).left(80)
    };
    for (const QString &report : reports) {
        emit relay->engine()->sigStatusMsg(report);
        settleLayouts();
        QCOMPARE(status->text(), report);
        QCOMPARE(relay->width(), width);
        if (status->fontMetrics().horizontalAdvance(report) > status->contentsRect().width()) {
            const QPoint at = status->rect().center();
            QHelpEvent tip(QEvent::ToolTip, at, status->mapToGlobal(at));
            QCoreApplication::sendEvent(status, &tip);
            QTRY_COMPARE(QToolTip::text(), report);
        }
    }

    // The base position adds four lines: the dialog grows at most to the
    // screen, with its buttons in sight.
    emit relay->engine()->sigRTCM({ "#BASEPOS", "-33.86785112", "-151.20732134", "1234.5678" });
    settleLayouts();
    QVERIFY2(relay->frameGeometry().height() <= screen.height() &&
                 relay->frameGeometry().width() <= screen.width(),
             qPrintable(QString("%1 x %2 on %3 x %4")
                            .arg(relay->frameGeometry().width())
                            .arg(relay->frameGeometry().height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QVERIFY(screen.contains(relay->frameGeometry()));
    for (const char *name : { "pushButton_start", "pushButton_stop", "pushButton_cancel" }) {
        auto *button = relay->findChild<QPushButton *>(name);
        QVERIFY(button != nullptr);
        QVERIFY2(button->visibleRegion().boundingRect() == button->rect(), name);
    }
    const QStringList faults = overlappingWidgets(relay) + cutWidgetTexts(relay);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    relay->hide();
    main.close();
}

QTEST_MAIN(TestWindowsLayout)
#include "test_windows_layout.moc"
