/*
 * Main window: construction, forms, docks, actions and menus, the data
 * routing and parse loop, close and destruction.
 */
#include "shell/MainWindow.h"
#include "shell/MessageStatusBar.h"

#include "config/BoardForms.h"
#include "connect/DialogRTCM.h"
#include "connect/FormCommandsList.h"
#include "connect/FormConnect.h"
#include "connect/FormConsole.h"
#include "connect/FormOptions.h"
#include "connect/ThreadRTCM.h"
#include "plot/FormPlot.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/AppStart.h"
#include "shell/CustDockWidget.h"
#include "shell/DialogAbout.h"
#include "shell/DialogShowMsg.h"
#include "shell/DockViewArea.h"
#include "shell/FormLog.h"
#include "shell/FormMessageConfig.h"
#include "shell/MyWidgetList.h"
#include "shell/UserPrompt.h"
#include "views/FormCNR.h"
#include "views/FormIMU.h"
#include "views/FormPtlParse.h"
#include "views/FormSky.h"
#include "views/FormStatus.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaType>
#include <QMutexLocker>
#include <QPointer>
#include <QScrollBar>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <cstring>

namespace
{

constexpr int kParseTickMs = 10;
constexpr int kQuietSeconds = 10; // views are emptied after this long without a log
constexpr int kSatStatusEntries = MAXSAT;
constexpr int kNoBoardMessageMs = 10000;
/* The maker's web address in the window title (a reserved example name
 * stands until the maker's own is set here). */
const char kMakerWebAddress[] = "www.orvik.example";

// Pause between firmware chunks, by link (ms).
constexpr int kUpdateDelaySerial = 50;
constexpr int kUpdateDelayNet = 1;

// #ZKSTATUSA, the board's status text log; #INSSELFCHECKA and #ZKCHECKA,
// its INS and RTK self-checks.
constexpr int kLogZkStatus = 30003;
constexpr int kLogInsSelfCheck = 30001;
constexpr int kLogRtkCheck = 30002;

const char *const kImage = ":/image/images/";

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    if (objectName().isEmpty()) setObjectName("MainWindow");
    resize(654, 390);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    setUnifiedTitleAndToolBarOnMac(false);
    auto *central = new QWidget(this);
    central->setObjectName("centralWidget");
    setCentralWidget(central);
    auto *menu = new QMenuBar(this);
    menu->setObjectName("menuBar");
    menu->setGeometry(0, 0, 654, 23);
    setMenuBar(menu);
    auto *toolBar = new QToolBar(this);
    toolBar->setObjectName("mainToolBar");
    toolBar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, toolBar);
    auto *status = new MessageStatusBar(this);
    status->setObjectName("statusBar");
    setStatusBar(status);
    setWindowTitle("MainWindow");
    QMetaObject::connectSlotsByName(this);

    setMainWindowPointer(this, this);

    setWindowTitle(tr("ZK_Marlite %1 ~ %2").arg(QString(MARLITE_VERSION), kMakerWebAddress));
    central->hide();

    ReceiverServer = new rcvserver_t();
    m_serverInitialised = rtksvrinit(ReceiverServer) != 0;
    if (m_serverInitialised) {
        m_channelReady[0] = init_raw(&ReceiverServer->raw[0], -1) != 0;
        m_channelReady[1] = init_raw(&ReceiverServer->raw[1], -1) != 0;
    }
    m_receiverReady = m_serverInitialised && m_channelReady[0] && m_channelReady[1];
    if (m_receiverReady) {
        // Secondary-antenna tracking of channel 0 goes to channel 1, where the
        // C/N0 view reads the second antenna.
        oem4_set_partner(&ReceiverServer->raw[0], &ReceiverServer->raw[1]);
    }
    if (!m_receiverReady) {
        // Without its decoder channels the parse loop would feed records that
        // were never set up: build nothing and let the program say so.
        qCritical("receiver server set-up failed");
        return;
    }

    setMinimumSize(1000, 650);
    showMaximized();

    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    setDockNestingEnabled(true);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::NoContextMenu);

    logPrintf(
        0, "MainWindow thread id %llx",
        static_cast<unsigned long long>(reinterpret_cast<quintptr>(QThread::currentThread())));
    logPrintf(0, "vazovo version %s", "2022.04.20.05");
    logString(0, windowTitle());
}

