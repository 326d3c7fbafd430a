/*
 * NMEA sentences in and out.
 *
 * Decoders of GGA, RMC and ZDA (NMEA 0183), of the maker's "DOP", "HPD",
 * "ORI" and "TRA" sentences, and of the proprietary "$PASHR", "$PTNL"
 * (AVR, PJK) and "$KSXT" sentences of heading devices; writers of GGA, RMC,
 * GSA, GSV, ZDA and the maker's "DOP" and "ORI" sentences. Checksums are the
 * NMEA 0183 XOR of the characters between '$' and '*'.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

/* Quality tables: sentence quality number -> solution quality (1 fix,
 * 2 float, 3 SBAS, 4 DGPS, 5 single, 6 PPP, 7 unnamed, 0 none). */
const int Q_GGA[] = { 0, 5, 4, 6, 1, 2, 7, 0, 0 };
// Each quality table is indexed by the quality number a sentence carries; for example, AVR quality
// 3 gives Q_AVR[3] = 1 (fix).
const int Q_AVR[] = { 0, 5, 2, 1, 4 };
const int Q_ORI[] = { 0, 2, 1, 2, 1 };
const int Q_TRA[] = { 0, 5, 4, 5, 1, 2 };
const int Q_PASHR[] = { 0, 2, 1 };

// Indexes that are negative or past the end of the table give 0 (none). For example,
// quality(Q_PASHR, 5) is 0 because Q_PASHR holds only three entries.
template <size_t N> int quality(const int (&table)[N], int q)
{
    return (q >= 0 && (size_t)q < N) ? table[q] : 0;
}

// The HPD, PJK and KSXT decoders reject any sentence whose height lies outside
// HEIGHT_MIN..HEIGHT_MAX.
const double HEIGHT_MAX = 20000.0; /* plausible heights of a land receiver (m) */
const double HEIGHT_MIN = -10000.0;
// near_day treats a time more than this far from the last one as belonging to the neighbouring
// day.
const double HALF_DAY = 43200.0;
// The RMC writer divides its horizontal speed in m/s by this to print knots.
const double KNOT = 0.514444444; /* m/s per knot */

// Fields are numbered from 1, so field k is val[k-1]. A field past n gives the empty string, which
// the numeric helpers below read as 0.
inline const char *field(char **val, int n, int k)
{
    return (k >= 1 && k <= n) ? val[k - 1] : "";
}
inline double fnum(char **val, int n, int k)
{
    return atof(field(val, n, k));
}
inline int fint(char **val, int n, int k)
{
    return atoi(field(val, n, k));
}
// Returns dflt when the field is missing or empty. A GGA without a hemisphere letter therefore
// reads as north or east.
inline char fchar(char **val, int n, int k, char dflt)
{
    const char *s = field(val, n, k);
    return (k >= 1 && k <= n && s[0]) ? s[0] : dflt;
}
// Clamps the count so it fits a uint8: "300" gives 255, and "-3" or non-numeric text gives 0.
inline uint8 fcount(char **val, int n, int k)
{
    long v = strtol(field(val, n, k), nullptr, 10);
    return v <= 0 ? 0 : v >= 255 ? 255 : (uint8)v;
}

// Takes latitude and longitude in degrees and the height in metres, converts the angles to
// radians, and hands them to geotoxyz, which fills pos.
void llh_deg_to_pos(double lat_deg, double lon_deg, double h, double *pos)
{
    double geo[3] = { lat_deg * VZ_D2R, lon_deg * VZ_D2R, h };
    geotoxyz(geo, pos);
}

// Stores a direction vector in pos rather than a position, ordered east, north, up, as outnmea_ori
// reads it back with atan2(enu[0], enu[1]). For example, len 2, heading 90 and pitch 0 give (2, 0,
// 0). sol_type 1 marks this kind of solution.
void heading_vector(sol_t *sol, double len, double heading_deg, double pitch_deg)
{
    double h = heading_deg * VZ_D2R, p = pitch_deg * VZ_D2R;
    sol->pos[0] = len * cos(p) * sin(h);
    sol->pos[1] = len * cos(p) * cos(h);
    sol->pos[2] = len * sin(p);
    sol->sol_type = 1;
}

/* GPS time of a UTC instant, moved by a day when it lands more than half a
 * day away from the last time. The day is moved in UTC before the leap
 * seconds are applied, so that a sentence of the last second before a leap
 * second keeps the offset of its own day. */
