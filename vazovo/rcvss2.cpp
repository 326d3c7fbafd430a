/*
 * NovAtel Superstar II binary messages: framing (SOH, id, complemented id,
 * length, 16-bit sum), time (ids 20 and 21), L1 C/A measurements (23) with
 * the receiver's carrier-phase roll-over and clock term, GPS ephemerides as
 * raw subframe words (22) and SBAS messages (67), all little-endian, after
 * the Superstar II firmware reference manual.
 */
#include "vazovo/rcv_internal.h"

#include <cmath>
#include <cstring>

#define SS2_SOH      0x01
#define SS2_HLEN     4 /* SOH, id, complement, length */
#define SS2_CKLEN    2
#define SS2_CODEHZ   2095104000.0 /* code-phase units per second */
#define SS2_CPROLL   1048576.0    /* carrier-phase counter roll-over (cycles) */
// Half a GPS week in seconds; twice this is one full week.
#define SS2_WEEKHALF 302400.0

// Shifts each byte through a three-byte window at frame[0..2]. A frame start is reported when the
// window holds SOH, then an id, then that id's bitwise complement, e.g. 01 17 E8 for id 23. The
// window stays in place, so frame[1] is the id the dispatcher later reads.
static int ss2_sync(uint8 *frame, uint8 data)
{
    frame[0] = frame[1];
    frame[1] = frame[2];
    frame[2] = data;
    return frame[0] == SS2_SOH && (frame[1] ^ frame[2]) == 0xFF;
}

// Sums every byte before the last two, header included, into a 16-bit total that wraps on
// overflow. The total is compared with the little-endian 16-bit value in the last two bytes.
static int ss2_checksum_ok(const uint8 *frame, int len)
{
    uint16 sum = 0;
    for (int i = 0; i < len - SS2_CKLEN; i++) sum = (uint16)(sum + frame[i]);
    return sum == rcv_u2l(frame + len - SS2_CKLEN);
}

/* Places a measurement time of week in the week of the decoder time. */
static int ss2_adjust_tow(rawdecoder_t *raw, double tow)
{
    // Without a decoder time from an earlier frame there is no week to place the measurement in,
    // so the caller rejects the frame.
    if (!raw->time.time) return 0;
    int week = 0;
    double t = etimetogpsweek(raw->time, &week);
    // Moves tow by a whole week when it lies more than half a week from the decoder's time of
    // week. With the decoder at 604790 s and tow 10 s, tow becomes 604810 s, past the end of the
    // decoder's week.
    if (tow < t - SS2_WEEKHALF)
        tow += 2.0 * SS2_WEEKHALF;
    else if (tow > t + SS2_WEEKHALF)
        tow -= 2.0 * SS2_WEEKHALF;
    raw->time = gpsweektoetime(week, tow);
    return 1;
}

static int decode_ss2llh(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    if (raw->frame_len != 77) {
        dbgprint(2, "ss2 id#20 length error: len=%d", raw->frame_len);
        return -1;
    }
    // Builds year, month, day, hour, minute and second from the frame fields and converts that UTC
    // epoch to GPS time; only the time is taken from this frame.
    double ep[6] = {
        (double)rcv_u2l(p + 16), (double)p[15], (double)p[14], (double)p[4], (double)p[5],
        rcv_r8l(p + 6)
    };
    raw->time = etimeutc2gps(caltoetime(ep));
    return 0;
}

static int decode_ss2ecef(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    if (raw->frame_len != 85) {
        dbgprint(2, "ss2 id#21 length error: len=%d", raw->frame_len);
        return -1;
    }
    // Week comes from the 16-bit field at byte 12 and time of week from the double at byte 4.
    raw->time = gpsweektoetime(rcv_u2l(p + 12), rcv_r8l(p + 4));
    return 0;
}

