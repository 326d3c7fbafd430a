/*
 * Parameter files into the board and back. The burn frame byte for byte
 * (an independent bit-by-bit CRC-24Q is the oracle), the joining of dump
 * packets, and both exchanges end to end: the main window with its
 * configuration form on a TCP connection to a simulated board that checks
 * the burn frame, answers with its result and sends its dump as ZKFILECFG
 * log frames through the program's own parse loop.
 */
#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "LogCatcher.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"
#include "UpdateBoard.h"

#include "../../vazovo/oem4_frames.h"

#include "config/BoardForms.h"
#include "config/FormConfig.h"
#include "config/ParamBurn.h"
#include "connect/FormConnect.h"
#include "connect/MyTcpSocket.h"
#include "shell/AppContext.h"
#include "shell/AppLog.h"
#include "shell/MainWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace ParamBurn;

namespace
{

// Tests the parameter burn and the parameter dump, first as pure functions and then end to end.
// `burnFrames` rebuilds each burn frame's size, head, body and trailing CRC and checks that its
// pieces join back to it. `dumpJoining` feeds `DumpJoiner` packet sequences and compares the
// outcome of each `add`. The end-to-end slots each call `openBoard` first and `closeBoard` last.
// In between, they give the `BoardSimulator` a protocol lambda, press form buttons, and wait with
// `kWait` as the timeout for the form's status text, the re-enabled button and what the board
// received.
constexpr int kWait = 15000;

/* CRC-24Q bit by bit (RTCM 10403: polynomial 0x864CFB, initial 0). */
quint32 bitwiseCrc24q(const QByteArray &bytes)
{
    // Shifts the byte into bits 16..23 of the register, then runs 8 shift steps. A step that
    // carries into bit 24 XORs with the polynomial plus that bit, which clears the carry and keeps
    // the register at 24 bits. An empty input gives 0.
    quint32 crc = 0;
    for (char c : bytes) {
        crc ^= static_cast<quint32>(static_cast<unsigned char>(c)) << 16;
        for (int b = 0; b < 8; ++b) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

QByteArray fileOf(int size)
{
    QByteArray b;
    // Deterministic bytes that need no fixture file: byte i is (i*37+11) mod 256, so bytes 0, 1
    // and 7 are 11, 48 and 14.
    for (int i = 0; i < size; ++i) b.append(static_cast<char>((i * 37 + 11) & 0xFF));
    return b;
}

/* One ZKFILECFG packet as the board sends it: a long-header OEM-style log
 * 4000 whose body is a field, the total, the index, the length and data. */
QByteArray dumpPacket(quint32 total, quint32 index, const QByteArray &data, qint64 lengthField = -1)
{
    // The body is a 16-byte head of four 32-bit fields followed by the data. A negative
    // `lengthField` writes the real data size; any other value forges the length so the joiner's
    // bounds checks can be tested.
    oemtest::Bytes body(16 + data.size(), 0);
    oemtest::put_u4(body, 0, 0x5A5A0001);
    oemtest::put_u4(body, 4, total);
    oemtest::put_u4(body, 8, index);
    oemtest::put_u4(body, 12, static_cast<uint32>(lengthField < 0 ? data.size() : lengthField));
    std::memcpy(body.data() + 16, data.constData(), data.size());
    const oemtest::Bytes frame = oemtest::long_frame(4000, body, 2200, 100000000);
    return QByteArray(reinterpret_cast<const char *>(frame.data()), static_cast<int>(frame.size()));
}

// Test data for `dumpEndToEnd`, which splits it at 70 and 120 into three packets of 70, 50 and the
// remaining bytes.
const QByteArray kIni = "[board]\r\nname=ZK212\r\nrtk=rover\r\n[ins]\r\nla1=0.12 -0.50 1.10\r\n"
                        "la2=0.12 0.85 1.10\r\nrbv=0 0 -90\r\n[ports]\r\nCOM1=921600\r\n"
                        "COM2=115200\r\nICOM1=TCP :3001\r\n";

/* The board's side of a burn: the handshake, then one frame whose length,
 * complement and CRC it checks before it answers. */
SimProtocol burnBoard(const QByteArray &answer, QByteArray *frameSeen)
{
    // The buffer sits behind a `shared_ptr` so bytes gathered by one call are still there on the
    // next call, as TCP may deliver the handshake and frame in several reads. `frameSeen` must
    // outlive the simulator's use of this lambda.
    auto state = std::make_shared<QByteArray>();
    return [state, answer, frameSeen](const QByteArray &in) {
        SimAnswer a;
        if (in.isEmpty()) return a;
        state->append(in);
        const QByteArray handshake = "$BDCTR,10,1,2.000*73\r\n";
        // Waits until the handshake and at least the 9-byte frame head have arrived, because bytes
        // 1..4 of the head hold the length.
        if (!state->startsWith(handshake) || state->size() < handshake.size() + 9) return a;
        const QByteArray frame = state->mid(handshake.size());
        const auto *p = reinterpret_cast<const unsigned char *>(frame.constData());
        const quint32 length =
            quint32(p[1]) << 24 | quint32(p[2]) << 16 | quint32(p[3]) << 8 | p[4];
        // The big-endian length counts the whole frame, head and CRC included. A 1300-byte file
        // gives length 1312, so the board waits for 1312 bytes after the handshake.
        if (static_cast<quint32>(frame.size()) < length) return a;
        *frameSeen = frame;
        // The file lies between the 9-byte head and the 3-byte CRC; the CRC is read at the frame's
        // stated length, not at its received size. A good CRC gets the given answer, a bad one a
        // refusal, and clearing the buffer lets a later burn start fresh.
        const QByteArray file = frame.mid(9, length - 12);
        const quint32 crc =
            quint32(p[length - 3]) << 16 | quint32(p[length - 2]) << 8 | p[length - 1];
        const bool good = bitwiseCrc24q(file) == crc;
        a.bytes = good ? answer : sentence("BDAWS,10,0,1,0");
        state->clear();
        return a;
    };
}

} // namespace

class TestParamBurn : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void burnFrames_data();
    void burnFrames();
    void dumpJoining_data();
    void dumpJoining();
    void burnEndToEnd_data();
    void burnEndToEnd();
    void burnRefusals();
    void dumpEndToEnd();
    void dumpFailuresAreReported();

private:
    void openBoard();
    void closeBoard();

    ScratchApp scratch;
    QTranslator translator;
    // These four pointers are created by `openBoard` and deleted and reset to null by
    // `closeBoard`.
    RecordingPrompt *prompt = nullptr;
    MainWindow *window = nullptr;
    BoardSimulator *board = nullptr;
    FormConfig *form = nullptr;
    // Index of the connection-table row that `openBoard` adds; it is also the value written to
    // `selectedConn`.
    int conn = 0;
};

void TestParamBurn::initTestCase()
{
    startScratch(scratch, translator);
    MyTcpSocket::setIdleTickLimit(100000);
}

void TestParamBurn::burnFrames_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QList<int>>("pieces");
    // The frame is the file plus 12 bytes, and the expected pieces never exceed 512 bytes. 100
    // bytes gives one 112-byte piece, 1000 gives 1012 = 512 + 500, 500 gives exactly 512, and 501
    // gives 513 = 512 + 1.
    QTest::newRow("100 bytes, board") << 100 << int(kKindBoard)
                                      << QByteArray::fromHex("150000007"
                                                             "0ffffff8f")
                                      << QList<int>{ 112 };
    QTest::newRow("1000 bytes, IMU")
        << 1000 << int(kKindImu) << QByteArray::fromHex("1e000003f4fffffc0b")
        << QList<int>{ 512, 500 };
    QTest::newRow("500 bytes: one whole piece")
        << 500 << int(kKindBoard) << QByteArray::fromHex("1500000200fffffdff") << QList<int>{ 512 };
    QTest::newRow("501 bytes: a one-byte piece")
        << 501 << int(kKindBoard) << QByteArray::fromHex("1500000201fffffdfe")
        << QList<int>{ 512, 1 };
}

