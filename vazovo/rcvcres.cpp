/*
 * Hemisphere (Crescent) $BIN messages, after the Hemisphere GNSS technical
 * reference: "$BIN", message id, data length, data, a 16-bit sum of the data
 * bytes, CR LF; fields little-endian. Decoded: 1 position (traced), 65
 * GLONASS ephemeris strings, 66 GLONASS L1/L2 measurements, 76 GPS/SBAS
 * L1/L2 measurements, 80 SBAS message, 94 GPS ionosphere/UTC, 95 GPS
 * ephemeris subframes, 96 GPS/SBAS L1 measurements.
 *
 * Options: "-TTCORR" corrects ranges and phases to the time tag rounded to
 * the millisecond; "-ENAGLO" decodes messages 65 and 66 (message 76 then
 * leaves the epoch to the message 66 of its time); "-EPHALL" stores repeated
 * ephemerides.
 */
#include "vazovo/rcvcres.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/rcvnav.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const int kHead = 8; /* "$BIN", id, length */
const int kTail = 4; /* sum, CR, LF */
const int kFileScan = 4097;
const double kLambda1 = 0.19029367279836487; /* c / 1575.42 MHz */
const double kLambda2 = 0.24421021342456825; /* c / 1227.60 MHz */
const double kBlock = 8192.0;                /* cycles of a phase block */
const int kMaxChannels = 15;

/* ---- framing ------------------------------------------------------------ */

/* Sync test: the bytes of "$BIN" so far. */
int cressynctest(const uint8 *p, int n)
{
    static const char sync[4] = { '$', 'B', 'I', 'N' };
    for (int i = 0; i < n && i < 4; i++)
        if (p[i] != (uint8)sync[i]) return 0;
    return 1;
}

int cres_length(rawdecoder_t *, const uint8 *p, int n)
{
    if (n < kHead) return 0;
    int len = rf_u2l(p + 6) + kHead + kTail;
    if (len > MAXRAWLEN) {
        dbgprint(2, "cresent length error: len=%d", len);
        return -1;
    }
    return len;
}

/* The 16-bit sum of the data bytes, then CR LF. */
int cressumok(const uint8 *p, int len)
{
    uint16 sum = 0;
    for (int i = kHead; i < len - kTail; i++) sum = (uint16)(sum + p[i]);
    if ((sum & 0xFF) == p[len - 4] && (sum >> 8) == p[len - 3] && p[len - 2] == 0x0D &&
        p[len - 1] == 0x0A)
        return 1;
    dbgprint(2, "crescent checksum error: type=%2d len=%d", rf_u2l(p + 4), len);
    return 0;
}

int cres_decode(rawdecoder_t *raw, int len)
{
    raw->frame_len = len;
    return decode_cres(raw);
}

const rcvframefmt_t kCresFormat = {
    4, cressynctest, cres_length, cressumok, cres_decode, kFileScan
};

bool has_opt(const rawdecoder_t *raw, const char *o)
{
    return std::strstr(raw->options, o) != nullptr;
}

bool length_is(const rawdecoder_t *raw, int need, int id)
{
    if (raw->frame_len == need) return true;
    dbgprint(2, "%s bin %d message length error: len=%d", id == 80 ? "creasent" : "crescent", id,
             raw->frame_len);
    return false;
}

double cn0_db(double scale, uint32 code)
{
    return code ? 10.0 * std::log10(scale * code) + 30.0 : 0.0;
}

/* Loss-of-lock bit from a receiver slip counter: it counts up at a slip. */
uint8 slip_bit(rawdecoder_t *raw, int sat, int cell, uint32 counter)
{
    double *last = &raw->lock_time[sat - 1][cell];
    uint8 slip = raw->time.time != 0 && counter > ((uint32)*last & 0xFF) ? 1 : 0;
    *last = counter;
    return slip;
}

