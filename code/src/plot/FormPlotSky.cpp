/*
 * Plot window: the observation visibility plot (one row per satellite over
 * time, broadcast ephemeris validity and cycle slips), the sky plots of the
 * tracks coloured by observation or by multipath, and the sky image under
 * them (a fish-eye picture re-projected onto the sky plot with its ".tag"
 * file: centre, scale, attitude, lens distortion table).
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

/* Longest observation-type filter text kept. */
constexpr int kMaxFilterChars = 31;
/* Geometry-free phase change (m) that counts as a cycle slip. */
constexpr double kSlipGf = 0.1;
/* Records further apart than this (s) get no slip bar on the sky plot. */
constexpr double kSlipGapSky = 300.0;
/* The sky-image work area is at most this many pixels on a side. */
constexpr int kMaxSkyWork = 2048;

// Mixes two colours channel by channel, always fully opaque: f = 1 gives c1 and f = 0 gives c2.
// For example, f = 0.25 with reds of 200 and 100 gives 200 * 0.25 + 100 * 0.75 = 125.
QColor blend(const QColor &c1, const QColor &c2, double f)
{
    // Each channel of c1 weighted f and of c2 weighted 1 - f.
    const auto mix = [f](int a, int b) { return int(a * f + b * (1.0 - f)) & 0xFF; };
    return QColor(mix(c1.red(), c2.red()), mix(c1.green(), c2.green()), mix(c1.blue(), c2.blue()),
                  255);
}

} // namespace

/* ---- shared routines ------------------------------------------------------ */

QString FormPlot::ObsTypeFilter() const
{
    // The SNR plots take their filter from ObsType2; the other plots take it from ObsType, unless
    // its first entry is selected. mid(1) drops the entry's first character, and an empty result
    // is what ObsColor treats as "no filter".
    QString text;
    if (PlotType == PlotSnr || PlotType == PlotSnrE)
        text = ObsType2->currentText().mid(1);
    else if (ObsType->currentIndex() != 0)
        text = ObsType->currentText().mid(1);
    return text.left(kMaxFilterChars);
}

// Returns the first frequency slot whose observation-code text contains the filter as a substring,
// or -1 when none does. Callers index snr, range, phase, lli and Mp with this slot.
int FormPlot::ObsFilterSlot(const satobs_t &obs, const QString &filter)
{
    for (int f = 0; f < NAV_NFREQ; ++f) {
        if (QString::fromLatin1(obscodetext(obs.code[f], nullptr)).contains(filter)) return f;
    }
    return -1;
}

// Polar sky projection, linear in elevation: the zenith (el = pi/2) lands at the centre and the
// horizon (el = 0) at radius r. Azimuth turns clockwise from +y (north) toward +x (east). Example:
// r = 1, el = pi/4, az = pi/2 gives d = 0.5, so x = 0.5 and y = 0.
void FormPlot::SkyProject(double r, double az, double el, double &x, double &y)
{
    const double d = r * (1.0 - 2.0 * el / M_PI);
    x = d * std::sin(az);
    y = d * std::cos(az);
}

// The horizon radius is 45% of the smaller span, which leaves a margin for labels. With limits of
// -1..1 on both axes it is 0.9.
double FormPlot::SkyRadius() const
{
    double xl[2], yl[2];
    SkyCanvas->GetLimits(xl, yl);
    return 0.45 * std::min(xl[1] - xl[0], yl[1] - yl[0]);
}

// Keeps the x limits and replaces only the y range and the y tick step. Time labels under the plot
// follow TimeLabel, as in the residual panels.
void FormPlot::SetObsAxis(int labelPosY, double bottom, double top, double tickY)
{
    ObsCanvas->labelPosX = TimeLabel ? 6 : 1;
    ObsCanvas->labelPosY = labelPosY;
    ObsCanvas->gpsWeek = Week;
    double xl[2], yl[2];
    ObsCanvas->GetLimits(xl, yl);
    const double y[2] = { bottom, top };
    ObsCanvas->SetLimits(xl, y);
    ObsCanvas->SetTickStep(0.0, tickY);
    // When the cursor is tracked with the horizontal axis fixed, the view is recentred on the
    // cursor epoch, offset by FixHorizOffset of half the width. For example, a width of 100 and an
    // offset of 0.5 put the centre 25 units left of the cursor. The guards are needed because this
    // indexes Obs.records through EpochFirst[ObsCursor].
    if (ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst && Obs.records &&
        BtnShowTrack->isChecked() && BtnFixHoriz->isChecked()) {
        double cx, cy;
        ObsCanvas->GetCenter(cx, cy);
        const double x = TimeToAxis(Obs.records[EpochFirst[ObsCursor]].time);
        ObsCanvas->SetCenter(x - (xl[1] - xl[0]) * FixHorizOffset * 0.5, cy);
    }
}

// First tests the global mask, given in degrees and converted to radians. With a per-azimuth
// profile it also tests ElMaskData at the azimuth rounded to whole degrees, in radians like el.
// Example: az = 1.5708 rad gives index 90. An azimuth outside 0..360 degrees skips the profile
// test.
bool FormPlot::BelowElMask(double az, double el) const
{
    if (el < ElMask * M_PI / 180.0) return true;
    if (!ElMaskP) return false;
    const int a = int(az * 180.0 / M_PI + 0.5);
    return a >= 0 && a <= 360 && el < ElMaskData[a];
}

// Below 25 dBHz the result is MColor[7], from 25 to 27.5 it is MColor[5], and above 47.5 it is
// MColor[1]. In between, each 5 dB band blends two neighbouring colours, so the result is
// continuous at 27.5 (MColor[5]) and at 47.5 (MColor[1]). Example: 35 dBHz gives t = 1.5 and k =
// 1, half MColor[3] and half MColor[4].
QColor FormPlot::SnrLevelColor(double snr) const
{
    if (snr < 25.0) return MColor[7];
    if (snr < 27.5) return MColor[5];
    if (snr > 47.5) return MColor[1];
    const double t = (snr - 27.5) / 5.0;
    const int k = std::min(int(t), 4);
    return blend(MColor[4 - k], MColor[5 - k], t - k);
}

