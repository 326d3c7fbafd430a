/*
 * BINEX record 0x01: decoded broadcast ephemerides of GPS (0x01-01),
 * GLONASS (0x01-02), SBAS (0x01-03), Galileo (0x01-04), BeiDou (0x01-05)
 * and QZSS (0x01-06), after UNAVCO's BINEX definition. Fields are
 * big-endian; semicircle rates are stored in radians (IS-GPS-200 pi), BeiDou
 * times as GPS time.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/rcvbinex.h"
#include "vazovo/rcvbinex_internal.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

// Decodes the subrecords of BINEX record 0x01 into the ephemeris tables of raw->nav.
// decode_bnx_ephem reads the subrecord byte and passes the rest to a per-system handler. Each
// handler checks the length, maps the PRN byte to a satellite index, reads big-endian fields at
// fixed offsets and builds the reference and transmission times. It stores the result only when it
// is not a repeat of the stored entry, or when the options hold -EPHALL; a stored ephemeris
// returns 2 and sets eph_sat. The GLONASS handler needs raw->time, which records 0x00 and 0x7F
// set, as its day reference.
const double kSc2Rad = 3.1415926535898; /* semicircles to radians (IS-GPS-200) */
const int kBdsWeekOffset = 1356;        /* GPS week of BeiDou week 0 */
const double kBdsSecOffset = 14.0;      /* GPS - BeiDou time (s) */
const double kMoscow = 10800.0;         /* Moscow time - UTC (s) */

// This is a substring test of the option text; with -EPHALL every decoded ephemeris is stored,
// repeats included.
bool ephall(const rawdecoder_t *raw)
{
    return std::strstr(raw->options, "-EPHALL") != nullptr;
}

bool long_enough(int len, int need, const char *sub)
{
    if (len >= need) return true;
    dbgprint(2, "binex 0x01-%s: length error len=%d", sub, len);
    return false;
}

// same is the caller's repeat test against the slot. 0 means a repeat was dropped; 2 means slot
// e.sat - 1 was overwritten and eph_sat names it.
int store_kepler(rawdecoder_t *raw, const keplereph_t &e, bool same)
{
    /* An empty slot holds no ephemeris to repeat. */
    if (same && raw->nav.eph[e.sat - 1].sat == e.sat && !ephall(raw)) return 0;
    raw->nav.eph[e.sat - 1] = e;
    raw->eph_sat = e.sat;
    return 2;
}

/* The orbit fields that GPS, QZSS and Galileo share from offset 35; the
 * mean motion difference (deltan) and the rates OMEGAdot and idot come in
 * semicircles. */
void gps_like_orbit(const uint8 *p, keplereph_t *e)
{
    // Offsets count from the byte after the subrecord id. Only deln and the two rates are scaled;
    // M0, OMG0, omg and i0 are stored as read.
    e->deln = rf_r4b(p + 35) * kSc2Rad;
    e->M0 = rf_r8b(p + 39);
    e->e = rf_r8b(p + 47);
    double sqrta = rf_r8b(p + 55);
    e->A = sqrta * sqrta;
    e->cic = rf_r4b(p + 63);
    e->crc = rf_r4b(p + 67);
    e->cis = rf_r4b(p + 71);
    e->crs = rf_r4b(p + 75);
    e->cuc = rf_r4b(p + 79);
    e->cus = rf_r4b(p + 83);
    e->OMG0 = rf_r8b(p + 87);
    e->omg = rf_r8b(p + 95);
    e->i0 = rf_r8b(p + 103);
    e->OMGd = rf_r4b(p + 111) * kSc2Rad;
    e->idot = rf_r4b(p + 115) * kSc2Rad;
    // The field is scaled by 0.1 before indexing. For example, 20 gives 2.0 m and index 0, since
    // 2.4 is the first bound not below it.
    e->sva = bnxaccindex(rf_r4b(p + 119) * 0.1);
    e->svh = (int16)rf_u2b(p + 123);
}

