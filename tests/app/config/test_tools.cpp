/*
 * The tools: the check value of every NMEA sentence and ASCII log of the
 * real captures (gnss_lib_py, pyubx2, novatel_edie) against the value it
 * carries, the edges of both check buttons, GPS and BeiDou week times to
 * UTC across the published leap seconds (IERS Bulletin C), and the week and
 * second texts that are refused rather than turned into a made-up date.
 */
#include "TestFiles.h"

#include "config/FormTools.h"
#include "config/ToolsCalc.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

#include "vazovo/vazovo.h"

namespace
{

struct Carried {
    QString text;  /* what the user pastes: from "$" or "#" up to the "*" */
    quint32 value; /* the check value behind the "*" */
    bool crc;      /* an ASCII log's CRC-32, else an NMEA XOR */
};

/* Every sentence and ASCII log in the bytes, as the board wrote them. */
QList<Carried> carriedValues(const QByteArray &bytes)
{
    QList<Carried> out;
    // Matches a "$", a name of at least three capitals or digits starting with a letter, then a
    // body free of "$", "*" and line ends, up to "*" and two hex digits. A broken or binary
    // fragment therefore cannot swallow the next sentence, because matching restarts at its "$".
    static const QRegularExpression nmea("\\$[A-Z][A-Z0-9]{2,}[^$*\\r\\n]*\\*([0-9A-Fa-f]{2})");
    // Binary logs between the lines hold zero bytes: take every byte.
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    for (auto it = nmea.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString all = m.captured(0);
        // The stored text keeps the leading "$" but drops the "*" and digits, which is the form
        // the XOR tool takes, since it skips the first byte itself.
        out.append({ all.left(all.indexOf('*')), m.captured(1).toUInt(nullptr, 16), false });
    }
    // An ASCII log runs from its "#" to the last "*" of its line.
    for (const QString &raw : text.split('\n')) {
        // Lines of CRLF captures lose their "\r" so that the eight-digit length test below counts
        // only the hex digits.
        const QString line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        // The header pattern wants a "#", a name, the ASCII "A" suffix and a comma. For a log that
        // carries another log, this finds the outer one first.
        const int hash = line.indexOf(QRegularExpression("#[A-Z0-9_]+A,"));
        const int star = line.lastIndexOf('*');
        // Skips lines with no header, lines whose last "*" comes before the header, and lines
        // where the "*" is not followed by exactly eight characters. The "*" plus eight digits
        // makes the required difference of nine.
        if (hash < 0 || star < hash || line.size() - star != 9) continue;
        // The text runs from "#" up to but not including the last "*", so an embedded log stays
        // inside the outer log's text.
        out.append({ line.mid(hash, star - hash), line.mid(star + 1).toUInt(nullptr, 16), true });
    }
    return out;
}

// Parses the tool's hex text back to a number, so the comparison ignores letter case and missing
// leading zeros.
quint32 computed(const Carried &c)
{
    return (c.crc ? ToolsCalc::crc32Text(c.text) : ToolsCalc::checksumText(c.text))
        .toUInt(nullptr, 16);
}

} // namespace

class TestTools : public QObject
{
    Q_OBJECT
private slots:
    void realLinesCarryTheirCheckValues_data();
    void realLinesCarryTheirCheckValues();
    void wrongCheckValuesAreTold();
    void embeddedLogCarriesItsOwnValue();
    void checkButtonEdges();
    void weekTimes_data();
    void weekTimes();
    void refusedWeekTimes_data();
    void refusedWeekTimes();
};

// Each row names a capture and the exact number of NMEA sentences and ASCII logs it must yield.
void TestTools::realLinesCarryTheirCheckValues_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("nmea");
    QTest::addColumn<int>("ascii");
    QTest::newRow("gnss_lib_py correct") << "nmea_w_correct_checksum.nmea" << 4 << 0;
    QTest::newRow("gnss_lib_py pixel6") << "pixel6.nmea" << 96 << 0;
    QTest::newRow("pyubx2 NMEA") << "pygpsdata-NMEA.log" << 21 << 0;
    QTest::newRow("pyubx2 mixed, bad UBX check") << "pygpsdata-MIXED3BADCK.log" << 3 << 0;
    // This file yields 1000 ASCII logs and no NMEA sentences.
    QTest::newRow("novatel_edie BESTPOS") << "BESTPOS.GPS" << 0 << 1000;
    QTest::newRow("novatel_edie BESTUTM") << "BESTUTMBIN.GPS" << 0 << 2;
    // The one mixed file holds both kinds: 8 sentences and 27 logs, one of which embeds another
    // log.
    QTest::newRow("pyubx2 mixed and novatel_edie logs") << "check-value-lines.txt" << 8 << 27;
}

