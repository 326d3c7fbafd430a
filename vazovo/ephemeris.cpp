/*
 * Broadcast ephemerides: satellite positions, clocks and variances from
 * Keplerian records (IS-GPS-200 orbit and clock polynomial, used alike for
 * Galileo, QZSS, BeiDou and NavIC; BeiDou GEO by the BeiDou ICD), GLONASS
 * records (GLONASS ICD numerical integration of the state vector) and SBAS
 * records (RTCA DO-229 message type 9), from almanacs, and optionally with
 * SBAS, SSR or QZSS LEX corrections or from precise orbits. Also the choice
 * of the record for a time and the health tests.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const double kC2 = 89875517873681760.0;  /* speed of light squared (m^2/s^2) */
const double kMuGps = 3.986005e14;       /* IS-GPS-200 */
const double kMuGal = 3.986004418e14;    /* Galileo OS SIS ICD */
const double kMuBds = 3.986004418e14;    /* BeiDou ICD */
const double kMuGlo = 3.9860044e14;      /* GLONASS ICD, PZ-90 */
const double kOmgeGps = 7.2921151467e-5; /* earth rotation, GPS and Galileo */
const double kOmgeBds = 7.292115e-5;     /* earth rotation, BeiDou and GLONASS */
const double kOmgeGlo = 7.292115e-5;
const double kOmgeGlo2 = 5.3174941173225e-9; /* its square */
const double kTwoOmgeGlo = 0.0001458423;     /* twice */
const double kJ2MuRe2x15 =
    2.633267117769225e25;                /* 1.5 J2 mu Re^2 (J2 1.0826257e-3, Re 6378136 m) */
const double kCos5 = 0.9961946980917455; /* BeiDou GEO: cos 5 deg */
const double kSin5 = 0.0871557427476582; /* sin 5 deg */
const double kKeplerTol = 1e-13;         /* eccentric anomaly tolerance (rad) */
const int kKeplerMaxIter = 30;
const double kGloStep = 60.0; /* GLONASS integration step (s) */
const double kGloStepTol = 1e-9;
const double kGloVar = 25.0;         /* GLONASS orbit variance (5 m)^2 */
const double kMaxAgeKepler = 7201.0; /* selection limits (s), inclusive */
const double kMaxAgeGlonass = 1800.0;
const double kMaxAgeSbas = 360.0;
// When the record count equals twice the satellite count, the table is taken to be indexed by
// satellite number, and selection looks only at one slot.
const int kServerKepler = 2 * MAXSAT; /* receiver server layout: two per satellite */
const int kServerGlonass = 2 * NAV_MAXGLOSLOT;
const double kVelStep = 1e-3;           /* velocity by differences over 1 ms */
const double kMaxSsrAge = 90.0;         /* s */
const double kMaxHrClockAge = 10.0;     /* s */
const double kMaxSsrOrbit = 10.0;       /* m */
const double kMaxSsrClock = 299.792458; /* m (1 us) */
const double kVarNoClock = 900.0;       /* (30 m)^2 */
const int kMaxSatposs = 128;
// Also returned for out-of-range URA or SISA indices; it equals the largest URA value, 6144 m,
// squared.
const double kMaxVar = 37748736.0; /* 6144 m squared */

// Indexed by the URA index 0 to 14; uravar squares the entry to get a variance in square metres.
const double kUraValues[] = { 2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                              96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0 };

// These systems share the Keplerian record type, picked by pickkepleph and evaluated by eph2pos.
int iskeplersys(int sys)
{
    return sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS || sys == SYS_IRN;
}

// An all-zero time means that no correction of that kind has been received.
int timeset(epochtime_t t)
{
    return t.time != 0 || t.sec != 0.0;
}

// var may be null, as alm2pos passes, since almanac positions carry no variance.
void zero(double *rs, int nrs, double *dts, int ndts, double *var)
{
    for (int i = 0; i < nrs; i++) rs[i] = 0.0;
    for (int i = 0; i < ndts; i++) dts[i] = 0.0;
    if (var) *var = 0.0;
}

/* Eccentric anomaly from the mean anomaly by Newton's method; 0 when it does
 * not converge within the round limit. */
