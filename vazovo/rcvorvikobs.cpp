/*
 * Native binary format "orvikbin": raw tracking-channel observation blocks
 * of frame types 1 (byte layout), 17 (bit-packed, one or two antennas) and
 * 20 (bit-packed, second layout) into the channel's observation set.
 *
 * The receiver reports counters: code phase (milliseconds, chips and a chip
 * fraction in 1/65536 chip), carrier cycles and fraction (2^-16 cycle), a
 * Doppler count, signal and noise power, a lock counter and a 16-bit status
 * word (bit 0 range kept whole, bit 1 half cycle resolved, bit 2 half cycle
 * added, bit 3 loss of lock, bits 8-11 tracking state: 11 code lock, 14
 * carrier lock). Block times are BeiDou time and become GPS time (+14 s).
 *
 * Counts from the block are checked against the frame before a record is
 * read; C/N0 bytes clamp at 255; a noise power of 0 gives a C/N0 of 0.
 */
#include "vazovo/rcv_internal.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/rcvorvik.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

// kType1Second equals kType1Need1 by construction: 32 head bytes plus 256 records of 60 bytes is
// 15392, so the first antenna's full block ends exactly where the second begins, and 15392 + 15360
// gives kType1Need2.
const int kHead = 4;                                /* frame bytes before the payload */
const int kType1Head = 32;                          /* payload bytes before the records */
const int kType1Rec = 60;                           /* bytes per type-1 record */
const int kType1Max = 256;                          /* records per antenna */
const int kType1Second = 15392;                     /* payload offset of the second antenna */
const int kType1Need1 = 15392;                      /* frame length holding one antenna */
const int kType1Need2 = 30752;                      /* frame length holding two antennas */
// read_packed_head reads its last field, the 4-bit status, at bits 69-72, so packed records start
// right after it at bit 73.
const int kBitsHead = 73;                           /* payload bits before the packed records */
const int kBitsRec = 268;                           /* bits per packed record */
// The divisor is 2^33. With kDopScale a count of 1,000,000 gives about 11641.5 Hz; with the
// hardware-type-1 scale it gives about 10913.9 Hz.
const double kDopScaleHw1 = 93.75e6 / 8589934592.0; /* Hz per count, variant 1 */
const double kDopScale = 1e8 / 8589934592.0;        /* Hz per count */
const double kL2CShift = 0.2213361701714324;        /* cycles, types 1 and 17 */
const double kL2CShiftBits = 0.25;                  /* cycles, type 20 */
// carrier_phase takes fmod against this, which keeps the sign of the cycle count, so -8388609
// cycles becomes -1.
const double kCycleRoll = 8388608.0;                /* 2^23 cycles */
const double kGloToeWin = 1800.0;                   /* s */
const int kLockMin = 128;                           /* lock counter below: lock time 0 */

// These values are stored as uint8 in rec->code and compared there again by l2slotok and
// lockcleanup, so they must stay below 256 and distinct.
enum {
    C1C = 1,
    C1P = 2,
    C1B = 11,
    C2C = 14,
    C2X = 18,
    C2W = 20,
    C5D = 24,
    C5X = 26,
    C7I = 27,
    C7Q = 28,
    C8Q = 38,
    C2I = 40,
    C6I = 42,
    C1I = 47
};

// freq is the observation slot 0-2 that sigtype2code returns; -1 marks a signal type with no slot.
struct SigInfo {
    int sys, code, freq;
};
// Indexed directly by the receiver's signal type 0-17; entry 8 carries freq -1, so sigtype2code
// rejects that type.
const SigInfo kSig[18] = {
    { SYS_BDS, C2I, 0 }, { SYS_BDS, C7I, 1 }, { SYS_BDS, C6I, 2 }, { SYS_GPS, C1C, 0 },
    { SYS_GLO, C1C, 0 }, { SYS_GPS, C2X, 1 }, { SYS_GLO, C2C, 1 }, { SYS_GPS, C2W, 1 },
    { SYS_NONE, 0, -1 }, { SYS_GPS, C5D, 2 }, { SYS_GAL, C1B, 0 }, { SYS_GAL, C7I, 1 },
    { SYS_GAL, C5D, 2 }, { SYS_BDS, C1I, 0 }, { SYS_BDS, C5D, 1 }, { SYS_IRN, C5X, 0 },
    { SYS_BDS, C7I, 1 }, { SYS_GPS, C1C, 0 },
};

/* Chip period (s) of a signal type, 0 when unknown. */
double chip_period(int sigtype)
{
    // Types outside these lists, 8 and anything above 17, give 0, and codephase then keeps only
    // its millisecond term.
    switch (sigtype) {
    case 3:
    case 5:
    case 15: return 1.0 / 1.023e6;
    case 0:
    case 1:
    case 10:
    case 13:
    case 17: return 1.0 / 2.046e6;
    case 2:
    case 7:
    case 9:
    case 11:
    case 12:
    case 14:
    case 16: return 1.0 / 10.23e6;
    case 4:
    case 6: return 1.0 / 0.511e6;
    default: return 0.0;
    }
}

int bds_geo(int prn)
{
    // txtimefrac uses this test to choose 0.6 s words and 2 ms bits instead of 6 s and 20 ms, and
    // chstatus uses it to choose signal ids 4-6 instead of 0-2.
    return prn <= 5 || prn >= 59;
}