void TestTools::realLinesCarryTheirCheckValues()
{
    QFETCH(QString, file);
    QFETCH(int, nmea);
    QFETCH(int, ascii);
    // Files are read from the MARLITE_TEST_DATA directory; an empty read fails at once rather than
    // passing with nothing checked.
    const QByteArray bytes = readFile(QString(MARLITE_TEST_DATA) + "/" + file);
    QVERIFY(!bytes.isEmpty());
    int nmeaSeen = 0, asciiSeen = 0;
    for (const Carried &c : carriedValues(bytes)) {
        (c.crc ? asciiSeen : nmeaSeen)++;
        // On a mismatch the message shows the file, the first 60 characters of the text and the
        // carried value in hex.
        QVERIFY2(computed(c) == c.value,
                 qPrintable(
                     QString("%1: %2 carries %3").arg(file, c.text.left(60)).arg(c.value, 0, 16)));
    }
    // The counts matter as much as the values. A pattern that found no lines would verify nothing,
    // and one that found too many would check fragments.
    QCOMPARE(nmeaSeen, nmea);
    QCOMPARE(asciiSeen, ascii);
}

void TestTools::wrongCheckValuesAreTold()
{
    // The same sentences as the correct file; two of them carry a wrong value.
    const QList<Carried> good =
        carriedValues(readFile(QString(MARLITE_TEST_DATA) + "/nmea_w_correct_checksum.nmea"));
    const QList<Carried> bad =
        carriedValues(readFile(QString(MARLITE_TEST_DATA) + "/nmea_w_wrong_checksum.nmea"));
    // Both files must split into the same number of entries in the same order, so that entries can
    // be compared by index.
    QCOMPARE(bad.size(), good.size());
    int wrong = 0;
    for (int i = 0; i < bad.size(); ++i) {
        QCOMPARE(bad[i].text, good[i].text);
        // The check value computed over the bad file's text must equal the value the good file
        // carries, which proves that only the carried digits differ.
        QCOMPARE(computed(bad[i]), good[i].value);
        if (computed(bad[i]) != bad[i].value) ++wrong;
    }
    // Exactly two mismatches are expected; more would mean the computation disagrees with correct
    // lines too.
    QCOMPARE(wrong, 2);
}

void TestTools::embeddedLogCarriesItsOwnValue()
{
    // #RXCONFIGA carries a whole #INTERFACEMODEA log; the embedded log's
    // CRC is written inverted (ca0f5c51 = ~35f0a3ae), so that the outer log
    // is not taken for the inner one.
    const QByteArray bytes = readFile(QString(MARLITE_TEST_DATA) + "/check-value-lines.txt");
    // The inner log sits inside an outer line, so its header cannot be at offset 0.
    const int at = bytes.indexOf("#INTERFACEMODEA");
    QVERIFY(at > 0);
    // Searching from the inner header finds the inner log's own "*", not the outer log's last one.
    const int star = bytes.indexOf('*', at);
    const QString inner = QString::fromLatin1(bytes.mid(at, star - at));
    // The complement of the written digits must equal the CRC computed over the inner text.
    QCOMPARE(ToolsCalc::crc32Text(inner).toUInt(nullptr, 16), ~0xCA0F5C51u);
}

