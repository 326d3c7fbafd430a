/*
 * u-blox UBX binary protocol: framing (sync B5 62, little-endian length,
 * 8-bit Fletcher checksum), raw measurements (RXM-RAW, RXM-RAWX), time
 * (NAV-SOL, NAV-TIME), tracking measurements (TRK-MEAS, TRK-D5), navigation
 * subframes (RXM-SFRB, RXM-SFRBX, TRK-SFRBX) and the class-0x06
 * configuration commands, after the u-blox receiver protocol descriptions.
 */
#include "vazovo/rcv_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#define UBX_SYNC1    0xB5
#define UBX_SYNC2    0x62
// frame_len is always the payload length plus these 6 and the 2 checksum bytes. For example, a
// 16-byte payload makes a 24-byte frame.
#define UBX_HLEN     6 /* sync, class, id, length */
#define UBX_CKLEN    2 /* checksum bytes */
#define UBX_MAXOBS   MAXOBSRAW

// Message keys are class << 8 | id, the way decode_ubx combines frame bytes 2 and 3.
#define ID_NAVSOL    0x0106
#define ID_NAVTIME   0x0120
#define ID_RXMRAW    0x0210
#define ID_RXMSFRB   0x0211
#define ID_RXMSFRBX  0x0213
#define ID_RXMRAWX   0x0215
#define ID_TRKD5     0x030A
#define ID_TRKSFRBX  0x030F
#define ID_TRKMEAS   0x0310
#define P2_32        2.328306436538696e-10 /* 2^-32 */
#define P2_10        9.765625e-4           /* 2^-10 */
#define WEEK_HALF    302400.0              /* half a week (s) */
#define TRK_MEASBLK  56                    /* TRK-MEAS channel block */
// TRK-MEAS reads channel blocks from this payload offset onward, each TRK_MEASBLK bytes.
#define TRK_MEASHEAD 104                   /* TRK-MEAS payload before the blocks */

/* Lock bookkeeping cells of a satellite in raw->lock_time: the lock value of
 * slot 0 and the pending-slip flag of the tracking messages; RAWX signals of
 * slots 1 and 2 keep their lock values in cells 2 and 3. */
#define CELL_LOCK 0
// Set when a tracking lock count falls or is zero; cleared once a record has carried the slip in
// its LLI.
#define CELL_SLIP 1

static const uint8 *payload(const rawdecoder_t *raw)
{
    return raw->frame + UBX_HLEN;
}

/* A 64-bit field as upper I4 x 2^32 + lower U4, scaled by 2^-32. */
static double i8_scaled(const uint8 *p)
{
    // The signed upper word is added to the unsigned lower word as a fraction, so negatives work
    // too. For example, upper -1 and lower 2^31 give -0.5.
    return (double)rcv_i4l(p + 4) + (double)rcv_u4l(p) * P2_32;
}

int ubxsynctest(uint8 *frame, uint8 data)
{
    // frame[0..1] serve as a two-byte shift register, so when the test passes the sync pair
    // already sits where the frame starts.
    frame[0] = frame[1];
    frame[1] = data;
    return frame[0] == UBX_SYNC1 && frame[1] == UBX_SYNC2;
}

static void ubx_checksum(const uint8 *frame, int framelen, uint8 *a, uint8 *b)
{
    uint8 ca = 0, cb = 0;
    // Fletcher sum over class, id, length and payload: bytes 2 up to the two checksum bytes, with
    // 8-bit wrap.
    for (int i = 2; i < framelen - 2; i++) {
        ca = (uint8)(ca + frame[i]);
        cb = (uint8)(cb + ca);
    }
    *a = ca;
    *b = cb;
}

int ubxchecksumok(const uint8 *frame, int framelen)
{
    uint8 a, b;
    // A frame shorter than header plus checksum fails instead of indexing before the checksum
    // bytes.
    if (framelen < UBX_HLEN + UBX_CKLEN) return 0;
    ubx_checksum(frame, framelen, &a, &b);
    return a == frame[framelen - 2] && b == frame[framelen - 1];
}

void ubxchecksumset(uint8 *frame, int framelen)
{
    uint8 a, b;
    if (framelen < UBX_HLEN + UBX_CKLEN) return;
    ubx_checksum(frame, framelen, &a, &b);
    frame[framelen - 2] = a;
    frame[framelen - 1] = b;
}

int ubxgnsssys(int gnssid)
{
    switch (gnssid) {
    case 0: return SYS_GPS;
    case 1: return SYS_SBS;
    case 2: return SYS_GAL;
    case 3: return SYS_BDS;
    case 5: return SYS_QZS;
    case 6: return SYS_GLO;
    // GNSS identifier 4 and values above 6 give SYS_NONE, so callers skip or refuse the data.
    default: return SYS_NONE;
    }
}

/* Satellite index of a GNSS identifier's system and satellite identifier
 * (QZSS identifiers count from PRN 193). */
static int ubx_satindex(int sys, int svid)
{
    // For example, QZSS svid 1 becomes PRN 193.
    return satindex(sys, sys == SYS_QZS ? svid + 192 : svid);
}

void ubxutcweek(epochtime_t time, double *utc)
{
    rcv_utcweek(time, utc);
}

/* ---- time and raw measurements ------------------------------------- */

/* NAV-SOL and NAV-TIME share their first 12 payload bytes. */
static int ubx_navtime_common(rawdecoder_t *raw, const char *name, int mask)
{
    const uint8 *p = payload(raw);
    rcv_msgtext(raw, "UBX %-9s (%4d):", name, raw->frame_len);
    // Both messages need the first 12 payload bytes: ms of week, ns offset, week and flags.
    if (raw->frame_len < UBX_HLEN + 12 + UBX_CKLEN) {
        dbgprint(2, "ubx %s length error: len=%d", name, raw->frame_len);
        return -1;
    }
    uint32 ms = rcv_u4l(p);
    int32 ns = rcv_i4l(p + 4);
    int week = rcv_u2l(p + 8);
    // The time is taken only when all mask bits of flag byte 11 are set. Even then the result is
    // 0, since these messages only set raw->time for later tracking messages. For example, ms 1000
    // and ns -500,000 give 0.9995 s.
    if ((p[11] & mask) == mask) raw->time = gpsweektoetime(week, ms * 0.001 + ns * 1e-9);
    return 0;
}

int decode_navsol(rawdecoder_t *raw)
{
    return ubx_navtime_common(raw, "NAV-SOL", 0x0C);
}

int decode_navtime(rawdecoder_t *raw)
{
    return ubx_navtime_common(raw, "NAV-TIME", 0x03);
}