/* One channel record in counters, whatever its layout. */
struct ChanRec {
    // lockcnt is signed in type 1 and 17 and unsigned in type 20, where its low byte feeds the
    // slip bit and its high byte feeds phase_std_code.
    int channel, prn, sigtype;
    int lockcnt;         /* type 1/17 lock counter; type 20 slip field */
    uint32 power, noise; /* type 1 */
    uint32 ratio;        /* types 17/20: power ratio word */
    // bits and words are filled only by the packed reader, as the low 12 and high 20 bits of the
    // millisecond field; type 1 leaves them zero.
    uint32 chipfrac, chips, ms, bits, words;
    uint32 carrfrac;
    int32 cycles, doppler;
    uint32 track;
    uint32 status;
};

/* GLONASS slot of frequency number k from the first ngeph records with a
 * toe within 1800 s; 0 when none. */
int glo_slot_of_k(const navdata_t *nav, int ngeph, int k, epochtime_t time)
{
    // Returns the first match in table order. Entries with no satellite, another frequency number
    // or a toe more than 1800 s from time are passed over, and an index that satindexsys does not
    // place in GLONASS is skipped.
    if (!nav || !nav->geph) return 0;
    for (int i = 0; i < ngeph && i < NAV_MAXGLOSLOT; i++) {
        const gloeph_t *g = &nav->geph[i];
        if (g->sat <= 0 || g->frq != k) continue;
        if (std::fabs(etimediff(g->toe, time)) > kGloToeWin) continue;
        int prn;
        if (satindexsys(g->sat, &prn) != SYS_GLO) continue;
        return prn;
    }
    return 0;
}

void msg_nobs(rawdecoder_t *raw, int nobs)
{
    if (raw->msg_text_on) rf_msgtext(raw, " nobs=%2d", nobs);
}

void new_epoch(rawdecoder_t *raw)
{
    obs_t *obs = &raw->obs;
    // Only the count is reset, and only when the block time differs from the first record's by
    // more than 1 ns. Blocks of the same epoch, such as both antennas, therefore add to one set,
    // and obsindex clears each record it reuses.
    if (obs->count > 0 && std::fabs(etimediff(raw->time, obs->records[0].time)) > 1e-9)
        obs->count = 0;
}

/* Lock bookkeeping of types 1 and 17; returns the LLI bits, sets *locktime. */
int lock_types117(rawdecoder_t *raw, int sat, int q, const ChanRec &c, double phi, int half,
                  double *locktime)
{
    // LLI bit 0 is the slip flag. It is set by status bit 3, or when carrier phase appears with no
    // earlier observation time stored for this slot.
    int slip = (c.status >> 3) & 1;
    double t = 0.0;
    epochtime_t &ot = raw->obs_time[sat - 1][q];
    if (phi == 0.0 || slip) {
        t = 0.0;
    } else if (ot.time != 0 || ot.sec != 0.0) {
        // Lock time grows by the time elapsed since the slot last had phase. For example, 3.0 s
        // stored and a last phase 1.0 s ago gives 4.0 s.
        t = raw->lock_time[sat - 1][q] + etimediff(raw->time, ot);
    } else {
        t = 0.0;
        slip = 1;
    }
    // A low lock counter zeroes the lock time but does not itself set the slip bit.
    if (c.lockcnt < kLockMin) t = 0.0;
    // Bit 1 is set while status bit 1 (half cycle resolved) is clear, and bit 6 is set when a half
    // cycle was added. store_117 later copies both bits between L1 and L2P.
    int lli = slip | ((c.status & 2) ? 0 : 2) | (half ? 64 : 0);
    // Only epochs with carrier phase move the stored time, so a gap without phase is counted into
    // the next lock time.
    if (phi != 0.0) ot = raw->time;
    raw->lock_time[sat - 1][q] = t;
    // lockheld tells lockcleanup that this satellite has lock state to clear once it drops out of
    // the set.
    raw->native_state.lockheld[sat - 1] = 1;
    raw->half_cycle[sat - 1][q] = (uint8)half;
    *locktime = t;
    return lli;
}

/* Choice between GPS L2C and L2P for slot 1. */
int l2slotok(const satobs_t *rec, double phi, int code)
{
    // An empty slot accepts anything. A slot holding phase keeps C2X and is replaced only by C2X
    // with phase. A slot holding code alone accepts any signal with phase and, without phase,
    // anything but C2W, so L2C wins over L2P.
    if (rec->code[1] == 0) return 1;
    if (rec->phase[1] != 0.0) {
        if (rec->code[1] == C2X) return 0;
        return phi != 0.0 && code == C2X;
    }
    if (phi != 0.0) return 1;
    return code == C2W ? 0 : 1;
}

void clear_lock(rawdecoder_t *raw, int sat, int q)
{
    /* Most slots are already clear: only read them then, so that the
     * per-epoch sweep over every satellite stays cheap. */
    double &lt = raw->lock_time[sat - 1][q];
    epochtime_t &ot = raw->obs_time[sat - 1][q];
    if (lt != 0.0 || ot.time != 0 || ot.sec != 0.0) {
        lt = 0.0;
        ot = epochtime_t{ 0, 0.0 };
    }
}

/* Satellite indices of GPS are one run from 1; its last index. */
int gps_last_sat()
{
    // Counts the leading satellite indices that satindexsys maps to GPS. The count is computed
    // once, at the first call, through the static initializer.
    static const int last = [] {
        int n = 0;
        while (n < MAXSAT && satindexsys(n + 1, nullptr) == SYS_GPS) n++;
        return n;
    }();
    return last;
}

