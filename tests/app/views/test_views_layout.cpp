/*
 * The monitoring views on the smallest window the program is made for
 * (1000 x 650) and on a larger screen (1600 x 1000): the status row shows
 * its longest texts whole (or, where the bar has no room, cut with an
 * ellipsis and whole in the tool tip), the docked sky view shows its whole
 * plot without scrolling, with its texts beside it or, in a narrow dock,
 * below it, and the IMU and protocol windows fit with nothing
 * covered or cut.
 */
#include "LayoutChecks.h"
#include "ScratchApp.h"

#include "shell/ActionIds.h"
#include "shell/CustDockWidget.h"
#include "shell/MainWindow.h"
#include "views/FormIMU.h"
#include "views/FormPtlParse.h"
#include "views/FormSky.h"
#include "views/FormStatus.h"

#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

namespace
{

// The longest names the row can show.
constexpr int kDopplerVelocity = 8;        // position type DOPPLER_VELOCITY
constexpr int kDeterminingOrientation = 8; // INS status DETERMINING_ORIENTATION


} // namespace

class TestViewsLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statusRowShowsItsTexts_data();
    void statusRowShowsItsTexts();
    void dockedSkyShowsTheWholePlot_data();
    void dockedSkyShowsTheWholePlot();
    void windowsFitTheScreen_data();
    void windowsFitTheScreen();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestViewsLayout::initTestCase()
{
    startScratch(scratch, translator);
}

void TestViewsLayout::statusRowShowsItsTexts_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("values"); // position, heading, INS position, INS status
    QTest::addColumn<int>("messageWidth");
    QTest::addColumn<QString>("shown");         // "whole", "cut" or "either"
    const QList<int> usual = { 34, 34, 55, 7 }; // NARROW_FLOAT ... INS_ALIGNMENT_COMPLETE
    const QList<int> longest = { kDopplerVelocity, kDopplerVelocity, kDopplerVelocity,
                                 kDeterminingOrientation };
    QTest::newRow("1000 x 650, usual texts") << QSize(1000, 650) << usual << 0 << "whole";
    // The four longest names together may need an ellipsis on the smallest
    // window with a large font.
    QTest::newRow("1000 x 650, longest texts") << QSize(1000, 650) << longest << 0 << "either";
    QTest::newRow("1600 x 1000, longest texts") << QSize(1600, 1000) << longest << 0 << "whole";
    // Another widget of the bar leaves the row less room than its texts want.
    QTest::newRow("row squeezed") << QSize(1000, 650) << usual << 600 << "cut";
}

void TestViewsLayout::statusRowShowsItsTexts()
{
    QFETCH(QSize, size);
    QFETCH(QList<int>, values);
    QFETCH(int, messageWidth);
    QFETCH(QString, shown);
    MainWindow window;
    QVERIFY(showAtScreenSize(window, size));
    if (messageWidth > 0) {
        auto *squeeze = new QLabel(&window);
        squeeze->setMinimumWidth(messageWidth);
        window.statusBar()->addPermanentWidget(squeeze);
    }
    FormStatus *status = window.formStatus();
    status->onRtkSta(2, 42, values[0], 0);
    status->onRtkSta(2, 971, values[1], 0);
    status->onRtkSta(2, 1465, values[2], values[3]);
    // The row is updated at every second tick.
    status->onTimeout();
    status->onTimeout();
    settleLayouts();
    const QStringList texts = { postypename(values[0]), postypename(values[1]),
                                insstatname(values[3]), postypename(values[2]) };
    const char *const names[4] = { "label_7", "label_8", "label_9", "label_10" };
    int cut = 0;
    for (int i = 0; i < 4; ++i) {
        auto *label = status->findChild<QLabel *>(names[i]);
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), texts[i]);
        // The room the text is drawn in (a label's margin lies inside its
        // contents rectangle). Never cut above or below: the underscores
        // stay in sight.
        const int m = label->margin();
        const QRect room = label->contentsRect().adjusted(m, m, -m, -m);
        QVERIFY2(room.height() >= label->fontMetrics().height(),
                 qPrintable(QString("%1: %2 < %3")
                                .arg(names[i])
                                .arg(room.height())
                                .arg(label->fontMetrics().height())));
        // Whole in the tool tip, and whole on the bar where there is room.
        QVERIFY2(label->toolTip().endsWith(": " + texts[i]), qPrintable(label->toolTip()));
        if (room.width() < label->fontMetrics().horizontalAdvance(texts[i])) ++cut;
    }
    if (shown == "whole") QCOMPARE(cut, 0);
    if (shown == "cut") QVERIFY(cut > 0);
    // The lamps and the run time keep their place in the bar either way.
    QVERIFY(window.statusBar()->rect().contains(status->geometry()));
    window.close();
}

