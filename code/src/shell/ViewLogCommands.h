/*
 * The receiver logs of the views and the road of decoded logs to them.
 *
 * ViewLogCommands is the one table of the commands each view sends to the
 * selected connection: the logs it switches on when it is shown and the
 * unlog commands that switch them off again when it is hidden (for the three
 * docked views, the stopLogs group of the same number). A log that two views
 * use is switched off only while the other view is not visible.
 *
 * LogRouter is the one router from a decoded binary log id to the views that
 * take it: a view registers the widget whose visibility counts and, per log
 * id, what it does with the records the decoder filled. Only visible views
 * are called, in the order of their routes.
 *
 * A new view adds its row to the table (ViewLogCommands.cpp) and its routes
 * where the main window builds it.
 */
#ifndef VIEWLOGCOMMANDS_H
#define VIEWLOGCOMMANDS_H

#include "shell/ActionIds.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

/* The views that use decoded logs. The docked views carry their dock id,
 * which is also their stopLogs group. */
enum ViewId {
    ViewCnr = DockCnr,
    ViewSky = DockSky,
    ViewPlot = DockPlot,
    ViewImu = 3,
    ViewBoardConfig = 4,
    ViewTroubleshoot = 5,
    ViewCount
};

namespace ViewLogCommands
{

/* Commands of one sequence leave this far apart. */
constexpr int kCommandGapMs = 100;

/* One unlog command; keptBy names a view that still needs the log while it
 * is visible (-1: none). */
struct Unlog {
    const char *command;
    int keptBy;
};

struct Entry {
    int view;
    /* The main window sends the off commands (stopLogs); otherwise the view
     * sends them itself when it hides. */
    bool offByMainWindow;
    QStringList on;
    QList<Unlog> off;
};

/* The whole table, one entry per view that sends commands. */
const QList<Entry> &table();

/* What the view sends when it is shown, in order, kCommandGapMs apart. */
QStringList onCommands(int view);

/* The view's unlog sequence as slots kCommandGapMs apart: a command whose log
 * a visible view still needs is an empty slot, which keeps its wait when a
 * command follows it; empty slots at the end are dropped. Nothing for a view
 * without unlog commands. */
QStringList offSlots(int view, const std::function<bool(int view)> &visible);

/* The C/N0 source switch: unlog the two other TRACKSTAT logs, then log the
 * chosen one (0 rover main antenna, 1 rover secondary antenna, 2 base).
 * Empty for another source. */
QStringList cnrSourceCommands(int source);

/* The log a command names: "log satvis2b ontime 10\r\n" and
 * "unlog satvis2b\r\n" both name "satvis2b" (lower case); empty for text
 * that is neither. */
QString logName(const QString &command);

} // namespace ViewLogCommands

class LogRouter
{
public:
    /* The widget whose visibility tells whether the view is shown (the dock
     * of a docked view). */
    void setViewWidget(int view, QWidget *widget);
    /* The view takes decoded logs of this id: take() reads the records the
     * decoder filled. Routes of one id run in the order they were added. */
    void addRoute(int logId, int view, std::function<void()> take);

    bool isVisible(int view) const;
    /* True while any registered view is visible: only then are received
     * bytes decoded at all. */
    bool anyVisible() const;
    /* Calls the routes of the id whose views are visible now; returns how
     * many were called. */
    int route(int logId) const;

private:
    struct Route {
        int view;
        std::function<void()> take;
    };
    QHash<int, QPointer<QWidget>> m_views;
    QHash<int, QList<Route>> m_routes;
};

#endif
