/*
 * Septentrio Binary Format: navigation blocks (decoded GPS, Galileo, GLONASS
 * and SBAS ephemerides, GPS and Galileo almanacs, ionosphere, UTC and GLONASS
 * time parameters, raw SBAS messages), after the SBF reference guide.
 *
 * Angles that the blocks carry in semicircles are stored in radians with the
 * IS-GPS-200 value of pi, like every other decoder's records.
 */
#include "vazovo/rcvframe_internal.h"
#include "vazovo/rcvnav.h"
#include "vazovo/rcvsbf.h"
#include "vazovo/rcvsbf_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

const double kSc2Rad = 3.1415926535898; /* semicircles to radians (IS-GPS-200) */

/* Minimum block lengths: the end of the last field each handler reads. */
const int kGpsNavLen = 136;
const int kGalNavLen = 144;
const int kGloNavLen = 96;
const int kSbasNavLen = 104;
const int kGpsAlmLen = 60;
const int kGalAlmLen = 62;
const int kGpsIonLen = 48;
const int kGalIonLen = 29;
const int kUtcLen = 37;
const int kGalUtcLen = 36;
const int kGloTimeLen = 40;
const int kGeoRawLen = 52;

/* Galileo almanac references (Galileo OS SIS ICD 5.1.10): square root of
 * the nominal semi-major axis (29,600 km) and the nominal inclination
 * (56 degrees, in semicircles). */
const double kGalSqrtA = 5440.588203494177;
const double kGalInc = 56.0 / 180.0;
const double kGpsInc = 0.30; /* GPS almanac reference inclination (semicircles) */

const int kGloSvidFirst = 38, kGloSvidLast = 61;

bool ephall(const rawdecoder_t *raw)
{
    return std::strstr(raw->options, "-EPHALL") != nullptr;
}

epochtime_t block_time(const uint8 *f)
{
    return gpsweektoetime(rf_u2l(f + 12), std::floor(rf_u4l(f + 8) / 1000.0));
}

/* Full week nearest to ref whose low bits (modulo 2^bits) are low. */
int week_near(int ref, int low, int bits)
{
    int span = 1 << bits;
    int d = (low - ref) % span;
    if (d < 0) d += span;
    if (d >= span / 2) d -= span;
    return ref + d;
}

bool too_short(const rawdecoder_t *raw, int need, const char *name)
{
    if (raw->frame_len >= need) return false;
    dbgprint(2, "SBF %s frame length error: len=%d", name, raw->frame_len);
    return true;
}

int store_kepler(rawdecoder_t *raw, keplereph_t *eph, bool same)
{
    /* An empty slot holds no ephemeris to repeat. */
    if (same && raw->nav.eph[eph->sat - 1].sat == eph->sat && !ephall(raw)) return 0;
    raw->nav.eph[eph->sat - 1] = *eph;
    raw->eph_sat = eph->sat;
    return 2;
}

/* Almanac of a GPS or Galileo block: the common fields (semicircles to
 * radians; the inclination and axis reference of the system added). */
void almanac_fields(const uint8 *f, almanac_t *a, double incref, double sqrtaref)
{
    a->e = rf_r4l(f + 16);
    a->toas = rf_u4l(f + 20);
    a->i0 = (incref + rf_r4l(f + 24)) * kSc2Rad;
    a->OMGd = rf_r4l(f + 28) * kSc2Rad;
    double sqrta = sqrtaref + rf_r4l(f + 32);
    a->A = sqrta * sqrta;
    a->OMG0 = rf_r4l(f + 36) * kSc2Rad;
    a->omg = rf_r4l(f + 40) * kSc2Rad;
    a->M0 = rf_r4l(f + 44) * kSc2Rad;
    a->f1 = rf_r4l(f + 48);
    a->f0 = rf_r4l(f + 52);
}

/* Seconds of day sec placed on the day of tof, moved by one day when they
 * lie more than half a day from tof's own seconds of day. */
epochtime_t sbf_todtime(epochtime_t tof, double sec)
{
    return rf_nearday(tof, sec);
}

/* The 8-bit reference week of the GPS UTC parameters widened to the full
 * week nearest the decoder time (left alone once it is 256 or more). */