void lockcleanup(rawdecoder_t *raw, const obs_t *obs)
{
    /* the record of each satellite, found in one pass */
    const satobs_t *bysat[MAXSAT + 1] = {};
    for (int i = 0; i < obs->count; i++) {
        int s = obs->records[i].sat;
        if (s >= 1 && s <= MAXSAT) bysat[s] = &obs->records[i];
    }
    const int gpslast = gps_last_sat();
    for (int sat = 1; sat <= MAXSAT; sat++) {
        const satobs_t *rec = bysat[sat];
        uint8 &held = raw->native_state.lockheld[sat - 1];
        // Satellites that are absent and have no lock state are skipped, which is most of MAXSAT.
        if (!rec && !held) continue; /* nothing to clear */
        int gps = sat <= gpslast;
        // Each of slots 0-2 without phase has its lock history dropped, so the next phase in that
        // slot starts with a slip. GPS slot 1 also drops the separate L2P history kept in index 3.
        for (int s = 0; s < 3; s++) {
            if (rec && rec->phase[s] != 0.0) continue;
            clear_lock(raw, sat, s);
            if (gps && s == 1) clear_lock(raw, sat, 3);
        }
        if (rec && gps) {
            // Slot 1 holds only one of L2C and L2P. The history of the one not stored (index 3 for
            // L2P, index 1 for L2C) is dropped so that it cannot keep counting across the gap.
            if (rec->code[1] == C2X) clear_lock(raw, sat, 3);
            if (rec->code[1] == C2W) clear_lock(raw, sat, 1);
        }
        // lockheld is reset only when the satellite is absent; a present satellite stays marked.
        if (!rec) held = 0;
    }
}

/* Reads a type-1 record at p (60 bytes). */
ChanRec read_type1(const uint8 *p)
{
    // Little-endian fields at fixed offsets. Bytes 12-13 and 32-35 are not read, and the
    // packed-only fields are zeroed.
    ChanRec c;
    c.channel = rf_i4l(p);
    c.prn = rf_i4l(p + 4);
    c.sigtype = rf_i4l(p + 8);
    c.lockcnt = rf_i2l(p + 14);
    c.power = rf_u4l(p + 16);
    c.chipfrac = rf_u4l(p + 20);
    c.chips = rf_u4l(p + 24);
    c.ms = rf_u4l(p + 28);
    c.carrfrac = rf_u4l(p + 36);
    c.cycles = rf_i4l(p + 40);
    c.doppler = rf_i4l(p + 44);
    c.track = rf_u4l(p + 48);
    c.noise = rf_u4l(p + 52);
    c.status = rf_u2l(p + 56);
    c.ratio = 0;
    c.bits = c.words = 0;
    return c;
}

/* The 268 bits of one packed record, copied into a zero-padded block so that
 * every field is one 64-bit load: a frame carries hundreds of records and
 * reading them bit by bit was most of its decoding. */
struct PackedBits {
    // A record at bit offset up to 7 spans at most 35 bytes, and the widest load starts at byte 32
    // and reads 8 bytes. The 48 zeroed bytes therefore keep every 64-bit load inside the array.
    uint8 b[48];
    int off; /* bit of the record's first bit in b[0] */
    PackedBits(const uint8 *buf, int pos)
    {
        memset(b, 0, sizeof(b));
        // Copies only the bytes the record touches. At pos 73 that is bytes 9 to 42, which is 34
        // bytes with off 1.
        memcpy(b, buf + (pos >> 3), (size_t)((pos + kBitsRec + 7) / 8 - pos / 8));
        off = pos & 7;
    }
    uint32 u(int pos, int len) const
    {
        int p = off + pos;
        uint64 w;
        memcpy(&w, b + (p >> 3), sizeof(w));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        w = __builtin_bswap64(w);
#else
        w = 0;
        for (int i = 0; i < 8; i++) w = w << 8 | b[(p >> 3) + i];
#endif
        // The word is big-endian here. Shifting left drops the (p & 7) leading bits, and shifting
        // right keeps the top len bits. Callers pass len from 8 to 32.
        return (uint32)((w << (p & 7)) >> (64 - len));
    }
    int32 s(int pos, int len) const
    {
        uint32 v = u(pos, len);
        // Sign-extends fields narrower than 32 bits. For example, a 16-bit 0xFFFE gives -2.
        return len < 32 && (v >> (len - 1)) ? (int32)(v | (~0u << len)) : (int32)v;
    }
};

/* Reads a packed record at bit pos of buf (268 bits). */
ChanRec read_packed(const uint8 *buf, int pos, bool type20)
{
    // Bit 25 and bits 140-141 are not read. The bit offsets are relative to the record's first
    // bit.
    const PackedBits r(buf, pos);
    ChanRec c;
    c.channel = (int)r.u(0, 9);
    c.prn = (int)r.u(9, 8);
    c.sigtype = (int)r.u(17, 8);
    c.lockcnt = type20 ? (int)r.u(26, 16) : r.s(26, 16);
    c.ratio = r.u(42, 32);
    c.chipfrac = r.u(74, 16);
    c.chips = r.u(90, 18);
    uint32 lo = r.u(108, 12), hi = r.u(120, 20);
    // The 12-bit and 20-bit halves also form one 32-bit millisecond count for codephase, while
    // txtimefrac uses them separately as bit and word counts.
    c.ms = lo | hi << 12;
    c.bits = lo;
    c.words = hi;
    c.carrfrac = r.u(140, 16);
    c.cycles = r.s(156, 32);
    c.doppler = r.s(188, 32);
    c.track = r.u(220, 32);
    c.status = r.u(252, 16);
    c.power = c.noise = 0;
    return c;
}

