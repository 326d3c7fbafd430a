/*
 * C/N0 bar charts: categories and values from an observation set, the
 * system choice, the title's colour part and summary, band names, the
 * source check and the value axis after the bar sets are replaced.
 */
#include "views/FormCNR.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <QtTest>
#include <vector>

// Lets the chart classes below be named without the QtCharts namespace prefix.
QT_CHARTS_USE_NAMESPACE

namespace
{

/* An observation set built record by record. */
struct Obs {
    // Owns the records; set points into this vector's storage, so any add() may move it and get()
    // must be called again before the set is read.
    std::vector<satobs_t> recs;
    // Empty until get() fills it from recs.
    obs_t set{ 0, 0, nullptr };
    // Writes the given C/N0 values and codes into the first slots in order; slots not given stay
    // zero from the value-initialised record.
    void add(int sys, int prn, std::initializer_list<int> snr, std::initializer_list<int> codes)
    {
        satobs_t r = satobs_t();
        r.sat = static_cast<uint8>(satindex(sys, prn));
        // A satellite index of 0 fails the test and returns before the record is stored.
        QVERIFY(r.sat > 0);
        int k = 0;
        for (int v : snr) r.snr[k++] = static_cast<uint8>(v);
        k = 0;
        for (int c : codes) r.code[k++] = static_cast<uint8>(c);
        recs.push_back(r);
    }
    obs_t *get()
    {
        // Re-pointed on every call because push_back may have reallocated recs; count and capacity
        // both become the record count.
        set.records = recs.data();
        set.count = set.capacity = static_cast<int32>(recs.size());
        return &set;
    }
};

// Copies a bar set's values in index order so QCOMPARE can show the whole list on a mismatch.
QList<qreal> barValues(QBarSet *set)
{
    QList<qreal> values;
    for (int i = 0; i < set->count(); ++i) values << set->at(i);
    return values;
}

// A system mask holding only GPS, as buildChart takes for a single-system chart.
const int kGpsMask = SYS_GPS;

} // namespace

class TestFormCnr : public QObject
{
    Q_OBJECT
private slots:
    void singleSystemTitle();
    void allSystemsSummaryAndOrder();
    void valuesLabelsAndSkippedRecords();
    void bandNames_data();
    void bandNames();
    void updateReplacesSetsAndKeepsTheAxis();
    void otherSourceIsDropped();
    void sameSatellitesKeepTheirBars();
    void narrowViewWrapsTitleAndControls();
    void satelliteNamesAreNeverCut_data();
    void satelliteNamesAreNeverCut();
    void radioButtonsAndInterval();
};

// Only the two GPS records pass the mask, and they keep record order: G03 before G12.
void TestFormCnr::singleSystemTitle()
{
    Obs o;
    o.add(SYS_GPS, 3, { 180, 160, 0 }, { 1, 20, 0 });
    o.add(SYS_GLO, 7, { 170, 150, 0 }, { 1, 14, 0 });
    o.add(SYS_BDS, 30, { 150, 140, 130 }, { 40, 27, 42 });
    o.add(SYS_GPS, 12, { 176, 0, 120 }, { 1, 0, 25 });
    const CnrChart chart = FormCNR::buildChart(*o.get(), kGpsMask);
    QCOMPARE(chart.categories, (QStringList{ "G03", "G12" }));
    // The first record with a code names a slot; slot 3 is named only by
    // G12, after slots 1 and 2.
    QCOMPARE(chart.title, QString("<font color=orange>Orange:L1</font>  "
                                  "<font color=green>Green:L2</font>  "
                                  "<font color=blue>Blue:L5</font>  "
                                  "   G-GPS(2) Total(2)"));
    QCOMPARE(chart.slotCodes[0], QString("1C"));
    QCOMPARE(chart.slotCodes[1], QString("2W"));
    QCOMPARE(chart.slotCodes[2], QString("5P"));

    // No signal in slot 3: no blue part.
    Obs two;
    two.add(SYS_GLO, 7, { 170, 150, 0 }, { 1, 14, 0 });
    // Only slots 1 and 2 carry a signal here, so the title has orange and green parts only.
    const CnrChart glo = FormCNR::buildChart(*two.get(), SYS_GLO);
    QCOMPARE(glo.title, QString("<font color=orange>Orange:G1</font>  "
                                "<font color=green>Green:G2</font>  "
                                "   R-GLONASS(1) Total(1)"));
    // No Galileo record: the title keeps just the total, with no colour parts and no system count.
    QCOMPARE(FormCNR::buildChart(*two.get(), SYS_GAL).title, QString(" Total(0)"));
}