int decode_rxmraw(rawdecoder_t *raw)
{
    const uint8 *p = payload(raw);
    // The count at payload byte 6 is read only when the 8-byte header is there; otherwise 0 lets
    // the length test decide.
    int nsat = raw->frame_len >= UBX_HLEN + 8 ? p[6] : 0;

    rcv_msgtext(raw, "UBX RXM-RAW   (%4d): nsat=%d", raw->frame_len, nsat);
    // -TADJ=x gives the time-tag step used by rcv_tadj_offset; 0 when absent.
    double tadj = rcv_optnum(raw->options, "-TADJ=", 0.0);

    /* header 8 bytes, 24 bytes per measurement */
    if (raw->frame_len < UBX_HLEN + 8 + 24 * nsat + UBX_CKLEN) {
        dbgprint(2, "ubx rxmraw length error: len=%d nsat=%d", raw->frame_len, nsat);
        return -1;
    }
    int week = rcv_u2l(p + 4);
    // Week 0 is passed over with 0 rather than refused.
    if (week == 0) {
        dbgprint(3, "ubx rxmraw week=0 error: len=%d nsat=%d", raw->frame_len, nsat);
        return 0;
    }
    epochtime_t time = gpsweektoetime(week, rcv_u4l(p) * 0.001);
    double toff = rcv_tadj_offset(time, tadj);
    // The epoch moves by toff, and phase and range below move by the same time at L1 frequency and
    // light speed, so all stay consistent.
    time = etimeadd(time, -toff);
    // Elapsed time since the previous epoch, read before raw->time is replaced at the end.
    double tt = etimediff(time, raw->time);
    int invcp = rcv_opt(raw->options, "-INVCP");

    int n = 0;
    // At most UBX_MAXOBS measurements are read; any beyond are dropped.
    for (int i = 0; i < nsat && i < UBX_MAXOBS; i++) {
        const uint8 *q = p + 8 + 24 * i;
        int prn = q[20];
        // PRN 120 and above is SBAS, anything below is GPS.
        int sat = satindex(prn >= 120 ? SYS_SBS : SYS_GPS, prn);
        if (!sat) {
            dbgprint(2, "ubx rxmraw sat number error: prn=%d", prn);
            continue;
        }
        satobs_t *rec = raw->obs.records + n;
        rcv_clear_record(rec, time, sat);
        rec->phase[0] = rcv_r8l(q) - toff * FREQ_L1HZ;
        rec->range[0] = rcv_r8l(q + 8) - toff * VZ_CLIGHT;
        rec->doppler[0] = rcv_r4l(q + 16);
        rec->snr[0] = rcv_snr((int8)q[22]);
        rec->lli[0] = q[23];
        rec->code[0] = CODE_L1C;
        // -INVCP flips the phase sign after the time-tag correction.
        if (invcp) rec->phase[0] = -rec->phase[0];

        double *lock = &raw->lock_time[sat - 1][CELL_LOCK];
        // The lock time grows by the epoch interval while tracking goes on. It resets on LLI bit 0
        // or when the gap is outside 1..10 s. For example, 1-s epochs give 1, 2, 3 s, and a 15-s
        // gap starts again at 0.
        if ((rec->lli[0] & 1) || tt < 1.0 || tt > 10.0)
            *lock = 0.0;
        else
            *lock += tt;
        n++;
    }
    raw->time = time;
    raw->obs.count = n;
    return 1;
}

/* Observation code and frequency slot of a RAWX signal; 0 when the signal
 * is not kept. Signal identifier 0 (every signal of M8 and older receivers)
 * is the L1/E1/B1 signal with the codes those receivers always had. */
static int rawx_signal(int sys, int sigid, int *slot)
{
    static const struct {
        int sys, sigid, slot;
        const char *code;
    } kSignals[] = {
        { SYS_GPS, 3, 1, "2L" }, { SYS_GPS, 4, 1, "2S" }, { SYS_GPS, 6, 2, "5I" },
        { SYS_GPS, 7, 2, "5Q" }, { SYS_GAL, 1, 0, "1X" }, { SYS_GAL, 3, 2, "5I" },
        { SYS_GAL, 4, 2, "5Q" }, { SYS_GAL, 5, 1, "7I" }, { SYS_GAL, 6, 1, "7Q" },
        { SYS_BDS, 1, 0, "1I" }, { SYS_BDS, 2, 1, "7I" }, { SYS_BDS, 3, 1, "7I" },
        { SYS_QZS, 4, 1, "2S" }, { SYS_QZS, 5, 1, "2L" }, { SYS_QZS, 8, 2, "5I" },
        { SYS_QZS, 9, 2, "5Q" }, { SYS_GLO, 2, 1, "2C" },
    };
    if (sigid == 0) {
        *slot = 0;
        // Signal identifier 0 maps to slot 0 with BeiDou B1I, Galileo 1X or otherwise L1 C/A.
        return sys == SYS_BDS ? CODE_L1I : sys == SYS_GAL ? CODE_L1X : CODE_L1C;
    }
    for (const auto &s : kSignals) {
        if (s.sys == sys && s.sigid == sigid) {
            *slot = s.slot;
            // The code string is parsed into the observation code number.
            return obscodeparse(s.code, NULL);
        }
    }
    // 0 for any pair not in the table: the measurement is skipped.
    return 0;
}

/* Carrier frequency (Hz) of a RAWX signal for the time-tag adjustment. */
static double rawx_freq(int sys, int freqid)
{
    if (sys == SYS_BDS) return FREQ_B1HZ;
    // GLONASS frequency channel freqid - 7 moves the G1 frequency by FREQ_G1DHZ per channel. Every
    // system other than BeiDou and GLONASS uses L1.
    if (sys == SYS_GLO) return FREQ_G1HZ + FREQ_G1DHZ * (freqid - 7);
    return FREQ_L1HZ;
}

