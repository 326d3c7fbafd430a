/*
 * Connection table: rows, their settings, opening and closing, capture
 * files, reports and the connection list.
 */
#include "connect/FormConnect.h"

#include "config/DialogUpdate.h"
#include "connect/ConnShared.h"
#include "connect/DialogCommands.h"
#include "connect/MyQSerialPort.h"
#include "connect/MyTcpSocket.h"
#include "connect/MyUdpSocket.h"
#include "connect/Network.h"
#include "connect/ThreadSerialport.h"
#include "connect/ThreadTcpSocket.h"
#include "connect/ThreadUdpSocket.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/AppVocabulary.h"
#include "shell/UserPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace
{

// After Save all ticks or clears the capture boxes, the button stays disabled for this many
// milliseconds while delayMs runs, so a second click does not land while the first one's capture
// files are still opening.
constexpr int kSaveAllSettleMs = 1000;
// All three roles are stored on the hidden ColNo item of the row, so they move with the row when
// earlier rows are removed.
constexpr int kStartRole = Qt::UserRole;        // the row's start-up command text
constexpr int kShutRole = Qt::UserRole + 1;     // the row's shut-down command text
constexpr int kAutoNameRole = Qt::UserRole + 2; // the capture name the table made itself

// The Done button's text also serves as the row's open state: openCloseRow, onRet and closeRow
// compare against these strings, and the delete buttons and isConnOpen compare the lower-cased
// text with "open".
const char *const kOpen = "Open";
const char *const kClose = "Close";

// The caller owns the returned object; every caller here holds it in a QScopedPointer, so it is
// destroyed, and its pending writes flushed, when the caller returns. UTF-8 lets non-ASCII test
// titles and paths read back unchanged.
QSettings *openSettings()
{
    auto *settings = new QSettings(iniFilePath(), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

} // namespace

// Settings are not read here: showEvent loads them on the first non-spontaneous show, and
// saveSettings does nothing until then, so a table that has never been shown cannot overwrite the
// stored rows with an empty table.
FormConnect::FormConnect(QWidget *parent) : QWidget(parent)
{
    // Registered so these types can travel in queued signals between the worker threads and this
    // thread.
    qRegisterMetaType<sol_t>("sol_t");
    qRegisterMetaType<QMap<QString, quint16>>("QMap<QString,quint16>");

    setObjectName("FormConnect");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Connecting Setting"));
    setWindowIcon(QIcon(":/image/images/settings-able.svg"));
    resize(1000, 300);

    auto *layout = new QVBoxLayout(this);
    auto *upper = new QHBoxLayout();
    auto *lower = new QHBoxLayout();
    layout->addLayout(upper);
    layout->addLayout(lower);

    auto *label_9 = new QLabel(tr("Test times: "), this);
    label_9->setObjectName("label_9");
    label_9->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spinBox = new QSpinBox(this);
    spinBox->setObjectName("spinBox");
    // The number of test times ends up in the capture folder name through spinBox->text(), e.g.
    // "...-ZkTest~3".
    spinBox->setRange(1, 99);
    spinBox->setValue(1);
    auto *label_8 = new QLabel(tr("Test title:"), this);
    label_8->setObjectName("label_8");
    lineEdit_inf = new QLineEdit(this);
    lineEdit_inf->setObjectName("lineEdit_inf");
    auto *label = new QLabel(tr("File Path:"), this);
    label->setObjectName("label");
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineEdit = new QLineEdit(this);
    lineEdit->setObjectName("lineEdit");
    // Read-only: the folder is chosen through the button that showEvent places inside this edit.
    lineEdit->setReadOnly(true);
    lineEdit->setStyleSheet("QLineEdit[readOnly='true']{background: rgb(200,200,200)}");
    pushButton_exp = new QPushButton(tr("Explorer"), this);
    pushButton_exp->setObjectName("pushButton_exp");
    for (QWidget *w : { static_cast<QWidget *>(label_9), static_cast<QWidget *>(spinBox),
                        static_cast<QWidget *>(label_8), static_cast<QWidget *>(lineEdit_inf),
                        static_cast<QWidget *>(label), static_cast<QWidget *>(lineEdit),
                        static_cast<QWidget *>(pushButton_exp) })
        upper->addWidget(w);

    pushButton_addRow = new QPushButton(tr("Add Row"), this);
    pushButton_addRow->setObjectName("pushButton_addRow");
    pushButton_deleteOne = new QPushButton(tr("Delete Row"), this);
    pushButton_deleteOne->setObjectName("pushButton_deleteOne");
    pushButton_deleteAll = new QPushButton(tr("Delete All"), this);
    pushButton_deleteAll->setObjectName("pushButton_deleteAll");
    checkBox = new QCheckBox(tr("Add timestamp"), this);
    checkBox->setObjectName("checkBox");
    pushButton_saveall = new QPushButton(tr("Save all"), this);
    pushButton_saveall->setObjectName("pushButton_saveall");
    lower->addWidget(pushButton_addRow);
    lower->addWidget(pushButton_deleteOne);
    lower->addWidget(pushButton_deleteAll);
    lower->addWidget(checkBox);
    lower->addWidget(pushButton_saveall);
    lower->addStretch();

    tableWidget = new QTableWidget(this);
    tableWidget->setObjectName("tableWidget");
    layout->addWidget(tableWidget);
    tableWidget->setColumnCount(ColumnCount);
    tableWidget->setHorizontalHeaderLabels({ tr("No"), tr("Type"), tr("Input_1"), tr("Input_2"),
                                             tr("Cmd"), tr("Speed"), tr("Done"), tr("File Name"),
                                             tr("File Size"), tr("To Save"), tr("Status") });
    tableWidget->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    tableWidget->horizontalHeader()->setStyleSheet("QHeaderView::section{background:yellow;}");
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    sizeColumnsToContent();
    // ColNo holds the connection number and the row's command and auto-name roles. The vertical
    // header shows the same number, so the column stays hidden.
    tableWidget->setColumnHidden(ColNo, true);

    // Connects the on_<objectName>_<signal> slots of the buttons and the checkbox named above, so
    // each object name must be set before this call.
    QMetaObject::connectSlotsByName(this);
}

// Sets two widths for each column: the natural width, enough for its widest expected content, and
// the least width fitColumns may shrink it to. Both are at least the header title plus its
// margins.
void FormConnect::sizeColumnsToContent()
{
    // Each column as wide as what it shows at its widest (the base widths
    // of the design, 100 Type, 120 and 80 Input, 80 Speed, 200 File Name,
    // cut "TCP Server", "192.168.100.200" and "12345.678KB/s").
    const QFontMetrics text(tableWidget->font());
    const QFontMetrics header(tableWidget->horizontalHeader()->font());
    // Adds about two average characters of margin plus 8 px for the frame to every measured text.
    const int pad = 2 * text.averageCharWidth() + 8; // cell margins and frame
    const auto wide = [&](const QString &sample) { return text.horizontalAdvance(sample) + pad; };
    // These widgets are never shown. Their size hints give the width a cell widget of that kind
    // needs in the current style and font.
    QComboBox probe;
    probe.addItems(kConnectionTypes);
    QComboBox bauds;
    bauds.addItems(kBaudRates);
    QPushButton done(kClose);
    // A cell's widget is one pixel narrower than its column (the grid line).
    QToolButton cmd;
    cmd.setText("...");
    QCheckBox toSave;
    const int widths[ColumnCount] = {
        40,
        probe.sizeHint().width() + 1,
        wide("255.255.255.255") + 24, // a combo's arrow beside the address
        qMax(bauds.sizeHint().width() + 1, wide("65535")),
        cmd.sizeHint().width() + 1,
        wide("12345.678KB/s"),
        done.sizeHint().width() + 1,
        wide("TCPCLIT-255.255.255.255-65535.dat"),
        wide("999.999MB"),
        toSave.sizeHint().width() + 8,
        wide("Connection refused"), // longer reasons show in full as tool tips
    };
    // Where the window is too narrow for every column whole, these give way
    // first, down to these widths: the capture name (whole in its tool tip),
    // the status (likewise), the address.
    const int least[ColumnCount] = {
        40, 0, wide("192.168.1.10") + 24, 0, 0, 0, 0, wide("UDPCLIT-192.168"), 0, 0, 0,
    };
    for (int column = 0; column < ColumnCount; ++column) {
        const QString title = tableWidget->horizontalHeaderItem(column)->text();
        const int titled = header.horizontalAdvance(title) + 16; // the section's margins
        m_naturalWidths[column] = qMax(widths[column], titled);
        m_leastWidths[column] = qMax(least[column], titled);
        // A zero in least marks a column that never narrows, so its floor is its natural width.
        // The status column is the exception and keeps its title width as the floor. Example: the
        // Speed column's floor equals its natural width of "12345.678KB/s" plus padding.
        if (least[column] == 0 && column != ColStatus)
            m_leastWidths[column] = m_naturalWidths[column];
        tableWidget->setColumnWidth(column, m_naturalWidths[column]);
    }
    // No column narrower than its title, the stretched last one included.
    int narrowest = m_leastWidths[ColStatus];
    // The header's minimum section size applies to every section. Taking the smallest floor among
    // the columns from ColType on lets each shrinking column reach its own floor.
    for (int column = ColType; column < ColumnCount; ++column)
        narrowest = qMin(narrowest, m_leastWidths[column]);
    tableWidget->horizontalHeader()->setMinimumSectionSize(narrowest);
}

// Counts every horizontal pixel the window spends outside the columns: the row-number header, the
// frame on both sides, the vertical scroll bar and the layout's left and right margins.
int FormConnect::tableFrameWidth() const
{
    const QMargins m = layout()->contentsMargins();
    return tableWidget->verticalHeader()->sizeHint().width() + 2 * tableWidget->frameWidth() +
           tableWidget->verticalScrollBar()->sizeHint().width() + m.left() + m.right();
}

// The window width at which every shown column fits at its natural width; fitWindowToColumns
// widens the window towards it.
int FormConnect::contentWidth() const
{
    int width = tableFrameWidth();
    for (int column = 0; column < ColumnCount; ++column) {
        if (!tableWidget->isColumnHidden(column)) width += m_naturalWidths[column];
    }
    return width;
}

// Starts from the natural widths on every call, so widening the window restores columns that had
// narrowed. The overflow is taken from the file name first, then the address, then the status,
// each down to its floor. Example: with 900 px of room and 1000 px of columns, the excess is 100.
// A file name of 260 px with a floor of 150 gives all 100, and the other columns keep their
// widths. Widths still over the room after all three floors are reached stay as they are.
void FormConnect::fitColumns()
{
    // Every column within the table: past its room the columns that can
    // give way narrow, the capture name first and the status last. Room is
    // kept for a vertical scroll bar, which comes with the rows.
    const int room = tableWidget->maximumViewportSize().width() -
                     tableWidget->verticalScrollBar()->sizeHint().width();
    int excess = -room;
    int widths[ColumnCount];
    for (int column = 0; column < ColumnCount; ++column) {
        widths[column] = m_naturalWidths[column];
        if (!tableWidget->isColumnHidden(column)) excess += widths[column];
    }
    for (int column : { int(ColFileName), int(ColInput1), int(ColStatus) }) {
        if (excess <= 0) break;
        const int give = qMin(excess, widths[column] - m_leastWidths[column]);
        if (give <= 0) continue;
        widths[column] -= give;
        excess -= give;
    }
    // Only changed widths are set, avoiding needless header relayouts on every resize.
    for (int column = 0; column < ColumnCount; ++column) {
        if (!tableWidget->isColumnHidden(column) &&
            tableWidget->columnWidth(column) != widths[column])
            tableWidget->setColumnWidth(column, widths[column]);
    }
}

void FormConnect::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Every change in the window's size reflows the columns.
    fitColumns();
}

FormConnect::~FormConnect()
{
    // Writes the rows while they still exist. saveSettings skips the write if the table never
    // loaded its settings.
    saveSettings();
    // The window around this table may be half gone already: what the
    // workers still hand over is taken in, but no longer passed on.
    disconnect(this, nullptr, nullptr, nullptr);
    // Closes every open connection, waiting for each worker on its own thread.
    closeAllConnections();
}

/* ---- rows ------------------------------------------------------------- */

int FormConnect::rowOfConnection(int type) const
{
    // Rows move up when an earlier one goes; the persistent index follows.
    const auto it = m_rowIndex.constFind(type);
    // Returns -1 for a number with no row, or one whose row is gone and has left its persistent
    // index invalid.
    if (it == m_rowIndex.constEnd() || !it->isValid()) return -1;
    return it->row();
}

QString FormConnect::defaultCaptureName(int kind, const QString &p1, const QString &p2)
{
    switch (kind) {
    // A port given as a path (a pseudo-terminal) names the file by its last
    // part: the separators would make folders of the name.
    case KindUart: return QString("UART-%1-%2.dat").arg(QFileInfo(p1).fileName(), p2);
    case KindTcpClient: return QString("TCPCLIT-%1-%2.dat").arg(p1, p2);
    case KindTcpServer: return QString("TCPSVR-%1-%2.dat").arg(p1, p2);
    case KindUdpClient: return QString("UDPCLIT-%1-%2.dat").arg(p1, p2);
    case KindUdpServer: return QString("UDPSVR-%1-%2.dat").arg(p1, p2);
    default: return QString();
    }
}

// Returns null when the cell holds no widget or a widget of another type. addRow sets this cell on
// every row, and most callers use the result without a check.
QPushButton *FormConnect::doneButton(int row) const
{
    return qobject_cast<QPushButton *>(tableWidget->cellWidget(row, ColDone));
}

QWidget *FormConnect::captureCell(int row) const
{
    return tableWidget->cellWidget(row, ColToSave);
}

// The checkbox sits inside a centering wrapper widget, so it is found as the wrapper's child
// rather than as the cell widget itself.
QCheckBox *FormConnect::captureBox(int row) const
{
    QWidget *cell = captureCell(row);
    return cell ? cell->findChild<QCheckBox *>() : nullptr;
}

QLineEdit *FormConnect::fileNameEdit(int row) const
{
    return qobject_cast<QLineEdit *>(tableWidget->cellWidget(row, ColFileName));
}

// The kind is the position of the combo's text in kConnectionTypes, so the Kind constants follow
// that list's order. The result is -1 when there is no combo or the text is not in the list.
int FormConnect::kindOfRow(int row) const
{
    auto *combo = qobject_cast<QComboBox *>(tableWidget->cellWidget(row, ColType));
    return combo ? kConnectionTypes.indexOf(combo->currentText()) : -1;
}

// Creates the item the first time a column is written. Status text also becomes the item's tool
// tip and may widen the status column.
void FormConnect::setItemText(int row, int column, const QString &text)
{
    QTableWidgetItem *item = tableWidget->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        tableWidget->setItem(row, column, item);
    }
    item->setText(text);
    if (column == ColStatus) {
        item->setToolTip(text);
        fitStatusColumn(text);
    }
}

