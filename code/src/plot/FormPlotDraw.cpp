/*
 * Plot window drawings of solutions: the series taken from the solution
 * buffers (east/north/up about the plot origin, their rates, satellite
 * counts), their statistics and legend, the ground track (type 0) and the
 * stacked time-series panels (types 1 to 4).
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QPainter>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{

// Polylines break where neighbouring axis positions differ by more than this. For samples at 0, 10
// and 400 s the line runs 0 to 10 and then starts again at 400.
constexpr double kSplitGap = 300.0;    // axis units (s): longer gaps break a line
// DrawTrk and DrawSol draw slot 2's cursor mark only when slot 1 has no cursor record, or when the
// two cursor times differ by less than this. DrawTrk tests with <= and DrawSol with <.
constexpr double kSameEpoch = 0.01;    // s: cursors of the two slots taken as one epoch
// Compared with the central-difference speed len / dt in DrawTrkArrow.
constexpr double kArrowMinSpeed = 0.5; // m/s: slower samples get no heading arrow

// sin of 0, 10, ..., 90 degrees to four decimals: the error ellipses'
// 37 points.
const double kSin10[] = { 0.0, 0.1736, 0.342, 0.5, 0.6428, 0.766, 0.866, 0.9397, 0.9848, 1.0 };

// k counts 10-degree steps. The double modulo folds any k, negative too, into 0..35: k = -1 gives
// 35 and returns -kSin10[1] = sin(-10°). The other branches mirror the table by quadrant: k = 20
// returns -kSin10[2] = sin 200°.
double sinDeg10(int k)
{
    k = ((k % 36) + 36) % 36; // steps of 10 degrees
    if (k <= 9) return kSin10[k];
    if (k <= 18) return kSin10[18 - k];
    if (k <= 27) return -kSin10[k - 18];
    return -kSin10[36 - k];
}

// Uses cos θ = sin(θ + 90°), so the shift is 9 steps. k = 36 becomes sinDeg10(45), which folds to
// 9 and gives 1.0 = cos 360°.
double cosDeg10(int k)
{
    return sinDeg10(k + 9);
}

// Codes outside 0..7 become 0. Lookups such as MColor[8 * slot + q] then stay inside the eight
// colours of a slot.
int qualityIndex(int q)
{
    return q >= 0 && q <= 7 ? q : 0;
}

QString statNumber(double v)
{
    return QString("%1").arg(v, 7, 'f', 4);
}

// An all-zero position is how the callers tell that no origin, base or waypoint position has been
// set.
bool isZero3(const double *v)
{
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

} // namespace

/* ---- series -------------------------------------------------------------- */

void FormPlot::SolToXyz(epochtime_t time, const double *rr, int type, double *xyz) const
{
    // Values that are not SOLTYPE_POS are copied unchanged. Only positions are made relative to
    // the origin.
    if (type != SOLTYPE_POS) {
        for (int k = 0; k < 3; ++k) xyz[k] = rr[k];
        return;
    }
    double opos[3], geo[3], d[3];
    // The origin moves by OriginVel times the time elapsed since OriginEpoch, but only when both
    // epochs are set. Callers pass the epoch {0, 0.0} to get the fixed origin.
    for (int k = 0; k < 3; ++k) {
        opos[k] = OriginPos[k];
        if (time.time != 0 && OriginEpoch.time != 0)
            opos[k] += etimediff(time, OriginEpoch) * OriginVel[k];
    }
    // The ECEF difference from the origin is rotated into east, north and up at the origin's own
    // latitude and longitude.
    xyztogeo(opos, geo);
    for (int k = 0; k < 3; ++k) d[k] = rr[k] - opos[k];
    enufromxyz(geo, d, xyz);
}

