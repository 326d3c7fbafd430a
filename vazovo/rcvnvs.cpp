/*
 * NVS BINR binary protocol: DLE framing (DLE, id, payload with doubled
 * DLEs, DLE, ETX; no checksum), raw measurements (0xF5), extended
 * ephemerides (0xF7), SBAS blocks of the bit information (0xE5), GPS
 * ionosphere (0x4A) and time/UTC parameters (0x4B), all little-endian, and
 * the BINR commands, after the NVS BINR protocol description.
 */
#include "vazovo/rcv_internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define NVS_DLE    0x10
#define NVS_ETX    0x03
#define NVS_MAXLEN 32768
// frame[0] holds the opening DLE and frame[1] the message id; every decoder reads its payload from
// here, and frame_len also counts the closing DLE ETX, so a payload of n bytes needs frame_len of
// at least n + 4.
#define NVS_PL     2 /* frame offset of the payload */

static const uint8 *pl(const rawdecoder_t *raw)
{
    return raw->frame + NVS_PL;
}

/* URA index (IS-GPS-200) of an accuracy in metres. */
static int nvsuraindex(double ura)
{
    // Index i is the first bound at or above the accuracy: 5.0 m passes 4.85 and stops at 6.85,
    // giving 3. Anything above 6144 m gets 15.
    static const double kBound[15] = { 2.4,  3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                                       96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0 };
    for (int i = 0; i < 15; i++) {
        if (ura <= kBound[i]) return i;
    }
    return 15;
}

/* The start of the calendar day of time, plus t (s) moved by a day when it
 * lies more than half a day from time's time of day. */
static epochtime_t nvsadjday(epochtime_t time, double t)
{
    double ep[6];
    etimetocal(time, ep);
    // Worked case: if time is at 00:16:40 (tod 1000 s) and t is 86000 s, t exceeds tod + 43200, so
    // it becomes -400 s. That is 23:53:20 of the previous day.
    double tod = ep[3] * 3600.0 + ep[4] * 60.0 + ep[5];
    if (t < tod - 43200.0)
        t += 86400.0;
    else if (t > tod + 43200.0)
        t -= 86400.0;
    ep[3] = ep[4] = ep[5] = 0.0;
    return etimeadd(caltoetime(ep), t);
}

static int decode_x4aiono(rawdecoder_t *raw)
{
    // Eight 4-byte floats give 32 payload bytes, plus 2 header and 2 trailer bytes, so frame_len
    // must be at least 36.
    if (raw->frame_len < NVS_PL + 32 + 2) return -1;
    for (int i = 0; i < 8; i++) raw->nav.iongps[i] = rcv_r4l(pl(raw) + 4 * i);
    return 9;
}

static int decode_x4btime(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    // The payload holds two 8-byte reals, a 4-byte and a 2-byte integer, and a signed leap-second
    // byte at offset 22. Note that utcgps[1] is read before utcgps[0].
    if (raw->frame_len < NVS_PL + 23 + 2) return -1;
    raw->nav.utcgps[1] = rcv_r8l(p);
    raw->nav.utcgps[0] = rcv_r8l(p + 8);
    raw->nav.utcgps[2] = rcv_i4l(p + 16);
    raw->nav.utcgps[3] = rcv_i2l(p + 20);
    raw->nav.leaps = (int8)p[22];
    return 9;
}