// Only ever widens the status column; clearing the text does not narrow it again. Example: a
// reason measuring 700 px with padding is capped at 640. The window is resized only while it is
// visible, but the columns are always refitted.
void FormConnect::fitStatusColumn(const QString &text)
{
    // A reason longer than this stays whole in the tool tip.
    constexpr int kStatusMaxWidth = 640;
    const QFontMetrics metrics(tableWidget->font());
    const int needed =
        qMin(metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth() + 8, kStatusMaxWidth);
    if (needed <= m_naturalWidths[ColStatus]) return;
    m_naturalWidths[ColStatus] = needed;
    if (isVisible()) fitWindowToColumns();
    fitColumns();
}

// Example: on a screen with 1920 px available, room is 1900. A 1000 px window with 1300 px of
// content grows to 1300. A 2000 px window on a 1366 px screen shrinks to 1346. The height never
// changes, and nothing happens when the window has no screen.
void FormConnect::fitWindowToColumns()
{
    if (const QScreen *screen = this->screen()) {
        const int room = screen->availableGeometry().width() - 20;
        // Wide enough for every column as far as the screen allows, and
        // never wider than the screen.
        const int wanted = qMin(contentWidth(), room);
        if (width() < wanted || width() > room) resize(qMin(qMax(width(), wanted), room), height());
    }
}

