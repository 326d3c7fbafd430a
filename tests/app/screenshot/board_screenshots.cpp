/*
 * Renders the board maintenance windows into PNG files, each on the screen
 * as the user sees it over the main window:
 *     xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/marlite_board_screenshots docs/board
 * A simulated board on loopback TCP answers the status, read-config and
 * range-log requests and the firmware update; an FTP server on loopback
 * refuses the password. Files: board-status.png, board-config.png,
 * board-network.png, board-nav.png, update.png (mid-transfer), ins-lever.png,
 * ins-dmi.png, ins-general.png, zkoffset.png, troubleshoot.png,
 * tools-crc.png, tools-time.png, tools-time-refused.png, ftp.png.
 * Everything runs in a scratch folder.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "TestPrompt.h"
#include "UpdateBoard.h"

#include "RangeLogs.h"

#include "ScreenshotScene.h"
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

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>

namespace
{

// Polls the condition while running the event loop in slices of at most 20 ms, until it holds or
// ms milliseconds have passed. The result comes from a final check, so a condition that becomes
// true right at the deadline still counts as success.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Always runs the event loop for the full ms, because the condition never holds. This lets
// repaints, timers and socket traffic finish before the next step or grab.
void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

// Frames one text log as '#', the name, a fixed header, ';', the comma-joined fields, '*', the
// CRC-32 in lowercase hex and CRLF. The hex is left-padded to 8 digits, so a CRC of 0x1a2b is
// written as 00001a2b.
QByteArray asciiLog(const QByteArray &name, const QStringList &fields)
{
    const QByteArray body = name +
                            ",COM1,0,73.5,FINESTEERING,2290,318411.600,02040008,b1f6,16248;" +
                            fields.join(',').toLatin1();
    // The checksum covers only the body, which is the text between '#' and '*', not the markers
    // themselves.
    const uint32 crc = rtk_crc32(reinterpret_cast<const uint8 *>(body.constData()), body.size());
    return "#" + body + "*" + QByteArray::number(crc, 16).rightJustified(8, '0') + "\r\n";
}

/* A status log as a dual-antenna INS board sends it. */
QByteArray statusLog()
{
    // All 62 positions start as "0" so that every index assigned below exists. Positions that are
    // never assigned, such as 4 and 6, keep "0".
    QStringList f;
    for (int i = 0; i < 62; ++i) f << "0";
    f[0] = "101";
    f[1] = "V2.1.7";
    f[2] = "B2406A";
    f[3] = "86400";
    f[5] = "47.5";
    f[7] = "23";
    f[8] = "4.98";
    f[9] = "4.97";
    f[10] = "31";
    f[11] = "29";
    f[12] = "3D";
    f[13] = "FE5F";
    f[14] = "ROVER";
    f[15] = "50";
    f[16] = "50";
    f[17] = "3";
    f[18] = "5";
    f[19] = "5";
    f[20] = "100";
    f[21] = "200";
    f[22] = "7";
    f[23] = "1";
    f[24] = "1.0";
    f[25] = "18";
    f[26] = "30.52745 114.35612 22.418";
    f[27] = "0.012";
    f[28] = "3";
    f[29] = "12.5";
    f[30] = "2";
    f[31] = "VEHICLE";
    f[32] = "5.0";
    f[33] = "0";
    f[34] = "LAND_BASIC";
    f[35] = "1";
    f[36] = "AUTO";
    f[37] = "VEHICLE";
    f[38] = "FORWARD";
    f[39] = "GOOD";
    f[40] = "1";
    f[41] = "1";
    f[42] = "USER";
    f[43] = "VEHICLE";
    f[44] = "0.120 1.050 0.830";
    f[45] = "0.050";
    f[46] = "USER";
    f[47] = "VEHICLE";
    f[48] = "0.120 -0.350 0.830";
    f[49] = "0.050";
    f[50] = "USER";
    f[51] = "VEHICLE";
    f[52] = "0.000 0.000 0.000";
    f[53] = "0.050";
    f[54] = "USER";
    f[55] = "0 0 -90";
    f[56] = "0.5";
    f[57] = "CALIBRATED";
    f[58] = "0.1 -0.2 -89.7";
    f[59] = "0.2";
    f[60] = "0.001";
    f[61] = "1";
    return asciiLog("ZKSTATUSA", f);
}

