/*
 * The plot window of the "Plot" dock: ground track, position, velocity,
 * acceleration and satellite-count plots of live board solutions and of
 * solution files, with their statistics, cursor read-out, pan, zoom and
 * saved pictures; the observation plots (residuals, visibility, sky, DOP,
 * signal strength and multipath) share its state, canvases and commands.
 *
 * The window's state is its members, named as the plot tool's parts name
 * them; every drawing, reader and command works on the one instance. The
 * implementation is split by area:
 *   FormPlot.cpp         state, life cycle, live input, options
 *   FormPlotCommands.cpp commands, fitting, mouse, keys and drops
 *   FormPlotDraw.cpp     solution series, statistics, ground track and
 *                        time-series plots
 *   FormPlotFiles.cpp    solution and status files, saved tables, status
 *                        line and cursor read-out
 *   FormPlotObs.cpp      observation and navigation input, map, shape,
 *                        waypoint and station files
 *   FormPlotSky.cpp      visibility and sky plots, the sky image
 *   FormPlotRes.cpp      residuals of solution-status files
 *   FormPlotSnr.cpp      DOP, signal-strength and multipath plots
 */
#ifndef FORMPLOT_H
#define FORMPLOT_H

#include "plot/FormPlotUi.h"
#include "plot/SolSeries.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "vazovo/vazovo.h"

class ICall;
class PlotCanvas;
class QPainter;

class FormPlot : public QWidget, public Ui::FormPlot
{
    Q_OBJECT
public:
    /* Plot types, in the order of kPlotTypes; 0 to 5 show solutions, 6 to
     * 11 observations. */
    enum {
        PlotTrk = 0,
        PlotSolP = 1,
        PlotSolV = 2,
        PlotSolA = 3,
        PlotNSat = 4,
        PlotRes = 5,
        PlotObs = 6,
        PlotSky = 7,
        PlotDop = 8,
        PlotSnr = 9,
        PlotSnrE = 10,
        PlotMpS = 11
    };
    /* Longest file name the readers hand to the library, bytes. */
    static constexpr int kMaxNameBytes = 1023;
    /* Shapefile layers the window loads and draws. */
    static constexpr int kMapLayers = 12;
    /* Waypoints a GPX file gives at most. */
    static constexpr int kMaxWaypoints = 99;
    /* File names of one read beyond these are ignored. */
    static constexpr int kMaxFiles = 256;

    FormPlot(ICall *call, QWidget *parent = nullptr);
    ~FormPlot() override;

    /* ---- life cycle and updates (state of the window) ---- */
    /* A command drawn once: while one lives, Refresh only marks the picture;
     * when the outermost ends, the layout that the command's shown and
     * hidden controls ask for is settled (the display may change its size)
     * and the picture is drawn once. The series are dropped once as it
     * begins, so the ranges fitted within and the picture share them
     * (UpdatePlot within does not drop them again: no command changes the
     * data after it began). */
    class RedrawOnce
    {
    public:
        explicit RedrawOnce(FormPlot *window);
        ~RedrawOnce();
        RedrawOnce(const RedrawOnce &) = delete;
        RedrawOnce &operator=(const RedrawOnce &) = delete;

    private:
        FormPlot *window;
    };
    void Refresh();
    void UpdatePlot();
    void UpdateDisp();
    void UpdateType(int type);
    void UpdateTime();
    void UpdateEnable();
    void UpdateOrigin();
    /* A straight line in time through each ECEF axis of slot 1's valid
     * solutions: position at the first of them (t0), and velocity. false
     * when there is none or a fit is singular. */
    bool FitPos(double *pos, double *vel, epochtime_t &t0);
    void UpdateSize();
    void UpdateColor();
    void UpdateSatMask();
    void ReadSatSelection();
    void SetRange(int all, double range);
    void SetCentX(double c);
    void SetScaleX(double s);
    void ReleaseObsData();
    /* Index of the shown solution slot: 0 (slot 1) when BtnSol1 is checked
     * or BtnSol2 is not, else 1. */
    int ShownSlot() const;
    /* The window title set on show: tool name, version and build date. */
    static QString DefaultTitle();

