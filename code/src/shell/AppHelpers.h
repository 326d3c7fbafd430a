/*
 * Shared helper functions: the settings-file path and interface language,
 * a settle delay that keeps the event loop running, byte-size text, input
 * validation patterns, the local IPv4 address, typed hex text, the filter of
 * forwarded solution messages, capture time stamps, the firmware-image
 * comparison and the board, hardware-model and IMU name tables.
 */
#ifndef APPHELPERS_H
#define APPHELPERS_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

extern QString g_iniFilePath;
extern int g_languageId;

/* Stores the settings path, reads "MAIN/LANGUAGE" (default 1) and fills both
 * error-code tables. */
void loadLanguage(QString iniPath);
/* 1 stays 1, anything else becomes 0; written to the settings at once. */
void saveLanguage(int id);
QString iniFilePath();
int languageId();

/* Waits at least ms milliseconds while the calling thread's events go on;
 * returns the milliseconds that passed. */
int delayMs(int ms);

/* Three decimals in decimal units: "512.000Bytes", "1.536KB", "2.500GB". */
void formatByteSize(qint64 bytes, QString &text);

/* 0 latitude, 1 longitude, 2 decimal number, 3 IPv4-style address, 4 port;
 * "" for any other index. */
const char *validatorPattern(int index);
/* Whether the whole text is what validatorPattern(index) accepts (the
 * field's own rule, for texts a field may still hold half typed). */
bool matchesValidatorPattern(const QString &text, int index);

/* First IPv4 address of the local host name, "" when there is none. */
QString localIpAddresses();

/* "01  0a FF" -> 01 0A FF; parts that are not hex are skipped. */
QByteArray hexTextToBytes(QString text);

/* Text-log message ids that the connection workers forward as solutions. */
bool isSolutionMessage(int id);

/* Puts "\r\n[yyyy-MM-dd hh:mm:ss.zzz] ->\r\n" in front of the data. */
void prependTimestamp(QByteArray &data);

/* Qt check state for a firmware component row: 0 (unchecked) when the
 * board's image of that component has the given size and 24-bit check,
 * 2 (checked) otherwise. */
int firmwareImageKind(const char *name, int size, int check, const QMap<int, QByteArray> &images);
/* Component kind of a firmware component name (31 for unknown names). */
int firmwareComponentKind(const char *name);

QString boardTypeName(int code);
QString hardwareModelName(unsigned code);
QString imuTypeName(int code);

#endif