void TestParamBurn::burnFrames()
{
    QFETCH(int, size);
    QFETCH(int, kind);
    QFETCH(QByteArray, head);
    QFETCH(QList<int>, pieces);
    const QByteArray file = fileOf(size);
    const QByteArray frame = burnFrame(static_cast<unsigned char>(kind), file);
    QCOMPARE(frame.size(), size + 12);
    QCOMPARE(frame.left(9), head);
    QCOMPARE(frame.mid(9, size), file);
    const quint32 crc = bitwiseCrc24q(file);
    // The CRC is compared as three big-endian bytes. The hex text is padded to 6 digits so a CRC
    // below 0x100000 still yields three bytes, for example a1b2c becomes 0a1b2c.
    QCOMPARE(frame.right(3),
             QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(6, '0')));
    QList<int> sizes;
    QByteArray joined;
    // The pieces must join back to the frame unchanged, so splitting neither drops nor repeats a
    // byte.
    for (const QByteArray &piece : ParamBurn::pieces(frame)) {
        sizes << piece.size();
        joined += piece;
    }
    QCOMPARE(sizes, pieces);
    QCOMPARE(joined, frame);
}

void TestParamBurn::dumpJoining_data()
{
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<QList<int>>("outcomes");
    QTest::addColumn<QByteArray>("file");
    const QByteArray a = "alpha-", b = "bravo-", c = "charlie";
    QByteArray badCrc = dumpPacket(2, 2, b);
    // Flipping one bit of the packet makes its frame check fail, so `add` reports `BadFrame`
    // rather than a count problem.
    badCrc[40] = badCrc[40] ^ 0x01;
    QByteArray cut = dumpPacket(2, 2, b);
    // Dropping the last 5 bytes leaves a frame shorter than its header claims.
    cut.chop(5);
    QTest::newRow("three in order")
        << QList<QByteArray>{ dumpPacket(3, 1, a), dumpPacket(3, 2, b), dumpPacket(3, 3, c) }
        << QList<int>{ DumpJoiner::Joined, DumpJoiner::Joined, DumpJoiner::Complete } << a + b + c;
    QTest::newRow("one packet") << QList<QByteArray>{ dumpPacket(1, 1, c) }
                                << QList<int>{ DumpJoiner::Complete } << c;
    // A packet that does not continue the expected sequence is `OutOfOrder`. A following index 1
    // still starts a new dump, as "second before first" shows.
    QTest::newRow("second before first")
        << QList<QByteArray>{ dumpPacket(2, 2, b), dumpPacket(2, 1, a) }
        << QList<int>{ DumpJoiner::OutOfOrder, DumpJoiner::Joined } << QByteArray();
    QTest::newRow("missing middle")
        << QList<QByteArray>{ dumpPacket(3, 1, a), dumpPacket(3, 3, c) }
        << QList<int>{ DumpJoiner::Joined, DumpJoiner::OutOfOrder } << QByteArray();
    QTest::newRow("foreign total")
        << QList<QByteArray>{ dumpPacket(3, 1, a), dumpPacket(2, 2, b) }
        << QList<int>{ DumpJoiner::Joined, DumpJoiner::OutOfOrder } << QByteArray();
    // A second index 1 restarts the dump and discards "alpha-", so only c + b remains.
    QTest::newRow("restart at index 1")
        << QList<QByteArray>{ dumpPacket(2, 1, a), dumpPacket(2, 1, c), dumpPacket(2, 2, b) }
        << QList<int>{ DumpJoiner::Joined, DumpJoiner::Joined, DumpJoiner::Complete } << c + b;
    QTest::newRow("total 10 is no dump") << QList<QByteArray>{ dumpPacket(10, 1, a) }
                                         << QList<int>{ DumpJoiner::BadCount } << QByteArray();
    QTest::newRow("index 0") << QList<QByteArray>{ dumpPacket(2, 0, a) }
                             << QList<int>{ DumpJoiner::BadCount } << QByteArray();
    QTest::newRow("CRC flipped") << QList<QByteArray>{ dumpPacket(2, 1, a), badCrc }
                                 << QList<int>{ DumpJoiner::Joined, DumpJoiner::BadFrame }
                                 << QByteArray();
    QTest::newRow("frame cut short")
        << QList<QByteArray>{ dumpPacket(2, 1, a), cut }
        << QList<int>{ DumpJoiner::Joined, DumpJoiner::BadFrame } << QByteArray();
    QTest::newRow("length beyond the frame") << QList<QByteArray>{ dumpPacket(1, 1, a, 400) }
                                             << QList<int>{ DumpJoiner::BadFrame } << QByteArray();
    QTest::newRow("length 0xFFFFFFFF") << QList<QByteArray>{ dumpPacket(1, 1, a, 0xFFFFFFFFLL) }
                                       << QList<int>{ DumpJoiner::BadFrame } << QByteArray();
    QTest::newRow("another log id") << QList<QByteArray>{ [] {
        const oemtest::Bytes f = oemtest::long_frame(42, oemtest::Bytes(40, 1), 2200, 1000);
        return QByteArray(reinterpret_cast<const char *>(f.data()), static_cast<int>(f.size()));
    }() } << QList<int>{ DumpJoiner::BadFrame }
                                    << QByteArray();
}

