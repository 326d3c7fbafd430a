/*
 * RINEX navigation and clock bodies after RINEX 2.11, RINEX 3.04 and the
 * RINEX clock format: broadcast ephemerides of GPS and QZSS (IS-GPS-200,
 * IS-QZSS), Galileo (OS SIS ICD), BeiDou (BDS-SIS-ICD), NavIC, GLONASS (ICD
 * 5.1, PZ-90 elements in km) and SBAS (RTCA DO-229 message 9), and satellite
 * clock bias records.
 */
#include "vazovo/rnxnav.h"

#include "vazovo/rnx_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Upper limits of URA indices 0 to 14: 5.0 m gives index 3, since 4.85 < 5.0 <= 6.85.
const double kUraMetres[] = { 2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                              96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0 };
const int kGrowStep = 1024;
// Three numbers on the epoch line plus three continuation lines of four.
const int kGloValues = 15;   /* values of a GLONASS or SBAS record */
const int kFieldWidth = 19;  /* width of a navigation number */
const double kGloStep = 900; /* GLONASS toc grid: 15 minutes */
// Three hours, which turns a UTC second into Moscow time for tb.
const double kMoscow = 10800.0;

/* Appends one record to a growing array (1024 records at a time): 1, or 0
 * after freeing the array when it cannot grow. */
int appendrec(void **array, int32 *n, int32 *nmax, const void *rec, size_t size, const char *what)
{
    if (*n >= *nmax) {
        // A new size past 0x7fffffff bytes is refused without calling realloc and takes the
        // failure path.
        void *p = (long long)*nmax + kGrowStep > 0x7fffffffLL / (long long)size
                      ? NULL
                      : realloc(*array, (size_t)(*nmax + kGrowStep) * size);
        // Failure drops every stored record and zeroes both counts so they match the null array.
        if (!p) {
            dbgprint(1, "%s malloc error: n=%d\n", what, *n);
            free(*array);
            *array = NULL;
            *n = *nmax = 0;
            return 0;
        }
        *array = p;
        *nmax += kGrowStep;
    }
    memcpy((char *)*array + (size_t)*n * size, rec, size);
    (*n)++;
    return 1;
}

} // namespace

int sysmaskopt(const char *opt)
{
    const char *p;
    if (!opt || !(p = strstr(opt, "-SYS="))) return 0xFF;
    int mask = SYS_NONE;
    // Letters run from just past "-SYS=" to a blank or the end; unknown ones are skipped, so
    // "-SYS=GX" selects GPS alone.
    for (p += 5; *p && *p != ' '; p++) {
        switch (*p) {
        case 'G': mask |= SYS_GPS; break;
        case 'R': mask |= SYS_GLO; break;
        case 'E': mask |= SYS_GAL; break;
        case 'J': mask |= SYS_QZS; break;
        case 'C': mask |= SYS_BDS; break;
        case 'I': mask |= SYS_IRN; break;
        case 'S': mask |= SYS_SBS; break;
        default: break;
        }
    }
    return mask;
}

// Moves t at most one week: t 400000 s after t0 is over 302400 s away and becomes 204800 s before
// it.
epochtime_t nearweek(epochtime_t t, epochtime_t t0)
{
    double dt = etimediff(t, t0);
    if (dt < -302400.0) return etimeadd(t, 604800.0);
    if (dt > 302400.0) return etimeadd(t, -604800.0);
    return t;
}

epochtime_t nearday(epochtime_t t, epochtime_t t0)
{
    double dt = etimediff(t, t0);
    if (dt < -43200.0) return etimeadd(t, 86400.0);
    if (dt > 43200.0) return etimeadd(t, -86400.0);
    return t;
}

int metrestoura(double metres)
{
    for (int i = 0; i < 15; i++) {
        if (kUraMetres[i] >= metres) return i;
    }
    // Larger values, and NaN, which fails every comparison, give 15.
    return 15;
}

