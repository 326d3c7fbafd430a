/*
 * The DOP plot and the signal-strength, multipath and elevation plots,
 * drawn from observation records set up here: DOP marks against an
 * independent 4 x 4 inverse, the mask edge, the statistics table, the
 * colour scales, where series break, the cursor read-outs and the panels;
 * and real RINEX files read by the window (georinex's 14601736.18o with its
 * navigation file, gnsstk's DELF 52-minute file with a day's broadcast
 * file), the drawn values checked against the records read.
 */
#include "PaintRecorder.h"
#include "PlotFixtures.h"
#include "PlotTestWindow.h"
#include "ScratchApp.h"

#include "plot/FormPlot.h"
#include "plot/PlotCanvas.h"
#include "shell/ICall.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

namespace
{

/* One observation record as the tests give it. */
struct Rec {
    double t; /* seconds of GPS week 2155 */
    int sat;
    double az, el; /* deg */
    double snr;    /* dB-Hz of slot 0 */
    double mp;     /* multipath of slot 0 (m) */
    const char *code = "1C";
};

const epochtime_t kWeekStart = gpsweektoetime(2155, 0.0);

/* Replaces the window's observations by the records (sorted by time). */
void setObs(FormPlot &w, const QVector<Rec> &recs)
{
    w.ReleaseObsData();
    const int n = recs.size();
    w.Obs.records = static_cast<satobs_t *>(calloc(size_t(std::max(n, 1)), sizeof(satobs_t)));
    w.Obs.count = w.Obs.capacity = n;
    w.Az = new double[size_t(std::max(n, 1))];
    w.El = new double[size_t(std::max(n, 1))];
    w.Mp[0] = new double[size_t(std::max(n, 1))];
    QVector<int> first;
    for (int i = 0; i < n; ++i) {
        satobs_t &r = w.Obs.records[i];
        r.time = etimeadd(kWeekStart, recs[i].t);
        r.sat = uint8(recs[i].sat);
        r.snr[0] = uint8(std::lround(recs[i].snr * 4.0));
        r.code[0] = uint8(obscodeparse(recs[i].code, nullptr));
        r.range[0] = 2e7;
        w.Az[i] = recs[i].az * M_PI / 180.0;
        w.El[i] = recs[i].el * M_PI / 180.0;
        w.Mp[0][i] = recs[i].mp;
        if (i == 0 || recs[i].t != recs[i - 1].t) first << i;
    }
    w.ObsEpochs = first.size();
    w.EpochFirst = new int[size_t(first.size()) + 1];
    for (int k = 0; k < first.size(); ++k) w.EpochFirst[k] = first[k];
    w.EpochFirst[first.size()] = n;
    w.Week = 2155;
    w.ObsCursor = 0;
}

struct Window : PlotTestWindow {
    Window()
    {
        w.BtnShowTrack->setChecked(false);
        w.BtnSol1->setChecked(true); // as a read leaves it
        w.ObsType2->clear();
        w.ObsType2->addItem("L1");
        w.MarkSize = 3;
        for (int i = 0; i < MAXSAT; ++i) w.SatSel[i] = 1;
    }
    /* Time axis over the records' span. */
    void fitTime(double t0, double t1)
    {
        for (PlotCanvas *g :
             { w.ObsCanvas, w.PanelCanvas[0], w.PanelCanvas[1], w.PanelCanvas[2] }) {
            double xl[2], yl[2];
            g->GetLimits(xl, yl);
            xl[0] = w.TimeToAxis(etimeadd(kWeekStart, t0));
            xl[1] = w.TimeToAxis(etimeadd(kWeekStart, t1));
            g->SetLimits(xl, yl);
        }
    }
    void draw(PaintRecorder &dev, int type, int level = 1)
    {
        paint(dev, [&](QPainter &c) {
            if (type == FormPlot::PlotDop) w.DrawDop(c, level);
            if (type == FormPlot::PlotSnr) w.DrawSnr(c, level);
            if (type == FormPlot::PlotSnrE) w.DrawSnrE(c, level);
        });
    }
};

using Dot = RecordedDot;

QVector<Dot> dots(const PaintRecorder &dev, int size)
{
    return recordedDots(dev, size);
}

bool hasDot(const QVector<Dot> &ds, const QPoint &p, const QColor &c)
{
    for (const Dot &d : ds)
        if (d.p == p && d.color == c) return true;
    return false;
}

/* Five directions (deg) with a usable geometry. */
const QVector<QPair<double, double>> kSky = {
    { 0, 80 }, { 60, 30 }, { 150, 45 }, { 250, 20 }, { 320, 15 }
};

} // namespace

