/*
 * SkyTraq binary protocol: framing (sync A0 A1, big-endian payload length,
 * XOR checksum, CR LF tail), measurement epochs (EPOCH 0xDC with RAW 0xDD,
 * RAWX 0xE5), GPS/QZSS subframes (0xE0), GLONASS strings (0xE1) and
 * frequency channels (0x5C), BeiDou subframes (0xE2, 0xE3), ACK/NACK, and
 * the binary commands, after SkyTraq AN0028 and AN0039.
 */
#include "vazovo/rcv_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#define STQ_SYNC1   0xA0
#define STQ_SYNC2   0xA1
#define STQ_HLEN    4 /* sync and payload length */
#define STQ_TAILLEN 3 /* checksum, CR, LF */
#define STQ_MAXLEN  32768

// Keeps a two-byte window at frame[0..1]. A start is A0 followed by A1, which then already sit
// where the frame header belongs.
static int stqsynctest(uint8 *frame, uint8 data)
{
    frame[0] = frame[1];
    frame[1] = data;
    return frame[0] == STQ_SYNC1 && frame[1] == STQ_SYNC2;
}

// XOR covers the payload only, from the message id up to the byte before the checksum; sync,
// length and tail are excluded.
static uint8 stqchecksum(const uint8 *frame, int len)
{
    uint8 cs = 0;
    for (int i = STQ_HLEN; i < len - STQ_TAILLEN; i++) cs ^= frame[i];
    return cs;
}

/* payload byte i */
static const uint8 *pl(const rawdecoder_t *raw)
{
    // The payload starts after sync and length, so p[0] is the message id and fields are indexed
    // from it.
    return raw->frame + STQ_HLEN;
}

/* One measurement with flag bits f into the next record of obs. */
static void stq_record(rawdecoder_t *raw, int n, int sat, int code, const uint8 *cn0,
                       const uint8 *pr, const uint8 *cp, const uint8 *dop, int f)
{
    // Flag bits in f: 1 means pseudorange valid, 2 Doppler valid, 4 phase valid, and 8 marks loss
    // of lock. A field without its bit is stored as zero.
    satobs_t *rec = raw->obs.records + n;
    rcv_clear_record(rec, raw->time, sat);
    rec->range[0] = (f & 1) ? rcv_r8b(pr) : 0.0;
    double L = (f & 4) ? rcv_r8b(cp) : 0.0;
    // Folds the phase into [-1e9, 1e9) cycles: 1.5e9 becomes -0.5e9, while 0 stays 0.
    L -= floor((L + 1e9) / 2e9) * 2e9;
    rec->doppler[0] = (f & 2) ? rcv_r4b(dop) : 0.0f;
    rec->snr[0] = rcv_snr(cn0[0]); /* clamped: 64 dB-Hz and more give 255 */
    // Loss of lock is set only with a nonzero phase, and it is tested before the optional sign
    // flip by -INVCP.
    rec->lli[0] = ((f & 8) && L != 0.0) ? 1 : 0;
    if (rcv_opt(raw->options, "-INVCP")) L = -L;
    rec->phase[0] = L;
    rec->code[0] = (uint8)code;
}

static int decode_stqtime(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    // Needs id, iod, week and millisecond time: 8 payload bytes, so 15 bytes of frame.
    if (raw->frame_len < STQ_HLEN + 8 + STQ_TAILLEN) {
        dbgprint(2, "stq epoch length error: len=%d", raw->frame_len);
        return -1;
    }
    // The iod is kept so that the RAW frame of the same epoch can be matched. RAW records take
    // their time from this frame, so EPOCH must come first.
    raw->iod = p[1];
    int week = rcv_u2b(p + 2);
    double tow = rcv_u4b(p + 4) * 0.001;
    raw->time = gpsweektoetime(week, tow);
    rcv_msgtext(raw, "SKYTRAQ EPOCH (%4d): iod=%d week=%d tow=%.3f", raw->frame_len, raw->iod, week,
                tow);
    return 0;
}

