/*
 * Plot window, observation time series: the DOP plot (satellite count and
 * GDOP, PDOP, HDOP, VDOP of the satellites above the elevation mask, with
 * its statistics table) and the signal-strength, multipath and elevation
 * plots against time and against elevation, with their colour scales.
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QPainter>
#include <cmath>

namespace
{

/* Satellite-count bins of the DOP histogram; larger counts go to the last. */
constexpr int kNsatBins = 64;
/* Entries of a cursor list (one per satellite at most). */
constexpr int kMaxCursor = MAXSAT;
/* Longest observation-type filter text kept. */
constexpr int kMaxFilterChars = 31;
/* A signal series is cut where neighbouring values differ by more. */
constexpr double kSnrJump = 30.0;

/* Time of the first record of the cursor epoch, or the zero time when the
 * cursor is not shown or lies outside the epochs. */
struct CursorEpoch {
    // Set only when observations exist, the cursor index is a valid epoch and the track button is
    // checked; time then has to equal a record's time exactly for that record to count as being at
    // the cursor.
    bool valid = false;
    epochtime_t time{ 0, 0.0 };
};

/* The satellite's records in record order, for every satellite, built in
 * one pass over the observations. */
struct RecordsBySat {
    // After construction, satellite s owns order[first[s]] up to, but not including,
    // order[first[s+1]]. That is why first needs MAXSAT+2 entries, so that end(MAXSAT) can be
    // read. The entries of order are indices into obs.records.
    std::vector<int> first, order;
    // Counting sort over the records. Example: if records 0, 1 and 2 have satellites 2, 1 and 2,
    // the counts give first[2]=1 and first[3]=2. The prefix sum turns this into first[1]=0,
    // first[2]=1, first[3]=3, and order becomes 1, 0, 2.
    explicit RecordsBySat(const obs_t &obs) : first(MAXSAT + 2, 0), order(size_t(obs.count))
    {
        for (int i = 0; i < obs.count; ++i) {
            const int sat = obs.records[i].sat;
            // Each count is stored one slot to the right, so the prefix sum below yields start
            // positions. Records whose satellite number lies outside 1..MAXSAT are neither counted
            // nor placed.
            if (sat >= 1 && sat <= MAXSAT) first[size_t(sat) + 1]++;
        }
        for (int s = 1; s <= MAXSAT + 1; ++s) first[size_t(s)] += first[size_t(s) - 1];
        // next[s] starts at first[s] and is the write position for satellite s. The last slot of
        // first is never a write position, so it is left out of next.
        std::vector<int> next(first.begin(), first.end() - 1);
        for (int i = 0; i < obs.count; ++i) {
            const int sat = obs.records[i].sat;
            // Walking the records in ascending index keeps each satellite's run in record order.
            // When some records are out of range, the trailing entries of order stay 0, but no
            // begin/end pair reaches them.
            if (sat >= 1 && sat <= MAXSAT) order[size_t(next[size_t(sat)]++)] = i;
        }
    }
    // sat must be in 1..MAXSAT. A satellite without records has begin equal to end.
    int begin(int sat) const { return first[size_t(sat)]; }
    int end(int sat) const { return first[size_t(sat) + 1]; }
    int at(int k) const { return order[size_t(k)]; }
};

} // namespace

/* ---- colour scales ------------------------------------------------------- */

QColor FormPlot::SatSystemColor(int sat) const
{
    // Maps the satellite's system to a fixed MColor slot: 1 to 6 for GPS, GLONASS, Galileo, QZSS,
    // BeiDou and SBAS, and 0 for any other system.
    switch (satindexsys(sat, nullptr)) {
    case SYS_GPS: return MColor[1];
    case SYS_GLO: return MColor[2];
    case SYS_GAL: return MColor[3];
    case SYS_QZS: return MColor[4];
    case SYS_BDS: return MColor[5];
    case SYS_SBS: return MColor[6];
    default: return MColor[0];
    }
}

/* ---- DOP ------------------------------------------------------------------ */