namespace
{

// Records are raw byte buffers. memcpy reads a field at any offset with no alignment or aliasing
// assumption, which suits trivially copyable fields.
template <class T> void readField(const uint8 *record, size_t offset, T &value)
{
    std::memcpy(&value, record + offset, sizeof value);
}

// e = E r with a rotation from enurotation: the products and sums of
// enufromxyz in the same order, so the same values, without computing the
// rotation again for every sample.
void rotate(const double *E, const double *r, double *e)
{
    // E is read with element (i, k) at E[i + 3k], so each output is a row of E times r.
    for (int i = 0; i < 3; ++i) {
        double d = 0.0;
        for (int k = 0; k < 3; ++k) d += E[i + 3 * k] * r[k];
        e[i] = d;
    }
}

// Position series of a buffer (SolToPos) into out, the variances only when
// asked.
void positions(FormPlot &w, solbuffer_t *buf, int index, int qflag, int type, bool variances,
               SolSeries &out)
{
    // Capacity is the whole buffer for a full series (index < 0). A cursor read takes at most
    // three records, so it gets 3.
    out.reset(index < 0 ? buf->count : 3, variances);
    // A rate needs two records and a second rate needs three, so a cursor near the end is pulled
    // back. With count 10, cursor 9 and type 2, reading starts at 7 and takes records 7, 8 and 9.
    if (index >= 0) {
        if (type == 1)
            index = std::min(index, buf->count - 2);
        else if (type == 2)
            index = std::min(index, buf->count - 3);
    }
    // Thinning by the window interval applies only to full series, and only when WinEnable[2] is
    // set and the interval is positive. The zero epochs are passed to etimescreen as its start and
    // end times.
    const bool screen = index < 0 && w.WinEnable[2] && w.WinInterval > 0.0;
    const epochtime_t none = { 0, 0.0 };
    // The origin's rotation is the same for every sample unless the origin
    // drifts with a fitted velocity.
    const bool fixedOrigin = w.OriginEpoch.time == 0;
    // The origin's rotation is computed once, outside the loop.
    double ogeo[3], E[9];
    xyztogeo(w.OriginPos, ogeo);
    enurotation(ogeo, E);
    // The loop has no upper bound and ends when solrecord returns null past the last record.
    for (int i = std::max(index, 0);; ++i) {
        const uint8 *rec = solrecord(buf, i);
        if (!rec) break;
        epochtime_t time;
        readField(rec, offsetof(sol_t, time), time);
        if (screen && !etimescreen(time, none, none, w.WinInterval)) continue;
        uint8 status, solType;
        readField(rec, offsetof(sol_t, status), status);
        // qflag 0 keeps every status. Any other value keeps only records whose status equals it.
        if (qflag != 0 && status != qflag) continue;
        readField(rec, offsetof(sol_t, sol_type), solType);
        double pos[3];
        readField(rec, offsetof(sol_t, pos), pos);
        double v[3], var[4] = { 0, 0, 0, 0 };
        // The fast path computes what SolToXyz would for a fixed origin. A drifting origin, or a
        // value that is not a position, goes through SolToXyz with the sample's own time.
        if (solType == SOLTYPE_POS && fixedOrigin) {
            const double d[3] = { pos[0] - w.OriginPos[0], pos[1] - w.OriginPos[1],
                                  pos[2] - w.OriginPos[2] };
            rotate(E, d, v);
        } else {
            w.SolToXyz(time, pos, solType, v);
        }
        if (variances) {
            float pv[6];
            readField(rec, offsetof(sol_t, pos_var), pv);
            // Values that are not positions take their first four variance entries as they stand.
            // A position whose six entries are all zero keeps var at zero.
            if (solType != SOLTYPE_POS) {
                for (int k = 0; k < 4; ++k) var[k] = pv[k];
            } else if (pv[0] != 0.0f || pv[1] != 0.0f || pv[2] != 0.0f || pv[3] != 0.0f ||
                       pv[4] != 0.0f || pv[5] != 0.0f) {
                // The six stored terms fill a symmetric 3×3 matrix: the diagonal is pv[0..2], xy
                // is pv[3], yz is pv[4] and zx is pv[5].
                const double P[9] = {
                    pv[0], pv[3], pv[5], pv[3], pv[1], pv[4], pv[5], pv[4], pv[2]
                };
                double geo[3], Q[9];
                // The covariance is rotated at the sample's own geodetic position, not at the
                // origin.
                xyztogeo(pos, geo);
                enucov(geo, P, Q);
                // Q's diagonal gives the east, north and up variances. Q[1] is the east-north
                // covariance that the error ellipses use.
                var[0] = Q[0];
                var[1] = Q[4];
                var[2] = Q[8];
                var[3] = Q[1];
            }
        }
        out.append(time, v, var, status);
        // In cursor mode the loop stops once three records have passed the filters.
        if (index >= 0 && out.count >= 3) break;
    }
    // Rate turns positions into velocities. Applying it twice gives accelerations, which matches
    // the index pull-back above.
    if (type == 1) out = out.Rate();
    if (type == 2) out = out.Rate().Rate();
}

// Satellite count, age and ratio series of a buffer (SolToNsat) into out.
void counts(solbuffer_t *buf, int index, int qflag, SolSeries &out)
{
    // The count, age and ratio take the three components, so the panels read them with value(0),
    // value(1) and value(2), the same as east, north and up. Unlike positions, these series are
    // not thinned by the window interval.
    out.reset(index < 0 ? buf->count : 3, true);
    for (int i = std::max(index, 0);; ++i) {
        const uint8 *rec = solrecord(buf, i);
        if (!rec) break;
        uint8 status, numSats;
        readField(rec, offsetof(sol_t, status), status);
        // Filtered by qflag in the same way as positions.
        if (qflag != 0 && status != qflag) continue;
        epochtime_t time;
        float age, ratio;
        readField(rec, offsetof(sol_t, time), time);
        readField(rec, offsetof(sol_t, num_sats), numSats);
        readField(rec, offsetof(sol_t, diff_age), age);
        readField(rec, offsetof(sol_t, ratio), ratio);
        const double v[3] = { double(numSats), double(age), double(ratio) };
        out.append(time, v, nullptr, status);
        if (index >= 0 && out.count >= 3) break;
    }
}

// Series dropped from the cache whose storage the next builds reuse.
constexpr int kSpareSeries = 2;
// Lookups ask for slot 0 or 1, so an entry marked with slot -1 never matches a lookup. It is only
// reached by takeSpare.
constexpr int kSpareSlot = -1;

// Removes the first spare entry and hands back its series, whose storage the next reset refills.
// With no spare entry it makes an empty series. Only spare entries are taken, so a series returned
// by an earlier Cached call is never rebuilt under its reference.
template <class Cache> std::shared_ptr<SolSeries> takeSpare(Cache &cache)
{
    for (int i = 0; i < cache.size(); ++i) {
        if (cache[i].slot != kSpareSlot) continue;
        std::shared_ptr<SolSeries> series = cache[i].series;
        cache.removeAt(i);
        return series;
    }
    return std::make_shared<SolSeries>(0, false);
}

} // namespace

// Uncached and always built with variances. The callers use it for the few records at a cursor.
SolSeries FormPlot::SolToPos(solbuffer_t *buf, int index, int qflag, int type)
{
    SolSeries out(0, true);
    positions(*this, buf, index, qflag, type, true, out);
    return out;
}

SolSeries FormPlot::SolToNsat(solbuffer_t *buf, int index, int qflag)
{
    SolSeries out(0, true);
    counts(buf, index, qflag, out);
    return out;
}

void FormPlot::DropSeriesCache()
{
    // The dropped series keep their storage for the next build: a live
    // window rebuilds on every tick, and memory that the process already
    // holds is written without a page fault on each of its pages. Nothing is
    // kept once both slots are empty.
    QList<CacheEntry> spares;
    // When both slots are empty, spares stays empty and the cache is cleared completely.
    if (SolSlots[0].count > 0 || SolSlots[1].count > 0) {
        for (CacheEntry &e : SeriesCache) {
            // At most kSpareSeries series are kept. A series with another owner (use_count above
            // 1) is left out, so storage still in use elsewhere is not overwritten by a later
            // build.
            if (spares.size() >= kSpareSeries || e.series.use_count() != 1) continue;
            e.slot = kSpareSlot;
            spares.append(e);
        }
    }
    SeriesCache = spares;
}

const SolSeries &FormPlot::CachedPos(int slot, int qflag, int kind)
{
    // Only error bars and ellipses use the variances: a series for a plot
    // without them is built without (a rotation of each covariance into the
    // sample's own east, north and up is most of the build).
    const bool variances = ShowErr != 0;
    // The key is slot, qflag and kind. A series built with variances also serves a request without
    // them, but not the other way round.
    for (const CacheEntry &e : SeriesCache) {
        if (e.slot == slot && e.qflag == qflag && e.kind == kind &&
            (e.series->hasVariances() || !variances))
            return *e.series;
    }
    // The returned reference points into the shared object, not into the list entry. It therefore
    // stays valid when SeriesCache grows, until the entry is dropped or reused as a spare.
    std::shared_ptr<SolSeries> series = takeSpare(SeriesCache);
    positions(*this, &SolSlots[slot], -1, qflag, kind, variances, *series);
    SeriesCache.append({ slot, qflag, kind, series });
    return *series;
}

const SolSeries &FormPlot::CachedNsat(int slot, int qflag)
{
    // Kind -1 keeps count series apart from the position kinds of the same slot and qflag.
    constexpr int kNsat = -1;
    for (const CacheEntry &e : SeriesCache) {
        if (e.slot == slot && e.qflag == qflag && e.kind == kNsat) return *e.series;
    }
    std::shared_ptr<SolSeries> series = takeSpare(SeriesCache);
    counts(&SolSlots[slot], -1, qflag, *series);
    SeriesCache.append({ slot, qflag, kNsat, series });
    return *series;
}

