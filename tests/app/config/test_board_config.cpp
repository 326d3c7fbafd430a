/*
 * The board configuration window's status table, read from #ZKSTATUSA
 * lines through the program's own text-log decoder; the status-log
 * switching, Ethernet, port, interface-mode and output-rate command lines;
 * and the read-config summary from the board's replies.
 */
#include "LogCatcher.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "config/BoardConfigText.h"
#include "config/FormConfig.h"
#include "connect/TextLogDecoder.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "vazovo/vazovo.h"

namespace
{

/* "#ZKSTATUSA,<header>;<fields>*<crc>\r\n" as a board writes it. */
QByteArray statusLine(const QStringList &fields, const QString &week = "2200",
                      const QString &sow = "100000.500")
{
    // The body is exactly what the CRC covers, between '#' and '*': a header whose week and
    // seconds-of-week places take week and sow, then ';' and the status fields joined by commas.
    const QByteArray body =
        QString("ZKSTATUSA,COM1,0,73.5,FINESTEERING,%1,%2,02040008,b1f6,16248;%3")
            .arg(week, sow, fields.join(','))
            .toLatin1();
    // The CRC runs over the body bytes only, without '#', and is written as eight lower-case hex
    // digits, zero-padded on the left (0x1a2b gives "00001a2b"), so the decoder's checksum test
    // passes and the record is kept.
    const uint32 crc = rtk_crc32(reinterpret_cast<const uint8 *>(body.constData()), body.size());
    return "#" + body + "*" + QByteArray::number(crc, 16).rightJustified(8, '0') + "\r\n";
}

// Feeds one complete line to a fresh decoder and keeps the last record reported with id 30003;
// records of other ids are ignored. If none came out, qFatal ends the whole test run, since every
// caller needs the record to go on.
sol_t decodeStatus(const QByteArray &line)
{
    TextLogDecoder decoder;
    sol_t out = {};
    bool found = false;
    decoder.feed(line, [&](int id, const sol_t &sol) {
        if (id == 30003) {
            out = sol;
            found = true;
        }
    });
    if (!found) qFatal("status line not decoded");
    return out;
}

// Each of the 62 fields gets a distinct text "v0" to "v61", so a row shows which field it was read
// from; numbers go where a row decodes its field: "101" read as hex gives board type "ZK101", and
// "21" and "9" are the masks that read "GPS BDS " and "B1 L1 ".
QStringList fullStatus()
{
    QStringList f;
    for (int i = 0; i < 62; ++i) f << QString("v%1").arg(i);
    f[0] = "101";
    f[12] = "21";
    f[13] = "9";
    f[15] = "50";
    f[16] = "48";
    f[17] = "3";
    f[30] = "2";
    f[61] = "1";
    return f;
}

// Column 1 is the value column; row 0 is the time row.
QString cell(FormConfig &form, int row)
{
    return child<QTableWidget>(&form, "tableWidget_sta")->item(row, 1)->text();
}

// Records each line the form emits on sigSendData as text, with the milliseconds since this Wire
// was built; the int argument is not kept. The spacing checks subtract neighbouring entries of at.
struct Wire : QObject {
    QStringList lines;
    QList<qint64> at;
    QElapsedTimer clock;
    explicit Wire(FormConfig *form)
    {
        clock.start();
        QObject::connect(form, &FormConfig::sigSendData, this, [this](QByteArray line, int) {
            lines << QString::fromUtf8(line);
            at << clock.elapsed();
        });
    }
};

/* Sets the form's fields from "name=value" items (combos by their text). */
void fill(FormConfig &form, const QStringList &settings)
{
    // section('=', 1) keeps all after the first '=', so "lineEdit_netmask=" sets an empty text. A
    // name matching no combo box is taken to be a line edit.
    for (const QString &s : settings) {
        const QString name = s.section('=', 0, 0), value = s.section('=', 1);
        if (auto *combo = form.findChild<QComboBox *>(name))
            combo->setCurrentText(value);
        else
            child<QLineEdit>(&form, qPrintable(name))->setText(value);
    }
}

} // namespace

class TestBoardConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void statusRows_data();
    void statusRows();
    void shortStatusKeepsLaterRows();
    void masks_data();
    void masks();
    void timeIsRoundedBeforeItIsSplit();
    void commandLines_data();
    void commandLines();
    void missingNumbersAreRefused_data();
    void missingNumbersAreRefused();
    void addressFieldFollowsTheMode();
    void statusLogsSwitchInOrder();
    void readConfigGroupsTheReplies();

private:
    ScratchApp scratch;
    QTranslator translator;
};

