/*
 * Tersus receiver logs: frames with the OEM4-family binary framing (sync
 * AA 44 12, a 28-byte header with the message id, the body length, the GPS
 * week and the time of week in ms, a little-endian body and a CRC-32 over
 * header and body), and the logs RANGE (43), RANGECMP (140), GPSEPHEM (7),
 * IONUTC (8), GLOEPHEMERIS (723) and BDSEPHEMERIS (1696) after the OEM4
 * family's published log layouts.
 *
 * Counts read from a log are checked against the frame before any record is
 * read: n <= (frame length - fixed part) / record size.
 */
#include "vazovo/rcvtersus.h"
#include "vazovo/oem4_internal.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Bytes before the body. decode_tersus reads the message id at offset 4, the GPS week at 14 and
// the time of week in ms at 16 from this header, and every handler's body pointer starts this many
// bytes into frame.
const int kHeader = 28;
const int kCrcBytes = 4;
const int kMaxBody = MAXRAWLEN - kHeader - kCrcBytes; /* 32,736 */
// Scan limit handed to the shared framer through kTersusFormat: the file reader gives up with 0
// after this many bytes bring no sync.
const int kFileScan = 4097;
// Record sizes of RANGE and RANGECMP. range_count divides the body after the 4-byte count by these
// to bound the count.
const int kRangeRecord = 44, kCmpRecord = 24;
// Least frame_len each handler accepts through frame_at_least. frame_len counts the 28 header
// bytes but not the CRC, so each value is the header plus the body bytes the handler reads.
const int kGpsEphLen = 252, kGloEphLen = 172, kBdsEphLen = 224, kIonUtcLen = 136;
// A log's PRN minus this offset is the system's own number. For example GLONASS 38 becomes slot 1,
// and a BeiDou log PRN 161 becomes PRN 1.
const int kGloPrn = 37, kBdsPrn = 160; /* PRN offsets of GLONASS and BeiDou */
// With ceiling set (RANGECMP only), a lock time at this value is stuck at its field's maximum, so
// store_measurement skips the slip test rather than read a stalled counter as a reset.
const double kLockMax = 65535.968;     /* RANGECMP lock time ceiling (21 bits / 32 s) */
// Tolerance added to the lock-time growth in the slip test, so that rounding of the lock time does
// not flag a slip on its own.
const double kSlipMargin = 0.05;       /* s */
// RANGECMP carries only the ADR modulo this many cycles; decode_rangecmpb restores the whole value
// from the pseudorange.
const double kAdrRoll = 8388608.0;     /* 2^23 cycles: RANGECMP ADR roll-over */

// Observation code values written into satobs_t.code. The signal table in tersus_sigtype and the
// option filter in tersus_sigcheck compare against these same numbers.
enum {
    C1C = 1,
    C1P = 2,
    C1B = 11,
    C2C = 14,
    C2D = 15,
    C2X = 18,
    C2P = 19,
    C5D = 24,
    C5P = 25,
    C7I = 27,
    C7Q = 28,
    C8Q = 38,
    C6I = 42,
    C1I = 47
};

/* ---- framing ------------------------------------------------------------ */

/* Sync test: the bytes of AA 44 12 so far. */
int tersus_sync(const uint8 *p, int n)
{
    // Only the first min(n, 3) bytes are compared, so the framer can test a partial sync as bytes
    // arrive; n = 0 passes.
    static const uint8 sync[3] = { 0xAA, 0x44, 0x12 };
    for (int i = 0; i < n && i < 3; i++)
        if (p[i] != sync[i]) return 0;
    return 1;
}

int tersus_length(rawdecoder_t *, const uint8 *p, int n)
{
    // The body length is a little-endian 16-bit value at offsets 8 and 9, so no answer is possible
    // before 10 bytes. 0 means "not yet", not an error.
    if (n < 10) return 0;
    int body = rf_u2l(p + 8);
    if (body > kMaxBody) {
        dbgprint(2, "tersus length error: len=%d", body + kHeader);
        return -1;
    }
    // Whole frame length. For example, a body of 100 bytes gives 100 + 28 + 4 = 132.
    return body + kHeader + kCrcBytes;
}

