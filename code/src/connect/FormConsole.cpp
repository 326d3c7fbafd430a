/*
 * Command console: sending, the receive view, the console record, the
 * connection selector, the stored one-click commands and command files.
 */
#include "connect/FormConsole.h"

#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/FlowLayout.h"
#include "shell/UserPrompt.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QSpacerItem>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <climits>

namespace
{

const char *const kRelayEntry = "[1] RTCM Data CONN";
constexpr int kRelayConnection = 1;
const char *const kCrLf = "\r\n";

/* Hex text of bytes as the console shows and accepts it: "41 42". */
QString hexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

/* 0..15 for a hex digit, 0 otherwise. */
int hexDigitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return 0;
}

bool isPrintableOrLineByte(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E);
}

/* The leading decimal integer of a line (blanks and a sign allowed before the
 * digits), 0 when there is none; clamped to the int range. */
int leadingInteger(const QByteArray &line)
{
    int i = 0;
    const int n = line.size();
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    qint64 value = 0;
    for (; i < n && line[i] >= '0' && line[i] <= '9'; ++i) {
        value = value * 10 + (line[i] - '0');
        if (value > INT_MAX) value = static_cast<qint64>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    return static_cast<int>(qBound<qint64>(INT_MIN, value, INT_MAX));
}

} // namespace

/* ---- "Only ASC" filter ------------------------------------------------- */

CrLfLines splitAtCrLf(const QByteArray &buffer)
{
    CrLfLines out;
    int start = 0;
    for (;;) {
        const int at = buffer.indexOf(kCrLf, start);
        if (at < 0) break;
        out.lines.append(buffer.mid(start, at - start));
        start = at + 2;
    }
    out.tail = buffer.mid(start);
    return out;
}

QByteArray sliceAsciiLine(const QByteArray &line)
{
    int start = 0;
    for (int i = line.size() - 1; i >= 0; --i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '#' || c == '$') {
            start = i;
            break;
        }
        if (!isPrintableOrLineByte(c)) {
            start = i + 1;
            break;
        }
    }
    return line.mid(start);
}

QByteArray splitConsoleLines(QByteArray &buffer, int &tries)
{
    if (tries > 3 || buffer.isEmpty()) {
        tries = 0;
        buffer.clear();
        return QByteArray();
    }
    if (!buffer.contains(kCrLf)) {
        ++tries;
        return QByteArray();
    }
    const CrLfLines split = splitAtCrLf(buffer);
    QByteArray result;
    for (const QByteArray &line : split.lines) {
        // A blank line vanishes; a line that ends in binary keeps only its CR LF.
        if (line.isEmpty()) continue;
        result.append(sliceAsciiLine(line));
        result.append(kCrLf);
    }
    buffer = split.tail.isEmpty() ? QByteArray() : sliceAsciiLine(split.tail);
    tries = 0;
    if (result == kCrLf) return QByteArray();
    return result;
}

/* ---- construction ------------------------------------------------------ */

FormConsole::FormConsole(QWidget *parent) : QWidget(parent), ui(new Ui)
{
    setupUi();

    completer = new QCompleter(AppContext::instance()->commandTemplates, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    ui->lineEdit->setCompleter(completer);

    {
        QSettings settings(iniFilePath(), QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        ui->lineEdit->setText(settings.value("CONN/LASTINPUTCMD", QString()).toString());
        if (settings.value("CONN/SHOWHEX", "0").toInt() != 0) ui->checkBox_hex->setChecked(true);
        bool ok = false;
        const int stored = settings.value("CONN/SELCONSOLE", "-1").toString().toInt(&ok);
        preferredConn = ok ? stored : -1;
    }

    ui->lineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(".*"), ui->lineEdit));
    ui->frame_cmd->hide();
    const int w = width();
    ui->splitter->setSizes({ w * 85 / 100, w * 15 / 100 });

    openRecordFile();

    connect(&refreshTimer, &QTimer::timeout, this, &FormConsole::onTimer);
    connect(&loopTimer, &QTimer::timeout, this, &FormConsole::onTimerLoop);
    // The refresh runs while received bytes wait for the view and rests
    // otherwise (appendReceived starts it, an idle tick stops it).
    refreshTimer.setInterval(kRefreshMs);
}

FormConsole::~FormConsole()
{
    saveSettings();
    if (recordFile.isOpen()) recordFile.close();
    refreshTimer.stop();
    loopTimer.stop();
    ui->plainTextEdit->viewport()->removeEventFilter(this);
    ui->tableWidget_cmd->removeEventFilter(this);
    ui->widget_controls->removeEventFilter(this);
    delete ui;
    ui = nullptr;
}

