/*
 * Plot window, residuals: the per-satellite pseudorange and carrier-phase
 * residuals that a positioning engine wrote to a solution-status file
 * ("$SAT" lines), with elevation, signal strength, reference satellite and
 * PLD value, in up to three stacked time panels; one slot and one
 * frequency at a time.
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

/* PLD values from this on are drawn at it (the panel's scale ends there). */
constexpr double kPldCap = 128.0;
/* Ticks are at least 30 pixels apart: this many labels exceed any display. */
constexpr int kMaxTickLabels = 1000;

} // namespace

int FormPlot::ResStatusClass(int flags)
{
    if (flags < 32) return 0; // satellite not valid
    const int fix = flags & 7;
    return fix <= 1 ? 2 : fix <= 3 ? 1 : 6;
}

QString FormPlot::ResStatText(double sum, double sumsq, int n)
{
    const double ave = n > 0 ? sum / n : 0.0;
    double std = 0.0, rms = 0.0;
    if (n > 1) {
        const double q = (sumsq - 2.0 * ave * sum + ave * ave * n) / (n - 1);
        if (q > 0.0) std = std::sqrt(q);
    }
    if (n >= 1 && sumsq / n > 0.0) rms = std::sqrt(sumsq / n);
    return QString("AVE=%1m STD=%2m RMS=%3m")
        .arg(ave, 0, 'f', 3)
        .arg(std, 0, 'f', 3)
        .arg(rms, 0, 'f', 3);
}

void FormPlot::DrawTimePanelAxes(QPainter &c)
{
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    int bottom = 0;
    for (int i = 0; i < 3; ++i) {
        if (buttons[i]->isChecked()) bottom = i;
    }
    for (int i = 0; i < 3; ++i) {
        if (!buttons[i]->isChecked()) continue;
        // Only the bottom panel carries the time labels.
        PanelCanvas[i]->labelPosX = TimeLabel ? (i == bottom ? 6 : 5) : (i == bottom ? 1 : 0);
        PanelCanvas[i]->gpsWeek = Week;
        DrawPanelAxes(c, PanelCanvas[i], ShowLabel, ShowLabel);
    }
}

void FormPlot::DrawPanelAxes(QPainter &c, PlotCanvas *g, int titles, int labels)
{
    // Stacked panels share their edge rows: labels centred on an edge tick
    // would run into the edge label of the panel above or below, or into
    // the time labels under the bottom panel. Such a label hangs below the
    // top edge or stands on the bottom edge instead.
    const int posY = g->labelPosY;
    if (!labels || posY != 1) {
        g->DrawAxes(c, titles, labels);
        return;
    }
    g->labelPosY = 0;
    g->DrawAxes(c, 0, labels);
    g->labelPosY = posY;
    double xt, yt, xl[2], yl[2];
    g->GetTickStep(xt, yt);
    g->GetLimits(xl, yl);
    if (yt > 0.0) {
        QPoint top, bottom;
        g->GetArea(top, bottom);
        const int half = c.fontMetrics().height() / 2;
        const int decimals = std::max(0, int(0.9 - std::log10(yt)));
        int k = 0;
        for (double i = std::ceil(yl[0] / yt); i * yt <= yl[1] && k < kMaxTickLabels;
             i += 1.0, ++k) {
            QPoint p;
            g->DataToPixel(xl[0], i * yt, p);
            int va = 0; // centred on the tick
            if (p.y() - half < top.y()) {
                p.setY(top.y());
                va = 2;
            } else if (p.y() + half > bottom.y()) {
                p.setY(bottom.y());
                va = 1;
            }
            g->DrawStringPx(c, p, QString::number(i * yt, 'f', decimals), g->colors[2], 2, va, 0);
        }
    }
    if (titles) g->DrawTitles(c);
}

void FormPlot::FixPanelsAt(double x)
{
    for (PlotCanvas *g : PanelCanvas) {
        double cx, cy, xl[2], yl[2];
        g->GetCenter(cx, cy);
        g->GetLimits(xl, yl);
        g->SetCenter(x - (xl[1] - xl[0]) * FixHorizOffset * 0.5, cy);
    }
}