// Works in one pass. s2 - 2·s1·ave + n·ave² equals the sum of (x - ave)², and the same form with
// ref gives the mean square about ref. For x = {1, 3} and ref 0: ave = 2, std = √2 ≈ 1.414, rms =
// √5 ≈ 2.236. Round-off below zero becomes 0, and with one sample std stays 0.
void FormPlot::CalcStats(const double *x, int n, double ref, double &ave, double &std, double &rms)
{
    ave = std = rms = 0.0;
    if (n <= 0) return;
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        s1 += x[i];
        s2 += x[i] * x[i];
    }
    ave = s1 / n;
    if (n > 1) {
        const double q = (s2 - 2.0 * s1 * ave + n * ave * ave) / (n - 1);
        std = q > 0.0 ? std::sqrt(q) : 0.0;
    }
    const double r = (s2 - 2.0 * s1 * ref + n * ref * ref) / n;
    rms = r > 0.0 ? std::sqrt(r) : 0.0;
}

void FormPlot::ShowLegend(const QStringList &msgs)
{
    // The seven labels take quality codes 1..7 through MColor[set + i + 1]. When slot 2 is shown
    // alone, set selects the second half of the palette.
    QLabel *const labels[7] = { QL1, QL2, QL3, QL4, QL5, QL6, QL7 };
    const int set = BtnSol1->isChecked() || !BtnSol2->isChecked() ? 0 : 8;
    for (int i = 0; i < 7; ++i) {
        const QString text = msgs.value(i);
        // An empty list clears every label, and an empty entry clears its own label.
        if (msgs.isEmpty() || text.isEmpty()) {
            labels[i]->setText(QString());
        } else {
            labels[i]->setText(text);
            labels[i]->setStyleSheet(
                QString("QLabel {color: %1;}").arg(ColorRgbText(MColor[set + i + 1])));
        }
        // Each label is resized to its new text, then the panel's layout is updated.
        labels[i]->adjustSize();
    }
    Panel21->updateGeometry();
}

/* ---- polylines broken at gaps -------------------------------------------- */

namespace
{

// Pixels of a series on one plot, converted once for its line and markers
// (held by the canvas until its next conversion).
struct SeriesPixels {
    // Both pointers address the canvas's buffers and stay valid only until that canvas converts
    // another series.
    const QPoint *p = nullptr;
    const uint8_t *inside = nullptr;

    SeriesPixels(PlotCanvas *g, const double *x, const double *y, int n)
    {
        g->SeriesToPixels(x, y, n, p, inside);
    }
};

// The line through the pixels p of samples at axis positions x, broken where
// neighbours are more than kSplitGap apart.
void drawSplitPixels(PlotCanvas *canvas, QPainter &c, const double *x, const QPoint *p, int n,
                     const QColor &color, int style)
{
    // Each run extends while neighbours stay within kSplitGap. For x = {0, 10, 20, 500, 510} the
    // runs are samples 0..2 and 3..4. A lone sample is drawn as a run of one.
    int start = 0;
    while (start < n) {
        int end = start + 1;
        while (end < n && std::fabs(x[end] - x[end - 1]) <= kSplitGap) ++end;
        canvas->DrawPolylinePixels(c, p + start, end - start, color, style);
        start = end;
    }
}

// Palette index of each sample's quality code.
std::vector<uint8_t> qualityIndices(const SolSeries &sol)
{
    // A negative count gives an empty vector instead of a huge one.
    std::vector<uint8_t> index(std::max(sol.count, 0));
    for (int i = 0; i < sol.count; ++i) index[i] = uint8_t(qualityIndex(sol.quality[i]));
    return index;
}

} // namespace

void FormPlot::DrawPolylineSplit(PlotCanvas *canvas, QPainter &c, const double *x, const double *y,
                                 int n, const QColor &color, int style)
{
    if (n <= 0) return;
    // Its own pixels: a series being drawn may hold the canvas's.
    std::vector<QPoint> p(n);
    std::vector<uint8_t> inside(n);
    // Points outside the area are still converted. inside is filled but not used here.
    canvas->DataToPixels(x, y, n, p.data(), inside.data());
    drawSplitPixels(canvas, c, x, p.data(), n, color, style);
}

/* ---- ground track -------------------------------------------------------- */

QString FormPlot::ScaleBarText(double step)
{
    // The unit is chosen by size and the number is rounded to a whole value: 0.005 gives "5 mm",
    // 0.5 gives "50 cm", 500 gives "500 m" and 2000 gives "2 km".
    if (step < 0.01) return QString("%1 mm").arg(step * 1000.0, 0, 'f', 0);
    if (step < 1.0) return QString("%1 cm").arg(step * 100.0, 0, 'f', 0);
    if (step < 1000.0) return QString("%1 m").arg(step, 0, 'f', 0);
    return QString("%1 km").arg(step / 1000.0, 0, 'f', 0);
}

QString FormPlot::SpeedText(double speed)
{
    // Converts m/s to km/h by multiplying by 3.6, so 10 m/s gives "36 km/h".
    return QString("%1 km/h").arg(speed * 3600.0 / 1000.0, 0, 'f', 0);
}