static int decode_stqraw(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    int n = p[2];
    rcv_msgtext(raw, "SKYTRAQ RAW   (%4d): nsat=%d", raw->frame_len, n);
    // A RAW frame whose iod differs from the last EPOCH frame is rejected, since the stored time
    // belongs to another epoch.
    if (p[1] != raw->iod) {
        dbgprint(2, "stq raw iod error: iod=%d %d", p[1], raw->iod);
        return -1;
    }
    /* id, iod, count and 23 bytes per record */
    if (raw->frame_len < STQ_HLEN + 3 + 23 * n + STQ_TAILLEN) {
        dbgprint(2, "stq raw length error: len=%d nsat=%d", raw->frame_len, n);
        return -1;
    }
    int k = 0;
    for (int j = 0; j < n && j < MAXOBSRAW; j++) {
        // Each record holds: satellite byte, C/N0, pseudorange double at 2, phase double at 10,
        // Doppler float at 18, and flags at 22, all big-endian.
        const uint8 *q = p + 3 + 23 * j;
        int b = q[0], sys, prn;
        // Ranges are tested in order: 1..32 GPS, 65..91 GLONASS slot b-64, 193..202 QZSS with the
        // byte as PRN, then 201 and up BeiDou b-200. So 201 and 202 are taken as QZSS, and 205
        // becomes BeiDou PRN 5.
        if (b >= 1 && b <= 32) {
            sys = SYS_GPS;
            prn = b;
        } else if (b >= 65 && b <= 91) {
            sys = SYS_GLO;
            prn = b - 64;
        } else if (b >= 193 && b <= 202) {
            sys = SYS_QZS;
            prn = b;
        } else if (b >= 201) {
            sys = SYS_BDS;
            prn = b - 200;
        } else {
            dbgprint(2, "stq raw satellite number error: prn=%d", b);
            continue;
        }
        int sat = satindex(sys, prn);
        if (!sat) {
            dbgprint(2, "stq raw satellite number error: sys=%d prn=%d", sys, prn);
            continue;
        }
        // BeiDou records get code L1I; all others get L1C.
        stq_record(raw, k++, sat, sys == SYS_BDS ? CODE_L1I : CODE_L1C, q + 1, q + 2, q + 10,
                   q + 18, q[22]);
    }
    raw->obs.count = k;
    // Returns 1 only when at least one record was kept.
    return k > 0 ? 1 : 0;
}

/* System and code of a RAWX record's type byte; 0 for an unknown system. */
static int rawx_type(int typebyte, int *code)
{
    static const struct {
        int gnss, sig, code;
    } kCodes[] = {
        { 0, 1, CODE_L1X }, { 0, 2, CODE_L2X }, { 0, 4, CODE_L5X }, { 2, 2, CODE_L2C },
        { 2, 4, CODE_L3X }, { 3, 4, CODE_L5X }, { 3, 5, CODE_L7X }, { 3, 6, CODE_L6X },
        { 4, 1, CODE_L1X }, { 4, 2, CODE_L2X }, { 4, 4, CODE_L5X }, { 4, 6, CODE_L6X },
        { 5, 4, CODE_L7I }, { 5, 6, CODE_L6I },
    };
    static const int kSys[6] = { SYS_GPS, SYS_SBS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_BDS };
    // The low nibble indexes kSys and the high nibble is the signal type. Without a table match,
    // GPS through QZSS default to L1C and BeiDou to L2I. For example, 0x42 is GLONASS signal 4,
    // code L3X, and 0x06 returns 0.
    int gnss = typebyte & 0x0F, sig = typebyte >> 4;
    if (gnss > 5) return 0;
    *code = gnss == 5 ? CODE_L2I : CODE_L1C;
    for (const auto &c : kCodes) {
        if (c.gnss == gnss && c.sig == sig) *code = c.code;
    }
    return kSys[gnss];
}