static int decode_xf5raw(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    // The -TADJ= option (0 when absent) is passed to rcv_tadj_offset. The offset it returns is
    // removed from the time tag and, consistently, from each phase and range below.
    double tadj = rcv_optnum(raw->options, "-TADJ=", 0.0);
    // 31 bytes are 2 header bytes, a 27-byte epoch header and the DLE ETX trailer. Each satellite
    // adds exactly 30 bytes, so a frame_len of 91 gives n = 2.
    if (raw->frame_len < 31) {
        dbgprint(2, "nvs xf5raw len=%d seems not be correct", raw->frame_len);
        return -1;
    }
    int week = rcv_u2l(p + 8);
    if (week >= 4096) {
        dbgprint(2, "nvs xf5raw obs week error: week=%d", week);
        return -1;
    }
    week = adjgpsweek(week);
    if ((raw->frame_len - 31) % 30) {
        dbgprint(2, "nvs xf5raw len=%d seems not be correct", raw->frame_len);
        return -1;
    }
    int n = (raw->frame_len - 31) / 30;
    // The two 8-byte fields at offsets 0 and 10 are summed as milliseconds of the week. t =
    // 345600004.7 rounds to tm = 345600000, leaving r = 4.7 ms, which is later removed from each
    // pseudorange.
    double t = rcv_r8l(p) + rcv_r8l(p + 10);
    double tm = 10.0 * floor(t / 10.0 + 0.5);
    double r = t - tm;
    epochtime_t time = gpsweektoetime(week, tm * 0.001);
    double toff = rcv_tadj_offset(time, tadj);
    time = etimeadd(time, -toff);
    // A jump of more than a day is only logged; the epoch is still decoded.
    if (raw->time.time && fabs(etimediff(time, raw->time)) > 86400.0) {
        char s[64];
        etimetostr(time, s, 3);
        dbgprint(2, "nvs xf5raw time tag jump warning: time=%s", s);
    }
    // An epoch within 1 ms of the last one returns 0 and leaves obs and raw->time unchanged.
    if (fabs(etimediff(time, raw->time)) <= 0.001) {
        char s[64];
        etimetostr(time, s, 3);
        dbgprint(2, "nvs xf5raw time tag duplicated: time=%s", s);
        return 0;
    }
    int k = 0;
    for (int j = 0; j < n && k < MAXOBSRAW; j++) {
        const uint8 *q = p + 27 + 30 * j;
        // Byte 0 selects the system: 1 GLONASS, 2 GPS, 4 SBAS (its PRN offset by 120). Any other
        // value gives sat 0 and the block is skipped.
        int sys = q[0] == 1 ? SYS_GLO : q[0] == 2 ? SYS_GPS : q[0] == 4 ? SYS_SBS : SYS_NONE;
        int prn = q[1] + (sys == SYS_SBS ? 120 : 0);
        int sat = sys ? satindex(sys, prn) : 0;
        if (!sat) {
            dbgprint(2, "nvs xf5raw satellite number error: sys=%d prn=%d", sys, prn);
            continue;
        }
        double L1 = rcv_r8l(q + 4), P1 = rcv_r8l(q + 12), D1 = rcv_r8l(q + 20);
        // The negated comparisons also reject NaN values.
        if (!(fabs(L1) <= 1e10) || !(fabs(P1) <= 1e10) || !(fabs(D1) <= 1e5)) {
            dbgprint(2, "nvs xf5raw obs range error: sat=%2d L1=%12.5e P1=%12.5e D1=%12.5e", sat,
                     L1, P1, D1);
            continue;
        }
        // The GLONASS carrier follows the frequency number in byte 2. The phase correction is toff
        // times this frequency, in cycles.
        double f = sys == SYS_GLO ? FREQ_G1HZ + FREQ_G1DHZ * q[2] : FREQ_L1HZ;
        satobs_t *rec = raw->obs.records + k++;
        rcv_clear_record(rec, time, sat);
        rec->snr[0] = rcv_snr((int8)q[3]);
        rec->phase[0] = L1 - toff * f;
        rec->range[0] = (P1 - r) * 0.001 * VZ_CLIGHT - toff * VZ_CLIGHT;
        rec->doppler[0] = (float)D1;
        int flag = q[28];
        // LLI is set only on the epoch where bit 3 of the flag byte first appears. With previous
        // flag 0 and now 8, lli is 1; the next epoch with 8 gives 0. The flag is kept per
        // satellite in half_cycle.
        rec->lli[0] = ((flag & 8) && !(raw->half_cycle[sat - 1][0] & 8)) ? 1 : 0;
        raw->half_cycle[sat - 1][0] = (uint8)flag;
        rec->code[0] = CODE_L1C;
    }
    // Reached even when every block was skipped, so 1 may come with obs.count 0. Blocks beyond
    // MAXOBSRAW are dropped.
    raw->time = time;
    raw->obs.count = k;
    return 1;
}

#define NVS_GPSEPHLEN (NVS_PL + 138 + 2) /* GPS fields end at payload offset 138 */
#define NVS_GLOEPHLEN (NVS_PL + 93 + 2)  /* GLONASS fields end at payload offset 93 */

