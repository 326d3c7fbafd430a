/*
 * The views' receiver log commands and the decoded-log router.
 */
#include "shell/ViewLogCommands.h"

namespace ViewLogCommands
{

namespace
{

const char *const kTrackStat[] = { "trackstatb", "trackstatb_1", "trackstatb_2" };

QList<Entry> buildTable()
{
    return {
        // The C/N0 bars log one TRACKSTAT at a time; which one is the
        // view's source choice (cnrSourceCommands). Shown, it starts with
        // the rover's main antenna.
        { ViewCnr,
          true,
          { "log trackstatb ontime 1\r\n" },
          { { "unlog trackstatb\r\n", -1 },
            { "unlog trackstatb_1\r\n", -1 },
            { "unlog trackstatb_2\r\n", -1 } } },
        { ViewSky,
          true,
          { "log satvis2b ontime 10\r\n", "log bestposb ontime 1\r\n",
            "log heading2b ontime 1\r\n" },
          { { "unlog satvis2b\r\n", -1 },
            { "unlog heading2b\r\n", -1 },
            { "unlog bestposb\r\n", ViewPlot } } },
        // The plot tool switches its logs on itself; the main window
        // switches them off when its dock closes.
        { ViewPlot,
          true,
          {},
          { { "unlog bestposb\r\n", ViewSky },
            { "unlog bestgnssposb\r\n", -1 },
            { "unlog inspvasb\r\n", -1 } } },
        // The IMU window switches its log off itself when it hides.
        { ViewImu, false, { "log corrimudatab onnew\r\n" }, { { "unlog corrimudatab\r\n", -1 } } },
        // The board's status and check logs, switched by the board
        // configuration form's "Read status" and "Stop" buttons; they stay on
        // while the form is hidden, for the status page.
        { ViewBoardConfig,
          false,
          { "LOG ZKCHECKA ONTIME 5\r\n", "LOG INSSELFCHECKA ONTIME 5\r\n",
            "LOG ZKSTATUSA ONTIME 5\r\n" },
          { { "UNLOG ZKCHECKA\r\n", -1 },
            { "UNLOG INSSELFCHECKA\r\n", -1 },
            { "UNLOG ZKSTATUSA\r\n", -1 } } },
        // Both antennas' compressed range logs, switched by the
        // trouble-shooting view's "Output" and "Unlog" buttons.
        { ViewTroubleshoot,
          false,
          { "log rangecmpb ontime 1\r\n", "log rangecmpb_1 ontime 1\r\n" },
          { { "unlog rangecmpb\r\n", -1 }, { "unlog rangecmpb_1\r\n", -1 } } },
    };
}

const Entry *entryOf(int view)
{
    for (const Entry &entry : table()) {
        if (entry.view == view) return &entry;
    }
    return nullptr;
}

} // namespace

const QList<Entry> &table()
{
    static const QList<Entry> entries = buildTable();
    return entries;
}

QStringList onCommands(int view)
{
    const Entry *entry = entryOf(view);
    return entry ? entry->on : QStringList();
}

QStringList offSlots(int view, const std::function<bool(int)> &visible)
{
    QStringList sequence;
    const Entry *entry = entryOf(view);
    if (entry == nullptr) return sequence;
    for (const Unlog &unlog : entry->off) {
        const bool kept = unlog.keptBy >= 0 && visible && visible(unlog.keptBy);
        sequence << (kept ? QString() : QString::fromLatin1(unlog.command));
    }
    while (!sequence.isEmpty() && sequence.last().isEmpty()) sequence.removeLast();
    return sequence;
}

QStringList cnrSourceCommands(int source)
{
    if (source < 0 || source > 2) return {};
    QStringList commands;
    for (int i = 0; i < 3; ++i) {
        if (i != source) commands << QString("unlog %1\r\n").arg(kTrackStat[i]);
    }
    commands << QString("log %1 ontime 1\r\n").arg(kTrackStat[source]);
    return commands;
}

QString logName(const QString &command)
{
    const QStringList words = command.simplified().toLower().split(' ');
    if (words.size() < 2 || (words.at(0) != "log" && words.at(0) != "unlog")) return QString();
    return words.at(1);
}

} // namespace ViewLogCommands

void LogRouter::setViewWidget(int view, QWidget *widget)
{
    m_views.insert(view, widget);
}

void LogRouter::addRoute(int logId, int view, std::function<void()> take)
{
    m_routes[logId].append({ view, std::move(take) });
}

bool LogRouter::isVisible(int view) const
{
    const QPointer<QWidget> widget = m_views.value(view);
    return widget && widget->isVisible();
}

bool LogRouter::anyVisible() const
{
    for (auto it = m_views.constBegin(); it != m_views.constEnd(); ++it) {
        if (it.value() && it.value()->isVisible()) return true;
    }
    return false;
}

int LogRouter::route(int logId) const
{
    const auto it = m_routes.constFind(logId);
    if (it == m_routes.constEnd()) return 0;
    // A copy: a view may add routes while it takes a log.
    const QList<Route> routes = it.value();
    int called = 0;
    for (const Route &r : routes) {
        if (!isVisible(r.view)) continue;
        r.take();
        ++called;
    }
    return called;
}
