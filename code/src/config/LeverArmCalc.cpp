/*
 * Lever-arm and rotation calculation.
 */
#include "config/LeverArmCalc.h"

#include <cmath>
#include <cstdlib>

namespace LeverArm
{

namespace
{

// Returned by guardedAtan for an exactly vertical direction, where the second argument is zero.
constexpr double kHalfPi = 1.5707963267948966;
// Keeps rounding residue such as 1e-16 from printing through numberText as "1e-16" instead of 0.
constexpr double kZeroLimit = 1e-15; // smaller components print as 0
const char *const kStdDevs = " 0.05 0.05 0.05 VEHICLE";

// Row-major 3×3 product out = a·b; out must not be the same array as a or b, because the elements
// of out are written while a and b are still being read.
void multiply(const double a[9], const double b[9], double out[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
}

// Like multiply, out must be a separate array, or elements would be overwritten before they are
// copied.
void transpose(const double a[9], double out[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[j * 3 + i] = a[i * 3 + j];
}

/* out = transpose(m) * v */
void transposeTimes(const double m[9], const double v[3], double out[3])
{
    // Reads the columns of m, so the transpose never has to be built.
    for (int j = 0; j < 3; ++j) out[j] = m[j] * v[0] + m[3 + j] * v[1] + m[6 + j] * v[2];
}

} // namespace

double toRadians(double degrees)
{
    return degrees / 180.0 * kPi;
}

double guardedAtan(double a, double b)
{
    // Handling b == 0 explicitly also catches -0.0: atan2(0, -0.0) is π, but this returns 0, and
    // atan2(-0.0, 0) gives -0.0 where this gives 0.
    if (b == 0.0) {
        if (a < 0.0) return -kHalfPi;
        if (a > 0.0) return kHalfPi;
        return 0.0;
    }
    return std::atan2(a, b);
}

void eulerToDcm(double r, double p, double y, double m[9])
{
    const double sr = std::sin(r), cr = std::cos(r);
    const double sp = std::sin(p), cp = std::cos(p);
    const double sy = std::sin(y), cy = std::cos(y);
    // Row-major direction cosine matrix from roll r, pitch p and yaw y in radians; m[7] = sin p is
    // what dcmToEuler uses to recover the pitch.
    m[0] = cy * cr - sp * sr * sy;
    m[1] = -cp * sy;
    m[2] = sp * cr * sy + cy * sr;
    m[3] = sp * sr * cy + sy * cr;
    m[4] = cy * cp;
    m[5] = sy * sr - sp * cr * cy;
    m[6] = -cp * sr;
    m[7] = sp;
    m[8] = cp * cr;
}

void dcmToEuler(const double m[9], double *r, double *p, double *y)
{
    *r = guardedAtan(-m[6], m[8]);
    const double sr = std::sin(*r), cr = std::cos(*r);
    // Both branches recover cos p, since -m[6] = cos p·sin r and m[8] = cos p·cos r; dividing by
    // the larger of |sin r| and |cos r| avoids dividing by a value near zero.
    const double k = std::fabs(sr) > std::fabs(cr) ? -m[6] / sr : m[8] / cr;
    *p = guardedAtan(m[7], k);
    *y = guardedAtan(-m[1], m[4]);
}

double baselineAzimuth(double dE, double dN)
{
    // Angle from north toward east: dE = 1, dN = 0 gives π/2, and a zero baseline gives 0.
    return guardedAtan(dE, dN);
}

bool rbvFromAxes(int xId, int yId, double rbv[3])
{
    // Row: body X direction, column: body Y direction; NaN marks a pair on
    // one vehicle axis.
    static const double n = NAN;
    static const double table[6][6][3] = {
        { { n, n, n },
          { n, n, n },
          { 0, 0, -90 },
          { 0, 180, -90 },
          { 0, -90, -90 },
          { 0, 90, -90 } },
        { { n, n, n }, { n, n, n }, { 0, 180, 90 }, { 0, 0, 90 }, { 0, 90, 90 }, { 0, -90, 90 } },
        { { 0, 180, 0 }, { 0, 0, 180 }, { n, n, n }, { n, n, n }, { 90, 0, 180 }, { -90, 0, 180 } },
        { { 0, 0, 0 }, { 0, 180, 180 }, { n, n, n }, { n, n, n }, { -90, 0, 0 }, { 90, 0, 0 } },
        { { 0, 90, 0 }, { 0, -90, 180 }, { -90, 0, -90 }, { 90, 0, 90 }, { n, n, n }, { n, n, n } },
        { { 0, -90, 0 }, { 0, 90, 180 }, { 90, 0, -90 }, { -90, 0, 90 }, { n, n, n }, { n, n, n } },
    };
    // On false rbv is left unchanged, both for ids outside 0..5 and for a same-axis pair whose
    // table row is NaN.
    if (xId < 0 || xId > 5 || yId < 0 || yId > 5) return false;
    const double *row = table[xId][yId];
    if (std::isnan(row[0])) return false;
    for (int i = 0; i < 3; ++i) rbv[i] = row[i];
    return true;
}

QString numberText(double v)
{
    // Six significant digits, so a value read as 1.5499999523 prints as "1.55".
    return QString::number(v, 'g', 6);
}

double textValue(const QString &text)
{
    // strtod follows the C locale's decimal point; a blank text or one without a leading number
    // gives 0, and trailing characters are ignored, so "1.5abc" reads as 1.5.
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty()) return 0.0;
    char *end = nullptr;
    const double v = std::strtod(bytes.constData(), &end);
    return end == bytes.constData() ? 0.0 : v;
}

QString rbvCommand(const double rbv[3])
{
    // Unlike InsCommands, these lines carry no "\r\n"; the caller must add the line end.
    return QString("SETINSROTATION RBV %1 %2 %3")
        .arg(numberText(rbv[0]), numberText(rbv[1]), numberText(rbv[2]));
}

QString antennaCommand(int antenna, const double la[3])
{
    return QString("SETINSTRANSLATION ANT%1 %2 %3 %4")
               .arg(antenna)
               .arg(numberText(la[0]), numberText(la[1]), numberText(la[2])) +
           kStdDevs;
}

Result compute(const Inputs &in)
{
    Result out;
    double a[9], r[9];
    // a is a yaw-only rotation by the angle from antenna 1 to antenna 2.
    eulerToDcm(0.0, 0.0, toRadians(in.ant1toAnt2Deg), a);
    // The RBV Y angle is the rotation about Y, the first argument.
    eulerToDcm(toRadians(in.rbv[1]), toRadians(in.rbv[0]), toRadians(in.rbv[2]), r);

    // East, north and up differences from p1 to p2; the baseline pitch is the angle of dU above
    // the horizontal distance s.
    const double dE = in.p2[0] - in.p1[0];
    const double dN = in.p2[1] - in.p1[1];
    const double dU = in.p2[2] - in.p1[2];
    const double s = std::sqrt(dE * dE + dN * dN);
    // Identical horizontal positions do not stop the calculation: guardedAtan then gives an
    // azimuth of 0, and the flag lets the caller warn.
    out.samePosition = dE == 0.0 && dN == 0.0;
    const double pb = guardedAtan(dU, s);
    const double az = baselineAzimuth(dE, dN);
    double b[9], at[9], ba[9];
    eulerToDcm(0.0, pb, -az, b);
    transpose(a, at);
    // ba = b·aᵀ takes the antenna-to-antenna angle back out of the baseline's orientation before
    // it is split into roll, pitch and yaw.
    multiply(b, at, ba);
    double rv, pv, yv;
    dcmToEuler(ba, &rv, &pv, &yv);

    if (in.bodyAttitude) {
        double att[9], ar[9], y2;
        eulerToDcm(toRadians(in.rollDeg), toRadians(in.pitchDeg), 0.0, att);
        multiply(att, r, ar);
        // With a body attitude, the roll and pitch come from the typed attitude combined with the
        // RBV rotation; y2 is discarded, so the yaw still comes from the baseline.
        dcmToEuler(ar, &rv, &pv, &y2);
    }
    double v[9];
    eulerToDcm(rv, pv, yv, v);

    double aVehicle[3];
    // The offset a is rotated by the transpose of the RBV matrix into vehicle axes and added to
    // both antennas' lever arms.
    transposeTimes(r, in.a, aVehicle);
    const double d1[3] = { in.p1[0] - in.q[0], in.p1[1] - in.q[1], in.p1[2] - in.q[2] };
    const double d2[3] = { in.p2[0] - in.q[0], in.p2[1] - in.q[1], in.p2[2] - in.q[2] };
    // Each lever arm is vᵀ·(antenna position − q), the offset from q expressed in the vehicle
    // frame.
    transposeTimes(v, d1, out.la1);
    transposeTimes(v, d2, out.la2);
    for (int i = 0; i < 3; ++i) {
        out.la1[i] += aVehicle[i];
        out.la2[i] += aVehicle[i];
        if (std::fabs(out.la1[i]) < kZeroLimit) out.la1[i] = 0.0;
        if (std::fabs(out.la2[i]) < kZeroLimit) out.la2[i] = 0.0;
    }
    return out;
}

QStringList splitFastInput(const QString &text, int count)
{
    // Empty text stands for all zeros: "0,0" for two fields and "0,0,0" for any other count.
    const QString source = text.isEmpty() ? (count == 2 ? QString("0,0") : QString("0,0,0")) : text;
    const QStringList parts = source.split(',');
    // Parts beyond count are dropped and missing ones become empty strings: "1,2,3,4" with count 3
    // gives 1, 2, 3.
    const int used = qMin(parts.size(), count);
    QStringList out;
    for (int i = 0; i < count; ++i) {
        if (i >= used) {
            out << QString();
        } else if (i == used - 1 && (parts.at(i).isEmpty() || parts.at(i) == "-")) {
            // The last part that counts may be half typed.
            out << QString();
        } else {
            out << parts.at(i);
        }
    }
    return out;
}

} // namespace LeverArm
