/*
 * A dock that switches its view's receiver logs off when it is closed with
 * its own title-bar button, and tells its owner of the close.
 */
#ifndef CUSTDOCKWIDGET_H
#define CUSTDOCKWIDGET_H

#include <QDockWidget>

#include <functional>

class ICall;

class CustDockWidget : public QDockWidget
{
public:
    CustDockWidget(QString title, ICall *owner, QWidget *parent = nullptr);

    ICall *owner = nullptr;
    int dockId = 0;
    /* Runs when the user closes the dock: closing only hides it, so a view
     * that keeps state over the program's runs stores it here. */
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override;
};

#endif
