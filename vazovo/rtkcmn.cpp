/*
 * Common services of the library: time values and GNSS time scales.
 *
 * One value type for instants (whole seconds since 1970-01-01 plus a
 * fraction), its calendar and week forms for GPS (IS-GPS-200), Galileo
 * (Galileo OS SIS ICD) and BeiDou (BDS-SIS-ICD), GPS/UTC conversion through a
 * process-wide leap-second table (IERS Bulletin C dates), GLONASS time of day
 * (GLONASS ICD 5.1: Moscow time, UTC + 3 h), the wall clock, monotonic ticks,
 * the text forms of a time and the reading of fixed-column text fields.
 */
#include "vazovo/vazovo.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

const double GPS_EPOCH[6] = { 1980, 1, 6, 0, 0, 0 };
const double GAL_EPOCH[6] = { 1999, 8, 22, 0, 0, 0 };
const double BDS_EPOCH[6] = { 2006, 1, 1, 0, 0, 0 };
const double J2000_NOON[6] = { 2000, 1, 1, 12, 0, 0 };

/* Largest magnitude that a calendar field may have and still be truncated to an int. */
const double CAL_FIELD_MAX = 2147483647.0;

/* Leap-second table, newest row first; row 18 ends it. */
double leaps[MAXLEAPROWS][7] = {
    { 2017, 1, 1, 0, 0, 0, -18 }, { 2015, 7, 1, 0, 0, 0, -17 }, { 2012, 7, 1, 0, 0, 0, -16 },
    { 2009, 1, 1, 0, 0, 0, -15 }, { 2006, 1, 1, 0, 0, 0, -14 }, { 1999, 1, 1, 0, 0, 0, -13 },
    { 1997, 7, 1, 0, 0, 0, -12 }, { 1996, 1, 1, 0, 0, 0, -11 }, { 1994, 7, 1, 0, 0, 0, -10 },
    { 1993, 7, 1, 0, 0, 0, -9 },  { 1992, 7, 1, 0, 0, 0, -8 },  { 1991, 1, 1, 0, 0, 0, -7 },
    { 1990, 1, 1, 0, 0, 0, -6 },  { 1988, 1, 1, 0, 0, 0, -5 },  { 1985, 7, 1, 0, 0, 0, -4 },
    { 1983, 7, 1, 0, 0, 0, -3 },  { 1982, 7, 1, 0, 0, 0, -2 },  { 1981, 7, 1, 0, 0, 0, -1 },
    { 0, 0, 0, 0, 0, 0, 0 },
};

double nowoffset = 0.0;
/* per thread: decoders and servers on several threads format times at once */
thread_local char timetext[64];
int weekbase = 2048;

epochtime_t zerotime()
{
    epochtime_t t = { 0, 0.0 };
    return t;
}

/* Instant from which a leap-table row holds. */
epochtime_t leaprowtime(int i)
{
    return caltoetime(leaps[i]);
}

/* Whole seconds of a seconds argument, truncated toward zero. */
epochtime_t weektoetime(const double epoch[6], int week, double sec)
{
    epochtime_t t = caltoetime(epoch);
    if (!(sec >= -1e9 && sec <= 1e9)) sec = 0.0;
    int64 s = (int64)sec;
    t.time += (int64)week * VZ_WEEKSEC + s;
    t.sec = sec - (double)s;
    return t;
}

/* Monotonic counter in counts of the clock's resolution, and counts per
 * second. The resolution is asked once; 0 counts per second when the system
 * does not say. */
uint64 counterfreq()
{
    static const uint64 tickfreq = [] {
        struct timespec res;
        if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return (uint64)0;
        uint64 ns = (uint64)res.tv_sec * 1000000000ull + (uint64)res.tv_nsec;
        if (ns == 0 || ns > 1000000000ull) return (uint64)0;
        return (uint64)(1000000000ull / ns);
    }();
    return tickfreq;
}