void TestParamBurn::dumpJoining()
{
    QFETCH(QList<QByteArray>, packets);
    QFETCH(QList<int>, outcomes);
    QFETCH(QByteArray, file);
    DumpJoiner joiner;
    QList<int> seen;
    for (const QByteArray &p : packets) seen << joiner.add(p);
    QCOMPARE(seen, outcomes);
    // Joined data is compared only when the last packet completes the dump; rows that fail expect
    // no file.
    if (outcomes.last() == DumpJoiner::Complete) QCOMPARE(joiner.data(), file);
}

void TestParamBurn::openBoard()
{
    prompt = new RecordingPrompt();
    board = new BoardSimulator();
    // Each `openBoard` listens on a fresh free port, so repeated opens in data-driven rows do not
    // collide.
    const quint16 port = freeTcpPort();
    QVERIFY(board->listenTcp(port));
    window = new MainWindow();
    TableDriver drv(window->formConnect());
    conn = drv.addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
    drv.press(conn);
    // The row's button reading "Close" means the program sees the connection open; the simulator
    // must also count the client before any bytes are sent.
    QTRY_COMPARE_WITH_TIMEOUT(drv.doneText(conn), QString("Close"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(board->clientCount(), 1, kWait);
    AppContext::instance()->selectedConn = conn;
    form = window->boardForms()->boardConfig();
    form->show();
    // Shortened timings so that settle waits, gaps between pieces and dump timeouts end well
    // inside `kWait`.
    FormConfig::Waits waits;
    waits.burnSettleMs = 600;
    waits.pieceGapMs = 20;
    waits.dumpWaitMs = 500;
    waits.dumpTimeoutMs = 300;
    form->setWaits(waits);
}

void TestParamBurn::closeBoard()
{
    // Resetting each pointer to null lets `closeBoard` run after a failed `openBoard` and leaves
    // the next `openBoard` a clean start.
    if (window) {
        window->close();
        delete window;
        window = nullptr;
    }
    delete board;
    board = nullptr;
    delete prompt;
    prompt = nullptr;
}

void TestParamBurn::burnEndToEnd_data()
{
    QTest::addColumn<QByteArray>("answer"); // what the board says to a good frame
    QTest::addColumn<bool>("early");        // the board answers right after the handshake
    QTest::addColumn<QString>("status");
    QTest::newRow("success") << sentence("BDAWS,10,0,1,1") << false
                             << "Status: update success, please reboot.";
    QTest::newRow("board refuses")
        << sentence("BDAWS,10,0,1,0") << false << "Status: update failed.";
    // Replacing "*" with "*0" breaks the sentence's check value, so the program must ignore this
    // answer and report the same as for a silent board.
    QTest::newRow("success with a wrong check value")
        << sentence("BDAWS,10,0,1,1").replace("*", "*0") << false
        << "Status: no result from the board; the parameters may not have been written. Read "
           "them back to check.";
    QTest::newRow("silent board") << QByteArray() << false
                                  << "Status: no result from the board; the parameters may not "
                                     "have been written. Read them back to check.";
    // `early` makes the board answer the handshake itself, before any file bytes arrive, which the
    // program must treat as a failure.
    QTest::newRow("result before the file")
        << sentence("BDAWS,10,0,1,1") << true
        << "Status: update failed: the board reported a result before the parameter file was sent.";
}

void TestParamBurn::burnEndToEnd()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, early);
    QFETCH(QString, status);
    openBoard();
    const QString path = scratch.dir() + "/imu_params.ini";
    // 1300 bytes make a 1312-byte frame, sent as pieces of 512, 512 and 288.
    const QByteArray file = fileOf(1300);
    QVERIFY(writeFile(path, file));
    QByteArray frameSeen;
    if (early) {
        board->setProtocol([answer](const QByteArray &in) {
            SimAnswer a;
            if (in.startsWith("$BDCTR")) a.bytes = answer;
            return a;
        });
    } else {
        board->setProtocol(burnBoard(answer, &frameSeen));
    }
    child<QRadioButton>(form, "radioButton_imu")->click();
    child<QLineEdit>(form, "lineEdit_path")->setText(path);
    QPushButton *write = child<QPushButton>(form, "pushButton_zkfilecfgw");
    write->click();
    // The burn runs asynchronously: right after the click the form is burning and the button is
    // disabled, and the button is re-enabled only once the burn ends.
    QVERIFY(form->isBurning());
    QVERIFY(!write->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isBurning(), kWait);
    QVERIFY(write->isEnabled());
    QCOMPARE(child<QLabel>(form, "label_status")->text(), status);
    // The board got the handshake and the whole frame, nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(board->received(), handshake() + burnFrame(kKindImu, file), kWait);
    // `frameSeen` is filled only by `burnBoard`, so the early-answer row checks the frame only
    // through `received()`.
    if (!early) QCOMPARE(frameSeen, burnFrame(kKindImu, file));
    closeBoard();
}

