/*
 * The residuals plot: a solution and status file written by the library's
 * own RTK engine (observations of a short baseline made from the real
 * broadcast ephemerides of brdc1180.21n, with one cycle slip) dropped on
 * the window, its statistics and marks checked against the "$SAT" lines
 * read back here on their own; and the edge cases of the status classes,
 * the reference satellite, PLD, slot and frequency choice and the cursor,
 * from a small hand-written status file.
 */
#include "PaintRecorder.h"
#include "PlotFixtures.h"
#include "PlotTestWindow.h"
#include "ScratchApp.h"

#include "plot/FormPlot.h"
#include "plot/PlotCanvas.h"
#include "shell/ICall.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

namespace
{

/* One "$SAT" line as this test reads it. */
struct SatLine {
    int week = 0;
    double tow = 0.0;
    QString id;
    int freq = 0;
    double el = 0.0, resp = 0.0, resc = 0.0;
    int valid = 0, fix = 0, slip = 0, ref = 0, pld = 0;
    double snr = 0.0;
};

QVector<SatLine> readSatLines(const QString &path)
{
    QVector<SatLine> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (!line.startsWith("$SAT,")) continue;
        const QStringList v = line.split(',');
        if (v.size() < 20) continue;
        SatLine s;
        s.week = v[1].toInt();
        s.tow = v[2].toDouble();
        s.id = v[3];
        s.freq = v[4].toInt();
        s.el = v[6].toDouble();
        s.resp = v[7].toDouble();
        s.resc = v[8].toDouble();
        s.valid = v[9].toInt();
        s.snr = v[10].toDouble();
        s.fix = v[11].toInt();
        s.slip = v[12].toInt();
        s.ref = v[18].toInt();
        s.pld = v[19].toInt();
        out << s;
    }
    return out;
}

/* The statistics text of a list of values, computed here. */
QString statText(const QVector<double> &v)
{
    const int n = v.size();
    double sum = 0, sq = 0;
    for (double x : v) sum += x;
    const double ave = n ? sum / n : 0.0;
    double dev = 0;
    for (double x : v) {
        dev += (x - ave) * (x - ave);
        sq += x * x;
    }
    const double std = n > 1 ? std::sqrt(dev / (n - 1)) : 0.0;
    const double rms = n ? std::sqrt(sq / n) : 0.0;
    return QString("AVE=%1m STD=%2m RMS=%3m")
        .arg(ave, 0, 'f', 3)
        .arg(std, 0, 'f', 3)
        .arg(rms, 0, 'f', 3);
}

QVector<double> numbersIn(const QString &text)
{
    QVector<double> out;
    QRegularExpression re("-?\\d+\\.\\d+");
    for (auto it = re.globalMatch(text); it.hasNext();) out << it.next().captured().toDouble();
    return out;
}

struct Window : PlotTestWindow {
    using PlotTestWindow::PlotTestWindow;
    void draw(PaintRecorder &dev, int level = 1)
    {
        paint(dev, [&](QPainter &c) { w.DrawRes(c, level); });
    }
};

/* Centres of the recorded dots of one size inside a canvas area. */
QVector<QPoint> dotsIn(const PaintRecorder &dev, const PlotCanvas *g, int size,
                       QVector<QColor> *colors = nullptr)
{
    QVector<QPoint> out;
    QPoint p1, p2;
    g->GetArea(p1, p2);
    for (const RecordedDot &d : recordedDots(dev, size)) {
        if (!QRect(p1, p2).contains(d.p)) continue;
        out << d.p;
        if (colors) *colors << d.color;
    }
    return out;
}

/* A solution file of two epochs and its status file: GPS 5 (the reference
 * satellite, plotted at 0), GPS 7 with residuals on L1 and L2 (its second
 * L1 record below a 10 degree mask, one with a PLD value of 200) and GPS 9
 * without residuals. Returns the solution file's path, empty on error. */