epochtime_t near_day(epochtime_t utc, epochtime_t last)
{
    epochtime_t t = etimeutc2gps(utc);
    double dt = etimediff(t, last);
    // Example: last is 23:59:50 on day D and utc is 00:00:05, but it was given day D's date. dt is
    // then about -86385 s, so the day is moved forward to D+1.
    if (dt < -HALF_DAY)
        t = etimeutc2gps(etimeadd(utc, 86400.0));
    else if (dt > HALF_DAY)
        t = etimeutc2gps(etimeadd(utc, -86400.0));
    return t;
}

/* Puts a UTC time of day on the date of the last decoded line, then takes the
 * neighbouring day when that lands more than half a day away from it. */
int date_time_of_day(sol_t *sol, double tod, const char *nodate)
{
    // A zero time means no dated sentence has been decoded yet. In that case sol is left unchanged
    // and 0 is returned.
    if (sol->time.time == 0) {
        dbgprint(2, nodate);
        return 0;
    }
    double ep[6];
    etimetocal(sol->time, ep);
    // The year, month and day from the previous time are kept, and only the hours, minutes and
    // seconds are replaced by tod.
    split_triplet(tod, ep + 3, ep + 4, ep + 5);
    sol->time = near_day(caltoetime(ep), sol->time);
    return 1;
}

} /* namespace */

/* ---- helpers -------------------------------------------------------------- */

double nmea_dm2deg(double v)
{
    // Converts NMEA ddmm.mmmm to degrees: 4807.038 gives 48 + 7.038/60, which is 48.1173.
    return floor(v / 100.0) + fmod(v, 100.0) / 60.0;
}

// Splits a six-digit group into its pairs: 123519.5 gives 12, 35 and 19.5. Dates (ddmmyy) are
// split the same way.
void split_triplet(double v, double *a, double *b, double *c)
{
    *a = floor(v / 10000.0);
    *b = floor((v - 10000.0 * *a) / 100.0);
    *c = v - 10000.0 * *a - 100.0 * *b;
}

// Returns the prime-vertical radius of curvature a / sqrt(1 - e2 sin² lat); lat is in radians.
double pvradius(double lat, double a, double e2)
{
    double s = sin(lat);
    return a / sqrt(1.0 - e2 * s * s);
}

// Inverse transverse-Mercator series on the ellipsoid with semi-axes a and b. lon0_deg is in
// degrees, while lat and lon are returned in radians. Northing is measured from the equator, and
// easting includes false_easting.
void gauss_kruger_inv(double northing, double easting, double lon0_deg, double false_easting,
                      double *lat, double *lon)
{
    const double a = 6378137.0, b = 6356752.314245179;
    const double e2 = 0.00669437999014, ep2 = 0.00673949674227;
    double n = (a - b) / (a + b), n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n;
    double A = (a + b) / 2.0 * (1.0 + n2 / 4.0 + n4 / 64.0);
    double B = -3.0 * n / 2.0 + 9.0 * n3 / 16.0 - 3.0 * n5 / 32.0;
    double C = 15.0 * n2 / 16.0 - 15.0 * n4 / 32.0;
    double D = -35.0 * n3 / 48.0 + 105.0 * n5 / 256.0;

    double phi = northing / (A * VZ_PI / 180.0);
    // This fixed-point iteration of the footpoint latitude stops once a step changes phi by at
    // most 1e-4 degrees. It also stops after 100 steps.
    for (int it = 0; it < 100; it++) { /* converges in a handful of steps */
        double r = phi * VZ_D2R;
        double next = (northing / A - B * sin(2 * r) - C * sin(4 * r) - D * sin(6 * r)) * VZ_R2D;
        bool done = fabs(next - phi) <= 1e-4;
        phi = next;
        if (done) break;
    }
    phi *= VZ_D2R;
    double t = tan(phi), t2 = t * t, t4 = t2 * t2;
    double N = pvradius(phi, a, e2);
    double eta2 = ep2 * cos(phi) * cos(phi);
    double V2 = 1.0 + eta2;
    // y is the distance from the central meridian in units of N; the latitude and longitude
    // corrections are power series in y.
    double y = (easting - false_easting) / N, y2 = y * y, y3 = y2 * y, y4 = y2 * y2;
    double y5 = y4 * y, y6 = y4 * y2;

    *lat = phi - V2 * t *
                     (y2 - (5.0 + 3.0 * t2 + eta2 - 9.0 * eta2 * t2) * y4 / 12.0 +
                      (61.0 + 90.0 * t2 + 45.0 * t4) * y6 / 360.0) /
                     2.0;
    *lon = lon0_deg * VZ_D2R +
           (y - (1.0 + 2.0 * t2 + eta2) * y3 / 6.0 +
            (5.0 + 28.0 * t2 + 6.0 * eta2 + 24.0 * t4 + 8.0 * t2 * eta2) * y5 / 120.0) /
               cos(phi);
}

