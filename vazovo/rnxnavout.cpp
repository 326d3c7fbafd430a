/*
 * RINEX navigation writers after RINEX 2.11 and RINEX 3.04: the file headers
 * of every system and the broadcast ephemeris records of GPS and QZSS
 * (IS-GPS-200, IS-QZSS), Galileo, BeiDou (BDS-SIS-ICD, BeiDou time), NavIC,
 * GLONASS (UTC, km) and SBAS, numbers in the D19.12 layout.
 */
#include "vazovo/rnxnavout.h"

#include "vazovo/rnx_internal.h"

#include <cmath>
#include <cstring>

namespace
{

// Metres written for URA indices 0 to 14; uratometres gives 8192 for any other index.
const double kUraMetres[] = { 2.0,  2.8,   4.0,   5.7,   8.0,    11.3,   16.0,  32.0,
                              64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0 };

// Any version above 2.99, so 3.00 and later, takes the 3.xx layout.
int isv3(double ver)
{
    return ver > 2.99;
}

/* Version line, program line and comments. */
void navhead(FILE *fp, const rnxopts_t *opt, const char *filetext, const char *systext)
{
    char date[32];
    rnxdatestr(date);
    // Version in nine columns, eleven blanks, then type and system text of 20 columns each, so the
    // label starts at column 61.
    fprintf(fp, "%9.2f           %-20s%-20s%-20s\n", opt->version, filetext, systext,
            "RINEX VERSION / TYPE");
    fprintf(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", opt->program, opt->runby, date,
            "PGM / RUN BY / DATE");
    // Empty comment slots are skipped.
    for (int i = 0; i < RNX_MAXCOMMENT; i++) {
        if (opt->comments[i][0]) fprintf(fp, "%-60.60s%-20s\n", opt->comments[i], "COMMENT");
    }
}

// Only this write is checked; its result is what every header writer returns.
int navend(FILE *fp)
{
    return fprintf(fp, "%60s%-20s\n", "", "END OF HEADER") != EOF;
}

// Header with no ionosphere, time-correction or leap-second lines.
int shorthead(FILE *fp, const rnxopts_t *opt, const char *systext)
{
    navhead(fp, opt, "N: GNSS NAV DATA", systext);
    return navend(fp);
}

// 3.xx epoch with a four-digit year and whole seconds; the caller writes the clock values after it
// on the same line.
void firstline3(FILE *fp, const char *id, const double *ep)
{
    fprintf(fp, "%-3s %04.0f %2.0f %2.0f %2.0f %2.0f %2.0f", id, ep[0], ep[1], ep[2], ep[3], ep[4],
            ep[5]);
}

/* Writes the numbers four to a line after the prefix; 0 when the record's
 * last line end cannot be written. */
int numlines(FILE *fp, const char *prefix, const double *v, int n)
{
    // A new line, opened with the prefix, comes before every fourth number: 26 numbers fill six
    // lines and half of a seventh.
    for (int i = 0; i < n; i++) {
        if (i % 4 == 0) fprintf(fp, "\n%s", prefix);
        outnavnum(fp, v[i]);
    }
    return fprintf(fp, "\n") != EOF;
}

} // namespace

double uratometres(int index)
{
    return index >= 0 && index < 15 ? kUraMetres[index] : 8192.0;
}

// Writes a sign column, a point, twelve digits and a two-digit exponent, the mantissa in [0.1, 1):
// 1.5 gives e = floor(0.176 + 1) = 1 and m = 1.5e11, so "  .150000000000E+01", 19 columns.
void outnavnum(FILE *fp, double x)
{
    // NaN and infinity are written as zero.
    if (!std::isfinite(x)) x = 0.0;
    double a = fabs(x);
    // Values under 1e-99 count as zero with exponent 0.
    double e = a < 1e-99 ? 0.0 : floor(log10(a) + 1.0);
    if (e > 99.0) {
        /* Beyond the two-digit exponent: the largest number the field holds. */
        fprintf(fp, " %s.%012.0fE%+03.0f", x < 0.0 ? "-" : " ", 999999999999.0, 99.0);
        return;
    }
    double m = a < 1e-99 ? 0.0 : floor(a / pow(10.0, e - 12.0) + 0.5);
    // m = 1e12 becomes 1e11 with e one larger, keeping twelve digits.
    if (m >= 1e12) {
        /* 9.9999999999995 rounds up to a thirteenth digit: shift one place. */
        m = floor(m / 10.0 + 0.5);
        e += 1.0;
    }
    if (e < -99.0) m = 0.0, e = 0.0;
    fprintf(fp, " %s.%012.0fE%+03.0f", x < 0.0 ? "-" : " ", m, e);
}

