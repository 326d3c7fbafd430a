/*
 * Shared helpers, vocabulary, running statistics and error-code tables.
 */
#include "shell/AppHelpers.h"
#include "shell/AppVocabulary.h"
#include "shell/ErrorCodeTables.h"
#include "shell/Statistic.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Each slot checks one group of free helpers. The language and the error-code tables are
// process-wide state that the slots share.
class TestShellHelpers : public QObject
{
    Q_OBJECT
private slots:
    void byteSizes_data();
    void byteSizes();
    void hexText_data();
    void hexText();
    void validators_data();
    void validators();
    void solutionMessages();
    void nameTables();
    void firmwareImages();
    void timestampPrefix();
    void statistics();
    void statisticsReset();
    void vocabulary();
    void languageSettings();
    void errorCodes_data();
    void errorCodes();
    void errorCodeTableComplete();
};

// The units step by 1000, not 1024: 1536 gives 1.536KB. There are always three decimals and no
// space before the unit, and a negative count stays in Bytes.
void TestShellHelpers::byteSizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("512") << qint64(512) << "512.000Bytes";
    QTest::newRow("999") << qint64(999) << "999.000Bytes";
    QTest::newRow("1000") << qint64(1000) << "1.000KB";
    QTest::newRow("1536") << qint64(1536) << "1.536KB";
    QTest::newRow("999999") << qint64(999999) << "999.999KB";
    QTest::newRow("1e6") << qint64(1000000) << "1.000MB";
    QTest::newRow("2.5e9") << qint64(2500000000LL) << "2.500GB";
    QTest::newRow("negative") << qint64(-5) << "-5.000Bytes";
}

void TestShellHelpers::byteSizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QString out;
    formatByteSize(bytes, out);
    QCOMPARE(out, text);
}

// Parts are split at any whitespace and read as hex. A part longer than two digits keeps its low
// byte, so 0x1FF gives 0xFF. A part that is not hex is skipped.
void TestShellHelpers::hexText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("spaced") << "  01  0a FF " << QByteArray("\x01\x0a\xff", 3);
    QTest::newRow("long part keeps low byte") << "1FF" << QByteArray("\xff", 1);
    QTest::newRow("bad part skipped") << "zz 10" << QByteArray("\x10", 1);
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("tabs and newlines") << "\t41\n42\r\n" << QByteArray("AB");
}

void TestShellHelpers::hexText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(hexTextToBytes(text), bytes);
}

// The index picks the pattern: 0 latitude, 1 longitude, 2 number, 3 IP address, 4 port.
void TestShellHelpers::validators_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // Latitude: 0 to 90, 9.x included.
    QTest::newRow("lat 90") << 0 << "90" << true;
    QTest::newRow("lat 90.000") << 0 << "90.000" << true;
    QTest::newRow("lat -89.123") << 0 << "-89.123" << true;
    QTest::newRow("lat 9") << 0 << "9" << true;
    QTest::newRow("lat 9.5") << 0 << "9.5" << true;
    QTest::newRow("lat +0.1234567891") << 0 << "+0.1234567891" << true;
    // Ninety takes only zero decimals ("90.000"), so 90.5 is rejected.
    QTest::newRow("lat 90.5") << 0 << "90.5" << false;
    QTest::newRow("lat 91") << 0 << "91" << false;
    QTest::newRow("lat 100") << 0 << "100" << false;
    // Up to ten decimals are accepted, so eleven are rejected.
    QTest::newRow("lat 1.12345678901") << 0 << "1.12345678901" << false;
    QTest::newRow("lat empty") << 0 << "" << false;
    // Longitude.
    QTest::newRow("lon -179.5") << 1 << "-179.5" << true;
    QTest::newRow("lon 180.0") << 1 << "180.0" << true;
    QTest::newRow("lon 180") << 1 << "180" << false;
    QTest::newRow("lon 181.0") << 1 << "181.0" << false;
    QTest::newRow("lon 99") << 1 << "99" << true;
    // Numbers, addresses, ports.
    QTest::newRow("num -1.5") << 2 << "-1.5" << true;
    // A dot must be followed by digits.
    QTest::newRow("num 1.") << 2 << "1." << false;
    QTest::newRow("ip") << 3 << "192.168.8.151" << true;
    // The IP pattern checks only the shape, four dot-separated digit groups, not each group's
    // range.
    QTest::newRow("ip no range check") << 3 << "999.1.1.1" << true;
    QTest::newRow("ip three groups") << 3 << "1.1.1" << false;
    QTest::newRow("port") << 4 << "123456" << true;
    QTest::newRow("port 7 digits") << 4 << "1234567" << false;
}

