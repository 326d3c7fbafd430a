/*
 * The lever-arm calculator: the worked installation cases, a physical check
 * (antennas placed from known vehicle-frame lever arms, attitude and
 * receiver axes must give those lever arms back), the RBV table against the
 * rotation it stands for, and the calculator window: axis logic, fast
 * inputs, pictures, clear, copy and its settings.
 */
#include "ScratchApp.h"
#include "TestFiles.h"
#include "TestPrompt.h"

#include "config/BoardForms.h"
#include "config/LeverArmCalc.h"
#include "config/zkoffset.h"
#include "shell/AppStart.h"
#include "shell/MainWindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <cmath>
#include <csignal>

using namespace LeverArm;

namespace
{

using Vec = QVector<double>;

// m is a row-major 3×3 matrix and out = m·v: out[i] is row i, m[3i..3i+2], dotted with v.
void rotate(const double m[9], const double v[3], double out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = m[i * 3] * v[0] + m[i * 3 + 1] * v[1] + m[i * 3 + 2] * v[2];
}

// Returns out = mᵀ·v. Column i, read as m[i], m[3+i], m[6+i], is dotted with v; for a rotation
// this is the inverse map.
void transposeRotate(const double m[9], const double v[3], double out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = m[i] * v[0] + m[3 + i] * v[1] + m[6 + i] * v[2];
}

// Row-major product out = a·b: entry (i,j) is row i of a dotted with column j of b.
void multiply(const double a[9], const double b[9], double out[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
}

// Compares results as the calculator prints them, so numberText's rounding is tested along with
// the values.
QStringList texts(const double v[3])
{
    return { numberText(v[0]), numberText(v[1]), numberText(v[2]) };
}

} // namespace

class TestLeverArm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void workedCases_data();
    void workedCases();
    void physicalCheck_data();
    void physicalCheck();
    void rbvTableIsTheRotationOfTheAxes();
    void eulerRoundTrip();
    void numberTextAndCommands();
    void fastInputRule_data();
    void fastInputRule();
    void windowFirstShowAndAxisLogic();
    void windowCalculationFastInputCopyClear();
    void windowSettingsRoundTrip();
    void neverShownWindowLeavesStoredInputs_data();
    void neverShownWindowLeavesStoredInputs();

private:
    ScratchApp scratch;
    QTranslator translator;
};

void TestLeverArm::initTestCase()
{
    startScratch(scratch, translator);
}

