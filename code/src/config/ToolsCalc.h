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

/* "UTC y-m-d h:m:s" (no leading zeros) of a GPS (bds false) or BeiDou week
 * and seconds of week; texts that are not numbers count as 0. The time is
 * rounded to the second before it is split. */
QString weekTimeText(bool bds, const QString &weekText, const QString &sowText);

} // namespace ToolsCalc

#endif
