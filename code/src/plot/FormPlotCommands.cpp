/*
 * Plot window commands: the slots of its actions, buttons, combos and range
 * list, fitting the ranges and the time axis to the data, and the pointer,
 * wheel, keyboard, resize and drop handling (pan, zoom, time cursor, track
 * point picking, dropped files).
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"
#include "shell/AppContext.h"
#include "shell/AppVocabulary.h"
#include "shell/UserPrompt.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Turns the plot window's menu, button, combo, pointer, wheel, key and drop input into calls on
// the form's loaders and on its track, panel and observation canvases. A press sorts the gesture
// into the shared Drag code and records the pointer, the canvas centre and the units per pixel.
// Each later move computes offsets and zoom factors against that record, and the release clears
// it, so a press must come before the moves it steers. The three time panels share one horizontal
// centre and scale through SetCentX and SetScaleX, while each keeps its own vertical axis.
// FitRange and FitTime set canvas limits from the loaded solutions and observations.
const char *const kSolFilter =
    QT_TRANSLATE_NOOP("FormPlot", "Solution File (*.pos *.stat *.nmea *.txt *.ubx);;All (*.*)");
const char *const kImageFilter =
    QT_TRANSLATE_NOOP("FormPlot", "JPEG File (*.jpg *.jpeg);;All (*.*)");
const char *const kDataFilter = QT_TRANSLATE_NOOP("FormPlot", "All (*.*);;Text File (*.txt)");

// Drag modes that a press sets (see DispMouseDown).
constexpr int kDragCursor = 20;
// A press counts as grabbing the handle only when it is strictly under 5 pixels from it, since
// GrabTimeCursor compares the squared distance against this value.
constexpr double kHandleRadius2 = 25.0; // pixels squared around the time-cursor handle
// Read against RedrawClock in DispMouseMove, so a fast drag does not redraw on every pointer
// event.
constexpr int kRedrawPaceMs = 10;

bool isPanelType(int t)
{
    // The SNR plot counts as a panel plot because it draws in the middle time panel and uses the
    // same press, move and wheel handling as the solution panels.
    return (t >= FormPlot::PlotSolP && t <= FormPlot::PlotRes) || t == FormPlot::PlotSnr;
}

bool isObsAxisType(int t)
{
    // Observation and DOP plots are the two types that draw on ObsCanvas alone.
    return t == FormPlot::PlotObs || t == FormPlot::PlotDop;
}

} // namespace

/* ---- file commands ------------------------------------------------------- */

QString FormPlot::AskOpenName(const QString &title, const QString &dir, const QString &filter)
{
    // Every single-file open dialog goes through here, so each returned path uses the platform's
    // separators.
    return QDir::toNativeSeparators(UserPrompt::current()->openFileName(this, title, dir, filter));
}

QString FormPlot::AskSaveName(const QString &title, const QString &filter)
{
    return QDir::toNativeSeparators(
        UserPrompt::current()->saveFileName(this, title, QString(), filter));
}

void FormPlot::MenuOpenSol1Click()
{
    dbgprint(3, "MenuOpenSol1Click\n");
    // The second argument picks the solution slot: 0 here, 1 in MenuOpenSol2Click.
    ReadSol({ AskOpenName(tr("Open Solution 1"), QString(), tr(kSolFilter)) }, 0);
}

void FormPlot::MenuOpenSol2Click()
{
    dbgprint(3, "MenuOpenSol2Click\n");
    ReadSol({ AskOpenName(tr("Open Solution 2"), QString(), tr(kSolFilter)) }, 1);
}

void FormPlot::MenuOpenMapImageClick()
{
    dbgprint(3, "MenuOpenMapImage\n");
    ReadMapData(AskOpenName(tr("Open Map Image"), MapImageFile, tr(kImageFilter)));
}

void FormPlot::MenuOpenShapeClick()
{
    dbgprint(3, "MenuOpenShapePath\n");
    QStringList files = UserPrompt::current()->openFileNames(this, tr("Open Shape File"), QString(),
                                                             tr("Shape File (*.shp);;All (*.*)"));
    // Each chosen path is converted in place before the whole list is handed over as layers.
    for (QString &file : files) file = QDir::toNativeSeparators(file);
    LoadShapeLayers(files);
}

void FormPlot::MenuOpenObsClick()
{
    dbgprint(3, "MenuOpenObsClick\n");
    ReadObs(UserPrompt::current()->openFileNames(
        this, tr("Open Obs/Nav Data"), QString(),
        tr("RINEX OBS (*.obs *.*o *.*d *.*o.gz *.*o.Z *.d.gz *.d.Z);;All (*.*)")));
}

void FormPlot::MenuOpenNavClick()
{
    dbgprint(3, "MenuOpenNavClick\n");
    ReadNav(UserPrompt::current()->openFileNames(
        this, tr("Open Raw Obs/Nav Messages"), QString(),
        tr("RINEX NAV (*.nav *.gnav *.hnav *.qnav *.*n *.*g *.*h *.*q *.*p);;All (*.*)")));
}

void FormPlot::MenuOpenElevMaskClick()
{
    dbgprint(3, "MenuOpenElevMaskClick\n");
    ReadElMaskData(
        AskOpenName(tr("Open Elevation Mask"), QString(), tr("Text File (*.txt);;All (*.*)")));
}

void FormPlot::MenuOpenSkyImageClick()
{
    dbgprint(3, "MenuOpenSkyImage\n");
    ReadSkyData(AskOpenName(tr("Open Sky Image"), SkyImageFile, tr(kImageFilter)));
}

void FormPlot::MenuOpenWaypointClick()
{
    dbgprint(3, "MenuOpenWaypointClick\n");
    LoadWaypointGpx(
        AskOpenName(tr("Open Waypoint"), SkyImageFile, tr("GPX File (*.gpx);;All (*.*)")));
}

void FormPlot::MenuSaveWaypointClick()
{
    dbgprint(3, "MenuSaveWaypointClick\n");
    // The save dialogs get no start directory, unlike the open dialogs for images.
    WriteWaypointGpx(AskSaveName(tr("Save Waypoint"), tr("GPX File (*.gpx);;All (*.*)")));
}

void FormPlot::MenuSaveDopClick()
{
    dbgprint(3, "MenuSaveDopClick\n");
    SaveDop(AskSaveName(tr("Save Data"), tr(kDataFilter)));
}