/* What the board answers to the read-config batch. */
QByteArray readConfigReplies()
{
    // Only fields 1 and 2 are filled; every other status field stays "0".
    QStringList f;
    for (int i = 0; i < 62; ++i) f << "0";
    f[1] = "V2.1.7";
    f[2] = "B2406A";
    // The reply is one burst: two plain lines, one framed status log, the port and type lines,
    // then an OK line and an error line.
    return "Board HW Type: K803 rev C\r\nBatchNum: B2406A-0173\r\n" + asciiLog("ZKSTATUSA", f) +
           "COM1 115200 N 8 1 N OFF\r\nCOM2 460800 N 8 1 N OFF\r\n"
           "ICOM1 TCP :3001\r\nICOM2 UDP 192.168.1.20:3002\r\n"
           "RTKTYPE ROVER\r\nWORKFREQS: GPS:L1 L2 L5 BEIDOU3: B1 B2a B3\r\n"
           "<OK\r\n<ERROR: unknown command SETBOARDINFO\r\n";
}

/* Shows a window as its action does and saves the whole screen. */
class Shooter
{
public:
    // Keeps a reference to the window, so the window must outlive the Shooter.
    Shooter(MainWindow &window, const QString &dir) : m_window(window), m_dir(dir) {}

    void show(int actionId)
    {
        // If the action is already checked, triggering it again would toggle it off, so it is
        // triggered only when unchecked. A null action is skipped, but the settle still runs.
        QAction *act = m_window.action(actionId);
        if (act && !act->isChecked()) act->trigger();
        settle(400);
    }
    bool shoot(const QString &name)
    {
        // The short settle lets any pending repaint reach the screen. Window id 0 then grabs the
        // whole screen, not just one widget.
        settle(300);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        const bool ok = shot.save(m_dir + "/" + name);
        // Prints one saved or FAILED line per file; the caller adds each failed save to its count.
        std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(m_dir + "/" + name));
        return ok;
    }
    void hide(QWidget *w)
    {
        // Waits after closing so the main window redraws before the next form is shown.
        w->close();
        settle(200);
    }

private:
    MainWindow &m_window;
    QString m_dir;
};

} // namespace