void sbf_utcweek(double *utc, epochtime_t time)
{
    utc[3] = adjweek8(time, SYS_GPS, (int)utc[3]);
}

/* UTC block of GPS or Galileo: A1 f4, A0 f8, tot u4, 8-bit reference week
 * (widened about the block's own week), current leap seconds. */
int utc_fields(rawdecoder_t *raw, double *utc, int need, const char *name)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < need) {
        dbgprint(1, "SBF %s: Block too short", name);
        return -1;
    }
    utc[0] = rf_r8l(f + 20);
    utc[1] = rf_r4l(f + 16);
    utc[2] = rf_u4l(f + 28);
    utc[3] = week_near(rf_u2l(f + 12), f[32], 8);
    raw->nav.leaps = (int8)f[33];
    return 9;
}

} // namespace

int decode_gpsnav(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (too_short(raw, kGpsNavLen, "decode_gpsnav")) return -1;
    int sat = satindex(SYS_GPS, f[14]);
    if (sat <= 0) return -1;
    int wn = rf_u2l(f + 16);
    if (wn >= 4096) {
        dbgprint(2, "SBF gps ephemeris week error: sat=%2d week=%d", sat, wn);
        return -1;
    }
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    e.sat = (int16)sat;
    e.week = adjgpsweek(wn);
    e.code = f[18];
    e.sva = f[19];
    e.svh = f[20];
    e.flag = f[21];
    e.iodc = rf_u2l(f + 22);
    e.iode = f[24];
    e.fit = f[26] == 0 ? 4.0 : 0.0;
    e.tgd[0] = rf_r4l(f + 28);
    double toc = rf_u4l(f + 32);
    e.f2 = rf_r4l(f + 36);
    e.f1 = rf_r4l(f + 40);
    e.f0 = rf_r4l(f + 44);
    e.crs = rf_r4l(f + 48);
    e.deln = rf_r4l(f + 52) * kSc2Rad;
    e.M0 = rf_r8l(f + 56) * kSc2Rad;
    e.cuc = rf_r4l(f + 64);
    e.e = rf_r8l(f + 68);
    e.cus = rf_r4l(f + 76);
    double sqrta = rf_r8l(f + 80);
    e.A = sqrta * sqrta;
    e.toes = rf_u4l(f + 88);
    e.cic = rf_r4l(f + 92);
    e.OMG0 = rf_r8l(f + 96) * kSc2Rad;
    e.cis = rf_r4l(f + 104);
    e.i0 = rf_r8l(f + 108) * kSc2Rad;
    e.crc = rf_r4l(f + 116);
    e.omg = rf_r8l(f + 120) * kSc2Rad;
    e.OMGd = rf_r4l(f + 128) * kSc2Rad;
    e.idot = rf_r4l(f + 132) * kSc2Rad;
    e.toe = gpsweektoetime(e.week, e.toes);
    e.toc = gpsweektoetime(e.week, toc);
    e.ttr = raw->time;
    const keplereph_t &old = raw->nav.eph[sat - 1];
    return store_kepler(raw, &e, old.iode == e.iode && old.iodc == e.iodc);
}