int tersus_checkok(const uint8 *p, int len)
{
    int framelen = len - kCrcBytes;
    // CRC-32 over header and body, compared with the little-endian word that follows them.
    if (rtk_crc32(p, framelen) == rf_u4l(p + framelen)) return 1;
    dbgprint(2, "tersus crc error: type=%3d len=%d", rf_u2l(p + 4), framelen);
    return 0;
}

int tersus_decode(rawdecoder_t *raw, int len)
{
    // The CRC is dropped from frame_len here, so handlers' length tests see header plus body only.
    raw->frame_len = len - kCrcBytes;
    return decode_tersus(raw);
}

// Three sync bytes, the four callbacks above and the file scan limit. input_tersus and
// input_tersusf hand this to the shared framer.
const rcvframefmt_t kTersusFormat = {
    3, tersus_sync, tersus_length, tersus_checkok, tersus_decode, kFileScan
};

bool has_opt(const char *options, const char *o)
{
    // Any occurrence counts, including one inside a longer word. options must not be null.
    return std::strstr(options, o) != nullptr;
}

/* Record of satellite sat in the observation set of time t, appended with
 * empty slots when it has none yet; -1 when the set is full. */
int tersus_obsindex(obs_t *obs, epochtime_t t, int sat)
{
    return obs_record_for(obs, t, (uint8)sat);
}

/* Time of week tow placed in the GPS week of ref, moved by one week when it
 * lies more than half a week from ref's time of week. */
epochtime_t tersus_tow2time(epochtime_t ref, double tow)
{
    return nearest_week_time(ref, tow);
}

/* Accuracy index 0..15 of a user range accuracy (m). */
int tersus_accidx(double metres)
{
    return ura_index(metres);
}

/* The low bits of value as a two's-complement number. */
int tersus_signext(int value, int bits)
{
    return sign_extend(value, bits);
}

/* ---- measurements ------------------------------------------------------- */

struct Measurement {
    // sys, code and freq come from tersus_sigtype, slot from tersus_sigcheck and sat from
    // satindex. plock, clock, parity and halfc are single status-word bits (0 or 1).
    int sys, code, freq, slot, sat, plock, clock, parity, halfc;
};

/* Status word, options and satellite of a record; false to skip it. */
bool measurement_of(const rawdecoder_t *raw, uint32 status, int prn, const char *log,
                    Measurement *m)
{
    // A negative frequency means tersus_sigtype did not know the system or signal type.
    m->freq =
        tersus_sigtype(status, &m->sys, &m->code, &m->plock, &m->clock, &m->parity, &m->halfc);
    if (m->freq < 0) return false;
    // The options can drop a signal (-1) or keep it only in place of another on the same
    // frequency.
    m->slot = tersus_sigcheck(raw->options, m->sys, m->code, m->freq);
    if (m->slot < 0) return false;
    // Log PRNs of GLONASS and BeiDou are offset, so they are brought back to the system's
    // numbering before satindex.
    if (m->sys == SYS_GLO) prn -= kGloPrn;
    if (m->sys == SYS_BDS) prn -= kBdsPrn;
    m->sat = satindex(m->sys, prn);
    if (!m->sat) {
        dbgprint(3, "tersus %s satellite number error: sys=%d,prn=%d", log, m->sys, prn);
        return false;
    }
    // GLONASS measurements are kept only with the parity-known bit set; other systems are kept
    // whatever that bit says.
    return m->sys != SYS_GLO || m->parity;
}

/* Stores one measurement into the epoch's record of its satellite, with the
 * slip bit from the lock-time history of the satellite and slot. */
