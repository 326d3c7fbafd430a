/*
 * Board configuration form.
 */
#include "config/FormConfig.h"

#include "config/BoardConfigText.h"
#include "config/TimedSender.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/UserPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <cstring>

namespace
{

constexpr int kDrainMs = 10;
constexpr int kStatusGapMs = 100;  // between the status-log commands
constexpr int kSettleMs = 1000;    // a setting's button stays disabled this long
constexpr int kConfigGapMs = 100;  // between the read-config queries
constexpr int kConfigTailMs = 500; // replies still taken after the last query
constexpr int kReplyRingBytes = 4096;
constexpr int kReplyFrameBytes = 2048;
constexpr int kStatusTextBytes = 64;
// Window height the form asks for, and what it leaves of a small screen.
constexpr int kHintWidth = 500;
constexpr int kMinWidth = 600;
constexpr int kHintHeight = 850;
constexpr int kScreenMargin = 80;
constexpr int kEditPadding = 16; // a line edit's frame and margins around its text

const char *const kGateway = "192.168.1.1"; // a private LAN's usual gateway

// Copies exactly 64 bytes of the status field into a zeroed buffer one byte longer, so the text is
// always NUL-terminated even when the board fills all 64 bytes; the QByteArray then stops at the
// first NUL, so a shorter field yields only its own text.
QByteArray statusText(const sol_t &sol, int i)
{
    char text[kStatusTextBytes + 1] = { 0 };
    std::memcpy(text, sol.texts[i], kStatusTextBytes);
    return QByteArray(text);
}

} // namespace

FormConfig::FormConfig(QWidget *parent) : QWidget(parent)
{
    setObjectName("FormConfig");
    buildWidgets();
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(":/image/images/board-able.svg"));
    setWindowTitle(tr("Board Config"));
    // At least 600 pixels wide, and never narrower than the widest tab needs
    // (an explicit minimum would otherwise let the layout squeeze its rows).
    setMinimumWidth(qMax(kMinWidth, layout()->minimumSize().width()));

    // The status and read-config senders share this plain sending function; only the burn sender
    // below needs the extra piece counting.
    auto sender = [this](const QByteArray &line) { send(line); };
    m_statusSender = new TimedSender(sender, this);
    m_configSender = new TimedSender(sender, this);
    // The burn sender's function also counts the frame pieces it hands on. The handshake line is
    // left out of the count, so m_burnDataSent turns true exactly when the last of m_burnPieces
    // pieces has gone out. readBurnReplies uses that flag to reject a result that arrives too
    // early.
    m_burnSender = new TimedSender(
        [this](const QByteArray &line) {
            send(line);
            // A result only counts once the whole frame has been handed on.
            if (m_burning && line != ParamBurn::handshake() && ++m_burnPiecesSent >= m_burnPieces)
                m_burnDataSent = true;
        },
        this);

    // The reply ring is given a pointer into m_burnStorage, so that array must keep its size for
    // the form's whole life; resizing it could move the bytes the ring writes to.
    m_burnStorage.fill('\0', kReplyRingBytes + 1);
    sfrmInit(&m_burnReplies, kReplyRingBytes, &m_burnRing, m_burnStorage.data());

    // The dump timer is single-shot and takeDumpFrame restarts it after each joined packet, so
    // dumpTimeoutMs is measured from the latest packet rather than from the request.
    m_dumpTimer.setSingleShot(true);
    connect(&m_dumpTimer, &QTimer::timeout, this, [this] { dumpTimedOut(); });
    // Wires every on_<objectName>_<signal> slot by name, which is why buildWidgets gives each
    // widget an object name; it has to run after buildWidgets, or no widget exists to connect.
    QMetaObject::connectSlotsByName(this);
    tabWidget->setCurrentIndex(0);
}

FormConfig::~FormConfig()
{
    // A burn that is still running never reaches finishBurn, so its connection reservation is
    // released here instead.
    if (m_burning) releaseMainPeer(m_burnPeer);
}

QSize FormConfig::sizeHint() const
{
    // The form asks for 850 pixels of height, but never more than a small
    // screen leaves: nothing of it may end up below the screen's edge.
    int height = kHintHeight;
    // Example: on a screen with 700 pixels of available height the hint becomes 700 - 80 = 620
    // pixels; on a large screen it stays at 850.
    if (const QScreen *screen = QApplication::primaryScreen())
        height = qMin(height, screen->availableGeometry().height() - kScreenMargin);
    return QSize(kHintWidth, height);
}