    /* ---- live input ---- */
    void StartRealTime();
    void Disconnect();
    void ConnectPath(const QString &path, int ch);
    /* The status written into a live solution for a board position type. */
    static int QualityOfPosType(int posType);

    /* ---- options ---- */
    void LoadOpt();
    void SaveOpt();
    /* The stream path with any password of its user part left out. */
    static QString PathWithoutPassword(const QString &path);

    /* ---- fitting ---- */
    void FitRange(int all);
    void FitTime();

    /* ---- solution series and statistics ---- */
    SolSeries SolToPos(solbuffer_t *buf, int index, int qflag, int type);
    void SolToXyz(epochtime_t time, const double *rr, int type, double *xyz) const;
    SolSeries SolToNsat(solbuffer_t *buf, int index, int qflag);
    static void CalcStats(const double *x, int n, double ref, double &ave, double &std,
                          double &rms);
    /* Seven texts (an empty list empties every label). */
    void ShowLegend(const QStringList &msgs);

    /* ---- plots of solutions ---- */
    void DrawTrk(QPainter &c, int level);
    void DrawTrkImage(QPainter &c, int level);
    void DrawTrkPath(QPainter &c, int level);
    void DrawTrkPnt(QPainter &c, const SolSeries &sol, int level, int style);
    void DrawTrkError(QPainter &c, const SolSeries &sol, int style);
    void DrawTrkArrow(QPainter &c, const SolSeries &sol);
    void DrawTrkPos(QPainter &c, const double *rr, int type, int siz, const QColor &color,
                    const QString &label);
    void DrawTrkStat(QPainter &c, const SolSeries &sol, const QString &header, int n);
    void DrawTrkVel(QPainter &c, const SolSeries &vel);
    void DrawSol(QPainter &c, int level, int type);
    void DrawSolPnt(QPainter &c, const SolSeries &sol, int level, int style);
    void DrawSolStat(QPainter &c, const SolSeries &sol, const QString &unit, int n);
    void DrawNsat(QPainter &c, int level);
    /* The series as polylines broken where neighbouring x values are more
     * than 300 apart (five minutes on a time axis). */
    void DrawPolylineSplit(PlotCanvas *canvas, QPainter &c, const double *x, const double *y, int n,
                           const QColor &color, int style);
    /* The scale-bar text of a tick step in metres ("50 cm", "2 km"). */
    static QString ScaleBarText(double step);
    /* The velocity text of a speed in m/s ("36 km/h"). */
    static QString SpeedText(double speed);