void FormConsole::setupUi()
{
    setObjectName("FormConsole");
    resize(1145, 751);

    auto *top = new QVBoxLayout(this);
    top->setObjectName("verticalLayout");

    auto *row1 = new QHBoxLayout();
    ui->label = new QLabel(tr("Input:"), this);
    ui->label->setObjectName("label");
    ui->lineEdit = new QLineEdit(this);
    ui->lineEdit->setObjectName("lineEdit");
    ui->label->setBuddy(ui->lineEdit);
    ui->checkBox_hexsend = new QCheckBox(tr("Hex"), this);
    ui->checkBox_hexsend->setObjectName("checkBox_hexsend");
    ui->checkBox_newline = new QCheckBox(tr("Add \\r\\n"), this);
    ui->checkBox_newline->setObjectName("checkBox_newline");
    ui->checkBox_newline->setChecked(true);
    ui->pushButton = new QPushButton(tr("Send"), this);
    ui->pushButton->setObjectName("pushButton");
    ui->pushButton_sendall = new QPushButton(tr("Send All"), this);
    ui->pushButton_sendall->setObjectName("pushButton_sendall");
    ui->pushButton_cmdlist = new QPushButton(tr("Command List"), this);
    ui->pushButton_cmdlist->setObjectName("pushButton_cmdlist");
    row1->addWidget(ui->label);
    row1->addWidget(ui->lineEdit);
    row1->addWidget(ui->checkBox_hexsend);
    row1->addWidget(ui->checkBox_newline);
    row1->addWidget(ui->pushButton);
    row1->addWidget(ui->pushButton_sendall);
    row1->addWidget(ui->pushButton_cmdlist);
    top->addLayout(row1);

    // The second row continues on a new line when the window is too narrow
    // for it; the connection selector and the loop interval keep their
    // labels beside them. Its own widget keeps the lines' height as its
    // minimum (eventFilter), so a tall dock cannot squeeze them together.
    ui->widget_controls = new QWidget(this);
    ui->widget_controls->setObjectName("widget_controls");
    auto *row2 = new FlowLayout(ui->widget_controls);
    ui->controlsFlow = row2;
    auto *connPair = new QWidget(this);
    connPair->setObjectName("widget_connlist");
    auto *connLayout = new QHBoxLayout(connPair);
    connLayout->setContentsMargins(0, 0, 0, 0);
    auto *loopPair = new QWidget(this);
    loopPair->setObjectName("widget_loop");
    auto *loopLayout = new QHBoxLayout(loopPair);
    loopLayout->setContentsMargins(0, 0, 0, 0);
    ui->label_2 = new QLabel(tr("Select CONN:"), this);
    ui->label_2->setObjectName("label_2");
    ui->comboBox_connlist = new QComboBox(this);
    ui->comboBox_connlist->setObjectName("comboBox_connlist");
    ui->comboBox_connlist->setMinimumWidth(200);
    // As wide as its longest entry ("[12] TCPCLIENT 192.168.100.200 40001").
    ui->comboBox_connlist->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ui->checkBox = new QCheckBox(tr("Stop"), this);
    ui->checkBox->setObjectName("checkBox");
    ui->checkBox->setToolTip("CTRL+1");
    ui->checkBox_hex = new QCheckBox(tr("Hex Show"), this);
    ui->checkBox_hex->setObjectName("checkBox_hex");
    ui->checkBox_ascii = new QCheckBox(tr("Only ASC"), this);
    ui->checkBox_ascii->setObjectName("checkBox_ascii");
    ui->checkBox_backtoback = new QCheckBox(tr("BTB"), this);
    ui->checkBox_backtoback->setObjectName("checkBox_backtoback");
    ui->checkBox_backtoback->setToolTip(tr("back to back"));
    ui->pushButton_clear = new QPushButton(tr("Clear"), this);
    ui->pushButton_clear->setObjectName("pushButton_clear");
    ui->pushButton_clear->setToolTip("CTRL+2");
    ui->pushButton_exppath = new QPushButton(tr("Exp path"), this);
    ui->pushButton_exppath->setObjectName("pushButton_exppath");
    ui->pushButton_options = new QPushButton(tr("Options"), this);
    ui->pushButton_options->setObjectName("pushButton_options");
    ui->checkBox_loop = new QCheckBox(tr("Loop(ms)"), this);
    ui->checkBox_loop->setObjectName("checkBox_loop");
    ui->spinBox_loop = new QSpinBox(this);
    ui->spinBox_loop->setObjectName("spinBox_loop");
    ui->spinBox_loop->setRange(1, 9000000);
    ui->spinBox_loop->setValue(1000);
    ui->pushButton_cmd = new QPushButton(tr("Expand"), this);
    ui->pushButton_cmd->setObjectName("pushButton_cmd");
    connLayout->addWidget(ui->label_2);
    connLayout->addWidget(ui->comboBox_connlist);
    loopLayout->addWidget(ui->checkBox_loop);
    loopLayout->addWidget(ui->spinBox_loop);
    row2->addWidget(connPair);
    row2->addWidget(ui->checkBox);
    row2->addWidget(ui->checkBox_hex);
    row2->addWidget(ui->checkBox_ascii);
    row2->addWidget(ui->checkBox_backtoback);
    row2->addWidget(ui->pushButton_clear);
    row2->addWidget(ui->pushButton_exppath);
    row2->addWidget(ui->pushButton_options);
    row2->addWidget(loopPair);
    row2->addWidget(ui->pushButton_cmd);
    top->addWidget(ui->widget_controls);
    ui->widget_controls->installEventFilter(this);

    ui->splitter = new QSplitter(Qt::Horizontal, this);
    ui->splitter->setObjectName("splitter");
    ui->splitter->setOpaqueResize(true);
    ui->splitter->setHandleWidth(5);

    ui->plainTextEdit = new QPlainTextEdit(ui->splitter);
    ui->plainTextEdit->setObjectName("plainTextEdit");
    ui->plainTextEdit->setReadOnly(true);
    ui->plainTextEdit->setBackgroundVisible(false);
    QFont font = ui->plainTextEdit->font();
    font.setFamily("Timers");
    // Board traffic is Latin text and hex digits: laid out without the
    // shaping engine unless a script needs it (about half of each refresh's
    // layout and painting at full serial rate).
    font.setStyleStrategy(QFont::PreferNoShaping);
    ui->plainTextEdit->setFont(font);
    ui->plainTextEdit->setMaximumBlockCount(kViewMaxBlocks);
    ui->splitter->addWidget(ui->plainTextEdit);

    ui->frame_cmd = new QFrame(ui->splitter);
    ui->frame_cmd->setObjectName("frame_cmd");
    auto *frameLayout = new QVBoxLayout(ui->frame_cmd);
    auto *buttons = new QHBoxLayout();
    ui->pushButton_loadconfig = new QPushButton(tr(" Load Config "), ui->frame_cmd);
    ui->pushButton_loadconfig->setObjectName("pushButton_loadconfig");
    ui->pushButton_ask = new QPushButton("?", ui->frame_cmd);
    ui->pushButton_ask->setObjectName("pushButton_ask");
    buttons->addWidget(ui->pushButton_loadconfig, 2);
    buttons->addWidget(ui->pushButton_ask, 1);
    buttons->addSpacerItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->setStretch(2, 10);
    frameLayout->addLayout(buttons);
    ui->tableWidget_cmd = new QTableWidget(ui->frame_cmd);
    ui->tableWidget_cmd->setObjectName("tableWidget_cmd");
    frameLayout->addWidget(ui->tableWidget_cmd);
    ui->splitter->addWidget(ui->frame_cmd);
    top->addWidget(ui->splitter, 1);

    QTableWidget *table = ui->tableWidget_cmd;
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({ tr("Double click to modify cell"), tr("Done") });
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setStyleSheet("QHeaderView::section{border: 1px solid #6c6c6c;}");
    table->verticalHeader()->setEnabled(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < kTableRows; ++i) addCommandRow(QString());
    // The command frame is never narrower than its table's header.
    const QFontMetrics header(table->horizontalHeader()->font());
    table->setColumnWidth(1, header.horizontalAdvance(tr("Done")) + 3 * header.averageCharWidth() +
                                 16);
    ui->frame_cmd->setMinimumWidth(header.horizontalAdvance(tr("Double click to modify cell")) +
                                   table->columnWidth(1) + 6 * header.averageCharWidth() + 24);
    table->installEventFilter(this);
    ui->plainTextEdit->viewport()->installEventFilter(this);

    QMetaObject::connectSlotsByName(this);
    connect(ui->lineEdit, &QLineEdit::returnPressed, this, &FormConsole::on_pushButton_clicked);
    connect(ui->pushButton_clear, &QPushButton::clicked, this, &FormConsole::clearView);
    connect(ui->comboBox_connlist, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { currentEntry = text; });
    // A selection the operator makes counts more than the one stored last run.
    connect(ui->comboBox_connlist, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { preferredConn = -1; });
}

