/*
 * Correction relay: the NTRIP request and its Base64, the caster's answers,
 * the GGA read-back, and the relay dialog driven against a loopback NTRIP
 * caster, TCP sinks and rovers.
 */
#include "ByteSink.h"
#include "LogCatcher.h"
#include "NtripCasterSim.h"
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "connect/DialogRTCM.h"
#include "connect/NtripRequest.h"
#include "connect/RelayOutputQueue.h"
#include "connect/ThreadRTCM.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QTcpServer>
#include <QUdpSocket>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "vazovo/bits.h"
#include "vazovo/vazovo.h"

namespace
{

// Tests the correction relay at two levels: its pure functions (Base64, building and masking the
// NTRIP request, classifying the caster's answer, reading and writing GGA sentences, the
// per-output queue) against fixed inputs, and the DialogRTCM window driven through its named child
// widgets against loopback peers. The helpers in the anonymous namespace set widgets by object
// name and cut RTCM 3 streams into CRC-checked frames. Each dialog test fills the input and output
// fields, clicks pushButton_start, then waits with QTRY on the status label, a sink, a signal spy
// or the caster simulator, and most end by clicking pushButton_stop. init reinstalls the log
// catcher and resets the recording prompt before every test, and newDialog clears four option
// checkboxes. Serial tests make socat pseudo-terminal pairs and list them through
// MARLITE_EXTRA_PORTS, which is set only while the dialog is built.
void setText(QWidget *dialog, const char *name, const QString &text)
{
    child<QLineEdit>(dialog, name)->setText(text);
}

// When the text is not in the list, findText gives -1 and setCurrentIndex(-1) leaves the combo
// with no current item, so a misspelt kind quietly selects nothing.
void setKind(QWidget *dialog, const char *name, const QString &text)
{
    QComboBox *box = child<QComboBox>(dialog, name);
    box->setCurrentIndex(box->findText(text));
}

QString statusText(QWidget *dialog)
{
    return child<QLabel>(dialog, "label_status")->text();
}

/* A port that nothing listens on right now. */
quint16 freePort()
{
    // Port 0 lets the system pick an unused port; the number is read back and the probe closes
    // when it goes out of scope, so the caller can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool checksumAgrees(const QByteArray &sentence)
{
    // Needs the leading '$', a '*' and a trailing CRLF; the sum is the XOR of every byte between
    // '$' and the last '*', compared with the two hex digits after it, and ok guards against a
    // non-hex field parsing as 0.
    const int star = sentence.lastIndexOf('*');
    if (!sentence.startsWith('$') || star < 0 || !sentence.endsWith("\r\n")) return false;
    unsigned char sum = 0;
    for (int i = 1; i < star; i++) sum ^= static_cast<unsigned char>(sentence[i]);
    bool ok = false;
    return sentence.mid(star + 1, 2).toInt(&ok, 16) == sum && ok;
}

/* Seconds of the day of a GGA's time field "hhmmss.ss". */
int ggaSecondOfDay(const QByteArray &sentence)
{
    // Field 1 after the sentence tag, e.g. "083210.00" gives 8*3600 + 32*60 + 10 = 30730; the
    // fractional seconds are ignored.
    const QByteArray time = sentence.split(',').value(1);
    return time.mid(0, 2).toInt() * 3600 + time.mid(2, 2).toInt() * 60 + time.mid(4, 2).toInt();
}

const char kUser[] = "rover7";
const char kPassword[] = "Pa55:w0rd!";
const char kMount[] = "USCL00CHL0";

/* The input side: an NTRIP client of the caster on loopback port, with the
 * test's mount point and credentials. */
void setNtripInput(QWidget *dialog, quint16 port)
{
    // Uses the same names the caster simulator is given in the tests, so the login succeeds unless
    // a test sets other credentials on the caster.
    setKind(dialog, "comboBox_i", "Ntrip Client");
    setText(dialog, "lineEdit_svr", "127.0.0.1");
    setText(dialog, "lineEdit_port", QString::number(port));
    child<QComboBox>(dialog, "comboBox_mount")->setCurrentText(kMount);
    setText(dialog, "lineEdit_username", kUser);
    setText(dialog, "lineEdit_pwd", kPassword);
}

/* Length of the RTCM 3 frame at i (RTCM 10403: 0xD3, 6 reserved bits that
 * are 0, 10-bit length, message, CRC-24Q), 0 when no whole frame is there. */
int frameAt(const QByteArray &stream, int i)
{
    // Fewer than 6 bytes left, a first byte other than 0xD3 or any of the top six bits of the
    // second byte set means no frame starts here. Example: D3 00 13 gives a 10-bit length of 0x013
    // = 19, so the frame is 3 header + 19 + 3 CRC = 25 bytes; the largest possible is 3 + 1023 + 3
    // = 1029.
    if (stream.size() - i < 6 || static_cast<unsigned char>(stream[i]) != 0xD3 ||
        (static_cast<unsigned char>(stream[i + 1]) & 0xFC) != 0)
        return 0;
    const int length =
        3 + (((stream[i + 1] & 0x03) << 8) | static_cast<unsigned char>(stream[i + 2])) + 3;
    if (stream.size() - i < length) return 0;
    const auto *bytes = reinterpret_cast<const uint8 *>(stream.constData() + i);
    const uint32 crc = (static_cast<uint32>(bytes[length - 3]) << 16) |
                       (static_cast<uint32>(bytes[length - 2]) << 8) | bytes[length - 1];
    // The CRC-24Q covers header and message, everything but the last three bytes, which hold the
    // big-endian CRC; a mismatch counts as no frame, so bad-CRC frames are skipped.
    return rtk_crc24q(bytes, length - 3) == crc ? length : 0;
}

/* The whole frames of a stream, in order. */
QList<QByteArray> framesOf(const QByteArray &stream)
{
    QList<QByteArray> frames;
    // Steps one byte at a time over anything that is not a whole, valid frame, so text or a broken
    // frame between frames is dropped and the walk finds the next 0xD3 that starts a valid frame.
    for (int i = 0; i < stream.size();) {
        const int length = frameAt(stream, i);
        if (length > 0) frames << stream.mid(i, length);
        i += length > 0 ? length : 1;
    }
    return frames;
}

/* The stream is nothing but whole frames, back to back. */
bool onlyWholeFrames(const QByteArray &stream)
{
    // Unlike framesOf there is no resynchronising: the first byte that does not start a valid
    // frame fails the stream. An empty stream passes.
    for (int i = 0; i < stream.size();) {
        const int length = frameAt(stream, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

/* Real frames repeated to at least size bytes. */
QByteArray framesOfSize(qint64 size)
{
    const QList<QByteArray> frames = framesOf(readFile(MARLITE_TEST_DATA "/pygpsdata-RTCM3.log"));
    QByteArray stream;
    // The whole frame list is appended on each round, so the result can exceed size by up to one
    // copy of the file's frames.
    while (stream.size() < size) {
        for (const QByteArray &frame : frames) stream += frame;
    }
    return stream;
}

} // namespace

// Each private slot is a test; the _data slots feed rows to the slot of the same name through
// QFETCH.
class TestRelay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void base64MatchesTheStandardVectors_data();
    void base64MatchesTheStandardVectors();
    void requestBytesAreExact();
    void requestLimitsAndBuffer_data();
    void requestLimitsAndBuffer();
    void authorizationIsMaskedForTheLog();
    void casterAnswers_data();
    void casterAnswers();
    void ggaReadBack_data();
    void ggaReadBack();
    void ggaReadBackBufferIsBounded();
    void ggaSentenceCarriesUtcTime();
    void serialListKeepsExtraPorts();
    void outputQueuePassesEverythingInOrder_data();
    void outputQueuePassesEverythingInOrder();
    void outputQueueDropsOldestWholeFrames();

    void ntripRelayReachesTcpSinkUnchanged();
    void ggaGoesOutEveryPeriodAfterLogin();
    void silentCasterEndsWithConnectError();
    void wrongCredentialsAreReported();
    void takenServerPortIsAnError();
    void tcpServerRoversAndConsoleBytes();
    void roversThatLeaveAreReleased();
    void roverGetsItsLastBytesWhenTheRelayGoes();
    void outputSideBytesGiveConsoleDataAndPosition();
    void serialInputRelaysToTcpSink();
    void startWithoutInputSaysWhatToChoose();
    void capturePathChecks_data();
    void capturePathChecks();
    void passwordIsNeverStored();
    void actionShowsTheRelayWindow();
    void slowSerialOutputKeepsABoundedQueue();

private:
    DialogRTCM *newDialog();
    DialogRTCM *newRoverServer(quint16 serverPort);

    // Supplies the ini path for the language and the scratch directory where capture files and
    // pseudo-terminal links are made.
    ScratchApp m_scratch;
    // Collects every warning or question the dialog shows as "kind|title|text" strings in shown,
    // and answers questions with answerYes.
    RecordingPrompt m_prompt;
    // Created once in initTestCase and reinstalled in init, so it catches log lines again after a
    // test made its own main window.
    std::unique_ptr<LogCatcher> m_log;
};

void TestRelay::initTestCase()
{
    // The language is loaded before any dialog exists, so the tests compare the status texts and
    // warnings of that language.
    loadLanguage(m_scratch.iniPath());
    m_log.reset(new LogCatcher);
    setLogLevel(0);
}

void TestRelay::init()
{
    m_log->install();
    setLogLevel(0); // a main window made by an earlier test set its own
    m_log->clear();
    m_prompt.shown.clear();
    // Every question is answered yes unless a test sets otherwise, as capturePathChecks does for
    // its overwrite row.
    m_prompt.answerYes = true;
}

DialogRTCM *TestRelay::newDialog()
{
    auto *dialog = new DialogRTCM();
    dialog->show();
    // These four options are restored from the settings like the other fields, so they are cleared
    // here and a test turns on only the ones it checks (capture files, set position, auto
    // position).
    child<QCheckBox>(dialog, "checkBox")->setChecked(false);
    child<QCheckBox>(dialog, "checkBox_2")->setChecked(false);
    child<QCheckBox>(dialog, "checkBox_setpos")->setChecked(false);
    child<QCheckBox>(dialog, "checkBox_auto")->setChecked(false);
    return dialog;
}

/* ---- NTRIP request -------------------------------------------------------- */

void TestRelay::base64MatchesTheStandardVectors_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("encoded");
    // RFC 4648 section 10, and every byte value through the alphabet's end.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("f") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("fo") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("foo") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("foob") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("Zm9vYmE=");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
    QTest::newRow("high bits") << QByteArray("\xfb\xff\xbf", 3) << QByteArray("+/+/");
    QByteArray all;
    for (int i = 0; i < 256; i++) all.append(static_cast<char>(i));
    QTest::newRow("all bytes") << all << all.toBase64();
}

void TestRelay::base64MatchesTheStandardVectors()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, encoded);
    // Two guard bytes past the expected length: the encoder must write its text plus a terminating
    // NUL and must not touch the byte after that.
    QByteArray out(encoded.size() + 2, '#');
    const int n = encodeBase64(
        out.data(), reinterpret_cast<const unsigned char *>(input.constData()), input.size());
    QCOMPARE(n, encoded.size());
    QCOMPARE(QByteArray(out.constData(), n), encoded);
    QCOMPARE(out[n], '\0');
    QCOMPARE(out[n + 1], '#');
}