class TestPlotDopSnr : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dopMarksAndMask();
    void dopStatisticsTable();
    void dopCursorAndNoNavigation();
    void recordsWithoutDirectionAtZeroMask();
    void dopsThatCannotBeComputed();
    void snrLevelColors_data();
    void snrLevelColors();
    void systemColors();
    void snrSeriesBreaks();
    void snrCursorReadOutAndPanels();
    void againstElevation();
    void realPairDop();
    void realMultipathAndSignal();

private:
    std::unique_ptr<ScratchApp> scratch;
    QTranslator translator;
};

void TestPlotDopSnr::initTestCase()
{
    scratch.reset(new ScratchApp);
    startScratch(*scratch, translator);
}

void TestPlotDopSnr::dopMarksAndMask()
{
    Window win;
    FormPlot &w = win.w;
    w.ElMask = 15.0;
    // Epoch 0: the five directions, the last exactly at the mask (used).
    // Epoch 1: the last 0.01 deg below the mask (not used).
    // Epoch 2: three satellites only: count 3, no DOP marks.
    QVector<Rec> recs;
    for (int i = 0; i < 5; ++i) recs.append({ 100.0, i + 1, kSky[i].first, kSky[i].second, 45, 0 });
    for (int i = 0; i < 5; ++i)
        recs.append({ 130.0, i + 1, kSky[i].first, i == 4 ? 14.99 : kSky[i].second, 45, 0 });
    for (int i = 0; i < 3; ++i) recs.append({ 160.0, i + 1, kSky[i].first, kSky[i].second, 45, 0 });
    setObs(w, recs);
    win.fitTime(0.0, 300.0);
    w.MaxDop = 10.0;
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotDop);

    const QVector<Dot> ds = dots(dev, 3);
    const double tx[3] = { 100.0, 130.0, 160.0 };
    const int nsat[3] = { 5, 4, 3 };
    for (int e = 0; e < 3; ++e) {
        const double x = w.TimeToAxis(etimeadd(kWeekStart, tx[e]));
        QPoint p;
        w.ObsCanvas->DataToPixel(x, nsat[e], p);
        QVERIFY2(hasDot(ds, p, w.MColor[1]), qPrintable(QString("count of epoch %1").arg(e)));
        if (e < 2) {
            double dop[4];
            dopOf(kSky.mid(0, nsat[e]), dop);
            for (int j = 0; j < 4; ++j) {
                w.ObsCanvas->DataToPixel(x, dop[j], p);
                QVERIFY(hasDot(ds, p, w.MColor[j + 2]));
            }
        }
        // No DOP mark at an epoch of three satellites, not even at 0.
        w.ObsCanvas->DataToPixel(x, 0.0, p);
        for (int j = 0; j < 4; ++j) QVERIFY(!hasDot(ds, p, w.MColor[j + 2]));
    }
    QVERIFY(dev.textList().contains(QString("# OF SATELLITES / DOP (EL>=15%1)").arg(QChar(0xB0))));
}