/* Carrier phase of the counters: cycle count modulo 2^23 plus fraction. */
double carrier_phase(const ChanRec &c)
{
    // For example, 8388610 cycles with a fraction of 32768 gives 2.5 cycles.
    return std::fmod((double)c.cycles, kCycleRoll) + c.carrfrac / 65536.0;
}

/* Types 1 and 17: one record into obs; type17 selects the C/N0 field. */
void store_117(rawdecoder_t *raw, const ChanRec &c0, int selector, bool type17,
               const navdata_t *nav)
{
    ChanRec c = c0;
    // Type 17 drops records with PRN 0. Type 1 drops them only when the signal type is also 0.
    if (type17 ? c.prn == 0 : (c.prn == 0 && c.sigtype == 0)) return;
    int sys = 0, code = 0;
    int f = sigtype2code(c.prn, c.sigtype, &sys, &code);
    if (f < 0) {
        dbgprint(2, "orvik unknown freq: freq=%d", c.sigtype);
        return;
    }
    int fcn = 0, prn = c.prn;
    // PRNs 93-106 carry a GLONASS frequency number, PRN minus 100, so -7 to 6. A slot found in the
    // ephemerides replaces the PRN; otherwise satindex judges the raw value. Type 17 searches the
    // caller's nav up to its ng, and type 1 searches the decoder's own table.
    if (sys == SYS_GLO && prn >= 93 && prn <= 106) {
        fcn = prn - 100;
        int slot = type17 ? glo_slot_of_k(nav, nav ? nav->ng : 0, fcn, raw->time)
                          : glo_slot_of_k(&raw->nav, NAV_MAXGLOSLOT, fcn, raw->time);
        if (slot) prn = slot;
    }
    int sat = satindex(sys, prn);
    if (!sat) {
        dbgprint(3, "orvik rawobs satellite number error: sys=%d,prn=%d", sys, prn);
        return;
    }
    // codefreqslot is 1-based; only slots 0-2 are kept.
    int s = codefreqslot(sat, code) - 1;
    if (s < 0 || s > 2) return;
    // GPS L2P keeps its lock history in index 3, so that L2C and L2P in the shared slot 1 do not
    // mix lock times.
    int q = (sys == SYS_GPS && code == C2W && s == 1) ? 3 : s;
    int trk = (int)((c.status >> 8) & 0xF);
    bool codelock = trk >= 11, carrlock = trk >= 14;
    // Type 17 passes the ratio word straight to cn0db. Type 1 derives a value from power and
    // noise, which is 0 when noise is 0.
    double cn0 = type17 ? cn0db((double)c.ratio) : cn0db((double)pwr2cn0(c.power, c.noise));

    // The fractional receive second less the code phase, wrapped into [0,1). For example, 0.25
    // less 0.32 gives 0.93 s.
    double frac = raw->time.sec - std::floor(raw->time.sec);
    double tau;
    bool reduce = true;
    // L2P takes the negated code phase without the receive fraction and without the millisecond
    // reduction.
    if (code == C2W) {
        tau = -codephase(c.sigtype, c.ms, c.chips, c.chipfrac);
        reduce = false;
    } else {
        tau = frac - codephase(c.sigtype, c.ms, c.chips, c.chipfrac);
        if (tau < 0.0) tau += 1.0;
    }
    // With status bit 0 clear, only the part within a millisecond is kept. 0.0723 s becomes 0.0003
    // s, and 0.0727 s becomes -0.0003 s.
    if (reduce && !(c.status & 1) && codelock) tau -= std::round(tau * 1000.0) / 1000.0;
    double P = codelock ? tau * VZ_CLIGHT : 0.0;

    double phi = carrier_phase(c);
    int half = 0;
    if (c.status & 4) {
        phi += 0.5;
        half = 1;
    }
    // The hardware type is the one stored by the latest block head.
    double dop = c.doppler * (raw->native_state.hwtype == 1 ? kDopScaleHw1 : kDopScale);
    // Without carrier lock, phase and Doppler are zeroed; lock_types117 then leaves the slot's
    // stored time untouched and restarts its lock time.
    if (!carrlock) {
        phi = 0.0;
        dop = 0.0;
    }
    double locktime;
    // Lock bookkeeping runs before the range test, so signals without code lock still update the
    // lock state.
    int lli = lock_types117(raw, sat, q, c, phi, half, &locktime);
    if (P == 0.0) return;

    int r = obsindex(&raw->obs, raw->time, sat);
    if (r < 0) return;
    satobs_t *rec = &raw->obs.records[r];
    // On GPS slot 1, a signal that l2slotok rejects leaves the existing L2 data in place.
    if (sys == SYS_GPS && s == 1 && !l2slotok(rec, phi, code)) return;
    rec->rcv = (uint8)(selector == 0 ? 1 : 2);
    rec->freq_channel = (int8)fcn;
    rec->phase[s] = -phi;
    rec->range[s] = P;
    rec->doppler[s] = (float)dop;
    rec->snr[s] = rcv_snr(cn0);
    rec->lli[s] = (uint8)lli;
    // For example, a lock counter of 0x0105 gives 250; zero or negative gives 255.
    rec->phase_std_code[s] = (uint8)(c.lockcnt > 0 ? 255 - (c.lockcnt & 0xFF) : 255);
    rec->aux[s] = (uint8)((c.track >> 8) & 0xFF);
    rec->code[s] = (uint8)code;
    rec->lock_sec[s] = (float)locktime;
    rec->track_status[s] = chstatus(trk, c.channel, c.sigtype, c.prn, half);
    // The upper 16 bits of track, sign-extended and then taken as unsigned.
    rec->range_std[s] = (float)(uint32)((int32)c.track >> 16);
    // Packs the low byte of track into bits 0-7, status bits 4-7 into bits 8-11 and status bits
    // 12-15 into bits 12-15.
    rec->phase_std[s] = (float)((c.track & 0xFF) | ((c.status & 0xF0) << 4) | (c.status & 0xF000));
    if (phi != 0.0) {
        if (code == C2X) rec->phase[s] -= kL2CShift;
        // Only when L1 C/A is already stored: when the majority bit of L2P's aux byte differs from
        // L1's half-added flag (LLI bit 6), a half cycle is added. L1's unresolved bit then
        // replaces L2P's.
        if (code == C2W && s == 1 && rec->code[0] == C1C) {
            int m = bitmajority(rec->aux[1]);
            if (m != ((rec->lli[0] >> 6) & 1)) {
                dbgprint(3, "L2P add amb:%d;", sat);
                rec->phase[1] += 0.5;
            }
            rec->lli[1] = (uint8)((rec->lli[1] & ~2) | (rec->lli[0] & 2));
        }
    }
}