void TestFormCnr::allSystemsSummaryAndOrder()
{
    Obs o;
    // i % 5 < 2 picks GPS for 8 of the 20 records and BeiDou for 12, each with PRN i + 1; i = 2 is
    // the first BeiDou record, hence C03.
    for (int i = 0; i < 20; ++i) {
        // Interleaved: BeiDou first in the summary whatever the order.
        if (i % 5 < 2)
            o.add(SYS_GPS, i + 1, { 160 }, { 1 });
        else
            o.add(SYS_BDS, i + 1, { 140 }, { 40 });
    }
    const CnrChart chart = FormCNR::buildChart(*o.get(), FormCNR::kAllSystems);
    QCOMPARE(chart.categories.size(), 20);
    QCOMPARE(chart.categories.mid(0, 3), (QStringList{ "G01", "G02", "C03" }));
    QCOMPARE(chart.title, QString("<font color=orange>Orange:freq1;</font> "
                                  "<font color=green>Green:freq2;</font> "
                                  "<font color=blue>Blue:freq3</font> "
                                  "C-BDS(12) G-GPS(8)  Total(20)"));
    // With all systems shown the title uses freq1 to freq3 instead of band names.
    QCOMPARE(chart.slotCodes[0], QString()); // named only for a single system
}

void TestFormCnr::valuesLabelsAndSkippedRecords()
{
    Obs o;
    // The SBAS record is left out of the categories; QZSS PRN 195 shows as J03.
    o.add(SYS_QZS, 195, { 179, 0, 255 }, { 1, 0, 25 });
    o.add(SYS_SBS, 131, { 180 }, { 1 });
    o.add(SYS_IRN, 5, { 100 }, { 24 });
    o.add(SYS_GAL, 36, { 3 }, { 11 });
    const CnrChart chart = FormCNR::buildChart(*o.get(), FormCNR::kAllSystems);
    QCOMPARE(chart.categories, (QStringList{ "J03", "I05", "E36" }));
    // 179 quarter dB-Hz are 44.75 dB-Hz: the bar shows 44.
    QCOMPARE(chart.values[0], (QList<qreal>{ 44, 25, 0 }));
    QCOMPARE(chart.values[1], (QList<qreal>{ 0, 0, 0 }));
    // J03's 255 in slot 3 gives 63 (63.75 truncated).
    QCOMPARE(chart.values[2], (QList<qreal>{ 63, 0, 0 }));

    // A count beyond the set's array reads only what the array holds.
    obs_t *set = o.get();
    // The set has 4 records, of which 3 are charted; a count of 1000 still yields those 3, and a
    // negative count yields none.
    set->count = 1000;
    QCOMPARE(FormCNR::buildChart(*set, FormCNR::kAllSystems).categories.size(), 3);
    set->count = -4;
    QVERIFY(FormCNR::buildChart(*set, FormCNR::kAllSystems).categories.isEmpty());
}

void TestFormCnr::bandNames_data()
{
    QTest::addColumn<int>("sys");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    // Codes are read per system: code 20 is L2 for QZSS, code 25 is L5 for QZSS but E5a for
    // Galileo.
    QTest::newRow("GPS 1C") << SYS_GPS << 1 << "L1";
    QTest::newRow("GPS 2S") << SYS_GPS << 16 << "L2";
    QTest::newRow("QZSS 2W") << SYS_QZS << 20 << "L2";
    QTest::newRow("QZSS 5P") << SYS_QZS << 25 << "L5";
    QTest::newRow("GLONASS 2C") << SYS_GLO << 14 << "G2";
    // A code with no band for its system gives an empty name.
    QTest::newRow("GLONASS 2P") << SYS_GLO << 19 << "";
    QTest::newRow("BeiDou 2I") << SYS_BDS << 40 << "B1";
    QTest::newRow("BeiDou 7I") << SYS_BDS << 27 << "B2";
    QTest::newRow("BeiDou 6I") << SYS_BDS << 42 << "B3";
    QTest::newRow("Galileo 1B") << SYS_GAL << 11 << "E1";
    QTest::newRow("Galileo 5P") << SYS_GAL << 25 << "E5a";
    QTest::newRow("Galileo 7Q") << SYS_GAL << 28 << "E5b";
    QTest::newRow("NavIC 5D") << SYS_IRN << 24 << "L5";
    QTest::newRow("GPS 7I") << SYS_GPS << 27 << "";
}