// Layers are drawn bottom to top in this order: the map image and shapes, the grid, the series and
// statistics, the cursor marks, the waypoints, the compass and velocity dial, the scale bar and
// the centre cross.
void FormPlot::DrawTrk(QPainter &c, int level)
{
    dbgprint(3, "DrawTrk: level=%d\n", level);
    PlotCanvas *g = TrackCanvas;
    const int m = MarkSize;
    // Slot 1 is the cursor source only when solution 2 is checked on its own.
    const int cur = BtnSol2->isChecked() && !BtnSol1->isChecked() ? 1 : 0;

    // With a fixed centre, the canvas is re-centred on the cursor's east and north. In difference
    // mode it uses the difference of the two cursor records.
    if (BtnShowTrack->isChecked() && BtnFixCent->isChecked()) {
        SolSeries s = BtnSol12->isChecked()
                          ? SolToPos(&SolSlots[0], SolCursor[0], 0, 0)
                                .Difference(SolToPos(&SolSlots[1], SolCursor[1], 0, 0), 0)
                          : SolToPos(&SolSlots[cur], SolCursor[cur], 0, 0);
        if (s.count > 0) {
            double cx, cy;
            g->GetCenter(cx, cy);
            g->SetCenter(s.x[0], s.y[0]);
        }
    }
    // The map image is left out of the difference plot, whose coordinates are not positions on the
    // ground.
    if (!BtnSol12->isChecked() && BtnShowImg->isChecked()) DrawTrkImage(c, level);
    if (BtnShowMap->isChecked()) DrawTrkPath(c, level);

    QPoint p1, p2;
    g->GetArea(p1, p2);
    // When level is nonzero, a cross marks the middle of the plot area. When level is zero, a
    // cross marks the canvas centre in data units near the end.
    if (level) {
        const QPoint centre((p1.x() + p2.x()) / 2, (p1.y() + p2.y()) / 2);
        g->DrawMarkerHaloPx(c, centre, PlotCanvas::MarkPlus, ChartColor[1], ChartColor[0], 20, 0);
    }
    // ShowGLabel 3 and 4 draw range circles, 1 and 2 draw axes, and 0 draws neither.
    if (ShowGLabel >= 3) {
        g->labelPosX = g->labelPosY = 7;
        g->DrawRangeCircles(c, ShowGLabel == 4);
    } else if (ShowGLabel >= 1) {
        g->labelPosX = 2;
        g->labelPosY = 4;
        g->DrawAxes(c, ShowLabel, ShowGLabel == 2);
    }

    // The origin line is shown only in the first statistics block. It is cleared after use so the
    // second block does not repeat it.
    QString header;
    if (!isZero3(OriginPos)) {
        double geo[3];
        xyztogeo(OriginPos, geo);
        header = "ORI=" + FormatLatLon(geo, 9) + QString(" %1m").arg(geo[2], 0, 'f', 4);
    }
    int rows = 0;
    if (BtnSol1->isChecked()) {
        const SolSeries &s = CachedPos(0, QFlag->currentIndex(), 0);
        DrawTrkPnt(c, s, level, 0);
        if (BtnShowMap->isChecked())
            DrawTrkPos(c, SolSlots[0].ref_pos, 0, 8, ChartColor[2], tr("Base Station 1"));
        DrawTrkStat(c, s, header, rows++);
        header.clear();
    }
    if (BtnSol2->isChecked()) {
        const SolSeries &s = CachedPos(1, QFlag->currentIndex(), 0);
        DrawTrkPnt(c, s, level, 1);
        if (BtnShowMap->isChecked())
            DrawTrkPos(c, SolSlots[1].ref_pos, 0, 8, ChartColor[2], tr("Base Station 2"));
        DrawTrkStat(c, s, header, rows++);
        header.clear();
    }
    // Both inputs are unfiltered series. The quality filter goes to Difference instead.
    if (BtnSol12->isChecked()) {
        const SolSeries s =
            CachedPos(0, 0, 0).Difference(CachedPos(1, 0, 0), QFlag->currentIndex());
        DrawTrkPnt(c, s, level, 0);
        DrawTrkStat(c, s, QString(), rows++);
    }

    if (BtnShowTrack->isChecked()) {
        const auto cursorMarks = [&](SolSeries s, const QColor &ring, const QColor &dot,
                                     const QString &label) {
            // s is a copy, so cutting its count to 1 makes DrawTrkError draw only the cursor's
            // ellipse without touching the caller's series.
            s.count = std::min(s.count, 1); // the cursor record alone
            DrawTrkError(c, s, PlotStyle);
            QPoint p;
            g->DataToPixel(s.x[0], s.y[0], p);
            // The marks go from the widest backing dot to the smallest inner dot, so each one
            // stays visible on top of the last.
            g->DrawMarkerPx(c, p, PlotCanvas::MarkDot, ChartColor[0], 2 * m + 12, 0);
            g->DrawMarkerPx(c, p, PlotCanvas::MarkRing, ring, 2 * m + 10, 0);
            g->DrawMarkerPx(c, p, PlotCanvas::MarkPlus, ring, 2 * m + 14, 0);
            g->DrawMarkerPx(c, p, PlotCanvas::MarkDot, ChartColor[2], 2 * m + 6, 0);
            g->DrawMarkerPx(c, p, PlotCanvas::MarkDot, dot, 2 * m + 4, 0);
            if (!label.isEmpty()) {
                g->DrawStringHaloPx(c, QPoint(p.x() + 8 + m, p.y()), label, ChartColor[2],
                                    ChartColor[0], 1, 0, 0);
            }
        };
        bool haveT1 = false;
        epochtime_t t1 = { 0, 0.0 };
        if (BtnSol1->isChecked()) {
            const SolSeries s = SolToPos(&SolSlots[0], SolCursor[0], 0, 0);
            if (s.count > 0) {
                haveT1 = true;
                t1 = s.time[0];
                cursorMarks(s, ChartColor[2], MColor[qualityIndex(s.quality[0])],
                            BtnSol2->isChecked() ? "1" : "");
            }
        }
        if (BtnSol2->isChecked()) {
            const SolSeries s = SolToPos(&SolSlots[1], SolCursor[1], 0, 0);
            // Slot 2's cursor is marked only when slot 1 has none, or when both cursors fall on
            // the same epoch within kSameEpoch.
            if (s.count > 0 && (!haveT1 || std::fabs(etimediff(s.time[0], t1)) <= kSameEpoch)) {
                cursorMarks(s, ChartColor[1], MColor[8 + qualityIndex(s.quality[0])],
                            BtnSol1->isChecked() ? "2" : "");
            }
        }
        if (BtnSol12->isChecked()) {
            const SolSeries s = SolToPos(&SolSlots[0], SolCursor[0], 0, 0)
                                    .Difference(SolToPos(&SolSlots[1], SolCursor[1], 0, 0), 0);
            if (s.count > 0) {
                cursorMarks(s, ChartColor[2], MColor[qualityIndex(s.quality[0])], QString());
            }
        }
    }

    if (BtnShowMap->isChecked()) {
        // At most 99 waypoints are drawn. Their stored latitude and longitude are in degrees and
        // are converted to radians before geotoxyz. The selected waypoint gets a larger ring.
        for (int i = 0; i < WayPointCount && i < 99; ++i) {
            const double geo[3] = { WayPointPos[i][0] * M_PI / 180.0,
                                    WayPointPos[i][1] * M_PI / 180.0, WayPointPos[i][2] };
            double rr[3];
            geotoxyz(geo, rr);
            DrawTrkPos(c, rr, 0, i == WayPointSel ? 12 : 8, ChartColor[2], WayPointName[i]);
        }
    }
    if (ShowCompass) {
        g->DrawMarkerHaloPx(c, QPoint(p1.x() + 47, p1.y() + 57), PlotCanvas::MarkNorth,
                            ChartColor[2], ChartColor[0], 45, 0);
    }
    if (ShowArrow && BtnShowTrack->isChecked()) {
        // Type 1 gives the velocity at the cursor record.
        DrawTrkVel(c, SolToPos(&SolSlots[cur], SolCursor[cur], 0, 1));
    }
    if (ShowScale) {
        double xt, yt, sx, sy;
        g->GetTickStep(xt, yt);
        g->GetUnitsPerPixel(sx, sy);
        const QPoint p(p2.x() - 70, p2.y() - 25);
        // The bar's length in pixels is the tick step divided by units per pixel, rounded. A 100 m
        // step at 2 m per pixel gives a 50-pixel bar labelled "100 m".
        g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkErrorH, ChartColor[2], ChartColor[0],
                            int(xt / sx + 0.5), 0);
        g->DrawStringHaloPx(c, QPoint(p.x(), p.y() - 3), ScaleBarText(xt), ChartColor[2],
                            ChartColor[0], 0, 1, 0);
    }
    if (!level) {
        double cx, cy;
        g->GetCenter(cx, cy);
        QPoint p;
        g->DataToPixel(cx, cy, p);
        g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkPlus, ChartColor[2], ChartColor[0], 20, 0);
    }
}

