/*
 * The user prompt of the application tests: records every message box,
 * question, dialog run, file dialog and text input that the program would
 * have shown, and answers them as the test says. Installed for its lifetime.
 */
#ifndef TESTPROMPT_H
#define TESTPROMPT_H

#include "shell/UserPrompt.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class RecordingPrompt : public UserPrompt
{
public:
    RecordingPrompt() { install(this); }
    ~RecordingPrompt() override { install(nullptr); }

    void information(QWidget *, const QString &title, const QString &text) override;
    void warning(QWidget *, const QString &title, const QString &text) override;
    void critical(QWidget *, const QString &title, const QString &text) override;
    bool question(QWidget *, const QString &title, const QString &text) override;
    int runDialog(QDialog *dialog) override;
    QString openFileName(QWidget *, const QString &caption, const QString &,
                         const QString &) override;
    QString saveFileName(QWidget *, const QString &caption, const QString &,
                         const QString &) override;
    QStringList openFileNames(QWidget *, const QString &caption, const QString &,
                              const QString &) override;
    QString textInput(QWidget *, const QString &title, const QString &label, const QString &,
                      bool *ok) override;
    void setClipboardText(const QString &text) override;
    bool openFolder(const QString &path) override;

    /* "kind|title|text" per message box and question, "open|caption" per
     * file dialog ("save|caption", "opens|caption" for the save and
     * multi-file dialogs), "input|title|label" per text input. Clipboard
     * texts and opened folders are kept apart (clipboard, folders). */
    QStringList shown;
    bool answerYes = true;
    QStringList dialogsRun; /* object names of the dialogs run */
    /* Called while a dialog "runs"; the default closes it at once. */
    std::function<void(QDialog *)> onDialog;
    QString fileAnswer; /* the file an open-file or save dialog returns */
    QStringList filesAnswer; /* the files a multi-file dialog returns */
    QString textAnswer;
    bool textAccepted = true;
    QString clipboard;   /* the last text put on the clipboard */
    QStringList folders; /* folders the desktop was asked to open */
    bool folderOpens = true; /* whether a file browser takes them */
};

#endif