void TestFormCnr::bandNames()
{
    QFETCH(int, sys);
    QFETCH(int, code);
    // Compares against the "name" column of the current data row.
    QTEST(FormCNR::cnrBandName(sys, code), "name");
}

void TestFormCnr::updateReplacesSetsAndKeepsTheAxis()
{
    FormCNR view;
    view.show();
    // Before any data the title lists every system and the interval is 1.
    QCOMPARE(view.chart()->title(), QString("C-BDS G-GPS R-GLONASS E-GALILEO J-QZSS I-IRNSS"));
    QCOMPARE(view.getInterval(), 1);
    Obs o;
    o.add(SYS_GPS, 3, { 180, 160, 0 }, { 1, 20, 0 });
    o.add(SYS_BDS, 30, { 150, 140, 130 }, { 40, 27, 42 });
    view.updateChart(o.get(), 0);
    QCOMPARE(view.categoryAxis()->categories(), (QStringList{ "G03", "C30" }));
    const QList<QBarSet *> sets = view.series()->barSets();
    QCOMPARE(sets.size(), 3);
    // G03's 180 gives 45 and C30's 150 gives 37 (37.5 truncated); in slot 3, 130 gives 32 and G03
    // has no signal.
    QCOMPARE(barValues(sets[0]), (QList<qreal>{ 45, 37 }));
    QCOMPARE(barValues(sets[2]), (QList<qreal>{ 0, 32 }));
    QCOMPARE(sets[0]->color(), QColor(235, 136, 23));
    QCOMPARE(sets[1]->color(), QColor(56, 173, 107));
    QCOMPARE(sets[2]->color(), QColor(0, 0, 255));
    QVERIFY(!view.series()->isLabelsVisible());
    QCOMPARE(view.valueAxis()->min(), 0.0);
    // The value axis stays at 0 to 60 dB-Hz, whatever values arrive later.
    QCOMPARE(view.valueAxis()->max(), 60.0);

    // Values above 60 dB-Hz and a second replacement leave the axis alone.
    view.findChild<QCheckBox *>("checkBox_showcnr")->setChecked(true);
    view.findChild<QComboBox *>("comboBox_navsystem")->setCurrentIndex(0); // GPS
    o.recs[0].snr[0] = 255;
    view.updateChart(o.get(), 0);
    QCOMPARE(view.categoryAxis()->categories(), QStringList{ "G03" });
    // 255 gives 63, above the axis maximum, yet the maximum stays at 60.
    QCOMPARE(barValues(view.series()->barSets()[0]), QList<qreal>{ 63 });
    QVERIFY(view.series()->isLabelsVisible());
    QCOMPARE(view.valueAxis()->max(), 60.0);
    QVERIFY(view.chart()->title().endsWith("   G-GPS(1) Total(1)"));
    // With a single system chosen, each bar set takes the code its slot names as its label.
    QCOMPARE(view.series()->barSets()[1]->label(), QString("2W"));

    // No set: empty chart, title untouched.
    const QString title = view.chart()->title();
    // A null set clears the categories and empties the three sets but keeps them, and leaves the
    // title as it was.
    view.updateChart(nullptr, 0);
    QVERIFY(view.categoryAxis()->categories().isEmpty());
    QCOMPARE(view.series()->barSets().size(), 3);
    QCOMPARE(view.series()->barSets()[0]->count(), 0);
    QCOMPARE(view.chart()->title(), title);
    QCOMPARE(view.valueAxis()->max(), 60.0);

    // A hidden view keeps the update and draws it when shown.
    view.hide();
    // While the view is hidden the chart is not redrawn; the stored update appears only on show().
    view.updateChart(o.get(), 0);
    QVERIFY(view.categoryAxis()->categories().isEmpty());
    view.show();
    QCOMPARE(view.categoryAxis()->categories(), QStringList{ "G03" });
}