void TestTools::checkButtonEdges()
{
    FormTools form;
    QPlainTextEdit *input = child<QPlainTextEdit>(&form, "plainTextEdit");
    QLineEdit *result = child<QLineEdit>(&form, "lineEdit_crc");
    QPushButton *xorButton = child<QPushButton>(&form, "pushButton");
    QPushButton *crcButton = child<QPushButton>(&form, "pushButton_2");
    // The lambda fills the input, clicks a button and reads the result field. It relies on the
    // click updating the field before click() returns.
    auto run = [&](const QString &text, QPushButton *button) {
        input->setPlainText(text);
        button->click();
        return result->text();
    };
    // The first byte is skipped: "GPGGA,1" is XORed.
    unsigned char x = 0;
    // The expected XOR is computed here independently of the tool: each byte after the "$".
    for (char c : QByteArray("GPGGA,1")) x ^= static_cast<unsigned char>(c);
    // The result is upper-case hex without zero padding.
    QCOMPARE(run("$GPGGA,1", xorButton), QString::number(x, 16).toUpper());
    // A lone "$" and empty input both XOR nothing and show "0", as does the CRC button on the same
    // inputs.
    QCOMPARE(run("$", xorButton), QString("0"));
    QCOMPARE(run("", xorButton), QString("0"));
    QCOMPARE(run("$", crcButton), QString("0"));
    QCOMPARE(run("", crcButton), QString("0"));
    // Only the first line counts.
    QCOMPARE(run("$GPGGA,1\n$GPRMC,2", xorButton), QString::number(x, 16).toUpper());
    // Bytes above 0x7F take part as unsigned bytes of the line's UTF-8 text.
    const QByteArray utf8 = QString("$é").toUtf8(); // C3 A9
    // "é" is the two UTF-8 bytes C3 and A9, so the XOR is 0x6A and the expected text is "6A".
    QCOMPARE(run("$é", xorButton), QString::number(0xC3 ^ 0xA9, 16).toUpper());
    // This confirms the line is three bytes: "$" plus the two bytes of "é".
    QCOMPARE(utf8.size(), 3);
    // Fewer than eight digits when the value is small; no length limit.
    QString longLine = "#" + QString(5000, 'A');
    // The CRC covers the bytes after "#", here 5000 of them, compared against the library's
    // rtk_crc32 over the same bytes.
    const QByteArray body = longLine.toUtf8().mid(1);
    const uint32 crc = rtk_crc32(reinterpret_cast<const uint8 *>(body.constData()), body.size());
    QCOMPARE(run(longLine, crcButton), QString::number(crc, 16).toUpper());
    // The text helper strips the "#" the same way: "#\x01" gives the CRC of the single byte 0x01.
    QCOMPARE(ToolsCalc::crc32Text("#\x01"),
             QString::number(rtk_crc32((const uint8 *)"\x01", 1), 16).toUpper());
}

void TestTools::weekTimes_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("week");
    QTest::addColumn<QString>("sow");
    QTest::addColumn<QString>("expected");
    QTest::newRow("GPS epoch") << "GPS Time"
                               << "0"
                               << "0"
                               << "UTC 1980-1-6 0:0:0";
    QTest::newRow("BeiDou epoch") << "BDS Time"
                                  << "0"
                                  << "0"
                                  << "UTC 2006-1-1 0:0:0";
    QTest::newRow("BESTPOSA of novatel_edie") << "GPS Time"
                                              << "2166"
                                              << "327153"
                                              << "UTC 2021-7-14 18:52:15";
    QTest::newRow("BESTPOSA of 2022") << "GPS Time"
                                      << "2211"
                                      << "407360.000"
                                      << "UTC 2022-5-26 17:9:2";
    // Week 1930 starts on 2017-1-1 GPS time. Subtracting the 17 s offset from sow 16 gives one
    // second before midnight of the day before.
    QTest::newRow("last second of 2016 (17 s)") << "GPS Time"
                                                << "1930"
                                                << "16"
                                                << "UTC 2016-12-31 23:59:59";
    // From 2017 the offset is 18 s, so sow 18 lands exactly on 2017-1-1 0:0:0.
    QTest::newRow("first second of 2017 (18 s)") << "GPS Time"
                                                 << "1930"
                                                 << "18"
                                                 << "UTC 2017-1-1 0:0:0";
    QTest::newRow("before the 2015 leap second (16 s)") << "GPS Time"
                                                        << "1851"
                                                        << "259215"
                                                        << "UTC 2015-6-30 23:59:59";
    QTest::newRow("after the 2015 leap second (17 s)") << "GPS Time"
                                                       << "1851"
                                                       << "259217"
                                                       << "UTC 2015-7-1 0:0:0";
    QTest::newRow("BeiDou 2023") << "BDS Time"
                                 << "887"
                                 << "500000"
                                 << "UTC 2023-1-6 18:53:16";
    // The expected text lies 4 s behind the BeiDou time of 23:59:59, which is the BeiDou offset
    // the conversion applies.
    QTest::newRow("BeiDou last second of a day") << "BDS Time"
                                                 << "1000"
                                                 << "86399"
                                                 << "UTC 2025-3-2 23:59:55";
    // 77.7 − 18 = 59.7 s, which rounds to 60 and carries into the minute, giving 0:1:0.
    QTest::newRow("59.7 s rounds into the next minute") << "GPS Time"
                                                        << "1930"
                                                        << "77.7"
                                                        << "UTC 2017-1-1 0:1:0";
    QTest::newRow("0.4 s rounds down") << "GPS Time"
                                       << "1930"
                                       << "18.4"
                                       << "UTC 2017-1-1 0:0:0";
    // Week 6260 is the last one accepted; the refusals below reject 6261.
    QTest::newRow("last week before 2100") << "GPS Time"
                                           << "6260"
                                           << "0"
                                           << "UTC 2099-12-26 23:59:42";
}