uint64 counterread(uint64 freq)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    uint64 ns = (uint64)ts.tv_sec * 1000000000ull + (uint64)ts.tv_nsec;
    return ns / (1000000000ull / freq);
}

/* Counts scaled to units of 1/scale s without overflowing 64 bits. */
uint64 counterscale(uint64 count, uint64 freq, uint64 scale)
{
    return count / freq * scale + count % freq * scale / freq;
}

/* Copies at most width characters of s from pos into buf (size n). */
void fieldcopy(char *buf, size_t n, const char *s, int pos, int width)
{
    size_t i = 0;
    const char *p = s + pos;
    for (; i + 1 < n && (int)i < width && p[i]; i++) buf[i] = p[i];
    buf[i] = '\0';
}

} /* namespace */

/* ---- construction and calendar ----------------------------------------- */

epochtime_t caltoetime(const double ep[6])
{
    static const int doy[] = { 1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335 };
    if (!(ep[0] >= 1970.0 && ep[0] < 2100.0) || !(ep[1] >= 1.0 && ep[1] < 13.0)) {
        return zerotime();
    }
    /* A field that cannot be truncated to an int (text read from a file may
     * hold anything) gives no time rather than an undefined conversion. */
    for (int i = 2; i < 6; i++) {
        if (!(std::fabs(ep[i]) < CAL_FIELD_MAX)) return zerotime();
    }
    int year = (int)ep[0], mon = (int)ep[1], day = (int)ep[2];
    int64 days = (int64)(year - 1970) * 365 + (year - 1969) / 4 + doy[mon - 1] + day - 2;
    if (year % 4 == 0 && mon >= 3) days++;
    int64 s = (int64)ep[5];
    epochtime_t t;
    t.time = days * VZ_DAYSEC + (int64)ep[3] * 3600 + (int64)ep[4] * 60 + s;
    t.sec = ep[5] - (double)s;
    return t;
}

void etimetocal(epochtime_t t, double ep[6])
{
    static const int mday[48] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31, 30,
                                  31, 30, 31, 31, 30, 31, 30, 31, 31, 29, 31, 30, 31, 30, 31, 31,
                                  30, 31, 30, 31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    int64 days = t.time / VZ_DAYSEC;
    int64 secs = t.time - days * VZ_DAYSEC;
    int64 day = days % 1461;
    int mon = 0;
    for (; mon < 48; mon++) {
        if (day >= mday[mon])
            day -= mday[mon];
        else
            break;
    }
    ep[0] = (double)(1970 + days / 1461 * 4 + mon / 12);
    ep[1] = (double)(mon % 12 + 1);
    ep[2] = (double)(day + 1);
    ep[3] = (double)(secs / 3600);
    ep[4] = (double)(secs % 3600 / 60);
    ep[5] = (double)(secs % 60) + t.sec;
}

epochtime_t gpsweektoetime(int week, double sec)
{
    return weektoetime(GPS_EPOCH, week, sec);
}

epochtime_t galweektoetime(int week, double sec)
{
    return weektoetime(GAL_EPOCH, week, sec);
}

epochtime_t bdsweektoetime(int week, double sec)
{
    return weektoetime(BDS_EPOCH, week, sec);
}

double etimetogpsweek(epochtime_t t, int *week)
{
    epochtime_t t0 = caltoetime(GPS_EPOCH);
    if (t.time < t0.time) {
        if (week) *week = 0;
        return 0.0;
    }
    int64 d = t.time - t0.time;
    int64 w = d / VZ_WEEKSEC;
    if (week) *week = (int)w;
    return (double)(d - w * VZ_WEEKSEC) + t.sec;
}

double etimetogalweek(epochtime_t t, int *week)
{
    epochtime_t t0 = caltoetime(GAL_EPOCH);
    int64 d = t.time - t0.time;
    int64 w = d / VZ_WEEKSEC;
    if (week) *week = (int)w;
    return (double)(d - w * VZ_WEEKSEC) + t.sec;
}