    /* ---- plots of observations (the observation side) ---- */
    void DrawRes(QPainter &c, int level);
    void DrawObs(QPainter &c, int level);
    void DrawObsEphem(QPainter &c, const double *rows);
    void DrawObsSlip(QPainter &c, const double *rows);
    void DrawSky(QPainter &c, int level);
    void DrawSkyImage(QPainter &c, int level);
    void DrawDop(QPainter &c, int level);
    void DrawSnr(QPainter &c, int level);
    void DrawSnrE(QPainter &c, int level);
    void DrawSnrS(QPainter &c, int level);
    /* Colour of an observation record (black: not drawn): by its carrier
     * phases, by the signal strength of the filtered slot, by system for a
     * predicted visibility; MColor[0] (or black with HideLowSat) below the
     * elevation masks. */
    QColor ObsColor(const satobs_t &obs, double az, double el) const;
    /* The signal-strength scale (dB-Hz): MColor[7] below 25, MColor[5] up to
     * 27.5, a blend through MColor[4..2] to MColor[1] at 47.5 and above. */
    QColor SnrLevelColor(double snr) const;
    /* Multipath (m) from MColor[1] at -0.6 m through MColor[2..4] to
     * MColor[5] at 0.6 m. */
    QColor MultipathColor(double mp) const;
    /* The observation-type filter of the current plot ("1", "1C"; empty for
     * "ALL"). */
    QString ObsTypeFilter() const;
    /* The first slot 0..2 whose code text holds the filter, else -1. */
    static int ObsFilterSlot(const satobs_t &obs, const QString &filter);
    /* 1 when the record shows a slip: with ShowSlip 2 a loss-of-lock flag
     * of a matching slot, else a change of more than 0.1 m of the
     * geometry-free phase (gfPrev: last value per satellite index). */
    int GeometryFreeSlip(const satobs_t &obs, const QString &filter, double *gfPrev) const;
    /* 1 when a direction lies below ElMask or, with ElMaskP, below the
     * elevation mask of its azimuth. */
    bool BelowElMask(double az, double el) const;
    /* The time axis of ObsCanvas: time labels under it, y labels by
     * labelPosY, the y range bottom..top with tick step tickY (0: automatic),
     * and with Fix Horiz the view following the cursor epoch. */
    void SetObsAxis(int labelPosY, double bottom, double top, double tickY);
    /* Sky plot point of a direction: zenith at the origin, the horizon on
     * the circle of radius r, north up, east right. */
    static void SkyProject(double r, double az, double el, double &x, double &y);
    /* The horizon radius of the sky plot in data units. */
    double SkyRadius() const;
    /* A line of the sky plot's table of the cursor epoch; empty when no
     * slot matches the filter. */
    static QString SkyTableLine(const satobs_t &obs, const QString &filter);

    /* ---- files ---- */
    void TimeSpan(epochtime_t *ts, epochtime_t *te, double *tint);
    void BeginBusy();
    void EndBusy();
    static int IsObsFileName(const QString &name);
    /* The file type letter of a RINEX file's version line ('O' also for a
     * Hatanaka-compressed file, which sets *compact), read through gzip
     * compression; 0 when the first lines hold none. */
    static char RinexFileType(const QString &path, bool *compact = nullptr);
    void ReadSol(const QStringList &files, int sel);
    void ReadSolStat(const QStringList &files, int sel);
    void Reload();
    void ReadObs(const QStringList &files);
    /* The reading loop of ReadObs: observation files and their companion
     * navigation files into the given records; the number of epochs, 0
     * when no observation was read, -1 on a memory error. */
    int ReadObsRnx(const QStringList &files, obs_t *obs, navdata_t *nav, station_t *sta);
    /* Navigation files beside an observation file that exist: "x.nav",
     * "x.gnav", ... for "x.obs"; the last letter of a RINEX 2 name turned
     * into N, G, H, Q, L, P; each in the file's own case, else the other. */
    static QStringList CompanionNavFiles(const QString &obsPath);
    /* The daily broadcast file "BRDCdddf.yyN" of the folder of a RINEX 2
     * observation name, in any case, or empty when none exists. */
    static QString BroadcastNavFile(const QString &obsPath);
    void ReadNav(const QStringList &files);
    void GenVisData();
    /* Rebuilds EpochFirst, Az and El (nobs: a bound of the epochs). */
    void UpdateObs(int nobs);
    /* Rebuilds Mp: code-minus-carrier of each slot, centred per arc. */
    void UpdateMp();
    /* The receiver position (ECEF, m) that azimuths and elevations are
     * seen from, by RcvPos: 1 the user position, 2 the observation
     * header's, 0 the header's or else slot 1's first solution. 0 when
     * there is none. */
    int ObsReceiverPos(double *rr) const;
    void ReadElMaskData(const QString &file);
    void UpdateSatList();
    void UpdateObsType();
    void ReadMapData(const QString &file);
    void ReadMapTag(const QString &file);
    void ReadSkyData(const QString &file);
    void ReadSkyTag(const QString &tagfile);
    /* Re-projects the sky image into the square SkyImageWork. */
    void WarpSkyImage();
    void LoadShapeLayers(const QStringList &files);
    void LoadWaypointGpx(const QString &file);
    void WriteWaypointGpx(const QString &file);
    /* ECEF position (m) of a station from a SINEX or "lat lon height name"
     * file: 1 when found, else 0 with pos untouched. */
    int LookupStationPos(const QString &file, const QString &name, double *pos);

