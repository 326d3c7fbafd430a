/*
 * Scratch program folders for the application tests.
 */
#include "ScratchApp.h"

#include "shell/AppStart.h"

#include <QCoreApplication>
#include <QDateTime>

QString startScratch(const ScratchApp &scratch, QTranslator &translator)
{
    return startUp(*QCoreApplication::instance(), translator, scratch.dir(), scratch.exePath(),
                   QDateTime::currentDateTime());
}
