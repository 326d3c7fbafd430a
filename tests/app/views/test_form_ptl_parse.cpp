/*
 * Protocol fields page: the "#BESTPOSA" table and the "#INSPVA" and
 * "#INSPVAX" tabs, filled from records the text-log decoder made of real
 * lines (BESTPOS.GPS, and the INSPVAX frames of bestpos.gps rendered as
 * "#INSPVAXA" lines by the OEM-style decoder), and the main window's feed.
 */
#include "ScratchApp.h"
#include "ViewFrames.h"

#include "shell/AppContext.h"
#include "shell/MainWindow.h"
#include "views/FormPtlParse.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <cstring>
#include <memory>

#include "SolutionLine.h"

namespace
{

using Record = std::unique_ptr<sol_t>;

using viewtest::decodeLine;

QByteArray readData(const char *name)
{
    // MARLITE_TEST_DATA is pasted in front of the name as a string literal. A missing or
    // unreadable file yields an empty array, and the checks that follow then fail.
    QFile f(QString(MARLITE_TEST_DATA "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies 8 bytes in host byte order. They start 28 bytes into the frame, past the header, plus the
// body offset. memcpy avoids an unaligned double read.
double r8(const QByteArray &frame, int bodyOffset)
{
    double v;
    std::memcpy(&v, frame.constData() + 28 + bodyOffset, 8);
    return v;
}

float r4(const QByteArray &frame, int bodyOffset)
{
    float v;
    std::memcpy(&v, frame.constData() + 28 + bodyOffset, 4);
    return v;
}

QString text(FormPtlParse &page, const char *label)
{
    return page.findChild<QLabel *>(label)->text();
}

// Collects column 1, the value column, of every table row in order. Column 0 holds the field names
// that layout() checks.
QStringList tableTexts(FormPtlParse &page)
{
    QStringList texts;
    for (int row = 0; row < page.table()->rowCount(); ++row)
        texts << page.table()->item(row, 1)->text();
    return texts;
}

} // namespace

class TestFormPtlParse : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void bestposTableFromARealLine();
    void tableEdgeCases();
    void inspvaxTabFromRenderedFrames();
    void inspvaTab();
    void fedFromTheSelectedConnectionWhileVisible();
};

void TestFormPtlParse::layout()
{
    FormPtlParse page;
    QCOMPARE(page.windowTitle(), QString("Protocol Parse"));
    QCOMPARE(page.tabs()->count(), 3);
    QCOMPARE(page.tabs()->tabText(0), QString("#INSPVAX"));
    QCOMPARE(page.tabs()->tabText(2), QString("#BESTPOSA"));
    // The #BESTPOSA tab, index 2 of the 3 tabs, is the one shown first.
    QCOMPARE(page.tabs()->currentIndex(), 2);
    QStringList fields;
    for (int row = 0; row < page.table()->rowCount(); ++row)
        fields << page.table()->item(row, 0)->text();
    QCOMPARE(fields,
             (QStringList{ "gpst", "pos type", "lat", "lon", "hgt", QString::fromUtf8("lat σ"),
                           QString::fromUtf8("lon σ"), QString::fromUtf8("hgt σ"), "diff_age",
                           "sol_age", "#solnSVs" }));
    QCOMPARE(text(page, "label_25"), QString("week:0,sow:000s"));
    QCOMPARE(text(page, "label_82"), QString::fromUtf8("0.000000°"));
}

void TestFormPtlParse::bestposTableFromARealLine()
{
    const QByteArray lines = readData("BESTPOS.GPS");
    int id = 0;
    // Takes the first line including its newline. The decoder reports the message id through id.
    Record sol = decodeLine(lines.left(lines.indexOf('\n') + 1), &id);
    QCOMPARE(id, 42);
    FormPtlParse page;
    page.onOEMPtl(*sol, 42);
    const QStringList texts = tableTexts(page);
    QCOMPARE(texts.mid(0, 4),
             (QStringList{ "week 1984 sow 450849.500", "SINGLE", QString::fromUtf8("51.11637049°"),
                           QString::fromUtf8("-114.03827102°") }));
    // Ellipsoidal height: 1059.7447 m above the geoid, undulation -16.9 m.
    QVERIFY(texts[4].endsWith("m"));
    // chopped(1) drops the trailing "m". The expected value is 1059.7447 + (-16.9) = 1042.8447,
    // compared within 1e-6 because it passes through text.
    QVERIFY(qAbs(texts[4].chopped(1).toDouble() - 1042.8447) < 1e-6);
    QCOMPARE(texts.mid(5), (QStringList{ "1.874", "1.564", "2.876", "0.0", "0.0000", "18" }));
}

void TestFormPtlParse::tableEdgeCases()
{
    Record sol(new sol_t());
    sol->time = gpsweektoetime(2300, 0.5);
    sol->pos_var[0] = 0.012f;
    sol->pos_var[1] = 0.015f;
    sol->pos_var[2] = 0.034f;
    sol->status = 3; // not a position type
    // bestposTexts is static, so the rows can be checked without a page. A status that is not a
    // position type leaves the pos type text empty.
    const QStringList texts = FormPtlParse::bestposTexts(*sol);
    QCOMPARE(texts[0], QString("week 2300 sow 0.500"));
    QCOMPARE(texts[1], QString());
    QCOMPARE(texts.mid(5, 3), (QStringList{ "0.012", "0.015", "0.034" }));

    FormPtlParse page;
    page.onOEMPtl(*sol, 42);
    const QStringList before = tableTexts(page);
    sol->status = 50;
    // Only ids the page shows update the table. Both 218 and 0 must leave every row exactly as id
    // 42 filled it, even though status changed to 50.
    page.onOEMPtl(*sol, 218); // GGA: not shown here
    page.onOEMPtl(*sol, 0);
    QCOMPARE(tableTexts(page), before);
    // No time at all: week 0, sow 0.
    QCOMPARE(FormPtlParse::bestposTexts(sol_t())[0], QString("week 0 sow 0.000"));
}

void TestFormPtlParse::inspvaxTabFromRenderedFrames()
{
    const QByteArray capture = readData("bestpos.gps");
    QByteArray frame;
    auto u2 = [&capture](int at) {
        return static_cast<uchar>(capture[at]) | static_cast<uchar>(capture[at + 1]) << 8;
    };
    // Scans for each sync pattern AA 44 12 and stops at the first frame whose 16-bit message id at
    // offset 4 is 1465. The frame is the 28-byte header, the body length read at offset 8, and 4
    // trailing bytes. Example: a body length of 120 gives a frame of 152 bytes.
    for (int i = capture.indexOf("\xAA\x44\x12"); i >= 0 && frame.isEmpty();
         i = capture.indexOf("\xAA\x44\x12", i + 1)) {
        if (u2(i + 4) == 1465) frame = capture.mid(i, 28 + u2(i + 8) + 4);
    }
    QVERIFY(!frame.isEmpty());

    // The OEM-style decoder renders the frame as the board's "#INSPVAXA".
    std::unique_ptr<rawdecoder_t> raw(new rawdecoder_t());
    QVERIFY(init_raw(raw.get(), -1));
    raw->format = RAWFMT_OEMASC;
    int result = 0;
    // input_oem4 is fed byte by byte, and only the result after the last byte is kept. It must be
    // 1465, the id of the completed message.
    for (char c : frame) result = input_oem4(raw.get(), static_cast<uint8>(c));
    QCOMPARE(result, 1465);
    // The rendered line is copied out of raw->frame, read up to its first NUL, before free_raw
    // runs.
    const QByteArray line(reinterpret_cast<const char *>(raw->frame));
    free_raw(raw.get());
    QVERIFY2(line.startsWith("#INSPVAXA,"), line.constData());

    int id = 0;
    Record sol = decodeLine(line, &id);
    QCOMPARE(id, 1465);
    FormPtlParse page;
    page.onOEMPtl(*sol, 1465);

    // The week is the little-endian 16-bit value at header bytes 14 and 15. Only the "week N,"
    // prefix of the label is compared.
    int week = static_cast<uchar>(frame[14]) | static_cast<uchar>(frame[15]) << 8;
    QCOMPARE(text(page, "label_78").left(QString("week %1,").arg(week).size()),
             QString("week %1,").arg(week));
    QCOMPARE(text(page, "label_79"), QString::fromLatin1(postypename(sol->status)));
    // Values pass through the rendered text: its decimals first.
    auto sent = [](double v, int decimals) { return QString::number(v, 'f', decimals).toDouble(); };
    // Builds "value unit  std:sd", with two spaces before std. The deviation is rounded to 4
    // decimals, narrowed to float as the record stores it, and printed with 3.
    auto withStd = [&sent](const char *unit, double v, int decimals, float sd) {
        return QString::fromUtf8("%1%2  std:%3")
            .arg(v, 0, 'f', decimals)
            .arg(QString::fromUtf8(unit))
            .arg(double(float(sent(sd, 4))), 0, 'f', 3);
    };
    QCOMPARE(text(page, "label_82"), withStd("°", sent(r8(frame, 8), 11), 8, r4(frame, 84)));
    QCOMPARE(text(page, "label_86"), withStd("°", sent(r8(frame, 16), 11), 8, r4(frame, 88)));
    // The label's height is the sum of two fields, the double at body offset 24 and the float at
    // 32, each rounded to 4 decimals. The tolerance of 0.0015 covers the label printing only 3
    // decimals.
    const double height = sent(r8(frame, 24), 4) + sent(r4(frame, 32), 4);
    QVERIFY(qAbs(text(page, "label_83").section("m", 0, 0).toDouble() - height) < 0.0015);
    // mid(6) drops the six characters "0.000m" of the dummy value. This leaves only "  std:" and
    // the deviation from offset 92 to match the label's tail.
    QVERIFY(text(page, "label_83").endsWith(withStd("m", 0, 3, r4(frame, 92)).mid(6)));
    // East, north and up, each beside its own deviation.
    QCOMPARE(text(page, "label_89"), withStd("m/s", sent(r8(frame, 44), 4), 3, r4(frame, 100)));
    QCOMPARE(text(page, "label_91"), withStd("m/s", sent(r8(frame, 36), 4), 3, r4(frame, 96)));
    QCOMPARE(text(page, "label_88"), withStd("m/s", sent(r8(frame, 52), 4), 3, r4(frame, 104)));
    QCOMPARE(text(page, "label_98"), withStd("°", sent(r8(frame, 60), 9), 3, r4(frame, 108)));
    QCOMPARE(text(page, "label_97"), withStd("°", sent(r8(frame, 68), 9), 3, r4(frame, 112)));
    QCOMPARE(text(page, "label_95"), withStd("°", sent(r8(frame, 76), 9), 3, r4(frame, 116)));
}

void TestFormPtlParse::inspvaTab()
{
    const QByteArray line = viewframes::asciiLog(
        "INSPVAA,COM1,0,73.5,FINESTEERING,2300,100000.500,02040008,b1f6,16248;"
        "2300,100000.500,31.50000000000,121.25000000000,12.5000,1.1000,2.2000,-0.3000,"
        "0.100000000,-0.200000000,271.250000000,INS_SOLUTION_GOOD");
    int id = 0;
    Record sol = decodeLine(line, &id);
    // The decoder reports the INSPVA line as id 507, and that same id is passed to the page.
    QCOMPARE(id, 507);
    FormPtlParse page;
    page.onOEMPtl(*sol, 507);
    // The INSPVA tab writes "week W, sow S" with a space after the comma, unlike the
    // "week:0,sow:000s" placeholder checked in layout().
    QCOMPARE(text(page, "label_25"), QString("week 2300, sow 100000.500"));
    QCOMPARE(text(page, "label_9"), QString("INS_SOLUTION_GOOD"));
    QCOMPARE(text(page, "label_4"), QString::fromUtf8("31.50000000°"));
    QCOMPARE(text(page, "label_8"), QString("12.500m"));
    // Stored as east, north, up: the log sends north 1.1, east 2.2, up -0.3.
    QCOMPARE(text(page, "label_14"), QString("2.200m/s"));
    QCOMPARE(text(page, "label_15"), QString("1.100m/s"));
    QCOMPARE(text(page, "label_16"), QString("-0.300m/s"));
    QCOMPARE(text(page, "label_23"), QString::fromUtf8("271.250°"));
    // The table is left as it was.
    QCOMPARE(page.table()->item(0, 1)->text(), QString());
}

void TestFormPtlParse::fedFromTheSelectedConnectionWhileVisible()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    // AppContext is a shared instance, so the selection of connection 2 is reset to -1 at the end
    // of the test.
    AppContext::instance()->selectedConn = 2;
    FormPtlParse *page = window.formPtlParse();
    QVERIFY(page && page->isHidden()); // built hidden; no action shows it
    const QByteArray lines = readData("BESTPOS.GPS");
    int id = 0;
    // The same BESTPOS record as above, whose pos type row reads SINGLE once fed.
    Record sol = decodeLine(lines.left(lines.indexOf('\n') + 1), &id);

    window.onSolSta(2, 42, *sol); // hidden: not fed
    // Row 1 is the pos type row. It stays empty while the page is hidden.
    QCOMPARE(page->table()->item(1, 1)->text(), QString());
    page->show();
    QVERIFY(page->isVisible());
    // The page is now visible, but connection 3 is not the selected one, so the row must still be
    // empty.
    window.onSolSta(3, 42, *sol); // another connection
    QCOMPARE(page->table()->item(1, 1)->text(), QString());
    window.onSolSta(2, 42, *sol);
    // Only a visible page fed from the selected connection shows the record.
    QCOMPARE(page->table()->item(1, 1)->text(), QString("SINGLE"));
    page->close();
    window.close();
    AppContext::instance()->selectedConn = -1;
}

QTEST_MAIN(TestFormPtlParse)
#include "test_form_ptl_parse.moc"