int decode_rxmrawx(rawdecoder_t *raw)
{
    const uint8 *p = payload(raw);
    // The measurement count sits at payload byte 11 and is read only when the 16-byte header is
    // inside the frame.
    int nmeas = raw->frame_len >= UBX_HLEN + 16 ? p[11] : 0;

    /* header 16 bytes, 32 bytes per measurement */
    if (raw->frame_len < UBX_HLEN + 16 + 32 * nmeas + UBX_CKLEN) {
        dbgprint(2, "ubx rxmrawx length error: len=%d nsat=%d", raw->frame_len, nmeas);
        return -1;
    }
    int week = rcv_u2l(p + 8);
    if (week == 0) {
        dbgprint(3, "ubx rxmrawx week=0 error: len=%d nsat=%d", raw->frame_len, nmeas);
        return 0;
    }
    // The receive time of week here is a double, so sub-millisecond parts survive.
    epochtime_t time = gpsweektoetime(week, rcv_r8l(p));
    rcv_msgtext(raw, "UBX RXM-RAWX  (%4d): time=%s nsat=%d", raw->frame_len, etimetext(time, 2),
                nmeas);
    double tadj = rcv_optnum(raw->options, "-TADJ=", 0.0);
    // A positive -STD_SLIP=n turns off all LLI and lock bookkeeping below.
    int stdslip = (int)rcv_optnum(raw->options, "-STD_SLIP=", 0.0);
    double toff = rcv_tadj_offset(time, tadj);
    time = etimeadd(time, -toff);

    int n = 0;
    for (int j = 0; j < nmeas && j < UBX_MAXOBS; j++) {
        const uint8 *q = p + 16 + 32 * j;
        int sys = ubxgnsssys(q[20]);
        if (!sys) {
            dbgprint(2, "ubx rxmrawx: system error");
            continue;
        }
        int sat = ubx_satindex(sys, q[21]);
        if (!sat) {
            dbgprint(2, "ubx rxmrawx sat number error: sys=%2d prn=%2d", sys, q[21]);
            continue;
        }
        int slot = 0;
        int code = rawx_signal(sys, q[22], &slot);
        if (!code) continue;
        int freqid = q[23];
        int lock = rcv_u2l(q + 24);
        int stat = q[30];
        // Status bit 0 marks a valid pseudorange and bit 1 a valid phase. An invalid value stays
        // 0, which marks it missing.
        double pr = (stat & 1) ? rcv_r8l(q) : 0.0;
        double cp = (stat & 2) ? rcv_r8l(q + 8) : 0.0;
        // A phase of exactly -0.5 or a phase standard-deviation index above 5 at byte 28 is
        // discarded.
        if (cp == -0.5 || (q[28] & 0x0F) > 5) cp = 0.0;

        /* every signal of a satellite goes to the satellite's one record */
        int k = 0;
        while (k < n && raw->obs.records[k].sat != sat) k++;
        satobs_t *rec = raw->obs.records + k;
        if (k == n) {
            rcv_clear_record(rec, time, sat);
            n++;
        } else if (rec->code[slot]) {
            dbgprint(3, "ubx rxmrawx signal dropped: sat=%2d sig=%d", sat, q[22]);
            continue;
        }
        // Only values present are corrected, so a missing 0 stays 0.
        if (toff != 0.0) {
            if (pr != 0.0) pr -= toff * VZ_CLIGHT;
            if (cp != 0.0) cp -= toff * rawx_freq(sys, freqid);
        }
        rec->range[slot] = pr;
        rec->phase[slot] = cp;
        rec->doppler[slot] = rcv_r4l(q + 16);
        rec->snr[slot] = rcv_snr(q[26]);
        rec->lli[slot] = 0;
        rec->code[slot] = (uint8)code;

        // Lock cells by slot: slot 0 uses cell 0, slots 1 and 2 use cells 2 and 3, since cell 1 is
        // the tracking slip flag.
        int cell = slot == 0 ? CELL_LOCK : slot + 1;
        double *lockcell = &raw->lock_time[sat - 1][cell];
        // Slip when the lock counter is 0 or fell below its stored value. For example, 5000 then
        // 3000 is a slip.
        int slip = lock == 0 || lock < *lockcell;
        // Without a valid phase the LLI stays 0 and the lock cell keeps its old value.
        if (stdslip <= 0 && cp != 0.0) {
            if (slip) rec->lli[slot] |= 1;
            if (stat & 8) rec->lli[slot] |= 64;
            // LLI 64 takes status bit 3, the half-cycle flag; LLI 2 is set when status bit 2 is
            // clear.
            if (!(stat & 4)) rec->lli[slot] |= 2;
            *lockcell = lock;
            raw->half_cycle[sat - 1][slot] = (stat & 8) ? 1 : 0;
        }
    }
    raw->time = time;
    raw->obs.count = n;
    return 1;
}

/* ---- tracking measurements ------------------------------------------ */

/* Receive time of a tracking epoch: the latest transmission time moved onto
 * the 0.1 s grid (after adding 0.08 s) in the week nearest the decoder time. */
static epochtime_t trk_epoch(const rawdecoder_t *raw, double tr)
{
    // The time is moved onto the 0.1-s grid. For example, 100.03 s gives floor(1001.1 + 0.5) * 0.1
    // = 100.1 s.
    tr = floor((tr + 0.08) / 0.1 + 0.5) * 0.1;
    int week = 0;
    // The week is taken from raw->time and stepped when the tow lies more than half a week away,
    // so raw->time must already be set.
    double t = etimetogpsweek(raw->time, &week);
    if (tr < t - WEEK_HALF)
        week++;
    else if (tr > t + WEEK_HALF)
        week--;
    return gpsweektoetime(week, tr);
}

static double fold_week(double tau)
{
    // Brings a travel time back into ±half a week across a week roll. For example, -604,700 s
    // becomes 100 s.
    if (tau < -WEEK_HALF)
        tau += 2.0 * WEEK_HALF;
    else if (tau > WEEK_HALF)
        tau -= 2.0 * WEEK_HALF;
    return tau;
}

int decode_trkmeas(rawdecoder_t *raw)
{
    const uint8 *p = payload(raw);
    rcv_msgtext(raw, "UBX TRK-MEAS  (%4d):", raw->frame_len);
    // Without a decoder time (from NAV-SOL, NAV-TIME or a previous epoch), no week can be
    // assigned, so 0.
    if (!raw->time.time) return 0;
    int nch = raw->frame_len >= UBX_HLEN + 3 ? p[2] : 0;
    // Needs the 104-byte header and every channel block before either loop runs.
    if (raw->frame_len < UBX_HLEN + TRK_MEASHEAD + TRK_MEASBLK * nch + UBX_CKLEN) {
        dbgprint(2, "decode_trkmeas: length error len=%d nch=%2d", raw->frame_len, nch);
        return -1;
    }
    double tr = -1.0;
    for (int i = 0; i < nch; i++) {
        const uint8 *q = p + TRK_MEASHEAD + TRK_MEASBLK * i;
        // The epoch comes from GPS channels with quality 4 or more only; other systems' times are
        // on other scales.
        if (q[1] < 4 || ubxgnsssys(q[4]) != SYS_GPS) continue;
        double ts = i8_scaled(q + 24) / 1000.0;
        if (ts > tr) tr = ts;
    }
    // No such channel means no epoch: 0.
    if (tr < 0.0) return 0;
    epochtime_t time = trk_epoch(raw, tr);
    // From here tr is the rounded epoch's time of week, and travel times are measured from it.
    tr = etimetogpsweek(time, NULL);
    double utcoff = etimediff(etimegps2utc(time), time);

    int n = 0;
    for (int i = 0; i < nch && n < UBX_MAXOBS; i++) {
        const uint8 *q = p + TRK_MEASHEAD + TRK_MEASBLK * i;
        if (q[1] < 4 || q[1] > 7) continue;
        int sys = ubxgnsssys(q[4]);
        if (!sys) {
            dbgprint(2, "ubx trkmeas: system error");
            continue;
        }
        int sat = ubx_satindex(sys, q[5]);
        if (!sat) {
            dbgprint(2, "ubx trkmeas sat number error: sys=%2d prn=%2d", sys, q[5]);
            continue;
        }
        double ts = i8_scaled(q + 24) / 1000.0;
        if (sys == SYS_BDS) ts += VZ_BDSOFFSET;
        // GLONASS time is moved back 3 h and by the UTC offset to line up with GPS time.
        if (sys == SYS_GLO) ts -= 10800.0 + utcoff;
        double tau = fold_week(tr - ts);
        // Flag 0x40 adds a half cycle to the ADR.
        double adr = i8_scaled(q + 32) + ((q[8] & 0x40) ? 0.5 : 0.0);
        double dop = rcv_i4l(q + 40) * P2_10 * 10.0;
        double snr = rcv_u2l(q + 20) / 256.0;
        int lockcnt = q[17];

        double *cells = raw->lock_time[sat - 1];
        // The lock counter is tracked even for channels not output below. A drop is remembered in
        // CELL_SLIP and reported on the satellite's next stored record.
        if (lockcnt == 0 || lockcnt < cells[CELL_LOCK]) cells[CELL_SLIP] = 1.0;
        cells[CELL_LOCK] = lockcnt;
        // Channels without flag 0x20 are counted for lock but produce no record.
        if (!(q[8] & 0x20)) continue;

        satobs_t *rec = raw->obs.records + n++;
        rcv_clear_record(rec, time, sat);
        rec->range[0] = tau * VZ_CLIGHT;
        rec->phase[0] = -adr;
        rec->doppler[0] = (float)dop;
        rec->snr[0] = rcv_snr(floor(snr * 4.0) / 4.0);
        rec->code[0] = sys == SYS_BDS ? CODE_L1I : CODE_L1C;
        rec->lli[0] = cells[CELL_SLIP] > 0.0 ? 1 : 0;
        // LLI 2: for SBAS when the lock count is 142 or less, for other systems when flag 0x80 is
        // clear.
        if (sys == SYS_SBS ? lockcnt <= 142 : !(q[8] & 0x80)) rec->lli[0] |= 2;
        cells[CELL_SLIP] = 0.0;
    }
    // No record leaves raw->time and obs as they were.
    if (n == 0) return 0;
    raw->time = time;
    raw->obs.count = n;
    return 1;
}