    /* ---- saved tables ---- */
    void SaveDop(const QString &file);
    void SaveSnrMp(const QString &file);
    void SaveElMask(const QString &file);

    /* ---- status line and read-out ---- */
    /* Shows the text on the message line; the part [keepFrom, keepFrom +
     * keepLength) (a position) stays whole when the line is short of room. */
    void ShowMessageText(const QString &text, int keepFrom = 0, int keepLength = 0);
    static QString ColorRgbText(const QColor &c);
    /* A DOP with one decimal; "-" when it could not be computed (0). */
    static QString DopText(double dop);
    QString FormatTime(epochtime_t t, int n) const;
    double TimeToAxis(epochtime_t t) const;
    /* GPS time of an axis value (the inverse of TimeToAxis). */
    epochtime_t AxisToTime(double x) const;
    QString FormatLatLon(const double *pos, int n) const;
    void UpdateInfo();
    void UpdateInfoObs();
    void UpdateInfoSol();
    void UpdateTimeObs();
    void UpdateTimeSol();
    void UpdatePoint(int x, int y);
    int SearchPos(int x, int y);
    void UpdatePlotType();

    /* ---- residual, DOP, signal-strength and multipath plots ---- */
    /* Mark-colour index of a status record's byte: 0 not valid, else by its
     * fix state 2 (0, 1), 1 (2, 3) or 6 (4 and above). */
    static int ResStatusClass(int flags);
    /* "AVE=..m STD=..m RMS=..m" of n values given by their sum and sum of
     * squares (zeros where a figure cannot be formed). */
    static QString ResStatText(double sum, double sumsq, int n);
    /* Colour of a satellite's system: GPS MColor[1], GLONASS [2], Galileo
     * [3], QZSS [4], BeiDou [5], SBAS [6], any other [0]. */
    QColor SatSystemColor(int sat) const;
    /* The DOP statistics table (means, counts and the histogram of the
     * satellite counts) in the top-right corner of the DOP plot. */
    void DrawDopStat(QPainter &c, const double *dops, const int *ns, int n);
    /* Whether record k counts in a DOP: its satellite not excluded (and,
     * with selectedOnly, chosen in SatList), not below the elevation mask
     * (a record without a direction has elevation 0). */
    bool DopUsable(int k, bool selectedOnly) const;
    /* The satellites used for DOP at records from..to-1: their azimuth and
     * elevation pairs (rad) appended to azel; their number. */
    int DopSatellites(int from, int to, std::vector<double> &azel, bool selectedOnly = true) const;

    /* ---- drawing ---- */
    QPixmap PlotPixmap;
    PlotCanvas *TrackCanvas = nullptr;
    PlotCanvas *PanelCanvas[3] = { nullptr, nullptr, nullptr };
    PlotCanvas *ObsCanvas = nullptr;
    PlotCanvas *SkyCanvas = nullptr;
    PlotCanvas *ElevCanvas[2] = { nullptr, nullptr };
    int PlotType = 0;
    int RedrawPending = 0;
    /* Commands open (RedrawOnce) and whether they keep the series. */
    int RedrawHold = 0;
    bool SeriesKept = false;
    /* Pictures drawn by UpdateDisp. */
    int DrawCount = 0;
    int Drag = 0;
    int LastDispSize[2] = { 0, 0 };
    int Message2Mode = 0;
    QTimer Timer;
    QElapsedTimer RedrawClock;