/* Block head of the packed layouts: week, seconds, fraction, hwtype,
 * count and time status. */
struct PackedHead {
    // nobs is 8 bits wide, so a packed block holds at most 255 records per antenna.
    int week, sec, frac, hwtype, nobs, status;
};
PackedHead read_packed_head(const uint8 *pl)
{
    PackedHead h;
    h.week = (int)rdbitsu(pl, 0, 13);
    h.sec = (int)rdbitsu(pl, 13, 20);
    h.frac = (int)rdbitsu(pl, 33, 14);
    h.hwtype = (int)rdbitsu(pl, 47, 14);
    h.nobs = (int)rdbitsu(pl, 61, 8);
    h.status = (int)rdbitsu(pl, 69, 4);
    return h;
}

epochtime_t block_time(int week, double sec)
{
    return etimebds2gps(bdsweektoetime(week, sec));
}

} // namespace

/* ---- conversions --------------------------------------------------------- */

int sigtype2code(int prn, int sigtype, int *sys, int *code)
{
    // Returns -1 for types outside 0-17 and for type 8.
    if (sigtype < 0 || sigtype > 17 || kSig[sigtype].freq < 0) return -1;
    int s = kSig[sigtype].sys;
    // GPS-table types with PRN 193-202 are reported as QZSS, and those with PRN 120-142 as SBAS.
    if (s == SYS_GPS) {
        if (prn >= 193 && prn <= 202)
            s = SYS_QZS;
        else if (prn >= 120 && prn <= 142)
            s = SYS_SBS;
    }
    if (sys) *sys = s;
    if (code) *code = kSig[sigtype].code;
    return kSig[sigtype].freq;
}

int sigtype2sys(int sigtype)
{
    // Unlike sigtype2code, this applies no QZSS or SBAS remapping and does not reject type 8.
    if (sigtype < 0 || sigtype > 17) return 0;
    return kSig[sigtype].sys;
}

int sigtype2sat(int sigtype, int prn)
{
    int sys = 0;
    if (sigtype2code(prn, sigtype, &sys, nullptr) < 0) return 0;
    return satindex(sys, prn);
}

int sigslotopt(const char *opts, int sys, int code, int f)
{
    const char *o = opts ? opts : "";
    // By default GPS P on L1 is dropped and L2C is put in slot 1. The -GL1P option makes slot 0
    // accept only P, and -GL2X makes slot 1 accept only L2C.
    if (sys == SYS_GPS) {
        if (strstr(o, "-GL1P") && f == 0) return code == C1P ? 0 : -1;
        if (strstr(o, "-GL2X") && f == 1) return code == C2X ? 1 : -1;
        if (code == C1P) return -1;
        if (code == C2X) return 1;
    } else if (sys == SYS_GLO) {
        if (strstr(o, "-RL2C") && f == 1) return code == C2C ? 1 : -1;
    } else if (sys == SYS_GAL) {
        if (strstr(o, "-EL1B") && f == 0) return code == C1B ? 0 : -1;
        // Galileo signals with these two codes are dropped; -EL1B makes slot 0 accept only C1B.
        if (code == C7Q || code == C8Q) return -1;
    }
    // Frequency slots 3 and above are dropped.
    return f < 3 ? f : -1;
}

double codephase(int sigtype, uint32 ms, uint32 chips, uint32 chipfrac)
{
    double tc = chip_period(sigtype);
    // Type 7 has no millisecond term and takes one of two fixed offsets, chosen by whether the
    // chip count is below 8.
    if (sigtype == 7) {
        double t = chips * tc + chipfrac * tc / 65536.0;
        return chips < 8 ? t - 7.820136852394917e-7 : t - 2.346041055718475e-6;
    }
    // For example, type 3 with ms 1234, 500 chips and fraction 32768 gives 0.234 + 500.5/1.023e6,
    // about 0.234489 s.
    return (ms % 1000) * 0.001 + chips * tc + chipfrac * tc / 65536.0;
}