void store_measurement(rawdecoder_t *raw, const Measurement &m, double psr, double phase,
                       double doppler, double cn0, double lock, bool ceiling)
{
    int sat = m.sat, s = m.slot;
    // Time of the satellite and slot's previous measurement. A zero time means none was seen yet,
    // and no slip can be judged.
    epochtime_t *last = &raw->obs_time[sat - 1][s];
    int slip = 0;
    // Slip when more time passed than the lock time grew. For example, with a previous lock of 10
    // s and 1 s elapsed, a new lock of 2 s gives 1 >= 2 - 10 + 0.05, so a slip; a lock of 11 s
    // gives 1 >= 1.05, false.
    if (last->time != 0 && (!ceiling || lock < kLockMax) &&
        etimediff(raw->time, *last) >= lock - raw->lock_time[sat - 1][s] + kSlipMargin)
        slip = 1;
    *last = raw->time;
    // The history is updated before the record lookup, so a measurement dropped for a full set
    // still moves the lock-time history on.
    raw->lock_time[sat - 1][s] = lock;
    raw->half_cycle[sat - 1][s] = (uint8)m.halfc;

    /* A new time opens a new epoch; range logs of one time build one set. */
    if (raw->obs.count > 0 && std::fabs(etimediff(raw->obs.records[0].time, raw->time)) > 1e-9)
        raw->obs.count = 0;
    int k = tersus_obsindex(&raw->obs, raw->time, sat);
    // Observation set full: the measurement is lost.
    if (k < 0) return;
    satobs_t *o = &raw->obs.records[k];
    // Pseudorange only with code lock; phase and Doppler only with phase lock. Otherwise 0 marks
    // the value as missing.
    o->range[s] = m.clock ? psr : 0.0;
    o->doppler[s] = m.plock ? (float)doppler : 0.0f;
    o->phase[s] = m.plock ? phase : 0.0;
    // C/N0 in dB-Hz is passed as quarter steps, rounded. For example, 45.3 gives 181.7; values
    // outside 0..255 store 0.
    o->snr[s] = cn0 >= 0.0 && cn0 < 255.0 ? rf_snr(cn0 * 4.0 + 0.5) : 0;
    // LLI bits: 1 slip, 2 parity unknown, 64 half cycle added by the receiver.
    o->lli[s] = (uint8)(slip | (m.parity ? 0 : 2) | (m.halfc ? 64 : 0));
    o->code[s] = (uint8)m.code;
}

/* Record count of a range log, or -1 when the frame cannot hold it. */
long range_count(rawdecoder_t *raw, int record, const char *log)
{
    // The 4-byte record count right after the header must itself be inside the frame.
    if (raw->frame_len < kHeader + 4) return -1;
    uint32 n = rf_u4l(raw->frame + kHeader);
    rf_msgtext(raw, " nobs=%2u", (unsigned)n);
    // The count is bounded before any record is read. For example, frame_len 120 with 44-byte
    // records allows (120 - 32) / 44 = 2 records. Comparing as unsigned keeps a huge count from
    // turning negative.
    if (n > (uint32)((raw->frame_len - kHeader - 4) / record)) {
        dbgprint(2, "tersus %s length error: len=%d nobs=%u", log, raw->frame_len, (unsigned)n);
        return -1;
    }
    return (long)n;
}

} // namespace

/* The log handlers, apart from the OEM-style decoder's handlers of the same
 * logs. */
