/*
 * Sky view: which satellites are drawn (elevation mask, health flag,
 * system filters, SBAS), where the discs go, the count and DOP texts, the
 * three coordinate formats and the labels after the main window's clear.
 */
#include "ScratchApp.h"

#include "shell/CustDockWidget.h"
#include "shell/MainWindow.h"
#include "views/FormSky.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <memory>

namespace
{

constexpr double kDeg = VZ_D2R;
const int kAllOn[6] = { 1, 1, 1, 1, 1, 1 };

/* A satellite status table with the given satellites listed and healthy. */
struct Table {
    std::vector<satstatus_t> st = std::vector<satstatus_t>(MAXSAT);
    Table()
    {
        for (satstatus_t &s : st) s.valid = 1;
    }
    void put(int sys, int prn, double azDeg, double elDeg, int flag = 0)
    {
        const int sat = satindex(sys, prn);
        QVERIFY(sat > 0);
        st[sat - 1].system = static_cast<uint8>(sys);
        st[sat - 1].valid = static_cast<uint8>(flag);
        st[sat - 1].azel[0] = azDeg * kDeg;
        st[sat - 1].azel[1] = elDeg * kDeg;
    }
};

QStringList ids(const QVector<SkySatellite> &sats)
{
    QStringList out;
    for (const SkySatellite &s : sats) out << QString::fromLatin1(satidtext(s.satIndex));
    return out;
}

QString labelText(FormSky &sky, const char *name)
{
    return sky.findChild<QLabel *>(name)->text();
}

} // namespace

class TestFormSky : public QObject
{
    Q_OBJECT
private slots:
    void satelliteSelection_data();
    void satelliteSelection();
    void discPositionsAndRings();
    void gridPixelsAreWholeParts();
    void textsStayInsideASmallPlot();
    void idsReadableOnEveryDisc_data();
    void idsReadableOnEveryDisc();
    void countAndDopTexts();
    void coordinateFormats_data();
    void coordinateFormats();
    void buttonCyclesFormats();
    void labelsOfASolution();
    void filtersAndClearThroughTheMainWindow();
};

void TestFormSky::satelliteSelection_data()
{
    QTest::addColumn<int>("glonass");
    QTest::addColumn<QStringList>("drawn");
    QTest::newRow("all systems") << 1 << QStringList{ "G05", "R12", "E11", "J03", "C30", "I02" };
    QTest::newRow("GLONASS unticked") << 0 << QStringList{ "G05", "E11", "J03", "C30", "I02" };
}

void TestFormSky::satelliteSelection()
{
    QFETCH(int, glonass);
    Table t;
    t.put(SYS_GPS, 5, 10, 5.0);   // exactly at the mask: drawn
    t.put(SYS_GPS, 6, 10, 4.99);  // below: not drawn
    t.put(SYS_GPS, 7, 10, 45, 1); // not listed or unhealthy
    t.put(SYS_GPS, 8, 10, -20);   // below the horizon
    t.put(SYS_GLO, 12, 100, 30);
    t.put(SYS_GAL, 11, 200, 60);
    t.put(SYS_QZS, 195, 150, 70);
    t.put(SYS_BDS, 30, 300, 20);
    t.put(SYS_IRN, 2, 250, 40);
    t.put(SYS_SBS, 131, 180, 35); // SBAS: never, whatever the filters
    const int filter[6] = { 1, 1, glonass, 1, 1, 1 };
    const QVector<SkySatellite> sats = FormSky::collect(t.st.data(), filter);
    QTEST(ids(sats), "drawn");
    QCOMPARE(sats.first().satEl, 5.0 * kDeg);
    QCOMPARE(sats.first().satAz, 10.0 * kDeg);
    QVERIFY(FormSky::collect(nullptr, filter).isEmpty());
}