void TestRelay::requestBytesAreExact()
{
    const QByteArray expected = QByteArray("GET /") + kMount +
                                " HTTP/1.0\r\nUser-Agent: NTRIP marlite\r\nAuthorization: Basic " +
                                QByteArray(kUser).append(':').append(kPassword).toBase64() +
                                "\r\n\r\n";
    const size_t size = ntripRequestSize(kUser, kPassword, kMount);
    // The size ntripRequestSize reports counts the terminating NUL, hence one more than the
    // request text.
    QCOMPARE(size, static_cast<size_t>(expected.size() + 1));
    // The buffer is one byte larger than the size given, so the '#' at index size shows nothing
    // was written beyond the stated room.
    QByteArray out(static_cast<int>(size) + 1, '#');
    QCOMPARE(buildNtripRequest(kUser, kPassword, kMount, out.data(), size), 1);
    QCOMPARE(QByteArray(out.constData()), expected);
    QCOMPARE(out[static_cast<int>(size)], '#');

    // Empty credentials: the colon alone is encoded.
    char empty[128];
    // Empty user and password still give an Authorization line, carrying the Base64 of the single
    // ':' character.
    QCOMPARE(buildNtripRequest("", "", "M", empty, sizeof(empty)), 1);
    QVERIFY(QByteArray(empty).contains("Authorization: Basic Og==\r\n"));
    // A mount point with spaces is sent as given.
    char spaced[128];
    QCOMPARE(buildNtripRequest("u", "p", "A B", spaced, sizeof(spaced)), 1);
    QVERIFY(QByteArray(spaced).startsWith("GET /A B HTTP/1.0\r\n"));
}

void TestRelay::requestLimitsAndBuffer_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("mount");
    QTest::addColumn<int>("room"); // bytes given beyond the needed size (-1: one short)
    QTest::addColumn<int>("result");
    // 128 and 256 are the longest user and password the builder accepts; one more byte in either,
    // or a mount over kNtripMaxMount, makes it refuse.
    const QByteArray u128(128, 'u'), p256(256, 'p');
    // room is added to the needed size: 0 gives exactly enough, -1 one byte too few, which must
    // fail rather than truncate.
    QTest::newRow("longest accepted") << u128 << p256 << QByteArray(kNtripMaxMount, 'm') << 0 << 1;
    QTest::newRow("user one too long") << QByteArray(129, 'u') << p256 << QByteArray("M") << 0 << 0;
    QTest::newRow("password one too long")
        << u128 << QByteArray(257, 'p') << QByteArray("M") << 0 << 0;
    QTest::newRow("mount too long")
        << u128 << p256 << QByteArray(kNtripMaxMount + 1, 'm') << 0 << 0;
    // A CR LF inside the mount point would let it add header lines to the request, so the builder
    // must refuse it.
    QTest::newRow("mount with line break")
        << QByteArray("u") << QByteArray("p") << QByteArray("M\r\nX-Injected: 1") << 0 << 0;
    QTest::newRow("buffer one short") << u128 << p256 << QByteArray("M") << -1 << 0;
}

void TestRelay::requestLimitsAndBuffer()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, mount);
    QFETCH(int, room);
    QFETCH(int, result);
    size_t size = ntripRequestSize(user.constData(), password.constData(), mount.constData());
    // A size is required for every accepted input and for the short-buffer row; for refused inputs
    // the size may be 0, and 64 bytes are then given instead.
    if (result == 1 || room < 0) QVERIFY(size > 0);
    if (size == 0) size = 64;
    const int given = static_cast<int>(size) + room;
    // The buffer is exactly as large as given: ASan sees any write past it.
    char *out = new char[given];
    std::memset(out, '#', given);
    QCOMPARE(buildNtripRequest(user.constData(), password.constData(), mount.constData(), out,
                               static_cast<size_t>(given)),
             result);
    if (result == 1) {
        QCOMPARE(std::strlen(out) + 1, size);
        const QByteArray request(out);
        const int at = request.indexOf("Basic ") + 6;
        const QByteArray encoded = request.mid(at, request.indexOf("\r\n", at) - at);
        // 128 + 1 + 256 = 385 bytes of "user:password" encode to ceil(385 / 3) * 4 = 129 * 4 = 516
        // Base64 characters.
        QCOMPARE(encoded.size(), 516);
        QCOMPARE(QByteArray::fromBase64(encoded), user + ':' + password);
    } else {
        // A refused request leaves even the first byte untouched, so no partial request can be
        // sent from the buffer.
        QCOMPARE(out[0], '#');
    }
    delete[] out;
}