// Reads a combo or a line edit alike, so the inputs of every kind are read the same way. Other
// widgets and empty cells give an empty string.
QString FormConnect::cellText(int row, int column) const
{
    QWidget *w = tableWidget->cellWidget(row, column);
    if (auto *combo = qobject_cast<QComboBox *>(w)) return combo->currentText();
    if (auto *edit = qobject_cast<QLineEdit *>(w)) return edit->text();
    return QString();
}

void FormConnect::setCellText(int row, int column, const QString &text, bool onlyPort)
{
    Q_UNUSED(onlyPort);
    QWidget *w = tableWidget->cellWidget(row, column);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const int index = combo->findText(text);
        // A combo takes only text already among its items. A stored port missing from today's port
        // list leaves the combo's current choice in place.
        if (index >= 0) combo->setCurrentIndex(index);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(text);
    }
}

void FormConnect::on_pushButton_addRow_clicked()
{
    // Refuses a row past kMaxRows, the same bound loadSettings applies to the stored row count.
    if (tableWidget->rowCount() >= kMaxRows) {
        UserPrompt::current()->warning(this, tr("Warning"),
                                       tr("The table holds at most %1 rows.").arg(kMaxRows));
        return;
    }
    addRow();
}

// Connection numbers come from m_connNo and are not reused when a row is deleted; only Delete All
// restarts them. The lambdas below capture the number n, not the row, because rows shift up as
// earlier ones are removed.
void FormConnect::addRow()
{
    const int n = m_connNo++;
    const int row = tableWidget->rowCount();
    tableWidget->insertRow(row);
    tableWidget->setItem(row, ColNo, new QTableWidgetItem(QString::number(n)));
    // The row is labelled with its connection number, the number the
    // console's "Select CONN" list and the messages give the connection.
    tableWidget->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(n)));
    // The persistent index on the ColNo cell follows the row as rows above it are removed;
    // rowOfConnection reads it.
    m_rowIndex.insert(n, QPersistentModelIndex(tableWidget->model()->index(row, ColNo)));

    auto *type = new QComboBox();
    type->setMinimumWidth(60);
    // A name wider than its cell is there whole in the tool tip.
    auto *fileName = new QLineEdit();
    // Keeps the tool tip equal to the full name for names wider than the cell.
    connect(fileName, &QLineEdit::textChanged, fileName, [fileName](const QString &text) {
        fileName->setToolTip(text);
        // A name set by the table shows from its start.
        if (!fileName->hasFocus()) fileName->setCursorPosition(0);
    });
    tableWidget->setCellWidget(row, ColType, type);
    connect(type, &QComboBox::currentTextChanged, this,
            [this, n](const QString &text) { buildInputCells(n, text); });
    // The type combo's signal is connected before its items are added: adding the first item fires
    // currentTextChanged, and buildInputCells then builds the input cells for the first kind.
    type->addItems(kConnectionTypes);

    auto *cmd = new QToolButton();
    cmd->setText("...");
    tableWidget->setCellWidget(row, ColCmd, cmd);
    connect(cmd, &QToolButton::clicked, this, [this, n] { editCommands(n); });

    tableWidget->setItem(row, ColSpeed, new QTableWidgetItem("0.000KB/s"));
    tableWidget->setCellWidget(row, ColFileName, fileName);
    tableWidget->setItem(row, ColFileSize, new QTableWidgetItem("0.000KB"));
    tableWidget->setItem(row, ColStatus, new QTableWidgetItem(QString()));

    auto *cell = new QWidget();
    auto *cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->setAlignment(Qt::AlignCenter);
    auto *box = new QCheckBox(cell);
    cellLayout->addWidget(box);
    // Capture stays disabled until the connection is up: onRet enables it on "#DONE 0", and
    // openRow enables it at once for a TCP server.
    cell->setEnabled(false);
    tableWidget->setCellWidget(row, ColToSave, cell);
    // Any change of the box's state, including setChecked calls from Save all and closeRow, runs
    // openCaptureFile. closeAllConnections blocks the box's signals to avoid this.
    connect(box, &QCheckBox::stateChanged, this,
            [this, n](int state) { openCaptureFile(n, state); });

    auto *done = new QPushButton(kOpen);
    tableWidget->setCellWidget(row, ColDone, done);
    // One button opens and closes the row; openCloseRow decides which from its text.
    connect(done, &QPushButton::clicked, this, [this, n] { openCloseRow(n); });
    // The row numbers may have widened their column.
    fitColumns();
}

void FormConnect::buildInputCells(int type, const QString &text)
{
    const int row = rowOfConnection(type);
    if (row < 0) return;
    const int kind = kConnectionTypes.indexOf(text);
    if (kind < 0) return;
    QWidget *in1 = nullptr;
    QWidget *in2 = nullptr;
    switch (kind) {
    case KindUart: {
        auto *ports = new QComboBox();
        ports->setMinimumWidth(80);
        ports->addItems(m_loading ? m_portsAtLoad : serialPortNames());
        auto *bauds = new QComboBox();
        bauds->setMinimumWidth(80);
        // Connected before the bauds are added, so the first baud fires changeRowBaud. For a row
        // that is not open, changeRowBaud finds no entry and does nothing.
        connect(bauds, &QComboBox::currentTextChanged, this,
                [this, type](const QString &baud) { changeRowBaud(type, baud); });
        bauds->addItems(kBaudRates);
        in1 = ports;
        in2 = bauds;
        break;
    }
    case KindTcpClient:
    case KindUdpClient:
        in1 = new QLineEdit();
        in2 = new QLineEdit();
        break;
    default: {
        auto *address = new QComboBox();
        address->setMinimumWidth(80);
        address->setEditable(true);
        address->addItems({ m_loading ? m_addressAtLoad : localAddress(), "127.0.0.1" });
        in1 = address;
        in2 = new QLineEdit();
        break;
    }
    }
    tableWidget->setCellWidget(row, ColInput1, in1);
    tableWidget->setCellWidget(row, ColInput2, in2);
    // A capture name the table made for the old kind does not fit the new
    // one: the next open makes the new kind's name.
    QTableWidgetItem *no = tableWidget->item(row, ColNo);
    QLineEdit *name = fileNameEdit(row);
    // A name the operator typed is kept. Only a name still equal to the one the table generated is
    // cleared, and the mark is dropped either way.
    const QString autoName = no->data(kAutoNameRole).toString();
    if (name && !autoName.isEmpty() && name->text() == autoName) name->clear();
    no->setData(kAutoNameRole, QVariant());
}

// Acts only on an open connection. The entry's p2 takes the new baud, so the connection list shows
// it. The worker changes its port through a queued call on its own thread, and sigChangeBaud
// carries the port name p1 with the new baud.
void FormConnect::changeRowBaud(int type, const QString &text)
{
    auto it = m_connMap.find(type);
    if (it == m_connMap.end()) return;
    it->p2 = text;
    const int baud = text.toInt();
    // The port belongs to the worker's thread: the change is carried out there.
    if (auto *holder = qobject_cast<ThreadSerialport *>(it->owner.data())) {
        MyQSerialPort *worker = holder->worker();
        QMetaObject::invokeMethod(
            worker, [worker, baud, type] { worker->onChangeBaud(baud, type); },
            Qt::QueuedConnection);
    }
    emit sigChangeBaud(baud, it->p1);
}

void FormConnect::editCommands(int type)
{
    // Runs a modal dialog. On Accept, the lists are stored in the row's ColNo roles and written to
    // the settings file at once. Open rows have this button disabled, so a change reaches the
    // worker at the row's next open.
    DialogCommands dialog;
    dialog.setConnection(type);
    dialog.setCommands(startCommands(type), shutCommands(type));
    UserPrompt::current()->runDialog(&dialog);
    if (dialog.result() == QDialog::Accepted) {
        setRowCommands(type, dialog.startText(), dialog.shutText());
        saveSettings();
    }
}

QString FormConnect::startCommands(int type) const
{
    const int row = rowOfConnection(type);
    // An unknown number, or a row with no list, gives an empty string.
    return row < 0 ? QString() : tableWidget->item(row, ColNo)->data(kStartRole).toString();
}

QString FormConnect::shutCommands(int type) const
{
    const int row = rowOfConnection(type);
    return row < 0 ? QString() : tableWidget->item(row, ColNo)->data(kShutRole).toString();
}