void TestFormSky::discPositionsAndRings()
{
    // A 402 x 402 label draws into 400 x 400: the satellite radius is 190,
    // so a satellite at azimuth 90 and elevation 5 sits 179.44 px east of
    // the centre.
    QCOMPARE(FormSky::satellitePoint(90 * kDeg, 5 * kDeg, 400, 400), QPoint(379, 200));
    QCOMPARE(FormSky::satellitePoint(0, 90 * kDeg, 400, 400), QPoint(200, 200));
    QCOMPARE(FormSky::satellitePoint(180 * kDeg, 0, 400, 400), QPoint(200, 390));
    QCOMPARE(FormSky::satellitePoint(270 * kDeg, 45 * kDeg, 400, 300), QPoint(200 - 71, 150));

    QPixmap pixmap(402, 402);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        FormSky::DrawSat(painter, 400, 400, { { satindex(SYS_GPS, 5), 90 * kDeg, 5 * kDeg } });
    }
    const QImage image = pixmap.toImage();
    // The disc is filled in the GPS colour around its centre, above the
    // white identifier that starts 5 px above the centre.
    QCOMPARE(image.pixelColor(379, 192), QColor(0, 255, 0));
    QCOMPARE(image.pixelColor(376, 193), QColor(0, 255, 0));
    // The outer ring has radius 184: black where it crosses azimuth 45
    // (between two spokes), white inside and outside it.
    auto blackNear = [&image](double r) {
        const int x = qRound(200 + r * std::sin(45 * kDeg));
        const int y = qRound(200 - r * std::cos(45 * kDeg));
        for (int dx = -2; dx <= 2; ++dx) {
            for (int dy = -2; dy <= 2; ++dy) {
                if (image.pixelColor(x + dx, y + dy) == QColor(Qt::black)) return true;
            }
        }
        return false;
    };
    QVERIFY(blackNear(184));
    QVERIFY(blackNear(123)); // the 30-degree ring
    QVERIFY(!blackNear(170));
    QVERIFY(!blackNear(195));
}

void TestFormSky::gridPixelsAreWholeParts()
{
    // 400 x 400: grid radius 184. Rings at the whole parts of 184, 122.67
    // and 61.33; each spoke ends at the whole part of sin a * 184 and
    // cos a * 184 from the centre, its label 6 px further out, also cut to a
    // whole pixel.
    const FormSky::Grid g = FormSky::skyGrid(400, 400);
    QCOMPARE(g.centre, QPoint(200, 200));
    QCOMPARE(g.ringRadius[0], 184);
    QCOMPARE(g.ringRadius[1], 122);
    QCOMPARE(g.ringRadius[2], 61);
    QCOMPARE(g.spokeEnd[0], QPoint(200, 16));
    QCOMPARE(g.spokeLabel[0], QPoint(200, 10));
    QCOMPARE(g.spokeEnd[1], QPoint(292, 41)); // sin 30 * 184 is 92, cos 30 * 184 159.35
    QCOMPARE(g.spokeLabel[1], QPoint(295, 35));
    QCOMPARE(g.spokeEnd[2], QPoint(359, 108));
    QCOMPARE(g.spokeLabel[2], QPoint(364, 105));
    QCOMPARE(g.spokeEnd[3], QPoint(384, 200));
    QCOMPARE(g.spokeLabel[3], QPoint(390, 200));
    QCOMPARE(g.spokeEnd[7], QPoint(108, 359));
    QCOMPARE(g.spokeLabel[7], QPoint(105, 364));
    // Opposite spokes are mirror images across the centre.
    for (int i = 0; i < 6; ++i) QCOMPARE(g.spokeEnd[i] - g.centre, g.centre - g.spokeEnd[i + 6]);

    // 300 x 200: grid radius 92, rings 92, 61 (61.33) and 30 (30.67).
    const FormSky::Grid wide = FormSky::skyGrid(300, 200);
    QCOMPARE(wide.centre, QPoint(150, 100));
    QCOMPARE(wide.ringRadius[1], 61);
    QCOMPARE(wide.ringRadius[2], 30);
    QCOMPARE(wide.spokeEnd[3], QPoint(242, 100));
    QCOMPARE(wide.spokeLabel[3], QPoint(248, 100));
}

