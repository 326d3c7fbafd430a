/*
 * On a close of the dock, calls the owner's stopLogs with dockId, then onClose, and lets the close
 * go through.
 */
#include "shell/CustDockWidget.h"

#include "shell/ICall.h"

#include <QCloseEvent>

CustDockWidget::CustDockWidget(QString title, ICall *owner, QWidget *parent)
    : QDockWidget(title, parent), owner(owner)
{
}

void CustDockWidget::closeEvent(QCloseEvent *event)
{
    if (owner) owner->stopLogs(dockId);
    if (onClose) onClose();
    event->accept();
}
