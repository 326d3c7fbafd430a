/*
 * The board maintenance windows as the main window holds them: builds the
 * lever-arm calculator, board configuration, INS settings, tools,
 * trouble-shooting and FTP windows once (hidden), ties them to their actions,
 * their command road and their decoded logs, hands them the selected
 * connection's received bytes and status records, and runs the firmware
 * update dialog. The main window calls in at a few places only.
 */
#ifndef BOARDFORMS_H
#define BOARDFORMS_H

#include "config/DialogUpdate.h"
#include "shell/AppMetaTypes.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>

class FormConfig;
class FormConnect;
class FormFtp;
class FormInertialNav;
class FormTools;
class FormTroubleshoot;
class MainWindow;
class QWidget;
class zkoffset;

class BoardForms : public QObject
{
    Q_OBJECT
public:
    /* Builds every window hidden, children of the main window. */
    explicit BoardForms(MainWindow *window);

    /* Actions, command sources and log routes; after the main window's
     * actions and its connection table exist. */
    void wire();

    /* A chunk received on the selected connection: to the update dialog
     * while an update dialog is open, to the configuration form while it is
     * visible. */
    void onReceiveData(const QByteArray &data);
    /* A text-log record of the selected connection. */
    void onSolSta(int id, const sol_t &sol);

    /* Runs the firmware update dialog modally for the selected connection,
     * with the pause between pieces proposed for its kind. */
    void runUpdate(int delayMs);
    /* Called with each update dialog before it runs (tests set its timings). */
    void setUpdatePreparer(std::function<void(DialogUpdate *)> prepare)
    {
        m_prepare = std::move(prepare);
    }

    zkoffset *leverArm() const { return m_zkoffset; }
    FormConfig *boardConfig() const { return m_config; }
    FormInertialNav *insSettings() const { return m_ins; }
    FormTools *tools() const { return m_tools; }
    FormTroubleshoot *troubleshoot() const { return m_troubleshoot; }
    FormFtp *ftp() const { return m_ftp; }
    DialogUpdate *updateDialog() const { return m_update; }
    /* The window an action shows and hides; null for other ids. */
    QWidget *window(int actionId) const;

private:
    MainWindow *m_window;
    zkoffset *m_zkoffset = nullptr;
    FormConfig *m_config = nullptr;
    FormInertialNav *m_ins = nullptr;
    FormTools *m_tools = nullptr;
    FormTroubleshoot *m_troubleshoot = nullptr;
    FormFtp *m_ftp = nullptr;
    QPointer<DialogUpdate> m_update;
    std::function<void(DialogUpdate *)> m_prepare;
};

#endif