// Start-up runs once for all tests; selectedConn is set in the shared context before any form is
// built.
void TestBoardConfig::initTestCase()
{
    startScratch(scratch, translator);
    AppContext::instance()->selectedConn = 4;
}

// Row numbers do not follow field numbers one to one: row 11 shows field 12 and row 60 shows field
// 61, both decoded from the numbers fullStatus puts there.
void TestBoardConfig::statusRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    QTest::newRow("board type read as hex") << 1 << "Board type"
                                            << "ZK101";
    QTest::newRow("version") << 2 << "Version"
                             << "v1";
    QTest::newRow("field 4 has no row") << 5 << "ARM temperature(degree)"
                                        << "v5";
    QTest::newRow("systems") << 11 << "Nav sys"
                             << "GPS BDS ";
    QTest::newRow("bands") << 12 << "Work freqs"
                           << "B1 L1 ";
    QTest::newRow("RTK status") << 14 << "RTK status"
                                << "NARROW_INT";
    QTest::newRow("heading status") << 15 << "Heading status"
                                    << "L1_INT";
    QTest::newRow("INS status") << 16 << "INS status"
                                << "INS_SOLUTION_GOOD";
    QTest::newRow("IMU type") << 29 << "IMU type"
                              << "ADIS16495";
    QTest::newRow("second RBV rows") << 56 << "RBV source"
                                     << "v57";
    QTest::newRow("hardware") << 60 << "Hardware type"
                              << "K1";
}

// The table has its 61 rows and "Time" as the label of row 0 before any record arrives.
void TestBoardConfig::statusRows()
{
    QFETCH(int, row);
    QFETCH(QString, label);
    QFETCH(QString, value);
    FormConfig form;
    QTableWidget *table = child<QTableWidget>(&form, "tableWidget_sta");
    QCOMPARE(table->rowCount(), 61);
    QCOMPARE(table->item(0, 0)->text(), QString("Time"));
    form.onStatus(decodeStatus(statusLine(fullStatus())));
    QCOMPARE(table->item(row, 0)->text(), label);
    QCOMPARE(cell(form, row), value);
}

// The 20-field record is logged at level 2 as shorter than 30 fields and changes only the rows its
// fields reach; rows read from field 20 on keep the full record's values, and row 1 turns
// "UNKNOWN" because "n0" reads as hex 0.
void TestBoardConfig::shortStatusKeepsLaterRows()
{
    FormConfig form;
    form.onStatus(decodeStatus(statusLine(fullStatus())));
    QStringList few;
    for (int i = 0; i < 20; ++i) few << QString("n%1").arg(i);
    LogCatcher log;
    form.onStatus(decodeStatus(statusLine(few)));
    QVERIFY2(log.logged(2, "#ZKSTATUSA protocol field is 20 < 30"), qPrintable(log.all()));
    QCOMPARE(cell(form, 2), QString("n1"));
    QCOMPARE(cell(form, 18), QString("n19"));    // field 19
    QCOMPARE(cell(form, 19), QString("v20"));    // field 20: kept
    QCOMPARE(cell(form, 60), QString("K1"));     // field 61: kept
    QCOMPARE(cell(form, 1), QString("UNKNOWN")); // "n0" reads as hex 0
}

// Masks are hex, one bit per name: "21" is 0x21, bits 0 and 5, the first and sixth names of the
// "FF" row, GPS and BDS; "9" is bits 0 and 3, B1 and L1. Bits past the eight systems are dropped
// ("101" gives only GPS), "0x" is accepted and text after the digits ignored. A zero systems mask
// reads "NONE", a zero signal mask an empty text.
void TestBoardConfig::masks_data()
{
    QTest::addColumn<QString>("systems");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("bands");
    QTest::addColumn<QString>("signalText");
    QTest::newRow("none") << "0"
                          << "NONE"
                          << "0"
                          << "";
    QTest::newRow("GPS and BDS, B1 and L1") << "21"
                                            << "GPS BDS "
                                            << "9"
                                            << "B1 L1 ";
    QTest::newRow("every system, only L1C") << "FF"
                                            << "GPS SBS GLO GAL QZSS BDS IRNSS LEO "
                                            << "10000"
                                            << "L1C";
    QTest::newRow("higher bits ignored") << "101"
                                         << "GPS "
                                         << "30000"
                                         << "L1C";
    QTest::newRow("0x prefix, text after digits") << "0x4zz"
                                                  << "GLO "
                                                  << "0x2"
                                                  << "B2 ";
}

