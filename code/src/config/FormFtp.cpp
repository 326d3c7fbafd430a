/*
 * FTP login form.
 */
#include "config/FormFtp.h"

#include "shell/ActionIds.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/UserPrompt.h"

#include <QGridLayout>
#include <QHostAddress>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTcpSocket>
#include <QVBoxLayout>

namespace
{

constexpr int kMaxReplyLine = 1024; // a longer "line" is not an FTP reply
constexpr int kMaxGreeting = 4096;  // what is kept to look for the greeting
// Prefilled in the user field; the user may change it, and a blank field stops the login before
// any connection is made.
const char *const kDefaultUser = "orvik_ftp";

} // namespace

// Builds the login grid, the message line and a parentless socket, and routes every socket signal
// and the single-shot timer into the stage machine. What the timer means when it fires depends on
// m_stage at that moment.
FormFtp::FormFtp(QWidget *parent) : QWidget(parent)
{
    setObjectName("FormFtp");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    setWindowTitle(tr("Ftp"));
    setWindowIcon(QIcon(":/image/images/board-able.svg"));

    auto *outer = new QVBoxLayout(this);
    auto *grid = new QGridLayout();
    auto *label_2 = new QLabel(tr("IP:"), this);
    label_2->setObjectName("label_2");
    lineEdit_ip = new QLineEdit(this);
    lineEdit_ip->setObjectName("lineEdit_ip");
    lineEdit_ip->setPlaceholderText(tr("board address"));
    // The field accepts only what validatorPattern(3) allows; the click handler still parses the
    // text as an address before using it.
    lineEdit_ip->setValidator(
        new QRegularExpressionValidator(QRegularExpression(validatorPattern(3)), lineEdit_ip));
    grid->addWidget(label_2, 0, 0);
    grid->addWidget(lineEdit_ip, 0, 1);
    grid->addWidget(new QLabel(tr("User:"), this), 0, 2);
    lineEdit_user = new QLineEdit(kDefaultUser, this);
    lineEdit_user->setObjectName("lineEdit_user");
    grid->addWidget(lineEdit_user, 0, 3);
    grid->addWidget(new QLabel(tr("Password:"), this), 0, 4);
    lineEdit_password = new QLineEdit(this);
    lineEdit_password->setObjectName("lineEdit_password");
    lineEdit_password->setEchoMode(QLineEdit::Password);
    grid->addWidget(lineEdit_password, 0, 5);
    auto *label = new QLabel(tr("Save file path:"), this);
    label->setObjectName("label");
    lineEdit_path = new QLineEdit(this);
    lineEdit_path->setObjectName("lineEdit_path");
    // The file download is not part of this program: the field stays for
    // the layout's sake but takes nothing.
    lineEdit_path->setEnabled(false);
    lineEdit_path->setPlaceholderText(tr("file download is not available"));
    pushButton = new QPushButton(tr("Start"), this);
    pushButton->setObjectName("pushButton");
    grid->addWidget(label, 1, 0);
    grid->addWidget(lineEdit_path, 1, 1, 1, 4);
    grid->addWidget(pushButton, 1, 5);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);
    outer->addLayout(grid);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName("progressBar");
    progressBar->setValue(0);
    outer->addWidget(progressBar);
    label_msg = new QLabel(this);
    label_msg->setObjectName("label_msg");
    label_msg->setAlignment(Qt::AlignCenter);
    label_msg->setWordWrap(true);
    label_msg->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(label_msg);
    resize(723, sizeHint().height());

    // The socket has no parent, so the destructor has to delete it itself.
    m_socket = new QTcpSocket();
    connect(m_socket, &QTcpSocket::readyRead, this, &FormFtp::onTCPRxNotify);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &FormFtp::onTcpClientReadErr);
    connect(m_socket, &QTcpSocket::stateChanged, this, &FormFtp::onStateChangedErr);
    connect(m_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
    // One timer serves every stage: each stage restarts it with its own wait, so only the wait of
    // the current stage can fire.
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // Connecting means m_connectMs passed without connected(); Greeting means the 500 ms
        // window ended and the collected bytes are judged; User or Password means a reply took
        // longer than m_replyMs.
        if (m_stage == Stage::Connecting) {
            UserPrompt::current()->warning(this, QString(), tr("FTP connect failure"));
            fail(tr("No connection to %1:%2 within %3 ms.")
                     .arg(lineEdit_ip->text())
                     .arg(m_port)
                     .arg(m_connectMs));
        } else if (m_stage == Stage::Greeting) {
            greetingDue();
        } else if (m_stage != Stage::Idle && m_stage != Stage::LoggedIn) {
            fail(tr("The server did not answer in time."));
        }
    });
    // Wires on_pushButton_clicked to the Start button through its object name "pushButton", so it
    // has to run after the widgets are named.
    QMetaObject::connectSlotsByName(this);
}

