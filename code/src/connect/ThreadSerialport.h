/*
 * Holder of one serial connection: owns the thread in which its MyQSerialPort
 * worker lives. Deleting the holder ends the thread and waits for it; the
 * worker is destroyed in its own thread as the thread finishes.
 */
#ifndef THREADSERIALPORT_H
#define THREADSERIALPORT_H

#include <QObject>
#include <QThread>

class MyQSerialPort;

class ThreadSerialport : public QObject
{
    Q_OBJECT
public:
    explicit ThreadSerialport(int type, QObject *parent = nullptr);
    ~ThreadSerialport() override;

    MyQSerialPort *worker() const { return m_worker; }

private:
    QThread m_thread;
    MyQSerialPort *m_worker;
};

#endif