int decode_trkd5(rawdecoder_t *raw)
{
    const uint8 *p = payload(raw);
    int len = raw->frame_len - UBX_HLEN - UBX_CKLEN; /* payload bytes */
    rcv_msgtext(raw, "UBX TRK-D5    (%4d):", raw->frame_len);
    // Needs a decoder time for the week, and at least the type byte.
    if (!raw->time.time || len < 1) return 0;

    int type = p[0];
    // Block layout by payload type: types 3 and 6 start at 80, others at 72. Type 6 blocks are 64
    // bytes and carry the GNSS and satellite identifiers at 56 and 57.
    int start = (type == 3 || type == 6) ? 80 : 72;
    int size = type == 6 ? 64 : 56;
    // The UTC offset comes from the current decoder time, before the epoch is found.
    double utcoff = etimediff(etimegps2utc(raw->time), raw->time);

    /* only blocks that lie wholly inside the payload are read; the receive
     * time takes every block whose whole quality byte is 4 or more, the
     * records only those whose quality (its low 3 bits) is 4 to 7 */
    double tr = -1.0;
    for (int off = start; off + size <= len; off += size) {
        const uint8 *q = p + off;
        if (q[41] < 4) continue;
        double ts = i8_scaled(q) / 1000.0;
        if (type == 6 && ubxgnsssys(q[56]) == SYS_GLO) ts -= 10800.0 + utcoff;
        if (ts > tr) tr = ts;
    }
    if (tr < 0.0) return 0;
    epochtime_t time = trk_epoch(raw, tr);
    tr = etimetogpsweek(time, NULL);

    int n = 0;
    for (int off = start; off + size <= len && n < UBX_MAXOBS; off += size) {
        const uint8 *q = p + off;
        int qi = q[41] & 7;
        if (qi < 4) continue;
        int sys, prn;
        if (type == 6) {
            sys = ubxgnsssys(q[56]);
            if (!sys) {
                dbgprint(2, "ubx trkd5: system error");
                continue;
            }
            // Only type 6 names a system. QZSS gets +192, as in ubx_satindex.
            prn = q[57] + (sys == SYS_QZS ? 192 : 0);
        } else {
            // Other types carry the PRN at byte 34, with SBAS from 120.
            prn = q[34];
            sys = prn >= 120 ? SYS_SBS : SYS_GPS;
        }
        int sat = satindex(sys, prn);
        if (!sat) {
            dbgprint(2, "ubx trkd5 sat number error: sys=%2d prn=%2d", sys, prn);
            continue;
        }
        double ts = i8_scaled(q) / 1000.0;
        if (sys == SYS_GLO) ts -= 10800.0 + utcoff;
        double tau = fold_week(tr - ts);
        // The ADR is kept only at quality 6 or 7; bit 0 of byte 54 adds a half cycle.
        double adr = qi < 6 ? 0.0 : i8_scaled(q + 8) + ((q[54] & 0x01) ? 0.5 : 0.0);
        double dop = rcv_i4l(q + 16) * P2_10 / 4.0;
        double snr = rcv_u2l(q + 32) / 256.0;

        double *cells = raw->lock_time[sat - 1];
        // A C/N0 of 10 dB-Hz or less marks a slip pending, even for blocks not output.
        if (snr <= 10.0) cells[CELL_SLIP] = 1.0;
        // Blocks without flag 0x08 in byte 54 make no record.
        if (!(q[54] & 0x08)) continue;

        satobs_t *rec = raw->obs.records + n++;
        rcv_clear_record(rec, time, sat);
        rec->range[0] = tau * VZ_CLIGHT;
        rec->phase[0] = -adr;
        rec->doppler[0] = (float)dop;
        rec->snr[0] = rcv_snr(floor(snr * 4.0) / 4.0);
        rec->code[0] = sys == SYS_BDS ? CODE_L1I : CODE_L1C;
        rec->lli[0] = cells[CELL_SLIP] > 0.0 ? 1 : 0;
        cells[CELL_SLIP] = 0.0;
    }
    if (n == 0) return 0;
    raw->time = time;
    raw->obs.count = n;
    return 1;
}

/* ---- navigation subframes ------------------------------------------- */

/* GPS/QZSS subframe 1..3 set of a satellite's row into an ephemeris. */
static int decode_ephem(int sat, rawdecoder_t *raw)
{
    keplereph_t eph;
    // Subframes 1..3 are read from the satellite's row. If they do not yet form an ephemeris, the
    // result is 0.
    if (!rcv_decode_lnav(raw->subframe[sat - 1], &eph)) return 0;
    return rcv_store_eph(raw, sat, &eph, 1);
}

/* Subframe 4: 9 only when an ionosphere/UTC page was decoded. */
static int decode_alm1(int sat, rawdecoder_t *raw)
{
    navdata_t *nav = &raw->nav;
    // Subframe 4 sits 90 bytes into the row (three 30-byte subframes before it).
    const uint8 *sf4 = raw->subframe[sat - 1] + 90;
    int sys = satindexsys(sat, NULL);
    double *ion = sys == SYS_GPS ? nav->iongps : sys == SYS_QZS ? nav->ionqzs : NULL;
    double *utc = sys == SYS_GPS ? nav->utcgps : sys == SYS_QZS ? nav->utcqzs : NULL;
    // Only GPS and QZSS carry these pages here; any other system gives 0.
    if (!ion) return 0;
    // decodefrm returns 9 only for the ionosphere/UTC page; any other page, such as almanac, gives
    // 0.
    if (decodefrm(sf4, NULL, nav->alm, ion, utc, &nav->leaps) != 9) return 0;
    ubxutcweek(raw->time, utc);
    return 9;
}

static int decode_alm2(int sat, rawdecoder_t *raw)
{
    navdata_t *nav = &raw->nav;
    // Subframe 5: almanac only for GPS, while QZSS may also carry ionosphere/UTC. The result is
    // always 0.
    const uint8 *sf5 = raw->subframe[sat - 1] + 120;
    int sys = satindexsys(sat, NULL);
    if (sys == SYS_GPS) {
        decodefrm(sf5, NULL, nav->alm, NULL, NULL, NULL);
    } else if (sys == SYS_QZS) {
        if (decodefrm(sf5, NULL, nav->alm, nav->ionqzs, nav->utcqzs, &nav->leaps) == 9)
            ubxutcweek(raw->time, nav->utcqzs);
    }
    return 0;
}

/* Ten 24-bit data words into subframe id of the satellite's row: the id,
 * or 0 (nothing stored) for an id outside 1..5. */