void FormConsole::addCommandRow(const QString &text)
{
    QTableWidget *table = ui->tableWidget_cmd;
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(text));
    auto *send = new QTableWidgetItem(tr("Send"));
    send->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 1, send);
}

void FormConsole::openRecordFile()
{
    const QString dir = logFolder();
    recordProblem.clear();
    if (!ensureDir(dir)) {
        recordProblem = tr("the folder %1 cannot be created").arg(dir);
        logString(2, tr("The console record cannot be written: %1").arg(recordProblem));
        return;
    }
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    // A second console started within the same second must not truncate the
    // first one's record: it takes the next free name instead.
    for (int n = 0; n < 100; ++n) {
        const QString name = n == 0 ? QString("%1/console_%2.dat").arg(dir, stamp)
                                    : QString("%1/console_%2_%3.dat").arg(dir, stamp).arg(n);
        recordFile.setFileName(name);
        // Binary mode: the record holds the chunks byte for byte on every
        // platform (text mode would turn LF into CR LF on Windows).
        if (recordFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
        if (!QFile::exists(name)) {
            recordProblem = QString("%1: %2").arg(name, recordFile.errorString());
            break;
        }
    }
    if (recordProblem.isEmpty()) recordProblem = tr("no free name in %1").arg(dir);
    logString(2, tr("The console record cannot be written: %1").arg(recordProblem));
    recordFile.setFileName(QString());
}

QSize FormConsole::sizeHint() const
{
    return QSize(-1, 20000);
}

QString FormConsole::recordFilePath() const
{
    return recordFile.isOpen() ? recordFile.fileName() : QString();
}

QString FormConsole::recordOpenProblem() const
{
    return recordProblem;
}

/* ---- sending ----------------------------------------------------------- */

int FormConsole::connectionOfEntry(const QString &entry)
{
    const int close = entry.indexOf(']');
    return entry.mid(1, close - 1).toInt();
}

int FormConsole::selectedConnection() const
{
    if (ui->comboBox_connlist->currentIndex() < 0) return -1;
    return connectionOfEntry(ui->comboBox_connlist->currentText());
}

QByteArray FormConsole::inputBytes() const
{
    const QString text = ui->lineEdit->text();
    if (ui->checkBox_hexsend->isChecked()) {
        const QByteArray bytes = hexTextToBytes(text);
        if (bytes.isEmpty()) logPrintf(1, "input data format err");
        return bytes;
    }
    if (ui->checkBox_newline->isChecked()) return (text + kCrLf).toUtf8();
    return text.toUtf8();
}

void FormConsole::send(int type)
{
    saveSettings();
    emit sigSendData(inputBytes(), type);
}

bool FormConsole::connectionListed(bool all)
{
    if (ui->comboBox_connlist->currentIndex() >= 0) return true;
    // Nothing would go anywhere: say what to choose instead.
    UserPrompt::current()->warning(
        this, tr("Warning"),
        all ? tr("No connection is open: open the boards' connections in Conn > Set first; "
                 "\"Send All\" sends to every connection of the \"Select CONN\" list but TCP "
                 "server rows, whose clients take commands only while their row is selected.")
            : tr("Please select a connection: choose the board's connection in the \"Select "
                 "CONN\" list first (connections are opened in Conn > Set)."));
    return false;
}

void FormConsole::on_pushButton_clicked()
{
    if (!connectionListed(false)) return;
    send(selectedConnection());
}

void FormConsole::on_pushButton_sendall_clicked()
{
    if (!connectionListed(true)) return;
    send(-1);
}

void FormConsole::onTimerLoop()
{
    // The loop says nothing at every turn: while no connection is listed it
    // sends nothing.
    if (ui->comboBox_connlist->currentIndex() < 0) return;
    send(selectedConnection());
}

void FormConsole::on_pushButton_cmdlist_clicked()
{
    showMainView(ActCommandList);
}

void FormConsole::on_pushButton_options_clicked()
{
    showMainView(ActOptions);
}

void FormConsole::on_checkBox_hexsend_clicked(bool checked)
{
    ui->checkBox_newline->setEnabled(!checked);
    if (checked) {
        ui->lineEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression("[0-9a-fA-F ]*"), ui->lineEdit));
        ui->lineEdit->setPlaceholderText("12 34 46 78 90 ");
        ui->lineEdit->setText(hexText(ui->lineEdit->text().toUtf8()));
    } else {
        ui->lineEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(".*"), ui->lineEdit));
        ui->lineEdit->setPlaceholderText(QString());
    }
}

