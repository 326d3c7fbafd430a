/*
 * Board configuration texts and commands.
 */
#include "config/BoardConfigText.h"

#include "shell/AppHelpers.h"
#include "shell/ViewLogCommands.h"

#include <QCoreApplication>
#include <cstdlib>

namespace BoardConfigText
{

namespace
{

// Parses the text as base 16 with strtoll, stopping at the first character that is not a hex
// digit; for example "1F," gives 31, and text with no leading digits gives 0.
long long hexValue(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return std::strtoll(bytes.constData(), nullptr, 16);
}

// Uses atoi, so "15 x" gives 15 and text that starts with no digit gives 0.
int decimalValue(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return std::atoi(bytes.constData());
}

// Appends names[bit] for each set bit, from bit 0 upward, so the output follows bit order; bits at
// or above count are ignored. names must hold at least count entries.
QString maskText(long long value, const char *const names[], int count)
{
    QString out;
    for (int bit = 0; bit < count; ++bit) {
        if (value & (1LL << bit)) out += names[bit];
    }
    return out;
}

} // namespace

// Built once on first call; list order is display order, and field is the board's status field
// number. Fields 4 and 6 have no row.
const QList<StatusRow> &statusRows()
{
    static const QList<StatusRow> rows = {
        { 0, QT_TRANSLATE_NOOP("FormConfig", "Board type"), Show::BoardType },
        { 1, QT_TRANSLATE_NOOP("FormConfig", "Version"), Show::Text },
        { 2, QT_TRANSLATE_NOOP("FormConfig", "Batch"), Show::Text },
        { 3, QT_TRANSLATE_NOOP("FormConfig", "Run time(s)"), Show::Text },
        { 5, QT_TRANSLATE_NOOP("FormConfig", "ARM temperature(degree)"), Show::Text },
        { 7, QT_TRANSLATE_NOOP("FormConfig", "CPU utility rate(%)"), Show::Text },
        { 8, QT_TRANSLATE_NOOP("FormConfig", "Ant1 voltage(V)"), Show::Text },
        { 9, QT_TRANSLATE_NOOP("FormConfig", "Ant2 voltage(V)"), Show::Text },
        { 10, QT_TRANSLATE_NOOP("FormConfig", "Ant1 num"), Show::Text },
        { 11, QT_TRANSLATE_NOOP("FormConfig", "Ant2 num"), Show::Text },
        { 12, QT_TRANSLATE_NOOP("FormConfig", "Nav sys"), Show::SystemMask },
        { 13, QT_TRANSLATE_NOOP("FormConfig", "Work freqs"), Show::SignalMask },
        { 14, QT_TRANSLATE_NOOP("FormConfig", "Work mode"), Show::Text },
        { 15, QT_TRANSLATE_NOOP("FormConfig", "RTK status"), Show::PosType },
        { 16, QT_TRANSLATE_NOOP("FormConfig", "Heading status"), Show::PosType },
        { 17, QT_TRANSLATE_NOOP("FormConfig", "INS status"), Show::InsStatus },
        { 18, QT_TRANSLATE_NOOP("FormConfig", "OBS frequency(Hz)"), Show::Text },
        { 19, QT_TRANSLATE_NOOP("FormConfig", "SOL frequency(Hz)"), Show::Text },
        { 20, QT_TRANSLATE_NOOP("FormConfig", "FPGA frequency(Hz)"), Show::Text },
        { 21, QT_TRANSLATE_NOOP("FormConfig", "IMU frequency(Hz)"), Show::Text },
        { 22, QT_TRANSLATE_NOOP("FormConfig", "Base freqs"), Show::Text },
        { 23, QT_TRANSLATE_NOOP("FormConfig", "Glonass frequency flag"), Show::Text },
        { 24, QT_TRANSLATE_NOOP("FormConfig", "Age(s)"), Show::Text },
        { 25, QT_TRANSLATE_NOOP("FormConfig", "Base num"), Show::Text },
        { 26, QT_TRANSLATE_NOOP("FormConfig", "Base position(°、m)"), Show::Text },
        { 27, QT_TRANSLATE_NOOP("FormConfig", "Base rover diff(m)"), Show::Text },
        { 28, QT_TRANSLATE_NOOP("FormConfig", "Base count"), Show::Text },
        { 29, QT_TRANSLATE_NOOP("FormConfig", "Base len(m)"), Show::Text },
        { 30, QT_TRANSLATE_NOOP("FormConfig", "IMU type"), Show::ImuType },
        { 31, QT_TRANSLATE_NOOP("FormConfig", "Mapping"), Show::Text },
        { 32, QT_TRANSLATE_NOOP("FormConfig", "Initial alignment velocity"), Show::Text },
        { 33, QT_TRANSLATE_NOOP("FormConfig", "Heave window"), Show::Text },
        { 34, QT_TRANSLATE_NOOP("FormConfig", "Profile"), Show::Text },
        { 35, QT_TRANSLATE_NOOP("FormConfig", "Enable update"), Show::Text },
        { 36, QT_TRANSLATE_NOOP("FormConfig", "Alignment mode"), Show::Text },
        { 37, QT_TRANSLATE_NOOP("FormConfig", "Relative ins output frame"), Show::Text },
        { 38, QT_TRANSLATE_NOOP("FormConfig", "Relative ins output direction"), Show::Text },
        { 39, QT_TRANSLATE_NOOP("FormConfig", "Ins receiver status"), Show::Text },
        { 40, QT_TRANSLATE_NOOP("FormConfig", "Ins seed enabled"), Show::Text },
        { 41, QT_TRANSLATE_NOOP("FormConfig", "Ins seed validation"), Show::Text },
        { 42, QT_TRANSLATE_NOOP("FormConfig", "La1 source"), Show::Text },
        { 43, QT_TRANSLATE_NOOP("FormConfig", "La1 frame"), Show::Text },
        { 44, QT_TRANSLATE_NOOP("FormConfig", "La1 value"), Show::Text },
        { 45, QT_TRANSLATE_NOOP("FormConfig", "La1 sd"), Show::Text },
        { 46, QT_TRANSLATE_NOOP("FormConfig", "La2 source"), Show::Text },
        { 47, QT_TRANSLATE_NOOP("FormConfig", "La2 frame"), Show::Text },
        { 48, QT_TRANSLATE_NOOP("FormConfig", "La2 value"), Show::Text },
        { 49, QT_TRANSLATE_NOOP("FormConfig", "La2 sd"), Show::Text },
        { 50, QT_TRANSLATE_NOOP("FormConfig", "Lau source"), Show::Text },
        { 51, QT_TRANSLATE_NOOP("FormConfig", "Lau frame"), Show::Text },
        { 52, QT_TRANSLATE_NOOP("FormConfig", "Lau value"), Show::Text },
        { 53, QT_TRANSLATE_NOOP("FormConfig", "Lau sd"), Show::Text },
        { 54, QT_TRANSLATE_NOOP("FormConfig", "RBV source"), Show::Text },
        { 55, QT_TRANSLATE_NOOP("FormConfig", "RBV value"), Show::Text },
        { 56, QT_TRANSLATE_NOOP("FormConfig", "RBV sd"), Show::Text },
        { 57, QT_TRANSLATE_NOOP("FormConfig", "RBV source"), Show::Text },
        { 58, QT_TRANSLATE_NOOP("FormConfig", "RBV value"), Show::Text },
        { 59, QT_TRANSLATE_NOOP("FormConfig", "RBV sd"), Show::Text },
        { 60, QT_TRANSLATE_NOOP("FormConfig", "Filter bias"), Show::Text },
        { 61, QT_TRANSLATE_NOOP("FormConfig", "Hardware type"), Show::Hardware },
    };
    return rows;
}

// Returns the 1-based position of the row showing field, or -1 when none does. Because field 4 has
// no row, field 5 sits at index 4 and gives 5.
int rowOfField(int field)
{
    const QList<StatusRow> &rows = statusRows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).field == field) return i + 1;
    }
    return -1;
}