namespace tersuslog
{
namespace
{

/* RANGE (43). */
int decode_rangeb(rawdecoder_t *raw)
{
    // Each 44-byte record: PRN at 0, GLONASS frequency at 2, pseudorange at 4, ADR at 16, Doppler
    // at 28, C/N0 at 32, lock time at 36 and status at 40.
    long n = range_count(raw, kRangeRecord, "rangeb");
    if (n < 0) return -1;
    const uint8 *p = raw->frame + kHeader + 4;
    for (long i = 0; i < n; i++, p += kRangeRecord) {
        Measurement m;
        if (!measurement_of(raw, rf_u4l(p + 40), rf_u2l(p), "rangeb", &m)) continue;
        if (m.sys == SYS_GLO) {
            /* The channel number of a satellite without an ephemeris. */
            int slot = rf_u2l(p) - kGloPrn;
            // The GLONASS slot indexes geph directly, and the stored channel is the log's
            // frequency value minus 7.
            gloeph_t *g = &raw->nav.geph[slot - 1];
            if (g->sat != m.sat) g->frq = rf_u2l(p + 2) - 7;
        }
        // The ADR is negated to give the carrier phase.
        store_measurement(raw, m, rf_r8l(p + 4), -rf_r8l(p + 16), rf_r4l(p + 28), rf_r4l(p + 32),
                          rf_r4l(p + 36), false);
    }
    // 1 even when every record was skipped: the set in obs is whatever this and earlier range logs
    // of the same time stored.
    return 1;
}

double fallback_wavelength(int sys, int freq)
{
    // Carrier frequencies by frequency index 0..5, used when satwavelen has no wavelength.
    static const double f[6] = {
        1.57542e9, 1.22760e9, 1.17645e9, 1.27875e9, 1.20714e9, 1.191795e9
    };
    // GLONASS takes a single nominal frequency per band, index 0 or any other, without the channel
    // offset.
    if (sys == SYS_GLO) return VZ_CLIGHT / (freq == 0 ? 1.602e9 : 1.246e9);
    // Frequency indexes outside 0..5 give 0.
    return freq >= 0 && freq < 6 ? VZ_CLIGHT / f[freq] : 0.0;
}

/* RANGECMP (140). */
int decode_rangecmpb(rawdecoder_t *raw)
{
    long n = range_count(raw, kCmpRecord, "rangecmpb");
    if (n < 0) return -1;
    const uint8 *p = raw->frame + kHeader + 4;
    for (long i = 0; i < n; i++, p += kCmpRecord) {
        Measurement m;
        // RANGECMP puts the status word first and the PRN in byte 17.
        if (!measurement_of(raw, rf_u4l(p), p[17], "rangecmpb", &m)) continue;
        // Bytes 4..11 as one 64-bit little-endian word: Doppler in the low 28 bits, pseudorange in
        // the upper 36.
        uint64 w = (uint64)rf_u4l(p + 4) | (uint64)rf_u4l(p + 8) << 32;
        // The 28-bit Doppler is two's complement in 1/256 Hz.
        double doppler = tersus_signext((int)(w & 0x0FFFFFFF), 28) / 256.0;
        // Pseudorange in 1/128 m.
        double psr = (double)(w >> 28) / 128.0;
        // ADR in 1/256 cycle, wrapped by the receiver to a range of 2^23 cycles.
        double adr = rf_i4l(p + 12) / 256.0;
        // Bytes 18..21: lock time in the low 21 bits (1/32 s) and C/N0 in the next 5 bits, offset
        // by 20 dB-Hz.
        uint32 w18 = rf_u4l(p + 18);
        double lock = (w18 & 0x1FFFFF) / 32.0;
        double cn0 = (double)((w18 >> 21) & 0x1F) + 20.0;

        double lam = satwavelen(m.sat, m.freq, m.code, &raw->nav);
        // The test also catches a NaN wavelength.
        if (!(lam > 0.0)) lam = fallback_wavelength(m.sys, m.freq);
        // The roll-over multiple k is chosen so that the phase k * 2^23 - adr lies closest to psr
        // / lam, rounding halves away from zero. For example, psr / lam = 20,000,000 and adr =
        // -3,000,000 give a = 2.03 and k = 2, so the phase is 19,777,216 cycles.
        double a = (psr / lam + adr) / kAdrRoll;
        double k = a > 0.0 ? std::floor(a + 0.5) : std::floor(a - 0.5);
        // ceiling is true because the RANGECMP lock time stops at kLockMax.
        store_measurement(raw, m, psr, k * kAdrRoll - adr, doppler, cn0, lock, true);
    }
    return 1;
}

/* ---- ephemerides and ionosphere/UTC ------------------------------------- */

bool frame_at_least(const rawdecoder_t *raw, int need, const char *log)
{
    if (raw->frame_len >= need) return true;
    dbgprint(2, "tersus %s length error: len=%d", log, raw->frame_len);
    return false;
}

int store_kepler(rawdecoder_t *raw, const keplereph_t &e)
{
    // Callers have checked e.sat, so the index is in range.
    const keplereph_t &old = raw->nav.eph[e.sat - 1];
    // A repeat of the stored ephemeris (same satellite, toe, IODE and IODC) gives 0, unless
    // -EPHALL asks for every one.
    if (!has_opt(raw->options, "-EPHALL") && old.sat == e.sat && etimediff(old.toe, e.toe) == 0.0 &&
        old.iode == e.iode && old.iodc == e.iodc)
        return 0;
    raw->nav.eph[e.sat - 1] = e;
    raw->eph_sat = e.sat;
    // 2 with eph_sat set tells the caller which satellite's ephemeris changed.
    return 2;
}

/* GPSEPHEM (7). */
int decode_gpsephemb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kHeader;
    // The length test comes before any body field is read.
    if (!frame_at_least(raw, kGpsEphLen, "gpsephemb")) return -1;
    int prn = rf_u2l(b);
    rf_msgtext(raw, " prn=%3d", prn);
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    e.sat = (int16)satindex(SYS_GPS, prn);
    if (!e.sat) {
        dbgprint(2, "tersus gpsephemb prn error: prn=%d", prn);
        return -1;
    }
    // Time of week at body offset 4; it becomes the transmission time ttr.
    double tow = rf_r8l(b + 4);
    e.svh = (int16)(rf_u4l(b + 12) & 0xFFFF);
    e.iode = (int32)rf_u4l(b + 16);
    int iode2 = (int32)rf_u4l(b + 20);
    // The two IODE fields must agree, otherwise the log is refused.
    if (e.iode != iode2) {
        dbgprint(2, "tersus gpsephemb iode error: iode=%d %d", e.iode, iode2);
        return -1;
    }
    int week = adjgpsweek((int)rf_u4l(b + 24));
    e.toes = rf_r8l(b + 32);
    e.A = rf_r8l(b + 40);
    e.deln = rf_r8l(b + 48);
    e.M0 = rf_r8l(b + 56);
    e.e = rf_r8l(b + 64);
    e.omg = rf_r8l(b + 72);
    e.cuc = rf_r8l(b + 80);
    e.cus = rf_r8l(b + 88);
    e.crc = rf_r8l(b + 96);
    e.crs = rf_r8l(b + 104);
    e.cic = rf_r8l(b + 112);
    e.cis = rf_r8l(b + 120);
    e.i0 = rf_r8l(b + 128);
    e.idot = rf_r8l(b + 136);
    e.OMG0 = rf_r8l(b + 144);
    e.OMGd = rf_r8l(b + 152);
    e.iodc = (int32)rf_u4l(b + 160);
    double toc = rf_r8l(b + 164);
    e.tgd[0] = rf_r8l(b + 172);
    e.f0 = rf_r8l(b + 180);
    e.f1 = rf_r8l(b + 188);
    e.f2 = rf_r8l(b + 196);
    // The URA in metres at offset 216 is kept only as its 0..15 index.
    e.sva = tersus_accidx(rf_r8l(b + 216));