void FormConsole::on_checkBox_loop_clicked(bool checked)
{
    if (checked && !connectionListed(false)) {
        ui->checkBox_loop->setChecked(false);
        return;
    }
    ui->pushButton->setEnabled(!checked);
    ui->pushButton_options->setEnabled(!checked);
    ui->spinBox_loop->setEnabled(!checked);
    if (loopTimer.isActive()) loopTimer.stop();
    if (checked) loopTimer.start(ui->spinBox_loop->value());
}

void FormConsole::onSetCmd(QByteArray data)
{
    ui->lineEdit->setText(QString::fromUtf8(data));
}

/* ---- receiving and the view -------------------------------------------- */

void FormConsole::onPutData(QByteArray data, int type)
{
    if (ui->checkBox->isChecked() || ui->comboBox_connlist->count() == 0) return;
    // Every chunk asks this: the entry's text and the tag are kept at hand.
    if (type != taggedType) {
        taggedType = type;
        typeTag = QString("[%1]").arg(type);
    }
    if (!currentEntry.contains(typeTag)) return;
    if (ui->checkBox_backtoback->isChecked()) emit sigSendData(data, type);
    appendReceived(data);
}

void FormConsole::appendReceived(const QByteArray &data)
{
    if (recordFile.isOpen()) {
        if (recordFile.write(data) != data.size() && !recordErrorLogged) {
            logPrintf(2, "console record write failure %s",
                      recordFile.errorString().toLocal8Bit().constData());
            recordErrorLogged = true;
        }
    }
    pendingBytes += data.size();
    if (!refreshTimer.isActive()) refreshTimer.start();
    if (ui->checkBox_hex->isChecked()) {
        viewBuffer.append(data);
    } else {
        const int nul = data.indexOf('\0');
        viewBuffer.append(QString::fromUtf8(nul < 0 ? data : data.left(nul)).toUtf8());
    }
    if (viewBuffer.size() > kViewBufferLimit) {
        viewBuffer.clear();
        viewStale = true;
    }
}

