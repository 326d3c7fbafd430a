/*
 * Furuno GW-10 binary output: framing (sync 0x8B, the length fixed by the
 * id, an 8-bit sum), raw measurements, GPS subframes with IS-GPS-200 word
 * parity, SBAS messages, solution date and time, and raw ephemerides. All
 * multi-byte fields are big-endian.
 */
#include "vazovo/rcv_internal.h"

#include <cmath>
#include <cstring>

#define GW10_SYNC 0x8B
#define GW10_NCH  16 /* channel blocks of a raw-measurement frame */
// Half a GPS week in seconds. A time of week more than this from the decoder time is taken to
// belong to the neighbouring week.
#define WEEK_HALF 302400.0

// Whole frame length for each known id, counting the sync, the id and the trailing sum byte. For
// example, 0x08 gives 379 = 10 header bytes + 16 × 23 channel bytes + 1 sum byte. A 0 makes
// input_gw10 drop the partial frame.
int gw10msglen(uint8 id)
{
    switch (id) {
    case 0x02: return 48;
    case 0x03: return 40;
    case 0x06: return 21;
    case 0x07: return 22;
    case 0x08: return 379;
    case 0x20: return 227;
    case 0x22: return 17;
    case 0x23: return 67;
    case 0x24: return 68;
    case 0x25: return 39;
    case 0x26: return 32;
    case 0x27: return 98;
    default: return 0;
    }
}

static int gw10sumok(const uint8 *frame, int len)
{
    uint8 sum = 0;
    // The sum covers bytes 1..len-2, the id and body but neither the sync nor the sum itself, and
    // wraps mod 256. For example, 0x02, 0xFF, 0x03 sum to 0x04.
    for (int i = 1; i < len - 1; i++) sum = (uint8)(sum + frame[i]);
    return sum == frame[len - 1];
}

static int bcdbyte(uint8 b)
{
    // Two packed decimal digits: 0x19 gives 1*10 + 9 = 19. Nibbles above 9 are not refused.
    return (b >> 4) * 10 + (b & 0x0F);
}

/* Places a time of week in the week of the decoder time: 1, or 0 while the
 * decoder time is unset. */
static int gw10adjtime(rawdecoder_t *raw, double tow)
{
    if (!raw->time.time) return 0;
    int week = 0;
    double t = etimetogpsweek(raw->time, &week);
    // Example: decoder at week second 604000 and frame tow 100. Since 100 < 604000 - 302400, tow
    // becomes 604900, so the result lies 900 s past the end of the decoder's week.
    if (tow < t - WEEK_HALF)
        tow += 2.0 * WEEK_HALF;
    else if (tow > t + WEEK_HALF)
        tow -= 2.0 * WEEK_HALF;
    raw->time = gpsweektoetime(week, tow);
    return 1;
}

int gw10wordparity(uint32 word, uint8 *out3)
{
    static const uint32 kMask[6] = { 0xBB1F3480, 0x5D8F9A40, 0xAEC7CD00,
                                     0x5763E680, 0x6BB1F340, 0x8B7A89C0 };
    uint32 parity = 0;
    // Each mask picks the bits, including D29* and D30* in bits 31-30, that feed one parity bit.
    // The shift drops the parity field, the XOR loop folds the picked bits to one bit, and the six
    // bits are collected first to last for comparison with bits 5-0.
    for (int i = 0; i < 6; i++) {
        uint32 w = (word & kMask[i]) >> 6;
        uint32 bit = 0;
        while (w) {
            bit ^= w & 1;
            w >>= 1;
        }
        parity = (parity << 1) | bit;
    }
    if (parity != (word & 0x3F)) return 0;
    // Data bits 29-6 go out as three bytes in order. The uint8 casts drop everything above each
    // byte, including D29* and D30*.
    out3[0] = (uint8)(word >> 22);
    out3[1] = (uint8)(word >> 14);
    out3[2] = (uint8)(word >> 6);
    return 1;
}

