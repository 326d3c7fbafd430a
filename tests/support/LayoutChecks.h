/*
 * Layout checks of a window by widget geometry, after its layouts settled:
 * visible siblings that overlap, children cut by their parent's edge, and
 * captions, buttons and boxes smaller than the text they show (in width or
 * in height).
 */
#ifndef LAYOUTCHECKS_H
#define LAYOUTCHECKS_H

#include <QSize>
#include <QStringList>

class QWidget;

/* Takes the posted layout requests, one round per level of nesting. */
void settleLayouts();
/* "Class 'name'" of a widget, for fault lines. */
QString widgetName(const QWidget *w);
/* Visible siblings that overlap, and children that stick out of their
 * parent (the viewport of a scroll area aside). */
QStringList overlappingWidgets(QWidget *top);
/* Visible labels, buttons and combo boxes narrower or lower than their
 * text needs. */
QStringList cutWidgetTexts(QWidget *top);
/* Scroll areas below the top widget that need to scroll to show their
 * contents. */
QStringList scrolledAreas(QWidget *top);

/* Shows a main window normal, filling a screen of this size; false when it
 * never appears. */
bool showAtScreenSize(QWidget &window, const QSize &size);

/* Room a window has on a screen of this size, below a title bar. */
QSize windowRoom(const QSize &screen);

/* Shows a tool window sized into the room of the screen and returns what is
 * wrong with it: a size beyond the room, overlapping or cut widgets, cut
 * texts and (with scrollsAreFaults) scrolled areas, on every page of its tab
 * widgets. */
QStringList shownWindowFaults(QWidget *w, const QSize &screen, bool scrollsAreFaults);

#endif
