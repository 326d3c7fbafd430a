/*
 * The forms' way to the main window.
 */
#include "shell/ActionIds.h"

#include <QString>
#include <atomic>

namespace
{
// Atomic, so a worker can read the pointer while the GUI thread sets or clears it; it stays null
// until setMainActions runs.
std::atomic<MainActions *> g_actions{ nullptr };
} // namespace

MainActions *mainActions()
{
    return g_actions.load();
}

void setMainActions(MainActions *actions)
{
    g_actions.store(actions);
}

void uncheckMainAction(int id)
{
    // Each forwarding call loads the pointer once, so the value it tests is the same one it calls.
    if (MainActions *main = g_actions.load()) main->uncheckAction(id);
}

void showMainView(int id)
{
    if (MainActions *main = g_actions.load()) main->showView(id);
}

void selectMainErrorCodeRow(int row)
{
    if (MainActions *main = g_actions.load()) main->selectErrorCodeRow(row);
}

QString reserveMainPeer(int type)
{
    if (MainActions *main = g_actions.load()) return main->reservePeer(type);
    // E.g. type 3 with no main window registered gives "No connection 3 is open.".
    return QString("No connection %1 is open.").arg(type);
}

void releaseMainPeer(int type)
{
    if (MainActions *main = g_actions.load()) main->releasePeer(type);
}