/* Time tag: the time of week rounded to the millisecond; corr the range
 * (m) that "-TTCORR" takes off for the rounding. */
epochtime_t time_tag(const rawdecoder_t *raw, int week, double tow, double *corr)
{
    double tr = std::floor(tow * 1000.0 + 0.5) / 1000.0;
    *corr = has_opt(raw, "-TTCORR") ? VZ_CLIGHT * (tr - tow) : 0.0;
    return gpsweektoetime(week, tr);
}

/* ---- raw measurements ---------------------------------------------------- */

/* Message 96: GPS/SBAS L1 measurements; always a new observation set. */
int decode_cresraw(rawdecoder_t *raw)
{
    const uint8 *d = raw->frame + kHead;
    if (!length_is(raw, 312, 96)) return -1;
    double corr;
    epochtime_t t = time_tag(raw, rf_u2l(d + 2), rf_r8l(d + 4), &corr);
    int n = 0;
    for (int j = 0; j < 12 && n < MAXOBSRAW; j++) {
        const uint8 *c = d + 12 + 24 * j;
        uint32 word = rf_u4l(c);
        int prn = word & 0xFF;
        if (!prn) continue;
        int sat = satindex(prn <= 32 ? SYS_GPS : SYS_SBS, prn);
        if (!sat) {
            dbgprint(2, "creasent bin 96 satellite number error: prn=%d", prn);
            continue;
        }
        int32 status = rf_i4l(c + 4);
        double rate = (status / 16) / 4096.0; /* m/s; the fraction dropped toward zero */
        satobs_t *o = &raw->obs.records[n++];
        std::memset(o, 0, sizeof *o);
        o->time = t;
        o->sat = (uint8)sat;
        o->range[0] = rf_r8l(c + 8) - corr;
        o->phase[0] = status & 1 ? (rf_r8l(c + 16) - corr) / kLambda1 : 0.0;
        o->doppler[0] = (float)(-rate / kLambda1);
        o->snr[0] = rf_snr(cn0_db(0.8192, (word >> 8) & 0xFF) * 4.0 + 0.5);
        o->lli[0] = slip_bit(raw, sat, 0, word >> 24);
        o->code[0] = 1;
    }
    raw->time = t;
    raw->obs.count = n;
    return 1;
}

/* One measurement block (a, b, d) of messages 66 and 76. */
struct Block {
    uint32 cn0code, amb, lock;
    double doppler, frac, lowrange;
};

Block read_block(const uint8 *p)
{
    uint32 a = rf_u4l(p), b = rf_u4l(p + 4), d = rf_u4l(p + 8);
    Block k;
    k.cn0code = a & 0xFFF;
    k.amb = (a >> 12) & 7;
    k.lock = a >> 24;
    double mag = ((b >> 1) & 0x7FFFFF) / 512.0;
    k.doppler = b & 0x01000000u ? -mag : mag;
    k.frac = ((b & 0xFE000000u) + ((d & 0xFFFF0000u) >> 7)) / 524288.0;
    k.lowrange = (d & 0xFFFF) / 256.0;
    return k;
}

/* Carrier phase in the 8192-cycle block nearest to range / lambda. */
double resolve_phase(double range, double lambda, double frac)
{
    double ref = range / lambda;
    double phase = std::floor(ref / kBlock) * kBlock + frac;
    if (phase - ref < -kBlock / 2)
        phase += kBlock;
    else if (phase - ref > kBlock / 2)
        phase -= kBlock;
    return phase;
}

/* GLONASS carrier wavelengths of a slot from the channel the navigation
 * data give (message 65 or an ephemeris); false while it is unknown. */
bool glonass_lambdas(const rawdecoder_t *raw, int slot, int sat, double *l1, double *l2)
{
    const gloeph_t &g = raw->nav.geph[slot - 1];
    int k;
    if (g.sat == sat)
        k = g.frq;
    else if (raw->nav.glofreq[slot - 1])
        k = raw->nav.glofreq[slot - 1] - 8;
    else
        return false;
    *l1 = VZ_CLIGHT / (1602e6 + k * 562500.0);
    *l2 = VZ_CLIGHT / (1246e6 + k * 437500.0);
    return true;
}

