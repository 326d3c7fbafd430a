/*
 * Solution text format: header lines and record lines of solution files as
 * latitude/longitude/height, ECEF, east/north/up baseline or NMEA
 * sentences, and the processing-option summary. The readers in
 * solution.cpp accept what is written here.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

// Every header line and option-summary line starts with this marker, which sets them apart from
// the record lines.
const char COMMENT[] = "%";

int clamp_decimals(int d)
{
    // Limits the number of decimals to 0..20, so a bad option (for example -3 becomes 0 and 25
    // becomes 20) still gives a bounded printf precision and field width.
    return d < 0 ? 0 : d > 20 ? 20 : d;
}

/* A variance prints as its square root, 0 when not positive (or NaN). */
double sd_of(double v)
{
    return v > 0.0 ? sqrt(v) : 0.0;
}

/* Text of a solution's time by the options, in the caller's buffer. */
void time_text(const sol_t *sol, const solopts_t *opt, char *s)
{
    int d = clamp_decimals(opt->time_decimals);
    const char *sep = sol_separator(opt);
    epochtime_t t = sol->time;
    // Time systems 1 and 2 both convert GPST to UTC. System 2 then adds 9 hours, which matches the
    // "JST" label that outsolheads prints for it.
    if (opt->time_sys >= 1) t = etimegps2utc(t);
    if (opt->time_sys == 2) t = etimeadd(t, 9 * 3600.0);
    // A nonzero time_format gives calendar text with d decimals. Otherwise the time prints as GPS
    // week and seconds of week.
    if (opt->time_format) {
        etimetostr(t, s, d);
        return;
    }
    int week = 0;
    double sec = etimetogpsweek(t, &week);
    // If the seconds would round up to 604800 at d decimals, the time rolls to the next week at 0
    // s. For example, with d=3 and sec=604799.9996, 604800-sec is 0.0004, which is below 0.0005,
    // so the week increments and sec becomes 0 instead of printing "604800.000".
    if (604800.0 - sec < 0.5 / pow(10.0, d)) {
        week++;
        sec = 0.0;
    }
    // The seconds field is 6 integer digits, plus the point and the decimals when d>0. That gives
    // width 10 for d=3 and width 6 for d=0.
    sprintf(s, "%4d%s%*.*f", week, sep, (d > 0 ? d + 1 : 0) + 6, d, sec);
}

} /* namespace */

// Returns the square root of the largest of the three variances pos_var[0..2], or 0 when none is
// positive. outsols and outsolexs compare it with max_std to drop loose solutions.
double solmaxstd(const sol_t *sol)
{
    double m = sol->pos_var[0];
    if (sol->pos_var[1] > m) m = sol->pos_var[1];
    if (sol->pos_var[2] > m) m = sol->pos_var[2];
    return m > 0.0 ? sqrt(m) : 0.0;
}