    // The week is moved by one when toe lies more than half a week from the frame time. For
    // example, toes 590,400 s in the frame's week while the frame time is near the week's start
    // gives d > 302,400, so the previous week is used.
    double d = etimediff(gpsweektoetime(week, e.toes), raw->time);
    if (d < -302400.0)
        week++;
    else if (d > 302400.0)
        week--;
    e.week = week;
    e.toe = gpsweektoetime(week, e.toes);
    e.toc = gpsweektoetime(week, toc);
    // The transmission time takes the week nearest toe.
    e.ttr = tersus_tow2time(e.toe, tow);
    return store_kepler(raw, e);
}

/* GLOEPHEMERIS (723). */
int decode_gloephemerisb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kHeader;
    if (!frame_at_least(raw, kGloEphLen, "gloephemerisb")) return -1;
    // GLONASS slot from the log PRN.
    int prn = rf_u2l(b) - kGloPrn;
    rf_msgtext(raw, " prn=%3d", prn);
    int sat = satindex(SYS_GLO, prn);
    if (!sat) {
        dbgprint(2, "tersus gloephemerisb prn error: prn=%d", prn);
        return -1;
    }
    gloeph_t g;
    std::memset(&g, 0, sizeof g);
    g.sat = (int16)sat;
    g.slot = (int16)prn;
    g.frq = rf_u2l(b + 2) - 7;
    int week = rf_u2l(b + 6);
    // toe arrives in ms and is rounded to whole seconds.
    double toes = std::floor(rf_u4l(b + 8) / 1000.0 + 0.5);
    double toff = rf_u4l(b + 12);
    // Only the low 7 bits are kept as the issue of data.
    g.iode = (int32)(rf_u4l(b + 20) & 0x7F);
    g.svh = (int32)rf_u4l(b + 24);
    for (int i = 0; i < 3; i++) {
        g.pos[i] = rf_r8l(b + 28 + 8 * i);
        g.vel[i] = rf_r8l(b + 52 + 8 * i);
        g.acc[i] = rf_r8l(b + 76 + 8 * i);
    }
    g.taun = rf_r8l(b + 100);
    g.gamn = rf_r8l(b + 116);
    double tk = rf_u4l(b + 124);
    g.age = (int32)rf_u4l(b + 136);
    g.toe = gpsweektoetime(week, toes);
    // tk less the offset at body 12 is placed in toe's day and then moved by a day to lie within
    // half a day of toe. For example, toes 86,500 and tk - toff 86,350 give 172,750, which drops
    // to 86,350.
    double tof = tk - toff + std::floor(toes / 86400.0) * 86400.0;
    if (tof < toes - 43200.0)
        tof += 86400.0;
    else if (tof > toes + 43200.0)
        tof -= 86400.0;
    g.tof = gpsweektoetime(week, tof);

