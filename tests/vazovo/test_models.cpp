// Signal geometry and propagation models on known values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "vazovo/vazovo.h"

namespace
{

// Speed of light in m/s; it turns delays in seconds into metres and frequencies in Hz into
// wavelengths.
const double kC = 299792458.0;

// Each case pairs a unit line-of-sight vector with the azimuth and elevation expected at latitude
// 0, longitude 0. Azimuth runs from north toward east and is wrapped into [0, 2π), which is why
// the west (-y) direction expects 1.5π rather than -π/2.
TEST(Models, SightAzimuthElevation)
{
    const double pos[3] = { 0.0, 0.0,
                            0.0 }; /* equator, Greenwich: east = +y, north = +z, up = +x */
    struct Case {
        double e[3];
        double az, el;
    } cases[] = {
        { { 1, 0, 0 }, 0.0, VZ_PI / 2 },
        { { 0, 1, 0 }, VZ_PI / 2, 0.0 },
        { { 0, 0, 1 }, 0.0, 0.0 },
        { { 0, 0, -1 }, VZ_PI, 0.0 },
        { { 0, -1, 0 }, 1.5 * VZ_PI, 0.0 },
        { { std::sqrt(0.5), 0, std::sqrt(0.5) }, 0.0, VZ_PI / 4 },
    };
    for (const Case &c : cases) {
        double azel[2];
        double el = sightazel(pos, c.e, azel);
        EXPECT_NEAR(el, c.el, 1e-12);
        EXPECT_NEAR(azel[0], c.az, 1e-12);
        EXPECT_NEAR(azel[1], c.el, 1e-12);
        // A null azel pointer is accepted, and the elevation still comes back as the return value.
        EXPECT_NEAR(sightazel(pos, c.e, nullptr), c.el, 1e-12);
    }
    // A height of minus the equatorial radius yields elevation π/2 and azimuth 0. That happens
    // here although +z is not overhead at latitude 0.3, so this result does not come from the
    // direction e.
    const double deep[3] = { 0.3, 0.2, -6378137.0 };
    const double e[3] = { 0, 0, 1 };
    double azel[2];
    EXPECT_DOUBLE_EQ(sightazel(deep, e, azel), VZ_PI / 2);
    EXPECT_DOUBLE_EQ(azel[0], 0.0);
}

// The receiver sits on the x axis at the equatorial radius and the satellite on the y axis at
// 26,560 km. The range must be the straight-line distance plus the Earth-rotation term, and e must
// be the unit vector from receiver to satellite.
TEST(Models, GeometricRangeWithSagnac)
{
    const double rr[3] = { 6378137.0, 0.0, 0.0 };
    const double rs[3] = { 0.0, 26560000.0, 0.0 };
    double e[3];
    double r = sagnacrange(rs, rr, e);
    double geo = std::sqrt(6378137.0 * 6378137.0 + 26560000.0 * 26560000.0);
    // The term is ωe (xs·yr − ys·xr) / c. With xs = 0 and yr = 0 it becomes 7.2921151467e-5 ×
    // (−26560000 × 6378137) / 299792458 ≈ −41.21 m, taken off a geometric range of about 27.32
    // million m.
    double sagnac = 7.2921151467e-5 * (0.0 * 0.0 - 26560000.0 * 6378137.0) / kC;
    EXPECT_NEAR(sagnac, -41.2055, 0.0001);
    EXPECT_NEAR(r, geo + sagnac, 1e-6);
    EXPECT_NEAR(e[0], -6378137.0 / geo, 1e-15);
    EXPECT_NEAR(e[1], 26560000.0 / geo, 1e-15);

    // A satellite position 1 m inside the equatorial radius is refused with −1, and the output
    // vector keeps its previous contents.
    const double inside[3] = { 6378136.0, 0.0, 0.0 };
    double keep[3] = { 5, 5, 5 };
    EXPECT_EQ(sagnacrange(inside, rr, keep), -1.0);
    EXPECT_EQ(keep[0], 5.0);
}

// dop[] holds GDOP, PDOP, HDOP and VDOP in that order. The checks below show this by building PDOP
// and GDOP from HDOP, VDOP and the clock term.
TEST(Models, DilutionOfPrecision)
{
    /* zenith plus three satellites at 30 degrees, 120 degrees apart */
    const double el = 30.0 * VZ_D2R;
    double azel[] = { 0.0, VZ_PI / 2, 0.0, el, 2 * VZ_PI / 3, el, 4 * VZ_PI / 3, el };
    double dop[4];
    dopcompute(4, azel, 0.0, dop);
    /* closed form of this geometry: H'H is block diagonal */
    double hdop = std::sqrt(4.0 / 2.25);
    // The rows are (cos el sin az, cos el cos az, sin el, 1). Each horizontal axis sums to 3 ×
    // 0.75 × 0.5 = 1.125, so HDOP² = 2 / 1.125. The vertical–clock block is [[1.75, 2.5], [2.5,
    // 4]] with determinant 0.75, which gives VDOP² = 4 / 0.75 and TDOP² = 1.75 / 0.75.
    double vdop = std::sqrt(4.0 / 0.75);
    double tdop2 = 1.75 / 0.75;
    EXPECT_NEAR(dop[2], hdop, 1e-9);
    EXPECT_NEAR(dop[3], vdop, 1e-9);
    EXPECT_NEAR(dop[1], std::sqrt(hdop * hdop + vdop * vdop), 1e-9);
    EXPECT_NEAR(dop[0], std::sqrt(hdop * hdop + vdop * vdop + tdop2), 1e-9);

    /* below the mask or the horizon: only three left */
    dopcompute(4, azel, 40.0 * VZ_D2R, dop);
    // With a 40° mask only the zenith satellite passes, and with fewer than four satellites every
    // DOP stays at zero.
    for (double d : dop) EXPECT_EQ(d, 0.0);
    // The mask is 0 again, but the second satellite drops just below the horizon, which leaves
    // three satellites and again all zeros.
    azel[3] = -0.1;
    dopcompute(4, azel, 0.0, dop);
    for (double d : dop) EXPECT_EQ(d, 0.0);
}

// The first 195 entries are below the horizon, and the good four-satellite geometry sits at
// indices 195 to 198. All DOPs stay zero, so dopcompute does not reach those entries when told
// there are 199.
TEST(Models, DopIgnoresSatellitesBeyondTheTable)
{
    static double azel[2 * 199];
    for (int i = 0; i < 199; i++) {
        azel[2 * i] = 0.0;
        azel[2 * i + 1] = -1.0;
    }
    const double el = 30.0 * VZ_D2R;
    double tail[] = { 0.0, VZ_PI / 2, 0.0, el, 2 * VZ_PI / 3, el, 4 * VZ_PI / 3, el };
    for (int i = 0; i < 8; i++) azel[2 * 195 + i] = tail[i]; /* satellites 196-199 */
    double dop[4];
    dopcompute(199, azel, 0.0, dop);
    for (double d : dop) EXPECT_EQ(d, 0.0);
}

TEST(Models, KlobucharAtZenith)
{
    /* user at 0/0, satellite at zenith: pierce point over the user, obliquity
     * factor 1 + 16 (0.53 - 0.5)^3 */
    const double pos[3] = { 0.0, 0.0, 0.0 }, azel[2] = { 0.0, VZ_PI / 2 };
    // Coefficients are alpha then beta, and only alpha0 = 1e-8 s and beta0 = 72000 s are non-zero.
    // The delay is therefore a 5 ns floor plus a cosine of 10 ns amplitude with a 72000 s period.
    const double ion[8] = { 1e-8, 0, 0, 0, 72000.0, 0, 0, 0 };
    // Obliquity at zenith, E = 0.5 semicircles: 16 × 0.03³ = 0.000432. The daytime delay is then
    // 299792458 × 1.000432 × 15e-9 ≈ 4.50 m, and the night floor is about 1.50 m.
    const double f = 1.0 + 16.0 * 0.03 * 0.03 * 0.03;
    /* 14:00 local time: the cosine term peaks */
    EXPECT_NEAR(klobucharion(gpsweektoetime(2100, 50400.0), ion, pos, azel), kC * f * (5e-9 + 1e-8),
                1e-9);
    /* night: only the 5 ns floor */
    EXPECT_NEAR(klobucharion(gpsweektoetime(2100, 0.0), ion, pos, azel), kC * f * 5e-9, 1e-9);
    // A receiver 1001 m below the ellipsoid gets 0 rather than a delay.
    const double negative[3] = { 0.0, 0.0, -1001.0 };
    EXPECT_EQ(klobucharion(gpsweektoetime(2100, 0.0), ion, negative, azel), 0.0);
    // Zero elevation also returns 0.
    const double low[2] = { 0.0, 0.0 };
    EXPECT_EQ(klobucharion(gpsweektoetime(2100, 0.0), ion, pos, low), 0.0);
}

// All-zero coefficients make klobucharion use the default set written out in defaults, so both
// calls give exactly the same positive delay.
TEST(Models, KlobucharDefaultsWhenCoefficientsAreZero)
{
    const double pos[3] = { 0.6, 2.0, 50.0 }, azel[2] = { 1.0, 0.5 };
    const double zero[8] = { 0 };
    const double defaults[8] = { 1.118e-8, -7.451e-9, -5.961e-8, 1.192e-7,
                                 116700,   -229400,   -131100,   1049000 };
    epochtime_t t = gpsweektoetime(2100, 123456.0);
    double d = klobucharion(t, zero, pos, azel);
    EXPECT_GT(d, 0.0);
    EXPECT_DOUBLE_EQ(d, klobucharion(t, defaults, pos, azel));
}

TEST(Models, IonosphereMapping)
{
    const double pos[3] = { 0.5, 0.5, 0.0 };
    const double zenith[2] = { 0.0, VZ_PI / 2 };
    // Looking straight up, the slant factor is exactly 1.
    EXPECT_NEAR(ionslantfactor(pos, zenith), 1.0, 1e-12);
    // A receiver at the 350 km layer height gets exactly 1, even at 0.1 rad elevation.
    const double high[3] = { 0.5, 0.5, 350000.0 };
    const double low[2] = { 0.0, 0.1 };
    EXPECT_EQ(ionslantfactor(high, low), 1.0);
    /* at 10 degrees elevation the single layer at 350 km maps about 3x */
    const double el10[2] = { 0.0, 10.0 * VZ_D2R };
    // Single-layer factor at 10° with Re = 6378137 m and H = 350 km: 1 / cos(asin(0.948 × 0.985))
    // ≈ 1 / 0.358 ≈ 2.79.
    EXPECT_NEAR(ionslantfactor(pos, el10),
                1.0 / std::cos(std::asin(6378137.0 / 6728137.0 * std::cos(10.0 * VZ_D2R))), 1e-12);

    double posp[2];
    // ionpiercepoint returns the same slant factor and writes the pierce point's latitude and
    // longitude, which at zenith equal the user's.
    EXPECT_NEAR(ionpiercepoint(pos, zenith, 6378137.0, 350000.0, posp), 1.0, 1e-12);
    EXPECT_NEAR(posp[0], 0.5, 1e-12);
    EXPECT_NEAR(posp[1], 0.5, 1e-12);
    /* looking north the pierce point lies north of the user */
    const double north[2] = { 0.0, 30.0 * VZ_D2R };
    // Azimuth 0 at 30° elevation moves only the latitude of the pierce point and leaves the
    // longitude as is.
    ionpiercepoint(pos, north, 6378137.0, 350000.0, posp);
    EXPECT_GT(posp[0], 0.5);
    EXPECT_NEAR(posp[1], 0.5, 1e-12);
}

TEST(Models, SaastamoinenStandardAtmosphere)
{
    epochtime_t t = { 0, 0.0 };
    const double zenith[2] = { 0.0, VZ_PI / 2 };
    const double sea[3] = { 0.0, 0.0, 0.0 };
    // At latitude 0 and height 0 the denominator reduces to 1 − 0.00266, giving 0.0022768 ×
    // 1013.25 / 0.99734 ≈ 2.313 m. With humidity 0 that is the whole delay.
    double zhd = 0.0022768 * 1013.25 / (1.0 - 0.00266);
    EXPECT_NEAR(tropsaast(t, sea, zenith, 0.0), zhd, 1e-9);
    EXPECT_NEAR(zhd, 2.313, 0.001);
    /* a wet atmosphere adds delay */
    EXPECT_GT(tropsaast(t, sea, zenith, 0.7), zhd + 0.05);

    // A height of −50 m gives exactly the sea-level delay, so this negative height is treated as
    // sea level.
    const double below[3] = { 0.0, 0.0, -50.0 };
    EXPECT_DOUBLE_EQ(tropsaast(t, below, zenith, 0.5), tropsaast(t, sea, zenith, 0.5));
    // Just above 10 km the model returns 0, and at zero elevation below it does the same.
    const double high[3] = { 0.0, 0.0, 10000.5 };
    EXPECT_EQ(tropsaast(t, high, zenith, 0.5), 0.0);
    const double horizon[2] = { 0.0, 0.0 };
    EXPECT_EQ(tropsaast(t, sea, horizon, 0.5), 0.0);
}

TEST(Models, NiellMapping)
{
    epochtime_t t = gpsweektoetime(2100, 86400.0 * 3);
    const double pos45[3] = { 45.0 * VZ_D2R, 0.1, 0.0 };
    const double zenith[2] = { 0.0, VZ_PI / 2 };
    double wet = -1.0;
    // At zenith the hydrostatic return value and the wet value written through the pointer are
    // both 1.
    EXPECT_NEAR(tropmapf(t, pos45, zenith, &wet), 1.0, 1e-12);
    EXPECT_NEAR(wet, 1.0, 1e-12);

    /* low elevations: close to the cosecant, the hydrostatic below the wet */
    const double el5[2] = { 0.0, 5.0 * VZ_D2R };
    // At 5° the plain cosecant is 1 / sin 5° ≈ 11.47. The hydrostatic factor must stay between 9.5
    // and 10.8, and the wet factor must come out above it.
    double mh = tropmapf(t, pos45, el5, &wet);
    EXPECT_GT(mh, 9.5);
    EXPECT_LT(mh, 10.8);
    EXPECT_GT(wet, mh);

    /* latitudes beyond the table use its end rows */
    const double el10[2] = { 0.0, 10.0 * VZ_D2R };
    const double p10[3] = { 10.0 * VZ_D2R, 0, 0 }, p15[3] = { 15.0 * VZ_D2R, 0, 0 };
    const double p80[3] = { 80.0 * VZ_D2R, 0, 0 }, p75[3] = { 75.0 * VZ_D2R, 0, 0 };
    // Latitudes of 10° and 80° give exactly the values of 15° and 75°, so they are clamped to the
    // end rows. nullptr is accepted for the wet output.
    EXPECT_DOUBLE_EQ(niellmapf(t, p10, el10, nullptr), niellmapf(t, p15, el10, nullptr));
    EXPECT_DOUBLE_EQ(niellmapf(t, p80, el10, nullptr), niellmapf(t, p75, el10, nullptr));

    // Above 20 km tropmapf returns 0 and also sets the wet factor to 0.
    const double high[3] = { 0.5, 0.0, 20000.5 };
    EXPECT_EQ(tropmapf(t, high, el10, &wet), 0.0);
    EXPECT_EQ(wet, 0.0);
    const double below[2] = { 0.0, -0.01 };
    // wet is preset to 5 to show that a negative elevation overwrites it with 0.
    wet = 5.0;
    EXPECT_EQ(niellmapf(t, pos45, below, &wet), 0.0);
    EXPECT_EQ(wet, 0.0);
}

TEST(Models, WavelengthOfUnknownIndexIsGps)
{
    // Index 0 names no satellite and is given GPS values. Slots 0 to 2 and 6 have wavelengths,
    // while slot 7 and slot −1 return 0.
    EXPECT_DOUBLE_EQ(satwavelen(0, 0, -1, nullptr), 0.19029367279836487);
    EXPECT_DOUBLE_EQ(satwavelen(0, 1, -1, nullptr), 0.24421021342456825);
    EXPECT_DOUBLE_EQ(satwavelen(0, 2, -1, nullptr), 0.25482804879085386);
    EXPECT_DOUBLE_EQ(satwavelen(0, 6, -1, nullptr), kC / 2.492028e9);
    EXPECT_EQ(satwavelen(0, 7, -1, nullptr), 0.0);
    EXPECT_EQ(satwavelen(0, -1, -1, nullptr), 0.0);
}

} // namespace