    /* ---- solutions (slot 1 is index 0) ---- */
    QStringList SolFiles[2];
    solbuffer_t SolSlots[2];
    solstatbuffer_t StatSlots[2];
    int SolCursor[2] = { 0, 0 };
    int Week = 0;
    epochtime_t OriginEpoch = { 0, 0.0 };
    double OriginPos[3] = { 0, 0, 0 };
    double OriginVel[3] = { 0, 0, 0 };

    /* ---- observations and navigation data ---- */
    QStringList ObsFiles, NavFiles;
    obs_t Obs;
    navdata_t Nav;
    station_t Sta;
    int ObsEpochs = 0;
    int *EpochFirst = nullptr;
    int ObsCursor = 0;
    double *Az = nullptr, *El = nullptr;
    double *Mp[3] = { nullptr, nullptr, nullptr };
    int SimulatedObs = 0;
    double ElMaskData[361];

    /* ---- satellite selection ---- */
    int SatMask[MAXSAT];
    int SatSel[MAXSAT];

    /* ---- maps, images and waypoints ---- */
    QImage MapImage;
    QString MapImageFile;
    int MapSize[2] = { 0, 0 };
    double MapScaleX = 0.1, MapScaleY = 0.1;
    int MapScaleEq = 0;
    double MapLat = 0.0, MapLon = 0.0;
    QImage SkyImage, SkyImageWork;
    QString SkyImageFile;
    int SkySize[2] = { 0, 0 };
    double SkyCent[2] = { 0, 0 }, SkyScale = 240.0, SkyImageScale = 240.0;
    double SkyAngles[3] = { 0, 0, 0 }, SkyDest[10] = { 0 }, SkyDestCorr = 0.0;
    int SkyElMask = 1, SkyResample = 0, SkyFlip = 0, SkyBinarize = 0;
    double SkyBinThres[2] = { 0.3, 0.1 };
    gisdata_t Gis;
    tledata_t TLEData;
    QString WayPointName[99];
    double WayPointPos[99][3];
    int WayPointCount = 0;
    int WayPointSel = -1;

    /* ---- time window of the readers ---- */
    int WinEnable[3] = { 0, 0, 0 };
    epochtime_t WinStart, WinEnd;
    double WinInterval = 0.0;

    /* ---- mouse ---- */
    int DragPointer[2] = { -1, -1 };
    double DragStart[2] = { 0, 0 }, DragCent[2] = { 0, 0 }, DragScale[2] = { 0, 0 };
    double FixHorizOffset = 0.0, DragFixHorizOffset = 0.0;

    /* ---- live input ---- */
    int RealTimeActive = 0;
    datastream_t Streams[4];
    int NewData = 0;
    ICall *MainCall = nullptr;

    /* ---- options ---- */
    QString IniFile;
    QFont Font;
    QString RnxOpts;
    int TimeLabel = 1, LatLonFmt = 0, AutoScale = 1, ShowStats = 0, ShowLabel = 1;
    int ShowGLabel = 1, ShowCompass = 0, ShowScale = 1, ShowArrow = 0, ShowSlip = 0;
    int ShowHalfC = 0, ShowErr = 0, ShowEph = 0, PlotStyle = 0, MarkSize = 2, NavSys = 1;
    int AnimCycle = 10, RefCycle = 100, HideLowSat = 0, ElMaskP = 0, RtBuffSize = 10800;
    int RtStream[2] = { 0, 0 }, RtFormat[2] = { 0, 0 };
    int RtTimeForm = 0, RtDegForm = 0, RtTimeOutTime = 0, RtReConnTime = 10000;
    int Origin = 2, RcvPos = 0;
    double ElMask = 0.0, MaxDop = 30.0, MaxMP = 10.0, YRange = 5.0;
    double OOPos[3] = { 0, 0, 0 };
    QString ExSats, RtFieldSep, QcCmd, TLEFile, TLESatFile;
    QString StaFile; /* station position file of the origin choice 6 */
    QColor MColor[16], MapColor[12], ChartColor[4];
    QString StrCmds[2][2], StrPaths[2][3], StrHistory[10], StrMntpHist[10];
    int StrCmdEna[2][2] = { { 0, 0 }, { 0, 0 } };
    int TraceLevel = 2;

public slots:
    void setSol(sol_t *sol, int type);
    void on_comboBox_ptl_currentIndexChanged(int index);
    void TimerTimer();
    void Clear();
    void TimeScrollChange();