// Names carry a trailing blank so set bits join into one spaced text; for example hex "21" sets
// bits 0 and 5 and gives "GPS BDS ".
QString systemMaskText(const QString &hexText)
{
    static const char *const names[] = { "GPS ",  "SBS ", "GLO ",   "GAL ",
                                         "QZSS ", "BDS ", "IRNSS ", "LEO " };
    const long long value = hexValue(hexText);
    // Zero is spelled out here so an empty mask does not show as a blank cell.
    if (value == 0) return "NONE";
    return maskText(value, names, 8);
}

// Unlike the system mask, zero gives an empty string. The last name has no trailing blank; bits
// above 16 are dropped.
QString signalMaskText(const QString &hexText)
{
    static const char *const names[] = { "B1 ",  "B2 ",  "B3 ",  "L1 ",  "L2 ",  "L2P ",
                                         "L5 ",  "G1 ",  "G2 ",  "E1 ",  "E5b ", "E5a ",
                                         "IL5 ", "B1c ", "B2a ", "B2b ", "L1C" };
    return maskText(hexValue(hexText), names, 17);
}

// Board type and both masks read the text as hex; the other kinds read it as decimal. Show::Text
// returns the raw text unchanged.
QString statusValue(Show show, const QString &text)
{
    switch (show) {
    case Show::BoardType: return boardTypeName(static_cast<int>(hexValue(text)));
    case Show::SystemMask: return systemMaskText(text);
    case Show::SignalMask: return signalMaskText(text);
    case Show::PosType: return QString::fromLatin1(postypename(decimalValue(text)));
    case Show::InsStatus: return QString::fromLatin1(insstatname(decimalValue(text)));
    case Show::ImuType: return imuTypeName(decimalValue(text));
    case Show::Hardware: return hardwareModelName(static_cast<unsigned>(decimalValue(text)));
    case Show::Text: break;
    }
    return text;
}