/* ---- decoders ------------------------------------------------------------- */

int decode_nmeagga(char **val, int n, sol_t *sol, int *station)
{
    // GGA fields used: 1 time, 2-3 latitude, 4-5 longitude, 6 quality, 7 satellites, 8 dop[2], 9
    // altitude, 11 geoid separation, 13 differential age, 14 station.
    double tod = fnum(val, n, 1);
    double lat = fnum(val, n, 2), lon = fnum(val, n, 4);
    char ns = fchar(val, n, 3, 'N'), ew = fchar(val, n, 5, 'E');
    int q = fint(val, n, 6);
    double alt = fnum(val, n, 9), msl = fnum(val, n, 11);
    // diff_age is written before any check, so it changes even when the sentence is then rejected.
    sol->diff_age = (float)fnum(val, n, 13);

    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) {
        dbgprint(2, "invalid nmea gpgga format");
        return 0;
    }
    // GGA carries no date, so it is accepted only after another sentence has set sol->time.
    if (sol->time.time == 0) {
        dbgprint(2, "no date info for nmea gpgga");
        return 0;
    }
    // A latitude or longitude of exactly 0 is taken as no position, as is quality 0.
    if (q == 0 || lat == 0.0 || lon == 0.0) {
        dbgprint(2, "no position info for nmea gpgga");
        return 0;
    }
    double latd = nmea_dm2deg(lat) * (ns == 'S' ? -1.0 : 1.0);
    double lond = nmea_dm2deg(lon) * (ew == 'W' ? -1.0 : 1.0);
    // The return value can be ignored here because the zero-time case was already rejected above.
    date_time_of_day(sol, tod, "no date info for nmea gpgga");
    // Altitude plus geoid separation gives the height above the ellipsoid.
    llh_deg_to_pos(latd, lond, alt + msl, sol->pos);
    // For example, quality 4 gives Q_GGA[4] = 1 (fix), and quality 5 gives 2 (float).
    sol->status = (uint8)quality(Q_GGA, q);
    sol->num_sats = fcount(val, n, 7);
    sol->dop[2] = fnum(val, n, 8);
    /* Reference station id: decimal 0000-1023 (NMEA 0183). */
    if (station) *station = fint(val, n, 14);
    sol->sol_type = 0;
    return 218;
}