// k picks the 0.3 m band and f the position inside it, both clamped so the indices stay within
// MColor[1..5]. Example: mp = 0.15 gives t = 2.5, k = 2 and f = 0.5, an even mix of MColor[4] and
// MColor[3]. mp = 0, which is also used when no multipath array exists, gives MColor[3].
QColor FormPlot::MultipathColor(double mp) const
{
    // Anchors MColor[1] at -0.6 m to MColor[5] at 0.6 m, 0.3 m apart.
    if (mp >= 0.6) return MColor[5];
    if (mp <= -0.6) return MColor[1];
    const double t = (mp + 0.6) / 0.3;
    const int k = std::max(0, std::min(int(t), 3));
    const double f = std::max(0.0, std::min(t - k, 1.0));
    return blend(MColor[2 + k], MColor[1 + k], f);
}

// Qt::black is a sentinel meaning "do not draw": every caller compares against it and skips the
// record. Invalid or unselected satellites, records that don't match the filter and records
// without any signal return black. The elevation mask is applied only after a colour is found, and
// it turns the colour black or dims it to MColor[0], depending on HideLowSat.
QColor FormPlot::ObsColor(const satobs_t &obs, double az, double el) const
{
    dbgprint(4, "ObsColor\n");
    if (obs.sat < 1 || obs.sat > MAXSAT || !SatSel[obs.sat - 1]) return Qt::black;
    const QString filter = ObsTypeFilter();
    QColor color;
    // Simulated observations are coloured by system. With a filter, the colour comes from the SNR
    // of the matching slot, stored in 0.25 dBHz units.
    if (SimulatedObs) {
        color = SatSystemColor(obs.sat);
    } else if (!filter.isEmpty()) {
        const int slot = ObsFilterSlot(obs, filter);
        if (slot < 0) return Qt::black;
        color = SnrLevelColor(obs.snr[slot] * 0.25);
    } else {
        // Without a filter, the colour tells which carriers have phase: L1+L2+L5 gives MColor[4],
        // L1+L2 gives [1], L1+L5 gives [5] and L1 alone gives [2]. With no L1 phase, code on slot
        // 1 gives [3] and code on slot 2 gives [6].
        const bool l1 = obs.phase[0] != 0.0, l2 = obs.phase[1] != 0.0, l5 = obs.phase[2] != 0.0;
        if (l1 && l2 && l5)
            color = MColor[4];
        else if (l1 && l2)
            color = MColor[1];
        else if (l1 && l5)
            color = MColor[5];
        else if (l1)
            color = MColor[2];
        else if (obs.range[1] != 0.0)
            color = MColor[3];
        else if (obs.range[2] != 0.0)
            color = MColor[6];
        else
            return Qt::black;
    }
    if (BelowElMask(az, el)) return HideLowSat ? QColor(Qt::black) : MColor[0];
    return color;
}

// With ShowSlip == 2, a slip is bit 0 of the loss-of-lock indicator on any slot matching the
// filter. Otherwise it is a jump of more than kSlipGf in the geometry-free phase combination
// against gfPrev[sat]. That check only runs unfiltered or with filter "1" or "2". gfPrev chains
// one call to the next, so each pass must feed a satellite's records in time order with a fresh
// zeroed array. The first combination is compared with 0.0.
int FormPlot::GeometryFreeSlip(const satobs_t &obs, const QString &filter, double *gfPrev) const
{
    if (ShowSlip == 2) {
        for (int f = 0; f < NAV_NFREQ; ++f) {
            if (!QString::fromLatin1(obscodetext(obs.code[f], nullptr)).contains(filter)) continue;
            if (obs.lli[f] & 1) return 1;
        }
        return 0;
    }
    if (!filter.isEmpty() && filter != "1" && filter != "2") return 0;
    // Returning before gfPrev is updated means an epoch without both phases leaves the previous
    // value in place. The next complete epoch is then compared with the last complete one.
    if (obs.phase[0] == 0.0 || obs.phase[1] == 0.0) return 0;
    // The satellite's own carriers (a GLONASS channel, a Galileo E5b),
    // not those of GPS L1 and L2.
    int f1 = 0, f2 = 0;
    // The second argument of obscodetext returns a 1-based frequency number, hence f - 1. Zero,
    // negative or equal wavelengths cannot form the combination, so no slip is reported.
    obscodetext(obs.code[0], &f1);
    obscodetext(obs.code[1], &f2);
    const double lam1 = f1 > 0 ? satwavelen(obs.sat, f1 - 1, -1, &Nav) : 0.0;
    const double lam2 = f2 > 0 ? satwavelen(obs.sat, f2 - 1, -1, &Nav) : 0.0;
    if (lam1 <= 0.0 || lam2 <= 0.0 || lam1 == lam2) return 0;
    // gf is in metres. Example: consecutive values of 1.20 and 1.35 m differ by 0.15 > 0.1, so it
    // counts as a slip; a 0.05 m change does not.
    const double gf = lam1 * obs.phase[0] - lam2 * obs.phase[1];
    const int slip = std::fabs(gfPrev[obs.sat] - gf) > kSlipGf ? 1 : 0;
    gfPrev[obs.sat] = gf;
    return slip;
}

/* ---- visibility plot ------------------------------------------------------ */

