/*
 * JAVAD GREIS: ephemeris, ionosphere/UTC and SBAS messages ("GE", "QE",
 * "IE", "EN", "CN" Keplerian ephemerides, "NE" GLONASS, "WE" SBAS, "UO" GPS
 * UTC, "IO" GPS ionosphere, "WD" SBAS navigation data), after the GREIS
 * reference guide. Angles sent in semicircles are stored in radians with
 * the IS-GPS-200 value of pi; BeiDou times are stored as GPS time like the
 * other decoders' records.
 */
#include "vazovo/rcvframe_internal.h"
#include "vazovo/rcvjavad.h"
#include "vazovo/rcvjavad_internal.h"
#include "vazovo/rcvnav.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

// Used only for the semicircle fields of decode_eph; the angle and rate values are multiplied by
// this value of pi.
const double kSc2Rad = 3.1415926535898; /* semicircles to radians (IS-GPS-200) */
const double kHalfWeek = 302400.0;
// Subtracted from the GLONASS tb and tk values, which are seconds of the Moscow day, to get
// seconds of the UTC day.
const double kMoscow = 10800.0; /* Moscow time - UTC (s) */

/* The receiver's missing-value marks read as 0. */
double f4(const uint8 *p)
{
    // Only the exact 4-byte pattern 0x7FC00000 counts as missing; every other bit pattern is
    // returned as read.
    return rf_u4l(p) == 0x7FC00000u ? 0.0 : rf_r4l(p);
}
double f8(const uint8 *p)
{
    // An 8-byte value counts as missing only when its high word (bytes 4-7, little-endian) is
    // 0x7FF80000 and its low word is 0; anything else is returned as read.
    return rf_u4l(p + 4) == 0x7FF80000u && rf_u4l(p) == 0 ? 0.0 : rf_r8l(p);
}

bool has_ephall(const rawdecoder_t *raw)
{
    // "-EPHALL" anywhere in the option string turns off the duplicate tests of the ephemeris
    // handlers, so every accepted message is stored and reported again.
    return std::strstr(raw->options, "-EPHALL") != nullptr;
}

bool long_enough(const rawdecoder_t *raw, int need, const char *id)
{
    // need counts the whole frame including the checksum byte; a short frame is logged at level 2
    // and the caller turns false into -1.
    if (raw->frame_len >= need) return true;
    dbgprint(2, "javad %s length error: len=%d", id, raw->frame_len);
    return false;
}

/* The Keplerian ephemeris body that "GE", "QE", "IE", "EN" and "CN" share
 * (the message's length already tested): 2 stored, 0 unchanged, -1 a PRN
 * without a satellite. */