/* Messages 76 (GPS/SBAS, 15 channels, L2 on the first 12) and 66 (GLONASS,
 * 12 channels). */
int decode_cresl1l2(rawdecoder_t *raw, bool glonass)
{
    const uint8 *d = raw->frame + kHead;
    int id = glonass ? 66 : 76;
    if (!length_is(raw, glonass ? 364 : 460, id)) return -1;
    int nch = glonass ? 12 : kMaxChannels;
    int l1off = glonass ? 16 : 160, l2off = glonass ? 160 : 16, chanoff = glonass ? 304 : 340;
    double corr;
    epochtime_t t = time_tag(raw, rf_u2l(d + 8), rf_r8l(d), &corr);
    int n = std::fabs(etimediff(t, raw->time)) < 1e-9 ? raw->obs.count : 0;
    if (n < 0 || n > MAXOBSRAW) n = 0;

    for (int j = 0; j < nch && n < MAXOBSRAW; j++) {
        uint32 word = rf_u4l(d + chanoff + 4 * j);
        int prn = word & 0xFF;
        if (!prn) continue;
        int sat = glonass ? satindex(SYS_GLO, prn) : satindex(prn <= 32 ? SYS_GPS : SYS_SBS, prn);
        if (!sat) {
            dbgprint(2, "creasent bin %d satellite number error: prn=%d", id, prn);
            continue;
        }
        double lam1 = kLambda1, lam2 = kLambda2;
        bool known = !glonass || glonass_lambdas(raw, prn, sat, &lam1, &lam2);
        double high = (word >> 13) * 256.0;

        Block b1 = read_block(d + l1off + 12 * j);
        double p1 = high + b1.lowrange;
        double ph1 = known ? resolve_phase(p1, lam1, b1.frac) : 0.0;
        uint8 lli1 = (uint8)(slip_bit(raw, sat, 0, b1.lock) + (b1.amb ? 2 : 0));

        satobs_t *o = &raw->obs.records[n++];
        std::memset(o, 0, sizeof *o);
        o->time = t;
        o->sat = (uint8)sat;
        o->range[0] = p1 != 0.0 ? p1 - corr : 0.0;
        o->phase[0] = ph1 != 0.0 ? ph1 - corr / lam1 : 0.0;
        o->doppler[0] = (float)-b1.doppler;
        o->snr[0] = rf_snr(cn0_db(0.1024, b1.cn0code) * 4.0 + 0.5);
        o->lli[0] = lli1;
        o->code[0] = 1;
        if (j >= 12) continue; /* message 76: no L2 on channels 12 to 14 */

        Block b2 = read_block(d + l2off + 12 * j);
        double p2 = 0.0, ph2 = 0.0;
        if (b2.lowrange != 0.0) {
            p2 = high + b2.lowrange;
            if (p2 - p1 < -128.0)
                p2 += 256.0;
            else if (p2 - p1 > 128.0)
                p2 -= 256.0;
            ph2 = known ? resolve_phase(p2, lam2, b2.frac) : 0.0;
        }
        o->range[1] = p2 != 0.0 ? p2 - corr : 0.0;
        o->phase[1] = ph2 != 0.0 ? ph2 - corr / lam2 : 0.0;
        o->doppler[1] = (float)-b2.doppler;
        o->snr[1] = rf_snr(cn0_db(0.1164, b2.cn0code) * 4.0 + 0.5);
        o->lli[1] = (uint8)(slip_bit(raw, sat, 1, b2.lock) + (b2.amb ? 2 : 0));
        o->code[1] = 19;
    }
    raw->time = t;
    raw->obs.count = n;
    return !glonass && has_opt(raw, "-ENAGLO") ? 0 : 1;
}