void TestShellHelpers::validators()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    // hasMatch finds a match anywhere in the text, so rows such as "lat 100" fail only because the
    // pattern anchors itself.
    const QRegularExpression re(QString::fromLatin1(validatorPattern(index)));
    QVERIFY(re.isValid());
    QCOMPARE(re.match(text).hasMatch(), accepted);
    // The line edits use QRegExp, whose validator needs an exact match.
    QRegExp rx(QString::fromLatin1(validatorPattern(index)));
    QCOMPARE(rx.exactMatch(text), accepted);
}

void TestShellHelpers::solutionMessages()
{
    for (int id : { 42, 218, 971, 1465, 30001, 30002, 30003 })
        QVERIFY2(isSolutionMessage(id), qPrintable(QString::number(id)));
    for (int id : { 0, -1, 1, 2, 507, 1335, 30004 })
        QVERIFY2(!isSolutionMessage(id), qPrintable(QString::number(id)));
    // Index 5 has no pattern and gives an empty string.
    QCOMPARE(QString(validatorPattern(5)), QString());
}

void TestShellHelpers::nameTables()
{
    // Codes 11 and 3 share a name, -1 means disabled, and 12 has no name.
    QCOMPARE(imuTypeName(11), QString("IMU-3"));
    QCOMPARE(imuTypeName(3), QString("IMU-3"));
    QCOMPARE(imuTypeName(-1), QString("DISABLE"));
    QCOMPARE(imuTypeName(12), QString());
    QCOMPARE(boardTypeName(0), QString("UNKNOWN"));
    // Named boards show their code as lower-case hex digits: 0x20A gives "20a".
    QCOMPARE(boardTypeName(0x20A), QString("20a"));
    QCOMPARE(boardTypeName(0x106), QString("106"));
    for (int code : { 0x100, 0x105, 0x201, 0x209, 0x210, 0x212 })
        QCOMPARE(boardTypeName(code).size(), 5);
    QCOMPARE(hardwareModelName(0), QString("UNKNOWN"));
    // Every code above 33, up to the largest unsigned value, reads as "NONE".
    QCOMPARE(hardwareModelName(34), QString("NONE"));
    QCOMPARE(hardwareModelName(0xFFFFFFFFu), QString("NONE"));
    for (unsigned code = 1; code <= 33; ++code) {
        const int length = hardwareModelName(code).size();
        QVERIFY(length >= 2 && length <= 26);
    }
}

void TestShellHelpers::firmwareImages()
{
    // Matching ignores case and is exact, so "web" and "webserver", and "bootrom" and "bootrom2",
    // are different kinds.
    QCOMPARE(firmwareComponentKind("BOOTROM"), 16);
    QCOMPARE(firmwareComponentKind("bootrom2"), 31);
    QCOMPARE(firmwareComponentKind("web"), 27);
    QCOMPARE(firmwareComponentKind("webserver"), 26);

    QMap<int, QByteArray> images;
    // The map is keyed by component kind: 19 for fpga, 20 for pb and 21 for cnf here. A result of
    // 0 needs an image of the given size whose last three bytes equal the check word. Here AA BB
    // 12 34 56 matches size 5 and 0x123456, and any other size or word gives 2.
    QCOMPARE(firmwareImageKind("fpga", 5, 0x123456, images), 2); // board lacks the component
    images.insert(19, QByteArray("\xAA\xBB\x12\x34\x56", 5));
    QCOMPARE(firmwareImageKind("FPGA", 5, 0x123456, images), 0);
    QCOMPARE(firmwareImageKind("fpga", 6, 0x123456, images), 2);
    QCOMPARE(firmwareImageKind("fpga", 5, 0x123457, images), 2);
    images.insert(20, QByteArray("\x12\x34", 2));
    QCOMPARE(firmwareImageKind("pb", 2, 0x1234, images), 2); // shorter than its check word
    images.insert(21, QByteArray("\xFF\xFF\xFF", 3));
    // An all-0xFF check word matches like any other.
    QCOMPARE(firmwareImageKind("cnf", 3, 0xFFFFFF, images), 0);
}