// opt->systems picks the 3.xx system text and which correction lines appear; a null nav writes
// zeros.
int outrnxnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    static const navdata_t zero = {}; /* parameters of a caller without data */
    int sys = opt->systems;
    if (!nav) nav = &zero;
    if (isv3(opt->version)) {
        const char *st;
        // Only a single-system mask matches a case; any combination is written as mixed.
        switch (sys) {
        case SYS_GPS: st = "G: GPS"; break;
        case SYS_GLO: st = "R: GLONASS"; break;
        case SYS_GAL: st = "E: Galileo"; break;
        case SYS_QZS: st = "J: QZSS"; break;
        case SYS_BDS: st = "C: BeiDou"; break;
        case SYS_IRN: st = "I: IRNSS"; break;
        case SYS_SBS: st = "S: SBAS Payload"; break;
        default: st = "M: Mixed"; break;
        }
        navhead(fp, opt, "N: GNSS NAV DATA", st);
        // Galileo has three coefficients and a zero fourth; NavIC lines need version 3.03 or
        // later.
        if (opt->writeiono) {
            const char *fmt = "%-4s %12.4E%12.4E%12.4E%12.4E%7s%-20s\n";
            if (sys & SYS_GPS) {
                const double *p = nav->iongps;
                fprintf(fp, fmt, "GPSA", p[0], p[1], p[2], p[3], "", "IONOSPHERIC CORR");
                fprintf(fp, fmt, "GPSB", p[4], p[5], p[6], p[7], "", "IONOSPHERIC CORR");
            }
            if (sys & SYS_GAL) {
                const double *p = nav->iongal;
                fprintf(fp, fmt, "GAL", p[0], p[1], p[2], 0.0, "", "IONOSPHERIC CORR");
            }
            if (sys & SYS_QZS) {
                const double *p = nav->ionqzs;
                fprintf(fp, fmt, "QZSA", p[0], p[1], p[2], p[3], "", "IONOSPHERIC CORR");
                fprintf(fp, fmt, "QZSB", p[4], p[5], p[6], p[7], "", "IONOSPHERIC CORR");
            }
            if ((sys & SYS_IRN) && opt->version >= 3.03) {
                const double *p = nav->ionirn;
                fprintf(fp, fmt, "IRNA", p[0], p[1], p[2], p[3], "", "IONOSPHERIC CORR");
                fprintf(fp, fmt, "IRNB", p[4], p[5], p[6], p[7], "", "IONOSPHERIC CORR");
            }
        }
        if (opt->writetimecorr) {
            // Two corrections, then utc[2] and utc[3] as whole numbers; the source and UTC-id
            // columns stay blank.
            const char *fmt = "%-4s %17.10E%16.9E%7.0f%5.0f %-5s %-2s %-20s\n";
            struct {
                int sys;
                const char *name;
                const double *utc;
                double minver;
            } rows[] = { { SYS_GPS, "GPUT", nav->utcgps, 0.0 },
                         { SYS_GAL, "GAUT", nav->utcgal, 0.0 },
                         { SYS_QZS, "QZUT", nav->utcqzs, 3.02 },
                         { SYS_BDS, "BDUT", nav->utcbds, 3.02 },
                         { SYS_IRN, "IRUT", nav->utcirn, 3.03 } };
            // A row is written when its system is in the mask and the version reaches minver: 3.02
            // writes QZUT and BDUT but not IRUT.
            for (auto &r : rows) {
                if (!(sys & r.sys) || opt->version < r.minver) continue;
                fprintf(fp, fmt, r.name, r.utc[0], r.utc[1], r.utc[2], r.utc[3], "", "",
                        "TIME SYSTEM CORR");
            }
        }
    } else {
        // 2.xx takes the GPS layout whatever the mask, with no system text.
        navhead(fp, opt, "N: GPS NAV DATA", "");
        if (opt->writeiono) {
            const double *p = nav->iongps;
            fprintf(fp, "  %12.4E%12.4E%12.4E%12.4E%10s%-20s\n", p[0], p[1], p[2], p[3], "",
                    "ION ALPHA");
            fprintf(fp, "  %12.4E%12.4E%12.4E%12.4E%10s%-20s\n", p[4], p[5], p[6], p[7], "",
                    "ION BETA");
        }
        if (opt->writetimecorr) {
            // Three blanks, A0 and A1 as 19-column numbers, then T and W as 9-column integers.
            fprintf(fp, "   ");
            outnavnum(fp, nav->utcgps[0]);
            outnavnum(fp, nav->utcgps[1]);
            fprintf(fp, "%9.0f%9.0f %-20s\n", nav->utcgps[2], nav->utcgps[3],
                    "DELTA-UTC: A0,A1,T,W");
        }
    }
    // Leap seconds are optional in both versions.
    if (opt->writeleaps) fprintf(fp, "%6d%54s%-20s\n", nav->leaps, "", "LEAP SECONDS");
    return navend(fp);
}

int outrnxgnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    (void)nav;
    // 3.xx uses the shared short header; 2.xx names the GLONASS file type with no system text.
    if (isv3(opt->version)) return shorthead(fp, opt, "R: GLONASS");
    navhead(fp, opt, "GLONASS NAV DATA", "");
    return navend(fp);
}

int outrnxhnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    (void)nav;
    if (isv3(opt->version)) return shorthead(fp, opt, "S: SBAS Payload");
    navhead(fp, opt, "H: GEO NAV MSG DATA", "");
    return navend(fp);
}

// The Galileo, QZSS, BeiDou and NavIC writers ignore the version and always write the short form
// with system text.
int outrnxlnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    (void)nav;
    return shorthead(fp, opt, "E: Galileo");
}

int outrnxqnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    (void)nav;
    return shorthead(fp, opt, "J: QZSS");
}

int outrnxcnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    (void)nav;
    return shorthead(fp, opt, "C: BeiDou");
}

int outrnxinavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav)
{
    (void)nav;
    return shorthead(fp, opt, "I: IRNSS");
}

int outrnxephnavb(FILE *fp, const rnxopts_t *opt, const keplereph_t *eph)
{
    char id[8];
    double ep[6];
    int prn, week;

    // 0 without a file, for an unknown system or one outside the mask, for GLONASS and SBAS, which
    // have their own writers, or when no id can be made.
    if (!fp) return 0;
    int sys = satindexsys(eph->sat, &prn);
    if (!sys || !(sys & opt->systems) || sys == SYS_GLO || sys == SYS_SBS) return 0;
    if (!rnxsatid(eph->sat, id)) return 0;

    // decode_eph stores the BeiDou toc in GPS time; it goes back to BeiDou time here.
    epochtime_t toc = sys == SYS_BDS ? etimegps2bds(eph->toc) : eph->toc;
    etimetocal(toc, ep);
    const char *prefix;
    // Galileo and BeiDou use the 3.xx line even in 2.xx files; 2.xx QZSS keeps the id but a
    // two-digit year; other 2.xx systems write the bare PRN.
    if (isv3(opt->version) || sys == SYS_GAL || sys == SYS_BDS) {
        firstline3(fp, id, ep);
        prefix = "    ";
    } else if (sys == SYS_QZS) {
        fprintf(fp, "%-3s %02d %2.0f %2.0f %2.0f %2.0f %4.1f", id, (int)ep[0] % 100, ep[1], ep[2],
                ep[3], ep[4], ep[5]);
        prefix = "    ";
    } else {
        fprintf(fp, "%2d %02d %2.0f %2.0f %2.0f %2.0f %4.1f", prn, (int)ep[0] % 100, ep[1], ep[2],
                ep[3], ep[4], ep[5]);
        prefix = "   ";
    }
    outnavnum(fp, eph->f0);
    outnavnum(fp, eph->f1);
    outnavnum(fp, eph->f2);

    double ttr;
    if (sys == SYS_BDS) {
        ttr = etimetobdsweek(etimegps2bds(eph->ttr), &week);
    } else {
        ttr = etimetogpsweek(eph->ttr, &week);
    }
    // ttr is counted from eph->week: one week later at second 100 gives 604900.
    ttr += (week - eph->week) * 604800.0;
    // QZSS fit 4 is written as flag 1 and 2 as 0, undoing decode_eph; BeiDou writes iodc here,
    // other systems 0.
    double fit = sys == SYS_GPS   ? eph->fit
                 : sys == SYS_QZS ? (eph->fit > 2.0 ? 1.0 : 0.0)
                 : sys == SYS_BDS ? eph->iodc
                                  : 0.0;
    // Galileo and BeiDou put tgd[1] where GPS and QZSS write iodc.
    int tgd2 = sys == SYS_GAL || sys == SYS_BDS;
    // v[k] is the reader's d[k + 3], from iode (d[3]) to the fit slot (d[28]).
    double v[] = { (double)eph->iode,
                   eph->crs,
                   eph->deln,
                   eph->M0,
                   eph->cuc,
                   eph->e,
                   eph->cus,
                   sqrt(eph->A),
                   eph->toes,
                   eph->cic,
                   eph->OMG0,
                   eph->cis,
                   eph->i0,
                   eph->crc,
                   eph->omg,
                   eph->OMGd,
                   eph->idot,
                   (double)eph->code,
                   (double)eph->week,
                   (double)eph->flag,
                   uratometres(eph->sva),
                   (double)eph->svh,
                   eph->tgd[0],
                   tgd2 ? eph->tgd[1] : (double)eph->iodc,
                   ttr,
                   fit };
    // The result reflects only the final line end.
    return numlines(fp, prefix, v, (int)(sizeof(v) / sizeof(v[0])));
}