void TestLeverArm::workedCases_data()
{
    // p1 and p2 are the antenna positions and q is the surveyed auxiliary point, all in the local
    // frame; a is that point's offset in the body frame, rbv the body rotation in degrees.
    QTest::addColumn<Vec>("p1");
    QTest::addColumn<Vec>("p2");
    QTest::addColumn<Vec>("q");
    QTest::addColumn<Vec>("a");
    QTest::addColumn<Vec>("rbv");
    QTest::addColumn<double>("ant1toAnt2");
    QTest::addColumn<bool>("attitude");
    QTest::addColumn<QStringList>("la1");
    QTest::addColumn<QStringList>("la2");
    QTest::addColumn<bool>("samePosition");
    const Vec zero = { 0, 0, 0 };
    // With ant1toAnt2 at 0, ANT2 counts as straight ahead, so the baseline defines the vehicle's
    // forward axis. That is why "heading east" gives the same lever arms as north.
    QTest::newRow("heading north")
        << Vec{ 0, 0, 1 } << Vec{ 0, 1, 1 } << zero << zero << zero << 0.0 << false
        << QStringList{ "0", "0", "1" } << QStringList{ "0", "1", "1" } << false;
    QTest::newRow("heading east") << Vec{ 0, 0, 1 } << Vec{ 1, 0, 1 } << zero << zero << zero << 0.0
                                  << false << QStringList{ "0", "0", "1" }
                                  << QStringList{ "0", "1", "1" } << false;
    // Without attitude, the lever arms are the positions minus q, turned into the baseline's
    // frame. p1 − q = (0, 0.5, 1) and p2 − q = (0, 1.5, 1), so the absolute coordinates drop out.
    QTest::newRow("only differences count")
        << Vec{ 10, 20, 1.5 } << Vec{ 10, 21, 1.5 } << Vec{ 10, 19.5, 0.5 } << zero << zero << 0.0
        << false << QStringList{ "0", "0.5", "1" } << QStringList{ "0", "1.5", "1" } << false;
    // At 90°, ANT2 lies 1 m to the west, which is to the vehicle's left, and la2 X becomes −1.
    QTest::newRow("ANT1 right of ANT2")
        << Vec{ 0, 0, 1 } << Vec{ -1, 0, 1 } << zero << zero << zero << 90.0 << false
        << QStringList{ "0", "0", "1" } << QStringList{ "-1", "0", "1" } << false;
    // Without attitude, the rising baseline tilts the frame by 45°. For example, p2 = (0,1,2)
    // gives y = 1·cos45 + 2·sin45 = 2.12132 and z = −1·sin45 + 2·cos45 = 0.707107.
    QTest::newRow("baseline rises 45 degrees")
        << Vec{ 0, 0, 1 } << Vec{ 0, 1, 2 } << zero << zero << zero << 0.0 << false
        << QStringList{ "0", "0.707107", "0.707107" } << QStringList{ "0", "2.12132", "0.707107" }
        << false;
    // With attitude on and roll and pitch left at their default zero, the frame stays level, and
    // the lever arms are the raw differences.
    QTest::newRow("rising baseline, body level")
        << Vec{ 0, 0, 1 } << Vec{ 0, 1, 2 } << zero << zero << zero << 0.0 << true
        << QStringList{ "0", "0", "1" } << QStringList{ "0", "1", "2" } << false;
    // RBV Z −90 puts body X forward and Y left, so the body offset (0.1, 0.2, 0.3) becomes (−0.2,
    // 0.1, 0.3) in the vehicle frame. Added to p1 − q = (0,0,1), that gives la1 = (−0.2, 0.1,
    // 1.3).
    QTest::newRow("body X forward, Y left, auxiliary offset")
        << Vec{ 0, 0, 1 } << Vec{ 0, 1, 1 } << zero << Vec{ 0.1, 0.2, 0.3 } << Vec{ 0, 0, -90 }
        << 0.0 << false << QStringList{ "-0.2", "0.1", "1.3" }
        << QStringList{ "-0.2", "1.1", "1.3" } << false;
    // Coincident antennas set samePosition but still return p − q as the lever arms.
    QTest::newRow("antennas on one spot")
        << Vec{ 1, 1, 1 } << Vec{ 1, 1, 1 } << zero << zero << zero << 0.0 << false
        << QStringList{ "1", "1", "1" } << QStringList{ "1", "1", "1" } << true;
}

void TestLeverArm::workedCases()
{
    QFETCH(Vec, p1);
    QFETCH(Vec, p2);
    QFETCH(Vec, q);
    QFETCH(Vec, a);
    QFETCH(Vec, rbv);
    QFETCH(double, ant1toAnt2);
    QFETCH(bool, attitude);
    QFETCH(QStringList, la1);
    QFETCH(QStringList, la2);
    QFETCH(bool, samePosition);
    Inputs in;
    for (int i = 0; i < 3; ++i) {
        in.p1[i] = p1[i];
        in.p2[i] = p2[i];
        in.q[i] = q[i];
        in.a[i] = a[i];
        in.rbv[i] = rbv[i];
    }
    in.ant1toAnt2Deg = ant1toAnt2;
    in.bodyAttitude = attitude;
    const Result r = compute(in);
    QCOMPARE(texts(r.la1), la1);
    QCOMPARE(texts(r.la2), la2);
    QCOMPARE(r.samePosition, samePosition);
    // Only the first row checks the command text, with its fixed 0.05 deviations.
    if (QTest::currentDataTag() == QByteArray("heading north")) {
        QCOMPARE(antennaCommand(1, r.la1),
                 QString("SETINSTRANSLATION ANT1 0 0 1 0.05 0.05 0.05 VEHICLE"));
        QCOMPARE(antennaCommand(2, r.la2),
                 QString("SETINSTRANSLATION ANT2 0 1 1 0.05 0.05 0.05 VEHICLE"));
    }
}

