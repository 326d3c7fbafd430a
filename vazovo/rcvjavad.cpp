/*
 * JAVAD GREIS: message framing, dispatch, epoch time and satellite list, and
 * the observation messages, after the GREIS reference guide.
 *
 * A standard message is two id characters ('0'..'~'), three upper-case hex
 * digits giving the length L of what follows (checksum included), the body
 * and an 8-bit checksum. Receivers send messages back to back or separated
 * by CR/LF, so a header is taken wherever the search meets one; a message
 * whose checksum fails is searched again from its second byte.
 *
 * An epoch opens with "~~" (receiver time of day), takes its date from "RD"
 * (or from "GT", GPS time, when no "RD" came), lays its satellites out with
 * "SI" and "NN", and gathers one observation message per observable and
 * signal, each with one value per satellite. The next "~~" (or "::" with the
 * option "-NOET") hands it out.
 */
#include "vazovo/rcvjavad.h"
#include "vazovo/oem4_internal.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/rcvjavad_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const int kHeader = 5;      /* id and length digits */
const int kFileScan = 4097; /* bytes a file read examines for a header */
const int kMaxEntries = MAXOBSRAW;
const double kClight = 299792458.0;

/* Observation codes of the signal table. */
enum {
    C1C = 1,
    C1P = 2,
    C1W = 3,
    C1X = 12,
    C1Z = 13,
    C2C = 14,
    C2X = 18,
    C2P = 19,
    C2W = 20,
    C5X = 26,
    C7I = 27,
    C7X = 29,
    C6X = 33,
    C8X = 39,
    C6I = 42,
    C3X = 46,
    C1I = 47
};