void TestParamBurn::burnRefusals()
{
    // Five refused presses, each expected to show exactly one warning, in this order: empty path,
    // missing file, empty file, no connection selected, and no parameter kind.
    openBoard();
    QPushButton *write = child<QPushButton>(form, "pushButton_zkfilecfgw");
    child<QLineEdit>(form, "lineEdit_path")->clear();
    write->click();
    child<QLineEdit>(form, "lineEdit_path")->setText(scratch.dir() + "/missing.ini");
    write->click();
    QVERIFY(writeFile(scratch.dir() + "/empty.ini", QByteArray()));
    child<QLineEdit>(form, "lineEdit_path")->setText(scratch.dir() + "/empty.ini");
    write->click();
    // No connection selected: the file would go to every board.
    QVERIFY(writeFile(scratch.dir() + "/p.ini", "x=1\r\n"));
    child<QLineEdit>(form, "lineEdit_path")->setText(scratch.dir() + "/p.ini");
    AppContext::instance()->selectedConn = -1;
    write->click();
    AppContext::instance()->selectedConn = conn;
    // Neither kind of parameter chosen: the warning names the two choices.
    QRadioButton *kinds[] = { child<QRadioButton>(form, "radioButton_board"),
                              child<QRadioButton>(form, "radioButton_imu") };
    bool was[2];
    for (int i = 0; i < 2; ++i) {
        was[i] = kinds[i]->isChecked();
        // Auto-exclusive radio buttons cannot all be unchecked, so exclusivity is turned off while
        // both are cleared and restored after the press.
        kinds[i]->setAutoExclusive(false);
        kinds[i]->setChecked(false);
    }
    write->click();
    for (int i = 0; i < 2; ++i) {
        kinds[i]->setChecked(was[i]);
        kinds[i]->setAutoExclusive(true);
    }
    QCOMPARE(prompt->shown,
             (QStringList{ "warning|Warning|Files open failed: no parameter file is chosen; "
                           "choose one with \"File browser\".",
                           QString("warning|Warning|Files open failed: %1/missing.ini: No such "
                                   "file or directory")
                               .arg(scratch.dir()),
                           "warning|Warning|Files size is zero (len=0)",
                           "warning|Warning|Please select port: choose the board's connection in "
                           "the console's \"Select CONN\" list first.",
                           "warning|Warning|Burn parameter don't select.\nChoose \"Board "
                           "Parameter\" or \"IMU Parameter\" first." }));
    // Gives any stray send time to reach the simulator before asserting that the board received
    // nothing.
    QTest::qWait(200);
    QVERIFY(board->received().isEmpty());
    // The file chooser fills the path field.
    prompt->fileAnswer = scratch.dir() + "/chosen.ini";
    child<QPushButton>(form, "pushButton_path")->click();
    QCOMPARE(child<QLineEdit>(form, "lineEdit_path")->text(), prompt->fileAnswer);
    closeBoard();
}