int decode_nmearmc(char **val, int n, sol_t *sol)
{
    // RMC fields used: 1 time, 2 status, 3-6 position, 9 date (ddmmyy), 12 mode.
    double tod = fnum(val, n, 1);
    char st = fchar(val, n, 2, 'A');
    const char *slat = field(val, n, 3), *slon = field(val, n, 5);
    char ns = fchar(val, n, 4, 'N'), ew = fchar(val, n, 6, 'E');
    double date = fnum(val, n, 9);
    char mode = fchar(val, n, 12, 'A');

    if ((st != 'A' && st != 'V') || (ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) {
        dbgprint(2, "invalid nmea gprmc format");
        return 0;
    }
    /* 'V' is the receiver's own "navigation receiver warning": the position
     * is not valid, and an empty position is none. */
    if (st == 'V' || !slat[0] || !slon[0]) {
        dbgprint(2, "no position info for nmea gprmc");
        return 0;
    }
    double ep[6];
    // The date is split in reverse order into day, month and year. For example, 230394 gives day
    // 23, month 3 and year 94, which becomes 1994; a year below 80, such as 05, becomes 2005.
    split_triplet(date, ep + 2, ep + 1, ep);
    ep[0] += ep[0] < 80.0 ? 2000.0 : 1900.0;
    split_triplet(tod, ep + 3, ep + 4, ep + 5);
    // RMC sets the full date and time itself, which gives the later time-of-day-only sentences a
    // date to use.
    sol->time = etimeutc2gps(caltoetime(ep));

    double latd = nmea_dm2deg(atof(slat)) * (ns == 'S' ? -1.0 : 1.0);
    double lond = nmea_dm2deg(atof(slon)) * (ew == 'W' ? -1.0 : 1.0);
    // RMC carries no height, so 0 is used.
    llh_deg_to_pos(latd, lond, 0.0, sol->pos);
    // Mode 'D' gives status 4 (DGPS); any other mode gives 5 (single).
    sol->status = mode == 'D' ? 4 : 5;
    sol->num_sats = 0;
    sol->sol_type = 0;
    return 2;
}

int decode_nmeazda(char **val, int n, sol_t *sol)
{
    // ZDA field 2 is the day, 3 the month and 4 the four-digit year, reordered here into year,
    // month, day.
    double ep[6] = { fnum(val, n, 4), fnum(val, n, 3), fnum(val, n, 2), 0, 0, 0 };
    split_triplet(fnum(val, n, 1), ep + 3, ep + 4, ep + 5);
    sol->time = etimeutc2gps(caltoetime(ep));
    sol->status = 0;
    sol->num_sats = 0;
    sol->sol_type = 0;
    return 2;
}

int decode_nmeadop(char **val, int n, sol_t *sol)
{
    // The DOP sentence has no date, so its time of day is put on 1970-01-02. Fields 2-4 go into
    // dop[1..3] and field 6 into dop[0]; field 5 is not read.
    double ep[6] = { 1970, 1, 2, 0, 0, 0 };
    split_triplet(fnum(val, n, 1), ep + 3, ep + 4, ep + 5);
    sol->dop[1] = fnum(val, n, 2);
    sol->dop[2] = fnum(val, n, 3);
    sol->dop[3] = fnum(val, n, 4);
    sol->dop[0] = fnum(val, n, 6);
    sol->time = etimeutc2gps(caltoetime(ep));
    sol->status = 0;
    sol->num_sats = 0;
    sol->sol_type = 0;
    return 2;
}

int decode_nmeahpd(char **val, int n, sol_t *sol)
{
    // HPD gives the GPS week and seconds directly (fields 1 and 2), so no earlier date is needed.
    // Latitude and longitude (fields 6, 7) are already in degrees.
    int week = fint(val, n, 1);
    double sec = fnum(val, n, 2);
    double lat = fnum(val, n, 6), lon = fnum(val, n, 7), hgt = fnum(val, n, 8);
    uint8 nsat = fcount(val, n, 20);
    int st = (int)fnum(val, n, 21);

    if (week == 0) {
        dbgprint(2, "no date info for gphpd");
        return 0;
    }
    if (st == 0 || nsat == 0) {
        dbgprint(2, "no position info for nmea gphpd");
        return 0;
    }
    // Time, status and satellite count are set before the height check, so a rejected height still
    // leaves them changed.
    sol->time = gpsweektoetime(week, sec);
    sol->status = (uint8)st;
    sol->num_sats = nsat;
    if (hgt > HEIGHT_MAX || hgt < HEIGHT_MIN) {
        dbgprint(2, "high info in nmea hpd error");
        return 0;
    }
    llh_deg_to_pos(lat, lon, hgt, sol->pos);
    sol->status = (uint8)quality(Q_GGA, st);
    sol->sol_type = 0;
    return 1;
}

int decode_nmeaori(char **val, int n, sol_t *sol)
{
    // ORI fields: 1 time of day, 2 quality, 3 vector length, 4 heading, 5 pitch.
    if (!date_time_of_day(sol, fnum(val, n, 1), "no date info for nmea ori")) return 0;
    sol->status = (uint8)quality(Q_ORI, fint(val, n, 2));
    sol->num_sats = 0;
    heading_vector(sol, fnum(val, n, 3), fnum(val, n, 4), fnum(val, n, 5));
    return 1;
}

int decode_nmeatra(char **val, int n, sol_t *sol)
{
    // The satellite count is written before the date check, so it changes even when the sentence
    // is rejected.
    sol->num_sats = fcount(val, n, 6);
    if (!date_time_of_day(sol, fnum(val, n, 1), "no date info for nmea ori")) return 0;
    sol->status = (uint8)quality(Q_TRA, fint(val, n, 5));
    // TRA gives no length, so a unit vector is stored along heading (field 2) and pitch (field 3).
    heading_vector(sol, 1.0, fnum(val, n, 2), fnum(val, n, 3));
    return 1;
}

int decode_pashr(char **val, int n, sol_t *sol)
{
    if (!date_time_of_day(sol, fnum(val, n, 1), "no date info for nmea ori")) return 0;
    sol->status = (uint8)quality(Q_PASHR, fint(val, n, 10));
    // Field 2 is used as the heading and field 5 as the pitch, with a unit length; field 10 is the
    // quality.
    heading_vector(sol, 1.0, fnum(val, n, 2), fnum(val, n, 5));
    return 1;
}

int decode_ptnl_avr(char **val, int n, sol_t *sol)
{
    if (!date_time_of_day(sol, fnum(val, n, 2), "no date info for pntl avr")) return 0;
    sol->status = (uint8)quality(Q_AVR, fint(val, n, 10));
    sol->num_sats = fcount(val, n, 12);
    // AVR fields: 2 time, 3 heading, 5 pitch, 9 length, 10 quality, 12 satellites.
    heading_vector(sol, fnum(val, n, 9), fnum(val, n, 3), fnum(val, n, 5));
    return 1;
}

int decode_ptnl_pjk(char **val, int n, sol_t *sol)
{
    double tod = fnum(val, n, 2);
    long v = strtol(field(val, n, 3), nullptr, 10);
    double northing = fnum(val, n, 4), easting = fnum(val, n, 6);
    char ns = fchar(val, n, 5, 'N'), ew = fchar(val, n, 7, 'E');
    const char *qtext = field(val, n, 8);
    uint8 nsat = fcount(val, n, 9);
    const char *htext = field(val, n, 11);
    double hgt = strlen(htext) > 3 ? atof(htext + 3) : 0.0; /* "EHT" prefix */

    double ep[6] = { 0 };
    // The PJK date reads as mmddyy: 031524 gives month 3, day 15 and year 24, which becomes 2024.
    // A year above 80 is placed in the 1900s.
    ep[0] = (double)(v % 100);
    ep[0] += ep[0] > 80.0 ? 1900.0 : 2000.0;
    ep[1] = (double)(v / 10000);
    ep[2] = (double)((v - 10000 * (v / 10000)) / 100);
    split_triplet(tod, ep + 3, ep + 4, ep + 5);

    int q = !strcmp(qtext, "4") ? 5 : !strcmp(qtext, "3") ? 4 : !strcmp(qtext, "1") ? 1 : 0;

    if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) {
        dbgprint(2, "invalid nmea gpgga format");
        return 0;
    }
    double lat, lon;
    // The central meridian (111°) and false easting (500000 m) are fixed. The hemisphere letters
    // only flip the sign of the result, which is in radians.
    gauss_kruger_inv(northing, easting, 111.0, 500000.0, &lat, &lon);
    if (ns == 'S') lat = -lat;
    if (ew == 'W') lon = -lon;
    if (hgt > HEIGHT_MAX || hgt < HEIGHT_MIN) {
        dbgprint(2, "high info in nmea pjk error");
        return 0;
    }
    if (q == 0 || nsat == 0 || (northing == 0.0 && easting == 0.0)) {
        dbgprint(2, "no position info for ptnl pjk");
        return 0;
    }
    epochtime_t utc = caltoetime(ep);
    // Without an earlier time, the sentence's own date is converted directly. Otherwise the result
    // is kept within half a day of the earlier time.
    sol->time = sol->time.time != 0 ? near_day(utc, sol->time) : etimeutc2gps(utc);
    double geo[3] = { lat, lon, hgt };
    geotoxyz(geo, sol->pos);
    sol->status = (uint8)quality(Q_GGA, q);
    sol->num_sats = nsat;
    sol->sol_type = 0;
    return 1;
}

