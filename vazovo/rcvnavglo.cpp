/*
 * GLONASS navigation strings (GLONASS ICD, FDMA signals, edition 5.1): the
 * check code KX, strings 1 to 4 into an ephemeris, strings 5 and 14 into the
 * time parameters and the almanac string pairs into the maker's almanac
 * record.
 *
 * A string is kept most significant bit first from its idle bit: offset 0 is
 * ICD bit 85, offsets 1 to 4 the string number (bits 84 to 81), so ICD bit b
 * stands at offset 85 - b. Strings of a group stand 80 bits (10 bytes) apart.
 */
#include "vazovo/rcvnav_internal.h"

#include <array>
#include <cmath>

using rcvnav::p2;

namespace
{

const int kStringBytes = 11; /* 85 bits of one whole string */
const int kStride = 80;      /* bits between the strings of a group */

/* Masks of the eight check sums over bytes 0..10 of a whole string: c1..c7
 * select the data bits and the check bit of each sum, cS every bit. */
const uint8 kHammingMask[8][kStringBytes] = {
    { 0x55, 0x55, 0x5A, 0xAA, 0xAA, 0xAA, 0xB5, 0x55, 0x6A, 0xD8, 0x08 },
    { 0x66, 0x66, 0x6C, 0xCC, 0xCC, 0xCC, 0xD9, 0x99, 0xB3, 0x68, 0x10 },
    { 0x87, 0x87, 0x8F, 0x0F, 0x0F, 0x0F, 0x1E, 0x1E, 0x3C, 0x70, 0x20 },
    { 0x07, 0xF8, 0x0F, 0xF0, 0x0F, 0xF0, 0x1F, 0xE0, 0x3F, 0x80, 0x40 },
    { 0xF8, 0x00, 0x0F, 0xFF, 0xF0, 0x00, 0x1F, 0xFF, 0xC0, 0x00, 0x80 },
    { 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0xFF, 0xE0, 0x00, 0x00, 0x01, 0x00 },
    { 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00 },
    { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8 },
};

constexpr std::array<uint8, 256> make_parity_table()
{
    std::array<uint8, 256> t{};
    for (int i = 0; i < 256; i++) {
        int p = 0;
        for (int b = i; b; b >>= 1) p ^= b & 1;
        t[i] = (uint8)p;
    }
    return t;
}
constexpr std::array<uint8, 256> kByteParity = make_parity_table();

const double kMoscowOffset = 10800.0; /* Moscow time - UTC (s) */
const double kHalfDay = 43200.0;

/* Inclination reference of the almanac: 63 degrees (0.35 semicircle). */
const double kAlmIncRef = 0.35 * rcvnav::kPiIcd;

/* UTC time of a Moscow time of day t (s), on the day whose UTC time of day
 * tod is nearest, as GPS time. */
epochtime_t moscow_day_time(double t, int week, double day, double tod)
{
    t -= kMoscowOffset;
    if (t < tod - kHalfDay)
        t += VZ_DAYSEC;
    else if (t > tod + kHalfDay)
        t -= VZ_DAYSEC;
    return etimeutc2gps(gpsweektoetime(week, day + t));
}

} // namespace

void rcvnav::glo_check_sums(const uint8 *buff, int sums[8])
{
    for (int k = 0; k < 8; k++) {
        int p = 0;
        for (int i = 0; i < kStringBytes; i++) p ^= kByteParity[buff[i] & kHammingMask[k][i]];
        sums[k] = p;
    }
}

int glostr_check(const uint8 *buff)
{
    if (!buff) return 0;
    int sums[8];
    int nonzero = 0;
    rcvnav::glo_check_sums(buff, sums);
    for (int k = 0; k < 8; k++) nonzero += sums[k];
    /* A single error in a check bit upsets that sum and the overall one. */
    return nonzero == 0 || (nonzero == 2 && sums[7]);
}