void FormConnect::setRowCommands(int type, const QString &startText, const QString &shutText)
{
    const int row = rowOfConnection(type);
    if (row < 0) return;
    tableWidget->item(row, ColNo)->setData(kStartRole, startText);
    tableWidget->item(row, ColNo)->setData(kShutRole, shutText);
}

// Removes the map entry before disposing of its owner, so reports still arriving for this number
// find no entry and are dropped by onRet. A TCP server is created in this thread and is deleted at
// once. A threaded holder is deleted later, after both directions of signals are cut, and it is
// kept in m_retiring so closeAllConnections can delete it at once if it is still pending.
void FormConnect::releaseEntry(int type)
{
    auto it = m_connMap.find(type);
    if (it == m_connMap.end()) return;
    QObject *owner = it->owner.data();
    m_connMap.erase(it);
    if (owner == nullptr) return;
    if (auto *server = qobject_cast<Network *>(owner)) {
        // Its clients' last chunks come in as it stops: they still go on to
        // the console, as they go into the capture file.
        server->stopServer();
        delete server;
        return;
    }
    // A worker on its way out keeps the row's number: a new open of the row
    // must reach only the new worker.
    if (QObject *worker = connectionWorkerOf(owner)) {
        QObject::disconnect(this, nullptr, worker, nullptr);
        QObject::disconnect(worker, nullptr, this, nullptr);
    }
    owner->deleteLater();
    // Drops pointers whose holders have already been deleted, so the list holds only holders still
    // waiting.
    m_retiring.removeAll(QPointer<QObject>());
    m_retiring.append(owner);
}

void FormConnect::on_pushButton_deleteOne_clicked()
{
    // Works on the current row; the connection number is read from the hidden ColNo text.
    const int row = tableWidget->currentRow();
    if (row < 0) return;
    const int n = tableWidget->item(row, ColNo)->text().toInt();
    QPushButton *done = doneButton(row);
    // Only a row whose button shows "Open" can be removed. A row that is opening or open must be
    // closed first.
    if (done && done->text().toLower() != "open") {
        UserPrompt::current()->warning(
            this, QString(), tr("This communication is opening, please disconnect first."));
        return;
    }
    // The entry is released while the row's persistent index is still valid, then the row and its
    // index are dropped.
    releaseEntry(n);
    tableWidget->removeRow(row);
    m_rowIndex.remove(n);
}

void FormConnect::on_pushButton_deleteAll_clicked()
{
    // Checks every row before touching any, so Delete All either removes all rows or none.
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        QPushButton *done = doneButton(row);
        if (done && done->text().toLower() != "open") {
            UserPrompt::current()->warning(
                this, QString(),
                tr("Some connections are not disconnected, and need to be disconnected first."));
            return;
        }
    }
    for (int row = 0; row < tableWidget->rowCount(); ++row)
        releaseEntry(tableWidget->item(row, ColNo)->text().toInt());
    tableWidget->clearContents();
    tableWidget->setRowCount(0);
    m_rowIndex.clear();
    // Numbering restarts at 2 for the next rows.
    m_connNo = 2;
}

void FormConnect::on_pushButton_exp_clicked()
{
    const QString folder = QDir::fromNativeSeparators(lineEdit->text());
    // An empty or missing folder gets a warning instead of an attempt to open it.
    if (folder.isEmpty() || !QDir(folder).exists()) {
        UserPrompt::current()->warning(
            this, tr("Warning"),
            tr("The folder \"%1\" does not exist; choose the capture folder with the button "
               "at the right end of \"File Path\".")
                .arg(lineEdit->text()));
        return;
    }
    if (!UserPrompt::current()->openFolder(folder))
        UserPrompt::current()->warning(
            this, tr("Warning"),
            tr("No file manager could be started to show %1.").arg(lineEdit->text()));
}

void FormConnect::on_checkBox_clicked(bool checked)
{
    // The flag lives in AppContext, where other code reads it, rather than in this table.
    AppContext::instance()->timestampOn = checked;
}

void FormConnect::chooseCapturePath()
{
    QString start;
    // Starts the dialog one level up from the current text, since absolutePath of a folder path
    // gives its parent: "D:/data/run" opens at "D:/data".
    if (!lineEdit->text().isEmpty()) start = QFileInfo(lineEdit->text()).absolutePath();
    const QString dir = UserPrompt::current()->existingDirectory(this, tr("Open file"), start);
    // A cancelled dialog returns an empty string and the path stays as it was.
    if (!dir.isEmpty()) lineEdit->setText(QDir::toNativeSeparators(dir));
}

void FormConnect::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs once, on the first show this program makes; a spontaneous show from the window system
    // does not count.
    if (m_shown || event->spontaneous()) return;
    m_shown = true;
    auto *button = new QPushButton();
    button->setAttribute(Qt::WA_DeleteOnClose);
    button->setFlat(true);
    button->setObjectName("pushButton_folder");
    button->setStyleSheet("QPushButton{border:none;background:transparent;}");
    button->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // The folder button takes the line edit's height as it is at the first show, and it sits at
    // the right end of the edit through the inner layout.
    button->setFixedHeight(lineEdit->height());
    auto *inner = new QHBoxLayout();
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addStretch();
    inner->addWidget(button);
    lineEdit->setLayout(inner);
    connect(button, &QPushButton::clicked, this, &FormConnect::chooseCapturePath);
    // Rows are loaded before the sizing calls, so the window and columns fit the restored rows.
    loadSettings();
    fitWindowToColumns();
    fitColumns();
}

void FormConnect::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Unchecks the main window's settings action on every hide, so its toggle state matches the
    // window.
    uncheckMainAction(ActSet);
}

/* ---- settings --------------------------------------------------------- */

void FormConnect::loadSettings()
{
    QScopedPointer<QSettings> settings(openSettings());
    // The stored count is clamped to kMaxRows, and the overflow is logged. Rows past the bound are
    // removed from the file further down.
    int rows = settings->value("CONN/rows", 0).toInt();
    if (rows > kMaxRows) {
        logPrintf(1, "CONN/rows %d: the table holds at most %d rows", rows, kMaxRows);
        rows = kMaxRows;
    }
    // The system's ports and address are asked once for all rows.
    m_loading = true;
    m_portsAtLoad = serialPortNames();
    m_addressAtLoad = localAddress();
    bool migrated = false;
    for (int i = 0; i < rows; ++i) {
        // Rows are appended, so the new row is the last one, and n is the number addRow gives it.
        const int n = m_connNo;
        addRow();
        const int row = tableWidget->rowCount() - 1;
        auto *type = qobject_cast<QComboBox *>(tableWidget->cellWidget(row, ColType));
        const int index = settings->value(QString("CONN/no_%1_type").arg(i), 0).toInt();
        // Choosing a different kind rebuilds the input cells through buildInputCells. An index out
        // of range leaves the first kind.
        if (index >= 0 && index < type->count()) type->setCurrentIndex(index);
        const QString p1 = settings->value(QString("CONN/no_%1_p1").arg(i), "").toString();
        const QString p2 = settings->value(QString("CONN/no_%1_p2").arg(i), "").toString();
        const int kind = kindOfRow(row);
        switch (kind) {
        case KindUart:
        case KindTcpClient:
        case KindUdpClient:
            setCellText(row, ColInput1, p1, false);
            setCellText(row, ColInput2, p2, false);
            break;
        case KindTcpServer:
        // For servers only the port is restored. The address combo keeps the local address
        // detected at load.
        case KindUdpServer: setCellText(row, ColInput2, p2, true); break;
        default: break;
        }
        const QString fileName =
            settings->value(QString("CONN/no_%1_filename").arg(i), "").toString();
        fileNameEdit(row)->setText(fileName);
        // A stored name that is the kind's own default stays the table's:
        // a later change of kind makes a new one.
        if (!fileName.isEmpty() && fileName == defaultCaptureName(kind, cellText(row, ColInput1),
                                                                  cellText(row, ColInput2)))
            tableWidget->item(row, ColNo)->setData(kAutoNameRole, fileName);

        const QString startKey = QString("CONN/no_%1_startcmd").arg(i);
        const QString shutKey = QString("CONN/no_%1_shutcmd").arg(i);
        QString start = settings->value(startKey).toString();
        QString shut = settings->value(shutKey).toString();
        // Migration happens only when neither of the row's own keys exists. Once saveSettings
        // writes them, the old per-number keys are never read again.
        if (!settings->contains(startKey) && !settings->contains(shutKey)) {
            // Lists of an earlier version were kept per connection number;
            // the row that carries that number in a fresh start takes them.
            start = settings->value(startCommandKey(n), "").toString();
            shut = settings->value(shutCommandKey(n), "").toString();
            migrated = migrated || settings->contains(startCommandKey(n)) ||
                       settings->contains(shutCommandKey(n));
        }
        setRowCommands(n, start, shut);
    }
    lineEdit->setText(
        settings->value("CONN/PATH", QCoreApplication::applicationDirPath()).toString());
    lineEdit_inf->setText(settings->value("CONN/TESTINFO", "ZkTest").toString());

    // The old per-number keys are read once: left in the file they would
    // hand a deleted row's commands to whichever row gets its number.
    // Rows cut off by the bound go from the file, which every save would
    // otherwise write out again whole.
    const bool cut = settings->value("CONN/rows", 0).toInt() > rows;
    settings->beginGroup("CONN");
    bool hadOld = false;
    for (const QString &key : settings->childKeys()) {
        if (key.startsWith("STARTCMDC_") || key.startsWith("SHUTCMDC_")) {
            settings->remove(key);
            hadOld = true;
        } else if (cut && key.startsWith("no_") && key.section('_', 1, 1).toInt() >= rows) {
            settings->remove(key);
            hadOld = true;
        }
    }
    settings->endGroup();
    // Destroying this QSettings writes the removals out before saveSettings opens its own object
    // on the same file.
    settings.reset();
    m_loading = false;
    m_portsAtLoad.clear();
    m_addressAtLoad.clear();
    // From here on saveSettings writes the file. Before, it would have written an empty table over
    // the stored rows.
    m_settingsLoaded = true;
    // The file is rewritten only when old keys were migrated or removed.
    if (migrated || hadOld) saveSettings();
}