static int save_subfrm(int sat, rawdecoder_t *raw, const uint32 *words)
{
    // The subframe id is bits 2..4 of the second word.
    int id = (int)((words[1] >> 2) & 7);
    if (id < 1 || id > 5) return 0;
    // Each subframe takes 30 bytes of the row, ten 24-bit words. For example, id 3 starts at byte
    // 60.
    uint8 *sf = raw->subframe[sat - 1] + (id - 1) * 30;
    for (int k = 0; k < 10; k++) wrbitsu(sf, k * 24, 24, words[k] & 0xFFFFFF);
    return id;
}

static int ubx_subframe_result(int sat, rawdecoder_t *raw, int id)
{
    // An ephemeris is tried only after subframe 3; subframes 1 and 2 are only stored.
    switch (id) {
    case 3: return decode_ephem(sat, raw);
    case 4: return decode_alm1(sat, raw);
    case 5: return decode_alm2(sat, raw);
    default: return 0;
    }
}

int decode_rxmsfrb(rawdecoder_t *raw)
{
    const uint8 *p = payload(raw);
    // The PRN is at payload byte 1 and is read only when it is inside the frame.
    int prn = raw->frame_len >= UBX_HLEN + 2 ? p[1] : 0;
    rcv_msgtext(raw, "UBX RXM-SFRB  (%4d): prn=%2d", raw->frame_len, prn);

    /* channel, PRN and ten 4-byte words */
    if (raw->frame_len < UBX_HLEN + 42 + UBX_CKLEN) {
        dbgprint(2, "ubx rxmsfrb length error: len=%d", raw->frame_len);
        return -1;
    }
    // PRN 120 and above is SBAS. Such words go to the SBAS message decoder, not the subframe rows.
    int sys = prn >= 120 ? SYS_SBS : SYS_GPS;
    int sat = satindex(sys, prn);
    if (!sat) {
        dbgprint(2, "ubx rxmsfrb satellite number error: prn=%d", prn);
        return -1;
    }
    uint32 words[10];
    for (int k = 0; k < 10; k++) words[k] = rcv_u4l(p + 2 + 4 * k);
    if (sys == SYS_GPS) {
        int id = save_subfrm(sat, raw, words);
        return ubx_subframe_result(sat, raw, id);
    }
    // 3 when sbsdecodemsg took the words as an SBAS message.
    return sbsdecodemsg(raw->time, prn, words, &raw->sbas_frame) ? 3 : 0;
}

static int decode_sfrbxgps(rawdecoder_t *raw, int sat, int off)
{
    // 48 bytes are the ten 4-byte words plus the 8 header and checksum bytes.
    if (raw->frame_len < off + 48) {
        dbgprint(2, "ubx rawsfrbx length error: sat=%d len=%d", sat, raw->frame_len);
        return -1;
    }
    uint32 words[10];
    // Dropping the low 6 bits leaves each word's 24 data bits in place for save_subfrm.
    for (int k = 0; k < 10; k++) words[k] = rcv_u4l(payload(raw) + off + 4 * k) >> 6;
    int id = (int)((words[1] >> 2) & 7);
    if (id < 1 || id > 5) {
        dbgprint(2, "ubx rawsfrbx subfrm id error: sat=%2d", sat);
        return -1;
    }
    save_subfrm(sat, raw, words);
    return ubx_subframe_result(sat, raw, id);
}

#define GAL_MASKBYTE 112 /* row byte holding the mask of word types received */

static int decode_sfrbxgal(rawdecoder_t *raw, int sat, int off)
{
    if (raw->frame_len < off + 44) {
        dbgprint(2, "ubx rawsfrbx length error: sat=%d len=%d", sat, raw->frame_len);
        return -1;
    }
    uint8 buf[32];
    // Words are written big-endian into buf, so rdbitsu reads the page bits in transmission order.
    for (int k = 0; k < 8; k++) rcv_setu4b(buf + 4 * k, rcv_u4l(payload(raw) + off + 4 * k));
    const uint8 *even = buf, *odd = buf + 16;
    if (rdbitsu(even, 1, 1) == 1 || rdbitsu(odd, 1, 1) == 1) return 0; /* alert page */
    // The first bit must be 0 for the even half and 1 for the odd half.
    if (rdbitsu(even, 0, 1) != 0 || rdbitsu(odd, 0, 1) != 1) {
        dbgprint(2, "ubx rawsfrbx gal page even/odd error: sat=%2d", sat);
        return -1;
    }
    /* CRC-24Q over 4 zero bits, the 114 even bits and the first 82 odd bits */
    uint8 crcbuf[25] = { 0 };
    int pos = 4;
    for (int i = 0; i < 114; i++, pos++) wrbitsu(crcbuf, pos, 1, rdbitsu(even, i, 1));
    for (int i = 0; i < 82; i++, pos++) wrbitsu(crcbuf, pos, 1, rdbitsu(odd, i, 1));
    // The checksum covers 200 bits: 4 zero bits, then 196 page bits, in 25 bytes.
    if (rtk_crc24q(crcbuf, 25) != rdbitsu(odd, 82, 24)) {
        dbgprint(2, "ubx rawsfrbx gal page crc error: sat=%2d", sat);
        return -1;
    }
    int type = (int)rdbitsu(even, 2, 6);
    // Word types above 6 are not stored, and give 0.
    if (type > 6) return 0;

    uint8 *row = raw->subframe[sat - 1];
    // A type-2 word clears the received mask. The set completes only with types 0, 1 and 3 to 6
    // received after the latest type 2.
    if (type == 2) row[GAL_MASKBYTE] = 0;
    // Each word type gets 16 bytes of the row: 112 bits from the even half and 16 from the odd
    // half. The mask byte at 112 follows types 0..6.
    uint8 *word = row + type * 16;
    for (int i = 0; i < 112; i++) wrbitsu(word, i, 1, rdbitsu(even, 2 + i, 1));
    for (int i = 0; i < 16; i++) wrbitsu(word, 112 + i, 1, rdbitsu(odd, 2 + i, 1));
    row[GAL_MASKBYTE] |= (uint8)(1 << type);
    // 0x7F means all of types 0..6 are present.
    if (row[GAL_MASKBYTE] != 0x7F) return 0;

    keplereph_t eph;
    memset(&eph, 0, sizeof(eph));
    if (!decode_gal_inav(row, &eph)) return 0;
    // The satellite named inside the words must match the frame's satellite.
    if (eph.sat != sat) {
        dbgprint(2, "ubx rawsfrbx gal svid error: sat=%2d %2d", sat, eph.sat);
        return -1;
    }
    const keplereph_t *old = raw->nav.eph + sat - 1;
    // A repeat of the stored ephemeris (same IODE, toe and toc) gives 0 unless -EPHALL.
    if (!rcv_opt(raw->options, "-EPHALL") && old->sat == sat && eph.iode == old->iode &&
        etimediff(eph.toe, old->toe) == 0.0 && etimediff(eph.toc, old->toc) == 0.0) {
        return 0;
    }
    return rcv_put_eph(raw, sat, &eph);
}

