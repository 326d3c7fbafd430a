/*
 * Signal-by-signal comparison of the C/N0 that a board reports for its main
 * and its secondary antenna (two compressed range logs, one per antenna):
 * running statistics per signal label, and the rows the trouble-shooting
 * table shows.
 */
#ifndef RANGECMPSTATS_H
#define RANGECMPSTATS_H

#include "shell/Statistic.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

#include "vazovo/vazovo.h"

struct RangeCmpEntry {
    epochtime_t time = { 0, 0.0 }; /* latest main-antenna record of the signal */
    Statistic mainStats;           /* dB-Hz */
    Statistic secondaryStats;
};

namespace RangeCmp
{

/* Secondary samples farther than this from the main antenna's are dropped. */
constexpr double kMaxPairGapSeconds = 1.0;
constexpr int kColumns = 17;

/* "G_L1_05" for GPS PRN 5 on 1C; "" for a system and code without a label
 * (SBAS, other codes). GPS and QZSS 2S and 2W are L2, 5P is L5. */
QString signalLabel(int sat, int code);

/* The statistics map of the view, ordered by label. */
using Map = QMap<QString, RangeCmpEntry>;

/* Adds every signal of the observation set; antenna 0 is the main antenna,
 * any other value the secondary one. A secondary sample more than 1 s from
 * the latest main-antenna time of its signal is dropped and reported to
 * dropped(label, gap). */
void update(Map &map, int antenna, const obs_t *obs,
            const std::function<void(const QString &, double)> &dropped);

/* The 17 cell texts of an entry's row. */
QStringList rowTexts(const QString &label, const RangeCmpEntry &entry);
/* The label's group (G_L1 of G_L1_05). */
QString groupOf(const QString &label);

} // namespace RangeCmp

#endif
