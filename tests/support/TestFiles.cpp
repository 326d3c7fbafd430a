/*
 * File and settings helpers of the application tests.
 */
#include "TestFiles.h"

#include "shell/AppHelpers.h"

#include <QFile>
#include <QSettings>

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Only a full write counts: a short write returns false, just as a failed open does.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void writeSetting(const QString &ini, const QString &key, const QVariant &value)
{
    QSettings settings(ini, QSettings::IniFormat);
    // The codec matches the program's own settings; the QSettings destructor writes the value out
    // when this function returns.
    settings.setIniCodec("UTF-8");
    settings.setValue(key, value);
}

QVariant readSetting(const QString &ini, const QString &key)
{
    QSettings settings(ini, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    return settings.value(key);
}

QSettings *programSettings()
{
    // Made with new: the caller must delete it, and deleting it writes any pending change.
    auto *settings = new QSettings(iniFilePath(), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}