namespace
{

TEST(Models, WavelengthsBySystem)
{
    const int glo = satindex(SYS_GLO, 5), irn = satindex(SYS_IRN, 3);
    const int gal = satindex(SYS_GAL, 11), bds2 = satindex(SYS_BDS, 6),
              bds3 = satindex(SYS_BDS, 30);
    const int qzs = satindex(SYS_QZS, 193);
    // Without navigation data a GLONASS satellite has no channel number, so slots 0 to 2 return 0.
    for (int slot = 0; slot < 3; slot++) EXPECT_EQ(satwavelen(glo, slot, -1, nullptr), 0.0);
    for (int slot = 0; slot < 7; slot++) {
        // Every NavIC slot from 0 to 6 returns the value that slot 2 of index 0 gives above.
        EXPECT_DOUBLE_EQ(satwavelen(irn, slot, -1, nullptr), 0.25482804879085386) << slot;
    }
    struct Case {
        int sat, slot, code;
        double mhz;
    } cases[] = {
        { gal, 0, -1, 1575.42 },   { gal, 1, -1, 1207.14 },  { gal, 4, -1, 1207.14 },
        { gal, 2, -1, 1176.45 },   { gal, 3, -1, 1278.75 },  { gal, 5, -1, 0.0 },
        { bds2, 0, -1, 1561.098 }, { bds2, 1, -1, 1207.14 }, { bds2, 2, -1, 1268.52 },
        { bds3, 0, 40, 1561.098 }, { bds3, 0, 27, 1207.14 }, { bds3, 0, 42, 1268.52 },
        { bds3, 0, 47, 1575.42 },  { bds3, 0, 24, 1176.45 }, { bds3, 0, 1, 0.0 },
        { qzs, 1, -1, 1227.60 },   { qzs, 5, -1, 1191.795 },
    };
    for (const Case &c : cases) {
        // Table values are in MHz, and 0 means satwavelen must return 0. For the BDS satellite at
        // PRN 30 the slot is always 0 and the code alone picks the frequency. Galileo and the PRN
        // 6 satellite go by slot with code −1.
        double expect = c.mhz > 0.0 ? kC / (c.mhz * 1e6) : 0.0;
        EXPECT_NEAR(satwavelen(c.sat, c.slot, c.code, nullptr), expect, 1e-15)
            << c.sat << " slot " << c.slot << " code " << c.code;
    }
}

TEST(Models, GlonassWavelengthFromEphemerisChannel)
{
    // calloc zeroes every other field. Two GLONASS ephemerides are given and only the second
    // belongs to the satellite under test, so the lookup must match on sat rather than take the
    // first entry.
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    nav->ng = nav->ngmax = 2;
    nav->geph = (gloeph_t *)calloc(2, sizeof(gloeph_t));
    const int sat = satindex(SYS_GLO, 7);
    nav->geph[0].sat = (int16)satindex(SYS_GLO, 6);
    nav->geph[0].frq = 4;
    nav->geph[1].sat = (int16)sat;
    nav->geph[1].frq = -3;
    // For channel −3, G1 = 1602 − 3 × 0.5625 = 1600.3125 MHz and G2 = 1246 − 3 × 0.4375 =
    // 1244.6875 MHz. Slot 2 uses the fixed 1202.025 MHz with no channel term.
    EXPECT_NEAR(satwavelen(sat, 0, -1, nav), kC / (1602e6 - 3 * 0.5625e6), 1e-15);
    EXPECT_NEAR(satwavelen(sat, 1, -1, nav), kC / (1246e6 - 3 * 0.4375e6), 1e-15);
    EXPECT_NEAR(satwavelen(sat, 2, -1, nav), kC / 1202.025e6, 1e-15);
    // A GLONASS satellite with no ephemeris in nav gets 0.
    EXPECT_EQ(satwavelen(satindex(SYS_GLO, 8), 0, -1, nav), 0.0);
    navrelease(nav, 0xFF);
    free(nav);
}

} // namespace