void TestViewsLayout::dockedSkyShowsTheWholePlot_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("docks");  /* opened in this order */
    QTest::addColumn<int>("skyWidth");   /* the sky dock dragged to this width; 0: as given */
    QTest::addColumn<bool>("beside");    /* the texts stand beside the plot */
    for (const QSize size : { QSize(1000, 650), QSize(1600, 1000) }) {
        const QString at = QString(" at %1 x %2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable("sky, cnr" + at)) << size << "sky,cnr" << 0 << true;
        QTest::newRow(qPrintable("sky, cnr, plot" + at))
            << size << "sky,cnr,plot" << 0 << (size.width() > 1000);
        QTest::newRow(qPrintable("plot, cnr, sky" + at))
            << size << "plot,cnr,sky" << 0 << (size.width() > 1000);
        // A sky dock narrowed beside the other two: the texts go below.
        QTest::newRow(qPrintable("sky narrowed beside cnr and plot" + at))
            << size << "sky,cnr,plot" << 260 << false;
    }
}

void TestViewsLayout::dockedSkyShowsTheWholePlot()
{
    QFETCH(QSize, size);
    QFETCH(QString, docks);
    QFETCH(int, skyWidth);
    QFETCH(bool, beside);
    MainWindow window;
    QVERIFY(showAtScreenSize(window, size));
    for (const QString &dock : docks.split(','))
        window.action(dock == "sky" ? ActSky : dock == "cnr" ? ActCnr : ActPlot)->trigger();
    if (skyWidth > 0)
        window.resizeDocks({ window.dock(DockSky) }, { skyWidth }, Qt::Horizontal);
    QTest::qWait(50);
    settleLayouts();
    FormSky *sky = window.formSky();
    QVERIFY(sky->isVisible());
    // The longest texts the column shows: a south-western position in every
    // coordinate format, a date and the longest type names.
    sol_t sol = {};
    const double geo[3] = { -33.8567844 * VZ_D2R, -151.2152967 * VZ_D2R, -12.345 };
    geotoxyz(geo, sol.pos);
    sol.time = gpsweektoetime(2300, 432000.0);
    sol.status = 50;
    sky->updateSolInfo(sol);
    sol_t heading = {};
    heading.attitude[0] = 1234.567891;
    heading.attitude[1] = -89.123456;
    heading.attitude[2] = 359.999999;
    heading.status = 56;
    sky->updateHeading(heading);
    auto *area = qobject_cast<QScrollArea *>(sky->parentWidget()->parentWidget());
    QVERIFY(area != nullptr);
    auto *side = sky->findChild<QScrollArea *>("scrollArea_side");
    QVERIFY(side != nullptr);
    auto *plot = sky->findChild<QLabel *>("label_sky");
    for (int mode = 0; mode < 3; ++mode) {
        settleLayouts();
        const QString at = QString("format %1").arg(mode);
        QCOMPARE(sky->textsBelowPlot(), !beside);
        // The dock does not scroll: the plot is whole in sight (its texts,
        // "GDOP" in the corner among them, are drawn inside it).
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(plot->visibleRegion().boundingRect(), plot->rect());
        QCOMPARE(plot->pixmap(Qt::ReturnByValue).size(), plot->size());
        // The texts are as wide as they need; in a low dock they scroll
        // upwards on their own, each then whole in sight.
        QCOMPARE(side->horizontalScrollBar()->maximum(), 0);
        QVERIFY(side->widget()->width() >= side->widget()->minimumSizeHint().width());
        for (const char *name : { "checkBox_bds", "checkBox_irn", "label_utc", "pushButton_change",
                                  "label_9", "label_6", "label_7", "label_8", "label_12",
                                  "label_15", "label_21" }) {
            auto *w = sky->findChild<QWidget *>(name);
            QVERIFY(w != nullptr);
            side->ensureWidgetVisible(w, 0, 0);
            QVERIFY2(w->visibleRegion().boundingRect() == w->rect(), qPrintable(at + name));
        }
        side->verticalScrollBar()->setValue(0);
        QStringList faults = cutWidgetTexts(sky) + overlappingWidgets(sky);
        QVERIFY2(faults.isEmpty(), qPrintable(at + ": " + faults.join("\n")));
        sky->on_pushButton_change_clicked();
    }
    window.close();
}

void TestViewsLayout::windowsFitTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("action");
    for (const QSize screen : { QSize(1000, 650), QSize(1600, 1000) }) {
        const QString at = QString(" at %1 x %2").arg(screen.width()).arg(screen.height());
        QTest::newRow(qPrintable("IMU" + at)) << screen << int(ActImu);
        QTest::newRow(qPrintable("Protocol Parse" + at)) << screen << int(ActProtocolParse);
    }
}

void TestViewsLayout::windowsFitTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, action);
    MainWindow window;
    QVERIFY(showAtScreenSize(window, screen));
    QWidget *w = action == ActImu ? static_cast<QWidget *>(window.formImu())
                                  : static_cast<QWidget *>(window.formPtlParse());
    const QStringList faults = shownWindowFaults(w, screen, false);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    w->hide();
    window.close();
}

QTEST_MAIN(TestViewsLayout)
#include "test_views_layout.moc"