void TestShellHelpers::timestampPrefix()
{
    QByteArray data("payload");
    prependTimestamp(data);
    // The prefix is CR LF, the time in brackets with milliseconds, " ->" and CR LF, followed by
    // the unchanged data.
    const QRegularExpression re(
        "^\\r\\n\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ->\\r\\npayload$");
    QVERIFY2(re.match(QString::fromUtf8(data)).hasMatch(), data.constData());
}

void TestShellHelpers::statistics()
{
    Statistic empty;
    QCOMPARE(empty.count(), 0);
    QCOMPARE(empty.mean(), 0.0);
    QCOMPARE(empty.stdDev(), 0.0);
    QCOMPARE(empty.min(), 1e100);
    QCOMPARE(empty.max(), -1e100);
    // An empty statistic keeps sentinel values, and the peak is max minus min: -1e100 - 1e100 =
    // -2e100.
    QCOMPARE(empty.peak(), -2e100);

    Statistic s;
    s.add(10.25);
    s.add(10.75);
    QCOMPARE(s.mean(), 10.5);
    // This is the population deviation: 10.25 and 10.75 lie 0.25 from the mean of 10.5. The peak
    // is 10.75 - 10.25 = 0.5, and value is the last sample added.
    QCOMPARE(s.stdDev(), 0.25);
    QCOMPARE(s.peak(), 0.5);
    QCOMPARE(s.value(), 10.75);
    QCOMPARE(s.count(), 2);

    Statistic negative;
    negative.add(-3);
    negative.add(-5);
    QCOMPARE(negative.max(), -3.0);
    QCOMPARE(negative.min(), -5.0);
    QCOMPARE(negative.mean(), -4.0);

    // A large common part keeps full precision thanks to the offset.
    Statistic big;
    for (double x : { 1e9 + 0.1, 1e9 + 0.2, 1e9 + 0.3 }) big.add(x);
    // The population deviation of 0.1, 0.2 and 0.3 is sqrt(0.02 / 3), about 0.0816.
    QVERIFY(qAbs(big.stdDev() - 0.0816496580927726) < 1e-6);
}

void TestShellHelpers::statisticsReset()
{
    Statistic s;
    s.add(100.5);
    s.reset();
    // reset clears the count and the range but keeps the last value.
    QCOMPARE(s.count(), 0);
    QCOMPARE(s.value(), 100.5);
    QCOMPARE(s.min(), 1e100);
    s.add(7.25); // new offset 7
    QCOMPARE(s.mean(), 7.25);
    QCOMPARE(s.stdDev(), 0.0);
    Statistic copy = s; // records embed it by value
    copy.add(7.75);
    QCOMPARE(copy.count(), 2);
    // The copy counts apart from the original.
    QCOMPARE(s.count(), 1);
}

void TestShellHelpers::vocabulary()
{
    QCOMPARE(kBaudRates.size(), 8);
    // The baud rates run from fastest to slowest.
    QCOMPARE(kBaudRates.first(), QString("921600"));
    QCOMPARE(kBaudRates.last(), QString("9600"));
    QCOMPARE(kConnectionTypes.value(4), QString("UDP Server"));
    QCOMPARE(kConnectionTypes.value(0), QString("Uart"));
    QCOMPARE(kPlotTypes[12], QString());
    QCOMPARE(kPlotTypes[11], QString("MP-Skyplot"));
}