int decode_eph(rawdecoder_t *raw, int sys)
{
    // Offsets count from the frame start, so the body begins at byte 5 with the PRN; the caller
    // has already checked the length up to the last field its system reads.
    const uint8 *f = raw->frame;

    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    int prn = f[5];
    // tx is a seconds-of-week value; it is later placed by adjtow into the week around the toe.
    double tx = rf_u4l(f + 6);
    int flags = f[10];
    e.iodc = rf_i2l(f + 11);
    double toc = rf_i4l(f + 13);
    e.sva = (int8)f[17];
    e.svh = f[18];
    int week = rf_i2l(f + 19);
    e.tgd[0] = f4(f + 21);
    e.f2 = f4(f + 25);
    e.f1 = f4(f + 29);
    e.f0 = f4(f + 33);
    e.toes = rf_i4l(f + 37);
    e.iode = rf_i2l(f + 41);
    double sqrta = f8(f + 43);
    // The message carries the square root of the semi-major axis, so it is squared here.
    e.A = sqrta * sqrta;
    e.e = f8(f + 51);
    // The four angles and the three rates below arrive in semicircles and are stored in radians.
    e.M0 = f8(f + 59) * kSc2Rad;
    e.OMG0 = f8(f + 67) * kSc2Rad;
    e.i0 = f8(f + 75) * kSc2Rad;
    e.omg = f8(f + 83) * kSc2Rad;
    e.deln = f4(f + 91) * kSc2Rad;
    e.OMGd = f4(f + 95) * kSc2Rad;
    e.idot = f4(f + 99) * kSc2Rad;
    e.crc = f4(f + 103);
    e.crs = f4(f + 107);
    e.cuc = f4(f + 111);
    e.cus = f4(f + 115);
    e.cic = f4(f + 119);
    e.cis = f4(f + 123);
    if (sys == SYS_GPS || sys == SYS_QZS || sys == SYS_IRN) {
        // Flag bits: code from bits 3-2, flag from bit 1, fit from bit 0; for example flags 0x0D
        // (binary 1101) give code 3, flag 0, fit 1.
        e.code = (flags >> 2) & 3;
        e.flag = (flags >> 1) & 1;
        e.fit = flags & 1;
    } else if (sys == SYS_GAL) {
        // Galileo reads two more group delays at 127 and 131 and its code byte at 148, which is
        // why "EN" needs 150 bytes.
        e.tgd[1] = f4(f + 127);
        e.tgd[2] = f4(f + 131);
        e.code = f[148];
    } else {
        // BeiDou reads one more group delay at 127 and its code byte at 131, so "CN" needs 133
        // bytes.
        e.tgd[1] = f4(f + 127);
        e.code = f[131];
    }
    rf_msgtext(raw, " prn=%3d iode=%3d iodc=%3d toes=%6.0f", prn, e.iode, e.iodc, e.toes);

    // A PRN that satindex does not map to a satellite drops the whole ephemeris with -1, even
    // though the checksum was good.
    int sat = satindex(sys, prn);
    if (!sat) {
        dbgprint(2, "javad ephemeris satellite error: sys=%d prn=%d", sys, prn);
        return -1;
    }
    e.sat = (int16)sat;
    if (sys == SYS_BDS) {
        /* BeiDou time of the BeiDou week, stored as GPS time. */
        e.week = week;
        // toe and toc are built on the BeiDou week and ttr is placed near toe by adjtow; only then
        // are all three converted to GPS time.
        epochtime_t toe = bdsweektoetime(week, e.toes);
        e.ttr = etimebds2gps(adjtow(toe, tx));
        e.toe = etimebds2gps(toe);
        e.toc = etimebds2gps(bdsweektoetime(week, toc));
    } else {
        // The Galileo week gets 1024 added; the other systems go through adjgpsweek before the
        // half-week check below.
        e.week = sys == SYS_GAL ? week + 1024 : adjgpsweek(week);
        e.toe = gpsweektoetime(e.week, e.toes);
        /* A toe half a week or more from the decoder time belongs to the
         * neighbouring week; without a decoder time nothing is moved. */
        if (raw->time.time != 0) {
            // Example: with the decoder time in week 2200 at second 10 and toes 604000, d is about
            // +603990, more than half a week, so the week drops to 2199 and toe is rebuilt.
            double d = etimediff(e.toe, raw->time);
            if (d < -kHalfWeek)
                e.week++;
            else if (d > kHalfWeek)
                e.week--;
            e.toe = gpsweektoetime(e.week, e.toes);
        }
        // toc and ttr use the corrected week, so all three times share it.
        e.toc = gpsweektoetime(e.week, toc);
        e.ttr = adjtow(e.toe, tx);
    }
    const keplereph_t &old = raw->nav.eph[sat - 1];
    // A duplicate is the same satellite already stored with an equal toe, iode and iodc; returning
    // 0 keeps the old record and leaves eph_sat as it was.
    if (!has_ephall(raw) && old.sat == sat && etimediff(old.toe, e.toe) == 0.0 &&
        old.iode == e.iode && old.iodc == e.iodc)
        return 0;
    // The whole record is replaced, and eph_sat names the satellite for the caller that sees
    // result 2.
    raw->nav.eph[sat - 1] = e;
    raw->eph_sat = sat;
    return 2;
}

} // namespace

