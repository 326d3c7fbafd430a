/*
 * Signal geometry and propagation models: carrier wavelengths, line-of-sight
 * azimuth and elevation, geometric range with the Sagnac term, dilution of
 * precision, the GPS broadcast (Klobuchar, IS-GPS-200 20.3.3.5.2.5)
 * ionosphere model with the single-layer mapping and pierce point, the
 * Saastamoinen troposphere with a standard atmosphere and the Niell (1996)
 * mapping functions.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>

/* Carrier frequencies (Hz). */
static const double FREQ_L1 = 1.57542e9;
static const double FREQ_L2 = 1.22760e9;
static const double FREQ_L5 = 1.17645e9;
static const double FREQ_E6 = 1.27875e9;
static const double FREQ_E5b = 1.20714e9;
static const double FREQ_E5ab = 1.191795e9;
static const double FREQ_S = 2.492028e9;
static const double FREQ_G1 = 1.60200e9;
// Channel step added k times to FREQ_G1 in satwavelen, k being the frequency channel stored in the
// satellite's GLONASS ephemeris; FREQ_G2D plays the same role for FREQ_G2.
static const double FREQ_G1D = 0.56250e6;
static const double FREQ_G2 = 1.24600e9;
static const double FREQ_G2D = 0.43750e6;
static const double FREQ_G3 = 1.202025e9;
static const double FREQ_B1I = 1.561098e9;
static const double FREQ_B3 = 1.26852e9;

/* Observation code numbers of the BeiDou-3 signals. */
static const int CODE_B1I = 40, CODE_B2I = 27, CODE_B3I = 42, CODE_B1C = 47, CODE_B2A = 24;

// A zero or negative frequency gives 0, which keeps satwavelen's rule that 0 means an unknown
// wavelength.
static double wavelen_of(double freq)
{
    return freq > 0.0 ? VZ_CLIGHT / freq : 0.0;
}

// The wavelength is picked by system first, then by frequency slot or observation code. For
// GLONASS, slots 0 and 1 depend on the channel k, so they need nav. For example, k = 1 on slot 0
// gives 1.60200e9 + 0.5625e6 = 1.6025625e9 Hz before division into VZ_CLIGHT.
double satwavelen(int sat, int frq, int code, const navdata_t *nav)
{
    int prn = 0;
    int sys = satindexsys(sat, &prn);

    if (sys == SYS_GLO) {
        if (!nav || frq < 0 || frq > 2) return 0.0;
        if (frq == 2) return wavelen_of(FREQ_G3);
        if (!nav->geph) return 0.0;
        // Only the first ephemeris entry for sat supplies k. With no entry the result is 0, even
        // for a valid slot.
        for (int i = 0; i < nav->ng; i++) {
            if (nav->geph[i].sat != sat) continue;
            int k = nav->geph[i].frq;
            return frq == 0 ? wavelen_of(FREQ_G1 + FREQ_G1D * k)
                            : wavelen_of(FREQ_G2 + FREQ_G2D * k);
        }
        return 0.0;
    }
    if (sys == SYS_GAL) {
        switch (frq) {
        case 0: return wavelen_of(FREQ_L1);
        case 1:
        // Galileo slots 1 and 4 both map to E5b.
        case 4: return wavelen_of(FREQ_E5b);
        case 2: return wavelen_of(FREQ_L5);
        case 3: return wavelen_of(FREQ_E6);
        default: return 0.0;
        }
    }
    if (sys == SYS_BDS) {
        // BeiDou PRN up to 16 is resolved by slot alone. Higher PRNs are resolved by code; a
        // negative code is first looked up from the slot with slotobscode. Codes outside the five
        // listed give 0.
        if (prn <= 16) {
            switch (frq) {
            case 0: return wavelen_of(FREQ_B1I);
            case 1: return wavelen_of(FREQ_E5b);
            case 2: return wavelen_of(FREQ_B3);
            default: return 0.0;
            }
        }
        if (code < 0) code = slotobscode(sat, frq);
        if (code == CODE_B1I) return wavelen_of(FREQ_B1I);
        if (code == CODE_B2I) return wavelen_of(FREQ_E5b);
        if (code == CODE_B3I) return wavelen_of(FREQ_B3);
        if (code == CODE_B1C) return wavelen_of(FREQ_L1);
        if (code == CODE_B2A) return wavelen_of(FREQ_L5);
        return 0.0;
    }
    // IRNSS gets the L5 wavelength for every slot, including out-of-range ones.
    if (sys == SYS_IRN) return wavelen_of(FREQ_L5);

    // All remaining systems share this slot table; slots above 6 or below 0 give 0.
    switch (frq) {
    case 0: return wavelen_of(FREQ_L1);
    case 1: return wavelen_of(FREQ_L2);
    case 2: return wavelen_of(FREQ_L5);
    case 3: return wavelen_of(FREQ_E6);
    case 4: return wavelen_of(FREQ_E5b);
    case 5: return wavelen_of(FREQ_E5ab);
    case 6: return wavelen_of(FREQ_S);
    default: return 0.0;
    }
}