    // Stored by slot. The same satellite with toe within 1 s and unchanged health is a repeat and
    // gives 0 unless -EPHALL.
    gloeph_t *old = &raw->nav.geph[prn - 1];
    if (!has_opt(raw->options, "-EPHALL") && old->sat == sat &&
        std::fabs(etimediff(g.toe, old->toe)) < 1.0 && g.svh == old->svh)
        return 0;
    *old = g;
    raw->eph_sat = sat;
    return 2;
}

/* Message 1047: a BeiDou ephemeris log this decoder does not read. */
int decode_bd2ephemb(rawdecoder_t *)
{
    // The log is recognised but yields nothing: 0, not an error.
    dbgprint(2, "tersus bd2ephemb not supported");
    return 0;
}

/* BDSEPHEMERIS (1696). */
int decode_bdsephemerisb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kHeader;
    if (!frame_at_least(raw, kBdsEphLen, "bdsephemrisb")) return -1;
    // PRN is a 4-byte field here, offset by 160.
    int prn = (int)rf_u4l(b) - kBdsPrn;
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    e.week = (int32)rf_u4l(b + 4);
    e.sva = tersus_accidx(rf_r8l(b + 8));
    // Only bit 0 of the health word is kept.
    e.svh = (int16)(rf_u4l(b + 16) & 1);
    e.tgd[0] = rf_r8l(b + 20);
    e.tgd[1] = rf_r8l(b + 28);
    e.iodc = (int32)rf_u4l(b + 36);
    double toc = rf_u4l(b + 40);
    e.f0 = rf_r8l(b + 44);
    e.f1 = rf_r8l(b + 52);
    e.f2 = rf_r8l(b + 60);
    e.iode = (int32)rf_u4l(b + 68);
    e.toes = rf_u4l(b + 72);
    double sqrta = rf_r8l(b + 76);
    // The log carries the square root of the semi-major axis.
    e.A = sqrta * sqrta;
    e.e = rf_r8l(b + 84);
    e.omg = rf_r8l(b + 92);
    e.deln = rf_r8l(b + 100);
    e.M0 = rf_r8l(b + 108);
    e.OMG0 = rf_r8l(b + 116);
    e.OMGd = rf_r8l(b + 124);
    e.i0 = rf_r8l(b + 132);
    e.idot = rf_r8l(b + 140);
    e.cuc = rf_r8l(b + 148);
    e.cus = rf_r8l(b + 156);
    e.crc = rf_r8l(b + 164);
    e.crs = rf_r8l(b + 172);
    e.cic = rf_r8l(b + 180);
    e.cis = rf_r8l(b + 188);
    // The message text is written before the satellite check, so a refused log still shows its
    // PRN.
    rf_msgtext(raw, " prn=%3d iod=%3d toes=%6.0f", prn, e.iode, e.toes);
    e.sat = (int16)satindex(SYS_BDS, prn);
    if (!e.sat) {
        dbgprint(2, "tersus bdsephemeris satellite error: prn=%d", prn);
        return -1;
    }
    // BeiDou week and seconds become epoch times, then move to GPS time.
    e.toe = etimebds2gps(bdsweektoetime(e.week, e.toes));
    e.toc = etimebds2gps(bdsweektoetime(e.week, toc));
    // No transmission time is read from this log, so the frame time stands in as ttr.
    e.ttr = raw->time;
    return store_kepler(raw, e);
}

