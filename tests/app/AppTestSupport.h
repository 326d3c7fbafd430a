/*
 * Shared pieces of the application tests: a user prompt that records what
 * would have been shown and answers it, and a scratch start-up.
 */
#ifndef APPTESTSUPPORT_H
#define APPTESTSUPPORT_H

#include "shell/UserPrompt.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTranslator>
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

    QStringList shown; /* "kind|title|text" per prompt */
    bool answerYes = true;
    QStringList dialogsRun; /* object names of the dialogs run */
    /* Called while a dialog "runs"; the default closes it at once. */
    std::function<void(QDialog *)> onDialog;
};

/* A scratch folder that plays the executable's folder. */
class ScratchApp
{
public:
    ScratchApp();
    QString dir() const { return m_dir.path(); }
    QString exePath() const { return m_dir.path() + "/marlite"; }
    QString iniPath() const { return m_dir.path() + "/marlite.ini"; }

private:
    QTemporaryDir m_dir;
};

/* Runs the program's start-up steps for a scratch folder. */
QString startScratch(const ScratchApp &scratch, QTranslator &translator);

#endif