double etimetobdsweek(epochtime_t t, int *week)
{
    epochtime_t t0 = caltoetime(BDS_EPOCH);
    int64 d = t.time - t0.time;
    if (d < 0) {
        if (week) *week = 0;
        return (double)d + t.sec;
    }
    int64 w = d / VZ_WEEKSEC;
    if (week) *week = (int)w;
    return (double)(d - w * VZ_WEEKSEC) + t.sec;
}

/* ---- arithmetic and scales ---------------------------------------------- */

epochtime_t etimeadd(epochtime_t t, double sec)
{
    t.sec += sec;
    double f = std::floor(t.sec);
    /* 64-bit whole seconds: any span the type can hold is added exactly.
     * A value that is not a number stays in sec and leaves time alone. */
    if (f >= -9.2e18 && f <= 9.2e18) {
        t.time += (int64)f;
        t.sec -= f;
    }
    return t;
}

double etimediff(epochtime_t t1, epochtime_t t2)
{
    return (double)(t1.time - t2.time) + t1.sec - t2.sec;
}

epochtime_t etimegps2utc(epochtime_t t)
{
    for (int i = 0; i < MAXLEAPUSED && leaps[i][0] > 0; i++) {
        epochtime_t u = etimeadd(t, leaps[i][6]);
        if (etimediff(u, leaprowtime(i)) >= 0.0) return u;
    }
    return t;
}

epochtime_t etimeutc2gps(epochtime_t t)
{
    for (int i = 0; i < MAXLEAPUSED && leaps[i][0] > 0; i++) {
        if (etimediff(t, leaprowtime(i)) >= 0.0) return etimeadd(t, -leaps[i][6]);
    }
    return t;
}

double leapsecondsat(epochtime_t t)
{
    for (int i = 0; i < MAXLEAPUSED && leaps[i][0] > 0; i++) {
        if (etimediff(etimeadd(t, leaps[i][6]), leaprowtime(i)) >= 0.0) return leaps[i][6];
    }
    return 0.0;
}

epochtime_t etimegps2bds(epochtime_t t)
{
    return etimeadd(t, -VZ_BDSOFFSET);
}

epochtime_t etimebds2gps(epochtime_t t)
{
    return etimeadd(t, VZ_BDSOFFSET);
}

double etimesecofday(epochtime_t t, epochtime_t *day)
{
    double ep[6];
    etimetocal(t, ep);
    double s = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    ep[3] = ep[4] = ep[5] = 0.0;
    if (day) *day = caltoetime(ep);
    return s;
}

double etimedoy(epochtime_t t)
{
    double ep[6];
    etimetocal(t, ep);
    ep[1] = ep[2] = 1.0;
    ep[3] = ep[4] = ep[5] = 0.0;
    return etimediff(t, caltoetime(ep)) / VZ_DAYSEC + 1.0;
}

double utcgmst(epochtime_t tutc, double ut1_utc)
{
    epochtime_t tut0;
    epochtime_t tut = etimeadd(tutc, ut1_utc);
    double ut = etimesecofday(tut, &tut0);
    double t1 = etimediff(tut0, caltoetime(J2000_NOON)) / VZ_DAYSEC / 36525.0;
    double t2 = t1 * t1, t3 = t2 * t1;
    double gmst =
        24110.54841 + 8640184.812866 * t1 + 0.093104 * t2 - 6.2e-6 * t3 + 1.002737909350795 * ut;
    return std::fmod(gmst, VZ_DAYSEC) * VZ_PI / 43200.0;
}

/* ---- wall clock and tick ------------------------------------------------ */

epochtime_t etimenow(void)
{
    struct timespec ts;
    struct tm tm;
    double ep[6] = { 0 };
    if (clock_gettime(CLOCK_REALTIME, &ts) == 0 && gmtime_r(&ts.tv_sec, &tm)) {
        ep[0] = tm.tm_year + 1900;
        ep[1] = tm.tm_mon + 1;
        ep[2] = tm.tm_mday;
        ep[3] = tm.tm_hour;
        ep[4] = tm.tm_min;
        ep[5] = tm.tm_sec + (double)(ts.tv_nsec / 1000000) * 0.001;
    }
    return etimeadd(caltoetime(ep), nowoffset);
}