void FormPlot::DrawObs(QPainter &c, int level)
{
    dbgprint(3, "DrawObs: level=%d\n", level);
    // A satellite gets a row if it has any record and is not in SatMask; SatSel is not consulted
    // here. lastX starts far off, so each satellite's first dot is always drawn.
    std::vector<int> shown(MAXSAT + 1, 0);
    std::vector<double> rows(MAXSAT + 1, 0.0), lastX(MAXSAT + 1, -1e99);
    for (int i = 0; i < Obs.count && Obs.records; ++i) {
        const int sat = Obs.records[i].sat;
        if (sat >= 1 && sat <= MAXSAT && !SatMask[sat - 1]) shown[sat] = 1;
    }
    int ns = 0;
    for (int sat = 1; sat <= MAXSAT; ++sat) ns += shown[sat];

    // One row per satellite, the satellite names in place of y labels.
    SetObsAxis(0, 0.5, ns > 0 ? ns + 0.5 : 10.5, 1.0);
    const bool cursor = ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst;
    ObsCanvas->DrawAxes(c, ShowLabel, ShowLabel);
    QPoint p1, p2;
    ObsCanvas->GetArea(p1, p2);
    // Rows count down from ns at the top, matching the y range 0.5..ns+0.5. Each label sits at the
    // pixel centre of its row. Example: ns = 4 puts the first shown satellite in row 4, with its
    // label one eighth of the height below the top edge. With ns = 0 the loop never divides.
    for (int sat = 1, j = 0; sat <= MAXSAT; ++sat) {
        if (!shown[sat]) continue;
        rows[sat] = ns - j;
        char id[16] = { 0 };
        satidformat(sat, id);
        const QPoint p(p1.x(), p1.y() + int((p2.y() - p1.y()) * (j + 0.5) / ns));
        ObsCanvas->DrawStringPx(c, p, QString::fromLatin1(id), ChartColor[2], 2, 0, 0);
        ++j;
    }
    // The axis title stands rotated by 90 degrees, one font point size in from the left edge.
    ObsCanvas->DrawStringPx(c, QPoint(Disp->font().pointSize(), (p1.y() + p2.y()) / 2),
                            tr("SATELLITE NO"), ChartColor[2], 0, 0, 90);
    if (!BtnSol1->isChecked()) return;

    // At level 0 only the axes, the satellite names and the cursor are drawn. The ephemeris spans,
    // dots and slips need a non-zero level and PlotStyle at most 2.
    if (level && PlotStyle <= 2) {
        DrawObsEphem(c, rows.data());
        double sx, sy;
        ObsCanvas->GetUnitsPerPixel(sx, sy);
        for (int i = 0; i < Obs.count; ++i) {
            const satobs_t &obs = Obs.records[i];
            if (obs.sat < 1 || obs.sat > MAXSAT) continue;
            const QColor col = ObsColor(obs, Az ? Az[i] : 0.0, El ? El[i] : 0.0);
            if (col == QColor(Qt::black)) continue;
            const double x = TimeToAxis(obs.time);
            // Thins each satellite's dots to about one per pixel column: sx is seconds per pixel.
            // With sx = 10 and records 5 s apart the gap is 0.5 pixel, so every other record is
            // skipped.
            if (std::fabs(x - lastX[obs.sat]) / sx <= 0.9) continue;
            if (PlotStyle < 2)
                ObsCanvas->DrawMarker(c, x, rows[obs.sat], PlotCanvas::MarkDot, col, MarkSize, 0);
            else
                ObsCanvas->DrawMarker(c, x, rows[obs.sat], PlotCanvas::MarkDot, ChartColor[3], 0,
                                      0);
            lastX[obs.sat] = x;
        }
        DrawObsSlip(c, rows.data());
    }
    // The enlarged dots cover the records that follow EpochFirst[ObsCursor] with exactly the
    // cursor time, and the loop stops at the first other time. A cursor epoch's records must
    // therefore be contiguous from that index.
    if (cursor && BtnShowTrack->isChecked()) {
        const epochtime_t t0 = Obs.records[EpochFirst[ObsCursor]].time;
        const double x = TimeToAxis(t0);
        double xl[2], yl[2];
        ObsCanvas->GetLimits(xl, yl);
        const double xs[2] = { x, x }, ys[2] = { yl[0], yl[1] };
        ObsCanvas->DrawPolyline(c, xs, ys, 2, ChartColor[2], 0);
        for (int i = EpochFirst[ObsCursor];
             i < Obs.count && etimediff(Obs.records[i].time, t0) == 0.0; ++i) {
            const satobs_t &obs = Obs.records[i];
            if (obs.sat < 1 || obs.sat > MAXSAT) continue;
            const QColor col = ObsColor(obs, Az ? Az[i] : 0.0, El ? El[i] : 0.0);
            if (col == QColor(Qt::black)) continue;
            ObsCanvas->DrawMarker(c, x, rows[obs.sat], PlotCanvas::MarkDot, col, MarkSize * 2 + 2,
                                  0);
        }
        // The marker sits a hair below the upper y limit, on the top edge of the plot. The ring is
        // drawn only when the axis is not fixed on the cursor.
        ObsCanvas->DrawMarker(c, x, yl[1] - 1e-6, PlotCanvas::MarkDot, ChartColor[2], 5, 0);
        if (!BtnFixHoriz->isChecked())
            ObsCanvas->DrawMarker(c, x, yl[1] - 1e-6, PlotCanvas::MarkRing, ChartColor[2], 9, 0);
    }
}

// Each broadcast record of the three navigation kinds becomes a bracket under its satellite's row.
// It runs from the first time of the record (ttr or tof) to its reference epoch (toe or t0).
// Successive brackets alternate a 3-pixel drop so that overlapping spans stay apart. A non-zero
// health value draws the bracket in MColor[5] with a larger dot, and the dot is drawn only when
// the reference epoch maps inside the plot.
void FormPlot::DrawObsEphem(QPainter &c, const double *rows)
{
    dbgprint(3, "DrawObsEphem\n");
    if (!ShowEph) return;
    struct Span {
        epochtime_t from, ref;
        int svh;
    };
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        if (!SatSel[sat - 1]) continue;
        std::vector<Span> spans;
        for (int i = 0; i < Nav.n && Nav.eph; ++i) {
            if (Nav.eph[i].sat != sat) continue;
            int svh = Nav.eph[i].svh;
            // For QZSS, bit 0 of the health word is cleared before the health test.
            if (satindexsys(sat, nullptr) == SYS_QZS) svh &= 0xFE;
            spans.push_back({ Nav.eph[i].ttr, Nav.eph[i].toe, svh });
        }
        for (int i = 0; i < Nav.ng && Nav.geph; ++i) {
            if (Nav.geph[i].sat == sat)
                spans.push_back({ Nav.geph[i].tof, Nav.geph[i].toe, Nav.geph[i].svh });
        }
        for (int i = 0; i < Nav.ns && Nav.seph; ++i) {
            if (Nav.seph[i].sat == sat)
                spans.push_back({ Nav.seph[i].tof, Nav.seph[i].t0, Nav.seph[i].svh });
        }
        int offset = 3;
        for (const Span &s : spans) {
            QPoint p[3];
            ObsCanvas->DataToPixel(TimeToAxis(s.from), rows[sat], p[0]);
            const int inside = ObsCanvas->DataToPixel(TimeToAxis(s.ref), rows[sat], p[2]);
            p[1] = p[0];
            p[0].ry() += MarkSize + offset;
            p[1].ry() += MarkSize + offset + 2;
            p[2].ry() += MarkSize + offset + 2;
            offset = offset ? 0 : 3;
            const QColor col = s.svh ? MColor[5] : ChartColor[1];
            ObsCanvas->DrawPolylinePx(c, p, 3, col, 0);
            if (inside)
                ObsCanvas->DrawMarkerPx(c, p[2], PlotCanvas::MarkDot, col, s.svh ? 4 : 3, 0);
        }
    }
}