int eccanomaly(double M, double e, double *E, int sat, const char *who)
{
    double Ek = 0.0, En = M;
    int n = 0;
    // Newton's method starts at E = M. Example: for e = 0 the first round yields En = M again and
    // the second test stops the loop with E = M.
    while (fabs(En - Ek) > kKeplerTol && n < kKeplerMaxIter) {
        Ek = En;
        En -= (En - e * sin(En) - M) / (1.0 - e * cos(En));
        n++;
    }
    /* a record that is no orbit (e >= 1) can also end the loop on a NaN */
    if (n >= kKeplerMaxIter || !std::isfinite(En)) {
        dbgprint(2, "%s: kepler iteration overflow sat=%2d", who, sat);
        return 0;
    }
    dbgprint(4, "kepler: sat=%2d e=%8.5f n=%2d del=%10.3e", sat, e, n, En - Ek);
    *E = En;
    return 1;
}

/* A record that is no orbit (eccentricity of 1 or more, absurd values) must
 * not leave NaN or infinite positions behind: they become zeros. */
int finiteorzero(double *rs, double *dts, double *var, int sat, const char *who)
{
    // Only the position and clock are checked; the variance is overwritten by zero along with
    // them.
    if (std::isfinite(rs[0]) && std::isfinite(rs[1]) && std::isfinite(rs[2]) &&
        std::isfinite(*dts)) {
        return 1;
    }
    dbgprint(2, "%s: invalid orbit sat=%2d", who, sat);
    zero(rs, 3, dts, 1, var);
    return 0;
}

const char *timetext(epochtime_t t)
{
    return etimetext(t, 0);
}

} /* namespace */

/* ---- variances ------------------------------------------------------------ */

double uravar(int sva)
{
    // Example: index 2 gives 4.85 squared, about 23.52 square metres.
    if (sva < 0 || sva > 14) return kMaxVar;
    return kUraValues[sva] * kUraValues[sva];
}

double sisavar(int sisa)
{
    double s;
    if (sisa < 0) return kMaxVar;
    // Piecewise linear steps: index 60 falls in the second band, 0.5 + 0.02 * 10 = 0.7 m, a
    // variance of 0.49; indices above 125 give the maximum.
    if (sisa < 50)
        s = 0.01 * sisa;
    else if (sisa < 75)
        s = 0.5 + 0.02 * (sisa - 50);
    else if (sisa < 100)
        s = 1.0 + 0.04 * (sisa - 75);
    else if (sisa <= 125)
        s = 2.0 + 0.16 * (sisa - 100);
    else
        return kMaxVar;
    return s * s;
}

double ssruravar(int ura)
{
    if (ura <= 0) return 0.0225;      /* 0.15 m squared */
    if (ura > 62) return 29.88262225; /* 5.4665 m squared */
    // The three bits above the low three give a class, the low three a value. Example: index 10 is
    // class 1, value 2, giving (3 * 1.5 - 1) mm = 3.5 mm, a variance of 1.225e-5 square metres.
    double std = (pow(3.0, (ura >> 3) & 7) * (1.0 + (ura & 7) / 4.0) - 1.0) * 1e-3;
    return std * std;
}

/* ---- health --------------------------------------------------------------- */

/* GPS and QZSS look at the three summary bits 0xE0 only, BeiDou at SatH1 and
 * the B1I bit, every other system at the whole word. 1 when unhealthy. */
int svunhealthy(int sys, uint16 health)
{
    // Example: a GPS health word of 0x1F has none of the summary bits set, so the satellite counts
    // as healthy.
    if (sys == SYS_GPS || sys == SYS_QZS) return (health & 0xE0) ? 1 : 0;
    if (sys == SYS_BDS) return (health & 0x102) ? 1 : 0;
    return health != 0 ? 1 : 0;
}

/* ---- clocks ----------------------------------------------------------------- */

double eph2dts(epochtime_t time, const keplereph_t *eph)
{
    if (eph->svh != 0) return 0.0;
    double t = etimediff(time, eph->toc), ts = t;
    // The polynomial's argument is the time since toc less the clock offset itself; each of the
    // two rounds evaluates the offset at the previous estimate and subtracts it from the raw
    // interval.
    for (int i = 0; i < 2; i++) t = ts - (eph->f0 + eph->f1 * t + eph->f2 * t * t);
    return eph->f0 + eph->f1 * t + eph->f2 * t * t;
}

double gloeph2dts(epochtime_t time, const gloeph_t *geph)
{
    if (geph->svh != 0) return 0.0;
    double t = etimediff(time, geph->toe), ts = t;
    // GLONASS clocks use the opposite sign: the offset is minus tau_n plus gamma_n times the
    // interval.
    for (int i = 0; i < 2; i++) t = ts - (-geph->taun + geph->gamn * t);
    return -geph->taun + geph->gamn * t;
}