void FormPlot::DrawTrkImage(QPainter &c, int)
{
    // Without an origin, ce stays at zero and the image is centred on the plot's origin.
    if (MapImage.isNull()) return;
    double ce[3] = { 0, 0, 0 };
    if (!isZero3(OriginPos)) {
        const double geo[3] = { MapLat * M_PI / 180.0, MapLon * M_PI / 180.0, 0.0 };
        double rr[3];
        geotoxyz(geo, rr);
        SolToXyz(epochtime_t{ 0, 0.0 }, rr, 0, ce);
    }
    // w and h are half the image's extent in plot units. With MapScaleEq the vertical scale is the
    // horizontal one.
    const double w = 0.5 * MapSize[0] * MapScaleX;
    const double h = 0.5 * MapSize[1] * (MapScaleEq ? MapScaleX : MapScaleY);
    QPoint a, b;
    // a is the west-north corner and b is the east-south corner, because north is +h on the data
    // axis.
    TrackCanvas->DataToPixel(ce[0] - w, ce[1] + h, a);
    TrackCanvas->DataToPixel(ce[0] + w, ce[1] - h, b);
    c.drawImage(QRect(a, b), MapImage);
}

void FormPlot::DrawTrkPath(QPainter &c, int level)
{
    PlotCanvas *g = TrackCanvas;
    // Every shape uses the fixed origin, given by the zero epoch.
    const auto pixelOf = [this, g](const double *rr) {
        double enu[3];
        SolToXyz(epochtime_t{ 0, 0.0 }, rr, SOLTYPE_POS, enu);
        QPoint p;
        g->DataToPixel(enu[0], enu[1], p);
        return p;
    };
    // Layer 0 ends on top.
    for (int k = kMapLayers - 1; k >= 0; --k) {
        if (!Gis.flag[k]) continue;
        for (const gisshape_t *s = Gis.data[k]; s; s = s->next) {
            if (s->type == GIS_POINT) {
                // Points are drawn at every level. Lines and polygons are drawn only when level is
                // nonzero.
                const QPoint p = pixelOf(static_cast<const double *>(s->data));
                g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkRing, ChartColor[2], ChartColor[0], 6, 0);
                g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkDot, ChartColor[2], ChartColor[0], 2, 0);
                continue;
            }
            if (!level) continue;
            const gispoly_t *poly = static_cast<const gispoly_t *>(s->data);
            if (!poly || poly->n <= 0) continue;
            QVector<QPoint> px;
            px.reserve(poly->n);
            for (int i = 0; i < poly->n; ++i) {
                const QPoint p = pixelOf(poly->positions + 3 * i);
                // Consecutive vertices that land on the same pixel are drawn once.
                if (px.isEmpty() || px.last() != p) px.append(p);
            }
            if (s->type == GIS_POLYLINE) {
                g->DrawPolylinePx(c, px.constData(), px.size(), MapColor[k], 0);
            } else if (s->type == GIS_POLYGON) {
                // A ring that runs counter-clockwise on the screen is a hole.
                qint64 area = 0;
                // The sum is twice the signed area of the pixel ring, taken over consecutive
                // vertices. A negative sum fills the ring with the background colour
                // ChartColor[0], which cuts it out of the shape beneath.
                for (int i = 0; i + 1 < px.size(); ++i)
                    area += qint64(px[i].x()) * px[i + 1].y() - qint64(px[i + 1].x()) * px[i].y();
                const QColor color = area < 0 ? ChartColor[0] : MapColor[k];
                g->DrawPolygonPx(c, px.constData(), px.size(), color, color, 0);
            }
        }
    }
}

void FormPlot::DrawTrkPnt(QPainter &c, const SolSeries &sol, int level, int style)
{
    PlotCanvas *g = TrackCanvas;
    // style is the solution slot. It selects the palette half, MColor[8 * slot], and the line
    // style.
    const int slot = style;
    if (level) {
        DrawTrkArrow(c, sol);
        // While the cursor is shown, only the cursor's own ellipse is drawn, from DrawTrk.
        if (PlotStyle <= 1 && !BtnShowTrack->isChecked()) DrawTrkError(c, sol, slot);
    }
    // Among PlotStyle values, 0 gives line and markers, 1 gives markers, 2 gives a line, and 3
    // gives nothing. Markers need a nonzero level, so at level 0 only styles 0 and 2 draw their
    // line.
    const bool markers = level && PlotStyle < 2;
    if (PlotStyle % 2 != 0 && !markers) return;
    // The pixels are converted once and shared by the line and both marker passes.
    const SeriesPixels px(g, sol.x.data(), sol.y.data(), sol.count);
    if (PlotStyle % 2 == 0) {
        g->DrawPolylinePixels(c, px.p, sol.count, ChartColor[3], slot == 0 ? 0 : 1);
    }
    if (markers) {
        // Over the map image, each marker gets a background dot two sizes larger behind it.
        if (BtnShowImg->isChecked()) {
            const std::vector<uint8_t> background(std::max(sol.count, 0), 0);
            g->DrawMarkerSeriesPx(c, px.p, px.inside, background.data(), &ChartColor[0], sol.count,
                                  PlotCanvas::MarkDot, MarkSize + 2, 0);
        }
        const std::vector<uint8_t> quality = qualityIndices(sol);
        g->DrawMarkerSeriesPx(c, px.p, px.inside, quality.data(), &MColor[8 * slot], sol.count,
                              PlotCanvas::MarkDot, MarkSize, 0);
    }
}

void FormPlot::DrawTrkError(QPainter &c, const SolSeries &sol, int)
{
    // Draws the one-sigma ellipse of each sample's east-north covariance. L = [[se, 0], [cc, sn]]
    // satisfies L·Lᵀ = [[varE, cov], [cov, varN]], so L applied to the unit circle traces the
    // ellipse.
    if (!ShowErr || !sol.hasVariances()) return;
    double xs[37], ys[37];
    for (int i = 0; i < sol.count; ++i) {
        // These tests written with ! also reject NaN, and the sn test rejects matrices that are
        // not positive definite.
        if (!(sol.varX[i] > 0.0) || !(sol.varY[i] > 0.0)) continue;
        const double se = std::sqrt(sol.varX[i]);
        const double cc = sol.covXY[i] / se;
        const double d = sol.varY[i] - cc * cc;
        if (!(d >= 0.0)) continue;
        const double sn = std::sqrt(d);
        // k runs from 0 to 36, so the last point repeats the first and the curve closes.
        for (int k = 0; k <= 36; ++k) {
            xs[k] = sol.x[i] + se * cosDeg10(k);
            ys[k] = sol.y[i] + cc * cosDeg10(k) + sn * sinDeg10(k);
        }
        TrackCanvas->DrawPolyline(c, xs, ys, 37, ChartColor[1], ShowErr == 1 ? 0 : 1);
    }
}