// Draws vertical ticks over the visibility rows: MColor[0] for a half-cycle flag (loss-of-lock bit
// 1) on any slot matching the filter, and MColor[5] for a slip from GeometryFreeSlip. Records
// below the elevation mask or outside the plot are skipped before GeometryFreeSlip runs. Their
// phases then never enter gfPrev.
void FormPlot::DrawObsSlip(QPainter &c, const double *rows)
{
    dbgprint(3, "DrawObsSlip\n");
    const QString filter =
        ObsType->currentIndex() != 0 ? ObsType->currentText().mid(1).left(kMaxFilterChars) : "";
    std::vector<double> gfPrev(MAXSAT + 1, 0.0);
    for (int i = 0; i < Obs.count; ++i) {
        const satobs_t &obs = Obs.records[i];
        if (obs.sat < 1 || obs.sat > MAXSAT || !SatSel[obs.sat - 1]) continue;
        if (BelowElMask(Az ? Az[i] : 0.0, El ? El[i] : 0.0)) continue;
        QPoint p;
        if (!ObsCanvas->DataToPixel(TimeToAxis(obs.time), rows[obs.sat], p)) continue;
        // Example: MarkSize 4 gives h = 6, a tick 13 pixels tall centred on the row.
        const int h = MarkSize * 3 / 2;
        const QPoint tick[2] = { QPoint(p.x(), p.y() - h), QPoint(p.x(), p.y() + h + 1) };
        if (ShowHalfC) {
            for (int f = 0; f < NAV_NFREQ; ++f) {
                if (!QString::fromLatin1(obscodetext(obs.code[f], nullptr)).contains(filter))
                    continue;
                if (obs.lli[f] & 2) {
                    ObsCanvas->DrawPolylinePx(c, tick, 2, MColor[0], 0);
                    break;
                }
            }
        }
        if (ShowSlip && GeometryFreeSlip(obs, filter, gfPrev.data()))
            ObsCanvas->DrawPolylinePx(c, tick, 2, MColor[5], 0);
    }
}

/* ---- sky plots ------------------------------------------------------------ */

void FormPlot::DrawSkyImage(QPainter &c, int level)
{
    // The work image is SkyImageScale pixels per horizon radius, so drawing it over the square of
    // half-side e makes its horizon coincide with the sky radius r. Example: a 2048-pixel work
    // image at scale 1024 gives e = r.
    dbgprint(3, "DrawSkyImage: level=%d\n", level);
    if (SkySize[0] <= 0 || SkySize[1] <= 0 || SkyImageWork.isNull() || SkyImageScale <= 0.0) return;
    const double r = SkyRadius();
    const double e = SkyImageWork.width() * r * 0.5 / SkyImageScale;
    QPoint p1, p2;
    SkyCanvas->DataToPixel(-e, e, p1);
    SkyCanvas->DataToPixel(e, -e, p2);
    c.drawImage(QRect(p1, p2), SkyImageWork);
    // The fill polygon runs from the top centre once around the horizon circle in 2-degree steps,
    // then out around the four plot corners and back. Filled with the background colour, it covers
    // whatever the image shows beyond the horizon.
    if (!SkyElMask) return;
    // The area outside the horizon is painted over in the background.
    double xl[2], yl[2];
    SkyCanvas->GetLimits(xl, yl);
    std::vector<double> x, y;
    x.push_back(0.0);
    y.push_back(yl[1]);
    for (int a = 0; a <= 360; a += 2) {
        x.push_back(r * std::sin(a * M_PI / 180.0));
        y.push_back(r * std::cos(a * M_PI / 180.0));
    }
    const double corners[5][2] = {
        { 0.0, yl[1] }, { xl[0], yl[1] }, { xl[0], yl[0] }, { xl[1], yl[0] }, { xl[1], yl[1] }
    };
    for (const auto &p : corners) {
        x.push_back(p[0]);
        y.push_back(p[1]);
    }
    x.push_back(0.0);
    y.push_back(yl[1]);
    SkyCanvas->DrawPolygon(c, x.data(), y.data(), int(x.size()), ChartColor[0], ChartColor[0], 0);
}

// The image is drawn first so that the grid, 2r across to match the horizon, lies on top of it.
void FormPlot::DrawSkyBase(QPainter &c)
{
    const double r = SkyRadius();
    if (BtnShowImg->isChecked()) DrawSkyImage(c, 1);
    if (BtnShowSkyplot->isChecked())
        SkyCanvas->DrawSkyGrid(c, 0.0, 0.0, ChartColor[1], ChartColor[2], ChartColor[0], 2.0 * r);
}

// The dot is sized from the font so the satellite id, written in the background colour, fits
// inside it.
void FormPlot::DrawSkyCursorMark(QPainter &c, double x, double y, const QColor &color, int sat)
{
    const int size = 2 * Disp->font().pointSize() + 5;
    SkyCanvas->DrawMarker(c, x, y, PlotCanvas::MarkDot, color, size, 0);
    SkyCanvas->DrawMarker(c, x, y, PlotCanvas::MarkRing, ChartColor[2], size, 0);
    char id[16] = { 0 };
    satidformat(sat, id);
    SkyCanvas->DrawString(c, x, y, QString::fromLatin1(id), ChartColor[0], 0, 0, 0);
}