MainWindow::~MainWindow()
{
    secTimer.stop();
    if (parseTimer) {
        parseThread.quit();
        parseThread.wait();
        parseTimer = nullptr;
    }
    if (ReceiverServer) {
        if (m_channelReady[0]) free_raw(&ReceiverServer->raw[0]);
        if (m_channelReady[1]) free_raw(&ReceiverServer->raw[1]);
        // Also after a failed set-up: what it allocated stays attached to the
        // record, which started zero-filled.
        rtksvrdispose(ReceiverServer);
        delete ReceiverServer;
        ReceiverServer = nullptr;
    }
    {
        QMutexLocker lock(&parseMutex);
        parseBuffer.clear();
    }
    // A window that was never closed (a failed start, a test) must not stay
    // published to the log handler.
    if (g_mainWindow.load() == this) clearMainWindowPointer();
    closeLogFile();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (initialised) return;
    createDocks();
    createActions();
    createConnections();
    initialised = true;
    // Once the window is up and the event loop runs.
    QMetaObject::invokeMethod(this, &MainWindow::tellStartProblems, Qt::QueuedConnection);
}

void MainWindow::tellStartProblems()
{
    // One message for everything that went wrong at start; each part also
    // has its own line in the log window.
    QStringList texts;
    const QString notice = takeStartupNotice();
    if (!notice.isEmpty()) {
        logString(2, notice);
        texts << notice;
    }
    const QString logProblem = takeLogFileProblem();
    if (!logProblem.isEmpty()) texts << logProblem;
    const QString recordProblem = m_console ? m_console->recordOpenProblem() : QString();
    if (!recordProblem.isEmpty())
        texts << tr("The console record cannot be written (%1): received bytes are shown but "
                    "not recorded.")
                     .arg(recordProblem);
    if (!texts.isEmpty())
        UserPrompt::current()->warning(this, tr("Warning"), texts.join(QStringLiteral("\n\n")));
}

QString MainWindow::takeLogFileProblem()
{
    if (m_logProblemTold || g_logFileName.isEmpty() || !isFileLogEnabled()) return QString();
    const QString problem = logFileProblem();
    if (problem.isEmpty()) return QString();
    m_logProblemTold = true;
    // Off first, so that the line below is not offered to the broken file.
    if (m_formLog) m_formLog->setSaveToFile(false);
    const QString text =
        tr("The log file %1 cannot be written (%2); \"Save to file\" is switched off.")
            .arg(g_logFileName, problem);
    logString(2, text);
    return text;
}

void MainWindow::checkLogFile()
{
    const QString text = takeLogFileProblem();
    if (!text.isEmpty()) UserPrompt::current()->warning(this, tr("Warning"), text);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The plot sits in a dock: its own close event never comes, so its
    // options are stored here (also on the quit signals, which close the
    // window the same way).
    if (m_formPlot) m_formPlot->FormClose();
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.setValue("MAIN/POS", pos());
    settings.setValue("MAIN/SIZE", size());
    settings.sync();
    if (settings.value("MAIN/TRACE", 1).toInt() < 2) settings.setValue("MAIN/TRACE", 2);
    settings.sync();
    // Every connection ends while the event loop still runs: shut-down
    // commands go out, capture files are closed, worker threads are joined.
    if (m_formConnect) m_formConnect->closeAllConnections();
    clearMainWindowPointer();
    event->accept();
}

/* ---- forms, docks, actions ------------------------------------------- */

void MainWindow::createDocks()
{
    m_formLog = new FormLog(this);
    m_formLog->hide();
    m_formConnect = new FormConnect(this);
    m_formConnect->hide();
    m_messageConfig = new FormMessageConfig(this);
    m_messageConfig->hide();
    m_commandsList = new FormCommandsList(this);
    m_commandsList->hide();
    m_widgetList = new MyWidgetList(this);
    m_widgetList->hide();
    m_options = new FormOptions(this, this);
    m_options->hide();
    m_showMsg = new DialogShowMsg(this);
    m_showMsg->hide();
    // The correction relay keeps running while its window is hidden.
    m_rtcmDialog = new DialogRTCM(this);
    m_rtcmDialog->hide();

    struct DockEntry {
        int id;
        const char *title;
        Qt::DockWidgetAreas areas;
    };
    const DockEntry docks[] = {
        { DockSky, QT_TR_NOOP("Sat Sky"),
          Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::TopDockWidgetArea },
        { DockCnr, QT_TR_NOOP("Sat CNR"),
          Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::TopDockWidgetArea },
        { DockPlot, QT_TR_NOOP("Plot"), Qt::TopDockWidgetArea },
    };
    for (const DockEntry &entry : docks) {
        auto *dock = new CustDockWidget(tr(entry.title), this, nullptr);
        dock->dockId = entry.id;
        dock->setObjectName(QString("dock_%1").arg(entry.id));
        dockMap.insert(entry.id, dock);
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);
        dock->setAllowedAreas(entry.areas);
        addDockWidget(Qt::TopDockWidgetArea, dock);
        dock->hide();
        // A docked view counts as shown while its dock is visible.
        m_router.setViewWidget(entry.id, dock);
    }

    m_console = new FormConsole(this);
    setCentralWidget(m_console);
    m_boardForms = new BoardForms(this);
    createViews();
    createPlot();
}

