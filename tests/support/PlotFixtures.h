/*
 * Solution files for the plot tests, made from real recordings: the
 * kinematic PPP positions of PRIDE-PPPAR's example result (station CCJ2,
 * one hour at 30 s) and the DGPS fixes with GST deviations of a SkyTraq
 * NMEA capture, written as solution files in the program's own layout.
 */
#ifndef PLOTFIXTURES_H
#define PLOTFIXTURES_H

#include <QPair>
#include <QString>
#include <QVector>

#include "vazovo/vazovo.h"

struct FixtureEpoch {
    epochtime_t time; /* GPS time */
    double xyz[3];    /* ECEF, m */
    double var[6];    /* ECEF covariance xx yy zz xy yz zx, m^2 (0 when unknown) */
    int nsat;
};

/* The epochs of a PRIDE-PPPAR kinematic result file ("Mjd Sod X Y Z ..."
 * lines after "END OF HEADER"); empty when the file cannot be read. */
QVector<FixtureEpoch> readPrideKinematic(const QString &path);
/* The epochs of an NMEA capture: position and satellites of each GGA, the
 * date of the ZDA sentences, and the latitude, longitude and height
 * deviations of the GST of the same second. */
QVector<FixtureEpoch> readNmeaFixes(const QString &path);
/* Writes the epochs as a solution file (header, then one line each, in
 * latitude/longitude/height form) with the quality code; false on error. */
bool writeSolutionFile(const QString &path, const QVector<FixtureEpoch> &epochs, int quality);

/* GDOP, PDOP, HDOP and VDOP of directions given as (azimuth, elevation)
 * in degrees, written out with a 4 x 4 Gauss-Jordan inverse (independent
 * of the library's DOP). */
void dopOf(const QVector<QPair<double, double>> &azel, double dop[4]);

/* RTK of the library's own engine over a 1.5 km baseline near DELF for 60
 * epochs at 5 s (observations made from the real broadcast ephemerides of
 * tests/data/rinex/brdc1180.21n, with a 7-cycle slip of G08 at epoch 30),
 * written as "<dir>/rtk.pos" with its status file "<dir>/rtk.pos.stat"
 * (level 2: "$SAT" lines); false when a file cannot be made. */
bool writeRtkRun(const QString &dir);

#endif
