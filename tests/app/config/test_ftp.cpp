/*
 * The FTP login against a real FTP server on 127.0.0.1 (pyftpdlib, started
 * by the test): the right and a wrong password, and that the password shows
 * up in no log, console record, capture or settings file. A scripted server
 * checks the dialogue's edges: PASS only after 331, a greeting without
 * "220 FTP" or later than 500 ms, "421 Timeout", a multi-line greeting,
 * replies cut across reads, a closed port.
 */
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "config/BoardForms.h"
#include "config/FormFtp.h"
#include "shell/AppLog.h"
#include "shell/MainWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace
{

// Both servers take this password, and the file search looks for this exact text, so it is one
// that no other text holds by chance.
const char *const kPassword = "xqz31415926"; // the kind of password a board has

/* A real FTP server for one user, on a free loopback port. */
class FtpServer
{
public:
    // Runs pyftpdlib in a child Python on port 0, so the system picks a free port, and reads that
    // port back from the script's first printed line. Returns false if the interpreter does not
    // start, prints nothing within 10 s (a missing pyftpdlib ends the script with an error) or
    // prints no number. auth_failed_timeout of 0.5 s answers a wrong password without the longer
    // default delay; perm "elr" lets the user change folders, list and read.
    bool start(const QString &home)
    {
        const QString script = QString(R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
authorizer = DummyAuthorizer()
authorizer.add_user("orvik_ftp", "%1", r"%2", perm="elr")
FTPHandler.authorizer = authorizer
FTPHandler.banner = "FTP server ready"
FTPHandler.auth_failed_timeout = 0.5
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
)")
                                   .arg(kPassword, home);
        // The distribution's interpreter holds the apt package; a python3
        // of the user's own may come first on the path.
        const QString python =
            QFile::exists("/usr/bin/python3") ? QString("/usr/bin/python3") : QString("python3");
        m_process.start(python, { "-c", script });
        if (!m_process.waitForStarted(5000)) return false;
        if (!m_process.waitForReadyRead(10000)) return false;
        port = static_cast<quint16>(m_process.readLine().trimmed().toUInt());
        return port != 0;
    }
    // The server is killed and waited for, so it does not outlive the test.
    ~FtpServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    quint16 port = 0;

private:
    QProcess m_process;
};

/* A scripted control connection: answers each line it receives from the
 * script, records what the client sent. A "|" in a script's text is a
 * 100 ms pause between two writes, so that the client reads the pieces
 * apart. */
class ScriptedServer : public QObject
{
public:
    QStringList received;
    QString greeting = "220 FTP ready\r\n";
    QMap<QString, QString> answers; /* command word -> reply */
    QTcpServer server;

    // Each connection gets the greeting first; then every complete line is recorded, trimmed, and
    // answered with the reply stored for its first word. A word with no reply gets an empty one,
    // which writes nothing, so the client meets silence.
    ScriptedServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = server.nextPendingConnection();
            writeInPieces(s, greeting);
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                while (s->canReadLine()) {
                    const QString line = QString::fromUtf8(s->readLine()).trimmed();
                    received << line;
                    writeInPieces(s, answers.value(line.section(' ', 0, 0)));
                }
            });
        });
    }

private:
    // Piece i is written 100 * i ms after the call on its own timer tied to the socket. Empty
    // pieces are skipped but keep their place, so "|||||||220 FTP ready" sends its one piece after
    // 700 ms, and "22|0 FTP re|ady" sends at 0, 100 and 200 ms.
    void writeInPieces(QTcpSocket *s, const QString &text)
    {
        const QStringList pieces = text.split('|');
        for (int i = 0; i < pieces.size(); ++i) {
            if (pieces[i].isEmpty()) continue;
            const QByteArray bytes = pieces[i].toUtf8();
            QTimer::singleShot(100 * i, s, [s, bytes] {
                s->write(bytes);
                s->flush();
            });
        }
    }
};

QString fields(FormFtp *form, const char *name)
{
    return child<QLineEdit>(form, name)->text();
}

} // namespace

class TestFtp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loginAgainstARealServer();
    void dialogueEdges_data();
    void dialogueEdges();
    void closedPortIsTold();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestFtp::initTestCase()
{
    // Written before start-up, which reads the settings file.
    writeSetting(scratch.iniPath(), "MAIN/TRACE", 0); // every debug line reaches the log file
    startScratch(scratch, translator);
}