void TestFormCnr::sameSatellitesKeepTheirBars()
{
    // The next second of the same satellites: new values, a new signal in
    // slot 3, the bars updated where they stand; then another satellite:
    // everything built anew.
    FormCNR view;
    view.show();
    Obs o;
    o.add(SYS_GPS, 3, { 180, 160, 0 }, { 1, 20, 0 });
    o.add(SYS_GPS, 9, { 150, 140, 0 }, { 1, 20, 0 });
    view.updateChart(o.get(), 0);
    QCOMPARE(barValues(view.series()->barSets()[2]), (QList<qreal>{ 0, 0 }));
    // Same two satellites: G09 now gives 42 (170) in slot 1 and 30 (120 with code 25) in slot 3,
    // so the bars are updated in place.
    o.recs[1].snr[0] = 170;
    o.recs[1].snr[2] = 120;
    o.recs[1].code[2] = 25;
    view.updateChart(o.get(), 0);
    QCOMPARE(view.categoryAxis()->categories(), (QStringList{ "G03", "G09" }));
    QCOMPARE(barValues(view.series()->barSets()[0]), (QList<qreal>{ 45, 42 }));
    QCOMPARE(barValues(view.series()->barSets()[2]), (QList<qreal>{ 0, 30 }));
    // Two spaces before Total, as in the all-systems summary.
    QVERIFY(view.chart()->title().endsWith("G-GPS(2)  Total(2)"));

    view.findChild<QComboBox *>("comboBox_navsystem")->setCurrentIndex(0); // GPS
    view.updateChart(o.get(), 0);
    // Choosing GPS names slot 3 from G09's code 25, and the title gains the blue part.
    QCOMPARE(view.series()->barSets()[2]->label(), QString("5P"));
    QVERIFY(view.chart()->title().contains("Blue:L5"));

    // A third satellite changes the category list, so the chart is rebuilt; 100 gives 25.
    o.add(SYS_GPS, 12, { 100 }, { 1 });
    view.updateChart(o.get(), 0);
    QCOMPARE(view.categoryAxis()->categories(), (QStringList{ "G03", "G09", "G12" }));
    QCOMPARE(barValues(view.series()->barSets()[0]), (QList<qreal>{ 45, 42, 25 }));
    QCOMPARE(view.valueAxis()->max(), 60.0);
}

void TestFormCnr::otherSourceIsDropped()
{
    FormCNR view;
    view.show();
    Obs o;
    o.add(SYS_GPS, 3, { 180 }, { 1 });
    view.findChild<QRadioButton *>("radioButton_3")->click(); // Base
    view.updateChart(o.get(), 0);
    QVERIFY(view.categoryAxis()->categories().isEmpty());
    QCOMPARE(view.chart()->title(), QString("C-BDS G-GPS R-GLONASS E-GALILEO J-QZSS I-IRNSS"));
    // Source 0 was dropped with the title untouched; only source 2 matches this button.
    view.updateChart(o.get(), 2);
    QCOMPARE(view.categoryAxis()->categories(), QStringList{ "G03" });
    // An unknown source is dropped too, leaving the last chart in place.
    view.updateChart(o.get(), 7); // not a source at all
    QCOMPARE(view.categoryAxis()->categories(), QStringList{ "G03" });
}

void TestFormCnr::radioButtonsAndInterval()
{
    FormCNR view;
    QSignalSpy spy(&view, &FormCNR::sigSourceChanged);
    view.findChild<QRadioButton *>("radioButton_2")->click();
    // Clicking the checked button emits the signal again, so three clicks give three signals with
    // sources 1, 1 and 0.
    view.findChild<QRadioButton *>("radioButton_2")->click(); // already checked: again
    view.findChild<QRadioButton *>("radioButton")->click();
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(spy.at(2).at(0).toInt(), 0);
    QCOMPARE(view.source(), 0);
    // Called with false, the slot changes neither the source nor the signal count.
    view.on_radioButton_3_clicked(false);
    QCOMPARE(view.source(), 0);
    QCOMPARE(spy.count(), 3);
    view.findChild<QComboBox *>("comboBox_interval")->setCurrentIndex(3);
    // Index 3 of the interval box stands for 10.
    QCOMPARE(view.getInterval(), 10);
}

