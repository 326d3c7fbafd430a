/*
 * Two-antenna C/N0 comparison.
 */
#include "config/RangeCmpStats.h"

#include <cmath>

namespace RangeCmp
{

namespace
{

// A C/N0 byte of 180 is 45.0 dB-Hz.
constexpr double kSnrUnit = 0.25; // dB-Hz per unit of the record's C/N0 byte

QString fixed1(double v)
{
    return QString::number(v, 'f', 1);
}

/* Cells of a statistic: value, min, max, peak, std, mean. A statistic that
 * has no sample yet shows no bounds: its reset values say nothing. */
QStringList statCells(const Statistic &s)
{
    const bool any = s.count() > 0;
    return { fixed1(s.value()),
             any ? fixed1(s.min()) : QString("-"),
             any ? fixed1(s.max()) : QString("-"),
             any ? fixed1(s.peak()) : QString("-"),
             fixed1(s.stdDev()),
             fixed1(s.mean()) };
}

} // namespace

// Looks up the system and PRN that satindexsys gives for sat; where two codes share a prefix,
// their samples land under one label. The PRN is padded to two digits, so 5 gives "05".
QString signalLabel(int sat, int code)
{
    struct Row {
        int sys;
        int code;
        const char *prefix;
    };
    static const Row rows[] = {
        { SYS_GPS, 1, "G_L1_" },   { SYS_GPS, 16, "G_L2_" },  { SYS_GPS, 20, "G_L2_" },
        { SYS_GPS, 25, "G_L5_" },  { SYS_GLO, 1, "R_G1_" },   { SYS_GLO, 14, "R_G2_" },
        { SYS_GAL, 11, "E_E1_" },  { SYS_GAL, 28, "E_E5b_" }, { SYS_QZS, 1, "J_L1_" },
        { SYS_QZS, 16, "J_L2_" },  { SYS_QZS, 20, "J_L2_" },  { SYS_QZS, 25, "J_L5_" },
        { SYS_BDS, 40, "C_B1_" },  { SYS_BDS, 27, "C_B2_" },  { SYS_BDS, 42, "C_B3_" },
        { SYS_BDS, 25, "C_B2a_" }, { SYS_IRN, 24, "I_L5_" },
    };
    int prn = 0;
    const int sys = satindexsys(sat, &prn);
    for (const Row &row : rows) {
        if (row.sys == sys && row.code == code)
            return QString(row.prefix) + QString("%1").arg(prn, 2, 10, QChar('0'));
    }
    return QString();
}

void update(Map &map, int antenna, const obs_t *obs,
            const std::function<void(const QString &, double)> &dropped)
{
    if (obs == nullptr || obs->records == nullptr) return;
    for (int i = 0; i < obs->count; ++i) {
        const satobs_t &rec = obs->records[i];
        // Each record holds three signal slots; a code of 0 marks an empty one.
        for (int slot = 0; slot < 3; ++slot) {
            if (rec.code[slot] == 0) continue;
            const QString label = signalLabel(rec.sat, rec.code[slot]);
            // operator[] inserts an empty entry for a new label; signals without a label all
            // collect under the empty label.
            RangeCmpEntry &entry = map[label];
            const double sample = rec.snr[slot] * kSnrUnit;
            // The main antenna records the time of the signal, so its data must be added before
            // the secondary data they are paired with.
            if (antenna == 0) {
                entry.time = rec.time;
                entry.mainStats.add(sample);
                continue;
            }
            // A secondary sample of a signal the main antenna has not yet reported is measured
            // against the entry's zero time.
            const double gap = std::fabs(etimediff(rec.time, entry.time));
            if (gap <= kMaxPairGapSeconds)
                entry.secondaryStats.add(sample);
            else if (dropped)
                dropped(label, gap);
        }
    }
}

QStringList rowTexts(const QString &label, const RangeCmpEntry &e)
{
    // 1 label + 6 main + 6 secondary + 2 differences (main minus secondary) + 2 counts = 17 cells,
    // as kColumns says.
    QStringList cells;
    cells << label << statCells(e.mainStats) << statCells(e.secondaryStats)
          << fixed1(e.mainStats.value() - e.secondaryStats.value())
          << fixed1(e.mainStats.mean() - e.secondaryStats.mean())
          << QString::number(e.mainStats.count()) << QString::number(e.secondaryStats.count());
    return cells;
}

QString groupOf(const QString &label)
{
    // Cuts at the last underscore: "G_L1_05" gives "G_L1", and a label without one is its own
    // group.
    const int cut = label.lastIndexOf('_');
    return cut < 0 ? label : label.left(cut);
}

} // namespace RangeCmp