void TestBoardConfig::masks()
{
    QFETCH(QString, systems);
    QFETCH(QString, systemText);
    QFETCH(QString, bands);
    QFETCH(QString, signalText);
    QCOMPARE(BoardConfigText::systemMaskText(systems), systemText);
    QCOMPARE(BoardConfigText::signalMaskText(bands), signalText);
}

// UTC is 18 s behind GPST and seconds are rounded before being split into hours, minutes and
// seconds: 100037.600 rounds to 100038, giving 03:47:00 where dropping the fraction would give
// 03:46:59.
void TestBoardConfig::timeIsRoundedBeforeItIsSplit()
{
    FormConfig form;
    form.onStatus(decodeStatus(statusLine(fullStatus())));
    QCOMPARE(cell(form, 0), QString("GPST: 2200week 100000.500s   UTC: 2022-03-07 03:46:23"));
    form.onStatus(decodeStatus(statusLine(fullStatus(), "2200", "100037.600")));
    QCOMPARE(cell(form, 0), QString("GPST: 2200week 100037.600s   UTC: 2022-03-07 03:47:00"));
}

void TestBoardConfig::commandLines_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("settings"); // "name=value" for combo boxes and fields
    QTest::addColumn<QString>("expected");
    QTest::newRow("DHCP") << "pushButton_set" << QStringList() << "IPCONFIG ETHA DHCP\r\n";
    QTest::newRow("static") << "pushButton_set"
                            << QStringList{ "comboBox_ipmode=STATIC", "lineEdit_ip=192.168.8.151",
                                            "lineEdit_gateway=192.168.8.1" }
                            << "IPCONFIG ETHA STATIC 192.168.8.151 255.255.255.0 192.168.8.1\r\n";
    QTest::newRow("port server") << "pushButton_seticomconfig"
                                 << QStringList{ "comboBox_ptl=TCP", "comboBox_mode=SERVER",
                                                 "lineEdit_icomport=5001" }
                                 << "ICOMCONFIG ICOM1 TCP :5001\r\n";
    QTest::newRow("port client") << "pushButton_seticomconfig"
                                 << QStringList{ "comboBox_port=ICOM3", "comboBox_ptl=UDP",
                                                 "lineEdit_icomip=10.0.0.2",
                                                 "lineEdit_icomport=0020" }
                                 << "ICOMCONFIG ICOM3 UDP 10.0.0.2:20\r\n";
    QTest::newRow("interface mode, empty port")
        << "pushButton_interfacemode" << QStringList() << "INTERFACEMODE  AUTO AUTO\r\n";
    QTest::newRow("interface mode")
        << "pushButton_interfacemode"
        << QStringList{ "comboBox_connect=COM2", "comboBox_in=RTCM", "comboBox_out=NONE" }
        << "INTERFACEMODE COM2 RTCM NONE\r\n";
    const QStringList rates = { "1", "2", "5", "10", "20", "50", "100", "125" };
    const QStringList intervals = { "1.000", "0.500", "0.200", "0.100",
                                    "0.050", "0.020", "0.010", "0.008" };
    for (int i = 0; i < rates.size(); ++i)
        QTest::newRow(qPrintable("rate " + rates[i]))
            << "pushButton_setptltype" << QStringList{ "comboBox_freq=" + rates[i] }
            << "set OBSFREQ " + intervals[i] + "\r\n";
}

// The button is disabled as soon as its command is sent; only the DHCP row waits for it to return,
// so the other rows do not each spend that second.
void TestBoardConfig::commandLines()
{
    QFETCH(QString, button);
    QFETCH(QStringList, settings);
    QFETCH(QString, expected);
    FormConfig form;
    Wire wire(&form);
    fill(form, settings);
    QPushButton *b = child<QPushButton>(&form, qPrintable(button));
    b->click();
    QVERIFY(!b->isEnabled());
    QCOMPARE(wire.lines, QStringList{ expected });
    // The button comes back a second later (waited for once).
    if (QTest::currentDataTag() == QByteArray("DHCP")) QTRY_VERIFY(b->isEnabled());
}

/* The board splits a command at blanks: an empty address hands the netmask
 * to the address's place, an empty port went out as port 0. A typed number
 * the line carries that is empty or not a number of its kind is refused,
 * naming the field, and nothing is sent. */