void TestPlotDopSnr::dopStatisticsTable()
{
    Window win;
    FormPlot &w = win.w;
    w.ShowStats = 1;
    w.ElMask = 10.0;
    // 120 epochs of 7 satellites, then 1080 of 8 (one more, at 50 deg).
    QVector<QPair<double, double>> sky8 = kSky;
    sky8 << QPair<double, double>(100, 60) << QPair<double, double>(200, 70)
         << QPair<double, double>(280, 50);
    QVector<Rec> recs;
    for (int k = 0; k < 1200; ++k) {
        const int m = k < 120 ? 7 : 8;
        for (int i = 0; i < m; ++i)
            recs.append({ 30.0 * k, i + 1, sky8[i].first, sky8[i].second, 45, 0 });
    }
    setObs(w, recs);
    win.fitTime(0.0, 36000.0);
    double d7[4], d8[4];
    dopOf(sky8.mid(0, 7), d7);
    dopOf(sky8, d8);
    // A limit between the HDOP and the VDOP of both: VDOP runs off the top
    // and is not counted.
    w.MaxDop = std::max(d7[2], d8[2]) + 0.05;
    QVERIFY(d7[3] > w.MaxDop && d8[3] > w.MaxDop);
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotDop);

    double ave[4];
    int nd[4];
    for (int j = 0; j < 4; ++j) {
        const bool in7 = d7[j] <= w.MaxDop, in8 = d8[j] <= w.MaxDop;
        nd[j] = (in7 ? 120 : 0) + (in8 ? 1080 : 0);
        ave[j] = nd[j] ? ((in7 ? 120 * d7[j] : 0) + (in8 ? 1080 * d8[j] : 0)) / nd[j] : 0.0;
    }
    // A DOP without a value under the limit has no mean: "-".
    const auto mean = [&](int j) {
        return nd[j] ? QString("%1").arg(ave[j], 4, 'f', 1) : QString("   -");
    };
    QCOMPARE(
        dev.textStarting("AVE="),
        QString("AVE= GDOP:%1 PDOP:%2 HDOP:%3 VDOP:%4").arg(mean(0), mean(1), mean(2), mean(3)));
    QString ndop = "NDOP=";
    for (int j = 0; j < 4; ++j)
        ndop += QString("%1%2(%3%%)").arg(j ? " " : "").arg(nd[j]).arg(nd[j] / 12.0, 4, 'f', 1);
    QCOMPARE(dev.textStarting("NDOP="), ndop);
    // Two histogram lines: " 7:" with the prefix, " 8:" without.
    const QStringList t = dev.textList();
    QVERIFY(t.contains("NSAT=  7:"));
    QVERIFY(t.contains(" 8:"));
    QVERIFY(t.contains("    120"));
    QVERIFY(t.contains("   1080"));
    QVERIFY(t.contains("(10.0%%)"));
    QVERIFY(t.contains("(90.0%%)"));
    // Rows step down one line each, columns end at their anchors.
    QPoint p1, p2;
    w.ObsCanvas->GetArea(p1, p2);
    const int step = int(1.5 * w.Disp->font().pointSize());
    double yAve = 0, y7 = 0, y8 = 0;
    for (const PaintRecorder::Text &x : dev.texts) {
        if (x.text.startsWith("AVE=")) yAve = x.pos.y();
        if (x.text == "NSAT=  7:") y7 = x.pos.y();
        if (x.text == " 8:") y8 = x.pos.y();
    }
    QCOMPARE(y7 - yAve, 2.0 * step);
    QCOMPARE(y8 - y7, 1.0 * step);
}

void TestPlotDopSnr::dopCursorAndNoNavigation()
{
    Window win;
    FormPlot &w = win.w;
    w.ShowStats = 1;
    w.ElMask = 10.0;
    QVector<Rec> recs;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 5; ++i)
            recs.append({ 100.0 + 30 * k, i + 1, kSky[i].first, kSky[i].second, 45, 0 });
    setObs(w, recs);
    win.fitTime(0.0, 300.0);
    w.BtnShowTrack->setChecked(true);
    w.ObsCursor = 1;
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotDop);
    // The cursor replaces the table; its marks are twice as large.
    QVERIFY(dev.textStarting("AVE=").isEmpty());
    const double x = w.TimeToAxis(etimeadd(kWeekStart, 130.0));
    double dop[4];
    dopOf(kSky, dop);
    const QVector<Dot> big = dots(dev, 2 * 3 + 2);
    QPoint p;
    for (int j = 0; j < 4; ++j) {
        w.ObsCanvas->DataToPixel(x, dop[j], p);
        QVERIFY(hasDot(big, p, w.MColor[j + 2]));
    }
    w.ObsCanvas->DataToPixel(x, 5.0, p);
    QVERIFY(hasDot(big, p, w.MColor[1]));
    // No ephemeris was read: the plot says so.
    QVERIFY(dev.textList().contains("No Navigation Data"));
    w.SimulatedObs = 1;
    dev.clear();
    win.draw(dev, FormPlot::PlotDop);
    QVERIFY(!dev.textList().contains("No Navigation Data"));
}

/* With a mask of 0 degrees, a record without a direction (no ephemeris:
 * elevation 0) stands at the mask and counts: the plot, the cursor read-out
 * and the saved table count six satellites; the DOPs are those of the five
 * directions (a satellite at elevation 0 has no place in the geometry). */
