/*
 * Plot window files and texts: solution and solution-status files into the
 * two solution slots, reloading, the time window and busy state of the
 * readers, the saved DOP, signal-strength/multipath and elevation-mask
 * tables (Latin-1 text, "%% " headers), and the status line: data summary,
 * values at the time cursor, cursor read-out, time and latitude/longitude
 * texts, the time axis and the plot-type list.
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"
#include "shell/AppVocabulary.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>
#include <zlib.h>

namespace
{

constexpr double kWeekSeconds = 604800.0;
// Seconds in one GPS week, used to place times of other weeks on the axis relative to Week.
constexpr double kJstOffset = 32400.0; // s: Japan Standard Time, UTC + 9 h, of the saved tables
constexpr double kEpochGap = 0.005; // s: records closer than this form one epoch
/* A RINEX header line with its line end fits this; the type is looked for in
 * the first lines only. */
constexpr int kRinexLineBytes = 1028;
constexpr int kRinexTypeLines = 8;

// Indexed by solution status 1 to 6, so the status is the index and entry 0 stays empty;
// QT_TRANSLATE_NOOP only marks the names, and tr() translates them where they are shown.
const char *const kQualityNames[7] = { "",
                                       QT_TRANSLATE_NOOP("FormPlot", "FIX"),
                                       QT_TRANSLATE_NOOP("FormPlot", "FLOAT"),
                                       QT_TRANSLATE_NOOP("FormPlot", "SBAS"),
                                       QT_TRANSLATE_NOOP("FormPlot", "DGPS"),
                                       QT_TRANSLATE_NOOP("FormPlot", "Single"),
                                       QT_TRANSLATE_NOOP("FormPlot", "PPP") };

// Offset of the computer's zone from UTC at a UTC instant, seconds. Zone
// changes fall on quarter hours, so one look-up serves each quarter hour.
int localOffset(qint64 utc)
{
    // The cache is static, so every caller shares it; a call that falls in the same quarter hour
    // as the previous one skips localtime_r.
    static qint64 cachedBlock = INT64_MIN;
    static int cachedOffset = 0;
    // Floor division, so negative instants fall into the block below: utc 1799 gives block 1, and
    // utc -1 gives (-1 - 899) / 900 = -1, not 0.
    const qint64 block = utc >= 0 ? utc / 900 : (utc - 899) / 900;
    if (block == cachedBlock) return cachedOffset;
    const time_t tt = time_t(utc);
    struct tm local;
    // A failed conversion returns 0 without caching, so the next call tries again.
    if (!localtime_r(&tt, &local)) return 0;
    cachedBlock = block;
    // tm_gmtoff holds seconds east of UTC, for example 32400 for a zone at UTC + 9 h.
    cachedOffset = int(local.tm_gmtoff);
    return cachedOffset;
}

// Local calendar time of a GPS time: false when the conversion fails.
bool localCalendar(epochtime_t t, struct tm &local, double &fraction)
{
    // GPS time is turned into UTC first, so leap seconds are removed before the zone is applied;
    // fraction keeps the sub-second part that time_t drops.
    const epochtime_t utc = etimegps2utc(t);
    const time_t tt = time_t(utc.time);
    fraction = utc.sec;
    return localtime_r(&tt, &local) != nullptr;
}

// Gives local calendar text with n decimals of seconds (n is capped at 9); a fixed fallback text
// comes back when the conversion fails.
QString localTimeText(epochtime_t t, int n)
{
    struct tm lt;
    double fraction;
    if (!localCalendar(t, lt, fraction)) return "2000/01/01 00:00:00.0";
    QString text = QString("%1/%2/%3 %4:%5:%6")
                       .arg(lt.tm_year + 1900, 4, 10, QChar('0'))
                       .arg(lt.tm_mon + 1, 2, 10, QChar('0'))
                       .arg(lt.tm_mday, 2, 10, QChar('0'))
                       .arg(lt.tm_hour, 2, 10, QChar('0'))
                       .arg(lt.tm_min, 2, 10, QChar('0'))
                       .arg(lt.tm_sec, 2, 10, QChar('0'));
    if (n > 0) {
        n = std::min(n, 9);
        // The digits are truncated, not rounded: fraction 0.456 with n = 2 gives 45.6, then 45, so
        // the text ends ".45" and can never read ".100".
        const qint64 digits = qint64(fraction * std::pow(10.0, n));
        // Zero-padded: 0.05 s with two decimals reads ".05".
        text += QString(".%1").arg(digits, n, 10, QChar('0'));
    }
    return text;
}

/* Whether a read gave records without a date. The reader takes any line
 * that begins with two numbers as a GPS week and seconds, so the lines of a
 * text that is no solution file (a header, another program's positions:
 * "0.0000 0.0000 ...") become records in GPS week 0, the first week of 1980,
 * which no solution of a board is dated in; the dated records of such a
 * file are no more solutions than they are. */
bool undatedRecords(solbuffer_t *buf)
{
    // A single record in week 0 or below is enough to mark the whole read as foreign.
    for (int i = 0; i < buf->count; ++i) {
        const sol_t *sol = getsol(buf, i);
        int week = 0;
        // The comma operator first lets etimetogpsweek fill week and then tests it; null records
        // are passed over.
        if (sol && (etimetogpsweek(sol->time, &week), week <= 0)) return true;
    }
    return false;
}

QString calendarText(epochtime_t t, int n)
{
    // The buffer is zeroed before etimetostr writes into it, so the text is always terminated.
    char text[64] = { 0 };
    etimetostr(t, text, n);
    return QString::fromLatin1(text);
}

} // namespace

/* ---- readers ------------------------------------------------------------- */

void FormPlot::TimeSpan(epochtime_t *ts, epochtime_t *te, double *tint)
{
    *ts = epochtime_t{ 0, 0.0 };
    *te = epochtime_t{ 0, 0.0 };
    *tint = 0.0;
    // Each of the three window switches enables its own limit; a limit that is switched off passes
    // as zero time or zero interval.
    if (WinEnable[0]) *ts = WinStart;
    if (WinEnable[1]) *te = WinEnd;
    if (WinEnable[2]) *tint = WinInterval;
}

