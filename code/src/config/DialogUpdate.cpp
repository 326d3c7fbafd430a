/*
 * Firmware update dialog and its exchange with the board.
 */
#include "config/DialogUpdate.h"

#include "config/ParamBurn.h"
#include "config/UpdateProtocol.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/UserPrompt.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTableWidget>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <cstdlib>

namespace
{

// Short pause between the reply that moves the dialog to state 4 and onTimer, and between the last
// written byte and the start of the burn wait; the reply handler returns before either begins.
constexpr int kStartSendMs = 10; // the transmission starts this long after its reply
const char *const kPathKey = "UPDATE/PATH";

// Only the file name counts, case-insensitively: "/x/Firmware_A.dat" is true,
// "/x/firmware/app.dat" is false. A true result puts the dialog in firmware mode (m_firmware 1),
// which follows the board's progress counts; otherwise plain mode follows the written bytes.
bool isFirmwareName(const QString &path)
{
    return QFileInfo(path).fileName().toLower().startsWith("firmware");
}

} // namespace

// State lives in m_state: 0 idle or ended, 2 handshake sent, 3 board reported it is receiving, 4
// transmitting, 5 unzipping, 6 burning. Four QTimers drive it: the single-shot check after the
// handshake, the periodic supervision tick, the single-shot piece timer, and the burn-wait
// countdown.
DialogUpdate::DialogUpdate(QWidget *parent) : QDialog(parent)
{
    setObjectName("DialogUpdate");
    buildWidgets();
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::WindowModal);
    setWindowIcon(QIcon(":/image/images/update-able.svg"));
    setWindowTitle(tr("BoardUpdate"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    resize(800, 400);
    label_3->setText(tr("Notice: COM 921600bps Delay >=50ms, Net Delay >=1ms   Delay(ms): "));

    connect(&m_superviseTimer, &QTimer::timeout, this, &DialogUpdate::onTimerOut);
    // Single-shot: onCheck judges the handshake once, timings.handshakeCheckMs after it was sent.
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, &DialogUpdate::onCheck);
    // The chosen delay passes before every piece, as a wait that keeps
    // handling events would: one piece per timeout, never a burst.
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_sendTimer, &QTimer::timeout, this, &DialogUpdate::sendPiece);
    connect(&m_waitTimer, &QTimer::timeout, this, &DialogUpdate::onWait);

    QSettings settings(iniFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // The remembered path only fills the field: the dialog stays in
    // firmware mode until a file is chosen with "Select".
    lineEdit->setText(settings.value(kPathKey, QString()).toString());
    QMetaObject::connectSlotsByName(this);
}

// Covers a dialog destroyed without endUpdate having run. The reply batch timer is killed and a
// still-reserved connection is released, so it is not left held.
DialogUpdate::~DialogUpdate()
{
    if (m_procTimerId != 0) killTimer(m_procTimerId);
    if (m_peerReserved) releaseMainPeer(m_peer);
}