static int decode_ephem(int sat, rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    if (raw->frame_len < NVS_GPSEPHLEN) {
        dbgprint(2, "nvs xf7eph length error: len=%d", raw->frame_len);
        return -1;
    }
    keplereph_t eph;
    memset(&eph, 0, sizeof(eph));
    eph.crs = rcv_r4l(p + 2);
    eph.deln = rcv_r4l(p + 6) * 1e3;
    eph.M0 = rcv_r8l(p + 10);
    eph.cuc = rcv_r4l(p + 18);
    eph.e = rcv_r8l(p + 22);
    eph.cus = rcv_r4l(p + 30);
    double sqrtA = rcv_r8l(p + 34);
    eph.A = sqrtA * sqrtA;
    // toe and toc arrive in milliseconds and are scaled to seconds. Both are placed in the same
    // week read at offset 136.
    eph.toes = rcv_r8l(p + 42) * 1e-3;
    eph.cic = rcv_r4l(p + 50);
    eph.OMG0 = rcv_r8l(p + 54);
    eph.cis = rcv_r4l(p + 62);
    eph.i0 = rcv_r8l(p + 66);
    eph.crc = rcv_r4l(p + 74);
    eph.omg = rcv_r8l(p + 78);
    eph.OMGd = rcv_r8l(p + 86) * 1e3;
    eph.idot = rcv_r8l(p + 94) * 1e3;
    eph.tgd[0] = rcv_r4l(p + 102) * 1e-3;
    double toc = rcv_r8l(p + 106) * 1e-3;
    eph.f2 = rcv_r4l(p + 114) * 1e3;
    eph.f1 = rcv_r4l(p + 118);
    eph.f0 = rcv_r4l(p + 122) * 1e-3;
    // The accuracy arrives as an integer in metres and is turned into a URA index.
    eph.sva = nvsuraindex(rcv_i2l(p + 126));
    eph.iode = rcv_i2l(p + 128);
    eph.iodc = rcv_i2l(p + 130);
    eph.code = rcv_i2l(p + 132);
    eph.flag = rcv_i2l(p + 134);
    int week = rcv_u2l(p + 136);
    if (week >= 4096) {
        dbgprint(2, "nvs gps ephemeris week error: sat=%2d week=%d", sat, week);
        return -1;
    }
    eph.week = adjgpsweek(week);
    eph.toe = gpsweektoetime(eph.week, eph.toes);
    eph.toc = gpsweektoetime(eph.week, toc);
    // The transmission time is the last observation epoch; it is zero until a 0xF5 message has
    // been decoded.
    eph.ttr = raw->time;
    return rcv_store_eph(raw, sat, &eph, 0);
}

static int decode_xf7glo(int sat, rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    if (raw->frame_len < NVS_GLOEPHLEN) {
        dbgprint(2, "nvs xf7eph length error: len=%d", raw->frame_len);
        return -1;
    }
    // The calendar day of tb comes from raw->time, so no GLONASS record is stored before the first
    // observation epoch.
    if (!raw->time.time) return 0;
    gloeph_t geph;
    memset(&geph, 0, sizeof(geph));
    int prn = 0;
    satindexsys(sat, &prn);
    geph.sat = (int16)sat;
    geph.slot = (int16)prn;
    geph.frq = (int8)p[2];
    for (int i = 0; i < 3; i++) {
        geph.pos[i] = rcv_r8l(p + 3 + 8 * i);
        geph.vel[i] = rcv_r8l(p + 27 + 8 * i) * 1e3;
        geph.acc[i] = rcv_r8l(p + 51 + 8 * i) * 1e6;
    }
    // tb is in seconds of the day (milliseconds scaled by 1e-3). iode counts 900-second steps: tb
    // = 45000 gives 50.
    int tb = (int)(rcv_r8l(p + 75) * 1e-3);
    geph.iode = (tb / 900) & 0x7F;
    geph.gamn = rcv_r4l(p + 83);
    geph.taun = rcv_r4l(p + 87) * 1e-3;
    geph.age = rcv_i2l(p + 91);
    // tb is moved three hours back, placed on the day of raw->time by nvsadjday, then converted to
    // GPS time.
    geph.toe = geph.tof = etimeutc2gps(nvsadjday(raw->time, tb - 10800.0));
    // Stored directly in the slot of the satellite's PRN, replacing any earlier record, without
    // passing through rcv_store_eph, so the result is always 2.
    raw->nav.geph[prn - 1] = geph;
    raw->eph_sat = sat;
    return 2;
}