    void MenuOpenSol1Click();
    void MenuOpenSol2Click();
    void MenuOpenMapImageClick();
    void MenuOpenShapeClick();
    void MenuOpenObsClick();
    void MenuOpenNavClick();
    void MenuOpenElevMaskClick();
    void MenuConnectClick();
    void MenuDisconnectClick();
    void MenuPortClick();
    void MenuReloadClick();
    void MenuClearClick();
    void MenuQuitClick();
    void MenuTimeClick();
    void MenuMapImgClick();
    void MenuWaypointClick();
    void MenuSrcSolClick();
    void MenuSrcObsClick();
    void MenuQcObsClick();
    void MenuCopyClick();
    void MenuOptionsClick();
    void MenuToolBarClick();
    void MenuStatusBarClick();
    void MenuMonitor1Click();
    void MenuMonitor2Click();
    void MenuCenterOriClick();
    void MenuFitHorizClick();
    void MenuFitVertClick();
    void MenuShowTrackClick();
    void MenuFixHorizClick();
    void MenuFixVertClick();
    void MenuShowMapClick();
    void MenuShowImgClick();
    void MenuAnimStartClick();
    void MenuAnimStopClick();
    void MenuAboutClick();
    void BtnConnectClick();
    void BtnSol1Click();
    void BtnSol2Click();
    void BtnSol12Click();
    void BtnSol1DblClick();
    void BtnSol2DblClick();
    void BtnOn1Click();
    void BtnOn2Click();
    void BtnOn3Click();
    void BtnRangeListClick();
    void BtnAnimateClick();
    void PlotTypeSChange();
    void QFlagChange();
    void ObsTypeChange();
    void DopTypeChange();
    void SatListChange();
    void RangeListClick();
    void MenuFileSelClick();
    void MenuSaveDopClick();
    void MenuSaveImageClick();
    void MenuGEClick();
    void MenuVisAnaClick();
    void MenuFixCentClick();
    void MenuGMClick();
    void MenuSaveSnrMpClick();
    void MenuOpenSkyImageClick();
    void MenuSkyImgClick();
    void MenuShowSkyplotClick();
    void MenuPlotGEClick();
    void MenuPlotGMClick();
    void MenuPlotGEGMClick();
    void MenuMaxClick();
    void MenuSaveElMaskClick();
    void MenuMapLayerClick();
    void BtnMessage2Click();
    void MenuOpenWaypointClick();
    void MenuSaveWaypointClick();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    /* ---- event handlers by their trace names (public for the tests) ---- */
    void FormShow();
    /* The end of a show: real-time mode and the log commands of the chosen
     * log (queued behind the show itself). */
    void FormShowLogs();
    void FormClose();
    void DispMouseDown(int x, int y, Qt::MouseButtons buttons);
    void DispMouseMove(int x, int y);
    void DispMouseUp();
    void DispDblClick(Qt::MouseButton button);
    void DispMouseLeave();
    void MouseWheel(int x, int y, int delta);
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void FormResize();
    void DropFiles(const QStringList &files);
    /* The warning of a drop refused in real-time mode. */
    QString LiveDropWarning() const;
    /* The word that an empty plot shows: how files reach it, and in
     * real-time mode what it waits for. Empty while data are loaded. */
    QString DropHintText() const;
    /* DropHintText centred over the picture. */
    void DrawDropHint(QPainter &c);