// pos[2] is a height. At or below -VZ_RE_WGS84 the function skips the geometry and reports azimuth
// 0 and elevation pi/2. The azimuth comes from atan2(east, north) and is wrapped into [0, 2pi).
// The elevation is asin of the up component, so e must be a unit vector.
double sightazel(const double *pos, const double *e, double *azel)
{
    double az = 0.0, el = VZ_PI / 2.0, enu[3];

    if (pos[2] > -VZ_RE_WGS84) {
        enufromxyz(pos, e, enu);
        // When the line of sight is almost vertical (horizontal part squared below 1e-12), the
        // azimuth is set to 0 instead of taking atan2 of two near-zero values.
        az = enu[0] * enu[0] + enu[1] * enu[1] < 1e-12 ? 0.0 : atan2(enu[0], enu[1]);
        if (az < 0.0) az += 2.0 * VZ_PI;
        el = asin(enu[2]);
    }
    if (azel) {
        azel[0] = az;
        azel[1] = el;
    }
    return el;
}

// A satellite position closer to the centre than VZ_RE_WGS84 returns -1 with e untouched.
// Otherwise e is the unit vector from rr to rs. The result is the straight distance plus the
// earth-rotation term OMGE*(xs*yr - ys*xr)/c.
double sagnacrange(const double *rs, const double *rr, double *e)
{
    double norm = sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
    if (norm < VZ_RE_WGS84) return -1.0;

    double d[3], r;
    for (int i = 0; i < 3; i++) d[i] = rs[i] - rr[i];
    r = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; i++) e[i] = d[i] / r;
    return r + VZ_OMGE * (rs[0] * rr[1] - rs[1] * rr[0]) / VZ_CLIGHT;
}

static double dop_value(double sum)
{
    return sum > 0.0 ? sqrt(sum) : 0.0;
}

// H is built as a 4 x k column-major matrix, one column per usable pair: [cos el sin az, cos el
// cos az, sin el, 1]. mtxmul "NT" forms the 4 x 4 matrix H H', which is inverted in place. Its
// diagonal sits at indices 0, 5, 10 and 15.
void dopcompute(int n, const double *azel, double elmin, double *dop)
{
    double H[4 * MAXSAT], Q[16];
    int k = 0;

    for (int i = 0; i < 4; i++) dop[i] = 0.0;
    // H holds at most MAXSAT columns, so any pairs beyond that are ignored.
    if (n > MAXSAT) n = MAXSAT;
    for (int i = 0; i < n; i++) {
        double az = azel[2 * i], el = azel[2 * i + 1];
        // Pairs at or below the horizon are skipped even when elmin is negative.
        if (el <= 0.0 || el < elmin) continue;
        double cosel = cos(el), sinel = sin(el);
        H[4 * k] = cosel * sin(az);
        H[4 * k + 1] = cosel * cos(az);
        H[4 * k + 2] = sinel;
        H[4 * k + 3] = 1.0;
        k++;
    }
    // With fewer than four usable pairs, or a singular H H', all four DOP values stay 0.
    if (k < 4) return;

    mtxmul("NT", 4, 4, k, 1.0, H, H, 0.0, Q);
    if (mtxinverse(Q, 4)) return;

    /* a not-a-number sum fails the "> 0" test and gives 0 */
    dop[0] = dop_value(Q[0] + Q[5] + Q[10] + Q[15]);
    dop[1] = dop_value(Q[0] + Q[5] + Q[10]);
    dop[2] = dop_value(Q[0] + Q[5]);
    dop[3] = dop_value(Q[10]);
}

