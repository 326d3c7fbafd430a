/*
 * Tool windows kept on their screen.
 */
#include "shell/WindowFit.h"

#include <QScreen>
#include <QWidget>

void keepOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    // The window manager's frame (title bar, borders) counts: move() places
    // the frame, resize() the contents.
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(window->size().boundedTo(available.size() - frame));
    QRect place = window->frameGeometry();
    if (available.contains(place)) return;
    place.moveRight(qMin(place.right(), available.right()));
    place.moveBottom(qMin(place.bottom(), available.bottom()));
    place.moveLeft(qMax(place.left(), available.left()));
    place.moveTop(qMax(place.top(), available.top()));
    window->move(place.topLeft());
}