void TestPlotDopSnr::recordsWithoutDirectionAtZeroMask()
{
    QString fiveDops;
    for (bool withSixth : { false, true }) {
        Window win;
        FormPlot &w = win.w;
        w.ElMask = 0.0;
        QVector<Rec> recs;
        for (int i = 0; i < 5; ++i)
            recs.append({ 100.0, i + 1, kSky[i].first, kSky[i].second, 45, 0 });
        if (withSixth) recs.append({ 100.0, 9, 0.0, 0.0, 45, 0 });
        setObs(w, recs);
        win.fitTime(0.0, 300.0);
        w.MaxDop = 10.0;
        w.UpdateType(FormPlot::PlotDop);
        w.ObsCursor = 0;
        w.UpdateTimeObs();
        const QString dops = w.QL2->text() + w.QL3->text() + w.QL4->text() + w.QL5->text();
        if (!withSixth) {
            fiveDops = dops;
            continue;
        }
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        win.draw(dev, FormPlot::PlotDop);
        QPoint p;
        w.ObsCanvas->DataToPixel(w.TimeToAxis(etimeadd(kWeekStart, 100.0)), 6.0, p);
        QVERIFY(hasDot(dots(dev, 3), p, w.MColor[1]));

        QCOMPARE(w.QL1->text(), QString("NSAT=6"));
        QCOMPARE(dops, fiveDops);

        QTemporaryDir dir;
        w.SaveDop(dir.path() + "/dop.txt");
        QFile f(dir.path() + "/dop.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = f.readAll().split('\n');
        QVERIFY(rows.size() >= 2);
        QCOMPARE(rows[1].simplified().split(' ').value(2), QByteArray("6"));
    }
    QVERIFY(fiveDops.contains("GDOP="));
}

/* An epoch where fewer than four satellites have a direction (an
 * observation file with a navigation file that lacks most of them) has no
 * DOP: the read-out shows "-" beside the satellite count, the DOP lines
 * break there instead of dropping to 0, and without any such DOP the
 * statistics give no mean. */
void TestPlotDopSnr::dopsThatCannotBeComputed()
{
    Window win;
    FormPlot &w = win.w;
    w.ElMask = 0.0;
    w.MaxDop = 20.0;
    w.ShowStats = 1;
    // Epochs at 100 and 160 s: five directions. At 130 s: three, and nine
    // satellites without a direction, which count at a mask of 0.
    QVector<Rec> recs;
    for (double t : { 100.0, 130.0, 160.0 }) {
        const int directed = t == 130.0 ? 3 : 5;
        for (int i = 0; i < directed; ++i)
            recs.append({ t, i + 1, kSky[i].first, kSky[i].second, 45, 0 });
        if (t == 130.0)
            for (int i = 0; i < 9; ++i) recs.append({ t, 10 + i, 0.0, 0.0, 45, 0 });
    }
    setObs(w, recs);
    win.fitTime(0.0, 300.0);
    w.UpdateType(FormPlot::PlotDop);
    w.ObsCursor = 1;
    w.UpdateTimeObs();
    QCOMPARE(w.QL1->text(), QString("NSAT=12"));
    QCOMPARE(w.QL2->text() + w.QL3->text() + w.QL4->text() + w.QL5->text(),
             QString(" GDOP=- PDOP=- HDOP=- VDOP=-"));
    w.ObsCursor = 0;
    w.UpdateTimeObs();
    double dop[4];
    dopOf(kSky, dop);
    QCOMPARE(w.QL2->text(), QString(" GDOP=%1").arg(dop[0], 0, 'f', 1));

    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotDop);
    QPoint zero;
    w.ObsCanvas->DataToPixel(w.TimeToAxis(etimeadd(kWeekStart, 130.0)), 0.0, zero);
    for (const QPolygonF &line : dev.polylines)
        for (const QPointF &q : line) QVERIFY(q.toPoint() != zero);
    QVERIFY(!hasDot(dots(dev, 3), zero, w.MColor[2]));
    QPoint count;
    w.ObsCanvas->DataToPixel(w.TimeToAxis(etimeadd(kWeekStart, 130.0)), 12.0, count);
    QVERIFY(hasDot(dots(dev, 3), count, w.MColor[1]));

    // Only epochs without a DOP: no mean is given.
    QVector<Rec> few;
    for (int i = 0; i < 3; ++i) few.append({ 100.0, i + 1, kSky[i].first, kSky[i].second, 45, 0 });
    setObs(w, few);
    w.BtnShowTrack->setChecked(false);
    dev.clear();
    win.draw(dev, FormPlot::PlotDop);
    QCOMPARE(dev.textStarting("AVE="), QString("AVE= GDOP:   - PDOP:   - HDOP:   - VDOP:   -"));
}