void MainWindow::setDockView(int dockId, QWidget *view)
{
    auto *area = new DockViewArea(view);
    area->setObjectName(QString("scroll_dock_%1").arg(dockId));
    dockMap.value(dockId)->setWidget(area);
}

void MainWindow::createPlot()
{
    // The plot window takes the position solutions of its three logs, after
    // the other views of the same log.
    m_formPlot = new FormPlot(this, nullptr);
    setDockView(DockPlot, m_formPlot);
    dockMap.value(DockPlot)->onClose = [this] { m_formPlot->FormClose(); };
    connect(this, &MainWindow::sigPlot, m_formPlot, &FormPlot::MenuFitVertClick);
    m_router.addRoute(42, ViewPlot,
                      [this] { m_formPlot->setSol(&ReceiverServer->rtk_slot[0].sol, 42); });
    for (int id : { 1429, 508 })
        m_router.addRoute(id, ViewPlot,
                          [this, id] { m_formPlot->setSol(&ReceiverServer->raw[0].sol, id); });
}

void MainWindow::createViews()
{
    m_formPtlParse = new FormPtlParse(this);
    m_formPtlParse->hide();
    m_formImu = new FormIMU(this, this);
    m_formImu->hide();
    m_router.setViewWidget(ViewImu, m_formImu);
    m_formSky = new FormSky(this);
    setDockView(DockSky, m_formSky);
    // Beside the other docks the sky dock keeps the width of its plot with
    // the texts below it (and a scroll bar): nothing of it is cut at its edge.
    auto *skyArea = static_cast<QScrollArea *>(dockMap.value(DockSky)->widget());
    skyArea->setMinimumWidth(m_formSky->minimumSizeHint().width() +
                             skyArea->verticalScrollBar()->sizeHint().width());
    m_formCnr = new FormCNR(this);
    setDockView(DockCnr, m_formCnr);
    connect(m_formSky, &FormSky::sigSystemFilter, this, &MainWindow::setSystemFilter);
    connect(m_formCnr, &FormCNR::sigSourceChanged, this, &MainWindow::selectCnrSource);
    connect(this, &MainWindow::sigPlotCnr, m_formCnr, &FormCNR::updateChart);

    // What each view takes of the records the decoder filled.
    rtkstate_t *rtk = ReceiverServer->rtk_slot;
    m_router.addRoute(42, ViewSky, [this, rtk] { m_formSky->updateSolInfo(rtk[0].sol); });
    for (int id : { 971, 1335 })
        m_router.addRoute(id, ViewSky, [this, rtk] { m_formSky->updateHeading(rtk[4].sol); });
    m_router.addRoute(1043, ViewSky,
                      [this, rtk] { m_formSky->updateSats(rtk[0].satstat, m_systemFilter); });
    m_router.addRoute(83, ViewCnr, [this] {
        const int interval = m_formCnr->getInterval();
        if (interval > 0 && m_runSeconds % interval == 0) feedCnrView();
    });
    m_router.addRoute(812, ViewImu, [this] {
        const sol_t &sol = ReceiverServer->raw[0].sol;
        m_formImu->addImuData(sol.imu, sol.time);
    });
}

QAction *MainWindow::addAction(int id, const QString &text, const QString &tip, const QString &icon,
                               const QString &iconOn, bool checkable)
{
    QIcon qicon;
    if (iconOn.isEmpty()) {
        qicon = QIcon(kImage + icon);
    } else {
        qicon.addFile(kImage + icon, QSize(), QIcon::Normal, QIcon::Off);
        qicon.addFile(kImage + iconOn, QSize(), QIcon::Normal, QIcon::On);
    }
    auto *act = new QAction(qicon, text, this);
    act->setObjectName(QString("action_%1").arg(id));
    act->setToolTip(tip);
    act->setStatusTip(tip);
    act->setCheckable(checkable);
    actionMap.insert(id, act);
    return act;
}

