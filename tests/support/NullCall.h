/*
 * A caller for windows under test that need one but whose messages, log
 * stops and sent data the test does not look at.
 */
#ifndef NULLCALL_H
#define NULLCALL_H

#include "shell/ICall.h"

class NullCall : public ICall
{
public:
    void stopLogs(int) override {}
    void showMessage(QString, QString) override {}
    void sigSendData(QByteArray, int) override {}
};

#endif