int decode_GE(rawdecoder_t *raw)
{
    // Minimum frame lengths: 128 for GPS and QZSS, 129 for NavIC, 150 for Galileo, 133 for BeiDou;
    // longer frames are accepted and their extra bytes are ignored.
    return long_enough(raw, 128, "GE") ? decode_eph(raw, SYS_GPS) : -1;
}

int decode_QE(rawdecoder_t *raw)
{
    return long_enough(raw, 128, "QE") ? decode_eph(raw, SYS_QZS) : -1;
}

int decode_IE(rawdecoder_t *raw)
{
    return long_enough(raw, 129, "IE") ? decode_eph(raw, SYS_IRN) : -1;
}

int decode_EN(rawdecoder_t *raw)
{
    return long_enough(raw, 150, "EN") ? decode_eph(raw, SYS_GAL) : -1;
}

int decode_CN(rawdecoder_t *raw)
{
    return long_enough(raw, 133, "CN") ? decode_eph(raw, SYS_BDS) : -1;
}

int decode_NE(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (!long_enough(raw, 85, "NE")) return -1;
    // slot is the GLONASS slot number, frq a signed frequency number, and tk and tb seconds of the
    // Moscow day.
    int slot = f[5];
    int frq = (int8)f[6];
    int tk = rf_i4l(f + 9), tb = rf_i4l(f + 13);
    rf_msgtext(raw, " prn=%2d frq=%2d tk=%6d tb=%4d", slot, frq, tk, tb);
    int sat = satindex(SYS_GLO, slot);
    if (!sat) {
        dbgprint(2, "javad NE satellite error: prn=%d", slot);
        return 0;
    }
    // Without a decoder time the toe cannot be placed in a day, so the message is dropped with 0.
    if (raw->time.time == 0) return 0;

    gloeph_t g;
    std::memset(&g, 0, sizeof g);
    g.sat = (int16)sat;
    g.slot = (int16)slot;
    g.frq = frq;
    // iode is tb counted in 900-second units and kept to 7 bits; for example tb 45000 gives 50.
    g.iode = (tb / 900) & 0x7F;
    g.svh = f[17] & 7;
    g.age = f[18];
    for (int i = 0; i < 3; i++) {
        // Position, velocity and acceleration are each scaled by 1000 as they are stored.
        g.pos[i] = f8(f + 20 + 8 * i) * 1e3;
        g.vel[i] = f4(f + 44 + 4 * i) * 1e3;
        g.acc[i] = f4(f + 56 + 4 * i) * 1e3;
    }
    g.taun = f4(f + 76);
    g.gamn = f4(f + 80);
    // dtaun and sva are read only from frames of at least 93 bytes; in shorter frames they stay 0
    // from the memset.
    if (raw->frame_len >= 93) {
        g.dtaun = f4(f + 84);
        g.sva = f[88];
    }
    // Subtracting 10800 s turns Moscow time of day into UTC time of day; adjtod then picks the day
    // nearest the decoder time. Example: tb 45900 gives 35100 s of the UTC day.
    g.toe = etimeutc2gps(adjtod(raw->time, tb - kMoscow));
    g.tof = etimeutc2gps(adjtod(raw->time, tk - kMoscow));
    double tt = etimediff(raw->time, g.toe);
    // An ephemeris whose toe lies more than one hour from the decoder time is dropped with 0 and
    // logged at level 3.
    if (std::fabs(tt) > 3600.0) {
        dbgprint(3, "javad NE illegal toe: prn=%2d tt=%6.0f", slot, tt);
        return 0;
    }
    gloeph_t *old = &raw->nav.geph[slot - 1];
    // A frequency number that differs from the stored one is refused only when the stored record
    // has a toe; an empty slot accepts any value.
    if (old->toe.time != 0 && old->frq != g.frq) {
        dbgprint(2, "javad NE illegal freq change: prn=%2d frq=%2d->%2d", slot, old->frq, g.frq);
        return -1;
    }
    // A duplicate is the same satellite with a toe within 1 s of the stored one and the same
    // health bits.
    if (!has_ephall(raw) && old->sat == sat && std::fabs(etimediff(g.toe, old->toe)) < 1.0 &&
        g.svh == old->svh)
        return 0;
    *old = g;
    raw->eph_sat = sat;
    return 2;
}