double etimesetnow(epochtime_t t)
{
    nowoffset += etimediff(t, etimenow());
    return nowoffset;
}

uint64 tickms(void)
{
    uint64 freq = counterfreq();
    if (freq == 0) return 0;
    return counterscale(counterread(freq), freq, 1000);
}

uint64 tick100ns(void)
{
    uint64 freq = counterfreq();
    if (freq == 0) return 0;
    return (uint64)((double)counterread(freq) * 1e7 / (double)freq);
}

void sleepmsec(int ms)
{
    if (ms < 5) ms = 1;
    struct timespec req, rem;
    req.tv_sec = ms / 1000;
    req.tv_nsec = (long)(ms % 1000) * 1000000L;
    /* A signal cuts the sleep short: sleep out the rest. */
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

/* ---- text --------------------------------------------------------------- */

void etimetostr(epochtime_t t, char *s, int n)
{
    double ep[6];
    if (n < 0)
        n = 0;
    else if (n > 12)
        n = 12;
    if (1.0 - t.sec < 0.5 / std::pow(10.0, n)) {
        t.time++;
        t.sec = 0.0;
    }
    etimetocal(t, ep);
    /* Cut after 23 characters: at most three decimals are ever shown. */
    snprintf(s, 24, "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%0*.*f", ep[0], ep[1], ep[2], ep[3], ep[4],
             n <= 0 ? 2 : n + 3, n <= 0 ? 0 : n, ep[5]);
}

char *etimetext(epochtime_t t, int n)
{
    etimetostr(t, timetext, n);
    return timetext;
}

double fieldtonum(const char *s, int pos, int width)
{
    char buf[256];
    double value;
    if (pos < 0 || (size_t)pos > strlen(s) || width > 255) return 0.0;
    fieldcopy(buf, sizeof(buf), s, pos, width);
    /* Fortran exponents: 1.5D+02. */
    for (char *p = buf; *p; p++) {
        if (*p == 'd' || *p == 'D') *p = 'E';
    }
    if (sscanf(buf, "%lf", &value) != 1) return 0.0;
    return value;
}

int fieldtoetime(const char *s, int pos, int width, epochtime_t *t)
{
    char buf[256];
    double ep[6];
    if (pos < 0 || (size_t)pos > strlen(s) || pos > 255) return -1;
    fieldcopy(buf, sizeof(buf), s, pos, width);
    if (sscanf(buf, "%lf %lf %lf %lf %lf %lf", ep, ep + 1, ep + 2, ep + 3, ep + 4, ep + 5) < 6) {
        return -1;
    }
    if (ep[0] < 100.0) ep[0] += ep[0] < 80.0 ? 2000.0 : 1900.0;
    *t = caltoetime(ep);
    return 0;
}

/* ---- week resolution ---------------------------------------------------- */

int adjgpsweek(int week)
{
    int cur;
    etimetogpsweek(etimeutc2gps(etimenow()), &cur);
    if (cur < 2048) cur = 2048;
    /* 64-bit: a week read from a corrupt frame may be any int */
    int adjusted = (int)((int64)week + ((int64)cur - week + 512) / 1024 * 1024);
    dbgprint(4, "adjgpsweek week=%d cur=%d adjusted=%d\n", week, cur, adjusted);
    return adjusted;
}

int adjweek8(epochtime_t t, int sys, int week8)
{
    int w;
    if (sys == SYS_BDS)
        etimetobdsweek(t, &w);
    else
        etimetogpsweek(t, &w);
    if (w < 1 || week8 >= 256) return week8;
    int v = week8 + w / 256 * 256;
    if (v < w - 128)
        v += 256;
    else if (v > w + 128)
        v -= 256;
    return v;
}

/* ---- leap-second table -------------------------------------------------- */

/* Rows "year month day hour minute second UTC-GPS", newest first, '#'
 * starts a comment. Stops at the rows that leave room for the end row. */
int leapreadtext(FILE *f)
{
    char line[256];
    int n = 0;
    rewind(f);
    while (n < MAXLEAPUSED && fgets(line, sizeof(line), f)) {
        char *p = strchr(line, '#');
        if (p) *p = '\0';
        int v[7];
        if (sscanf(line, "%d %d %d %d %d %d %d", v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6) < 7) {
            continue;
        }
        for (int j = 0; j < 7; j++) leaps[n][j] = v[j];
        n++;
    }
    return n;
}

/* The USNO tai-utc.dat list: " 1981 JUL  1 =JD 2444786.5  TAI-UTC=  20.0 ...",
 * oldest first. GPS time is TAI - 19 s. */
int leapreadtai(FILE *f)
{
    static const char *months[] = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    char line[256], mon[32];
    int rows[MAXLEAPUSED][7];
    int n = 0;
    rewind(f);
    while (n < MAXLEAPUSED && fgets(line, sizeof(line), f)) {
        int year, day;
        double jd, taiutc;
        if (sscanf(line, "%d %31s %d =JD %lf TAI-UTC= %lf", &year, mon, &day, &jd, &taiutc) < 5) {
            continue;
        }
        if (year < 1980 || !(std::fabs(taiutc) < 1e6)) continue;
        int m = 0;
        while (m < 12 && strcmp(months[m], mon) != 0) m++;
        if (m >= 12) continue;
        rows[n][0] = year;
        rows[n][1] = m + 1;
        rows[n][2] = day;
        rows[n][3] = rows[n][4] = rows[n][5] = 0;
        rows[n][6] = (int)(19.0 - taiutc);
        n++;
    }
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < 7; j++) leaps[i][j] = rows[n - 1 - i][j];
    }
    return n;
}

