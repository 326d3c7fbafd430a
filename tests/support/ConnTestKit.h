/*
 * Helpers of the connection tests: a receiver for the bytes and text logs
 * that the workers pass on, a driver of the connection table's rows, the
 * replayed capture and free loopback ports.
 */
#ifndef CONNTESTKIT_H
#define CONNTESTKIT_H

#include "TestFiles.h"
#include "connect/ConnShared.h"
#include "shell/AppMetaTypes.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class FormConnect;
class QCheckBox;

/* What the main window would receive. */
class DataSink : public QObject
{
    Q_OBJECT
public:
    struct Sol {
        int type;
        int id;
        int status;
    };
    QMap<int, QByteArray> bytes; /* by connection number */
    QList<Sol> sols;
    QList<QStringList> reports; /* "#TIMER" reports seen through onRet */
    bool countOnly = false;     /* long runs: keep counts only */
    qint64 byteCount = 0;
    qint64 solTotal = 0;

    /* Takes what the table's workers pass on and sends through it, as the
     * main window does. */
    void attachTo(FormConnect &form);

    int solCount(int type, int id) const;
    int lastStatus(int type) const; /* status of the last state record (-1 id), -1 when none */
    /* The sink is also a command source, as the main window is. */
signals:
    void sigSendData(QByteArray str, int type);

public slots:
    void onReceiveData(QByteArray data, int type);
    void onSolSta(int type, int t, sol_t sol);
    void onRet(ConnReport sta, int type);
};

class TableDriver
{
public:
    explicit TableDriver(FormConnect *form) : m_form(form) {}

    /* Adds a row of the kind (index in kConnectionTypes) with its inputs;
     * returns the row's connection number. */
    int addRow(int kind, const QString &p1, const QString &p2);
    void setInputs(int n, const QString &p1, const QString &p2);
    void press(int n);
    QString doneText(int n) const;
    QString item(int n, int column) const;
    QCheckBox *captureBox(int n) const;
    bool captureEnabled(int n) const;
    QString fileName(int n) const;

private:
    FormConnect *m_form;
};

/* The replayed capture: a real OEM7 binary recording followed by BESTPOSA
 * text logs. */
QByteArray replayCapture(int bestposLines = 60);
/* A free TCP (or UDP) port on 127.0.0.1. */
quint16 freeTcpPort();
quint16 freeUdpPort();
/* The capture file of that name below dir (searched through the run
 * folders). Empty when there is none, and also when there are several: which
 * of them a search meets first depends on the directory's order, so a test
 * that shares its folder fails every time instead of now and then. */
QString findCapture(const QString &dir, const QString &fileName);
/* A capture folder below root for the running test function and data row
 * alone, emptied of what an earlier run of them left: searching it finds no
 * other test's capture of the same name. */
QString testCaptureFolder(const QString &root);

#endif
