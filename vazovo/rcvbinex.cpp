/*
 * BINEX: record framing, checks, dispatch, the site record 0x00 (its time)
 * and the observation record 0x7F-05, after UNAVCO's BINEX definition.
 *
 * A record is the sync byte 0xE2 (big-endian, forward readable, regular
 * checks), the record id, the message length as a ubnxi, the message and a
 * check over record id, length and message: an XOR byte below 128 bytes, a
 * CRC-16 (0x1021) below 4096 bytes and a CRC-32 (0x04C11DB7) from 4096
 * bytes on, big-endian. Fields are big-endian.
 */
#include "vazovo/rcvbinex.h"
#include "vazovo/rcvbinex_internal.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Frames BINEX records from a byte stream or a file through the shared frame reader, checks them,
// and decodes the site time record 0x00 and the observation subrecord 0x7F-05. kBinexFormat drives
// the reader. bnxsynctest finds the sync byte and the record id, and bnx_length sizes the record
// from its ubnxi length. bnx_checkok compares the stored check with one computed over the record.
// bnx_decode cuts frame_len to the record without its check bytes, then decode_bnx dispatches on
// the record id. Records 0x00 and 0x7F set raw->time, which observations are stamped with and
// which the GLONASS ephemeris handler needs as its day reference.
const uint8 kSync = 0xE2;
const int kFileScan = 4097;
const int kXorLimit = 128;    /* covered bytes below which the check is one XOR byte */
const int kCrc16Limit = 4096; /* below which it is a CRC-16, from which a CRC-32 */
const int kObsHeader = 7;     /* subrecord id, minutes, milliseconds */
// decode_bnx_7f_05 masks each satellite's observation count to 0..7, so an Obs array of this size
// cannot overflow.
const int kMaxObs = 7;        /* observations of one satellite (3 bits) */

// These are the seven record ids the sync test accepts after 0xE2; any other second byte rejects
// the candidate.
bool record_id(uint8 c)
{
    return c == 0x00 || c == 0x01 || c == 0x02 || c == 0x03 || c == 0x7D || c == 0x7E || c == 0x7F;
}

// Gives the number of check bytes for a record whose id, length and message span covered bytes.
// For example, 100 gives one XOR byte, 200 a 2-byte CRC-16 and 5000 a 4-byte CRC-32.
int check_size(int covered)
{
    return covered < kXorLimit ? 1 : covered < kCrc16Limit ? 2 : 4;
}

/* CRC-32 of the BINEX definition: polynomial 0x04C11DB7, most significant
 * bit first, initial value 0, like its CRC-16. */
