/*
 * Check values and week-time conversion.
 */
#include "config/ToolsCalc.h"

#include "vazovo/vazovo.h"

namespace ToolsCalc
{

QString checksumText(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    unsigned char x = 0;
    for (int i = 1; i < bytes.size(); ++i) x ^= static_cast<unsigned char>(bytes.at(i));
    return QString::number(x, 16).toUpper();
}

QString crc32Text(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    if (bytes.size() < 2) return "0";
    const uint32 crc =
        rtk_crc32(reinterpret_cast<const uint8 *>(bytes.constData()) + 1, bytes.size() - 1);
    return QString::number(crc, 16).toUpper();
}

QString weekTimeText(bool bds, const QString &weekText, const QString &sowText)
{
    const int week = weekText.trimmed().toInt();
    const double sow = sowText.trimmed().toDouble();
    const epochtime_t t = bds ? etimebds2gps(bdsweektoetime(week, sow)) : gpsweektoetime(week, sow);
    epochtime_t u = etimegps2utc(t);
    if (u.sec >= 0.5) ++u.time;
    u.sec = 0.0;
    double cal[6];
    etimetocal(u, cal);
    QString text = "UTC %1-%2-%3 %4:%5:%6";
    for (double v : cal) text = text.arg(QString::number(v, 'f', 0));
    return text;
}

} // namespace ToolsCalc