static int decode_stqrawx(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    // The count at p[13] is read only once the 14-byte header is known to be present.
    int n = raw->frame_len >= STQ_HLEN + 14 + STQ_TAILLEN ? p[13] : 0;
    rcv_msgtext(raw, "SKYTRAQ RAWX  (%4d): nsat=%2d", raw->frame_len, n);
    if (raw->frame_len < STQ_HLEN + 14 + STQ_TAILLEN) {
        dbgprint(2, "stq raw length error: len=%d nsat=%d", raw->frame_len, n);
        return -1;
    }
    // RAWX carries its own iod, week and millisecond time, so unlike RAW it needs no preceding
    // EPOCH frame.
    raw->iod = p[2];
    raw->time = gpsweektoetime(rcv_u2b(p + 3), rcv_u4b(p + 5) * 0.001);
    // Each satellite adds 31 bytes after the 14-byte header.
    if (raw->frame_len < STQ_HLEN + 14 + 31 * n + STQ_TAILLEN) {
        dbgprint(2, "stq raw length error: len=%d nsat=%d", raw->frame_len, n);
        return -1;
    }
    int k = 0;
    for (int j = 0; j < n && j < MAXOBSRAW; j++) {
        // Each record holds: type, PRN, GLONASS channel nibble, C/N0 at 3, pseudorange at 4, phase
        // at 12, Doppler at 20, and flags at 28.
        const uint8 *q = p + 14 + 31 * j;
        int code = 0;
        int sys = rawx_type(q[0], &code);
        if (!sys) {
            dbgprint(2, "stq rawx gnss type error: type=%d", q[0]);
            continue;
        }
        int prn = q[1];
        int sat = satindex(sys, prn);
        if (!sat) {
            dbgprint(2, "stq raw satellite number error: sys=%d prn=%d", sys, prn);
            continue;
        }
        // The GLONASS frequency channel is the low nibble minus 7, so 5 gives -2. decode_stqglo
        // carries this value over when it replaces the ephemeris.
        if (sys == SYS_GLO) raw->nav.geph[prn - 1].frq = (q[2] & 0x0F) - 7;
        stq_record(raw, k++, sat, code, q + 3, q + 4, q + 12, q + 20, q[28]);
    }
    raw->obs.count = k;
    return k > 0 ? 1 : 0;
}

/* ACK and NACK carry the id of the command they answer. */
static int stq_ackframe(rawdecoder_t *raw, const char *name)
{
    // Needs a payload holding at least the message id and the id of the answered command.
    if (raw->frame_len < 9) {
        dbgprint(2, "stq %s length error: len=%d", name, raw->frame_len);
        return -1;
    }
    // The first letter of name picks the printed label.
    rcv_msgtext(raw, "SKYTRAQ %-5s (%4d): msg=0x%02X", name[0] == 'a' ? "ACK" : "NACK",
                raw->frame_len, pl(raw)[1]);
    return 0;
}

static int decode_stqack(rawdecoder_t *raw)
{
    return stq_ackframe(raw, "ack");
}

static int decode_stqnack(rawdecoder_t *raw)
{
    return stq_ackframe(raw, "nack");
}

/* ---- navigation messages -------------------------------------------- */

/* Widens the 8-bit UTC reference week (utc[3]) with the GPS week of time. */
static void stqutcweek(epochtime_t time, double *utc)
{
    rcv_utcweek(time, utc);
}

static int decode_ephem(int sat, rawdecoder_t *raw)
{
    keplereph_t eph;
    // Decodes subframes 1..3 from the satellite's row at offsets 0, 30 and 60; returns 0 when they
    // do not yield an ephemeris.
    if (!rcv_decode_lnav(raw->subframe[sat - 1], &eph)) return 0;
    return rcv_store_eph(raw, sat, &eph, 1);
}