uint32 crc32_msb(const uint8 *p, int n)
{
    uint32 crc = 0;
    for (int i = 0; i < n; i++) {
        crc ^= (uint32)p[i] << 24;
        for (int b = 0; b < 8; b++) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

/* ---- framing ------------------------------------------------------------ */

/* Sync test: the sync byte, then one of the seven record ids. */
int bnxsynctest(const uint8 *p, int n)
{
    // With only one byte seen (n < 2), the sync byte alone passes, so the candidate is kept until
    // its record id arrives.
    return p[0] == kSync && (n < 2 || record_id(p[1]));
}

int bnx_length(rawdecoder_t *, const uint8 *p, int n)
{
    uint32 len = 0;
    // The length ubnxi follows the sync byte and the record id; a result of 0, while its bytes are
    // still incomplete, makes the reader wait for more.
    int m = bnxreadubnxi(p + 2, n - 2, &len);
    if (!m) return 0;
    // The frame is the sync byte, the id, m length bytes and the message, and the check covers all
    // of it but the sync byte. For example, len 100 with m 1 gives 103 bytes, 102 covered, one XOR
    // byte and 104 in all; len 200 needs m 2, giving 204 bytes, 203 covered, a CRC-16 and 206 in
    // all.
    long framelen = (long)len + m + 2;
    long covered = framelen - 1;
    long total = framelen + (covered < kXorLimit ? 1 : covered < kCrc16Limit ? 2 : 4);
    // A record that cannot fit the frame buffer is refused with -1 instead of being collected.
    if (total > MAXRAWLEN) {
        dbgprint(2, "binex length error: len=%ld", framelen - 1);
        return -1;
    }
    return (int)total;
}

int bnx_framelen(const uint8 *p)
{
    uint32 len = 0;
    int m = bnxreadubnxi(p + 2, 4, &len);
    return (int)len + m + 2;
}

int bnx_checkok(const uint8 *p, int)
{
    // The check bytes begin right after the message at p[framelen] and are computed from p[1] on,
    // so no check kind includes the sync byte.
    int framelen = bnx_framelen(p), covered = framelen - 1;
    uint32 stored, computed;
    switch (check_size(covered)) {
    case 1:
        stored = p[framelen];
        computed = bnxxorsum(p + 1, covered);
        break;
    case 2:
        stored = rf_u2b(p + framelen);
        computed = rtk_crc16(p + 1, covered);
        break;
    default:
        stored = rf_u4b(p + framelen);
        computed = crc32_msb(p + 1, covered);
        break;
    }
    if (stored == computed) return 1;
    dbgprint(2, "binex 0x%02X parity error CS=%X %X", p[1], (unsigned)stored, (unsigned)computed);
    return 0;
}

int bnx_decode(rawdecoder_t *raw, int)
{
    // frame_len is narrowed to the record without its check bytes; decode_bnx then uses it as the
    // bound for the declared message length.
    raw->frame_len = bnx_framelen(raw->frame);
    return decode_bnx(raw);
}

const rcvframefmt_t kBinexFormat = {
    2, bnxsynctest, bnx_length, bnx_checkok, bnx_decode, kFileScan
};

epochtime_t gps_epoch_plus(double sec)
{
    // Both record time fields count from this GPS epoch, with no time-system conversion.
    static const double ep[6] = { 1980, 1, 6, 0, 0, 0 };
    return etimeadd(caltoetime(ep), sec);
}

/* ---- site record -------------------------------------------------------- */

int decode_bnx_site(rawdecoder_t *raw, const uint8 *msg, int len)
{
    // At least seven bytes are needed: 4 of minutes, 1 of quarter seconds, 1 source byte and at
    // least one byte of the file id ubnxi.
    if (len < 7) {
        dbgprint(2, "binex 0x00 length error: len=%d", len);
        return -1;
    }
    // For example, 1000 minutes and msg[4] = 6 give 60000 + 1.5 s after the GPS epoch.
    raw->time = gps_epoch_plus(rf_u4b(msg) * 60.0 + msg[4] * 0.25);
    uint32 fid = 0;
    if (!bnxreadubnxi(msg + 6, len - 6, &fid)) return -1;
    if (raw->msg_text_on)
        rf_msgtext(raw, " fid=%02X time=%s src=%d", (unsigned)fid, etimetext(raw->time, 0), msg[5]);
    // Only the time is used. Ids up to 0x22 and 0x7F are logged as unsupported, others pass
    // silently, and either way the record returns 0.
    if (fid <= 0x22 || fid == 0x7F)
        dbgprint(2, "binex 0x00-%02x: not supported message", (unsigned)fid);
    return 0;
}

/* ---- observations ------------------------------------------------------- */

/* Signal code index to observation code number by system (0: none). */
const uint8 kCodesGps[32] = { 1,  1,  2,  3,  4,  5,  12, 6, 0, 0,  20, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 0, 0, 26, 24, 25, 26 };
// Like each table here, it is indexed by the 5-bit signal index (0..31); unlisted entries are 0,
// and observations with such codes fill no slot.
const uint8 kCodesGlo[32] = { 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 14, 14, 19, 46, 44, 45, 46 };
const uint8 kCodesGal[32] = { 1,  10, 11, 1,  12, 13, 26, 24, 25, 26, 29, 27,
                              28, 29, 39, 37, 38, 39, 33, 30, 31, 32, 33, 34 };
const uint8 kCodesSbs[32] = { 1, 1, 0, 0, 0, 0, 26, 24, 25, 26 };
const uint8 kCodesBds[32] = { 12, 47, 48, 12, 29, 27, 28, 29, 33, 42, 43, 33, 12, 7, 8, 12 };
const uint8 kCodesQzs[32] = { 1,  1, 7, 8,  12, 0,  0,  18, 16, 17, 18, 0, 0, 26, 24, 25,
                              26, 0, 0, 33, 35, 36, 33, 0,  0,  0,  0,  0, 0, 0,  13 };

// Systems without a table get null, so every one of their observations counts as code 0 and all
// their slots stay empty.
const uint8 *code_table(int sys)
{
    switch (sys) {
    case SYS_GPS: return kCodesGps;
    case SYS_GLO: return kCodesGlo;
    case SYS_GAL: return kCodesGal;
    case SYS_SBS: return kCodesSbs;
    case SYS_BDS: return kCodesBds;
    case SYS_QZS: return kCodesQzs;
    default: return nullptr;
    }
}

struct Obs {
    int index; /* signal code index */
    int slip;
    // Phase is held in metres until the slot's wavelength is known, then turned into cycles.
    double range, phase, doppler, snr; /* m, m, Hz, dB-Hz */
};

/* Bounded reader of the subrecord body. */
struct Cursor {
    const uint8 *p, *end;
    // ok turns false at the first short read and stays false, so every later take fails too.
    bool ok;
    const uint8 *take(int n)
    {
        if (!ok || end - p < n) {
            ok = false;
            return nullptr;
        }
        const uint8 *q = p;
        p += n;
        return q;
    }
};

/* The observations of one satellite into the work record; false when they
 * run past the body. */
bool decode_bnx_7f_05_obs(rawdecoder_t *raw, Cursor *c, int sat, int nobs, satobs_t *rec)
{
    Obs obs[kMaxObs];
    // It is set by a type-2 flag byte and kept for the satellite's later observations. Values
    // below -7 leave the wavelength to satwavelen.
    int k = -10; /* GLONASS frequency number, unknown */
    double p0 = 0.0;
    for (int i = 0; i < nobs; i++) {
        const uint8 *b = c->take(1);
        if (!b) return false;
        Obs &o = obs[i];
        // The header byte holds the signal index in bits 0-4 and the slip bit in bit 5; bit 7 says
        // flag bytes follow.
        o.index = b[0] & 0x1F;
        o.slip = (b[0] >> 5) & 1;
        bool follow = (b[0] & 0x80) != 0;
        uint8 F[4] = { 0, 0, 0, 0 };
        for (int n = 0; follow && n < 4; n++) {
            const uint8 *f = c->take(1);
            if (!f) return false;
            // Each flag byte lands in F by its low two bits, which it keeps, so F[2] is non-zero
            // only when a type-2 byte came. Bit 7 says another byte follows, at most four.
            F[f[0] & 3] = f[0] & 0x7F;
            follow = (f[0] & 0x80) != 0;
        }
        if (F[2]) {
            // Bits 2-5 of the type-2 flag are read as a 4-bit two's-complement number, so 14 gives
            // -2 and 5 gives 5.
            int v = (F[2] >> 2) & 0xF;
            k = v >= 8 ? v - 16 : v;
        }
        double unit = F[0] & 0x20 ? 0.0001 : 0.00002;
        const uint8 *s = c->take(1);
        if (!s) return false;
        // The whole SNR comes in 0.4 dB-Hz steps; the 2-bit signed fields read below add 0.1 dB-Hz
        // steps.
        o.snr = s[0] * 0.4;
        bool wide = (F[0] & 0x40) != 0;
        if (i == 0) {
            const uint8 *r = c->take(5);
            if (!r) return false;
            o.snr += rdbitss(r, 0, 2) * 0.1;
            // Only the first observation carries a full range: 32 bits of 0.064 m plus 6 bits of
            // 0.001 m. For example, 312500000 and 25 give 20000000.025 m, which becomes p0 for the
            // rest.
            p0 = rdbitsu(r, 2, 32) * 0.064 + rdbitsu(r, 34, 6) * 0.001;
            o.range = p0;
        } else if (wide) {
            const uint8 *r = c->take(3);
            if (!r) return false;
            o.snr += rdbitss(r, 0, 2) * 0.1;
            // The wide form is a 20-bit signed millimetre offset from p0 starting at bit 4, with
            // bits 2-3 unused. The narrow form is a 16-bit signed offset, so -1500 gives p0 - 1.5
            // m.
            o.range = p0 + rdbitss(r, 4, 20) * 0.001;
        } else {
            const uint8 *r = c->take(2);
            if (!r) return false;
            o.range = p0 + (int16)rf_u2b(r) * 0.001;
        }
        const uint8 *ph = c->take(3);
        if (!ph) return false;
        if (wide) {
            // The phase is an offset from this observation's range, in unit steps: 24 bits in the
            // wide form, and 22 bits after the SNR bits otherwise.
            o.phase = o.range + rdbitss(ph, 0, 24) * unit;
        } else {
            o.snr += rdbitss(ph, 0, 2) * 0.1;
            o.phase = o.range + rdbitss(ph, 2, 22) * unit;
        }
        o.doppler = 0.0;
        if (F[0] & 0x04) {
            const uint8 *d = c->take(3);
            if (!d) return false;
            // The Doppler is 24 bits signed in 1/256 Hz steps; it stays 0 when bit 2 of flag 0 is
            // clear.
            o.doppler = rdbitss(d, 0, 24) / 256.0;
        }
        // A 1- or 2-byte field (bit 4 picks which) is skipped only to keep the cursor aligned.
        if ((F[0] & 0x08) && !c->take(F[0] & 0x10 ? 2 : 1)) return false;
    }

    // Bytes are consumed even for an unknown satellite, so the next satellite starts in the right
    // place; sat 0 tells the caller to drop the record.
    if (sat == 0) {
        rec->sat = 0;
        return true;
    }
    int sys = satindexsys(sat, nullptr);
    const uint8 *table = code_table(sys);
    rec->time = raw->time;
    rec->sat = (uint8)sat;
    // For each of the three slots, the observation whose code maps to slot j+1 with the highest
    // priority wins. On equal priority the earlier one stays, because the test is strict.
    for (int j = 0; j < 3; j++) {
        int best = -1, bestpri = -1;
        for (int i = 0; i < nobs; i++) {
            int code = table ? table[obs[i].index] : 0;
            if (!code || codefreqslot(sat, code) != j + 1) continue;
            int pri = obscodepriority(sys, code, raw->options);
            if (pri > bestpri) best = i, bestpri = pri;
        }
        // The slot is cleared first because rec is reused across satellites; a slot with no match
        // must not keep the previous satellite's values.
        rec->range[j] = rec->phase[j] = 0.0;
        rec->doppler[j] = 0.0f;
        rec->snr[j] = rec->lli[j] = rec->code[j] = 0;
        if (best < 0) continue;
        const Obs &o = obs[best];
        int code = table[o.index];
        double lam;
        // GLONASS G1 and G2 wavelengths come from the frequency number. For example, k = -2 gives
        // 1602 MHz - 1.125 MHz = 1600.875 MHz on slot 0. The third slot and an unknown k use
        // satwavelen.
        if (sys == SYS_GLO && k >= -7 && j < 2)
            lam = VZ_CLIGHT / (j == 0 ? 1602e6 + k * 562500.0 : 1246e6 + k * 437500.0);
        else
            lam = satwavelen(sat, j, code, &raw->nav);
        rec->code[j] = (uint8)code;
        rec->range[j] = o.range;
        rec->phase[j] = lam > 0.0 ? o.phase / lam : 0.0;
        rec->doppler[j] = (float)o.doppler;
        // The SNR is passed in 0.25 dB-Hz units plus 0.5, so 45.3 dB-Hz gives 181.7.
        rec->snr[j] = rf_snr(o.snr / 0.25 + 0.5);
        rec->lli[j] = (uint8)o.slip;
    }
    return true;
}

int decode_bnx_7f_05(rawdecoder_t *raw, const uint8 *body, int len)
{
    // obs starts empty for each record. On a length error, the satellites decoded before it stay
    // in obs while -1 is returned.
    raw->obs.count = 0;
    satobs_t rec;
    std::memset(&rec, 0, sizeof rec);
    Cursor c = { body, body + len, true };
    const uint8 *h = c.take(1);
    if (!h) return -1;
    // Bits 0-5 of the header hold the satellite count minus 1 (1..64). Bit 7 adds 3 skipped bytes,
    // and bit 6 adds a byte whose high nibble n brings 4n more skipped bytes.
    int nsat = (h[0] & 0x3F) + 1;
    if ((h[0] & 0x80) && !c.take(3)) return -1;
    if (h[0] & 0x40) {
        const uint8 *n = c.take(1);
        if (!n || !c.take(4 * (n[0] >> 4))) return -1;
    }
    for (int i = 0; i < nsat; i++) {
        const uint8 *s = c.take(2);
        if (s) {
            static const int kSys[6] = { SYS_GPS, SYS_GLO, SYS_SBS, SYS_GAL, SYS_BDS, SYS_QZS };
            int sysval = s[1] & 0x0F;
            // The low nibble of the second byte picks the system through kSys, and values 6..15
            // give sat 0, whose observations are read and dropped. Bits 4-6 give the observation
            // count.
            int sat = sysval < 6 ? satindex(kSys[sysval], s[0]) : 0;
            if (decode_bnx_7f_05_obs(raw, &c, sat, (s[1] >> 4) & 7, &rec)) {
                // Satellites beyond MAXOBSRAW are parsed but not kept.
                if (rec.sat && raw->obs.count < MAXOBSRAW) raw->obs.records[raw->obs.count++] = rec;
                continue;
            }
        }
        // A satellite that runs past the body refuses the whole record.
        dbgprint(2, "binex 0x7F-05 length error: nsat=%2d len=%d", nsat, len);
        return -1;
    }
    rf_msgtext(raw, " nsat=%2d", nsat);
    return raw->obs.count > 0 ? 1 : 0;
}

int decode_bnx_obsrec(rawdecoder_t *raw, const uint8 *msg, int len)
{
    if (len < kObsHeader) {
        dbgprint(2, "binex 0x7F length error: len=%d", len);
        return -1;
    }
    int sub = msg[0];
    // For example, 1000 minutes and 1500 ms give 60001.5 s after the GPS epoch.
    raw->time = gps_epoch_plus(rf_u4b(msg + 1) * 60.0 + rf_u2b(msg + 5) * 0.001);
    if (raw->msg_text_on) rf_msgtext(raw, " subrec=%02X time%s", sub, etimetext(raw->time, 3));
    if (sub == 0x05) return decode_bnx_7f_05(raw, msg + kObsHeader, len - kObsHeader);
    // Other subrecords return 0: those up to 0x04 with a log line, higher ones silently.
    if (sub <= 0x04) dbgprint(2, "binex 0x7f-%02x: not supported message", sub);
    return 0;
}

} // namespace

// The first three bytes give 7 bits each, with bit 7 as the continuation flag, and a fourth byte
// gives all 8 bits, so values reach 29 bits. For example, 0x81 0x48 gives 1*128 + 0x48 = 200 in 2
// bytes.
int bnxreadubnxi(const uint8 *p, int n, uint32 *value)
{
    uint32 v = 0;
    for (int i = 0; i < 4; i++) {
        if (i >= n) return 0;
        if (i == 3) {
            *value = v << 8 | p[3];
            return 4;
        }
        v = v << 7 | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

uint8 bnxxorsum(const uint8 *p, int n)
{
    uint8 x = 0;
    for (int i = 0; i < n; i++) x ^= p[i];
    return x;
}

double bnxbdstgd(uint32 bits)
{
    bits &= 0x3FF;
    // For example, 0x3FE has the sign bit set and (~bits) & 0x1FF = 1, giving -1e-10 s, while
    // 0x005 gives 5e-10 s.
    if (bits & 0x200) return -(double)((~bits) & 0x1FF) * 1e-10;
    return (bits & 0x1FF) * 1e-10;
}

int input_bnx(rawdecoder_t *raw, uint8 data)
{
    int n = raw->byte_count;
    // Inside a record whose frame_len is already known, a byte that is not the last one is stored
    // directly. The last byte, and any byte outside a record, goes through rcvframe_input.
    if (n > 0 && raw->frame_len > n + 1) {
        raw->frame[n] = data;
        raw->byte_count = n + 1;
        return 0;
    }
    return rcvframe_input(raw, &kBinexFormat, data);
}

int input_bnxf(rawdecoder_t *raw, FILE *fp)
{
    return rcvframe_file(raw, &kBinexFormat, fp);
}

int decode_bnx(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    uint32 len = 0;
    int m = bnxreadubnxi(f + 2, 4, &len);
    // The declared message must fit within frame_len as set by bnx_decode; a short or unreadable
    // length refuses the record.
    if (!m || (long)len + m + 2 > raw->frame_len) return -1;
    int id = f[1];
    if (raw->msg_text_on)
        std::snprintf(raw->msg_text, sizeof raw->msg_text, "BINEX 0x%02X (%4d)", id,
                      raw->frame_len);
    const uint8 *msg = f + 2 + m;
    // Record 0x01 goes to the ephemeris handler. Ids 0x02, 0x03, 0x7D and 0x7E pass the sync test
    // but are only logged.
    switch (id) {
    case 0x00: return decode_bnx_site(raw, msg, (int)len);
    case 0x01: return decode_bnx_ephem(raw, msg, (int)len);
    case 0x7F: return decode_bnx_obsrec(raw, msg, (int)len);
    default: dbgprint(2, "binex 0x%02x: not supported message", id); return 0;
    }
}