// Callers must ensure Az and El exist. The point is rejected for a satellite out of range, masked
// or unselected, for a satellite at or below the horizon, or when ObsColor returns the black
// sentinel.
bool FormPlot::SkyTrackPoint(int i, double r, QColor &color, double &x, double &y) const
{
    const satobs_t &obs = Obs.records[i];
    if (obs.sat < 1 || obs.sat > MAXSAT || SatMask[obs.sat - 1] || !SatSel[obs.sat - 1])
        return false;
    if (El[i] <= 0.0) return false;
    color = ObsColor(obs, Az[i], El[i]);
    if (color == QColor(Qt::black)) return false;
    SkyProject(r, Az[i], El[i], x, y);
    return true;
}

void FormPlot::DrawSky(QPainter &c, int level)
{
    dbgprint(3, "DrawSky: level=%d\n", level);
    const QString filter =
        ObsType->currentIndex() != 0 ? ObsType->currentText().mid(1).left(kMaxFilterChars) : "";
    const int step = int(1.5 * Disp->font().pointSize());
    const double r = SkyRadius();
    DrawSkyBase(c);
    if (!BtnSol1->isChecked()) return;
    double sx, sy;
    SkyCanvas->GetUnitsPerPixel(sx, sy);
    // (0, 0), the zenith, doubles as "nothing drawn yet" for lastX/lastY and firstX/firstY.
    std::vector<double> lastX(MAXSAT + 1, 0.0), lastY(MAXSAT + 1, 0.0);
    std::vector<double> firstX(MAXSAT + 1, 0.0), firstY(MAXSAT + 1, 0.0);
    const auto usable = [this](const satobs_t &obs) {
        return obs.sat >= 1 && obs.sat <= MAXSAT && !SatMask[obs.sat - 1] && SatSel[obs.sat - 1];
    };
    if (PlotStyle <= 2 && Az && El) {
        for (int i = 0; i < Obs.count; ++i) {
            QColor col;
            double x, y;
            if (!SkyTrackPoint(i, r, col, x, y)) continue;
            const int s = Obs.records[i].sat;
            const double dx = x - lastX[s], dy = y - lastY[s];
            // A dot is drawn only if it lies at least one pixel (sx plot units) from the
            // satellite's last drawn dot. firstX/firstY keep the first drawn dot, where the
            // track's label goes.
            if (dx * dx + dy * dy >= sx * sx) {
                if (PlotStyle < 2)
                    SkyCanvas->DrawMarker(c, x, y, PlotCanvas::MarkDot, col, MarkSize, 0);
                else
                    SkyCanvas->DrawMarker(c, x, y, PlotCanvas::MarkDot, ChartColor[3], 1, 0);
                if (lastX[s] == 0.0 && lastY[s] == 0.0) {
                    firstX[s] = x;
                    firstY[s] = y;
                }
                lastX[s] = x;
                lastY[s] = y;
            }
        }
    }
    // Track labels appear only in styles 0 and 2, and only when no cursor is tracked, since the
    // cursor marks carry their own ids.
    if ((PlotStyle == 0 || PlotStyle == 2) && !BtnShowTrack->isChecked()) {
        for (int sat = 1; sat <= MAXSAT; ++sat) {
            if (firstX[sat] == 0.0 && firstY[sat] == 0.0) continue;
            QPoint p;
            if (!SkyCanvas->DataToPixel(firstX[sat], firstY[sat], p)) continue;
            char id[16] = { 0 };
            satidformat(sat, id);
            SkyCanvas->DrawStringHaloPx(c, p, QString::fromLatin1(id), ChartColor[2], ChartColor[0],
                                        1, 0, 0);
        }
    }
    // Level 0 stops here, before slips, the mask curve, the cursor and the text.
    if (!level) return;

    // Every usable record above the horizon updates gfPrev, prevTime and the last position, even
    // when it gets no bar. The zero initial times make a satellite's first dt far exceed
    // kSlipGapSky, so the first record never gets a bar. The bar is turned 90 degrees from the
    // direction of motion, so it crosses the track.
    if (ShowSlip && PlotStyle <= 2 && Az && El) {
        std::vector<double> gfPrev(MAXSAT + 1, 0.0);
        std::vector<epochtime_t> prevTime(MAXSAT + 1, epochtime_t{ 0, 0.0 });
        for (int i = 0; i < Obs.count; ++i) {
            const satobs_t &obs = Obs.records[i];
            if (!usable(obs) || El[i] <= 0.0) continue;
            const int slip = GeometryFreeSlip(obs, filter, gfPrev.data());
            double x, y;
            SkyProject(r, Az[i], El[i], x, y);
            const int s = obs.sat;
            const double dt = etimediff(obs.time, prevTime[s]);
            const double dx = x - lastX[s], dy = y - lastY[s];
            prevTime[s] = obs.time;
            lastX[s] = x;
            lastY[s] = y;
            if (std::fabs(dt) > kSlipGapSky || BelowElMask(Az[i], El[i]) || !slip) continue;
            // With no measurable movement, atan2 is skipped and the bar takes the angle 0.
            const double angle = dx * dx + dy * dy > 1e-12 ? std::atan2(dy, dx) : 0.0;
            SkyCanvas->DrawMarker(c, x, y, PlotCanvas::MarkBar, MColor[5], 3 * MarkSize + 2,
                                  int(angle * 180.0 / M_PI + 90.0));
        }
    }
    // Draws the per-degree elevation mask profile as a 361-point curve in the same projection as
    // SkyProject, with the azimuth in whole degrees. The pen width is set to 2 for the curve and
    // restored to 1 after it.
    if (ElMaskP) {
        double x[361], y[361];
        for (int a = 0; a <= 360; ++a) {
            const double d = r * (1.0 - 2.0 * ElMaskData[a] / M_PI);
            x[a] = d * std::sin(a * M_PI / 180.0);
            y[a] = d * std::cos(a * M_PI / 180.0);
        }
        QPen pen = c.pen();
        pen.setWidth(2);
        c.setPen(pen);
        SkyCanvas->DrawPolyline(c, x, y, 361, Qt::red, 0);
        pen = c.pen();
        pen.setWidth(1);
        c.setPen(pen);
    }
    // The cursor epoch's records are read from EpochFirst[ObsCursor] up to EpochFirst[ObsCursor +
    // 1], so EpochFirst must hold one entry past the last epoch.
    const bool cursor = BtnShowTrack->isChecked() && ObsCursor >= 0 && ObsCursor < ObsEpochs &&
                        EpochFirst && Az && El;
    if (cursor) {
        for (int i = EpochFirst[ObsCursor]; i < EpochFirst[ObsCursor + 1]; ++i) {
            QColor col;
            double x, y;
            if (SkyTrackPoint(i, r, col, x, y)) DrawSkyCursorMark(c, x, y, col, Obs.records[i].sat);
        }
    }
    QPoint p1, p2;
    SkyCanvas->GetArea(p1, p2);
    // The station lines stack down from the top left and the cursor table down from the top right.
    // Lines are 1.5 font point sizes apart.
    QPoint left(p1.x() + 10, p1.y() + 8), right(p2.x() - 10, p1.y() + 8);
    if (ShowStats && !SimulatedObs) {
        const QString lines[3] = {
            tr("MARKER: %1 %2").arg(QString::fromLatin1(Sta.name), QString::fromLatin1(Sta.marker)),
            tr("REC: %1 %2 %3")
                .arg(QString::fromLatin1(Sta.rectype), QString::fromLatin1(Sta.recver),
                     QString::fromLatin1(Sta.recsno)),
            tr("ANT: %1 %2").arg(QString::fromLatin1(Sta.antdes), QString::fromLatin1(Sta.antsno)),
        };
        for (const QString &line : lines) {
            SkyCanvas->DrawStringHaloPx(c, left, line, ChartColor[2], ChartColor[0], 1, 2, 0);
            left.ry() += step;
        }
    }
    // Table rows skip unusable satellites, skip satellites below the mask when HideLowSat is set,
    // and skip satellites without a line for the filter. A black sentinel colour becomes MColor[0]
    // so the row stays readable.
    if (ShowStats && cursor && !SimulatedObs) {
        SkyCanvas->DrawStringHaloPx(
            c, right,
            tr("SAT: OBS : SNR : LLI%1").arg(filter.isEmpty() ? QString() : tr(" : CODE")),
            ChartColor[2], ChartColor[0], 2, 2, 0);
        right.ry() += 3;
        for (int i = EpochFirst[ObsCursor]; i < EpochFirst[ObsCursor + 1]; ++i) {
            const satobs_t &obs = Obs.records[i];
            if (!usable(obs)) continue;
            if (HideLowSat && BelowElMask(Az[i], El[i])) continue;
            const QString text = SkyTableLine(obs, filter);
            if (text.isEmpty()) continue;
            QColor col = ObsColor(obs, Az[i], El[i]);
            if (col == QColor(Qt::black)) col = MColor[0];
            right.ry() += step;
            SkyCanvas->DrawStringPx(c, right, text, col, 2, 2, 0);
        }
    }
    // The notice counts only the two broadcast ephemeris kinds, eph and geph.
    if (Nav.n <= 0 && Nav.ng <= 0 && !SimulatedObs) {
        SkyCanvas->DrawStringHaloPx(c, QPoint(p2.x() - 10, p2.y() - 3), tr("No Navigation Data"),
                                    ChartColor[2], ChartColor[0], 2, 1, 0);
    }
}