/* Subframe 4: 9 only when an ionosphere/UTC page was decoded. */
static int decode_alm1(int sat, rawdecoder_t *raw)
{
    navdata_t *nav = &raw->nav;
    int sys = satindexsys(sat, NULL);
    // QZSS satellites fill the QZSS ionosphere and UTC tables, all others the GPS ones. Subframe 4
    // sits at offset 90 of the row.
    double *ion = sys == SYS_QZS ? nav->ionqzs : nav->iongps;
    double *utc = sys == SYS_QZS ? nav->utcqzs : nav->utcgps;
    if (decodefrm(raw->subframe[sat - 1] + 90, NULL, nav->alm, ion, utc, &nav->leaps) != 9)
        return 0;
    // The UTC week is widened only after a page that decoded as 9.
    stqutcweek(raw->time, utc);
    return 9;
}

static int decode_alm2(int sat, rawdecoder_t *raw)
{
    navdata_t *nav = &raw->nav;
    const uint8 *sf5 = raw->subframe[sat - 1] + 120;
    // Subframe 5 at offset 120 always feeds the almanac; only for QZSS are ionosphere and UTC
    // taken from it too. The result is always 0, so subframe 5 never announces new data.
    if (satindexsys(sat, NULL) == SYS_QZS) {
        if (decodefrm(sf5, NULL, nav->alm, nav->ionqzs, nav->utcqzs, &nav->leaps) == 9)
            stqutcweek(raw->time, nav->utcqzs);
    } else {
        decodefrm(sf5, NULL, nav->alm, NULL, NULL, NULL);
    }
    return 0;
}

/* The 30 subframe bytes of a GPSSF message into the satellite's row: the
 * subframe id, or 0 (nothing stored) without the preamble or for an id
 * outside 1..5. */
static int save_subfrm(int sat, rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    // The subframe id comes from bits 2..4 of p[8], which is byte 5 of the subframe starting at
    // p[3]. That subframe must begin with the preamble byte 0x8B.
    int id = (p[8] >> 2) & 7;
    if (p[3] != 0x8B) {
        dbgprint(2, "stq subframe preamble error: 0x%02X", p[3]);
        return 0;
    }
    if (id < 1 || id > 5) {
        dbgprint(2, "stq subframe id error: id=%d", id);
        return 0;
    }
    // Each satellite row holds five 30-byte subframes in id order, and a new subframe overwrites
    // its slot.
    memcpy(raw->subframe[sat - 1] + (id - 1) * 30, p + 3, 30);
    return id;
}

static int decode_stqgps(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    // Id, PRN, one more byte and 30 subframe bytes, plus header and tail, need at least 40 bytes.
    if (raw->frame_len < 40) {
        dbgprint(2, "stq gps/qzss subframe length error: len=%d", raw->frame_len);
        return -1;
    }
    int prn = p[1];
    int id = (p[8] >> 2) & 7;
    rcv_msgtext(raw, "SKYTRAQ GPSSF (%4d): prn=%2d id=%d", raw->frame_len, prn, id);
    int sat = satindex(prn >= 193 && prn <= 202 ? SYS_QZS : SYS_GPS, prn);
    if (!sat) {
        dbgprint(2, "stq gps/qzss subframe satellite number error: prn=%d", prn);
        return -1;
    }
    // Only subframe 3 triggers ephemeris decoding, so subframes 1 and 2 must have been stored
    // first. Subframes 4 and 5 feed almanac, ionosphere and UTC data.
    switch (save_subfrm(sat, raw)) {
    case 3: return decode_ephem(sat, raw);
    case 4: return decode_alm1(sat, raw);
    case 5: return decode_alm2(sat, raw);
    default: return 0;
    }
}

