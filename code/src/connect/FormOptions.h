/*
 * Timed sending ("Options (send all)"): a list of lines goes to every
 * connection, one line per interval, once or in a loop.
 */
#ifndef FORMOPTIONS_H
#define FORMOPTIONS_H

#include <QStringList>
#include <QTimer>
#include <QWidget>

class ICall;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class FormOptions : public QWidget
{
    Q_OBJECT
public:
    FormOptions(ICall *icall, QWidget *parent = nullptr);
    ~FormOptions() override;

    /* True while a sequence is being sent (the button reads "Stop"). */
    bool isSending() const;

public slots:
    void on_pushButton_start_clicked();
    void onTimerLoop();

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    void stopSending();
    void updateControls();

    ICall *icall;
    QTimer sendTimer;
    QStringList sendLines;
    int nextLine = 0;

    QLabel *label_2;
    QPlainTextEdit *plainTextEdit_command;
    QLabel *label_3;
    QSpinBox *spinBox_interval;
    QCheckBox *checkBox_loop;
    QPushButton *pushButton_start;
    QDialogButtonBox *buttonBox;
};

#endif