// Without a filter, the line lists a C or - per code slot, an L or - per phase slot, each SNR in
// whole dBHz and the LLI digits. With a filter, it gives C/L/D flags, SNR, LLI and code text for
// the first matching slot only, or an empty string when none matches. Example: an SNR byte of 180
// prints as "45" unfiltered and "45.0" filtered.
QString FormPlot::SkyTableLine(const satobs_t &obs, const QString &filter)
{
    char id[16] = { 0 };
    satidformat(obs.sat, id);
    QString line = QString("%1: ").arg(QString::fromLatin1(id), 3, QChar('-'));
    if (filter.isEmpty()) {
        for (double p : obs.range) line += p != 0.0 ? "C" : "-";
        for (double p : obs.phase) line += p != 0.0 ? "L" : "-";
        line += " : ";
        for (uint8 s : obs.snr) line += QString("%1 ").arg(s * 0.25, 2, 'f', 0, QChar('0'));
        line += ": ";
        for (uint8 l : obs.lli) line += QString::number(l);
        return line;
    }
    const int f = ObsFilterSlot(obs, filter);
    if (f < 0) return QString();
    return line + QString("%1%2%3 : %4 : %5 : %6")
                      .arg(obs.range[f] != 0.0 ? "C" : "-")
                      .arg(obs.phase[f] != 0.0 ? "L" : "-")
                      .arg(obs.doppler[f] != 0.0f ? "D" : "-")
                      .arg(obs.snr[f] * 0.25, 4, 'f', 1, QChar('0'))
                      .arg(obs.lli[f])
                      .arg(QString::fromLatin1(obscodetext(obs.code[f], nullptr)));
}

// Multipath sky plot: record indices are grouped per satellite so each track is thinned in its own
// time order. lastX and lastY restart at (0, 0) for each satellite. The colour comes from the
// multipath array of the filter's slot; a missing array counts as 0 m, which gives MColor[3].
void FormPlot::DrawSnrS(QPainter &c, int level)
{
    dbgprint(3, "DrawSnrS: level=%d\n", level);
    const QString filter = ObsType2->currentText().mid(1).left(kMaxFilterChars);
    const double r = SkyRadius();
    DrawSkyBase(c);
    if (!BtnSol1->isChecked() || ObsEpochs <= 0 || SimulatedObs || !Az || !El) return;
    double sx, sy;
    SkyCanvas->GetUnitsPerPixel(sx, sy);
    std::vector<std::vector<int>> bySat(MAXSAT + 1);
    for (int i = 0; i < Obs.count; ++i) {
        const int sat = Obs.records[i].sat;
        if (sat >= 1 && sat <= MAXSAT && !SatMask[sat - 1] && SatSel[sat - 1])
            bySat[sat].push_back(i);
    }
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        double lastX = 0.0, lastY = 0.0;
        for (int i : bySat[sat]) {
            const int l = ObsFilterSlot(Obs.records[i], filter);
            if (l < 0 || El[i] <= 0.0) continue;
            double x, y;
            SkyProject(r, Az[i], El[i], x, y);
            const QColor col = MultipathColor(Mp[l] ? Mp[l][i] : 0.0);
            if ((x - lastX) * (x - lastX) + (y - lastY) * (y - lastY) < sx * sx) continue;
            if (PlotStyle < 2)
                SkyCanvas->DrawMarker(c, x, y, PlotCanvas::MarkDot, col, MarkSize, 0);
            else
                SkyCanvas->DrawMarker(c, x, y, PlotCanvas::MarkDot, ChartColor[3], 1, 0);
            lastX = x;
            lastY = y;
        }
    }
    // The cursor marks use the same slot and colour rule, at the cursor epoch's records.
    if (BtnShowTrack->isChecked() && ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst) {
        for (int i = EpochFirst[ObsCursor]; i < EpochFirst[ObsCursor + 1]; ++i) {
            const satobs_t &obs = Obs.records[i];
            if (obs.sat < 1 || obs.sat > MAXSAT || SatMask[obs.sat - 1] || !SatSel[obs.sat - 1])
                continue;
            const int l = ObsFilterSlot(obs, filter);
            if (l < 0 || El[i] <= 0.0) continue;
            double x, y;
            SkyProject(r, Az[i], El[i], x, y);
            DrawSkyCursorMark(c, x, y, MultipathColor(Mp[l] ? Mp[l][i] : 0.0), obs.sat);
        }
    }
}

