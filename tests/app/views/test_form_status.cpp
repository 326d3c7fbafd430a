/*
 * Status page: the self-check rules of "#ZKCHECKA" and "#INSSELFCHECKA"
 * (the cascade of the INS self-check, previous-record rules, suppression),
 * the lamps' messages, blinking and ageing, the double click, and the
 * solution-state row with its colours and fall-back. Check logs also arrive
 * as text lines through the text-log decoder and the main window.
 */
#include "ScratchApp.h"
#include "ViewFrames.h"

#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/DialogShowMsg.h"
#include "shell/ErrorCodeTables.h"
#include "shell/ICall.h"
#include "shell/MainWindow.h"
#include "views/FormStatus.h"
#include "views/SelfCheck.h"

#include <QLabel>
#include <QtTest>
#include <cstring>
#include <memory>

#include "SolutionLine.h"

namespace
{

using Record = std::unique_ptr<sol_t>;

/* A check record from "k=v;k=v" (texts not named are empty). */
Record record(const QString &pairs)
{
    // The record is built with new sol_t(), and the cases rely on texts that are not named reading
    // as empty strings.
    Record r(new sol_t());
    // Empty pieces are skipped, so an empty string gives a record with no texts and a trailing ';'
    // adds nothing.
    for (const QString &item : pairs.split(';', Qt::SkipEmptyParts)) {
        // Everything left of the first '=' is the text index and everything after it is the value:
        // "10=40" gives k 10 and v "40".
        const int eq = item.indexOf('=');
        const int k = item.left(eq).toInt();
        const QByteArray v = item.mid(eq + 1).toLatin1();
        // At most SOLTEXTLEN bytes of the value are copied into text k.
        std::strncpy(r->texts[k], v.constData(), SOLTEXTLEN);
        // text_count ends one past the highest index named, so "4=4;8=4" gives 9 while texts 0 to
        // 3 and 5 to 7 stay empty.
        r->text_count = qMax<int>(r->text_count, k + 1);
    }
    return r;
}

// Returns the codes of the lamp's entry, or "not judged" when the lamp has no entry at all. This
// keeps a lamp that was left out distinct from one judged with no codes, which gives an empty
// list.
QStringList codesOf(const QList<SelfCheck::LampCodes> &lamps, int lamp)
{
    for (const SelfCheck::LampCodes &l : lamps) {
        if (l.lamp == lamp) return l.codes;
    }
    return { "not judged" };
}

/* The texts 3 to 14 of a "#ZKCHECKA" that reports everything present. */
const char *const kRtkGood = "3=1;4=1;5=1;6=1;7=1;8=1;9=1;10=1;11=1;12=1;13=1;14=1";
/* A self-check whose sensors and alignment states are good. */
const char *const kInsGood = "4=4;5=4;6=4;7=3;8=4";

using viewtest::decodeLine;

// An ICall that keeps each showMessage call as "title|text" and ignores logs and sent data, so a
// case can compare what the page asked to show.
class RecordingCall : public ICall
{
public:
    // Filled in call order, one entry per showMessage.
    QStringList shown;
    void stopLogs(int) override {}
    void showMessage(QString title, QString text) override { shown << title + "|" + text; }
    void sigSendData(QByteArray, int) override {}
};

/* One once-a-second step of the page (two 500 ms ticks; the first one
 * ages and updates the row). */
void second(FormStatus &page, int n = 1)
{
    // second(page, 4) runs eight onTimeout calls. Cases that need a single 500 ms tick call
    // onTimeout directly.
    for (int i = 0; i < 2 * n; ++i) page.onTimeout();
}

QLabel *row(FormStatus &page, int i)
{
    // Row 0 is label_7 and row 3 is label_10. The cases below fill rows 0 and 1 from the record
    // ids 42 and 971, and rows 2 and 3 from the INS status and position type of id 1465.
    return page.findChild<QLabel *>(QString("label_%1").arg(7 + i));
}

} // namespace

