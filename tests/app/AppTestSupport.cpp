/*
 * Backs the test prompt, which records each message as a "kind|title|text" entry instead of
 * showing it and answers every question with answerYes, and starts the program on a scratch folder
 * with the current time.
 */
#include "AppTestSupport.h"

#include "shell/AppStart.h"

#include <QCoreApplication>
#include <QDateTime>

void RecordingPrompt::information(QWidget *, const QString &title, const QString &text)
{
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
    return answerYes;
}

// Each dialog is logged by object name and always reported as Rejected; onDialog, when set, can
// act on it first.
int RecordingPrompt::runDialog(QDialog *dialog)
{
    dialogsRun << dialog->objectName();
    if (onDialog) onDialog(dialog);
    return QDialog::Rejected;
}

ScratchApp::ScratchApp() = default;

QString startScratch(const ScratchApp &scratch, QTranslator &translator)
{
    return startUp(*QCoreApplication::instance(), translator, scratch.dir(), scratch.exePath(),
                   QDateTime::currentDateTime());
}