void FormConnect::saveSettings()
{
    // Skipped until loadSettings has run, so a table never shown leaves the file untouched.
    if (!m_settingsLoaded) return;
    QScopedPointer<QSettings> settings(openSettings());
    // Rows are stored by position, not by connection number, so numbers are handed out afresh at
    // each load. Reading stops at "CONN/rows", so keys of higher positions from an earlier, longer
    // table are not read back.
    const int rows = tableWidget->rowCount();
    settings->setValue("CONN/rows", rows);
    for (int i = 0; i < rows; ++i) {
        auto *type = qobject_cast<QComboBox *>(tableWidget->cellWidget(i, ColType));
        settings->setValue(QString("CONN/no_%1_type").arg(i), type ? type->currentIndex() : 0);
        // A row whose type text is not a known kind stores empty inputs.
        const bool known = kindOfRow(i) >= 0;
        settings->setValue(QString("CONN/no_%1_p1").arg(i),
                           known ? cellText(i, ColInput1) : QString());
        settings->setValue(QString("CONN/no_%1_p2").arg(i),
                           known ? cellText(i, ColInput2) : QString());
        QLineEdit *name = fileNameEdit(i);
        settings->setValue(QString("CONN/no_%1_filename").arg(i), name ? name->text() : QString());
        QTableWidgetItem *no = tableWidget->item(i, ColNo);
        settings->setValue(QString("CONN/no_%1_startcmd").arg(i), no->data(kStartRole).toString());
        settings->setValue(QString("CONN/no_%1_shutcmd").arg(i), no->data(kShutRole).toString());
    }
    settings->setValue("CONN/TESTINFO", lineEdit_inf->text());
    settings->setValue("CONN/PATH", lineEdit->text());
    // Flushes to disk now rather than when the object is destroyed.
    settings->sync();
}

/* ---- open and close --------------------------------------------------- */

/* The row's start-up and shut-down commands go to the worker's thread
 * ahead of the open request. */
template <typename ConnWorker> void FormConnect::handOverCommands(ConnWorker *worker, int n)
{
    // Queued on the worker's thread before openRow emits the open signal. Queued calls to one
    // receiver run in posting order, so the worker has its lists when it opens.
    const QString start = startCommands(n);
    const QString shut = shutCommands(n);
    QMetaObject::invokeMethod(
        worker, [worker, start, shut, n] { worker->onSetCommands(start, shut, n); },
        Qt::QueuedConnection);
}

/* The connections every worker kind shares; the kinds add theirs. A
 * ConnWorker is any of the three worker classes: they have no common base,
 * only the same set of signals and slots (onSend, sigRet, sigReceived,
 * onHandle, sigSendLen; the serial and TCP-client workers also
 * onSetCommands). */
template <typename ConnWorker> void FormConnect::wireWorker(ConnWorker *worker)
{
    // sigSendData and sigHandle are connected to every wired worker, and each call carries the
    // connection number. Replies from all workers arrive at onRet and onReceived.
    connect(this, &FormConnect::sigSendData, worker, &ConnWorker::onSend);
    connect(worker, &ConnWorker::sigRet, this, &FormConnect::onRet);
    connect(worker, &ConnWorker::sigReceived, this, &FormConnect::onReceived);
    connect(this, &FormConnect::sigHandle, worker, &ConnWorker::onHandle);
}

// A worker's batch is passed on in order: all its data chunks to the console first, then its text
// logs as sigSol.
void FormConnect::onReceived(ReceivedBatch batch, int type)
{
    for (const QByteArray &chunk : qAsConst(batch.chunks)) emit sigPushData(chunk, type);
    for (const TextLog &log : qAsConst(batch.logs)) emit sigSol(type, log.id, log.sol);
}

void FormConnect::openCloseRow(int type)
{
    const int row = rowOfConnection(type);
    if (row < 0) return;
    const int kind = kindOfRow(row);
    // The row's button text decides: "Open" opens the row, any other text closes it.
    if (doneButton(row)->text() == kOpen)
        openRow(type, row, kind);
    else
        closeRow(type, row);
}