/* GPS (0x01-01) and QZSS (0x01-06): one layout. */
int decode_bnx_ephgpsqzs(rawdecoder_t *raw, const uint8 *p, int len, int sys)
{
    const char *sub = sys == SYS_GPS ? "01" : "06";
    if (!long_enough(len, 127, sub)) return -1;
    // GPS PRN bytes count from 0, while QZSS bytes are the PRN itself. An unknown satellite
    // refuses a GPS record but only drops a QZSS one.
    int prn = sys == SYS_GPS ? p[0] + 1 : p[0];
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    e.sat = (int16)satindex(sys, prn);
    if (!e.sat) {
        dbgprint(2, "binex 0x01-%s: satellite error prn=%d", sub, prn);
        return sys == SYS_GPS ? -1 : 0;
    }
    e.week = rf_u2b(p + 1);
    double ttr = rf_i4b(p + 3);
    e.toes = rf_i4b(p + 7);
    e.tgd[0] = rf_r4b(p + 11);
    e.iodc = rf_i4b(p + 15);
    e.f2 = rf_r4b(p + 19);
    e.f1 = rf_r4b(p + 23);
    e.f0 = rf_r4b(p + 27);
    e.iode = rf_i4b(p + 31);
    gps_like_orbit(p, &e);
    uint16 flags = rf_u2b(p + 125);
    if (sys == SYS_GPS) {
        // For GPS, the low byte is the fit interval, bit 8 the flag and bits 9-10 the code. For
        // QZSS, bit 0 set gives fit 0 and clear gives 2.0, and the code is fixed at 2.
        e.fit = flags & 0xFF;
        e.flag = (flags >> 8) & 1;
        e.code = (flags >> 9) & 3;
    } else {
        e.fit = flags & 1 ? 0.0 : 2.0;
        e.code = 2;
    }
    e.toe = e.toc = gpsweektoetime(e.week, e.toes);
    // ttr arrives as seconds of week and is placed in the week nearest toe, so a ttr near a week
    // rollover lands in the adjacent week.
    e.ttr = bnxnearweek(e.toe, ttr);
    if (sys == SYS_GPS) {
        char t1[32], t2[32], t3[32];
        etimetostr(raw->time, t1, 0);
        etimetostr(e.ttr, t2, 0);
        etimetostr(e.toe, t3, 0);
        dbgprint(1, "binex 0x01-01: sat=%02d time=%s ttr=%s toe=%s iod=%d %d", e.sat, t1, t2, t3,
                 e.iode, e.iodc);
    }
    const keplereph_t &old = raw->nav.eph[e.sat - 1];
    return store_kepler(raw, e, old.iode == e.iode && old.iodc == e.iodc);
}

int decode_bnx_ephgps(rawdecoder_t *raw, const uint8 *p, int len)
{
    return decode_bnx_ephgpsqzs(raw, p, len, SYS_GPS);
}

int decode_bnx_ephqzs(rawdecoder_t *raw, const uint8 *p, int len)
{
    return decode_bnx_ephgpsqzs(raw, p, len, SYS_QZS);
}

int decode_bnx_ephgal(rawdecoder_t *raw, const uint8 *p, int len)
{
    if (!long_enough(len, 127, "04")) return -1;
    int prn = p[0] + 1;
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    e.sat = (int16)satindex(SYS_GAL, prn);
    if (!e.sat) {
        dbgprint(2, "binex 0x01-04: satellite error prn=%d", prn);
        return -1;
    }
    e.week = rf_u2b(p + 1);
    double ttr = rf_i4b(p + 3);
    e.toes = rf_i4b(p + 7);
    e.tgd[0] = rf_r4b(p + 11);
    e.tgd[1] = rf_r4b(p + 15);
    // One issue number fills both iode and iodc, so the repeat test below depends on it alone.
    e.iode = e.iodc = rf_i4b(p + 19);
    e.f2 = rf_r4b(p + 23);
    e.f1 = rf_r4b(p + 27);
    e.f0 = rf_r4b(p + 31);
    gps_like_orbit(p, &e);
    // Galileo keeps the two bytes after svh as its code field, with no fit or flag.
    e.code = rf_u2b(p + 125);
    e.toe = e.toc = gpsweektoetime(e.week, e.toes);
    e.ttr = bnxnearweek(e.toe, ttr);
    const keplereph_t &old = raw->nav.eph[e.sat - 1];
    return store_kepler(raw, e, old.iode == e.iode && old.iodc == e.iodc);
}

