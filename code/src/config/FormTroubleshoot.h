/*
 * "Troubleshoot": compares, signal by signal, the C/N0 that the board
 * reports for its main antenna with the one it reports for its secondary
 * antenna (RANGECMP and RANGECMP_1), as running statistics in one table. The
 * main window hands it every decoded RANGECMP (log 140) while it is visible.
 */
#ifndef FORMTROUBLESHOOT_H
#define FORMTROUBLESHOOT_H

#include "config/RangeCmpStats.h"

#include <QWidget>

class ICall;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TimedSender;

class FormTroubleshoot : public QWidget
{
    Q_OBJECT
public:
    FormTroubleshoot(ICall *call, QWidget *parent = nullptr);
    ~FormTroubleshoot() override;

    /* One decoded compressed range log: antenna 0 main, else secondary. */
    void updateRangeCmp(int antenna, const obs_t *obs);
    const RangeCmp::Map &statistics() const { return m_map; }

public slots:
    void on_pushButton_reset_clicked();
    void on_pushButton_outrangecmpb_clicked();
    void on_pushButton_unlograngecmp_clicked();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildTable();
    void sendSequence(const QStringList &commands);

    ICall *m_call;
    RangeCmp::Map m_map;
    QTableWidget *tableWidget = nullptr;
    QTabWidget *tabWidget = nullptr;
    TimedSender *m_sender = nullptr;
};

#endif