void TestTools::weekTimes()
{
    QFETCH(QString, system);
    QFETCH(QString, week);
    QFETCH(QString, sow);
    QFETCH(QString, expected);
    FormTools form;
    // The system is chosen by its visible text, so the strings must match the combo box items
    // exactly.
    child<QComboBox>(&form, "comboBox_week")->setCurrentText(system);
    child<QLineEdit>(&form, "lineEdit_week")->setText(week);
    child<QLineEdit>(&form, "lineEdit_sow")->setText(sow);
    child<QPushButton>(&form, "pushButton_convert")->click();
    QCOMPARE(child<QTextBrowser>(&form, "textBrowser")->toPlainText(), expected);
}

void TestTools::refusedWeekTimes_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("week");
    QTest::addColumn<QString>("sow");
    // A refusal naming the week must focus and select the week field; any other refusal must do so
    // for the seconds field.
    QTest::addColumn<QString>("field"); /* the field the refusal names and focuses */
    QTest::newRow("BeiDou week of letters") << "BDS Time" << "abc" << "100000" << "week";
    QTest::newRow("GPS week of letters") << "GPS Time" << "abc" << "100000" << "week";
    QTest::newRow("empty week") << "GPS Time" << "" << "0" << "week";
    QTest::newRow("blank week") << "BDS Time" << "  " << "0" << "week";
    QTest::newRow("negative week") << "GPS Time" << "-5" << "0" << "week";
    QTest::newRow("fractional week") << "GPS Time" << "2300.5" << "0" << "week";
    // 99999999999 is larger than a 32-bit int can hold.
    QTest::newRow("week beyond int") << "GPS Time" << "99999999999" << "0" << "week";
    QTest::newRow("week after 2099") << "GPS Time" << "6261" << "0" << "week";
    QTest::newRow("BeiDou week after 2099") << "BDS Time" << "5000" << "0" << "week";
    QTest::newRow("empty seconds") << "GPS Time" << "2300" << "" << "sow";
    QTest::newRow("seconds of letters") << "BDS Time" << "900" << "x" << "sow";
    QTest::newRow("negative seconds") << "GPS Time" << "2300" << "-1" << "sow";
    // 604800 is 7 × 86400, one second past the last second of a week, so the seconds must stay
    // below it.
    QTest::newRow("a whole week of seconds") << "GPS Time" << "2300" << "604800" << "sow";
    QTest::newRow("seconds beyond the library's bound") << "BDS Time" << "900" << "2e9" << "sow";
    QTest::newRow("seconds nan") << "GPS Time" << "2300" << "nan" << "sow";
    QTest::newRow("seconds inf") << "GPS Time" << "2300" << "inf" << "sow";
}

void TestTools::refusedWeekTimes()
{
    QFETCH(QString, system);
    QFETCH(QString, week);
    QFETCH(QString, sow);
    QFETCH(QString, field);
    FormTools form;
    // The window is shown and made active because hasFocus only reports true for a widget in the
    // active window.
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    child<QTabWidget>(&form, "tabWidget")->setCurrentIndex(1);
    QLineEdit *weekEdit = child<QLineEdit>(&form, "lineEdit_week");
    QLineEdit *sowEdit = child<QLineEdit>(&form, "lineEdit_sow");
    QTextBrowser *result = child<QTextBrowser>(&form, "textBrowser");
    // A good conversion first: the refusal must not leave it standing.
    weekEdit->setText("2211");
    sowEdit->setText("407360");
    child<QPushButton>(&form, "pushButton_convert")->click();
    QVERIFY(result->toPlainText().startsWith("UTC 2022-5-26"));
    child<QComboBox>(&form, "comboBox_week")->setCurrentText(system);
    weekEdit->setText(week);
    sowEdit->setText(sow);
    child<QPushButton>(&form, "pushButton_convert")->click();
    const QString text = result->toPlainText();
    QVERIFY2(!text.contains("UTC"), qPrintable(text));
    // Two refusal texts are accepted: one that names the field and one that starts with "week "
    // for a week out of range.
    QVERIFY2(text.startsWith("Not converted: the " +
                             QString(field == "week" ? "week" : "seconds of week (sow)")) ||
                 text.startsWith("Not converted: week "),
             qPrintable(text));
    QLineEdit *named = field == "week" ? weekEdit : sowEdit;
    // QTRY polls, because the focus change can arrive through the event loop after the click.
    QTRY_VERIFY(named->hasFocus());
    // The whole text of the named field must be selected, so that typing replaces it.
    QCOMPARE(named->selectedText(), named->text());
}

QTEST_MAIN(TestTools)
#include "test_tools.moc"