// Detaching the form first keeps the errorOccurred and stateChanged signals of abort() from
// reaching slots of a form being destroyed; deleteLater then frees the parentless socket.
FormFtp::~FormFtp()
{
    m_timeout.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
        m_socket->deleteLater();
    }
}

void FormFtp::setTimeouts(int connectMs, int replyMs)
{
    m_connectMs = connectMs;
    m_replyMs = replyMs;
}

void FormFtp::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hiding clears the main window's ActFtp action; a login in progress goes on under its own
    // timer.
    uncheckMainAction(ActFtp);
}

// Checks the inputs before touching the socket: a host name or malformed address makes
// QHostAddress null and stops here with a hint, as does a blank user name.
void FormFtp::on_pushButton_clicked()
{
    const QHostAddress address(lineEdit_ip->text().trimmed());
    if (address.isNull()) {
        label_msg->setText(tr("Enter the board's IP address."));
        return;
    }
    if (lineEdit_user->text().trimmed().isEmpty()) {
        label_msg->setText(tr("Enter the user name."));
        return;
    }
    // abort() drops any earlier connection at once, and the buffers are emptied so that its bytes
    // cannot pass as the new server's greeting or reply.
    m_socket->abort();
    m_buffer.clear();
    m_greeting.clear();
    m_lastReply.clear();
    m_stage = Stage::Connecting;
    // The button stays disabled until finish() runs, on success, on failure or on a 421.
    pushButton->setEnabled(false);
    label_msg->setText(tr("Connecting to %1:%2 ...").arg(address.toString()).arg(m_port));
    m_socket->connectToHost(address, m_port, QIODevice::ReadWrite);
    // If connected() does not come within m_connectMs (3000 ms by default), the timer's Connecting
    // branch warns and fails.
    m_timeout.start(m_connectMs);
}

void FormFtp::onConnected()
{
    // Acts only while connecting; from here on onTCPRxNotify gathers bytes into m_greeting until
    // the window ends.
    if (m_stage != Stage::Connecting) return;
    m_stage = Stage::Greeting;
    m_timeout.start(kGreetingWaitMs);
}

// Runs when the 500 ms window after connecting ends, however early the greeting came; the text is
// searched in every byte gathered, so a greeting split across reads or following other lines still
// counts.
void FormFtp::greetingDue()
{
    if (!m_greeting.contains("220 FTP")) {
        const QString text = tr("No \"220 FTP\" greeting within %1 ms.").arg(kGreetingWaitMs);
        // The server's last whole line, when there is one, shows what it sent instead of the
        // greeting.
        fail(m_lastReply.isEmpty() ? text
                                   : text + " " + tr("The server said: %1").arg(m_lastReply));
        return;
    }
    m_stage = Stage::User;
    // The logged form of USER is the same command without its CRLF; only PASS is masked.
    sendCommand("USER " + lineEdit_user->text().trimmed().toUtf8() + "\r\n",
                "USER " + lineEdit_user->text().trimmed().toUtf8());
}

// Feeds every read into the greeting store, but only while in Greeting, and into the line buffer,
// then handles each complete CRLF-terminated line in order.
void FormFtp::onTCPRxNotify()
{
    const QByteArray bytes = m_socket->readAll();
    // Capped at kMaxGreeting: with 4000 bytes held, a 500-byte read adds only its first 96.
    if (m_stage == Stage::Greeting && m_greeting.size() < kMaxGreeting)
        m_greeting += bytes.left(kMaxGreeting - m_greeting.size());
    // Replies are lines (RFC 959); TCP may cut one anywhere, so lines are
    // joined across reads before they are looked at.
    m_buffer += bytes;
    for (;;) {
        const int end = m_buffer.indexOf("\r\n");
        if (end < 0) {
            // An unfinished line over 1024 bytes ends the attempt; shorter remainders wait for the
            // next read.
            if (m_buffer.size() > kMaxReplyLine) {
                fail(tr("The server sent a line longer than %1 bytes.").arg(kMaxReplyLine));
            }
            return;
        }
        const QByteArray raw = m_buffer.left(end);
        // Removes the line and its CRLF, so the next pass looks at the following line.
        m_buffer.remove(0, end + 2);
        const QString line = QString::fromUtf8(raw);
        logString(0, "recv: " + line);
        // Every whole line, continuation lines included, becomes m_lastReply for greetingDue's
        // message.
        m_lastReply = line;
        // "421 Timeout": the server closes the control connection.
        if (raw.contains("421 Timeout")) {
            label_msg->setText(line);
            m_socket->close();
            m_buffer.clear();
            m_stage = Stage::Idle;
            finish();
            return;
        }
        // The last line of a reply is "ddd text"; "ddd-text" lines go on.
        static const QRegularExpression last("^(\\d{3})( |$)");
        // For "331 Password required" the match gives code 331; "220-Welcome" does not match and
        // is only logged; a bare "230" matches through $.
        const QRegularExpressionMatch m = last.match(line);
        if (m.hasMatch()) {
            label_msg->setText(line);
            onReply(m.captured(1).toInt(), line);
            // Once a reply has ended the attempt, no further line of this read is handled.
            if (m_stage == Stage::Idle) return;
        }
    }
}