bool FormPlot::DopUsable(int k, bool selectedOnly) const
{
    // k indexes Obs.records and also the parallel per-record arrays Az and El.
    const int sat = Obs.records[k].sat;
    // Rejected: satellite numbers outside 1..MAXSAT, satellites set in SatMask and, when
    // selectedOnly is true, satellites not set in SatSel.
    if (sat < 1 || sat > MAXSAT || SatMask[sat - 1] || (selectedOnly && !SatSel[sat - 1]))
        return false;
    // A record without a direction (El 0) counts with a mask of 0 degrees;
    // dopcompute leaves it out of the geometry.
    if (!Az || !El) return false;
    return !BelowElMask(Az[k], El[k]);
}

// Appends one azimuth/elevation pair per usable record of [from, to) without clearing azel, so
// callers clear it between epochs. Returns the number of pairs appended. to is also clipped at
// Obs.count.
int FormPlot::DopSatellites(int from, int to, std::vector<double> &azel, bool selectedOnly) const
{
    int n = 0;
    for (int k = from; k < to && k < Obs.count; ++k) {
        if (!DopUsable(k, selectedOnly)) continue;
        azel.push_back(Az[k]);
        azel.push_back(El[k]);
        ++n;
    }
    return n;
}

// Draws the DOP panel: axes from 0 to MaxDop, a rotated title, and per epoch the usable-satellite
// count plus four DOP values as lines and/or markers. It then adds either the cursor marks or the
// statistics table, and a note when no navigation data is loaded.
void FormPlot::DrawDop(QPainter &c, int level)
{
    dbgprint(3, "DrawDop: level=%d\n", level);
    PlotCanvas *g = ObsCanvas;
    // dopcompute takes the elevation mask in radians, while ElMask is in degrees.
    const double elmask = ElMask * M_PI / 180.0;
    // Every data step below reads these arrays. If any one is null, only the axes, the title and
    // the navigation note are drawn.
    const bool haveObs = ObsEpochs > 0 && EpochFirst && Az && El && Obs.records;
    // The cursor must be a valid epoch index, because EpochFirst[ObsCursor + 1] is read below.
    const bool cursor = haveObs && ObsCursor >= 0 && ObsCursor < ObsEpochs;

    SetObsAxis(1, 0.0, MaxDop, 0.0);
    g->DrawAxes(c, ShowLabel, ShowLabel);
    QPoint p1, p2;
    g->GetArea(p1, p2);
    const QString title =
        QString("# OF SATELLITES / DOP (EL>=%1%2)").arg(ElMask, 0, 'f', 0).arg(QChar(0xB0));
    // The title is drawn rotated by 90 degrees, one font size from the left edge and centred
    // vertically on the plot area.
    g->DrawStringPx(c, QPoint(Disp->font().pointSize(), (p1.y() + p2.y()) / 2), title,
                    ChartColor[2], 0, 0, 90);

    if (BtnSol1->isChecked() && haveObs) {
        const int n = ObsEpochs;
        const size_t room = size_t(n);
        // dop holds four values per epoch at dop[4k + j], with j in title order: GDOP, PDOP, HDOP,
        // VDOP.
        std::vector<double> x(room), ns(room), dop(room * 4);
        std::vector<int> counts(room);
        std::vector<double> azel;
        azel.reserve(2 * MAXSAT);
        for (int k = 0; k < n; ++k) {
            azel.clear();
            // EpochFirst[k] and EpochFirst[k + 1] bound the records of epoch k, so EpochFirst
            // needs ObsEpochs + 1 entries. The plotted count is the number of usable records only.
            const int m = DopSatellites(EpochFirst[k], EpochFirst[k + 1], azel);
            counts[size_t(k)] = m;
            ns[size_t(k)] = m;
            dopcompute(m, azel.data(), elmask, &dop[size_t(k) * 4]);
            // An epoch's time on the x axis is the time of its first record.
            x[size_t(k)] = TimeToAxis(Obs.records[EpochFirst[k]].time);
        }
        std::vector<double> y(room);
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < n; ++k) y[size_t(k)] = dop[size_t(k) * 4 + size_t(j)];
            // Lines are drawn when PlotStyle is even, markers only when PlotStyle is below 2 at
            // level 1. So style 0 draws both, 1 markers, 2 lines and 3 neither.
            if (PlotStyle % 2 == 0) {
                // An epoch without a DOP (fewer than four satellites with a
                // direction) is a gap in the line, not a point at 0, which
                // would read as a perfect geometry.
                for (int k = 0; k < n;) {
                    if (y[size_t(k)] <= 0.0) {
                        ++k;
                        continue;
                    }
                    // Example: y = 2.1, 0, 0, 1.8, 1.9 gives one run over k 0..1, skips the zeros,
                    // then a second run over k 3..5.
                    int end = k + 1;
                    while (end < n && y[size_t(end)] > 0.0) ++end;
                    DrawPolylineSplit(g, c, x.data() + k, y.data() + k, end - k, ChartColor[3], 0);
                    k = end;
                }
            }
            if (level == 1 && PlotStyle < 2) {
                for (int k = 0; k < n; ++k) {
                    if (y[size_t(k)] <= 0.0) continue; // fewer than four satellites
                    // GDOP to VDOP use MColor slots 2 to 5, and the satellite count uses slot 1.
                    g->DrawMarker(c, x[size_t(k)], y[size_t(k)], PlotCanvas::MarkDot, MColor[j + 2],
                                  MarkSize, 0);
                }
            }
        }
        // The count line is never split, because 0 satellites is a real value.
        if (PlotStyle % 2 == 0) DrawPolylineSplit(g, c, x.data(), ns.data(), n, ChartColor[3], 1);
        if (level == 1 && PlotStyle < 2) {
            for (int k = 0; k < n; ++k) {
                g->DrawMarker(c, x[size_t(k)], ns[size_t(k)], PlotCanvas::MarkDot, MColor[1],
                              MarkSize, 0);
            }
        }
        // With the track shown, the cursor drawing takes the place of the statistics table.
        if (BtnShowTrack->isChecked() && cursor) {
            const double xc = TimeToAxis(Obs.records[EpochFirst[ObsCursor]].time);
            double xl[2], yl[2];
            // yl holds the panel's y limits, so the vertical cursor line spans the full height.
            g->GetLimits(xl, yl);
            const double xs[2] = { xc, xc };
            g->DrawPolyline(c, xs, yl, 2, ChartColor[2], 0);
            azel.clear();
            // The cursor epoch's DOP is computed again from the same records and mask, so it
            // matches the plotted value for that epoch.
            const int m = DopSatellites(EpochFirst[ObsCursor], EpochFirst[ObsCursor + 1], azel);
            double d[4];
            dopcompute(m, azel.data(), elmask, d);
            for (int j = 0; j < 4; ++j) {
                if (d[j] <= 0.0) continue;
                g->DrawMarker(c, xc, d[j], PlotCanvas::MarkDot, MColor[j + 2], 2 * MarkSize + 2, 0);
            }
            g->DrawMarker(c, xc, m, PlotCanvas::MarkDot, MColor[1], 2 * MarkSize + 2, 0);
            // The top-edge marker sits 1e-6 below the upper y limit. The ring around it is added
            // only when the horizontal axis is not fixed.
            g->DrawMarker(c, xc, yl[1] - 1e-6, PlotCanvas::MarkDot, ChartColor[2], 5, 0);
            if (!BtnFixHoriz->isChecked())
                g->DrawMarker(c, xc, yl[1] - 1e-6, PlotCanvas::MarkRing, ChartColor[2], 9, 0);
        } else {
            DrawDopStat(c, dop.data(), counts.data(), n);
        }
    }
    // The note appears when neither Nav.n nor Nav.ng is positive, unless the observations are
    // simulated.
    if (Nav.n <= 0 && Nav.ng <= 0 && !SimulatedObs) {
        g->DrawStringHaloPx(c, QPoint(p2.x() - 10, p2.y() - 3), tr("No Navigation Data"),
                            ChartColor[2], ChartColor[0], 2, 1, 0);
    }
}