QString writeHandFiles(const QString &dir)
{
    const QString sol = dir + "/hand.pos";
    {
        QVector<FixtureEpoch> epochs(2);
        for (int i = 0; i < 2; ++i) {
            epochs[i] = FixtureEpoch{ gpsweektoetime(2155, 327600.0 + 30.0 * i),
                                      { 3924687.7, 301132.8, 5001910.8 },
                                      { 0, 0, 0, 0, 0, 0 },
                                      8 };
        }
        if (!writeSolutionFile(sol, epochs, 1)) return QString();
    }
    {
        QFile f(sol + ".stat");
        if (!f.open(QIODevice::WriteOnly)) return QString();
        // week,tow,sat,freq,az,el,resp,resc,valid,snr,fix,slip,lock,outage,
        // slipc,reject,chan,ref,pld
        f.write("$SAT,2155,327600.000,G05,1,100.0,60.0,  0.0000,  0.0000,1,45,2,0,9,0,0,0,0,5,0\n"
                "$SAT,2155,327600.000,G07,1,200.0,40.0,  0.5000,  0.0100,1,40,2,1,9,0,0,0,0,5,200\n"
                "$SAT,2155,327600.000,G09,1,300.0,50.0,  0.0000,  0.0000,1,40,2,0,9,0,0,0,0,5,0\n"
                "$SAT,2155,327600.000,G07,2,200.0,40.0, -0.7500, -0.0200,1,38,1,0,9,0,0,0,0,5,0\n"
                "$SAT,2155,327630.000,G07,1,200.0, 5.0,  0.2500,  0.0300,1,41,4,0,9,0,0,0,0,5,0\n");
    }
    return sol;
}

/* The hand-written files and the options their cases are drawn with. */
struct HandWindow : Window {
    QTemporaryDir dir;
    QString sol;
    HandWindow()
    {
        sol = writeHandFiles(dir.path());
        w.ShowStats = 1;
        w.ElMask = 10.0;
        w.MarkSize = 3;
    }
};

} // namespace

class TestPlotResiduals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rtkStatusFileDropped();
    void statusClasses_data();
    void statusClasses();
    void statisticsText_data();
    void statisticsText();
    void handWrittenEdgeCases();
    void residualsOfSlotTwo();
    void panelLabelsStayInTheirPanels_data();
    void panelLabelsStayInTheirPanels();

private:
    std::unique_ptr<ScratchApp> scratch;
    QTranslator translator;
};

void TestPlotResiduals::initTestCase()
{
    scratch.reset(new ScratchApp);
    startScratch(*scratch, translator);
}