void FormConfig::buildWidgets()
{
    auto *outer = new QVBoxLayout(this);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    outer->addWidget(tabWidget);

    // Status tab.
    auto *tabStatus = new QWidget();
    // Object names such as "tab_3" and the buttons' names are what connectSlotsByName matches, so
    // renaming a widget silently disconnects its slot.
    tabStatus->setObjectName("tab_3");
    auto *statusLayout = new QVBoxLayout(tabStatus);
    auto *statusButtons = new QHBoxLayout();
    pushButton_readstatus = new QPushButton(tr("Read status"), tabStatus);
    pushButton_readstatus->setObjectName("pushButton_readstatus");
    pushButton_stop = new QPushButton(tr("Stop"), tabStatus);
    pushButton_stop->setObjectName("pushButton_stop");
    statusButtons->addWidget(pushButton_readstatus);
    statusButtons->addWidget(pushButton_stop);
    statusButtons->addStretch(1);
    statusLayout->addLayout(statusButtons);
    tableWidget_sta = new QTableWidget(tabStatus);
    tableWidget_sta->setObjectName("tableWidget_sta");
    tableWidget_sta->setColumnCount(2);
    tableWidget_sta->setHorizontalHeaderLabels({ tr("Item"), tr("value") });
    tableWidget_sta->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget_sta->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget_sta->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableWidget_sta->horizontalHeader()->setStretchLastSection(true);
    tableWidget_sta->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    const QList<BoardConfigText::StatusRow> &rows = BoardConfigText::statusRows();
    // Row 0 holds the time, so status row i of BoardConfigText sits at table row i + 1; onStatus
    // relies on this shift when it reads rows.at(row - 1).
    tableWidget_sta->setRowCount(rows.size() + 1);
    tableWidget_sta->setItem(0, 0, new QTableWidgetItem(tr("Time")));
    tableWidget_sta->setItem(0, 1, new QTableWidgetItem());
    for (int i = 0; i < rows.size(); ++i) {
        tableWidget_sta->setItem(i + 1, 0, new QTableWidgetItem(tr(rows.at(i).label)));
        tableWidget_sta->setItem(i + 1, 1, new QTableWidgetItem());
    }
    statusLayout->addWidget(tableWidget_sta);
    tabWidget->addTab(tabStatus, tr("Status"));

    // Board Config tab: parameter files, read-config summary.
    auto *tabBoard = new QWidget();
    tabBoard->setObjectName("tab");
    auto *boardLayout = new QVBoxLayout(tabBoard);
    auto *fileGroup = new QGroupBox(tr("Parameter file"), tabBoard);
    auto *fileLayout = new QVBoxLayout(fileGroup);
    auto *kindRow = new QHBoxLayout();
    radioButton_board = new QRadioButton(tr("Board Parameter"), fileGroup);
    radioButton_board->setObjectName("radioButton_board");
    radioButton_board->setChecked(true);
    radioButton_imu = new QRadioButton(tr("IMU Parameter"), fileGroup);
    radioButton_imu->setObjectName("radioButton_imu");
    kindRow->addWidget(radioButton_board);
    kindRow->addWidget(radioButton_imu);
    kindRow->addStretch(1);
    fileLayout->addLayout(kindRow);
    auto *pathRow = new QHBoxLayout();
    auto *label = new QLabel(tr("FilePath:"), fileGroup);
    label->setObjectName("label");
    lineEdit_path = new QLineEdit(fileGroup);
    lineEdit_path->setObjectName("lineEdit_path");
    pushButton_path = new QPushButton(tr("File browser"), fileGroup);
    pushButton_path->setObjectName("pushButton_path");
    pathRow->addWidget(label);
    pathRow->addWidget(lineEdit_path, 1);
    pathRow->addWidget(pushButton_path);
    fileLayout->addLayout(pathRow);
    auto *fileButtons = new QHBoxLayout();
    pushButton_zkfilecfg = new QPushButton(tr("ZKFILECFG - Read"), fileGroup);
    pushButton_zkfilecfg->setObjectName("pushButton_zkfilecfg");
    pushButton_zkfilecfgw = new QPushButton(tr("ZKFILECFG - Write"), fileGroup);
    pushButton_zkfilecfgw->setObjectName("pushButton_zkfilecfgw");
    pushButton_exp = new QPushButton(tr("Exp path"), fileGroup);
    pushButton_exp->setObjectName("pushButton_exp");
    fileButtons->addWidget(pushButton_zkfilecfg);
    fileButtons->addWidget(pushButton_zkfilecfgw);
    fileButtons->addWidget(pushButton_exp);
    fileButtons->addStretch(1);
    fileLayout->addLayout(fileButtons);
    boardLayout->addWidget(fileGroup);
    plainTextEdit = new QPlainTextEdit(tabBoard);
    plainTextEdit->setObjectName("plainTextEdit");
    boardLayout->addWidget(plainTextEdit, 1);
    auto *configRow = new QHBoxLayout();
    pushButton_readConfig = new QPushButton(tr("Read config"), tabBoard);
    pushButton_readConfig->setObjectName("pushButton_readConfig");
    auto *label_9 =
        new QLabel(tr("After results are automatically copied to the clipboard."), tabBoard);
    label_9->setObjectName("label_9");
    label_9->setWordWrap(true);
    configRow->addWidget(pushButton_readConfig);
    configRow->addWidget(label_9, 1);
    boardLayout->addLayout(configRow);
    label_status = new QLabel(tr("Status:"), tabBoard);
    label_status->setObjectName("label_status");
    label_status->setStyleSheet("background-color: rgb(255, 255, 127);");
    label_status->setWordWrap(true);
    label_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boardLayout->addWidget(label_status);
    tabWidget->addTab(tabBoard, tr("Board Config"));

    // Network Set tab.
    auto *tabNet = new QWidget();
    tabNet->setObjectName("tab_4");
    auto *netOuter = new QVBoxLayout(tabNet);
    auto *netForm = new QFormLayout();
    lineEdit_name = new QLineEdit("ETHA", tabNet);
    lineEdit_name->setObjectName("lineEdit_name");
    comboBox_ipmode = new QComboBox(tabNet);
    comboBox_ipmode->setObjectName("comboBox_ipmode");
    comboBox_ipmode->addItems({ "DHCP", "STATIC" });
    lineEdit_ip = new QLineEdit(tabNet);
    lineEdit_ip->setObjectName("lineEdit_ip");
    lineEdit_netmask = new QLineEdit("255.255.255.0", tabNet);
    lineEdit_netmask->setObjectName("lineEdit_netmask");
    lineEdit_gateway = new QLineEdit(kGateway, tabNet);
    lineEdit_gateway->setObjectName("lineEdit_gateway");
    // The address fields start disabled to match the default "DHCP" item;
    // on_comboBox_ipmode_currentIndexChanged enables them only for "STATIC".
    for (QLineEdit *edit : { lineEdit_ip, lineEdit_netmask, lineEdit_gateway })
        edit->setEnabled(false);
    netForm->addRow(tr("InterfaceName:"), lineEdit_name);
    netForm->addRow(tr("IP Mode:"), comboBox_ipmode);
    netForm->addRow(tr("IP Address:"), lineEdit_ip);
    netForm->addRow(tr("Netmask:"), lineEdit_netmask);
    netForm->addRow(tr("Gateway:"), lineEdit_gateway);
    netOuter->addLayout(netForm);
    auto *netButtons = new QHBoxLayout();
    pushButton_set = new QPushButton(tr("Set"), tabNet);
    pushButton_set->setObjectName("pushButton_set");
    netButtons->addStretch(1);
    netButtons->addWidget(pushButton_set);
    netOuter->addLayout(netButtons);
    netOuter->addStretch(1);
    tabWidget->addTab(tabNet, tr("Network Set"));

    // NAV tab.
    auto *tabNav = new QWidget();
    tabNav->setObjectName("tab_5");
    auto *navOuter = new QVBoxLayout(tabNav);
    auto *grid = new QGridLayout();
    // Builds a named combo box parented to the NAV tab, so the name still reaches
    // connectSlotsByName.
    auto combo = [tabNav](const char *name, const QStringList &items) {
        auto *box = new QComboBox(tabNav);
        box->setObjectName(name);
        box->addItems(items);
        return box;
    };
    comboBox_port = combo("comboBox_port", { "ICOM1", "ICOM2", "ICOM3", "ICOM4" });
    comboBox_ptl = combo("comboBox_ptl", { "DISABLED", "TCP", "UDP" });
    comboBox_mode = combo("comboBox_mode", { "CLIENT", "SERVER" });
    lineEdit_icomip = new QLineEdit(tabNav);
    lineEdit_icomip->setObjectName("lineEdit_icomip");
    lineEdit_icomip->setPlaceholderText("IP");
    lineEdit_icomport = new QLineEdit(tabNav);
    lineEdit_icomport->setObjectName("lineEdit_icomport");
    lineEdit_icomport->setPlaceholderText("PORT");
    // A whole address and a whole port number stay readable however narrow
    // the window is.
    const QFontMetrics metrics(lineEdit_icomip->font());
    lineEdit_icomip->setMinimumWidth(metrics.horizontalAdvance("255.255.255.255") + kEditPadding);
    lineEdit_icomport->setMinimumWidth(metrics.horizontalAdvance("000000") + kEditPadding);
    pushButton_seticomconfig = new QPushButton(tr("Set"), tabNav);
    pushButton_seticomconfig->setObjectName("pushButton_seticomconfig");
    grid->addWidget(new QLabel(tr("ICOMCONFIG:"), tabNav), 0, 0);
    grid->addWidget(comboBox_port, 0, 1);
    grid->addWidget(comboBox_ptl, 0, 2);
    grid->addWidget(comboBox_mode, 0, 3);
    grid->addWidget(lineEdit_icomip, 0, 4);
    grid->addWidget(lineEdit_icomport, 0, 5);
    grid->addWidget(pushButton_seticomconfig, 0, 6);
    // The input and output combo boxes offer the same list, so both are filled from this one copy.
    const QStringList ioModes = { "AUTO", "FPGA", "NONE", "RTCM" };
    // The first item is empty, so no connection is named until the user picks one.
    comboBox_connect = combo("comboBox_connect", { "", "COM1", "COM2", "COM3", "COM4", "ICOM1",
                                                   "ICOM2", "ICOM3", "ICOM4" });
    comboBox_in = combo("comboBox_in", ioModes);
    comboBox_out = combo("comboBox_out", ioModes);
    pushButton_interfacemode = new QPushButton(tr("Set"), tabNav);
    pushButton_interfacemode->setObjectName("pushButton_interfacemode");
    grid->addWidget(new QLabel(tr("INTERFACEMODE:"), tabNav), 1, 0);
    grid->addWidget(comboBox_connect, 1, 1);
    grid->addWidget(comboBox_in, 1, 2);
    grid->addWidget(comboBox_out, 1, 3);
    grid->addWidget(pushButton_interfacemode, 1, 6);
    comboBox_ptltype = combo("comboBox_ptltype", { "OBSFREQ" });
    comboBox_freq = combo("comboBox_freq", { "1", "2", "5", "10", "20", "50", "100", "125" });
    pushButton_setptltype = new QPushButton(tr("Set"), tabNav);
    pushButton_setptltype->setObjectName("pushButton_setptltype");
    grid->addWidget(new QLabel(tr("Set Type:"), tabNav), 2, 0);
    grid->addWidget(comboBox_ptltype, 2, 1);
    grid->addWidget(comboBox_freq, 2, 2);
    grid->addWidget(pushButton_setptltype, 2, 6);
    // Of the spare width, the IP column (4) takes two parts and the port column (5) takes one.
    grid->setColumnStretch(4, 2);
    grid->setColumnStretch(5, 1);
    navOuter->addLayout(grid);
    navOuter->addStretch(1);
    tabWidget->addTab(tabNav, tr("NAV"));

    // One pattern is shared by all four address fields, but each field gets its own validator,
    // parented to that field so it is deleted along with it.
    const QRegularExpression address(validatorPattern(3));
    for (QLineEdit *edit : { lineEdit_ip, lineEdit_netmask, lineEdit_gateway, lineEdit_icomip })
        edit->setValidator(new QRegularExpressionValidator(address, edit));
    lineEdit_icomport->setValidator(new QRegularExpressionValidator(
        QRegularExpression(validatorPattern(4)), lineEdit_icomport));
}