void TestParamBurn::dumpEndToEnd()
{
    openBoard();
    const QByteArray parts[3] = { kIni.left(70), kIni.mid(70, 50), kIni.mid(120) };
    // All three packets answer the single request in one write, so the program must split and join
    // them from one read.
    board->setProtocol([parts](const QByteArray &in) {
        SimAnswer a;
        if (in == "LOG ZKFILECFG\r\n")
            for (quint32 i = 0; i < 3; ++i) a.bytes += dumpPacket(3, i + 1, parts[i]);
        return a;
    });
    // Removes a file left by an earlier run, so the later comparison reads only this dump.
    QFile::remove(scratch.dir() + "/zkconfig.ini");
    // Before any dump there is no folder to show.
    child<QPushButton>(form, "pushButton_exp")->click();
    QCOMPARE(prompt->shown,
             QStringList{ "warning||The file path is empty. No parameter dump has been saved "
                          "since the last request: read one with \"ZKFILECFG - Read\" first." });
    LogCatcher log;
    // Log level 0 lets `LogCatcher` see the per-packet lines; level 2 is set back once they are
    // checked.
    setLogLevel(0);
    child<QPushButton>(form, "pushButton_zkfilecfg")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!form->lastDumpPath().isEmpty(), kWait);
    // Each packet's total, index and own data length, every packet, then the
    // file's size.
    QStringList lines = log.all().split('\n').filter(QRegularExpression("pack size|save config"));
    // Strips the `0|"…"` wrapper from each log line to leave the message text, for example `pack
    // size 3 2 50`.
    lines.replaceInStrings(QRegularExpression("^0\\|\"(.*)\"$"), "\\1");
    QStringList expected;
    for (int i = 0; i < 3; ++i)
        expected << QString("pack size 3 %1 %2").arg(i + 1).arg(parts[i].size());
    expected << QString("save config file : %1").arg(kIni.size());
    QCOMPARE(lines, expected);
    setLogLevel(2);
    const QString path = scratch.dir() + "/zkconfig.ini";
    // Paths are compared in canonical form, since the form may report the scratch folder by
    // another spelling, such as through a symlink.
    QCOMPARE(QFileInfo(form->lastDumpPath()).canonicalFilePath(),
             QFileInfo(path).canonicalFilePath());
    QCOMPARE(readFile(path), kIni);
    QVERIFY(child<QLabel>(form, "label_status")->text().startsWith("Status: save file to '"));
    child<QPushButton>(form, "pushButton_exp")->click();
    QCOMPARE(prompt->folders.size(), 1);
    QCOMPARE(QFileInfo(prompt->folders.first()).canonicalFilePath(),
             QFileInfo(scratch.dir()).canonicalFilePath());
    // Without a file browser the user is told where the dump is.
    prompt->folderOpens = false;
    prompt->shown.clear();
    // With `folderOpens` false the folder request is still made, as the count of 2 shows, and the
    // warning names the dump file instead.
    child<QPushButton>(form, "pushButton_exp")->click();
    QCOMPARE(prompt->folders.size(), 2);
    QCOMPARE(prompt->shown.size(), 1);
    QVERIFY2(prompt->shown.first().startsWith(
                 "warning|Warning|No file browser could be started to open the folder '"),
             qPrintable(prompt->shown.first()));
    QVERIFY(prompt->shown.first().endsWith(
        QString("The parameter dump is the file '%1'.").arg(form->lastDumpPath())));
    closeBoard();
}