void MainWindow::createActions()
{
    QMenu *conn = menuBar()->addMenu(tr("Conn"));
    QMenu *view = menuBar()->addMenu(tr("View"));
    QMenu *config = menuBar()->addMenu(tr("Config"));
    QMenu *tool = menuBar()->addMenu(tr("Tool"));
    QMenu *language = menuBar()->addMenu(tr("Language"));
    QMenu *help = menuBar()->addMenu(tr("Help"));
    conn->setObjectName("menuConn");
    view->setObjectName("menuView");
    config->setObjectName("menuConfig");
    tool->setObjectName("menuTool");
    language->setObjectName("menuLanguage");
    help->setObjectName("menuHelp");

    QToolBar *bar = findChild<QToolBar *>("mainToolBar");
    bar->setAllowedAreas(Qt::TopToolBarArea);
    bar->setFloatable(false);
    bar->addSeparator();

    struct ActionEntry {
        int id;
        const char *text;
        const char *tip;
        const char *icon;
        const char *iconOn;
        QMenu *menu;
        int toolBar; // 0 no, 1 yes, 2 yes and a separator after it, 3 only a separator
        bool checkable;
    };
    const ActionEntry entries[] = {
        { ActSet, QT_TR_NOOP("&Set"), QT_TR_NOOP("Conn Setting"), "settings.svg",
          "settings-able.svg", conn, 1, true },
        { ActRtcm, QT_TR_NOOP("&RTCM"), QT_TR_NOOP("RTCM Config"), "rtcm.svg", "rtcm-able.svg",
          conn, 2, true },
        { ActCnr, QT_TR_NOOP("&CNR"), QT_TR_NOOP("CNR"), "cnr.svg", "cnr-able.svg", view, 1, true },
        { ActSky, QT_TR_NOOP("&Sky"), QT_TR_NOOP("SKY"), "sky.svg", "sky-able.svg", view, 1, true },
        { ActPlot, QT_TR_NOOP("&Plot"), QT_TR_NOOP("Plot"), "plot.svg", "plot-able.svg", view, 1,
          true },
        { ActImu, QT_TR_NOOP("&IMU"), QT_TR_NOOP("IMU"), "imu.svg", "imu-able.svg", view, 1, true },
        { ActLog, QT_TR_NOOP("&Log"), QT_TR_NOOP("Log"), "log.svg", "log-able.svg", view, 2, true },
        { ActMessageConfig, QT_TR_NOOP("&Message Config"), QT_TR_NOOP("Message Config"), "log.png",
          nullptr, nullptr, 0, false },
        { ActBoard, QT_TR_NOOP("&Board"), QT_TR_NOOP("Board Config"), "board.svg", "board-able.svg",
          config, 1, true },
        { ActIns, QT_TR_NOOP("&INS"), QT_TR_NOOP("Inertial Navigation"), "ins.svg", "ins-able.svg",
          config, 1, true },
        { ActZkOffset, QT_TR_NOOP("&ZkOffset"), QT_TR_NOOP("ZkOffset"), "zkoffset.svg",
          "zkoffset-able.svg", config, 2, true },
        { ActCommandList, QT_TR_NOOP("&Command List"), QT_TR_NOOP("Command List"), "cmdlist.svg",
          "cmdlist-able.svg", tool, 0, true },
        { ActErrorCode, QT_TR_NOOP("&E CODE"), QT_TR_NOOP("E CODE"), "ecode.svg", "ecode-able.svg",
          tool, 1, true },
        { ActFirmwareUpdate, QT_TR_NOOP("&Firmware Update"), QT_TR_NOOP("Firmware Update"),
          "update.svg", "update-able.svg", tool, 1, true },
        { ActTools, QT_TR_NOOP("&Tools"), QT_TR_NOOP("Tools"), "tools.svg", "tools-able.svg", tool,
          1, true },
        { ActFtp, QT_TR_NOOP("&Ftp"), QT_TR_NOOP("Ftp"), "board.svg", "board-able.svg", nullptr, 0,
          true },
        { ActTroubleshoot, QT_TR_NOOP("&Troubleshoot"), QT_TR_NOOP("Troubleshoot"),
          "troubleshoot.png", nullptr, nullptr, 0, true },
        { ActChinese, QT_TR_NOOP("&Chinese"), QT_TR_NOOP("Chinese"), "cn.svg", nullptr, language, 0,
          false },
        { ActEnglish, QT_TR_NOOP("&English"), QT_TR_NOOP("English"), "en.svg", nullptr, language, 3,
          false },
        { ActAbout, QT_TR_NOOP("&About"), QT_TR_NOOP("About"), "help.svg", nullptr, help, 1, true },
    };
    for (const ActionEntry &entry : entries) {
        QAction *act = addAction(entry.id, tr(entry.text), tr(entry.tip), entry.icon,
                                 entry.iconOn ? QString(entry.iconOn) : QString(), entry.checkable);
        if (entry.menu) entry.menu->addAction(act);
        if (entry.toolBar == 1 || entry.toolBar == 2) bar->addAction(act);
        if (entry.toolBar == 2 || entry.toolBar == 3) bar->addSeparator();
    }

    // The status page sits right in the status bar, left of the run time,
    // where status messages never cover it.
    m_formStatus = new FormStatus(this, this);
    statusBar()->addPermanentWidget(m_formStatus, 0);
    runtimeLabel = new QLabel();
    runtimeLabel->setObjectName("label_runtime");
    statusBar()->addPermanentWidget(runtimeLabel);
}