void FormPlot::BeginBusy()
{
    // The panel and the plot area are disabled while a reader runs; every BeginBusy must be
    // followed by EndBusy on each return path, as ReadSol does on all three of its exits.
    Panel1->setEnabled(false);
    Disp->setEnabled(false);
    setCursor(Qt::WaitCursor);
}

void FormPlot::EndBusy()
{
    Panel1->setEnabled(true);
    Disp->setEnabled(true);
    setCursor(Qt::ArrowCursor);
}

// Name test only, no file is opened. A RINEX 2 name such as "site0010.21o" passes because mid(p +
// 3) skips the dot and the two year digits, leaving "o"; with "site0010.21o.gz", p is the dot
// before "gz", and the letter before it is 'o'.
int FormPlot::IsObsFileName(const QString &name)
{
    const int p = name.lastIndexOf('.');
    // A name without a dot is never taken as observations.
    if (p < 0) return 0;
    // RINEX 3 names end in the data type and the format: "_MO.rnx" for
    // observations (the letter before O names the system, M mixed),
    // ".crx" for Hatanaka-compressed observations, either of them perhaps
    // compressed once more.
    static const QRegularExpression rinex3(R"((_[GRESCJIM]O\.rnx|\.crx)(\.(gz|z|zip))?$)",
                                           QRegularExpression::CaseInsensitiveOption);
    if (rinex3.match(name).hasMatch()) return 1;
    // The first compression suffix found anywhere in the name decides the answer on its own, by
    // the letter just before the last dot; contains() rather than endsWith() is used.
    for (const char *z : { ".z", ".gz", ".zip", ".Z", ".GZ", ".ZIP" }) {
        if (!name.contains(z)) continue;
        // A dot in the first position leaves no letter before it.
        if (p < 1) return 0;
        const QChar c = name.at(p - 1);
        return c == 'o' || c == 'O' || c == 'd' || c == 'D';
    }
    if (name.contains(".obs") || name.contains(".OBS")) return 1;
    const QString tail = name.mid(p + 3);
    return tail == "o" || tail == "O" || tail == "d" || tail == "D";
}

// Returns the type letter from column 21 of the version line, or 'O' for a Hatanaka file; it
// returns 0 when the file cannot be opened, no label turns up in the first lines, or the letter is
// blank.
char FormPlot::RinexFileType(const QString &path, bool *compact)
{
    if (compact) *compact = false;
    // gzread passes plain files through unchanged, so one reader serves both.
    const QByteArray name = QFile::encodeName(path);
    gzFile f = gzopen(name.constData(), "rb");
    if (!f) return 0;
    char type = 0;
    char line[kRinexLineBytes];
    // The version line comes first; a few lines of slack for files that
    // put a comment or a blank line before it.
    for (int i = 0; i < kRinexTypeLines && gzgets(f, line, sizeof(line)); ++i) {
        const QByteArray text(line);
        // Header labels sit from column 61 on, so shorter lines cannot carry one; a line longer
        // than the buffer comes back from gzgets in pieces.
        if (text.size() <= 60) continue;
        const QByteArray label = text.mid(60).trimmed();
        if (label.startsWith("CRINEX VERS")) { // Hatanaka: observations only
            type = 'O';
            if (compact) *compact = true;
            break;
        }
        if (label.startsWith("RINEX VERSION / TYPE")) {
            // The size test above guarantees index 20 exists.
            type = text.at(20);
            break;
        }
    }
    gzclose(f);
    return type == ' ' ? 0 : type;
}

// Converts each name to the file system's byte form. At most kMaxFiles names are taken and any
// further ones are dropped; on false, callers abandon the read.
bool FormPlot::FileNames(const QStringList &files, QList<QByteArray> &names)
{
    names.clear();
    for (int i = 0; i < files.size() && i < kMaxFiles; ++i) {
        const QByteArray name = QFile::encodeName(files[i]);
        if (name.size() > kMaxNameBytes) {
            // Cut short it would name another file: refused whole.
            ShowMessageText(tr("file name too long (over %1 bytes): %2...")
                                .arg(kMaxNameBytes)
                                .arg(files[i].left(60)));
            return false;
        }
        names << name;
    }
    return true;
}