void TestPlotDopSnr::snrLevelColors_data()
{
    QTest::addColumn<double>("snr");
    QTest::addColumn<int>("a"); // MColor index of the first colour
    QTest::addColumn<int>("b"); // of the second (-1: a alone)
    QTest::addColumn<double>("f");
    QTest::newRow("24.75") << 24.75 << 7 << -1 << 1.0;
    QTest::newRow("25") << 25.0 << 5 << -1 << 1.0;
    QTest::newRow("27.5") << 27.5 << 5 << -1 << 1.0;
    QTest::newRow("30: even blend") << 30.0 << 4 << 5 << 0.5;
    QTest::newRow("32.5") << 32.5 << 4 << -1 << 1.0;
    QTest::newRow("41.25") << 41.25 << 2 << 3 << 0.75;
    QTest::newRow("47.5") << 47.5 << 1 << -1 << 1.0;
    QTest::newRow("50") << 50.0 << 1 << -1 << 1.0;
}

void TestPlotDopSnr::snrLevelColors()
{
    QFETCH(double, snr);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(double, f);
    Window win;
    FormPlot &w = win.w;
    // Colours far apart, so that a blend shows.
    for (int i = 0; i < 8; ++i) w.MColor[i] = QColor::fromHsv(i * 40, 255, 100 + i * 20);
    const QColor got = w.SnrLevelColor(snr);
    QColor want = w.MColor[a];
    if (b >= 0) {
        const QColor &c1 = w.MColor[a], &c2 = w.MColor[b];
        want = QColor(int(c1.red() * f + c2.red() * (1 - f)),
                      int(c1.green() * f + c2.green() * (1 - f)),
                      int(c1.blue() * f + c2.blue() * (1 - f)));
    }
    QCOMPARE(got.rgba(), want.rgba());
}

void TestPlotDopSnr::systemColors()
{
    Window win;
    FormPlot &w = win.w;
    for (int i = 0; i < 8; ++i) w.MColor[i] = QColor::fromHsv(i * 40, 255, 200);
    const struct {
        int sys, prn, index;
    } cases[] = { { SYS_GPS, 5, 1 },  { SYS_GLO, 3, 2 },   { SYS_GAL, 11, 3 }, { SYS_QZS, 193, 4 },
                  { SYS_BDS, 20, 5 }, { SYS_SBS, 129, 6 }, { SYS_IRN, 2, 0 } };
    for (const auto &c : cases) {
        const int sat = satindex(c.sys, c.prn);
        QVERIFY2(sat > 0, qPrintable(QString::number(c.sys)));
        QCOMPARE(w.SatSystemColor(sat), w.MColor[c.index]);
    }
}

void TestPlotDopSnr::snrSeriesBreaks()
{
    Window win;
    FormPlot &w = win.w;
    w.BtnOn1->setChecked(true);
    w.BtnOn2->setChecked(false);
    w.BtnOn3->setChecked(false);
    w.UpdateSize();
    const struct {
        const char *name;
        QVector<double> t, snr;
        int lines;
    } cases[] = {
        { "jump of 31 dB-Hz", { 0, 30, 60, 90 }, { 45, 45, 14, 14 }, 2 },
        { "jump of exactly 30", { 0, 30, 60, 90 }, { 45, 45, 15, 15 }, 1 },
        { "301 s apart", { 0, 30, 331, 361 }, { 45, 45, 45, 45 }, 2 },
        { "300 s apart", { 0, 30, 330, 360 }, { 45, 45, 45, 45 }, 1 },
    };
    for (const auto &cs : cases) {
        QVector<Rec> recs;
        for (int i = 0; i < cs.t.size(); ++i) recs.append({ cs.t[i], 5, 90, 45, cs.snr[i], 0 });
        setObs(w, recs);
        win.fitTime(-10.0, 400.0);
        double xl[2], yl[2];
        w.PanelCanvas[0]->GetLimits(xl, yl);
        yl[0] = 10.0;
        yl[1] = 60.0;
        w.PanelCanvas[0]->SetLimits(xl, yl);
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        win.draw(dev, FormPlot::PlotSnr);
        int n = 0;
        for (int i = 0; i < dev.polylines.size(); ++i)
            if (dev.polylineColors[i] == w.ChartColor[3]) ++n;
        QVERIFY2(n == cs.lines, cs.name);
    }
}