// Builds the column header into buf and returns its length without the terminator. Formats 3, 4
// and 5 leave buf empty and return 0.
int outsolheads(char *buf, const solopts_t *opt)
{
    static const char *const tsys[] = { "GPST", "UTC ", "JST " };
    char *p = buf;
    const char *sep = sol_separator(opt);
    int d = clamp_decimals(opt->time_decimals);

    *p = '\0';
    if (opt->pos_format == 3 || opt->pos_format == 4 || opt->pos_format == 5) return 0;

    // The optional first line names the coordinate frame, the datum and height type, and gives the
    // legend of the Q status values.
    if (opt->out_header) {
        p += sprintf(p, "%s (", COMMENT);
        if (opt->pos_format == 1)
            p += sprintf(p, "x/y/z-ecef=WGS84");
        else if (opt->pos_format == 2)
            p += sprintf(p, "e/n/u-baseline=WGS84");
        else
            p += sprintf(p, "lat/lon/height=%s/%s", opt->datum == 1 ? "Tokyo" : "WGS84",
                         opt->height_type == 1 ? "geodetic" : "ellipsoidal");
        p += sprintf(p, ",Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,ns=# of satellites)\n");
    }
    // The time label is padded to the width of the time column. With d=3 this is 12 in week form
    // and 20 in calendar form.
    int w = (opt->time_format ? 16 : 8) + d + 1;
    // A time_sys outside 0..2 takes the GPST label, which keeps the table lookup in bounds.
    int ts = opt->time_sys >= 0 && opt->time_sys <= 2 ? opt->time_sys : 0;
    p += sprintf(p, "%s  %-*s%s", COMMENT, w, tsys[ts], sep);

    // The column order for each format follows the fields that outpos, outecef and outenu write.
    if (opt->pos_format == 0) {
        if (opt->deg_format) {
            p += sprintf(p, "%16s%s%16s%s", "latitude(d'\")", sep, "longitude(d'\")", sep);
        } else {
            p += sprintf(p, "%14s%s%14s%s", "latitude(deg)", sep, "longitude(deg)", sep);
        }
        p += sprintf(p, "%10s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s", "height(m)", sep,
                     "Q", sep, "ns", sep, "sdn(m)", sep, "sde(m)", sep, "sdu(m)", sep, "sdne(m)",
                     sep, "sdeu(m)", sep, "sdun(m)", sep, "age(s)", sep, "ratio");
        if (opt->out_velocity) {
            p += sprintf(p, "%s%10s%s%10s%s%10s%s%9s%s%8s%s%8s%s%8s%s%8s%s%8s", sep, "vn(m/s)", sep,
                         "ve(m/s)", sep, "vu(m/s)", sep, "sdvn", sep, "sdve", sep, "sdvu", sep,
                         "sdvne", sep, "sdveu", sep, "sdvun");
        }
    } else if (opt->pos_format == 1) {
        p += sprintf(p, "%14s%s%14s%s%14s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s",
                     "x-ecef(m)", sep, "y-ecef(m)", sep, "z-ecef(m)", sep, "Q", sep, "ns", sep,
                     "sdx(m)", sep, "sdy(m)", sep, "sdz(m)", sep, "sdxy(m)", sep, "sdyz(m)", sep,
                     "sdzx(m)", sep, "age(s)", sep, "ratio");
        if (opt->out_velocity) {
            p += sprintf(p, "%s%10s%s%10s%s%10s%s%9s%s%8s%s%8s%s%8s%s%8s%s%8s", sep, "vx(m/s)", sep,
                         "vy(m/s)", sep, "vz(m/s)", sep, "sdvx", sep, "sdvy", sep, "sdvz", sep,
                         "sdvxy", sep, "sdvyz", sep, "sdvzx");
        }
    } else if (opt->pos_format == 2) {
        p += sprintf(p, "%14s%s%14s%s%14s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s",
                     "e-baseline(m)", sep, "n-baseline(m)", sep, "u-baseline(m)", sep, "Q", sep,
                     "ns", sep, "sde(m)", sep, "sdn(m)", sep, "sdu(m)", sep, "sden(m)", sep,
                     "sdnu(m)", sep, "sdue(m)", sep, "age(s)", sep, "ratio");
    }
    p += sprintf(p, "\n");
    // Returns the character count, which is the distance the write pointer advanced.
    return (int)(p - buf);
}

// Converts ECEF to geodetic and rotates the covariance into the local frame with enucov. The sdn,
// sde and sdu columns come from Q[4], Q[0] and Q[8], so Q runs east, north, up.
int outpos(char *buf, const char *time_text, const sol_t *sol, const solopts_t *opt)
{
    const char *sep = sol_separator(opt);
    double geo[3], P[9], Q[9];
    char *p = buf;

    xyztogeo(sol->pos, geo);
    solcovmatrix(sol, P);
    enucov(geo, P, Q);
    double h = geo[2];
    // A height_type of 1 subtracts the geoid separation from the ellipsoidal height. The header
    // then labels the height "geodetic".
    if (opt->height_type == 1) h -= geoidsep(geo);

    // Degree form splits each angle into degrees, minutes and seconds, with 5 decimals on the
    // seconds.
    if (opt->deg_format) {
        double a[3], b[3];
        angletodms(geo[0] * VZ_R2D, a, 5);
        angletodms(geo[1] * VZ_R2D, b, 5);
        p += sprintf(p, "%s%s%4.0f%s%02.0f%s%08.5f%s%4.0f%s%02.0f%s%08.5f", time_text, sep, a[0],
                     sep, a[1], sep, a[2], sep, b[0], sep, b[1], sep, b[2]);
    } else {
        p +=
            sprintf(p, "%s%s%14.9f%s%14.9f", time_text, sep, geo[0] * VZ_R2D, sep, geo[1] * VZ_R2D);
    }
    // Off-diagonal terms print through sqrt_signed: Q[1] as north-east, Q[2] as east-up and Q[5]
    // as up-north, matching the header.
    p += sprintf(p, "%s%10.4f%s%3d%s%3d%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s%6.2f%s%6.1f",
                 sep, h, sep, sol->status, sep, sol->num_sats, sep, sd_of(Q[4]), sep, sd_of(Q[0]),
                 sep, sd_of(Q[8]), sep, sqrt_signed(Q[1]), sep, sqrt_signed(Q[2]), sep,
                 sqrt_signed(Q[5]), sep, sol->diff_age, sep, sol->ratio);
    if (opt->out_velocity) {
        double vel[3];
        // The velocity (pos[3..5]) is rotated to east, north, up. vel[1] prints first as vn and
        // vel[0] second as ve.
        enufromxyz(geo, sol->pos + 3, vel);
        // P and Q are reused for the velocity covariance, so the position terms must already be
        // printed at this point.
        solvelcovmatrix(sol, P);
        enucov(geo, P, Q);
        p += sprintf(p, "%s%10.5f%s%10.5f%s%10.5f%s%9.5f%s%8.5f%s%8.5f%s%8.5f%s%8.5f%s%8.5f", sep,
                     vel[1], sep, vel[0], sep, vel[2], sep, sd_of(Q[4]), sep, sd_of(Q[0]), sep,
                     sd_of(Q[8]), sep, sqrt_signed(Q[1]), sep, sqrt_signed(Q[2]), sep,
                     sqrt_signed(Q[5]));
    }
    p += sprintf(p, "\n");
    return (int)(p - buf);
}

