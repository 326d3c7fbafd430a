/*
 * The views' receiver log commands and the router from decoded log ids to
 * the views: every log a view switches on is switched off again by its
 * group, shared logs stay on while the other view is visible, and decoded
 * logs reach only visible views, in the order of their routes.
 */
#include "shell/ViewLogCommands.h"

#include <QSet>
#include <QWidget>
#include <QtTest>

using namespace ViewLogCommands;

class TestViewLogCommands : public QObject
{
    Q_OBJECT
private slots:
    void everyLogSwitchedOnIsSwitchedOffByItsGroup();
    void sharedLogsStayOnWhileTheOtherViewIsVisible_data();
    void sharedLogsStayOnWhileTheOtherViewIsVisible();
    void commandNames();
    void routerCallsOnlyVisibleViewsInOrder();
};

void TestViewLogCommands::everyLogSwitchedOnIsSwitchedOffByItsGroup()
{
    QSet<int> views;
    for (const Entry &entry : table()) {
        QVERIFY2(!views.contains(entry.view), "one row per view");
        views.insert(entry.view);

        QStringList on = entry.on;
        if (entry.view == ViewCnr) {
            for (int source = 0; source < 3; ++source) on += cnrSourceCommands(source);
        }
        QSet<QString> off;
        for (const Unlog &unlog : entry.off) {
            const QString command = QString::fromLatin1(unlog.command);
            // The board's own status logs are written in capitals.
            QVERIFY2(command.toLower().startsWith("unlog ") && command.endsWith("\r\n"),
                     unlog.command);
            off.insert(logName(command));
        }
        for (const QString &command : on) {
            QVERIFY2(command.endsWith("\r\n"), qPrintable(command));
            if (!command.toLower().startsWith("log ")) continue; // unlogs of the source switch
            QVERIFY2(off.contains(logName(command)),
                     qPrintable(QString("view %1 never switches off %2")
                                    .arg(entry.view)
                                    .arg(logName(command))));
        }
        // With every other view hidden, the whole group goes out.
        const QStringList expected = offSlots(entry.view, [](int) { return false; });
        QCOMPARE(expected.size(), entry.off.size());
    }
    // The docked views are switched off by the main window, by their dock id.
    for (int view : { ViewCnr, ViewSky, ViewPlot }) QVERIFY(views.contains(view));
}

void TestViewLogCommands::sharedLogsStayOnWhileTheOtherViewIsVisible_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("visibleView");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("sky, plot hidden")
        << int(ViewSky) << -1
        << QStringList{ "unlog satvis2b\r\n", "unlog heading2b\r\n", "unlog bestposb\r\n" };
    // The kept command is last: no slot, no wait after the others.
    QTest::newRow("sky, plot visible")
        << int(ViewSky) << int(ViewPlot)
        << QStringList{ "unlog satvis2b\r\n", "unlog heading2b\r\n" };
    // The kept command is first: its slot stays, so the next one still
    // leaves one gap later.
    QTest::newRow("plot, sky visible")
        << int(ViewPlot) << int(ViewSky)
        << QStringList{ QString(), "unlog bestgnssposb\r\n", "unlog inspvasb\r\n" };
    QTest::newRow("C/N0, sky visible")
        << int(ViewCnr) << int(ViewSky)
        << QStringList{ "unlog trackstatb\r\n", "unlog trackstatb_1\r\n",
                        "unlog trackstatb_2\r\n" };
    QTest::newRow("a view without commands") << int(ViewCount) << -1 << QStringList{};
}

void TestViewLogCommands::sharedLogsStayOnWhileTheOtherViewIsVisible()
{
    QFETCH(int, view);
    QFETCH(int, visibleView);
    QFETCH(QStringList, expected);
    QCOMPARE(offSlots(view, [visibleView](int v) { return v == visibleView; }), expected);
}

void TestViewLogCommands::commandNames()
{
    QCOMPARE(logName("log satvis2b ontime 10\r\n"), QString("satvis2b"));
    QCOMPARE(logName("UNLOG  BestPosB\r\n"), QString("bestposb"));
    QCOMPARE(logName("saveconfig\r\n"), QString());
    QCOMPARE(logName(QString()), QString());
    QCOMPARE(cnrSourceCommands(-1), QStringList());
    QCOMPARE(onCommands(ViewSky).size(), 3);
    QCOMPARE(onCommands(ViewPlot), QStringList()); // the plot tool logs for itself
}

void TestViewLogCommands::routerCallsOnlyVisibleViewsInOrder()
{
    QWidget sky;
    QWidget plot;
    LogRouter router;
    QStringList calls;
    QVERIFY(!router.anyVisible());
    router.setViewWidget(ViewSky, &sky);
    router.setViewWidget(ViewPlot, &plot);
    router.addRoute(42, ViewSky, [&] { calls << "sky 42"; });
    router.addRoute(42, ViewPlot, [&] { calls << "plot 42"; });
    router.addRoute(971, ViewSky, [&] {
        calls << "sky 971";
        // A view may register more routes while it takes a log.
        router.addRoute(971, ViewSky, [&] { calls << "late"; });
    });

    QCOMPARE(router.route(42), 0); // nothing visible
    QVERIFY(!router.anyVisible());

    sky.show();
    plot.show();
    QVERIFY(router.anyVisible());
    QCOMPARE(router.route(42), 2);
    QCOMPARE(calls, (QStringList{ "sky 42", "plot 42" }));

    calls.clear();
    sky.hide();
    QCOMPARE(router.route(42), 1);
    QCOMPARE(router.route(971), 0);
    QCOMPARE(router.route(0), 0);
    QCOMPARE(router.route(-1), 0);
    QCOMPARE(calls, QStringList{ "plot 42" });

    calls.clear();
    sky.show();
    QCOMPARE(router.route(971), 1);
    QCOMPARE(router.route(971), 2);
    QCOMPARE(calls, (QStringList{ "sky 971", "sky 971", "late" }));
    QVERIFY(!router.isVisible(ViewImu)); // no widget registered
}

QTEST_MAIN(TestViewLogCommands)
#include "test_view_log_commands.moc"
