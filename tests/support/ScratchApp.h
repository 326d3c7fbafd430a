/*
 * A scratch folder that plays the executable's folder (settings file, log
 * folder, console record), and the program's start-up steps run for it.
 */
#ifndef SCRATCHAPP_H
#define SCRATCHAPP_H

#include <QString>
#include <QTemporaryDir>
#include <QTranslator>

class ScratchApp
{
public:
    QString dir() const { return m_dir.path(); }
    QString exePath() const { return m_dir.path() + "/marlite"; }
    QString iniPath() const { return m_dir.path() + "/marlite.ini"; }

private:
    QTemporaryDir m_dir;
};

/* Runs the program's start-up steps for a scratch folder; returns the
 * settings path. */
QString startScratch(const ScratchApp &scratch, QTranslator &translator);

#endif