void TestPlotDopSnr::snrCursorReadOutAndPanels()
{
    Window win;
    FormPlot &w = win.w;
    w.ElMask = 15.0;
    w.ShowStats = 1;
    // G05 at two epochs; G07 only at the first; G09 at 10 deg (below the
    // mask) with no multipath.
    setObs(w, { { 100, 5, 10, 30, 40.0, 0.25 },
                { 100, 7, 20, 40, 38.0, -0.5 },
                { 100, 9, 30, 10, 30.0, 0.0 },
                { 130, 5, 10, 31, 45.5, 0.12344 } });
    win.fitTime(0.0, 300.0);
    for (int l = 0; l < 3; ++l) {
        double xl[2], yl[2];
        w.PanelCanvas[l]->GetLimits(xl, yl);
        const double ys[3][2] = { { 10, 60 }, { -1, 1 }, { 0, 90 } };
        w.PanelCanvas[l]->SetLimits(xl, ys[l]);
    }
    // Multipath statistics: every non-zero value of every satellite.
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotSnr);
    const double mp[3] = { 0.25, -0.5, 0.12344 };
    const double ave = (mp[0] + mp[1] + mp[2]) / 3;
    const double rms = std::sqrt((mp[0] * mp[0] + mp[1] * mp[1] + mp[2] * mp[2]) / 3);
    QCOMPARE(dev.textStarting("AVE="),
             QString("AVE=%1m RMS=%2m").arg(ave, 0, 'f', 4).arg(rms, 0, 'f', 4));
    // Below the mask: MColor[0] in the elevation panel.
    QPoint p;
    w.PanelCanvas[2]->DataToPixel(w.TimeToAxis(etimeadd(kWeekStart, 100.0)), 10.0, p);
    QVERIFY(hasDot(dots(dev, 3), p, w.MColor[0]));
    for (const char *title : { "SNR (dBHz)", "Multipath (m)" })
        QVERIFY(dev.textList().contains(title));
    QVERIFY(dev.textList().contains(QString("Elevation (%1)").arg(QChar(0xB0))));
    // Only the bottom panel carries time labels.
    QCOMPARE(w.PanelCanvas[2]->labelPosX, 6);
    QCOMPARE(w.PanelCanvas[0]->labelPosX, 5);

    // One satellite at the cursor epoch: its values with their units.
    w.BtnShowTrack->setChecked(true);
    w.ObsCursor = 1;
    dev.clear();
    win.draw(dev, FormPlot::PlotSnr);
    QVERIFY(dev.textList().contains("45.5 dBHz"));
    QVERIFY(dev.textList().contains("0.1234 m"));
    QVERIFY(dev.textList().contains(QString("31.0 %1").arg(QChar(0xB0))));
    QVERIFY(dev.textStarting("AVE=").isEmpty()); // not with the cursor
    // Three satellites at the first epoch: no single read-out.
    w.ObsCursor = 0;
    dev.clear();
    win.draw(dev, FormPlot::PlotSnr);
    QVERIFY(!dev.textList().contains("40.0 dBHz"));

    // The third panel alone is the bottom panel.
    w.BtnOn1->setChecked(false);
    w.BtnOn2->setChecked(false);
    w.BtnOn3->setChecked(true);
    w.UpdateSize();
    dev.clear();
    win.draw(dev, FormPlot::PlotSnr);
    QCOMPARE(w.PanelCanvas[2]->labelPosX, 6);
    QVERIFY(!dev.textList().contains("SNR (dBHz)"));
}