void TestRelay::authorizationIsMaskedForTheLog()
{
    char request[512];
    QCOMPARE(buildNtripRequest(kUser, kPassword, kMount, request, sizeof(request)), 1);
    const QByteArray masked = maskNtripAuthorization(request);
    QVERIFY(masked.contains("Authorization: Basic ****\r\n"));
    QVERIFY(!masked.contains(QByteArray(kUser).append(':').append(kPassword).toBase64()));
    QVERIFY(masked.startsWith(QByteArray("GET /") + kMount + " HTTP/1.0\r\n"));
    // Text without an Authorization line, such as a GGA sentence, comes back unchanged.
    QCOMPARE(maskNtripAuthorization("$GNGGA,1*00\r\n"), QByteArray("$GNGGA,1*00\r\n"));
}

void TestRelay::casterAnswers_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("state");
    // ntripAnswer gives 1 for an accepted login, 0 for a refused one and -1 while it cannot tell
    // yet. An ICY answer followed at once by data bytes still counts as accepted.
    QTest::newRow("ICY") << QByteArray("ICY 200 OK\r\n\xd3\x00", 14) << 1;
    QTest::newRow("HTTP/1.0 200") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << 1;
    QTest::newRow("HTTP/1.1 200") << QByteArray(
                                         "HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n")
                                  << 1;
    QTest::newRow("401") << QByteArray(NtripCasterSim::kUnauthorized) << 0;
    QTest::newRow("ERROR") << QByteArray("ERROR - Bad Password\r\n") << 0;
    // A partial status line or data with no answer is undecided, so the reader keeps waiting for
    // more bytes.
    QTest::newRow("half an answer") << QByteArray("ICY 20") << -1;
    QTest::newRow("RTCM only") << QByteArray("\xd3\x00\x13\x3e\xd0", 5) << -1;
}

void TestRelay::casterAnswers()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, state);
    QCOMPARE(ThreadRTCM::ntripAnswer(chunk), state);
}

/* ---- GGA read-back -------------------------------------------------------- */

void TestRelay::ggaReadBack_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QStringList>("pos"); // empty: no position
    QTest::addColumn<QByteArray>("left");

    const QByteArray good =
        "$GPGGA,083210.00,3130.0000000,N,12015.0000000,E,4,18,0.7,10.500,M,7.250,M,1.0,0000*42\r\n";
    // 3130.0000000 N is 31 + 30/60 = 31.5 degrees, 12015.0000000 E is 120 + 15/60 = 120.25, and
    // the height is altitude 10.500 plus geoid separation 7.250 = 17.75.
    const QStringList goodPos = { "31.50000000", "120.25000000", "17.75" };
    QTest::newRow("sentence") << good << goodPos << QByteArray();
    // The first complete sentence empties the buffer, whatever follows it.
    QTest::newRow("junk before, bytes after")
        << QByteArray("\xaa\x44\x12junk\r\n") + good + "$GPRMC,1" << goodPos << QByteArray();
    QByteArray badSum = good;
    // The byte three from the end is the last checksum digit before CR LF, so "*42" becomes "*40"
    // and the sentence is rejected; the following "tail" is dropped with it.
    badSum[badSum.size() - 3] = '0';
    QTest::newRow("checksum wrong") << badSum + "tail" << QStringList() << QByteArray();
    QByteArray noSum = good;
    // Chopping 5 bytes removes "*42\r\n"; CR LF is put back so the sentence is complete but has no
    // checksum.
    noSum.chop(5);
    noSum += "\r\n";
    QTest::newRow("no checksum") << noSum << QStringList() << QByteArray();
    // Without a line end nothing is taken and the partial sentence stays in the buffer for the
    // next read.
    QTest::newRow("no line end yet") << good.left(40) << QStringList() << good.left(40);
    const QByteArray southWest =
        "$GNGGA,000001.00,3327.0000000,S,07040.8000000,W,1,12,0.9,500.000,M,20.000,M,,0000*7F\r\n";
    // 3327.0 S is -(33 + 27/60) = -33.45, 07040.8 W is -(70 + 40.8/60) = -70.68, and 500 + 20
    // gives a height of 520.00.
    QTest::newRow("south west") << southWest
                                << QStringList{ "-33.45000000", "-70.68000000", "520.00" }
                                << QByteArray();
    const QByteArray noFix = "$GPGGA,000001.00,,,,,0,00,99.0,,M,,M,,*57\r\n";
    // Fix quality 0 means no position even though the sentence and checksum are good.
    QTest::newRow("quality 0") << noFix << QStringList() << QByteArray();
    // Only the first complete sentence is examined: the no-fix one is consumed without a position
    // and the good one after it is dropped with the rest of the buffer.
    QTest::newRow("first sentence taken") << noFix + good << QStringList() << QByteArray();
    QTest::newRow("first sentence taken, with a fix")
        << good + noFix << goodPos << QByteArray();
}

void TestRelay::ggaReadBack()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QStringList, pos);
    QFETCH(QByteArray, left);
    QStringList got;
    QCOMPARE(ThreadRTCM::takeGgaPosition(buffer, got), !pos.isEmpty());
    QCOMPARE(got, pos);
    QCOMPARE(buffer, left);
}

void TestRelay::ggaReadBackBufferIsBounded()
{
    // 100000 bytes with no sentence start precede a partial sentence; the read-back trims the
    // front but keeps the unfinished "$GPGGA,08" at the end.
    QByteArray buffer(100000, 'x');
    buffer += "$GPGGA,08";
    QStringList pos;
    QVERIFY(!ThreadRTCM::takeGgaPosition(buffer, pos));
    QVERIFY(buffer.size() <= 16384);
    QVERIFY(buffer.endsWith("$GPGGA,08"));
}

void TestRelay::ggaSentenceCarriesUtcTime()
{
    // 2024-03-01 12:34:56 UTC is 12:35:14 GPS time: the sentence must say the UTC time.
    const double utc[6] = { 2024, 3, 1, 12, 34, 56 };
    // Takes latitude and longitude in degrees, height in metres and a six-element time of year,
    // month, day, hour, minute, second.
    const QByteArray gga = DialogRTCM::ggaSentence(31.5, 120.25, 12.5, utc);
    QVERIFY2(checksumAgrees(gga), gga.constData());
    const QList<QByteArray> fields = gga.split(',');
    QCOMPARE(fields.value(0), QByteArray("$GNGGA"));
    QCOMPARE(fields.value(1), QByteArray("123456.00"));
    QCOMPARE(fields.value(2), QByteArray("3130.0000000"));
    QCOMPARE(fields.value(3), QByteArray("N"));
    QCOMPARE(fields.value(4), QByteArray("12015.0000000"));
    QCOMPARE(fields.value(5), QByteArray("E"));
    // Fix quality 1 and the satellite field "20" are what the relay always writes here, as the
    // caster check in ggaGoesOutEveryPeriodAfterLogin also expects.
    QCOMPARE(fields.value(6), QByteArray("1"));
    QCOMPARE(fields.value(7), QByteArray("20"));
    // Altitude above the geoid plus the separation gives the height back.
    QVERIFY(std::fabs(fields.value(9).toDouble() + fields.value(11).toDouble() - 12.5) < 0.002);
}

void TestRelay::serialListKeepsExtraPorts()
{
    // The list is comma-separated with spaces and a trailing empty item; both names must come out
    // trimmed and the empty item must not break the result.
    qputenv("MARLITE_EXTRA_PORTS", "/dev/pts/91, /dev/pts/90,");
    const QStringList names = DialogRTCM::serialPortNames();
    // Unset at once so later dialogs list only the system's ports.
    qunsetenv("MARLITE_EXTRA_PORTS");
    QVERIFY(names.contains("/dev/pts/90"));
    QVERIFY(names.contains("/dev/pts/91"));
    QStringList sorted = names;
    sorted.sort();
    // The extra ports are merged into one sorted list, not appended at its end.
    QCOMPARE(names, sorted);
}

