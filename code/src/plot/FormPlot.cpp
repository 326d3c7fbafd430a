/*
 * Plot window: construction and destruction, show, hide and close, clearing,
 * the updates that keep controls, time cursor, ranges, origin and picture
 * current, live solutions from the board, and the options in the settings
 * file (groups "plot" and "str").
 */
#include "plot/FormPlot.h"

#include "plot/PlotCanvas.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/AppVocabulary.h"
#include "shell/ICall.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QHideEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QShowEvent>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>

namespace
{

// Board position types (OEM): narrow integer, narrow float, L1 float,
// single point.
constexpr int kPosNarrowInt = 50;
constexpr int kPosNarrowFloat = 34;
constexpr int kPosL1Float = 53;
constexpr int kPosSingle = 16;

// Plot-source logs in the order of the combo's items: log name and the
// decoded message id that setSol takes for it.
struct SourceLog {
    const char *name;
    int id;
};
// The index into this table is the combo's index: on_comboBox_ptl_currentIndexChanged logs the
// chosen entry and unlogs the other two, and setSol accepts only the id at the current index.
const SourceLog kSourceLogs[] = { { "bestposb", 42 },
                                  { "bestgnssposb", 1429 },
                                  { "inspvasb", 508 } };

// Pause after each log or unlog command in on_comboBox_ptl_currentIndexChanged; events keep
// running during it.
constexpr int kCommandGapMs = 100;
// Size of the zeroed buffer that strstat fills with the stream's message in TimerTimer.
constexpr int kStreamMessageBytes = 1024;

// Midnight of the given date as an epoch time; caltoetime takes year, month, day, hour, minute and
// second in that order.
epochtime_t calendar(int year, int month, int day)
{
    const double ep[6] = { double(year), double(month), double(day), 0, 0, 0 };
    return caltoetime(ep);
}

// The action's checked state is what the button shows, so it is the action that has to change;
// setting only the button would leave the action and its menu entry on the old state.
void setCheck(QAbstractButton *button, bool on)
{
    // A tool button that carries a checkable action follows the action.
    auto *tool = qobject_cast<QToolButton *>(button);
    if (tool && tool->defaultAction() && tool->defaultAction()->isCheckable()) {
        tool->defaultAction()->setChecked(on);
        return;
    }
    button->setChecked(on);
}

} // namespace

/* ---- construction -------------------------------------------------------- */

FormPlot::FormPlot(ICall *call, QWidget *parent) : QWidget(parent)
{
    setupUi(this);
    MainCall = call;
    // Numbers are read and printed by the GNSS library in the C way, whatever locale has been set
    // since start-up.
    std::setlocale(LC_NUMERIC, "C");
    IniFile = iniFilePath();

    // The library structures start zeroed, so the release calls in Clear and in the destructor
    // find no stray pointers in them.
    std::memset(&Obs, 0, sizeof(Obs));
    std::memset(&Nav, 0, sizeof(Nav));
    std::memset(&Sta, 0, sizeof(Sta));
    std::memset(&Gis, 0, sizeof(Gis));
    std::memset(&TLEData, 0, sizeof(TLEData));
    for (int i = 0; i < 2; ++i) {
        std::memset(&SolSlots[i], 0, sizeof(SolSlots[i]));
        // Each solution slot starts as a growing buffer, not a ring; MakeLiveRing turns slot 0
        // into a ring once live solutions arrive.
        initsolbuf(&SolSlots[i], 0, 0);
        std::memset(&StatSlots[i], 0, sizeof(StatSlots[i]));
    }
    std::fill(std::begin(ElMaskData), std::end(ElMaskData), 0.0);
    std::fill(std::begin(SatMask), std::end(SatMask), 0);
    // Every satellite stays selected until ReadSatSelection reads the satellite list.
    std::fill(std::begin(SatSel), std::end(SatSel), 1);
    for (auto &p : WayPointPos) p[0] = p[1] = p[2] = 0.0;

    TrackCanvas = new PlotCanvas(Disp);
    for (auto &canvas : PanelCanvas) canvas = new PlotCanvas(Disp);
    ObsCanvas = new PlotCanvas(Disp);
    for (auto &canvas : ElevCanvas) canvas = new PlotCanvas(Disp);
    SkyCanvas = new PlotCanvas(Disp);
    TrackCanvas->rescaleOnResize = 0;
    for (PlotCanvas *canvas : PanelCanvas) canvas->labelPosX = 0;
    // These four canvases share their x axis (SetCentX and SetScaleX move them together); they
    // start from -300 to 300 in x and keep the y limits they already have.
    for (PlotCanvas *canvas : { PanelCanvas[0], PanelCanvas[1], PanelCanvas[2], ObsCanvas }) {
        double xl[2], yl[2];
        canvas->GetLimits(xl, yl);
        xl[0] = -300.0;
        xl[1] = 300.0;
        canvas->SetLimits(xl, yl);
    }

    WinStart = WinEnd = calendar(2000, 1, 1);
    MColor[0] = QColor(192, 192, 192);
    TraceLevel = 2;

    // The range list pops up over everything, as a window of its own.
    RangeList->setParent(nullptr);
    RangeList->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::X11BypassWindowManagerHint);
    RangeList->hide();

    // The stream library is set up once, then each entry of Streams; Disconnect and the destructor
    // close them again.
    strinitcom();
    for (datastream_t &stream : Streams) strinit(&stream);

    FrqType->clear();
    FrqType->addItems({ "L1/LC", "L2", "L5" });
    FrqType->setCurrentIndex(0);

    // Each tool button shows and triggers its menu action, so enabling or checking the action in
    // UpdateEnable or setCheck drives the button too.
    BtnConnect->setDefaultAction(MenuConnect);
    BtnReload->setDefaultAction(MenuReload);
    BtnClear->setDefaultAction(MenuClear);
    BtnOptions->setDefaultAction(MenuOptions);
    BtnGE->setDefaultAction(MenuGE);
    BtnGM->setDefaultAction(MenuGM);
    BtnCenterOri->setDefaultAction(MenuCenterOri);
    BtnFitHoriz->setDefaultAction(MenuFitHoriz);
    BtnFitVert->setDefaultAction(MenuFitVert);
    BtnShowTrack->setDefaultAction(MenuShowTrack);
    BtnFixCent->setDefaultAction(MenuFixCent);
    BtnFixHoriz->setDefaultAction(MenuFixHoriz);
    BtnFixVert->setDefaultAction(MenuFixVert);
    BtnShowMap->setDefaultAction(MenuShowMap);
    BtnShowImg->setDefaultAction(MenuShowImg);
    BtnShowSkyplot->setDefaultAction(MenuShowSkyplot);
    MenuShowSkyplot->setChecked(true);

    // Wired by name: "1" is the code that the SLOT macro puts in front of a slot signature, so
    // BtnOn1's clicked reaches BtnOn1Click(). A slot that does not exist only makes connect warn
    // at run time.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             BtnOn1, BtnOn2, BtnOn3, BtnSol1, BtnSol2, BtnSol12, BtnRangeList, BtnAnimate,
             BtnMessage2 }) {
        const QByteArray slot = "1" + b->objectName().toLatin1() + "Click()";
        connect(b, SIGNAL(clicked(bool)), this, slot.constData());
    }
    // Every action of the form reaches the slot named after it plus "Click()"; MenyCopy and
    // MenuOverlap get no slot here, and MenuWaypnt's slot is named MenuWaypointClick.
    for (QAction *a : findChildren<QAction *>()) {
        if (a == MenyCopy || a == MenuOverlap) continue;
        QByteArray name = a->objectName().toLatin1();
        if (name == "MenuWaypnt") name = "MenuWaypoint";
        const QByteArray slot = "1" + name + "Click()";
        connect(a, SIGNAL(triggered(bool)), this, slot.constData());
    }
    connect(RangeList, SIGNAL(clicked(QModelIndex)), this, SLOT(RangeListClick()));
    connect(&Timer, SIGNAL(timeout()), this, SLOT(TimerTimer()));
    connect(PlotTypeS, SIGNAL(currentIndexChanged(int)), this, SLOT(PlotTypeSChange()));
    connect(QFlag, SIGNAL(currentIndexChanged(int)), this, SLOT(QFlagChange()));
    connect(TimeScroll, SIGNAL(valueChanged(int)), this, SLOT(TimeScrollChange()));
    connect(SatList, SIGNAL(currentIndexChanged(int)), this, SLOT(SatListChange()));
    connect(DopType, SIGNAL(currentIndexChanged(int)), this, SLOT(DopTypeChange()));
    // All three combos go to one handler, which reads them all.
    for (QComboBox *c : { ObsType, ObsType2, FrqType })
        connect(c, SIGNAL(currentIndexChanged(int)), this, SLOT(ObsTypeChange()));

    for (QAction *a : { MenuGE, MenuGM, MenuPlotGE, MenuPlotGEGM, MenuPlotGM })
        a->setEnabled(false);
    Disp->setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    widget->setMouseTracking(true);
    Disp->setMouseTracking(true);
    // The display takes what the layout gives it, at least 600 by 100, so the pixmap set on it
    // does not make the layout grow.
    Disp->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Disp->setMinimumSize(600, 100);
    // Resizes of the display reach eventFilter, which calls FormResize.
    Disp->installEventFilter(this);
    setAcceptDrops(true);

    // RangeList has its items by now, which LoadOpt needs to select the row that matches YRange.
    LoadOpt();
    RedrawClock.start();
}