int decode_WE(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    /* The fields reach the week at offset 73: 76 bytes with the checksum. */
    if (!long_enough(raw, 76, "WE")) return -1;
    // tod is seconds of day; it is moved next to tof by adjtod to give t0.
    int prn = f[5];
    uint32 tod = rf_u4l(f + 9);
    rf_msgtext(raw, " prn=%3d tod=%6u", prn, (unsigned)tod);
    int sat = satindex(SYS_SBS, prn);
    if (!sat) {
        dbgprint(2, "javad WE satellite error: prn=%d", prn);
        return -1;
    }
    sbaseph_t s;
    std::memset(&s, 0, sizeof s);
    s.sat = sat;
    s.sva = f[8];
    for (int i = 0; i < 3; i++) {
        s.pos[i] = f8(f + 13 + 8 * i);
        s.vel[i] = f4(f + 37 + 4 * i);
        s.acc[i] = f4(f + 49 + 4 * i);
    }
    s.af0 = f4(f + 61);
    s.af1 = f4(f + 65);
    // tof is built from the 16-bit week at byte 73, passed through adjgpsweek, and the 4-byte
    // seconds at byte 69.
    s.tof = gpsweektoetime(adjgpsweek(rf_u2l(f + 73)), rf_u4l(f + 69));
    s.t0 = adjtod(s.tof, tod);
    sbaseph_t *old = &raw->nav.seph[prn - 120];
    // A duplicate is the same satellite with t0 within 1 s of the stored one and the same sva.
    if (!has_ephall(raw) && old->sat == sat && std::fabs(etimediff(s.t0, old->t0)) < 1.0 &&
        s.sva == old->sva)
        return 0;
    *old = s;
    raw->eph_sat = sat;
    return 2;
}

int decode_UO(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (!long_enough(raw, 29, "UO")) return -1;
    double *u = raw->nav.utcgps;
    // The first four utcgps entries come from an 8-byte float, a 4-byte float, a 4-byte unsigned
    // and a 16-bit week; leaps is the signed byte at 23. No duplicate test: every message gives 9.
    u[0] = f8(f + 5);
    u[1] = f4(f + 13);
    u[2] = rf_u4l(f + 17);
    u[3] = adjgpsweek(rf_u2l(f + 21));
    raw->nav.leaps = (int8)f[23];
    return 9;
}

int decode_IO(rawdecoder_t *raw)
{
    if (!long_enough(raw, 44, "IO")) return -1;
    // Eight 4-byte floats span bytes 11-42; with the checksum the frame needs 44 bytes.
    for (int i = 0; i < 8; i++) raw->nav.iongps[i] = f4(raw->frame + 11 + 4 * i);
    return 9;
}

int decode_WD(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (!long_enough(raw, 45, "WD")) return -1;
    int prn = f[5];
    int tow = (int)rf_u4l(f + 6);
    rf_msgtext(raw, " prn=%3d tow=%6d", prn, tow);
    // PRNs outside 120-142 and 193-202 are dropped with 0, not -1.
    if ((prn < 120 || prn > 142) && (prn < 193 || prn > 202)) {
        dbgprint(2, "javad WD satellite error: prn=%d", prn);
        return 0;
    }
    sbasframe_t *s = &raw->sbas_frame;
    s->prn = prn;
    s->tow = tow;
    s->week = 0;
    if (raw->time.time != 0) {
        int w = 0;
        // The week comes from the decoder's week: a tow more than half a week behind the decoder's
        // second gives the next week, one more than half a week ahead gives the previous week.
        // Example: second 600000 and tow 100 give 600000 - 302400 = 297600 > 100, so w + 1.
        int sec = (int)etimetogpsweek(raw->time, &w);
        s->week = sec - kHalfWeek > tow ? w + 1 : tow > sec + kHalfWeek ? w - 1 : w;
    }
    std::memcpy(s->msg, f + 12, 29);
    // Only the top 2 bits of byte 28 are kept, leaving 28*8+2 = 226 message bits.
    s->msg[28] &= 0xC0;
    return 3;
}