int decode_ksxt(char **val, int n, sol_t *sol)
{
    // KSXT latitude and longitude (fields 2, 3) are in degrees. Status (field 10) is stored raw
    // and, like the count from field 13, is written even when the sentence is rejected.
    double lat = fnum(val, n, 2), lon = fnum(val, n, 3), hgt = fnum(val, n, 4);
    int st = fint(val, n, 10);
    sol->status = (uint8)st;
    sol->num_sats = fcount(val, n, 13);
    if (st == 0 || lat == 0.0 || lon == 0.0 || hgt > HEIGHT_MAX || hgt < HEIGHT_MIN) {
        return 0;
    }
    llh_deg_to_pos(lat, lon, hgt, sol->pos);
    sol->sol_type = 1;
    return 1;
}

/* ---- writers -------------------------------------------------------------- */

namespace
{

// Any talker number outside 0..4 falls back to "GN".
const char *const TALKERS[] = { "GN", "GP", "BD", "GL", "GA" };

const char *talker_id(int talker)
{
    return (talker >= 0 && talker < 5) ? TALKERS[talker] : TALKERS[0];
}

/* Appends "*hh" CR LF to the sentence that starts at s ('$'); returns the
 * characters added. */
int close_sentence(char *s, char *end)
{
    // XORs every character after '$' up to end. For example, "$AB" gives 0x41 ^ 0x42 = 0x03, so
    // "*03\r\n" (5 characters) is appended.
    uint8 x = 0;
    for (char *q = s + 1; q < end; q++) x ^= (uint8)*q;
    return sprintf(end, "*%02X\r\n", x);
}

/* UTC calendar of a solution time, moved up to the next whole second when
 * the seconds would print as 60.00. */
void utc_calendar(epochtime_t time, double ep[6])
{
    epochtime_t t = etimegps2utc(time);
    // Seconds from 59.995 upward would print as 60.00 under %05.2f, so the time is moved to the
    // next whole second instead.
    if (t.sec >= 0.995) {
        t.time++;
        t.sec = 0.0;
    }
    etimetocal(t, ep);
}

/* Whole degrees and decimal minutes of the absolute value of an angle. */
void deg_min(double deg, double *d, double *m)
{
    double dms[3];
    // The absolute value is used because the hemisphere letter carries the sign.
    angletodms(fabs(deg), dms, 7);
    *d = dms[0];
    *m = dms[1] + dms[2] / 60.0;
}

// A satellite counts only when its status is valid and its elevation is above 0.
int sat_in_view(const satstatus_t *s)
{
    return s->valid && s->azel[1] > 0.0;
}

} /* namespace */