void TestBoardConfig::missingNumbersAreRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("settings"); // "name=value" for combo boxes and fields
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("expected");
    const QString ip = "pushButton_set";
    const QStringList staticMode = { "comboBox_ipmode=STATIC", "lineEdit_ip=192.168.8.151",
                                     "lineEdit_gateway=192.168.8.1" };
    // With every field empty the address is checked first, so only its warning is shown.
    QTest::newRow("static, all empty")
        << ip << QStringList{ "comboBox_ipmode=STATIC", "lineEdit_netmask=", "lineEdit_gateway=" }
        << "Wrong IP Address entered." << QString();
    QTest::newRow("static, only the gateway")
        << ip << QStringList{ "comboBox_ipmode=STATIC", "lineEdit_netmask=" }
        << "Wrong IP Address entered." << QString();
    QTest::newRow("static, abc as netmask")
        << ip << QStringList(staticMode) + QStringList{ "lineEdit_netmask=abc" }
        << "Wrong Netmask entered." << QString();
    QTest::newRow("static, address cut short")
        << ip << QStringList(staticMode).replaceInStrings("ip=192.168.8.151", "ip=192.168.8")
        << "Wrong IP Address entered." << QString();
    QTest::newRow("static, empty gateway")
        << ip << QStringList(staticMode).replaceInStrings("gateway=192.168.8.1", "gateway=")
        << "Wrong Gateway entered." << QString();
    QTest::newRow("static, all valid")
        << ip << staticMode << QString()
        << "IPCONFIG ETHA STATIC 192.168.8.151 255.255.255.0 192.168.8.1\r\n";
    // In DHCP mode the address fields are not read, so bad text in them does not stop the command.
    QTest::newRow("DHCP carries no address")
        << ip << QStringList{ "lineEdit_ip=abc", "lineEdit_netmask=" } << QString()
        << "IPCONFIG ETHA DHCP\r\n";
    const QString port = "pushButton_seticomconfig";
    QTest::newRow("client, all empty")
        << port << QStringList() << "Wrong ICOMCONFIG IP entered." << QString();
    QTest::newRow("client, only the port") << port << QStringList{ "lineEdit_icomport=5001" }
                                           << "Wrong ICOMCONFIG IP entered." << QString();
    QTest::newRow("client, empty port") << port << QStringList{ "lineEdit_icomip=10.0.0.2" }
                                        << "Wrong ICOMCONFIG PORT entered." << QString();
    QTest::newRow("client, abc as port")
        << port << QStringList{ "lineEdit_icomip=10.0.0.2", "lineEdit_icomport=abc" }
        << "Wrong ICOMCONFIG PORT entered." << QString();
    // Left untouched, the protocol combo reads DISABLED and the port ICOM1; address and port are
    // joined by ':'.
    QTest::newRow("client, all valid")
        << port << QStringList{ "lineEdit_icomip=10.0.0.2", "lineEdit_icomport=5001" } << QString()
        << "ICOMCONFIG ICOM1 DISABLED 10.0.0.2:5001\r\n";
    QTest::newRow("server, empty port") << port << QStringList{ "comboBox_mode=SERVER" }
                                        << "Wrong ICOMCONFIG PORT entered." << QString();
    QTest::newRow("server needs no address")
        << port << QStringList{ "comboBox_mode=SERVER", "lineEdit_icomport=5001" } << QString()
        << "ICOMCONFIG ICOM1 DISABLED :5001\r\n";
}

// A refusal shows one warning with an empty title, "warning||text", and sends nothing; a press
// that sends disables the button as in commandLines.
void TestBoardConfig::missingNumbersAreRefused()
{
    QFETCH(QString, button);
    QFETCH(QStringList, settings);
    QFETCH(QString, warning);
    QFETCH(QString, expected);
    RecordingPrompt prompt;
    FormConfig form;
    Wire wire(&form);
    fill(form, settings);
    QPushButton *b = child<QPushButton>(&form, qPrintable(button));
    b->click();
    QCOMPARE(prompt.shown,
             warning.isEmpty() ? QStringList() : QStringList{ "warning||" + warning });
    QCOMPARE(wire.lines, expected.isEmpty() ? QStringList() : QStringList{ expected });
    // A refused press leaves the button as it was.
    QCOMPARE(b->isEnabled(), !warning.isEmpty());
}

// The address fields are off in the default DHCP mode and turn on with STATIC; the port's address
// field is hidden for SERVER and shown again for CLIENT.
void TestBoardConfig::addressFieldFollowsTheMode()
{
    FormConfig form;
    form.show();
    QVERIFY(!child<QLineEdit>(&form, "lineEdit_ip")->isEnabled());
    child<QComboBox>(&form, "comboBox_ipmode")->setCurrentText("STATIC");
    QVERIFY(child<QLineEdit>(&form, "lineEdit_gateway")->isEnabled());
    child<QComboBox>(&form, "comboBox_mode")->setCurrentText("SERVER");
    QVERIFY(child<QLineEdit>(&form, "lineEdit_icomip")->isHidden());
    child<QComboBox>(&form, "comboBox_mode")->setCurrentText("CLIENT");
    QVERIFY(!child<QLineEdit>(&form, "lineEdit_icomip")->isHidden());
}