int decode_glostr(const uint8 *buff, gloeph_t *geph)
{
    if (!buff || !geph) return 0;
    int frn[4];
    for (int k = 0; k < 4; k++) frn[k] = (int)rdbitsu(buff, kStride * k + 1, 4);

    int p1 = (int)rdbitsu(buff, 7, 2);
    int tk_h = (int)rdbitsu(buff, 9, 5);
    int tk_m = (int)rdbitsu(buff, 14, 6);
    int tk_s = (int)rdbitsu(buff, 20, 1) * 30;
    geph->vel[0] = readbits_signmag(buff, 21, 24) * p2(-20) * 1e3;
    geph->acc[0] = readbits_signmag(buff, 45, 5) * p2(-30) * 1e3;
    geph->pos[0] = readbits_signmag(buff, 50, 27) * p2(-11) * 1e3;

    int bn = (int)rdbitsu(buff, 85, 3);
    int p2f = (int)rdbitsu(buff, 88, 1);
    int tb = (int)rdbitsu(buff, 89, 7);
    geph->vel[1] = readbits_signmag(buff, 101, 24) * p2(-20) * 1e3;
    geph->acc[1] = readbits_signmag(buff, 125, 5) * p2(-30) * 1e3;
    geph->pos[1] = readbits_signmag(buff, 130, 27) * p2(-11) * 1e3;

    int p3 = (int)rdbitsu(buff, 165, 1);
    geph->gamn = readbits_signmag(buff, 166, 11) * p2(-40);
    geph->pword = (int32)rdbitsu(buff, 178, 2);
    int ln = (int)rdbitsu(buff, 180, 1);
    geph->vel[2] = readbits_signmag(buff, 181, 24) * p2(-20) * 1e3;
    geph->acc[2] = readbits_signmag(buff, 205, 5) * p2(-30) * 1e3;
    geph->pos[2] = readbits_signmag(buff, 210, 27) * p2(-11) * 1e3;

    geph->taun = readbits_signmag(buff, 245, 22) * p2(-30);
    geph->dtaun = readbits_signmag(buff, 267, 5) * p2(-30);
    geph->age = (int32)rdbitsu(buff, 272, 5);
    int p4 = (int)rdbitsu(buff, 291, 1);
    geph->sva = (int32)rdbitsu(buff, 292, 4);
    int slot = (int)rdbitsu(buff, 310, 5);
    geph->mtype = (int32)rdbitsu(buff, 315, 2);

    if (frn[0] != 1 || frn[1] != 2 || frn[2] != 3 || frn[3] != 4) {
        dbgprint(3, "decode_glostr error: frn=%d %d %d %d", frn[0], frn[1], frn[2], frn[3]);
        return 0;
    }
    geph->sat = (int16)satindex(SYS_GLO, slot);
    if (!geph->sat) {
        dbgprint(2, "decode_glostr error: slot=%d", slot);
        return 0;
    }
    geph->slot = (int16)slot;
    geph->frq = 0;
    geph->iode = tb;
    geph->svh = bn >> 2;
    geph->flags = p1 | (p2f << 2) | (p3 << 3) | (p4 << 4) | (bn << 5) | (ln << 8);

    int week = 0;
    double sow = etimetogpsweek(etimegps2utc(geph->tof), &week);
    double tod = std::fmod(sow, (double)VZ_DAYSEC);
    double day = sow - tod;
    geph->tof = moscow_day_time(tk_h * 3600.0 + tk_m * 60.0 + tk_s, week, day, tod);
    geph->toe = moscow_day_time(tb * 900.0, week, day, tod);
    return 1;
}

int decode_glo_str5(const uint8 *buff, glotimeparams_t *tp)
{
    if (!buff || !tp) return 0;
    int m = (int)rdbitsu(buff, 1, 4);
    if (m != 5) dbgprint(3, "decode_glo_str5 error: m=%d", m);
    tp->na = (int32)rdbitsu(buff, 5, 11);
    tp->tauc = readbits_signmag(buff, 16, 32) * p2(-31);
    tp->n4 = (int32)rdbitsu(buff, 49, 5);
    tp->taugps = readbits_signmag(buff, 54, 22) * p2(-30);
    return 0;
}

int decode_glo_str14(const uint8 *buff, glotimeparams_t *tp)
{
    if (!buff || !tp) return 0;
    int m = (int)rdbitsu(buff, 1, 4);
    tp->b1 = readbits_signmag(buff, 5, 11) * p2(-10);
    tp->b2 = readbits_signmag(buff, 16, 10) * p2(-16);
    tp->kp = (int32)rdbitsu(buff, 26, 2);
    if (m != 14) {
        dbgprint(3, "decode_glo_str14 error: m=%d", m);
        return 0;
    }
    return 1;
}

int decode_glo_almanac(const uint8 *buff, gloalm_t *alm)
{
    if (!buff || !alm) return 0;
    int m1 = (int)rdbitsu(buff, 1, 4);
    alm->health = (int32)rdbitsu(buff, 5, 1);
    alm->mtype = (int32)rdbitsu(buff, 6, 2);
    alm->slot = (int32)rdbitsu(buff, 8, 5);
    alm->taua = readbits_signmag(buff, 13, 10) * p2(-18);
    alm->lambda = readbits_signmag(buff, 23, 21) * p2(-20) * rcvnav::kPiIcd;
    alm->inc = readbits_signmag(buff, 44, 18) * p2(-20) * rcvnav::kPiIcd;
    alm->eps = rdbitsu(buff, 62, 15) * p2(-20);
    int m2 = (int)rdbitsu(buff, kStride + 1, 4);
    alm->omega = readbits_signmag(buff, 85, 16) * p2(-15) * rcvnav::kPiIcd;
    alm->tlambda = rdbitsu(buff, 101, 21) * p2(-5);
    alm->dT = readbits_signmag(buff, 122, 22) * p2(-9);
    alm->dTdot = readbits_signmag(buff, 144, 7) * p2(-14);
    alm->frq = rdbitss(buff, 151, 5);

    /* Almanac pairs are the strings 6/7 to 14/15 of a frame. */
    if (m1 % 2 != 0 || m1 < 6 || m1 > 14 || m2 != m1 + 1) {
        dbgprint(3, "decode_glo_almanac error: m=%d %d", m1, m2);
        return 0;
    }
    alm->inc += kAlmIncRef;
    return 1;
}