// QtTest runs the slots in declaration order, and each _data slot feeds its rows to the slot of
// the same name without the suffix.
class TestFormStatus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rtkCheckRules_data();
    void rtkCheckRules();
    void insSelfCheckCascade_data();
    void insSelfCheckCascade();
    void decodedCheckLinesReachTheRules();
    void lampMessagesBlinkAndAge();
    void doubleClickShowsTitleAndText();
    void twoBoardsOverwriteTheirOwnLamps();
    void stateRowColoursAndFallBack();
    void insStateRow_data();
    void insStateRow();
    void stateRowFromSelectedConnectionOnly();
};

void TestFormStatus::initTestCase()
{
    // Every expected lamp text below comes from errorCodeText, so the table is built once before
    // any case, and language 1 selects the text compared against.
    buildErrorCodeTable();
    g_languageId = 1;
}

void TestFormStatus::rtkCheckRules_data()
{
    // Each row gives the record's texts and the codes expected on the signal lamp and on the RTCM
    // lamp, in the order the judgement lists them.
    QTest::addColumn<QString>("texts");
    QTest::addColumn<QStringList>("signal");
    QTest::addColumn<QStringList>("rtcm");
    QTest::newRow("all present") << kRtkGood << QStringList() << QStringList();
    QTest::newRow("text 4 reads 0")
        << QString(kRtkGood).replace(";4=1;", ";4=0;") << QStringList{ "E002" } << QStringList();
    QTest::newRow("not a number reads 0")
        << QString(kRtkGood).replace("12=1", "12=yes").replace("14=1", "14=1.0")
        << QStringList{ "E010" } << QStringList{ "E036" };
    // With every text empty, each rule fires, so these lists are the full code set of each lamp in
    // order.
    QTest::newRow("empty record") << "" << QStringList{ "E001", "E002", "E010" }
                                  << QStringList{ "E003", "E004", "E005", "E006", "E007",
                                                  "E008", "E009", "E011", "E036" };
}

void TestFormStatus::rtkCheckRules()
{
    QFETCH(QString, texts);
    QFETCH(QStringList, signal);
    QFETCH(QStringList, rtcm);
    const QList<SelfCheck::LampCodes> lamps = SelfCheck::judgeRtkCheck(*record(texts));
    // The RTK judgement always returns exactly two lamps. A missing one would compare as "not
    // judged" and fail.
    QCOMPARE(lamps.size(), 2);
    QCOMPARE(codesOf(lamps, SelfCheck::LampSignal), signal);
    QCOMPARE(codesOf(lamps, SelfCheck::LampRtcm), rtcm);
}