/* ---- the queue of an output ---------------------------------------------- */

void TestRelay::outputQueuePassesEverythingInOrder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("piece"); // bytes pushed at a time
    for (const char *file : { "pygpsdata-RTCM3.log", "pygpsdata-MIXED-RTCM3BADCRC.log" }) {
        // A 1-byte piece splits every frame and line, 7 bytes splits most of them, and a piece of
        // 1 << 20 bytes pushes a large part of the file at once.
        for (int piece : { 1, 7, 500, 1 << 20 })
            QTest::newRow(qPrintable(QString("%1 by %2").arg(file).arg(piece)))
                << QString(file) << piece;
    }
}

void TestRelay::outputQueuePassesEverythingInOrder()
{
    // NMEA text, RTCM frames and a frame whose CRC is wrong, as read: an
    // output that keeps up gets every byte as it came.
    QFETCH(QString, file);
    QFETCH(int, piece);
    const QByteArray stream = readFile(QString(MARLITE_TEST_DATA "/") + file);
    QVERIFY(!stream.isEmpty());
    RelayOutputQueue queue;
    QByteArray out;
    for (int i = 0; i < stream.size(); i += piece) {
        queue.push(stream.mid(i, piece));
        // take(0) means nothing is still in flight at the output, so the queue hands over what it
        // may at once.
        out += queue.take(0);
    }
    // A last call collects anything held back after the final push.
    out += queue.take(0);
    // Only the end of a last frame not yet whole may wait (never here).
    QCOMPARE(out, stream);
    QCOMPARE(queue.queuedBytes(), qint64(0));
    QCOMPARE(queue.droppedBytes(), qint64(0));
}

void TestRelay::outputQueueDropsOldestWholeFrames()
{
    // Three times the queue's byte limit, built from real frames, so the queue must drop while the
    // output is stalled.
    const QByteArray stream = framesOfSize(3 * RelayOutputQueue::kLimitBytes);
    const QList<QByteArray> frames = framesOf(stream);
    RelayOutputQueue queue;
    // The output has taken the start of the first frame, then stops taking.
    queue.push(stream.left(4000));
    // With kInFlightBytes - 10 still in flight, the queue hands over only the remaining 10 bytes:
    // the start of the first frame, which must then be finished whole.
    QByteArray out = queue.take(RelayOutputQueue::kInFlightBytes - 10);
    QCOMPARE(out.size(), 10);
    for (int i = 4000; i < stream.size(); i += 1400) {
        queue.push(stream.mid(i, 1400));
        // With the output full the queue returns nothing, and its size never exceeds the limit
        // plus two of the largest frames (2 * 1029 bytes).
        QVERIFY(queue.take(RelayOutputQueue::kInFlightBytes).isEmpty());
        QVERIFY(queue.queuedBytes() <= RelayOutputQueue::kLimitBytes + 2 * 1029);
    }
    QVERIFY(queue.droppedFrames() > 0);
    // Then it takes everything: the first frame whole, then the newest
    // frames, every one whole.
    for (QByteArray more = queue.take(0); !more.isEmpty(); more = queue.take(0)) out += more;
    QVERIFY(onlyWholeFrames(out));
    const QList<QByteArray> kept = framesOf(out);
    QCOMPARE(kept.first(), frames.first());
    // Every frame is either delivered or counted as dropped, and the delivered ones after the
    // first are the newest ones at the end of the stream.
    QCOMPARE(kept.size() + queue.droppedFrames(), qint64(frames.size()));
    QCOMPARE(kept.mid(1), frames.mid(frames.size() - kept.size() + 1));
    // Byte counts add up too: what came out plus what was dropped is the whole stream, so no
    // partial frame is lost or invented.
    QCOMPARE(qint64(out.size()) + queue.droppedBytes(), qint64(stream.size()));
}

/* ---- the dialog against loopback peers ------------------------------------- */

