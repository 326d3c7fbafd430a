/*
 * Keeps a tool window on its screen: a window made bigger than the screen
 * (the E-code list is wider than a small laptop's screen) shrinks to it and
 * is moved inside it, so that its title bar and its controls stay reachable.
 */
#ifndef WINDOWFIT_H
#define WINDOWFIT_H

class QWidget;

void keepOnScreen(QWidget *window);

#endif