static int decode_xf7eph(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    if (raw->frame_len < 93) {
        dbgprint(2, "nvs xf7eph length error: len=%d", raw->frame_len);
        return -1;
    }
    // A system byte other than 1 or 2 is still looked up as GLONASS but then returns 0.
    int sys = p[0] == 1 ? SYS_GPS : SYS_GLO;
    int sat = satindex(sys, p[1]);
    if (!sat) {
        dbgprint(2, "nvs xf7eph satellite number error: prn=%d", p[1]);
        return -1;
    }
    if (p[0] == 1) return decode_ephem(sat, raw);
    if (p[0] == 2) return decode_xf7glo(sat, raw);
    return 0;
}

static int decode_xe5bit(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    // p[0] counts blocks, which are walked by offset b. Type 1 blocks take 19 bytes and type 2
    // blocks 47; a type 4 (SBAS) block is decoded and ends the walk, so later blocks are never
    // reached.
    int nblocks = raw->frame_len > NVS_PL + 2 ? p[0] : 0;
    if (nblocks >= 16) {
        dbgprint(2, "nvs xf5bit message error: data blocks %u", (unsigned)nblocks);
        return -1;
    }
    int b = 1;
    for (int i = 0; i < nblocks; i++) {
        /* the block head, and an SBAS block's ten words, must lie inside
         * the payload (the closing DLE ETX excluded) */
        if (raw->frame_len < NVS_PL + b + 10 + 2 ||
            (p[b + 1] == 4 && raw->frame_len < NVS_PL + b + 47 + 2)) {
            dbgprint(2, "nvs xf5bit message too short (expected at least %d)", b + 10);
            return -1;
        }
        switch (p[b + 1]) {
        case 1: b += 19; break;
        case 2: b += 47; break;
        case 4: {
            int prn = p[b + 2] + 120;
            uint32 words[10];
            for (int k = 0; k < 10; k++) words[k] = rcv_u4l(p + b + 7 + 4 * k);
            // The ten words are read from block offset 7, and word 7 is shifted right 6 bits
            // before sbsdecodemsg. Success returns 3.
            words[7] >>= 6;
            return sbsdecodemsg(raw->time, prn, words, &raw->sbas_frame) ? 3 : 0;
        }
        default: dbgprint(2, "nvs xf5bit SNS type unknown (got %d)", p[b + 1]); return -1;
        }
    }
    return 0;
}

int decode_nvs(rawdecoder_t *raw)
{
    int id = raw->frame[1];
    // msg_text is filled for every frame, including ids that are not decoded and return 0.
    snprintf(raw->msg_text, sizeof(raw->msg_text), "NVS: type=%2d len=%3d", id, raw->frame_len);
    switch (id) {
    case 0x4A: return decode_x4aiono(raw);
    case 0x4B: return decode_x4btime(raw);
    case 0xE5: return decode_xe5bit(raw);
    case 0xF5: return decode_xf5raw(raw);
    case 0xF7: return decode_xf7eph(raw);
    default: return 0;
    }
}

/* One byte after the id: the DLE parity flips at every DLE; the second DLE
 * of a pair is not stored; DLE ETX ends the message. Returns 1 at the end. */
static int nvs_body_byte(rawdecoder_t *raw, int *parity, uint8 data)
{
    // Parity tracks DLEs. An escaped 0x10 arrives as 10 10: the first DLE sets parity 1 and is
    // stored, the second resets it and is dropped. DLE ETX leaves parity 1 at the ETX and ends the
    // frame, with both bytes stored.
    if (data == NVS_DLE) *parity ^= 1;
    if (!(data == NVS_DLE && *parity == 0)) raw->frame[raw->byte_count++] = data;
    return data == NVS_ETX && *parity == 1;
}