double klobucharion(epochtime_t t, const double *ion, const double *pos, const double *azel)
{
    static const double ion_default[] = { 0.1118e-07, -0.7451e-08, -0.5961e-07, 0.1192e-06,
                                          0.1167e+06, -0.2294e+06, -0.1311e+06, 0.1049e+07 };
    double tt, f, psi, phi, lam, amp, per, x;

    // A receiver below -1 km height, or a satellite at or under the horizon, gets 0.
    if (pos[2] < -1e3 || azel[1] <= 0.0) return 0.0;

    double norm = 0.0;
    for (int i = 0; i < 8; i++) norm += ion[i] * ion[i];
    // When the eight coefficients are all zero or give a NaN norm, the built-in set is used; the
    // negated test also catches NaN.
    if (!(sqrt(norm) > 0.0)) ion = ion_default;

    /* earth-centred angle, pierce-point latitude and longitude (semicircles) */
    psi = 0.0137 / (azel[1] / VZ_PI + 0.11) - 0.022;
    phi = pos[0] / VZ_PI + psi * cos(azel[0]);
    // The pierce latitude is clamped to +-0.416 semicircles. This keeps cos(phi*pi) in the
    // longitude step well away from 0.
    if (phi > 0.416)
        phi = 0.416;
    else if (phi < -0.416)
        phi = -0.416;
    lam = pos[1] / VZ_PI + psi * sin(azel[0]) / cos(phi * VZ_PI);

    /* geomagnetic latitude */
    phi += 0.064 * cos((lam - 1.617) * VZ_PI);

    /* local time (s) */
    tt = 43200.0 * lam + etimetogpsweek(t, NULL);
    // The local time is wrapped into [0, 86400) s, so a negative sum still lands inside the day.
    tt -= floor(tt / 86400.0) * 86400.0;

    f = 1.0 + 16.0 * pow(0.53 - azel[1] / VZ_PI, 3.0);

    amp = ion[0] + phi * (ion[1] + phi * (ion[2] + phi * ion[3]));
    per = ion[4] + phi * (ion[5] + phi * (ion[6] + phi * ion[7]));
    if (amp < 0.0) amp = 0.0;
    // The amplitude is floored at 0 and the period at 72000 s. This keeps x finite and the cosine
    // term non-negative.
    if (per < 72000.0) per = 72000.0;
    x = 2.0 * VZ_PI * (tt - 50400.0) / per;

    // The cosine term applies only while |x| < pi/2; outside it only the 5e-9 s floor remains. At
    // tt = 50400, x = 0 and the delay is VZ_CLIGHT*f*(5e-9 + amp).
    return VZ_CLIGHT * f * (fabs(x) < 1.5707963267948966 ? 5e-9 + amp * cos(x) : 5e-9);
}

double ionslantfactor(const double *pos, const double *azel)
{
    // A receiver at or above the shell height gets factor 1. At zenith the sine term is 0, which
    // also gives 1.
    if (pos[2] >= VZ_HION) return 1.0;
    return 1.0 /
           cos(asin((VZ_RE_WGS84 + pos[2]) / (VZ_RE_WGS84 + VZ_HION) * sin(VZ_PI / 2.0 - azel[1])));
}

double ionpiercepoint(const double *pos, const double *azel, double re, double hion, double *posp)
{
    double cosaz, rp, ap, sinap, tanap;
    const double lat70 = 1.2217304763960306;

    // rp is the sine of the zenith angle at the pierce point, and ap is the earth-centred angle
    // between the receiver and the pierce point.
    rp = re / (re + hion) * cos(azel[1]);
    ap = VZ_PI / 2.0 - azel[1] - asin(rp);
    sinap = sin(ap);
    tanap = tan(ap);
    cosaz = cos(azel[0]);
    posp[0] = asin(sin(pos[0]) * cos(ap) + cos(pos[0]) * sinap * cosaz);

    // Beyond 70 degrees latitude, a path that crosses the pole puts the pierce longitude on the
    // far side, so pi is added and the asin term is subtracted.
    if ((pos[0] > lat70 && tanap * cosaz > tan(VZ_PI / 2.0 - pos[0])) ||
        (pos[0] < -lat70 && -tanap * cosaz > tan(VZ_PI / 2.0 + pos[0]))) {
        posp[1] = pos[1] + VZ_PI - asin(sinap * sin(azel[0]) / cos(posp[0]));
    } else {
        posp[1] = pos[1] + asin(sinap * sin(azel[0]) / cos(posp[0]));
    }
    return 1.0 / sqrt(1.0 - rp * rp);
}

double tropsaast(epochtime_t, const double *pos, const double *azel, double humi)
{
    const double temp0 = 15.0; /* sea-level temperature (degC) */
    double hgt, pres, temp, e, z, trph, trpw;

    // Heights outside -100..10000 m, or a satellite at or under the horizon, give 0. Negative
    // heights are then treated as sea level for the standard atmosphere.
    if (pos[2] < -100.0 || pos[2] > 1e4 || azel[1] <= 0.0) return 0.0;

    hgt = pos[2] < 0.0 ? 0.0 : pos[2];
    pres = 1013.25 * pow(1.0 - 2.2557e-5 * hgt, 5.2568);
    temp = temp0 - 6.5e-3 * hgt + 273.16;
    e = 6.108 * humi * exp((17.15 * temp - 4684.0) / (temp - 38.45));

    z = VZ_PI / 2.0 - azel[1];
    // At sea level on the equator at zenith, pres = 1013.25 hPa. The hydrostatic term is then
    // 0.0022768*1013.25/(1-0.00266), about 2.313 m.
    trph = 0.0022768 * pres / (1.0 - 0.00266 * cos(2.0 * pos[0]) - 0.00028 * hgt / 1e3) / cos(z);
    trpw = 0.002277 * (1255.0 / temp + 0.05) * e / cos(z);
    return trph + trpw;
}