int printgga(char *buf, const sol_t *sol, int station, int talker)
{
    char *p = buf;
    p += sprintf(p, "$%s", talker_id(talker));
    // Without a solution, an all-empty GGA is still written, with its checksum.
    if (sol->status == 0) {
        p += sprintf(p, "GGA,,,,,,,,,,,,,,");
        p += close_sentence(buf, p);
        return (int)(p - buf);
    }
    int q = 0;
    // This reverse-looks-up the GGA quality number: the first index whose Q_GGA value equals
    // status. Status 1 gives 4 and status 2 gives 5; an unmatched status gives 0.
    for (int i = 0; i < 8; i++) {
        if (Q_GGA[i] == sol->status) {
            q = i;
            break;
        }
    }
    double ep[6], geo[3], ld, lm, od, om;
    utc_calendar(sol->time, ep);
    xyztogeo(sol->pos, geo);
    double N = geoidsep(geo);
    // Ellipsoid height minus geoid separation gives the altitude in field 9; the separation itself
    // goes to field 11.
    double h = geo[2] - N;
    deg_min(geo[0] * VZ_R2D, &ld, &lm);
    deg_min(geo[1] * VZ_R2D, &od, &om);
    // Latitude prints as ddmm.mmmmmmm and longitude as dddmm.mmmmmmm; for example, 48°7.038'
    // prints as 4807.0380000.
    p += sprintf(p,
                 "GGA,%02.0f%02.0f%05.2f,%02.0f%010.7f,%s,%03.0f%010.7f,%s,%d,%02d,%.1f,"
                 "%.3f,M,%.3f,M,%.3f,%04d",
                 ep[3], ep[4], ep[5], ld, lm, geo[0] >= 0 ? "N" : "S", od, om,
                 geo[1] >= 0 ? "E" : "W", q, sol->num_sats, sol->dop[2], h, N, sol->diff_age,
                 station);
    p += close_sentence(buf, p);
    return (int)(p - buf);
}

namespace
{
/* Course of the last RMC sentence that moved (process-wide, as written). */
double last_course = 0.0;
} /* namespace */

