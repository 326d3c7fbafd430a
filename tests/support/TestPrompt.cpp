/*
 * The recording user prompt of the application tests.
 */
#include "TestPrompt.h"

void RecordingPrompt::information(QWidget *, const QString &title, const QString &text)
{
    // Each entry joins kind, title and text with '|', so a test can compare one string per prompt,
    // in the order the prompts came.
    shown << "information|" + title + "|" + text;
}

void RecordingPrompt::warning(QWidget *, const QString &title, const QString &text)
{
    shown << "warning|" + title + "|" + text;
}

void RecordingPrompt::critical(QWidget *, const QString &title, const QString &text)
{
    shown << "critical|" + title + "|" + text;
}

bool RecordingPrompt::question(QWidget *, const QString &title, const QString &text)
{
    shown << "question|" + title + "|" + text;
    // The question is logged first; the answer is whatever answerYes holds at the time.
    return answerYes;
}

int RecordingPrompt::runDialog(QDialog *dialog)
{
    // The dialog is never shown. onDialog, when set, may fill in or inspect it, but the result is
    // always Rejected whatever onDialog does.
    dialogsRun << dialog->objectName();
    if (onDialog) onDialog(dialog);
    return QDialog::Rejected;
}

QString RecordingPrompt::openFileName(QWidget *, const QString &caption, const QString &,
                                      const QString &)
{
    // The directory and filter arguments are ignored, and every open dialog returns the same
    // fileAnswer.
    shown << "open|" + caption;
    return fileAnswer;
}

QString RecordingPrompt::saveFileName(QWidget *, const QString &caption, const QString &,
                                      const QString &)
{
    shown << "save|" + caption;
    return fileAnswer;
}

QStringList RecordingPrompt::openFileNames(QWidget *, const QString &caption, const QString &,
                                           const QString &)
{
    shown << "opens|" + caption;
    return filesAnswer;
}

QString RecordingPrompt::textInput(QWidget *, const QString &title, const QString &label,
                                   const QString &, bool *ok)
{
    // ok must not be null, because it is always written with textAccepted.
    shown << "input|" + title + "|" + label;
    *ok = textAccepted;
    return textAnswer;
}

void RecordingPrompt::setClipboardText(const QString &text)
{
    // Only the last text is kept; each call overwrites the one before.
    clipboard = text;
}

bool RecordingPrompt::openFolder(const QString &path)
{
    folders << path;
    return folderOpens;
}
