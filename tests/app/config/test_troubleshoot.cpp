/*
 * The two-antenna C/N0 comparison. Main and secondary compressed range logs
 * (RANGECMP, log 140) are built from the real C/N0 values and tracking words
 * of two NovAtel #RANGEA logs (novatel_edie) and go through the main
 * window's parse loop to the visible view; the labels, statistics, pairing
 * window, reset and the buttons' commands are checked.
 */
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "RangeLogs.h"

#include "config/BoardForms.h"
#include "config/FormTroubleshoot.h"
#include "config/RangeCmpStats.h"
#include "shell/ActionIds.h"
#include "shell/AppContext.h"
#include "shell/MainWindow.h"

#include <QAction>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <cmath>

namespace
{

using rangelogs::Obs;

QList<Obs> rangeA(int n)
{
    return rangelogs::rangeA(MARLITE_TEST_DATA, n);
}

uint32 signalKey(uint32 word)
{
    return word & ((7u << 16) | (0x1Fu << 21)); // system and signal type
}

using rangelogs::rangeCmpFrame;

QString cell(QTableWidget *t, int row, int column)
{
    return t->item(row, column) ? t->item(row, column)->text() : QString();
}

int rowOf(QTableWidget *t, const QString &label)
{
    for (int r = 0; r < t->rowCount(); ++r)
        if (cell(t, r, 0) == label) return r;
    return -1;
}

} // namespace

class TestTroubleshoot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void labels_data();
    void labels();
    void statisticsEdges();
    void realRangeLogsThroughTheParseLoop();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestTroubleshoot::initTestCase()
{
    startScratch(scratch, translator);
}

void TestTroubleshoot::labels_data()
{
    QTest::addColumn<int>("sys");
    QTest::addColumn<int>("prn");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("label");
    QTest::newRow("GPS L1") << SYS_GPS << 5 << "1C"
                            << "G_L1_05";
    QTest::newRow("GPS 2S") << SYS_GPS << 12 << "2S"
                            << "G_L2_12";
    QTest::newRow("GPS 2W is L2") << SYS_GPS << 12 << "2W"
                                  << "G_L2_12";
    QTest::newRow("GPS 5P is L5") << SYS_GPS << 30 << "5P"
                                  << "G_L5_30";
    QTest::newRow("GLONASS G2") << SYS_GLO << 7 << "2C"
                                << "R_G2_07";
    QTest::newRow("Galileo E5b") << SYS_GAL << 36 << "7Q"
                                 << "E_E5b_36";
    QTest::newRow("QZSS three digits") << SYS_QZS << 195 << "1C"
                                       << "J_L1_195";
    QTest::newRow("QZSS 2W is L2") << SYS_QZS << 193 << "2W"
                                   << "J_L2_193";
    QTest::newRow("BeiDou B2a") << SYS_BDS << 40 << "5P"
                                << "C_B2a_40";
    QTest::newRow("BeiDou B3") << SYS_BDS << 9 << "6I"
                               << "C_B3_09";
    QTest::newRow("NavIC L5") << SYS_IRN << 3 << "5D"
                              << "I_L5_03";
    QTest::newRow("SBAS has none") << SYS_SBS << 133 << "1C"
                                   << "";
    QTest::newRow("other code") << SYS_GPS << 5 << "1W"
                                << "";
}

void TestTroubleshoot::labels()
{
    QFETCH(int, sys);
    QFETCH(int, prn);
    QFETCH(QString, code);
    QFETCH(QString, label);
    const int number = obscodeparse(code.toLatin1().constData(), nullptr);
    QVERIFY(number > 0);
    QCOMPARE(RangeCmp::signalLabel(satindex(sys, prn), number), label);
}