void TestLeverArm::physicalCheck_data()
{
    QTest::addColumn<double>("heading"); // clockwise from North, degrees
    QTest::addColumn<double>("pitch");   // vehicle pitch, degrees
    QTest::addColumn<double>("roll");    // vehicle roll, degrees (needs the body attitude)
    // The index selects from presets: behind 0°, front 180°, left −90°, right 90°.
    QTest::addColumn<int>("antennaSet"); // 0 behind, 1 front, 2 left, 3 right
    QTest::addColumn<int>("xAxis");
    QTest::addColumn<int>("yAxis");
    QTest::addColumn<bool>("attitude");
    QTest::newRow("level, heading 37, ANT1 behind") << 37.0 << 0.0 << 0.0 << 0 << 3 << 0 << false;
    QTest::newRow("pitched 6, heading 200, ANT1 front")
        << 200.0 << 6.0 << 0.0 << 1 << 3 << 0 << false;
    QTest::newRow("heading 300, ANT1 left, receiver turned")
        << 300.0 << 0.0 << 0.0 << 2 << 0 << 2 << false;
    QTest::newRow("heading 95, ANT1 right, receiver upside down")
        << 95.0 << 0.0 << 0.0 << 3 << 3 << 1 << false;
    QTest::newRow("rolled 4 and pitched -3, attitude given, receiver on its side")
        << 128.0 << -3.0 << 4.0 << 0 << 4 << 0 << true;
    QTest::newRow("heading 10, pitched 2, receiver X down")
        << 10.0 << 2.0 << 0.0 << 0 << 5 << 3 << true;
}