void FormPlot::DrawRes(QPainter &c, int level)
{
    dbgprint(3, "DrawRes: level=%d\n", level);
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    const int sel = BtnSol1->isChecked() ? 0 : BtnSol2->isChecked() ? 1 : 0;
    const int ind = SolCursor[sel];
    const sol_t *cursorSol = getsol(&SolSlots[sel], ind);
    const epochtime_t cursorTime = cursorSol ? cursorSol->time : epochtime_t{ 0, 0.0 };
    const bool cursorValid = cursorSol != nullptr && ind >= 0;
    const int freq = FrqType->currentIndex() + 1;
    const double elmask = ElMask * M_PI / 180.0;

    if (cursorValid && BtnShowTrack->isChecked() && BtnFixHoriz->isChecked())
        FixPanelsAt(TimeToAxis(cursorTime));
    DrawTimePanelAxes(c);

    // Count, sum and sum of squares of the non-zero pseudorange (0) and
    // carrier-phase (1) residuals over the whole call.
    int count[2] = { 0, 0 };
    double sum[2] = { 0, 0 }, sumsq[2] = { 0, 0 };

    const solstatbuffer_t &stat = StatSlots[sel];
    const QToolButton *slotButton = sel == 0 ? BtnSol1 : BtnSol2;
    if (stat.count > 0 && stat.records && slotButton->isChecked()) {
        // The records of each satellite in record order, found in one pass
        // rather than one scan of the whole buffer per satellite.
        std::vector<int> first(MAXSAT + 2, 0), order(size_t(stat.count));
        for (int i = 0; i < stat.count; ++i) {
            const int sat = stat.records[i].sat;
            if (sat >= 1 && sat <= MAXSAT) first[sat + 1]++;
        }
        for (int s = 1; s <= MAXSAT + 1; ++s) first[s] += first[s - 1];
        {
            std::vector<int> next(first.begin(), first.end() - 1);
            for (int i = 0; i < stat.count; ++i) {
                const int sat = stat.records[i].sat;
                if (sat >= 1 && sat <= MAXSAT) order[size_t(next[sat]++)] = i;
            }
        }
        const size_t room = size_t(stat.count);
        std::vector<double> x(room), resP(room), resL(room), el(room), snr(room), ref(room),
            pld(room);
        std::vector<int> cls(room), slip(room);

        for (int sat = 1; sat <= MAXSAT; ++sat) {
            if (SatMask[sat - 1] || !SatSel[sat - 1]) continue;
            int prn = 0;
            satindexsys(sat, &prn);
            int n = 0;
            for (int k = first[sat]; k < first[sat + 1]; ++k) {
                const solstatus_t &r = stat.records[order[size_t(k)]];
                if (r.freq != freq) continue;
                const bool noRes = r.code_resid == 0.0f && r.phase_resid == 0.0f;
                // A reference satellite is plotted at 0; other records
                // without residuals carry nothing to plot.
                if (noRes && r.aux_b != prn) continue;
                if (r.elevation < elmask) continue;
                x[n] = TimeToAxis(r.time);
                resP[n] = r.code_resid;
                resL[n] = r.phase_resid;
                el[n] = r.elevation * 180.0 / M_PI;
                snr[n] = r.cn0 * 0.25;
                ref[n] = r.aux_b;
                pld[n] = std::min(double(r.aux_c), kPldCap);
                cls[n] = ResStatusClass(r.flags);
                slip[n] = (r.flags >> 3) & 3;
                // Squares in single precision, as the residuals are stored.
                if (r.code_resid != 0.0f) {
                    count[0]++;
                    sum[0] += r.code_resid;
                    sumsq[0] += double(r.code_resid * r.code_resid);
                }
                if (r.phase_resid != 0.0f) {
                    count[1]++;
                    sum[1] += r.phase_resid;
                    sumsq[1] += double(r.phase_resid * r.phase_resid);
                }
                ++n;
            }
            if (n == 0) continue;
            const double *series[3] = { resP.data(), resL.data(), el.data() };
            for (int l = 0; l < 3; ++l) {
                if (!buttons[l]->isChecked()) continue;
                PlotCanvas *g = PanelCanvas[l];
                if (level == 0 || PlotStyle % 2 == 0) {
                    DrawPolylineSplit(g, c, x.data(), series[l], n, ChartColor[3], 0);
                    if (l == 2) {
                        DrawPolylineSplit(g, c, x.data(), snr.data(), n, ChartColor[3], 0);
                        DrawPolylineSplit(g, c, x.data(), ref.data(), n, ChartColor[3], 0);
                        DrawPolylineSplit(g, c, x.data(), pld.data(), n, ChartColor[3], 0);
                    }
                }
                if (level == 0) continue;
                if (PlotStyle < 2) {
                    for (int i = 0; i < n; ++i) {
                        const QColor &col = l < 2 ? MColor[cls[i]] : MColor[1];
                        g->DrawMarker(c, x[i], series[l][i], PlotCanvas::MarkDot, col, MarkSize, 0);
                        if (l < 2) continue;
                        g->DrawMarker(c, x[i], snr[i], PlotCanvas::MarkDot, MColor[4], MarkSize, 0);
                        g->DrawMarker(c, x[i], ref[i], PlotCanvas::MarkDot, MColor[5], MarkSize, 0);
                        g->DrawMarker(c, x[i], pld[i], PlotCanvas::MarkDot, MColor[6], MarkSize, 0);
                    }
                }
                if (l == 1) {
                    // Slip bars stand upright on the phase residual.
                    for (int i = 0; i < n; ++i) {
                        if (!slip[i]) continue;
                        const QColor &col = (slip[i] & 1) ? MColor[5] : MColor[4];
                        g->DrawMarker(c, x[i], resL[i], PlotCanvas::MarkBar, col, 3 * MarkSize, 90);
                    }
                }
            }
        }
    }

    if (ShowStats) {
        for (int l = 0; l < 2; ++l) {
            if (!buttons[l]->isChecked()) continue;
            QPoint p1, p2;
            PanelCanvas[l]->GetArea(p1, p2);
            PanelCanvas[l]->DrawStringHaloPx(c, QPoint(p2.x() - 5, p1.y() + 3),
                                             ResStatText(sum[l], sumsq[l], count[l]), ChartColor[2],
                                             ChartColor[0], 2, 2, 0);
        }
    }

    if (BtnShowTrack->isChecked() && cursorValid &&
        (BtnSol1->isChecked() || BtnSol2->isChecked())) {
        const double xc = TimeToAxis(cursorTime);
        bool firstPanel = true;
        for (int l = 0; l < 3; ++l) {
            if (!buttons[l]->isChecked()) continue;
            PlotCanvas *g = PanelCanvas[l];
            double xl[2], yl[2];
            g->GetLimits(xl, yl);
            const double xs[2] = { xc, xc }, ys[2] = { yl[0], yl[1] };
            g->DrawPolyline(c, xs, ys, 2, ind == 0 ? ChartColor[1] : ChartColor[2], 0);
            if (!firstPanel) continue;
            g->DrawMarker(c, xc, yl[1] - 1e-6, PlotCanvas::MarkDot, ChartColor[2], 5, 0);
            g->DrawMarker(c, xc, yl[1] - 1e-6, PlotCanvas::MarkRing, ChartColor[2], 9, 0);
            firstPanel = false;
        }
    }

    const QString titles[3] = {
        tr("Pseudorange Residuals (m)"), tr("Carrier-Phase Residuals (m)"),
        tr("Elevation Angle (deg) / Signal Strength (dBHz) / Ref Sat / PLD")
    };
    for (int l = 0; l < 3; ++l) {
        if (!buttons[l]->isChecked()) continue;
        QPoint p1, p2;
        PanelCanvas[l]->GetArea(p1, p2);
        PanelCanvas[l]->DrawStringHaloPx(c, QPoint(p1.x() + 5, p1.y() + 3), titles[l],
                                         ChartColor[2], ChartColor[0], 1, 2, 0);
    }
}