void FormConsole::showWholeText(const QString &text)
{
    ui->plainTextEdit->setPlainText(text);
    keepShapedText();
}

void FormConsole::appendText(const QString &text)
{
    if (text.isEmpty()) return;
    QTextCursor cursor(ui->plainTextEdit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    keepShapedText();
}

void FormConsole::keepShapedText()
{
    // A line is shaped when the view lays it out and, by default, shaped
    // again each time it is painted; the newest lines are painted at every
    // refresh while bytes stream in, so their shapes are kept. The view
    // holds at most kViewMaxBlocks lines, which bounds what is kept.
    for (QTextBlock block = ui->plainTextEdit->document()->lastBlock(); block.isValid();
         block = block.previous()) {
        QTextLayout *layout = block.layout();
        if (layout == nullptr || layout->cacheEnabled()) break;
        layout->setCacheEnabled(true);
    }
}

void FormConsole::showWholeHex()
{
    // The hex text is one paragraph: its wrapped lines are no blocks of the
    // 1000-block limit.
    ui->plainTextEdit->setMaximumBlockCount(0);
    ui->plainTextEdit->clear();
    appendHex(viewBuffer);
}

void FormConsole::ensureHexMetrics()
{
    const QFont font = ui->plainTextEdit->document()->defaultFont();
    if (!hexTokenWidth.isEmpty() && font == hexMetricsFont) return;
    hexMetricsFont = font;
    // Widths as the text layout adds them up: in 1/64 pixel, each token
    // shaped on its own (hex digits do not kern with a blank).
    const auto advance = [&font](const QString &text) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        return line.isValid() ? qRound(line.naturalTextWidth() * 64) : 0;
    };
    hexTokenWidth.resize(256);
    for (int byte = 0; byte < 256; ++byte)
        hexTokenWidth[byte] = advance(QString::asprintf("%02X", byte));
    hexSpaceWidth = advance(QStringLiteral("X X")) - advance(QStringLiteral("XX"));
}

