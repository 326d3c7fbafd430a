/*
 * "Ftp": logs in to a board's FTP server on its control connection (RFC 959:
 * a greeting holding "220 FTP" within 500 ms of the connection, USER, 331,
 * PASS, 230). Address, user name and password come
 * from the form; the password is sent only after the server asked for it
 * with 331 and is never stored, logged or shown. The message line shows the
 * server's last reply, or why the login could not go on. Nothing blocks: the
 * dialogue runs on the socket's signals and two timers.
 */
#ifndef FORMFTP_H
#define FORMFTP_H

#include <QAbstractSocket>
#include <QByteArray>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTcpSocket;

class FormFtp : public QWidget
{
    Q_OBJECT
public:
    /* The board's FTP control port. */
    static constexpr quint16 kControlPort = 4623;
    /* The greeting, holding "220 FTP", must have come this long after the
     * connection; USER goes out then. */
    static constexpr int kGreetingWaitMs = 500;

    explicit FormFtp(QWidget *parent = nullptr);
    ~FormFtp() override;

    /* How long the connection and each reply after the greeting may take
     * (3000 ms and 10000 ms: servers delay the answer to a wrong password);
     * tests shorten them. */
    void setTimeouts(int connectMs, int replyMs);
    /* Another control port (tests); 4623 by default. */
    void setPort(quint16 port) { m_port = port; }

    enum class Stage { Idle, Connecting, Greeting, User, Password, LoggedIn };
    Stage stage() const { return m_stage; }

public slots:
    void on_pushButton_clicked();
    void onTCPRxNotify();
    void onTcpClientReadErr(QAbstractSocket::SocketError socketError);
    void onStateChangedErr(QAbstractSocket::SocketState e);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void onConnected();
    void greetingDue();
    void onReply(int code, const QString &line);
    void sendCommand(const QByteArray &command, const QByteArray &shown);
    void fail(const QString &text);
    void finish();

    QLineEdit *lineEdit_ip = nullptr;
    QLineEdit *lineEdit_user = nullptr;
    QLineEdit *lineEdit_password = nullptr;
    QLineEdit *lineEdit_path = nullptr;
    QPushButton *pushButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *label_msg = nullptr;

    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;   /* received bytes not yet cut into reply lines */
    QByteArray m_greeting; /* every byte received before USER went out */
    QString m_lastReply;   /* the server's last whole line */
    Stage m_stage = Stage::Idle;
    QTimer m_timeout;
    int m_connectMs = 3000;
    int m_replyMs = 10000;
    quint16 m_port = kControlPort;
};

#endif