/* ---- received data ---------------------------------------------------- */

void FormConfig::putData(QByteArray data)
{
    {
        // The queue is guarded by a mutex because drain takes items out while new chunks may still
        // be appended; the lock covers only the append itself.
        QMutexLocker lock(&m_queueMutex);
        m_queue.append({ false, data });
    }
    // The drain timer is started only when none is pending, so a burst of chunks within 10 ms
    // leads to one drain pass and not one per chunk.
    if (m_drainTimerId == 0) m_drainTimerId = startTimer(kDrainMs, Qt::CoarseTimer);
}

// Same path as putData, but the item is flagged as a decoded frame, so drain hands it to the dump
// joiner and not to the text capture or the burn replies.
void FormConfig::putFrame(QByteArray frame)
{
    {
        QMutexLocker lock(&m_queueMutex);
        m_queue.append({ true, frame });
    }
    if (m_drainTimerId == 0) m_drainTimerId = startTimer(kDrainMs, Qt::CoarseTimer);
}

void FormConfig::timerEvent(QTimerEvent *event)
{
    // Other timers of this object reach timerEvent too; only the drain timer's id triggers a
    // drain.
    if (event->timerId() != m_drainTimerId) return;
    drain();
}

// Takes items one at a time, holding the lock only for the removal, so the handlers run unlocked
// and in arrival order. A raw chunk goes to the read-config capture if one runs, otherwise to the
// burn replies, and otherwise it is dropped.
void FormConfig::drain()
{
    for (;;) {
        Item item;
        {
            QMutexLocker lock(&m_queueMutex);
            if (m_queue.isEmpty()) break;
            item = m_queue.takeFirst();
        }
        if (item.frame) {
            // Only decoded, checked frames are dump packets: a raw chunk
            // that starts with the sync bytes may hold a part of a frame.
            takeDumpFrame(item.bytes);
        } else if (m_capturing) {
            m_captureText += QString::fromUtf8(item.bytes);
            plainTextEdit->moveCursor(QTextCursor::End);
            plainTextEdit->insertPlainText(QString::fromUtf8(item.bytes));
        } else if (m_burning) {
            readBurnReplies(item.bytes);
        }
    }
    // The timer is stopped once the queue is empty, and the next put starts a new one.
    // finishReadConfig and finishBurn also call drain directly, and this clears a tick that is
    // still pending.
    if (m_drainTimerId != 0) {
        killTimer(m_drainTimerId);
        m_drainTimerId = 0;
    }
}

