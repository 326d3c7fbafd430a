/*
 * What the board configuration form says and sends, as plain functions: the
 * rows of the status table read from the board's #ZKSTATUSA status log, the
 * status-log switching, Ethernet, port, interface-mode and output-rate
 * command lines, and the grouping of the read-config replies.
 */
#ifndef BOARDCONFIGTEXT_H
#define BOARDCONFIGTEXT_H

#include <QList>
#include <QString>
#include <QStringList>

#include "vazovo/vazovo.h"

namespace BoardConfigText
{

/* How a status field is shown. */
enum class Show { Text, BoardType, SystemMask, SignalMask, PosType, InsStatus, ImuType, Hardware };

struct StatusRow {
    int field; /* index of the status text, counted from 0 */
    const char *label;
    Show show;
};

/* Highest status field that has a row. */
constexpr int kLastStatusField = 61;
/* Fewer fields than this are logged as a short status log. */
constexpr int kExpectedStatusFields = 30;

/* The rows after "Time", in table order. */
const QList<StatusRow> &statusRows();
/* The row (0 = "Time") that shows the field; -1 when none does. */
int rowOfField(int field);
/* The value a field's text shows in its row. */
QString statusValue(Show show, const QString &text);
/* Navigation-system bits ("GPS SBS GLO GAL QZSS BDS IRNSS LEO"), "NONE" for 0. */
QString systemMaskText(const QString &hexText);
/* Signal bits ("B1 B2 B3 L1 L2 L2P L5 G1 G2 E1 E5b E5a IL5 B1c B2a B2b L1C"). */
QString signalMaskText(const QString &hexText);
/* "GPST: <week>week <sow>s   UTC: yyyy-MM-dd hh:mm:ss" of a GPS time; the
 * UTC time is rounded to the second before it is split. */
QString statusTimeText(epochtime_t gpsTime);

/* The three status logs switched on ("LOG ... ONTIME 5") or off ("UNLOG"). */
QStringList statusLogCommands(bool on);

QString ipconfigCommand(const QString &name, const QString &mode, const QString &ip,
                        const QString &netmask, const QString &gateway);
QString icomconfigCommand(const QString &port, const QString &protocol, const QString &mode,
                          const QString &address, const QString &portText);
/* The warning for the first typed number of an IPCONFIG or ICOMCONFIG line
 * that is empty or not a number of its field's kind (a dotted address, a
 * port), naming the field; empty when the line may go. Only the fields the
 * mode puts into the line are looked at. */
QString ipconfigRefusal(const QString &mode, const QString &ip, const QString &netmask,
                        const QString &gateway);
QString icomconfigRefusal(const QString &mode, const QString &address, const QString &portText);
QString interfaceModeCommand(const QString &port, const QString &in, const QString &out);
/* "set OBSFREQ 0.008\r\n" for rate "125". */
QString outputRateCommand(const QString &type, const QString &rateText);

/* The read-config batch, in sending order. */
QStringList readConfigCommands();
/* The board, status, settings and reply groups of the captured lines. */
QString groupReadConfig(const QStringList &lines);

} // namespace BoardConfigText

#endif