void TestParamBurn::dumpFailuresAreReported()
{
    openBoard();
    auto packets = std::make_shared<QByteArray>();
    board->setProtocol([packets](const QByteArray &in) {
        SimAnswer a;
        if (in.startsWith("LOG ZKFILE")) a.bytes = *packets;
        return a;
    });
    QLabel *status = child<QLabel>(form, "label_status");
    QPushButton *read = child<QPushButton>(form, "pushButton_zkfilecfg");
    // Each request swaps in a protocol that answers the next `LOG ZKFILE` command with the given
    // bytes, then presses Read. Every case waits for the button to be enabled again before the
    // next one.
    auto request = [&](const QByteArray &bytes) {
        board->setProtocol([bytes](const QByteArray &in) {
            SimAnswer a;
            if (in.startsWith("LOG ZKFILE")) a.bytes = bytes;
            return a;
        });
        read->click();
    };
    // A missing middle packet.
    request(dumpPacket(3, 1, "a") + dumpPacket(3, 3, "c"));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                              QString("Status: dump packet 3 of 3 came out of order; a packet is "
                                      "missing and nothing was written."),
                              kWait);
    QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), kWait);
    // A dump whose last packet never comes.
    request(dumpPacket(3, 1, "a") + dumpPacket(3, 2, "b"));
    QTRY_COMPARE_WITH_TIMEOUT(
        status->text(),
        QString("Status: the dump is incomplete: 2 of 3 packets came; nothing "
                "was written."),
        kWait);
    QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), kWait);
    // A packet that cannot belong to any dump.
    request(dumpPacket(12, 1, "a"));
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Status: dump packet 1 of 12 cannot belong"),
                             kWait);
    QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), kWait);
    // A frame whose CRC is wrong never reaches the form: the log decoder
    // drops it, and the request says nothing came.
    QByteArray broken = dumpPacket(1, 1, "z");
    // This bit flip is caught by the log decoder, so the form gets no packet at all and reports
    // that nothing came.
    broken[45] = broken[45] ^ 0x10;
    request(broken);
    QTRY_COMPARE_WITH_TIMEOUT(
        status->text(), QString("Status: no dump packet has come from the board yet."), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), kWait);
    QVERIFY(!QFile::exists(scratch.dir() + "/zkconfig.ini") ||
            readFile(scratch.dir() + "/zkconfig.ini") != "abc");
    // The IMU dump is written as imu.ini; a folder in its way is a failure
    // the user is told about.
    QDir(scratch.dir()).mkpath("imu.ini");
    child<QRadioButton>(form, "radioButton_imu")->click();
    request(dumpPacket(1, 1, "imu=1\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(
        status->text().startsWith("Status: the dump could not be written to '"), kWait);
    QVERIFY(form->lastDumpPath().isEmpty());
    QDir(scratch.dir()).rmdir("imu.ini");
    closeBoard();
}

QTEST_MAIN(TestParamBurn)
#include "test_param_burn.moc"
