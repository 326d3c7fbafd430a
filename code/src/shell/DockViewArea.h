/*
 * The frame of a docked view: the view fills the dock and scrolls when the
 * dock is smaller than the view needs (the smallest window with every dock
 * open), instead of lying over its neighbours.
 */
#ifndef DOCKVIEWAREA_H
#define DOCKVIEWAREA_H

#include <QScrollArea>

class DockViewArea : public QScrollArea
{
public:
    /* Least width and height before the view scrolls. */
    static constexpr int kMinimum = 120;

    explicit DockViewArea(QWidget *view, QWidget *parent = nullptr);

    /* The view's own wish, so that the dock opens at the view's size where
     * the window has room for it. */
    QSize sizeHint() const override;
};

#endif