int outnmea_rmc(char *buf, const sol_t *sol, int talker)
{
    char *p = buf;
    p += sprintf(p, "$%s", talker_id(talker));
    if (sol->status == 0) {
        p += sprintf(p, "RMC,,,,,,,,,,,,");
        p += close_sentence(buf, p);
        return (int)(p - buf);
    }
    double ep[6], geo[3], enu[3], ld, lm, od, om;
    utc_calendar(sol->time, ep);
    xyztogeo(sol->pos, geo);
    // The velocity at pos[3..5] is rotated into east, north, up at the current position.
    enufromxyz(geo, sol->pos + 3, enu);
    double speed = sqrt(enu[0] * enu[0] + enu[1] * enu[1]);
    // Below 0.2 m/s the course would be noise, so the last_course saved by an earlier call is
    // printed instead.
    if (speed >= 0.2) {
        // atan2(east, north) measures clockwise from north: east 1 and north -1 give 135°.
        double course = atan2(enu[0], enu[1]) * VZ_R2D;
        if (course < 0.0) course += 360.0;
        last_course = course;
    }
    // Statuses 4, 2 and 1 are reported as differential mode 'D'.
    const char *mode = (sol->status == 4 || sol->status == 2 || sol->status == 1) ? "D" : "A";
    deg_min(geo[0] * VZ_R2D, &ld, &lm);
    deg_min(geo[1] * VZ_R2D, &od, &om);
    // The date prints as ddmmyy, and the magnetic variation always as 0.0 E.
    p += sprintf(p,
                 "RMC,%02.0f%02.0f%05.2f,A,%02.0f%010.7f,%s,%03.0f%010.7f,%s,%5.3f,%4.1f,"
                 "%02.0f%02.0f%02d,%.1f,%s,%s",
                 ep[3], ep[4], ep[5], ld, lm, geo[0] >= 0 ? "N" : "S", od, om,
                 geo[1] >= 0 ? "E" : "W", speed / KNOT, last_course, ep[2], ep[1], (int)ep[0] % 100,
                 0.0, "E", mode);
    p += close_sentence(buf, p);
    return (int)(p - buf);
}

int outnmea_gsa(char *buf, const sol_t *sol, const satstatus_t *ssat, int talker)
{
    char *p = buf;
    p += sprintf(p, "$%s", talker_id(talker));
    if (sol->status == 0) {
        p += sprintf(p, "GSA,M,1,,,,,,,,,,,,,,,");
        p += close_sentence(buf, p);
        return (int)(p - buf);
    }
    int prns[21], nsat = 0;
    double azel[2 * 21];
    // At most 21 satellites are listed. An SBAS number is lowered by 87 (so 120 becomes 33);
    // satellites of systems other than GPS, GLONASS, Galileo, BeiDou and SBAS are skipped.
    for (int sat = 1; sat <= MAXSAT && nsat < 21; sat++) {
        const satstatus_t *s = ssat + sat - 1;
        if (!sat_in_view(s)) continue;
        int prn = 0, sys = satindexsys(sat, &prn);
        if (sys == SYS_SBS)
            prn -= 87;
        else if (sys != SYS_GPS && sys != SYS_GLO && sys != SYS_GAL && sys != SYS_BDS)
            continue;
        prns[nsat] = prn;
        azel[2 * nsat] = s->azel[0];
        azel[2 * nsat + 1] = s->azel[1];
        nsat++;
    }
    p += sprintf(p, "GSA,M,%d", 3);
    // Exactly 21 satellite fields are always written, left empty past nsat.
    for (int i = 0; i < 21; i++) {
        if (i < nsat)
            p += sprintf(p, ",%02d", prns[i]);
        else
            p += sprintf(p, ",");
    }
    double dop[4] = { 0 };
    // The DOPs are computed from the listed satellites' azimuth and elevation with a 0 elevation
    // mask, and dop[1..3] are printed.
    dopcompute(nsat, azel, 0.0, dop);
    p += sprintf(p, ",%3.1f,%3.1f,%3.1f,1", dop[1], dop[2], dop[3]);
    p += close_sentence(buf, p);
    return (int)(p - buf);
}

int outnmea_gsv(char *buf, const sol_t *sol, const satstatus_t *ssat)
{
    char *p = buf;
    if (sol->status == 0) {
        p += sprintf(p, "$GPGSV,1,1,0,,,,,,,,,,,,,,,,");
        p += close_sentence(buf, p);
        return (int)(p - buf);
    }
    struct Group {
        const char *head;
        int sys;
        int shift;
    };
    // GLONASS numbers are raised by 64 (slot 1 prints as 65). SBAS satellites go into the GPS
    // group, lowered by 87.
    static const Group groups[] = { { "$GPGSV", SYS_GPS, 0 },
                                    { "$GLGSV", SYS_GLO, 64 },
                                    { "$GAGSV", SYS_GAL, 0 },
                                    { "$BDGSV", SYS_BDS, 0 } };
    for (const Group &g : groups) {
        int sats[12], prns[12], n = 0;
        // Each system lists at most 12 satellites, taken in index order.
        for (int sat = 1; sat <= MAXSAT && n < 12; sat++) {
            const satstatus_t *s = ssat + sat - 1;
            if (!sat_in_view(s)) continue;
            int prn = 0, sys = satindexsys(sat, &prn);
            if (g.sys == SYS_GPS && sys == SYS_SBS)
                prn -= 87;
            else if (sys != g.sys)
                continue;
            else
                prn += g.shift;
            sats[n] = sat;
            prns[n++] = prn;
        }
        if (n == 0) continue;
        // Each message holds four satellites. For example, n = 9 gives three messages, the last
        // with one satellite and three empty blocks.
        int nmsg = (n - 1) / 4 + 1;
        for (int m = 0, k = 0; m < nmsg; m++) {
            char *s0 = p;
            p += sprintf(p, "%s,%d,%d,%02d", g.head, nmsg, m + 1, n);
            for (int j = 0; j < 4; j++, k++) {
                if (k < n) {
                    const satstatus_t *s = ssat + sats[k] - 1;
                    double az = s->azel[0] * VZ_R2D;
                    if (az < 0.0) az += 360.0;
                    // The fields printed are number, elevation in degrees, azimuth folded into
                    // 0-360, and cn0[0] scaled by 0.25.
                    p += sprintf(p, ",%02d,%02.0f,%03.0f,%02.0f", prns[k], s->azel[1] * VZ_R2D, az,
                                 s->cn0[0] * 0.25);
                } else {
                    p += sprintf(p, ",,,,");
                }
            }
            // Each GSV message gets its own checksum, computed from its own '$' at s0.
            p += close_sentence(s0, p);
        }
    }
    return (int)(p - buf);
}