// An existing entry for the number means an earlier open is still pending or open, so a second
// click before "#DONE" arrives is refused here. Each kind creates its holder or server, wires it
// and sends the open request. For the threaded kinds the button turns to "Close" only when the
// worker reports "#DONE 0".
void FormConnect::openRow(int n, int row, int kind)
{
    setItemText(row, ColStatus, QString());
    if (m_connMap.contains(n)) {
        UserPrompt::current()->warning(this, QString(),
                                       QString("The key %1 existed, do not delete.").arg(n));
        return;
    }
    const QString p1 = cellText(row, ColInput1);
    const QString p2 = cellText(row, ColInput2);
    // A port outside 1..65535 would be wrapped into another port number.
    if (kind != KindUart && parsePort(p2) == 0) {
        UserPrompt::current()->warning(this, tr("Warning"),
                                       tr("The port must be a number from 1 to 65535."));
        return;
    }
    // For UART this is the baud rate; for the other kinds, the port.
    const int number = p2.toInt();
    ConnEntry entry;
    entry.kind = kind;
    entry.p1 = p1;
    entry.p2 = p2;
    switch (kind) {
    case KindUart: {
        auto *holder = new ThreadSerialport(n);
        MyQSerialPort *worker = holder->worker();
        connect(this, &FormConnect::sigOpenCom, worker, &MyQSerialPort::onOpenCom);
        connect(this, &FormConnect::sigClose, worker, &MyQSerialPort::onCloseCom);
        wireWorker(worker);
        connect(worker, &MyQSerialPort::sigSol, this, &FormConnect::sigSol);
        handOverCommands(worker, n);
        // Only the port cell is locked: the baud stays editable while open and goes to the worker
        // through changeRowBaud.
        emit sigOpenCom(p1, number, QString(), n);
        tableWidget->cellWidget(row, ColInput1)->setEnabled(false);
        entry.owner = holder;
        break;
    }
    case KindTcpClient: {
        auto *holder = new ThreadTcpSocket(n);
        MyTcpSocket *worker = holder->worker();
        connect(this, &FormConnect::sigOpenTcp, worker, &MyTcpSocket::onOpenTcp);
        connect(this, &FormConnect::sigCloseTcp, worker, &MyTcpSocket::onCloseTcp);
        wireWorker(worker);
        connect(worker, &MyTcpSocket::sigSol, this, &FormConnect::sigSol);
        handOverCommands(worker, n);
        emit sigOpenTcp(p1, number, QString(), n);
        tableWidget->cellWidget(row, ColInput1)->setEnabled(false);
        tableWidget->cellWidget(row, ColInput2)->setEnabled(false);
        entry.owner = holder;
        break;
    }
    case KindTcpServer: {
        // The server runs in this thread, with this form as its parent. It starts listening
        // synchronously, and on failure it is deleted with nothing recorded.
        auto *server = new Network(this, n);
        connect(server, &Network::sigRet, this, &FormConnect::onRet);
        connect(server, &Network::sigPushData, this, &FormConnect::sigPushData);
        connect(this, &FormConnect::sigSendData, server, &Network::onSend);
        if (!server->startServer(p1, number)) {
            UserPrompt::current()->warning(
                this, tr("Warning"),
                tr("TCP SERVER port listening error %1:%2 %3").arg(p1, p2, server->errorString()));
            delete server;
            return;
        }
        tableWidget->cellWidget(row, ColInput1)->setEnabled(false);
        tableWidget->cellWidget(row, ColInput2)->setEnabled(false);
        // A server has no open report from a worker, so the row switches to open here.
        doneButton(row)->setText(kClose);
        captureCell(row)->setEnabled(true);
        entry.owner = server;
        break;
    }
    case KindUdpClient:
    case KindUdpServer: {
        // One holder class serves both UDP kinds; the second argument is 1 for a client and 0 for
        // a server.
        auto *holder = new ThreadUdpSocket(n, kind == KindUdpClient ? 1 : 0);
        MyUdpSocket *worker = holder->worker();
        connect(this, &FormConnect::sigOpenUdp, worker, &MyUdpSocket::onOpenUdp);
        connect(this, &FormConnect::sigCloseUdp, worker, &MyUdpSocket::onCloseTcp);
        wireWorker(worker);
        connect(worker, &MyUdpSocket::sigUdpMap, this, &FormConnect::onUpdMap);
        emit sigOpenUdp(p1, number, QString(), n);
        tableWidget->cellWidget(row, ColInput1)->setEnabled(false);
        tableWidget->cellWidget(row, ColInput2)->setEnabled(false);
        entry.owner = holder;
        break;
    }
    default: return;
    }
    QLineEdit *name = fileNameEdit(row);
    // An empty name, or one the table made for other inputs, becomes the
    // kind's default name.
    QTableWidgetItem *no = tableWidget->item(row, ColNo);
    const QString autoName = no->data(kAutoNameRole).toString();
    if (name->text().isEmpty() || (!autoName.isEmpty() && name->text() == autoName)) {
        const QString defaultName = defaultCaptureName(kind, p1, p2);
        name->setText(defaultName);
        no->setData(kAutoNameRole, defaultName);
    }
    // Inserted only after a successful start, so a failed server start leaves no entry behind.
    m_connMap.insert(n, entry);
    tableWidget->cellWidget(row, ColType)->setEnabled(false);
    tableWidget->cellWidget(row, ColCmd)->setEnabled(false);
    // The row's kind, inputs and name are written as soon as the open is requested.
    saveSettings();
    name->setEnabled(true);
    // A server has no "#DONE" report: it enters the console's list now.
    if (kind == KindTcpServer) buildConnList();
}

void FormConnect::setRowClosedCells(int row, int kind)
{
    // Unlocks the cells openRow locked. For UART, Input2 holds the baud, which openRow never
    // locked.
    tableWidget->cellWidget(row, ColType)->setEnabled(true);
    tableWidget->cellWidget(row, ColCmd)->setEnabled(true);
    if (QLineEdit *name = fileNameEdit(row)) name->setEnabled(true);
    captureCell(row)->setEnabled(false);
    tableWidget->cellWidget(row, ColInput1)->setEnabled(true);
    if (kind != KindUart) tableWidget->cellWidget(row, ColInput2)->setEnabled(true);
}

// Sends the close request to the threaded workers and resets the row at once, without waiting for
// the reply. The entry is released when the worker reports "#DONE 2". A TCP server is released
// here. Unchecking the capture box runs openCaptureFile, which sends "CLOSEFILE".
void FormConnect::closeRow(int n, int row)
{
    auto it = m_connMap.find(n);
    const int kind = kindOfRow(row);
    if (it != m_connMap.end()) {
        switch (it->kind) {
        case KindUart: emit sigClose(n); break;
        case KindTcpClient: emit sigCloseTcp(n); break;
        case KindUdpClient:
        case KindUdpServer: emit sigCloseUdp(n); break;
        case KindTcpServer: releaseEntry(n); break;
        default: break;
        }
    }
    tableWidget->cellWidget(row, ColType)->setEnabled(true);
    tableWidget->cellWidget(row, ColInput1)->setEnabled(true);
    tableWidget->cellWidget(row, ColInput2)->setEnabled(true);
    setItemText(row, ColSpeed, "0.000KB/s");
    setItemText(row, ColFileSize, "0.000KB");
    tableWidget->cellWidget(row, ColCmd)->setEnabled(true);
    if (QCheckBox *box = captureBox(row)) box->setChecked(false);
    captureCell(row)->setEnabled(false);
    doneButton(row)->setText(kOpen);
    if (QLineEdit *name = fileNameEdit(row)) name->setEnabled(true);
    // What the status said of the open link (a lost link, a capture that
    // did not open) is no longer true of a closed row.
    setItemText(row, ColStatus, QString());
    // Clears the mark that the status held a link message, so a later "#LINK 0" does not clear
    // unrelated text.
    tableWidget->item(row, ColStatus)->setData(Qt::UserRole, QVariant());
    if (kind == KindTcpServer) buildConnList();
}

// The synchronous close for shutdown. Each entry is copied and removed from the map first. Each
// worker's close then runs on its own thread, and the call waits for it before the holder is
// deleted. Each row is then reset like a closed row.
void FormConnect::closeAllConnections()
{
    const QList<int> numbers = m_connMap.keys();
    for (int n : numbers) {
        const ConnEntry entry = m_connMap.value(n);
        QObject *owner = entry.owner.data();
        m_connMap.remove(n);
        if (owner == nullptr) continue;
        if (auto *server = qobject_cast<Network *>(owner)) {
            server->stopServer();
            server->closeFile();
            delete server;
        } else if (auto *serial = qobject_cast<ThreadSerialport *>(owner)) {
            MyQSerialPort *worker = serial->worker();
            QMetaObject::invokeMethod(
                worker, [worker, n] { worker->onCloseCom(n); }, Qt::BlockingQueuedConnection);
            delete serial;
        } else if (auto *tcp = qobject_cast<ThreadTcpSocket *>(owner)) {
            MyTcpSocket *worker = tcp->worker();
            QMetaObject::invokeMethod(
                worker, [worker, n] { worker->onCloseTcp(n); }, Qt::BlockingQueuedConnection);
            delete tcp;
        } else if (auto *udp = qobject_cast<ThreadUdpSocket *>(owner)) {
            MyUdpSocket *worker = udp->worker();
            QMetaObject::invokeMethod(
                worker, [worker, n] { worker->onCloseTcp(n); }, Qt::BlockingQueuedConnection);
            delete udp;
        } else {
            delete owner;
        }
        const int row = rowOfConnection(n);
        if (row >= 0) {
            if (QCheckBox *box = captureBox(row)) {
                // The capture box is cleared with its signals blocked, so openCaptureFile does not
                // send "CLOSEFILE" to a worker that is already closed.
                const bool blocked = box->blockSignals(true);
                box->setChecked(false);
                box->blockSignals(blocked);
            }
            doneButton(row)->setText(kOpen);
            setRowClosedCells(row, entry.kind);
            setItemText(row, ColSpeed, "0.000KB/s");
            setItemText(row, ColFileSize, "0.000KB");
        }
    }
    // Holders whose close was confirmed are still to be deleted: end their
    // threads now rather than after the event loop has gone.
    for (const QPointer<QObject> &owner : m_retiring) {
        if (owner) delete owner.data();
    }
    m_retiring.clear();
    // What the workers received up to their close is queued to this thread:
    // it goes on now, while the console and its record are still there (the
    // event loop may not run again).
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // The console's list is rebuilt only when something was closed.
    if (!numbers.isEmpty()) buildConnList();
}