void TestPlotResiduals::rtkStatusFileDropped()
{
    QTemporaryDir dir;
    QVERIFY(writeRtkRun(dir.path()));
    const QVector<SatLine> lines = readSatLines(dir.path() + "/rtk.pos.stat");
    QVERIFY(lines.size() > 200);

    Window win;
    FormPlot &w = win.w;
    w.ShowStats = 1;
    w.ElMask = 15.0;
    w.DropFiles({ dir.path() + "/rtk.pos" });
    QCOMPARE(w.StatSlots[0].count, lines.size());
    QVERIFY(w.SolSlots[0].count > 50);
    w.UpdateType(FormPlot::PlotRes);
    QCOMPARE(w.PlotTypeS->currentText(), QString("Residuals"));
    w.BtnShowTrack->setChecked(false);

    // The records the plot must use, chosen here from the lines: the
    // frequency, the mask, and residuals or the reference satellite.
    const auto wanted = [&](const SatLine &s, int freq) {
        const bool none = s.resp == 0.0 && s.resc == 0.0;
        return s.freq == freq && s.el >= 15.0 && (!none || s.ref == s.id.mid(1).toInt());
    };
    for (int freq : { 1, 2 }) {
        QVector<double> p, l;
        int refs = 0;
        for (const SatLine &s : lines) {
            if (!wanted(s, freq)) continue;
            if (s.resp != 0.0) p << s.resp;
            if (s.resc != 0.0) l << s.resc;
            if (s.resp == 0.0 && s.resc == 0.0) ++refs;
        }
        QVERIFY(p.size() > 100);
        QVERIFY(l.size() > 100);
        QVERIFY(refs > 10); // the engine's reference satellites
        w.FrqType->setCurrentIndex(freq - 1);
        PaintRecorder dev(w.Disp->width(), w.Disp->height());
        win.draw(dev);
        QStringList stats;
        // (Each text is drawn five times: four halo copies and the text.)
        for (const QString &t : dev.textList())
            if (t.startsWith("AVE=") && !stats.contains(t)) stats << t;
        QCOMPARE(stats.size(), 2);
        // The file holds 4 decimals, the records single precision.
        for (int k = 0; k < 2; ++k) {
            const QVector<double> got = numbersIn(stats[k]);
            const QVector<double> want = numbersIn(statText(k == 0 ? p : l));
            QCOMPARE(got.size(), 3);
            for (int j = 0; j < 3; ++j)
                QVERIFY2(std::fabs(got[j] - want[j]) <= 0.0011, qPrintable(stats[k]));
        }
        QVERIFY(dev.textList().contains("Pseudorange Residuals (m)"));
        QVERIFY(dev.textList().contains("Carrier-Phase Residuals (m)"));
    }

    // One satellite, L1: its marks in the pseudorange panel stand at its
    // records, and the slip of G08 shows as a bar on the phase panel.
    w.FrqType->setCurrentIndex(0);
    w.MarkSize = 3;
    const int g08 = satindex(SYS_GPS, 8);
    for (int i = 0; i < MAXSAT; ++i) w.SatSel[i] = i + 1 == g08;
    double xl[2], yl[2];
    w.PanelCanvas[0]->GetLimits(xl, yl);
    const double yr0[2] = { -1.0, 1.0 }, yr1[2] = { -0.05, 0.05 };
    w.PanelCanvas[0]->SetLimits(xl, yr0);
    w.PanelCanvas[1]->SetLimits(xl, yr1);
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev);
    QSet<QPair<int, int>> want, got;
    int slips = 0;
    for (const SatLine &s : lines) {
        if (s.id != "G08" || !wanted(s, 1)) continue;
        QPoint p;
        const double x = w.TimeToAxis(gpsweektoetime(s.week, s.tow));
        if (w.PanelCanvas[0]->DataToPixel(x, s.resp, p)) want.insert({ p.x(), p.y() });
        if (s.slip && w.PanelCanvas[1]->DataToPixel(x, s.resc, p)) ++slips;
    }
    QVERIFY(want.size() > 20);
    QVERIFY(slips > 0);
    for (const QPoint &p : dotsIn(dev, w.PanelCanvas[0], 3)) got.insert({ p.x(), p.y() });
    QCOMPARE(got, want);
    // Slip bars: upright lines 9 px long in the phase panel.
    int bars = 0;
    QPoint q1, q2;
    w.PanelCanvas[1]->GetArea(q1, q2);
    for (int i = 0; i < dev.polylines.size(); ++i) {
        const QPolygonF &pl = dev.polylines[i];
        if (pl.size() == 2 && pl[0].x() == pl[1].x() && std::fabs(pl[0].y() - pl[1].y()) == 8 &&
            pl[0].y() > q1.y() && pl[0].y() < q2.y())
            ++bars;
    }
    QCOMPARE(bars, slips);
}

void TestPlotResiduals::statusClasses_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("cls");
    QTest::newRow("not valid") << 2 << 0;
    QTest::newRow("valid fix 1") << 33 << 2;
    QTest::newRow("valid fix 2") << 34 << 1;
    QTest::newRow("valid fix 3") << 35 << 1;
    QTest::newRow("valid fix 4") << 36 << 6;
    QTest::newRow("valid, slip, fix 0") << 32 + 8 << 2;
}

void TestPlotResiduals::statusClasses()
{
    QFETCH(int, flags);
    QFETCH(int, cls);
    QCOMPARE(FormPlot::ResStatusClass(flags), cls);
}

void TestPlotResiduals::statisticsText_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::newRow("none") << QVector<double>{};
    QTest::newRow("one") << QVector<double>{ 0.25 };
    QTest::newRow("several") << QVector<double>{ 0.5, -1.25, 2.0, 0.125 };
}

void TestPlotResiduals::statisticsText()
{
    QFETCH(QVector<double>, values);
    double sum = 0, sq = 0;
    for (double v : values) {
        sum += v;
        sq += v * v;
    }
    QCOMPARE(FormPlot::ResStatText(sum, sq, values.size()), statText(values));
}