void FormConsole::appendHex(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return;
    ensureHexMetrics();
    QTextDocument *doc = ui->plainTextEdit->document();
    // The line width the view lays its blocks out with, read from its last
    // block (one short line).
    const QTextBlock last = doc->lastBlock();
    doc->documentLayout()->blockBoundingRect(last);
    const QTextLayout *layout = last.layout();
    if (layout == nullptr || layout->lineCount() < 1) return;
    const qint64 lineWidth = qRound64(layout->lineAt(0).width() * 64);

    // The hex text is "XX " tokens. A line takes the next token while the
    // tokens so far, the blanks between them and the new token fit (a
    // trailing blank may hang over), as the view breaks one paragraph. Only
    // the break positions are computed here: the new lines go in as blocks
    // of their own, and the view lays out only those it shows.
    const QString lastText = last.text();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    if (lastText.size() % 3 != 0) {
        // Not whole tokens (never made by this view): insert as it is.
        cursor.insertText(hexText(bytes) + ' ');
        return;
    }
    qint64 used = 0;
    bool empty = true;
    const auto place = [&](int byte) {
        const qint64 width = hexTokenWidth.at(byte);
        const bool breaks = !empty && used + hexSpaceWidth + width > lineWidth;
        used = breaks ? width : used + (empty ? width : hexSpaceWidth + width);
        empty = false;
        return breaks;
    };
    for (int at = 0; at + 1 < lastText.size(); at += 3)
        place((hexDigitValue(lastText.at(at)) << 4) | hexDigitValue(lastText.at(at + 1)));
    // Each byte gives its token from a table, and a line break before it
    // when the line is full.
    static const char kDigits[] = "0123456789ABCDEF";
    QString out(bytes.size() * 4, Qt::Uninitialized);
    QChar *to = out.data();
    for (const char c : bytes) {
        const int byte = static_cast<unsigned char>(c);
        if (place(byte)) *to++ = QLatin1Char('\n');
        *to++ = QLatin1Char(kDigits[byte >> 4]);
        *to++ = QLatin1Char(kDigits[byte & 15]);
        *to++ = QLatin1Char(' ');
    }
    out.truncate(static_cast<int>(to - out.constData()));
    cursor.insertText(out);
}

void FormConsole::reflowHex()
{
    reflowPending = false;
    if (viewMode == ViewMode::Hex && ui->checkBox_hex->isChecked()) {
        showWholeHex();
        scrollToEnd();
    }
}