/* ---- sky image ------------------------------------------------------------ */

void FormPlot::ReadSkyData(const QString &file)
{
    // A failed load only reports the error and clears the legend; the previous image and its
    // settings stay. On success, the defaults put the horizon circle at the image centre with a
    // radius of half the shorter side. The work image side is the longer side capped at
    // kMaxSkyWork. Example: a 4000×3000 picture gives m = 2048, SkyScale = 1500 and SkyImageScale
    // = 2048 * 1500 / 4000 = 768. The tag file then overrides these values, and only after that
    // does the warp run.
    dbgprint(3, "ReadSkyData\n");
    ShowMessageText(tr("reading sky data... %1").arg(file));
    QImage image;
    if (!image.load(file) || image.width() <= 0 || image.height() <= 0) {
        ShowMessageText(tr("sky image file read error: %1").arg(file));
        ShowLegend(QStringList());
        return;
    }
    const int w = image.width(), h = image.height();
    const int m = std::min(std::max(w, h), kMaxSkyWork);
    SkyImage = image.convertToFormat(QImage::Format_RGB32);
    SkyImageWork = QImage(m, m, QImage::Format_RGB32);
    SkyImageFile = file;
    SkySize[0] = w;
    SkySize[1] = h;
    SkyCent[0] = w / 2.0;
    SkyCent[1] = h / 2.0;
    SkyScale = std::min(w, h) / 2.0;
    SkyAngles[0] = SkyAngles[1] = SkyAngles[2] = 0.0;
    SkyDestCorr = 0;
    SkyElMask = 1;
    SkyResample = 0;
    SkyFlip = 0;
    std::fill(std::begin(SkyDest), std::end(SkyDest), 0.0);
    SkyImageScale = m * (std::min(w, h) / 2.0) / std::max(w, h);
    ReadSkyTag(file + ".tag");
    ShowMessageText(QString());
    MenuShowImg->setChecked(true); // BtnShowImg carries it
    WarpSkyImage();
}

// A missing tag file leaves the defaults. Each line is key=value with no trimming, so "centx = 5"
// matches no key, and text after a second '=' is dropped. A value that does not parse reads as 0.
// dest needs exactly nine single-space-separated numbers; otherwise the line is ignored, and
// doubled spaces produce empty parts that change the count.
void FormPlot::ReadSkyTag(const QString &tagfile)
{
    dbgprint(3, "ReadSkyTag\n");
    QFile f(tagfile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    while (!f.atEnd()) {
        QString line = QString::fromLatin1(f.readLine());
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith('%') || line.startsWith('#')) continue;
        const QStringList kv = line.split('=');
        if (kv.size() < 2) continue;
        const QString &key = kv[0], &value = kv[1];
        if (key == "centx")
            SkyCent[0] = value.toDouble();
        else if (key == "centy")
            SkyCent[1] = value.toDouble();
        else if (key == "scale")
            SkyScale = value.toDouble();
        else if (key == "roll")
            SkyAngles[0] = value.toDouble();
        else if (key == "pitch")
            SkyAngles[1] = value.toDouble();
        else if (key == "yaw")
            SkyAngles[2] = value.toDouble();
        else if (key == "destcorr")
            SkyDestCorr = value.toInt();
        else if (key == "elmask")
            SkyElMask = value.toInt();
        else if (key == "resample")
            SkyResample = value.toInt();
        else if (key == "flip")
            SkyFlip = value.toInt();
        else if (key == "binarize")
            SkyBinarize = value.toInt();
        else if (key == "binthr1")
            SkyBinThres[0] = value.toDouble();
        else if (key == "binthr2")
            SkyBinThres[1] = value.toDouble();
        else if (key == "dest") {
            const QStringList parts = value.split(' ');
            if (parts.size() != 9) continue;
            for (int i = 0; i < 9; ++i) SkyDest[i] = parts[i].toDouble();
        }
    }
}

namespace
{

struct Yuv {
    double y, u, v;
};

// Luma from 0 to 1 and two chroma terms of about ±0.5, with the usual video weights. White gives y
// = 1 and chroma near 0.
Yuv yuvOf(QRgb c)
{
    const double r = qRed(c), g = qGreen(c), b = qBlue(c);
    return { (0.299 * r + 0.587 * g + 0.114 * b) / 255.0,
             (-0.169 * r - 0.331 * g + 0.5 * b) / 255.0,
             (0.5 * r - 0.419 * g + 0.081 * b) / 255.0 };
}

} // namespace

