/*
 * The program's one top-level window: owner of the receiver server record,
 * of every form, of the three view docks, the menus, the tool bar and the
 * status bar; hub between the connection workers and the views (received
 * bytes, the 10 ms parse loop over the binary-log decoder, the 1 s tick and
 * the views' receiver log commands).
 */
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "shell/ActionIds.h"
#include "shell/AppMetaTypes.h"
#include "shell/ICall.h"
#include "shell/ViewLogCommands.h"

#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <functional>

#include "vazovo/vazovo.h"

class QAction;
class QLabel;
class BoardForms;
class CustDockWidget;
class FormCommandsList;
class FormConsole;
class FormOptions;
class DialogShowMsg;
class DialogRTCM;
class FormConnect;
class FormLog;
class FormMessageConfig;
class FormPlot;
class MyWidgetList;
class FormStatus;
class FormSky;
class FormCNR;
class FormIMU;
class FormPtlParse;

class MainWindow : public QMainWindow, public ICall, public MainActions
{
    Q_OBJECT
    Q_INTERFACES(ICall)
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    /* false when the receiver server or its decoder channels could not be
     * set up; the program then says so and ends. */
    bool receiverReady() const { return m_receiverReady; }

    void uncheckAction(int id) override;
    void showView(int id) override;
    void selectErrorCodeRow(int row) override;
    /* Any thread (called under g_logMutex): hands a line to the log window. */
    void appendLogLine(QByteArray line) override;
    QString reservePeer(int type) override;
    void releasePeer(int type) override;

    void showMessage(QString title, QString text) override;
    void stopLogs(int group) override;

    void toggleSkyView();
    void toggleCnrView();
    void toggleImuView();
    void selectCnrSource(int src);
    void setSystemFilter(int index, bool on);

    QAction *action(int id) const { return actionMap.value(id, nullptr); }
    CustDockWidget *dock(int id) const { return dockMap.value(id, nullptr); }
    FormLog *formLog() const { return m_formLog; }
    FormConnect *formConnect() const { return m_formConnect; }
    MyWidgetList *errorCodeList() const { return m_widgetList; }
    DialogShowMsg *messageWindow() const { return m_showMsg; }
    DialogRTCM *rtcmDialog() const { return m_rtcmDialog; }
    FormMessageConfig *messageConfig() const { return m_messageConfig; }
    FormConsole *console() const { return m_console; }
    FormCommandsList *commandsList() const { return m_commandsList; }
    FormOptions *optionsWindow() const { return m_options; }
    FormStatus *formStatus() const { return m_formStatus; }
    FormSky *formSky() const { return m_formSky; }
    FormCNR *formCnr() const { return m_formCnr; }
    FormIMU *formImu() const { return m_formImu; }
    FormPtlParse *formPtlParse() const { return m_formPtlParse; }
    BoardForms *boardForms() const { return m_boardForms; }
    FormPlot *formPlot() const { return m_formPlot; }
    bool isInitialised() const { return initialised; }
    int runSeconds() const { return m_runSeconds; }
    const int *systemFilter() const { return m_systemFilter; }
    /* True while a view that needs decoded binary logs is visible. */
    bool isAnalysisViewVisible() const;
    /* The parse timer runs only while received bytes wait for it. */
    bool isParseTimerRunning() const { return m_parseTimerRunning; }
    /* The router from decoded log ids to the views; views register on it
     * where they are built. */
    LogRouter &logRouter() { return m_router; }

    /* UTC seconds since 1970 as the 1 s tick sees them; tests replace the
     * clock to pass the 10 s quiet time without waiting. */
    void setUtcClock(std::function<qint64()> clock);

signals:
    void sigSendData(QByteArray str, int type) override;
    /* Every binary log decoded by the parse loop, after it was routed. */
    void sigLogDecoded(int id);
    /* Redraw requests for the C/N0 chart and a vertical fit of the plot, for
     * callers outside the parse loop (which calls the views directly). */
    void sigPlotCnr(obs_t *obs, int flag);
    void sigPlot();

public slots:
    void onTimerSec();
    void onTimerParse();
    void onUpdate();
    void onSolSta(int type, int t, sol_t sol);
    void onReceiveData(QByteArray data, int type);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void tellStartProblems();
    void setParseTimerRunning(bool on);
    void runUpdateDialog(int delay);
    /* Tells the user once when the log file stops taking lines. */
    void checkLogFile();
    /* The first time the log file fails: unticks "Save to file", logs the
     * reason and returns the text for the user; empty otherwise. */
    QString takeLogFileProblem();
    void createDocks();
    /* Puts a view into its dock, scrolled when the dock is smaller. */
    void setDockView(int dockId, QWidget *view);
    void createPlot();
    void createActions();
    void createConnections();
    QAction *addAction(int id, const QString &text, const QString &tip, const QString &icon,
                       const QString &iconOn, bool checkable);
    void sendCommand(const QString &command);
    void sendSequence(const QStringList &commands);
    void hideAllSatellites();
    /* A status-bar note when a view is opened without a selected board. */
    void noteWhenNoBoard();
    void createViews();
    /* The observation set the C/N0 view reads and its source: the rover's
     * main antenna in channel 0, any other antenna in channel 1. */
    void feedCnrView();
    void onPlotAction();
    void onLanguageAction(int language);
    void onAboutAction();
    void onMessageConfigAction();
    void onTroubleshootAction();
    qint64 utcNow() const;

    int m_systemFilter[6] = { 1, 1, 1, 1, 1, 1 };
    QMap<int, QAction *> actionMap;
    QLabel *runtimeLabel = nullptr;
    QTimer secTimer;
    QTimer *parseTimer = nullptr;
    QThread parseThread;
    QMap<int, CustDockWidget *> dockMap;
    LogRouter m_router;
    QMutex parseMutex;

    FormLog *m_formLog = nullptr;
    FormConnect *m_formConnect = nullptr;
    FormMessageConfig *m_messageConfig = nullptr;
    MyWidgetList *m_widgetList = nullptr;
    DialogShowMsg *m_showMsg = nullptr;
    DialogRTCM *m_rtcmDialog = nullptr;
    FormCommandsList *m_commandsList = nullptr;
    FormOptions *m_options = nullptr;
    FormConsole *m_console = nullptr;
    FormStatus *m_formStatus = nullptr;
    FormSky *m_formSky = nullptr;
    FormCNR *m_formCnr = nullptr;
    FormIMU *m_formImu = nullptr;
    FormPtlParse *m_formPtlParse = nullptr;
    BoardForms *m_boardForms = nullptr;
    FormPlot *m_formPlot = nullptr;

    bool initialised = false;
    bool m_logProblemTold = false;
    bool m_parseTimerRunning = false; /* GUI thread's view of the parse timer */
    bool m_receiverReady = false;
    bool m_serverInitialised = false;
    bool m_channelReady[2] = { false, false };
    QByteArray parseBuffer;
    int m_runSeconds = 0;
    qint64 lastDecodeTime = 0;
    std::function<qint64()> m_utcClock;
};

#endif
