/*
 * The E-code message window: shows the lines of the active error codes and
 * opens the E-code list at the first code named.
 */
#ifndef DIALOGSHOWMSG_H
#define DIALOGSHOWMSG_H

#include <QDialog>

class QPlainTextEdit;

class DialogShowMsg : public QDialog
{
    Q_OBJECT
public:
    explicit DialogShowMsg(QWidget *parent = nullptr);

    /* An empty text says the state is very good. */
    void setMessage(QString text);
    QString message() const;

    /* Row of the first "E0nn" code of a message: nn - 1; -1 when none. */
    static int firstCodeRow(const QString &text);

public slots:
    void on_pushButton_clicked();

private:
    QPlainTextEdit *m_text = nullptr;
};

#endif