void FormConsole::scrollToEnd()
{
    QScrollBar *bar = ui->plainTextEdit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void FormConsole::onTimer()
{
    if (pendingBytes == 0) {
        refreshTimer.stop();
        return;
    }
    pendingBytes = 0;
    if (recordFile.isOpen() && !recordFile.flush() && !recordErrorLogged) {
        logPrintf(2, "console record write failure %s",
                  recordFile.errorString().toLocal8Bit().constData());
        recordErrorLogged = true;
    }

    if (ui->checkBox_hex->isChecked()) {
        if (viewMode != ViewMode::Hex || viewStale) {
            showWholeHex();
        } else {
            appendHex(viewBuffer.mid(shownBytes));
        }
        shownBytes = viewBuffer.size();
        heldCr = false;
        viewMode = ViewMode::Hex;
    } else if (ui->checkBox_ascii->isChecked()) {
        ui->plainTextEdit->setMaximumBlockCount(kViewMaxBlocks);
        QString text = QString::fromUtf8(splitConsoleLines(viewBuffer, asciiTries));
        if (heldCr && viewMode == ViewMode::Text) text.prepend('\r');
        heldCr = false;
        appendText(text);
        viewMode = ViewMode::Ascii;
    } else {
        QString text;
        ui->plainTextEdit->setMaximumBlockCount(kViewMaxBlocks);
        if (viewMode != ViewMode::Text || viewStale) {
            text = QString::fromUtf8(viewBuffer);
            heldCr = text.endsWith('\r');
            if (heldCr) text.chop(1);
            showWholeText(text);
        } else {
            text = QString::fromUtf8(viewBuffer.mid(shownBytes));
            if (heldCr) text.prepend('\r');
            // A CR at the end may be the first half of a CR LF: shown as one
            // line end only once the next byte is known.
            heldCr = text.endsWith('\r');
            if (heldCr) text.chop(1);
            appendText(text);
        }
        shownBytes = viewBuffer.size();
        viewMode = ViewMode::Text;
    }
    viewStale = false;
    scrollToEnd();
}

void FormConsole::clearView()
{
    ui->plainTextEdit->clear();
    viewBuffer.clear();
    pendingBytes = 0;
    shownBytes = 0;
    heldCr = false;
    viewStale = true;
}

void FormConsole::on_checkBox_hex_clicked(bool checked)
{
    Q_UNUSED(checked);
    clearView();
}

/* ---- connection selector ----------------------------------------------- */

void FormConsole::onUpdateConnList(QStringList list)
{
    QComboBox *combo = ui->comboBox_connlist;
    const bool hadRelay = combo->findText(kRelayEntry) >= 0;
    const QString noted = combo->count() > 0 ? combo->currentText() : QString();
    combo->clear();
    combo->addItems(list);
    if (hadRelay) combo->addItem(kRelayEntry);
    if (!noted.isEmpty()) {
        const int index = combo->findText(noted);
        if (index >= 0) combo->setCurrentIndex(index);
    }
    // The selection stored at the last run comes back once its connection
    // is listed again, unless the operator has chosen another one meanwhile.
    if (preferredConn >= 0) {
        for (int i = 0; i < combo->count(); ++i) {
            if (connectionOfEntry(combo->itemText(i)) == preferredConn) {
                combo->setCurrentIndex(i);
                preferredConn = -1;
                break;
            }
        }
    }
    AppContext *context = AppContext::instance();
    if (list.isEmpty())
        context->selectedConn = -2;
    else if (combo->currentIndex() >= 0)
        context->selectedConn = selectedConnection();
    // After the selection: a worker that finds its connection listed but
    // not selected gives up the first chunks it holds for the console.
    QList<int> listed;
    for (int i = 0; i < combo->count(); ++i) listed << connectionOfEntry(combo->itemText(i));
    context->setListedConnections(listed);
}

void FormConsole::onUpdateConnList_RTCM(bool bAdd)
{
    QComboBox *combo = ui->comboBox_connlist;
    const int index = combo->findText(kRelayEntry);
    if (bAdd && index < 0)
        combo->addItem(kRelayEntry);
    else if (!bAdd && index >= 0)
        combo->removeItem(index);
}

void FormConsole::on_comboBox_connlist_currentIndexChanged(int index)
{
    if (index >= 0) AppContext::instance()->selectedConn = selectedConnection();
}

void FormConsole::onChangeBaud(int baud, QString com)
{
    QComboBox *combo = ui->comboBox_connlist;
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        // The port name is compared as a whole word, so that COM1 does not
        // match COM10; the last word (the baud rate) is not a port name.
        const QStringList words = text.split(' ', Qt::SkipEmptyParts);
        if (words.size() < 2 || !words.mid(0, words.size() - 1).contains(com)) continue;
        const int blank = text.lastIndexOf(' ');
        combo->setItemText(i, text.left(blank + 1) + QString::number(baud));
        break;
    }
}

/* ---- stored commands, command files, keys ------------------------------ */

void FormConsole::on_tableWidget_cmd_cellClicked(int row, int column)
{
    if (column != 1) return;
    QTableWidgetItem *item = ui->tableWidget_cmd->item(row, 0);
    ui->lineEdit->setText(item ? item->text() : QString());
    on_pushButton_clicked();
}

void FormConsole::on_tableWidget_cmd_cellDoubleClicked(int row, int column)
{
    if (column != 0) return;
    QTableWidget *table = ui->tableWidget_cmd;
    QTableWidgetItem *item = table->item(row, 0);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        table->setItem(row, 0, item);
    }
    table->editItem(item);
}

bool FormConsole::eventFilter(QObject *watched, QEvent *event)
{
    // The view takes its new width in its own resize handling, after this
    // filter: flow the hex lines again once that is done.
    if (watched == ui->plainTextEdit->viewport() && event->type() == QEvent::Resize &&
        viewMode == ViewMode::Hex && !reflowPending) {
        reflowPending = true;
        QMetaObject::invokeMethod(this, &FormConsole::reflowHex, Qt::QueuedConnection);
    }
    if (watched == ui->widget_controls && event->type() == QEvent::Resize) {
        // The lines the controls take at this width, as the least height.
        const int lines = ui->controlsFlow->heightForWidth(ui->widget_controls->width());
        if (ui->widget_controls->minimumHeight() != lines)
            ui->widget_controls->setMinimumHeight(lines);
    }
    if (watched == ui->tableWidget_cmd && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab)
        return true;
    return QWidget::eventFilter(watched, event);
}