void TestRelay::ntripRelayReachesTcpSinkUnchanged()
{
    const QByteArray stream = readFile(MARLITE_TEST_DATA "/pygpsdata-NTRIP-USCL00CHL0.log");
    QVERIFY(!stream.isEmpty());
    NtripCasterSim caster;
    caster.setMountPoint(kMount);
    caster.setCredentials(kUser, kPassword);
    // The caster answers a correct login and then serves this file's bytes on the mount point.
    caster.setStream(stream, 300);
    QVERIFY(caster.start());
    ByteSink sink;
    QVERIFY(sink.listen());

    QScopedPointer<DialogRTCM> dialog(newDialog());
    // A 50 ms tick keeps the login and relaying fast enough for the timeouts below.
    dialog->setTickInterval(50);
    setNtripInput(dialog.data(), caster.port());
    setKind(dialog.data(), "comboBox_o", "Tcp Client");
    setText(dialog.data(), "lineEdit_ip_o", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_o", QString::number(sink.port()));
    const QString capture = m_scratch.dir() + "/cap/ntrip-input.rtcm";
    child<QCheckBox>(dialog.data(), "checkBox")->setChecked(true);
    setText(dialog.data(), "lineEdit", capture);
    // Spies on the engine: the connection-list signal reports whether the relay came up, and
    // sigRTCM fires once for each base position message decoded.
    QSignalSpy listed(dialog->engine(), &ThreadRTCM::sigUpdateConnlist_RTCM);
    QSignalSpy bases(dialog->engine(), &ThreadRTCM::sigRTCM);

    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    // The start button is disabled as soon as the relay runs, so a second start cannot be clicked.
    QVERIFY(!child<QPushButton>(dialog.data(), "pushButton_start")->isEnabled());

    // The caster's acceptance answer passes through with the stream, so the sink and the capture
    // file both hold it ahead of the data.
    const QByteArray relayed = QByteArray(NtripCasterSim::kAccepted) + stream;
    QTRY_COMPARE_WITH_TIMEOUT(sink.received().size(), relayed.size(), 20000);
    QCOMPARE(sink.received(), relayed);
    QCOMPARE(dialog->engine()->ntripState(), 1);
    QCOMPARE(statusText(dialog.data()), QString(" RTCM I -> O"));
    QCOMPARE(listed.value(0).value(0).toBool(), true);

    // The request is exactly the client request with the user's credentials.
    QCOMPARE(caster.requests().size(), 1);
    char expected[512];
    QCOMPARE(buildNtripRequest(kUser, kPassword, kMount, expected, sizeof(expected)), 1);
    QCOMPARE(caster.requests().first(), QByteArray(expected));
    QVERIFY(caster.requests().first().contains(
        "Authorization: Basic " + QByteArray(kUser).append(':').append(kPassword).toBase64() +
        "\r\n"));

    // Base position of the stream's 1005 and 1006 (DF025..DF027).
    QCOMPARE(bases.size(), 2);
    const double xyz[3] = { 1762489.6191, -5027633.8438, -3496008.8438 };
    double geo[3];
    xyztogeo(xyz, geo);
    // The label shows latitude and longitude with 8 decimals and the height with 4, converted from
    // the ECEF coordinates of the stream's base with xyztogeo.
    const QString lat = QString::number(geo[0] * VZ_R2D, 'f', 8);
    const QString lon = QString::number(geo[1] * VZ_R2D, 'f', 8);
    const QString hgt = QString::number(geo[2], 'f', 4);
    // A rough check that the conversion gives the expected area of the base, about 33.45 S and
    // 70.68 W, within 0.2 degrees.
    QVERIFY(std::fabs(geo[0] * VZ_R2D + 33.45) < 0.2 && std::fabs(geo[1] * VZ_R2D + 70.68) < 0.2);
    QCOMPARE(
        child<QLabel>(dialog.data(), "label_rtcmparse")->text(),
        QString("BASEPOS: \r\nlatitude %1 \r\nlongitude %2 \r\nheight %3 \r\n").arg(lat, lon, hgt));

    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
    QTRY_COMPARE(statusText(dialog.data()), QString("Stop connection RTCM"));
    // The capture file is read after stopping, when it holds the whole input as received.
    QCOMPARE(readFile(capture), relayed);

    // The log shows the request only with its credentials masked.
    const QString all = m_log->all();
    QVERIFY(all.contains("Authorization: Basic ****"));
    QVERIFY(!all.contains(kPassword));
    QVERIFY(!all.contains(QByteArray(kUser).append(':').append(kPassword).toBase64()));
    QVERIFY(all.contains("NTRIP init OK"));
}

void TestRelay::ggaGoesOutEveryPeriodAfterLogin()
{
    NtripCasterSim caster;
    caster.setMountPoint(kMount);
    caster.setCredentials(kUser, kPassword);
    caster.setStream(readFile(MARLITE_TEST_DATA "/pygpsdata-RTCMMSM3.log"));
    QVERIFY(caster.start());

    QScopedPointer<DialogRTCM> dialog(newDialog());
    // The ticks are driven by hand: the timer never fires on its own here.
    dialog->setTickInterval(3600 * 1000);
    setNtripInput(dialog.data(), caster.port());
    setKind(dialog.data(), "comboBox_o", "");
    child<QCheckBox>(dialog.data(), "checkBox_setpos")->setChecked(true);
    setText(dialog.data(), "lineEdit_lat", "31.5");
    setText(dialog.data(), "lineEdit_long", "120.25");
    setText(dialog.data(), "lineEdit_hgt", "12.5");
    // With a period of 2 the GGA goes out on every second tick, counting the first tick after
    // start.
    setKind(dialog.data(), "comboBox_freq", "2");
    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    QTRY_VERIFY_WITH_TIMEOUT(statusText(dialog.data()).startsWith(" RTCM I ->"), 10000);

    // The spy is made after the start, so it counts only what the hand-driven ticks send.
    QSignalSpy sent(dialog.data(), &DialogRTCM::sigRTCMSend);
    // The first tick sends the NTRIP request and the first GGA together, before the caster has
    // answered.
    dialog->onTimer();
    QCOMPARE(sent.size(), 2);
    QVERIFY(sent.at(0).at(0).toByteArray().startsWith("GET /"));
    QVERIFY(sent.at(1).at(0).toByteArray().startsWith("$GNGGA,"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->engine()->ntripState(), 1, 10000);

    // Logged in: no more requests, and a GGA on every second tick.
    for (int tick = 2; tick <= 7; tick++) {
        sent.clear();
        dialog->onTimer();
        // Ticks 3, 5 and 7 send a GGA; with the one from tick 1 the caster receives 4 sentences in
        // all.
        const bool ggaTick = (tick - 1) % 2 == 0;
        QCOMPARE(sent.size(), ggaTick ? 1 : 0);
        if (ggaTick) QVERIFY(sent.at(0).at(0).toByteArray().startsWith("$GNGGA,"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(caster.ggaSentences().size(), 4, 10000);
    const int now = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay() / 1000;
    for (const QByteArray &gga : caster.ggaSentences()) {
        QVERIFY2(checksumAgrees(gga), gga.constData());
        // The difference is folded into plus or minus half a day so a sentence made just before
        // midnight compares right: GGA second 86399 against now 0 gives 86399, folded to -1.
        int diff = (ggaSecondOfDay(gga) - now) % 86400;
        if (diff > 43200) diff -= 86400;
        if (diff < -43200) diff += 86400;
        QVERIFY2(std::abs(diff) <= 5, gga.constData());
        QVERIFY(gga.contains(",3130.0000000,N,12015.0000000,E,1,20,"));
    }
    QCOMPARE(caster.requests().size(), 1);
    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
}

void TestRelay::silentCasterEndsWithConnectError()
{
    NtripCasterSim caster;
    // The silent caster accepts the connection but never answers the login.
    caster.setMode(NtripCasterSim::Mode::Silent);
    QVERIFY(caster.start());

    QScopedPointer<DialogRTCM> dialog(newDialog());
    dialog->setTickInterval(50);
    setNtripInput(dialog.data(), caster.port());
    setKind(dialog.data(), "comboBox_o", "");
    child<QPushButton>(dialog.data(), "pushButton_start")->click();

    // The warning says why, since stopping overwrites the status line.
    const QString silent = QString("warning|warning|Ntrip connect error\nNo answer to the login "
                                   "from 127.0.0.1:%1.")
                               .arg(caster.port());
    QTRY_VERIFY_WITH_TIMEOUT(m_prompt.shown.contains(silent), 20000);
    // The relay stopped by itself, so start is usable again and stop is not.
    QVERIFY(child<QPushButton>(dialog.data(), "pushButton_start")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog.data(), "pushButton_stop")->isEnabled());
    // The request went out on the first and the fourth tick.
    QTRY_COMPARE_WITH_TIMEOUT(caster.requests().size(), 2, 10000);
    QTRY_COMPARE(statusText(dialog.data()), QString("Stop connection RTCM"));
    QVERIFY(!m_log->all().contains(kPassword));
}

void TestRelay::wrongCredentialsAreReported()
{
    NtripCasterSim caster;
    caster.setMountPoint(kMount);
    caster.setCredentials(kUser, "another password");
    QVERIFY(caster.start());

    QScopedPointer<DialogRTCM> dialog(newDialog());
    dialog->setTickInterval(50);
    setNtripInput(dialog.data(), caster.port());
    setKind(dialog.data(), "comboBox_o", "");
    child<QPushButton>(dialog.data(), "pushButton_start")->click();

    QTRY_VERIFY_WITH_TIMEOUT(
        statusText(dialog.data()).contains("NTRIP login error: HTTP/1.0 401 Unauthorized"), 10000);
    // A refused login turns the status line red and leaves the NTRIP state at 0, refused.
    QVERIFY(child<QLabel>(dialog.data(), "label_status")->styleSheet().contains("red"));
    QCOMPARE(dialog->engine()->ntripState(), 0);
    // The refusal is logged at level 1 with the caster's status line.
    QVERIFY(m_log->logged(1, "NTRIP login refused: HTTP/1.0 401 Unauthorized"));
    // The login never succeeds, so the relay gives up as with a silent caster,
    // and the warning keeps the caster's answer.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_prompt.shown.contains("warning|warning|Ntrip connect error\nThe caster refused the "
                                "login: HTTP/1.0 401 Unauthorized"),
        20000);
    QVERIFY(!m_log->all().contains(kPassword));
}

void TestRelay::takenServerPortIsAnError()
{
    // The blocker holds the port, so the relay's TCP server cannot listen on it while the input
    // side connects normally to the raw source.
    QTcpServer blocker;
    QVERIFY(blocker.listen(QHostAddress::LocalHost, 0));
    NtripCasterSim source;
    source.setMode(NtripCasterSim::Mode::Raw);
    QVERIFY(source.start());

    QScopedPointer<DialogRTCM> dialog(newDialog());
    setKind(dialog.data(), "comboBox_i", "Tcp Client");
    setText(dialog.data(), "lineEdit_ip_i", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_i", QString::number(source.port()));
    setKind(dialog.data(), "comboBox_o", "Tcp Server");
    setText(dialog.data(), "lineEdit_ip_o", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_o", QString::number(blocker.serverPort()));
    QSignalSpy listed(dialog->engine(), &ThreadRTCM::sigUpdateConnlist_RTCM);
    child<QPushButton>(dialog.data(), "pushButton_start")->click();

    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog.data()), QString(" RTCM I -> O Err"), 10000);
    QVERIFY(child<QLabel>(dialog.data(), "label_status")->styleSheet().contains("red"));
    // The connection list is signalled once, with false, because the output never came up.
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.at(0).at(0).toBool(), false);
    QVERIFY(m_log->logged(1, QString("Cannot listen on port %1").arg(blocker.serverPort())));
    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
}

void TestRelay::tcpServerRoversAndConsoleBytes()
{
    QScopedPointer<DialogRTCM> dialog(newDialog());
    // Two ports taken from freePort: one for the UDP input, one for the rovers' server.
    const quint16 udpPort = freePort();
    const quint16 serverPort = freePort();
    setKind(dialog.data(), "comboBox_i", "UDP");
    setText(dialog.data(), "lineEdit_ip_i", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_i", QString::number(udpPort));
    setKind(dialog.data(), "comboBox_o", "Tcp Server");
    setText(dialog.data(), "lineEdit_ip_o", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_o", QString::number(serverPort));
    const QString capture = m_scratch.dir() + "/cap/rovers.txt";
    child<QCheckBox>(dialog.data(), "checkBox_2")->setChecked(true);
    setText(dialog.data(), "lineEdit_2", capture);
    child<QCheckBox>(dialog.data(), "checkBox_setpos")->setChecked(true);
    child<QCheckBox>(dialog.data(), "checkBox_auto")->setChecked(true);
    QSignalSpy positions(dialog->engine(), &ThreadRTCM::sigPos);
    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog.data()), QString(" RTCM I -> O"), 10000);

    ByteSink rover;
    rover.connectTo(serverPort);
    QTRY_COMPARE_WITH_TIMEOUT(rover.connections(), 1, 10000);
    // A short pause after the rover counts as connected, before the datagram is sent.
    QTest::qWait(50);

    // A UDP datagram is relayed unchanged to the rover.
    const QByteArray rtcm = readFile(MARLITE_TEST_DATA "/gpsd-rtcm3.log");
    QUdpSocket sender;
    QCOMPARE(sender.writeDatagram(rtcm, QHostAddress::LocalHost, udpPort),
             static_cast<qint64>(rtcm.size()));
    QTRY_COMPARE_WITH_TIMEOUT(rover.received(), rtcm, 10000);

    // Console bytes for connection 1 go to the outputs; others are ignored.
    dialog->engine()->onSend("for connection 2", 2);
    dialog->engine()->onSend("console text\r\n", 1);
    QTRY_COMPARE_WITH_TIMEOUT(rover.received(), rtcm + "console text\r\n", 10000);

    // A rover's GGA sets the position of the upload.
    const QByteArray gga =
        "$GNGGA,000001.00,3327.0000000,S,07040.8000000,W,1,12,0.9,500.000,M,20.000,M,,0000*7F\r\n";
    // checkBox_setpos and checkBox_auto are on, so the rover's GGA fills the latitude, longitude
    // and height fields: -33.45, -70.68 and 500 + 20 = 520.00.
    rover.send(gga);
    QTRY_COMPARE_WITH_TIMEOUT(positions.size(), 1, 10000);
    QCOMPARE(child<QLineEdit>(dialog.data(), "lineEdit_lat")->text(), QString("-33.45000000"));
    QCOMPARE(child<QLineEdit>(dialog.data(), "lineEdit_long")->text(), QString("-70.68000000"));
    QCOMPARE(child<QLineEdit>(dialog.data(), "lineEdit_hgt")->text(), QString("520.00"));

    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
    QTRY_COMPARE(statusText(dialog.data()), QString("Stop connection RTCM"));
    const QByteArray recorded = readFile(capture);
    // checkBox_2 records what rovers send, each record starting with the rover's address, so the
    // capture ends with the GGA.
    QVERIFY(recorded.startsWith("Recv RTCM rover 127.0.0.1:"));
    QVERIFY(recorded.endsWith(gga));
}

/* A relay with a UDP input and a TCP server output on loopback, started. */
DialogRTCM *TestRelay::newRoverServer(quint16 serverPort)
{
    // The input port is freePort() and nothing sends to it; these tests only use the rovers' side.
    DialogRTCM *dialog = newDialog();
    setKind(dialog, "comboBox_i", "UDP");
    setText(dialog, "lineEdit_ip_i", "127.0.0.1");
    setText(dialog, "lineEdit_port_i", QString::number(freePort()));
    setKind(dialog, "comboBox_o", "Tcp Server");
    setText(dialog, "lineEdit_ip_o", "127.0.0.1");
    setText(dialog, "lineEdit_port_o", QString::number(serverPort));
    child<QPushButton>(dialog, "pushButton_start")->click();
    return dialog;
}

void TestRelay::roversThatLeaveAreReleased()
{
    const quint16 serverPort = freePort();
    QScopedPointer<DialogRTCM> dialog(newRoverServer(serverPort));
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog.data()), QString(" RTCM I -> O"), 10000);
    ThreadRTCM *engine = dialog->engine();

    // Rovers come, say something and go, as any peer on the network may do
    // over and over: none of them stays in the program.
    constexpr int kRovers = 20;
    // Each rover says one line and leaves; roverSocketCount must reach 20 and then return to 0, so
    // no socket of a departed rover stays in the engine.
    std::vector<std::unique_ptr<QTcpSocket>> rovers;
    for (int i = 0; i < kRovers; ++i) {
        rovers.emplace_back(new QTcpSocket);
        rovers.back()->connectToHost(QHostAddress::LocalHost, serverPort);
        QVERIFY(rovers.back()->waitForConnected(10000));
        rovers.back()->write("$GPGGA,rover\r\n");
    }
    QTRY_COMPARE_WITH_TIMEOUT(engine->roverSocketCount(), kRovers, 10000);
    for (auto &rover : rovers) rover->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(engine->roverSocketCount(), 0, 10000);

    // The relay goes on serving the next one.
    ByteSink rover;
    rover.connectTo(serverPort);
    QTRY_COMPARE_WITH_TIMEOUT(engine->roverSocketCount(), 1, 10000);
    // After all the departures the server still accepts a new rover and sends it console bytes.
    engine->onSend("after them\r\n", 1);
    QTRY_COMPARE_WITH_TIMEOUT(rover.received(), QByteArray("after them\r\n"), 10000);
    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
    QTRY_COMPARE(statusText(dialog.data()), QString("Stop connection RTCM"));
}

