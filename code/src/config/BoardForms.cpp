/*
 * The board maintenance windows in the main window.
 */
#include "config/BoardForms.h"

#include "config/DialogUpdate.h"
#include "config/FormConfig.h"
#include "config/FormFtp.h"
#include "config/FormInertialNav.h"
#include "config/FormTools.h"
#include "config/FormTroubleshoot.h"
#include "config/zkoffset.h"
#include "connect/FormConnect.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/MainWindow.h"
#include "shell/UserPrompt.h"
#include "shell/ViewLogCommands.h"
#include "shell/WindowFit.h"

#include <QAction>
#include <QScreen>
#include <QTcpSocket>

namespace
{

// Decoded logs the windows take.
constexpr int kLogRangeCmp = 140;
constexpr int kLogDumpPacket = 4000;
constexpr int kLogZkStatus = 30003;
constexpr int kCrcBytes = 4;

/* A window larger than the screen it opens on is made to fit it and moved
 * onto it: no part of a form may lie beyond the screen's edge. */
void fitToScreen(QWidget *w)
{
    const QScreen *screen = w->screen();
    // A window never given a size gets its size hint, which Qt itself keeps
    // within the screen.
    if (screen == nullptr || !w->testAttribute(Qt::WA_Resized)) return;
    keepOnScreen(w);
}

} // namespace

BoardForms::BoardForms(MainWindow *window) : QObject(window), m_window(window)
{
    m_zkoffset = new zkoffset(window);
    m_zkoffset->hide();
    m_config = new FormConfig(window);
    m_config->hide();
    m_ins = new FormInertialNav(window);
    m_ins->hide();
    m_tools = new FormTools(window);
    m_tools->hide();
    m_troubleshoot = new FormTroubleshoot(window, window);
    m_troubleshoot->hide();
    m_ftp = new FormFtp(window);
    m_ftp->hide();
}

QWidget *BoardForms::window(int actionId) const
{
    switch (actionId) {
    case ActZkOffset: return m_zkoffset;
    case ActBoard: return m_config;
    case ActIns: return m_ins;
    case ActTools: return m_tools;
    case ActFtp: return m_ftp;
    case ActTroubleshoot: return m_troubleshoot;
    default: return nullptr;
    }
}

void BoardForms::wire()
{
    for (int id : { ActZkOffset, ActBoard, ActIns, ActTools, ActFtp }) {
        QAction *act = m_window->action(id);
        if (act == nullptr) continue;
        act->setEnabled(true);
        QWidget *form = window(id);
        connect(act, &QAction::triggered, form, [form](bool on) {
            if (on) fitToScreen(form);
            form->setVisible(on);
        });
    }
    if (QAction *act = m_window->action(ActTroubleshoot)) {
        act->setEnabled(true);
        // The action only opens the window; while it is open the action does
        // nothing (its own close button closes it).
        connect(act, &QAction::triggered, m_troubleshoot, [this] {
            if (!m_troubleshoot->isHidden()) return;
            fitToScreen(m_troubleshoot);
            m_troubleshoot->show();
        });
    }
    if (QAction *act = m_window->action(ActFirmwareUpdate)) act->setEnabled(true);

    FormConnect *table = m_window->formConnect();
    table->addCommandSource(m_config);
    table->addCommandSource(m_ins);

    LogRouter &router = m_window->logRouter();
    router.setViewWidget(ViewBoardConfig, m_config);
    router.addRoute(kLogDumpPacket, ViewBoardConfig, [this] {
        const rawdecoder_t &raw = ReceiverServer->raw[0];
        const int length = raw.frame_len + kCrcBytes;
        if (raw.frame_len <= 0 || length > MAXRAWLEN) return;
        m_config->putFrame(QByteArray(reinterpret_cast<const char *>(raw.frame), length));
    });
    router.setViewWidget(ViewTroubleshoot, m_troubleshoot);
    router.addRoute(kLogRangeCmp, ViewTroubleshoot, [this] {
        const rawdecoder_t &raw = ReceiverServer->raw[0];
        const int antenna = raw.antenna;
        m_troubleshoot->updateRangeCmp(antenna,
                                       antenna == 0 ? &raw.obs : &ReceiverServer->raw[1].obs);
    });
}

void BoardForms::onReceiveData(const QByteArray &data)
{
    if (m_update && AppContext::instance()->updating.load()) m_update->onPutData(data);
    if (m_config->isVisible()) m_config->putData(data);
}

void BoardForms::onSolSta(int id, const sol_t &sol)
{
    if (id == kLogZkStatus) m_config->onStatus(sol);
}

void BoardForms::runUpdate(int delayMs)
{
    AppContext *context = AppContext::instance();
    FormConnect *table = m_window->formConnect();
    auto *dialog = new DialogUpdate(m_window);
    m_update = dialog;
    dialog->setDelay(delayMs);
    table->setConnect(dialog);
    // A TCP client's socket tells when the board went away.
    if (auto *socket =
            qobject_cast<QAbstractSocket *>(table->connectionWorker(context->selectedConn.load())))
        connect(socket, &QAbstractSocket::disconnected, dialog, &DialogUpdate::onLinkLost,
                Qt::QueuedConnection);
    if (m_prepare) m_prepare(dialog);
    context->updating.store(true);
    fitToScreen(dialog);
    UserPrompt::current()->runDialog(dialog);
    context->updating.store(false);
    dialog->disconnect();
    delete dialog;
    m_window->uncheckAction(ActFirmwareUpdate);
}