void DialogUpdate::buildWidgets()
{
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName("verticalLayout");
    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    auto *label = new QLabel(tr("File Path:"), this);
    label->setObjectName("label");
    lineEdit = new QLineEdit(this);
    lineEdit->setObjectName("lineEdit");
    lineEdit->setReadOnly(true);
    pushButton = new QPushButton(tr("Select"), this);
    pushButton->setObjectName("pushButton");
    horizontalLayout->addWidget(label);
    horizontalLayout->addWidget(lineEdit, 1);
    horizontalLayout->addWidget(pushButton);
    verticalLayout->addLayout(horizontalLayout);

    tableWidget = new QTableWidget(this);
    tableWidget->setObjectName("tableWidget");
    tableWidget->setColumnCount(3);
    tableWidget->setHorizontalHeaderLabels(
        { tr("   Program type   "), tr("   Size(bytes)   "), tr("CRC") });
    tableWidget->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->setEnabled(false);
    verticalLayout->addWidget(tableWidget, 1);

    auto *horizontalFrame = new QFrame(this);
    horizontalFrame->setObjectName("horizontalFrame");
    auto *gridLayout = new QGridLayout(horizontalFrame);
    gridLayout->setObjectName("gridLayout");
    auto *label_4 = new QLabel(tr("Transmission:"), horizontalFrame);
    label_4->setObjectName("label_4");
    progressBar = new QProgressBar(horizontalFrame);
    progressBar->setObjectName("progressBar");
    gridLayout->addWidget(label_4, 1, 0);
    gridLayout->addWidget(progressBar, 1, 1);
    verticalLayout->addWidget(horizontalFrame);

    label_2 = new QLabel(tr("Status:"), this);
    label_2->setObjectName("label_2");
    label_2->setStyleSheet("background-color: rgb(255, 255, 127);");
    label_2->setWordWrap(true);
    label_2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    verticalLayout->addWidget(label_2);

    auto *horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label_3 = new QLabel(tr("Delay(ms): "), this);
    label_3->setObjectName("label_3");
    comboBox = new QComboBox(this);
    comboBox->setObjectName("comboBox");
    comboBox->addItems({ "1", "5", "10", "20", "50", "100", "150", "200", "300", "500" });
    comboBox->setCurrentIndex(2);
    pushButton_update = new QPushButton(tr("Update"), this);
    pushButton_update->setObjectName("pushButton_update");
    pushButton_cancel = new QPushButton(tr("Cancel"), this);
    pushButton_cancel->setObjectName("pushButton_cancel");
    pushButton_cancel->setEnabled(false);
    horizontalLayout_2->addWidget(label_3);
    horizontalLayout_2->addWidget(comboBox);
    horizontalLayout_2->addWidget(pushButton_update);
    horizontalLayout_2->addWidget(pushButton_cancel);
    verticalLayout->addLayout(horizontalLayout_2);
}

// Only a delay listed in the combo box is taken: 50 selects index 4. A value not listed, such as
// 7, leaves the current choice (10 by default) in place.
void DialogUpdate::setDelay(int ms)
{
    const int index = comboBox->findText(QString::number(ms));
    if (index >= 0) comboBox->setCurrentIndex(index);
}

// An empty path only clears the field and keeps the current mode. A firmware name also empties the
// version table, since in firmware mode that table is not refilled from a plain-mode exchange.
void DialogUpdate::setPath(const QString &path)
{
    lineEdit->setText(path);
    if (path.isEmpty()) return;
    if (isFirmwareName(path)) {
        m_firmware = 1;
        tableWidget->clearContents();
        tableWidget->setRowCount(0);
    } else {
        m_firmware = 0;
    }
}

QString DialogUpdate::statusText() const
{
    return label_2->text();
}

int DialogUpdate::progress() const
{
    return progressBar->value();
}

void DialogUpdate::setStatusLabel(const QString &text)
{
    label_2->setText(text);
}

/* ---- file choice, close guard ------------------------------------------ */

void DialogUpdate::on_pushButton_clicked()
{
    // The file dialog starts in the folder of the current path, or in the default folder when no
    // path is set. A cancelled dialog returns an empty path and changes nothing.
    const QString start =
        lineEdit->text().isEmpty() ? QString() : QFileInfo(lineEdit->text()).absolutePath();
    const QString path =
        UserPrompt::current()->openFileName(this, "open file", start, "DAT(*.dat);;ALL(*.*)");
    if (path.isEmpty()) return;
    setPath(path);
    progressBar->setValue(0);
}

void DialogUpdate::refuseClose()
{
    UserPrompt::current()->warning(this, tr("Warning"), tr("Upgrade in progress, unable to exit."));
}