void TestFormStatus::insSelfCheckCascade_data()
{
    // Some INS rules read counters from the previous record and others from the current one, so
    // each row gives both. An empty previous record stands for the first record.
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("ins");
    QTest::addColumn<QStringList>("align");
    const QString good(kInsGood);
    const QStringList none;

    QTest::newRow("first record, all good") << "" << good << none << none;
    QTest::newRow("empty record") << ""
                                  << "" << QStringList{ "E012", "E013", "E014", "E019", "E020" }
                                  << none;
    // "four" and "4.0" both read 0, so texts 4 and 5 raise E012 and E013 while the good texts 6 to
    // 8 raise nothing.
    QTest::newRow("letters and a decimal point read 0")
        << "" << good + ";4=four;5=4.0" << QStringList{ "E012", "E013" } << none;
    // A failed sensor explains the previous record's counters.
    QTest::newRow("text 4 reads 3: E015 to E018 skipped")
        << "10=40;11=40;12=40;16=40" << good + ";4=3" << QStringList{ "E012" } << none;
    // Text 7 counts as good at 4 as well as at the 3 in kInsGood.
    QTest::newRow("text 7 reads 4: no E019") << "" << good + ";7=4" << none << none;
    // A bad text 7 raises E019 and stops the previous text 17 of 40 from adding E021.
    QTest::newRow("text 7 reads 2: E019, E021 skipped")
        << "17=40;18=40" << good + ";7=2" << QStringList{ "E019" } << none;
    QTest::newRow("E021 from the previous text 17")
        << "17=31" << good << none << QStringList{ "E021" };
    // The previous-record rules ignore the current record's own text 10.
    QTest::newRow("own text 10 of 40 raises nothing") << "" << good + ";10=40" << none << none;
    QTest::newRow("previous text 10 of 40 raises E015")
        << good + ";10=40" << good + ";10=0" << QStringList{ "E015" } << none;
    // The counter rules fire only above 30: 30 raises nothing, while 31 and 40 do.
    QTest::newRow("30 is not above 30") << "10=30;15=30" << good << none << none;
    // Text 10 gives E015, which hides the E016 that text 11 would give.
    QTest::newRow("E015 suppresses E016") << "10=40;11=40" << good << QStringList{ "E015" } << none;
    QTest::newRow("E016 by text 14") << "14=31" << good << QStringList{ "E016" } << none;
    QTest::newRow("E017 suppresses E018") << "12=40;16=40" << good << QStringList{ "E017" } << none;
    QTest::newRow("E018") << "16=31" << good << QStringList{ "E018" } << none;
    // Current texts 19 to 22 are compared with the previous ones, and E030 fires when any of them
    // grew: text 20 goes from 5 to 6.
    QTest::newRow("E030: a counter grew")
        << "19=5;20=5;21=5;22=5" << good + ";19=5;20=6;21=5;22=5" << none << QStringList{ "E030" };
    // A previous text 22 of 0 turns the growth rule off, even though every counter grew from 5 to
    // 9.
    QTest::newRow("no E030 when previous text 22 is 0")
        << "19=5;20=5;21=5;22=0" << good + ";19=9;20=9;21=9;22=9" << none << none;
    QTest::newRow("no E030 without growth")
        << "19=5;20=5;21=5;22=5" << good + ";19=5;20=5;21=5;22=5" << none << none;
    QTest::newRow("E031") << "23=2;24=2;25=2;26=2;27=2" << good + ";23=2;24=2;25=3;26=2;27=2"
                          << none << QStringList{ "E031" };
    // The empty current record reads 0 everywhere, which is above each previous -1, so E030 fires
    // next to the empty-record codes.
    QTest::newRow("negative previous counters: E030 on an empty record")
        << "19=-1;20=-1;21=-1;22=-1"
        << "" << QStringList{ "E012", "E013", "E014", "E019", "E020" } << QStringList{ "E030" };
    // Text 28 gates the alignment checks: at 0, neither E022 nor E023 is raised, even with text 29
    // set.
    QTest::newRow("text 28 reads 0: neither E022 nor E023")
        << "" << good + ";28=0;29=5" << none << none;
    // With E023 present, texts 32 to 35 are not judged.
    QTest::newRow("E022 and E023: E026 to E029 skipped")
        << "" << good + ";28=1;29=5;32=1;33=1;34=1;35=1" << none << QStringList{ "E022", "E023" };
    QTest::newRow("E026 suppresses E027")
        << "" << good + ";28=1;32=1;33=1" << none << QStringList{ "E022", "E026" };
    QTest::newRow("E025 suppresses E028 and E029")
        << "" << good + ";28=1;31=1;34=1;35=1" << none << QStringList{ "E022", "E025" };
    QTest::newRow("E028 and E029")
        << "" << good + ";28=1;34=1;35=1" << none << QStringList{ "E022", "E028", "E029" };
    // The previous texts 36 and 37 each hide the E035 that text 40 would give, but text 38 does
    // not.
    QTest::newRow("E032 suppresses E035") << "36=31;40=31" << good << none << QStringList{ "E032" };
    QTest::newRow("E033 suppresses E035") << "37=31;40=31" << good << none << QStringList{ "E033" };
    QTest::newRow("E034 does not suppress E035")
        << "38=31;40=31" << good << none << QStringList{ "E034", "E035" };
    // E022 from the current text 28 hides the E032 that the previous text 36 would give.
    QTest::newRow("E022 suppresses E032")
        << "36=31" << good + ";28=1" << none << QStringList{ "E022" };
    // Faults on the INS lamp (text 6 at 3 gives E014, text 8 at 3 gives E020) leave the alignment
    // lamp's E032 in place.
    QTest::newRow("E014 and E020 do not suppress E032")
        << "36=31" << good + ";6=3;8=3" << QStringList{ "E014", "E020" } << QStringList{ "E032" };
}