void FormPlot::ReadSol(const QStringList &files, int sel)
{
    dbgprint(3, "ReadSol: sel=%d\n", sel);
    // The solution readers parse numbers through the C library, so the decimal point must be '.'
    // whatever locale the user runs.
    std::setlocale(LC_NUMERIC, "C");
    // Only two solution slots exist, 0 and 1.
    if (files.isEmpty() || sel < 0 || sel > 1) return;
    BeginBusy();
    QList<QByteArray> names;
    if (!FileNames(files, names)) {
        ShowLegend(QStringList());
        EndBusy();
        return;
    }
    // The pointers lead into the buffers of names, so names must outlive the readsolt call.
    std::vector<char *> paths;
    for (QByteArray &name : names) paths.push_back(name.data());
    epochtime_t ts, te;
    double tint;
    TimeSpan(&ts, &te, &tint);
    ShowMessageText(tr("reading %1...").arg(files.first()));
    // Repainting draws the message now, before the blocking read begins.
    Message1->repaint();
    ShowLegend(QStringList());

    // The read goes into a fresh zeroed buffer, so on any failure the slot keeps its old data and
    // stays shown.
    std::unique_ptr<solbuffer_t> buf(new solbuffer_t());
    std::memset(buf.get(), 0, sizeof(solbuffer_t));
    const int result = readsolt(paths.data(), int(paths.size()), ts, te, tint, 0, buf.get());
    // Only a successful read with records is checked for undated lines.
    const bool foreign = result != 0 && buf->count > 0 && undatedRecords(buf.get());
    if (result == 0 || buf->count <= 0 || foreign) {
        freesolbuf(buf.get());
        if (foreign)
            ShowMessageText(
                tr("not a solution file (lines without a date): %1").arg(files.first()));
        else
            ShowMessageText(tr("no solution data : %1...").arg(files.first()));
        ShowLegend(QStringList());
        EndBusy();
        return;
    }
    // The old slot's records are freed before the struct copy; memcpy then hands the record
    // storage over to the slot, and the unique_ptr afterwards deletes only the struct, so
    // freesolbuf must not run on buf past this point.
    freesolbuf(&SolSlots[sel]);
    std::memcpy(&SolSlots[sel], buf.get(), sizeof(solbuffer_t));
    if (SolFiles[sel] != files) SolFiles[sel] = files;
    // Series cached from the old slot contents no longer match and are dropped.
    DropSeriesCache();

    setWindowTitle(QString());
    // The matching status file is read with the same names, which also rebuilds the satellite
    // list.
    ReadSolStat(files, sel);
    QString title;
    // The title lists the first file of each loaded slot, followed by "..." when the slot was read
    // from several files.
    for (int i = 0; i < 2; ++i) {
        if (SolFiles[i].isEmpty()) continue;
        title += SolFiles[i].first() + (SolFiles[i].size() > 1 ? "... " : " ");
    }
    setWindowTitle(title);
    BtnSol12->setChecked(false);
    (sel == 0 ? BtnSol1 : BtnSol2)->setChecked(true);
    // Week and the origin follow the new slot's first record, except when slot 2 is read while
    // slot 1 holds data, so that slot 1 keeps ruling the axis.
    if (!(sel == 1 && SolSlots[0].count > 0)) {
        const sol_t *first = getsol(&SolSlots[sel], 0);
        if (first) etimetogpsweek(first->time, &Week);
        UpdateOrigin();
    }
    // The cursors are indexes into the replaced buffers, so they restart at zero.
    ObsCursor = 0;
    SolCursor[0] = SolCursor[1] = 0;
    // Plot types up to PlotRes are kept and only the list is rebuilt; any other type switches to
    // the track plot.
    if (PlotType <= PlotRes)
        UpdatePlotType();
    else
        UpdateType(PlotTrk);
    FitTime();
    // Automatic scaling applies to the solution plots only; other plots take the fixed YRange.
    if (AutoScale && PlotType <= PlotSolA)
        FitRange(1);
    else
        SetRange(1, YRange);
    EndBusy();
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
    if (result < 0) {
        // Memory ran out: what was read is shown, and the user is told.
        ShowMessageText(tr("insufficient memory: %1 read in part (N=%2)")
                            .arg(files.first())
                            .arg(SolSlots[sel].count));
    }
}

void FormPlot::ReadSolStat(const QStringList &files, int sel)
{
    dbgprint(3, "ReadSolStat\n");
    std::setlocale(LC_NUMERIC, "C");
    // The slot is freed first, so a failed name check leaves it empty rather than stale.
    freesolstatbuf(&StatSlots[sel]);
    QList<QByteArray> names;
    if (!FileNames(files, names)) return;
    std::vector<char *> paths;
    for (QByteArray &name : names) paths.push_back(name.data());
    epochtime_t ts, te;
    double tint;
    TimeSpan(&ts, &te, &tint);
    ShowMessageText(tr("reading %1...").arg(files.value(0)));
    ShowLegend(QStringList());
    readsolstatt(paths.data(), int(paths.size()), ts, te, tint, &StatSlots[sel]);
    UpdateSatList();
}

void FormPlot::Reload()
{
    dbgprint(3, "Reload\n");
    // Simulated observations are regenerated rather than read from files.
    if (SimulatedObs) {
        GenVisData();
        return;
    }
    // The lists are copied first because ReadSol assigns SolFiles while it reads.
    const QStringList obsFiles = ObsFiles, navFiles = NavFiles;
    const QStringList sol1 = SolFiles[0], sol2 = SolFiles[1];
    ReadObs(obsFiles);
    ReadNav(navFiles);
    ReadSol(sol1, 0);
    ReadSol(sol2, 1);
}

/* ---- elevation mask ------------------------------------------------------ */

void FormPlot::ReadElMaskData(const QString &file)
{
    dbgprint(3, "ReadElMaskData\n");
    // The table starts all zero, so a missing file leaves no mask; it has one entry per whole
    // degree, and SaveElMask reads index 360 as well.
    std::fill(std::begin(ElMaskData), std::end(ElMaskData), 0.0);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        ShowMessageText(tr("no el mask data: %1...").arg(file));
        ShowLegend(QStringList());
        return;
    }
    double az0 = 0.0, el0 = 0.0;
    while (!f.atEnd()) {
        QString line = QString::fromLatin1(f.readLine());
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.startsWith('%')) continue;
        // Fields are split on single blanks, so a row with two blanks between its numbers yields
        // three fields and is skipped.
        const QStringList fields = line.split(' ');
        if (fields.size() != 2) continue;
        bool okAz = false, okEl = false;
        const double az = fields[0].toDouble(&okAz), el = fields[1].toDouble(&okEl);
        if (!okAz || !okEl) continue;
        // Each row's elevation holds from its azimuth up to the next row's. With rows "0 10" and
        // "90 20": the first row fills nothing (az0 is 0, not below 0) but sets el0 to 10; the
        // second fills degrees 0 to 89 with 10° and degree 90 with 20°, in radians.
        if (az0 < az && az <= 360.0 && 0.0 <= el && el <= 90.0) {
            for (int i = int(az0); i < int(az); ++i) ElMaskData[i] = el0 * M_PI / 180.0;
            ElMaskData[int(az)] = el * M_PI / 180.0;
        }
        // A row that fails the range test still becomes the start of the next span.
        az0 = az;
        el0 = el;
    }
    UpdatePlot();
    UpdateEnable();
}

/* ---- saved tables -------------------------------------------------------- */

void FormPlot::ReportWriteError(const QString &file)
{
    ShowMessageText(tr("cannot write %1").arg(file));
}

/* A saved table replaces the file whole; a file that cannot be opened or
   written whole is reported. */
void FormPlot::WriteTable(const QString &file, const QByteArray &out)
{
    QFile f(file);
    // Truncate replaces the old contents; a short write is reported the same way as a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size())
        ReportWriteError(file);
}