FormPlot::~FormPlot()
{
    ReleaseObsData();
    delete TrackCanvas;
    delete ObsCanvas;
    delete SkyCanvas;
    for (PlotCanvas *canvas : ElevCanvas) delete canvas;
    for (PlotCanvas *canvas : PanelCanvas) delete canvas;
    // RangeList lost its parent in the constructor, so the form no longer deletes it and has to do
    // so here.
    delete RangeList;
    for (int i = 0; i < 2; ++i) {
        freesolbuf(&SolSlots[i]);
        freesolstatbuf(&StatSlots[i]);
    }
    for (datastream_t &stream : Streams) strclose(&stream);
    gis_release(&Gis);
    tlefree(&TLEData);
}

// Every event is passed on; a resize of the display calls FormResize first.
bool FormPlot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Disp && event->type() == QEvent::Resize) FormResize();
    return QWidget::eventFilter(watched, event);
}

QString FormPlot::DefaultTitle()
{
    return QString("ZK_Marlite Plot ver.%1 %2").arg(MARLITE_VERSION, __DATE__);
}

// Slot 1 only when BtnSol1 is off and BtnSol2 is on; any other state gives slot 0. With both
// checked, for example, the result is 0.
int FormPlot::ShownSlot() const
{
    return BtnSol1->isChecked() || !BtnSol2->isChecked() ? 0 : 1;
}

/* ---- show, hide, close --------------------------------------------------- */

void FormPlot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restoring a minimised window changes nothing.
    if (event->spontaneous()) return;
    FormShow();
}

void FormPlot::FormShow()
{
    // Observation-based types are not restored on show: any type from PlotObs up falls back to the
    // track.
    UpdateType(PlotType < PlotObs ? PlotType : PlotTrk);
    UpdateColor();
    Disp->setFont(Font);
    UpdateSatMask();
    UpdateOrigin();
    UpdateSize();
    setWindowTitle(DefaultTitle());
    // Two-line elements for the sky and visibility plots; a missing file
    // leaves what was loaded.
    if (!TLEFile.isEmpty()) tleloadfile(QFile::encodeName(TLEFile).constData(), &TLEData);
    if (!TLESatFile.isEmpty()) tleloadnames(QFile::encodeName(TLESatFile).constData(), &TLEData);
    // An interval of 0 or less from the options becomes 1 ms, so the timer never runs with a zero
    // interval.
    Timer.start(std::max(RefCycle, 1));

    // Only solution slot 1 is in use here: its button stays checked and all three buttons are
    // hidden, so ShownSlot gives 0.
    BtnSol1->setChecked(true);
    BtnSol1->setVisible(false);
    BtnSol2->setChecked(false);
    BtnSol2->setVisible(false);
    BtnSol12->setChecked(false);
    BtnSol12->setVisible(false);
    for (QWidget *w : { BtnGE, BtnGM, BtnOptions, BtnShowSkyplot }) w->setVisible(false);
    UpdatePlot();
    UpdateEnable();
    // The log commands wait 100 ms between each other while events go on:
    // they leave once the show is complete, not from inside it.
    if (!LogsPending) {
        // A second show before the queued call runs does not queue the log commands twice.
        LogsPending = true;
        QMetaObject::invokeMethod(this, &FormPlot::FormShowLogs, Qt::QueuedConnection);
    }
}

void FormPlot::FormShowLogs()
{
    // Runs from the event loop once the show has finished; a window hidden in the meantime sends
    // nothing.
    LogsPending = false;
    if (!isVisible()) return;
    StartRealTime();
    // Sends log for the log chosen in the combo and unlog for the other two.
    on_comboBox_ptl_currentIndexChanged(comboBox_ptl->currentIndex());
}

void FormPlot::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised main window hides the plot only for the window system.
    if (event->spontaneous()) return;
    // Only while a main window exists: its plot action is unchecked so that it shows the plot as
    // closed.
    if (g_mainWindow.load()) uncheckMainAction(ActPlot);
    // The range list is a window of its own that stays on top: it goes with
    // the plot rather than float over the main window.
    RangeList->hide();
}

void FormPlot::closeEvent(QCloseEvent *event)
{
    // The options are saved before the window goes.
    FormClose();
    QWidget::closeEvent(event);
}

void FormPlot::FormClose()
{
    RangeList->hide();
    SaveOpt();
}

/* ---- clearing ------------------------------------------------------------ */