/* A new ephemeris that repeats the stored one by time and issue of data. */
static int bds_repeat(const rawdecoder_t *raw, int sat, const keplereph_t *eph)
{
    const keplereph_t *old = raw->nav.eph + sat - 1;
    return !rcv_opt(raw->options, "-EPHALL") && old->sat == sat &&
           etimediff(eph->toe, old->toe) == 0.0 && eph->iode == old->iode && eph->iodc == old->iodc;
}

static int decode_sfrbxbds(rawdecoder_t *raw, int sat, int off)
{
    if (raw->frame_len < off + 48) {
        dbgprint(2, "ubx rawsfrbx length error: sat=%d len=%d", sat, raw->frame_len);
        return -1;
    }
    uint32 words[10];
    // The low 30 bits of each word are the data.
    for (int k = 0; k < 10; k++) words[k] = rcv_u4l(payload(raw) + off + 4 * k) & 0x3FFFFFFF;
    // The subframe id is bits 12..14 of the first word.
    int id = (int)((words[0] >> 12) & 7);
    if (id < 1 || id > 5) {
        dbgprint(2, "ubx rawsfrbx subfrm id error: sat=%2d", sat);
        return -1;
    }
    int prn = 0;
    satindexsys(sat, &prn);
    uint8 *row = raw->subframe[sat - 1];
    keplereph_t eph;
    memset(&eph, 0, sizeof(eph));
    eph.sat = (int16)sat;
    /* geostationary satellites, PRN 1-5 and 59-63, broadcast the D2
     * message (BDS-SIS-ICD-B1I): the ephemeris in pages of subframe 1 */
    if (prn <= 5 || prn >= 59) {
        if (id != 1) return 0;
        // The page number is bits 14..17 of the second word; pages 1..10 each get a 38-byte row
        // slot.
        int page = (int)((words[1] >> 14) & 0xF);
        if (page < 1 || page > 10) {
            dbgprint(2, "ubx rawsfrbx page number error: sat=%2d", sat);
            return -1;
        }
        // Each page takes 38 bytes of the row, since 300 bits need 37.5 bytes. Page 10 triggers
        // the decode.
        for (int k = 0; k < 10; k++) wrbitsu(row + (page - 1) * 38, k * 30, 30, words[k]);
        if (page != 10 || !decode_bds_d2(row, &eph, NULL)) return 0;
    } else {
        // Other satellites store subframes 1..5 the same way, and subframe 3 triggers the decode.
        for (int k = 0; k < 10; k++) wrbitsu(row + (id - 1) * 38, k * 30, 30, words[k]);
        if (id != 3 || !decode_bds_d1(row, &eph, NULL)) return 0;
    }
    return bds_repeat(raw, sat, &eph) ? 0 : rcv_put_eph(raw, sat, &eph);
}

#define GLO_FRAMEID 150 /* row bytes holding the frame identification */

static int decode_sfrbxglo(rawdecoder_t *raw, int sat, int off, int freqid)
{
    if (raw->frame_len < off + 24) {
        dbgprint(2, "ubx rawsfrbx gnav length error: len=%d", raw->frame_len);
        return -1;
    }
    uint8 buf[16];
    // The four words are written big-endian, as for Galileo.
    for (int k = 0; k < 4; k++) rcv_setu4b(buf + 4 * k, rcv_u4l(payload(raw) + off + 4 * k));
    if (!glostr_check(buf)) {
        dbgprint(2, "ubx rawsfrbx glo string hamming error: sat=%2d", sat);
        return -1;
    }
    // The string number is bits 1..4.
    int m = (int)rdbitsu(buf, 1, 4);
    if (m < 1 || m > 15) {
        dbgprint(2, "ubx rawsfrbx glo string no error: sat=%2d", sat);
        return -1;
    }
    uint8 *row = raw->subframe[sat - 1];
    // New frame identification bytes mean a new frame, so strings 1..4 (40 bytes) from the old
    // frame are cleared.
    if (row[GLO_FRAMEID] != buf[12] || row[GLO_FRAMEID + 1] != buf[13]) {
        memset(row, 0, 40);
        row[GLO_FRAMEID] = buf[12];
        row[GLO_FRAMEID + 1] = buf[13];
    }
    // Each string takes 10 bytes; string 15 ends at 150, just before the frame id bytes.
    memcpy(row + (m - 1) * 10, buf, 10);
    // Strings 1..4 form the ephemeris, so only string 4 starts a decode.
    if (m != 4) return 0;

    gloeph_t geph;
    memset(&geph, 0, sizeof(geph));
    // tof is preset to the decoder time before decode_glostr fills the rest.
    geph.tof = raw->time;
    if (!decode_glostr(row, &geph) || geph.sat != sat) return 0;
    // The channel number is freqid minus 7, the same offset RAWX uses.
    geph.frq = freqid - 7;
    int prn = 0;
    satindexsys(sat, &prn);
    gloeph_t *old = raw->nav.geph + prn - 1;
    // Stored by slot. The same satellite with the same IODE is a repeat and gives 0 unless
    // -EPHALL.
    if (!rcv_opt(raw->options, "-EPHALL") && old->sat == sat && geph.iode == old->iode) return 0;
    *old = geph;
    raw->eph_sat = sat;
    return 2;
}

static int decode_sfrbxsbs(rawdecoder_t *raw, int sat, int off)
{
    if (raw->frame_len < off + 40) {
        dbgprint(2, "ubx rawsfrbx snav length error: len=%d", raw->frame_len);
        return -1;
    }
    int prn = 0, week = 0;
    satindexsys(sat, &prn);
    // The message is stamped with the week and second one second before the decoder time.
    epochtime_t t = etimeadd(raw->time, -1.0);
    double tow = etimetogpsweek(t, &week);
    uint8 buf[32];
    for (int k = 0; k < 8; k++) rcv_setu4b(buf + 4 * k, rcv_u4l(payload(raw) + off + 4 * k));
    sbasframe_t *msg = &raw->sbas_frame;
    msg->prn = prn;
    msg->tow = (int)tow;
    msg->week = week;
    // 29 bytes are copied, and only the top 2 bits of the last byte are kept: 28 * 8 + 2 = 226
    // bits.
    memcpy(msg->msg, buf, 29);
    msg->msg[28] &= 0xC0;
    // Always 3: the message sits in sbas_frame for the caller.
    return 3;
}

/* RXM-SFRBX and TRK-SFRBX: the same words at different payload offsets. */
static int decode_sfrbx_common(rawdecoder_t *raw, const char *name, int idoff, int dataoff)
{
    const uint8 *p = payload(raw);
    /* the identifiers, up to the frequency identifier, must lie inside the
     * payload before they are read or described */
    if (raw->frame_len < UBX_HLEN + idoff + 4 + UBX_CKLEN) {
        dbgprint(2, "ubx rawsfrbx length error: sat=0 len=%d", raw->frame_len);
        return -1;
    }
    int gnssid = p[idoff], svid = p[idoff + 1], freqid = p[idoff + 3];
    rcv_msgtext(raw, "UBX %s (%4d): sys=%d prn=%3d", name, raw->frame_len, gnssid, svid);
    int sys = ubxgnsssys(gnssid);
    if (!sys) {
        dbgprint(2, "ubx %s sys id error: sys=%d", idoff ? "trksfrbx" : "rxmsfrbx", gnssid);
        return -1;
    }
    int sat = ubx_satindex(sys, svid);
    if (!sat) {
        dbgprint(2, "ubx %s sat number error: sys=%d prn=%d", idoff ? "trksfrbx" : "rxmsfrbx", sys,
                 svid);
        return -1;
    }
    switch (sys) {
    case SYS_GPS:
    // GPS and QZSS share the legacy-subframe path.
    case SYS_QZS: return decode_sfrbxgps(raw, sat, dataoff);
    case SYS_SBS: return decode_sfrbxsbs(raw, sat, dataoff);
    case SYS_GLO: return decode_sfrbxglo(raw, sat, dataoff, freqid);
    case SYS_GAL: return decode_sfrbxgal(raw, sat, dataoff);
    case SYS_BDS: return decode_sfrbxbds(raw, sat, dataoff);
    default: return 0;
    }
}