/* IONUTC (8). */
int decode_ionutcb(rawdecoder_t *raw)
{
    const uint8 *b = raw->frame + kHeader;
    if (!frame_at_least(raw, kIonUtcLen, "ionutcb")) return -1;
    navdata_t *nav = &raw->nav;
    // The first 64 body bytes are eight doubles of ionosphere parameters.
    for (int i = 0; i < 8; i++) nav->iongps[i] = rf_r8l(b + 8 * i);
    // UTC indices 3 and 2 take the integer fields at 64 and 68; indices 0 and 1 take the doubles
    // at 72 and 80.
    nav->utcgps[3] = rf_u4l(b + 64);
    nav->utcgps[2] = rf_u4l(b + 68);
    nav->utcgps[0] = rf_r8l(b + 72);
    nav->utcgps[1] = rf_r8l(b + 80);
    nav->leaps = rf_i4l(b + 96);
    // 9 on every accepted frame; there is no repeat check as with ephemerides.
    return 9;
}

} // namespace
} // namespace tersuslog

/* ---- status word and options -------------------------------------------- */

int tersus_sigtype(uint32 status, int *sys, int *code, int *plock, int *clock, int *parity,
                   int *halfc)
{
    // The system comes from a 3-bit field; values 6 and 7 have no system, so -1.
    static const int kSystems[8] = { SYS_GPS, SYS_GLO, SYS_SBS, SYS_GAL, SYS_BDS, SYS_QZS, 0, 0 };
    struct Row {
        int sys, type, code, freq;
    };
    // Rows are matched on system and signal type, first match wins. GPS and QZSS share the same
    // type numbers.
    static const Row kSignals[] = {
        { SYS_GPS, 0, C1C, 0 },  { SYS_GPS, 5, C1P, 0 },  { SYS_GPS, 9, C2D, 1 },
        { SYS_GPS, 14, C5P, 2 }, { SYS_GPS, 17, C2X, 1 }, { SYS_QZS, 0, C1C, 0 },
        { SYS_QZS, 5, C1P, 0 },  { SYS_QZS, 9, C2D, 1 },  { SYS_QZS, 14, C5P, 2 },
        { SYS_QZS, 17, C2X, 1 }, { SYS_GLO, 0, C1C, 0 },  { SYS_GLO, 1, C2C, 1 },
        { SYS_GLO, 5, C2P, 1 },  { SYS_SBS, 0, C1C, 0 },  { SYS_SBS, 6, C5D, 2 },
        { SYS_GAL, 1, C1B, 0 },  { SYS_GAL, 2, C1C, 0 },  { SYS_GAL, 12, C5P, 2 },
        { SYS_GAL, 17, C7Q, 4 }, { SYS_GAL, 20, C8Q, 5 }, { SYS_BDS, 0, C1I, 0 },
        { SYS_BDS, 4, C1I, 0 },  { SYS_BDS, 1, C7I, 1 },  { SYS_BDS, 5, C7I, 1 },
        { SYS_BDS, 21, C6I, 2 },
    };
    *plock = (int)((status >> 10) & 1);
    *parity = (int)((status >> 11) & 1);
    *clock = (int)((status >> 12) & 1);
    *halfc = (int)((status >> 28) & 1);
    // Status bits 16..18 give the system and bits 21..25 the signal type. The lock, parity and
    // half-cycle flags above are bits 10, 11, 12 and 28.
    int s = (int)((status >> 16) & 7);
    int type = (int)((status >> 21) & 0x1F);
    *sys = kSystems[s];
    if (!*sys) {
        dbgprint(2, "tersus unknown system: sys=%d", s);
        return -1;
    }
    for (const Row &r : kSignals) {
        if (r.sys == *sys && r.type == type) {
            *code = r.code;
            return r.freq;
        }
    }
    dbgprint(2, "tersus signal type error: sys=%d sigtype=%d", *sys, type);
    return -1;
}