static int decode_gw10raw(rawdecoder_t *raw)
{
    // Layout: receiver tow as a big-endian double at offset 2, then 16 blocks of 23 bytes from
    // offset 10.
    const uint8 *p = raw->frame;
    double tow = rcv_r8b(p + 2);
    // The tow is rounded to whole milliseconds, and dr, the light distance of that rounding, is
    // removed from range and phase. For example, tow 100.0003 gives tr 100.000 and dr ≈ -89938 m.
    double tr = floor(tow * 1000.0 + 0.5) / 1000.0;
    if (!gw10adjtime(raw, tr)) {
        dbgprint(2, "decode_gw10raw: no gps week infomation");
        return 0;
    }
    double dr = VZ_CLIGHT * (tr - tow);
    int n = 0;
    for (int k = 0; k < GW10_NCH && n < MAXOBSRAW; k++) {
        // Block layout: PRN at 0, use flag at 1, range double at 2, C/N0 at 16, phase at 18, flags
        // at 22.
        const uint8 *q = p + 10 + 23 * k;
        if (q[1] != 1) continue;
        int prn = q[0];
        int sat = satindex(prn > 32 ? SYS_SBS : SYS_GPS, prn);
        if (!sat) {
            dbgprint(2, "gw10raw satellite number error: prn=%d", prn);
            continue;
        }
        int flag = q[22];
        // A channel with either low flag bit set is skipped entirely. Bit 7 leaves the phase unset
        // and sets the loss-of-lock indicator, and bit 6 takes half a cycle off the phase.
        if (flag & 0x03) {
            dbgprint(2, "gw10raw raw data invalid: prn=%d", prn);
            continue;
        }
        satobs_t *rec = raw->obs.records + n++;
        rcv_clear_record(rec, raw->time, sat);
        rec->range[0] = rcv_r8b(q + 2) - dr;
        if (!(flag & 0x80)) {
            // The phase field is signed, in 1/256 cycle, and negated. The clock rounding enters in
            // cycles through dr/LAMBDA_L1.
            rec->phase[0] = -rcv_i4b(q + 18) / 256.0 - dr / LAMBDA_L1;
            if (flag & 0x40) rec->phase[0] -= 0.5;
        }
        rec->snr[0] = rcv_snr(rcv_u2b(q + 16));
        rec->lli[0] = (flag & 0x80) ? 1 : 0;
        rec->code[0] = CODE_L1C;
    }
    raw->obs.count = n;
    return 1;
}

/* Subframes 1..3 of a row into an ephemeris stored unless it repeats. */
static int gw10_store_ephem(rawdecoder_t *raw, int sat, const uint8 *row)
{
    keplereph_t eph;
    if (!rcv_decode_lnav(row, &eph)) return 0;
    return rcv_store_eph(raw, sat, &eph, 0);
}

static int decode_gw10gps(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    // Layout: tow in ms at 2, PRN at 6, ten 4-byte words from 7, sum at 47 (48 bytes).
    double tow = rcv_u4b(p + 2) / 1000.0;
    int prn = p[6];
    int sat = satindex(SYS_GPS, prn);
    if (!sat) {
        dbgprint(2, "gw10 gps satellite number error: tow=%.1f prn=%d", tow, prn);
        return -1;
    }
    uint8 sf[30];
    uint32 prev = 0;
    for (int w = 0; w < 10; w++) {
        // Each word carries its 30 bits in 29-0. The previous word's last two bits are placed
        // above them so the parity sees D29* and D30*, and for the first word these are 0.
        uint32 word = (rcv_u4b(p + 7 + 4 * w) & 0x3FFFFFFF) | ((prev & 3) << 30);
        if (!gw10wordparity(word, sf + 3 * w)) {
            dbgprint(2, "gw10 gps frame parity error: tow=%.1f prn=%2d word=%2d", tow, prn, w + 1);
            return -1;
        }
        prev = word;
    }
    int id = (int)rdbitsu(sf, 43, 3);
    if (id < 1 || id > 5) {
        dbgprint(2, "gw10 gps frame id error: tow=%.1f prn=%2d id=%d", tow, prn, id);
        return -1;
    }
    // The satellite's row holds five 30-byte subframes, slot id-1 for subframe id. Subframe 3
    // triggers an ephemeris from slots 0..2 as they stand.
    uint8 *row = raw->subframe[sat - 1];
    memcpy(row + (id - 1) * 30, sf, 30);
    if (id == 3) return gw10_store_ephem(raw, sat, row);
    if (id == 4) {
        double ion[8] = { 0 }, utc[8] = { 0 };
        int leaps = 0;
        if (decodefrm(sf, NULL, NULL, ion, utc, &leaps) != 9) return 0;
        int ionset = 0, utcset = 0;
        for (int i = 0; i < 8; i++) ionset |= ion[i] != 0.0;
        for (int i = 0; i < 4; i++) utcset |= utc[i] != 0.0;
        // All-zero ionosphere values, all-zero first four UTC values, or zero leap seconds leave
        // the navigation data untouched and return 0.
        if (!ionset || !utcset || leaps == 0) return 0;
        memcpy(raw->nav.iongps, ion, sizeof(ion));
        memcpy(raw->nav.utcgps, utc, 4 * sizeof(double));
        raw->nav.leaps = leaps;
        return 9;
    }
    return 0;
}