int decode_rxmsfrbx(rawdecoder_t *raw)
{
    // RXM-SFRBX puts the identifiers at 0 and the words at payload byte 8.
    return decode_sfrbx_common(raw, "RXM-SFRBX", 0, 8);
}

int decode_trksfrbx(rawdecoder_t *raw)
{
    // TRK-SFRBX puts the identifiers one byte later and the words at byte 13.
    return decode_sfrbx_common(raw, "TRK-SFRBX", 1, 13);
}

/* ---- framing and dispatch ------------------------------------------- */

int decode_ubx(rawdecoder_t *raw)
{
    int type = (raw->frame[2] << 8) | raw->frame[3];
    // The checksum is tested again here, so decode_ubx can also take a frame gathered elsewhere.
    if (!ubxchecksumok(raw->frame, raw->frame_len)) {
        dbgprint(2, "ubx checksum error: type=%04x len=%d", type, raw->frame_len);
        return -1;
    }
    switch (type) {
    case ID_NAVSOL: return decode_navsol(raw);
    case ID_NAVTIME: return decode_navtime(raw);
    case ID_RXMRAW: return decode_rxmraw(raw);
    case ID_RXMSFRB: return decode_rxmsfrb(raw);
    case ID_RXMSFRBX: return decode_rxmsfrbx(raw);
    case ID_RXMRAWX: return decode_rxmrawx(raw);
    case ID_TRKD5: return decode_trkd5(raw);
    case ID_TRKSFRBX: return decode_trksfrbx(raw);
    case ID_TRKMEAS: return decode_trkmeas(raw);
    default:
        // Unknown messages are only named in the text and give 0.
        rcv_msgtext(raw, "UBX 0x%02X 0x%02X (%4d)", raw->frame[2], raw->frame[3], raw->frame_len);
        return 0;
    }
}

/* After a checksum failure the n bytes of the refused frame are searched
 * again from the byte after its sync pair, so that a frame cut short does
 * not take the next frame down with it. Frames found whole inside are
 * decoded; the result is the last decoded frame's, else -1. */
static int ubx_rescan(rawdecoder_t *raw, int n)
{
    uint8 *f = raw->frame;
    int result = -1;
    // The search starts at 2 to skip the refused frame's own sync pair.
    int from = 2;
    for (;;) {
        int p = from;
        while (p + 1 < n && !(f[p] == UBX_SYNC1 && f[p + 1] == UBX_SYNC2)) p++;
        if (p + 1 >= n) {
            /* a trailing B5 may still start a sync pair */
            raw->byte_count = 0;
            // f[1] holds a final B5, so the next byte's sync test can pair with it.
            f[1] = (p < n && f[n - 1] == UBX_SYNC1) ? UBX_SYNC1 : 0;
            return result;
        }
        // The found sync pair is moved to the start of the buffer.
        memmove(f, f + p, (size_t)(n - p));
        n -= p;
        from = 2;
        // A frame too short to know its length, or not yet complete, stays in the buffer with
        // byte_count = n, and input goes on gathering it.
        if (n < UBX_HLEN) break;
        raw->frame_len = rcv_u2l(f + 4) + UBX_HLEN + UBX_CKLEN;
        // A length too large or a bad checksum means this sync was not a frame start, so the
        // search goes on after it.
        if (raw->frame_len > UBX_MAXFRAME) continue;
        if (n < raw->frame_len) break;
        if (!ubxchecksumok(f, raw->frame_len)) continue;
        int len = raw->frame_len;
        result = decode_ubx(raw);
        memmove(f, f + len, (size_t)(n - len));
        n -= len;
        // After a decoded frame, the next one may begin at the very first byte left.
        from = 0;
    }
    raw->byte_count = n;
    return result;
}

int input_ubx(rawdecoder_t *raw, uint8 data)
{
    if (raw->byte_count == 0) {
        // After the sync pair, two bytes are in frame.
        if (ubxsynctest(raw->frame, data)) raw->byte_count = 2;
        return 0;
    }
    raw->frame[raw->byte_count++] = data;
    // With six bytes the length is known, and an oversize frame is dropped before the buffer can
    // overrun.
    if (raw->byte_count == UBX_HLEN) {
        raw->frame_len = rcv_u2l(raw->frame + 4) + UBX_HLEN + UBX_CKLEN;
        if (raw->frame_len > UBX_MAXFRAME) {
            dbgprint(2, "ubx length error: len=%d", raw->frame_len);
            raw->byte_count = 0;
            return -1;
        }
    }
    if (raw->byte_count < UBX_HLEN || raw->byte_count < raw->frame_len) return 0;
    // Reset before decoding, so the next byte starts a new sync search.
    raw->byte_count = 0;
    if (!ubxchecksumok(raw->frame, raw->frame_len)) {
        dbgprint(2, "ubx checksum error: type=%04x len=%d", (raw->frame[2] << 8) | raw->frame[3],
                 raw->frame_len);
        // A refused frame's bytes are searched again for a whole frame hidden inside them.
        return ubx_rescan(raw, raw->frame_len);
    }
    return decode_ubx(raw);
}

int input_ubxf(rawdecoder_t *raw, FILE *fp)
{
    if (raw->byte_count == 0) {
        for (int i = 0;; i++) {
            int c = fgetc(fp);
            if (c == EOF) return -2;
            if (ubxsynctest(raw->frame, (uint8)c)) break;
            // After RCV_SCANLIMIT bytes without sync, 0 lets the caller come back later.
            if (i >= RCV_SCANLIMIT) return 0;
        }
    }
    // Class, id and length. A short read at any step is treated as the end of the file.
    if (fread(raw->frame + 2, 1, 4, fp) < 4) return -2;
    raw->byte_count = UBX_HLEN;
    raw->frame_len = rcv_u2l(raw->frame + 4) + UBX_HLEN + UBX_CKLEN;
    if (raw->frame_len > UBX_MAXFRAME) {
        dbgprint(2, "ubx length error: len=%d", raw->frame_len);
        raw->byte_count = 0;
        return -1;
    }
    size_t rest = (size_t)(raw->frame_len - UBX_HLEN);
    if (fread(raw->frame + UBX_HLEN, 1, rest, fp) < rest) return -2;
    raw->byte_count = 0;
    return decode_ubx(raw);
}

/* ---- configuration commands ----------------------------------------- */

enum { FU1 = 1, FU2, FU4, FI1, FI2, FI4, FR4, FR8, FS32 };

// Field types are listed in payload order, ended by 0. The command word after "CFG-" picks the
// row, and id becomes the message id in class 6.
typedef struct {
    const char *name;
    uint8 id;
    uint8 fields[32]; /* field types in payload order, ended by 0 */
} ubxcfg_t;