/* ---- raw navigation data ------------------------------------------------ */

namespace
{

const int kLnavWords = 10;
const int kGloWords = 4;
const int kCnavBuffer = 1024; /* bytes of a CNAV message buffer */

/* One LNAV subframe of ten navigation words (24 data bits in bits 29-6):
 * 2 ephemeris, 9 ionosphere/UTC, 0 otherwise. */
int decode_L1nav(rawdecoder_t *raw, const uint8 *words, int sat)
{
    // The subframe id is taken from bits 10-8 of the second word; ids outside 1-5 are logged and
    // dropped with 0.
    int id = (int)((rf_u4l(words + 4) >> 8) & 7);
    if (id < 1 || id > 5) {
        dbgprint(2, "navigation subframe format error: id=%d", id);
        return 0;
    }
    uint8 *row = raw->subframe[sat - 1];
    // Each satellite's row holds subframes 1-5 in 30-byte slots at (id-1)*30. A subframe is stored
    // before any decoding, so subframes build up across messages.
    uint8 *sf = row + (id - 1) * 30;
    for (int i = 0; i < kLnavWords; i++) {
        // Shifting by 6 moves data bits 29-6 down to 23-0; the three uint8 casts keep exactly
        // those 24 bits.
        uint32 d = rf_u4l(words + 4 * i) >> 6;
        sf[3 * i] = (uint8)(d >> 16);
        sf[3 * i + 1] = (uint8)(d >> 8);
        sf[3 * i + 2] = (uint8)d;
    }
    navdata_t *nav = &raw->nav;
    if (id == 3) {
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        e.sat = (int16)sat;
        // An ephemeris is decoded only when subframe 3 arrives, and only if slots 1-3 each decode
        // as their own id; a missing slot gives 0.
        if (decodefrm(row, &e, nullptr, nullptr, nullptr, nullptr) != 1 ||
            decodefrm(row + 30, &e, nullptr, nullptr, nullptr, nullptr) != 2 ||
            decodefrm(row + 60, &e, nullptr, nullptr, nullptr, nullptr) != 3)
            return 0;
        const keplereph_t &old = nav->eph[sat - 1];
        // This duplicate test compares iode and iodc only, not toe.
        if (!has_ephall(raw) && old.sat == sat && old.iode == e.iode && old.iodc == e.iodc)
            return 0;
        e.sat = (int16)sat;
        nav->eph[sat - 1] = e;
        raw->eph_sat = sat;
        return 2;
    }
    if (id != 4) return 0;
    double ion[8] = { 0 }, utc[8] = { 0 };
    int leaps = 0;
    // Only the subframe 4 slot is decoded here, and only a result of 9 goes on.
    if (decodefrm(sf, nullptr, nullptr, ion, utc, &leaps) != 9) return 0;
    bool ion_set = false, utc_set = false;
    for (int i = 0; i < 8; i++) ion_set |= ion[i] != 0.0;
    for (int i = 0; i < 4; i++) utc_set |= utc[i] != 0.0;
    // The ionosphere and UTC sets are each stored only when they hold a non-zero value and a
    // decoder time exists to give the week.
    if (!ion_set || !utc_set || raw->time.time == 0) return 0;
    int w = 0;
    etimetogpsweek(raw->time, &w);
    // The 8-bit week is widened to the week nearest the decoder's week. Examples: w 2200 and 152
    // give 152 + 256*8 = 2200; w 2201 and 150 give 2198.
    utc[3] += 256.0 * std::floor((w - utc[3]) / 256.0 + 0.5);
    int sys = satindexsys(sat, nullptr);
    double *dion = sys == SYS_GPS ? nav->iongps : sys == SYS_QZS ? nav->ionqzs : nullptr;
    double *dutc = sys == SYS_GPS ? nav->utcgps : sys == SYS_QZS ? nav->utcqzs : nullptr;
    // Satellites of systems other than GPS and QZSS are dropped with 0.
    if (!dion) return 0;
    for (int i = 0; i < 8; i++) dion[i] = ion[i];
    for (int i = 0; i < 4; i++) dutc[i] = utc[i];
    /* The QZSS page carries no leap seconds: the count stays as it was. */
    if (sys == SYS_GPS) nav->leaps = leaps;
    return 9;
}

/* An L2 or L5 CNAV message: only its preamble is checked. */
int check_cnav(const uint8 *words, int n, int sat, const char *band)
{
    // The words are packed big-endian into a zeroed 1024-byte buffer, capped at 256 words.
    uint8 buf[kCnavBuffer] = { 0 };
    if (n > kCnavBuffer / 4) n = kCnavBuffer / 4;
    for (int i = 0; i < n; i++) {
        uint32 w = rf_u4l(words + 4 * i);
        buf[4 * i] = (uint8)(w >> 24);
        buf[4 * i + 1] = (uint8)(w >> 16);
        buf[4 * i + 2] = (uint8)(w >> 8);
        buf[4 * i + 3] = (uint8)w;
    }
    int preamble = (int)rdbitsu(buf, 0, 8);
    // A first byte other than 0x8B gives -1. Otherwise the fields are only logged and 0 is
    // returned; nothing is stored.
    if (preamble != 0x8B) {
        dbgprint(2, "javad *d sat=%2d %s CNAV preamble error preamb=%02X", sat, band, preamble);
        return -1;
    }
    dbgprint(3, "javad *d sat=%2d %s CNAV prn=%d type=%d tow=%d alert=%d", sat, band,
             (int)rdbitsu(buf, 8, 6), (int)rdbitsu(buf, 14, 6), (int)rdbitsu(buf, 20, 17),
             (int)rdbitsu(buf, 37, 1));
    return 0;
}

int decode_L2nav(const uint8 *words, int n, int sat)
{
    return check_cnav(words, n, sat, "L2");
}

int decode_L5nav(const uint8 *words, int n, int sat)
{
    return check_cnav(words, n, sat, "L5");
}

} // namespace