int outrnxgnavb(FILE *fp, const rnxopts_t *opt, const gloeph_t *geph)
{
    char id[8];
    double ep[6];
    int prn, week;

    if (!fp) return 0;
    if (satindexsys(geph->sat, &prn) != SYS_GLO || !(opt->systems & SYS_GLO)) return 0;
    if (!rnxsatid(geph->sat, id)) return 0;

    // tof goes back to UTC; 2.xx gives a second of day (259190 becomes 86390) and 3.xx the second
    // of week.
    double tof = etimetogpsweek(etimegps2utc(geph->tof), &week);
    if (!isv3(opt->version)) tof = fmod(tof, 86400.0);
    // The epoch is toe in UTC, the time decode_geph read.
    etimetocal(etimegps2utc(geph->toe), ep);
    const char *prefix;
    if (isv3(opt->version)) {
        firstline3(fp, id, ep);
        prefix = "    ";
    } else {
        fprintf(fp, "%2d %02d %2.0f %2.0f %2.0f %2.0f %4.1f", prn, (int)ep[0] % 100, ep[1], ep[2],
                ep[3], ep[4], ep[5]);
        prefix = "   ";
    }
    // decode_geph stored the file's value negated, so the sign is flipped back.
    outnavnum(fp, -geph->taun);
    outnavnum(fp, geph->gamn);
    outnavnum(fp, tof);
    // Per line: one axis's position, velocity and acceleration in km, then health, frequency
    // number or age, as decode_geph reads them.
    double v[] = { geph->pos[0] / 1e3, geph->vel[0] / 1e3, geph->acc[0] / 1e3, (double)geph->svh,
                   geph->pos[1] / 1e3, geph->vel[1] / 1e3, geph->acc[1] / 1e3, (double)geph->frq,
                   geph->pos[2] / 1e3, geph->vel[2] / 1e3, geph->acc[2] / 1e3, (double)geph->age };
    return numlines(fp, prefix, v, 12);
}

int outrnxhnavb(FILE *fp, const rnxopts_t *opt, const sbaseph_t *seph)
{
    char id[8];
    double ep[6];
    int prn;

    if (!fp) return 0;
    if (satindexsys(seph->sat, &prn) != SYS_SBS || !(opt->systems & SYS_SBS)) return 0;
    if (!rnxsatid(seph->sat, id)) return 0;

    etimetocal(seph->t0, ep);
    const char *prefix;
    if (isv3(opt->version)) {
        firstline3(fp, id, ep);
        prefix = "    ";
    } else {
        // SBAS satellites are stored with PRN + 100, so 120 is written as 20.
        fprintf(fp, "%2d %02d %2.0f %2.0f %2.0f %2.0f %4.1f", prn - 100, (int)ep[0] % 100, ep[1],
                ep[2], ep[3], ep[4], ep[5]);
        prefix = "   ";
    }
    outnavnum(fp, seph->af0);
    outnavnum(fp, seph->af1);
    // tof is written as its second of GPS week.
    outnavnum(fp, etimetogpsweek(seph->tof, NULL));
    // The eighth value carries the accuracy in metres and the last is written as 0.
    double v[] = { seph->pos[0] / 1e3, seph->vel[0] / 1e3,     seph->acc[0] / 1e3,
                   (double)seph->svh,  seph->pos[1] / 1e3,     seph->vel[1] / 1e3,
                   seph->acc[1] / 1e3, uratometres(seph->sva), seph->pos[2] / 1e3,
                   seph->vel[2] / 1e3, seph->acc[2] / 1e3,     0.0 };
    return numlines(fp, prefix, v, 12);
}