// Fills the work image by inverse mapping: each work pixel becomes a point of the sky disc, which
// is optionally rotated by the attitude and corrected by the lens table, mapped to a source pixel
// and sampled. Pixels beyond the horizon (when SkyElMask is set) or outside the source keep the
// silver fill. It must run again after any change to the image or the tag values, and it ends with
// a repaint.
void FormPlot::WarpSkyImage()
{
    dbgprint(3, "WarpSkyImage\n");
    if (SkyImage.isNull() || SkyImageWork.isNull() || SkyImageScale <= 0.0) return;
    const int w = SkyImage.width(), h = SkyImage.height();
    const int W = SkyImageWork.width(), H = SkyImageWork.height();
    SkyImageWork.fill(QColor("silver"));
    double refU = 0.0, refV = 0.0;
    // For binarizing, the reference colour is the mean chroma of a square of half-side h/16 at the
    // image centre.
    if (SkyBinarize) {
        const int cw = h / 16;
        int n = 0;
        for (int y = h / 2 - cw; y <= h / 2 + cw; ++y) {
            for (int x = w / 2 - cw; x <= w / 2 + cw; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                const Yuv c = yuvOf(SkyImage.pixel(x, y));
                refU += c.u;
                refV += c.v;
                ++n;
            }
        }
        if (n > 0) {
            refU /= n;
            refV /= n;
        }
    }
    // The attitude rotation runs only if some angle is non-zero, and it uses the negated angles.
    const bool rotate = std::sqrt(SkyAngles[0] * SkyAngles[0] + SkyAngles[1] * SkyAngles[1] +
                                  SkyAngles[2] * SkyAngles[2]) > 1e-12;
    const double ro = -SkyAngles[0] * M_PI / 180.0, pi = -SkyAngles[1] * M_PI / 180.0,
                 ya = -SkyAngles[2] * M_PI / 180.0;
    const double cr = std::cos(ro), sr = std::sin(ro), cp = std::cos(pi), sp = std::sin(pi),
                 cy = std::cos(ya), sy = std::sin(ya);
    for (int i = 0; i < H; ++i) {
        QRgb *out = reinterpret_cast<QRgb *>(SkyImageWork.scanLine(i));
        for (int j = 0; j < W; ++j) {
            // d grows downward and f leftward, in horizon radii. rho is the zenith distance as a
            // fraction of the horizon. Example: W = H = 2048 at scale 768, the pixel 768 rows
            // below the centre gives d = 1 and f = 0, so rho = 1, on the horizon.
            double d = (i - H / 2) / SkyImageScale, f = (W / 2 - j) / SkyImageScale;
            double rho = std::sqrt(d * d + f * f);
            if (SkyElMask && rho > 1.0) continue;
            if (rotate) {
                // The zenith angle rho * 90° becomes a unit vector (l, m, k) with k its cosine.
                // After rotation, Z is the new cosine and A, B the horizontal parts, from which
                // rho and the direction are rebuilt. Z ≥ 1 or no horizontal part maps to the
                // centre.
                const double th = rho * M_PI / 2.0;
                double l = 0.0, m = 0.0, k = 1.0;
                if (rho >= 1e-12) {
                    l = std::sin(th) * d / rho;
                    m = std::sin(th) * f / rho;
                    k = std::cos(th);
                }
                const double Z =
                    l * (sy * sr - cy * sp * cr) + m * (sy * sp * cr + cy * sr) + k * cp * cr;
                const double A = l * cy * cp - m * sy * cp + k * sp;
                const double B =
                    l * (cy * sp * sr + sy * cr) + m * (cy * cr - sy * sp * sr) - k * cp * sr;
                const double ab = std::sqrt(A * A + B * B);
                if (Z < 1.0 && ab > 0.0) {
                    rho = std::acos(std::max(-1.0, Z)) / (M_PI / 2.0);
                    f = B * rho / ab;
                    d = A * rho / ab;
                } else {
                    d = f = rho = 0.0;
                }
            }
            // With the lens table, SkyDest gives the source radius at ten points, rho = 0, 0.1,
            // ..., 1, and is interpolated linearly. Example: rho = 0.25 gives q = 2.25, n = 2 and
            // s = (0.75 * SkyDest[2] + 0.25 * SkyDest[3]) / 0.25. Excluding rho ≥ 1 keeps n + 1 at
            // most 9, and excluding rho ≤ 0 avoids the division.
            double s = SkyScale;
            if (SkyDestCorr) {
                if (rho <= 0.0 || rho >= 1.0) continue;
                const double q = 9.0 * rho;
                const int n = int(q);
                s = ((1.0 - (q - n)) * SkyDest[n] + (q - n) * SkyDest[n + 1]) / rho;
            }
            const double x = (SkyFlip ? -s * f : s * f) + SkyCent[0];
            const double y = s * d + SkyCent[1];
            // The last row and column are excluded so the bilinear neighbours at x0 + 1 and y0 + 1
            // and the rounded nearest pixel stay inside the image.
            if (!(x >= 0.0 && x < w - 1 && y >= 0.0 && y < h - 1)) continue;
            QRgb pix;
            if (SkyResample) {
                const int x0 = int(x), y0 = int(y);
                const double fx = x - x0, fy = y - y0;
                const QRgb c00 = SkyImage.pixel(x0, y0), c10 = SkyImage.pixel(x0 + 1, y0),
                           c01 = SkyImage.pixel(x0, y0 + 1), c11 = SkyImage.pixel(x0 + 1, y0 + 1);
                // The four weights sum to 1, so each channel stays within the range of its
                // neighbours.
                const auto bil = [&](int (*ch)(QRgb)) {
                    return int((1 - fx) * (1 - fy) * ch(c00) + fx * (1 - fy) * ch(c10) +
                               (1 - fx) * fy * ch(c01) + fx * fy * ch(c11));
                };
                pix = qRgb(bil(qRed), bil(qGreen), bil(qBlue));
            } else {
                pix = SkyImage.pixel(int(x + 0.5), int(y + 0.5));
            }
            // Binarizing turns the picture into sky and not-sky. A pixel brighter than
            // SkyBinThres[0] whose chroma lies within SkyBinThres[1] of the reference becomes
            // white; every other pixel becomes dark grey.
            if (SkyBinarize) {
                const Yuv c = yuvOf(pix);
                pix = c.y > SkyBinThres[0] && std::hypot(c.v - refV, c.u - refU) < SkyBinThres[1]
                          ? 0xFFFFFFFF
                          : 0xFF606060;
            }
            out[j] = pix;
        }
    }
    UpdatePlot();
}