void TestFtp::loginAgainstARealServer()
{
    FtpServer server;
    // Skipped rather than failed where Python or pyftpdlib is missing.
    if (!server.start(scratch.dir())) QSKIP("python3-pyftpdlib is not available");
    RecordingPrompt prompt;
    {
        // The window lives in this block so it is destroyed before the folder is searched. A wrong
        // password must end at 530 and Idle, the right one at 230 and LoggedIn, with no prompt
        // shown.
        MainWindow window;
        FormFtp *ftp = window.boardForms()->ftp();
        ftp->setPort(server.port);
        ftp->show();
        QCOMPARE(fields(ftp, "lineEdit_user"), QString("orvik_ftp"));
        QLineEdit *password = child<QLineEdit>(ftp, "lineEdit_password");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QLabel *msg = child<QLabel>(ftp, "label_msg");
        child<QLineEdit>(ftp, "lineEdit_ip")->setText("127.0.0.1");

        password->setText("wrong-one");
        child<QPushButton>(ftp, "pushButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(msg->text().startsWith("530"), 10000);
        QCOMPARE(ftp->stage(), FormFtp::Stage::Idle);

        password->setText(kPassword);
        child<QPushButton>(ftp, "pushButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(msg->text().startsWith("230"), 10000);
        QCOMPARE(ftp->stage(), FormFtp::Stage::LoggedIn);
        QVERIFY(child<QPushButton>(ftp, "pushButton")->isEnabled());
        QVERIFY(prompt.shown.isEmpty());
        window.close();
    }
    // The password is in no file of the program's folder: log, console
    // record, settings.
    QDirIterator it(scratch.dir(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        QVERIFY2(!readFile(path).contains(kPassword), qPrintable(path));
    }
    // At least two files must have been searched, and the log must hold the PASS command with the
    // password masked.
    QVERIFY(files >= 2);
    QVERIFY(!readFile(g_logFileName).isEmpty());
    QVERIFY(readFile(g_logFileName).contains("send: PASS ****"));
}

void TestFtp::dialogueEdges_data()
{
    // Each row gives the greeting, the reply to USER, the lines the client must have sent, the
    // final message and stage. PASS goes only after 331; 230 to USER logs in at once; "220-" lines
    // are read past until the "220 " line; the greeting must start with "220 FTP" within 500 ms;
    // 421 ends the dialogue at any point.
    QTest::addColumn<QString>("greeting");
    QTest::addColumn<QString>("userReply");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("stage");
    QTest::newRow("331 then PASS") << "220 FTP ready\r\n"
                                   << "331 Password required\r\n"
                                   << QStringList{ "USER orvik_ftp", QString("PASS ") + kPassword }
                                   << "331 Password required" << int(FormFtp::Stage::Password);
    QTest::newRow("no 331: no PASS")
        << "220 FTP ready\r\n"
        << "530 Not allowed\r\n"
        << QStringList{ "USER orvik_ftp" } << "530 Not allowed" << int(FormFtp::Stage::Idle);
    QTest::newRow("user without password")
        << "220 FTP ready\r\n"
        << "230 Welcome\r\n"
        << QStringList{ "USER orvik_ftp" } << "230 Welcome" << int(FormFtp::Stage::LoggedIn);
    QTest::newRow("multi-line greeting")
        << "220-Board\r\n220-firmware 2.1\r\n220 FTP ready\r\n"
        << "530 No\r\n"
        << QStringList{ "USER orvik_ftp" } << "530 No" << int(FormFtp::Stage::Idle);
    QTest::newRow("greeting split across reads")
        << "22|0 FTP re|ady\r\n"
        << "331 x\r\n"
        << QStringList{ "USER orvik_ftp", QString("PASS ") + kPassword } << "331 x"
        << int(FormFtp::Stage::Password);
    QTest::newRow("331 split across reads")
        << "220 FTP ready\r\n"
        << "33|1 Password required\r|\n"
        << QStringList{ "USER orvik_ftp", QString("PASS ") + kPassword } << "331 Password required"
        << int(FormFtp::Stage::Password);
    QTest::newRow("greeting is not 220")
        << "120 Busy, come back later\r\n"
        << "331 x\r\n"
        << QStringList()
        << "No \"220 FTP\" greeting within 500 ms. The server said: 120 Busy, come back later"
        << int(FormFtp::Stage::Idle);
    QTest::newRow("220 without FTP")
        << "220 Service ready for new user.\r\n"
        << "331 x\r\n"
        << QStringList()
        << "No \"220 FTP\" greeting within 500 ms. The server said: 220 Service ready for new "
           "user."
        << int(FormFtp::Stage::Idle);
    QTest::newRow("greeting after 500 ms")
        << "|||||||220 FTP ready\r\n"
        << "331 x\r\n"
        << QStringList() << "No \"220 FTP\" greeting within 500 ms." << int(FormFtp::Stage::Idle);
    QTest::newRow("421 Timeout") << "421 Timeout.\r\n"
                                 << "331 x\r\n"
                                 << QStringList() << "421 Timeout." << int(FormFtp::Stage::Idle);
    QTest::newRow("421 Timeout split across reads")
        << "220 FTP ready\r\n"
        << "421 Time|out.\r\n"
        << QStringList{ "USER orvik_ftp" } << "421 Timeout." << int(FormFtp::Stage::Idle);
    QTest::newRow("silent server")
        << ""
        << "" << QStringList() << "No \"220 FTP\" greeting within 500 ms."
        << int(FormFtp::Stage::Idle);
    QTest::newRow("no answer to USER")
        << "220 FTP ready\r\n"
        << "" << QStringList{ "USER orvik_ftp" } << "The server did not answer in time."
        << int(FormFtp::Stage::Idle);
}

void TestFtp::dialogueEdges()
{
    QFETCH(QString, greeting);
    QFETCH(QString, userReply);
    QFETCH(QStringList, sent);
    QFETCH(QString, message);
    QFETCH(int, stage);
    RecordingPrompt prompt;
    ScriptedServer server;
    server.greeting = greeting;
    // USER is the only command answered, so a PASS gets no reply and the stage stays Password.
    server.answers["USER"] = userReply;
    FormFtp ftp;
    ftp.setPort(server.server.serverPort());
    ftp.setTimeouts(2000, 300);
    child<QLineEdit>(&ftp, "lineEdit_ip")->setText("127.0.0.1");
    child<QLineEdit>(&ftp, "lineEdit_password")->setText(kPassword);
    child<QPushButton>(&ftp, "pushButton")->click();
    QLabel *msg = child<QLabel>(&ftp, "label_msg");
    QTRY_COMPARE(msg->text(), message);
    // After the message appears, this wait gives the client time to send any further line before
    // the received lines are compared.
    QTest::qWait(stage == int(FormFtp::Stage::Password) ? 100 : 400);
    QCOMPARE(server.received, sent);
    QCOMPARE(int(ftp.stage()), stage);
    QVERIFY(prompt.shown.isEmpty());
}

void TestFtp::closedPortIsTold()
{
    RecordingPrompt prompt;
    FormFtp ftp;
    QTcpServer probe;
    // Listening on port 0 and closing again gives a free port whose connect is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    ftp.setPort(port);
    child<QLineEdit>(&ftp, "lineEdit_ip")->setText("127.0.0.1");
    child<QPushButton>(&ftp, "pushButton")->click();
    // The failure shows one warning, names address and port in the message and leaves the button
    // usable.
    QTRY_COMPARE(prompt.shown, QStringList{ "warning||FTP connect failure" });
    QVERIFY(child<QLabel>(&ftp, "label_msg")
                ->text()
                .startsWith(QString("No connection to 127.0.0.1:%1").arg(port)));
    QVERIFY(child<QPushButton>(&ftp, "pushButton")->isEnabled());
    // An address is needed first.
    child<QLineEdit>(&ftp, "lineEdit_ip")->clear();
    // With the address cleared, the press asks for an address instead of connecting.
    child<QPushButton>(&ftp, "pushButton")->click();
    QCOMPARE(child<QLabel>(&ftp, "label_msg")->text(), QString("Enter the board's IP address."));
}

QTEST_MAIN(TestFtp)
#include "test_ftp.moc"