QString statusTimeText(epochtime_t gpsTime)
{
    int week = 0;
    // The GPS week and seconds of week come from the unrounded time and keep three decimals, while
    // the UTC half is rounded below.
    const double sow = etimetogpsweek(gpsTime, &week);
    epochtime_t utc = etimegps2utc(gpsTime);
    // Whole seconds before the split: 59.7 s reads as the next minute, never ":60".
    if (utc.sec >= 0.5) ++utc.time;
    // Clearing the fraction after rounding hands etimetocal whole seconds, so cal[5] prints
    // without a fraction.
    utc.sec = 0.0;
    double cal[6];
    etimetocal(utc, cal);
    // Pads to two digits with zeros after cutting to int, so 7.0 shows as "07"; the year below is
    // padded to four digits.
    auto two = [](double v) { return QString("%1").arg(static_cast<int>(v), 2, 10, QChar('0')); };
    return QCoreApplication::translate("FormConfig", "GPST: %1week %2s   UTC: %3-%4-%5 %6:%7:%8")
        .arg(week)
        .arg(QString::number(sow, 'f', 3))
        .arg(QString("%1").arg(static_cast<int>(cal[0]), 4, 10, QChar('0')))
        .arg(two(cal[1]), two(cal[2]), two(cal[3]), two(cal[4]), two(cal[5]));
}

QStringList statusLogCommands(bool on)
{
    // Turning the view on sends its log commands; turning it off uses offSlots with no extra
    // argument.
    if (on) return ViewLogCommands::onCommands(ViewBoardConfig);
    return ViewLogCommands::offSlots(ViewBoardConfig, nullptr);
}

QString ipconfigCommand(const QString &name, const QString &mode, const QString &ip,
                        const QString &netmask, const QString &gateway)
{
    // Only STATIC carries addresses; any other mode sends just the interface name and mode. Every
    // command ends in CR LF.
    if (mode == "STATIC")
        return QString("IPCONFIG %1 %2 %3 %4 %5\r\n").arg(name, mode, ip, netmask, gateway);
    return QString("IPCONFIG %1 %2\r\n").arg(name, mode);
}

QString icomconfigCommand(const QString &port, const QString &protocol, const QString &mode,
                          const QString &address, const QString &portText)
{
    // QString::toInt gives 0 on text that is not a number, so icomconfigRefusal should run first.
    const int number = portText.toInt();
    // CLIENT sends "address:port"; other modes send ":port" with no host, e.g. port "2000" gives
    // "ICOMCONFIG ICOM1 TCP :2000\r\n".
    if (mode == "CLIENT")
        return QString("ICOMCONFIG %1 %2 %3:%4\r\n").arg(port, protocol, address).arg(number);
    return QString("ICOMCONFIG %1 %2 :%3\r\n").arg(port, protocol).arg(number);
}

namespace
{

// QT_TRANSLATE_NOOP only marks the caller's field name for extraction; it is translated here, at
// run time, in the same context.
QString wrongField(const char *field)
{
    return QCoreApplication::translate("FormConfig", "Wrong %1 entered.")
        .arg(QCoreApplication::translate("FormConfig", field));
}

} // namespace