void MainWindow::createConnections()
{
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<sol_t>("sol_t");
    qRegisterMetaType<obs_t *>("obs_t[]");
    qRegisterMetaType<QMap<QString, quint16>>("QMap<QString, quint16>");

    // Windows that an action shows and hides. A window whose form is not
    // part of this build leaves its action disabled.
    const QMap<int, QWidget *> windows = {
        { ActSet, m_formConnect },      { ActRtcm, m_rtcmDialog },          { ActLog, m_formLog },
        { ActErrorCode, m_widgetList }, { ActCommandList, m_commandsList },
    };
    for (int id : { ActSet, ActZkOffset, ActRtcm, ActLog, ActBoard, ActIns, ActTools, ActFtp,
                    ActCommandList, ActErrorCode }) {
        QAction *act = actionMap.value(id);
        QWidget *target = windows.value(id, nullptr);
        act->setEnabled(target != nullptr);
        if (target) connect(act, &QAction::triggered, target, &QWidget::setVisible);
    }
    // Received bytes and decoded text logs of every connection come here;
    // the views' receiver commands go out to the connections.
    connect(m_formConnect, &FormConnect::sigPushData, this, &MainWindow::onReceiveData);
    connect(m_formConnect, &FormConnect::sigSol, this, &MainWindow::onSolSta);
    m_formConnect->addCommandSource(this);
    m_formConnect->addCommandSource(m_console);
    connect(m_formConnect, &FormConnect::sigUpdateConnlist, m_console,
            &FormConsole::onUpdateConnList);
    connect(m_formConnect, &FormConnect::sigChangeBaud, m_console, &FormConsole::onChangeBaud);

    // The firmware update needs the connection table and the update dialog.
    actionMap.value(ActFirmwareUpdate)->setEnabled(false);
    connect(actionMap.value(ActFirmwareUpdate), &QAction::triggered, this, &MainWindow::onUpdate);

    QAction *about = actionMap.value(ActAbout);
    connect(
        about, &QAction::triggered, about, [this] { onAboutAction(); }, Qt::DirectConnection);
    QAction *cnr = actionMap.value(ActCnr);
    connect(
        cnr, &QAction::triggered, cnr, [this] { toggleCnrView(); }, Qt::DirectConnection);
    QAction *sky = actionMap.value(ActSky);
    connect(
        sky, &QAction::triggered, sky, [this] { toggleSkyView(); }, Qt::DirectConnection);
    QAction *plot = actionMap.value(ActPlot);
    connect(
        plot, &QAction::triggered, plot, [this] { onPlotAction(); }, Qt::DirectConnection);
    QAction *messageConfig = actionMap.value(ActMessageConfig);
    connect(
        messageConfig, &QAction::triggered, messageConfig, [this] { onMessageConfigAction(); },
        Qt::DirectConnection);
    QAction *imu = actionMap.value(ActImu);
    connect(
        imu, &QAction::triggered, imu, [this] { toggleImuView(); }, Qt::DirectConnection);
    QAction *chinese = actionMap.value(ActChinese);
    connect(
        chinese, &QAction::triggered, chinese, [this] { onLanguageAction(0); },
        Qt::DirectConnection);
    QAction *english = actionMap.value(ActEnglish);
    connect(
        english, &QAction::triggered, english, [this] { onLanguageAction(1); },
        Qt::DirectConnection);
    QAction *troubleshoot = actionMap.value(ActTroubleshoot);
    connect(
        troubleshoot, &QAction::triggered, troubleshoot, [this] { onTroubleshootAction(); },
        Qt::DirectConnection);

    // The view docks stay closed until their views are part of the build;
    // the IMU window and the trouble-shooting window likewise.
    for (int id : { ActCnr, ActSky, ActPlot })
        actionMap.value(id)->setEnabled(
            dockMap.value(id == ActCnr   ? DockCnr
                          : id == ActSky ? DockSky
                                         : DockPlot)
                ->widget() != nullptr);
    actionMap.value(ActImu)->setEnabled(m_formImu != nullptr);
    actionMap.value(ActTroubleshoot)->setEnabled(false);

    connect(m_commandsList, &FormCommandsList::sigSetCmd, m_console, &FormConsole::onSetCmd);
    m_boardForms->wire();

    // The correction relay is connection 1 of the console: it takes the
    // console's commands addressed to it and shows what it relays.
    ThreadRTCM *relay = m_rtcmDialog->engine();
    connect(m_console, &FormConsole::sigSendData, relay, &ThreadRTCM::onSend);
    connect(relay, &ThreadRTCM::sigUpdateConnlist_RTCM, m_console,
            &FormConsole::onUpdateConnList_RTCM);
    connect(relay, &ThreadRTCM::sigPushData, m_console, &FormConsole::onPutData);

    connect(&secTimer, &QTimer::timeout, this, &MainWindow::onTimerSec);
    secTimer.start(1000);

    // The parse timer runs only while received bytes wait for it
    // (onReceiveData starts it, an empty tick stops it).
    parseTimer = new QTimer();
    parseTimer->setInterval(kParseTickMs);
    connect(parseTimer, &QTimer::timeout, this, &MainWindow::onTimerParse);
    parseTimer->moveToThread(&parseThread);
    connect(&parseThread, &QThread::finished, parseTimer, &QObject::deleteLater);
    parseThread.start(QThread::HighPriority);
}