// TimeLabel 0 is GPS week and seconds, 1 GPST calendar, 2 UTC calendar, and any other value JST;
// the width pads the heading to the column.
FormPlot::TimeColumn FormPlot::TableTimeColumn() const
{
    switch (TimeLabel) {
    case 0: return { tr("TIME (GPST)"), 13 };
    case 1: return { tr("TIME (GPST)"), 19 };
    case 2: return { tr("TIME (UTC)"), 19 };
    default: return { tr("TIME (JST)"), 19 };
    }
}

QString FormPlot::TableTimeText(epochtime_t t, int towWidth) const
{
    switch (TimeLabel) {
    case 0: {
        int week;
        const double tow = etimetogpsweek(t, &week);
        // Week and seconds with a trailing blank: week 2200, tow 345600 and width 8 give "2200
        // 345600.0 ".
        return QString("%1 %2 ").arg(week, 4).arg(tow, towWidth, 'f', 1);
    }
    case 1: return calendarText(t, 1);
    case 2: return calendarText(etimegps2utc(t), 1);
    // JST is UTC plus nine hours, independent of the computer's own zone.
    default: return calendarText(etimeadd(etimegps2utc(t), kJstOffset), 1);
    }
}

void FormPlot::SaveDop(const QString &file)
{
    dbgprint(3, "SaveDop: file=%s\n", qPrintable(file));
    if (file.isEmpty()) return;
    const TimeColumn col = TableTimeColumn();
    QByteArray out;
    // QString::arg gives "%%" no special meaning, so the header really begins with "%% ", the
    // comment mark the table readers skip.
    out += tr("%% %1 %2 %3 %4 %5 %6 (EL>=%7deg)")
               .arg(col.heading, col.width)
               .arg("NSAT", 6)
               .arg("GDOP", 8)
               .arg("PDOP", 8)
               .arg("HDOP", 8)
               .arg("VDOP", 8)
               .arg(ElMask, 0, 'f', 0)
               .toLatin1() +
           "\n";
    const double elmask = ElMask * M_PI / 180.0;
    // EpochFirst[e] is the index of the first record of epoch e; when EpochFirst is null, no rows
    // are written.
    for (int e = 0; e < ObsEpochs && EpochFirst; ++e) {
        const int from = EpochFirst[e];
        // An epoch ends where the next one begins, and the last one ends at Obs.count.
        const int to = std::min(e + 1 < ObsEpochs ? EpochFirst[e + 1] : Obs.count, Obs.count);
        std::vector<double> azel;
        DopSatellites(from, to, azel, false); // the whole sky, not the chosen satellites
        if (azel.empty()) continue;
        double dop[4];
        // azel holds azimuth and elevation pairs; the mask goes to dopcompute, while the NSAT
        // column counts every pair handed to it.
        dopcompute(int(azel.size() / 2), azel.data(), elmask, dop);
        const epochtime_t t = Obs.records[from].time;
        const QString time = TableTimeText(t, 8);
        out += QString("%1 %2 %3 %4 %5 %6")
                   .arg(time)
                   .arg(int(azel.size() / 2), 6)
                   .arg(dop[0], 8, 'f', 1)
                   .arg(dop[1], 8, 'f', 1)
                   .arg(dop[2], 8, 'f', 1)
                   .arg(dop[3], 8, 'f', 1)
                   .toLatin1() +
               "\n";
    }
    WriteTable(file, out);
}

void FormPlot::SaveSnrMp(const QString &file)
{
    dbgprint(3, "SaveSnrMp: file=%s\n", qPrintable(file));
    if (file.isEmpty()) return;
    const QString type = ObsType2->currentText();
    // The first character of the chosen type is dropped, and a record's slot is the first of its
    // three codes whose text contains the rest.
    const QString code = type.mid(1);
    const TimeColumn col = TableTimeColumn();
    QByteArray out;
    out += QString("%% %1 %2 %3 %4 %5 %6")
               .arg(col.heading, col.width)
               .arg("SAT", 6)
               .arg("AZ(deg)", 8)
               .arg("EL(deg)", 8)
               .arg("SNR(dBHz)", 9)
               .arg(type + " MP(m)", 10)
               .toLatin1() +
           "\n";
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        // Satellites that are masked off or not selected are skipped; satellite numbers start at
        // 1, the arrays at 0.
        if (SatMask[sat - 1] || !SatSel[sat - 1]) continue;
        char id[16] = { 0 };
        satidformat(sat, id);
        // Every record is scanned once per satellite, so rows come grouped by satellite and,
        // within one, in record order.
        for (int k = 0; k < Obs.count; ++k) {
            const satobs_t &rec = Obs.records[k];
            if (rec.sat != sat) continue;
            int slot = -1;
            for (int j = 0; j < 3 && slot < 0; ++j) {
                if (rec.code[j] == 0) continue;
                if (QString::fromLatin1(obscodetext(rec.code[j], nullptr)).contains(code)) slot = j;
            }
            if (slot < 0) continue;
            const QString time = TableTimeText(rec.time, 9);
            // The multipath series of a slot may be absent, in which case 0 is written.
            const double mp = Mp[slot] ? Mp[slot][k] : 0.0;
            out += QString("%1 %2 %3 %4 %5 %6")
                       .arg(time)
                       .arg(QString::fromLatin1(id), 6)
                       .arg(Az ? Az[k] * 180.0 / M_PI : 0.0, 8, 'f', 1)
                       .arg(El ? El[k] * 180.0 / M_PI : 0.0, 8, 'f', 1)
                       .arg(rec.snr[slot] * 0.25, 9, 'f', 2)
                       .arg(mp, 10, 'f', 4)
                       .toLatin1() +
                   "\n";
        }
    }
    WriteTable(file, out);
}