// Read sends the three LOG commands about 100 ms apart and keeps both buttons off until about a
// second after the last; Stop sends the UNLOG commands in the same order. The 95 and 995 ms bounds
// leave 5 ms for timers that fire early.
void TestBoardConfig::statusLogsSwitchInOrder()
{
    FormConfig form;
    Wire wire(&form);
    QPushButton *read = child<QPushButton>(&form, "pushButton_readstatus");
    QPushButton *stop = child<QPushButton>(&form, "pushButton_stop");
    read->click();
    QVERIFY(!read->isEnabled() && !stop->isEnabled());
    QTRY_VERIFY(read->isEnabled() && stop->isEnabled());
    stop->click();
    QTRY_VERIFY(read->isEnabled() && stop->isEnabled());
    QCOMPARE(wire.lines,
             (QStringList{ "LOG ZKCHECKA ONTIME 5\r\n", "LOG INSSELFCHECKA ONTIME 5\r\n",
                           "LOG ZKSTATUSA ONTIME 5\r\n", "UNLOG ZKCHECKA\r\n",
                           "UNLOG INSSELFCHECKA\r\n", "UNLOG ZKSTATUSA\r\n" }));
    // 100 ms between the commands, and the buttons back a second later.
    QVERIFY(wire.at[1] - wire.at[0] >= 95 && wire.at[2] - wire.at[1] >= 95);
    QVERIFY(wire.at[3] - wire.at[2] >= 995);
}

void TestBoardConfig::readConfigGroupsTheReplies()
{
    RecordingPrompt prompt;
    FormConfig form;
    form.show();
    Wire wire(&form);
    // This handler answers each command at once through putData; Wire was connected first, so the
    // command is recorded before its reply. Pieces split a line ("Batch" then "Num: 220401"), so
    // the summary must join them.
    QObject::connect(&form, &FormConfig::sigSendData, &form, [&form](QByteArray line, int) {
        // The board's replies, as chunks that cut lines in two.
        if (line == "SETBOARDINFO\r\n") form.putData("<OK\r\nBoard HW Type: ZK101\r\nBatch");
        if (line == "log zkstatusa once\r\n") {
            form.putData("Num: 220401\r\n");
            form.putData(statusLine(fullStatus()));
            form.putData("#ZKSTATUSA,COM1,0,73.5;a,b*00000000\r\n");
        }
        if (line == "log comconfig once\r\n")
            form.putData("<OK\r\nCOM1 921600 N 8 1 N OFF\r\nCOM2 115200 N 8 1 N OFF\r\n");
        if (line == "LOG ICOMCONFIG\r\n") form.putData("ICOM1 TCP :3001\r\n<ERROR: busy\r\n");
        if (line == "RTKTYPE\r\n") form.putData("RTKTYPE ROVER\r\n<OK rtktype\r\n");
        if (line == "WORKFREQS\r\n")
            form.putData("WORKFREQS: L1 L2\r\nGPS: L1 L2\r\nBEIDOU3: B1 B3\r\nnoise line\r\n");
    });
    QPushButton *button = child<QPushButton>(&form, "pushButton_readConfig");
    button->click();
    QVERIFY(form.isCapturing());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
    QCOMPARE(wire.lines, BoardConfigText::readConfigCommands());
    // The summary drops "<OK" lines, the noise line and the status line with a bad CRC, keeps only
    // field 1 of the good status line and moves "<ERROR: busy" to the end.
    const QString expected = "Board HW Type: ZK101\r\n"
                             "BatchNum: 220401\r\n"
                             "v1\r\n"
                             "COM1 921600 N 8 1 N OFF\r\n"
                             "COM2 115200 N 8 1 N OFF\r\n"
                             "ICOM1 TCP :3001\r\n"
                             "RTKTYPE ROVER\r\n"
                             "WORKFREQS: L1 L2\r\n"
                             "GPS: L1 L2\r\n"
                             "BEIDOU3: B1 B3\r\n"
                             "<ERROR: busy\r\n";
    QCOMPARE(prompt.clipboard, expected);
    QCOMPARE(child<QPlainTextEdit>(&form, "plainTextEdit")->toPlainText(),
             QString(expected).replace("\r\n", "\n"));
    QVERIFY(!form.isCapturing());
}

QTEST_MAIN(TestBoardConfig)
#include "test_board_config.moc"