/* ---- small window services ------------------------------------------- */

void MainWindow::uncheckAction(int id)
{
    QAction *act = actionMap.value(id, nullptr);
    if (act == nullptr) return;
    const bool blocked = act->blockSignals(true);
    act->setChecked(false);
    act->blockSignals(blocked);
}

void MainWindow::showView(int id)
{
    switch (id) {
    case ActErrorCode:
        if (m_widgetList) {
            m_widgetList->show();
            m_widgetList->raise();
        }
        break;
    case ActCommandList:
        if (m_commandsList) {
            m_commandsList->show();
            m_commandsList->raise();
            const bool blocked = actionMap.value(ActCommandList)->blockSignals(true);
            actionMap.value(ActCommandList)->setChecked(true);
            actionMap.value(ActCommandList)->blockSignals(blocked);
        }
        break;
    case ActOptions:
        if (m_options) {
            m_options->show();
            m_options->raise();
        }
        break;
    default: break;
    }
}

void MainWindow::selectErrorCodeRow(int row)
{
    if (m_widgetList) m_widgetList->selectRow(row);
}

void MainWindow::appendLogLine(QByteArray line)
{
    if (m_formLog) m_formLog->appendLine(line);
}

void MainWindow::showMessage(QString title, QString text)
{
    if (m_showMsg == nullptr) return;
    m_showMsg->setWindowTitle(title);
    m_showMsg->setMessage(text);
    if (!m_showMsg->isVisible()) m_showMsg->show();
    m_showMsg->raise();
}

void MainWindow::onLanguageAction(int language)
{
    UserPrompt *prompt = UserPrompt::current();
    if (language == 0) {
        if (languageId() == 1) {
            saveLanguage(0);
            prompt->information(this, tr("Information"), tr("切换成功，请重启软件."));
        } else {
            prompt->information(this, tr("Information"), tr("当时为中文，不需要切换"));
        }
    } else {
        if (languageId() == 0) {
            saveLanguage(1);
            prompt->information(this, tr("Information"),
                                tr("Switched successfully, please restart the software."));
        } else {
            prompt->information(this, tr("Information"),
                                tr("Currently in English, no need to switch"));
        }
    }
}

void MainWindow::onAboutAction()
{
    DialogAbout dialog;
    UserPrompt::current()->runDialog(&dialog);
    uncheckAction(ActAbout);
}

void MainWindow::onMessageConfigAction()
{
    if (m_messageConfig && m_messageConfig->isHidden()) m_messageConfig->show();
}

void MainWindow::onTroubleshootAction()
{
    // BoardForms shows the trouble-shooting window.
}

QString MainWindow::reservePeer(int type)
{
    if (m_formConnect == nullptr) return tr("No connection %1 is open.").arg(type);
    return m_formConnect->reservePeer(type);
}

void MainWindow::releasePeer(int type)
{
    if (m_formConnect) m_formConnect->releasePeer(type);
}

/* ---- receiver commands of the views ---------------------------------- */

void MainWindow::sendCommand(const QString &command)
{
    emit sigSendData(command.toUtf8(), AppContext::instance()->selectedConn.load());
}

void MainWindow::sendSequence(const QStringList &commands)
{
    // Boards drop commands that come closer than the gap; an empty slot
    // keeps its place in time.
    QPointer<MainWindow> alive(this);
    for (int i = 0; i < commands.size(); ++i) {
        if (i > 0) {
            delayMs(ViewLogCommands::kCommandGapMs);
            if (!alive) return;
        }
        if (!commands.at(i).isEmpty()) sendCommand(commands.at(i));
    }
}

void MainWindow::stopLogs(int group)
{
    // Only the docked views' groups are switched off here.
    if (group != DockCnr && group != DockSky && group != DockPlot) return;
    sendSequence(
        ViewLogCommands::offSlots(group, [this](int view) { return m_router.isVisible(view); }));
}