void FormPlot::MenuSaveSnrMpClick()
{
    dbgprint(3, "MenuSaveSnrMpClick\n");
    SaveSnrMp(AskSaveName(tr("Save Data"), tr(kDataFilter)));
}

void FormPlot::MenuSaveElMaskClick()
{
    dbgprint(3, "MenuSaveElMaskClick\n");
    SaveElMask(AskSaveName(tr("Save Data"), tr(kDataFilter)));
}

void FormPlot::MenuSaveImageClick()
{
    const QString name = AskSaveName(tr("Save Image"), tr("JPEG  (*.jpg);;Windows Bitmap (*.bmp)"));
    if (name.isEmpty()) return; // cancelled
    // The format follows the name's suffix; a name without a known one is
    // not written, and the user is told so.
    if (!PlotPixmap.save(name)) ReportWriteError(name);
}

void FormPlot::MenuCopyClick()
{
    dbgprint(3, "MenuCopyClick\n");
    // Copies the pixmap the plot last drew, not a new rendering.
    QApplication::clipboard()->setPixmap(PlotPixmap, QClipboard::Clipboard);
}

/* ---- modes and views ----------------------------------------------------- */

void FormPlot::MenuConnectClick()
{
    dbgprint(3, "MenuConnectClick\n");
    StartRealTime();
}

void FormPlot::MenuDisconnectClick()
{
    dbgprint(3, "MenuDisconnectClick\n");
    Disconnect();
}

void FormPlot::BtnConnectClick()
{
    dbgprint(3, "BtnConnectClick\n");
    // A single button toggles between the two states: while live it disconnects, otherwise it
    // starts real-time input.
    if (RealTimeActive) {
        dbgprint(3, "MenuDisconnectClick\n");
        Disconnect();
    } else {
        dbgprint(3, "MenuConnectClick\n");
        StartRealTime();
    }
}

void FormPlot::MenuReloadClick()
{
    dbgprint(3, "MenuReloadClick\n");
    Reload();
}

void FormPlot::MenuClearClick()
{
    dbgprint(3, "MenuClearClick\n");
    Clear();
}

void FormPlot::MenuQuitClick()
{
    dbgprint(3, "MenuQuitClick\n");
    close();
}

void FormPlot::MenuTimeClick()
{
    dbgprint(3, "MenuTimeClick\n");
    // Fetches the first or the last solution of a slot; when getsol finds none, t is left as it
    // was and false is returned.
    const auto solTime = [this](int slot, bool last, epochtime_t &t) {
        const sol_t *sol = getsol(&SolSlots[slot], last ? SolSlots[slot].count - 1 : 0);
        if (!sol) return false;
        t = sol->time;
        return true;
    };
    // end is 0 for the window start and 1 for the window end; an end the user has enabled keeps
    // its value.
    for (int end = 0; end < 2; ++end) {
        if (WinEnable[end]) continue;
        epochtime_t &t = end ? WinEnd : WinStart;
        // Observations take precedence over solutions. Solution 2 is used only when its button is
        // checked and it holds data; otherwise solution 1 is used, and with no data at all the end
        // is not changed.
        if (Obs.count > 0 && Obs.records) {
            t = Obs.records[end ? Obs.count - 1 : 0].time;
        } else if (BtnSol2->isChecked() && SolSlots[1].count > 0) {
            solTime(1, end, t);
        } else if (SolSlots[0].count > 0) {
            solTime(0, end, t);
        }
    }
}

void FormPlot::MenuPortClick()
{
    dbgprint(3, "MenuPortClick\n");
}

void FormPlot::MenuMapImgClick()
{
    dbgprint(3, "MenuMapImgClick\n");
}

void FormPlot::MenuWaypointClick()
{
    dbgprint(3, "MenuWaypointClick\n");
}

void FormPlot::MenuSrcSolClick()
{
    dbgprint(3, "MenuSrcSolClick\n");
}

void FormPlot::MenuSrcObsClick() {}

void FormPlot::MenuQcObsClick() {}

void FormPlot::MenuOptionsClick() {}

void FormPlot::MenuGMClick() {}

void FormPlot::MenuMonitor1Click()
{
    dbgprint(3, "MenuMonitor1Click\n");
}

void FormPlot::MenuMonitor2Click()
{
    dbgprint(3, "MenuMonitor2Click\n");
}

void FormPlot::MenuAnimStartClick()
{
    dbgprint(3, "MenuAnimStartClick\n");
}

void FormPlot::MenuAnimStopClick()
{
    dbgprint(3, "MenuAnimStopClick\n");
}

void FormPlot::MenuAboutClick()
{
    dbgprint(3, "MenuAboutClick\n");
}

void FormPlot::MenuFileSelClick()
{
    dbgprint(3, "MenuFileSelClick\n");
}

void FormPlot::MenuGEClick()
{
    dbgprint(3, "MenuGEClick\n");
}

void FormPlot::MenuSkyImgClick()
{
    dbgprint(3, "MenuSkyImgClick\n");
}

// Showing or hiding a bar changes the space left for the plot, so the layout is recomputed before
// the redraw.
void FormPlot::MenuToolBarClick()
{
    dbgprint(3, "MenuToolBarClick\n");
    UpdateSize();
    Refresh();
}

void FormPlot::MenuStatusBarClick()
{
    dbgprint(3, "MenuStatusBarClick\n");
    UpdateSize();
    Refresh();
}

void FormPlot::MenuCenterOriClick()
{
    dbgprint(3, "MenuCenterOriClick\n");
    // Centres the track on the origin with the current range.
    SetRange(0, YRange);
    Refresh();
}

void FormPlot::MenuFitHorizClick()
{
    dbgprint(3, "MenuFitHorizClick\n");
    // On the track plot the horizontal fit is the full position fit, since both track axes come
    // from FitRange. Every other plot fits its time axis.
    if (PlotType == PlotTrk)
        FitRange(0);
    else
        FitTime();
    Refresh();
}

void FormPlot::MenuFitVertClick()
{
    dbgprint(3, "MenuFitVertClick\n");
    FitRange(0);
    Refresh();
}