void TestRelay::roverGetsItsLastBytesWhenTheRelayGoes()
{
    // The program ends with the relay running: what was relayed to a rover
    // just before still reaches it, then the rover sees the close.
    const quint16 serverPort = freePort();
    // A raw pointer, not a scoped one, because the test deletes the dialog itself while the relay
    // is running.
    auto *dialog = newRoverServer(serverPort);
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog), QString(" RTCM I -> O"), 10000);
    QTcpSocket rover;
    rover.connectToHost(QHostAddress::LocalHost, serverPort);
    QVERIFY(rover.waitForConnected(10000));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->engine()->roverSocketCount(), 1, 10000);
    dialog->engine()->onSend("last words\r\n", 1);
    // Deleting the dialog ends the relay; the bytes handed to onSend just before must still be
    // written before the rover's connection closes.
    delete dialog;
    QByteArray got;
    QElapsedTimer wait;
    wait.start();
    // Reads until the rover sees the close or 10 s pass, then takes what is left, so a late close
    // fails on the state check instead of hanging.
    while (rover.state() == QAbstractSocket::ConnectedState && wait.elapsed() < 10000) {
        rover.waitForReadyRead(100);
        got += rover.readAll();
    }
    got += rover.readAll();
    QCOMPARE(got, QByteArray("last words\r\n"));
    QCOMPARE(rover.state(), QAbstractSocket::UnconnectedState);
}