void TestFormStatus::insSelfCheckCascade()
{
    QFETCH(QString, previous);
    QFETCH(QString, current);
    QFETCH(QStringList, ins);
    QFETCH(QStringList, align);
    // The arguments are the previous record first, then the current one.
    const QList<SelfCheck::LampCodes> lamps =
        SelfCheck::judgeInsSelfCheck(*record(previous), *record(current));
    QCOMPARE(codesOf(lamps, SelfCheck::LampIns), ins);
    QCOMPARE(codesOf(lamps, SelfCheck::LampAlign), align);
}

void TestFormStatus::decodedCheckLinesReachTheRules()
{
    // The texts count from the first body field of "#ZKCHECKA" and from the
    // third of "#INSSELFCHECKA".
    QList<QByteArray> rtk;
    // Fields 0 to 2 are filler ("x") and fields 3 to 14 are "1", the same texts as kRtkGood.
    // Setting field 4 to "0" below matches the "text 4 reads 0" row.
    for (int k = 0; k < 15; ++k) rtk << (k >= 3 ? "1" : "x");
    rtk[4] = "0";
    int id = 0;
    // decodeLine reports the record id through its second argument: 30002 for "#ZKCHECKA" and
    // 30001 for "#INSSELFCHECKA".
    Record sol = decodeLine(viewframes::zkCheckLine(rtk), &id);
    QCOMPARE(id, 30002);
    QCOMPARE(codesOf(SelfCheck::judgeRtkCheck(*sol), SelfCheck::LampSignal), QStringList{ "E002" });

    QList<QByteArray> ins;
    // 41 zero fields, with texts 4, 5, 6 and 8 at 4 and text 7 at 2. Against a default previous
    // record, this leaves only E019, as in the "text 7 reads 2" row.
    for (int k = 0; k < 41; ++k) ins << "0";
    ins[4] = ins[5] = ins[6] = ins[8] = "4";
    ins[7] = "2";
    sol = decodeLine(viewframes::insSelfCheckLine(ins), &id);
    QCOMPARE(id, 30001);
    QCOMPARE(codesOf(SelfCheck::judgeInsSelfCheck(sol_t(), *sol), SelfCheck::LampIns),
             QStringList{ "E019" });

    // A damaged line never reaches the page.
    QByteArray bad = viewframes::zkCheckLine(rtk);
    // Overwriting one byte of a good line makes decodeLine return with id 0, which is the value
    // the page would be handed.
    bad[20] = 'Z';
    decodeLine(bad, &id);
    QCOMPARE(id, 0);
}