static int decode_gw10sbs(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    int prn = p[6];
    if (prn < 120 || prn > 142) {
        dbgprint(2, "gw10 sbs satellite number error: prn=%d", prn);
        return -1;
    }
    sbasframe_t *msg = &raw->sbas_frame;
    int tow = (int)(rcv_u4b(p + 2) / 1000);
    int week = 0;
    double t = etimetogpsweek(raw->time, &week);
    // The week is the decoder time's week, moved by one when the whole-second tow lies more than
    // half a week away.
    if (t - WEEK_HALF > tow)
        week++;
    else if (tow > t + WEEK_HALF)
        week--;
    msg->prn = prn;
    msg->tow = tow;
    msg->week = week;
    memcpy(msg->msg, p + 7, 29);
    // Only the top two bits of byte 28 are kept, leaving 28*8 + 2 = 226 message bits.
    msg->msg[28] &= 0xC0;
    return 3;
}

static int decode_gw10sol(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    // Status bits 0x0C00 at offset 48 mark the time or date invalid.
    if (rcv_u2b(p + 48) & 0x0C00) {
        dbgprint(2, "gw10 sol time/day invalid");
        return 0;
    }
    // Time of day is in 1/16384 s, rounded to ms. The year is 100 times the BCD century byte plus
    // the BCD year byte.
    double tod = rcv_u4b(p + 33) / 16384.0;
    tod = floor(tod * 1000.0 + 0.5) / 1000.0;
    double ep[6] = { 100.0 * bcdbyte(p[39]) + bcdbyte(p[40]),
                     (double)bcdbyte(p[38]),
                     (double)bcdbyte(p[37]),
                     0,
                     0,
                     0 };
    // The solution only seeds an unset decoder time and never produces a result.
    if (!raw->time.time) raw->time = etimeutc2gps(etimeadd(caltoetime(ep), tod));
    return 0;
}

static int decode_gw10reph(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    int prn = p[2];
    int sat = satindex(SYS_GPS, prn);
    if (!sat) {
        dbgprint(2, "gw10 raw ephemeris satellite number error: prn=%d", prn);
        return -1;
    }
    keplereph_t eph;
    if (!rcv_decode_lnav(p + 3, &eph)) {
        dbgprint(2, "gw10 raw ephemeris navigation frame error: prn=%d", prn);
        return -1;
    }
    if (!raw->time.time) {
        /* subframe 1: 17-bit TOW count and the 10-bit week, widened to the
         * week nearest the present (a fixed +1024 fails since April 2019) */
        const uint8 *sf1 = p + 3;
        double tow = rdbitsu(sf1, 24, 17) * 6.0;
        int week = adjgpsweek((int)rdbitsu(sf1, 48, 10));
        raw->time = etimeadd(gpsweektoetime(week, tow), 24.0);
    }
    return rcv_store_eph(raw, sat, &eph, 0);
}

int decode_gw10(rawdecoder_t *raw)
{
    int id = raw->frame[1];
    rcv_msgtext(raw, "GW10 0x%02X (%4d):", id, raw->frame_len);
    // Ids that gw10msglen knows but this switch omits, such as 0x06, pass the sum check and return
    // 0.
    switch (id) {
    case 0x02: return decode_gw10gps(raw);
    case 0x03: return decode_gw10sbs(raw);
    case 0x08: return decode_gw10raw(raw);
    case 0x20: return decode_gw10sol(raw);
    case 0x27: return decode_gw10reph(raw);
    default: return 0;
    }
}

int input_gw10(rawdecoder_t *raw, uint8 data)
{
    raw->frame[raw->byte_count++] = data;
    // Any byte while no sync is at frame[0] is dropped, so the search moves on one byte at a time.
    if (raw->frame[0] != GW10_SYNC) {
        raw->byte_count = 0;
        return 0;
    }
    if (raw->byte_count == 2) {
        raw->frame_len = gw10msglen(data);
        if (!raw->frame_len) {
            raw->byte_count = 0;
            return 0;
        }
    }
    // A 48-byte frame returns 0 until its 48th byte arrives.
    if (raw->byte_count < 2 || raw->byte_count < raw->frame_len) return 0;
    int ok = gw10sumok(raw->frame, raw->frame_len);
    // Only frame[0] is cleared, so the next byte restarts the search. frame[1] and frame_len stay
    // for the error trace and decode_gw10.
    raw->frame[0] = 0;
    raw->byte_count = 0;
    if (!ok) {
        dbgprintt(2, "gw10 message checksum error msg=%d", raw->frame[1]);
        return -1;
    }
    return decode_gw10(raw);
}

int input_gw10f(rawdecoder_t *raw, FILE *fp)
{
    return rcv_feed_file(raw, fp, input_gw10);
}