int decode_galnav(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (too_short(raw, kGalNavLen, "decode_galnav")) return -1;
    int sat = satindex(SYS_GAL, f[14] - 70);
    if (sat <= 0) return -1;
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    e.sat = (int16)sat;
    /* Source 2 is I/NAV (code 0), anything else F/NAV (code 1). */
    e.code = f[15] == 2 ? 0 : 1;
    double sqrta = rf_r8l(f + 16);
    e.A = sqrta * sqrta;
    e.M0 = rf_r8l(f + 24) * kSc2Rad;
    e.e = rf_r8l(f + 32);
    e.i0 = rf_r8l(f + 40) * kSc2Rad;
    e.omg = rf_r8l(f + 48) * kSc2Rad;
    e.OMG0 = rf_r8l(f + 56) * kSc2Rad;
    e.OMGd = rf_r4l(f + 64) * kSc2Rad;
    e.idot = rf_r4l(f + 68) * kSc2Rad;
    e.deln = rf_r4l(f + 72) * kSc2Rad;
    e.cuc = rf_r4l(f + 76);
    e.cus = rf_r4l(f + 80);
    e.crc = rf_r4l(f + 84);
    e.crs = rf_r4l(f + 88);
    e.cic = rf_r4l(f + 92);
    e.cis = rf_r4l(f + 96);
    e.toes = rf_u4l(f + 100);
    double toc = rf_u4l(f + 104);
    e.f2 = rf_r4l(f + 108);
    e.f1 = rf_r4l(f + 112);
    e.f0 = rf_r8l(f + 116);
    int weekoe = adjgpsweek(rf_u2l(f + 124));
    int weekoc = adjgpsweek(rf_u2l(f + 126));
    e.iode = e.iodc = rf_u2l(f + 128);
    uint16 health = rf_u2l(f + 130);
    /* The validity bits of the SBF health word are 1 for valid: inverted so
     * that a healthy satellite reads 0. */
    e.svh = (int16)(e.code == 0 ? (health & 0x00FF) ^ 0x0011 : (health & 0x0F0F) ^ 0x0101);
    e.sva = e.code == 1 ? f[133] : f[134];
    e.tgd[0] = rf_r4l(f + 136);
    e.tgd[1] = rf_r4l(f + 140);
    e.week = rf_u2l(f + 12);
    e.toe = gpsweektoetime(weekoe, e.toes);
    e.toc = gpsweektoetime(weekoc, toc);
    e.ttr = block_time(f);
    return store_kepler(raw, &e, raw->nav.eph[sat - 1].iode == e.iode);
}

int decode_glonav(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (too_short(raw, kGloNavLen, "decode_glonav")) return -1;
    int svid = f[14];
    int sat = satindex(SYS_GLO, svid - 37);
    if (sat <= 0) return -1;
    if (svid < kGloSvidFirst || svid > kGloSvidLast) {
        dbgprint(2, "SBF decode_glonav prn error: sat=%d", svid);
        return -1;
    }
    int prn = svid - 37;
    gloeph_t g;
    std::memset(&g, 0, sizeof g);
    g.sat = (int16)sat;
    g.slot = (int16)prn;
    g.frq = f[15] - 8;
    for (int i = 0; i < 3; i++) {
        g.pos[i] = rf_r8l(f + 16 + 8 * i) * 1e3;
        g.vel[i] = rf_r4l(f + 40 + 4 * i) * 1e3;
        g.acc[i] = rf_r4l(f + 52 + 4 * i) * 1e3;
    }
    g.gamn = rf_r4l(f + 64);
    g.taun = rf_r4l(f + 68);
    g.dtaun = rf_r4l(f + 72);
    g.toe = gpsweektoetime(adjgpsweek(rf_u2l(f + 80)), rf_u4l(f + 76));
    g.tof = raw->time;
    g.age = f[84];
    g.svh = f[85];
    g.iode = rf_u2l(f + 86);
    g.sva = rf_u2l(f + 94);
    raw->nav.glofreq[prn - 1] = f[15];
    const gloeph_t &old = raw->nav.geph[prn - 1];
    if (!ephall(raw) && old.sat == sat && old.iode == g.iode) return 0;
    raw->nav.geph[prn - 1] = g;
    raw->eph_sat = sat;
    return 2;
}

int decode_sbasnav(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (too_short(raw, kSbasNavLen, "decode_sbasnav")) return -1;
    int sat = sbf_svidsat(f[14]);
    int prn = 0;
    if (satindexsys(sat, &prn) != SYS_SBS) {
        dbgprint(2, "SBF decode_sbasnav prn error: sat=%d", f[14]);
        return -1;
    }
    sbaseph_t s;
    std::memset(&s, 0, sizeof s);
    s.sat = sat;
    s.sva = rf_u2l(f + 18);
    s.svh = s.sva == 15 ? 1 : 0;
    s.tof = gpsweektoetime(adjgpsweek(rf_u2l(f + 12)), std::floor(rf_u4l(f + 8) / 1000.0));
    s.t0 = sbf_todtime(s.tof, rf_u4l(f + 20));
    for (int i = 0; i < 3; i++) {
        s.pos[i] = rf_r8l(f + 24 + 8 * i);
        s.vel[i] = rf_r8l(f + 48 + 8 * i);
        s.acc[i] = rf_r8l(f + 72 + 8 * i);
    }
    s.af0 = rf_r4l(f + 96);
    s.af1 = rf_r4l(f + 100);
    dbgprint(2, "sat=%2d, week=%d, tow=%f", sat, rf_u2l(f + 12),
             std::floor(rf_u4l(f + 8) / 1000.0));
    sbaseph_t *old = &raw->nav.seph[prn - 120];
    if (!ephall(raw) && old->sat == sat && std::fabs(etimediff(s.t0, old->t0)) < 1.0 &&
        s.sva == old->sva)
        return 0;
    *old = s;
    raw->eph_sat = sat;
    return 2;
}