void FormConsole::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || tableLoaded) return;
    tableLoaded = true;
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    QTableWidget *table = ui->tableWidget_cmd;
    for (int i = 0;; ++i) {
        const QString key = QString("CMD/N%1").arg(i);
        if (!settings.contains(key)) break;
        const QString text = settings.value(key).toStringList().join(QString());
        if (i < table->rowCount()) {
            QTableWidgetItem *item = table->item(i, 0);
            if (item)
                item->setText(text);
            else
                table->setItem(i, 0, new QTableWidgetItem(text));
        } else {
            addCommandRow(text);
        }
    }
}

void FormConsole::on_pushButton_cmd_clicked()
{
    if (ui->frame_cmd->isVisible()) {
        ui->frame_cmd->hide();
        ui->pushButton_cmd->setText(tr("Expand"));
    } else {
        ui->frame_cmd->show();
        ui->pushButton_cmd->setText(tr("Collapse"));
    }
}

void FormConsole::on_pushButton_exppath_clicked()
{
    const QString folder = QCoreApplication::applicationDirPath();
    if (!UserPrompt::current()->openFolder(folder))
        UserPrompt::current()->warning(
            this, tr("Warning"), tr("No file manager could be started to show %1.").arg(folder));
}

void FormConsole::on_pushButton_loadconfig_clicked()
{
    const QString path =
        UserPrompt::current()->openFileName(this, tr("open path"), QString(), QString());
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logPrintf(1, "file open failure %s", file.errorString().toLocal8Bit().constData());
        return;
    }
    QPointer<FormConsole> alive(this);
    int sent = 0;
    int delay = 0;
    bool first = true;
    while (!file.atEnd()) {
        // Whole lines of any length: a long command cut into pieces would go
        // out as several commands, none of them the one in the file. Each
        // line goes out as read, its own line end included, then CR LF.
        const QByteArray line = file.readLine();
        if (first) {
            first = false;
            delay = leadingInteger(line);
            if (delay < 0) break;
            continue;
        }
        emit sigSendData(line + kCrLf, selectedConnection());
        ++sent;
        delayMs(delay);
        // The window may have closed while the wait ran the event loop.
        if (!alive) return;
    }
    file.close();
    UserPrompt::current()->information(this, tr("Load Config"),
                                       tr("Finish send data %1").arg(sent));
}

void FormConsole::on_pushButton_ask_clicked()
{
    UserPrompt::current()->information(
        this, tr("The parameter format is as follows"),
        "100\r\nlog version\r\nlog loglista once\r\nlog gpgga ontime 1\r\n");
}

void FormConsole::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_1: ui->checkBox->setChecked(!ui->checkBox->isChecked()); break;
    case Qt::Key_2: clearView(); break;
    case Qt::Key_F: searchView(); break;
    default: QWidget::keyPressEvent(event); break;
    }
}

void FormConsole::searchView()
{
    bool ok = false;
    const QString text = UserPrompt::current()->textInput(this, tr("Search string"),
                                                          tr("Input search string(find next)"),
                                                          QApplication::clipboard()->text(), &ok);
    if (!ok || text.isEmpty()) return;
    QPlainTextEdit *view = ui->plainTextEdit;
    if (!view->find(text)) return;
    // Keep the match marked while the view has no focus.
    QPalette palette = view->palette();
    const QColor active = palette.color(QPalette::Active, QPalette::Highlight);
    palette.setBrush(QPalette::All, QPalette::Highlight, active);
    view->setPalette(palette);
}

void FormConsole::saveSettings()
{
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.setValue("CONN/SHOWHEX", static_cast<int>(ui->checkBox_hex->checkState()));
    // A selection stored last time and not yet met again (no connection was
    // listed in this run) stays stored.
    const int selection = ui->comboBox_connlist->currentIndex() < 0 && preferredConn >= 0
                              ? preferredConn
                              : selectedConnection();
    settings.setValue("CONN/SELCONSOLE", QString::number(selection));
    settings.setValue("CONN/LASTINPUTCMD", ui->lineEdit->text());
    // The stored commands come into the table at its first show: before
    // that the table's empty rows would be written over them.
    QTableWidget *table = ui->tableWidget_cmd;
    for (int i = 0; tableLoaded && i < table->rowCount(); ++i) {
        QTableWidgetItem *item = table->item(i, 0);
        const QString text = item ? item->text() : QString();
        settings.setValue(QString("CMD/N%1").arg(i), text.split(kCrLf));
    }
    settings.sync();
}