static int decode_stqglo(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    if (raw->frame_len < 19) {
        dbgprint(2, "stq glo string length error: len=%d", raw->frame_len);
        return -1;
    }
    // Byte 1 holds the slot plus 64 and byte 2 the string number.
    int slot = p[1] - 64, m = p[2];
    rcv_msgtext(raw, "SKYTRAQ GLSTR (%4d): prn=%2d no=%d", raw->frame_len, slot, m);
    int sat = satindex(SYS_GLO, slot);
    if (!sat) {
        dbgprint(2, "stq glo string satellite number error: prn=%d", slot);
        return -1;
    }
    // Only strings 1..4 are kept. Each gets 10 bytes of the row: its number in 4 bits from bit 1,
    // then its 9 data bytes from bit 5.
    if (m < 1 || m > 4) return 0;
    uint8 *s = raw->subframe[sat - 1] + (m - 1) * 10;
    wrbitsu(s, 1, 4, (uint32)m);
    for (int i = 0; i < 9; i++) wrbitsu(s, 5 + 8 * i, 8, p[3 + i]);
    // Decoding runs when string 4 arrives, over strings 1..4 as stored, with the current decoder
    // time as frame time.
    if (m < 4) return 0;

    gloeph_t geph;
    memset(&geph, 0, sizeof(geph));
    geph.tof = raw->time;
    if (!decode_glostr(raw->subframe[sat - 1], &geph) || geph.sat != sat) return 0;
    gloeph_t *old = raw->nav.geph + slot - 1;
    // Unless -EPHALL is set, an ephemeris with the IODE already held is dropped. Otherwise the
    // stored frequency channel carries over into the new ephemeris.
    if (!rcv_opt(raw->options, "-EPHALL") && old->sat == sat && geph.iode == old->iode) return 0;
    geph.frq = old->frq;
    *old = geph;
    raw->eph_sat = sat;
    return 2;
}

static int decode_stqgloe(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    if (raw->frame_len < 50) {
        dbgprint(2, "stq glo string length error: len=%d", raw->frame_len);
        return -1;
    }
    // Frame 0x5C gives the slot at byte 1 and a signed frequency channel at byte 2.
    int slot = p[1];
    if (!satindex(SYS_GLO, slot)) {
        dbgprint(2, "stq gloe string satellite number error: prn=%d", slot);
        return -1;
    }
    raw->nav.geph[slot - 1].frq = (int8)p[2];
    return 0;
}

static int decode_stqbds(rawdecoder_t *raw)
{
    const uint8 *p = pl(raw);
    if (raw->frame_len < 38) {
        dbgprint(2, "stq bds subframe length error: len=%d", raw->frame_len);
        return -1;
    }
    // Byte 1 is the PRN plus 200 and byte 2 the subframe id.
    int prn = p[1] - 200, id = p[2];
    rcv_msgtext(raw, "SKYTRAQ BDSSF (%4d): prn=%2d id=%d", raw->frame_len, prn, id);
    int sat = satindex(SYS_BDS, prn);
    if (!sat) {
        dbgprint(2, "stq bds subframe satellite number error: prn=%d", prn);
        return -1;
    }
    if (id < 1 || id > 5) {
        dbgprint(2, "stq bds subframe id error: prn=%2d", prn);
        return -1;
    }
    /* 224 received bits: word 1 as 26 bits, words 2..10 as 22 bits each,
     * widened to ten 30-bit words with zero parity bits */
    const uint8 *bits = p + 3;
    // Word w is written at bit 30*w, so slotbuf holds 300 bits in 38 bytes, the size of one row
    // slot.
    uint8 slotbuf[38];
    memset(slotbuf, 0, sizeof(slotbuf));
    wrbitsu(slotbuf, 0, 30, rdbitsu(bits, 0, 26) << 4);
    for (int w = 1; w < 10; w++)
        wrbitsu(slotbuf, 30 * w, 30, rdbitsu(bits, 26 + 22 * (w - 1), 22) << 8);

    uint8 *row = raw->subframe[sat - 1];
    keplereph_t eph;
    memset(&eph, 0, sizeof(eph));
    eph.sat = (int16)sat;
    // PRNs 1..5 keep only subframe 1, in one of ten 38-byte slots chosen by the page number in
    // bits 38..41; they decode when page 10 arrives. Other PRNs keep subframes 1..5 by id and
    // decode on subframe 3.
    if (prn <= 5) {
        if (id != 1) return 0;
        int page = (int)rdbitsu(bits, 38, 4);
        if (page < 1 || page > 10) {
            dbgprint(2, "stq bds subframe page number error: prn=%2d pgn=%d", prn, page);
            return -1;
        }
        memcpy(row + (page - 1) * 38, slotbuf, 38);
        if (page != 10 || !decode_bds_d2(row, &eph, NULL)) return 0;
    } else {
        memcpy(row + (id - 1) * 38, slotbuf, 38);
        if (id != 3 || !decode_bds_d1(row, &eph, NULL)) return 0;
    }
    const keplereph_t *old = raw->nav.eph + sat - 1;
    // Unless -EPHALL is set, an ephemeris equal in toe, IODE and IODC to the one held is dropped
    // with 0.
    if (!rcv_opt(raw->options, "-EPHALL") && old->sat == sat &&
        etimediff(eph.toe, old->toe) == 0.0 && eph.iode == old->iode && eph.iodc == old->iodc)
        return 0;
    return rcv_put_eph(raw, sat, &eph);
}

