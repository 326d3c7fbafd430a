/*
 * The board's replies in the BoardUpdate exchange, read as plain values: the
 * progress sentence ("$xxAWS": report id, count, stage, status) and the
 * version-list sentence ("$xxCRC": overall version, then component name,
 * size and check value triples), the texts of the results and stages, and
 * the progress arithmetic.
 */
#ifndef UPDATEPROTOCOL_H
#define UPDATEPROTOCOL_H

#include <QString>
#include <QStringList>

namespace UpdateProtocol
{

enum class Kind { Other, Progress, VersionList };

constexpr int kReportProgress = 11; /* progress report id */
constexpr int kReportResult = 10;   /* final result id */
constexpr int kStageReceive = 0;
constexpr int kStageUnzip = 1;
constexpr int kStageBurn = 2;
constexpr int kVersionRows = 12; /* component rows of the version table */

struct Sentence {
    Kind kind = Kind::Other;
    int id = 0;        /* field 1 of a progress sentence, atoi */
    QString countText; /* field 2 as sent */
    double count = 0;  /* field 2, atof */
    int stage = 0;     /* field 3, atoi */
    int status = 0;    /* field 4, atoi */
    QStringList fields;
};

/* Reads the fields of one reply: field 0 must be exactly "$" + two talker
 * characters + "AWS" or "CRC"; anything else is Kind::Other. */
Sentence readSentence(const QStringList &fields);

/* Result text of a final report (id 10); empty for values without one. */
QString resultText(int stage, int status);
/* True only for the board's own success report (stage 1, status 1). */
bool isSuccess(int stage, int status);

/* "Receiving bytes ...", "Unzip data error", ...; empty for other values. */
QString stageText(int stage, int status);

/* Whole percent of done over total, truncated toward zero; 0 for a total
 * of 0 or less. 64-bit safe. */
int percent(double done, qint64 total);

/* One component row of a version list: name, size text, check text. */
struct Component {
    QString name;
    QString size;
    QString check;
};
/* The overall version (field 1) and up to 12 complete triples. */
QString listVersion(const QStringList &fields);
QList<Component> listComponents(const QStringList &fields);

} // namespace UpdateProtocol

#endif