void FormPlot::DrawTrkArrow(QPainter &c, const SolSeries &sol)
{
    if (!ShowArrow) return;
    // The direction is a central difference over the neighbours i - 1 and i + 1, so the first and
    // last samples get no arrow.
    for (int i = 1; i + 1 < sol.count; ++i) {
        const double de = sol.x[i + 1] - sol.x[i - 1], dn = sol.y[i + 1] - sol.y[i - 1];
        const double dt = etimediff(sol.time[i + 1], sol.time[i - 1]);
        const double len = std::sqrt(de * de + dn * dn);
        if (dt == 0.0 || len / dt < kArrowMinSpeed) continue;
        int week;
        const double tow = etimetogpsweek(sol.time[i], &week);
        // The test passes when the time of week lies within 0.005 s of a whole minute. For 120.003
        // it computes fmod(120.008, 60) = 0.008 and passes. For 119.996 it gets 0.001 and passes.
        // For 120.02 it gets 0.025 and fails.
        if (std::fmod(tow + 0.005, 60.0) >= 0.01) continue; // whole minutes only
        QPoint p;
        TrackCanvas->DataToPixel(sol.x[i], sol.y[i], p);
        // The arrow is pushed 8 pixels off the track so that it does not cover the sample's
        // marker.
        p += QPoint(int(-8.0 * dn / len), int(-8.0 * de / len));
        // The angle is in degrees counter-clockwise from east.
        const int angle = len * len <= 1e-12 ? 0 : int(std::atan2(dn, de) * 180.0 / M_PI);
        TrackCanvas->DrawMarkerHaloPx(c, p, PlotCanvas::MarkArrow, ChartColor[3], ChartColor[0], 15,
                                      angle);
    }
}

void FormPlot::DrawTrkPos(QPainter &c, const double *rr, int type, int siz, const QColor &color,
                          const QString &label)
{
    // A zero position means the base or waypoint is unset, and nothing is drawn.
    if (isZero3(rr)) return;
    double xyz[3];
    SolToXyz(epochtime_t{ 0, 0.0 }, rr, type, xyz);
    QPoint p;
    TrackCanvas->DataToPixel(xyz[0], xyz[1], p);
    TrackCanvas->DrawMarkerHaloPx(c, p, PlotCanvas::MarkPlus, color, ChartColor[0], siz + 8, 0);
    TrackCanvas->DrawMarkerHaloPx(c, p, PlotCanvas::MarkRing, color, ChartColor[0], siz, 0);
    TrackCanvas->DrawMarkerHaloPx(c, p, PlotCanvas::MarkRing, color, ChartColor[0], siz - 6, 0);
    // The label is centred 10 pixels below the mark.
    TrackCanvas->DrawStringHaloPx(c, QPoint(p.x(), p.y() + 10), label, ChartColor[2], ChartColor[0],
                                  0, 2, 0);
}

void FormPlot::DrawTrkStat(QPainter &c, const SolSeries &sol, const QString &header, int n)
{
    if (!ShowStats) return;
    // The line height is 1.5 times the display font's point size. Each row n is moved down by 4
    // lines, since a block holds at most the header and three statistic lines.
    const int h = int(1.5 * Disp->font().pointSize());
    QStringList lines;
    if (n == 0 && !header.isEmpty()) lines << header;
    if (sol.count > 0) {
        std::vector<double> r(sol.count);
        for (int i = 0; i < sol.count; ++i)
            r[i] = std::sqrt(sol.x[i] * sol.x[i] + sol.y[i] * sol.y[i]);
        double ave[4], std[4], rms[4];
        // The statistics are taken about zero, the origin, so RMS measures the spread about the
        // origin and not about the mean. 2D is twice the RMS of the horizontal distance.
        CalcStats(sol.x.data(), sol.count, 0.0, ave[0], std[0], rms[0]);
        CalcStats(sol.y.data(), sol.count, 0.0, ave[1], std[1], rms[1]);
        CalcStats(sol.z.data(), sol.count, 0.0, ave[2], std[2], rms[2]);
        CalcStats(r.data(), sol.count, 0.0, ave[3], std[3], rms[3]);
        lines << QString("AVE=E:%1m N:%2m U:%3m")
                     .arg(statNumber(ave[0]), statNumber(ave[1]), statNumber(ave[2]));
        lines << QString("STD=E:%1m N:%2m U:%3m")
                     .arg(statNumber(std[0]), statNumber(std[1]), statNumber(std[2]));
        lines << QString("RMS=E:%1m N:%2m U:%3m 2D:%4m")
                     .arg(statNumber(rms[0]), statNumber(rms[1]), statNumber(rms[2]),
                          statNumber(2.0 * rms[3]));
    }
    QPoint p1, p2;
    TrackCanvas->GetArea(p1, p2);
    QPoint p(p2.x() - 10, p1.y() + 8 + 4 * h * n);
    for (const QString &line : lines) {
        TrackCanvas->DrawStringHaloPx(c, p, line, ChartColor[2], ChartColor[0], 2, 2, 0);
        p.ry() += h;
    }
}

void FormPlot::DrawTrkVel(QPainter &c, const SolSeries &vel)
{
    if (vel.count <= 0) return;
    const double v = std::sqrt(vel.x[0] * vel.x[0] + vel.y[0] * vel.y[0]);
    double az = 0.0;
    // az is the heading clockwise from north, from atan2(east, north). An eastward velocity gives
    // az = 90.
    if (v > 1.0 && v * v > 1e-12) az = std::atan2(vel.x[0], vel.y[0]) * 180.0 / M_PI;
    QPoint p1, p2;
    TrackCanvas->GetArea(p1, p2);
    const QPoint p(p1.x() + 52, p2.y() - 52);
    PlotCanvas *g = TrackCanvas;
    g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkRing, ChartColor[2], ChartColor[0], 45, 0);
    g->DrawStringHaloPx(c, QPoint(p.x(), p.y() + 22), SpeedText(v), ChartColor[2], ChartColor[0], 0,
                        2, 0);
    // 90 - az converts the heading to the counter-clockwise-from-east angle the arrow marker
    // takes, so due east gives 0. Below 1 m/s only the speed is shown.
    if (v >= 1.0) {
        g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkArrow, ChartColor[2], ChartColor[0], 45,
                            90 - int(az));
    }
    g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkDot, ChartColor[0], ChartColor[0], 8, 0);
    g->DrawMarkerHaloPx(c, p, PlotCanvas::MarkRing, ChartColor[2], ChartColor[0], 8, 0);
}

/* ---- time series --------------------------------------------------------- */

namespace
{

// QT_TRANSLATE_NOOP only marks these strings for translation. tr translates them when the titles
// are drawn.
const char *const kSolTitles[3] = { QT_TRANSLATE_NOOP("FormPlot", "E-W"),
                                    QT_TRANSLATE_NOOP("FormPlot", "N-S"),
                                    QT_TRANSLATE_NOOP("FormPlot", "U-D") };
const char *const kNsatTitles[3] = { QT_TRANSLATE_NOOP("FormPlot", "# of Valid Satellites"),
                                     QT_TRANSLATE_NOOP("FormPlot", "Age of Differential (s)"),
                                     QT_TRANSLATE_NOOP("FormPlot",
                                                       "Ratio Factor for AR Validation") };

} // namespace