/* Message 76: GPS/SBAS L1/L2 measurements. */
int decode_cresraw2(rawdecoder_t *raw)
{
    return decode_cresl1l2(raw, false);
}

/* Message 66: GLONASS L1/L2 measurements, added to the set of message 76
 * of the same time. */
int decode_cregloraw(rawdecoder_t *raw)
{
    return decode_cresl1l2(raw, true);
}

/* ---- navigation messages ------------------------------------------------ */

/* Message 95: GPS ephemeris subframes 1 to 3. */
int decode_creseph(rawdecoder_t *raw)
{
    const uint8 *d = raw->frame + kHead;
    if (!length_is(raw, 140, 95)) return -1;
    int prn = rf_u2l(d);
    int sat = satindex(SYS_GPS, prn);
    if (!sat) {
        dbgprint(2, "crescent bin 95 satellite number error: prn=%d", prn);
        return -1;
    }
    uint8 sub[3][30];
    for (int s = 0; s < 3; s++)
        for (int w = 0; w < 10; w++) {
            uint32 word = rf_u4l(d + 8 + 40 * s + 4 * w);
            sub[s][3 * w] = (uint8)(word >> 22);
            sub[s][3 * w + 1] = (uint8)(word >> 14);
            sub[s][3 * w + 2] = (uint8)(word >> 6);
        }
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    for (int s = 0; s < 3; s++) {
        if (decodefrm(sub[s], &e, nullptr, nullptr, nullptr, nullptr) != s + 1) {
            dbgprint(2, "crescent bin 95 navigation frame error: prn=%d", prn);
            return -1;
        }
    }
    const keplereph_t &old = raw->nav.eph[sat - 1];
    if (!has_opt(raw, "-EPHALL") && old.sat == sat && old.iode == e.iode) return 0;
    e.sat = (int16)sat;
    raw->nav.eph[sat - 1] = e;
    raw->eph_sat = sat;
    return 2;
}

/* Message 94: GPS ionosphere and UTC parameters. */
int decode_cresionutc(rawdecoder_t *raw)
{
    const uint8 *d = raw->frame + kHead;
    if (!length_is(raw, 108, 94)) return -1;
    navdata_t *nav = &raw->nav;
    for (int i = 0; i < 8; i++) nav->iongps[i] = rf_r8l(d + 8 * i);
    nav->utcgps[0] = rf_r8l(d + 64);
    nav->utcgps[1] = rf_r8l(d + 72);
    nav->utcgps[2] = rf_u4l(d + 80);
    nav->utcgps[3] = rf_u2l(d + 84);
    nav->leaps = rf_i2l(d + 90);
    return 9;
}

/* Message 80: one SBAS message. */
int decode_creswaas(rawdecoder_t *raw)
{
    const uint8 *d = raw->frame + kHead;
    if (!length_is(raw, 52, 80)) return -1;
    int prn = rf_u2l(d);
    if (prn < 120 || prn > 142) {
        dbgprint(2, "creasent bin 80 satellite number error: prn=%d", prn);
        return -1;
    }
    sbasframe_t *s = &raw->sbas_frame;
    int tow = (int)rf_u4l(d + 4);
    s->prn = prn;
    s->tow = tow;
    /* Before the decoder has a time the week is unknown: 0. */
    s->week = 0;
    if (raw->time.time != 0) {
        int w = 0;
        double sec = etimetogpsweek(raw->time, &w);
        s->week = sec - 302400.0 > tow ? w + 1 : tow > sec + 302400.0 ? w - 1 : w;
    }
    uint8 bytes[32];
    for (int i = 0; i < 8; i++) {
        uint32 w = rf_u4l(d + 8 + 4 * i);
        for (int k = 0; k < 4; k++) bytes[4 * i + k] = (uint8)(w >> (24 - 8 * k));
    }
    std::memcpy(s->msg, bytes, 29);
    s->msg[28] &= 0xC0;
    return 3;
}