void DialogUpdate::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        refuseClose();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape is passed on as usual when no update runs.
void DialogUpdate::keyPressEvent(QKeyEvent *event)
{
    // Escape would reject the dialog: refused like a close while it runs.
    if (event->key() == Qt::Key_Escape && isBusy()) {
        refuseClose();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

/* ---- start and endings ------------------------------------------------- */

void DialogUpdate::setControlsEnabled(bool on)
{
    // Listeners get the connection in use, so they can pause its handling for the run and resume
    // it at the end. The cancel button is always the inverse of the other controls.
    emit sigReconnect(on, m_peer);
    lineEdit->setEnabled(on);
    pushButton->setEnabled(on);
    pushButton_update->setEnabled(on);
    comboBox->setEnabled(on);
    pushButton_cancel->setEnabled(!on);
}

void DialogUpdate::on_pushButton_update_clicked()
{
    if (isBusy()) return;
    UserPrompt *prompt = UserPrompt::current();
    // The path is stored before it is checked, so even a refused attempt is remembered for the
    // next dialog.
    const QString path = lineEdit->text();
    {
        QSettings settings(iniFilePath(), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.setValue(kPathKey, path);
        settings.sync();
    }
    progressBar->setValue(0);
    QFile file(path);
    if (path.isEmpty()) {
        prompt->warning(this, tr("Warning"),
                        tr("Files open failed: no update file is chosen; choose one with "
                           "\"Select\"."));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        prompt->warning(this, tr("Warning"),
                        tr("Files open failed: %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const qint64 size = file.size();
    file.close();
    // The size is checked here and checked again when the transmission starts, because the file
    // may change during the handshake.
    if (size == 0) {
        prompt->warning(this, tr("Warning"), tr("Files size is zero (len=0)"));
        return;
    }
    const int peer = AppContext::instance()->selectedConn.load();
    // The connection is reserved only after the file checks pass, so a refused file never holds
    // it. A non-empty reply is the reason the connection is refused, and it is shown unchanged.
    const QString refused = reserveMainPeer(peer);
    if (!refused.isEmpty()) {
        prompt->warning(this, tr("Warning"), refused);
        return;
    }
    m_peer = peer;
    m_peerReserved = true;
    // Every counter and flag is reset here, because one dialog may run several updates in a row.
    m_fileSize = size;
    m_totalLen = size;
    m_sent = 0;
    m_written = 0;
    m_sendLen = 0;
    m_sameCount = 0;
    m_tick = 0;
    m_dataStarted = false;
    m_allSent = false;
    m_remaining = 0;
    m_burnWaiting = false;
    m_status.clear();
    // Replies of an earlier exchange must not be read as this one's.
    AppContext::instance()->clearReplies();
    // A reply batch still pending from the previous run is dropped with its timer.
    if (m_procTimerId != 0) {
        killTimer(m_procTimerId);
        m_procTimerId = 0;
    }
    setControlsEnabled(false);
    // State 2: handshake sent, waiting for a progress or version reply. If neither moves the state
    // past 2 before the check timer fires, onCheck ends the run with an authentication failure.
    m_state = 2;
    setStatusLabel(QString());
    logPrintf(0, "update %s, %lld bytes, connection %d", qPrintable(path),
              static_cast<long long>(size), peer);
    emit sigSendData(ParamBurn::handshake(), m_peer);
    m_checkTimer.start(m_timings.handshakeCheckMs);
}

QString DialogUpdate::stillWritingNote() const
{
    return tr("The whole file was sent; the board may still be writing its flash: do not power "
              "it off or reboot it before it has finished.");
}

void DialogUpdate::endUpdate(const QString &text, bool success)
{
    // The guard makes the ending run only once. Later callers, such as a link loss after a cancel
    // or a time-out racing a result, do nothing. Every timer is stopped before the status is
    // shown, so no pending tick can overwrite the final text.
    if (m_state == 0) return;
    m_state = 0;
    m_checkTimer.stop();
    m_superviseTimer.stop();
    m_sendTimer.stop();
    m_waitTimer.stop();
    m_burnWaiting = false;
    m_file.close();
    setStatusLabel(text);
    setControlsEnabled(true);
    if (m_peerReserved) {
        m_peerReserved = false;
        releaseMainPeer(m_peer);
    }
    logString(success ? 0 : 1, "update ended: " + text);
    emit sigFinished(success);
}

void DialogUpdate::on_pushButton_cancel_clicked()
{
    if (!isBusy()) return;
    m_sendTimer.stop();
    // The message depends on progress. With no bytes sent the board is unchanged. Otherwise it may
    // hold part of the image, reported as sent of total bytes, e.g. "4096 of 65536".
    if (m_sent == 0) {
        endUpdate(tr("Update cancelled before any data was sent; the board is unchanged."));
        return;
    }
    endUpdate(tr("Update cancelled after %1 of %2 bytes; the board may hold a partial image. "
                 "Run a complete update before rebooting it.")
                  .arg(m_sent)
                  .arg(m_fileSize));
}

void DialogUpdate::onLinkLost()
{
    if (m_state == 0) return;
    // Once every byte was handed over, the loss may only be the board rebooting. That is why the
    // flash warning is given instead of a partial-image warning.
    if (m_allSent) {
        endUpdate(tr("The connection to the board was lost after the whole file was sent. ") +
                  stillWritingNote());
        return;
    }
    if (m_sent == 0) {
        endUpdate(tr("The connection to the board was lost before any data was sent; the board "
                     "is unchanged."));
        return;
    }
    endUpdate(tr("The connection to the board was lost after %1 of %2 bytes; the board may hold "
                 "a partial image. Run a complete update before rebooting it.")
                  .arg(m_sent)
                  .arg(m_fileSize));
}

/* ---- handshake and supervision ------------------------------------------ */

void DialogUpdate::onCheck()
{
    if (m_state == 0) return;
    // States 0 and 2 lead here; 0 returned above. Any progress reply moves plain mode to 4, and a
    // receive-stage report moves firmware mode to 3.
    if (m_state < 3) {
        endUpdate(tr("Communication authentication failed"));
        return;
    }
    m_tick = 0;
    // Firmware mode follows the board's counts and is supervised; plain mode
    // follows the written bytes and then waits for the result on its own.
    if (m_firmware == 1 && !m_superviseTimer.isActive())
        m_superviseTimer.start(m_timings.superviseTickMs);
}

void DialogUpdate::onTimerOut()
{
    if (m_state == 0) {
        m_superviseTimer.stop();
        return;
    }
    // Ticks are counted since the last sign of life, which handleProgress, sendPiece and onCheck
    // reset to zero. The allowance is larger once data is flowing (state 4 and beyond).
    const int limit = m_state >= 4 ? kTicksFromData : kTicksBeforeData;
    ++m_tick;
    if (m_tick > limit) {
        QString text = tr("%1   time out").arg(m_status);
        if (m_allSent) text += " " + stillWritingNote();
        endUpdate(text);
        return;
    }
    // The countdown shows from the third tick on: with a limit of 10, tick 3 shows "time out 7".
    if (m_tick > 2)
        setStatusLabel(tr("%1   time out %2").arg(m_status).arg(limit - m_tick));
}

/* ---- replies -------------------------------------------------------------- */

void DialogUpdate::onPutData(QByteArray data)
{
    if (m_state == 0) return;
    AppContext::instance()->pushReply(data);
    // Replies are gathered for replyBatchMs and then read in one batch, not one call per received
    // chunk. The timer id is cleared before processing, so a chunk that arrives meanwhile starts a
    // new batch.
    if (m_procTimerId == 0) m_procTimerId = startTimer(m_timings.replyBatchMs, Qt::CoarseTimer);
}

void DialogUpdate::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_procTimerId) return;
    killTimer(m_procTimerId);
    m_procTimerId = 0;
    onProc();
}

void DialogUpdate::onProc()
{
    AppContext *context = AppContext::instance();
    char fields[AppContext::kMaxReplyFields][AppContext::kReplyFieldBytes];
    for (;;) {
        // An ending is final: nothing after it is acted on.
        if (m_state == 0) return;
        bool checked = false;
        // A return of 0 means no complete reply is queued. checked tells whether the reply's check
        // value matched.
        const int n = context->nextReplyFields(fields, &checked);
        if (n == 0) return;
        QStringList list;
        for (int i = 0; i < n; ++i) list << QString::fromLatin1(fields[i]);
        const UpdateProtocol::Sentence s = UpdateProtocol::readSentence(list);
        // Sentences unrelated to the update are dropped before the check-value test, so only a
        // corrupted update reply is reported.
        if (s.kind == UpdateProtocol::Kind::Other) continue;
        if (!checked) {
            logPrintf(1, "update: reply %s with a wrong check value ignored",
                      qPrintable(list.first()));
            setStatusLabel(tr("A reply with a wrong check value was ignored; waiting for the "
                              "board."));
            continue;
        }
        if (s.kind == UpdateProtocol::Kind::Progress) {
            handleProgress(s.id, s.count, s.countText, s.stage, s.status);
            continue;
        }
        // Version list: no sign of life.
        if (m_state == 2) {
            fillVersionTable(list);
        } else if (m_state == 3) {
            m_state = 4;
            m_status = tr("Transmit data...");
            setStatusLabel(m_status);
            QTimer::singleShot(kStartSendMs, this, &DialogUpdate::onTimer);
        }
    }
}

void DialogUpdate::handleProgress(int id, double count, const QString &countText, int stage,
                                  int status)
{
    using namespace UpdateProtocol;
    // Any progress or result report counts as a sign of life for the supervision tick.
    m_tick = 0;
    if (id == kReportResult) {
        handleResult(stage, status);
        return;
    }
    if (id != kReportProgress) return;
    const bool beforeData = m_state == 2 || m_state == 3;
    // A failure status before the transmission ends the run at once with the board's stage text,
    // or with a general failure text when the stage is unknown.
    if (beforeData && status == 1) {
        // The board refused before anything was sent.
        endUpdate(tr("%1: the board refused the update before any data was sent; the board is "
                     "unchanged.")
                      .arg(stageText(stage, status).isEmpty() ? tr("Update failure")
                                                              : stageText(stage, status)));
        return;
    }
    // Plain mode takes the first progress report as the go-ahead. The version table is cleared
    // because its contents belong to the previous exchange.
    if (m_firmware == 0) {
        if (m_state != 2) return;
        clearVersionTable();
        m_state = 4;
        m_status = tr("Transmit data ...");
        setStatusLabel(m_status);
        QTimer::singleShot(kStartSendMs, this, &DialogUpdate::onTimer);
        return;
    }
    // In firmware mode, an unzip or burn report before any byte was sent cannot belong to this
    // file, so the run is ended rather than followed.
    if ((stage == kStageUnzip || stage == kStageBurn) && !m_dataStarted) {
        endUpdate(tr("The board reported %1 before any data was sent; the update did not run and "
                     "the board is unchanged.")
                      .arg(stage == kStageUnzip ? tr("unzipping") : tr("burning")));
        return;
    }
    switch (stage) {
    case kStageReceive:
        if (m_state == 2) {
            m_state = 3;
            // Only statuses 0 and 1 have stage text; other statuses keep the previous text shown.
            if (status == 0 || status == 1) m_status = stageText(stage, status);
        }
        break;
    case kStageUnzip:
        m_state = 5;
        if (status == 0 || status == 1) m_status = stageText(stage, status);
        // From the unzip stage on, the board's own total replaces the file size as the 100% mark
        // of the progress bar.
        m_totalLen = static_cast<qint64>(count);
        break;
    case kStageBurn:
        m_state = 6;
        if (status == 0 || status == 1) m_status = stageText(stage, status);
        break;
    default: break;
    }
    // The stall check covers the time before and during the transmission;
    // after the last byte the board's own reports and the time-outs govern.
    const bool transmitting = (m_state == 3 || m_state == 4) && !m_allSent;
    if (transmitting) {
        // Count the reports whose count matches the previous one: 5, 5, 5 gives two repeats.
        // Passing kSameCountLimit means the board's count has stalled during the transmission, and
        // the run ends.
        if (count == m_sendLen)
            ++m_sameCount;
        else
            m_sameCount = 0;
    }
    m_sendLen = count;
    if (transmitting && m_sameCount > kSameCountLimit) {
        m_sameCount = 0;
        endUpdate(m_sent > 0 ? tr("Trans data err, Upgrade failure: the board's count stopped at "
                                  "%1 bytes; the board may hold a partial image.")
                                   .arg(countText)
                             : tr("Trans data err, Upgrade failure: the board did not start "
                                  "receiving; the board is unchanged."));
        return;
    }
    QString shown = m_status;
    if (m_allSent && (m_state == 5 || m_state == 6)) shown += " " + stillWritingNote();
    setStatusLabel(shown);
    // Skipped while no total is known, so there is never a division by zero. The percentage is
    // capped at 100 because the board's count may exceed the file size.
    if (m_totalLen > 0) {
        const int p = percent(count, m_totalLen);
        progressBar->setValue(qMin(p, 100));
        logPrintf(0, "per %d %s %lld", p, qPrintable(countText),
                  static_cast<long long>(m_totalLen));
    }
}

void DialogUpdate::handleResult(int stage, int status)
{
    using namespace UpdateProtocol;
    // A result only counts after data went out, and a success only after the whole file was handed
    // over. Either early report ends the run as a failure, never as a success.
    if (!m_dataStarted) {
        endUpdate(tr("The board reported a result before any data was sent; the update did not "
                     "run and the board is unchanged."));
        return;
    }
    if (isSuccess(stage, status)) {
        if (!m_allSent) {
            endUpdate(tr("The board reported success after only %1 of %2 bytes; that cannot be "
                         "this file's result. The board may hold a partial image.")
                          .arg(m_sent)
                          .arg(m_fileSize));
            return;
        }
        progressBar->setValue(100);
        endUpdate(resultText(stage, status), true);
        return;
    }
    const QString text = resultText(stage, status);
    // An unknown pair is shown with its numbers, e.g. "stage 3, status 7", so it is never shown as
    // an empty status.
    endUpdate(text.isEmpty()
                  ? tr("Upgrade failure: the board ended the update with an unknown result "
                       "(stage %1, status %2).")
                        .arg(stage)
                        .arg(status)
                  : text);
}

void DialogUpdate::clearVersionTable()
{
    tableWidget->clearContents();
}

void DialogUpdate::fillVersionTable(const QStringList &fields)
{
    tableWidget->clearContents();
    // Row 0 holds the overall version; the component rows follow from row 1. The row count is
    // fixed by kVersionRows, whatever the reply holds.
    tableWidget->setRowCount(UpdateProtocol::kVersionRows + 1);
    auto *all = new QTableWidgetItem("all version");
    all->setCheckState(Qt::Unchecked);
    tableWidget->setItem(0, 0, all);
    tableWidget->setItem(0, 1, new QTableWidgetItem(UpdateProtocol::listVersion(fields)));
    const QList<UpdateProtocol::Component> rows = UpdateProtocol::listComponents(fields);
    for (int r = 0; r < rows.size(); ++r) {
        const UpdateProtocol::Component &c = rows.at(r);
        auto *name = new QTableWidgetItem(c.name);
        const QByteArray nameBytes = c.name.toLatin1();
        const QByteArray sizeBytes = c.size.toLatin1();
        const QByteArray checkBytes = c.check.toLatin1();
        // A component's size is read as decimal text and its check as hex text. The row is ticked
        // when firmwareImageKind, comparing them with m_images, returns a nonzero kind.
        const int kind = firmwareImageKind(
            nameBytes.constData(),
            static_cast<int>(std::strtol(sizeBytes.constData(), nullptr, 10)),
            static_cast<int>(std::strtol(checkBytes.constData(), nullptr, 16)), m_images);
        name->setCheckState(kind == 0 ? Qt::Unchecked : Qt::Checked);
        tableWidget->setItem(r + 1, 0, name);
        tableWidget->setItem(r + 1, 1, new QTableWidgetItem(c.size));
        tableWidget->setItem(r + 1, 2, new QTableWidgetItem(c.check));
    }
}

/* ---- transmission ---------------------------------------------------------- */

void DialogUpdate::onTimer()
{
    // Reached only by the single-shot from state 4. A run that ended in those few milliseconds is
    // not started.
    if (m_state != 4) return;
    m_file.close();
    m_file.setFileName(lineEdit->text());
    // Each piece is read from the file when it is due, not ahead of it.
    const bool opened = m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_remaining = opened ? m_file.size() : 0;
    m_fileSize = m_remaining;
    m_totalLen = m_remaining;
    m_sendLen = 0;
    m_sameCount = 0;
    m_sent = 0;
    m_written = 0;
    progressBar->setValue(0);
    if (m_remaining <= 0) {
        m_file.close();
        UserPrompt::current()->warning(this, "Warning", "The file len is zero");
        // Nothing was sent: without an ending here a plain-mode update would
        // wait for a result that cannot come.
        endUpdate(tr("The file len is zero: %1 could not be read when the transmission started; "
                     "nothing was sent and the board is unchanged.")
                      .arg(QDir::toNativeSeparators(lineEdit->text())));
        return;
    }
    // The delay is read once per run, so changes to the combo box during the run do nothing (it is
    // disabled anyway).
    m_delayMs = comboBox->currentText().toInt();
    m_sendTimer.start(m_delayMs);
}

void DialogUpdate::sendPiece()
{
    if (m_state != 4) {
        m_file.close();
        return;
    }
    // Each piece is at most kPieceBytes and is bounded by what remains. Its send time is set by
    // the chain of single-shot timers, so there is one piece per delay.
    const QByteArray piece = m_file.read(qMin<qint64>(m_remaining, kPieceBytes));
    if (piece.isEmpty()) {
        // A file that shrank or failed while it was read: the board did not
        // get the whole image, whatever it reports later.
        const QString reason = m_file.error() != QFileDevice::NoError
                                   ? m_file.errorString()
                                   : tr("the file ended early");
        endUpdate(tr("The update file could not be read after %1 of %2 bytes (%3); the board may "
                     "hold a partial image. Run a complete update before rebooting it.")
                      .arg(m_sent)
                      .arg(m_fileSize)
                      .arg(reason));
        return;
    }
    emit sigSendData(piece, m_peer);
    // The counters move by the piece's real length, which may be shorter than requested.
    m_sent += piece.size();
    m_remaining -= piece.size();
    m_dataStarted = true;
    m_tick = 0;
    // A slot run by the signal may have ended the update.
    if (m_state != 4) {
        m_file.close();
        return;
    }
    if (m_remaining > 0) {
        m_sendTimer.start(m_delayMs);
        return;
    }
    // After the last piece the file is closed and m_allSent is set. From then on a time-out or
    // link loss warns that the board may still be writing, not that it holds a partial image.
    m_file.close();
    m_allSent = true;
    logPrintf(0, "update: all %lld bytes handed to connection %d", static_cast<long long>(m_sent),
              m_peer);
}

void DialogUpdate::onGetSendDataLen(int len)
{
    // Only plain mode counts written bytes; firmware mode follows the board's reports. Zero or
    // negative lengths and writes before the transmission are ignored.
    if (m_firmware == 1 || m_state < 4 || len <= 0) return;
    m_written += len;
    progressBar->setValue(
        qMin(UpdateProtocol::percent(static_cast<double>(m_written), m_totalLen), 100));
    logPrintf(0, "update sendlen:%lld, totallen:%lld", static_cast<long long>(m_written),
              static_cast<long long>(m_totalLen));
    // m_burnWaiting lets only the first crossing of the total start the wait. Later write reports
    // after completion cannot restart the countdown.
    if (m_written >= m_totalLen && !m_burnWaiting && m_state == 4) {
        m_burnWaiting = true;
        m_waitLeft = kBurnWaitSteps;
        QTimer::singleShot(kStartSendMs, this, [this] {
            // The start is checked again, because the run may have ended during the short pause.
            if (m_state == 4 && m_burnWaiting) m_waitTimer.start(m_timings.burnWaitStepMs);
        });
    }
}

void DialogUpdate::onWait()
{
    if (m_state != 4) {
        m_waitTimer.stop();
        m_burnWaiting = false;
        return;
    }
    // Counts down kBurnWaitSteps ticks of burnWaitStepMs. A result reply ends the run first and
    // stops this timer through endUpdate. Reaching zero without a result ends the run as a
    // time-out.
    --m_waitLeft;
    if (m_waitLeft > 0) {
        setStatusLabel(tr("Waiting burn %1s").arg(m_waitLeft) + " " + stillWritingNote());
        return;
    }
    m_waitTimer.stop();
    endUpdate(tr("time out: the board sent no result.") + " " + stillWritingNote());
}