static int decode_ss2meas(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    // The satellite count at byte 6 fixes the length: 17 bytes plus 11 per satellite, so 8
    // satellites need 105 bytes.
    int n = raw->frame_len >= 7 ? p[6] : 0;
    if (raw->frame_len != 11 * n + 17) {
        dbgprint(2, "ss2 id#23 message length error: len=%d", raw->frame_len);
        return -1;
    }
    // Rounds the time of week to whole milliseconds before placing it in the decoder's week; tow
    // is then re-read as the adjusted value.
    double tow = floor(rcv_r8l(p + 7) * 1000.0 + 0.5) / 1000.0;
    if (!ss2_adjust_tow(raw, tow)) {
        dbgprint(2, "ss2 id#23 message time adjustment error");
        return -1;
    }
    tow = etimetogpsweek(raw->time, NULL);
    // The signed clock byte at p[4], scaled by 1.75e-7, updates a phase term. That term
    // accumulates across epochs in raw->ss2_phase_ref and is added to every phase from this epoch
    // on.
    double b = (int8)p[4] * 1.75e-7;
    raw->ss2_phase_ref += 4.5803 - 1405396.825 * b - 1.57542e9 * (b - 1e-6);

    int kept = 0;
    // Records are 11 bytes each, starting at byte 15. A rejected satellite does not consume an
    // output slot, and the loop stops once MAXOBSRAW records are kept.
    for (int i = 0; i < n && kept < MAXOBSRAW; i++) {
        const uint8 *q = p + 15 + 11 * i;
        // The low five bits give PRN minus one; bit 5 selects SBAS instead of GPS.
        int prn = (q[0] & 0x1F) + 1;
        int sat = satindex((q[0] & 0x20) ? SYS_SBS : SYS_GPS, prn);
        if (!sat) {
            dbgprint(2, "ss2 id#23 satellite number error: prn=%d", prn);
            continue;
        }
        satobs_t *rec = raw->obs.records + kept++;
        rcv_clear_record(rec, raw->time, sat);
        // Pseudorange is the fractional second of tow minus the code phase in seconds, wrapped
        // once into [0,1). With tow fraction 0.075 and code count 146657280 (0.07 s), d is 0.005
        // s, about 1498962 m.
        double d = (tow - floor(tow)) - rcv_u4l(q + 2) / SS2_CODEHZ;
        if (d < 0.0) d += 1.0;
        rec->range[0] = VZ_CLIGHT * d;

        uint32 carrier = rcv_u4l(q + 6);
        // Phase is carrier bits 2 and up in 1/1024 cycles, plus the satellite's roll-over offset.
        // A jump of more than half a roll-over from the last phase shifts the offset by a full
        // roll-over: previous 1048570 and new 5 give 1048581.
        double f = (carrier >> 2) / 1024.0 + raw->ss2_offset[sat - 1];
        double *prev = &raw->ss2_phase[sat - 1];
        if (fabs(f - *prev) > SS2_CPROLL / 2.0) {
            double step = f > *prev ? -SS2_CPROLL : SS2_CPROLL;
            raw->ss2_offset[sat - 1] += step;
            f += step;
        }
        *prev = f;
        rec->phase[0] = f + raw->ss2_phase_ref;
        rec->snr[0] = q[1];
        // Loss-of-lock bit 1 is set when the slip count exceeds the count stored for the satellite
        // last epoch. Bit 2 comes from carrier bit 0, and the count is stored for the next epoch.
        uint8 slip = q[10];
        rec->lli[0] =
            (uint8)((slip > (uint8)raw->lock_time[sat - 1][0] ? 1 : 0) + ((carrier & 1) ? 2 : 0));
        rec->code[0] = CODE_L1C;
        raw->lock_time[sat - 1][0] = slip;
    }
    // Returns 1 even when no record was kept.
    raw->obs.count = kept;
    return 1;
}

static int decode_ss2eph(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    if (raw->frame_len != 79) {
        dbgprint(2, "ss2 id#22 length error: len=%d", raw->frame_len);
        return -1;
    }
    int prn = (p[4] & 0x1F) + 1;
    int sat = satindex(SYS_GPS, prn);
    if (!sat) {
        dbgprint(2, "ss2 id#22 satellite number error: prn=%d", prn);
        return -1;
    }
    // The 6-second count written into each subframe header needs the decoder's time.
    if (!raw->time.time) {
        dbgprint(2, "ss2 id#22 week number unknown error");
        return -1;
    }
    uint32 c = (uint32)(etimetogpsweek(raw->time, NULL) / 6.0);
    uint8 sf[90];
    memset(sf, 0, sizeof(sf));
    // Rebuilds subframes 1..3 as 30-byte blocks: bytes 0..2 stay zero, bytes 3..5 carry the 17-bit
    // count and the subframe id, and the frame's 24 bytes follow. At tow 345600 s, c is 57600,
    // giving bytes 112, 128 and id*4.
    for (int id = 1; id <= 3; id++) {
        uint8 *s = sf + (id - 1) * 30;
        s[3] = (uint8)(c >> 9);
        s[4] = (uint8)(c >> 1);
        s[5] = (uint8)((c & 1) * 128 + id * 4);
        memcpy(s + 6, p + 5 + (id - 1) * 24, 24);
    }
    keplereph_t eph;
    if (!rcv_decode_lnav(sf, &eph)) {
        dbgprint(2, "ss2 id#22 subframe error: prn=%d", prn);
        return -1;
    }
    const keplereph_t *old = raw->nav.eph + sat - 1;
    // An ephemeris with the IODE already held for the satellite is dropped with 0.
    if (old->sat == sat && old->iode == eph.iode) return 0;
    eph.ttr = raw->time;
    return rcv_put_eph(raw, sat, &eph);
}