int decode_gpsalm(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < kGpsAlmLen) {
        dbgprint(1, "SBF decode_gpsalm: Block too short");
        return -1;
    }
    int sat = satindex(SYS_GPS, f[14]);
    if (sat <= 0) return -1;
    almanac_t a;
    std::memset(&a, 0, sizeof a);
    a.sat = (int16)sat;
    almanac_fields(f, &a, kGpsInc, 0.0);
    a.week = week_near(rf_u2l(f + 12), f[56], 8);
    a.svconf = f[57];
    a.svh = f[58];
    a.toa = gpsweektoetime(a.week, a.toas);
    raw->nav.alm[sat - 1] = a;
    return 9;
}

int decode_galalm(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < kGalAlmLen) {
        dbgprint(1, "SBF decode_galalm: Block too short");
        return -1;
    }
    int sat = satindex(SYS_GAL, f[57] - 70);
    if (sat <= 0) return -1;
    almanac_t a;
    std::memset(&a, 0, sizeof a);
    a.sat = (int16)sat;
    almanac_fields(f, &a, kGalInc, kGalSqrtA);
    /* The 2-bit almanac week of Galileo, widened about the block's week. */
    a.week = week_near(rf_u2l(f + 12), f[56], 2);
    a.toa = gpsweektoetime(a.week, a.toas);
    raw->nav.alm[sat - 1] = a;
    return 9;
}

int decode_gpsion(rawdecoder_t *raw)
{
    if (raw->frame_len < kGpsIonLen) {
        dbgprint(1, "SBF decode_gpsion: Block too short");
        return -1;
    }
    for (int i = 0; i < 8; i++) raw->nav.iongps[i] = rf_r4l(raw->frame + 16 + 4 * i);
    return 9;
}

int decode_galion(rawdecoder_t *raw)
{
    if (raw->frame_len < kGalIonLen) {
        dbgprint(1, "SBF decode_galion: Block too short");
        return -1;
    }
    for (int i = 0; i < 3; i++) raw->nav.iongal[i] = rf_r4l(raw->frame + 16 + 4 * i);
    raw->nav.iongal[3] = 0.0;
    return 9;
}

int decode_gpsutc(rawdecoder_t *raw)
{
    return utc_fields(raw, raw->nav.utcgps, kUtcLen, "decode_gpsutc");
}

int decode_galutc(rawdecoder_t *raw)
{
    return utc_fields(raw, raw->nav.utcgal, kGalUtcLen, "decode_galutc");
}

int decode_gloutc(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < kGloTimeLen) {
        dbgprint(1, "SBF decode_gloutc: Block too short");
        return -1;
    }
    double *u = raw->nav.utcglo;
    u[0] = rf_r8l(f + 24); /* tau_c */
    u[1] = rf_r4l(f + 32); /* B1 */
    u[2] = rf_r4l(f + 36); /* B2 */
    u[3] = rf_r4l(f + 20); /* tau_GPS */
    return 9;
}