void TestLeverArm::physicalCheck()
{
    QFETCH(double, heading);
    QFETCH(double, pitch);
    QFETCH(double, roll);
    QFETCH(int, antennaSet);
    QFETCH(int, xAxis);
    QFETCH(int, yAxis);
    QFETCH(bool, attitude);

    // Known installation in the vehicle frame (X right, Y forward, Z up):
    // both antennas at one height, the baseline along the chosen side.
    static const double presets[4] = { 0.0, 180.0, -90.0, 90.0 };
    const double h = toRadians(presets[antennaSet]);
    const double length = 1.35;
    const double la1[3] = { 0.21, -0.42, 1.12 };
    // ANT2 lies 1.35 m from ANT1 in the direction h, at the same height. For example, h = 90°
    // (ANT1 right) gives ANT2 1.35 m further left in X.
    const double la2[3] = { la1[0] - length * std::sin(h), la1[1] + length * std::cos(h), la1[2] };

    double rbv[3];
    QVERIFY(rbvFromAxes(xAxis, yAxis, rbv));
    double r[9];
    // rbvFromAxes fills rbv, and its entries enter eulerToDcm in the order 1, 0, 2, the same order
    // used by rbvTableIsTheRotationOfTheAxes. r maps the vehicle frame to the body frame.
    eulerToDcm(toRadians(rbv[1]), toRadians(rbv[0]), toRadians(rbv[2]), r);

    // The vehicle's attitude in the local frame (azimuth enters negated).
    double v[9];
    eulerToDcm(toRadians(roll), toRadians(pitch), -toRadians(heading), v);
    const double ref[3] = { 523.1, -87.4, 12.9 }; // the receiver's reference point, local
    double p1[3], p2[3], d[3];
    // v maps vehicle offsets to local ones, so each antenna is ref + v·la.
    rotate(v, la1, d);
    for (int i = 0; i < 3; ++i) p1[i] = ref[i] + d[i];
    rotate(v, la2, d);
    for (int i = 0; i < 3; ++i) p2[i] = ref[i] + d[i];
    // An auxiliary point known in the body frame and surveyed in the local one.
    const double a[3] = { 0.05, 0.12, -0.07 };
    double aVehicle[3], aLocal[3];
    // The body offset is taken back to the vehicle frame with rᵀ, then into the local frame with
    // v. q is therefore the survey of that point, and p − q + rᵀa recovers la.
    transposeRotate(r, a, aVehicle);
    rotate(v, aVehicle, aLocal);

    Inputs in;
    in.ant1toAnt2Deg = presets[antennaSet];
    for (int i = 0; i < 3; ++i) {
        in.p1[i] = p1[i];
        in.p2[i] = p2[i];
        in.q[i] = ref[i] + aLocal[i];
        in.a[i] = a[i];
        in.rbv[i] = rbv[i];
    }
    in.bodyAttitude = attitude;
    if (attitude) {
        // The body's own roll and pitch, as an inclinometer on it reads them.
        double rt[9], body[9];
        // rt is r transposed, so body = v·rᵀ maps body to local. Its roll and pitch are what
        // compute expects when the body attitude is given.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rt[i * 3 + j] = r[j * 3 + i];
        multiply(v, rt, body);
        double br, bp, by;
        dcmToEuler(body, &br, &bp, &by);
        in.rollDeg = br * 180.0 / kPi;
        in.pitchDeg = bp * 180.0 / kPi;
    }
    const Result out = compute(in);
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(std::fabs(out.la1[i] - la1[i]) < 1e-9, qPrintable(texts(out.la1).join(' ')));
        QVERIFY2(std::fabs(out.la2[i] - la2[i]) < 1e-9, qPrintable(texts(out.la2).join(' ')));
    }
}

void TestLeverArm::rbvTableIsTheRotationOfTheAxes()
{
    // Unit vectors of the six installation directions in the vehicle frame.
    const double dir[6][3] = { { 0, 1, 0 }, { 0, -1, 0 }, { -1, 0, 0 },
                               { 1, 0, 0 }, { 0, 0, 1 },  { 0, 0, -1 } };
    // Counts the usable axis pairs; it must reach 24.
    int pairs = 0;
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) {
            // The value 7 marks the array as untouched, so a refused pair can be shown to leave
            // rbv as it was.
            double rbv[3] = { 7, 7, 7 };
            // Directions 0–1, 2–3 and 4–5 share an axis, so x/2 == y/2 means the same axis. 12 of
            // the 36 pairs fail, which leaves 24.
            const bool sameAxis = x / 2 == y / 2;
            QCOMPARE(rbvFromAxes(x, y, rbv), !sameAxis);
            if (sameAxis) {
                QCOMPARE(rbv[0], 7.0); // left as it was
                continue;
            }
            ++pairs;
            double r[9];
            eulerToDcm(toRadians(rbv[1]), toRadians(rbv[0]), toRadians(rbv[2]), r);
            // R maps vehicle to body: the body X direction becomes (1,0,0).
            double bx[3], by[3];
            rotate(r, dir[x], bx);
            rotate(r, dir[y], by);
            const QString pair = QString("X%1Y%2").arg(x).arg(y);
            QVERIFY2(std::fabs(bx[0] - 1) < 1e-12 && std::fabs(by[1] - 1) < 1e-12,
                     qPrintable(pair));
        }
    }
    QCOMPARE(pairs, 24);
    double rbv[3];
    // Indexes outside 0–5 are refused as well.
    QVERIFY(!rbvFromAxes(6, 0, rbv));
    QVERIFY(!rbvFromAxes(0, -1, rbv));
}

