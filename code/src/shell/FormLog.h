/*
 * The log window: shows the lines of the application log, lets the operator
 * choose the level filter and switch the file output off. Lines arrive from
 * any thread through a locked queue, which a 10 ms timer of the GUI thread
 * drains: the view takes the lines in batches, and no thread but the GUI
 * thread touches a widget. The timer runs only while lines wait: the first
 * line into an empty queue starts it, a tick that leaves the queue empty
 * stops it, so nothing wakes the program while nothing is logged.
 */
#ifndef FORMLOG_H
#define FORMLOG_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTextBrowser;

class FormLog : public QWidget
{
    Q_OBJECT
public:
    explicit FormLog(QWidget *parent = nullptr);
    ~FormLog() override;

    /* Any thread: queues one line for the view. */
    void appendLine(QByteArray line);

    /* "Save to file" and the log's file output together. */
    void setSaveToFile(bool on);
    bool saveToFile() const;

    QTextBrowser *textBrowser() const { return m_textBrowser; }
    /* Id of the timer that drains the queue; 0 while nothing waits. */
    int drainTimerId() const { return m_drainTimerId; }

public slots:
    void on_pushButton_clear_clicked();
    void on_comboBox_currentIndexChanged(int index);
    void on_checkBox_save2file_clicked(bool checked);

protected:
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QTextBrowser *m_textBrowser = nullptr;
    QLabel *m_labelBuffSize = nullptr;
    QComboBox *m_comboBox = nullptr;
    QCheckBox *m_saveToFile = nullptr;
    /* GUI thread: starts the drain timer unless it runs. */
    void startDrain();
    /* GUI thread: shows every queued line. */
    void drainQueue();

    QMutex queueMutex;
    QList<QByteArray> lineQueue;
    bool drainStarting = false; /* under queueMutex: the timer runs or is asked for */
    int m_drainTimerId = 0;
};

#endif