int decode_nD(rawdecoder_t *raw, int sys)
{
    const uint8 *f = raw->frame;
    int size = f[5];
    /* A record holds PRN, a spare byte and ten words: 42 bytes at least. */
    int count = size >= 2 + 4 * kLnavWords ? (raw->frame_len - 7) / size : 0;
    if (count < 1) {
        dbgprint(2, "javad nD length error: sys=%d len=%d", sys, raw->frame_len);
        return -1;
    }
    int ret = 0;
    for (int k = 0; k < count; k++) {
        // Records start at byte 6; each has the PRN at r[0] and its words from r+2.
        const uint8 *r = f + 6 + k * size;
        int sat = satindex(sys, r[0]);
        if (!sat) {
            dbgprint(2, "javad nD satellite error: sys=%d prn=%d", sys, r[0]);
            continue;
        }
        // Each record overwrites ret, so the result is that of the last decoded record; a skipped
        // satellite leaves the previous value.
        ret = decode_L1nav(raw, r + 2, sat);
    }
    return ret;
}

int decode_nd(rawdecoder_t *raw, int sys)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < 13) return -1;
    int n = f[11];
    // Twelve header bytes, n 4-byte words and the checksum must add up exactly; for example n 10
    // needs 53 bytes.
    if (raw->frame_len != n * 4 + 13) {
        dbgprint(2, "javad nd length error: sys=%d len=%d", sys, raw->frame_len);
        return -1;
    }
    int prn = f[5], type = f[10];
    rf_msgtext(raw, " prn=%3d time=%7u type=%d", prn, (unsigned)rf_u4l(f + 6), type);
    int sat = satindex(sys, prn);
    if (!sat) {
        dbgprint(2, "javad nd satellite error: sys=%d prn=%d", sys, prn);
        return 0;
    }
    switch (type) {
    // Type 0 is an LNAV subframe, which needs at least ten words. Types 1 and 2 get only a
    // preamble check, and type 3 and unknown types give 0.
    case 0:
        if (n < kLnavWords) {
            dbgprint(2, "javad nd length error: sys=%d len=%d", sys, raw->frame_len);
            return -1;
        }
        return decode_L1nav(raw, f + 12, sat);
    case 1: return decode_L2nav(f + 12, n, sat);
    case 2: return decode_L5nav(f + 12, n, sat);
    case 3:
        dbgprint(2, "javad *d len=%2d sat=%2d L1C CNAV2 not supported", raw->frame_len, sat);
        return 0;
    default: return 0;
    }
}

