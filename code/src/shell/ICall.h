/*
 * What the forms may ask of the main window: stop the logs of a view group,
 * show a message in the E-code message window, send bytes to a connection
 * (-1: every connection).
 */
#ifndef ICALL_H
#define ICALL_H

#include <QByteArray>
#include <QObject>
#include <QString>

class ICall
{
public:
    virtual ~ICall() = default;
    virtual void stopLogs(int group) = 0;
    virtual void showMessage(QString title, QString text) = 0;
    virtual void sigSendData(QByteArray str, int type) = 0;
};

#define ICall_iid "ICall"
Q_DECLARE_INTERFACE(ICall, ICall_iid)

#endif
