/*
 * The windows at the main window's minimum size (1000 x 650) and on a
 * larger screen (1600 x 1000), checked by widget geometry: no visible widget
 * covers a visible sibling, and no caption, check box, combo box entry or
 * column title is narrower than its text.
 */
#include "ConnTestKit.h"
#include "LayoutChecks.h"
#include "ScratchApp.h"
#include "TestFiles.h"

#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "shell/AppContext.h"
#include "shell/AppVocabulary.h"
#include "shell/MainWindow.h"
#include "shell/MessageStatusBar.h"
#include "shell/MyWidgetList.h"
#include "shell/UserPrompt.h"
#include "views/FormStatus.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>
#include <memory>

namespace
{

/* Captions, check boxes and combo boxes narrower than what they show. */
QStringList cutTexts(QWidget *top)
{
    QStringList found;
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (!w->isVisible()) continue;
        const bool shows =
            (qobject_cast<QAbstractButton *>(w) &&
             !qobject_cast<QAbstractButton *>(w)->text().isEmpty()) ||
            qobject_cast<QComboBox *>(w) ||
            (qobject_cast<QLabel *>(w) && !qobject_cast<QLabel *>(w)->text().isEmpty());
        if (shows && w->width() < w->sizeHint().width())
            found
                << QString("%1: %2 < %3").arg(widgetName(w)).arg(w->width()).arg(w->sizeHint().width());
    }
    return found;
}

/* Column titles and cell texts of a table that do not fit their column. */
QStringList cutColumns(QTableWidget *table)
{
    QStringList found;
    const QFontMetrics header(table->horizontalHeader()->font());
    const QFontMetrics cells(table->font());
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->isColumnHidden(column)) continue;
        const int width = table->horizontalHeader()->sectionSize(column);
        const QString title = table->horizontalHeaderItem(column)->text();
        if (width < header.horizontalAdvance(title) + 8)
            found << QString("title %1: %2").arg(title).arg(width);
        for (int row = 0; row < table->rowCount(); ++row) {
            if (QTableWidgetItem *item = table->item(row, column)) {
                if (width < cells.horizontalAdvance(item->text()) + 8)
                    found << QString("%1 in %2: %3").arg(item->text(), title).arg(width);
            }
        }
    }
    return found;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindowAndConsole_data();
    void mainWindowAndConsole();
    void connectionTable_data();
    void connectionTable();
    void toolWindowsFitTheScreen();
    void statusBarMessageIsShortenedNotCut();
    void messageBoxesFitTheirTitles();

private:
    ScratchApp m_scratch;
    QTranslator m_translator;
};

void TestLayout::initTestCase()
{
    startScratch(m_scratch, m_translator);
}

void TestLayout::mainWindowAndConsole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("views");
    // The docks open where the program puts them: all above the console.
    const struct {
        const char *name;
        QList<int> views;
    } arrangements[] = { { "no dock", {} },
                         { "Plot dock", { ActPlot } },
                         { "Sky and C/N0 docks", { ActSky, ActCnr } },
                         { "every dock", { ActSky, ActCnr, ActPlot } } };
    for (const QSize size : { QSize(1000, 650), QSize(1600, 1000) }) {
        for (const auto &a : arrangements)
            QTest::newRow(
                qPrintable(QString("%1 x %2, %3").arg(size.width()).arg(size.height()).arg(a.name)))
                << size << a.views;
    }
}

