/*
 * Check values and week-time conversion.
 */
#include "config/ToolsCalc.h"

#include "vazovo/vazovo.h"

#include <QCoreApplication>

namespace ToolsCalc
{

namespace
{

constexpr double kWeekSeconds = 604800.0;
// 2100-01-01 00:00:00 UTC in seconds since 1970: the library's calendar
// split takes every fourth year as a leap year, which 2100 is not.
constexpr qint64 kYear2100 = 4102444800LL;

} // namespace

QString checksumText(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    unsigned char x = 0;
    // Starts at index 1 to skip the first byte; for "$A" x is 0x41 and the text "41".
    for (int i = 1; i < bytes.size(); ++i) x ^= static_cast<unsigned char>(bytes.at(i));
    return QString::number(x, 16).toUpper();
}

QString crc32Text(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    // A line of one byte or none leaves no bytes to check.
    if (bytes.size() < 2) return "0";
    const uint32 crc =
        rtk_crc32(reinterpret_cast<const uint8 *>(bytes.constData()) + 1, bytes.size() - 1);
    return QString::number(crc, 16).toUpper();
}

WeekTime weekTime(bool bds, const QString &weekText, const QString &sowText)
{
    // Texts are translated in the window's context, FormTools.
    auto tr = [](const char *text) { return QCoreApplication::translate("FormTools", text); };
    WeekTime result;
    bool ok = false;
    const QString weekTrimmed = weekText.trimmed();
    const int week = weekTrimmed.toInt(&ok);
    // toInt refuses fractions and any other characters, so "12.5" is reported as not a whole
    // number.
    if (!ok || week < 0) {
        result.badField = FieldWeek;
        result.error = weekTrimmed.isEmpty()
                           ? tr("Not converted: the week is empty. Enter the week number, a whole "
                                "number from 0 (for example 2300).")
                           : tr("Not converted: the week \"%1\" is not a whole number from 0. "
                                "Enter the week number, for example 2300.")
                                 .arg(weekTrimmed);
        return result;
    }
    const QString sowTrimmed = sowText.trimmed();
    const double sow = sowTrimmed.toDouble(&ok);
    // Written as a negated range test so that a NaN also fails.
    if (!ok || !(sow >= 0.0 && sow < kWeekSeconds)) {
        result.badField = FieldSow;
        result.error = sowTrimmed.isEmpty()
                           ? tr("Not converted: the seconds of week (sow) are empty. Enter a "
                                "number from 0 to below 604800.")
                           : tr("Not converted: the seconds of week (sow) \"%1\" are not a "
                                "number from 0 to below 604800.")
                                 .arg(sowTrimmed);
        return result;
    }
    // BeiDou time is moved to GPS time first, then GPS time to UTC.
    const epochtime_t t = bds ? etimebds2gps(bdsweektoetime(week, sow)) : gpsweektoetime(week, sow);
    epochtime_t u = etimegps2utc(t);
    // Rounds half up to whole seconds: a fraction of 0.5 carries into the next second, while 0.49
    // is dropped.
    if (u.sec >= 0.5) ++u.time;
    u.sec = 0.0;
    // Tested after rounding, because rounding can carry the time into 2100.
    if (u.time >= kYear2100) {
        result.badField = FieldWeek;
        result.error = tr("Not converted: week %1 lies after the year 2099, which the conversion "
                          "does not cover.")
                           .arg(week);
        return result;
    }
    double cal[6];
    etimetocal(u, cal);
    QString text = "UTC %1-%2-%3 %4:%5:%6";
    // Each arg fills the lowest remaining placeholder, so year, month, day, hour, minute and
    // second go in turn, without decimals or leading zeros.
    for (double v : cal) text = text.arg(QString::number(v, 'f', 0));
    result.text = text;
    return result;
}

} // namespace ToolsCalc