void FormConnect::onUpdMap(QMap<QString, quint16> mp)
{
    Q_UNUSED(mp);
}

/* ---- reports, capture files, connection list -------------------------- */

void FormConnect::onRet(ConnReport sta, int type)
{
    // Reports: "#DONE" then 0 (open), 1 (open failed, optional reason), 2 (closed) or
    // "FILEOPEN_ERR" with a reason; "#LINK" then 1 (lost, reason) or 0 (back); "#TIMER" with speed
    // and file size.
    logString(0, QString("onRet %1 %2").arg(sta.join(",")).arg(type));
    // Reports for numbers that have no entry, such as a released or retiring worker, are dropped.
    if (!m_connMap.contains(type)) return;
    const int row = rowOfConnection(type);
    if (row < 0) return;
    if (sta.size() >= 2 && sta.at(0) == "#DONE") {
        const QString what = sta.at(1);
        if (what == "0") {
            doneButton(row)->setText(kClose);
            captureCell(row)->setEnabled(true);
        } else if (what == "1" || what == "2") {
            doneButton(row)->setText(kOpen);
            // The kind is read before releaseEntry erases the entry it comes from.
            const int kind = m_connMap.value(type).kind;
            setRowClosedCells(row, kind);
            releaseEntry(type);
            if (what == "1") {
                // The system's reason, when the worker has one, in the box
                // and in the row.
                const QString reason = sta.value(2);
                setItemText(row, ColStatus, reason);
                UserPrompt::current()->warning(
                    this, tr("Warning"),
                    reason.isEmpty() ? tr("Open failure") : tr("Open failure: %1").arg(reason));
            }
        } else if (what == "FILEOPEN_ERR") {
            if (sta.size() >= 3) setItemText(row, ColStatus, sta.at(2));
        }
        buildConnList();
        return;
    }
    if (sta.size() >= 2 && sta.at(0) == "#LINK") {
        // A link that dropped and could not be made again; "0": it is back.
        // A row that is closing no longer follows its link.
        if (doneButton(row)->text() == kOpen) return;
        QTableWidgetItem *status = tableWidget->item(row, ColStatus);
        if (sta.at(1) == "1") {
            setItemText(row, ColStatus, tr("Link lost (%1), reconnecting").arg(sta.value(2)));
            // The user-role mark records that the status text came from the link, so "#LINK 0"
            // clears only that text and leaves a capture error in place.
            tableWidget->item(row, ColStatus)->setData(Qt::UserRole, true);
        } else if (status && status->data(Qt::UserRole).toBool()) {
            setItemText(row, ColStatus, QString());
            status->setData(Qt::UserRole, QVariant());
        }
        return;
    }
    if (sta.size() >= 3 && sta.at(0) == "#TIMER") {
        // Speed and file size come preformatted from the worker and are shown as they are.
        setItemText(row, ColSpeed, sta.at(1));
        setItemText(row, ColFileSize, sta.at(2));
    }
}

QString FormConnect::capturePath(int type) const
{
    const int row = rowOfConnection(type);
    if (row < 0) return QString();
    // Builds base/<yyyyMMdd-hhmmss>-<title>~<times>/<name>, e.g.
    // "D:/data/<stamp>-ZkTest~1/UART-3-115200.dat". The stamp is the current time, so rows ticked
    // in different seconds get different folders.
    QString base = QDir::fromNativeSeparators(lineEdit->text());
    const QString folder = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss") + tr("-") +
                           lineEdit_inf->text() + tr("~") + spinBox->text();
    QLineEdit *name = fileNameEdit(row);
    if (!base.endsWith('/')) base += '/';
    return base + folder + '/' + (name ? name->text() : QString());
}