void TestLeverArm::eulerRoundTrip()
{
    // Each case keeps the middle angle inside ±π/2, so the conversion back returns the same angles
    // to 1e-12.
    const double cases[][3] = {
        { 0.1, 0.2, 0.3 }, { -1.2, 0.4, 2.9 }, { 0.0, -1.5, -3.0 }, { 2.5, 0.7, 0.0 }
    };
    for (const auto &c : cases) {
        double m[9], r, p, y;
        eulerToDcm(c[0], c[1], c[2], m);
        dcmToEuler(m, &r, &p, &y);
        QVERIFY(std::fabs(r - c[0]) < 1e-12 && std::fabs(p - c[1]) < 1e-12 &&
                std::fabs(y - c[2]) < 1e-12);
    }
    // With a zero second argument, guardedAtan returns ±π/2 by the first argument's sign, and 0
    // when both are zero.
    QCOMPARE(guardedAtan(-2.0, 0.0), -1.5707963267948966);
    QCOMPARE(guardedAtan(3.0, 0.0), 1.5707963267948966);
    QCOMPARE(guardedAtan(0.0, 0.0), 0.0);
}

void TestLeverArm::numberTextAndCommands()
{
    // Six significant digits, an exponent for very small magnitudes, and no trailing ".0".
    QCOMPARE(numberText(0.70710678), QString("0.707107"));
    QCOMPARE(numberText(2.1213203), QString("2.12132"));
    QCOMPARE(numberText(0.00001), QString("1e-05"));
    QCOMPARE(numberText(-90.0), QString("-90"));
    QCOMPARE(textValue("90.0"), 90.0);
    // Unparsable and empty texts both read as 0.
    QCOMPARE(textValue("abc"), 0.0);
    QCOMPARE(textValue(""), 0.0);
    const double rbv[3] = { 0, 0, -90 };
    QCOMPARE(rbvCommand(rbv), QString("SETINSROTATION RBV 0 0 -90"));
    // Tiny components print as 0, never as an exponent or a negative zero.
    Inputs in;
    in.p1[2] = 1;
    in.p2[0] = 1e-17;
    in.p2[1] = 1;
    in.p2[2] = 1;
    // The baseline (1e-17, 1, 0) and q x = 3e-16 leave la1 x at about −3e-16. That must print as
    // "0", not as "-3e-16".
    in.q[0] = 3e-16;
    const Result r = compute(in);
    QCOMPARE(texts(r.la1), (QStringList{ "0", "0", "1" }));
}

void TestLeverArm::fastInputRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");
    // Parts are split at commas. A part that is only "-" becomes empty, while a missing one stays
    // empty; only a fully empty text fills every field with "0".
    QTest::newRow("three parts, third half typed")
        << "1.5,2,-" << 3 << QStringList{ "1.5", "2", "" };
    QTest::newRow("one part") << "1.5" << 3 << QStringList{ "1.5", "", "" };
    QTest::newRow("empty fills zeros") << "" << 3 << QStringList{ "0", "0", "0" };
    QTest::newRow("lone minus") << "-" << 3 << QStringList{ "", "", "" };
    QTest::newRow("two parts, second minus") << "4,-" << 3 << QStringList{ "4", "", "" };
    // Parts beyond count are dropped.
    QTest::newRow("more parts than fields") << "1,2,3,4" << 3 << QStringList{ "1", "2", "3" };
    QTest::newRow("roll and pitch empty") << "" << 2 << QStringList{ "0", "0" };
    QTest::newRow("roll only") << "2.5" << 2 << QStringList{ "2.5", "" };
    QTest::newRow("roll, pitch minus") << "2.5,-" << 2 << QStringList{ "2.5", "" };
}

void TestLeverArm::fastInputRule()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    QCOMPARE(splitFastInput(text, count), expected);
}