void FormPlot::SaveElMask(const QString &file)
{
    dbgprint(3, "SaveElMask: file=%s\n", qPrintable(file));
    if (file.isEmpty()) return;
    QByteArray out = "%% Elevation Mask\n%% AZ(deg) EL(deg)\n";
    // The reader takes two numbers split by one blank, so the rows carry no
    // padding; a last row at 360 degrees carries the mask to the end of the
    // circle (the reader leaves what follows the last row at zero).
    double last = 0.0;
    int lastAz = -1;
    for (int az = 0; az <= 360; ++az) {
        // Rounds to a tenth of a degree, so 0.17453 rad becomes 10.0.
        const double el = std::floor(ElMaskData[az] * 180.0 / M_PI / 0.1 + 0.5) * 0.1;
        // A row is written only where the rounded elevation changes; since last starts at 0, a
        // leading run of zero mask writes nothing. A mask of 10° over 0–89 and 20° over 90–360
        // gives "0.0 10.0", "90.0 20.0" and then "360.0 20.0", which ReadElMaskData turns back
        // into the same table.
        if (el == last) continue;
        out += QString("%1 %2\n").arg(double(az), 0, 'f', 1).arg(el, 0, 'f', 1).toLatin1();
        last = el;
        lastAz = az;
    }
    // lastAz below 0 means the mask is zero everywhere, and only the headers are written.
    if (lastAz >= 0 && lastAz < 360)
        out += QString("%1 %2\n").arg(360.0, 0, 'f', 1).arg(last, 0, 'f', 1).toLatin1();
    WriteTable(file, out);
}

/* ---- texts --------------------------------------------------------------- */

void FormPlot::ShowMessageText(const QString &text, int keepFrom, int keepLength)
{
    // keepFrom and keepLength mark a span of text the label keeps when it runs short of room;
    // UpdateTimeSol uses it for the position.
    Message1->setText(text, keepFrom, keepLength);
    Message1->adjustSize();
    // The panel recomputes its layout for the new label width.
    Panel21->updateGeometry();
}

QString FormPlot::DopText(double dop)
{
    // dopcompute gives 0 for fewer than four satellites with a direction.
    return dop > 0.0 ? QString::number(dop, 'f', 1) : QString("-");
}