void FormPlot::MenuShowTrackClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "MenuShowTrackClick\n");
    // Hiding the track also clears both fix options, since those fix the view to it.
    if (!MenuShowTrack->isChecked()) {
        MenuFixHoriz->setChecked(false);
        MenuFixVert->setChecked(false);
    }
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::MenuFixHorizClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "MenuFixHorizClick\n");
    // Offset 0 puts the fixed cursor back at the middle of the time axis; FitTime derives the same
    // scale, with -1 at the left edge and +1 at the right.
    FixHorizOffset = 0.0;
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::MenuFixVertClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "MenuFixVertClick\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::MenuFixCentClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "MenuFixCentClick\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::MenuShowMapClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "MenuShowMapClick\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::MenuShowImgClick()
{
    MenuShowMapClick();
}

void FormPlot::MenuShowSkyplotClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "MenuShowSkyplotClick\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::MenuMapLayerClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "MenuMapLayerClick\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::MenuVisAnaClick()
{
    // With receiver position mode 1 nothing happens; in any other mode the user is asked to set
    // the position as latitude, longitude and height.
    if (RcvPos == 1) return;
    ShowMessageText(tr("specify Receiver Position as Lat/Lon/Hgt"));
}

void FormPlot::PlaceOnScreen(bool leftHalf)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    // Only the first screen's free area is used, not the screen the window is on.
    const QRect area = screens.first()->availableGeometry();
    // excess is the frame's added width and height. Taking it off the requested client size makes
    // the outer frame, not just the client area, fill the target.
    const QSize excess = frameGeometry().size() - size();
    // leftHalf gives the left half of the area, as the three map-plot slots below ask for;
    // MenuMaxClick takes the full width.
    const int width = leftHalf ? area.width() / 2 : area.width();
    move(area.topLeft());
    resize(width - excess.width(), area.height() - excess.height());
}

void FormPlot::MenuMaxClick()
{
    PlaceOnScreen(false);
}

void FormPlot::MenuPlotGEClick()
{
    PlaceOnScreen(true);
}

void FormPlot::MenuPlotGMClick()
{
    MenuPlotGEClick();
}

void FormPlot::MenuPlotGEGMClick()
{
    MenuPlotGEClick();
}

/* ---- buttons and combos -------------------------------------------------- */