int readleaptable(const char *path)
{
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    int n = leapreadtext(f);
    if (n == 0) n = leapreadtai(f);
    if (n == 0) {
        fclose(f);
        return 0;
    }
    for (int j = 0; j < 7; j++) leaps[n][j] = 0.0;
    fclose(f);
    return 1;
}

/* UTC parameters as broadcast (IS-GPS-200 20.3.3.5.2.4, IS-QZSS, BDS-SIS-ICD
 * 5.2.4.17): elements 4-7 are dtLS, dtLSF, WN_LSF and DN. The decoders store
 * WN_LSF as a full week. */
int leapupdate(epochtime_t now, navdata_t *nav, int sys)
{
    static_assert(sizeof(nav->leaptable) == sizeof(leaps), "leap table copies differ");
    const double *utc;
    switch (sys) {
    case SYS_GPS: utc = nav->utcgps; break;
    case SYS_QZS: utc = nav->utcqzs; break;
    case SYS_BDS: utc = nav->utcbds; break;
    default: return 0;
    }
    double dtls = utc[4], dtlsf = utc[5], wnlsf = utc[6], dn = utc[7];
    /* Words from a broadcast are only trusted as far as an int holds them. */
    if (!(std::fabs(dtls) < 1e6 && std::fabs(dtlsf) < 1e6 && std::fabs(wnlsf) < 1e6 &&
          std::fabs(dn) < 1e6)) {
        return 0;
    }
    epochtime_t tl;
    if (sys == SYS_BDS) {
        /* BeiDou counts DN from 0 and runs 14 s behind GPS time. */
        tl = bdsweektoetime((int)wnlsf, (dn + 1.0) * VZ_DAYSEC);
        dtls += VZ_BDSOFFSET;
        dtlsf += VZ_BDSOFFSET;
    } else {
        tl = gpsweektoetime((int)wnlsf, dn * VZ_DAYSEC);
    }
    /* No change announced: WN_LSF may be a stale 8-bit week resolved one
     * roll-over too far ahead. */
    if (std::fabs(dtls - dtlsf) < 1e-6 && etimediff(now, tl) < 0.0) {
        tl = etimeadd(tl, -256.0 * VZ_WEEKSEC);
    }
    double ep[6];
    etimetocal(tl, ep);
    if ((std::fabs(ep[1] - 1.0) >= 1e-6 && std::fabs(ep[1] - 7.0) >= 1e-6) ||
        std::fabs(ep[2] - 1.0) >= 1e-6) {
        return 0;
    }
    nav->leaps = etimediff(now, tl) < 0.0 ? (int32)dtls : (int32)dtlsf;

    if (!(etimediff(tl, leaprowtime(0)) > 0.0 && leaps[0][6] > -dtlsf)) return 0;

    /* New row on top; the last row stays the end row, so at most 63 rows
     * are ever in force. */
    memmove(leaps[1], leaps[0], sizeof(leaps[0]) * (MAXLEAPUSED - 1));
    const double row[7] = { ep[0], ep[1], ep[2], 0.0, 0.0, 0.0, -dtlsf };
    memcpy(leaps[0], row, sizeof(row));
    for (int j = 0; j < 7; j++) leaps[MAXLEAPUSED][j] = 0.0;
    memcpy(nav->leaptable, leaps, sizeof(leaps));
    dbgprint(3, "leapupdate: sys=%d leaps=%d\n", sys, nav->leaps);
    return 1;
}