void TestLeverArm::windowFirstShowAndAxisLogic()
{
    QFile::remove(scratch.iniPath());
    RecordingPrompt prompt;
    zkoffset form;
    // A 20 ms highlight lets the QTRY below see the ANT1 picture return to its plain form quickly.
    form.setHighlightMs(20);
    form.show();
    // On first show with no ini file: ANT1 behind, X right (index 3), Y forward (index 0). That
    // gives picture X3Y0 and RBV 0 0 0.
    QVERIFY(child<QRadioButton>(&form, "radioButton_A1B")->isChecked());
    QVERIFY(child<QRadioButton>(&form, "radioButton_XR")->isChecked());
    QVERIFY(child<QRadioButton>(&form, "radioButton_YF")->isChecked());
    QVERIFY(!child<QRadioButton>(&form, "radioButton_YL")->isEnabled());
    QVERIFY(!child<QRadioButton>(&form, "radioButton_YR")->isEnabled());
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_RBVCmd")->text(),
             QString("SETINSROTATION RBV 0 0 0"));
    QCOMPARE(child<QLabel>(&form, "label_car")->styleSheet(), QString("image: url(:/A1B.png)"));
    QCOMPARE(child<QLabel>(&form, "label_Q6")->styleSheet(), QString("image: url(:/X3Y0.png)"));
    QCOMPARE(child<QDoubleSpinBox>(&form, "Ant1toAnt2")->value(), 0.0);
    QVERIFY(child<QCheckBox>(&form, "checkBox_Q6_Att")->isChecked());

    // X forward takes Y forward and backward away; the lowest free Y is left.
    child<QRadioButton>(&form, "radioButton_XF")->click();
    QVERIFY(!child<QRadioButton>(&form, "radioButton_YF")->isEnabled());
    QVERIFY(!child<QRadioButton>(&form, "radioButton_YB")->isEnabled());
    QVERIFY(child<QRadioButton>(&form, "radioButton_YL")->isChecked());
    // X forward uses index 0, so the Y axes 0 and 1 are disabled. The lowest enabled index, 2
    // (left), is chosen, which gives picture X0Y2 and RBV Z −90.
    QCOMPARE(form.ySet(), 2);
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_RBVZ")->text(), QString("-90"));
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_RBVCmd")->text(),
             QString("SETINSROTATION RBV 0 0 -90"));
    QCOMPARE(child<QLabel>(&form, "label_Q6")->styleSheet(), QString("image: url(:/X0Y2.png)"));

    // An antenna choice presets the angle and highlights ANT1 a moment.
    child<QRadioButton>(&form, "radioButton_A1L")->click();
    QCOMPARE(child<QDoubleSpinBox>(&form, "Ant1toAnt2")->value(), -90.0);
    // A click shows the "Y" picture first; after the highlight time it falls back to the plain
    // one.
    QCOMPARE(child<QLabel>(&form, "label_car")->styleSheet(), QString("image: url(:/A1LY.png)"));
    QTRY_COMPARE(child<QLabel>(&form, "label_car")->styleSheet(), QString("image: url(:/A1L.png)"));
    // Focus index 2 switches to the "N" picture of the current antenna choice.
    form.showFocusPicture(2);
    QCOMPARE(child<QLabel>(&form, "label_car")->styleSheet(), QString("image: url(:/A1LN.png)"));
    // Every picture the window can name is in the program's resources.
    for (const char *letter : { "B", "F", "L", "R" })
        for (const char *variant : { "", "Y", "N" })
            QVERIFY2(QFile::exists(QString(":/A1%1%2.png").arg(letter, variant)), letter);
    // One picture is needed for each of the 24 usable axis pairs, none for same-axis pairs.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            if (x / 2 != y / 2) QVERIFY(QFile::exists(QString(":/X%1Y%2.png").arg(x).arg(y)));
}