void FormConfig::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Clears the checked state of the main window's ActBoard action whenever the form is hidden,
    // so that toggle matches the form's visibility.
    uncheckMainAction(ActBoard);
}

void FormConfig::send(const QByteArray &line)
{
    // The target connection is read with load() at each send, so every line of a timed sequence
    // goes to whichever connection is selected at that moment.
    emit sigSendData(line, AppContext::instance()->selectedConn.load());
}

void FormConfig::setStatus(const QString &text)
{
    label_status->setText(text);
}

/* ---- status table ---------------------------------------------------- */

void FormConfig::onStatus(sol_t sol)
{
    // text_count is clamped to 0 through MAXSOLTEXT, so a negative or oversized count can never
    // index past sol.texts. A short sentence is only logged, and the fields it does have are still
    // shown.
    const int n = qBound(0, static_cast<int>(sol.text_count), MAXSOLTEXT);
    if (n < BoardConfigText::kExpectedStatusFields)
        logPrintf(2, "#ZKSTATUSA protocol field is %d < 30", n);
    tableWidget_sta->item(0, 1)->setText(BoardConfigText::statusTimeText(sol.time));
    const QList<BoardConfigText::StatusRow> &rows = BoardConfigText::statusRows();
    // Fields after kLastStatusField are ignored. rowOfField maps a field to its table row, and a
    // row below 1 means the field is not shown, since row 0 is the time.
    for (int i = 0; i < n && i <= BoardConfigText::kLastStatusField; ++i) {
        const int row = BoardConfigText::rowOfField(i);
        if (row < 1) continue;
        const QString text = QString::fromUtf8(statusText(sol, i));
        // Example: a field that rowOfField maps to row 3 takes its display rule from rows.at(2),
        // the entry added at row 3 in buildWidgets.
        tableWidget_sta->item(row, 1)->setText(
            BoardConfigText::statusValue(rows.at(row - 1).show, text));
    }
}