// d[0..2] come from the epoch line and four numbers from each later line, so d[3] opens the first
// orbit line.
int decode_eph(double ver, int sat, epochtime_t toc, const double *d, keplereph_t *eph)
{
    (void)ver;
    int sys = satindexsys(sat, NULL);
    if (!(sys & (SYS_GPS | SYS_GAL | SYS_QZS | SYS_BDS | SYS_IRN))) {
        dbgprint(3, "ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    // Fields a system leaves unset, such as iodc of Galileo and NavIC, stay 0.
    memset(eph, 0, sizeof(*eph));
    eph->sat = (int16)sat;
    eph->toc = toc;
    eph->f0 = d[0];
    eph->f1 = d[1];
    eph->f2 = d[2];
    eph->iode = rnxint(d[3]);
    eph->crs = d[4];
    eph->deln = d[5];
    eph->M0 = d[6];
    eph->cuc = d[7];
    eph->e = d[8];
    eph->cus = d[9];
    // The file holds sqrt(A); outrnxephnavb takes the root again when writing.
    eph->A = d[10] * d[10];
    eph->toes = d[11];
    eph->cic = d[12];
    eph->OMG0 = d[13];
    eph->cis = d[14];
    eph->i0 = d[15];
    eph->crc = d[16];
    eph->omg = d[17];
    eph->OMGd = d[18];
    eph->idot = d[19];
    eph->week = rnxint(d[21]);
    eph->sva = metrestoura(d[23]);
    eph->svh = (int16)rnxint(d[24]);
    eph->tgd[0] = d[25];

    // BeiDou times are built in BeiDou time and converted to GPS time; iodc and the second group
    // delay sit in d[28] and d[26], where GPS keeps fit and iodc.
    if (sys == SYS_BDS) {
        /* BeiDou time runs 14 s behind GPS time; weeks count from 2006. */
        eph->toc = etimebds2gps(toc);
        eph->iodc = rnxint(d[28]);
        eph->tgd[1] = d[26];
        // A toe or ttr more than half a week from toc moves one week towards it, absorbing a week
        // number that does not match the second of week.
        eph->toe = nearweek(etimebds2gps(bdsweektoetime(eph->week, d[11])), toc);
        eph->ttr = nearweek(etimebds2gps(bdsweektoetime(eph->week, d[27])), toc);
    } else {
        eph->toe = nearweek(gpsweektoetime(eph->week, d[11]), toc);
        eph->ttr = nearweek(gpsweektoetime(eph->week, d[27]), toc);
        if (sys == SYS_GPS || sys == SYS_QZS) {
            eph->code = rnxint(d[20]);
            eph->flag = rnxint(d[22]);
            eph->iodc = rnxint(d[26]);
            // QZSS's fit flag 0 means 2 hours and anything else 4; GPS keeps the value read.
            if (sys == SYS_GPS)
                eph->fit = d[28];
            else
                eph->fit = d[28] == 0.0 ? 2.0 : 4.0;
        } else if (sys == SYS_GAL) {
            eph->code = rnxint(d[20]);
            eph->tgd[1] = d[26];
        }
    }
    // A bad IODE or IODC is only logged; the record is still returned.
    if (eph->iode < 0 || eph->iode > 1023) {
        dbgprint(2, "rinex nav invalid: sat=%2d iode=%d\n", sat, eph->iode);
    }
    if (eph->iodc < 0 || eph->iodc > 1023) {
        dbgprint(2, "rinex nav invalid: sat=%2d iodc=%d\n", sat, eph->iodc);
    }
    return 1;
}

int decode_geph(double ver, int sat, epochtime_t *toc, const double *d, gloeph_t *geph)
{
    int prn, week = 0;
    if (satindexsys(sat, &prn) != SYS_GLO) {
        dbgprint(3, "glonass ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    memset(geph, 0, sizeof(*geph));
    // tow is taken before rounding; toc goes to the nearest 900 s, so tow 1400 gives floor(1850 /
    // 900) * 900 = 1800.
    double tow = etimetogpsweek(*toc, &week);
    *toc = gpsweektoetime(week, floor((tow + kGloStep / 2.0) / kGloStep) * kGloStep);
    double tod = ver <= 2.99 ? d[2] : fmod(d[2], 86400.0);
    if (!std::isfinite(tod)) tod = 0.0;
    // The day comes from toc and nearday repairs midnight: tow 173100 (rounded toc 172800) with
    // tod 86390 gives 259190, over half a day past toc, so a day comes off to give 172790.
    epochtime_t tof = gpsweektoetime(week, tod + floor(tow / 86400.0) * 86400.0);
    tof = nearday(tof, *toc);

    geph->sat = (int16)sat;
    geph->slot = (int16)prn;
    // Both times are read as UTC and stored in GPS time; outrnxgnavb converts them back.
    geph->toe = etimeutc2gps(*toc);
    geph->tof = etimeutc2gps(tof);
    /* tb, the quarter-hour of the Moscow day of the reference time. */
    geph->iode = (int)(fmod(tow + kMoscow, 86400.0) / kGloStep + 0.5);
    // The file holds -TauN; outrnxgnavb negates it back.
    geph->taun = -d[0];
    geph->gamn = d[1];
    // Each line is one axis's position, rate and acceleration plus one extra value (health d[6],
    // frequency d[10], age d[14]); km become metres.
    for (int i = 0; i < 3; i++) {
        geph->pos[i] = d[3 + 4 * i] * 1e3;
        geph->vel[i] = d[4 + 4 * i] * 1e3;
        geph->acc[i] = d[5 + 4 * i] * 1e3;
    }
    geph->svh = rnxint(d[6]);
    geph->frq = rnxint(d[10]);
    if (geph->frq > 128) geph->frq -= 256; /* 2.xx files write -6 as 250 */
    geph->age = rnxint(d[14]);
    if (geph->frq < -7 || geph->frq > 13) {
        dbgprint(2, "rinex gnav invalid freq: sat=%2d fn=%d\n", sat, geph->frq);
    }
    return 1;
}

int decode_seph(double ver, int sat, epochtime_t toc, const double *d, sbaseph_t *seph)
{
    (void)ver;
    int week = 0;
    if (satindexsys(sat, NULL) != SYS_SBS) {
        dbgprint(3, "geo ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    memset(seph, 0, sizeof(*seph));
    // d[2] is a second of toc's GPS week, moved one week when it lies more than half a week away.
    etimetogpsweek(toc, &week);
    seph->sat = sat;
    seph->t0 = toc;
    seph->tof = nearweek(gpsweektoetime(week, d[2]), toc);
    seph->af0 = d[0];
    seph->af1 = d[1];
    for (int i = 0; i < 3; i++) {
        seph->pos[i] = d[3 + 4 * i] * 1e3;
        seph->vel[i] = d[4 + 4 * i] * 1e3;
        seph->acc[i] = d[5 + 4 * i] * 1e3;
    }
    // The accuracy in metres, d[10], becomes a URA index.
    seph->svh = rnxint(d[6]);
    seph->sva = metrestoura(d[10]);
    return 1;
}

int readrnxnavb(FILE *fp, const char *opt, double ver, int sys, int *kind, keplereph_t *eph,
                gloeph_t *geph, sbaseph_t *seph)
{
    char line[RNX_LINEBUF], id[4];
    double data[RNX_MAXNAVVAL] = { 0 };
    epochtime_t toc = { 0, 0.0 };
    int i = 0, sp = 3, sat = 0;
    int mask = sysmaskopt(opt);

    while (rnxgetline(line, sizeof(line), fp)) {
        if (i == 0) {
            int letter = (line[0] >= 'A' && line[0] <= 'Z');
            if (ver < 3.0 && sys == SYS_GAL && !letter) {
                /* 2.12 Galileo files of some writers carry the PRN in two
                 * columns like a GPS file. */
                sat = satindex(SYS_GAL, rnxint(fieldtonum(line, 0, 2)));
            } else if (ver >= 3.0 || sys == SYS_GAL || sys == SYS_QZS) {
                rnxfieldtext(id, line, 0, 3);
                sat = satidparse(id);
                sp = 4;
                if (ver >= 3.0) sys = satindexsys(sat, NULL);
            } else {
                // SBAS PRN 20 becomes 120; in the remaining 2.xx files PRNs 93 to 97 are taken as
                // QZSS 193 to 197.
                int prn = rnxint(fieldtonum(line, 0, 2));
                if (sys == SYS_SBS)
                    sat = satindex(SYS_SBS, prn + 100);
                else if (sys == SYS_GLO)
                    sat = satindex(SYS_GLO, prn);
                else if (prn >= 93 && prn <= 97)
                    sat = satindex(SYS_QZS, prn + 100);
                else
                    sat = satindex(SYS_GPS, prn);
            }
            // Returning 0 makes readrnxnav take this as a skipped record and read on.
            if (fieldtoetime(line, sp, kFieldWidth, &toc)) {
                dbgprint(2, "rinex nav toc error: %23.23s\n", line);
                return 0;
            }
            // With sp = 4 the three clock values start at columns 23, 42 and 61.
            for (int j = 0; j < 3; j++) {
                data[i++] = fieldtonum(line, sp + kFieldWidth * (j + 1), kFieldWidth);
            }
        } else {
            for (int j = 0; j < 4 && i < RNX_MAXNAVVAL; j++) {
                data[i++] = fieldtonum(line, sp + kFieldWidth * j, kFieldWidth);
            }
            // GLONASS and SBAS records end at 15 numbers, Kepler ones at 31; the mask is tested
            // only then, so a filtered record still consumes its lines.
            if (sys == SYS_GLO && i >= kGloValues) {
                if (!(mask & sys)) return 0;
                *kind = RNX_NAV_GLO;
                return decode_geph(ver, sat, &toc, data, geph);
            }
            if (sys == SYS_SBS && i >= kGloValues) {
                if (!(mask & sys)) return 0;
                *kind = RNX_NAV_SBAS;
                return decode_seph(ver, sat, toc, data, seph);
            }
            if (i >= RNX_MAXNAVVAL) {
                if (!(mask & sys)) return 0;
                *kind = RNX_NAV_KEPLER;
                return decode_eph(ver, sat, toc, data, eph);
            }
        }
    }
    // A record cut off by the end of the file is dropped.
    return -1;
}

int appendeph(navdata_t *nav, const keplereph_t *eph)
{
    return appendrec((void **)&nav->eph, &nav->n, &nav->nmax, eph, sizeof(*eph), "decode_eph");
}

int appendgeph(navdata_t *nav, const gloeph_t *geph)
{
    return appendrec((void **)&nav->geph, &nav->ng, &nav->ngmax, geph, sizeof(*geph),
                     "decode_geph");
}

int appendseph(navdata_t *nav, const sbaseph_t *seph)
{
    return appendrec((void **)&nav->seph, &nav->ns, &nav->nsmax, seph, sizeof(*seph),
                     "decode_seph");
}

// Skipped records (0) are passed over; the result also counts records held before the call.
int readrnxnav(FILE *fp, const char *opt, double ver, int sys, navdata_t *nav)
{
    keplereph_t eph;
    gloeph_t geph;
    sbaseph_t seph;
    int stat, kind = RNX_NAV_KEPLER;

    if (!nav) return 0;
    while ((stat = readrnxnavb(fp, opt, ver, sys, &kind, &eph, &geph, &seph)) >= 0) {
        if (stat != 1) continue;
        int ok = kind == RNX_NAV_GLO    ? appendgeph(nav, &geph)
                 : kind == RNX_NAV_SBAS ? appendseph(nav, &seph)
                                        : appendeph(nav, &eph);
        // Only the array that failed is freed; the other two keep their records.
        if (!ok) return 0;
    }
    return nav->n > 0 || nav->ng > 0 || nav->ns > 0;
}

int readrnxclk(FILE *fp, const char *opt, int index, navdata_t *nav)
{
    return readrnxclkv(fp, opt, 3.00, index, nav);
}

int readrnxclkv(FILE *fp, const char *opt, double ver, int index, navdata_t *nav)
{
    char line[RNX_LINEBUF], id[5];
    epochtime_t time;
    int mask = sysmaskopt(opt);
    /* Clock 3.04 widens the name field from 4 to 9 characters. */
    int shift = ver >= 3.035 ? 5 : 0;

    if (!nav) return 0;
    while (rnxgetline(line, sizeof(line), fp)) {
        // The epoch is parsed before the type test, so a bad line of any record type is logged.
        if (fieldtoetime(line, 8 + shift, 26, &time)) {
            dbgprint(2, "rinex clk invalid epoch: %34.34s\n", line);
            continue;
        }
        if (strncmp(line, "AS", 2) != 0) continue;
        rnxfieldtext(id, line, 3, 4);
        int sat = satidparse(id);
        if (!sat || !(satindexsys(sat, NULL) & mask)) continue;

        // Only the last epoch is compared, so an epoch that recurs after another one gets a second
        // entry.
        if (nav->nc <= 0 || fabs(etimediff(time, nav->pclk[nav->nc - 1].time)) > 1e-9) {
            if (nav->nc >= nav->ncmax) {
                // Same growth rule as appendrec, but failure frees the clock array and returns -1.
                long long nmax = (long long)nav->ncmax + kGrowStep;
                void *p = nmax > 0x7fffffffLL / (long long)sizeof(precclock_t)
                              ? NULL
                              : realloc(nav->pclk, (size_t)nmax * sizeof(precclock_t));
                if (!p) {
                    dbgprint(1, "readrnxclk malloc error: nmax=%d\n", nav->ncmax);
                    free(nav->pclk);
                    nav->pclk = NULL;
                    nav->nc = nav->ncmax = 0;
                    return -1;
                }
                nav->pclk = (precclock_t *)p;
                nav->ncmax = (int32)nmax;
            }
            precclock_t *c = nav->pclk + nav->nc++;
            memset(c, 0, sizeof(*c));
            c->time = time;
            c->index = index;
        }
        // Satellite numbers start at 1; the bias is read at column 40 and its sigma at 60, both
        // shifted for 3.04.
        nav->pclk[nav->nc - 1].clk[sat - 1] = fieldtonum(line, 40 + shift, 19);
        nav->pclk[nav->nc - 1].std[sat - 1] = rnxfloat(fieldtonum(line, 60 + shift, 19));
    }
    return nav->nc > 0;
}