void TestLeverArm::windowCalculationFastInputCopyClear()
{
    QFile::remove(scratch.iniPath());
    RecordingPrompt prompt;
    zkoffset form;
    form.show();
    child<QLineEdit>(&form, "lineEdit_fastInput_1")->setText("0,0,1");
    child<QPushButton>(&form, "pushButton_fastInput_1")->click();
    child<QLineEdit>(&form, "lineEdit_fastInput_2")->setText("0,1,2");
    // Return applies a fast input as the button does, filling the ANT2 fields; its third part
    // lands in A2U.
    QTest::keyClick(child<QLineEdit>(&form, "lineEdit_fastInput_2"), Qt::Key_Return);
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_A2U")->text(), QString("2"));
    // A half-typed fast input does not match its pattern: Return does nothing.
    child<QLineEdit>(&form, "lineEdit_fastInput_3")->setText("1,");
    QTest::keyClick(child<QLineEdit>(&form, "lineEdit_fastInput_3"), Qt::Key_Return);
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_AE")->text(), QString());
    // Clearing the attitude switch disables the roll field and turns the result into the "baseline
    // rises 45 degrees" case.
    child<QCheckBox>(&form, "checkBox_Q6_Att")->click();
    QVERIFY(!child<QLineEdit>(&form, "lineEdit_Q6_Roll")->isEnabled());
    child<QPushButton>(&form, "pushButton_cal")->click();
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_A2Cmd")->text(),
             QString("SETINSTRANSLATION ANT2 0 2.12132 0.707107 0.05 0.05 0.05 VEHICLE"));
    child<QPushButton>(&form, "pushButton_copy_2")->click();
    QCOMPARE(prompt.clipboard, child<QLineEdit>(&form, "lineEdit_A2Cmd")->text());
    child<QPushButton>(&form, "pushButton_copy_3")->click();
    QCOMPARE(prompt.clipboard, QString("SETINSROTATION RBV 0 0 0"));
    QVERIFY(prompt.shown.isEmpty());

    // Both antennas on one spot: a warning, and still a result.
    child<QLineEdit>(&form, "lineEdit_A2N")->setText("0");
    child<QLineEdit>(&form, "lineEdit_A2U")->setText("1");
    child<QPushButton>(&form, "pushButton_cal")->click();
    QCOMPARE(prompt.shown, QStringList{ "warning|Warning|Antenna position error!\nANT1 and ANT2 "
                                        "have the same East and North, so the direction between "
                                        "them is undefined." });

    // Declining the question leaves every field as it was.
    prompt.answerYes = false;
    child<QPushButton>(&form, "pushButton_clear")->click();
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_A1U")->text(), QString("1"));
    prompt.answerYes = true;
    child<QPushButton>(&form, "pushButton_clear")->click();
    QCOMPARE(prompt.shown.last(), QString("question|Message|Are you sure to clear all statics?"));
    // Clearing empties the inputs, the results, the commands and the fast inputs alike.
    for (const char *name : { "lineEdit_A1U", "lineEdit_LA2Y", "lineEdit_RBVX", "lineEdit_A1Cmd",
                              "lineEdit_RBVCmd", "lineEdit_fastInput_1" })
        QCOMPARE(child<QLineEdit>(&form, name)->text(), QString());
    // The axis choice stays: a calculation now uses RBV 0 0 0.
    QVERIFY(child<QRadioButton>(&form, "radioButton_XR")->isChecked());
    child<QPushButton>(&form, "pushButton_cal")->click();
    QCOMPARE(child<QLineEdit>(&form, "lineEdit_RBVCmd")->text(),
             QString("SETINSROTATION RBV 0 0 0"));
}