int decode_georaw(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < kGeoRawLen) {
        dbgprint(2, "SBF decode_georaw block length error: len=%d", raw->frame_len);
        return -1;
    }
    if (f[15] != 1) return -1;
    uint8 msg[32];
    for (int i = 0; i < 8; i++) {
        uint32 w = rf_u4l(f + 20 + 4 * i);
        msg[4 * i] = (uint8)(w >> 24);
        msg[4 * i + 1] = (uint8)(w >> 16);
        msg[4 * i + 2] = (uint8)(w >> 8);
        msg[4 * i + 3] = (uint8)w;
    }
    int prn = f[14];
    int sat = sbf_svidsat(prn);
    if (satindexsys(sat, nullptr) == SYS_SBS) satindexsys(sat, &prn);
    int tow = (int)(rf_u4l(f + 8) / 1000);
    int week = rf_u2l(f + 12);
    raw->time = gpsweektoetime(week, tow);

    /* CRC-24Q of the 250-bit message (RTCA DO-229): over the 226 bits of
     * preamble, type and data, preceded by 6 zero bits to fill 29 bytes,
     * against the parity in bits 226..249. */
    uint8 crcin[29];
    crcin[0] = msg[0] >> 6;
    for (int i = 1; i < 29; i++) crcin[i] = (uint8)(msg[i - 1] << 2 | msg[i] >> 6);
    if (rtk_crc24q(crcin, 29) != rdbitsu(msg, 226, 24)) return 0;

    sbasframe_t *s = &raw->sbas_frame;
    s->prn = prn;
    s->tow = tow;
    s->week = week;
    std::memcpy(s->msg, msg, 29);
    s->msg[28] &= 0xC0;
    return 3;
}

/* ---- raw navigation words ----------------------------------------------- */

namespace
{

/* The u4 words of a raw block, most significant byte first. */
void pack_words(const uint8 *p, int n, uint8 *out)
{
    for (int i = 0; i < n; i++) {
        uint32 w = rf_u4l(p + 4 * i);
        out[4 * i] = (uint8)(w >> 24);
        out[4 * i + 1] = (uint8)(w >> 16);
        out[4 * i + 2] = (uint8)(w >> 8);
        out[4 * i + 3] = (uint8)w;
    }
}

const int kGpsRawLen = 60; /* ten words from offset 20 */
const int kGalRawLen = 52; /* eight words */
const int kGloRawLen = 32; /* three words */

} // namespace

int decode_gpsrawcanav(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < kGpsRawLen) {
        dbgprint(2, "SBF decode_gpsrawcanav block length error: len=%d", raw->frame_len);
        return -1;
    }
    int sat = satindex(SYS_GPS, f[14]);
    if (sat <= 0) return -1;
    /* A subframe whose parity the receiver refused is not stored. */
    if (f[15] != 1) return -1;
    uint8 sf[30];
    for (int i = 0; i < 10; i++) {
        uint32 w = rf_u4l(f + 20 + 4 * i);
        sf[3 * i] = (uint8)(w >> 22);
        sf[3 * i + 1] = (uint8)(w >> 14);
        sf[3 * i + 2] = (uint8)(w >> 6);
    }
    int id = (int)rdbitsu(sf, 43, 3);
    if (id < 1 || id > 5) return -1;
    uint8 *row = raw->subframe[sat - 1];
    std::memcpy(row + (id - 1) * 30, sf, 30);

    navdata_t *nav = &raw->nav;
    if (id <= 3) {
        /* Subframes 1-3 complete an ephemeris; the pages of 4 and 5 are
         * decoded whatever the ephemeris does. */
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        if (decodefrm(row, &e, nullptr, nullptr, nullptr, nullptr) != 1 ||
            decodefrm(row + 30, &e, nullptr, nullptr, nullptr, nullptr) != 2 ||
            decodefrm(row + 60, &e, nullptr, nullptr, nullptr, nullptr) != 3) {
            dbgprint(4, "SBF, decode_gpsrawcanav: sat=%2d", sat);
            return 0;
        }
        const keplereph_t &old = nav->eph[sat - 1];
        if (!ephall(raw) && old.sat == sat && old.iode == e.iode && old.iodc == e.iodc) return 0;
        e.sat = (int16)sat;
        nav->eph[sat - 1] = e;
        raw->eph_sat = sat;
        return 2;
    }
    if (id == 4) {
        decodefrm(row + 90, nullptr, nav->alm, nav->iongps, nav->utcgps, &nav->leaps);
        sbf_utcweek(nav->utcgps, raw->time);
        return 9;
    }
    decodefrm(row + 120, nullptr, nav->alm, nullptr, nullptr, nullptr);
    return 9;
}