int outnmea_zda(char *buf, epochtime_t time, int talker)
{
    char *p = buf;
    double ep[6];
    utc_calendar(time, ep);
    // The local zone fields are always printed as 8 hours and 0 minutes.
    p += sprintf(p, "$%sZDA,%02.0f%02.0f%05.2f,%02.0f,%02.0f,%04.0f,%d,%d", talker_id(talker),
                 ep[3], ep[4], ep[5], ep[2], ep[1], ep[0], 8, 0);
    p += close_sentence(buf, p);
    return (int)(p - buf);
}

int outnmea_dop(char *buf, const sol_t *sol, int talker)
{
    char *p = buf;
    double ep[6];
    utc_calendar(sol->time, ep);
    p += sprintf(p, "$%sDOP,%02.0f%02.0f%05.2f,%4.2f,%.2f,%.2f,", talker_id(talker), ep[3], ep[4],
                 ep[5], sol->dop[1], sol->dop[2], sol->dop[3]);
    /* TDOP is left empty when GDOP < PDOP: there is no real value then. */
    double t2 = sol->dop[0] * sol->dop[0] - sol->dop[1] * sol->dop[1];
    if (t2 >= 0.0) p += sprintf(p, "%.2f", sqrt(t2));
    p += sprintf(p, ",%.2f", sol->dop[0]);
    p += close_sentence(buf, p);
    return (int)(p - buf);
}

int outnmea_ori(char *buf, const sol_t *sol, const double ref_pos[3], int talker)
{
    char *p = buf;
    double ep[6], geo[3], b[3], enu[3];
    utc_calendar(sol->time, ep);
    // The baseline b is the solution minus ref_pos in the same frame. It is rotated into east,
    // north, up at the geodetic position of ref_pos.
    for (int k = 0; k < 3; k++) b[k] = sol->pos[k] - ref_pos[k];
    xyztogeo(ref_pos, geo);
    enufromxyz(geo, b, enu);
    double L = sqrt(enu[0] * enu[0] + enu[1] * enu[1] + enu[2] * enu[2]);
    double heading = 0.0, pitch = 0.0;
    // For baselines of 0.1 m or less, heading and pitch stay 0 because the direction is not
    // meaningful.
    if (L > 0.1) {
        heading = atan2(enu[0], enu[1]) * VZ_R2D;
        if (heading < 0.0) heading += 360.0;
        pitch = asin(enu[2] / L) * VZ_R2D;
    }
    /* The quality digit is the ORI sentence's own code, the inverse of what
     * the ORI decoder reads: fix 2, float 1, anything else 0. */
    int q = 0;
    for (int i = 0; i < 5; i++) {
        if (Q_ORI[i] == sol->status) {
            q = i;
            break;
        }
    }
    // L, heading and pitch are followed by the unrotated baseline b.
    p += sprintf(p, "$%sORI,%02.0f%02.0f%05.2f,%1d,%.6f,%010.6f,%010.6f,%.6f,%.6f,%.6f",
                 talker_id(talker), ep[3], ep[4], ep[5], q, L, heading, pitch, b[0], b[1], b[2]);
    p += close_sentence(buf, p);
    return (int)(p - buf);
}