void FormPlot::DrawDopStat(QPainter &c, const double *dops, const int *ns, int n)
{
    dbgprint(3, "DrawDopStat: n=%d\n", n);
    // With ShowStats off nothing is drawn, although the caller has already computed the values.
    if (!ShowStats) return;
    int hist[kNsatBins] = { 0 };
    double sum[4] = { 0, 0, 0, 0 };
    int nd[4] = { 0, 0, 0, 0 };
    for (int k = 0; k < n; ++k) {
        // 64 or more satellites are gathered in the last bin.
        hist[std::max(0, std::min(ns[k], kNsatBins - 1))]++;
        for (int j = 0; j < 4; ++j) {
            const double v = dops[k * 4 + j];
            // Values at or below 0 (no solution) and above MaxDop are left out of both the mean
            // and the count. NDOP therefore counts epochs whose DOP lies in (0, MaxDop].
            if (v <= 0.0 || v > MaxDop) continue;
            sum[j] += v;
            nd[j]++;
        }
    }
    // Percentage of all n epochs, including those without a DOP. For n below 1 it is 0, so there
    // is no division.
    const auto share = [n](int m) { return n < 1 ? 0.0 : m * 100.0 / n; };
    // The texts c, b and a go to the columns at xc, xb and xa, from left to right.
    struct Row {
        QString c, b, a;
    };
    QVector<Row> rows;
    QStringList ave, cnt;
    for (int j = 0; j < 4; ++j) {
        // No epoch with a DOP: no mean either (0.0 would read as perfect).
        ave << (nd[j] > 0 ? QString("%1").arg(sum[j] / nd[j], 4, 'f', 1)
                          : QString("%1").arg("-", 4));
        // cnt receives a count followed by a percentage for each DOP, so cnt[2j] and cnt[2j+1]
        // belong to DOP j. Example: n=40 and nd[0]=10 give "10" and "25.0".
        cnt << QString::number(nd[j]) << QString("%1").arg(share(nd[j]), 4, 'f', 1);
    }
    rows.append(
        { QString(), QString(),
          QString("AVE= GDOP:%1 PDOP:%2 HDOP:%3 VDOP:%4").arg(ave[0], ave[1], ave[2], ave[3]) });
    // Only the numbered places are filled: the doubled percent signs stay.
    QString ndop = "NDOP=%1(%2%%) %3(%4%%) %5(%6%%) %7(%8%%)";
    // QString("%%1").arg(i + 1) produces the placeholders "%1" to "%8". With the example above,
    // the GDOP part becomes "10(25.0%%)".
    for (int i = 0; i < 8; ++i) ndop.replace(QString("%%1").arg(i + 1), cnt[i]);
    rows.append({ QString(), QString(), ndop });
    bool firstNsat = true;
    // One row per occupied bin, in ascending satellite count. Only the first row carries the
    // "NSAT= " prefix.
    for (int s = 0; s < kNsatBins; ++s) {
        if (hist[s] <= 0) continue;
        rows.append({ QString("%1%2:").arg(firstNsat ? "NSAT= " : "").arg(s, 2),
                      QString("%1").arg(hist[s], 7),
                      QString("(%1%%)").arg(share(hist[s]), 4, 'f', 1) });
        firstNsat = false;
    }
    QPoint p1, p2;
    ObsCanvas->GetArea(p1, p2);
    // Example: at font point size 10, step is 15, so xb lies 60 px and xc 180 px left of xa, which
    // itself is 10 px inside the right edge.
    const int step = int(1.5 * Disp->font().pointSize());
    const int xa = p2.x() - 10, xb = xa - 4 * step, xc = xa - 12 * step;
    int y = p1.y() + 8;
    for (const Row &r : rows) {
        const QPair<int, QString> cols[3] = { { xc, r.c }, { xb, r.b }, { xa, r.a } };
        for (const auto &col : cols) {
            // Empty cells are skipped, so the AVE and NDOP rows draw only the column at xa.
            if (col.second.isEmpty()) continue;
            ObsCanvas->DrawStringHaloPx(c, QPoint(col.first, y), col.second, ChartColor[2],
                                        ChartColor[0], 2, 2, 0);
        }
        y += step;
    }
}