void TestFormStatus::lampMessagesBlinkAndAge()
{
    RecordingCall call;
    // The page is built on RecordingCall, so openLampMessage calls land in call.shown.
    FormStatus page(&call);
    page.setTickInterval(0);
    // All four lamps start unknown, gray and with the same unknown-state message.
    for (int lamp = 0; lamp < 4; ++lamp) {
        QCOMPARE(page.lampState(lamp), int(FormStatus::LampUnknown));
        QCOMPARE(page.lampMessage(lamp), QString("The current state is unknown."));
        QCOMPARE(page.lampPicture(lamp), QString(":/image/images/gray.png"));
    }

    page.onRtkCheck(*record(QString(kRtkGood).replace(";4=1;", ";4=0;")));
    // Each code adds "● code text \r\n" to the message, so one code gives one such line.
    QCOMPARE(page.lampMessage(SelfCheck::LampSignal),
             QString::fromUtf8("● E002 %1 \r\n").arg(errorCodeText("E002", 1)));
    QVERIFY(!errorCodeText("E002", 1).isEmpty());
    // A lamp judged without codes is good with an empty message. The alignment lamp stays unknown
    // because only the RTK check was judged.
    QCOMPARE(page.lampState(SelfCheck::LampRtcm), int(FormStatus::LampGood));
    QCOMPARE(page.lampMessage(SelfCheck::LampRtcm), QString());
    QCOMPARE(page.lampState(SelfCheck::LampAlign), int(FormStatus::LampUnknown));

    // A fault alternates yellow and red every tick; a good lamp is green.
    QStringList pictures;
    // Blinking starts on yellow at the first tick and toggles at each tick after.
    for (int i = 0; i < 4; ++i) {
        page.onTimeout();
        pictures << page.lampPicture(SelfCheck::LampSignal);
        QCOMPARE(page.lampPicture(SelfCheck::LampRtcm), QString(":/image/images/green.png"));
    }
    QCOMPARE(pictures, (QStringList{ ":/image/images/yellow.png", ":/image/images/red.png",
                                     ":/image/images/yellow.png", ":/image/images/red.png" }));

    // Two of the once-a-second ageing steps have passed; the seventh step
    // after the judgement turns the lamp gray, its message stays.
    second(page, 4);
    // The four ticks above made two ageing steps and second(page, 4) made four more, so the age is
    // 6 and the lamp still shows its fault.
    QCOMPARE(page.lampState(SelfCheck::LampSignal), int(FormStatus::LampFault));
    QCOMPARE(page.lampAge(SelfCheck::LampSignal), 6);
    // This tick is the seventh ageing step: both RTK lamps turn unknown together. The gray picture
    // follows only at the next tick.
    page.onTimeout();
    QCOMPARE(page.lampState(SelfCheck::LampSignal), int(FormStatus::LampUnknown));
    QCOMPARE(page.lampState(SelfCheck::LampRtcm), int(FormStatus::LampUnknown));
    page.onTimeout();
    QCOMPARE(page.lampPicture(SelfCheck::LampSignal), QString(":/image/images/gray.png"));
    QVERIFY(page.lampMessage(SelfCheck::LampSignal).contains("E002"));
    // A gray lamp does not age any further.
    second(page, 3);
    // Three more seconds pass, but the age stays at 7, where the lamp turned gray.
    QCOMPARE(page.lampAge(SelfCheck::LampSignal), 7);

    // A new judgement sets the age back to 0.
    page.onRtkCheck(*record(kRtkGood));
    QCOMPARE(page.lampAge(SelfCheck::LampSignal), 0);
    QCOMPARE(page.lampState(SelfCheck::LampSignal), int(FormStatus::LampGood));

    // The shown text is the lamp's message, even when it is empty: a good lamp gives "Signal
    // failure|", and an unknown one gives its unknown-state text.
    page.openLampMessage(SelfCheck::LampSignal);
    page.openLampMessage(SelfCheck::LampAlign);
    QCOMPARE(call.shown, (QStringList{ "Signal failure|", "Align|The current state is unknown." }));
}

void TestFormStatus::doubleClickShowsTitleAndText()
{
    // The main window needs the scratch application and translator started first, and it builds
    // its own FormStatus.
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    QVERIFY(window.formStatus());
    QVERIFY(window.formStatus()->isVisible());
    window.formStatus()->onRtkCheck(*record(kRtkGood));
    QTest::mouseDClick(window.formStatus()->findChild<QLabel *>("label_1"), Qt::LeftButton);
    DialogShowMsg *box = window.messageWindow();
    QVERIFY(box->isVisible());
    // Unlike openLampMessage on a bare page, the window's dialog shows a good lamp's text instead
    // of the empty message.
    QCOMPARE(box->windowTitle(), QString("Signal failure"));
    QCOMPARE(box->message(), QString("The current state is very good!"));

    window.formStatus()->onInsSelcheck(*record(QString(kInsGood) + ";4=3"));
    QTest::mouseDClick(window.formStatus()->findChild<QLabel *>("label_4"), Qt::LeftButton);
    QCOMPARE(box->windowTitle(), QString("INS"));
    // In the dialog, each code line ends in "\n", not the "\r\n" of lampMessage.
    QCOMPARE(box->message(), QString::fromUtf8("● E012 %1 \n").arg(errorCodeText("E012", 1)));
    // Each lamp label's tooltip is its title followed by the hint to double-click.
    QCOMPARE(window.formStatus()->findChild<QLabel *>("label_2")->toolTip(),
             QString("RTCM Error \r\nDouble click"));
    window.close();
}