int tersus_sigcheck(const char *options, int sys, int code, int freq)
{
    if (sys == SYS_GPS) {
        // -GL1P keeps only L1 P in slot 0, and dropping L1 C/A makes room for it. Without the
        // option, L1 P and L2X are both dropped at the check below.
        if (freq == 0 && has_opt(options, "-GL1P")) return code == C1P ? 0 : -1;
        if (freq == 1 && has_opt(options, "-GL2X")) return code == C2X ? 1 : -1;
        if (code == C1P || code == C2X) return -1;
    } else if (sys == SYS_GLO) {
        // -RL2C likewise selects GLONASS L2 C/A over L2 P in slot 1.
        if (freq == 1 && has_opt(options, "-RL2C")) return code == C2C ? 1 : -1;
        if (code == C2C) return -1;
    } else if (sys == SYS_GAL) {
        // Galileo frequency indexes 4 and 5 are always dropped, before the E1B option is looked
        // at.
        if (code == C7Q || code == C8Q) return -1;
        if (freq == 0 && has_opt(options, "-EL1B")) return code == C1B ? 0 : -1;
        if (code == C1B) return -1;
    }
    // Whatever is left keeps its frequency index as slot if it is 0..2. For example, GPS L5 with
    // index 2 lands in slot 2.
    return freq >= 0 && freq <= 2 ? freq : -1;
}

/* ---- input and dispatch ------------------------------------------------- */

int input_tersus(rawdecoder_t *raw, uint8 data)
{
    // While a frame is being gathered and frame_len says more than one byte is still to come, the
    // byte is stored directly. The rest go through the shared framer, which completes and decodes
    // the frame.
    int n = raw->byte_count;
    if (n > 0 && raw->frame_len > n + 1) {
        raw->frame[n] = data;
        raw->byte_count = n + 1;
        return 0;
    }
    return rcvframe_input(raw, &kTersusFormat, data);
}

int input_tersusf(rawdecoder_t *raw, FILE *fp)
{
    return rcvframe_file(raw, &kTersusFormat, fp);
}

int decode_tersus(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    // Observations need an allocated record array even for logs that store none.
    if (raw->frame_len < kHeader || !raw->obs.records) return -1;
    int week = rf_u2l(f + 14);
    // Week 0 means the receiver had no time yet, and the frame is refused.
    if (week == 0) return -1;
    // Header time: GPS week at 14 and ms of week at 16. Every handler uses this as raw->time.
    raw->time = gpsweektoetime(adjgpsweek(week), rf_u4l(f + 16) * 0.001);
    int id = rf_u2l(f + 4);
    if (raw->msg_text_on)
        std::snprintf(raw->msg_text, sizeof raw->msg_text, "TERSUS%4d (%4d): msg=%d %s", id,
                      raw->frame_len, (f[6] >> 4) & 3, etimetext(raw->time, 2));
    switch (id) {
    case 7: return tersuslog::decode_gpsephemb(raw);
    case 8: return tersuslog::decode_ionutcb(raw);
    case 43: return tersuslog::decode_rangeb(raw);
    case 140: return tersuslog::decode_rangecmpb(raw);
    case 723: return tersuslog::decode_gloephemerisb(raw);
    case 1047: return tersuslog::decode_bd2ephemb(raw);
    case 1696: return tersuslog::decode_bdsephemerisb(raw);
    // Other logs are passed over with 0.
    default: return 0;
    }
}
