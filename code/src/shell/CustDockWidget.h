/*
 * A dock that switches its view's receiver logs off when it is closed with
 * its own title-bar button.
 */
#ifndef CUSTDOCKWIDGET_H
#define CUSTDOCKWIDGET_H

#include <QDockWidget>

class ICall;

class CustDockWidget : public QDockWidget
{
public:
    CustDockWidget(QString title, ICall *owner, QWidget *parent = nullptr);

    ICall *owner = nullptr;
    int dockId = 0;

protected:
    void closeEvent(QCloseEvent *event) override;
};

#endif