int input_nvs(rawdecoder_t *raw, uint8 data)
{
    if (raw->byte_count == 0) {
        if (data == NVS_DLE) {
            raw->frame[0] = data;
            raw->byte_count = 1;
        }
        return 0;
    }
    // A DLE or ETX in the id position is not taken as an id. raw->flags carries the DLE parity
    // between calls and is reset when the id arrives.
    if (raw->byte_count == 1 && data != NVS_DLE && data != NVS_ETX) {
        raw->frame[1] = data;
        raw->byte_count = 2;
        raw->flags = 0;
        return 0;
    }
    int parity = raw->flags;
    int end = nvs_body_byte(raw, &parity, data);
    raw->flags = parity;
    if (end) {
        raw->frame_len = raw->byte_count;
        raw->byte_count = 0;
        // Frames shorter than 4 bytes are dropped and return 0.
        return raw->frame_len >= 4 ? decode_nvs(raw) : 0;
    }
    // Checked after storing, so the frame buffer needs NVS_MAXLEN bytes. On overflow the partial
    // frame is discarded and the search restarts.
    if (raw->byte_count >= NVS_MAXLEN) {
        dbgprint(2, "nvs message size error: len=%d", raw->byte_count);
        raw->byte_count = 0;
        return -1;
    }
    return 0;
}

int input_nvsf(rawdecoder_t *raw, FILE *fp)
{
    int c = 0;
    for (int i = 0;; i++) {
        // The start is a DLE followed by an id other than DLE or ETX. A DLE DLE pair consumes both
        // bytes. If no start appears within RCV_SCANLIMIT + 1 bytes, 0 is returned and the search
        // resumes on the next call.
        if (i >= RCV_SCANLIMIT + 1) return 0;
        if ((c = fgetc(fp)) == EOF) return -2;
        if (c != NVS_DLE) continue;
        if ((c = fgetc(fp)) == EOF) return -2;
        if (c != NVS_DLE && c != NVS_ETX) break;
    }
    raw->frame[0] = NVS_DLE;
    raw->frame[1] = (uint8)c;
    raw->byte_count = 2;
    // Parity is local here, so this reader does not touch raw->flags.
    int parity = 0;
    for (int i = 0; i < RCV_SCANLIMIT + 1; i++) {
        if ((c = fgetc(fp)) == EOF) {
            raw->byte_count = 0;
            return -2;
        }
        if (nvs_body_byte(raw, &parity, (uint8)c)) {
            raw->frame_len = raw->byte_count;
            raw->byte_count = 0;
            return decode_nvs(raw);
        }
    }
    raw->byte_count = 0;
    return 0;
}

int gen_nvs(const char *text, uint8 *out)
{
    char work[1024];
    char *w[32];
    int nw = rcv_split_words(text, work, sizeof(work), w, 32);
    if (nw < 1) return 0;
    uint8 cmd[40];
    int n = 0;
    if (!strcmp(w[0], "CFG-PVTRATE")) {
        cmd[n++] = 0xD7;
        cmd[n++] = 0x02;
        if (nw > 1) cmd[n++] = (uint8)atoi(w[1]);
    } else if (!strcmp(w[0], "CFG-RAWRATE")) {
        cmd[n++] = 0xF4;
        if (nw > 1) {
            int v = atoi(w[1]);
            // The rate is remapped: 2 gives 5, 5 gives 2, 10 gives 1, and any other value gives
            // 10. So "CFG-RAWRATE 5" yields F4 02.
            cmd[n++] = v == 2 ? 5 : v == 5 ? 2 : v == 10 ? 1 : 10;
        }
    } else if (!strcmp(w[0], "CFG-SMOOTH")) {
        const uint8 s[] = { 0xD7, 0x03, 0x01, 0x00 };
        memcpy(cmd, s, sizeof(s));
        n = sizeof(s);
    } else if (!strcmp(w[0], "CFG-BINR")) {
        for (int i = 1; i < nw; i++) {
            unsigned v;
            // Each word is read as at most two hex digits; words that do not parse are skipped.
            if (sscanf(w[i], "%2x", &v) == 1) cmd[n++] = (uint8)v;
        }
    } else {
        return 0;
    }
    int k = 0;
    out[k++] = NVS_DLE;
    for (int i = 0; i < n; i++) {
        out[k++] = cmd[i];
        // For example, "CFG-BINR 10 27" becomes 10 10 10 27 10 03, six bytes. The out buffer must
        // hold NVS_MAXCMD bytes.
        if (cmd[i] == NVS_DLE) out[k++] = NVS_DLE; /* stuffing */
    }
    out[k++] = NVS_DLE;
    out[k++] = NVS_ETX;
    return k;
}