void MainWindow::selectCnrSource(int src)
{
    // Also the view's source buttons: without a board they say so.
    noteWhenNoBoard();
    sendSequence(ViewLogCommands::cnrSourceCommands(src));
}

void MainWindow::noteWhenNoBoard()
{
    // The views show only the selected connection's data: say so rather
    // than leave an empty view unexplained.
    if (AppContext::instance()->selectedConn.load() >= 0) return;
    statusBar()->showMessage(tr("No board selected: choose one under \"Select CONN\""),
                             kNoBoardMessageMs);
}

void MainWindow::hideAllSatellites()
{
    for (int i = 0; i < kSatStatusEntries; ++i) ReceiverServer->rtk_slot[0].satstat[i].valid = 1;
}

void MainWindow::feedCnrView()
{
    rawdecoder_t *main = &ReceiverServer->raw[0];
    if (main->antenna == 0)
        m_formCnr->updateChart(&main->obs, 0);
    else
        m_formCnr->updateChart(&ReceiverServer->raw[1].obs, ReceiverServer->raw[1].antenna);
}

void MainWindow::toggleCnrView()
{
    CustDockWidget *d = dockMap.value(DockCnr);
    if (!d->isHidden()) {
        QPointer<MainWindow> alive(this);
        stopLogs(DockCnr);
        if (!alive) return;
        d->hide();
        ReceiverServer->raw[0].obs.count = 0;
        m_formCnr->updateChart(&ReceiverServer->raw[0].obs, ReceiverServer->raw[0].antenna);
    } else {
        d->show();
        selectCnrSource(m_formCnr->source());
    }
}

void MainWindow::toggleSkyView()
{
    CustDockWidget *d = dockMap.value(DockSky);
    if (!d->isHidden()) {
        QPointer<MainWindow> alive(this);
        stopLogs(DockSky);
        if (!alive) return;
        d->hide();
        hideAllSatellites();
        m_formSky->updateSats(ReceiverServer->rtk_slot[0].satstat, m_systemFilter);
    } else {
        d->show();
        noteWhenNoBoard();
        sendSequence(ViewLogCommands::onCommands(ViewSky));
    }
}

void MainWindow::onPlotAction()
{
    CustDockWidget *d = dockMap.value(DockPlot);
    if (d->isHidden()) {
        d->show();
    } else {
        QPointer<MainWindow> alive(this);
        stopLogs(DockPlot);
        if (!alive) return;
        d->hide();
        m_formPlot->FormClose();
    }
}

void MainWindow::toggleImuView()
{
    if (m_formImu->isVisible()) {
        // The window switches its log off itself once it is hidden.
        m_formImu->hide();
        return;
    }
    m_formImu->show();
    m_formImu->raise();
    m_formImu->noteLogSwitchedOn();
    noteWhenNoBoard();
    sendSequence(ViewLogCommands::onCommands(ViewImu));
}

void MainWindow::setSystemFilter(int index, bool on)
{
    if (index < 0 || index > 5) return;
    m_systemFilter[index] = on ? 1 : 0;
    if (m_router.isVisible(ViewSky))
        m_formSky->updateSats(ReceiverServer->rtk_slot[0].satstat, m_systemFilter);
    if (m_router.isVisible(ViewCnr)) feedCnrView();
}

/* ---- data routing and parse loop ------------------------------------- */

bool MainWindow::isAnalysisViewVisible() const
{
    return m_router.anyVisible();
}

void MainWindow::onReceiveData(QByteArray data, int type)
{
    if (data.isEmpty()) return;
    if (m_console) m_console->onPutData(data, type);
    if (m_boardForms) m_boardForms->onReceiveData(data);
    if (isAnalysisViewVisible()) {
        {
            QMutexLocker lock(&parseMutex);
            parseBuffer.append(data);
        }
        setParseTimerRunning(true);
    }
}

void MainWindow::setParseTimerRunning(bool on)
{
    if (parseTimer == nullptr || m_parseTimerRunning == on) return;
    m_parseTimerRunning = on;
    // The timer lives in the parse thread: started and stopped there.
    QTimer *timer = parseTimer;
    if (on)
        QMetaObject::invokeMethod(
            timer, [timer] { timer->start(); }, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(
            timer, [timer] { timer->stop(); }, Qt::QueuedConnection);
}

void MainWindow::onTimerParse()
{
    QByteArray bytes;
    {
        QMutexLocker lock(&parseMutex);
        bytes.swap(parseBuffer);
    }
    if (bytes.isEmpty()) {
        // Nothing came since the last tick: rest until bytes come.
        setParseTimerRunning(false);
        return;
    }
    if (ReceiverServer == nullptr) return;
    rawdecoder_t *channel = &ReceiverServer->raw[0];
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n; ++i) {
        const int id = input_oem4(channel, p[i]);
        if (id > 0) {
            lastDecodeTime = utcNow();
            m_router.route(id);
            emit sigLogDecoded(id);
        }
        channel->last_log_id = 0;
    }
}