/* ---- settings commands ----------------------------------------------- */

void FormConfig::runOnce(QPushButton *button, const QList<QByteArray> &lines, int pauseMs,
                         int lastPauseMs)
{
    // With no board selected the user is warned and nothing is sent. The lines are spaced pauseMs
    // apart, but the last pause becomes lastPauseMs, so the button stays disabled until that final
    // pause ends. Example: one line with kSettleMs for both disables the button for about one
    // second.
    if (selectedBoardOrWarn(this) < 0) return;
    QList<TimedSender::Step> steps = TimedSender::evenly(lines, pauseMs);
    if (!steps.isEmpty()) steps.last().pauseMs = lastPauseMs;
    TimedSender *sender = new TimedSender([this](const QByteArray &l) { send(l); }, this);
    button->setEnabled(false);
    // The sender is parented to the form and removed with deleteLater from its own finish
    // callback, because deleting it outright while its callback is still running would destroy the
    // object that is executing.
    sender->start(steps, [button, sender] {
        button->setEnabled(true);
        sender->deleteLater();
    });
}

void FormConfig::on_pushButton_readstatus_clicked()
{
    // Read and Stop share m_statusSender, so the busy test refuses a second sequence, and both
    // buttons are disabled until the current one ends.
    if (m_statusSender->busy() || selectedBoardOrWarn(this) < 0) return;
    pushButton_readstatus->setEnabled(false);
    pushButton_stop->setEnabled(false);
    QList<QByteArray> lines;
    for (const QString &l : BoardConfigText::statusLogCommands(true)) lines << l.toUtf8();
    QList<TimedSender::Step> steps = TimedSender::evenly(lines, kStatusGapMs);
    // The last command is followed by the 1 s settle pause, not the 100 ms gap, so the buttons
    // come back only after the board has had time to act.
    steps.last().pauseMs = kSettleMs;
    m_statusSender->start(steps, [this] {
        pushButton_readstatus->setEnabled(true);
        pushButton_stop->setEnabled(true);
    });
}

void FormConfig::on_pushButton_stop_clicked()
{
    // This mirrors the read handler, but with statusLogCommands(false); since both handlers use
    // the same sender and buttons, they can never overlap.
    if (m_statusSender->busy() || selectedBoardOrWarn(this) < 0) return;
    pushButton_stop->setEnabled(false);
    pushButton_readstatus->setEnabled(false);
    QList<QByteArray> lines;
    for (const QString &l : BoardConfigText::statusLogCommands(false)) lines << l.toUtf8();
    QList<TimedSender::Step> steps = TimedSender::evenly(lines, kStatusGapMs);
    steps.last().pauseMs = kSettleMs;
    m_statusSender->start(steps, [this] {
        pushButton_readstatus->setEnabled(true);
        pushButton_stop->setEnabled(true);
    });
}

void FormConfig::on_pushButton_set_clicked()
{
    // A non-empty refusal text means the values cannot form a valid command. The user sees that
    // text, and nothing is sent.
    const QString refusal =
        BoardConfigText::ipconfigRefusal(comboBox_ipmode->currentText(), lineEdit_ip->text(),
                                         lineEdit_netmask->text(), lineEdit_gateway->text());
    if (!refusal.isEmpty()) {
        UserPrompt::current()->warning(this, QString(), refusal);
        return;
    }
    // The command is built from the same field values that were just checked, read again from the
    // widgets.
    const QString line = BoardConfigText::ipconfigCommand(
        lineEdit_name->text(), comboBox_ipmode->currentText(), lineEdit_ip->text(),
        lineEdit_netmask->text(), lineEdit_gateway->text());
    runOnce(pushButton_set, { line.toUtf8() }, kSettleMs, kSettleMs);
}

void FormConfig::on_comboBox_ipmode_currentIndexChanged(const QString &arg1)
{
    // Any mode other than "STATIC" disables the address fields, matching their disabled state at
    // start-up.
    const bool manual = arg1 == "STATIC";
    for (QLineEdit *edit : { lineEdit_ip, lineEdit_netmask, lineEdit_gateway })
        edit->setEnabled(manual);
}

void FormConfig::on_pushButton_seticomconfig_clicked()
{
    // As with the network set, a non-empty refusal stops the command before anything is sent.
    const QString refusal = BoardConfigText::icomconfigRefusal(
        comboBox_mode->currentText(), lineEdit_icomip->text(), lineEdit_icomport->text());
    if (!refusal.isEmpty()) {
        UserPrompt::current()->warning(this, QString(), refusal);
        return;
    }
    const QString line = BoardConfigText::icomconfigCommand(
        comboBox_port->currentText(), comboBox_ptl->currentText(), comboBox_mode->currentText(),
        lineEdit_icomip->text(), lineEdit_icomport->text());
    runOnce(pushButton_seticomconfig, { line.toUtf8() }, kSettleMs, kSettleMs);
}