void TestRelay::outputSideBytesGiveConsoleDataAndPosition()
{
    ByteSink board;
    QVERIFY(board.listen());
    QScopedPointer<DialogRTCM> dialog(newDialog());
    setKind(dialog.data(), "comboBox_i", "UDP");
    setText(dialog.data(), "lineEdit_ip_i", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_i", QString::number(freePort()));
    setKind(dialog.data(), "comboBox_o", "Tcp Client");
    setText(dialog.data(), "lineEdit_ip_o", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_o", QString::number(board.port()));
    child<QCheckBox>(dialog.data(), "checkBox_auto")->setChecked(true);
    QSignalSpy console(dialog->engine(), &ThreadRTCM::sigPushData);
    QSignalSpy positions(dialog->engine(), &ThreadRTCM::sigPos);
    child<QPushButton>(dialog.data(), "pushButton_start")->click();

    // With auto position on, the board is asked for its GGA.
    QTRY_COMPARE_WITH_TIMEOUT(board.received(), QByteArray("log gpgga ontime 1\r\n"), 10000);
    const QByteArray gga =
        "$GPGGA,083210.00,3130.0000000,N,12015.0000000,E,4,18,0.7,10.500,M,7.250,M,1.0,0000*42\r\n";
    // The board's reply ends with the first 9 bytes of a GGA, "$GPGGA,08"; the first console push
    // comes with this read, before the sentence is complete.
    board.send(QByteArray("<OK\r\n$GPGGA,08"));
    QTRY_COMPARE_WITH_TIMEOUT(console.size(), 1, 10000);
    // The rest of the sentence completes it across reads, so the read-back must keep the partial
    // sentence between them to yield the position.
    board.send(gga.mid(9));
    QTRY_COMPARE_WITH_TIMEOUT(positions.size(), 1, 10000);
    QCOMPARE(positions.at(0).at(0).toStringList(),
             (QStringList{ "31.50000000", "120.25000000", "17.75" }));
    // Everything the board sent reaches the console as connection 1.
    QByteArray pushed;
    // Every read from the board goes to the console as connection 1, and together the pushes give
    // back exactly what the board sent.
    for (const QList<QVariant> &args : console) {
        pushed += args.at(0).toByteArray();
        QCOMPARE(args.at(1).toInt(), 1);
    }
    QCOMPARE(pushed, "<OK\r\n" + gga);
    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
}

void TestRelay::serialInputRelaysToTcpSink()
{
    // A pseudo-terminal pair plays the base's radio link: the relay reads one
    // end, the test writes to the other.
    const QString relayEnd = m_scratch.dir() + "/ttyRelayIn";
    const QString radioEnd = m_scratch.dir() + "/ttyRadio";
    QProcess socat;
    // socat makes two linked pseudo-terminals; the relay opens one end as its serial input and the
    // test writes to the other.
    socat.start("socat", { "pty,raw,echo=0,link=" + relayEnd, "pty,raw,echo=0,link=" + radioEnd });
    if (!socat.waitForStarted(10000)) QSKIP("socat is not available");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(relayEnd) && QFile::exists(radioEnd), 10000);
    ByteSink board;
    QVERIFY(board.listen());

    // Set only while the dialog is built, so its port list includes both pseudo-terminal links.
    qputenv("MARLITE_EXTRA_PORTS", (relayEnd + "," + radioEnd).toLocal8Bit());
    QScopedPointer<DialogRTCM> dialog(newDialog());
    qunsetenv("MARLITE_EXTRA_PORTS");
    setKind(dialog.data(), "comboBox_i", "Serial");
    setKind(dialog.data(), "comboBox_com_i", relayEnd);
    setKind(dialog.data(), "comboBox_baud_i", "115200");
    QCOMPARE(child<QComboBox>(dialog.data(), "comboBox_com_i")->currentText(), relayEnd);

    // The same port on both sides is refused.
    setKind(dialog.data(), "comboBox_o", "Serial");
    setKind(dialog.data(), "comboBox_com_o", relayEnd);
    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    // Choosing the same serial port for input and output is refused with a warning and nothing
    // starts.
    QCOMPARE(m_prompt.shown,
             QStringList{ "warning|Warning|2 identical serial [I/O] ports are used" });
    QVERIFY(child<QPushButton>(dialog.data(), "pushButton_start")->isEnabled());

    // Switching the output to a TCP client lets the same dialog start with the serial input kept.
    setKind(dialog.data(), "comboBox_o", "Tcp Client");
    setText(dialog.data(), "lineEdit_ip_o", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_o", QString::number(board.port()));
    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog.data()), QString(" RTCM I -> O"), 10000);

    QSerialPort radio;
    radio.setPortName(radioEnd);
    QVERIFY(radio.open(QIODevice::ReadWrite));
    const QByteArray rtcm = readFile(MARLITE_TEST_DATA "/pygpsdata-RTCM3.log");
    // What the radio end writes comes out at the relay's end and must reach the board's TCP sink
    // unchanged.
    radio.write(rtcm);
    QTRY_COMPARE_WITH_TIMEOUT(board.received(), rtcm, 20000);
    // The stream's 1005 gives the base position.
    QVERIFY(child<QLabel>(dialog.data(), "label_rtcmparse")
                ->text()
                .startsWith("BASEPOS: \r\nlatitude "));

    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
    QTRY_COMPARE(statusText(dialog.data()), QString("Stop connection RTCM"));
    radio.close();
    socat.terminate();
    socat.waitForFinished(10000);
}

void TestRelay::startWithoutInputSaysWhatToChoose()
{
    QScopedPointer<DialogRTCM> dialog(newDialog());
    setKind(dialog.data(), "comboBox_i", "");
    setKind(dialog.data(), "comboBox_o", "Tcp Server");
    const QString capture = m_scratch.dir() + "/cap/none-input.rtcm";
    child<QCheckBox>(dialog.data(), "checkBox")->setChecked(true);
    setText(dialog.data(), "lineEdit", capture);
    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    // The settings are kept and the capture file is opened as at every
    // start, but nothing runs: the warning says what to choose.
    QCOMPARE(m_prompt.shown,
             QStringList{ "warning|Warning|Please select the input: choose where the "
                          "corrections come from (Serial, Tcp Client, UDP or Ntrip Client) in "
                          "the \"Input\" list first." });
    // The capture file was created even though no input was chosen, and both kinds were saved: the
    // output kind as chosen and the input kind empty.
    QVERIFY(QFile::exists(capture));
    QVERIFY(child<QPushButton>(dialog.data(), "pushButton_start")->isEnabled());
    QVERIFY(!child<QPushButton>(dialog.data(), "pushButton_stop")->isEnabled());
    QSettings settings(iniFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value("RTCM/rtcm_type_o").toString(), QString("Tcp Server"));
    QCOMPARE(settings.value("RTCM/rtcm_type_i").toString(), QString());
}

void TestRelay::capturePathChecks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("backslash")
        << QString("C:\\data/in.rtcm") << true
        << QString("warning|Warning|File path error: can't contain '\\', it must be '/'");
    QTest::newRow("no slash") << QString("in.rtcm") << true
                              << QString(
                                     "warning|Warning|File path error: '/' don't find in path");
    QTest::newRow("exists, not overwritten")
        << QString("EXISTING") << false
        << QString("question|Overwrite|EXISTING exists. Do you want to overwrite?");
}

void TestRelay::capturePathChecks()
{
    QFETCH(QString, path);
    QFETCH(bool, answerYes);
    QFETCH(QString, shown);
    // An existing file with known contents; each row must leave it as "keep", whether the path was
    // refused or overwriting was declined.
    const QString existing = m_scratch.dir() + "/existing.rtcm";
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    // The EXISTING marker in the row is replaced by the real scratch path both in the path and in
    // the expected question text.
    path.replace("EXISTING", existing);
    shown.replace("EXISTING", existing);

    QScopedPointer<DialogRTCM> dialog(newDialog());
    setKind(dialog.data(), "comboBox_i", "UDP");
    child<QCheckBox>(dialog.data(), "checkBox")->setChecked(true);
    setText(dialog.data(), "lineEdit", path);
    m_prompt.answerYes = answerYes;
    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    QCOMPARE(m_prompt.shown, QStringList{ shown });
    QVERIFY(child<QPushButton>(dialog.data(), "pushButton_start")->isEnabled());
    QCOMPARE(readFile(existing), QByteArray("keep"));
}