double sbaseph2dts(epochtime_t time, const sbaseph_t *seph)
{
    if (seph->svh != 0) return 0.0;
    double t = etimediff(time, seph->t0), ts = t;
    for (int i = 0; i < 2; i++) t = ts - (seph->af0 + seph->af1 * t);
    return seph->af0 + seph->af1 * t;
}

/* ---- positions ---------------------------------------------------------------- */

void eph2pos(epochtime_t time, const keplereph_t *eph, double *rs, double *dts, double *var)
{
    zero(rs, 3, dts, 1, var);
    // An unusable or unhealthy record leaves every output zero, including the variance.
    if (std::isnan(eph->A) || eph->A <= 0.0 || eph->svh != 0) return;

    int prn = 0;
    int sys = satindexsys(eph->sat, &prn);
    // QZSS and NavIC use the GPS constants here; only Galileo and BeiDou change them.
    double mu = kMuGps, omge = kOmgeGps;
    if (sys == SYS_GAL)
        mu = kMuGal;
    else if (sys == SYS_BDS) {
        mu = kMuBds;
        omge = kOmgeBds;
    }

    double tk = etimediff(time, eph->toe);
    // The mean motion from mu and the semi-major axis is increased by the broadcast correction
    // deln before being scaled by the time since toe.
    double M = eph->M0 + (sqrt(mu / (eph->A * eph->A * eph->A)) + eph->deln) * tk;
    double E;
    if (!eccanomaly(M, eph->e, &E, eph->sat, "eph2pos")) return;

    double sinE = sin(E), cosE = cos(E);
    // The true anomaly comes from the eccentric anomaly by atan2, so its quadrant stays right for
    // any E; adding omg gives the argument of latitude.
    double u = atan2(sqrt(1.0 - eph->e * eph->e) * sinE, cosE - eph->e) + eph->omg;
    double r = eph->A * (1.0 - eph->e * cosE);
    double i = eph->i0 + eph->idot * tk;
    // The second-harmonic corrections use the uncorrected argument of latitude and are then added
    // to u, r and i together.
    double sin2u = sin(2.0 * u), cos2u = cos(2.0 * u);
    u += eph->cus * sin2u + eph->cuc * cos2u;
    r += eph->crs * sin2u + eph->crc * cos2u;
    i += eph->cis * sin2u + eph->cic * cos2u;
    double x = r * cos(u), y = r * sin(u), cosi = cos(i);

    if (sys == SYS_BDS && (prn <= 5 || prn >= 59)) {
        /* GEO: orbit in the inertial-like frame, then R_X(-5 deg) and
         * R_Z(omge tk) as the BeiDou ICD gives them */
        double O = eph->OMG0 + eph->OMGd * tk - omge * eph->toes;
        double sinO = sin(O), cosO = cos(O);
        double xg = x * cosO - y * cosi * sinO;
        double yg = x * sinO + y * cosi * cosO;
        double zg = y * sin(i);
        double yr = yg * kCos5 - zg * kSin5;
        double zr = yg * kSin5 + zg * kCos5;
        double sino = sin(omge * tk), coso = cos(omge * tk);
        rs[0] = xg * coso + yr * sino;
        rs[1] = -xg * sino + yr * coso;
        rs[2] = zr;
    } else {
        // Subtracting omge times tk from the node rate turns the orbital-plane coordinates
        // straight into earth-fixed ones, so no extra rotation follows.
        double O = eph->OMG0 + (eph->OMGd - omge) * tk - omge * eph->toes;
        double sinO = sin(O), cosO = cos(O);
        rs[0] = x * cosO - y * cosi * sinO;
        rs[1] = x * sinO + y * cosi * cosO;
        rs[2] = y * sin(i);
    }
    // The clock polynomial is referred to toc, not toe, so tk is computed again.
    tk = etimediff(time, eph->toc);
    *dts = eph->f0 + eph->f1 * tk + eph->f2 * tk * tk;
    *dts -= 2.0 * sqrt(mu * eph->A) * eph->e * sinE / kC2; /* relativity */
    *var = sys == SYS_GAL ? sisavar(eph->sva) : uravar(eph->sva);
    // The variance comes from the record's accuracy index, read as a SISA index for Galileo and as
    // a URA index otherwise.
    finiteorzero(rs, dts, var, eph->sat, "eph2pos");
}

