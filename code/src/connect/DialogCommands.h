/*
 * Editor of one connection row's start-up and shut-down command lists, one
 * command per line. The lists travel as texts with "@@" between commands;
 * the connection table keeps them with the row's settings.
 */
#ifndef DIALOGCOMMANDS_H
#define DIALOGCOMMANDS_H

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

/* Settings keys of the lists of earlier versions, which kept them per
 * connection number: "CONN/STARTCMDC_<n>" and "CONN/SHUTCMDC_<n>". The
 * connection table reads them once, when a row has no lists of its own. */
QString startCommandKey(int n);
QString shutCommandKey(int n);

class DialogCommands : public QDialog
{
    Q_OBJECT
public:
    explicit DialogCommands(QWidget *parent = nullptr);

    void setConnection(int n);
    int connection() const { return m_connection; }
    /* The lists shown when the dialog opens. */
    void setCommands(const QString &startText, const QString &shutText);
    /* The lists after OK ("" when a list is empty). */
    QString startText() const { return m_startText; }
    QString shutText() const { return m_shutText; }

    QPlainTextEdit *startEdit() const { return plainTextEdit; }
    QPlainTextEdit *shutEdit() const { return plainTextEdit_2; }

public slots:
    void on_buttonBox_accepted();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static void fill(QPlainTextEdit *edit, const QString &text);
    static QString collect(QPlainTextEdit *edit);

    QLabel *label;
    QPlainTextEdit *plainTextEdit;
    QLabel *label_2;
    QPlainTextEdit *plainTextEdit_2;
    QDialogButtonBox *buttonBox;
    int m_connection = 0;
    QString m_startText;
    QString m_shutText;
};

#endif
