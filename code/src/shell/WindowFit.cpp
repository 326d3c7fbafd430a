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
    window->resize(window->size().boundedTo(available.size()));
    QRect place = window->geometry();
    if (available.contains(place)) return;
    place.moveRight(qMin(place.right(), available.right()));
    place.moveBottom(qMin(place.bottom(), available.bottom()));
    place.moveLeft(qMax(place.left(), available.left()));
    place.moveTop(qMax(place.top(), available.top()));
    window->move(place.topLeft());
}