static int decode_ss2sbas(rawdecoder_t *raw)
{
    const uint8 *p = raw->frame;
    if (raw->frame_len != 54) {
        dbgprint(2, "ss2 id#67 length error: len=%d", raw->frame_len);
        return -1;
    }
    int prn = rcv_i4l(p + 16);
    // PRNs outside 120..142 are ignored with 0. Otherwise the week, the whole-second time and the
    // 29 message bytes from byte 20 go to raw->sbas_frame, and 3 announces them.
    if (prn < 120 || prn > 142) return 0;
    sbasframe_t *msg = &raw->sbas_frame;
    msg->week = rcv_i4l(p + 4);
    msg->tow = (int)rcv_r8l(p + 8);
    msg->prn = prn;
    memcpy(msg->msg, p + 20, 29);
    return 3;
}

int decode_ss2(rawdecoder_t *raw)
{
    // The checksum covers the whole frame, so a corrupted frame never reaches a message decoder.
    int id = raw->frame[1];
    if (!ss2_checksum_ok(raw->frame, raw->frame_len)) {
        dbgprint(2, "ss2 message checksum error: type=%d len=%d", id, raw->frame_len);
        return -1;
    }
    rcv_msgtext(raw, "SS2 %2d (%4d):", id, raw->frame_len);
    switch (id) {
    case 20: return decode_ss2llh(raw);
    case 21: return decode_ss2ecef(raw);
    case 22: return decode_ss2eph(raw);
    case 23: return decode_ss2meas(raw);
    case 67: return decode_ss2sbas(raw);
    // Unknown ids that pass the checksum return 0.
    default: return 0;
    }
}

int input_ss2(rawdecoder_t *raw, uint8 data)
{
    // On a sync match, the SOH, id and complement already sit in frame[0..2], so storing resumes
    // at index 3.
    if (raw->byte_count == 0) {
        if (ss2_sync(raw->frame, data)) raw->byte_count = 3;
        return 0;
    }
    raw->frame[raw->byte_count++] = data;
    // The fourth byte is the payload length; the frame adds the 4-byte header and the 2-byte
    // checksum, so length 71 gives the 77-byte id 20 frame.
    if (raw->byte_count == SS2_HLEN) raw->frame_len = data + SS2_HLEN + SS2_CKLEN;
    if (raw->byte_count < SS2_HLEN || raw->byte_count < raw->frame_len) return 0;
    // Reset before decoding so the next byte starts a new search, whatever the result.
    raw->byte_count = 0;
    return decode_ss2(raw);
}

int input_ss2f(rawdecoder_t *raw, FILE *fp)
{
    // Gives up with 0 after RCV_SCANLIMIT plus one bytes without a frame start, and returns -2 at
    // end of file.
    if (raw->byte_count == 0) {
        for (int i = 0;; i++) {
            int c = fgetc(fp);
            if (c == EOF) return -2;
            if (ss2_sync(raw->frame, (uint8)c)) break;
            if (i >= RCV_SCANLIMIT) return 0;
        }
    }
    int c = fgetc(fp);
    if (c == EOF) return -2;
    raw->frame[3] = (uint8)c;
    // The rest of the frame is read in one call; a short read counts as end of file.
    raw->frame_len = c + SS2_HLEN + SS2_CKLEN;
    size_t rest = (size_t)raw->frame_len - SS2_HLEN;
    if (fread(raw->frame + SS2_HLEN, 1, rest, fp) < rest) return -2;
    raw->byte_count = 0;
    return decode_ss2(raw);
}