void TestFormSky::textsStayInsideASmallPlot()
{
    // In a 202 x 202 label the grid's "W" is anchored 2 px from the left
    // edge and the "S" 6 px below the ring, near the bottom: both boxes are
    // moved inside instead of being cut. Anchors well inside keep their place.
    const QFont font;
    const QFontMetrics m(font);
    const QSize bounds(202, 202);
    const int w = m.horizontalAdvance("W");
    const QRect west = FormSky::anchoredBox(m, bounds, 2, 93, "W", FormSky::TextCentre);
    QCOMPARE(west.left(), 0);
    QCOMPARE(west.width(), w + 1);
    const QRect south = FormSky::anchoredBox(m, bounds, 100, 198, "S", FormSky::TextCentre);
    QCOMPARE(south.bottom(), 201);
    const QRect east = FormSky::anchoredBox(m, bounds, 200, 93, "E", FormSky::TextCentre);
    QVERIFY(east.right() <= 201);
    const QRect gdop = FormSky::anchoredBox(m, bounds, 197, 5, "GDOP:1.5", FormSky::TextRight);
    QCOMPARE(gdop.left(), 197 - m.horizontalAdvance("GDOP:1.5"));
    QCOMPARE(gdop.top(), 5);
    const QRect inside = FormSky::anchoredBox(m, bounds, 100, 50, "30", FormSky::TextCentre);
    QCOMPARE(inside.left(), 100 - m.horizontalAdvance("30") / 2);
    // Without bounds (a painter without device) nothing moves.
    QCOMPARE(FormSky::anchoredBox(m, QSize(), 2, 93, "W", FormSky::TextCentre).left(), 2 - w / 2);
}

void TestFormSky::idsReadableOnEveryDisc_data()
{
    QTest::addColumn<int>("sys");
    QTest::addColumn<int>("prn");
    QTest::addColumn<QColor>("fill");
    QTest::newRow("GPS, green") << int(SYS_GPS) << 5 << QColor(0, 255, 0);
    QTest::newRow("GLONASS, light blue") << int(SYS_GLO) << 12 << QColor(0, 170, 255);
    QTest::newRow("Galileo, magenta") << int(SYS_GAL) << 3 << QColor(255, 0, 255);
    QTest::newRow("QZSS, blue") << int(SYS_QZS) << 193 << QColor(0, 0, 255);
    QTest::newRow("BeiDou, red") << int(SYS_BDS) << 30 << QColor(255, 0, 0);
    QTest::newRow("NavIC, gray") << int(SYS_IRN) << 2 << QColor(160, 160, 164);
}

/* A satellite's id keeps a contrast ratio of at least 4.5:1 (WCAG 2, level
 * AA for normal text) with its disc, in the colour that the plot draws. */
void TestFormSky::idsReadableOnEveryDisc()
{
    QFETCH(int, sys);
    QFETCH(int, prn);
    QFETCH(QColor, fill);
    auto luminance = [](const QColor &c) {
        auto lin = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    auto contrast = [&](const QColor &a, const QColor &b) {
        const double la = luminance(a), lb = luminance(b);
        return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
    };
    const QColor text = FormSky::textColourOn(fill);
    QVERIFY2(contrast(text, fill) >= 4.5, qPrintable(text.name()));

    // Drawn: inside the disc, around the id, only the fill, the id's colour
    // and their blend appear; the id's colour is there.
    QPixmap pixmap(402, 402);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        FormSky::DrawSat(painter, 400, 400, { { satindex(sys, prn), 90 * kDeg, 45 * kDeg } });
    }
    const QImage image = pixmap.toImage();
    const QPoint c = FormSky::satellitePoint(90 * kDeg, 45 * kDeg, 400, 400);
    int textPixels = 0;
    for (int y = c.y() - 4; y <= c.y() + 4; ++y) {
        for (int x = c.x() - 6; x <= c.x() + 6; ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p == text) ++textPixels;
            QVERIFY2(p == fill || contrast(p, fill) <= contrast(text, fill) + 1e-9,
                     qPrintable(p.name()));
        }
    }
    QVERIFY(textPixels > 0);
}