void TestFormCnr::narrowViewWrapsTitleAndControls()
{
    // The main window's smallest size leaves the C/N0 dock about 450 px:
    // the title wraps between its parts instead of being cut, the controls
    // take more rows.
    FormCNR view;
    // At 1200 px the interval and system groups share one row and the title is shown unwrapped.
    view.resize(1200, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Obs o;
    for (int prn = 1; prn <= 12; ++prn) o.add(SYS_GPS, prn, { 180, 160, 0 }, { 1, 20, 0 });
    for (int prn = 1; prn <= 8; ++prn) o.add(SYS_GLO, prn, { 170, 150, 0 }, { 1, 14, 0 });
    view.updateChart(o.get(), 0);
    auto rowOf = [&view](const char *group) {
        return view.findChild<QWidget *>(group)->geometry().top();
    };
    QTRY_COMPARE(rowOf("group_interval"), rowOf("group_navsystem"));
    QCOMPARE(view.chart()->title(), view.title());

    view.resize(440, 400);
    // QTRY waits for the layout, which settles after the resize event.
    QTRY_VERIFY(rowOf("group_interval") > rowOf("group_navsystem"));
    const QString wrapped = view.chart()->title();
    QVERIFY2(wrapped.contains("<br>"), qPrintable(wrapped));
    // Wrapping only inserts <br> between parts; removing them gives back the unwrapped title.
    QCOMPARE(QString(wrapped).remove("<br>"), view.title());
    QVERIFY(view.title().endsWith("G-GPS(12) R-GLONASS(8)  Total(20)"));
    for (const char *group : { "group_navsystem", "group_source", "group_interval" }) {
        const QRect box = view.findChild<QWidget *>(group)->geometry();
        // Each control group has to end inside the frame, so none is cut at the right.
        QVERIFY2(box.right() < view.findChild<QWidget *>("frame")->width(), group);
    }

    view.resize(1200, 400);
    QTRY_COMPARE(rowOf("group_interval"), rowOf("group_navsystem"));
    QTRY_COMPARE(view.chart()->title(), view.title());
}

void TestFormCnr::satelliteNamesAreNeverCut_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("satellites");
    // -1 skips the check, for cases where the result depends on the font.
    QTest::addColumn<int>("upright"); // 1 yes, 0 no, -1 either
    QTest::addColumn<int>("scrolls"); // likewise
    // Widths the dock takes: the whole 1600 or 1000 px window, and half of
    // the 1000 px one beside the sky view. Whether smaller or turned names
    // fit depends on the font; only a crowd the width cannot hold scrolls.
    QTest::newRow("1600 px, 12 satellites") << 1600 << 12 << 1 << 0;
    QTest::newRow("1000 px, 12 satellites") << 1000 << 12 << 1 << 0;
    QTest::newRow("1000 px, 40 satellites") << 1000 << 40 << -1 << -1;
    QTest::newRow("500 px, 20 satellites") << 500 << 20 << -1 << -1;
    QTest::newRow("500 px, 60 satellites") << 500 << 60 << 0 << 1;
    QTest::newRow("1600 px, 60 satellites") << 1600 << 60 << -1 << -1;
}

void TestFormCnr::satelliteNamesAreNeverCut()
{
    QFETCH(int, width);
    QFETCH(int, satellites);
    FormCNR view;
    view.resize(width, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Obs o;
    const int systems[] = { SYS_GPS, SYS_BDS, SYS_GAL, SYS_GLO };
    // Satellites cycle over four systems, so PRN i / 4 + 1 keeps each name unique: 12 satellites
    // give PRNs 1 to 3 in each system.
    for (int i = 0; i < satellites; ++i)
        o.add(systems[i % 4], i / 4 + 1, { 180, 160, 120 }, { 1, 20, 25 });
    view.updateChart(o.get(), 0);
    auto *chartView = view.findChild<QChartView *>("widget_snr");
    // The chart lays its labels out when it is drawn.
    for (int i = 0; i < 3; ++i) {
        chartView->grab();
        QTest::qWait(20);
    }

    QStringList shown;
    QStringList cut;
    // Only visible text items count; a label ending in "..." is one the chart had to cut.
    for (QGraphicsItem *item : view.chart()->scene()->items()) {
        const auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (text == nullptr || !text->isVisible()) continue;
        const QString plain = text->toPlainText();
        shown << plain;
        if (plain.endsWith("...")) cut << plain;
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(' ')));
    for (const QString &name : view.categoryAxis()->categories())
        QVERIFY2(shown.contains(name), qPrintable(name));
    QFETCH(int, upright);
    QFETCH(int, scrolls);
    // An angle of 0 means the names stand upright.
    if (upright >= 0) QCOMPARE(view.categoryAxis()->labelsAngle() == 0, upright == 1);
    if (scrolls >= 0)
        QCOMPARE(view.findChild<QScrollArea *>()->horizontalScrollBar()->isVisible(), scrolls == 1);

    // Fewer satellites again: the names stand upright in the dock's width.
    Obs few;
    for (int prn = 1; prn <= 4; ++prn) few.add(SYS_GPS, prn, { 180 }, { 1 });
    view.updateChart(few.get(), 0);
    chartView->grab();
    // QTRY because the angle and scroll bar are reset once the new layout is done.
    QTRY_COMPARE(view.categoryAxis()->labelsAngle(), 0);
    QTRY_VERIFY(!view.findChild<QScrollArea *>()->horizontalScrollBar()->isVisible());
}

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TestFormCnr)
#include "test_form_cnr.moc"