void TestTroubleshoot::statisticsEdges()
{
    satobs_t records[3] = {};
    obs_t obs = { 3, 0, records };
    const epochtime_t t0 = gpsweektoetime(2167, 159740.0);
    const int l1 = obscodeparse("1C", nullptr);
    records[0].time = t0;
    records[0].sat = static_cast<uint8>(satindex(SYS_GPS, 20));
    records[0].code[0] = static_cast<uint8>(l1);
    records[0].snr[0] = 44 * 4;
    records[1].time = t0;
    records[1].sat = static_cast<uint8>(satindex(SYS_SBS, 133)); // no label
    records[1].code[0] = static_cast<uint8>(l1);
    records[1].snr[0] = 40 * 4;
    records[2].time = t0;
    records[2].sat = static_cast<uint8>(satindex(SYS_GPS, 7)); // no code: nothing
    RangeCmp::Map map;
    QStringList dropped;
    auto drop = [&](const QString &label, double gap) {
        dropped << QString("%1 %2").arg(label).arg(gap, 0, 'f', 3);
    };
    RangeCmp::update(map, 0, &obs, drop);
    QCOMPARE(map.keys(), (QStringList{ "", "G_L1_20" }));
    // A signal without secondary samples shows no bounds, not its reset values.
    QCOMPARE(RangeCmp::rowTexts("G_L1_20", map["G_L1_20"]),
             (QStringList{ "G_L1_20", "44.0", "44.0", "44.0", "0.0", "0.0", "44.0", "0.0", "-", "-",
                           "-", "0.0", "0.0", "44.0", "44.0", "1", "0" }));
    // Secondary samples: 1.000 s apart pairs, 1.001 s does not.
    records[0].time = etimeadd(t0, 1.0);
    records[0].snr[0] = 41 * 4;
    obs.count = 1;
    RangeCmp::update(map, 1, &obs, drop);
    records[0].time = etimeadd(t0, 1.001);
    RangeCmp::update(map, 2, &obs, drop);
    QCOMPARE(dropped, QStringList{ "G_L1_20 1.001" });
    const QStringList row = RangeCmp::rowTexts("G_L1_20", map["G_L1_20"]);
    QCOMPARE(row.mid(7),
             (QStringList{ "41.0", "41.0", "41.0", "0.0", "0.0", "41.0", "3.0", "3.0", "1", "1" }));
    QCOMPARE(RangeCmp::groupOf("C_B2a_40"), QString("C_B2a"));
    QCOMPARE(RangeCmp::groupOf(""), QString());
}