void FormPlot::BtnSol1Click()
{
    const RedrawOnce once(this);
    dbgprint(3, "BtnSol1Click\n");
    // Single-solution and difference views exclude each other: checking either single button
    // clears the difference button.
    BtnSol12->setChecked(false);
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::BtnSol2Click()
{
    const RedrawOnce once(this);
    dbgprint(3, "BtnSol2Click\n");
    BtnSol12->setChecked(false);
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::BtnSol12Click()
{
    const RedrawOnce once(this);
    dbgprint(3, "BtnSol12Click\n");
    // The difference view clears both single buttons, since it stands for the pair.
    BtnSol1->setChecked(false);
    BtnSol2->setChecked(false);
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::BtnSol1DblClick()
{
    dbgprint(3, "BtnSol1DblClick\n");
    MenuOpenSol1Click();
}

void FormPlot::BtnSol2DblClick()
{
    dbgprint(3, "BtnSol2DblClick\n");
    MenuOpenSol2Click();
}

void FormPlot::BtnOn1Click()
{
    dbgprint(3, "BtnOn1Click\n");
    UpdateSize();
    Refresh();
}

void FormPlot::BtnOn2Click()
{
    dbgprint(3, "BtnOn2Click\n");
    UpdateSize();
    Refresh();
}

void FormPlot::BtnOn3Click()
{
    dbgprint(3, "BtnOn3Click\n");
    UpdateSize();
    Refresh();
}

void FormPlot::BtnRangeListClick()
{
    dbgprint(3, "BtnRangeListClick\n");
    // Places the list one button-width to the left of, and just below, the button's mapped
    // position. The same click shows or hides it.
    QPoint p = BtnRangeList->mapToGlobal(BtnRangeList->pos());
    p.rx() -= BtnRangeList->width();
    p.ry() += BtnRangeList->height();
    RangeList->move(p);
    RangeList->setVisible(!RangeList->isVisible());
}

void FormPlot::RangeListClick()
{
    const RedrawOnce once(this);
    dbgprint(3, "RangeListClick\n");
    RangeList->hide();
    // A click with no current item, or on an item whose text is not a number, only closes the
    // list.
    const QListWidgetItem *item = RangeList->currentItem();
    if (!item) return;
    bool ok = false;
    const double range = item->text().toDouble(&ok);
    if (!ok) return;
    // The parsed number becomes the kept range, so later centring on the origin reuses it.
    YRange = range;
    SetRange(0, YRange);
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::BtnAnimateClick()
{
    dbgprint(3, "BtnAnimateClick\n");
    UpdateEnable();
}

void FormPlot::BtnMessage2Click()
{
    // Cycles 0, 1, 2, 0 and so on.
    if (++Message2Mode > 2) Message2Mode = 0;
}

void FormPlot::PlotTypeSChange()
{
    const RedrawOnce once(this);
    dbgprint(3, "PlotTypeSChnage\n");
    const QString text = PlotTypeS->currentText();
    // The table is scanned up to its first empty name; every entry whose name matches the combo
    // text is passed to UpdateType by its index.
    for (int i = 0; i < kPlotTypeCount && !kPlotTypes[i].isEmpty(); ++i) {
        if (kPlotTypes[i] == text) UpdateType(i);
    }
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::QFlagChange()
{
    const RedrawOnce once(this);
    dbgprint(3, "QFlagChange\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::ObsTypeChange()
{
    const RedrawOnce once(this);
    dbgprint(3, "ObsTypeChange\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::DopTypeChange()
{
    const RedrawOnce once(this);
    dbgprint(3, "DopTypeChange\n");
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::SatListChange()
{
    const RedrawOnce once(this);
    dbgprint(3, "SatListChange\n");
    // The satellite selection is read again before drawing, so the plot uses the new list.
    ReadSatSelection();
    UpdatePlot();
    UpdateEnable();
}

/* ---- fitting ------------------------------------------------------------- */

void FormPlot::FitRange(int all)
{
    dbgprint(3, "FitRange: all=%d\n", all);
    // Rows 0, 1 and 2 hold the minimum and maximum of the three solution components. They start
    // reversed at plus and minus 1e8, so the first value read sets both ends.
    double xl[3][2];
    for (auto &lim : xl) {
        lim[0] = 1e8;
        lim[1] = -1e8;
    }
    // The component kind follows the plot: 1 for PlotSolV, 2 for PlotSolA, 0 for every other type.
    const int kind = PlotType == PlotSolV ? 1 : PlotType == PlotSolA ? 2 : 0;
    // A fit would be undone by a view fixed to the track, so the fix is cleared first.
    MenuFixHoriz->setChecked(false);

    const auto widen = [&xl](const SolSeries &sol) {
        for (int i = 0; i < sol.count; ++i) {
            for (int k = 0; k < 3; ++k) {
                const double v = sol.value(k)[i];
                xl[k][0] = std::min(xl[k][0], v);
                xl[k][1] = std::max(xl[k][1], v);
            }
        }
    };
    // Single solutions are filtered by the chosen quality flag. The difference is built from
    // unfiltered series, and the flag is applied to the difference itself.
    if (BtnSol1->isChecked()) widen(CachedPos(0, QFlag->currentIndex(), kind));
    if (BtnSol2->isChecked()) widen(CachedPos(1, QFlag->currentIndex(), kind));
    if (BtnSol12->isChecked()) {
        widen(CachedPos(0, 0, kind).Difference(CachedPos(1, 0, kind), QFlag->currentIndex()));
    }
    // Pads each range by 0.05 on both sides. For example, values from 2.0 to 3.0 give limits 1.95
    // to 3.05.
    for (auto &lim : xl) {
        lim[0] -= 0.05;
        lim[1] += 0.05;
    }
    if (all || PlotType == PlotTrk) {
        // The track takes component 0 as x and component 1 as y.
        TrackCanvas->SetLimits(xl[0], xl[1]);
        double sx, sy;
        TrackCanvas->GetUnitsPerPixel(sx, sy);
        // Both axes get the larger units per pixel. The track keeps one scale in both directions,
        // and the larger one keeps the whole extent in view.
        TrackCanvas->SetUnitsPerPixel(std::max(sx, sy), std::max(sx, sy));
    }
    if (all || PlotType <= PlotSolA || PlotType == PlotRes) {
        double tl[2], yl[2];
        // The panels keep panel 0's current time limits and change only their vertical limits, one
        // component per panel.
        PanelCanvas[0]->GetLimits(tl, yl);
        for (int i = 0; i < 3; ++i) PanelCanvas[i]->SetLimits(tl, xl[i]);
    }
}

void FormPlot::FitTime()
{
    dbgprint(3, "FitTime\n");
    // tl[0] is only ever lowered by min and tl[1] only ever raised by max from these start values.
    // With no data they stay reversed (604800 above 0), and the branch at the end falls back to
    // -300 to 300.
    double tl[2] = { 604800.0, 0.0 };
    const int sel = ShownSlot();
    const sol_t *first = getsol(&SolSlots[sel], 0);
    const epochtime_t t0 = first ? first->time : epochtime_t{ 0, 0.0 };
    const sol_t *last = getsol(&SolSlots[sel], SolSlots[sel].count - 1);
    if (first && last) {
        tl[0] = std::min(tl[0], TimeToAxis(t0));
        tl[1] = std::max(tl[1], TimeToAxis(last->time));
    }
    if (Obs.count > 0 && Obs.records) {
        tl[0] = std::min(tl[0], TimeToAxis(Obs.records[0].time));
        tl[1] = std::max(tl[1], TimeToAxis(Obs.records[Obs.count - 1].time));
    }
    // An enabled window end replaces the value found from the data.
    if (WinEnable[0]) tl[0] = TimeToAxis(WinStart);
    if (WinEnable[1]) tl[1] = TimeToAxis(WinEnd);
    // Catches a span that is zero or negligible next to the values. For example, one epoch at axis
    // value 1000 gives tl = 1000, 1000; min(1000, 1000) >= 0 holds, so tl becomes 700 to 1000, a
    // 300-unit window ending at the epoch.
    if (std::min(std::fabs(tl[0]), std::fabs(tl[1])) >= 1e12 * std::fabs(tl[0] - tl[1])) {
        tl[1] = tl[0];
        tl[0] -= 300.0;
    } else if (tl[0] > tl[1]) {
        tl[0] = -300.0;
        tl[1] = 300.0;
    }
    // The three panels and the observation canvas all get the same time limits, each keeping its
    // own vertical limits.
    for (PlotCanvas *canvas : { PanelCanvas[0], PanelCanvas[1], PanelCanvas[2], ObsCanvas }) {
        double xl[2], yl[2];
        canvas->GetLimits(xl, yl);
        canvas->SetLimits(tl, yl);
    }
    // A view that follows the time cursor keeps the cursor where the fit
    // put it: otherwise the next drawing centres the cursor again and the
    // fit is lost (a file's first epoch in the middle of the panel, the left
    // half empty; the first live solution there instead of at the end of
    // its 300-second window).
    epochtime_t tc;
    bool cursor = false;
    // Observation-side plot types take the cursor from the observation epochs; the other plots
    // take it from the shown solution slot.
    if (PlotType >= PlotObs) {
        cursor = ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst && Obs.records;
        if (cursor) tc = Obs.records[EpochFirst[ObsCursor]].time;
    } else if (const sol_t *sol = getsol(&SolSlots[sel], SolCursor[sel])) {
        cursor = true;
        tc = sol->time;
    }
    if (MenuFixHoriz->isChecked() && cursor && tl[1] > tl[0]) {
        // Maps the cursor to -1 at the left edge, 0 in the middle and +1 at the right. For
        // example, tl = 700 to 1000 and the cursor at 1000 give 2 * (1000 - 850) / 300 = 1.
        const double off = 2.0 * (TimeToAxis(tc) - (tl[0] + tl[1]) / 2.0) / (tl[1] - tl[0]);
        // The clamp keeps a cursor outside the fitted span pinned to the nearer edge.
        FixHorizOffset = std::max(-1.0, std::min(1.0, off));
    }
}

/* ---- pointer ------------------------------------------------------------- */

void FormPlot::mousePressEvent(QMouseEvent *event)
{
    // Events reach the form, so the pointer is mapped into Disp coordinates through its global
    // position before the drag code sees it.
    const QPoint p = Disp->mapFromGlobal(event->globalPos());
    DispMouseDown(p.x(), p.y(), event->buttons());
}

void FormPlot::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = Disp->mapFromGlobal(event->globalPos());
    DispMouseMove(p.x(), p.y());
}

void FormPlot::mouseReleaseEvent(QMouseEvent *)
{
    DispMouseUp();
}

void FormPlot::mouseDoubleClickEvent(QMouseEvent *event)
{
    DispDblClick(event->button());
}

void FormPlot::leaveEvent(QEvent *event)
{
    DispMouseLeave();
    QWidget::leaveEvent(event);
}

void FormPlot::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // The wheel position is mapped into Disp coordinates the same way as a press.
    const QPoint p = Disp->mapFromGlobal(event->globalPosition().toPoint());
    MouseWheel(p.x(), p.y(), event->angleDelta().y());
}

void FormPlot::DispMouseDown(int x, int y, Qt::MouseButtons buttons)
{
    dbgprint(3, "DispMouseDown: X=%d Y=%d\n", x, y);
    // Focus moves to the plot so arrow keys act on it after a click.
    Disp->setFocus();
    DragStart[0] = x;
    DragStart[1] = y;
    // The offset at the press is kept, so a fixed-cursor drag adds to it rather than starting from
    // zero.
    DragFixHorizOffset = FixHorizOffset;
    // The left button gives 1 and the right button 11. Adding this to the region codes gives
    // separate left-button (pan) and right-button (zoom) drag families; any other button gives 0.
    const int b = (buttons & Qt::LeftButton) ? 1 : (buttons & Qt::RightButton) ? 11 : 0;
    Drag = b;
    if (PlotType == PlotTrk)
        MouseDownTrk(x, y, b);
    else if (isPanelType(PlotType))
        MouseDownSol(x, y, b);
    else if (isObsAxisType(PlotType))
        MouseDownObs(x, y, b);
    else
        Drag = 0;
    RangeList->hide();
}

void FormPlot::MouseDownTrk(int x, int y, int b)
{
    // A left click on a track point moves the cursor there and starts no drag. SearchPos takes
    // global coordinates, hence the mapping back.
    if (b == 1) {
        const QPoint global = Disp->mapToGlobal(QPoint(x, y));
        const int i = SearchPos(global.x(), global.y());
        if (i >= 0) {
            SolCursor[ShownSlot()] = i;
            UpdateTime();
            UpdateInfo();
            Drag = 0;
            Refresh();
            return;
        }
    }
    // The centre and scale at the press are what MouseMoveTrk offsets and multiplies.
    TrackCanvas->GetCenter(DragCent[0], DragCent[1]);
    TrackCanvas->GetUnitsPerPixel(DragScale[0], DragScale[1]);
    setCursor(b == 1 ? Qt::SizeAllCursor : Qt::SplitVCursor);
}

void FormPlot::MouseDownSol(int x, int y, int b)
{
    const QPoint p(x, y);
    epochtime_t t = { 0, 0.0 };
    bool haveTime = false;
    // Finds the cursor time that the handle would stand on: the observation epoch for SNR,
    // otherwise the shown slot's cursor solution.
    if (PlotType == PlotSnr) {
        if (ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst) {
            t = Obs.records[EpochFirst[ObsCursor]].time;
            haveTime = true;
        }
    } else {
        const sol_t *sol = getsol(&SolSlots[ShownSlot()], SolCursor[ShownSlot()]);
        if (sol) {
            t = sol->time;
            haveTime = true;
        }
    }
    // The handle can only be grabbed while the time axis is free. With a fixed view the cursor's
    // place comes from FixHorizOffset instead.
    if (haveTime && t.time != 0 && !MenuFixHoriz->isChecked() &&
        GrabTimeCursor(PanelCanvas[0], t, x, y))
        return;
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    int e = -1;
    bool axis = false;
    for (int i = 0; i < 3; ++i) {
        // Only panels whose button is on are tested, and the SNR plot has only the middle one.
        if (!buttons[i]->isChecked() || (PlotType == PlotSnr && i != 1)) continue;
        PanelCanvas[i]->GetCenter(DragCent[0], DragCent[1]);
        PanelCanvas[i]->GetUnitsPerPixel(DragScale[0], DragScale[1]);
        e = PanelCanvas[i]->EdgeCode(p);
        // EdgeCode 0 with the left button pans that panel: Drag 1, 2 or 3 for panels 0, 1 and 2.
        if (b == 1 && e == 0) {
            setCursor(Qt::SizeAllCursor);
            Drag = 1 + i;
            return;
        }
        // EdgeCode 1 pans (left button: 5 to 7) or zooms (right button: 15 to 17) panel i's
        // vertical axis alone.
        if (e == 1) {
            setCursor(b == 1 ? Qt::SizeVerCursor : Qt::SplitVCursor);
            Drag = b + 4 + i;
            return;
        }
        if (e == 0) {
            // The right button on code 0 stops the search and becomes a time-axis zoom below.
            axis = true;
            break;
        }
    }
    // e is the code from the last panel tested. When no panel is shown it stays -1 and nothing is
    // dragged.
    if (!axis && e != 0 && e != 8) {
        Drag = 0;
        return;
    }
    setCursor(b == 1 ? Qt::SizeHorCursor : Qt::SplitHCursor);
    // Time-axis drag: 4 pans with the left button and 14 zooms with the right.
    Drag = b + 3;
}

bool FormPlot::GrabTimeCursor(PlotCanvas *g, epochtime_t t, int x, int y)
{
    double xl[2], yl[2];
    g->GetLimits(xl, yl);
    QPoint h;
    // The handle sits at the cursor time on the top of the vertical range, yl[1].
    g->DataToPixel(TimeToAxis(t), yl[1], h);
    const double dx = x - h.x(), dy = y - h.y();
    if (dx * dx + dy * dy >= kHandleRadius2) return false;
    setCursor(Qt::SizeHorCursor);
    // The refresh right away shows the grabbed state before the pointer moves.
    Drag = kDragCursor;
    Refresh();
    return true;
}

void FormPlot::MouseDownObs(int x, int y, int b)
{
    const QPoint p(x, y);
    if (ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst && !MenuFixHoriz->isChecked() &&
        GrabTimeCursor(ObsCanvas, Obs.records[EpochFirst[ObsCursor]].time, x, y))
        return;
    ObsCanvas->GetCenter(DragCent[0], DragCent[1]);
    ObsCanvas->GetUnitsPerPixel(DragScale[0], DragScale[1]);
    const int e = ObsCanvas->EdgeCode(p);
    // Only codes 0 and 8 start a drag here. The observation canvas has no per-axis vertical drag,
    // so the codes give a time pan (4) or time zoom (14).
    if (e == 0 || e == 8) {
        setCursor(b == 1 ? Qt::SizeHorCursor : Qt::SplitHCursor);
        Drag = b + 3;
    } else {
        Drag = 0;
    }
}

void FormPlot::DispMouseMove(int x, int y)
{
    dbgprint(4, "DispMouseMove: X=%d Y=%d\n", x, y);
    // Integer coordinates differ by less than 1 only when equal, so repeats of the same point are
    // dropped. DispMouseLeave sets DragPointer to -1 so the first move after re-entry is never
    // dropped.
    if (std::abs(x - DragPointer[0]) < 1 && std::abs(y - DragPointer[1]) < 1) return;
    if (Drag == 0) {
        UpdatePoint(x, y);
        return;
    }
    DragPointer[0] = x;
    DragPointer[1] = y;
    // Offsets are measured from the press, not from the last move. Moving 10 pixels right at 0.5
    // units per pixel gives dx = -5, so the content follows the pointer. dy uses y - start because
    // pixel y grows downward.
    const double dx = (DragStart[0] - x) * DragScale[0];
    const double dy = (y - DragStart[1]) * DragScale[1];
    // Every 100 pixels doubles or halves the scale. Dragging 100 pixels left gives fx = 2, twice
    // the units per pixel (zoom out); dragging 100 pixels down gives fy = 2.
    const double fx = std::pow(2.0, (DragStart[0] - x) / 100.0);
    const double fy = std::pow(2.0, (y - DragStart[1]) / 100.0);
    if (PlotType == PlotTrk)
        MouseMoveTrk(x, y, dx, dy, fx, fy);
    else if (isPanelType(PlotType))
        MouseMoveSol(x, y, dx, dy, fx, fy);
    else if (isObsAxisType(PlotType))
        MouseMoveObs(x, y, dx, dy, fx, fy);
    else
        return;
    // A drag redraws at most every 10 ms; the release shows the final state.
    if (RedrawClock.elapsed() >= kRedrawPaceMs) {
        RedrawClock.restart();
        Refresh();
    }
}

void FormPlot::MouseMoveTrk(int, int, double dx, double dy, double, double fy)
{
    if (Drag == 1) {
        // Drag 1 pans unless the view is fixed. Drag 11 (right button) zooms both axes by the
        // vertical drag.
        if (!MenuFixHoriz->isChecked()) TrackCanvas->SetCenter(DragCent[0] + dx, DragCent[1] + dy);
    } else if (Drag > 1) {
        TrackCanvas->SetUnitsPerPixel(fy * DragScale[0], fy * DragScale[1]);
    }
}

void FormPlot::MouseMoveSol(int x, int y, double dx, double dy, double fx, double fy)
{
    const bool fixHoriz = MenuFixHoriz->isChecked();
    const bool fixVert = MenuFixVert->isChecked() && MenuFixVert->isEnabled();
    // Drag 1 to 3 pans all panels in time and panel Drag-1 vertically. Drag 4 matches no panel
    // index, so it pans time only.
    if (Drag <= 4) {
        double xc = 0.0;
        for (int i = 0; i < 3; ++i) {
            double cx, cy;
            PanelCanvas[i]->GetCenter(cx, cy);
            xc = fixHoriz ? cx : DragCent[0] + dx;
            if (i == Drag - 1 && !fixVert) cy = DragCent[1] + dy;
            PanelCanvas[i]->SetCenter(xc, cy);
            // Every panel gets the same horizontal centre, and SetCentX passes it on to the other
            // time views.
            SetCentX(xc);
        }
        if (fixHoriz) {
            QPoint p1, p2;
            PanelCanvas[0]->GetArea(p1, p2);
            // Dragging across the full panel width changes the offset by 2, from one edge to the
            // other. The width floor of 1 keeps an empty area from dividing by zero.
            const double width = std::max(p2.x() - p1.x(), 1);
            FixHorizOffset = std::max(
                -1.0, std::min(1.0, 2.0 * (x - DragStart[0]) / width + DragFixHorizOffset));
        }
    } else if (Drag <= 7) {
        PlotCanvas *panel = PanelCanvas[Drag - 5];
        double cx, cy;
        panel->GetCenter(cx, cy);
        if (!fixVert) panel->SetCenter(cx, DragCent[1] + dy);
    } else if (Drag <= 14) {
        for (PlotCanvas *panel : PanelCanvas) {
            double sx, sy;
            panel->GetUnitsPerPixel(sx, sy);
            panel->SetUnitsPerPixel(fx * DragScale[0], sy);
            panel->GetUnitsPerPixel(sx, sy);
            SetScaleX(sx);
        }
    } else if (Drag <= 17) {
        PlotCanvas *panel = PanelCanvas[Drag - 15];
        double sx, sy;
        panel->GetUnitsPerPixel(sx, sy);
        panel->SetUnitsPerPixel(sx, fy * DragScale[1]);
    } else if (Drag == kDragCursor) {
        double t, v;
        PanelCanvas[0]->PixelToData(QPoint(x, y), t, v);
        if (PlotType == PlotSnr) {
            // Linear search for the first epoch at or after t, clamped to the last epoch when t
            // lies beyond it.
            int i = 0;
            while (i < ObsEpochs && TimeToAxis(Obs.records[EpochFirst[i]].time) < t) ++i;
            ObsCursor = std::min(i, ObsEpochs - 1);
        } else {
            const int sel = ShownSlot();
            solbuffer_t *buf = &SolSlots[sel];
            // The buffer runs in time order (oldest first): the first
            // solution at or after t by halving.
            int lo = 0, hi = buf->count;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                const sol_t *sol = getsol(buf, mid);
                if (sol && TimeToAxis(sol->time) < t)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            // When t is past the last solution the cursor goes to the last one. An empty buffer
            // sets it to count - 1, which is -1.
            SolCursor[sel] = lo < buf->count ? lo : buf->count - 1;
        }
        UpdateTime();
    }
}

void FormPlot::MouseMoveObs(int x, int y, double dx, double dy, double fx, double)
{
    if (Drag <= 4) {
        double cx, cy;
        ObsCanvas->GetCenter(cx, cy);
        // Each axis pans only when its fix is off.
        if (!MenuFixHoriz->isChecked()) cx = DragCent[0] + dx;
        if (!MenuFixVert->isChecked()) cy = DragCent[1] + dy;
        ObsCanvas->SetCenter(cx, cy);
        SetCentX(cx);
        if (MenuFixHoriz->isChecked()) {
            QPoint p1, p2;
            ObsCanvas->GetArea(p1, p2);
            const double width = std::max(p2.x() - p1.x(), 1);
            FixHorizOffset = std::max(
                -1.0, std::min(1.0, 2.0 * (x - DragStart[0]) / width + DragFixHorizOffset));
        }
    } else if (Drag <= 14) {
        double sx, sy;
        ObsCanvas->GetUnitsPerPixel(sx, sy);
        ObsCanvas->SetUnitsPerPixel(fx * DragScale[0], sy);
        ObsCanvas->GetUnitsPerPixel(sx, sy);
        SetScaleX(sx);
    } else if (Drag == kDragCursor) {
        double t, v;
        ObsCanvas->PixelToData(QPoint(x, y), t, v);
        int i = 0;
        while (i < ObsEpochs && TimeToAxis(Obs.records[EpochFirst[i]].time) < t) ++i;
        ObsCursor = std::min(i, ObsEpochs - 1);
        UpdateTime();
    }
}

void FormPlot::DispMouseUp()
{
    dbgprint(3, "DispMouseUp\n");
    // Clears the drag and redraws at once, since a paced drag may have skipped its last redraw.
    Drag = 0;
    setCursor(Qt::ArrowCursor);
    Refresh();
}

void FormPlot::DispDblClick(Qt::MouseButton button)
{
    dbgprint(3, "DispDblClick\n");
    // This checks the tool button, not the menu item that the drag code checks.
    if (button != Qt::LeftButton || BtnFixHoriz->isChecked()) return;
    // The press that comes before a double click has stored its point in DragStart, so the view
    // recentres on where the user clicked.
    const QPoint p(static_cast<int>(DragStart[0]), static_cast<int>(DragStart[1]));
    double x, y;
    if (PlotType == PlotTrk) {
        TrackCanvas->PixelToData(p, x, y);
        TrackCanvas->SetCenter(x, y);
        Refresh();
    } else if (isPanelType(PlotType)) {
        PanelCanvas[0]->PixelToData(p, x, y);
        SetCentX(x);
        Refresh();
    } else if (isObsAxisType(PlotType)) {
        ObsCanvas->PixelToData(p, x, y);
        SetCentX(x);
        Refresh();
    }
}

void FormPlot::DispMouseLeave()
{
    dbgprint(3, "DispMouseLeave\n");
    DragPointer[0] = DragPointer[1] = -1;
    // The hover text is hidden and cleared when the pointer leaves.
    Message2->setVisible(false);
    Message2->setText(QString());
}

void FormPlot::MouseWheel(int x, int y, int delta)
{
    dbgprint(4, "MouseWheel: WheelDelta=%d\n", delta);
    // One wheel notch of 120 gives a = 2^-0.1, about 0.933: scrolling forward zooms in by about
    // 7%, and back zooms out by the inverse.
    const double a = std::pow(2.0, -delta / 1200.0);
    const QPoint p(x, y);
    if (PlotType == PlotTrk) {
        double sx, sy;
        TrackCanvas->GetUnitsPerPixel(sx, sy);
        TrackCanvas->SetUnitsPerPixel(sx * a, sy * a);
    } else if (isPanelType(PlotType)) {
        QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
        int e = -1;
        for (int i = 0; i < 3; ++i) {
            if (!buttons[i]->isChecked() || (PlotType == PlotSnr && i != 1)) continue;
            e = PanelCanvas[i]->EdgeCode(p);
            // Over a panel's plot area or vertical axes, the wheel scales only that panel
            // vertically.
            if (e == 0 || e == 1 || e == 2) {
                double sx, sy;
                PanelCanvas[i]->GetUnitsPerPixel(sx, sy);
                PanelCanvas[i]->SetUnitsPerPixel(sx, sy * a);
            }
        }
        // e is from the last shown panel tested. Code 8 there scales the time axis of all panels,
        // which is shared through SetScaleX.
        if (e == 8) {
            for (PlotCanvas *panel : PanelCanvas) {
                double sx, sy;
                panel->GetUnitsPerPixel(sx, sy);
                panel->SetUnitsPerPixel(sx * a, sy);
                panel->GetUnitsPerPixel(sx, sy);
                SetScaleX(sx);
            }
        }
    } else if (isObsAxisType(PlotType)) {
        const int e = ObsCanvas->EdgeCode(p);
        if (e == 0 || e == 8) {
            double sx, sy;
            ObsCanvas->GetUnitsPerPixel(sx, sy);
            ObsCanvas->SetUnitsPerPixel(sx * a, sy);
            ObsCanvas->GetUnitsPerPixel(sx, sy);
            SetScaleX(sx);
        }
    } else {
        return; // sky and elevation plots neither zoom nor redraw
    }
    Refresh();
}

/* ---- keys, resize, drops ------------------------------------------------- */

void FormPlot::keyPressEvent(QKeyEvent *event)
{
    FormKeyDown(event->key(), event->modifiers());
}

void FormPlot::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    dbgprint(3, "FormKeyDown:\n");
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right)
        return;
    // Any arrow key with Alt is ignored.
    if (modifiers & Qt::AltModifier) return;
    // A step is 10 pixels' worth of units, or 1 pixel with Shift; Ctrl turns the keys into a 5%
    // zoom per press.
    const double step = (modifiers & Qt::ShiftModifier) ? 1.0 : 10.0;
    const bool zoom = modifiers & Qt::ControlModifier;
    const bool fixHoriz = MenuFixHoriz->isChecked();
    const bool fixVert = MenuFixVert->isChecked();

    if (PlotType == PlotTrk) {
        double cx, cy, sx, sy;
        TrackCanvas->GetCenter(cx, cy);
        TrackCanvas->GetUnitsPerPixel(sx, sy);
        if (zoom) {
            if (key == Qt::Key_Up)
                sx /= 1.05, sy /= 1.05;
            else if (key == Qt::Key_Down)
                sx *= 1.05, sy *= 1.05;
        } else if (!fixHoriz) {
            // With the horizontal fix on, no arrow key moves the track, not even vertically.
            if (key == Qt::Key_Up)
                cy -= step * sy;
            else if (key == Qt::Key_Down)
                cy += step * sy;
            else if (key == Qt::Key_Left)
                cx += step * sx;
            else
                cx -= step * sx;
        }
        TrackCanvas->SetCenter(cx, cy);
        TrackCanvas->SetUnitsPerPixel(sx, sy);
    } else if (PlotType >= PlotSolP && PlotType <= PlotRes) {
        double cx[3], cy[3], sx[3], sy[3], xc = 0.0, xs = 0.0;
        for (int i = 0; i < 3; ++i) {
            PanelCanvas[i]->GetCenter(cx[i], cy[i]);
            PanelCanvas[i]->GetUnitsPerPixel(sx[i], sy[i]);
            // After the loop xc and xs hold panel 2's values, and all panels get them at the end,
            // so the shared time axis follows panel 2.
            xc = cx[i];
            xs = sx[i];
        }
        for (int i = 0; i < 3; ++i) {
            if (zoom) {
                if (key == Qt::Key_Up)
                    sy[i] /= 1.05;
                else if (key == Qt::Key_Down)
                    sy[i] *= 1.05;
            } else if (!fixVert) {
                if (key == Qt::Key_Up)
                    cy[i] -= step * sy[i];
                else if (key == Qt::Key_Down)
                    cy[i] += step * sy[i];
            }
        }
        // Left widens the time scale (zoom out) and Right narrows it, by 5% each.
        if (zoom) {
            if (key == Qt::Key_Left)
                xs *= 1.05;
            else if (key == Qt::Key_Right)
                xs /= 1.05;
        } else if (!fixHoriz) {
            if (key == Qt::Key_Left)
                xc += step * xs;
            else if (key == Qt::Key_Right)
                xc -= step * xs;
        }
        for (int i = 0; i < 3; ++i) {
            PanelCanvas[i]->SetCenter(xc, cy[i]);
            PanelCanvas[i]->SetUnitsPerPixel(xs, sy[i]);
        }
    } else if (PlotType == PlotObs || PlotType == PlotDop || PlotType == PlotSnr) {
        double cx, cy, sx, sy;
        ObsCanvas->GetCenter(cx, cy);
        ObsCanvas->GetUnitsPerPixel(sx, sy);
        // Up and Down zoom the vertical axis, and Left and Right zoom the time axis.
        if (zoom) {
            if (key == Qt::Key_Up)
                sy /= 1.05;
            else if (key == Qt::Key_Down)
                sy *= 1.05;
            else if (key == Qt::Key_Left)
                sx *= 1.05;
            else
                sx /= 1.05;
        } else {
            if (key == Qt::Key_Up && !fixVert)
                cy -= step * sy;
            else if (key == Qt::Key_Down && !fixVert)
                cy += step * sy;
            else if (key == Qt::Key_Left && !fixHoriz)
                cx += step * sx;
            else if (key == Qt::Key_Right && !fixHoriz)
                cx -= step * sx;
        }
        ObsCanvas->SetCenter(cx, cy);
        ObsCanvas->SetUnitsPerPixel(sx, sy);
    }
    Refresh();
}

void FormPlot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void FormPlot::FormResize()
{
    // Only a real change of the plot area's size re-lays out and redraws. The size is stored after
    // the work, so the next identical size returns early.
    if (Disp->width() == LastDispSize[0] && Disp->height() == LastDispSize[1]) return;
    dbgprint(3, "FormResize: W=%d H=%d\n", Disp->width(), Disp->height());
    UpdateSize();
    Refresh();
    LastDispSize[0] = Disp->width();
    LastDispSize[1] = Disp->height();
}

void FormPlot::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs are accepted, so dropEvent can read them as file paths.
    if (event->mimeData()->hasFormat("text/uri-list")) event->acceptProposedAction();
}

void FormPlot::dropEvent(QDropEvent *event)
{
    QStringList files;
    for (const QUrl &url : event->mimeData()->urls()) files << url.toLocalFile();
    DropFiles(files);
}

QString FormPlot::LiveDropWarning() const
{
    // A non-negative selection means the user chose a connection, so the message asks them to
    // close it.
    if (AppContext::instance()->selectedConn.load() >= 0)
        return tr("The connection must be closed before the file can be opened");
    // Without a board the live mode that every show of the window starts is
    // not what the user sees as a connection: name the button that ends it.
    return tr("The plot is in live mode, which takes no files, although no connection is "
              "selected.\n\nClick the Disconnect button (the first button of the plot's tool "
              "bar) to leave live mode, then drop the file again.");
}

void FormPlot::DropFiles(const QStringList &files)
{
    dbgprint(3, "DropFiles\n");
    // Files are refused while live input runs, and the warning explains how to leave live mode.
    if (RealTimeActive) {
        UserPrompt::current()->warning(this, tr("Warning"), LiveDropWarning());
        return;
    }
    if (files.isEmpty()) return;
    // No tool button opens shapefiles: dropped ".shp" files become the map
    // layers.
    bool shapes = true;
    // Only a drop of nothing but ".shp" files, in any letter case, loads layers; one other file
    // makes this false.
    for (const QString &f : files) shapes = shapes && f.endsWith(".shp", Qt::CaseInsensitive);
    if (shapes) {
        LoadShapeLayers(files);
        return;
    }
    const QString &first = files.first();
    const int dot = first.lastIndexOf('.');
    // A single JPEG becomes the map image on the track plot or the sky image on the sky and MpS
    // plots. On any other plot it is ignored, not read as a solution.
    if (files.size() == 1 && dot >= 0) {
        const QString ext = first.mid(dot + 1).toLower();
        if (ext == "jpg" || ext == "jpeg") {
            if (PlotType == PlotTrk)
                ReadMapData(first);
            else if (PlotType == PlotSky || PlotType == PlotMpS)
                ReadSkyData(first);
            return;
        }
    }
    // A drop comes in the file manager's order, which often puts a
    // navigation file before its observation file: an observation file
    // anywhere among the names (by its name or its header) makes the drop an
    // observation read, the observation files first.
    QStringList observations, others;
    for (const QString &f : files)
        (IsObsFileName(f) || RinexFileType(f) == 'O' ? observations : others) << f;
    if (!observations.isEmpty()) {
        ReadObs(observations + others);
        return;
    }
    // Navigation files alone serve the observations already shown.
    const char type = RinexFileType(first);
    // The check for a non-zero type is needed: strchr finds the string's terminator for 0, which
    // would treat an unknown file as navigation. The type is taken from the first file only.
    if (type && std::strchr("NGHJL", type)) {
        ReadNav(files);
        return;
    }
    // Anything else is read as solutions into the slot on display.
    ReadSol(files, ShownSlot());
}