void TestLeverArm::windowSettingsRoundTrip()
{
    QFile::remove(scratch.iniPath());
    RecordingPrompt prompt;
    {
        zkoffset form;
        // The highlight is kept at 1 ms so that the picture change after A1R ends before close.
        form.setHighlightMs(1);
        form.show();
        child<QLineEdit>(&form, "lineEdit_A1E")->setText("12.5");
        child<QLineEdit>(&form, "lineEdit_fastInput_5")->setText("1,2");
        child<QRadioButton>(&form, "radioButton_A1R")->click();
        child<QRadioButton>(&form, "radioButton_XU")->click();
        form.close();
        // close writes the settings: the angle is stored with two decimals, and X up as index 4
        // next to Y forward index 0.
        QCOMPARE(readSetting(scratch.iniPath(), "Ant1toAnt2").toString(), QString("90.00"));
        QCOMPARE(readSetting(scratch.iniPath(), "m_XSet").toInt(), 4);
        QCOMPARE(readSetting(scratch.iniPath(), "m_YSet").toInt(), 0);
    }
    zkoffset again;
    again.show();
    QCOMPARE(child<QLineEdit>(&again, "lineEdit_A1E")->text(), QString("12.5"));
    QCOMPARE(child<QLineEdit>(&again, "lineEdit_fastInput_5")->text(), QString("1,2"));
    QCOMPARE(child<QDoubleSpinBox>(&again, "Ant1toAnt2")->value(), 90.0);
    // The antenna choice comes back as index 3, the same index as the stored m_antSet "3" in
    // neverShownWindowLeavesStoredInputs.
    QCOMPARE(again.antSet(), 3);
    QVERIFY(child<QRadioButton>(&again, "radioButton_XU")->isChecked());
    // X up, Y forward.
    QCOMPARE(child<QLineEdit>(&again, "lineEdit_RBVCmd")->text(),
             QString("SETINSROTATION RBV 0 90 0"));
}

void TestLeverArm::neverShownWindowLeavesStoredInputs_data()
{
    QTest::addColumn<bool>("bySignal");
    QTest::newRow("main window closed") << false;
    QTest::newRow("SIGTERM") << true;
}

/* A session that never opens the calculator ends (window closed or SIGTERM)
 * with the inputs stored by an earlier session untouched: the hidden form's
 * empty fields are not the user's input. */
void TestLeverArm::neverShownWindowLeavesStoredInputs()
{
    // Selects how the session ends: false closes the main window, true raises SIGTERM.
    QFETCH(bool, bySignal);
    const QString ini = scratch.iniPath();
    QFile::remove(ini);
    const QList<QPair<QString, QString>> stored = {
        { "lineEdit_A1E", "12.5" },
        { "lineEdit_A2N", "-3.25" },
        { "lineEdit_AZ", "0.4" },
        { "lineEdit_Q6_Roll", "1.5" },
        { "lineEdit_fastInput_1", "1,2,3" },
        { "Ant1toAnt2", "90.00" },
        { "m_antSet", "3" },
        { "m_XSet", "4" },
        { "m_YSet", "1" },
        { "checkBox_Q6_Att", "0" },
    };
    // These stand for an earlier session's stored inputs, which must still be there at the end.
    for (const auto &key : stored) writeSetting(ini, key.first, key.second);
    {
        MainWindow window;
        window.show();
        QVERIFY(window.boardForms() != nullptr);
        zkoffset *form = window.boardForms()->leverArm();
        // The lever-arm form exists inside the main window but is neither shown nor loaded from
        // the settings.
        QVERIFY(form != nullptr && !form->isVisible() && !form->settingsLoaded());
        if (bySignal) {
            // Installs the handler through which SIGTERM closes the window; QTRY then waits for
            // the close to happen.
            closeOnQuitSignals(&window);
            QCOMPARE(::raise(SIGTERM), 0);
            QTRY_VERIFY(!window.isVisible());
        } else {
            window.close();
        }
    }
    {
        // Closed without ever being shown.
        zkoffset bare;
        bare.close();
    }
    // Every stored key must still hold its earlier text, unchanged by either session.
    for (const auto &key : stored) QCOMPARE(readSetting(ini, key.first).toString(), key.second);
}

QTEST_MAIN(TestLeverArm)
#include "test_lever_arm.moc"