static const ubxcfg_t kCfgTable[] = {
    { "PRT", 0x00, { FU1, FU1, FU2, FU4, FU4, FU2, FU2, FU2, FU2 } },
    { "USB", 0x1B, { FU2, FU2, FU2, FU2, FU2, FU2, FS32, FS32, FS32 } },
    { "MSG", 0x01, { FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1 } },
    { "NMEA", 0x17, { FU1, FU1, FU1, FU1 } },
    { "RATE", 0x08, { FU2, FU2, FU2 } },
    { "CFG", 0x09, { FU4, FU4, FU4, FU1 } },
    { "TP", 0x07, { FU4, FU4, FI1, FU1, FU2, FI2, FI2, FI4 } },
    { "NAV2", 0x1A, { FU1, FU1, FU2, FU1, FU1, FU1, FU1, FI4, FU1, FU1, FU1, FU1,
                      FU1, FU1, FU2, FU2, FU2, FU2, FU2, FU1, FU1, FU2, FU4, FU4 } },
    { "DAT", 0x06, { FR8, FR8, FR4, FR4, FR4, FR4, FR4, FR4, FR4 } },
    { "INF", 0x02, { FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1 } },
    { "RST", 0x04, { FU2, FU1, FU1 } },
    { "RXM", 0x11, { FU1, FU1 } },
    { "ANT", 0x13, { FU2, FU2 } },
    { "FXN", 0x0E, { FU4, FU4, FU4, FU4, FU4, FU4, FU4, FU4 } },
    { "SBAS", 0x16, { FU1, FU1, FU1, FU1, FU4 } },
    { "LIC", 0x80, { FU2, FU2, FU2, FU2, FU2, FU2 } },
    { "TM", 0x10, { FU4, FU4, FU4 } },
    { "TM2", 0x19, { FU1, FU1, FU2, FU4, FU4 } },
    { "TMODE", 0x1D, { FU4, FI4, FI4, FI4, FU4, FU4, FU4 } },
    { "EKF", 0x12, { FU1, FU1, FU1, FU1, FU4, FU2, FU2, FU1, FU1, FU2 } },
    { "GNSS", 0x3E, { FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU4 } },
    { "ITFM", 0x39, { FU4, FU4 } },
    { "LOGFILTER", 0x47, { FU1, FU1, FU2, FU2, FU2, FU4 } },
    { "NAV5", 0x24, { FU2, FU1, FU1, FI4, FU4, FI1, FU1, FU2, FU2, FU2, FU2, FU1,
                      FU1, FU1, FU1, FU1, FU1, FU2, FU1, FU1, FU1, FU1, FU1, FU1 } },
    { "NAVX5", 0x23, { FU2, FU2, FU4, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1,
                       FU2, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU2 } },
    { "ODO", 0x1E, { FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1 } },
    { "PM2", 0x3B, { FU1, FU1, FU1, FU1, FU4, FU4, FU4, FU4, FU2, FU2 } },
    { "PWR", 0x57, { FU1, FU1, FU1, FU1, FU4 } },
    { "RINV", 0x34, { FU1, FU1 } },
    { "SMGR", 0x62, { FU1, FU1, FU2, FU2, FU1, FU1, FU2, FU2, FU2, FU2, FU4 } },
    { "TMODE2", 0x36, { FU1, FU1, FU2, FI4, FI4, FI4, FU4, FU4, FU4 } },
    { "TMODE3", 0x71, { FU1, FU1, FU2, FI4, FI4, FI4, FU4, FU4, FU4 } },
    { "TPS", 0x31, { FU1, FU1, FU1, FU1, FI2, FI2, FU4, FU4, FU4, FU4, FI4, FU4 } },
    { "TXSLOT", 0x53, { FU1, FU1, FU1, FU1, FU4, FU4, FU4, FU4, FU4 } },
};

#define UBX_MAXWORDS 32 /* the command and 31 values */

/* A decimal integer token (leading blanks and sign allowed, 0 without
 * digits), taken modulo 2^32 so that U4 values above 2^31 - 1 fit. */
static uint32 token_int(const char *s)
{
    // Going through 64 bits keeps U4 values intact. For example, "4294967295" gives 0xFFFFFFFF, as
    // does "-1".
    return (uint32)(uint64)strtoll(s, NULL, 10);
}

int gen_ubxf(const char *text, uint8 *out)
{
    char work[1024];
    char *words[UBX_MAXWORDS];
    dbgprint(4, "gen_ubxf: msg=%s", text ? text : "");
    int nw = rcv_split_words(text, work, sizeof(work), words, UBX_MAXWORDS);
    // Only commands beginning "CFG-" that name a table row are built; anything else gives 0.
    if (nw < 1 || strncmp(words[0], "CFG-", 4) != 0) return 0;
    const ubxcfg_t *row = NULL;
    for (const ubxcfg_t &r : kCfgTable) {
        if (strcmp(words[0] + 4, r.name) == 0) {
            row = &r;
            break;
        }
    }
    if (!row) return 0;

    // The payload is written after room for the 6-byte header, which is filled last once the
    // length is known.
    uint8 *q = out + UBX_HLEN;
    for (int j = 1;; j++) {
        int type = j - 1 < 32 ? row->fields[j - 1] : 0;
        const char *tok = j < nw ? words[j] : NULL;
        // Fields without a token are written as 0, and tokens beyond the fields add one byte each.
        // For example, "CFG-RATE 1000 1" gives U2 1000, 1, 0: a 6-byte payload and a 14-byte
        // frame.
        if (!type && !tok) break;
        switch (type) {
        case FU1:
        // Only the low byte is kept. For example, 300 becomes 44.
        case FI1: *q++ = tok ? (uint8)token_int(tok) : 0; break;
        case FU2:
        case FI2:
            rcv_setu2l(q, tok ? (uint16)token_int(tok) : 0);
            q += 2;
            break;
        case FU4:
        case FI4:
            rcv_setu4l(q, tok ? token_int(tok) : 0);
            q += 4;
            break;
        case FR4:
            rcv_setr4l(q, tok ? (float)strtod(tok, NULL) : 0.0f);
            q += 4;
            break;
        case FR8:
            rcv_setr8l(q, tok ? strtod(tok, NULL) : 0.0);
            q += 8;
            break;
        case FS32: {
            size_t len = tok ? strlen(tok) : 0;
            if (len > 32) len = 32;
            // Strings are padded with spaces and cut to 32 bytes.
            memset(q, ' ', 32);
            if (len) memcpy(q, tok, len);
            q += 32;
            break;
        }
        // Reached only with a token present, because the loop ends when both field type and token
        // are absent.
        default: *q++ = (uint8)token_int(tok); break; /* a value beyond the fields */
        }
    }
    int n = (int)(q - out) + UBX_CKLEN;
    out[0] = UBX_SYNC1;
    out[1] = UBX_SYNC2;
    out[2] = 0x06;
    out[3] = row->id;
    // The length field holds the payload length only.
    rcv_setu2l(out + 4, (uint16)(n - UBX_HLEN - UBX_CKLEN));
    // The checksum is computed last, over the completed header and payload.
    ubxchecksumset(out, n);
    dbgprint(5, "gen_ubx: buff=");
    dbgbytes(5, out, n);
    return n;
}
