/*
 * The numbers behind the lever-arm calculator: antenna lever arms and the
 * vehicle-to-body rotation (RBV) of a dual-antenna GNSS/INS installation,
 * from surveyed local East/North/Up positions and the receiver's installation
 * directions.
 *
 * Frames: local East, North, Up; vehicle X right, Y forward, Z up; body the
 * receiver's own axes. Angles are degrees in texts and radians inside.
 * M(r, p, y) = Rz(y) * Rx(p) * Ry(r): r about Y, p about X, y about Z, a
 * positive y counter-clockwise seen from above.
 */
#ifndef LEVERARMCALC_H
#define LEVERARMCALC_H

#include <QString>
#include <QStringList>

namespace LeverArm
{

constexpr double kPi = 3.141592653589793;

/* value / 180 * pi, division first. */
double toRadians(double degrees);

/* atan2(a, b), except that b exactly 0 gives -pi/2, +pi/2 or 0 by the sign
 * of a. */
double guardedAtan(double a, double b);

/* m = M(r, p, y), nine doubles row by row. */
void eulerToDcm(double r, double p, double y, double m[9]);
/* The inverse of eulerToDcm. */
void dcmToEuler(const double m[9], double *r, double *p, double *y);

/* Azimuth of the baseline (dE, dN), clockwise from North, radians; 0 when
 * both are exactly 0. */
double baselineAzimuth(double dE, double dN);

/* Direction ids of the body axes: 0 forward, 1 backward, 2 left, 3 right,
 * 4 up, 5 down. Writes the RBV angles (X, Y, Z, degrees) of the pair and
 * returns true; false (rbv unchanged) for a pair on one axis or an id out of
 * range. */
bool rbvFromAxes(int xId, int yId, double rbv[3]);

/* A number as fields and command lines show it: six significant digits,
 * %g-style, trailing zeros dropped (0.707107, 2.12132, 1e-05, -90, 0). */
QString numberText(double v);
/* C-locale text to double; empty or unconvertible text is 0. */
double textValue(const QString &text);

/* "SETINSROTATION RBV x y z" in number text. */
QString rbvCommand(const double rbv[3]);
/* "SETINSTRANSLATION ANTn x y z 0.05 0.05 0.05 VEHICLE" in number text. */
QString antennaCommand(int antenna, const double la[3]);

struct Inputs {
    double ant1toAnt2Deg = 0; /* baseline direction in the vehicle frame */
    double rbv[3] = { 0, 0, 0 };
    double p1[3] = { 0, 0, 0 }; /* ANT1, local ENU */
    double p2[3] = { 0, 0, 0 }; /* ANT2, local ENU */
    double q[3] = { 0, 0, 0 };  /* auxiliary point, local ENU */
    double a[3] = { 0, 0, 0 };  /* auxiliary point, body frame */
    bool bodyAttitude = false;
    double rollDeg = 0;
    double pitchDeg = 0;
};

struct Result {
    double la1[3] = { 0, 0, 0 }; /* vehicle frame, m */
    double la2[3] = { 0, 0, 0 };
    /* ANT1 and ANT2 share their horizontal position: the azimuth is 0 and
     * the results are meaningless; the form warns. */
    bool samePosition = false;
};

/* The whole calculation: vehicle attitude from the baseline (and the body
 * attitude when given), then both lever arms in the vehicle frame.
 * Components within 1e-15 of zero are exactly 0. */
Result compute(const Inputs &in);

/* The fast-input rule: the text ("0,0,0" for three targets or "0,0" for two
 * when empty) cut at every ","; target k gets part k, an empty part or a
 * lone "-" leaves it empty, missing parts empty it. Returns count texts. */
QStringList splitFastInput(const QString &text, int count);

} // namespace LeverArm

#endif