void TestPlotDopSnr::againstElevation()
{
    Window win;
    FormPlot &w = win.w;
    w.PlotType = FormPlot::PlotSnrE;
    w.ElMask = 15.0;
    w.ShowStats = 1;
    // G05 above the mask, G07 below it, G09 without signal or multipath.
    setObs(w, { { 100, 5, 10, 30, 40.0, 0.25 },
                { 100, 7, 20, 10, 38.0, -0.5 },
                { 100, 9, 30, 40, 0.0, 0.0 },
                { 130, 5, 10, 31, 41.0, 0.75 } });
    qstrcpy(w.Sta.name, "MRKR");
    qstrcpy(w.Sta.marker, "9080.1.34");
    qstrcpy(w.Sta.rectype, "ASHTECH UZ-12");
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotSnrE);
    // Multipath statistics only at or above the mask.
    QCOMPARE(dev.textStarting("AVE="),
             QString("AVE=%1m RMS=%2m")
                 .arg(0.5, 0, 'f', 4)
                 .arg(std::sqrt((0.25 * 0.25 + 0.75 * 0.75) / 2), 0, 'f', 4));
    QVERIFY(dev.textList().contains("MARKER: MRKR 9080.1.34"));
    QVERIFY(dev.textList().contains("REC: ASHTECH UZ-12  "));
    QVERIFY(dev.textList().contains(QString("Elevation ( %1 )").arg(QChar(0xB0))));
    const QVector<Dot> ds = dots(dev, 3);
    QPoint p;
    // Below the mask: MColor[0] in both panels; above: MColor[4].
    w.ElevCanvas[0]->DataToPixel(10.0, 38.0, p);
    QVERIFY(hasDot(ds, p, w.MColor[0]));
    w.ElevCanvas[1]->DataToPixel(10.0, -0.5, p);
    QVERIFY(hasDot(ds, p, w.MColor[0]));
    w.ElevCanvas[0]->DataToPixel(30.0, 40.0, p);
    QVERIFY(hasDot(ds, p, w.MColor[4]));
    // No signal and no multipath: no point.
    w.ElevCanvas[0]->DataToPixel(40.0, 10.0, p);
    QVERIFY(!hasDot(ds, p, w.MColor[4]));
    int marks = 0;
    for (const Dot &d : ds) marks += d.color == w.MColor[4] || d.color == w.MColor[0];
    QCOMPARE(marks, 3 + 3); // three signal points, three multipath points

    // The cursor on the first epoch: each entry ringed, in the record's
    // colour (signal scale of L1; the record below the mask in MColor[0]).
    w.BtnShowTrack->setChecked(true);
    w.ObsCursor = 0;
    dev.clear();
    win.draw(dev, FormPlot::PlotSnrE);
    const QVector<Dot> big = dots(dev, 2 * 3 + 2);
    w.ElevCanvas[0]->DataToPixel(30.0, 40.0, p);
    QVERIFY(hasDot(big, p, w.SnrLevelColor(40.0)));
    w.ElevCanvas[1]->DataToPixel(30.0, 0.25, p);
    QVERIFY(hasDot(big, p, w.SnrLevelColor(40.0)));
    w.ElevCanvas[0]->DataToPixel(10.0, 38.0, p);
    QVERIFY(hasDot(big, p, w.MColor[0]));
    QCOMPARE(big.size(), 4);
    QVERIFY(dev.textStarting("AVE=").isEmpty());
}

/* The real GPS/GLONASS/Galileo pair: every epoch's satellite count and
 * DOPs, from the directions of the records above the mask (the window's
 * directions come from the broadcast orbits; their check against an
 * independent orbit is the observation reader's test), with the 4 x 4
 * inverse of this test. */
void TestPlotDopSnr::realPairDop()
{
    Window win;
    FormPlot &w = win.w;
    w.ReadObs({ QString(MARLITE_TEST_DATA) + "/rinex/14601736.18o" });
    QVERIFY(w.ObsEpochs >= 3);
    QVERIFY(w.Nav.n > 0);
    w.ElMask = 10.0;
    w.MaxDop = 30.0;
    w.ShowStats = 1;
    w.UpdateType(FormPlot::PlotDop);
    w.FitTime();
    w.BtnShowTrack->setChecked(false);
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotDop);
    const QVector<Dot> ds = dots(dev, 3);
    double sum[4] = { 0, 0, 0, 0 };
    int withDop = 0;
    for (int e = 0; e < w.ObsEpochs; ++e) {
        QVector<QPair<double, double>> azel;
        for (int k = w.EpochFirst[e]; k < w.EpochFirst[e + 1]; ++k) {
            const int sat = w.Obs.records[k].sat;
            if (w.SatMask[sat - 1] || w.El[k] < 10.0 * M_PI / 180.0) continue;
            azel.append({ w.Az[k] * 180.0 / M_PI, w.El[k] * 180.0 / M_PI });
        }
        const double x = w.TimeToAxis(w.Obs.records[w.EpochFirst[e]].time);
        QPoint p;
        w.ObsCanvas->DataToPixel(x, azel.size(), p);
        QVERIFY(hasDot(ds, p, w.MColor[1]));
        if (azel.size() < 4) continue;
        double dop[4];
        dopOf(azel, dop);
        for (int j = 0; j < 4; ++j) {
            sum[j] += dop[j];
            QVERIFY(w.ObsCanvas->DataToPixel(x, dop[j], p));
            QVERIFY2(hasDot(ds, p, w.MColor[j + 2]),
                     qPrintable(QString("epoch %1 dop %2").arg(e).arg(j)));
        }
        ++withDop;
    }
    QVERIFY(withDop >= 2);
    QCOMPARE(dev.textStarting("AVE="), QString("AVE= GDOP:%1 PDOP:%2 HDOP:%3 VDOP:%4")
                                           .arg(sum[0] / withDop, 4, 'f', 1)
                                           .arg(sum[1] / withDop, 4, 'f', 1)
                                           .arg(sum[2] / withDop, 4, 'f', 1)
                                           .arg(sum[3] / withDop, 4, 'f', 1));
    QVERIFY(!dev.textList().contains("No Navigation Data"));
}