// Advances the login on each final reply line; in stages not listed here, LoggedIn included,
// replies are only shown.
void FormFtp::onReply(int code, const QString &line)
{
    switch (m_stage) {
    case Stage::Greeting:
        // The greeting is judged when its wait has passed.
        return;
    case Stage::User:
        // A 230 right after USER means the server wants no password, so PASS is never sent.
        if (code == 230) {
            m_stage = Stage::LoggedIn;
            finish();
            return;
        }
        // Any code other than 230 or 331, for example 530, ends the attempt with the server's line
        // as the message.
        if (code != 331) {
            fail(line);
            return;
        }
        // The password goes out only now that the server asked for it.
        m_stage = Stage::Password;
        sendCommand("PASS " + lineEdit_password->text().toUtf8() + "\r\n", "PASS ****");
        return;
    case Stage::Password:
        // 202 (command superfluous) is taken as logged in as well.
        if (code == 230 || code == 202) {
            m_stage = Stage::LoggedIn;
            finish();
            return;
        }
        fail(line);
        return;
    default: return;
    }
}

// The caller passes the text to log separately, so a password never reaches the log; each command
// restarts the timer with m_replyMs, giving every reply its own wait.
void FormFtp::sendCommand(const QByteArray &command, const QByteArray &shown)
{
    logString(0, "send: " + QString::fromUtf8(shown));
    m_socket->write(command);
    m_timeout.start(m_replyMs);
}

// Shared by every failure path: shows the reason, drops the connection and any partial line, and
// re-enables Start through finish().
void FormFtp::fail(const QString &text)
{
    label_msg->setText(text);
    m_socket->abort();
    m_buffer.clear();
    m_stage = Stage::Idle;
    finish();
}

void FormFtp::finish()
{
    m_timeout.stop();
    // LoggedIn is kept so that stage() reports the success; every other stage becomes Idle.
    if (m_stage != Stage::LoggedIn) m_stage = Stage::Idle;
    pushButton->setEnabled(true);
}

// While connecting, a connection error warns and fails at once instead of waiting for the connect
// timer; a remote close is handled in every stage.
void FormFtp::onTcpClientReadErr(QAbstractSocket::SocketError socketError)
{
    if (m_stage == Stage::Connecting && socketError != QAbstractSocket::RemoteHostClosedError) {
        UserPrompt::current()->warning(this, QString(), tr("FTP connect failure"));
        fail(tr("No connection to %1:%2: %3")
                 .arg(lineEdit_ip->text())
                 .arg(m_port)
                 .arg(m_socket->errorString()));
        return;
    }
    // A close in the middle of the dialogue, including while connecting or before the greeting
    // window ends, fails the attempt; after a login it only resets the stage and says so.
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        m_socket->close();
        if (m_stage != Stage::Idle && m_stage != Stage::LoggedIn)
            fail(tr("The server closed the connection."));
        else if (m_stage == Stage::LoggedIn) {
            m_stage = Stage::Idle;
            label_msg->setText(tr("The server closed the connection."));
        }
    }
}

// Only logs each socket state change with the socket's last error text; the login does not depend
// on it.
void FormFtp::onStateChangedErr(QAbstractSocket::SocketState e)
{
    logBytes(1, QString("tcp stateChanged: %1 %2")
                    .arg(m_socket->errorString())
                    .arg(static_cast<int>(e))
                    .toUtf8());
}