bool idchar(uint8 c)
{
    return c >= '0' && c <= '~';
}
bool hexdigit(uint8 c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
int hexvalue(uint8 c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

/* Signal options of the option text as bits, read once per message. */
enum { O_GL1W = 1, O_GL1X = 2, O_GL2X = 4, O_RL1C = 8, O_RL2C = 16, O_JL1Z = 32, O_JL1X = 64 };

int sigopt_mask(const char *options)
{
    static const struct {
        const char *text;
        int bit;
    } kOpts[] = { { "-GL1W", O_GL1W }, { "-GL1X", O_GL1X }, { "-GL2X", O_GL2X },
                  { "-RL1C", O_RL1C }, { "-RL2C", O_RL2C }, { "-JL1Z", O_JL1Z },
                  { "-JL1X", O_JL1X } };
    int mask = 0;
    if (!options || !std::strchr(options, '-')) return 0;
    for (const auto &o : kOpts)
        if (std::strstr(options, o.text)) mask |= o.bit;
    return mask;
}

int sigopt_apply(int mask, int sys, int code, int slot)
{
    if (sys == SYS_GPS) {
        if (slot == 0 && (mask & O_GL1W)) return code == C1W ? slot : -1;
        if (slot == 0 && (mask & O_GL1X)) return code == C1X ? slot : -1;
        if (slot == 1 && (mask & O_GL2X)) return code == C2X ? slot : -1;
        if (code == C1W || code == C1X || code == C2X) return -1;
    } else if (sys == SYS_GLO) {
        if (slot == 0 && (mask & O_RL1C)) return code == C1C ? slot : -1;
        if (slot == 1 && (mask & O_RL2C)) return code == C2C ? slot : -1;
        if (code == C1C || code == C2C) return -1;
    } else if (sys == SYS_QZS) {
        if (slot == 0 && (mask & O_JL1Z)) return code == C1Z ? slot : -1;
        if (slot == 0 && (mask & O_JL1X)) return code == C1X ? slot : -1;
        if (code == C1Z || code == C1X) return -1;
    }
    return slot;
}

/* ---- framing ------------------------------------------------------------ */

/* Header test: the n bytes at p may begin a message (id characters, then
 * upper-case hexadecimal length digits). */
int sync_javad(const uint8 *p, int n)
{
    if (!idchar(p[0]) || (n > 1 && !idchar(p[1]))) return 0;
    for (int i = 2; i < n; i++)
        if (!hexdigit(p[i])) return 0;
    return 1;
}

/* Whole message length from the three length digits; -1 for a length 0. */
int javad_msglen(rawdecoder_t *, const uint8 *p, int)
{
    int len = hexvalue(p[2]) << 8 | hexvalue(p[3]) << 4 | hexvalue(p[4]);
    if (len == 0) {
        dbgprint(2, "javad message length error: len=%d", len);
        return -1;
    }
    return len + kHeader;
}

int javad_checkok(const uint8 *p, int len)
{
    /* Replies and error texts carry no checksum. */
    if ((p[0] == 'R' && p[1] == 'E') || (p[0] == 'E' && p[1] == 'R')) return 1;
    return checksum_javad(p, len);
}

int javad_decode(rawdecoder_t *raw, int len)
{
    raw->frame_len = len;
    return decode_javad(raw);
}

const rcvframefmt_t kJavadFormat = { kHeader,       sync_javad,   javad_msglen,
                                     javad_checkok, javad_decode, kFileScan };

/* ---- field readers: the receiver's missing-value marks read as 0 --------- */

double f4(const uint8 *p)
{
    return rf_u4l(p) == 0x7FC00000u ? 0.0 : rf_r4l(p);
}
double f8(const uint8 *p)
{
    return rf_u4l(p + 4) == 0x7FF80000u && rf_u4l(p) == 0 ? 0.0 : rf_r8l(p);
}

bool msg_at_least(rawdecoder_t *raw, int len, const char *id)
{
    if (raw->frame_len >= len) return true;
    dbgprint(2, "javad %s length error: len=%d", id, raw->frame_len);
    return false;
}

/* ---- epoch time, satellite list ----------------------------------------- */

/* Time of day (s) placed into the day of the decoder time, in the receiver's
 * time base (UTC when the base of "RD" is 1 or more). */
epochtime_t time_of_day(rawdecoder_t *raw, epochtime_t t, double tod)
{
    if (timebase(raw) >= 1) t = etimegps2utc(t);
    t = adjtod(t, tod);
    if (timebase(raw) >= 1) t = etimeutc2gps(t);
    return t;
}

/* "~~": receiver time of day (ms); opens an epoch and hands out the last. */
int decode_RT(rawdecoder_t *raw)
{
    if (!msg_at_least(raw, 10, "RT")) return -1;
    lasttod(raw) = rf_i4l(raw->frame + 5);
    if (raw->time.time == 0) return 0; /* the epoch waits for its date */
    raw->time = time_of_day(raw, raw->time, lasttod(raw) * 0.001);
    if (raw->msg_text_on) rf_msgtext(raw, " %s", etimetext(raw->time, 3));
    return flushobuf(raw);
}

/* "::": epoch time; closes the epoch that "~~" of the same time opened. */
int decode_ET(rawdecoder_t *raw)
{
    if (!msg_at_least(raw, 10, "ET")) return -1;
    int tod = (int)rf_u4l(raw->frame + 5);
    if (tod != lasttod(raw)) {
        dbgprint(2, "javad ET inconsistent tod: tod=%d %d", lasttod(raw), tod);
        return -1;
    }
    lasttod(raw) = -1;
    return flushobuf(raw);
}

/* "RD": receiver date and time base; dates the open epoch. */
int decode_RD(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (!msg_at_least(raw, 11, "RD")) return -1;
    double ep[6] = { (double)rf_u2l(f + 5), (double)f[7], (double)f[8], 0, 0, 0 };
    timebase(raw) = f[9];
    rf_msgtext(raw, " %04.0f/%02.0f/%02.0f base=%d", ep[0], ep[1], ep[2], timebase(raw));
    if (lasttod(raw) < 0) {
        dbgprint(2, "javad RD lack of preceding RT");
        return 0;
    }
    epochtime_t t = etimeadd(caltoetime(ep), lasttod(raw) * 0.001);
    raw->time = timebase(raw) >= 1 ? etimeutc2gps(t) : t;
    return 0;
}

/* "GT": GPS time of week (ms) and week modulo 1024. It dates an epoch for
 * which no "RD" came, as receivers send it by default. */
int decode_GT(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (!msg_at_least(raw, 12, "GT")) return -1;
    if (lasttod(raw) < 0 || raw->time.time != 0) return 0;
    epochtime_t t = gpsweektoetime(adjgpsweek(rf_u2l(f + 9)), rf_u4l(f + 5) * 0.001);
    raw->time = adjtod(t, lasttod(raw) * 0.001);
    if (raw->msg_text_on) rf_msgtext(raw, " %s", etimetext(raw->time, 3));
    return 0;
}

/* "SI": the satellites of the epoch, one byte per channel. */
int decode_SI(rawdecoder_t *raw)
{
    obs_t *ob = obuf(raw);
    ob->count = raw->frame_len - 6;
    for (int i = 0; i < ob->count && i < kMaxEntries; i++) {
        int v = raw->frame[5 + i], sat = 0;
        satobs_t *e = &ob->records[i];
        /* Outside an epoch ("::" closed it) the list is laid out but not
         * stamped: the satellites of a cycle without its "~~" are not handed
         * out again under the previous epoch's time. */
        e->time = lasttod(raw) >= 0 ? raw->time : epochtime_t{ 0, 0.0 };
        if (v >= 1 && v <= 37)
            sat = satindex(SYS_GPS, v);
        else if (v >= 38 && v <= 70) {
            sat = 255; /* GLONASS: the slot comes with "NN" */
            glofcn(raw)[i] = (int8)(v - 45);
        } else if (v >= 71 && v <= 119)
            sat = satindex(SYS_GAL, v - 70);
        else if (v >= 120 && v <= 142)
            sat = satindex(SYS_SBS, v);
        else if (v >= 193 && v <= 197)
            sat = satindex(SYS_QZS, v);
        else if (v >= 211 && v <= 240)
            sat = satindex(SYS_BDS, v - 210);
        else if (v >= 241 && v <= 247)
            sat = satindex(SYS_IRN, v - 240);
        e->sat = (uint8)sat;
    }
    rf_msgtext(raw, " nsat=%2d", ob->count);
    return 0;
}

/* "NN": slot numbers of the GLONASS satellites of "SI", in buffer order. */
int decode_NN(rawdecoder_t *raw)
{
    obs_t *ob = obuf(raw);
    int m = raw->frame_len - 6, k = 0;
    for (int i = 0; i < ob->count && i < kMaxEntries && k < m; i++) {
        satobs_t *e = &ob->records[i];
        if (e->sat != 255) continue;
        e->sat = (uint8)satindex(SYS_GLO, raw->frame[5 + k++]);
    }
    rf_msgtext(raw, " nsat=%2d", m);
    return 0;
}

/* ---- observation messages ----------------------------------------------- */

enum Kind { K_R, K_r, K_Rrel, K_rrel, K_P, K_p, K_Prel, K_prel, K_D, K_drel, K_E, K_Erel, K_F };

struct Family {
    Kind kind;
    int width;
    const char *name; /* printf pattern of the id for the traces */
};

const Family kFamilies[] = {
    { K_R, 8, "R%c" }, { K_r, 4, "r%c" },    { K_Rrel, 4, "%cR" }, { K_rrel, 2, "%cr" },
    { K_P, 8, "P%c" }, { K_p, 4, "p%c" },    { K_Prel, 4, "%cP" }, { K_prel, 4, "%cp" },
    { K_D, 4, "D%c" }, { K_drel, 2, "%cd" }, { K_E, 1, "E%c" },    { K_Erel, 1, "%cE" },
    { K_F, 2, "F%c" },
};

/* Entry check before a value is stored: an entry already stamped with
 * another epoch's time refuses the value; otherwise it takes this time. */
int checkobstime(satobs_t *e, epochtime_t t)
{
    if (e->time.time != 0 && (e->time.time != t.time || e->time.sec != t.sec) &&
        std::fabs(etimediff(e->time, t)) > 0.0005) {
        char s1[32], s2[32];
        etimetostr(e->time, s1, 4);
        etimetostr(t, s2, 4);
        dbgprint(2, "time inconsistent: time=%s %s sat=%2d", s1, s2, e->sat);
        return 0;
    }
    e->time = t;
    return 1;
}

/* Scale and offset (s) of the short pseudorange by system. */
void short_range_scale(int sys, double *scale, double *offset)
{
    switch (sys) {
    case SYS_SBS: *scale = 1e-11, *offset = 0.125; break;
    case SYS_GAL: *scale = 1e-11, *offset = 0.085; break;
    case SYS_QZS: *scale = 2e-11, *offset = 0.125; break;
    case SYS_BDS:
    case SYS_IRN: *scale = 2e-11, *offset = 0.105; break;
    default: *scale = 1e-11, *offset = 0.075; break;
    }
}

int decode_obs(rawdecoder_t *raw, const Family &fam, char sig)
{
    obs_t *ob = obuf(raw);
    if (!javad_sigok(sig) || lasttod(raw) < 0 || ob->count <= 0) return 0;
    long n = ob->count;
    int optmask = sigopt_mask(raw->options);
    if (raw->frame_len != n * fam.width + 6) {
        char id[3];
        std::snprintf(id, sizeof id, fam.name, sig);
        dbgprint(2, "javad %s length error: n=%ld len=%d", id, n, raw->frame_len);
        return -1;
    }
    for (int i = 0; i < n && i < kMaxEntries; i++) {
        const uint8 *p = raw->frame + 5 + i * fam.width;
        satobs_t *e = &ob->records[i];
        int sys = e->sat != 255 ? satindexsys(e->sat, nullptr) : 0;
        double value = 0.0;
        int ivalue = 0;

        /* Missing values, unknown satellites and missing references skip. */
        switch (fam.kind) {
        case K_R:
        case K_P:
            value = f8(p);
            if (value == 0.0) continue;
            break;
        case K_Rrel:
        case K_Prel:
            value = f4(p);
            if (value == 0.0) continue;
            break;
        case K_r:
            if (!sys) continue;
            ivalue = rf_i4l(p);
            if (ivalue == 0x7FFFFFFF) {
                dbgprint(2, "javad r%c value missing: sat=%2d", sig, e->sat);
                continue;
            }
            break;
        case K_prel:
        case K_D:
            ivalue = rf_i4l(p);
            if (ivalue == 0x7FFFFFFF) continue;
            break;
        case K_rrel:
        case K_drel:
            ivalue = rf_i2l(p);
            if (ivalue == 0x7FFF) continue;
            break;
        case K_p:
            if (rf_u4l(p) == 0xFFFFFFFFu) continue;
            value = rf_u4l(p);
            break;
        case K_E:
        case K_Erel:
            ivalue = p[0];
            if (ivalue == 255) continue;
            break;
        case K_F:
            if (rf_u2l(p) == 0xFFFF) continue;
            break;
        }
        if (!sys) continue;
        double *prca = &raw->ca_range[e->sat - 1], *dpca = &raw->ca_doppler[e->sat - 1];
        if ((fam.kind == K_Rrel || fam.kind == K_rrel || fam.kind == K_Prel ||
             fam.kind == K_prel) &&
            *prca == 0.0)
            continue;
        if (fam.kind == K_drel && *dpca == 0.0) continue;

        int code = 0;
        int slot = javad_sigcode(sig, sys, &code);
        int k = glofcn(raw)[i];
        /* Conversion; the 1C references are set before the slot is known. */
        switch (fam.kind) {
        case K_R:
            value *= kClight;
            if (sig == 'C') *prca = value;
            break;
        case K_r: {
            double scale, offset;
            short_range_scale(sys, &scale, &offset);
            value = (ivalue * scale + offset) * kClight;
            if (sig == 'c') *prca = value;
            break;
        }
        case K_Rrel: value = value * kClight + *prca; break;
        case K_rrel: value = (ivalue * 1e-11 + 2e-7) * kClight + *prca; break;
        case K_P: break;
        case K_p: value /= 1024.0; break;
        case K_Prel: value = (value + *prca / kClight) * javad_freq(sys, slot, k); break;
        case K_prel:
            value = (ivalue * std::ldexp(1.0, -40) + *prca / kClight) * javad_freq(sys, slot, k);
            break;
        case K_D:
            /* The receiver's sign is inverted in 32-bit arithmetic. */
            value = (int32)(0u - (uint32)ivalue) * 1e-4;
            if (sig == 'C') *dpca = value;
            break;
        case K_drel: {
            double f0 = javad_freq(sys, 0, k);
            value = f0 > 0.0 ? (-ivalue + *dpca * 1e4) * javad_freq(sys, slot, k) / f0 * 1e-4 : 0.0;
            break;
        }
        case K_E: value = ivalue * 4.0 + 0.5; break;
        case K_Erel: value = ivalue; break;
        case K_F: break;
        }
        if (slot < 0) continue;
        slot = sigopt_apply(optmask, sys, code, slot);
        if (slot < 0 || slot > 2) continue;
        if (!checkobstime(e, raw->time)) continue;

        switch (fam.kind) {
        case K_R:
        case K_r:
        case K_Rrel:
        case K_rrel:
            e->range[slot] = value;
            e->code[slot] = (uint8)code;
            break;
        case K_P:
        case K_p:
        case K_Prel:
        case K_prel:
            e->phase[slot] = value;
            e->code[slot] = (uint8)code;
            break;
        case K_D:
        case K_drel: e->doppler[slot] = (float)value; break;
        case K_E:
        case K_Erel: e->snr[slot] = rf_snr(value); break;
        case K_F: break;
        }
    }
    return 0;
}

/* "TC": continuous tracking time per satellite; a drop marks a slip. */
int decode_TC(rawdecoder_t *raw)
{
    obs_t *ob = obuf(raw);
    if (ob->count <= 0) return 0;
    long n = ob->count;
    if (raw->frame_len != n * 2 + 6) {
        dbgprint(2, "javad TC length error: n=%ld len=%d", n, raw->frame_len);
        return -1;
    }
    for (int i = 0; i < n && i < kMaxEntries; i++) {
        satobs_t *e = &ob->records[i];
        uint16 tt = rf_u2l(raw->frame + 5 + 2 * i);
        if (tt == 0xFFFF || e->sat == 255 || !satindexsys(e->sat, nullptr)) continue;
        if (!checkobstime(e, raw->time)) continue;
        double *last = &raw->lock_time[e->sat - 1][0];
        uint16 prev = (uint16)(int)*last;
        if (tt == 0 || tt < prev) {
            e->lli[0] |= 1;
            dbgprint(3, "decode_TC: loss-of-lock detected: tod=%d sat=%2d tt=%6d->%6d",
                     lasttod(raw), e->sat, prev, tt);
        }
        *last = tt;
    }
    return 0;
}

bool id_in(const uint8 *id, const char *const *list, int n)
{
    for (int i = 0; i < n; i++)
        if (id[0] == (uint8)list[i][0] && id[1] == (uint8)list[i][1]) return true;
    return false;
}

} // namespace

/* ---- checksum and signal helpers ---------------------------------------- */

uint8 javad_cs(const uint8 *p, int n)
{
    uint8 c = 0;
    for (int i = 0; i < n; i++) c = (uint8)(((c << 2) | (c >> 6)) ^ p[i]);
    return (uint8)((c << 2) | (c >> 6));
}

int checksum_javad(const uint8 *frame, int len)
{
    if (len < 2) return 0;
    if (javad_cs(frame, len - 1) == frame[len - 1]) return 1;
    dbgprint(2, "javad %c%c checksum error: len=%d", frame[0], frame[1], len);
    return 0;
}

int javad_sigok(int sig)
{
    return sig == 'C' || sig == 'c' || sig == '1' || sig == '2' || sig == '3' || sig == '5' ||
           sig == 'l';
}

int javad_sigcode(int sig, int sys, int *code)
{
    /* Code and frequency number (1..3 give slots 0..2) of a signal. */
    int c = 0, f = 0;
    bool ca = sig == 'C' || sig == 'c';
    switch (sys) {
    case SYS_GPS:
        if (ca)
            c = C1C, f = 1;
        else if (sig == '1')
            c = C1W, f = 1;
        else if (sig == '2')
            c = C2W, f = 2;
        else if (sig == '3')
            c = C2X, f = 2;
        else if (sig == '5')
            c = C5X, f = 3;
        else if (sig == 'l')
            c = C1X, f = 1;
        break;
    case SYS_QZS:
        if (ca)
            c = C1C, f = 1;
        else if (sig == '1')
            c = C1Z, f = 1;
        else if (sig == '2')
            c = C6X, f = 4;
        else if (sig == '3')
            c = C2X, f = 2;
        else if (sig == '5')
            c = C5X, f = 3;
        else if (sig == 'l')
            c = C1X, f = 1;
        break;
    case SYS_SBS:
        if (ca)
            c = C1C, f = 1;
        else if (sig == '5')
            c = C5X, f = 3;
        break;
    case SYS_GAL:
        if (ca)
            c = C1X, f = 1;
        else if (sig == '1')
            c = C8X, f = 6;
        else if (sig == '2')
            c = C7X, f = 5;
        else if (sig == '3')
            c = C6X, f = 4;
        else if (sig == '5')
            c = C5X, f = 3;
        break;
    case SYS_GLO:
        if (ca)
            c = C1C, f = 1;
        else if (sig == '1')
            c = C1P, f = 1;
        else if (sig == '2')
            c = C2P, f = 2;
        else if (sig == '3')
            c = C2C, f = 2;
        else if (sig == '5')
            c = C3X, f = 3;
        break;
    case SYS_BDS:
        if (ca)
            c = C1I, f = 1;
        else if (sig == '3')
            c = C6I, f = 3;
        else if (sig == '5')
            c = C7I, f = 2;
        break;
    case SYS_IRN:
        if (sig == '5') c = C5X, f = 3;
        break;
    default: break;
    }
    if (code) *code = c;
    return f >= 1 && f <= 3 ? f - 1 : -1;
}

int javad_sigopt(const char *options, int sys, int code, int slot)
{
    return sigopt_apply(sigopt_mask(options), sys, code, slot);
}

double javad_freq(int sys, int slot, int k)
{
    if (sys == SYS_GLO) {
        switch (slot) {
        case 0: return 1602.0e6 + 0.5625e6 * k;
        case 1: return 1246.0e6 + 0.4375e6 * k;
        case 2: return 1202.025e6;
        default: return 0.0;
        }
    }
    if (sys == SYS_BDS) {
        switch (slot) {
        case 0: return 1561.098e6;
        case 1: return 1207.14e6;
        case 2: return 1268.52e6;
        default: return 0.0;
        }
    }
    switch (slot) {
    case 0: return 1575.42e6;
    case 1: return 1227.60e6;
    case 2: return 1176.45e6;
    default: return 0.0;
    }
}

/* ---- time of day and time of week -------------------------------------- */

epochtime_t adjtod(epochtime_t t, double sec)
{
    return rf_nearday(t, sec);
}

epochtime_t adjtow(epochtime_t t, double tow)
{
    return nearest_week_time(t, tow);
}

/* ---- epoch hand-out ----------------------------------------------------- */

int flushobuf(rawdecoder_t *raw)
{
    obs_t *ob = obuf(raw);
    int n = 0;
    for (int i = 0; i < ob->count && i < kMaxEntries; i++) {
        const satobs_t *e = &ob->records[i];
        if (!satindexsys(e->sat, nullptr) || e->time.time == 0) continue;
        raw->obs.records[n++] = *e;
    }
    raw->obs.count = n;
    /* Every entry is cleared for the next epoch but keeps its satellite. */
    uint8 sats[kMaxEntries];
    for (int i = 0; i < kMaxEntries; i++) sats[i] = ob->records[i].sat;
    std::memset(ob->records, 0, kMaxEntries * sizeof(satobs_t));
    for (int i = 0; i < kMaxEntries; i++) ob->records[i].sat = sats[i];
    std::memset(raw->ca_range, 0, sizeof raw->ca_range);
    std::memset(raw->ca_doppler, 0, sizeof raw->ca_doppler);
    return n > 0 ? 1 : 0;
}

/* ---- input and dispatch ------------------------------------------------- */

int input_javad(rawdecoder_t *raw, uint8 data)
{
    int n = raw->byte_count;
    if (n > 0 && raw->frame_len > n + 1) {
        raw->frame[n] = data;
        raw->byte_count = n + 1;
        return 0;
    }
    return rcvframe_input(raw, &kJavadFormat, data);
}

namespace
{

/* Drops the message being gathered: the search starts again. */
void clear_javad(rawdecoder_t *raw)
{
    std::memset(raw->frame, 0, kHeader);
    raw->byte_count = raw->frame_len = 0;
}

/* A new file: no open epoch, nothing buffered, no message begun. */
void javadf_newfile(rawdecoder_t *raw)
{
    lasttod(raw) = -1;
    obuf(raw)->count = 0;
    clear_javad(raw);
}

/* The end of the file closes the last epoch: 1 when it handed one out. */
int javadf_eof(rawdecoder_t *raw)
{
    if (!flushobuf(raw)) return -2;
    obuf(raw)->count = 0;
    return 1;
}

} // namespace

int input_javadf(rawdecoder_t *raw, FILE *fp)
{
    if (raw->flags) {
        javadf_newfile(raw);
        raw->flags = 0;
    }
    int ret = rcvframe_file(raw, &kJavadFormat, fp);
    return ret != -2 ? ret : javadf_eof(raw);
}

int decode_javad(rawdecoder_t *raw)
{
    static const char *const kAlmanacs[] = { "GA", "NA", "EA", "WA", "QA", "CA", "IA" };
    static const char *const kTimeParams[] = { "NU", "EU", "WU", "QU" };
    static const char *const kOtherNav[] = { "ED", "cd", "id", "LD" };
    const uint8 *id = raw->frame;
    if (raw->frame_len < 6 || !obuf(raw)->records) return -1;
    if (raw->msg_text_on)
        std::snprintf(raw->msg_text, sizeof raw->msg_text, "JAVAD %c%c (%4d)", id[0], id[1],
                      raw->frame_len);
    auto is = [id](const char *s) { return id[0] == (uint8)s[0] && id[1] == (uint8)s[1]; };

    if (is("~~")) return decode_RT(raw);
    if (is("::")) return std::strstr(raw->options, "-NOET") ? decode_ET(raw) : 0;
    if (is("RD")) return decode_RD(raw);
    if (is("GT")) return decode_GT(raw);
    if (is("SI")) return decode_SI(raw);
    if (is("NN")) return decode_NN(raw);
    if (id_in(id, kAlmanacs, 7) || id_in(id, kTimeParams, 4) || id_in(id, kOtherNav, 4)) {
        dbgprint(2, "javad %c%c not supported", id[0], id[1]);
        return 0;
    }
    if (is("GE")) return decode_GE(raw);
    if (is("NE")) return decode_NE(raw);
    if (is("EN")) return decode_EN(raw);
    if (is("WE")) return decode_WE(raw);
    if (is("QE")) return decode_QE(raw);
    if (is("CN")) return decode_CN(raw);
    if (is("IE")) return decode_IE(raw);
    if (is("UO")) return decode_UO(raw);
    if (is("IO")) return decode_IO(raw);
    if (is("GD")) return decode_nD(raw, SYS_GPS);
    if (is("QD")) return decode_nD(raw, SYS_QZS);
    if (is("gd")) return decode_nd(raw, SYS_GPS);
    if (is("qd")) return decode_nd(raw, SYS_QZS);
    if (is("lD")) return decode_lD(raw);
    if (is("WD")) return decode_WD(raw);
    if (is("TC")) return decode_TC(raw);

    /* Observation families, in this order: R? r? ?R ?r P? p? ?P ?p D? ?d E?
     * ?E F? (? the signal character). */
    for (const Family &fam : kFamilies) {
        const char *pat = fam.name;
        bool letter_first = pat[0] != '%';
        char letter = letter_first ? pat[0] : pat[2];
        if (letter_first && id[0] == (uint8)letter) return decode_obs(raw, fam, (char)id[1]);
        if (!letter_first && id[1] == (uint8)letter) return decode_obs(raw, fam, (char)id[0]);
    }
    return 0;
}