/* Message 65: GLONASS ephemeris strings 1 to 5. */
int decode_cregloeph(rawdecoder_t *raw)
{
    const uint8 *d = raw->frame + kHead;
    /* The five strings end at data byte 68. */
    if (raw->frame_len < 68 + kHead + kTail) {
        dbgprint(2, "crescent bin 65 message length error: len=%d", raw->frame_len);
        return -1;
    }
    int slot = d[0];
    int sat = satindex(SYS_GLO, slot);
    if (!sat) {
        dbgprint(2, "creasent bin 65 satellite number error: prn=%d", slot);
        return -1;
    }
    uint8 *row = raw->subframe[sat - 1];
    for (int s = 0; s < 5; s++) {
        uint8 str[12];
        for (int w = 0; w < 3; w++) {
            uint32 word = rf_u4l(d + 8 + 12 * s + 4 * w);
            for (int k = 0; k < 4; k++) str[4 * w + k] = (uint8)(word >> (24 - 8 * k));
        }
        int no = (int)rdbitsu(str, 1, 4);
        if (no != s + 1) {
            dbgprint(2, "creasent bin 65 string no error: sat=%2d no=%d %d", sat, s + 1, no);
            return -1;
        }
        std::memcpy(row + 10 * s, str, 10);
    }
    gloeph_t g;
    std::memset(&g, 0, sizeof g);
    g.tof = raw->time;
    if (!decode_glostr(row, &g) || g.sat != sat) return -1;
    g.frq = d[1] - 8;
    const gloeph_t &old = raw->nav.geph[slot - 1];
    if (!has_opt(raw, "-EPHALL") && old.sat == sat && old.iode == g.iode) return 0;
    raw->nav.geph[slot - 1] = g;
    raw->eph_sat = sat;
    return 2;
}

/* Message 1: position, traced only. */
int decode_crespos(rawdecoder_t *raw)
{
    const uint8 *d = raw->frame + kHead;
    if (!length_is(raw, 64, 1)) return -1;
    dbgprint(4, "crescent bin 1: week=%d tow=%.3f", rf_u2l(d + 2), rf_r8l(d + 4));
    return 0;
}

} // namespace

int input_cres(rawdecoder_t *raw, uint8 data)
{
    int n = raw->byte_count;
    if (n > 0 && raw->frame_len > n + 1) {
        raw->frame[n] = data;
        raw->byte_count = n + 1;
        return 0;
    }
    return rcvframe_input(raw, &kCresFormat, data);
}

int input_cresf(rawdecoder_t *raw, FILE *fp)
{
    int ret = rcvframe_file(raw, &kCresFormat, fp);
    /* A message cut by the end of the file is dropped: the next call starts
     * a fresh search instead of taking the following bytes as its rest. */
    if (ret == -2) raw->byte_count = raw->frame_len = 0;
    return ret;
}

int decode_cres(rawdecoder_t *raw)
{
    if (raw->frame_len < kHead + kTail || !raw->obs.records) return -1;
    int id = rf_u2l(raw->frame + 4);
    if (raw->msg_text_on)
        std::snprintf(raw->msg_text, sizeof raw->msg_text, "HEMIS %2d (%4d):", id, raw->frame_len);
    switch (id) {
    case 1: return decode_crespos(raw);
    case 65: return has_opt(raw, "-ENAGLO") ? decode_cregloeph(raw) : 0;
    case 66: return has_opt(raw, "-ENAGLO") ? decode_cregloraw(raw) : 0;
    case 76: return decode_cresraw2(raw);
    case 80: return decode_creswaas(raw);
    case 94: return decode_cresionutc(raw);
    case 95: return decode_creseph(raw);
    case 96: return decode_cresraw(raw);
    default: return 0;
    }
}