int decode_bnx_ephbds(rawdecoder_t *raw, const uint8 *p, int len)
{
    if (!long_enough(len, 117, "05")) return -1;
    int prn = p[0];
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    e.sat = (int16)satindex(SYS_BDS, prn);
    if (!e.sat) {
        dbgprint(2, "binex 0x01-05: satellite error prn=%d", prn);
        return 0;
    }
    e.week = rf_u2b(p + 1);
    // The transmission time is moved onto GPS time by the 14 s offset; bytes 7-10 are not read.
    double ttr = rf_i4b(p + 3) + kBdsSecOffset;
    e.toes = rf_i4b(p + 11);
    e.f2 = rf_r4b(p + 15);
    e.f1 = rf_r4b(p + 19);
    e.f0 = rf_r4b(p + 23);
    // From deltan on, the BeiDou layout sits 8 bytes earlier than gps_like_orbit's offsets, so it
    // is read here instead.
    e.deln = rf_r4b(p + 27) * kSc2Rad;
    e.M0 = rf_r8b(p + 31);
    e.e = rf_r8b(p + 39);
    double sqrta = rf_r8b(p + 47);
    e.A = sqrta * sqrta;
    e.cic = rf_r4b(p + 55);
    e.crc = rf_r4b(p + 59);
    e.cis = rf_r4b(p + 63);
    e.crs = rf_r4b(p + 67);
    e.cuc = rf_r4b(p + 71);
    e.cus = rf_r4b(p + 75);
    e.OMG0 = rf_r8b(p + 79);
    e.omg = rf_r8b(p + 87);
    e.i0 = rf_r8b(p + 95);
    e.OMGd = rf_r4b(p + 103) * kSc2Rad;
    e.idot = rf_r4b(p + 107) * kSc2Rad;
    uint16 fi = rf_u2b(p + 111);
    uint32 fj = rf_u4b(p + 113);
    // In fi, bit 0 is health, bits 1-5 iodc, bits 6-10 iode and bits 11-13 flag. In fj, bits 0-3
    // are accuracy, bits 4-13 and 14-23 the two group delays, and bits 25 up the code.
    e.svh = (int16)(fi & 1);
    e.iodc = (fi >> 1) & 0x1F;
    e.iode = (fi >> 6) & 0x1F;
    e.flag = (fi >> 11) & 7;
    e.sva = (int32)(fj & 0xF);
    e.tgd[0] = bnxbdstgd(fj >> 4);
    e.tgd[1] = bnxbdstgd(fj >> 14);
    e.code = (int32)(fj >> 25);
    // For example, BeiDou week 800 and toes 3600 give GPS week 2156 at 3614 s; toes itself stays
    // in BeiDou seconds.
    e.toe = e.toc = gpsweektoetime(e.week + kBdsWeekOffset, e.toes + kBdsSecOffset);
    e.ttr = bnxnearweek(e.toe, ttr);
    const keplereph_t &old = raw->nav.eph[e.sat - 1];
    return store_kepler(
        raw, e, old.iode == e.iode && old.iodc == e.iodc && etimediff(old.toe, e.toe) == 0.0);
}

int decode_bnx_ephglo(rawdecoder_t *raw, const uint8 *p, int len)
{
    if (!long_enough(len, 119, "02")) return -1;
    // Slot bytes count from 0; slot - 1 also indexes geph.
    int slot = p[0] + 1;
    int sat = satindex(SYS_GLO, slot);
    if (!sat) {
        dbgprint(2, "binex 0x01-02: satellite error prn=%d", slot);
        return -1;
    }
    // Without a receiver time, the day of toe and tof is unknown, so the record is dropped with 0.
    if (raw->time.time == 0) return 0;
    gloeph_t g;
    std::memset(&g, 0, sizeof g);
    g.sat = (int16)sat;
    g.slot = (int16)slot;
    double tod = rf_u4b(p + 3);
    // The time of day minus 10800 s gives a UTC time of day, which is placed on the day nearest
    // raw->time and then converted to GPS time.
    g.toe = etimeutc2gps(bnxnearday(raw->time, tod - kMoscow));
    // iode counts 15-minute steps of the unshifted time of day, so 45900 s gives 51.
    g.iode = (int32)(std::fmod(tod, 86400.0) / 900.0 + 0.5);
    g.taun = -rf_r8b(p + 7);
    g.gamn = rf_r8b(p + 15);
    g.tof = etimeutc2gps(bnxnearday(raw->time, rf_u4b(p + 23) - kMoscow));
    for (int i = 0; i < 3; i++) {
        // Position, velocity and acceleration alternate at 8-byte steps, 24 bytes per axis, and
        // are scaled by 1e3 to metres.
        g.pos[i] = rf_r8b(p + 27 + 24 * i) * 1e3;
        g.vel[i] = rf_r8b(p + 35 + 24 * i) * 1e3;
        g.acc[i] = rf_r8b(p + 43 + 24 * i) * 1e3;
    }
    g.svh = p[99] & 1;
    g.frq = (int8)p[100];
    g.age = p[101];
    g.dtaun = rf_r8b(p + 111);
    gloeph_t *old = &raw->nav.geph[slot - 1];
    // A repeat has the same satellite, a toe within 1 s and the same health.
    if (!ephall(raw) && old->sat == sat && std::fabs(etimediff(g.toe, old->toe)) < 1.0 &&
        g.svh == old->svh)
        return 0;
    *old = g;
    raw->eph_sat = sat;
    return 2;
}