void TestLayout::mainWindowAndConsole()
{
    QFETCH(QSize, size);
    QFETCH(QList<int>, views);
    MainWindow window;
    window.showNormal(); // a maximised window takes the test screen's size
    window.setGeometry(QRect(QPoint(0, 0), size));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int id : views) window.action(id)->trigger();
    // The operator drags the docks as tall as the window lets them be.
    QList<QDockWidget *> docks;
    QList<int> heights;
    for (QDockWidget *d : window.findChildren<QDockWidget *>()) {
        if (d->isVisible()) {
            docks << d;
            heights << size.height();
        }
    }
    if (!docks.isEmpty()) window.resizeDocks(docks, heights, Qt::Vertical);
    FormConsole *console = window.console();
    // A long entry of a real list and the command frame open.
    console->onUpdateConnList({ "[12] TCPCLIENT 192.168.100.200 40001", "[13] COM3 921600" });
    console->onUpdateConnList_RTCM(true);
    child<QPushButton>(console, "pushButton_cmd")->click();
    QTest::qWait(50);
    QCOMPARE(window.size(), size);

    // As the window opens and after the status row's first update (its
    // texts grow to "INS_INACTIVE"), whenever its own tick comes: the row
    // is updated at every second tick, so a tick here either updates it or
    // follows the one that did.
    for (const bool updated : { false, true }) {
        if (updated) window.formStatus()->onTimeout();
        settleLayouts();
        QStringList faults = overlappingWidgets(&window) + cutTexts(&window);
        faults += cutColumns(child<QTableWidget>(console, "tableWidget_cmd"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }
    const QString record = console->recordFilePath();
    window.close();
    QFile::remove(record);
}

void TestLayout::connectionTable_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("minimum 1000 x 650") << QSize(1000, 650);
    QTest::newRow("1600 x 1000") << QSize(1600, 1000);
}

void TestLayout::connectionTable()
{
    QFETCH(QSize, size);
    FormConnect form;
    TableDriver drv(&form);
    const QString udpPort = QString::number(freeUdpPort());
    const char *const inputs[][2] = { { "", "115200" },
                                      { "192.168.100.200", "40001" },
                                      { "", "5000" },
                                      { "192.168.100.201", "40002" },
                                      { "", "" } };
    int udpServer = -1;
    for (int kind = 0; kind < kConnectionTypes.size(); ++kind)
        udpServer = drv.addRow(kind, inputs[kind][0],
                               kind == FormConnect::KindUdpServer ? udpPort : inputs[kind][1]);
    form.table()->item(1, FormConnect::ColSpeed)->setText("1234.567KB/s");
    form.table()->item(1, FormConnect::ColFileSize)->setText("123.456MB");
    form.table()->item(3, FormConnect::ColStatus)->setText("Connection refused");
    form.resize(qMin(1000, size.width()), 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Never wider than the screen.
    QVERIFY(form.width() <= form.screen()->availableGeometry().width());
    // An open row whose link is reported lost: the longest status the
    // workers give is shown whole.
    drv.press(udpServer);
    QTRY_COMPARE(drv.doneText(udpServer), QString("Close"));
    form.onRet({ "#LINK", "1", "Connection refused" }, udpServer);
    QTest::qWait(50);
    QCOMPARE(drv.item(udpServer, FormConnect::ColStatus),
             QString("Link lost (Connection refused), reconnecting"));

    settleLayouts();
    // Every column inside the table, none beyond its right edge.
    QTableWidget *table = form.table();
    // (When the test screen's font leaves no room for that, the columns that
    // can give way are as narrow as they go.)
    const bool narrowest = table->columnWidth(FormConnect::ColFileName) ==
                           form.leastColumnWidth(FormConnect::ColFileName);
    for (int column = 0; column < table->columnCount() && !narrowest; ++column) {
        if (table->isColumnHidden(column)) continue;
        const int right = table->columnViewportPosition(column) + table->columnWidth(column);
        QVERIFY2(right <= table->viewport()->width(),
                 qPrintable(QString("%1 ends at %2 of %3")
                                .arg(table->horizontalHeaderItem(column)->text())
                                .arg(right)
                                .arg(table->viewport()->width())));
    }
    // A status or a capture name wider than its column is there whole in
    // its tool tip.
    QCOMPARE(table->item(form.rowOfConnection(udpServer), FormConnect::ColStatus)->toolTip(),
             QString("Link lost (Connection refused), reconnecting"));
    auto *name = qobject_cast<QLineEdit *>(
        table->cellWidget(form.rowOfConnection(udpServer), FormConnect::ColFileName));
    QCOMPARE(name->toolTip(), name->text());
    QStringList faults = overlappingWidgets(&form);
    // Where the screen is too narrow for it the status gives way (shortened,
    // whole in its tool tip); every other text fits its column.
    const bool roomless = form.width() >= form.screen()->availableGeometry().width() - 20;
    for (const QString &cut : cutColumns(form.table())) {
        if (!roomless || !cut.contains(" in Status:")) faults << cut;
    }
    // The cells' own widgets: the kinds and the "Open" buttons.
    for (int row = 0; row < form.table()->rowCount(); ++row) {
        for (int column : { int(FormConnect::ColType), int(FormConnect::ColDone) }) {
            QWidget *cell = form.table()->cellWidget(row, column);
            if (cell->width() < cell->sizeHint().width())
                faults << QString("row %1 column %2: %3 < %4")
                              .arg(row)
                              .arg(column)
                              .arg(cell->width())
                              .arg(cell->sizeHint().width());
        }
    }
    for (QWidget *w : form.findChildren<QWidget *>()) {
        if (w->parentWidget() == &form && w->isVisible() && w->width() < w->sizeHint().width() &&
            !qobject_cast<QLineEdit *>(w) && !qobject_cast<QTableWidget *>(w))
            faults << widgetName(w);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
}

void TestLayout::toolWindowsFitTheScreen()
{
    // The E-code list is made 1200 x 600: on a smaller screen it shrinks to
    // the screen, and it can be narrowed to the smallest screen the program
    // is made for.
    MainWindow window;
    const QRect screen = window.screen()->availableGeometry();
    window.showView(ActErrorCode);
    MyWidgetList *list = window.errorCodeList();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    QVERIFY2(list->width() <= screen.width() && list->height() <= screen.height(),
             qPrintable(QString("%1 x %2 on %3 x %4")
                            .arg(list->width())
                            .arg(list->height())
                            .arg(screen.width())
                            .arg(screen.height())));
    QVERIFY(list->minimumSizeHint().width() <= 1000);
    QVERIFY(list->minimumSizeHint().height() <= 650);
    // Rows as high as their texts: none cut.
    QTableWidget *table = list->table();
    list->resize(900, 600);
    settleLayouts();
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 1; column < table->columnCount(); ++column) {
            const QString text = table->item(row, column)->text();
            const QRect needed =
                QFontMetrics(table->font())
                    .boundingRect(QRect(0, 0, table->columnWidth(column) - 8, 10000),
                                  Qt::TextWordWrap, text);
            QVERIFY2(table->rowHeight(row) >= needed.height(),
                     qPrintable(QString("row %1 column %2").arg(row).arg(column)));
        }
    }
    list->hide();
    window.close();
}