void leaptable_set(const double rows[MAXLEAPROWS][7])
{
    memcpy(leaps, rows, sizeof(leaps));
}

void leaptable_get(double rows[MAXLEAPROWS][7])
{
    memcpy(rows, leaps, sizeof(leaps));
}

/* ---- GLONASS and other conversions ------------------------------------- */

epochtime_t glodaytoetime(uint32 tod, uint16 day, uint16 fouryear, uint16 string)
{
    if (tod > 86400 || day < 1 || day > 1461 || fouryear < 1 || fouryear > 31 || string < 1 ||
        string > 15) {
        return zerotime();
    }
    int year = 1992 + 4 * fouryear;
    int d;
    if (day >= 1097) {
        year += 3;
        d = day - 1097;
    } else if (day >= 732) {
        year += 2;
        d = day - 732;
    } else if (day >= 367) {
        year += 1;
        d = day - 367;
    } else {
        d = day - 1;
    }
    double ep[6] = { (double)year, 1, 1, 0, 0, 0 };
    epochtime_t t0 = caltoetime(ep);
    /* Intervals 27 to 31 reach past 2099, where no calendar time exists:
     * no time rather than an instant counted from 1970. */
    if (t0.time == 0) return zerotime();
    return etimeadd(t0, (double)d * VZ_DAYSEC + tod + 2.0 * (string - 1) - 10800.0);
}

epochtime_t glotodtoetime(epochtime_t ref, double tod)
{
    epochtime_t midnight;
    etimesecofday(etimegps2utc(ref), &midnight);
    epochtime_t t = etimeutc2gps(etimeadd(midnight, tod - 10800.0));
    double dt = etimediff(ref, t);
    if (dt > 43200.0)
        t = etimeadd(t, 86400.0);
    else if (dt < -43200.0)
        t = etimeadd(t, -86400.0);
    return t;
}

int etimeonstep(epochtime_t t, double interval)
{
    double a = etimetogpsweek(t, NULL) * 100.0 + 0.5;
    double b = interval * 100.0 + 0.5;
    /* An interval below a hundredth of a second divides nothing. */
    if (!(b >= 1.0 && b < 9e18)) return 0;
    return (int64)a % (int64)b == 0 ? 1 : 0;
}

int weekbaseget(void)
{
    return weekbase;
}

int weekbaseset(int value)
{
    weekbase = value;
    return weekbase;
}