int decode_bnx_ephsbas(rawdecoder_t *raw, const uint8 *p, int len)
{
    if (len < 98) {
        dbgprint(2, "binex 0x01-03 length error: len=%d", len);
        return -1;
    }
    int prn = p[0];
    int sat = satindex(SYS_SBS, prn);
    if (!sat) {
        dbgprint(2, "binex 0x01-03 satellite error: prn=%d", prn);
        return -1;
    }
    sbaseph_t s;
    std::memset(&s, 0, sizeof s);
    s.sat = sat;
    // t0 is built from a GPS week and seconds of week; bytes 15-18 are not read.
    s.t0 = gpsweektoetime(rf_u2b(p + 1), rf_u4b(p + 3));
    s.af0 = rf_r8b(p + 7);
    s.tof = bnxnearweek(s.t0, rf_u4b(p + 19));
    for (int i = 0; i < 3; i++) {
        s.pos[i] = rf_r8b(p + 23 + 24 * i) * 1e3;
        s.vel[i] = rf_r8b(p + 31 + 24 * i) * 1e3;
        s.acc[i] = rf_r8b(p + 39 + 24 * i) * 1e3;
    }
    s.svh = p[95];
    s.sva = p[96];
    // The table is indexed from PRN 120, so PRN 120 uses seph[0].
    sbaseph_t *old = &raw->nav.seph[prn - 120];
    // A repeat has a t0 within 1 s and the same accuracy byte.
    if (!ephall(raw) && old->sat == sat && std::fabs(etimediff(s.t0, old->t0)) < 1.0 &&
        s.sva == old->sva)
        return 0;
    *old = s;
    raw->eph_sat = sat;
    return 2;
}

} // namespace

epochtime_t bnxnearweek(epochtime_t ref, double sow)
{
    return nearest_week_time(ref, sow);
}

epochtime_t bnxnearday(epochtime_t ref, double tod)
{
    return rf_nearday(ref, tod);
}

int bnxaccindex(double value)
{
    return ura_index(value);
}

int decode_bnx_ephem(rawdecoder_t *raw, const uint8 *msg, int len)
{
    if (len < 1) return -1;
    int sub = msg[0];
    // This PRN only labels the message text. It follows the handlers' count-from-0 rule for
    // subrecords 01, 02 and 04.
    int prn = len < 2 ? 0 : sub == 0x00 ? 0 : sub <= 0x02 || sub == 0x04 ? msg[1] + 1 : msg[1];
    rf_msgtext(raw, " subrec=%02X prn=%d", sub, prn);
    // Handlers get the message after the subrecord byte, so their offsets and lengths exclude it.
    const uint8 *p = msg + 1;
    int n = len - 1;
    switch (sub) {
    case 0x01: return decode_bnx_ephgps(raw, p, n);
    case 0x02: return decode_bnx_ephglo(raw, p, n);
    case 0x03: return decode_bnx_ephsbas(raw, p, n);
    case 0x04: return decode_bnx_ephgal(raw, p, n);
    case 0x05: return decode_bnx_ephbds(raw, p, n);
    case 0x06: return decode_bnx_ephqzs(raw, p, n);
    // Subrecord 00 is logged; ids above 06 return 0 without a log line.
    case 0x00: dbgprint(2, "binex 0x01-00: not supported message"); return 0;
    default: return 0;
    }
}