/* ---- signal strength, multipath and elevation ------------------------------ */

void FormPlot::DrawSnr(QPainter &c, int level)
{
    // Draws up to three stacked time panels (SNR, multipath, elevation) for the selected
    // satellites, with cursor readouts and multipath statistics.
    dbgprint(3, "DrawSnr: level=%d\n", level);
    // Panel l is drawn on PanelCanvas[l] only while its button is checked: 0 is SNR, 1 multipath,
    // 2 elevation.
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    // The filter drops the first character of the combo text and keeps at most kMaxFilterChars
    // characters.
    const QString filter = ObsType2->currentText().mid(1).left(kMaxFilterChars);
    const bool haveObs = ObsEpochs > 0 && EpochFirst && Az && El && Obs.records;
    CursorEpoch cur;
    if (haveObs && ObsCursor >= 0 && ObsCursor < ObsEpochs && BtnShowTrack->isChecked()) {
        cur.valid = true;
        cur.time = Obs.records[EpochFirst[ObsCursor]].time;
    }
    // Called before DrawTimePanelAxes, so the axes are drawn after the panels are fixed at the
    // cursor's axis position.
    if (cur.valid && BtnFixHoriz->isChecked()) FixPanelsAt(TimeToAxis(cur.time));
    DrawTimePanelAxes(c);

    const QString labels[3] = { tr("SNR"), tr("Multipath"), tr("Elevation") };
    const QString units[3] = { "dBHz", "m", QString(QChar(0xB0)) };
    const double elmask = ElMask * M_PI / 180.0;

    if (haveObs && BtnSol1->isChecked()) {
        // Built once per redraw, so each satellite's records are visited without rescanning all
        // records for every satellite.
        const RecordsBySat bySat(Obs);
        // One point per epoch per satellite fits. The loop below stops at n == ObsEpochs, so the
        // buffers are never overrun.
        const size_t room = size_t(ObsEpochs);
        std::vector<double> x(room), y(room);
        std::vector<QColor> col(room);
        // The top-edge cursor marker is drawn only on the first checked panel.
        bool firstCursorPanel = true;
        for (int l = 0; l < 3; ++l) {
            if (!buttons[l]->isChecked()) continue;
            PlotCanvas *g = PanelCanvas[l];
            QVector<QPair<double, QColor>> curList;
            // These totals restart for each panel and are pooled over all drawn satellites.
            int count = 0;
            double sum = 0.0, sumsq = 0.0;
            for (int sat = 1; sat <= MAXSAT; ++sat) {
                // Unlike DopUsable, no elevation-mask check is made here; low records stay in
                // every panel.
                if (SatMask[sat - 1] || !SatSel[sat - 1]) continue;
                int n = 0;
                for (int k = bySat.begin(sat); k < bySat.end(sat) && n < ObsEpochs; ++k) {
                    const int i = bySat.at(k);
                    const satobs_t &rec = Obs.records[i];
                    // A negative slot means the record has nothing matching the filter.
                    const int q = ObsFilterSlot(rec, filter);
                    if (q < 0) continue;
                    double v;
                    QColor cl = MColor[4];
                    if (l == 0) {
                        // SNR is stored in quarter dBHz: a raw 180 plots as 45.0 dBHz.
                        v = rec.snr[q] * 0.25;
                    } else if (l == 1) {
                        // A slot without a multipath array, or a value of exactly 0, gives no
                        // point.
                        if (!Mp[q] || Mp[q][i] == 0.0) continue;
                        v = Mp[q][i];
                    } else {
                        v = El[i] * 180.0 / M_PI;
                        // Elevation points take the system colour for simulated data, otherwise
                        // the SNR level colour. Records above 0 but below the mask are recoloured
                        // MColor[0]; an elevation of exactly 0 keeps its colour.
                        cl = SimulatedObs ? SatSystemColor(sat) : SnrLevelColor(rec.snr[q] * 0.25);
                        if (El[i] > 0.0 && El[i] < elmask) cl = MColor[0];
                    }
                    // Exact time equality picks the records of the cursor epoch. The list holds at
                    // most kMaxCursor entries.
                    if (cur.valid && etimediff(rec.time, cur.time) == 0.0 &&
                        curList.size() < kMaxCursor)
                        curList.append({ v, cl });
                    x[size_t(n)] = TimeToAxis(rec.time);
                    y[size_t(n)] = v;
                    col[size_t(n)] = cl;
                    ++n;
                }
                if (n == 0) continue;
                // Same PlotStyle rule as the DOP panel, except that level 0 always draws lines.
                if (level == 0 || PlotStyle % 2 == 0) {
                    // A jump of more than 30 cuts the line (lock lost and
                    // found again at another level).
                    int start = 0;
                    // Running i up to n flushes the last run. Example: y = 40, 42, 5, 6 gives |5 −
                    // 42| = 37 > 30, so runs 0..2 and 2..4 are drawn separately. The rule applies
                    // to all three panels.
                    for (int i = 1; i <= n; ++i) {
                        if (i < n && std::fabs(y[size_t(i)] - y[size_t(i) - 1]) <= kSnrJump)
                            continue;
                        DrawPolylineSplit(g, c, x.data() + start, y.data() + start, i - start,
                                          ChartColor[3], 0);
                        start = i;
                    }
                }
                if (level == 1 && PlotStyle < 2) {
                    for (int i = 0; i < n; ++i) {
                        // Multipath may be negative. SNR and elevation values at or below 0 get no
                        // marker but stay in the line.
                        if (l != 1 && y[size_t(i)] <= 0.0) continue;
                        g->DrawMarker(c, x[size_t(i)], y[size_t(i)], PlotCanvas::MarkDot,
                                      col[size_t(i)], MarkSize, 0);
                    }
                }
                for (int i = 0; i < n; ++i) {
                    // Zero values are left out on every panel, although only the multipath totals
                    // are ever shown.
                    if (y[size_t(i)] == 0.0) continue;
                    count++;
                    sum += y[size_t(i)];
                    sumsq += y[size_t(i)] * y[size_t(i)];
                }
            }
            QPoint p1, p2;
            g->GetArea(p1, p2);
            // RMS is the root of the mean square, taken about zero rather than about the mean.
            // Example: values 0.1 and −0.3 give AVE=-0.1000m and RMS=0.2236m.
            if (level == 1 && l == 1 && count > 0 && ShowStats && !BtnShowTrack->isChecked()) {
                const QString text = QString("AVE=%1m RMS=%2m")
                                         .arg(sum / count, 0, 'f', 4)
                                         .arg(std::sqrt(sumsq / count), 0, 'f', 4);
                g->DrawStringHaloPx(c, QPoint(p2.x() - 8, p1.y() + 3), text, ChartColor[2],
                                    ChartColor[0], 2, 2, 0);
            }
            if (cur.valid) {
                const double xc = TimeToAxis(cur.time);
                double xl[2], yl[2];
                g->GetLimits(xl, yl);
                const double xs[2] = { xc, xc };
                g->DrawPolyline(c, xs, yl, 2, ChartColor[2], 0);
                if (firstCursorPanel) {
                    g->DrawMarker(c, xc, yl[1] - 1e-6, PlotCanvas::MarkDot, ChartColor[2], 5, 0);
                    if (!BtnFixHoriz->isChecked())
                        g->DrawMarker(c, xc, yl[1] - 1e-6, PlotCanvas::MarkRing, ChartColor[2], 9,
                                      0);
                    firstCursorPanel = false;
                }
                for (const auto &e : curList) {
                    if (l != 1 && e.first <= 0.0) continue;
                    // A background-coloured dot two pixels wider under the coloured dot gives each
                    // cursor point an outline.
                    g->DrawMarker(c, xc, e.first, PlotCanvas::MarkDot, ChartColor[0],
                                  2 * MarkSize + 4, 0);
                    g->DrawMarker(c, xc, e.first, PlotCanvas::MarkDot, e.second, 2 * MarkSize + 2,
                                  0);
                }
                // A value readout appears only when exactly one satellite is at the cursor: 4
                // decimals for multipath, 1 for the others. Non-positive values are skipped except
                // for multipath.
                if (curList.size() == 1 && (l == 1 || curList[0].first > 0.0)) {
                    const QString text = QString("%1 %2")
                                             .arg(curList[0].first, 0, 'f', l == 1 ? 4 : 1)
                                             .arg(units[l]);
                    g->DrawStringHaloPx(c, QPoint(p2.x() - 8, p1.y() + 3), text, ChartColor[2],
                                        ChartColor[0], 2, 2, 0);
                }
            }
        }
    }
    // The panel labels are drawn even without observations.
    for (int l = 0; l < 3; ++l) {
        if (!buttons[l]->isChecked()) continue;
        QPoint p1, p2;
        PanelCanvas[l]->GetArea(p1, p2);
        PanelCanvas[l]->DrawStringHaloPx(c, QPoint(p1.x() + 5, p1.y() + 3),
                                         QString("%1 (%2)").arg(labels[l], units[l]), ChartColor[2],
                                         ChartColor[0], 1, 2, 0);
    }
}