void FormConfig::on_comboBox_mode_currentIndexChanged(const QString &arg1)
{
    // The IP edit is shown only in client mode; the port edit stays visible in both modes.
    lineEdit_icomip->setVisible(arg1 == "CLIENT");
}

void FormConfig::on_pushButton_interfacemode_clicked()
{
    // There is no refusal check here: every combination of the three combo boxes is sent as it
    // stands.
    const QString line = BoardConfigText::interfaceModeCommand(
        comboBox_connect->currentText(), comboBox_in->currentText(), comboBox_out->currentText());
    runOnce(pushButton_interfacemode, { line.toUtf8() }, kSettleMs, kSettleMs);
}

void FormConfig::on_pushButton_setptltype_clicked()
{
    const QString line = BoardConfigText::outputRateCommand(comboBox_ptltype->currentText(),
                                                            comboBox_freq->currentText());
    runOnce(pushButton_setptltype, { line.toUtf8() }, kSettleMs, kSettleMs);
}

/* ---- read-config summary --------------------------------------------- */

void FormConfig::on_pushButton_readConfig_clicked()
{
    // The busy test and the disabled button keep a second read from starting. m_capturing sends
    // every raw chunk into both the text edit and m_captureText until finishReadConfig runs.
    if (m_configSender->busy() || selectedBoardOrWarn(this) < 0) return;
    pushButton_readConfig->setEnabled(false);
    plainTextEdit->clear();
    m_captureText.clear();
    m_capturing = true;
    QList<QByteArray> lines;
    for (const QString &l : BoardConfigText::readConfigCommands()) lines << l.toUtf8();
    QList<TimedSender::Step> steps = TimedSender::evenly(lines, kConfigGapMs);
    // A step with no line adds a 500 ms tail after the last query, so replies that arrive late
    // still land in the capture.
    steps.append({ QByteArray(), kConfigTailMs });
    m_configSender->start(steps, [this] { finishReadConfig(); });
}

void FormConfig::finishReadConfig()
{
    // What arrived up to now still belongs to the capture.
    drain();
    // Capture stops only after the drain above, so chunks that were already queued are counted as
    // part of this read.
    m_capturing = false;
    // Splitting on any of the three line-ending forms gives the same lines whether the board ends
    // them with CR LF, CR or LF.
    const QStringList lines = m_captureText.split(QRegularExpression("\r\n|\r|\n"));
    const QString result = BoardConfigText::groupReadConfig(lines);
    // The grouped result is placed on the clipboard and replaces the raw capture in the edit.
    UserPrompt::current()->setClipboardText(result);
    plainTextEdit->setPlainText(result);
    m_captureText.clear();
    pushButton_readConfig->setEnabled(true);
}

/* ---- parameter burn --------------------------------------------------- */

void FormConfig::setBusy(bool busy)
{
    // Only the controls that choose or start a file operation are locked; "Exp path", "Read
    // config" and the other tabs stay usable.
    for (QWidget *w : std::initializer_list<QWidget *>{ pushButton_path, pushButton_zkfilecfg,
                                                        pushButton_zkfilecfgw, radioButton_board,
                                                        radioButton_imu })
        w->setEnabled(!busy);
}

void FormConfig::on_pushButton_path_clicked()
{
    const QString path = UserPrompt::current()->openFileName(
        this, "open file", lineEdit_path->text(), "INI(*.ini);;ALL(*.*)");
    // A cancelled dialog returns an empty path and leaves the field unchanged.
    if (!path.isEmpty()) lineEdit_path->setText(path);
}