int decode_lD(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < 14) return -1;
    int n = f[12];
    // Thirteen header bytes, n words and the checksum must add up exactly; for example n 4 needs
    // 30 bytes.
    if (raw->frame_len != n * 4 + 14) {
        dbgprint(2, "javad lD length error: len=%d", raw->frame_len);
        return -1;
    }
    int slot = f[5], frq = (int8)f[6], type = f[11];
    rf_msgtext(raw, " prn=%2d frq=%2d time=%7u type=%d", slot, frq, (unsigned)rf_u4l(f + 7), type);
    int sat = satindex(SYS_GLO, slot);
    if (!sat) {
        dbgprint(2, "javad lD satellite error: prn=%d", slot);
        return 0;
    }
    if (type != 0) {
        dbgprint(3, "javad lD type not supported: type=%d", type);
        return 0;
    }
    /* A string spreads its 77 bits over four words. */
    if (n < kGloWords) {
        dbgprint(2, "javad lD length error: len=%d", raw->frame_len);
        return -1;
    }
    uint32 w[kGloWords];
    for (int i = 0; i < kGloWords; i++) w[i] = rf_u4l(f + 13 + 4 * i);
    // The string number is taken from bits 23-20 of the first word; 0 is dropped.
    int m = (int)((w[0] >> 20) & 0xF);
    if (m == 0) return 0;
    uint8 *row = raw->subframe[sat - 1];
    // Each string gets a 10-byte slot (80 bits hold its 77) at (m-1)*10 in the satellite's row.
    uint8 *str = row + (m - 1) * 10;
    wrbitsu(str, 0, 25, w[0] & 0x1FFFFFF);
    wrbitsu(str, 25, 25, w[1] & 0x1FFFFFF);
    wrbitsu(str, 50, 25, w[2] & 0x1FFFFFF);
    wrbitsu(str, 75, 2, (w[3] >> 23) & 3);
    // Only string 4 starts a decode; strings 1-3 must already be in the row from earlier messages.
    if (m != 4) return 0;

    gloeph_t g;
    std::memset(&g, 0, sizeof g);
    // tof is taken from the decoder time before decode_glostr fills the rest.
    g.tof = raw->time;
    // Gives -1 when the strings do not decode or their satellite differs from the message's slot.
    if (!decode_glostr(row, &g) || g.sat != sat) return -1;
    g.frq = frq;
    const gloeph_t &old = raw->nav.geph[slot - 1];
    // A duplicate here is the same satellite with the same iode.
    if (!has_ephall(raw) && old.sat == sat && old.iode == g.iode) return 0;
    raw->nav.geph[slot - 1] = g;
    raw->eph_sat = sat;
    return 2;
}