// Draws SNR and multipath against elevation for the selected satellites on up to two stacked
// panels, with cursor markers, station text and masked multipath statistics.
void FormPlot::DrawSnrE(QPainter &c, int level)
{
    dbgprint(3, "DrawSnrE: level=%d\n", level);
    QPushButton *const buttons[2] = { BtnOn1, BtnOn2 };
    const QString filter = ObsType2->currentText().mid(1).left(kMaxFilterChars);
    const bool haveObs = ObsEpochs > 0 && EpochFirst && Az && El && Obs.records;
    const int fontSize = Disp->font().pointSize();
    const int step = int(1.5 * fontSize);
    const double elmask = ElMask * M_PI / 180.0;
    CursorEpoch cur;
    if (haveObs && ObsCursor >= 0 && ObsCursor < ObsEpochs && BtnShowTrack->isChecked()) {
        cur.valid = true;
        cur.time = Obs.records[EpochFirst[ObsCursor]].time;
    }

    // The x axis is elevation in degrees. The y ranges are fixed at 10 to 65 dBHz for SNR and
    // ±MaxMP for multipath.
    const double xr[2] = { -0.001, 90.0 };
    const double yr[2][2] = { { 10.0, 65.0 }, { -MaxMP, MaxMP } };
    const QString labels[2] = { tr("SNR (dBHz)"), tr("Multipath (m)") };
    // bottom ends as the last checked panel, which receives the x tick labels and the elevation
    // caption.
    int bottom = 0;
    for (int l = 0; l < 2; ++l) {
        if (buttons[l]->isChecked()) bottom = l;
    }
    for (int l = 0; l < 2; ++l) {
        if (!buttons[l]->isChecked()) continue;
        PlotCanvas *g = ElevCanvas[l];
        g->labelPosX = l == bottom ? 1 : 0;
        g->labelPosY = 1;
        g->SetLimits(xr, yr[l]);
        g->SetTickStep(0.0, 0.0);
        DrawPanelAxes(c, g, ShowLabel, ShowLabel);
        QPoint p1, p2;
        g->GetArea(p1, p2);
        g->DrawStringPx(c, QPoint(fontSize, (p1.y() + p2.y()) / 2), labels[l], ChartColor[2], 0, 0,
                        90);
        if (l == bottom) {
            g->DrawStringPx(c, QPoint(p2.x() - 8, p2.y() - 6),
                            tr("Elevation ( %1 )").arg(QChar(0xB0)), ChartColor[2], 2, 1, 0);
        }
    }

    int count = 0;
    double sum = 0.0, sumsq = 0.0;
    if (haveObs && BtnSol1->isChecked()) {
        const RecordsBySat bySat(Obs);
        const size_t room = size_t(ObsEpochs);
        std::vector<double> x[2] = { std::vector<double>(room), std::vector<double>(room) };
        std::vector<double> y[2] = { std::vector<double>(room), std::vector<double>(room) };
        std::vector<QColor> col[2] = { std::vector<QColor>(room), std::vector<QColor>(room) };
        struct Entry {
            double e, v;
            QColor color;
        };
        QVector<Entry> curList[2];
        for (int sat = 1; sat <= MAXSAT; ++sat) {
            if (SatMask[sat - 1] || !SatSel[sat - 1]) continue;
            int n[2] = { 0, 0 };
            // There is no per-satellite cap here. The cap is applied per panel further down, after
            // the statistics and cursor steps, so those still see every record.
            for (int k = bySat.begin(sat); k < bySat.end(sat); ++k) {
                const int i = bySat.at(k);
                const satobs_t &rec = Obs.records[i];
                const int m = ObsFilterSlot(rec, filter);
                // A filter mismatch or an elevation at or below 0 removes the record from both
                // panels.
                if (m < 0 || El[i] <= 0.0) continue;
                const double e = El[i] * 180.0 / M_PI;
                const double snr = rec.snr[m] * 0.25;
                // Without a multipath array for the slot, mp is 0, so the record gives no
                // multipath point.
                const double mp = Mp[m] ? Mp[m][i] : 0.0;
                // Colour depends on the mask only: MColor[0] below it, MColor[4] otherwise, with
                // no SNR colouring.
                const QColor cl = El[i] < elmask ? MColor[0] : MColor[4];
                const bool atCursor = cur.valid && etimediff(rec.time, cur.time) == 0.0;
                const double v[2] = { snr, mp };
                for (int l = 0; l < 2; ++l) {
                    // An SNR point needs a positive value; a multipath point needs any non-zero
                    // value.
                    if (l == 0 ? v[0] <= 0.0 : v[1] == 0.0) continue;
                    // Statistics take only records at or above the mask, while points below it are
                    // still plotted. Statistics are gathered even when the multipath panel is
                    // unchecked.
                    if (l == 1 && El[i] >= elmask) {
                        count++;
                        sum += mp;
                        sumsq += mp * mp;
                    }
                    if (atCursor) {
                        const QColor oc = ObsColor(rec, Az[i], El[i]);
                        // A record whose ObsColor is black gets no cursor marker.
                        if (curList[l].size() < kMaxCursor && oc != QColor(Qt::black))
                            curList[l].append({ e, v[l], oc });
                    }
                    if (n[l] >= ObsEpochs) continue;
                    x[l][size_t(n[l])] = e;
                    y[l][size_t(n[l])] = v[l];
                    col[l][size_t(n[l])] = cl;
                    n[l]++;
                }
            }
            for (int l = 0; l < 2; ++l) {
                if (!buttons[l]->isChecked() || n[l] == 0) continue;
                PlotCanvas *g = ElevCanvas[l];
                // Unlike the time panels, lines here are not split at jumps.
                if (level == 0 || PlotStyle % 2 == 0)
                    DrawPolylineSplit(g, c, x[l].data(), y[l].data(), n[l], ChartColor[3], 0);
                if (level == 1 && PlotStyle < 2) {
                    for (int i = 0; i < n[l]; ++i) {
                        g->DrawMarker(c, x[l][size_t(i)], y[l][size_t(i)], PlotCanvas::MarkDot,
                                      col[l][size_t(i)], MarkSize, 0);
                    }
                }
            }
        }
        // Cursor markers are drawn after all satellites so they sit on top. Each has three layers:
        // a background dot, a ring and the record's colour.
        if (cur.valid) {
            for (int l = 0; l < 2; ++l) {
                if (!buttons[l]->isChecked()) continue;
                for (const Entry &e : curList[l]) {
                    ElevCanvas[l]->DrawMarker(c, e.e, e.v, PlotCanvas::MarkDot, ChartColor[0],
                                              2 * MarkSize + 8, 0);
                    ElevCanvas[l]->DrawMarker(c, e.e, e.v, PlotCanvas::MarkRing, ChartColor[2],
                                              2 * MarkSize + 6, 0);
                    ElevCanvas[l]->DrawMarker(c, e.e, e.v, PlotCanvas::MarkDot, e.color,
                                              2 * MarkSize + 2, 0);
                }
            }
        }
    }

    if (ShowStats) {
        // Station text goes on the SNR panel when it is checked, otherwise on the multipath panel.
        const int l = buttons[0]->isChecked() ? 0 : buttons[1]->isChecked() ? 1 : -1;
        if (l >= 0) {
            QPoint p1, p2;
            ElevCanvas[l]->GetArea(p1, p2);
            QPoint p(p1.x() + 8, p1.y() + 6);
            const QString lines[3] = {
                tr("MARKER: %1 %2")
                    .arg(QString::fromLatin1(Sta.name), QString::fromLatin1(Sta.marker)),
                tr("REC: %1 %2 %3")
                    .arg(QString::fromLatin1(Sta.rectype), QString::fromLatin1(Sta.recver),
                         QString::fromLatin1(Sta.recsno)),
                tr("ANT: %1 %2")
                    .arg(QString::fromLatin1(Sta.antdes), QString::fromLatin1(Sta.antsno))
            };
            for (const QString &text : lines) {
                ElevCanvas[l]->DrawStringHaloPx(c, p, text, ChartColor[2], ChartColor[0], 1, 2, 0);
                p.ry() += step;
            }
        }
        // The multipath statistics are drawn only when that panel is checked, some record passed
        // the mask, and the track is not shown.
        if (BtnOn2->isChecked() && count > 0 && !BtnShowTrack->isChecked()) {
            QPoint p1, p2;
            ElevCanvas[1]->GetArea(p1, p2);
            const QString text = QString("AVE=%1m RMS=%2m")
                                     .arg(sum / count, 0, 'f', 4)
                                     .arg(std::sqrt(sumsq / count), 0, 'f', 4);
            ElevCanvas[1]->DrawStringHaloPx(c, QPoint(p2.x() - 8, p1.y() + 6), text, ChartColor[2],
                                            ChartColor[0], 2, 2, 0);
        }
    }
}