void TestFormSky::countAndDopTexts()
{
    QCOMPARE(FormSky::plotTexts({}),
             (QStringList{ "# Sat: 0", "GDOP:0.0", "PDOP:0.0", "HDOP:0.0", "VDOP:0.0" }));
    QVector<SkySatellite> sats;
    for (int i = 0; i < 12; ++i)
        sats.append({ satindex(SYS_GPS, i + 1), (30.0 * i) * kDeg, (15.0 + 6 * (i % 5)) * kDeg });
    const QStringList twelve = FormSky::plotTexts(sats);
    QCOMPARE(twelve.value(0), QString("# Sat:12"));
    double azel[24];
    for (int i = 0; i < 12; ++i) {
        azel[2 * i] = sats[i].satAz;
        azel[2 * i + 1] = sats[i].satEl;
    }
    double dop[4];
    dopcompute(12, azel, 0.0, dop);
    QVERIFY(dop[0] > 1.0);
    QCOMPARE(twelve.value(1), QString("GDOP:%1").arg(dop[0], 0, 'f', 1));
    QCOMPARE(twelve.value(4), QString("VDOP:%1").arg(dop[3], 0, 'f', 1));
    // Seven satellites fill the field with a blank; three give no DOP.
    QCOMPARE(FormSky::plotTexts(sats.mid(0, 7)).value(0), QString("# Sat: 7"));
    QCOMPARE(FormSky::plotTexts(sats.mid(0, 3)).value(2), QString("PDOP:0.0"));
}

void TestFormSky::coordinateFormats_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("dms") << int(FormSky::CoordDms) << 31.5 << 121.25
                         << QStringList{ QString::fromUtf8("31°30′0.00000″"),
                                         QString::fromUtf8("121°15′0.00000″"), "12.500m" };
    QTest::newRow("degrees") << int(FormSky::CoordDegrees) << 31.5 << 121.25
                             << QStringList{ QString::fromUtf8("31.50000000°"),
                                             QString::fromUtf8("121.25000000°"), "12.500m" };
    // West of Greenwich by less than a degree keeps its sign.
    QTest::newRow("dms, small west longitude")
        << int(FormSky::CoordDms) << -33.0 << -0.5
        << QStringList{ QString::fromUtf8("-33°0′0.00000″"), QString::fromUtf8("-0°30′0.00000″"),
                        "12.500m" };
    QTest::newRow("seconds carry into minutes")
        << int(FormSky::CoordDms) << 10.0 + 59.999999 / 3600.0 << 0.0
        << QStringList{ QString::fromUtf8("10°1′0.00000″"), QString::fromUtf8("0°0′0.00000″"),
                        "12.500m" };
}

void TestFormSky::coordinateFormats()
{
    QFETCH(int, mode);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QTEST(FormSky::positionTexts(mode, lat, lon, 12.5), "texts");
}

void TestFormSky::buttonCyclesFormats()
{
    FormSky sky;
    std::unique_ptr<sol_t> sol(new sol_t());
    const double geo[3] = { 31.5 * kDeg, 121.25 * kDeg, 12.5 };
    geotoxyz(geo, sol->pos);
    sky.updateSolInfo(*sol);
    QCOMPARE(labelText(sky, "label_6"), QString::fromUtf8("31°30′0.00000″"));
    QPushButton *button = sky.findChild<QPushButton *>("pushButton_change");
    button->click();
    QCOMPARE(labelText(sky, "label_6"), QString::fromUtf8("31.50000000°"));
    QCOMPARE(button->text(), QString("Lat/Lon/Height"));
    button->click();
    QCOMPARE(button->text(), QString("X/Y/Z"));
    QCOMPARE(labelText(sky, "label_3"), QString("X:"));
    QCOMPARE(labelText(sky, "label_6"), QString("%1m").arg(sol->pos[0], 0, 'f', 2));
    QCOMPARE(labelText(sky, "label_8"), QString("%1m").arg(sol->pos[2], 0, 'f', 2));
    button->click();
    QCOMPARE(sky.coordMode(), int(FormSky::CoordDms));
    QCOMPARE(labelText(sky, "label_3"), QString("N:"));
    QCOMPARE(labelText(sky, "label_8"), QString("12.500m"));
}