/* ---- framing and dispatch ------------------------------------------- */

int decode_stq(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int len = raw->frame_len;
    uint8 cs = stqchecksum(f, len);
    // A frame needs at least the message id, a matching XOR checksum, and a CR LF ending.
    if (len < STQ_HLEN + 1 + STQ_TAILLEN || cs != f[len - 3] || f[len - 2] != 0x0D ||
        f[len - 1] != 0x0A) {
        dbgprint(2, "stq checksum error: type=%02X cs=%02X tail=%02X%02X%02X", f[4], cs, f[len - 3],
                 f[len - 2], f[len - 1]);
        return -1;
    }
    int id = f[4];
    rcv_msgtext(raw, "SKYTRAQ 0x%02X  (%4d):", id, len);
    switch (id) {
    case 0x5C: return decode_stqgloe(raw);
    case 0x83: return decode_stqack(raw);
    case 0x84: return decode_stqnack(raw);
    case 0xDC: return decode_stqtime(raw);
    case 0xDD: return decode_stqraw(raw);
    case 0xE0: return decode_stqgps(raw);
    case 0xE1: return decode_stqglo(raw);
    case 0xE2:
    case 0xE3: return decode_stqbds(raw);
    case 0xE5: return decode_stqrawx(raw);
    default: return 0;
    }
}

int input_stq(rawdecoder_t *raw, uint8 data)
{
    // A sync match leaves A0 A1 in frame[0..1], so storing resumes at index 2.
    if (raw->byte_count == 0) {
        if (stqsynctest(raw->frame, data)) raw->byte_count = 2;
        return 0;
    }
    raw->frame[raw->byte_count++] = data;
    if (raw->byte_count == STQ_HLEN) {
        // After the two big-endian length bytes, the frame length is payload plus 7: payload 9
        // gives 16. A length over STQ_MAXLEN drops back to searching.
        raw->frame_len = rcv_u2b(raw->frame + 2) + STQ_HLEN + STQ_TAILLEN;
        if (raw->frame_len > STQ_MAXLEN) {
            dbgprint(2, "stq message length error: len=%d", raw->frame_len);
            raw->byte_count = 0;
            return -1;
        }
    }
    if (raw->byte_count < STQ_HLEN || raw->byte_count < raw->frame_len) return 0;
    // Reset before decoding so the next byte starts a new search.
    raw->byte_count = 0;
    return decode_stq(raw);
}