void TestFormStatus::twoBoardsOverwriteTheirOwnLamps()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    FormStatus *page = window.formStatus();
    // Lamps take check records from every connection, selected or not: board 3 here is not the
    // selected board 2.
    AppContext::instance()->selectedConn = 2;
    // Board 3 (not selected) reports a good RTK check, board 2 a failing
    // INS self-check, then board 3 a failing RTK check.
    window.onSolSta(3, 30002, *record(kRtkGood));
    // An INS self-check judges both the INS and alignment lamps, so alignment turns good here.
    window.onSolSta(2, 30001, *record(QString(kInsGood) + ";8=2"));
    QCOMPARE(page->lampState(SelfCheck::LampSignal), int(FormStatus::LampGood));
    QCOMPARE(page->lampState(SelfCheck::LampIns), int(FormStatus::LampFault));
    QCOMPARE(page->lampState(SelfCheck::LampAlign), int(FormStatus::LampGood));
    // The empty RTK record touches only the two RTK lamps, and the INS lamp keeps its single code.
    window.onSolSta(3, 30002, *record(""));
    QCOMPARE(page->lampState(SelfCheck::LampSignal), int(FormStatus::LampFault));
    QCOMPARE(page->lampState(SelfCheck::LampIns), int(FormStatus::LampFault));
    QCOMPARE(page->lampMessage(SelfCheck::LampIns).count("E0"), 1);
    window.close();
    // AppContext is one shared instance, so the selection is put back for the cases that follow.
    AppContext::instance()->selectedConn = -1;
}

void TestFormStatus::stateRowColoursAndFallBack()
{
    FormStatus page(nullptr);
    page.setTickInterval(0);
    page.show();
    // Before the first step, row 0 reads "1.NONE". The first step writes the plain names.
    QCOMPARE(row(page, 0)->text(), QString("1.NONE"));
    second(page);
    const QStringList start = { row(page, 0)->text(), row(page, 1)->text(), row(page, 2)->text(),
                                row(page, 3)->text() };
    // Rows 2 and 3 start as INS_INACTIVE and NONE, and every row starts gray.
    QCOMPARE(start, (QStringList{ "NONE", "NONE", "INS_INACTIVE", "NONE" }));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(row(page, i)->styleSheet(), QString("QLabel{background:#959595;}"));

    // The arguments are connection, record id, position type and INS status. Position type 50
    // names NARROW_INT.
    page.onRtkSta(2, 42, 50, 0);                     // NARROW_INT
    page.onRtkSta(2, 971, 16, 0);                    // SINGLE
    page.onRtkSta(2, 218, 34, 0);                    // other ids change nothing
    // Records are only stored until the next step writes the row.
    QCOMPARE(row(page, 0)->text(), QString("NONE")); // shown at the next step
    second(page);
    QCOMPARE(row(page, 0)->text(), QString("NARROW_INT"));
    // Each name picks its background: NARROW_INT green, SINGLE red, PSRDIFF blue.
    QCOMPARE(row(page, 0)->styleSheet(), QString("QLabel{background:#00FF00;}"));
    QCOMPARE(row(page, 1)->text(), QString("SINGLE"));
    QCOMPARE(row(page, 1)->styleSheet(), QString("QLabel{background:#FF0000;}"));

    // A name without a colour of its own keeps the background.
    page.onRtkSta(2, 42, 32, 0);
    page.onRtkSta(2, 971, 17, 0); // PSRDIFF
    second(page);
    // Position type 32 names L1_FLOAT, which has no colour of its own, so row 0 stays green.
    QCOMPARE(row(page, 0)->text(), QString("L1_FLOAT"));
    QCOMPARE(row(page, 0)->styleSheet(), QString("QLabel{background:#00FF00;}"));
    QCOMPARE(row(page, 1)->styleSheet(), QString("QLabel{background:#0000FF;}"));

    // No further position record: the fifth step falls back.
    second(page, 3);
    // Four steps after the last record, the name still stands. The next step is the fifth.
    QCOMPARE(row(page, 0)->text(), QString("L1_FLOAT"));
    second(page);
    QCOMPARE(row(page, 0)->text(), QString("NONE"));
    QCOMPARE(row(page, 0)->styleSheet(), QString("QLabel{background:#959595;}"));

    // Hidden, the ages stand still and nothing is written.
    page.onRtkSta(2, 42, 50, 0);
    // While the page is hidden, ten seconds of steps neither age the record nor write the row.
    page.hide();
    second(page, 10);
    page.show();
    second(page);
    // After show, one step writes the record that was stored before hiding.
    QCOMPARE(row(page, 0)->text(), QString("NARROW_INT"));

    // A connection that opens (or an empty list) grays the row at once;
    // the names of the zero values follow at the next step.
    page.onRtkSta(2, -1, 0, 0);
    // Id -1 grays every row at once.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(row(page, i)->styleSheet(), QString("QLabel{background:#959595;}"));
    // The names are only rewritten at the next step, from the zeroed values.
    QCOMPARE(row(page, 0)->text(), QString("NARROW_INT"));
    second(page);
    QCOMPARE(row(page, 0)->text(), QString("NONE"));
    QCOMPARE(row(page, 1)->text(), QString("NONE"));
}