void TestRelay::passwordIsNeverStored()
{
    {
        QScopedPointer<DialogRTCM> dialog(newDialog());
        setKind(dialog.data(), "comboBox_i", "");
        setText(dialog.data(), "lineEdit_username", kUser);
        setText(dialog.data(), "lineEdit_pwd", kPassword);
        // The start click saves the settings, as startWithoutInputSaysWhatToChoose shows; the
        // inner scope destroys this dialog before the ini file is read.
        child<QPushButton>(dialog.data(), "pushButton_start")->click();
    }
    const QByteArray ini = readFile(iniFilePath());
    QVERIFY(ini.contains(kUser));
    QVERIFY(!ini.contains(kPassword));
    // Neither the password nor its Base64 with the user name may appear in the ini file.
    QVERIFY(!ini.contains(QByteArray(kUser).append(':').append(kPassword).toBase64()));
    // A new session fills the user name back, the password field stays empty.
    QScopedPointer<DialogRTCM> again(newDialog());
    QCOMPARE(child<QLineEdit>(again.data(), "lineEdit_username")->text(), QString(kUser));
    QCOMPARE(child<QLineEdit>(again.data(), "lineEdit_pwd")->text(), QString());
}

void TestRelay::actionShowsTheRelayWindow()
{
    // A scratch setup of its own, with its own translator and main window, separate from the test
    // object's scratch directory.
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    // Making the main window changes the logging, so the catcher is installed again, as init does
    // for the other tests.
    m_log->install();
    MainWindow window;
    QAction *action = window.action(ActRtcm);
    QVERIFY(action->isEnabled());
    action->trigger();
    QVERIFY(window.rtcmDialog()->isVisible());
    QCOMPARE(window.rtcmDialog()->windowTitle(), QString("Config RTCM I->O"));
    // However the window goes (Cancel, Esc, its close button), the action
    // is released with it, and the next trigger shows the window again.
    child<QPushButton>(window.rtcmDialog(), "pushButton_cancel")->click();
    QVERIFY(!window.rtcmDialog()->isVisible());
    QVERIFY(!action->isChecked());
    action->trigger();
    QVERIFY(action->isChecked());
    QVERIFY(window.rtcmDialog()->isVisible());
    QTest::keyClick(window.rtcmDialog(), Qt::Key_Escape);
    QVERIFY(!window.rtcmDialog()->isVisible());
    QVERIFY(!action->isChecked());
    action->trigger();
    QVERIFY(window.rtcmDialog()->isVisible());
    window.rtcmDialog()->close();
    QVERIFY(!action->isChecked());
    action->trigger();
    QVERIFY(window.rtcmDialog()->isVisible());
    // A hide the window system makes on its own (the main window minimised)
    // leaves the action as it is.
    QHideEvent minimised;
    // A hide marked spontaneous stands for one the window system makes on its own, which the
    // dialog must not treat as closing.
    QSpontaneKeyEvent::setSpontaneous(&minimised);
    QCoreApplication::instance()->notify(window.rtcmDialog(), &minimised);
    QVERIFY(action->isChecked());
    // The action is still checked after that hide, so this trigger hides the window and unchecks
    // the action.
    action->trigger();
    QVERIFY(!window.rtcmDialog()->isVisible());
    QVERIFY(!action->isChecked());
}

void TestRelay::slowSerialOutputKeepsABoundedQueue()
{
    // The board's serial port takes nothing more once the line's buffers are
    // full (nobody reads the far end), while the caster goes on.
    const QString relayEnd = m_scratch.dir() + "/ttyRelayOut";
    const QString boardEnd = m_scratch.dir() + "/ttyBoard";
    QProcess socat;
    // Nothing opens the board's end until later, so once the pseudo-terminal buffers fill the
    // relay's serial port can write nothing more.
    socat.start("socat", { "pty,raw,echo=0,link=" + relayEnd, "pty,raw,echo=0,link=" + boardEnd });
    if (!socat.waitForStarted(10000)) QSKIP("socat is not available");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(relayEnd) && QFile::exists(boardEnd), 10000);

    // Only the relay's end is listed; the board's end is opened directly by the test.
    qputenv("MARLITE_EXTRA_PORTS", relayEnd.toLocal8Bit());
    QScopedPointer<DialogRTCM> dialog(newDialog());
    qunsetenv("MARLITE_EXTRA_PORTS");
    setKind(dialog.data(), "comboBox_i", "UDP");
    setText(dialog.data(), "lineEdit_ip_i", "127.0.0.1");
    setText(dialog.data(), "lineEdit_port_i", QString::number(freePort()));
    setKind(dialog.data(), "comboBox_o", "Serial");
    setKind(dialog.data(), "comboBox_com_o", relayEnd);
    // 9600 baud is the slowest rate in this file, far below what onSend pushes.
    setKind(dialog.data(), "comboBox_baud_o", "9600");
    child<QPushButton>(dialog.data(), "pushButton_start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(statusText(dialog.data()), QString(" RTCM I -> O"), 10000);
    ThreadRTCM *engine = dialog->engine();
    // The engine's serial port is found among its children so the test can check how many bytes
    // wait inside it.
    auto *port = engine->findChild<QSerialPort *>();
    QVERIFY(port);

    const QByteArray stream = framesOfSize(4 * RelayOutputQueue::kLimitBytes);
    // Four times the queue limit in 1400-byte pieces, each given to the engine as connection 1.
    for (int i = 0; i < stream.size(); i += 1400) {
        engine->onSend(stream.mid(i, 1400), 1);
        // Events are run every 64 pieces so the serial port gets chances to write and report what
        // it took.
        if (i % (64 * 1400) == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // The port itself holds at most kInFlightBytes; everything else waits in the relay's queue,
    // which stays within the limit plus two of the largest frames.
    QVERIFY2(port->bytesToWrite() <= RelayOutputQueue::kInFlightBytes,
             qPrintable(QString::number(port->bytesToWrite())));
    QVERIFY(engine->outputQueuedBytes() <= RelayOutputQueue::kLimitBytes + 2 * 1029);
    const qint64 dropped = engine->droppedOutputFrames();
    QVERIFY(dropped > 0);
    // The status line shows the current count of dropped frames.
    QTRY_VERIFY(statusText(dialog.data())
                    .contains(QString("%1 frames dropped").arg(engine->droppedOutputFrames())));
    // The "cannot keep up" warning is logged once for the whole overload, naming the port, not
    // once per dropped frame.
    QStringList told;
    for (const QString &line : m_log->all().split('\n'))
        if (line.contains("cannot keep up")) told << line;
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().contains(relayEnd));

    // The board reads at last: what it gets is whole frames only.
    QSerialPort board;
    board.setPortName(boardEnd);
    QVERIFY(board.open(QIODevice::ReadWrite));
    QByteArray got;
    QElapsedTimer quiet;
    quiet.start();
    // Reads until 1.5 s pass with no new bytes, running events so the relay can keep writing as
    // the board drains the line.
    while (quiet.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        board.waitForReadyRead(20);
        const QByteArray more = board.readAll();
        if (!more.isEmpty()) quiet.restart();
        got += more;
    }
    QVERIFY(got.size() > 0);
    // Whatever was dropped, the board gets only whole frames, and the relay's queue is empty by
    // the end.
    QVERIFY(onlyWholeFrames(got));
    QCOMPARE(engine->outputQueuedBytes(), qint64(0));

    child<QPushButton>(dialog.data(), "pushButton_stop")->click();
    QTRY_COMPARE(statusText(dialog.data()), QString("Stop connection RTCM"));
    board.close();
    socat.terminate();
    socat.waitForFinished(10000);
}

// Builds the test program's main function around TestRelay.
QTEST_MAIN(TestRelay)
#include "test_relay.moc"