/* The real DELF file with the day's broadcast file: the multipath panel's
 * statistics and one satellite's signal, multipath and elevation marks
 * stand at the values of its L1 records. */
void TestPlotDopSnr::realMultipathAndSignal()
{
    Window win;
    FormPlot &w = win.w;
    w.ReadObs({ QString(MARLITE_TEST_DATA) + "/pos/delf0010.21o" });
    w.ReadNav({ QString(MARLITE_TEST_DATA) + "/rinex/cbw10010.21n.gz" });
    QVERIFY(w.Obs.count > 1000);
    QVERIFY(w.Mp[0]);
    QCOMPARE(w.ObsType2->itemText(0), QString("L1"));
    w.ShowStats = 1;
    w.ElMask = 0.0;
    w.UpdateType(FormPlot::PlotSnr);
    w.FitTime();
    w.BtnShowTrack->setChecked(false);
    w.SetRange(0, 5.0);
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev, FormPlot::PlotSnr);

    // Records of the shown satellites whose first slot with a code on
    // frequency 1 has multipath.
    const auto l1Slot = [&](const satobs_t &r) {
        for (int j = 0; j < 3; ++j) {
            if (r.code[j] && QByteArray(obscodetext(r.code[j], nullptr)).contains("1")) return j;
        }
        return -1;
    };
    double sum = 0, sq = 0;
    int n = 0;
    for (int k = 0; k < w.Obs.count; ++k) {
        const satobs_t &r = w.Obs.records[k];
        const int q = l1Slot(r);
        if (w.SatMask[r.sat - 1] || q < 0 || w.Mp[q][k] == 0.0) continue;
        sum += w.Mp[q][k];
        sq += w.Mp[q][k] * w.Mp[q][k];
        ++n;
    }
    QVERIFY(n > 500);
    QCOMPARE(dev.textStarting("AVE="),
             QString("AVE=%1m RMS=%2m").arg(sum / n, 0, 'f', 4).arg(std::sqrt(sq / n), 0, 'f', 4));

    // The GPS satellite with most directions (the broadcast file covers
    // part of the hour) alone: its marks in each panel.
    int sat = 0, most = 0;
    for (int prn = 1; prn <= 32; ++prn) {
        int n = 0;
        for (int k = 0; k < w.Obs.count; ++k)
            n += w.Obs.records[k].sat == satindex(SYS_GPS, prn) && w.El[k] > 0.0;
        if (n > most) {
            most = n;
            sat = satindex(SYS_GPS, prn);
        }
    }
    for (int i = 0; i < MAXSAT; ++i) w.SatSel[i] = i + 1 == sat;
    dev.clear();
    win.draw(dev, FormPlot::PlotSnr);
    const QVector<Dot> ds = dots(dev, 3);
    int marks[3] = { 0, 0, 0 };
    for (int k = 0; k < w.Obs.count; ++k) {
        const satobs_t &r = w.Obs.records[k];
        const int q = l1Slot(r);
        if (r.sat != sat || q < 0) continue;
        const double x = w.TimeToAxis(r.time);
        const double v[3] = { r.snr[q] * 0.25, w.Mp[q][k], w.El[k] * 180.0 / M_PI };
        for (int l = 0; l < 3; ++l) {
            QPoint p;
            if ((l == 1 && v[1] == 0.0) || (l != 1 && v[l] <= 0.0)) continue;
            if (!w.PanelCanvas[l]->DataToPixel(x, v[l], p)) continue;
            const QColor c = l < 2 ? w.MColor[4] : w.SnrLevelColor(v[0]);
            QVERIFY2(hasDot(ds, p, c), qPrintable(QString("panel %1 record %2").arg(l).arg(k)));
            ++marks[l];
        }
    }
    QVERIFY(marks[0] > 50 && marks[1] > 50 && marks[2] > 50);
}

QTEST_MAIN(TestPlotDopSnr)
#include "test_plot_dop_snr.moc"