// ECEF output needs no rotation. pos_var[0..2] print as standard deviations and pos_var[3..5] as
// signed roots, in xy, yz, zx order.
int outecef(char *buf, const char *time_text, const sol_t *sol, const solopts_t *opt)
{
    const char *sep = sol_separator(opt);
    char *p = buf;
    p += sprintf(p,
                 "%s%s%14.4f%s%14.4f%s%14.4f%s%3d%s%3d%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s"
                 "%8.4f%s%6.2f%s%6.1f",
                 time_text, sep, sol->pos[0], sep, sol->pos[1], sep, sol->pos[2], sep, sol->status,
                 sep, sol->num_sats, sep, sd_of(sol->pos_var[0]), sep, sd_of(sol->pos_var[1]), sep,
                 sd_of(sol->pos_var[2]), sep, sqrt_signed(sol->pos_var[3]), sep,
                 sqrt_signed(sol->pos_var[4]), sep, sqrt_signed(sol->pos_var[5]), sep,
                 sol->diff_age, sep, sol->ratio);
    if (opt->out_velocity) {
        p += sprintf(p, "%s%10.5f%s%10.5f%s%10.5f%s%9.5f%s%8.5f%s%8.5f%s%8.5f%s%8.5f%s%8.5f", sep,
                     sol->pos[3], sep, sol->pos[4], sep, sol->pos[5], sep, sd_of(sol->vel_var[0]),
                     sep, sd_of(sol->vel_var[1]), sep, sd_of(sol->vel_var[2]), sep,
                     sqrt_signed(sol->vel_var[3]), sep, sqrt_signed(sol->vel_var[4]), sep,
                     sqrt_signed(sol->vel_var[5]));
    }
    p += sprintf(p, "\n");
    return (int)(p - buf);
}

// The baseline is the rover minus the base in ECEF, rotated to east, north, up at the base's
// geodetic position. Its covariance is rotated the same way, printed as Q[0], Q[4], Q[8], then
// Q[1], Q[5], Q[2].
int outenu(char *buf, const char *time_text, const sol_t *sol, const double *base_pos,
           const solopts_t *opt)
{
    const char *sep = sol_separator(opt);
    double geo[3], rr[3], enu[3], P[9], Q[9];
    for (int k = 0; k < 3; k++) rr[k] = sol->pos[k] - base_pos[k];
    xyztogeo(base_pos, geo);
    enufromxyz(geo, rr, enu);
    solcovmatrix(sol, P);
    enucov(geo, P, Q);
    return sprintf(buf,
                   "%s%s%14.4f%s%14.4f%s%14.4f%s%3d%s%3d%s%8.4f%s%8.4f%s%8.4f%s%8.4f%s"
                   "%8.4f%s%8.4f%s%6.2f%s%6.1f\n",
                   time_text, sep, enu[0], sep, enu[1], sep, enu[2], sep, sol->status, sep,
                   sol->num_sats, sep, sd_of(Q[0]), sep, sd_of(Q[4]), sep, sd_of(Q[8]), sep,
                   sqrt_signed(Q[1]), sep, sqrt_signed(Q[5]), sep, sqrt_signed(Q[2]), sep,
                   sol->diff_age, sep, sol->ratio);
}