void TestFormSky::labelsOfASolution()
{
    FormSky sky;
    std::unique_ptr<sol_t> sol(new sol_t());
    const double ep[6] = { 2024, 3, 7, 9, 5, 0.75 };
    sol->time = caltoetime(ep);
    sol->status = 50;
    sol->num_sats = 12;
    sol->diff_age = 2.6f;
    sky.updateSolInfo(*sol);
    QCOMPARE(labelText(sky, "label_utc"), QString("2024-03-07 09:05:00"));
    QCOMPARE(labelText(sky, "label_9"), QString("NARROW_INT"));
    QCOMPARE(labelText(sky, "label_12"), QString("3s"));
    QCOMPARE(labelText(sky, "label_13"), QString("12"));

    sol->status = 3; // not a position type
    sky.updateSolInfo(*sol);
    QCOMPARE(labelText(sky, "label_9"), QString());

    std::unique_ptr<sol_t> heading(new sol_t());
    heading->attitude[0] = 1.2345678;
    heading->attitude[1] = -0.5;
    heading->attitude[2] = 271.25;
    heading->status = 50;
    sky.updateHeading(*heading);
    QCOMPARE(labelText(sky, "label_15"), QString("1.234568"));
    QCOMPARE(labelText(sky, "label_17"), QString("271.250000"));
    QCOMPARE(labelText(sky, "label_19"), QString("-0.500000"));
    QCOMPARE(labelText(sky, "label_21"), QString("NARROW_INT"));
}

void TestFormSky::filtersAndClearThroughTheMainWindow()
{
    ScratchApp scratch;
    QTranslator translator;
    startScratch(scratch, translator);
    MainWindow window;
    FormSky *sky = window.formSky();
    QVERIFY(sky);
    window.dock(DockSky)->show();
    satstatus_t *st = ReceiverServer->rtk_slot[0].satstat;
    for (int i = 0; i < MAXSAT; ++i) st[i].valid = 1;
    auto put = [st](int sys, int prn) {
        satstatus_t &s = st[satindex(sys, prn) - 1];
        s = satstatus_t();
        s.system = static_cast<uint8>(sys);
        s.azel[1] = 40 * kDeg;
    };
    put(SYS_GPS, 3);
    put(SYS_GLO, 7);
    sky->updateSats(st, window.systemFilter());
    QCOMPARE(ids(sky->satellites()), (QStringList{ "G03", "R07" }));

    // Unticking GLONASS redraws at once, ticking it brings R07 back.
    QCheckBox *glonass = sky->findChild<QCheckBox *>("checkBox_glonass");
    glonass->click();
    QCOMPARE(window.systemFilter()[FormSky::FilterGlonass], 0);
    QCOMPARE(ids(sky->satellites()), QStringList{ "G03" });
    glonass->click();
    QCOMPARE(ids(sky->satellites()), (QStringList{ "G03", "R07" }));
    QVERIFY(!sky->findChild<QLabel *>("label_sky")->pixmap(Qt::ReturnByValue).isNull());

    // More than 10 s without a decoded log: the view shows the cleared
    // records, visible or not.
    qint64 now = 1700000000;
    window.setUtcClock([&now] { return now; });
    ReceiverServer->rtk_slot[0].sol.num_sats = 9;
    sky->updateSolInfo(ReceiverServer->rtk_slot[0].sol);
    window.onReceiveData(QByteArray(), 2);
    QFile f(MARLITE_TEST_DATA "/bestpos.gps");
    QVERIFY(f.open(QIODevice::ReadOnly));
    window.onReceiveData(f.readAll(), 2);
    window.onTimerParse();
    window.dock(DockSky)->hide();
    now += 11;
    window.onTimerSec();
    QCOMPARE(labelText(*sky, "label_utc"), QString("1970-01-01 00:00:00"));
    QCOMPARE(labelText(*sky, "label_9"), QString("NONE"));
    QCOMPARE(labelText(*sky, "label_12"), QString("0s"));
    QCOMPARE(labelText(*sky, "label_13"), QString("0"));
    QVERIFY(sky->satellites().isEmpty());
    window.close();
}

QTEST_MAIN(TestFormSky)
#include "test_form_sky.moc"