int decode_galrawinav(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int prn = f[14] - 70;
    int sat = satindex(SYS_GAL, prn);
    if (sat <= 0) return -1;
    if (raw->frame_len < kGalRawLen) {
        dbgprint(2, "SBF decode_galrawinav length error: sat=%d len=%d", prn, raw->frame_len);
        return -1;
    }
    if (f[15] != 1) return -1;
    uint8 bits[32];
    pack_words(f + 20, 8, bits);

    /* Even half at bits 0..113, odd half from bit 114; alert pages carry no
     * word. */
    if (rdbitsu(bits, 1, 1) || rdbitsu(bits, 115, 1)) return 0;
    if (rdbitsu(bits, 0, 1) != 0 || rdbitsu(bits, 114, 1) != 1) {
        dbgprint(2, "decode_galrawinav gal page even/odd error: sat=%2d", sat);
        return -1;
    }
    /* CRC-24Q over bits 0..195 behind four zero bits (25 bytes). */
    uint8 crcin[25] = { 0 };
    for (int i = 0; i < 196; i += 4) wrbitsu(crcin, 4 + i, 4, rdbitsu(bits, i, 4));
    if (rtk_crc24q(crcin, 25) != rdbitsu(bits, 196, 24)) {
        dbgprint(2, "decode_galrawinav gal page crc error: sat=%2d", sat);
        return -1;
    }
    int type = (int)rdbitsu(bits, 2, 6);
    if (type > 6) return 0;
    uint8 *row = raw->subframe[sat - 1] + type * 16;
    for (int i = 0; i < 14; i++) row[i] = (uint8)rdbitsu(bits, 2 + 8 * i, 8);
    for (int i = 0; i < 2; i++) row[14 + i] = (uint8)rdbitsu(bits, 116 + 8 * i, 8);

    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    if (!decode_gal_inav(raw->subframe[sat - 1], &e)) return 0;
    if (e.sat != sat) {
        dbgprint(2, "decode_galrawinav gal svid error: sat=%2d %2d", sat, e.sat);
        return -1;
    }
    const keplereph_t &old = raw->nav.eph[sat - 1];
    if (!ephall(raw) && old.sat == sat && old.iode == e.iode && etimediff(old.toe, e.toe) == 0.0 &&
        etimediff(old.toc, e.toc) == 0.0)
        return 0;
    e.sat = (int16)sat;
    raw->nav.eph[sat - 1] = e;
    raw->eph_sat = sat;
    return 2;
}

int decode_glorawcanav(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int prn = f[14] - 37;
    if (prn < 1 || prn > 25) return -1;
    int sat = satindex(SYS_GLO, prn);
    if (sat <= 0) return -1;
    if (raw->frame_len < kGloRawLen) {
        dbgprint(2, "SBF decode_glorawcanav block length error: len=%d", raw->frame_len);
        return -1;
    }
    uint8 str[12];
    pack_words(f + 20, 3, str);
    if (!glostr_check(str)) {
        dbgprint(2, "septentrio glo string hamming error: sat=%2d", sat);
        return -1;
    }
    int m = (int)rdbitsu(str, 1, 4);
    if (m == 0) {
        dbgprint(2, "septentrio glo string no error: sat=%2d", sat);
        return -1;
    }
    uint8 *row = raw->subframe[sat - 1];
    std::memcpy(row + (m - 1) * 10, str, 10);
    if (m != 4) return 0;

    gloeph_t g;
    std::memset(&g, 0, sizeof g);
    g.tof = block_time(f);
    if (!decode_glostr(row, &g) || g.sat != sat) return 0;
    g.frq = f[18] - 8;
    const gloeph_t &old = raw->nav.geph[prn - 1];
    if (!ephall(raw) && old.sat == sat && old.iode == g.iode) return 0;
    raw->nav.geph[prn - 1] = g;
    raw->eph_sat = sat;
    raw->nav.glofreq[prn - 1] = (uint8)(g.frq + 8);
    return 2;
}