// Derivatives of the six-element state (position, velocity) in the earth-fixed frame: central
// gravity with the J2 term, centrifugal and Coriolis terms from earth rotation, and the record's
// extra accelerations. At the origin all rates are zero, which avoids dividing by zero.
void gloorbitrate(const double *x, double *xdot, const double *acc)
{
    double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    if (r2 <= 0.0) {
        for (int i = 0; i < 6; i++) xdot[i] = 0.0;
        return;
    }
    double r3 = r2 * sqrt(r2);
    // a equals 1.5 J2 mu Re^2 divided by r^5; b is five times z^2 over r^2.
    double a = kJ2MuRe2x15 / r2 / r3;
    double b = 5.0 * x[2] * x[2] / r2;
    double c = -kMuGlo / r3 - a * (1.0 - b);
    xdot[0] = x[3];
    xdot[1] = x[4];
    xdot[2] = x[5];
    xdot[3] = (c + kOmgeGlo2) * x[0] + kTwoOmgeGlo * x[4] + acc[0];
    xdot[4] = (c + kOmgeGlo2) * x[1] - kTwoOmgeGlo * x[3] + acc[1];
    xdot[5] = (c - 2.0 * a) * x[2] + acc[2];
}

// One classical fourth-order Runge-Kutta step of length t; x is updated in place.
void gloorbitstep(double t, double *x, const double *acc)
{
    double k1[6], k2[6], k3[6], k4[6], w[6];
    gloorbitrate(x, k1, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k1[i] * t / 2.0;
    gloorbitrate(w, k2, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k2[i] * t / 2.0;
    gloorbitrate(w, k3, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k3[i] * t;
    gloorbitrate(w, k4, acc);
    for (int i = 0; i < 6; i++) x[i] += (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]) * t / 6.0;
}

void gloeph2pos(epochtime_t time, const gloeph_t *geph, double *rs, double *dts, double *var)
{
    zero(rs, 3, dts, 1, var);
    // A NaN dtaun marks an unusable record, and all outputs stay zero.
    if (std::isnan(geph->dtaun) || geph->svh != 0) return;

    double t = etimediff(time, geph->toe);
    *dts = -geph->taun + geph->gamn * t;

    double x[6];
    for (int i = 0; i < 3; i++) {
        x[i] = geph->pos[i];
        x[i + 3] = geph->vel[i];
    }
    // The state is integrated from toe in 60 s steps signed like the interval, with the last step
    // cut to the remainder: t = -150 s gives steps of -60, -60 and -30 s.
    double tt = t < 0.0 ? -kGloStep : kGloStep;
    while (fabs(t) > kGloStepTol) {
        if (fabs(t) < kGloStep) tt = t;
        gloorbitstep(tt, x, geph->acc);
        t -= tt;
    }
    for (int i = 0; i < 3; i++) rs[i] = x[i];
    *var = kGloVar;
}

void sbaseph2pos(epochtime_t time, const sbaseph_t *seph, double *rs, double *dts, double *var)
{
    zero(rs, 3, dts, 1, var);
    if (std::isnan(seph->af0) || seph->svh != 0) return;

    double t = etimediff(time, seph->t0);
    for (int i = 0; i < 3; i++) {
        // The record's position is extrapolated as a quadratic in the time since t0.
        rs[i] = seph->pos[i] + seph->vel[i] * t + seph->acc[i] * t * t / 2.0;
    }
    *dts = seph->af0 + seph->af1 * t;
    *var = uravar(seph->sva);
}

void alm2pos(epochtime_t time, const almanac_t *alm, double *rs, double *dts)
{
    zero(rs, 3, dts, 1, NULL);
    int sys = satindexsys(alm->sat, NULL);
    // A week of zero or less marks an empty almanac entry.
    if (std::isnan(alm->A) || alm->A <= 0.0 || alm->week <= 0 ||
        svunhealthy(sys, (uint16)alm->svh)) {
        return;
    }
    double mu = kMuGps, omge = kOmgeGps;
    if (sys == SYS_GAL)
        mu = kMuGal;
    else if (sys == SYS_BDS) {
        mu = kMuBds;
        omge = kOmgeBds;
    } else if (sys == SYS_GLO) {
        mu = kMuGlo;
        omge = kOmgeGlo;
    }

    double tk = etimediff(time, alm->toa);
    // Almanacs carry no mean-motion correction, inclination rate or harmonic terms, so the orbit
    // is a plain Kepler ellipse.
    double M = alm->M0 + sqrt(mu / (alm->A * alm->A * alm->A)) * tk;
    double E;
    if (!eccanomaly(M, alm->e, &E, alm->sat, "alm2pos")) return;

    double sinE = sin(E), cosE = cos(E);
    double u = atan2(sqrt(1.0 - alm->e * alm->e) * sinE, cosE - alm->e) + alm->omg;
    double r = alm->A * (1.0 - alm->e * cosE);
    double i = alm->i0;
    double O = alm->OMG0 + (alm->OMGd - omge) * tk - omge * alm->toas;
    double x = r * cos(u), y = r * sin(u);
    double sinO = sin(O), cosO = cos(O), cosi = cos(i);
    rs[0] = x * cosO - y * cosi * sinO;
    rs[1] = x * sinO + y * cosi * cosO;
    rs[2] = y * sin(i);
    *dts = alm->f0 + alm->f1 * tk;
    finiteorzero(rs, dts, NULL, alm->sat, "alm2pos");
}

/* ---- selection ------------------------------------------------------------------ */

const keplereph_t *pickkepleph(epochtime_t time, int sat, int iode, const navdata_t *nav)
{
    const keplereph_t *best = NULL;
    double bestage = 0.0;
    int first = 0, last = nav->n;
    if (sat < 1 || sat > MAXSAT || !nav->eph)
        last = 0;
    else if (nav->n == kServerKepler) {
        first = sat - 1;
        last = sat;
    }
    for (int i = first; i < last; i++) {
        const keplereph_t *eph = nav->eph + i;
        // An iode of -1 or less accepts any issue; otherwise only records with that issue match.
        if (eph->sat != sat || (iode >= 0 && eph->iode != iode)) continue;
        double age = fabs(etimediff(time, eph->toe));
        if (age > kMaxAgeKepler) continue;
        // With an iode given, the first record in range is taken rather than the closest one.
        if (iode >= 0) return eph;
        // Using <= lets a later record of equal age replace an earlier one.
        if (!best || age <= bestage) {
            best = eph;
            bestage = age;
        }
    }
    if (!best)
        dbgprint(4, "no broadcast ephemeris: %s sat=%2d iode=%3d", timetext(time), sat, iode);
    return best;
}

const gloeph_t *pickgloeph(epochtime_t time, int sat, int iode, const navdata_t *nav)
{
    const gloeph_t *best = NULL;
    double bestage = 0.0;
    int first = 0, last = nav->ng;
    if (sat < 1 || sat > MAXSAT || !nav->geph)
        last = 0;
    else if (nav->ng == kServerGlonass) {
        int prn = 0;
        // In the GLONASS indexed layout the slot is the frequency-slot number, so satellites of
        // other systems or out-of-range numbers find nothing.
        if (satindexsys(sat, &prn) != SYS_GLO || prn < 1 || prn > NAV_MAXGLOSLOT) return NULL;
        first = prn - 1;
        last = prn;
    }
    for (int i = first; i < last; i++) {
        const gloeph_t *geph = nav->geph + i;
        if (geph->sat != sat || (iode >= 0 && geph->iode != iode)) continue;
        double age = fabs(etimediff(time, geph->toe));
        if (age > kMaxAgeGlonass) continue;
        if (iode >= 0) return geph;
        if (!best || age <= bestage) {
            best = geph;
            bestage = age;
        }
    }
    if (!best)
        dbgprint(3, "no glonass ephemeris  : %s sat=%2d iode=%2d", timetext(time), sat, iode);
    return best;
}

const sbaseph_t *picksbaseph(epochtime_t time, int sat, const navdata_t *nav)
{
    const sbaseph_t *best = NULL;
    double bestage = 0.0;
    int last = nav->seph ? nav->ns : 0;
    for (int i = 0; i < last; i++) {
        const sbaseph_t *seph = nav->seph + i;
        if (seph->sat != sat) continue;
        double age = fabs(etimediff(time, seph->t0));
        if (age > kMaxAgeSbas) continue;
        if (!best || age <= bestage) {
            best = seph;
            bestage = age;
        }
    }
    if (!best) dbgprint(3, "no sbas ephemeris     : %s sat=%2d", timetext(time), sat);
    return best;
}

/* ---- broadcast clock and position ----------------------------------------------- */

int bcastclk(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, double *dts)
{
    int sys = satindexsys(sat, NULL);
    // The record is chosen by teph, but the clock is evaluated at the transmission time.
    if (iskeplersys(sys)) {
        const keplereph_t *eph = pickkepleph(teph, sat, -1, nav);
        if (!eph) return 0;
        *dts = eph2dts(time, eph);
    } else if (sys == SYS_GLO) {
        const gloeph_t *geph = pickgloeph(teph, sat, -1, nav);
        if (!geph) return 0;
        *dts = gloeph2dts(time, geph);
    } else if (sys == SYS_SBS) {
        const sbaseph_t *seph = picksbaseph(teph, sat, nav);
        if (!seph) return 0;
        *dts = sbaseph2dts(time, seph);
    } else {
        return 0;
    }
    return 1;
}

int bcastpos(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, int iode,
             double *rs, double *dts, double *var, int *svh, uint32 *reftime)
{
    double rst[3], dtst, vart;
    // Velocity and clock drift come from a second evaluation 1 ms later and a forward difference,
    // so rs needs room for six values and dts for two.
    epochtime_t tt = etimeadd(time, kVelStep);
    epochtime_t toe;
    *svh = -1;

    int sys = satindexsys(sat, NULL);
    if (iskeplersys(sys)) {
        const keplereph_t *eph = pickkepleph(teph, sat, iode, nav);
        if (!eph) return 0;
        eph2pos(time, eph, rs, dts, var);
        eph2pos(tt, eph, rst, &dtst, &vart);
        *svh = eph->svh;
        toe = eph->toe;
    } else if (sys == SYS_GLO) {
        const gloeph_t *geph = pickgloeph(teph, sat, iode, nav);
        if (!geph) return 0;
        gloeph2pos(time, geph, rs, dts, var);
        gloeph2pos(tt, geph, rst, &dtst, &vart);
        *svh = geph->svh;
        toe = geph->toe;
    } else if (sys == SYS_SBS) {
        const sbaseph_t *seph = picksbaseph(teph, sat, nav);
        if (!seph) return 0;
        sbaseph2pos(time, seph, rs, dts, var);
        sbaseph2pos(tt, seph, rst, &dtst, &vart);
        *svh = seph->svh;
        toe = seph->t0;
    } else {
        return 0;
    }
    for (int i = 0; i < 3; i++) rs[i + 3] = (rst[i] - rs[i]) / kVelStep;
    dts[1] = (dtst - dts[0]) / kVelStep;
    // Only the low 32 bits of the reference time's seconds are reported.
    if (reftime) *reftime = (uint32)((uint64)toe.time & 0xFFFFFFFFu);
    return 1;
}

int bcastpos_sbas(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, double *rs,
                  double *dts, double *var, int *svh, uint32 *reftime)
{
    const sbassatentry_t *entry = NULL;
    int nsat = nav->sbssat.nsat;
    // The count is clamped so that a larger stored count cannot read past the satellite array.
    if (nsat > MAXSAT) nsat = MAXSAT;
    for (int i = 0; i < nsat; i++) {
        if (nav->sbssat.sat[i].sat == sat) {
            entry = nav->sbssat.sat + i;
            break;
        }
    }
    if (!entry) {
        dbgprint(2, "no sbas correction for orbit: %s sat=%2d", timetext(time), sat);
        // Without an SBAS entry the broadcast position is still written, but the satellite is
        // marked unusable and 0 is returned.
        bcastpos(time, teph, sat, nav, -1, rs, dts, var, svh, reftime);
        *svh = -1;
        return 0;
    }
    // The broadcast record must carry the same issue as the SBAS long-term correction, since the
    // corrections refer to it.
    if (!bcastpos(time, teph, sat, nav, entry->lcorr.iode, rs, dts, var, svh, reftime)) {
        return 0;
    }
    // A failed correction marks the satellite unusable, although the broadcast position is left in
    // rs.
    if (sbssatcorr(time, sat, nav, rs, dts, var)) return 1;
    *svh = -1;
    return 0;
}

int satpos_ssr(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, int com,
               double *rs, double *dts, double *var, int *svh)
{
    dbgprint(4, "satpos_ssr: time=%s sat=%2d", timetext(time), sat);
    if (sat < 1 || sat > MAXSAT) return 0;
    const ssrcorr_t *ssr = nav->ssr + sat - 1;

    // Slot 0 holds the orbit correction, 1 the clock and 2 the high-rate clock.
    if (!timeset(ssr->reftime[0])) {
        dbgprint(2, "no ssr orbit correction: %s sat=%2d", timetext(time), sat);
        return 0;
    }
    if (!timeset(ssr->reftime[1])) {
        dbgprint(2, "no ssr clock correction: %s sat=%2d", timetext(time), sat);
        return 0;
    }
    // Orbit and clock corrections refer to a single broadcast issue only when their issues of data
    // agree.
    if (ssr->iod[0] != ssr->iod[1]) {
        dbgprint(2, "inconsist ssr correction: %s sat=%2d iod=%d %d", timetext(time), sat,
                 ssr->iod[0], ssr->iod[1]);
        *svh = -1;
        return 0;
    }
    double t1 = etimediff(time, ssr->reftime[0]);
    double t2 = etimediff(time, ssr->reftime[1]);
    double t3 = etimediff(time, ssr->reftime[2]);
    if (fabs(t1) > kMaxSsrAge || fabs(t2) > kMaxSsrAge) {
        dbgprint(2, "age of ssr error: %s sat=%2d t=%.0f %.0f", timetext(time), sat, t1, t2);
        *svh = -1;
        return 0;
    }
    // With an update interval of at least 1 s, ages count from the middle of the interval: a 5 s
    // interval shifts them by 2.5 s.
    if (ssr->udi[0] >= 1.0) t1 -= ssr->udi[0] / 2.0;
    if (ssr->udi[1] >= 1.0) t2 -= ssr->udi[1] / 2.0;

    double deph[3];
    // The orbit correction grows linearly with its rate; the clock correction is a quadratic in
    // its age.
    for (int i = 0; i < 3; i++) deph[i] = ssr->orbitcorr[i] + ssr->orbitrate[i] * t1;
    double dclk = ssr->clockcorr[0] + ssr->clockcorr[1] * t2 + ssr->clockcorr[2] * t2 * t2;
    // The high-rate clock is added only when it shares the orbit's issue, has been received and is
    // younger than 10 s.
    if (ssr->iod[0] == ssr->iod[2] && timeset(ssr->reftime[2]) && fabs(t3) < kMaxHrClockAge) {
        dclk += ssr->hrclock;
    }
    // Corrections beyond 10 m in orbit or about 300 m in clock are rejected as not credible.
    if (veclen(deph, 3) > kMaxSsrOrbit || fabs(dclk) > kMaxSsrClock) {
        dbgprint(3, "invalid ssr correction: %s deph=%.1f dclk=%.1f", timetext(time),
                 veclen(deph, 3), dclk);
        *svh = -1;
        return 0;
    }
    if (!bcastpos(time, teph, sat, nav, ssr->iode, rs, dts, var, svh, NULL)) return 0;

    int sys = satindexsys(sat, NULL);
    // NavIC is not included, so its clock stays as bcastpos computed it.
    if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_BDS) {
        /* clock without the iteration of eph2dts, relativity from the state */
        const keplereph_t *eph = pickkepleph(teph, sat, ssr->iode, nav);
        if (eph) {
            double tk = etimediff(time, eph->toc);
            dts[0] = eph->f0 + eph->f1 * tk + eph->f2 * tk * tk;
            dts[1] = eph->f1 + 2.0 * eph->f2 * tk;
            // The relativity term is taken from the state as minus twice r dot v over c squared,
            // instead of from the eccentric anomaly.
            dts[0] -= 2.0 * vecdot(rs, rs + 3, 3) / kC2;
        }
    }
    double ea[3] = { 0.0, 0.0, 0.0 }, rc[3], ec[3], er[3];
    // The along-track axis is the velocity direction and the cross-track axis the orbit normal r
    // cross v; a zero normal cannot give a frame, so the satellite is rejected.
    vecunit3(rs + 3, ea);
    veccross3(rs, rs + 3, rc);
    if (!vecunit3(rc, ec)) {
        *svh = -1;
        return 0;
    }
    // The radial axis completes the frame; the correction components are ordered radial,
    // along-track, cross-track.
    veccross3(ea, ec, er);

    // When com is set, the satellite antenna offset is added before the correction is applied.
    if (com) {
        double dant[3] = { 0.0, 0.0, 0.0 };
        satantoff(time, rs, sat, nav, dant);
        for (int i = 0; i < 3; i++) rs[i] += dant[i];
    }
    for (int i = 0; i < 3; i++) rs[i] -= er[i] * deph[0] + ea[i] * deph[1] + ec[i] * deph[2];
    // The clock correction is in metres and is turned into seconds before being added.
    dts[0] += dclk / VZ_CLIGHT;
    *var = ssruravar(ssr->uraindex);

    dbgprint(5,
             "satpos_ssr: %s sat=%2d deph=%6.3f %6.3f %6.3f er=%6.3f %6.3f %6.3f "
             "dclk=%6.3f var=%6.3f",
             timetext(time), sat, deph[0], deph[1], deph[2], er[0], er[1], er[2], dclk, *var);
    return 1;
}

int satposopt(epochtime_t time, epochtime_t teph, int sat, int opt, const navdata_t *nav,
              double *rs, double *dts, double *var, int *svh, uint32 *reftime)
{
    *svh = 0;
    // Options: 0 broadcast, 1 precise orbits, 2 broadcast with SBAS, 3 and 4 SSR without and with
    // the antenna offset, 5 QZSS LEX; any other value fails.
    zero(rs, 6, dts, 2, var);
    int ret = 0;
    switch (opt) {
    case 0: ret = bcastpos(time, teph, sat, nav, -1, rs, dts, var, svh, reftime); break;
    case 1:
        ret = peph2pos(time, sat, nav, 1, rs, dts, var);
        if (!ret) *svh = -1;
        break;
    case 2: ret = bcastpos_sbas(time, teph, sat, nav, rs, dts, var, svh, reftime); break;
    case 3: ret = satpos_ssr(time, teph, sat, nav, 0, rs, dts, var, svh); break;
    case 4: ret = satpos_ssr(time, teph, sat, nav, 1, rs, dts, var, svh); break;
    case 5:
        ret = lexsatpos(time, sat, nav, rs, dts, var);
        if (!ret) *svh = -1;
        break;
    default: *svh = -1; break;
    }
    /* failures leave no half-computed position behind */
    if (!ret) zero(rs, 6, dts, 2, var);
    return ret;
}

void satposs(epochtime_t teph, const satobs_t *obs, int n, const navdata_t *nav, int opt,
             double *rs, double *dts, double *var, int *svh, uint32 *reftime)
{
    dbgprint(3, "satposs : teph=%s n=%d ephopt=%d", timetext(teph), n, opt);
    // Only the first 128 observations are processed; later output entries are not written.
    if (n > kMaxSatposs) n = kMaxSatposs;
    int okflag[kMaxSatposs] = { 0 };

    for (int i = 0; i < n; i++) {
        int sat = obs[i].sat;
        zero(rs + i * 6, 6, dts + i * 2, 2, var + i);
        svh[i] = 0;

        double pr = 0.0;
        // The first nonzero pseudorange among the frequency slots sets the signal travel time.
        for (int j = 0; j < NAV_NFREQ && pr == 0.0; j++) pr = obs[i].range[j];
        if (pr == 0.0) {
            dbgprint(2, "no pseudorange %s sat=%2d", timetext(obs[i].time), sat);
            continue;
        }
        // The transmission time is the receive time less range over c; a 21,000 km range moves it
        // back about 0.07 s, and the satellite clock offset is subtracted next.
        epochtime_t time = etimeadd(obs[i].time, -pr / VZ_CLIGHT);
        double dt;
        if (!bcastclk(time, teph, sat, nav, &dt)) {
            dbgprint(4, "no broadcast clock %s sat=%2d", timetext(time), sat);
            continue;
        }
        time = etimeadd(time, -dt);

        if (!satposopt(time, teph, sat, opt, nav, rs + i * 6, dts + i * 2, var + i, svh + i,
                       reftime ? reftime + i : NULL)) {
            dbgprint(4, "no ephemeris %s sat=%2d", timetext(time), sat);
            continue;
        }
        okflag[i] = 1;
        /* an unhealthy record gives clock 0: fall back to the broadcast clock */
        if (dts[i * 2] == 0.0 && bcastclk(time, teph, sat, nav, dts + i * 2)) {
            dts[i * 2 + 1] = 0.0;
            // The broadcast clock fallback has no drift and gets a variance of 900 square metres,
            // a 30 m sigma.
            var[i] = kVarNoClock;
        }
    }
    if (dbggetlevel() >= 2) {
        char line[64 * 4 + 1];
        // Up to 64 satellites are logged, four characters each, which fits the 257-byte line.
        int m = n < 64 ? n : 64, p = 0;
        line[0] = '\0';
        for (int i = 0; i < m; i++)
            p += snprintf(line + p, sizeof(line) - p, "%3s ", satidtext(obs[i].sat));
        dbgprint(2, "sat (%2d)= %s", n, line);
        p = 0;
        line[0] = '\0';
        for (int i = 0; i < m; i++) {
            p += snprintf(line + p, sizeof(line) - p, "%3d ", okflag[i]);
        }
        dbgprint(2, "eph (%2d)= %s", n, line);
    }
}
