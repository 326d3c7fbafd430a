/*
 * Files and settings as the application tests read and write them.
 */
#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>

class QSettings;

/* The whole file, empty when it cannot be read. */
QByteArray readFile(const QString &path);
/* Writes (truncating) the file; false when it could not be written whole. */
bool writeFile(const QString &path, const QByteArray &bytes);

/* One key of an INI settings file (UTF-8), as the program keeps them. */
void writeSetting(const QString &ini, const QString &key, const QVariant &value);
QVariant readSetting(const QString &ini, const QString &key);
/* The program's own settings file (iniFilePath()), opened afresh; the
 * caller owns it. */
QSettings *programSettings();

/* The child widget of that object name; ends the test run when it is
 * missing, which is a fault of the test itself. */
template <typename T> T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(name);
    if (found == nullptr) qFatal("no widget %s", name);
    return found;
}

#endif