int input_stqf(rawdecoder_t *raw, FILE *fp)
{
    // Gives up with 0 after RCV_SCANLIMIT plus one bytes without a sync pair, and returns -2 at
    // end of file.
    if (raw->byte_count == 0) {
        for (int i = 0;; i++) {
            int c = fgetc(fp);
            if (c == EOF) return -2;
            if (stqsynctest(raw->frame, (uint8)c)) break;
            if (i >= RCV_SCANLIMIT) return 0;
        }
    }
    if (fread(raw->frame + 2, 1, 2, fp) < 2) return -2;
    raw->byte_count = STQ_HLEN;
    // Same length rule and limit as input_stq; the counter is cleared again on rejection.
    raw->frame_len = rcv_u2b(raw->frame + 2) + STQ_HLEN + STQ_TAILLEN;
    if (raw->frame_len > STQ_MAXLEN) {
        dbgprint(2, "stq message length error: len=%d", raw->frame_len);
        raw->byte_count = 0;
        return -1;
    }
    size_t rest = (size_t)raw->frame_len - STQ_HLEN;
    // A short read of the remaining bytes counts as end of file.
    if (fread(raw->frame + STQ_HLEN, 1, rest, fp) < rest) return -2;
    raw->byte_count = 0;
    return decode_stq(raw);
}

/* ---- commands ------------------------------------------------------- */

int gen_stq(const char *text, uint8 *out)
{
    static const char *kRates[] = { "1Hz", "2Hz", "4Hz", "5Hz", "10Hz", "20Hz" };
    char work[1024];
    char *w[32];
    // Splits text into at most 32 words. Each later word is read as a decimal number truncated to
    // a byte, and a missing word gives 0.
    int nw = rcv_split_words(text, work, sizeof(work), w, 32);
    if (nw < 1) return 0;
    uint8 payload[16];
    memset(payload, 0, sizeof(payload));
    int n = 0;
    auto val = [&](int i) { return (uint8)(i < nw ? atoi(w[i]) : 0); };

    // RESTART sends a 15-byte payload with the mode in byte 1 and zeros after it.
    if (!strcmp(w[0], "RESTART")) {
        payload[0] = 0x01;
        payload[1] = val(1);
        n = 15;
    } else if (!strcmp(w[0], "CFG-SERI")) {
        payload[0] = 0x05;
        for (int i = 1; i <= 3; i++) payload[i] = val(i);
        n = 4;
    } else if (!strcmp(w[0], "CFG-FMT")) {
        payload[0] = 0x09;
        for (int i = 1; i <= 2; i++) payload[i] = val(i);
        n = 3;
    } else if (!strcmp(w[0], "CFG-RATE") || !strcmp(w[0], "CFG-BIN")) {
        // CFG-RATE and CFG-BIN differ at character 4. A rate name from kRates replaces the number
        // with its index, so "CFG-RATE 10Hz 1" gives the 8-byte payload 12 04 01 00 00 00 00 00.
        int last = w[0][4] == 'R' ? 7 : 8;
        payload[0] = w[0][4] == 'R' ? 0x12 : 0x1E;
        if (nw > 1) {
            payload[1] = val(1);
            for (int r = 0; r < 6; r++) {
                if (!strcmp(w[1], kRates[r])) payload[1] = (uint8)r;
            }
        }
        for (int i = 2; i <= last; i++) payload[i] = val(i);
        n = last + 1;
    } else if (!strcmp(w[0], "GET-GLOEPH")) {
        payload[0] = 0x5B;
        payload[1] = val(1);
        n = 2;
    } else {
        return 0;
    }
    // Payloads are at most 15 bytes, so the high length byte is 0 and out needs room for at most
    // 22 bytes.
    out[0] = STQ_SYNC1;
    out[1] = STQ_SYNC2;
    out[2] = 0;
    out[3] = (uint8)n;
    memcpy(out + STQ_HLEN, payload, (size_t)n);
    uint8 cs = 0;
    for (int i = 0; i < n; i++) cs ^= payload[i];
    out[STQ_HLEN + n] = cs;
    out[STQ_HLEN + n + 1] = 0x0D;
    out[STQ_HLEN + n + 2] = 0x0A;
    // Returns the frame length from sync to LF, e.g. 15 for the CFG-RATE example; 0 means nothing
    // was written.
    return n + STQ_HLEN + STQ_TAILLEN;
}
