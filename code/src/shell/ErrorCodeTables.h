/*
 * The receiver's error codes "E001" to "E036" (RTK check E001-E011 and E036,
 * INS self-check E012-E035) with item, fault description and suggested
 * measures, in Chinese (index 0) and English (index 1).
 */
#ifndef ERRORCODETABLES_H
#define ERRORCODETABLES_H

#include <QMap>
#include <QString>
#include <QStringList>

extern QMap<QString, QStringList> errorCodeTables[2];

/* Sets all 36 entries of both maps; calling it again changes nothing. */
void buildErrorCodeTable();
/* Item text of a code in language 0 or 1; "" for an unknown code or
 * language. */
QString errorCodeText(QString code, int language);

#endif