void TestPlotResiduals::handWrittenEdgeCases()
{
    HandWindow win;
    QVERIFY(!win.sol.isEmpty());
    FormPlot &w = win.w;
    w.DropFiles({ win.sol });
    QCOMPARE(w.StatSlots[0].count, 5);
    w.UpdateType(FormPlot::PlotRes);
    w.SetRange(0, 5.0);
    double xl[2], yl[2];
    w.PanelCanvas[2]->GetLimits(xl, yl);
    const double y2[2] = { 0.0, 200.0 };
    w.PanelCanvas[2]->SetLimits(xl, y2);
    w.BtnShowTrack->setChecked(true);
    w.SolCursor[0] = 0;

    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.draw(dev);
    // L1 above the mask: G07 at 0.5 and the reference G05 at 0 count; G09
    // (no residuals, not its own reference) and the record at 5 deg do not.
    QVERIFY(dev.textList().contains(statText({ 0.5 })));
    QVERIFY(dev.textList().contains(statText({ 0.01 })));
    const epochtime_t t0 = gpsweektoetime(2155, 327600.0);
    const double x0 = w.TimeToAxis(t0);
    QVector<QColor> colors;
    const QVector<QPoint> dots = dotsIn(dev, w.PanelCanvas[0], 3, &colors);
    QPoint at05, at0;
    w.PanelCanvas[0]->DataToPixel(x0, 0.5, at05);
    w.PanelCanvas[0]->DataToPixel(x0, 0.0, at0);
    QCOMPARE(dots.size(), 2);
    QVERIFY(dots.contains(at05));
    QVERIFY(dots.contains(at0));
    // Status byte 32 + 8 + 2: class 1.
    QCOMPARE(colors[dots.indexOf(at05)], w.MColor[1]);
    // PLD 200 is drawn at 128, in the PLD colour.
    QPoint pld;
    w.PanelCanvas[2]->DataToPixel(x0, 128.0, pld);
    QVector<QColor> c2;
    const QVector<QPoint> dots2 = dotsIn(dev, w.PanelCanvas[2], 3, &c2);
    QVERIFY(dots2.contains(pld));
    QCOMPARE(c2[dots2.indexOf(pld)], w.MColor[6]);
    // The cursor on the first solution: a line in the grid colour.
    QPoint top;
    w.PanelCanvas[0]->DataToPixel(x0, 5.0, top);
    bool cursorLine = false;
    for (int i = 0; i < dev.polylines.size(); ++i) {
        const QPolygonF &pl = dev.polylines[i];
        if (pl.size() == 2 && int(pl[0].x()) == top.x() && int(pl[1].x()) == top.x() &&
            dev.polylineColors[i] == w.ChartColor[1])
            cursorLine = true;
    }
    QVERIFY(cursorLine);

    // L2: only the G07 record of frequency 2.
    w.FrqType->setCurrentIndex(1);
    dev.clear();
    win.draw(dev);
    QVERIFY(dev.textList().contains(statText({ -0.75 })));
    QVERIFY(dev.textList().contains(statText({ -0.02 })));
    QVector<QColor> c1;
    QPoint l2;
    w.PanelCanvas[0]->DataToPixel(x0, -0.75, l2);
    const QVector<QPoint> d1 = dotsIn(dev, w.PanelCanvas[0], 3, &c1);
    QCOMPARE(d1.size(), 1);
    QCOMPARE(d1[0], l2);
    QCOMPARE(c1[0], w.MColor[2]); // fix state 1: class 2

    // Neither slot button: axes, titles and statistics of zero only.
    w.BtnSol1->setChecked(false);
    w.BtnSol2->setChecked(false);
    dev.clear();
    win.draw(dev);
    // Two panels, each text with its four halo copies.
    QCOMPARE(dev.textList().count("AVE=0.000m STD=0.000m RMS=0.000m"), 2 * 5);
    QVERIFY(
        dev.textList().contains("Elevation Angle (deg) / Signal Strength (dBHz) / Ref Sat / PLD"));
    QVERIFY(dotsIn(dev, w.PanelCanvas[0], 3).isEmpty());
}

/* A status file read into slot 2 is kept there, but the window shows slot 1
 * only (the slot 2 button takes no check): no residuals of it are drawn,
 * whether slot 1's button is checked or not. */