// lat must be non-negative degrees, with coefficients given at 15, 30, 45, 60 and 75. Below 15 the
// first value is used, and from 75 up the last. Between them the value is linear: at 37.5, i = 2
// and the weights are 0.5 on coef[1] and 0.5 on coef[2].
static double nmfinterp(const double *coef, double lat)
{
    int i = (int)(lat / 15.0);
    if (i < 1) return coef[0];
    if (i > 4) return coef[4];
    return coef[i - 1] * (1.0 - lat / 15.0 + i) + coef[i] * (lat / 15.0 - i);
}

// The continued fraction is normalised so that it equals 1 at elevation pi/2.
static double nmfcontfrac(double el, double a, double b, double c)
{
    double sinel = sin(el);
    return (1.0 + a / (1.0 + b / (1.0 + c))) / (sinel + (a / (sinel + b / (sinel + c))));
}

double niellmapf(epochtime_t t, const double *pos, const double *azel, double *mapfw)
{
    /* Niell (1996) coefficients at latitudes 15, 30, 45, 60, 75 degrees */
    static const double coef[][5] = {
        { 1.2769934E-3, 1.2683230E-3, 1.2465397E-3, 1.2196049E-3, 1.2045996E-3 },
        { 2.9153695E-3, 2.9152299E-3, 2.9288445E-3, 2.9022565E-3, 2.9024912E-3 },
        { 62.610505E-3, 62.837393E-3, 63.721774E-3, 63.824265E-3, 64.258455E-3 },

        { 0.0000000E-0, 1.2709626E-5, 2.6523662E-5, 3.4000452E-5, 4.1202191E-5 },
        { 0.0000000E-0, 2.1414979E-5, 3.0160779E-5, 7.2562722E-5, 11.723375E-5 },
        { 0.0000000E-0, 9.0128400E-5, 4.3497037E-5, 84.795348E-5, 170.37206E-5 },

        { 5.8021897E-4, 5.6794847E-4, 5.8118019E-4, 5.9727542E-4, 6.1641693E-4 },
        { 1.4275268E-3, 1.5138625E-3, 1.4572752E-3, 1.5007428E-3, 1.7599082E-3 },
        { 4.3472961E-2, 4.6729510E-2, 4.3908931E-2, 4.4626982E-2, 5.4736038E-2 }
    };
    const double aht[] = { 2.53E-5, 5.49E-3, 1.14E-3 }; /* height correction */
    double y, cosy, ah[3], aw[3], dm, el = azel[1], lat = pos[0] * VZ_R2D, hgt = pos[2];

    // At or under the horizon both mapping values are 0.
    if (el <= 0.0) {
        if (mapfw) *mapfw = 0.0;
        return 0.0;
    }
    /* year from January 28, half a year later in the southern hemisphere */
    y = (etimedoy(t) - 28.0) / 365.25 + (lat < 0.0 ? 0.5 : 0.0);
    cosy = cos(2.0 * VZ_PI * y);
    lat = fabs(lat);

    for (int i = 0; i < 3; i++) {
        // Only the hydrostatic coefficients vary with the season: the average minus the amplitude
        // times cos of the year phase. The wet coefficients depend on latitude alone.
        ah[i] = nmfinterp(coef[i], lat) - nmfinterp(coef[i + 3], lat) * cosy;
        aw[i] = nmfinterp(coef[i + 6], lat);
    }
    // The height correction is scaled by the height in kilometres. It is the plain 1/sin(el) minus
    // the continued fraction with the fixed height coefficients.
    dm = (1.0 / sin(el) - nmfcontfrac(el, aht[0], aht[1], aht[2])) * hgt / 1e3;

    if (mapfw) *mapfw = nmfcontfrac(el, aw[0], aw[1], aw[2]);
    return nmfcontfrac(el, ah[0], ah[1], ah[2]) + dm;
}

double tropmapf(epochtime_t t, const double *pos, const double *azel, double *mapfw)
{
    // Outside -1000..20000 m, both the hydrostatic and wet values are 0 and the Niell model is not
    // evaluated.
    if (pos[2] < -1000.0 || pos[2] > 20000.0) {
        if (mapfw) *mapfw = 0.0;
        return 0.0;
    }
    return niellmapf(t, pos, azel, mapfw);
}