// Ticking the box needs an open row, a file name and a capture folder. It creates the folders,
// asks before overwriting, and then either opens the file on the server directly or sends
// "OPENFILE" to the workers. A worker that fails reports "FILEOPEN_ERR" later. Unticking closes
// the file. The name stays locked while recording.
void FormConnect::openCaptureFile(int n, int state)
{
    const int row = rowOfConnection(n);
    if (row < 0) return;
    QCheckBox *box = captureBox(row);
    // Called from the box's own click: setChecked alone would leave the box
    // believing it still reports "checked", so that the next click ticked it
    // without a word and without recording. setCheckState keeps the two in
    // step.
    auto clearBox = [box] {
        const bool blocked = box->blockSignals(true);
        box->setCheckState(Qt::Unchecked);
        box->blockSignals(blocked);
    };
    // A server is recognised by the combo's text or by its kind index; both name the same entry of
    // kConnectionTypes.
    const bool isServer = cellText(row, ColType) == kConnectionTypes.value(KindTcpServer) ||
                          kindOfRow(row) == KindTcpServer;
    if (state == Qt::Checked) {
        setItemText(row, ColStatus, QString());
        // A row that is not open cannot record, so the box goes back to unchecked.
        if (!m_connMap.contains(n)) {
            clearBox();
            return;
        }
        QString path;
        QLineEdit *name = fileNameEdit(row);
        if (!name->text().isEmpty()) {
            const QString base = QDir::fromNativeSeparators(lineEdit->text());
            if (base.isEmpty()) {
                UserPrompt::current()->warning(this, tr("Warning"), tr("The file path is empty."));
                clearBox();
                return;
            }
            // The base folder is created when it is missing. The run folder below is the one whose
            // creation is checked.
            if (!QDir(base).exists()) QDir().mkpath(base);
            path = capturePath(n);
            // An existing run folder (two rows started in the same second)
            // is as good as a new one.
            const QString folder = QFileInfo(path).absolutePath();
            if (!QDir().mkpath(folder)) {
                UserPrompt::current()->warning(
                    this, tr("Warning"),
                    tr("Create dir error") + "\n" +
                        tr("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder)));
                clearBox();
                return;
            }
            if (QFileInfo::exists(path) &&
                !UserPrompt::current()->question(
                    this, QString(), tr("The file already exists, whether to overwrite?"))) {
                clearBox();
                return;
            }
        }
        // The path stays empty only when the row has no file name.
        if (path.isEmpty()) {
            UserPrompt::current()->warning(this, tr("Warning"),
                                           tr("The file path is wrong.") + "\n" +
                                               tr("The row has no file name: type one first."));
            clearBox();
            return;
        }
        QString status;
        if (isServer) {
            auto *server = qobject_cast<Network *>(m_connMap.value(n).owner.data());
            if (server == nullptr || !server->openFile(path)) status = tr("File open failure.");
        } else {
            // The list is the connection number, the command and the path. Every threaded worker
            // receives it, and the number identifies the target.
            emit sigHandle({ QString::number(n), "OPENFILE", path });
        }
        name->setEnabled(false);
        setItemText(row, ColFileSize, "0.000KB");
        setItemText(row, ColStatus, status);
        saveSettings();
        return;
    }
    if (isServer) {
        if (m_connMap.contains(n)) {
            if (auto *server = qobject_cast<Network *>(m_connMap.value(n).owner.data()))
                server->closeFile();
        }
    } else {
        // Closing is sent even when the row is no longer in the map.
        emit sigHandle({ QString::number(n), "CLOSEFILE" });
    }
    tableWidget->cellWidget(row, ColCmd)->setEnabled(true);
    fileNameEdit(row)->setEnabled(true);
}

void FormConnect::on_pushButton_saveall_clicked()
{
    if (tableWidget->rowCount() == 0) {
        UserPrompt::current()->warning(this, QString(), tr("No communication connection list"));
        pushButton_saveall->setText("Save all");
        return;
    }
    bool target;
    const bool wasSaveAll = pushButton_saveall->text() == "Save all";
    if (wasSaveAll) {
        if (!QDir(QDir::fromNativeSeparators(lineEdit->text())).exists()) {
            UserPrompt::current()->warning(this, QString(),
                                           tr("The file save path is wrong, please re-enter"));
            return;
        }
        for (int row = 0; row < tableWidget->rowCount(); ++row) {
            // Refuses before changing any box when an open row has no file name, so Save all
            // starts either all captures or none.
            if (captureCell(row)->isEnabled() && fileNameEdit(row)->text().isEmpty()) {
                UserPrompt::current()->warning(this, QString(),
                                               tr("Some file names are invalid") + "\n" +
                                                   tr("Row %1 has no file name.")
                                                       .arg(tableWidget->item(row, ColNo)->text()));
                return;
            }
        }
        target = true;
    } else {
        target = false;
    }
    pushButton_saveall->setEnabled(false);
    int counted = 0;
    for (int row = 0; row < tableWidget->rowCount(); ++row) {
        QCheckBox *box = captureBox(row);
        if (captureCell(row)->isEnabled() && box && box->isChecked() != target) {
            box->setChecked(target);
            ++counted;
        }
    }
    // Turns to "Stop all" only if at least one box was ticked. Example: with no open rows, nothing
    // changes and the label stays "Save all".
    pushButton_saveall->setText(wasSaveAll && counted > 0 ? "Stop all" : "Save all");
    QPointer<FormConnect> alive(this);
    // The form may be destroyed while the delay runs, so the button is re-enabled only if the
    // QPointer still holds it.
    delayMs(kSaveAllSettleMs);
    if (alive) pushButton_saveall->setEnabled(true);
}

void FormConnect::buildConnList()
{
    QStringList list;
    for (auto it = m_connMap.constBegin(); it != m_connMap.constEnd(); ++it) {
        const QString n = QString::number(it.key());
        switch (it->kind) {
        case KindUart: list.append(QString("[%1] %2 %3").arg(n, it->p1, it->p2)); break;
        case KindTcpClient:
            list.append(QString("[%1] TCPCLIENT %2 %3").arg(n, it->p1, it->p2));
            break;
        case KindTcpServer: list.append(QString("[%1] TCPSVR %2 %3").arg(n, it->p1, it->p2)); break;
        case KindUdpClient:
            list.append(QString("[%1] UDPCLIENT %2 %3").arg(n, it->p1, it->p2));
            break;
        case KindUdpServer: list.append(QString("[%1] UDPSVR %2 %3").arg(n, it->p1, it->p2)); break;
        default: break;
        }
    }
    emit sigUpdateConnlist(list);
}

// A row counts as open from the moment its button leaves "Open": on "#DONE 0" for a worker, at
// once for a TCP server, and until closeRow resets it.
bool FormConnect::isConnOpen(int type) const
{
    const int row = rowOfConnection(type);
    if (row < 0) return false;
    QPushButton *done = doneButton(row);
    return done && done->text().toLower() != "open";
}

bool FormConnect::isSerialConn(int type) const
{
    // False for numbers without an entry, even when their row's kind is UART.
    return m_connMap.contains(type) && m_connMap.value(type).kind == KindUart;
}

QObject *FormConnect::connectionOwner(int type) const
{
    return m_connMap.contains(type) ? m_connMap.value(type).owner.data() : nullptr;
}

QObject *FormConnect::connectionWorker(int type) const
{
    return connectionWorkerOf(connectionOwner(type));
}

// A threaded holder gives its worker, and a server is its own worker. Any other object, or null,
// is returned as it is.
QObject *FormConnect::connectionWorkerOf(QObject *owner)
{
    if (auto *serial = qobject_cast<ThreadSerialport *>(owner)) return serial->worker();
    if (auto *tcp = qobject_cast<ThreadTcpSocket *>(owner)) return tcp->worker();
    if (auto *udp = qobject_cast<ThreadUdpSocket *>(owner)) return udp->worker();
    return owner;
}

namespace
{

/* The update dialog's commands go to the worker, the worker's write counts
 * come back to the dialog. */
template <typename ConnWorker> bool wireUpdate(DialogUpdate *dlg, QObject *object)
{
    // Returns false when the object is not of this worker type, so setConnect can try each type in
    // turn.
    auto *worker = qobject_cast<ConnWorker *>(object);
    if (worker == nullptr) return false;
    QObject::connect(dlg, &DialogUpdate::sigSendData, worker, &ConnWorker::onSend);
    QObject::connect(worker, &ConnWorker::sigSendLen, dlg, &DialogUpdate::onGetSendDataLen);
    return true;
}

} // namespace

void FormConnect::setConnect(DialogUpdate *dlg)
{
    // The connection chosen in the console, read from AppContext.
    const int n = AppContext::instance()->selectedConn.load();
    if (!m_connMap.contains(n)) {
        logString(1, QString("setConnect -> do not find type %1").arg(n));
        return;
    }
    QObject *worker = connectionWorker(n);
    if (worker == nullptr || dlg == nullptr) return;
    if (wireUpdate<MyTcpSocket>(dlg, worker)) {
        // Only a TCP client reconnects, so only it hears the dialog's wish.
        connect(dlg, &DialogUpdate::sigReconnect, static_cast<MyTcpSocket *>(worker),
                &MyTcpSocket::onSetReconnect);
        return;
    }
    if (wireUpdate<MyQSerialPort>(dlg, worker) || wireUpdate<MyUdpSocket>(dlg, worker) ||
        wireUpdate<Network>(dlg, worker))
        return;
    logString(1, QString("setConnect -> no worker of type %1").arg(n));
}

QString FormConnect::reservePeer(int type)
{
    // Returns an empty string when the connection has exactly one peer, pinned for the transfer;
    // otherwise it returns the message to show. Serial links and clients keep the defaults of one
    // pinned peer.
    if (type < 0)
        return tr("Select one connection first: an update or a parameter file goes to exactly "
                  "one board.");
    if (!m_connMap.contains(type) || !isConnOpen(type))
        return tr("Connection %1 is not open.").arg(type);
    const int kind = m_connMap.value(type).kind;
    QObject *worker = connectionWorker(type);
    int peers = 1;
    bool pinned = true;
    if (kind == KindTcpServer) {
        auto *server = qobject_cast<Network *>(worker);
        peers = server ? server->clientCount() : 0;
        // A TCP server pins its peer only when exactly one client is connected; otherwise it
        // reports how many are connected.
        pinned = peers == 1 && server->pinSinglePeer();
    } else if (kind == KindUdpServer) {
        auto *udp = qobject_cast<MyUdpSocket *>(worker);
        peers = 0;
        pinned = false;
        if (udp)
            QMetaObject::invokeMethod(
                udp, [udp, &pinned, &peers] { pinned = udp->pinSinglePeer(&peers); },
                Qt::BlockingQueuedConnection);
    }
    if (peers == 0) return tr("No board has connected to connection %1 yet.").arg(type);
    // Example: three clients on a server give "3 peers are connected to connection N; ...
    // Disconnect the others first."
    if (peers != 1 || !pinned)
        return tr("%1 peers are connected to connection %2; an update or a parameter file goes "
                  "to exactly one board. Disconnect the others first.")
            .arg(peers)
            .arg(type);
    return QString();
}

void FormConnect::releasePeer(int type)
{
    if (!m_connMap.contains(type)) return;
    QObject *worker = connectionWorker(type);
    // Undoes the pin made by reservePeer: directly for a TCP server, through a queued call on the
    // worker's thread for a UDP socket. Other kinds are left as they are.
    if (auto *server = qobject_cast<Network *>(worker)) server->unpinPeer();
    if (auto *udp = qobject_cast<MyUdpSocket *>(worker))
        QMetaObject::invokeMethod(
            udp, [udp] { udp->unpinPeer(); }, Qt::QueuedConnection);
}

/* ---- system facts ----------------------------------------------------- */

QStringList FormConnect::serialPortNames()
{
    // Example: MARLITE_EXTRA_PORTS="/dev/pts/3, /dev/pts/4" adds both paths, trimmed, unless a
    // port of that name is already listed. The sort compares text, so "COM10" comes before "COM2".
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names.append(info.portName());
    const QString extra = QProcessEnvironment::systemEnvironment().value("MARLITE_EXTRA_PORTS");
    for (const QString &path : extra.split(',', Qt::SkipEmptyParts)) {
        const QString trimmed = path.trimmed();
        if (!trimmed.isEmpty() && !names.contains(trimmed)) names.append(trimmed);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Prefers the address from localIpAddresses() unless it is empty or loopback. Otherwise it takes
// the first non-loopback IPv4 address of any interface, and failing that returns the named value
// as it is, which may be empty.
QString FormConnect::localAddress()
{
    const QString named = localIpAddresses();
    if (!named.isEmpty() && !QHostAddress(named).isLoopback()) return named;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return named;
}
