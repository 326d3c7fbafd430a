/*
 * Every modal message box, file dialog and modal dialog run of the program,
 * the clipboard and the desktop's folder opener go through the current
 * UserPrompt, so that tests can answer and watch them without a person at
 * the screen. The default shows the ordinary Qt dialogs.
 */
#ifndef USERPROMPT_H
#define USERPROMPT_H

#include <QString>
#include <QStringList>

class QDialog;
class QMessageBox;
class QWidget;

class UserPrompt
{
public:
    virtual ~UserPrompt();

    virtual void information(QWidget *parent, const QString &title, const QString &text);
    virtual void warning(QWidget *parent, const QString &title, const QString &text);
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    /* true for Yes. */
    virtual bool question(QWidget *parent, const QString &title, const QString &text);
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter);
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter);
    /* Several files at once; an empty list when cancelled. */
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter);
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);
    /* One line of text; *ok tells whether it was accepted. */
    virtual QString textInput(QWidget *parent, const QString &title, const QString &label,
                              const QString &text, bool *ok);
    /* Runs a dialog modally; returns its result code. */
    virtual int runDialog(QDialog *dialog);
    /* Puts text on the system clipboard (not the selection). */
    virtual void setClipboardText(const QString &text);
    /* Opens a local folder in the desktop's file browser; false when no
     * handler took it. */
    virtual bool openFolder(const QString &path);

    /* The message box the default prompt shows (icon and buttons as Qt's
     * QMessageBox::Icon and StandardButtons): never narrower than its
     * title. The caller owns it. */
    static QMessageBox *messageBox(int icon, QWidget *parent, const QString &title,
                                   const QString &text, int buttons);

    /* The prompt in use; never null. */
    static UserPrompt *current();
    /* Installs a prompt (not owned); null goes back to the default. */
    static void install(UserPrompt *prompt);
};

#endif
