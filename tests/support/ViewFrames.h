/*
 * Board logs for the monitoring views' tests, screenshots and benchmarks:
 * OEM-style binary frames of the logs no public capture carries (SATVIS2,
 * TRACKSTAT, HEADING2, CORRIMUDATA), the maker's check logs as text lines,
 * and a real sky: the first epoch of a public RINEX observation file with
 * its satellites placed by the library's broadcast-ephemeris positions.
 */
#ifndef VIEWFRAMES_H
#define VIEWFRAMES_H

#include <QByteArray>
#include <QList>
#include <QVector>

#include "vazovo/vazovo.h"

namespace viewframes
{

/* OEM-style system numbers of SATVIS2. */
enum { OemGps = 0, OemGlonass = 1, OemSbas = 2, OemGalileo = 5, OemBeidou = 6, OemQzss = 7 };

struct VisSat {
    int id;       // PRN as the system numbers it (GLONASS: slot)
    double elDeg; // elevation, degrees
    double azDeg; // azimuth, degrees
    int health;   // 0 healthy
    int channel;  // GLONASS frequency channel, else 0
};
QByteArray satvis2Frame(int oemSystem, const QVector<VisSat> &sats, int week, quint32 ms);

/* One tracked signal of TRACKSTAT. */
struct TrackSig {
    int prn;      // as TRACKSTAT sends it (GLONASS: slot + 37)
    int channel;  // GLONASS frequency channel, else 0
    quint32 word; // channel tracking status (system, signal type, flags)
    float cn0;    // dB-Hz
};
/* Tracking status word of a SATVIS2 system number (written in the word's
 * own numbering) and a signal type. */
quint32 trackWord(int oemSystem, int signalType);
QByteArray trackstatFrame(const QVector<TrackSig> &sigs, int week, quint32 ms, int antenna = 0);

QByteArray heading2Frame(int posType, float length, float heading, float pitch, int week,
                         quint32 ms);
/* Three angular rates, then three accelerations. */
QByteArray corrimudataFrame(const double values[6], int week, quint32 ms);

/* "#" + body + "*hhhhhhhh" CR LF with the receivers' CRC-32. */
QByteArray asciiLog(const QByteArray &body);
/* "#ZKCHECKA" whose body fields are the given texts (text k = field k). */
QByteArray zkCheckLine(const QList<QByteArray> &texts, int week = 2300, double sec = 100000.0);
/* "#INSSELFCHECKA" whose texts are the given ones (text k = body field
 * k + 2). */
QByteArray insSelfCheckLine(const QList<QByteArray> &texts, int week = 2300, double sec = 100000.0);

/* One satellite of the real sky. */
struct SceneSat {
    int sat;       // satellite index
    double az;     // rad
    double el;     // rad
    double cn0[3]; // dB-Hz of signal slots 1..3 (S1, S2), 0 none
};
struct RinexScene {
    bool ok = false;
    epochtime_t time{ 0, 0.0 };
    double pos[3] = { 0, 0, 0 };
    QVector<SceneSat> sats; // the epoch's GPS and GLONASS satellites above the horizon
};
/* Delft, 2021-01-01 00:00:00 GPST (delf0010.21o, first epoch), GPS
 * ephemerides of cbw10010.21n, GLONASS of dlf10010.21g and amel0010.21g
 * (each satellite from its ephemeris nearest in time). */
RinexScene delftScene();
/* The scene as the board would log it: SATVIS2 of GPS and of GLONASS and
 * one TRACKSTAT with L1 C/A and L2 P signals. */
QByteArray sceneFrames(const RinexScene &scene);

} // namespace viewframes

#endif