void FormPlot::DrawSol(QPainter &c, int level, int type)
{
    dbgprint(3, "DrawSol: level=%d\n", level);
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    const QString units[3] = { "m", "m/s", QString("m/s") + QChar(178) };
    // type is clamped to 0..2 when picking the unit of position, rate or acceleration.
    const QString unit = units[std::max(0, std::min(type, 2))];
    const int cur = BtnSol2->isChecked() && !BtnSol1->isChecked() ? 1 : 0;
    const int m = MarkSize;

    if (BtnShowTrack->isChecked() && (BtnFixHoriz->isChecked() || BtnFixVert->isChecked())) {
        const SolSeries s = SolToPos(&SolSlots[cur], SolCursor[cur], 0, type);
        if (s.count > 0) {
            const double x = TimeToAxis(s.time[0]);
            for (int i = 0; i < 3; ++i) {
                double cx, cy, xl[2], yl[2];
                PanelCanvas[i]->GetCenter(cx, cy);
                PanelCanvas[i]->GetLimits(xl, yl);
                // Fixing the vertical axis centres each panel on the cursor's component.
                if (BtnFixVert->isChecked()) cy = s.value(i)[0];
                // Fixing the horizontal axis places the cursor off centre by a share of the width.
                // With a width of 600 and FixHorizOffset 0.5, cx = x - 150, so the cursor sits 150
                // units right of the centre.
                if (BtnFixHoriz->isChecked()) cx = x - (xl[1] - xl[0]) * FixHorizOffset / 2.0;
                PanelCanvas[i]->SetCenter(cx, cy);
            }
        }
    }
    // The axes are drawn first so the series lie on top of them.
    DrawTimePanelAxes(c);
    int row = 0;
    if (BtnSol1->isChecked()) {
        const SolSeries &s = CachedPos(0, QFlag->currentIndex(), type);
        DrawSolPnt(c, s, level, 0);
        DrawSolStat(c, s, unit, row++);
    }
    if (BtnSol2->isChecked()) {
        const SolSeries &s = CachedPos(1, QFlag->currentIndex(), type);
        DrawSolPnt(c, s, level, 1);
        DrawSolStat(c, s, unit, row++);
    }
    if (BtnSol12->isChecked()) {
        const SolSeries s =
            CachedPos(0, 0, type).Difference(CachedPos(1, 0, type), QFlag->currentIndex());
        DrawSolPnt(c, s, level, 0);
        DrawSolStat(c, s, unit, row++);
    }

    if (BtnShowTrack->isChecked() &&
        (BtnSol1->isChecked() || BtnSol2->isChecked() || BtnSol12->isChecked())) {
        const SolSeries sc = SolToPos(&SolSlots[cur], SolCursor[cur], 0, type);
        const SolSeries s1 = SolToPos(&SolSlots[0], SolCursor[0], 0, type);
        const SolSeries s2 = SolToPos(&SolSlots[1], SolCursor[1], 0, type);
        bool firstPanel = true;
        for (int i = 0; i < 3 && sc.count > 0; ++i) {
            if (!buttons[i]->isChecked()) continue;
            PlotCanvas *g = PanelCanvas[i];
            double xl[2], yl[2];
            g->GetLimits(xl, yl);
            const double x = TimeToAxis(sc.time[0]);
            const double xs[2] = { x, x }, ys[2] = { yl[0], yl[1] };
            g->DrawPolyline(c, xs, ys, 2, ChartColor[2], 0);
            const auto point = [&](const SolSeries &s, const QColor &outer, const QColor &dot,
                                   const QString &label, bool labelled) {
                const double px = TimeToAxis(s.time[0]), py = s.value(i)[0];
                g->DrawMarker(c, px, py, PlotCanvas::MarkDot, ChartColor[0], 2 * m + 6, 0);
                g->DrawMarker(c, px, py, PlotCanvas::MarkRing, outer, 2 * m + 6, 0);
                g->DrawMarker(c, px, py, PlotCanvas::MarkRing, ChartColor[2], 2 * m + 2, 0);
                g->DrawMarker(c, px, py, PlotCanvas::MarkDot, dot, 2 * m, 0);
                QPoint p;
                if (labelled && g->DataToPixel(px, py, p)) {
                    g->DrawStringHaloPx(c, QPoint(p.x() + m + 4, p.y()), label, ChartColor[2],
                                        ChartColor[0], 1, 0, 0);
                }
            };
            // Slot 2 is drawn before slot 1, so slot 1's mark is on top where the two meet. The
            // "1" and "2" labels appear only when both cursors exist.
            if (BtnSol2->isChecked() && s2.count > 0 &&
                (s1.count == 0 || std::fabs(etimediff(s2.time[0], s1.time[0])) < kSameEpoch)) {
                point(s2, ChartColor[1], MColor[8 + qualityIndex(s2.quality[0])], "2",
                      BtnSol1->isChecked() && s1.count > 0);
            }
            if (BtnSol1->isChecked() && s1.count > 0) {
                point(s1, ChartColor[2], MColor[qualityIndex(s1.quality[0])], "1",
                      BtnSol2->isChecked() && s2.count > 0);
            }
            if (firstPanel) {
                // A mark just below the upper limit of the first visible panel shows where the
                // cursor is. The ring is left off while the horizontal axis is fixed.
                g->DrawMarker(c, x, yl[1] - 1e-6, PlotCanvas::MarkDot, ChartColor[2], 5, 0);
                if (!BtnFixHoriz->isChecked())
                    g->DrawMarker(c, x, yl[1] - 1e-6, PlotCanvas::MarkRing, ChartColor[2], 9, 0);
                firstPanel = false;
            }
        }
    }
    // Titles are drawn last so that no series covers them.
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i]->isChecked()) continue;
        QPoint p1, p2;
        PanelCanvas[i]->GetArea(p1, p2);
        const QString title = tr(kSolTitles[i]) + " (" + unit + ")";
        PanelCanvas[i]->DrawStringHaloPx(c, QPoint(p1.x() + 5, p1.y() + 3), title, ChartColor[2],
                                         ChartColor[0], 1, 2, 0);
    }
}