void TestTroubleshoot::realRangeLogsThroughTheParseLoop()
{
    const QList<Obs> first = rangeA(0);
    const QList<Obs> second = rangeA(1);
    QCOMPARE(first.size(), 115);
    QCOMPARE(second.size(), 122);
    // The secondary antenna: the same signals of the satellites both logs
    // hold, with the C/N0 that the other log gives them.
    QHash<QPair<int, uint32>, double> other;
    for (const Obs &o : second) other.insert({ o.prn, signalKey(o.word) }, o.cno);
    QList<Obs> main, secondary;
    for (const Obs &o : first) {
        const auto key = qMakePair(o.prn, signalKey(o.word));
        if (!other.contains(key)) continue;
        main << o;
        secondary << Obs{ o.prn, o.word, other.value(key) };
    }
    QVERIFY(main.size() > 20);

    RecordingPrompt prompt;
    MainWindow window;
    AppContext::instance()->selectedConn = 2;
    FormTroubleshoot *view = window.boardForms()->troubleshoot();
    QTableWidget *table = child<QTableWidget>(view, "tableWidget");
    window.action(ActTroubleshoot)->trigger();
    QVERIFY(view->isVisible());
    QVERIFY(window.isAnalysisViewVisible());

    // Two epochs: the antennas swap their values in the second.
    const uint32 ms = 159740000;
    QByteArray bytes = rangeCmpFrame(main, 0, 2167, ms) + rangeCmpFrame(secondary, 1, 2167, ms) +
                       rangeCmpFrame(secondary, 0, 2167, ms + 1000) +
                       rangeCmpFrame(main, 1, 2167, ms + 1000);
    window.onReceiveData(bytes, 2);
    QTRY_VERIFY(rowOf(table, "G_L1_13") >= 0 && cell(table, rowOf(table, "G_L1_13"), 16) == "2");

    // Every signal with one code per slot: GPS L1 C/A, GLONASS L1 and
    // BeiDou B1I (the board's L2 P(Y) and L2C share the L2 slot and label).
    int checked = 0;
    for (int i = 0; i < main.size(); ++i) {
        const int system = (main[i].word >> 16) & 7, type = (main[i].word >> 21) & 0x1F;
        QString group;
        if (system == 0 && type == 0) group = "G_L1";
        if (system == 1 && type == 0) group = "R_G1";
        if (system == 4 && type == 0) group = "C_B1";
        if (group.isEmpty()) continue;
        // NovAtel numbers GLONASS slots from 38.
        const int prn = system == 1 ? main[i].prn - 37 : main[i].prn;
        const QString label = QString("%1_%2").arg(group).arg(prn, 2, 10, QChar('0'));
        const int row = rowOf(table, label);
        QVERIFY2(row >= 0, qPrintable(label));
        // RANGECMP carries 20 to 51 dB-Hz in whole units.
        auto carried = [](double cno) { return qBound(20.0, double(std::lround(cno)), 51.0); };
        const double a = carried(main[i].cno), b = carried(secondary[i].cno);
        QCOMPARE(cell(table, row, 1), QString::number(b, 'f', 1));           // last main sample
        QCOMPARE(cell(table, row, 7), QString::number(a, 'f', 1));           // last secondary one
        QCOMPARE(cell(table, row, 6), QString::number((a + b) / 2, 'f', 1)); // main mean
        QCOMPARE(cell(table, row, 4), QString::number(std::fabs(a - b), 'f', 1));     // peak
        QCOMPARE(cell(table, row, 5), QString::number(std::fabs(a - b) / 2, 'f', 1)); // std
        QCOMPARE(cell(table, row, 14), QString("0.0"));                               // means agree
        QCOMPARE(cell(table, row, 15), QString("2"));
        QCOMPARE(cell(table, row, 16), QString("2"));
        ++checked;
    }
    QVERIFY(checked >= 10);
    // The L2 P(Y) code (2W) is labelled L2.
    QVERIFY(rowOf(table, "G_L2_13") >= 0);

    // Rows in label order; each group's first row grey, the means dark green.
    QStringList labels;
    for (int r = 0; r < table->rowCount(); ++r) labels << cell(table, r, 0);
    QStringList sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(labels, sorted);
    QString previous;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString group = RangeCmp::groupOf(labels[r]);
        QCOMPARE(table->item(r, 0)->background().color() == QColor(Qt::gray), group != previous);
        QCOMPARE(table->item(r, 6)->background().color(), QColor(Qt::darkGreen));
        previous = group;
    }

    // Reset: the rows stay until the next log, which shows only new signals.
    const int before = table->rowCount();
    child<QPushButton>(view, "pushButton_reset")->click();
    QCOMPARE(table->rowCount(), before);
    window.onReceiveData(rangeCmpFrame(main.mid(0, 2), 0, 2167, ms + 2000), 2);
    QTRY_VERIFY(table->rowCount() <= 2);
    QCOMPARE(cell(table, 0, 15), QString("1"));

    // The buttons switch both range logs, 100 ms apart.
    QStringList sent;
    QObject::connect(&window, &MainWindow::sigSendData, &window,
                     [&sent](QByteArray line, int type) {
                         sent << QString("%1 %2").arg(type).arg(QString::fromLatin1(line));
                     });
    child<QPushButton>(view, "pushButton_outrangecmpb")->click();
    QTRY_COMPARE(sent.size(), 2);
    child<QPushButton>(view, "pushButton_unlograngecmp")->click();
    QTRY_COMPARE(sent.size(), 4);
    QCOMPARE(sent, (QStringList{ "2 log rangecmpb ontime 1\r\n", "2 log rangecmpb_1 ontime 1\r\n",
                                 "2 unlog rangecmpb\r\n", "2 unlog rangecmpb_1\r\n" }));
    // Hidden, the view takes nothing.
    view->hide();
    QVERIFY(!window.action(ActTroubleshoot)->isChecked());
    const int rows = table->rowCount();
    window.onReceiveData(rangeCmpFrame(main, 0, 2167, ms + 3000), 2);
    QTest::qWait(100);
    QCOMPARE(table->rowCount(), rows);
    window.close();
}

QTEST_MAIN(TestTroubleshoot)
#include "test_troubleshoot.moc"