// Returns 1 as soon as any setup step fails; otherwise it returns 0 only when every screenshot was
// saved.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The output folder is argv[1] when given, or "board" otherwise. The scene must be built after
    // the QApplication.
    ScreenshotScene scene(app, argc, argv, "board");
    const QString dir = scene.out;
    // The result of mkpath is not checked; a folder that cannot be made shows up later as FAILED
    // saves.
    QDir().mkpath(dir);
    int failures = 0;

    BoardSimulator board;
    const quint16 port = freeTcpPort();
    if (!board.listenTcp(port)) return 1;
    // The simulator replies only to input containing "log loglist once", with the read-config
    // batch. Any other input gets a default SimAnswer.
    board.setProtocol([](const QByteArray &received) {
        SimAnswer a;
        if (received.contains("log loglist once")) a.bytes = readConfigReplies();
        return a;
    });

    MainWindow window;
    if (!window.receiverReady()) return 1;
    ScreenshotScene::fillScreen(window);
    TableDriver drv(window.formConnect());
    // Adds a TCP client row pointing at the simulator and presses its button. The row's button
    // reading "Close" within 10 s is taken to mean the connection is open.
    const int n = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv.press(n);
    if (!waitFor([&] { return drv.doneText(n) == "Close"; }, 10000)) return 1;
    // Selecting the row makes the board forms talk to this connection.
    AppContext::instance()->selectedConn = n;
    BoardForms *forms = window.boardForms();
    Shooter shooter(window, dir);

    // Board configuration: the status table from the board's status log.
    FormConfig *config = forms->boardConfig();
    shooter.show(ActBoard);
    auto *tabs = config->findChild<QTabWidget *>("tabWidget");
    // The status log is pushed unasked after the form is shown; the 500 ms settle lets it be
    // parsed and drawn before the grab.
    board.sendNow(statusLog());
    settle(500);
    failures += !shooter.shoot("board-status.png");
    tabs->setCurrentIndex(1);
    config->findChild<QLineEdit *>("lineEdit_path")->setText("/home/user/params/zkconfig.ini");
    config->findChild<QPushButton *>("pushButton_readConfig")->click();
    // The read button being enabled again is taken as the end of the read. If the 5 s run out
    // first, the grab still happens.
    waitFor([&] { return config->findChild<QPushButton *>("pushButton_readConfig")->isEnabled(); },
            5000);
    failures += !shooter.shoot("board-config.png");
    tabs->setCurrentIndex(2);
    config->findChild<QComboBox *>("comboBox_ipmode")->setCurrentText("STATIC");
    config->findChild<QLineEdit *>("lineEdit_ip")->setText("192.168.1.120");
    failures += !shooter.shoot("board-network.png");
    tabs->setCurrentIndex(3);
    config->findChild<QLineEdit *>("lineEdit_icomip")->setText("192.168.1.20");
    config->findChild<QLineEdit *>("lineEdit_icomport")->setText("3002");
    failures += !shooter.shoot("board-nav.png");
    shooter.hide(config);

    // INS settings, its three tabs.
    FormInertialNav *ins = forms->insSettings();
    shooter.show(ActIns);
    auto *insTabs = ins->findChild<QTabWidget *>("tabWidget");
    insTabs->setCurrentIndex(0);
    const char *arms[] = {
        "lineEdit_x1", "0.120", "lineEdit_y1", "1.050",  "lineEdit_z1", "0.830",
        "lineEdit_x2", "0.120", "lineEdit_y2", "-0.350", "lineEdit_z2", "0.830"
    };
    // The array holds name/value pairs, so the loop steps by 2 across 12 entries, which is 6
    // fields.
    for (int i = 0; i < 12; i += 2) ins->findChild<QLineEdit *>(arms[i])->setText(arms[i + 1]);
    failures += !shooter.shoot("ins-lever.png");
    insTabs->setCurrentIndex(1);
    const char *dmi[] = { "lineEdit_arm_n",   "0.2",  "lineEdit_arm_h",   "-1.1",
                          "lineEdit_arm_c",   "0.5",  "lineEdit_axis_1",  "2.7",
                          "lineEdit_axis_2",  "1.3",  "lineEdit_wheel_1", "1.6",
                          "lineEdit_wheel_2", "1.55", "lineEdit_wheel_3", "1.5" };
    for (int i = 0; i < 16; i += 2) ins->findChild<QLineEdit *>(dmi[i])->setText(dmi[i + 1]);
    // The calculation runs after all eight DMI fields are filled.
    ins->findChild<QPushButton *>("pushButton_dmiarm_calculate")->click();
    failures += !shooter.shoot("ins-dmi.png");
    insTabs->setCurrentIndex(2);
    failures += !shooter.shoot("ins-general.png");
    shooter.hide(ins);

    // Lever-arm calculator with a worked installation.
    zkoffset *lever = forms->leverArm();
    shooter.show(ActZkOffset);
    const char *survey[] = { "lineEdit_fastInput_1", "10.25,20.50,1.45",
                             "lineEdit_fastInput_2", "10.25,21.90,1.47",
                             "lineEdit_fastInput_3", "10.20,20.10,0.60",
                             "lineEdit_fastInput_4", "0,0,0" };
    // Each point is typed and then confirmed with its matching button. The button's name is
    // derived from the field's name, so lineEdit_fastInput_3 becomes pushButton_fastInput_3. All
    // four points are entered before pushButton_cal is pressed.
    for (int i = 0; i < 8; i += 2) {
        lever->findChild<QLineEdit *>(survey[i])->setText(survey[i + 1]);
        const QString button = QString(survey[i]).replace("lineEdit", "pushButton");
        lever->findChild<QPushButton *>(button)->click();
    }
    lever->findChild<QPushButton *>("pushButton_cal")->click();
    failures += !shooter.shoot("zkoffset.png");
    shooter.hide(lever);

    // Trouble-shooting: both antennas' range logs through the parse loop.
    FormTroubleshoot *trouble = forms->troubleshoot();
    shooter.show(ActTroubleshoot);
    // There are five epochs, 1000 ms apart, starting at 318411000 ms. Each epoch sends two frames
    // in a single write, for index 0 and index 1. The last argument of the first frame cycles
    // 0,1,2,0,1, while the second frame's is -2.0 or -3.0 as epoch is even or odd.
    for (int epoch = 0; epoch < 5; ++epoch) {
        const uint32 ms = 318411000u + static_cast<uint32>(epoch) * 1000u;
        const QList<rangelogs::Obs> obs = rangelogs::rangeA(MARLITE_TEST_DATA, epoch % 2);
        board.sendNow(rangelogs::rangeCmpFrame(obs, 0, 2290, ms, epoch % 3) +
                      rangelogs::rangeCmpFrame(obs, 1, 2290, ms, -2.0 - epoch % 2));
        settle(150);
    }
    failures += !shooter.shoot("troubleshoot.png");
    shooter.hide(trouble);

    // Tools: a real sentence's check value and a week time.
    FormTools *tools = forms->tools();
    shooter.show(ActTools);
    // The check value is computed from this sentence when pushButton is pressed.
    tools->findChild<QPlainTextEdit *>("plainTextEdit")
        ->setPlainText("$GPGGA,092750.000,5321.6802,N,00630.3372,W,1,8,1.03,61.7,M,55.2,M,,");
    tools->findChild<QPushButton *>("pushButton")->click();
    failures += !shooter.shoot("tools-crc.png");
    tools->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(1);
    // Switches to the time tab, picks combo entry 1 and converts week 946 at 318411.6 s.
    tools->findChild<QComboBox *>("comboBox_week")->setCurrentIndex(1);
    tools->findChild<QLineEdit *>("lineEdit_week")->setText("946");
    tools->findChild<QLineEdit *>("lineEdit_sow")->setText("318411.6");
    tools->findChild<QPushButton *>("pushButton_convert")->click();
    failures += !shooter.shoot("tools-time.png");
    // A week that is no number is refused, naming the field.
    tools->findChild<QLineEdit *>("lineEdit_week")->setText("abc");
    tools->findChild<QLineEdit *>("lineEdit_sow")->setText("100000");
    tools->findChild<QPushButton *>("pushButton_convert")->click();
    failures += !shooter.shoot("tools-time-refused.png");
    shooter.hide(tools);

    // FTP login: a loopback server that refuses the password.
    QTcpServer ftpServer;
    // With no port given, the server listens on a free loopback port, which is read back below.
    if (!ftpServer.listen(QHostAddress::LocalHost)) return 1;
    // Each connection gets a greeting line; afterwards, a USER prefix gets the password prompt and
    // a PASS prefix gets the refusal. Each read is treated as one whole command.
    QObject::connect(&ftpServer, &QTcpServer::newConnection, [&] {
        QTcpSocket *s = ftpServer.nextPendingConnection();
        s->write("220 FTP server ready\r\n");
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            const QByteArray line = s->readAll();
            if (line.startsWith("USER")) s->write("331 Password required for orvik_ftp\r\n");
            if (line.startsWith("PASS")) s->write("530 Login incorrect.\r\n");
        });
    });
    FormFtp *ftp = forms->ftp();
    // The port is set before the form is shown, so the form dials this server.
    ftp->setPort(ftpServer.serverPort());
    shooter.show(ActFtp);
    ftp->findChild<QLineEdit *>("lineEdit_ip")->setText("127.0.0.1");
    ftp->findChild<QLineEdit *>("lineEdit_password")->setText("not-the-password");
    ftp->findChild<QPushButton *>("pushButton")->click();
    // Gives the greeting, USER and PASS exchange 1.5 s to finish before the grab.
    settle(1500);
    failures += !shooter.shoot("ftp.png");
    shooter.hide(ftp);

    // Firmware update, caught in the middle of the transfer.
    UpdateScript script;
    // 600 KiB, which is 614400 bytes.
    script.imageSize = 600 * 1024;
    script.ending = UpdateScript::Success;
    board.setProtocol(UpdateBoard::protocol(script));
    const QString image = scene.scratch.path() + "/firmware_V2.1.8.dat";
    {
        QFile f(image);
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(static_cast<int>(script.imageSize), '\0');
        // Fills the image with a varying pattern: byte 1 is 131>>3 = 16 and byte 2 is 262>>3 = 32.
        // The largest product, about 80 million, fits in an int.
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
        f.write(bytes);
    }
    RecordingPrompt prompt; // answers the confirmation; the dialog itself is shown
    // The whole update run happens in this callback. It sets the file, shows and starts the
    // dialog, waits, grabs the screen, waits for the end and then hides the dialog.
    prompt.onDialog = [&](QDialog *d) {
        auto *dialog = qobject_cast<DialogUpdate *>(d);
        dialog->setPath(image);
        dialog->setDelay(5);
        dialog->show();
        settle(300);
        dialog->findChild<QPushButton *>("pushButton_update")->click();
        // Waits up to 30 s for progress to reach 40, or for the update to stop early, so a grab is
        // taken either way.
        waitFor([&] { return dialog->progress() >= 40 || !dialog->isBusy(); }, 30000);
        failures += !shooter.shoot("update.png");
        // Allows up to 60 s more for the transfer to finish before printing the dialog's final
        // status.
        waitFor([&] { return !dialog->isBusy(); }, 60000);
        std::fprintf(stderr, "update ended: %s\n", qPrintable(dialog->statusText()));
        dialog->hide();
    };
    // Triggering the action brings up the update dialog through the prompt's onDialog callback.
    window.action(ActFirmwareUpdate)->trigger();

    // Pressing the row's button a second time closes the connection; the wait allows up to 10 s
    // for the row to report no connection.
    drv.press(n);
    waitFor([&] { return !window.formConnect()->hasConnection(n); }, 10000);
    window.close();
    return failures == 0 ? 0 : 1;
}