void FormPlot::DrawSolPnt(QPainter &c, const SolSeries &sol, int level, int style)
{
    const int slot = style;
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    // The axis positions are cached inside the series itself, so time-to-axis conversion runs once
    // per series build. They are refilled only when their size differs from count.
    auto &series = const_cast<SolSeries &>(sol);
    if (int(series.axis.size()) != sol.count) {
        series.axis.resize(sol.count);
        for (int i = 0; i < sol.count; ++i) series.axis[i] = TimeToAxis(sol.time[i]);
    }
    const double *x = series.axis.data();
    std::vector<uint8_t> quality;
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i]->isChecked()) continue;
        PlotCanvas *g = PanelCanvas[i];
        const double *v = sol.value(i);
        const SeriesPixels px(g, x, v, sol.count);
        // At level 0 a line is always drawn. Otherwise it is drawn only for even PlotStyle values.
        if (!level || PlotStyle % 2 == 0)
            drawSplitPixels(g, c, x, px.p, sol.count, ChartColor[3], slot == 0 ? 0 : 1);
        if (!level) continue;
        if (ShowErr && PlotType <= PlotSolA && PlotStyle < 2) {
            double sx, sy;
            g->GetUnitsPerPixel(sx, sy);
            std::vector<double> lo, hi;
            if (ShowErr != 1) {
                lo.resize(sol.count);
                hi.resize(sol.count);
            }
            for (int k = 0; k < sol.count; ++k) {
                const double var = sol.variance(i, k);
                const double sigma = var > 0.0 ? std::sqrt(var) : 0.0;
                // ShowErr 1 draws vertical bars 2σ long in pixels. σ = 0.02 m at sy = 0.01 m per
                // pixel gives a 4-pixel bar. Other values draw dashed lines at ±σ.
                if (ShowErr == 1) {
                    g->DrawMarker(c, x[k], v[k], PlotCanvas::MarkErrorV, ChartColor[1],
                                  int(2.0 * sigma / sy), 0);
                } else {
                    lo[k] = v[k] - sigma;
                    hi[k] = v[k] + sigma;
                }
            }
            if (ShowErr != 1) {
                DrawPolylineSplit(g, c, x, lo.data(), sol.count, ChartColor[1], 1);
                DrawPolylineSplit(g, c, x, hi.data(), sol.count, ChartColor[1], 1);
            }
        }
        if (PlotStyle < 2) {
            // The quality indices are computed once and shared by every panel.
            if (quality.empty()) quality = qualityIndices(sol);
            g->DrawMarkerSeriesPx(c, px.p, px.inside, quality.data(), &MColor[8 * slot], sol.count,
                                  PlotCanvas::MarkDot, MarkSize, 0);
        }
    }
}

void FormPlot::DrawSolStat(QPainter &c, const SolSeries &sol, const QString &unit, int n)
{
    if (!ShowStats || sol.count <= 0) return;
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    const int h = int(1.5 * Disp->font().pointSize());
    bool first = true;
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i]->isChecked()) continue;
        double ave, std, rms;
        CalcStats(sol.value(i), sol.count, 0.0, ave, std, rms);
        QPoint p1, p2;
        PanelCanvas[i]->GetArea(p1, p2);
        // Only the first panel holds the origin line in row 0. There every block after the first
        // is moved down one row: row 0 puts the origin line at row 0 and the statistics at row 1,
        // and row 1 puts its statistics at row 2. The other panels use row n.
        const int e = first && n >= 1 ? 1 : 0;
        QPoint p(p2.x() - 5, p1.y() + 3 + h * (n + e));
        if (first && n == 0 && !isZero3(OriginPos)) {
            double geo[3];
            xyztogeo(OriginPos, geo);
            const QString ori =
                "ORI=" + FormatLatLon(geo, 9) + QString(" %1m").arg(geo[2], 0, 'f', 4);
            PanelCanvas[i]->DrawStringHaloPx(c, p, ori, ChartColor[2], ChartColor[0], 2, 2, 0);
            p.ry() += h;
        }
        const QString line = QString("AVE=%1%2 STD=%3%2 RMS=%4%2")
                                 .arg(ave, 0, 'f', 4)
                                 .arg(unit)
                                 .arg(std, 0, 'f', 4)
                                 .arg(rms, 0, 'f', 4);
        PanelCanvas[i]->DrawStringHaloPx(c, p, line, ChartColor[2], ChartColor[0], 2, 2, 0);
        first = false;
    }
}

void FormPlot::DrawNsat(QPainter &c, int level)
{
    dbgprint(3, "DrawNsat: level=%d\n", level);
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    const int cur = BtnSol2->isChecked() && !BtnSol1->isChecked() ? 1 : 0;
    const int m = MarkSize;
    // The cursor record comes from slot cur. Its three components give the cursor mark's height in
    // each panel.
    const SolSeries sc = SolToNsat(&SolSlots[cur], SolCursor[cur], 0);

    if (BtnShowTrack->isChecked() && BtnFixHoriz->isChecked() && sc.count > 0) {
        const double x = TimeToAxis(sc.time[0]);
        // All three canvases are re-centred, checked or not, so the time axes stay aligned.
        for (PlotCanvas *g : PanelCanvas) {
            double cx, cy, xl[2], yl[2];
            g->GetCenter(cx, cy);
            g->GetLimits(xl, yl);
            g->SetCenter(x - (xl[1] - xl[0]) * FixHorizOffset / 2.0, cy);
        }
    }
    DrawTimePanelAxes(c);
    // Count series reuse DrawSolPnt. There is no difference mode for counts.
    if (BtnSol1->isChecked()) DrawSolPnt(c, CachedNsat(0, QFlag->currentIndex()), level, 0);
    if (BtnSol2->isChecked()) DrawSolPnt(c, CachedNsat(1, QFlag->currentIndex()), level, 1);

    if (BtnShowTrack->isChecked() && (BtnSol1->isChecked() || BtnSol2->isChecked()) &&
        sc.count > 0) {
        bool firstPanel = true;
        const double x = TimeToAxis(sc.time[0]);
        const int q = qualityIndex(sc.quality[0]);
        for (int i = 0; i < 3; ++i) {
            if (!buttons[i]->isChecked()) continue;
            PlotCanvas *g = PanelCanvas[i];
            double xl[2], yl[2];
            g->GetLimits(xl, yl);
            const double xs[2] = { x, x }, ys[2] = { yl[0], yl[1] };
            g->DrawPolyline(c, xs, ys, 2, ChartColor[2], 0);
            const double y = sc.value(i)[0];
            g->DrawMarker(c, x, y, PlotCanvas::MarkDot, ChartColor[0], 2 * m + 6, 0);
            g->DrawMarker(c, x, y, PlotCanvas::MarkRing, ChartColor[2], 2 * m + 6, 0);
            g->DrawMarker(c, x, y, PlotCanvas::MarkRing, ChartColor[2], 2 * m + 2, 0);
            // The cursor's dot takes its slot's half of the palette and its quality's colour.
            g->DrawMarker(c, x, y, PlotCanvas::MarkDot, MColor[8 * cur + q], 2 * m, 0);
            if (firstPanel) {
                g->DrawMarker(c, x, yl[1] - 1e-6, PlotCanvas::MarkDot, ChartColor[2], 5, 0);
                if (!BtnFixHoriz->isChecked())
                    g->DrawMarker(c, x, yl[1] - 1e-6, PlotCanvas::MarkRing, ChartColor[2], 9, 0);
                firstPanel = false;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i]->isChecked()) continue;
        QPoint p1, p2;
        PanelCanvas[i]->GetArea(p1, p2);
        // Titles are drawn last, over the series.
        PanelCanvas[i]->DrawStringHaloPx(c, QPoint(p1.x() + 5, p1.y() + 3), tr(kNsatTitles[i]),
                                         ChartColor[2], ChartColor[0], 1, 2, 0);
    }
}