// The board splits its command at blanks: an empty place would hand the next
// value to this one (a netmask taken as the address), and an empty port
// would go out as port 0.
QString ipconfigRefusal(const QString &mode, const QString &ip, const QString &netmask,
                        const QString &gateway)
{
    // An empty result means the command may be sent. Non-STATIC modes carry no addresses, so
    // nothing is checked for them.
    if (mode != "STATIC") return QString();
    // Fields are checked in command order, so only the first bad one is named.
    if (!matchesValidatorPattern(ip, 3)) return wrongField(QT_TRANSLATE_NOOP("FormConfig", "IP Address"));
    if (!matchesValidatorPattern(netmask, 3)) return wrongField(QT_TRANSLATE_NOOP("FormConfig", "Netmask"));
    if (!matchesValidatorPattern(gateway, 3)) return wrongField(QT_TRANSLATE_NOOP("FormConfig", "Gateway"));
    return QString();
}

QString icomconfigRefusal(const QString &mode, const QString &address, const QString &portText)
{
    // The address is checked only in CLIENT mode, where it is sent; the port is checked in every
    // mode, against a different pattern.
    if (mode == "CLIENT" && !matchesValidatorPattern(address, 3))
        return wrongField(QT_TRANSLATE_NOOP("FormConfig", "ICOMCONFIG IP"));
    if (!matchesValidatorPattern(portText, 4))
        return wrongField(QT_TRANSLATE_NOOP("FormConfig", "ICOMCONFIG PORT"));
    return QString();
}

QString interfaceModeCommand(const QString &port, const QString &in, const QString &out)
{
    // Nothing is checked here; the three values go in as given, separated by blanks.
    return QString("INTERFACEMODE %1 %2 %3\r\n").arg(port, in, out);
}

QString outputRateCommand(const QString &type, const QString &rateText)
{
    // Converts a rate in Hz to an interval in seconds with three decimals: "20" gives 0.050 and
    // "3" gives 0.333. Zero, negative or non-numeric rates give 0.000 instead of a division by
    // zero.
    const int rate = rateText.toInt();
    const double interval = rate > 0 ? 1.0 / rate : 0.0;
    return QString("set %1 %2\r\n").arg(type, QString::number(interval, 'f', 3));
}

QStringList readConfigCommands()
{
    // Sent to read the board's settings; their reply lines are grouped by groupReadConfig.
    return { "SETBOARDINFO\r\n",   "log zkstatusa once\r\n", "log comconfig once\r\n",
             "LOG ICOMCONFIG\r\n", "log loglist once\r\n",   "RTKTYPE\r\n",
             "WORKFREQS\r\n" };
}

QString groupReadConfig(const QStringList &lines)
{
    // Prefix match only, so "COM" also takes any line beginning COMCONFIG and the like.
    static const char *const settingsPrefixes[] = {
        "COM",      "ICOM",     "RTKTYPE",  "WORKFREQS:", "GPS:",  "Glonass:",
        "Galileo:", "BEIDOU2:", "BEIDOU3:", "QZSS:",      "IRNSS:"
    };
    // The version is the 11th comma part: the header's last field and the
    // first status field share one part, since the header ends with ";".
    constexpr int kVersionPart = 10;
    // Status lines with fewer comma parts than this are dropped, so the version index is always in
    // range.
    constexpr int kMinStatusParts = 14;
    QString board, status, settings, replies;
    // The tests run in order: board lines first, then settings, then status, then replies. Output
    // is grouped in that order whatever order the lines arrived in. Lines matching none of them,
    // and replies containing "<OK", are dropped.
    for (const QString &line : lines) {
        if (line.startsWith("Board HW Type") || line.startsWith("BatchNum")) {
            board += line + "\r\n";
            continue;
        }
        bool isSetting = false;
        // The loop goes on after a match; one match is enough to mark the line.
        for (const char *prefix : settingsPrefixes) {
            if (line.startsWith(QLatin1String(prefix))) isSetting = true;
        }
        if (isSetting) {
            settings += line + "\r\n";
            continue;
        }
        if (line.startsWith("#ZKSTATUSA,")) {
            const QStringList parts = line.split(',');
            if (parts.size() >= kMinStatusParts) status += parts.at(kVersionPart) + "\r\n";
            continue;
        }
        // Keeps each reply line starting with "<" unless it contains "<OK", so the board's error
        // replies stay visible.
        if (line.startsWith("<") && !line.contains("<OK")) replies += line + "\r\n";
    }
    return board + status + settings + replies;
}

} // namespace BoardConfigText
