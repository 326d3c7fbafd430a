/*
 * The scrolled frame of a docked view.
 */
#include "shell/DockViewArea.h"

#include <QFrame>

DockViewArea::DockViewArea(QWidget *view, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setMinimumSize(kMinimum, kMinimum);
    setWidget(view);
}

QSize DockViewArea::sizeHint() const
{
    const QWidget *view = widget();
    if (view == nullptr) return QScrollArea::sizeHint();
    // The largest of the view's hint, minimum hint and minimum size in each direction: hint
    // 300x200 with minimum 400x100 gives 400x200.
    return view->sizeHint().expandedTo(view->minimumSizeHint()).expandedTo(view->minimumSize());
}
