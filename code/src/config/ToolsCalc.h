/*
 * The small tools: the check values that NMEA 0183 sentences ("*hh", XOR)
 * and the board's ASCII logs ("*hhhhhhhh", CRC-32 with the reflected
 * polynomial 0xEDB88320) carry, and GPS or BeiDou week time to UTC.
 */
#ifndef TOOLSCALC_H
#define TOOLSCALC_H

#include <QString>

namespace ToolsCalc
{

/* XOR of the line's UTF-8 bytes after the first, in upper-case hex without
 * leading zeros ("0" for a line of one byte or none). */
QString checksumText(const QString &line);
/* CRC-32 of the line's UTF-8 bytes after the first, whatever the length,
 * in upper-case hex without leading zeros. */
QString crc32Text(const QString &line);

/* A GPS (bds false) or BeiDou week and seconds of week as UTC. The week
 * must be a whole number from 0, the seconds of week a number from 0 to
 * below 604800, and the time must fall before 2100 (the calendar arithmetic
 * ends there). On success text is "UTC y-m-d h:m:s" (no leading zeros, the
 * time rounded to the second before it is split) and badField is FieldNone;
 * otherwise text is empty, badField names the refused field and error says
 * why in the words of the window. */
enum Field { FieldNone, FieldWeek, FieldSow };
struct WeekTime {
    QString text;
    QString error;
    Field badField = FieldNone;
};
WeekTime weekTime(bool bds, const QString &weekText, const QString &sowText);

} // namespace ToolsCalc

#endif