void TestShellHelpers::languageSettings()
{
    QTemporaryDir dir;
    const QString ini = dir.path() + "/marlite.ini";
    // loadLanguage also records the ini path: iniFilePath returns it, and saveLanguage writes
    // there. A missing key means English.
    loadLanguage(ini);
    QCOMPARE(languageId(), 1); // absent: English
    QCOMPARE(iniFilePath(), ini);
    saveLanguage(0);
    QCOMPARE(languageId(), 0);
    {
        QSettings settings(ini, QSettings::IniFormat);
        QCOMPARE(settings.value("MAIN/LANGUAGE").toInt(), 0);
    }
    saveLanguage(7); // anything but 1 is Chinese
    QCOMPARE(languageId(), 0);
    saveLanguage(1);
    loadLanguage(ini);
    QCOMPARE(languageId(), 1);
    {
        QSettings settings(ini, QSettings::IniFormat);
        // A value that is not a number reads as 0, which means Chinese.
        settings.setValue("MAIN/LANGUAGE", "abc");
    }
    loadLanguage(ini);
    QCOMPARE(languageId(), 0);
}

// Language 1 is English and 0 is Chinese. Any other language, an unknown code or an empty code
// gives an empty string.
void TestShellHelpers::errorCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("item");
    QTest::newRow("E012 en") << "E012" << 1 << "No ANT1 Lever Arm";
    QTest::newRow("E012 zh") << "E012" << 0 << QString::fromUtf8("未输入杆臂1");
    QTest::newRow("E014 en keeps its blank") << "E014" << 1 << "No User Lever Arm ";
    QTest::newRow("E036 zh") << "E036" << 0 << QString::fromUtf8("基站坐标异常");
    QTest::newRow("E010 en spelled Severe") << "E010" << 1 << "Severe blockage";
    QTest::newRow("E037 unknown") << "E037" << 1 << QString();
    QTest::newRow("empty code") << "" << 0 << QString();
    QTest::newRow("language 2") << "E001" << 2 << QString();
    QTest::newRow("language -1") << "E001" << -1 << QString();
}

void TestShellHelpers::errorCodes()
{
    // Each row builds the table again, which the next slot shows to be harmless.
    buildErrorCodeTable();
    QFETCH(QString, code);
    QFETCH(int, language);
    QFETCH(QString, item);
    QCOMPARE(errorCodeText(code, language), item);
}

void TestShellHelpers::errorCodeTableComplete()
{
    buildErrorCodeTable();
    buildErrorCodeTable(); // a second build changes nothing
    for (int language = 0; language < 2; ++language) {
        // Each language holds the 36 codes E001 to E036, with three texts per code.
        QCOMPARE(errorCodeTables[language].size(), 36);
        QCOMPARE(errorCodeTables[language].firstKey(), QString("E001"));
        QCOMPARE(errorCodeTables[language].lastKey(), QString("E036"));
        for (const QStringList &texts : errorCodeTables[language]) QCOMPARE(texts.size(), 3);
    }
    // English E035 has empty second and third texts, while every Chinese text is filled in.
    QCOMPARE(errorCodeTables[1].value("E035"), (QStringList{ "INS reset", "", "" }));
    for (const QStringList &texts : errorCodeTables[0])
        QVERIFY(!texts[0].isEmpty() && !texts[1].isEmpty() && !texts[2].isEmpty());
    // The English texts as the user reads them: none of the slips that
    // were in them ("o RTCM1230", "Sever", capitals inside a sentence,
    // doubled blanks).
    QCOMPARE(errorCodeTables[1].value("E003").value(2),
             QString("Configure the base station to output RTCM1033 or RTCM1230"));
    // The last alternative needs non-blanks on both sides of two blanks, so the trailing blank of
    // E014 passes.
    const QRegularExpression slip(" o RTCM|\\bSever\\b| In attitude| Is the|\\S  \\S");
    for (auto it = errorCodeTables[1].constBegin(); it != errorCodeTables[1].constEnd(); ++it)
        for (const QString &text : it.value())
            QVERIFY2(!text.contains(slip), qPrintable(it.key() + ": " + text));
}

QTEST_GUILESS_MAIN(TestShellHelpers)
#include "test_shell_helpers.moc"