void FormPlot::Clear()
{
    // Week 0 together with a count of 1 is what makes setSol treat the next solution as the first
    // one and set the type, week, origin and time axis again.
    Week = 0;
    ReleaseObsData();
    for (int i = 0; i < 2; ++i) {
        freesolbuf(&SolSlots[i]);
        freesolstatbuf(&StatSlots[i]);
        SolFiles[i].clear();
        SolCursor[i] = 0;
    }
    gis_release(&Gis);
    MapImage = QImage();
    MapImageFile.clear();
    MapSize[0] = MapSize[1] = 0;
    WinEnable[0] = WinEnable[1] = WinEnable[2] = 0;
    // Both ends of the time window are set to the same date.
    WinStart = WinEnd = calendar(2010, 1, 1);
    setCheck(BtnAnimate, false);
    // Types after PlotNSat need observation data, which has just been released, so the track is
    // shown instead.
    if (PlotType > PlotNSat) UpdateType(PlotTrk);
    if (RealTimeActive) {
        // Room for RtBuffSize solutions plus one, kept below INT32_MAX: with the default 10800 the
        // ring gets 10801 places.
        const int n = int(std::min<qint64>(qint64(RtBuffSize) + 1, INT32_MAX - 1));
        for (int i = 0; i < 2; ++i) {
            initsolbuf(&SolSlots[i], 1, n);
            // Without room for the ring, live solutions go into a growing
            // buffer rather than nowhere.
            if (SolSlots[i].capacity == 0) initsolbuf(&SolSlots[i], 0, 0);
        }
    } else {
        for (int i = 0; i < 2; ++i) initsolbuf(&SolSlots[i], 0, 0);
        // The title goes back to the default only when not live.
        setWindowTitle(DefaultTitle());
    }
    std::fill(std::begin(ElMaskData), std::end(ElMaskData), 0.0);
    DropSeriesCache();
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

// Frees the observation and navigation data and the arrays derived from them; pointers are set to
// null and counts to 0, so a second call, as in Clear followed by the destructor, deletes nothing
// twice.
void FormPlot::ReleaseObsData()
{
    obsrelease(&Obs);
    navrelease(&Nav, 0xFF);
    delete[] EpochFirst;
    delete[] Az;
    delete[] El;
    EpochFirst = nullptr;
    Az = El = nullptr;
    for (double *&mp : Mp) {
        delete[] mp;
        mp = nullptr;
    }
    ObsFiles.clear();
    NavFiles.clear();
    ObsEpochs = 0;
    // The station data is zeroed, not freed.
    std::memset(&Sta, 0, sizeof(Sta));
    ObsCursor = 0;
    SimulatedObs = 0;
}

/* ---- redrawing ----------------------------------------------------------- */

FormPlot::RedrawOnce::RedrawOnce(FormPlot *window) : window(window)
{
    // Nested guards only count: the outermost one drops the series cache once and sets SeriesKept,
    // so UpdatePlot calls made inside do not drop it again.
    if (window->RedrawHold++ > 0) return;
    window->DropSeriesCache();
    window->SeriesKept = true;
}

FormPlot::RedrawOnce::~RedrawOnce()
{
    // A hold count of 1 means the outermost guard is ending.
    if (window->RedrawHold == 1) {
        // A control shown or hidden by the command lays the window out now
        // rather than in a later pass, which would draw the picture again
        // at the display's new size.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    if (--window->RedrawHold > 0) return;
    window->SeriesKept = false;
    // Draws once as the outermost guard ends, and only if something asked for a redraw meanwhile.
    if (window->RedrawPending) window->Refresh();
}

void FormPlot::Refresh()
{
    // Marks the picture as stale; UpdateDisp draws only while this flag is set.
    RedrawPending = 1;
    if (RedrawHold > 0) return; // the command draws once as it ends
    UpdateDisp();
    // Schedules a paint, whose paintEvent calls UpdateDisp again; the flag was cleared by the draw
    // just made, so nothing is drawn twice.
    Disp->update();
}

void FormPlot::UpdatePlot()
{
    // Skipped while a RedrawOnce guard is active, since the guard has already dropped the cache.
    if (!SeriesKept) DropSeriesCache();
    UpdateInfo();
    Refresh();
}

void FormPlot::paintEvent(QPaintEvent *event)
{
    UpdateDisp();
    QWidget::paintEvent(event);
}

void FormPlot::UpdateDisp()
{
    // Level 1 when no drag is in progress and 0 during one; each Draw function receives it.
    const int level = Drag == 0 ? 1 : 0;
    // Without a pending redraw, the pixmap set last time stays on the display.
    if (!RedrawPending) return;
    PlotPixmap = QPixmap(Disp->size());
    if (PlotPixmap.isNull()) return; // no area yet: the next paint draws
    PlotPixmap.fill(ChartColor[0]);
    {
        QPainter c(&PlotPixmap);
        c.setFont(Disp->font());
        c.setPen(ChartColor[0]);
        c.setBrush(QBrush(ChartColor[0]));
        switch (PlotType) {
        case PlotTrk: DrawTrk(c, level); break;
        case PlotSolP: DrawSol(c, level, 0); break;
        case PlotSolV: DrawSol(c, level, 1); break;
        case PlotSolA: DrawSol(c, level, 2); break;
        case PlotNSat: DrawNsat(c, level); break;
        case PlotRes: DrawRes(c, level); break;
        case PlotObs: DrawObs(c, level); break;
        case PlotSky: DrawSky(c, level); break;
        case PlotDop: DrawDop(c, level); break;
        case PlotSnr: DrawSnr(c, level); break;
        case PlotSnrE: DrawSnrE(c, level); break;
        case PlotMpS: DrawSnrS(c, level); break;
        default: break;
        }
        // Drawn last so that the hint lies over the picture.
        DrawDropHint(c);
    }
    Disp->setPixmap(PlotPixmap);
    // Cleared only after a pixmap has been set: an empty display leaves the flag on so that the
    // next paint draws.
    RedrawPending = 0;
    ++DrawCount;
}

// Empty as soon as either solution slot, either status slot or the observations hold anything, and
// then no hint is drawn; otherwise one of three texts is chosen, by live mode and selected
// connection.
QString FormPlot::DropHintText() const
{
    if (SolSlots[0].count > 0 || SolSlots[1].count > 0 || Obs.count > 0 || StatSlots[0].count > 0 ||
        StatSlots[1].count > 0)
        return QString();
    // No menu opens files in this window: the empty plot says how they come.
    const QString drop = tr("Drop solution files, or RINEX observation files together with their "
                            "navigation files, onto this plot to open them.");
    if (!RealTimeActive) return drop;
    const QString leave = tr("To open files instead, click the Disconnect button (the first button "
                             "of the tool bar) and drop them onto this plot.");
    // A negative selected connection means none is chosen.
    if (AppContext::instance()->selectedConn.load() < 0) {
        return tr("Live mode: no connection is selected, so no solutions arrive.") + "\n" + leave;
    }
    return tr("Live mode: waiting for the position log chosen at the right of the tool bar.") +
           "\n" + leave;
}

// The text box is inset by two lines of text at the sides and one at top and bottom: a 600 by 100
// display with a 15-pixel line gets a box 540 wide and 70 high.
void FormPlot::DrawDropHint(QPainter &c)
{
    const QString text = DropHintText();
    if (text.isEmpty()) return;
    const QRect area(QPoint(0, 0), Disp->size());
    const int margin = c.fontMetrics().height();
    const QRect box = area.adjusted(margin * 2, margin, -margin * 2, -margin);
    // A display too small for the margins shows no hint.
    if (box.width() <= 0 || box.height() <= 0) return;
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QRect used = c.boundingRect(box, flags, text);
    // The frame reaches half a line beyond the wrapped text and is cut to the display.
    used = used.adjusted(-margin / 2, -margin / 2, margin / 2, margin / 2).intersected(area);
    c.save();
    c.setPen(ChartColor[1]);
    c.setBrush(ChartColor[0]);
    c.drawRect(used);
    c.setPen(ChartColor[2]);
    c.drawText(box, flags, text);
    c.restore();
}

void FormPlot::UpdateType(int type)
{
    PlotType = type;
    // With AutoScale on and solutions present, types up to PlotSolA fit their range to the data;
    // every other case uses the fixed YRange from the options.
    if (AutoScale && PlotType <= PlotSolA && (SolSlots[0].count > 0 || SolSlots[1].count > 0)) {
        FitRange(0);
    } else {
        SetRange(0, YRange);
    }
    DropSeriesCache();
    UpdatePlotType();
}

void FormPlot::SetRange(int all, double range)
{
    const double r = range;
    // The track keeps equal scales: both axes take the larger units per pixel. Range 5 on a 600 by
    // 300 area gives 10/600 and 10/300, so both become 1/30 and x spans plus or minus 10.
    if (all || PlotType == PlotTrk) {
        const double xl[2] = { -r, r }, yl[2] = { -r, r };
        TrackCanvas->SetLimits(xl, yl);
        double sx, sy;
        TrackCanvas->GetUnitsPerPixel(sx, sy);
        TrackCanvas->SetUnitsPerPixel(std::max(sx, sy), std::max(sx, sy));
    }
    double xl[2], yl[2];
    // The panels keep the x limits of the first panel; only their y limits depend on the plot
    // type.
    PanelCanvas[0]->GetLimits(xl, yl);
    double ranges[3][2];
    switch (PlotType) {
    case PlotSolP:
    case PlotSolV:
    case PlotSolA:
        for (auto &lim : ranges) {
            lim[0] = -r;
            lim[1] = r;
        }
        break;
    case PlotNSat:
        ranges[0][0] = 0.0, ranges[0][1] = MaxDop;
        ranges[1][0] = 0.0, ranges[1][1] = 10.0;
        ranges[2][0] = 0.0, ranges[2][1] = 20.0;
        break;
    case PlotSnr:
    case PlotSnrE:
    case PlotMpS:
        ranges[0][0] = 10.0, ranges[0][1] = 60.0;
        ranges[1][0] = -MaxMP, ranges[1][1] = MaxMP;
        ranges[2][0] = 0.0, ranges[2][1] = 90.0;
        break;
    default:
        ranges[0][0] = -10.0, ranges[0][1] = 10.0;
        ranges[1][0] = -0.1, ranges[1][1] = 0.1;
        ranges[2][0] = 0.0, ranges[2][1] = 90.0;
        break;
    }
    for (int i = 0; i < 3; ++i) PanelCanvas[i]->SetLimits(xl, ranges[i]);
}

// Moves the x centre of the four canvases that share the time axis, leaving each y centre as it
// is.
void FormPlot::SetCentX(double c)
{
    for (PlotCanvas *canvas : { ObsCanvas, PanelCanvas[0], PanelCanvas[1], PanelCanvas[2] }) {
        double x, y;
        canvas->GetCenter(x, y);
        canvas->SetCenter(c, y);
    }
}

// Sets the x scale of the four canvases that share the time axis, leaving each y scale as it is.
void FormPlot::SetScaleX(double s)
{
    for (PlotCanvas *canvas : { ObsCanvas, PanelCanvas[0], PanelCanvas[1], PanelCanvas[2] }) {
        double sx, sy;
        canvas->GetUnitsPerPixel(sx, sy);
        canvas->SetUnitsPerPixel(s, sy);
    }
}

void FormPlot::UpdateSize()
{
    const int w = Disp->width(), h = Disp->height();
    const int f = Disp->font().pointSize();
    TrackCanvas->SetArea(QPoint(0, 0), QPoint(w, h));
    SkyCanvas->SetArea(QPoint(0, 0), QPoint(w, h));
    double sx, sy;
    SkyCanvas->GetUnitsPerPixel(sx, sy);
    SkyCanvas->SetUnitsPerPixel(std::max(sx, sy), std::max(sx, sy));

    // Margins follow the font size: at 8 points the bottom margin is 3 + 12 = 15 pixels and the
    // left edge sits at 3 x 13 = 39.
    const int b = 3 + int(1.5 * f);
    const QPoint p1(3 * (f + 5), 5), p2(w - 8, h - b);
    ObsCanvas->SetArea(p1, p2);

    // The checked panels share the height from the top down; an unchecked
    // one keeps its area.
    QPushButton *const buttons[3] = { BtnOn1, BtnOn2, BtnOn3 };
    const auto stack = [&](PlotCanvas *const *canvases, int count) {
        int n = 0;
        for (int i = 0; i < count; ++i) n += buttons[i]->isChecked();
        if (n == 0) return;
        // Integer share of the height: a height of 400 at 8 points with two panels checked gives
        // (400 - 5 - 15) / 2 = 190, so the panels take 5 to 195 and 195 to 385.
        const int hp = (h - 5 - b) / n;
        int y = 5;
        for (int i = 0; i < count; ++i) {
            if (!buttons[i]->isChecked()) continue;
            canvases[i]->SetArea(QPoint(p1.x(), y), QPoint(p2.x(), y + hp));
            y += hp;
        }
    };
    stack(PanelCanvas, 3);
    // The two elevation canvases follow the first two panel buttons.
    stack(ElevCanvas, 2);
}

void FormPlot::UpdateColor()
{
    for (PlotCanvas *canvas :
         { TrackCanvas, ObsCanvas, SkyCanvas, PanelCanvas[0], PanelCanvas[1], PanelCanvas[2] }) {
        // The first three chart colours are copied into each canvas's colours.
        for (int i = 0; i < 3; ++i) canvas->colors[i] = ChartColor[i];
    }
}

void FormPlot::UpdateSatMask()
{
    // 1 in SatMask hides a satellite. Every satellite whose system is not among the NavSys bits
    // starts masked.
    std::fill(std::begin(SatMask), std::end(SatMask), 0);
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        if (!(satindexsys(sat, nullptr) & NavSys)) SatMask[sat - 1] = 1;
    }
    if (ExSats.isEmpty()) return;
    // Only the first 255 characters are read. "+id" unmasks a satellite and a bare id masks it, so
    // "+id" can bring back one satellite of a system that NavSys leaves out; ids that do not parse
    // are skipped.
    const QStringList tokens = ExSats.left(255).split(' ', Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        const bool include = token.startsWith('+');
        const QByteArray id = (include ? token.mid(1) : token).toLatin1();
        const int sat = satidparse(id.constData());
        if (sat <= 0 || sat > MAXSAT) continue;
        SatMask[sat - 1] = include ? 0 : 1;
    }
}

void FormPlot::ReadSatSelection()
{
    const QString text = SatList->currentText();
    // A single system letter is mapped to the value that satindexsys is compared with; any other
    // text leaves 0, and then no satellite matches by system.
    int sys = 0;
    if (text == "G")
        sys = 1;
    else if (text == "R")
        sys = 4;
    else if (text == "E")
        sys = 8;
    else if (text == "J")
        sys = 16;
    else if (text == "C")
        sys = 32;
    else if (text == "S")
        sys = 2;
    else if (text == "I")
        sys = 64;
    for (int sat = 1; sat <= MAXSAT; ++sat) {
        char id[16] = { 0 };
        satidformat(sat, id);
        const QString sid = QString::fromLatin1(id);
        // A satellite is selected for "ALL", for its exact id, for a text whose first three
        // characters are its id, or when its system matches the letter.
        SatSel[sat - 1] = text == "ALL" || text == sid || (!sid.isEmpty() && text.left(3) == sid) ||
                                  (sys != 0 && satindexsys(sat, nullptr) == sys)
                              ? 1
                              : 0;
    }
}

/* ---- time cursor --------------------------------------------------------- */

void FormPlot::UpdateTime()
{
    epochtime_t t;
    // Observation types take their time from the epoch cursor and solution types from the cursor
    // of the shown slot; the scroll bar is set with its signals blocked so that TimeScrollChange
    // does not run.
    if (PlotType >= PlotObs) {
        if (ObsEpochs <= 0) return;
        const QSignalBlocker block(TimeScroll);
        // At least 1, even with a single epoch.
        TimeScroll->setMaximum(std::max(ObsEpochs - 1, 1));
        TimeScroll->setValue(ObsCursor);
        if (ObsCursor < 0 || ObsCursor >= ObsEpochs || !EpochFirst) return;
        t = Obs.records[EpochFirst[ObsCursor]].time;
    } else {
        const int sel = ShownSlot();
        {
            const QSignalBlocker block(TimeScroll);
            TimeScroll->setMaximum(std::max(SolSlots[sel].count - 1, 1));
            TimeScroll->setValue(SolCursor[sel]);
        }
        const sol_t *sol = getsol(&SolSlots[sel], SolCursor[sel]);
        if (!sol) return;
        t = sol->time;
    }
    for (int i = 0; i < 2; ++i) {
        solbuffer_t *buf = &SolSlots[i];
        int j = SolCursor[i];
        const sol_t *sol = getsol(buf, j);
        if (!sol) continue;
        // Each cursor moves to the time within 5 ms: earlier records step forward, later ones step
        // back. With one record a second, the cursor at 10.0 and t at 12.5, the forward walk stops
        // at 13.0, the first record not earlier than t.
        if (etimediff(sol->time, t) < -0.005) {
            for (; j < buf->count; ++j) {
                sol = getsol(buf, j);
                if (!sol || etimediff(sol->time, t) >= -0.005) break;
            }
        } else if (etimediff(sol->time, t) > 0.005) {
            for (; j >= 0; --j) {
                sol = getsol(buf, j);
                if (!sol || etimediff(sol->time, t) <= 0.005) break;
            }
        }
        // Held within the slot; an empty slot gives 0.
        SolCursor[i] = std::max(0, std::min(j, buf->count - 1));
    }
    if (ObsCursor >= 0 && ObsCursor < ObsEpochs && EpochFirst) {
        int j = ObsCursor;
        const auto epochTime = [this](int e) { return Obs.records[EpochFirst[e]].time; };
        if (etimediff(epochTime(j), t) < -0.005) {
            while (j < ObsEpochs && etimediff(epochTime(j), t) < -0.005) ++j;
        } else if (etimediff(epochTime(j), t) > 0.005) {
            while (j >= 0 && etimediff(epochTime(j), t) > 0.005) --j;
        }
        ObsCursor = std::max(0, std::min(j, ObsEpochs - 1));
    }
}

void FormPlot::TimeScrollChange()
{
    // The scroll bar moves the shown slot's cursor for solution types and the epoch cursor for
    // observation types; UpdatePlot then redraws at the new position.
    if (PlotType < PlotObs)
        SolCursor[ShownSlot()] = TimeScroll->value();
    else
        ObsCursor = TimeScroll->value();
    UpdatePlot();
}

/* ---- origin -------------------------------------------------------------- */

void FormPlot::UpdateOrigin()
{
    solbuffer_t *buf = &SolSlots[0];
    double p[3] = { 0, 0, 0 }, v[3] = { 0, 0, 0 };
    epochtime_t t0 = { 0, 0.0 };
    bool chosen = true;

    // Only position-type solutions count for the origin.
    const auto validAt = [buf](int i, double *pos) {
        const sol_t *sol = getsol(buf, i);
        if (!sol || sol->sol_type != SOLTYPE_POS) return false;
        for (int k = 0; k < 3; ++k) pos[k] = sol->pos[k];
        return true;
    };

    // Origin 0 takes the first record and 1 the last; if that record is not a position, nothing
    // changes.
    if (Origin == 0) {
        chosen = validAt(0, p);
    } else if (Origin == 1) {
        chosen = validAt(buf->count - 1, p);
    } else if (Origin == 2) {
        // Origin 2 takes the mean of every position record; with none, p stays zero and the
        // first-record fallback below decides.
        double sum[3] = { 0, 0, 0 }, pos[3];
        int n = 0;
        for (int i = 0; i < buf->count; ++i) {
            if (!validAt(i, pos)) continue;
            for (int k = 0; k < 3; ++k) sum[k] += pos[k];
            n++;
        }
        if (n > 0) {
            for (int k = 0; k < 3; ++k) p[k] = sum[k] / n;
        }
    } else if (Origin == 3) {
        // A failed fit keeps the previous origin.
        chosen = FitPos(p, v, t0);
        if (!chosen) t0 = epochtime_t{ 0, 0.0 };
    } else if (Origin == 4) {
        if (veclen(buf->ref_pos, 3) > 0.0) {
            for (int k = 0; k < 3; ++k) p[k] = buf->ref_pos[k];
        }
    } else if (Origin == 5) {
        geotoxyz(OOPos, p);
    } else if (Origin == 6) {
        const int sel = ShownSlot();
        if (!SolFiles[sel].isEmpty()) {
            QString name = SolFiles[sel].first();
            // The station id is the first four letters of the first solution file's name, in upper
            // case: "/data/abcd1230.pos" looks up "ABCD".
            name = name.mid(std::max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
            LookupStationPos(StaFile, name.left(4).toUpper(), p);
        }
    } else if (Origin == 7) {
        const double geo[3] = { MapLat * M_PI / 180.0, MapLon * M_PI / 180.0, 0.0 };
        geotoxyz(geo, p);
    } else if (Origin == 8) {
        // The centre of the map layers' bounds (an empty box gives none).
        if (Gis.bounds[0] <= Gis.bounds[1] && Gis.bounds[2] <= Gis.bounds[3]) {
            const double geo[3] = { (Gis.bounds[0] + Gis.bounds[1]) / 2.0,
                                    (Gis.bounds[2] + Gis.bounds[3]) / 2.0, 0.0 };
            geotoxyz(geo, p);
        }
    } else if (Origin >= 9 && Origin <= 107) {
        // Waypoints are kept as latitude, longitude (deg) and height.
        const double *w = WayPointPos[Origin - 9];
        if (w[0] != 0.0 || w[1] != 0.0 || w[2] != 0.0) {
            const double geo[3] = { w[0] * M_PI / 180.0, w[1] * M_PI / 180.0, w[2] };
            geotoxyz(geo, p);
        }
    }
    // A zero position falls back to the first record; when that record is not a position either,
    // the earlier origin stays.
    if (!chosen) return;
    if (veclen(p, 3) <= 0.0) {
        if (!validAt(0, p)) return;
    }
    // The epoch stays zero except for the fit, and so does the velocity, so only origin 3 moves
    // the origin with time.
    OriginEpoch = t0;
    for (int k = 0; k < 3; ++k) {
        OriginPos[k] = p[k];
        OriginVel[k] = v[k];
    }
    DropSeriesCache();
}

// Least-squares fit of pos = x0 + v dt on each axis, with dt in seconds from the first position
// record; N is the 2 by 2 normal matrix [n, sum dt; sum dt, sum dt^2].
bool FormPlot::FitPos(double *pos, double *vel, epochtime_t &t0)
{
    solbuffer_t *buf = &SolSlots[0];
    double N[4] = { 0, 0, 0, 0 }, rhs[3][2] = { { 0, 0 }, { 0, 0 }, { 0, 0 } };
    bool first = true;
    for (int i = 0; i < buf->count; ++i) {
        const sol_t *sol = getsol(buf, i);
        if (!sol || sol->sol_type != SOLTYPE_POS) continue;
        if (first) {
            t0 = sol->time;
            first = false;
        }
        const double dt = etimediff(sol->time, t0);
        N[0] += 1.0;
        N[1] += dt;
        N[2] += dt;
        N[3] += dt * dt;
        for (int k = 0; k < 3; ++k) {
            rhs[k][0] += sol->pos[k];
            rhs[k][1] += dt * sol->pos[k];
        }
    }
    // No position record: no fit.
    if (first) return false;
    for (int k = 0; k < 3; ++k) {
        double x[2];
        // With a single record N is [1 0; 0 0], which has no inverse; a nonzero return from
        // mtxsolve ends the fit with false.
        if (mtxsolve("N", N, rhs[k], 2, 1, x) != 0) return false;
        pos[k] = x[0];
        vel[k] = x[1];
    }
    return true;
}

/* ---- controls ------------------------------------------------------------ */

void FormPlot::UpdateEnable()
{
    // True only when a solution button is checked; FormShow checks BtnSol1, so this holds once the
    // window has been shown.
    const bool data = BtnSol1->isChecked() || BtnSol2->isChecked() || BtnSol12->isChecked();
    const bool rt = RealTimeActive != 0;
    const int t = PlotType;
    const auto in = [t](std::initializer_list<int> types) {
        return std::find(types.begin(), types.end(), t) != types.end();
    };
    const QStringList &files = SolFiles[ShownSlot()];

    MenuConnect->setChecked(rt);
    MenuConnect->setEnabled(!rt);
    QFlag->setVisible(false);
    QFlag->setEnabled(data);
    ObsType->setVisible(t == PlotObs || t == PlotSky);
    ObsType->setEnabled(data && !SimulatedObs);
    ObsType2->setVisible(t >= PlotSnr && t <= PlotMpS);
    ObsType2->setEnabled(data && !SimulatedObs);
    FrqType->setVisible(t == PlotRes);
    DopType->setVisible(t == PlotDop);
    SatList->setVisible(t > PlotNSat);
    BtnOn1->setEnabled(in({ 1, 2, 3, 4, 5, 9, 10 }));
    BtnOn2->setEnabled(in({ 1, 2, 3, 4, 5, 9, 10 }));
    BtnOn3->setEnabled(in({ 1, 2, 3, 4, 5, 9 }));
    BtnCenterOri->setVisible(t <= PlotNSat);
    BtnCenterOri->setEnabled(t != PlotNSat);
    BtnRangeList->setVisible(t <= PlotNSat);
    BtnRangeList->setEnabled(t != PlotNSat);
    Panel102->setVisible(in({ 1, 2, 3, 4, 5, 9, 10 }));
    BtnFitHoriz->setVisible(in({ 1, 2, 3, 4, 5, 6, 8, 9, 10 }));
    BtnFitHoriz->setEnabled(data);
    BtnFitVert->setVisible(t <= PlotSolA);
    BtnFitVert->setEnabled(data);
    MenuShowTrack->setEnabled(data);
    BtnFixCent->setVisible(t == PlotTrk);
    BtnFixCent->setEnabled(data);
    BtnFixHoriz->setVisible(in({ 1, 2, 3, 4, 5, 6, 8, 9 }));
    BtnFixHoriz->setEnabled(data);
    BtnFixVert->setVisible(t >= PlotSolP && t <= PlotSolA);
    BtnFixVert->setEnabled(data);
    for (QWidget *w : std::initializer_list<QWidget *>{ BtnShowMap, BtnShowImg, BtnAnimate,
                                                        StrStatus1, StrStatus2 })
        w->setVisible(false);
    BtnShowMap->setEnabled(false);
    const bool track = MenuShowTrack->isChecked();
    // The time scroll appears only with data and the track point on.
    TimeScroll->setVisible(data && track);
    TimeScroll->setEnabled(data && track);
    // The fix commands follow the track point (and need data, as their
    // buttons do).
    for (QAction *a : { MenuFixHoriz, MenuFixVert, MenuFixCent }) a->setEnabled(track && data);
    // Animation needs the track point, so it stops when the track is hidden.
    if (!track) setCheck(BtnAnimate, false);
    MenuMapImg->setEnabled(MapImage.height() > 0);
    MenuSkyImg->setEnabled(SkyImage.height() > 0);
    MenuSrcSol->setEnabled(!files.isEmpty());
    MenuSrcObs->setEnabled(!ObsFiles.isEmpty());
    MenuQcObs->setEnabled(!ObsFiles.isEmpty());
    bool layers = false;
    // The layer menu is available when any map layer is flagged.
    for (int i = 0; i < kMapLayers; ++i) layers = layers || Gis.flag[i];
    MenuMapLayer->setEnabled(layers);
    MenuShowSkyplot->setEnabled(MenuShowSkyplot->isVisible());
    MenuAnimStart->setEnabled(!rt && BtnAnimate->isEnabled() && !BtnAnimate->isChecked());
    MenuAnimStop->setEnabled(!rt && BtnAnimate->isEnabled() && BtnAnimate->isChecked());
    for (QAction *a :
         { MenuOpenSol1, MenuOpenSol2, MenuPort, MenuOpenObs, MenuOpenNav, MenuOpenElevMask })
        a->setEnabled(!rt);
    MenuDisconnect->setEnabled(rt);
    MenuReload->setVisible(!rt);
    MenuReload->setEnabled(!rt);
    Panel12->setVisible(true);
    // The first tool button shows Disconnect while live and Connect otherwise.
    BtnConnect->setDefaultAction(rt ? MenuDisconnect : MenuConnect);
}

/* ---- live input ---------------------------------------------------------- */

int FormPlot::QualityOfPosType(int posType)
{
    // Turns the board's position type into a solution quality; every type not listed means no
    // quality.
    switch (posType) {
    case kPosNarrowInt: return SOLQ_FIX;
    case kPosNarrowFloat:
    case kPosL1Float: return SOLQ_FLOAT;
    case kPosSingle: return SOLQ_SINGLE;
    default: return SOLQ_NONE;
    }
}

void FormPlot::on_comboBox_ptl_currentIndexChanged(int index)
{
    // delayMs lets events run, which can delete the window, so it is checked after each pause.
    QPointer<FormPlot> alive(this);
    for (int i = 0; i < 3; ++i) {
        // Index 1, for example, sends "unlog bestposb", "log bestgnssposb ontime 1" and "unlog
        // inspvasb"; an index outside 0 to 2 unlogs all three.
        const QString command = i == index ? QString("log %1 ontime 1\r\n").arg(kSourceLogs[i].name)
                                           : QString("unlog %1\r\n").arg(kSourceLogs[i].name);
        if (MainCall) MainCall->sigSendData(command.toUtf8(), AppContext::instance()->selectedConn);
        delayMs(kCommandGapMs);
        if (!alive) return;
    }
}

void FormPlot::setSol(sol_t *sol, int type)
{
    const int index = comboBox_ptl->currentIndex();
    // Only the log currently chosen in the combo is plotted; every other message id is ignored.
    if (!sol || index < 0 || index > 2 || kSourceLogs[index].id != type) return;
    std::unique_ptr<sol_t> copy(new sol_t(*sol));
    // The status field carries the board's position type, which is replaced by the quality it
    // stands for.
    copy->status = uint8(QualityOfPosType(sol->status));
    if (type == kSourceLogs[0].id) {
        // BESTPOS carries latitude, longitude and height deviations, not an
        // ECEF covariance: turn them into one so that ellipses and error
        // bars stand east, north and up.
        double geo[3], Q[9] = { 0 }, P[9];
        xyztogeo(copy->pos, geo);
        Q[0] = copy->pos_var[1]; // east: longitude
        Q[4] = copy->pos_var[0]; // north: latitude
        Q[8] = copy->pos_var[2];
        enucovtoxyz(geo, Q, P);
        // The ECEF covariance is stored as xx, yy, zz, xy, yz, zx.
        copy->pos_var[0] = float(P[0]);
        copy->pos_var[1] = float(P[4]);
        copy->pos_var[2] = float(P[8]);
        copy->pos_var[3] = float(P[1]);
        copy->pos_var[4] = float(P[5]);
        copy->pos_var[5] = float(P[2]);
    }
    // The ring is made before the record is added, so the first live solution already goes into
    // the ring.
    MakeLiveRing();
    // NewData is what TimerTimer reads and clears.
    NewData = addsol(&SolSlots[0], copy.get());
    SolSlots[0].last_time = copy->time;
    DropSeriesCache();
    // Runs only for the first solution after Clear or construction, when Week is still 0.
    if (Week == 0 && SolSlots[0].count == 1) {
        if (PlotType > PlotNSat) UpdateType(PlotTrk);
        etimetogpsweek(copy->time, &Week);
        UpdateOrigin();
        // The time axis of a slot that was empty: the 300 seconds that end
        // at the first solution, which the view then follows at that end.
        FitTime();
    }
}

void FormPlot::TimerTimer()
{
    const int sel = ShownSlot();
    if (RealTimeActive) {
        char msg[kStreamMessageBytes] = { 0 };
        // Stream state picks the label colour: -1 red, 1 blue, 2 or more green, anything else
        // gray.
        const int state = strstat(&Streams[0], msg);
        QColor color = QColor(Qt::gray);
        if (state == -1)
            color = QColor(Qt::red);
        else if (state == 1)
            color = QColor(0, 170, 255);
        else if (state >= 2)
            color = QColor(Qt::green);
        StrStatus1->setStyleSheet(QString("QLabel {color: %1;}").arg(ColorRgbText(color)));
        QString status;
        const QString message = QString::fromLocal8Bit(msg);
        // The stream's message is shown unless it is empty or "localhost".
        if (!message.isEmpty() && message != "localhost")
            status += QString("(%1) %2 ").arg(1).arg(message);
        const int fresh = NewData;
        NewData = 0;
        // Fresh data turns the label green and moves the cursor to the newest solution, so the
        // live view follows the latest position.
        if (fresh) {
            StrStatus1->setStyleSheet(
                QString("QLabel {color: %1;}").arg(ColorRgbText(QColor(0, 255, 0))));
            SolCursor[0] = SolSlots[0].count - 1;
        }
        ConnectMsg->setText(status);
        if (fresh) {
            UpdateTime();
            UpdatePlot();
        }
        return;
    }
    if (!BtnAnimate->isEnabled() || !BtnAnimate->isChecked()) return;
    // Each tick moves AnimCycle records, or 1 when it is 0 or less. With 25 epochs, the cursor at
    // 20 and a step of 10, the cursor lands on 24 and the animation stops.
    const int step = AnimCycle <= 0 ? 1 : AnimCycle;
    if (PlotType >= PlotObs) {
        ObsCursor += step;
        if (ObsCursor >= ObsEpochs - 1) {
            ObsCursor = ObsEpochs - 1;
            setCheck(BtnAnimate, false);
        }
    } else {
        SolCursor[sel] += step;
        if (SolCursor[sel] >= SolSlots[sel].count - 1) {
            SolCursor[sel] = SolSlots[sel].count - 1;
            setCheck(BtnAnimate, false);
        }
    }
    UpdateTime();
    UpdatePlot();
}

void FormPlot::MakeLiveRing()
{
    solbuffer_t *slot = &SolSlots[0];
    // A slot that is already a ring stays as it is.
    if (slot->cyclic) return;
    // Live solutions would grow the slot without end (one record a second
    // for as long as the board sends): the first of them turns it into a
    // ring with a place for every stored solution, a file's too, and for
    // RtBuffSize live ones after them. Once those places are full, each new
    // solution takes the place of the oldest one, a file's first.
    const qint64 places = qint64(slot->count) + std::max(RtBuffSize, 1) + 1;
    // With 500 records and RtBuffSize 10800 the ring gets 11301 places; a count too large for an
    // int leaves the slot growing.
    if (places > INT32_MAX - 1) return;
    std::unique_ptr<solbuffer_t> ring(new solbuffer_t());
    std::memset(ring.get(), 0, sizeof(solbuffer_t));
    initsolbuf(ring.get(), 1, int(places));
    if (ring->capacity == 0) return; // no room: the slot keeps growing as it is
    // Existing records are copied over in order, followed by the reference position and last time,
    // before the old buffer is freed and the ring takes its place.
    for (int i = 0; i < slot->count; ++i) {
        const sol_t *sol = getsol(slot, i);
        if (sol) addsol(ring.get(), sol);
    }
    for (int k = 0; k < 3; ++k) ring->ref_pos[k] = slot->ref_pos[k];
    ring->last_time = slot->last_time;
    freesolbuf(slot);
    std::memcpy(slot, ring.get(), sizeof(solbuffer_t));
    DropSeriesCache();
}

void FormPlot::StartRealTime()
{
    // Already live: nothing happens.
    if (RealTimeActive) return;
    RealTimeActive = 1;
    setCheck(BtnConnect, true);
    setCheck(BtnShowTrack, true);
    setCheck(BtnFixHoriz, true);
    UpdateEnable();
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::Disconnect()
{
    if (!RealTimeActive) return;
    RealTimeActive = 0;
    for (int i = 0; i < 2; ++i) {
        // Each stream's enabled closing command is sent before the stream closes, cut to
        // kMaxNameBytes.
        if (StrCmdEna[i][1]) {
            const QByteArray cmd = StrCmds[i][1].toLocal8Bit().left(kMaxNameBytes);
            strwrite(&Streams[i], reinterpret_cast<const uint8 *>(cmd.constData()), cmd.size());
        }
        strclose(&Streams[i]);
        // Closes all four streams: i and i + 2 for both values of i.
        strclose(&Streams[i + 2]);
    }
    const QString title = windowTitle();
    // Replaces the 7 characters of "CONNECT" at the start of the title: "CONNECT tcpcli" becomes
    // "DISCONNECT tcpcli".
    if (title.contains("CONNECT")) setWindowTitle(tr("DISCONNECT%1").arg(title.mid(7)));
    StrStatus1->setStyleSheet("QLabel {color: gray;}");
    StrStatus2->setStyleSheet("QLabel {color: gray;}");
    ConnectMsg->setText(QString());
    UpdateTime();
    UpdatePlot();
    UpdateEnable();
}

void FormPlot::ConnectPath(const QString &path, int ch)
{
    // Only channels 0 and 1 exist. The stream type is cleared first, so a path without "://" or
    // without a known word leaves the channel off.
    if (ch < 0 || ch > 1) return;
    RtStream[ch] = 0;
    const int sep = path.indexOf("://");
    if (sep < 0) return;
    struct Word {
        const char *word;
        int type;
    };
    const Word words[] = {
        { "serial", 1 }, { "tcpsvr", 3 }, { "tcpcli", 4 }, { "ntrip", 7 }, { "file", 2 }
    };
    for (const Word &w : words) {
        if (!path.contains(w.word)) continue;
        RtStream[ch] = w.type;
        StrPaths[ch][1] = path.mid(sep + 3);
        RtFormat[ch] = 0;
        RtTimeForm = 0;
        RtDegForm = 0;
        RtFieldSep = " ";
        RtTimeOutTime = 0;
        RtReConnTime = 10000;
        setCheck(BtnShowTrack, true);
        setCheck(BtnFixHoriz, true);
        setCheck(BtnFixVert, true);
        return;
    }
}

/* ---- options ------------------------------------------------------------- */

namespace
{

// One integer option: its key, the member it fills and its default when the key is missing.
struct IntOption {
    const char *key;
    int FormPlot::*member;
    int def;
};

// In the order the settings file is read and written.
const IntOption kIntOptions[] = {
    { "plot/plottype", &FormPlot::PlotType, 0 },
    { "plot/timelabel", &FormPlot::TimeLabel, 1 },
    { "plot/latlonfmt", &FormPlot::LatLonFmt, 0 },
    { "plot/autoscale", &FormPlot::AutoScale, 1 },
    { "plot/showstats", &FormPlot::ShowStats, 0 },
    { "plot/showlabel", &FormPlot::ShowLabel, 1 },
    { "plot/showglabel", &FormPlot::ShowGLabel, 1 },
    { "plot/showcompass", &FormPlot::ShowCompass, 0 },
    { "plot/showscale", &FormPlot::ShowScale, 1 },
    { "plot/showarrow", &FormPlot::ShowArrow, 0 },
    { "plot/showslip", &FormPlot::ShowSlip, 0 },
    { "plot/showhalfc", &FormPlot::ShowHalfC, 0 },
    { "plot/showerr", &FormPlot::ShowErr, 0 },
    { "plot/showeph", &FormPlot::ShowEph, 0 },
    { "plot/plotstyle", &FormPlot::PlotStyle, 0 },
    { "plot/marksize", &FormPlot::MarkSize, 2 },
    { "plot/navsys", &FormPlot::NavSys, 1 },
    { "plot/animcycle", &FormPlot::AnimCycle, 10 },
    { "plot/refcycle", &FormPlot::RefCycle, 100 },
    { "plot/hidelowsat", &FormPlot::HideLowSat, 0 },
    { "plot/elmaskp", &FormPlot::ElMaskP, 0 },
};

// These short tables are read between other keys, so that loading and saving keep the file order.
const IntOption kRtOptions[] = {
    { "plot/rtbuffsize", &FormPlot::RtBuffSize, 10800 },
};

const IntOption kRtOptions2[] = {
    { "plot/rttimeform", &FormPlot::RtTimeForm, 0 },
    { "plot/rtdegform", &FormPlot::RtDegForm, 0 },
};

const IntOption kRtOptions3[] = {
    { "plot/rttimeouttime", &FormPlot::RtTimeOutTime, 0 },
    { "plot/rtreconntime", &FormPlot::RtReConnTime, 10000 },
};

struct ColorOption {
    QString key;
    QColor FormPlot::*array;
    int index;
    QColor def;
};

// Rows 0 to 15 are MColor, 16 to 27 MapColor (keys counted from 1) and 28 to 31 ChartColor;
// colorMember must map the same rows.
QList<ColorOption> colorOptions()
{
    const QColor gray(160, 160, 164); // Qt's named gray
    const QColor mcolor[16] = {
        QColor(192, 192, 192), QColor(Qt::green),     QColor(0, 170, 255),   QColor(255, 0, 255),
        QColor(Qt::blue),      QColor(Qt::red),       QColor(128, 128, 0),   gray,
        QColor(192, 192, 192), QColor(128, 64, 0),    QColor(0, 128, 128),   QColor(255, 0, 128),
        QColor(255, 128, 0),   QColor(128, 128, 255), QColor(255, 128, 128), gray
    };
    const QColor mapcolor[12] = {
        QColor(192, 192, 192), QColor(192, 192, 192), QColor(240, 208, 208), QColor(208, 240, 208),
        QColor(208, 208, 240), QColor(208, 240, 240), QColor(248, 248, 208), QColor(240, 240, 240),
        QColor(240, 240, 240), QColor(240, 240, 240), QColor(240, 240, 240), QColor(240, 240, 240)
    };
    const QColor chart[4] = { QColor(Qt::white), QColor(192, 192, 192), QColor(Qt::black),
                              QColor(192, 192, 192) };
    QList<ColorOption> list;
    for (int i = 0; i < 16; ++i)
        list.append({ QString("plot/mcolor%1").arg(i), nullptr, i, mcolor[i] });
    for (int i = 0; i < 12; ++i)
        list.append({ QString("plot/mapcolor%1").arg(i + 1), nullptr, i, mapcolor[i] });
    for (int i = 0; i < 4; ++i)
        list.append({ QString("plot/color%1").arg(i + 1), nullptr, i, chart[i] });
    return list;
}

// Row 20 gives MapColor[4], whose key is "plot/mapcolor5"; row 29 gives ChartColor[1], whose key
// is "plot/color2".
QColor *colorMember(FormPlot *form, int row)
{
    if (row < 16) return &form->MColor[row];
    if (row < 28) return &form->MapColor[row - 16];
    return &form->ChartColor[row - 28];
}

} // namespace

void FormPlot::LoadOpt()
{
    QSettings s(IniFile, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    // A missing key gives the table's default; a value that does not read as a number gives 0.
    for (const IntOption &o : kIntOptions) this->*(o.member) = s.value(o.key, o.def).toInt();
    ExSats = s.value("plot/exsats", "").toString();
    for (const IntOption &o : kRtOptions) this->*(o.member) = s.value(o.key, o.def).toInt();
    RtStream[0] = s.value("plot/rtstream1", 0).toInt();
    RtStream[1] = s.value("plot/rtstream2", 0).toInt();
    RtFormat[0] = s.value("plot/rtformat1", 0).toInt();
    RtFormat[1] = s.value("plot/rtformat2", 0).toInt();
    for (const IntOption &o : kRtOptions2) this->*(o.member) = s.value(o.key, o.def).toInt();
    RtFieldSep = s.value("plot/rtfieldsep", "").toString();
    for (const IntOption &o : kRtOptions3) this->*(o.member) = s.value(o.key, o.def).toInt();
    const QList<ColorOption> colors = colorOptions();
    for (int i = 0; i < colors.size(); ++i)
        *colorMember(this, i) = s.value(colors[i].key, colors[i].def).value<QColor>();
    ElMask = s.value("plot/elmask", 0.0).toDouble();
    MaxDop = s.value("plot/maxdop", 30.0).toDouble();
    MaxMP = s.value("plot/maxmp", 10.0).toDouble();
    YRange = s.value("plot/yrange", 5.0).toDouble();
    // The key is read as spelled here and SaveOpt writes the same spelling; the default 2 makes
    // the mean of the solutions the origin.
    Origin = s.value("plot/orgin", 2).toInt();
    RcvPos = s.value("plot/rcvpos", 0).toInt();
    for (int i = 0; i < 3; ++i)
        OOPos[i] = s.value(QString("plot/oopos%1").arg(i + 1), 0).toDouble();
    QcCmd = s.value("plot/qccmd", "teqc +qc +sym +l -rep -plot").toString();
    TLEFile = s.value("plot/tlefile", "").toString();
    TLESatFile = s.value("plot/tlesatfile", "").toString();
    StaFile = s.value("plot/stafile", "").toString();
    Font.setFamily(s.value("plot/fontname", "Tahoma").toString());
    // Point size at least 1, even if the file holds 0 or less.
    Font.setPointSize(std::max(1, s.value("plot/fontsize", 8).toInt()));
    RnxOpts = s.value("plot/rnxopts", "").toString();

    for (int i = 0; i < 2; ++i) {
        StrCmds[0][i] = s.value(QString("str/strcmd1_%1").arg(i), "").toString();
        StrCmds[1][i] = s.value(QString("str/strcmd2_%1").arg(i), "").toString();
        StrCmdEna[0][i] = s.value(QString("str/strcmdena1_%1").arg(i), 0).toInt();
        StrCmdEna[1][i] = s.value(QString("str/strcmdena2_%1").arg(i), 0).toInt();
    }
    for (int i = 0; i < 3; ++i) {
        StrPaths[0][i] = s.value(QString("str/strpath1_%1").arg(i), "").toString();
        StrPaths[1][i] = s.value(QString("str/strpath2_%1").arg(i), "").toString();
    }
    for (int i = 0; i < 10; ++i) {
        StrHistory[i] = s.value(QString("str/strhistry_%1").arg(i), "").toString();
        StrMntpHist[i] = s.value(QString("str/strmntphist_%1").arg(i), "").toString();
    }

    // The row whose number equals YRange is selected; if more than one matches, the last one wins.
    for (int i = 0; i < RangeList->count(); ++i) {
        bool ok = false;
        const double range = RangeList->item(i)->text().toDouble(&ok);
        if (ok && qFuzzyCompare(range, YRange)) RangeList->setCurrentRow(i);
    }
}

QString FormPlot::PathWithoutPassword(const QString &path)
{
    // user:password@host... (after a "type://" word when there is one)
    const int scheme = path.indexOf("://");
    const int start = scheme < 0 ? 0 : scheme + 3;
    const int slash = path.indexOf('/', start);
    const int end = slash < 0 ? path.size() : slash;
    const int at = path.lastIndexOf('@', end - 1);
    if (at < start) return path;
    const int colon = path.indexOf(':', start);
    if (colon < 0 || colon > at) return path;
    // Everything from the first colon up to the "@" is cut out, so the password goes and the user
    // stays.
    return path.left(colon) + path.mid(at);
}

void FormPlot::SaveOpt()
{
    // Without a settings path nothing is written.
    if (IniFile.isEmpty()) return;
    QSettings s(IniFile, QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    // Same keys and order as LoadOpt, so a saved file loads back into the same members.
    for (const IntOption &o : kIntOptions) s.setValue(o.key, this->*(o.member));
    s.setValue("plot/exsats", ExSats);
    for (const IntOption &o : kRtOptions) s.setValue(o.key, this->*(o.member));
    s.setValue("plot/rtstream1", RtStream[0]);
    s.setValue("plot/rtstream2", RtStream[1]);
    s.setValue("plot/rtformat1", RtFormat[0]);
    s.setValue("plot/rtformat2", RtFormat[1]);
    for (const IntOption &o : kRtOptions2) s.setValue(o.key, this->*(o.member));
    s.setValue("plot/rtfieldsep", RtFieldSep);
    for (const IntOption &o : kRtOptions3) s.setValue(o.key, this->*(o.member));
    const QList<ColorOption> colors = colorOptions();
    for (int i = 0; i < colors.size(); ++i) s.setValue(colors[i].key, *colorMember(this, i));
    s.setValue("plot/elmask", ElMask);
    s.setValue("plot/maxdop", MaxDop);
    s.setValue("plot/maxmp", MaxMP);
    s.setValue("plot/yrange", YRange);
    s.setValue("plot/orgin", Origin);
    s.setValue("plot/rcvpos", RcvPos);
    for (int i = 0; i < 3; ++i) s.setValue(QString("plot/oopos%1").arg(i + 1), OOPos[i]);
    s.setValue("plot/qccmd", QcCmd);
    s.setValue("plot/tlefile", TLEFile);
    s.setValue("plot/tlesatfile", TLESatFile);
    s.setValue("plot/stafile", StaFile);
    s.setValue("plot/fontname", Font.family());
    s.setValue("plot/fontsize", Font.pointSize());
    s.setValue("plot/rnxopts", RnxOpts);
    for (int i = 0; i < 2; ++i) {
        s.setValue(QString("str/strcmd1_%1").arg(i), StrCmds[0][i]);
        s.setValue(QString("str/strcmd2_%1").arg(i), StrCmds[1][i]);
        s.setValue(QString("str/strcmdena1_%1").arg(i), StrCmdEna[0][i]);
        s.setValue(QString("str/strcmdena2_%1").arg(i), StrCmdEna[1][i]);
    }
    // A stream path may name a caster login: its password stays out of the
    // settings file.
    for (int i = 0; i < 3; ++i) {
        s.setValue(QString("str/strpath1_%1").arg(i), PathWithoutPassword(StrPaths[0][i]));
        s.setValue(QString("str/strpath2_%1").arg(i), PathWithoutPassword(StrPaths[1][i]));
    }
    for (int i = 0; i < 10; ++i) {
        s.setValue(QString("str/strhistry_%1").arg(i), PathWithoutPassword(StrHistory[i]));
        // Mount point history is written as it is; only paths go through PathWithoutPassword.
        s.setValue(QString("str/strmntphist_%1").arg(i), StrMntpHist[i]);
    }
    // Writes to the file now instead of waiting for the settings object to be destroyed.
    s.sync();
}