void FormConfig::on_pushButton_zkfilecfgw_clicked()
{
    // Refused while a burn is running or its sender is still busy, so only one burn can be in
    // progress at a time.
    if (m_burning || m_burnSender->busy()) return;
    UserPrompt *prompt = UserPrompt::current();
    const QString path = lineEdit_path->text();
    QFile file(path);
    if (path.isEmpty()) {
        prompt->warning(this, tr("Warning"),
                        tr("Files open failed: no parameter file is chosen; choose one with "
                           "\"File browser\"."));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        prompt->warning(this, tr("Warning"),
                        tr("Files open failed: %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const qint64 size = file.size();
    // An empty file is refused before the kind check, so no zero-length frame is ever built.
    if (size == 0) {
        prompt->warning(this, tr("Warning"), tr("Files size is zero (len=0)"));
        return;
    }
    if (!radioButton_board->isChecked() && !radioButton_imu->isChecked()) {
        prompt->warning(this, tr("Warning"),
                        tr("Burn parameter don't select.") + "\n" +
                            tr("Choose \"Board Parameter\" or \"IMU Parameter\" first."));
        return;
    }
    // The size limit is checked before readAll, so the file is only ever read into memory if it is
    // within ParamBurn::kMaxFileBytes.
    if (size > ParamBurn::kMaxFileBytes) {
        prompt->warning(this, tr("Warning"), tr("The file is too large for a parameter burn."));
        return;
    }
    // The whole file is read before anything is sent: a short read must not
    // leave a partial parameter file in the board.
    const QByteArray content = file.readAll();
    if (content.size() != size) {
        prompt->warning(this, tr("Warning"),
                        tr("The file could not be read whole: %1").arg(file.errorString()));
        return;
    }
    file.close();
    // The board is looked up, and its connection reserved, only after every file check has passed,
    // so a refused file never holds a reservation. A non-empty text from reserveMainPeer is the
    // reason the reservation failed.
    const int peer = selectedBoardOrWarn(this);
    if (peer < 0) return;
    const QString refused = reserveMainPeer(peer);
    if (!refused.isEmpty()) {
        prompt->warning(this, tr("Warning"), refused);
        return;
    }

    const unsigned char kind =
        radioButton_board->isChecked() ? ParamBurn::kKindBoard : ParamBurn::kKindImu;
    const QList<QByteArray> pieces = ParamBurn::pieces(ParamBurn::burnFrame(kind, content));
    m_burning = true;
    m_burnDataSent = false;
    m_burnResult = false;
    m_burnPeer = peer;
    m_burnPieces = pieces.size();
    m_burnPiecesSent = 0;
    // Reply bytes and any frame left marked as ready from an earlier burn are discarded, so an old
    // result cannot be read as this burn's result.
    m_burnRing.skip(m_burnRing.available());
    m_burnReplies.frameReady = 0;
    setBusy(true);
    setCursor(Qt::WaitCursor);
    setStatus(tr("Status: "));

    QList<TimedSender::Step> steps;
    // Order: the handshake, then the settle wait; each piece with its gap; then an empty step that
    // gives the board the settle time to report before finishBurn judges the outcome.
    steps.append({ ParamBurn::handshake(), m_waits.burnSettleMs });
    for (const QByteArray &piece : pieces) steps.append({ piece, m_waits.pieceGapMs });
    steps.append({ QByteArray(), m_waits.burnSettleMs });
    m_burnSender->start(steps, [this] { finishBurn(); });
}

void FormConfig::readBurnReplies(const QByteArray &chunk)
{
    // The chunk may hold part of a frame or several frames; the ring keeps the bytes until a whole
    // frame is found.
    sfrmPush(&m_burnReplies, chunk.constData(), chunk.size());
    char frame[kReplyFrameBytes + 1];
    while (sfrmFindFrame(&m_burnReplies)) {
        // The buffer is zeroed and one byte longer than the read limit, so the frame is always
        // NUL-terminated for strncmp.
        std::memset(frame, 0, sizeof(frame));
        const int length = sfrmReadFrame(&m_burnReplies, frame, kReplyFrameBytes);
        // Only report-10 result sentences matter here; empty reads and every other sentence are
        // skipped.
        if (length <= 0 || std::strncmp(frame, "$BDAWS,10,", 10) != 0) continue;
        if (!sentenceChecksumOk(frame, length)) {
            // A result whose check value is wrong says nothing either way.
            logPrintf(1, "burn result with a wrong check value ignored");
            if (!m_burnResult)
                setStatus(tr("Status: a result with a wrong check value was ignored; still "
                             "waiting for the board's result."));
            continue;
        }
        // Only the part before '*' is split. Example: "$BDAWS,10,a,1,1*hh" gives stage fields[3] =
        // 1 and status fields[4] = 1, which counts as success; a missing field becomes -1 and
        // therefore counts as failure.
        const QString body = QString::fromLatin1(frame, length).section('*', 0, 0);
        const QStringList fields = body.split(',');
        const int stage = fields.size() > 3 ? fields.at(3).toInt() : -1;
        const int status = fields.size() > 4 ? fields.at(4).toInt() : -1;
        // Even an early result is recorded as a result, so finishBurn does not also report that
        // none came. A later result overwrites the status shown by an earlier one.
        m_burnResult = true;
        if (!m_burnDataSent) {
            // The board cannot have judged a file it has not received.
            setStatus(tr("Status: update failed: the board reported a result before the "
                         "parameter file was sent."));
        } else if (stage == 1 && status == 1) {
            setStatus(tr("Status: update success, please reboot."));
        } else {
            setStatus(tr("Status: update failed."));
        }
    }
}

void FormConfig::finishBurn()
{
    // Replies already queued are handled while m_burning is still true; after this line drain
    // would drop them.
    drain();
    if (!m_burnResult)
        setStatus(tr("Status: no result from the board; the parameters may not have been "
                     "written. Read them back to check."));
    setBusy(false);
    unsetCursor();
    m_burning = false;
    // The reservation is released last, after the form has left its busy state.
    releaseMainPeer(m_burnPeer);
}

/* ---- dump read-back ------------------------------------------------------ */

QString FormConfig::dumpFileName() const
{
    // The IMU choice picks the IMU file name; in every other case the board file name is used.
    return radioButton_imu->isChecked() ? "imu.ini" : "zkconfig.ini";
}

void FormConfig::on_pushButton_zkfilecfg_clicked()
{
    // Unlike the burn, this read-back has no busy guard and reserves no connection; it only needs
    // a selected board.
    if (selectedBoardOrWarn(this) < 0) return;
    setBusy(true);
    m_lastDumpPath.clear();
    {
        QMutexLocker lock(&m_queueMutex);
        // Queued chunks and frames are dropped, and the joiner and its timer are reset, so nothing
        // left over from before can become part of the new dump.
        m_queue.clear();
    }
    m_dump.reset();
    m_dumpTimer.stop();
    m_dumpRequested = true;
    const QByteArray request =
        radioButton_imu->isChecked() ? "LOG ZKFILEIMUCALI\r\n" : "LOG ZKFILECFG\r\n";
    setStatus(tr("Status: "));
    TimedSender *sender = new TimedSender([this](const QByteArray &l) { send(l); }, this);
    sender->start({ { request, m_waits.dumpWaitMs } }, [this, sender] {
        // setBusy(m_burning) keeps the file controls locked if a burn started during the wait. The
        // "no packet" note appears only if no frame has arrived and no dump is being joined.
        setBusy(m_burning);
        if (m_dumpRequested && !m_dump.inProgress())
            setStatus(tr("Status: no dump packet has come from the board yet."));
        sender->deleteLater();
    });
}

void FormConfig::takeDumpFrame(const QByteArray &frame)
{
    using ParamBurn::DumpJoiner;
    // Any frame at all clears the request flag, so the request's timeout no longer reports that
    // nothing came.
    m_dumpRequested = false; // something came: the request's wait says no more
    const DumpJoiner::Outcome outcome = m_dump.add(frame);
    if (outcome != DumpJoiner::BadFrame)
        logPrintf(0, "pack size %d %d %d", m_dump.lastTotal(), m_dump.lastIndex(),
                  m_dump.lastLength());
    switch (outcome) {
    // A frame that fails its check is dropped without a reset, and the dump timer keeps running
    // for the packets that may still come.
    case DumpJoiner::BadFrame:
        setStatus(tr("Status: a dump packet failed its check and was dropped."));
        return;
    case DumpJoiner::BadCount:
        // A packet count outside 1 to kMaxDumpPackets ends the dump at once: the joiner is reset
        // and its timer stopped.
        m_dump.reset();
        m_dumpTimer.stop();
        setStatus(tr("Status: dump packet %1 of %2 cannot belong to a dump (1 to %3 packets); "
                     "nothing written.")
                      .arg(m_dump.lastIndex())
                      .arg(m_dump.lastTotal())
                      .arg(ParamBurn::kMaxDumpPackets));
        return;
    case DumpJoiner::OutOfOrder:
        // The timer is stopped, so dumpTimedOut will not also report this dump.
        m_dumpTimer.stop();
        setStatus(tr("Status: dump packet %1 of %2 came out of order; a packet is missing and "
                     "nothing was written.")
                      .arg(m_dump.lastIndex())
                      .arg(m_dump.lastTotal()));
        return;
    case DumpJoiner::Joined:
        setStatus(tr("Status: dump packet %1 of %2 received")
                      .arg(m_dump.lastIndex())
                      .arg(m_dump.total()));
        // Restarting the timer means the dump times out only when the gap after the latest packet
        // exceeds dumpTimeoutMs.
        m_dumpTimer.start(m_waits.dumpTimeoutMs);
        return;
    case DumpJoiner::Complete:
        m_dumpTimer.stop();
        writeDump();
        return;
    }
}

void FormConfig::writeDump()
{
    // The dump is written into the folder of the ini file, with a name chosen by the radio
    // buttons.
    const QString dir = QFileInfo(iniFilePath()).absolutePath();
    const QString path = dir + "/" + dumpFileName();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile file(path);
    const QByteArray &data = m_dump.data();
    bool ok = file.open(QIODevice::WriteOnly);
    // Each step runs only if the one before it succeeded; a short write counts as a failure.
    if (ok) ok = file.write(data) == data.size();
    if (ok) ok = file.commit();
    if (!ok) {
        // The joined dump is kept: the user may free the folder and read again.
        setStatus(
            tr("Status: the dump could not be written to '%1': %2").arg(path, file.errorString()));
        return;
    }
    logPrintf(0, "save config file : %d", static_cast<int>(data.size()));
    // Only a successful save clears the joiner and records the path that "Exp path" opens.
    m_dump.reset();
    m_lastDumpPath = path;
    setStatus(tr("Status: save file to '%1'").arg(path));
}

void FormConfig::dumpTimedOut()
{
    // Does nothing once the dump has completed or been reset, so a late timeout cannot overwrite
    // the status of a finished dump.
    if (!m_dump.inProgress()) return;
    setStatus(tr("Status: the dump is incomplete: %1 of %2 packets came; nothing was written.")
                  .arg(m_dump.received())
                  .arg(m_dump.total()));
    m_dump.reset();
}

void FormConfig::on_pushButton_exp_clicked()
{
    UserPrompt *prompt = UserPrompt::current();
    // The path is set only by a successful writeDump and cleared by each new read request, so it
    // always names the latest saved dump.
    if (m_lastDumpPath.isEmpty()) {
        prompt->warning(this, QString(),
                        tr("The file path is empty.") + ' ' +
                            tr("No parameter dump has been saved since the last request: read "
                               "one with \"ZKFILECFG - Read\" first."));
        return;
    }
    const QString dir = QFileInfo(m_lastDumpPath).absolutePath();
    // If no file browser opens the folder, both the status line and a warning show the folder and
    // the file's full path, so the user can open it by hand.
    if (!prompt->openFolder(dir)) {
        setStatus(tr("Status: no file browser could open '%1'.").arg(dir));
        prompt->warning(
            this, tr("Warning"),
            tr("No file browser could be started to open the folder '%1'. The "
               "parameter dump is the file '%2'.")
                .arg(QDir::toNativeSeparators(dir), QDir::toNativeSeparators(m_lastDumpPath)));
    }
}