double txtimefrac(int sigtype, int prn, uint32 words, uint32 bits, uint32 chips, uint32 chipfrac)
{
    double tw, tb, tc;
    switch (sigtype) {
    case 0:
    case 1:
    case 2:
        tw = bds_geo(prn) ? 0.6 : 6.0;
        tb = bds_geo(prn) ? 0.002 : 0.02;
        tc = sigtype == 2 ? 1.0 / 10.23e6 : 1.0 / 2.046e6;
        break;
    case 3:
    case 5:
        tw = 6.0;
        tb = 0.02;
        tc = 1.0 / 1.023e6;
        break;
    case 4:
    case 6:
        tw = 2.0;
        tb = 0.01;
        tc = 1.0 / 0.511e6;
        break;
    case 7:
        tw = 1.5;
        tb = 0.0004;
        tc = 1.0 / 10.23e6;
        break;
    default: return 0.0;
    }
    // Only the part within a second is returned. For example, type 3 with 2 words and 10 bits
    // gives 12.2 s, which becomes 0.2. Types above 7 give 0.
    double t = words * tw + bits * tb + chips * tc + chipfrac * tc / 65536.0;
    return std::fmod(t, 1.0);
}

int bitlen(uint32 v)
{
    // The position of the highest set bit; 0 gives 0 and 5 gives 3.
    int n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}

uint32 pwr2cn0(uint32 a, uint32 b)
{
    if (b == 0) return 0; /* no noise estimate: no C/N0 */
    int na = bitlen(a), nb = bitlen(b);
    // a is scaled to 30 significant bits and b to 31, so a times 32768 divided by b fits.
    uint32 A = na <= 30 ? a << (30 - na) : a >> (na - 30);
    uint32 B = nb <= 31 ? b << (31 - nb) : b >> (nb - 31);
    uint32 q = (uint32)(((int64)A * 32768) / (int64)B);
    uint32 v = q * q;
    v = v + (v >> 2);
    // Squaring doubles the exponent of q. Shifting twice by na-nb-13 undoes the normalisation, and
    // the final halving leaves about 2.5·(a/b)^2. For example, a = b = 1 gives q = 16384, v =
    // 335544320, then shifts by 26 to 5, and 5 >> 1 = 2.
    int e = na - nb - 13;
    for (int i = 0; i < 2; i++) {
        if (e >= 0)
            v = e >= 32 ? 0 : v << e;
        else
            v = -e >= 32 ? 0 : v >> -e;
    }
    return v >> 1;
}

double cn0db(double x)
{
    // For example, x = 2 gives 10·log10(200), about 23.01; zero or negative gives 0.
    return x > 0.0 ? 10.0 * std::log10(100.0 * x) : 0.0;
}

float ratio2cn0(uint32 v)
{
    // The low 24 bits hold the ratio in 1/65536 steps, and the top byte holds a type that selects
    // scale and limit.
    double x = (v & 0xFFFFFF) / 65536.0;
    uint32 t = v >> 24;
    if (x <= 1.0) return 0.0f;
    /* r = (x - 1) / scale / (limit - x): at or above the ratio's limit the
     * word holds no C/N0 (the formula would give infinity or NaN) */
    double scale = 0.002, limit = 10.0;
    if (t == 1 || t == 3)
        scale = 0.001, limit = 2.0;
    else if (t == 10 || t == 11)
        limit = 5.0;
    if (x >= limit) return 0.0f;
    // For example, type 0 with x = 2.0 gives 1/0.002/8 = 62.5, about 17.96 dB.
    return (float)(10.0 * std::log10((x - 1.0) / scale / (limit - x)));
}

int obsindex(obs_t *obs, epochtime_t time, int sat)
{
    /* a full set takes nothing more, not even another signal of a
     * satellite it holds */
    int cap = obs->capacity > 0 ? obs->capacity : MAXOBSRAW;
    if (!obs->records || obs->count < 0 || obs->count >= cap || obs->count >= MAXOBSRAW) return -1;
    for (int i = 0; i < obs->count; i++)
        if (obs->records[i].sat == sat) return i;
    /* the whole record is cleared: the slots that this epoch does not fill
     * stay zero instead of keeping another satellite's status bytes */
    satobs_t *r = &obs->records[obs->count];
    memset(r, 0, sizeof(*r));
    // Time and satellite are set only for a new record; an existing record keeps the time it was
    // created with.
    r->time = time;
    r->sat = (uint8)sat;
    return obs->count++;
}