int outsols(char *buf, const sol_t *sol, const double *base_pos, const solopts_t *opt)
{
    static const epochtime_t none = { 0, 0.0 };
    char s[64];

    buf[0] = '\0';
    // A max_std of zero or below turns this filter off.
    if (opt->max_std > 0.0 && solmaxstd(sol) > opt->max_std) return 0;
    if (opt->pos_format == 3) {
        // For NMEA, a negative interval turns the output off. Open start and end times let
        // etimescreen keep only the epochs that fall on the interval.
        if (opt->nmea_interval[0] < 0.0) return 0;
        if (!etimescreen(sol->time, none, none, opt->nmea_interval[0])) return 0;
    }
    // Status 0 means there is no solution, so nothing is written.
    if (sol->status == 0) return 0;
    if (opt->pos_format == 2) {
        // Baseline output needs a base position with a nonzero distance from the earth's centre.
        // Otherwise it writes nothing.
        if (!base_pos) return 0;
        double r =
            sqrt(base_pos[0] * base_pos[0] + base_pos[1] * base_pos[1] + base_pos[2] * base_pos[2]);
        if (r <= 0.0) return 0;
    }
    // The time text is built only after all filters have passed. It fits in s[64].
    time_text(sol, opt, s);
    switch (opt->pos_format) {
    case 0: return outpos(buf, s, sol, opt);
    case 1: return outecef(buf, s, sol, opt);
    case 2: return outenu(buf, s, sol, base_pos, opt);
    case 3: {
        // NMEA output is an RMC sentence followed by a GGA sentence appended at buf+n. The time
        // text s is not used here.
        int n = outnmea_rmc(buf, sol, 0);
        return n + printgga(buf + n, sol, 0, 0);
    }
    // Formats 4 and 5, and any unknown format, write nothing.
    default: return 0;
    }
}

// Writes the satellite sentences, GSA then GSV, on their own interval nmea_interval[1]. This
// happens only for NMEA format 3, and the same max_std filter applies.
int outsolexs(char *buf, const sol_t *sol, const satstatus_t *ssat, const solopts_t *opt)
{
    static const epochtime_t none = { 0, 0.0 };
    buf[0] = '\0';
    if (opt->max_std > 0.0 && solmaxstd(sol) > opt->max_std) return 0;
    if (opt->pos_format != 3 || opt->nmea_interval[1] < 0.0) return 0;
    if (!etimescreen(sol->time, none, none, opt->nmea_interval[1])) return 0;
    int n = outnmea_gsa(buf, sol, ssat, 0);
    return n + outnmea_gsv(buf + n, sol, ssat);
}

/* ---- FILE wrappers ---------------------------------------------------------- */

namespace
{

int write_text(FILE *fp, const char *buf, int n)
{
    // An empty result passes through as 0 without calling fwrite. Otherwise the function returns
    // the byte count that fwrite reports.
    if (n <= 0) return n;
    return (int)fwrite(buf, 1, (size_t)n, fp);
}

} /* namespace */

int outsolhead(FILE *fp, const solopts_t *opt)
{
    // The formatter receives no buffer size, so its whole text must fit in these SOL_TEXT_MAX
    // bytes.
    char buf[SOL_TEXT_MAX];
    return write_text(fp, buf, outsolheads(buf, opt));
}

int outsol(FILE *fp, const sol_t *sol, const double *base_pos, const solopts_t *opt)
{
    char buf[SOL_TEXT_MAX];
    return write_text(fp, buf, outsols(buf, sol, base_pos, opt));
}

int outsolex(FILE *fp, const sol_t *sol, const satstatus_t *ssat, const solopts_t *opt)
{
    char buf[SOL_TEXT_MAX];
    return write_text(fp, buf, outsolexs(buf, sol, ssat, opt));
}

/* ---- processing-option summary ------------------------------------------- */

namespace
{

template <size_t N> const char *name_of(const char *const (&names)[N], int i)
{
    // An index out of range gives an empty name instead of reading past the table. For example,
    // posmode 12 prints "".
    return (i >= 0 && (size_t)i < N) ? names[i] : "";
}

} /* namespace */