qint64 MainWindow::utcNow() const
{
    return m_utcClock ? m_utcClock() : QDateTime::currentSecsSinceEpoch();
}

void MainWindow::setUtcClock(std::function<qint64()> clock)
{
    m_utcClock = std::move(clock);
}

void MainWindow::onTimerSec()
{
    flushLogFile();
    checkLogFile();
    ++m_runSeconds;
    if (runtimeLabel) {
        const QString text = QString("RT:%1s").arg(m_runSeconds, 6, 10, QChar('0'));
        // A label of fixed size repaints itself alone each second; the
        // status bar is laid out again only when the count needs more room.
        const int width =
            runtimeLabel->fontMetrics().horizontalAdvance(text) + 2 * runtimeLabel->margin() + 2;
        if (width > runtimeLabel->width() ||
            runtimeLabel->minimumWidth() != runtimeLabel->maximumWidth())
            runtimeLabel->setFixedSize(width, runtimeLabel->sizeHint().height());
        runtimeLabel->setText(text);
    }
    if (lastDecodeTime != 0 && qAbs(utcNow() - lastDecodeTime) > kQuietSeconds) {
        lastDecodeTime = 0;
        if (ReceiverServer) {
            std::memset(&ReceiverServer->rtk_slot[0].sol, 0, sizeof(sol_t));
            std::memset(&ReceiverServer->rtk_slot[4].sol, 0, sizeof(sol_t));
            ReceiverServer->raw[0].obs.count = 0;
            ReceiverServer->raw[1].obs.count = 0;
            hideAllSatellites();
            // Hidden views keep the cleared state and draw it when shown.
            if (m_formSky) {
                m_formSky->updateSolInfo(ReceiverServer->rtk_slot[0].sol);
                m_formSky->updateHeading(ReceiverServer->rtk_slot[4].sol);
                m_formSky->updateSats(ReceiverServer->rtk_slot[0].satstat, m_systemFilter);
            }
            if (m_formCnr) feedCnrView();
        }
        logStringFiltered(0, "clear view data");
    }
}

void MainWindow::onSolSta(int type, int t, sol_t sol)
{
    AppContext *context = AppContext::instance();
    if (type == context->selectedConn.load()) {
        if (t == kLogZkStatus) {
            char board[65] = { 0 };
            std::memcpy(board, sol.texts[2], 64);
            statusBar()->showMessage(tr("BoardNumber %1").arg(QString::fromUtf8(board)));
        }
        if (m_boardForms) m_boardForms->onSolSta(t, sol);
        if (m_formStatus) m_formStatus->onRtkSta(type, t, sol.status, sol.ins_ext_status);
        if (m_formPtlParse && m_formPtlParse->isVisible() && (t == 42 || t == 507 || t == 1465))
            m_formPtlParse->onOEMPtl(sol, t);
    } else if (context->selectedConn.load() == -2 && m_formStatus) {
        m_formStatus->onRtkSta(type, -1, 0, 0);
    }
    // The lamps judge the check logs of every connection: with several
    // boards they show whichever reported last.
    if (m_formStatus && t == kLogInsSelfCheck) m_formStatus->onInsSelcheck(sol);
    if (m_formStatus && t == kLogRtkCheck) m_formStatus->onRtkCheck(sol);
}

void MainWindow::onUpdate()
{
    // An empty list (-2) names no connection either.
    const int selected = selectedBoardOrWarn(this);
    if (selected < 0) {
        uncheckAction(ActFirmwareUpdate);
        return;
    }
    if (m_formConnect == nullptr || !m_formConnect->isConnOpen(selected)) {
        UserPrompt::current()->warning(
            this, tr("Warning"),
            tr("Select port [%1] is closing, please open first").arg(selected));
        uncheckAction(ActFirmwareUpdate);
        return;
    }
    // A serial link needs the longer pause between the image's chunks.
    const int delay = m_formConnect->isSerialConn(selected) ? kUpdateDelaySerial : kUpdateDelayNet;
    runUpdateDialog(delay);
    uncheckAction(ActFirmwareUpdate);
}

void MainWindow::runUpdateDialog(int delay)
{
    // The dialog runs modally with the update flag set; BoardForms wires it
    // to the selected connection and proposes the delay.
    if (m_boardForms) m_boardForms->runUpdate(delay);
}
