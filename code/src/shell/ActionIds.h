/*
 * How the forms reach the main window without knowing it: the ids of its
 * actions and docks, and the few services a form asks of it (uncheck the
 * form's action when the form hides, show one of the list windows, select
 * a row of the error-code list). The main window registers itself as the
 * MainActions behind these calls for as long as it is open; before and after
 * that every call does nothing.
 */
#ifndef ACTIONIDS_H
#define ACTIONIDS_H

#include <QByteArray>
#include <QString>

/* Keys of the main window's actions (ids 10, 11 and 13 are not used; 20
 * names the options window and 24 the protocol fields page, which have no
 * action). */
enum ActionId {
    ActSet = 0,
    ActFirmwareUpdate = 1,
    ActAbout = 2,
    ActZkOffset = 3,
    ActRtcm = 4,
    ActCnr = 5,
    ActSky = 6,
    ActPlot = 7,
    ActLog = 8,
    ActBoard = 9,
    ActMessageConfig = 12,
    ActIns = 14,
    ActTools = 15,
    ActFtp = 16,
    ActCommandList = 17,
    ActErrorCode = 18,
    ActImu = 19,
    ActOptions = 20,
    ActChinese = 21,
    ActEnglish = 22,
    ActTroubleshoot = 23,
    ActProtocolParse = 24,
};

/* Dock ids, also the groups of the views' receiver log commands. */
enum DockId { DockCnr = 0, DockSky = 1, DockPlot = 2 };

/* The services behind the calls below; implemented by the main window. */
class MainActions
{
public:
    virtual ~MainActions() = default;
    virtual void uncheckAction(int id) = 0;
    virtual void showView(int id) = 0;
    virtual void selectErrorCodeRow(int row) = 0;
    /* Any thread, under the log mutex: one line for the log window. */
    virtual void appendLogLine(QByteArray line) = 0;
    /* Firmware images and parameter files go to exactly one peer: makes the
     * one client (server rows) of connection type the only one that the
     * connection sends to and takes replies from, until releasePeer. Returns
     * "" when that holds, else the reason to tell the user. */
    virtual QString reservePeer(int type) = 0;
    virtual void releasePeer(int type) = 0;
};

/* The main window while it is open, null otherwise; set and cleared
 * together with g_mainWindow (setMainWindowPointer). */
MainActions *mainActions();
void setMainActions(MainActions *actions);

/* Unchecks the action with that id without triggering it. */
void uncheckMainAction(int id);
/* Shows and raises the command list (17), the error-code list (18) or the
 * options window (20); other ids do nothing. */
void showMainView(int id);
/* Selects a row of the error-code list. */
void selectMainErrorCodeRow(int row);
/* reservePeer and releasePeer of the main window; without a main window
 * there is no connection to reserve and the reason says so. */
QString reserveMainPeer(int type);
void releaseMainPeer(int type);

#endif