QString FormPlot::ColorRgbText(const QColor &c)
{
    return QString("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

QString FormPlot::FormatTime(epochtime_t t, int n) const
{
    switch (TimeLabel) {
    case 0: {
        int week = 0;
        const double tow = etimetogpsweek(t, &week);
        // Seconds take n decimals in a field of n + 5 characters, plus one for the point: week
        // 2200, tow 3600 and n = 0 give "2200/ 3600".
        return QString("%1/%2").arg(week, 4).arg(tow, n + 5 + (n > 0 ? 1 : 0), 'f', n);
    }
    case 1: return calendarText(t, n) + " GPST";
    case 2: return calendarText(etimegps2utc(t), n) + " UTC";
    // Local time comes from the computer's own zone.
    default: return localTimeText(t, n) + " LT";
    }
}

// Axis values are seconds from the start of week Week in the shown time scale: a time in week Week
// + 1 at tow 100 lands at 604900.
double FormPlot::TimeToAxis(epochtime_t t) const
{
    if (TimeLabel == 2) {
        t = etimegps2utc(t);
    } else if (TimeLabel == 3) {
        t = etimegps2utc(t);
        // The zone offset is looked up at the UTC instant itself.
        t.time += localOffset(t.time);
    }
    int week = 0;
    const double tow = etimetogpsweek(t, &week);
    return tow + double(week - Week) * kWeekSeconds;
}

epochtime_t FormPlot::AxisToTime(double x) const
{
    epochtime_t t = gpsweektoetime(Week, x);
    if (TimeLabel == 2) {
        t = etimeutc2gps(t);
    } else if (TimeLabel == 3) {
        // The offset of the instant itself: look it up at the guess first.
        const qint64 guess = t.time - localOffset(t.time);
        t.time -= localOffset(guess);
        t = etimeutc2gps(t);
    }
    return t;
}

QString FormPlot::FormatLatLon(const double *pos, int n) const
{
    // pos holds latitude and longitude in radians; the hemisphere letters replace the signs.
    const double lat = pos[0] * 180.0 / M_PI, lon = pos[1] * 180.0 / M_PI;
    const QString ns = lat < 0.0 ? "S" : "N", ew = lon < 0.0 ? "W" : "E";
    if (LatLonFmt == 0) {
        // Degree form: the longitude field is one character wider to fit three digits.
        return QString("%1%2%3 %4%5%6")
            .arg(std::fabs(lat), n + 4, 'f', n)
            .arg(QChar(0xB0))
            .arg(ns)
            .arg(std::fabs(lon), n + 5, 'f', n)
            .arg(QChar(0xB0))
            .arg(ew);
    }
    // Seconds are rounded as they are printed, so 59.99999" carries into
    // the minutes instead of reading 60".
    const int dec = std::max(n - 5, 0);
    double b[3], l[3];
    angletodms(std::fabs(lat), b, dec);
    angletodms(std::fabs(lon), l, dec);
    return QString("%1%2 %3' %4\" %5 %6%7 %8' %9\" %10")
        .arg(b[0], 3, 'f', 0)
        .arg(QChar(0xB0))
        .arg(b[1], 2, 'f', 0, QChar('0'))
        .arg(b[2], std::max(n - 2, 0), 'f', dec, QChar('0'))
        .arg(ns)
        .arg(l[0], 4, 'f', 0)
        .arg(QChar(0xB0))
        .arg(l[1], 2, 'f', 0, QChar('0'))
        .arg(l[2], std::max(n - 2, 0), 'f', dec, QChar('0'))
        .arg(ew);
}

/* ---- status line --------------------------------------------------------- */

void FormPlot::UpdateInfo()
{
    dbgprint(3, "UpdateInfo:\n");
    // Plot types from PlotObs on are observation plots; the track button chooses values at the
    // cursor time over a data summary.
    const bool obs = PlotType >= PlotObs;
    if (BtnShowTrack->isChecked()) {
        if (obs)
            UpdateTimeObs();
        else
            UpdateTimeSol();
    } else {
        if (obs)
            UpdateInfoObs();
        else
            UpdateInfoSol();
    }
}

namespace
{

// Each set has seven entries, one per legend slot; an empty entry leaves its slot blank.
QStringList legendSet(int which)
{
    switch (which) {
    case 0: return { "  NSAT", " GDOP", " PDOP", " HDOP", " VDOP", "", "" };
    case 1: return { " OBS=L1/2 ", " L1 ", " L2 ", " L1/2/5 ", " L1/5 ", "", " L5 " };
    case 2: return { " SNR=...45.", "..40.", "..35.", "..30.", "..25 ", "", " <25 " };
    case 3: return { " SYS=GPS ", "GLO ", "GAL ", "QZS ", "BDS ", "SBS ", "" };
    default: return { " MP=..0.6", "..0.3", "..0.0..", "-0.3..", "-0.6..", "", "" };
    }
}

} // namespace

QStringList FormPlot::ObsLegend() const
{
    // Signal strength, system or multipath colours; observation codes
    // otherwise.
    if (PlotType >= PlotSnr || ObsType->currentIndex() != 0)
        return legendSet(PlotType == PlotMpS ? 4 : SimulatedObs ? 3 : 2);
    return legendSet(SimulatedObs ? 3 : 1);
}

QString FormPlot::SlotTag(int sel) const
{
    // "[R]" while real-time input is active, otherwise the slot number counted from 1.
    return RealTimeActive ? QString("[R]") : QString("[%1]").arg(sel + 1);
}

void FormPlot::UpdateInfoObs()
{
    dbgprint(3, "UpdateInfoObs:\n");
    QString msg;
    QStringList labels;
    if (BtnSol1->isChecked() && Obs.count > 0 && Obs.records) {
        int epochs = 0;
        // A new epoch begins where the time steps by more than kEpochGap: times 0, 0.001 and 1.0
        // make two epochs.
        for (int i = 0; i < Obs.count; ++i) {
            if (i == 0 || etimediff(Obs.records[i].time, Obs.records[i - 1].time) > kEpochGap)
                ++epochs;
        }
        const epochtime_t ts = Obs.records[0].time, te = Obs.records[Obs.count - 1].time;
        QString end = FormatTime(te, 0);
        // For calendar forms the end text loses its first five characters; the week form keeps its
        // full text.
        if (TimeLabel) end = end.mid(5);
        msg =
            QString("[1]%1-%2 : EP=%3 N=%4").arg(FormatTime(ts, 0), end).arg(epochs).arg(Obs.count);
        labels = PlotType == PlotDop ? legendSet(0) : ObsLegend();
    }
    ShowMessageText(msg);
    ShowLegend(labels);
}

void FormPlot::UpdateInfoSol()
{
    dbgprint(3, "UpdateInfoSol:\n");
    const int sel = ShownSlot();
    QString msg;
    QStringList labels;
    SolSeries none(0, false);
    const SolSeries *series = &none;
    SolSeries diff(0, false);
    if (BtnSol1->isChecked() || BtnSol2->isChecked()) {
        // The first or second solution button shows the shown slot's series; the combined button
        // shows the difference between slot 1 and slot 2.
        series = &CachedPos(sel, 0, 0);
    } else if (BtnSol12->isChecked()) {
        diff = CachedPos(0, 0, 0).Difference(CachedPos(1, 0, 0), 0);
        series = &diff;
    }
    const int n = series->count;
    if (n > 0) {
        // Counts are indexed by quality 0 to 7; any value outside that range is skipped.
        int counts[8] = { 0 };
        for (int i = 0; i < n; ++i) {
            const int q = series->quality[i];
            if (q >= 0 && q <= 7) counts[q]++;
        }
        solbuffer_t *buf = &SolSlots[sel];
        // bmin starts at 1e9, so the first record always lowers it.
        double bmin = 1e9, bmax = 0.0;
        const bool haveRef =
            buf->ref_pos[0] != 0.0 || buf->ref_pos[1] != 0.0 || buf->ref_pos[2] != 0.0;
        for (int i = 0; i < buf->count; ++i) {
            const sol_t *sol = getsol(buf, i);
            if (!sol) break;
            double b = 0.0;
            // Records that are not positions hold a vector whose length is the baseline; positions
            // are measured from ref_pos when one is set, and count as 0 otherwise.
            if (sol->sol_type != SOLTYPE_POS) {
                b = veclen(sol->pos, 3);
            } else if (haveRef) {
                const double d[3] = { sol->pos[0] - buf->ref_pos[0], sol->pos[1] - buf->ref_pos[1],
                                      sol->pos[2] - buf->ref_pos[2] };
                b = veclen(d, 3);
            }
            bmin = std::min(bmin, b);
            bmax = std::max(bmax, b);
        }
        QString end = FormatTime(series->time[n - 1], 0);
        if (TimeLabel) end = end.mid(5);
        msg = SlotTag(sel);
        msg += QString("%1-%2 : N=%3").arg(FormatTime(series->time[0], 0), end).arg(n);
        // A range is shown only when the baseline spread exceeds 100 m: bmin 1200 m and bmax 1250
        // m show "B=1.2km".
        if (bmax > bmin + 100.0) {
            msg +=
                QString(" B=%1-%2km").arg(bmin / 1000.0, 0, 'f', 1).arg(bmax / 1000.0, 0, 'f', 1);
        } else {
            msg += QString(" B=%1km").arg(bmin / 1000.0, 0, 'f', 1);
        }
        msg += " Q=";
        for (int i = 0; i < 7; ++i) labels << QString();
        // Qualities 1 to 6 fill legend slots 0 to 5 with a count and its share of n: 30 of 120
        // gives "1:30(25.0%) ".
        for (int q = 1; q <= 6; ++q) {
            if (counts[q] <= 0) continue;
            labels[q - 1] =
                QString("%1:%2(%3%) ").arg(q).arg(counts[q]).arg(100.0 * counts[q] / n, 0, 'f', 1);
        }
    }
    ShowMessageText(msg);
    ShowLegend(labels);
}

void FormPlot::UpdateTimeObs()
{
    dbgprint(3, "UpdateTimeObs\n");
    QString msg;
    QStringList labels;
    // Needs observations shown and a cursor that names an existing epoch whose first record lies
    // in range.
    if (BtnSol1->isChecked() && ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst &&
        EpochFirst[ObsCursor] < Obs.count) {
        const int from = EpochFirst[ObsCursor];
        const double elmask = ElMask * M_PI / 180.0;
        std::vector<double> azel;
        int total = 0;
        // Walks from the epoch's first record until the time moves more than kEpochGap; total
        // counts every record, but azel takes only those DopUsable accepts.
        for (int k = from; k < Obs.count; ++k) {
            if (k > from && etimediff(Obs.records[k].time, Obs.records[from].time) > kEpochGap)
                break;
            ++total;
            if (!DopUsable(k, true)) continue;
            azel.push_back(Az[k]);
            azel.push_back(El[k]);
        }
        const int nsat = int(azel.size() / 2);
        double dop[4] = { 0, 0, 0, 0 };
        dopcompute(nsat, azel.data(), elmask, dop);
        msg = QString("[1]%1 : N=%2 ").arg(FormatTime(Obs.records[from].time, 3)).arg(total);
        // For the DOP plot the values go into the seven legend slots instead of the message.
        if (PlotType == PlotDop) {
            labels << QString("NSAT=%1").arg(nsat) << QString(" GDOP=%1").arg(DopText(dop[0]))
                   << QString(" PDOP=%1").arg(DopText(dop[1]))
                   << QString(" HDOP=%1").arg(DopText(dop[2]))
                   << QString(" VDOP=%1").arg(DopText(dop[3])) << QString() << QString();
        } else {
            msg += QString("NSAT=%1 ").arg(nsat);
            labels = ObsLegend();
        }
    }
    ShowMessageText(msg);
    ShowLegend(labels);
}

void FormPlot::UpdateTimeSol()
{
    dbgprint(3, "UpdateTimeSol\n");
    const int sel = ShownSlot();
    QString msg;
    QStringList labels;
    // The position never gives way when the line is short of room.
    int keepFrom = 0, keepLength = 0;
    const auto keep = [&msg, &keepFrom, &keepLength](const QString &position) {
        keepFrom = msg.size();
        keepLength = position.size();
        msg += position;
    };
    // Works only when the shown slot has a record at its cursor and a solution button is pressed.
    const sol_t *found = getsol(&SolSlots[sel], SolCursor[sel]);
    if (found && (BtnSol1->isChecked() || BtnSol2->isChecked() || BtnSol12->isChecked())) {
        const sol_t sol = *found;
        msg = SlotTag(sel);
        msg += FormatTime(sol.time, 2) + " : ";
        if (PlotType >= PlotSolP && PlotType <= PlotSolA) {
            double enu[3];
            SolToXyz(sol.time, sol.pos, sol.sol_type, enu);
            // The unit is picked by PlotType - 1, so the three plots from PlotSolP to PlotSolA
            // take m, m/s and m/s2 in that order.
            const char *units[] = { "m", "m/s", "m/s2" };
            const QString u = units[PlotType - 1];
            keep(QString("E=%1%2 N=%3%2 U=%4%2")
                     .arg(enu[0], 7, 'f', 4)
                     .arg(u)
                     .arg(enu[1], 7, 'f', 4)
                     .arg(enu[2], 7, 'f', 4));
            msg += " Q=";
        } else if (PlotType == PlotNSat) {
            msg += QString("NS=%1 AGE=%2 RATIO=%3 Q=")
                       .arg(double(sol.num_sats), 0, 'f', 1)
                       .arg(double(sol.diff_age), 0, 'f', 1)
                       .arg(double(sol.ratio), 0, 'f', 1);
        } else if (sol.sol_type != SOLTYPE_POS) {
            const double len = veclen(sol.pos, 3);
            const double horiz = sol.pos[0] * sol.pos[0] + sol.pos[1] * sol.pos[1];
            // Azimuth is measured clockwise from north: a vector pointing due east gives atan2(1,
            // 0) = 90°; a vector with no horizontal part gives 0.
            double az = horiz <= 1e-12 ? 0.0 : std::atan2(sol.pos[0], sol.pos[1]) * 180.0 / M_PI;
            if (az < 0.0) az += 360.0;
            // Elevation is the angle of the up part over the full length, and 0 for a zero vector.
            const double el = len <= 1e-12 ? 0.0 : std::asin(sol.pos[2] / len) * 180.0 / M_PI;
            keep(QString("B=%1m D=%2%3 %4%5")
                     .arg(len, 0, 'f', 3)
                     .arg(az, 6, 'f', 2)
                     .arg(QChar(0xB0))
                     .arg(el, 5, 'f', 2)
                     .arg(QChar(0xB0)));
            msg += "  Q=";
        } else {
            double geo[3];
            xyztogeo(sol.pos, geo);
            // Latitude and longitude with nine digits, followed by the height.
            keep(FormatLatLon(geo, 9) + QString(" %1m").arg(geo[2], 9, 'f', 4));
            msg += "  Q=";
        }
        for (int i = 0; i < 7; ++i) labels << QString();
        // Statuses 1 to 6 name legend slot status - 1; any other status leaves all seven slots
        // blank.
        if (sol.status >= 1 && sol.status <= 6) {
            labels[sol.status - 1] =
                QString("%1:%2").arg(sol.status).arg(tr(kQualityNames[sol.status]));
        }
    }
    ShowMessageText(msg, keepFrom, keepLength);
    ShowLegend(labels);
}

void FormPlot::UpdatePoint(int x, int y)
{
    dbgprint(4, "UpdatePoint: x=%d y=%d\n", x, y);
    const QPoint p(x, y);
    QString msg;
    if (PlotType == PlotTrk) {
        double e, n;
        // The cursor pixel becomes east and north offsets from the origin.
        TrackCanvas->PixelToData(p, e, n);
        const bool noOrigin = OriginPos[0] == 0.0 && OriginPos[1] == 0.0 && OriginPos[2] == 0.0;
        // Mode 1, or the lack of an origin, shows east and north; mode 2 shows range and
        // direction; any other mode adds the offset to the origin and shows latitude and
        // longitude.
        if (Message2Mode == 1 || noOrigin) {
            msg = QString("E:%1 m N:%2 m").arg(e, 0, 'f', 3).arg(n, 0, 'f', 3);
        } else if (Message2Mode == 2) {
            const double r = std::sqrt(e * e + n * n);
            double d = e * e + n * n <= 1e-12 ? 0.0 : std::atan2(e, n) * 180.0 / M_PI;
            if (d < 0.0) d += 360.0;
            msg = QString("R:%1 m D:%2%3").arg(r, 0, 'f', 3).arg(d, 5, 'f', 5).arg(QChar(0xB0));
        } else {
            double ogeo[3], enu[3] = { e, n, 0.0 }, d[3], rr[3], geo[3];
            xyztogeo(OriginPos, ogeo);
            enutoxyz(ogeo, enu, d);
            for (int k = 0; k < 3; ++k) rr[k] = OriginPos[k] + d[k];
            xyztogeo(rr, geo);
            msg = FormatLatLon(geo, 8);
        }
    } else if (PlotType == PlotSky || PlotType == PlotMpS) {
        double xs, ys, xl[2], yl[2];
        SkyCanvas->PixelToData(p, xs, ys);
        SkyCanvas->GetLimits(xl, yl);
        const double r = std::sqrt(xs * xs + ys * ys);
        const double w = std::min(xl[1] - xl[0], yl[1] - yl[0]);
        // The horizon circle has a radius of 0.45 times the smaller span of the limits: r = 0
        // reads 90°, and r = 0.45 w reads 0°.
        const double el = 90.0 - r * 90.0 / (w * 0.45);
        // Outside the horizon circle the read-out stays empty.
        if (el > 0.0) {
            double az = xs * xs + ys * ys <= 1e-12 ? 0.0 : std::atan2(xs, ys) * 180.0 / M_PI;
            if (az < 0.0) az += 360.0;
            msg = QString("AZ=%1%2 EL=%3%4")
                      .arg(az, 5, 'f', 1)
                      .arg(QChar(0xB0))
                      .arg(el, 4, 'f', 1)
                      .arg(QChar(0xB0));
        }
    } else if (PlotType == PlotSnrE) {
        double xs, ys;
        ElevCanvas[0]->PixelToData(p, xs, ys);
        msg = QString("EL=%1%2").arg(xs, 4, 'f', 1).arg(QChar(0xB0));
    } else {
        double xs, ys;
        PanelCanvas[0]->PixelToData(p, xs, ys);
        // Any other plot reads the time axis.
        msg = FormatTime(AxisToTime(xs), 1);
    }
    Message2->setVisible(true);
    Message2->setText(msg);
    Message2->adjustSize();
}

int FormPlot::SearchPos(int x, int y)
{
    dbgprint(3, "SearchPos: x=%d y=%d\n", x, y);
    if (!BtnShowTrack->isChecked() || (!BtnSol1->isChecked() && !BtnSol2->isChecked())) return -1;
    // x and y are global screen coordinates, mapped into the plot area here.
    const QPoint p = Disp->mapFromGlobal(QPoint(x, y));
    double xp, yp, sx, sy;
    TrackCanvas->PixelToData(p, xp, yp);
    TrackCanvas->GetUnitsPerPixel(sx, sy);
    // The hit radius is half a mark plus two pixels, turned into data units.
    const double r = (MarkSize / 2 + 2) * sx;
    const int sel = ShownSlot();
    const int qflag = QFlag->currentIndex();
    if (!(WinEnable[2] && WinInterval > 0.0)) {
        // Without the interval screen the cached series holds every record
        // at its buffer index.
        const SolSeries &s = CachedPos(sel, 0, 0);
        for (int i = 0; i < s.count; ++i) {
            // Quality filter index 0 accepts every record.
            if (qflag != 0 && s.quality[i] != qflag) continue;
            const double dx = s.x[i] - xp, dy = s.y[i] - yp;
            if (dx * dx + dy * dy <= r * r) return i;
        }
        return -1;
    }
    solbuffer_t *buf = &SolSlots[sel];
    // With the interval screen on, each record is projected one by one so the returned index stays
    // a buffer index.
    for (int i = 0; i < buf->count; ++i) {
        const sol_t *sol = getsol(buf, i);
        if (!sol || (qflag != 0 && sol->status != qflag)) continue;
        double enu[3];
        SolToXyz(sol->time, sol->pos, sol->sol_type, enu);
        const double dx = enu[0] - xp, dy = enu[1] - yp;
        if (dx * dx + dy * dy <= r * r) return i;
    }
    return -1;
}

void FormPlot::UpdatePlotType()
{
    dbgprint(3, "UpdatePlotType\n");
    // Signals stay blocked while the list is cleared and refilled, so no change handler runs on
    // the way.
    const QSignalBlocker block(PlotTypeS);
    PlotTypeS->clear();
    const bool sols = SolSlots[0].count > 0 || SolSlots[1].count > 0;
    const bool stats = StatSlots[0].count > 0 || StatSlots[1].count > 0;
    const bool obs = ObsEpochs > 0;
    // Solution plot types 0 to 3 are listed when solutions are loaded, or when nothing is loaded
    // at all.
    if (sols || (!obs && !stats)) {
        for (int i : { 0, 1, 2, 3 }) PlotTypeS->addItem(kPlotTypes[i]);
    }
    if (obs) {
        for (int i : { 6, 7, 8 }) PlotTypeS->addItem(kPlotTypes[i]);
    }
    // The list order runs: observation types 6 to 8, the status type 5, then observation types 9
    // to 11; type 4 is never listed here.
    if (stats) PlotTypeS->addItem(kPlotTypes[5]);
    if (obs) {
        for (int i : { 9, 10, 11 }) PlotTypeS->addItem(kPlotTypes[i]);
    }
    int index = 0;
    // Selects the entry whose text matches the current plot type; the first entry is chosen when
    // none matches.
    for (int i = 0; i < PlotTypeS->count(); ++i) {
        if (PlotType >= 0 && PlotType < kPlotTypeCount &&
            PlotTypeS->itemText(i) == kPlotTypes[PlotType])
            index = i;
    }
    PlotTypeS->setCurrentIndex(index);
}
