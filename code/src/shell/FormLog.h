/*
 * The log window: shows the lines of the application log, lets the operator
 * choose the level filter and switch the file output off. Lines arrive from
 * any thread through a locked queue; the first line into an empty queue asks
 * the GUI thread to drain it, so the view takes lines in batches and nothing
 * runs while nothing is logged.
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

public slots:
    void on_pushButton_clear_clicked();
    void on_comboBox_currentIndexChanged(int index);
    void on_checkBox_save2file_clicked(bool checked);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QTextBrowser *m_textBrowser = nullptr;
    QLabel *m_labelBuffSize = nullptr;
    QComboBox *m_comboBox = nullptr;
    QCheckBox *m_saveToFile = nullptr;
    /* GUI thread: shows every queued line at once. */
    void drainQueue();

    QMutex queueMutex;
    QList<QByteArray> lineQueue;
    bool drainPosted = false; /* under queueMutex */
};

#endif