void TestLayout::statusBarMessageIsShortenedNotCut()
{
    MainWindow window;
    window.showNormal();
    window.setGeometry(QRect(0, 0, 1000, 650));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = qobject_cast<MessageStatusBar *>(window.statusBar());
    QVERIFY(bar);
    AppContext::instance()->selectedConn = -1;
    // The note of a view opened without a board fits beside the status row.
    window.action(ActSky)->trigger();
    settleLayouts();
    QVERIFY(bar->currentMessage().contains("Select CONN"));
    QCOMPARE(bar->shownMessage(), bar->currentMessage());
    window.action(ActSky)->trigger();
    // A longer one ends in "..." and is whole in the tool tip of its place.
    const QString longText = "BoardNumber " + QString(64, 'N') + " and more words after it";
    bar->showMessage(longText);
    QVERIFY(bar->shownMessage().endsWith(QChar(0x2026)));
    QVERIFY(bar->shownMessage().size() < longText.size());
    QHelpEvent tip(QEvent::ToolTip, bar->messageArea().center(),
                   bar->mapToGlobal(bar->messageArea().center()));
    QCoreApplication::sendEvent(bar, &tip);
    QTRY_COMPARE(QToolTip::text(), longText);
    window.close();
}

void TestLayout::messageBoxesFitTheirTitles()
{
    for (const QString &title :
         { QString("The parameter format is as follows"), QString("Warning"), QString() }) {
        std::unique_ptr<QMessageBox> box(UserPrompt::messageBox(QMessageBox::Information, nullptr,
                                                                title, "100", QMessageBox::Ok));
        const int titleWidth = QFontMetrics(box->font()).horizontalAdvance(title);
        QVERIFY2(box->sizeHint().width() > titleWidth + 80, qPrintable(title));
    }
}

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