uint32 chstatus(int trk, int channel, int sigtype, int prn, int half)
{
    int geo = bds_geo(prn);
    // GPS-table types with PRN 193 or above get system id 5 instead of 0.
    int q = prn >= 193 ? 5 : 0;
    int sys = 0, sig = 0;
    switch (sigtype) {
    case 0:
        sys = 4;
        sig = geo ? 4 : 0;
        break;
    case 1:
        sys = 4;
        sig = geo ? 5 : 1;
        break;
    case 2:
        sys = 4;
        sig = geo ? 6 : 2;
        break;
    case 3:
        sys = q;
        sig = 0;
        break;
    case 4:
        sys = 1;
        sig = 0;
        break;
    case 5:
        sys = q;
        sig = 17;
        break;
    case 6:
        sys = 1;
        sig = 1;
        break;
    case 7:
        sys = q;
        sig = 9;
        break;
    case 9:
        sys = q;
        sig = 14;
        break;
    case 10:
        sys = 3;
        sig = 1;
        break;
    case 11:
        sys = 3;
        sig = 17;
        break;
    case 12:
        sys = 3;
        sig = 12;
        break;
    case 13:
        sys = 4;
        sig = 7;
        break;
    case 14:
        sys = 4;
        sig = 9;
        break;
    case 15:
        sys = 6;
        sig = 0;
        break;
    case 16:
        sys = 4;
        sig = 10;
        break;
    case 17:
        sys = q;
        sig = 16;
        break;
    default: break;
    }
    // Bits 0-2 hold 4 under carrier lock and 3 otherwise, bits 5-9 the channel's low 5 bits, and
    // bits 10-12 the lock levels at 14, 15 and 11. The system id starts at bit 16, bit 20 is
    // always set, and the signal id starts at bit 21. Unknown types leave both ids 0.
    uint32 w = trk >= 14 ? 4u : 3u;
    w |= (uint32)(channel & 0x1F) << 5;
    if (trk >= 14) w |= 0x400;
    if (trk >= 15) w |= 0x800;
    if (trk >= 11) w |= 0x1000;
    w |= (uint32)sys << 16;
    w |= 1u << 20;
    w |= (uint32)sig << 21;
    if (half && trk >= 15) w |= 1u << 28;
    return w;
}

int bitcount(uint32 v, int n)
{
    int c = 0;
    for (int i = 0; i < n && i < 32; i++) c += (v >> i) & 1;
    return c;
}

int bitmajority(uint8 b)
{
    // Ties count as set: four of eight bits give 1.
    return bitcount(b, 8) >= 4;
}

void lockclear(rawdecoder_t *raw)
{
    // Only lock times and observation times are reset; lockheld and half_cycle keep their values.
    for (int s = 0; s < MAXSAT; s++)
        for (int q = 0; q < NSLOTRAW; q++) {
            raw->lock_time[s][q] = 0.0;
            raw->obs_time[s][q] = epochtime_t{ 0, 0.0 };
        }
}

/* ---- blocks -------------------------------------------------------------- */

int decode_rawobs(rawdecoder_t *raw, const uint8 *frame, int framelen, int selector)
{
    if (framelen < kHead + kType1Head) return -1;
    const uint8 *pl = frame + kHead;
    // Payload words are little-endian: week, seconds, fraction in 1e-4 s, hardware type at 12,
    // count at 16 and receiver state at 20. For example, 100 s with fraction 2500 gives 100.25 s.
    int week = rf_i4l(pl), sec = rf_i4l(pl + 4), frac = rf_i4l(pl + 8);
    int nobs = rf_i4l(pl + 16);
    raw->time = block_time(week, sec + frac * 1e-4);
    raw->native_state.rcv_state = rf_i4l(pl + 20);
    raw->native_state.hwtype = rf_i4l(pl + 12);
    new_epoch(raw);
    // A receiver state below 2 drops the block and every slot's lock history, after the time and
    // state are already stored.
    if (raw->native_state.rcv_state < 2) {
        lockclear(raw);
        return -1;
    }
    msg_nobs(raw, nobs);
    int need = selector == 1 ? kType1Need2 : kType1Need1;
    int base = selector == 1 ? kType1Second : kType1Head;
    // The count is checked before any record is read. With 256 records, selector 0 needs 15396
    // bytes and selector 1 needs 30756 bytes, each 4 more than the fixed minimum.
    if (framelen < need || nobs < 0 || nobs > kType1Max ||
        kHead + base + (int64)nobs * kType1Rec > framelen) {
        dbgprint(2, "orvik rawobs length error: len=%d nobs=%d", framelen, nobs);
        return -1;
    }
    const uint8 *recs = pl + base;
    for (int i = 0; i < nobs; i++)
        store_117(raw, read_type1(recs + i * kType1Rec), selector, false, nullptr);
    lockcleanup(raw, &raw->obs);
    // Returns 46 instead of 1 when selector 0 read a frame long enough to hold a second antenna.
    return (selector == 0 && framelen >= kType1Need2) ? 46 : 1;
}

int decode_rawobsCrc(rawdecoder_t *raw, const uint8 *frame, int framelen, int selector,
                     const navdata_t *nav)
{
    if (framelen < kHead + 10 + 6) return -1;
    const uint8 *pl = frame + kHead;
    PackedHead h = read_packed_head(pl);
    raw->time = block_time(h.week, h.sec + h.frac * 1e-4);
    raw->native_state.rcv_state = h.status;
    raw->native_state.hwtype = h.hwtype;
    new_epoch(raw);
    if (h.status < 2) {
        lockclear(raw);
        return -1;
    }
    msg_nobs(raw, h.nobs);
    int k = selector == 1 ? 2 : 1;
    // The frame must hold nobs records per antenna plus 105 bits. For example, 10 records from one
    // antenna need 2785 bits, so at least 349 bytes.
    if ((int64)framelen * 8 < (int64)h.nobs * kBitsRec * k + 105) {
        dbgprint(2, "orvik rawobs length error: len=%d nobs=%d", framelen, h.nobs);
        return -1;
    }
    // The second antenna's records follow the first antenna's nobs records, at bit 73 + nobs·268.
    int start = kBitsHead + (selector == 1 ? h.nobs * kBitsRec : 0);
    for (int i = 0; i < h.nobs; i++)
        store_117(raw, read_packed(pl, start + i * kBitsRec, false), selector, true, nav);
    lockcleanup(raw, &raw->obs);
    // Returns 46 when selector 0 finds room for a second antenna's records.
    if (selector == 0 && (int64)framelen * 8 >= (int64)h.nobs * kBitsRec * 2 + 105) return 46;
    return 1;
}