// Writes one marked line per option and returns the total length. Which lines appear depends on
// posmode: 0 is single, 1 to 5 are the differential modes, and 6 and above are PPP.
int outprcopts(char *buf, const procopts_t *popt)
{
    static const char *const modes[] = { "single",      "dgps",  "kinematic",     "static",
                                         "moving-base", "fixed", "ppp-kinematic", "ppp-static",
                                         "ppp-fixed",   "" };
    static const char *const freqs[] = {
        "", "L1", "L1+L2", "L1+L2+L5", "L1+L2+L5+L6", "L1+L2+L5+L6+L7", "L1+L2+L5+L6+L7+L8"
    };
    static const char *const soltypes[] = { "forward", "backward", "combined" };
    static const char *const onoff[] = { "off", "on" };
    static const char *const ionos[] = { "off",        "broadcast", "sbas", "iono-free",
                                         "estimation", "ionex tec", "qzs",  "lex",
                                         "vtec_sf",    "vtec_ef",   "gtec" };
    static const char *const tropos[] = { "off", "saastamoinen", "sbas", "est ztd",
                                          "est ztd+grad" };
    static const char *const ephs[] = { "broadcast",         "precise",           "broadcast+sbas",
                                        "broadcast+ssr apc", "broadcast+ssr com", "qzss lex" };
    static const char *const ambs[] = { "off", "continuous", "instantaneous", "fix and hold" };
    static const char *const globs[] = { "off", "on", "auto calib", "external calib" };
    static const struct {
        int sys;
        const char *name;
    } systems[] = { { SYS_GPS, "gps" },  { SYS_GLO, "glonass" }, { SYS_GAL, "galileo" },
                    { SYS_QZS, "qzss" }, { SYS_BDS, "beidou" },  { SYS_IRN, "irnss" },
                    { SYS_SBS, "sbas" } };

    char *p = buf;
    int mode = popt->posmode;
    p += sprintf(p, "%s pos mode  : %s\n", COMMENT, name_of(modes, mode));
    // The frequency line appears only for modes 1 to 5. For example, nfreq 2 prints "L1+L2".
    if (mode >= 1 && mode <= 5)
        p += sprintf(p, "%s freqs     : %s\n", COMMENT, name_of(freqs, popt->nfreq));
    if (mode > 0) p += sprintf(p, "%s solution  : %s\n", COMMENT, name_of(soltypes, popt->soldir));
    p += sprintf(p, "%s elev mask : %.1f deg\n", COMMENT, popt->elevmask * VZ_R2D);
    if (mode > 0) {
        p += sprintf(p, "%s dynamics  : %s\n", COMMENT, popt->dynamics ? "on" : "off");
        p += sprintf(p, "%s tidecorr  : %s\n", COMMENT, name_of(onoff, popt->tidecorr ? 1 : 0));
    }
    // The ionosphere line is left out for the PPP modes.
    if (mode <= 5) p += sprintf(p, "%s ionos opt : %s\n", COMMENT, name_of(ionos, popt->ionomodel));
    p += sprintf(p, "%s tropo opt : %s\n", COMMENT, name_of(tropos, popt->tropmodel));
    p += sprintf(p, "%s ephemeris : %s\n", COMMENT, name_of(ephs, popt->ephsrc));
    // The systems line appears only when navisys is not exactly GPS. It names every system whose
    // bit is set, so GPS|GLO prints " gps glonass".
    if (popt->navisys != SYS_GPS) {
        p += sprintf(p, "%s navi sys  :", COMMENT);
        for (const auto &s : systems) {
            if (popt->navisys & s.sys) p += sprintf(p, " %s", s.name);
        }
        p += sprintf(p, "\n");
    }
    // Ambiguity lines appear only for carrier-phase relative modes 2 to 5. The GLONASS line
    // appears only when GLONASS is enabled, and the threshold line only when the threshold is
    // positive.
    if (mode >= 2 && mode <= 5) {
        p += sprintf(p, "%s amb res   : %s\n", COMMENT, name_of(ambs, popt->ambres));
        if (popt->navisys & SYS_GLO) {
            p += sprintf(p, "%s amb glo   : %s\n", COMMENT, name_of(globs, popt->ambglo));
        }
        if (popt->arthres[0] > 0.0) {
            p += sprintf(p, "%s val thres : %.1f\n", COMMENT, popt->arthres[0]);
        }
    }
    // The baseline line appears only for moving-base (mode 4) with a positive first baseline
    // value.
    if (mode == 4 && popt->baseline[0] > 0.0) {
        p += sprintf(p, "%s baseline  : %.4f %.4f m\n", COMMENT, popt->baseline[0],
                     popt->baseline[1]);
    }
    for (int k = 0; k < 2; k++) {
        // Single mode prints no antenna line, and the PPP modes print only antenna1. Modes 1 to 5
        // print both antennas.
        if (mode == 0 || (k == 1 && mode >= 6)) continue;
        p += sprintf(p, "%s antenna%d  : %-21s (%7.4f %7.4f %7.4f)\n", COMMENT, k + 1,
                     popt->anttypes[k], popt->antdelta[k][0], popt->antdelta[k][1],
                     popt->antdelta[k][2]);
    }
    return (int)(p - buf);
}

int outprcopt(FILE *fp, const procopts_t *popt)
{
    char buf[SOL_TEXT_MAX];
    return write_text(fp, buf, outprcopts(buf, popt));
}