    /* Series kept between redraws; dropped on any change of the data, the
     * origin, the options or the plot type (UpdatePlot, the readers and the
     * start of a command drawn once). */
    void DropSeriesCache();
    /* The whole-buffer position series of a slot, kind and quality filter,
     * built once per data state. */
    const SolSeries &CachedPos(int slot, int qflag, int kind);
    const SolSeries &CachedNsat(int slot, int qflag);

private:
    void MouseDownTrk(int x, int y, int b);
    void MouseDownSol(int x, int y, int b);
    void MouseDownObs(int x, int y, int b);
    void MouseMoveTrk(int x, int y, double dx, double dy, double fx, double fy);
    void MouseMoveSol(int x, int y, double dx, double dy, double fx, double fy);
    void MouseMoveObs(int x, int y, double dx, double dy, double fx, double fy);
    /* A press within 5 pixels of the time cursor's handle (time t on the
     * top edge of g) starts dragging the cursor: true. */
    bool GrabTimeCursor(PlotCanvas *g, epochtime_t t, int x, int y);
    /* Axes of the checked time panels; only the bottom one has time labels. */
    void DrawTimePanelAxes(QPainter &c);
    /* Axes of one of the stacked panels: as PlotCanvas::DrawAxes, but the
     * tick labels of the y axis stay within the panel's rows. */
    void DrawPanelAxes(QPainter &c, PlotCanvas *g, int titles, int labels);
    /* Moves the three time panels so that x stands at the fixed cursor. */
    void FixPanelsAt(double x);
    /* After new observations: title, plot type, time axis, selectors and
     * a redraw (ends the busy state). */
    void ShowNewObs(const QString &title);
    /* The sky plot point and colour of record i; false when the record is
     * not drawn (excluded, unselected, below the horizon, black). */
    bool SkyTrackPoint(int i, double r, QColor &color, double &x, double &y) const;
    /* The sky image and grid under both sky plots. */
    void DrawSkyBase(QPainter &c);
    /* The cursor epoch's dot, ring and id on a sky plot. */
    void DrawSkyCursorMark(QPainter &c, double x, double y, const QColor &color, int sat);
    /* Before a live solution: turns a growing slot 1 into a ring with room
     * for all its solutions and RtBuffSize live ones after them; beyond that
     * the oldest give way. */
    void MakeLiveRing();
    /* Hands names to the library: false (and a message) when a name is too
     * long; at most kMaxFiles names. */
    bool FileNames(const QStringList &files, QList<QByteArray> &names);
    /* The text of a failed write (for the status line). */
    void ReportWriteError(const QString &file);
    /* The name chosen in the open-file or save dialog, with native
     * separators; empty when the dialog was cancelled. */
    QString AskOpenName(const QString &title, const QString &dir, const QString &filter);
    QString AskSaveName(const QString &title, const QString &filter);
    /* Moves the window to the first screen's free area, over all of it or
     * its left half. */
    void PlaceOnScreen(bool leftHalf);
    /* The status line's slot tag: "[R]" in real-time mode, else "[1]" or "[2]". */
    QString SlotTag(int sel) const;
    /* The legend of the observation plots other than DOP. */
    QStringList ObsLegend() const;
    void WriteTable(const QString &file, const QByteArray &out);
    /* The time column of the saved tables: heading and width by TimeLabel,
     * and the time text (week and seconds of week in towWidth, or a
     * calendar time with one decimal). */
    struct TimeColumn {
        QString heading;
        int width;
    };
    TimeColumn TableTimeColumn() const;
    QString TableTimeText(epochtime_t t, int towWidth) const;

    struct CacheEntry {
        int slot, qflag, kind;
        std::shared_ptr<SolSeries> series;
    };
    QList<CacheEntry> SeriesCache;
    bool LogsPending = false;
};

#endif