void TestFormStatus::insStateRow_data()
{
    // Status is the INS status and posType the position type of a 1465 record. The expected texts
    // and styles are for rows 2 and 3.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("posType");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("statusStyle");
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("typeStyle");
    // Status 3 turns both rows green, status 7 yellow and status 1 gray. In these rows the type
    // label takes the status label's background, so SINGLE is gray here, not the red it has in row
    // 1.
    QTest::newRow("good, RTK fixed") << 3 << 56 << "INS_SOLUTION_GOOD"
                                     << "QLabel{background:#00FF00;}"
                                     << "INS_RTKFIXED"
                                     << "QLabel{background:#00FF00;}";
    QTest::newRow("aligned, RTK float") << 7 << 55 << "INS_ALIGNMENT_COMPLETE"
                                        << "QLabel{background:#FFFF00;}"
                                        << "INS_RTKFLOAT"
                                        << "QLabel{background:#FFFF00;}";
    QTest::newRow("aligning, single") << 1 << 16 << "INS_ALIGNING"
                                      << "QLabel{background:#959595;}"
                                      << "SINGLE"
                                      << "QLabel{background:#959595;}";
}

void TestFormStatus::insStateRow()
{
    QFETCH(int, status);
    QFETCH(int, posType);
    FormStatus page(nullptr);
    page.setTickInterval(0);
    page.show();
    // The INS status is the last argument, and both rows come from this one 1465 record.
    page.onRtkSta(2, 1465, posType, status);
    second(page);
    QTEST(row(page, 2)->text(), "statusText");
    QTEST(row(page, 2)->styleSheet(), "statusStyle");
    QTEST(row(page, 3)->text(), "typeText");
    QTEST(row(page, 3)->styleSheet(), "typeStyle");
}

void TestFormStatus::stateRowFromSelectedConnectionOnly()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    FormStatus *page = window.formStatus();
    page->setTickInterval(0);
    AppContext::instance()->selectedConn = 2;

    // Real "#BESTPOSA" lines of a board in single-point mode.
    QFile f(MARLITE_TEST_DATA "/BESTPOS.GPS");
    QVERIFY(f.open(QIODevice::ReadOnly));
    int id = 0;
    Record sol = decodeLine(f.readLine(), &id);
    QCOMPARE(id, 42);
    // A record from board 3, which is not selected, leaves the row as it was.
    window.onSolSta(3, 42, *sol); // another board
    second(*page);
    QCOMPARE(row(*page, 0)->text(), QString("NONE"));
    window.onSolSta(2, 42, *sol);
    second(*page);
    QCOMPARE(row(*page, 0)->text(), QString("SINGLE"));

    // An INSPVAX record carries the INS status beside the position type.
    sol->status = 56;
    sol->ins_ext_status = 3;
    window.onSolSta(2, 1465, *sol);
    second(*page);
    QCOMPARE(row(*page, 2)->text(), QString("INS_SOLUTION_GOOD"));
    QCOMPARE(row(*page, 3)->text(), QString("INS_RTKFIXED"));

    // With an empty connection list, any connection's record clears it.
    AppContext::instance()->selectedConn = -2;
    // With selectedConn at -2, a record from connection 3 grays the row at once. The next step
    // writes NONE into every row, including the INS type row.
    window.onSolSta(3, 42, *sol);
    QCOMPARE(row(*page, 0)->styleSheet(), QString("QLabel{background:#959595;}"));
    second(*page);
    QCOMPARE(row(*page, 0)->text(), QString("NONE"));
    QCOMPARE(row(*page, 3)->text(), QString("NONE"));
    window.close();
    // Puts the shared selection back to -1, as the other cases expect.
    AppContext::instance()->selectedConn = -1;
}

QTEST_MAIN(TestFormStatus)
#include "test_form_status.moc"