void TestPlotResiduals::residualsOfSlotTwo()
{
    HandWindow win;
    QVERIFY(!win.sol.isEmpty());
    FormPlot &w = win.w;
    w.ReadSol({ win.sol }, 1);
    QCOMPARE(w.StatSlots[1].count, 5);
    QVERIFY(!w.BtnSol2->isChecked());
    w.UpdateType(FormPlot::PlotRes);
    w.SetRange(0, 5.0);
    w.BtnShowTrack->setChecked(false);

    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    for (bool slot1 : { false, true }) {
        w.BtnSol1->setChecked(slot1);
        dev.clear();
        win.draw(dev);
        QVERIFY(dotsIn(dev, w.PanelCanvas[0], 3).isEmpty());
        QVERIFY(!dev.textList().contains(statText({ 0.5 })));
        QVERIFY(dev.textList().contains("AVE=0.000m STD=0.000m RMS=0.000m"));
    }
}

void TestPlotResiduals::panelLabelsStayInTheirPanels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("panels"); // bits of the checked panel buttons
    QTest::newRow("residuals, three panels") << int(FormPlot::PlotRes) << QSize(980, 600) << 7;
    QTest::newRow("residuals, small") << int(FormPlot::PlotRes) << QSize(600, 250) << 7;
    QTest::newRow("residuals, first and third") << int(FormPlot::PlotRes) << QSize(980, 600) << 5;
    QTest::newRow("signal, three panels") << int(FormPlot::PlotSnr) << QSize(980, 600) << 7;
    QTest::newRow("against elevation") << int(FormPlot::PlotSnrE) << QSize(980, 600) << 3;
    QTest::newRow("satellite count") << int(FormPlot::PlotNSat) << QSize(980, 600) << 7;
    QTest::newRow("positions") << int(FormPlot::PlotSolP) << QSize(980, 600) << 7;
}

/* Stacked panels share their edge rows, and the fixed ranges put ticks on
 * the edges: no tick label may run into another panel's label or into the
 * labels under the bottom panel, and every y label stays within its
 * panel's rows. */
void TestPlotResiduals::panelLabelsStayInTheirPanels()
{
    QFETCH(int, type);
    QFETCH(QSize, size);
    QFETCH(int, panels);
    Window win(size.width(), size.height());
    FormPlot &w = win.w;
    w.BtnOn1->setChecked(panels & 1);
    w.BtnOn2->setChecked(panels & 2);
    w.BtnOn3->setChecked(panels & 4);
    w.UpdateType(type);
    w.UpdateSize();
    PaintRecorder dev(w.Disp->width(), w.Disp->height());
    win.paint(dev, [&](QPainter &c) {
        if (type == FormPlot::PlotRes) w.DrawRes(c, 1);
        if (type == FormPlot::PlotSnr) w.DrawSnr(c, 1);
        if (type == FormPlot::PlotSnrE) w.DrawSnrE(c, 1);
        if (type == FormPlot::PlotNSat) w.DrawNsat(c, 1);
        if (type == FormPlot::PlotSolP) w.DrawSol(c, 1, 0);
    });

    PlotCanvas *const *canvases = type == FormPlot::PlotSnrE ? w.ElevCanvas : w.PanelCanvas;
    QVector<QRect> areas;
    for (int i = 0; i < 3; ++i) {
        if (!(panels & (1 << i))) continue;
        QPoint p1, p2;
        canvases[i]->GetArea(p1, p2);
        areas << QRect(p1, p2);
    }
    const QFontMetricsF fm(w.Disp->font(), &dev); // as the painter measures
    QVector<QRectF> labels;
    int yLabels = 0;
    const QRegularExpression number("^-?[0-9.:/]+$");
    for (const PaintRecorder::Text &t : dev.texts) {
        if (!number.match(t.text).hasMatch()) continue; // titles, statistics
        const QRectF r(t.pos.x(), t.pos.y() - fm.ascent(), fm.horizontalAdvance(t.text),
                       fm.height());
        const bool left = r.right() <= areas[0].left() + 1;
        const bool below = r.top() >= areas.last().bottom();
        if (!left && !below) continue;
        if (left) {
            ++yLabels;
            bool within = false;
            for (const QRect &a : areas)
                within = within || (r.top() >= a.top() && r.bottom() <= a.bottom() + 1);
            QVERIFY2(within, qPrintable(t.text + " crosses a panel edge"));
        }
        for (const QRectF &o : labels) QVERIFY2(!r.intersects(o), qPrintable(t.text));
        labels << r;
    }
    QVERIFY(yLabels >= 2 * areas.size());
}

QTEST_MAIN(TestPlotResiduals)
#include "test_plot_residuals.moc"