int decode_rawobsBits(rawdecoder_t *raw)
{
    const uint8 *frame = raw->frame;
    int framelen = raw->frame_len;
    if (framelen < kHead + 10 + 6) return -1;
    const uint8 *pl = frame + kHead;
    PackedHead h = read_packed_head(pl);
    raw->time = block_time(h.week, h.sec + h.frac * 1e-4);
    raw->native_state.rcv_state = h.status;
    // Unlike the other two decoders, this one leaves hardware type, lock history and the set's
    // epoch untouched before this test.
    if (h.status < 2) return -1;
    msg_nobs(raw, h.nobs);
    if ((int64)framelen * 8 < (int64)h.nobs * kBitsRec + 105) {
        dbgprint(2, "orvik rawobs length error: len=%d nobs=%d", framelen, h.nobs);
        return -1;
    }
    double frac = raw->time.sec - std::floor(raw->time.sec);
    for (int i = 0; i < h.nobs; i++) {
        ChanRec c = read_packed(pl, kBitsHead + i * kBitsRec, true);
        if (c.prn == 0) continue;
        int sys = 0, code = 0;
        int f = sigtype2code(c.prn, c.sigtype, &sys, &code);
        if (f < 0) {
            dbgprint(2, "orvik unknown freq: freq=%d", c.sigtype);
            continue;
        }
        // The slot comes from the option rules rather than from codefreqslot, and lock history is
        // indexed by that slot directly.
        int s = sigslotopt(raw->options, sys, code, f);
        if (s < 0) continue;
        int fcn = 0;
        // Here the PRN is the GLONASS slot. Its frequency number comes from the first ephemeris of
        // that satellite with a toe within 1800 s, and without one the record is skipped.
        if (sys == SYS_GLO) {
            int gsat = satindex(SYS_GLO, c.prn);
            bool found = false;
            for (int j = 0; gsat && j < NAV_MAXGLOSLOT; j++) {
                const gloeph_t *g = &raw->nav.geph[j];
                if (g->sat != gsat || std::fabs(etimediff(g->toe, raw->time)) > kGloToeWin)
                    continue;
                fcn = g->frq;
                found = true;
                break;
            }
            if (!found) continue;
        }
        int sat = satindex(sys, c.prn);
        if (!sat) {
            dbgprint(3, "orvik rawobs satellite number error: sys=%d,prn=%d", sys, c.prn);
            continue;
        }
        // Five status bits are read here, against four in store_117; chstatus receives eight.
        int trk = (int)((c.status >> 8) & 0x1F);
        bool codelock = trk >= 11, carrlock = trk >= 14;
        double cn0 = cn0db((double)c.ratio);
        double tau = frac - txtimefrac(c.sigtype, c.prn, c.words, c.bits, c.chips, c.chipfrac);
        if (tau < 0.0) tau += 1.0;
        if (!(c.status & 1) && codelock) tau -= std::round(tau * 1000.0) / 1000.0;
        double P = codelock ? tau * VZ_CLIGHT : 0.0;
        double phi = carrier_phase(c);
        double dop = c.doppler * kDopScale;
        if (!carrlock) {
            phi = 0.0;
            dop = 0.0;
        }
        epochtime_t &ot = raw->obs_time[sat - 1][s];
        double t = 0.0;
        // Lock time keeps growing while the slot has a stored time. The only reset is lockclear,
        // and the slip is reported in LLI bit 0 from the low byte of the lock field instead.
        if (ot.time != 0 || ot.sec != 0.0)
            t = raw->lock_time[sat - 1][s] + etimediff(raw->time, ot);
        int lli = ((c.lockcnt & 0xFF) ? 1 : 0) | ((c.track & 0x10) ? 0 : 2);
        // The time moves forward on every record, whether or not it has phase.
        ot = raw->time;
        raw->lock_time[sat - 1][s] = t;
        raw->native_state.lockheld[sat - 1] = 1;
        raw->half_cycle[sat - 1][s] = 0;

        // Runs against the same block time for every record, so it clears the set only when the
        // set holds an older epoch.
        new_epoch(raw);
        int r = obsindex(&raw->obs, raw->time, sat);
        if (r < 0) continue;
        satobs_t *rec = &raw->obs.records[r];
        rec->rcv = 1;
        rec->freq_channel = (int8)fcn;
        rec->phase[s] = -phi;
        rec->range[s] = P;
        rec->doppler[s] = (float)dop;
        rec->snr[s] = rcv_snr(cn0);
        rec->lli[s] = (uint8)lli;
        // The high byte of the unsigned lock field.
        rec->phase_std_code[s] = (uint8)((c.lockcnt >> 8) & 0xFF);
        rec->aux[s] = (uint8)((c.track >> 8) & 0xFF);
        rec->code[s] = (uint8)code;
        rec->lock_sec[s] = (float)t;
        rec->track_status[s] =
            chstatus((int)((c.status >> 8) & 0xFF), c.channel, c.sigtype, c.prn, 0);
        // Type 20 shifts L2C phase by a quarter cycle, and no L2P half-cycle adjustment is made.
        if (phi != 0.0 && code == C2X) rec->phase[s] -= kL2CShiftBits;
    }
    return 1;
}
