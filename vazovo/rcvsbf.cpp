/*
 * Septentrio Binary Format: block framing, dispatch and the measurement epoch
 * (MeasEpoch), after the SBF reference guide of Septentrio receivers.
 *
 * A block is '$' '@', a CRC-16 (polynomial 0x1021, initial 0, the XMODEM
 * parameters) over everything after the CRC field, the block id (number in
 * bits 0-12, revision in 13-15), the whole block length (header included),
 * the receiver time of week (ms) and GPS week, then the body; fields are
 * little-endian.
 */
#include "vazovo/rcvsbf.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/rcvsbf_internal.h"
#include "vazovo/vazovo.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const int kHeader = 14;        /* sync, CRC, id, length, TOW, WNc */
const int kMinBlock = kHeader; /* shorter blocks cannot carry their own time */
const int kFileScan = 32769;   /* bytes a file read searches for a sync pair */

/* MeasEpoch layout. */
const int kMeasFixed = 20; /* header, N1, SB1Length, SB2Length, flags, two spare bytes */
const int kType1Min = 20;  /* fields of a type-1 sub-block */
const int kType2Min = 12;  /* fields of a type-2 sub-block */
const int kMaxType1 = 64;  /* type-1 sub-blocks examined per block */
const uint8 kIgnoreEpoch = 0x80;

const uint16 kLockUnknown1 = 65535; /* type-1 lock time not known */
const uint8 kLockUnknown2 = 255;    /* type-2 lock time not known */
const int kLockClip = 254;          /* longest lock time compared between epochs (s) */
const uint8 kCn0Unknown = 255;      /* C/N0 "do not use" value */
const int32 kDopplerUnknown = INT32_MIN;

const double kFreqL1 = 1575.42e6, kFreqL2 = 1227.60e6, kFreqL5 = 1176.45e6;
const double kFreqE6 = 1278.75e6, kFreqE5b = 1207.14e6, kFreqE5 = 1191.795e6;
const double kFreqG1 = 1602.0e6, kFreqG1Step = 0.5625e6;
const double kFreqG2 = 1246.0e6, kFreqG2Step = 0.4375e6;
const double kFreqG3 = 1202.025e6, kFreqB1 = 1561.098e6, kFreqB3 = 1268.52e6;

enum FreqKind { F_NONE, F_L1, F_L2, F_L5, F_E6, F_E5B, F_E5, F_G1, F_G2, F_G3, F_B1, F_B3 };

/* Signal types 0..31 of the SBF reference: observation code, carrier and
 * frequency slot (-1: none of the record's three slots). Type 14 (BeiDou
 * B2a) is on L5 and type 27 (QZSS L6) on 1278.75 MHz; type 31 marks an
 * extended number that these records have no slot for. */
struct SigRow {
    uint8 code;
    uint8 freq;
    int8 slot;
};
const SigRow kSignals[SBF_MAXSIG] = {
    { 1, F_L1, 0 },  { 3, F_L1, 0 },   { 20, F_L2, 1 }, { 17, F_L2, 2 },   /* 0-3 */
    { 25, F_L5, 2 }, { 1, F_L1, 0 },   { 1, F_L1, 0 },  { 17, F_L2, 1 },   /* 4-7 */
    { 1, F_G1, 0 },  { 2, F_G1, 0 },   { 19, F_G2, 1 }, { 14, F_G2, 2 },   /* 8-11 */
    { 45, F_G3, 3 }, { 1, F_L1, 0 },   { 25, F_L5, 2 }, { 49, F_L5, 2 },   /* 12-15 */
    { 10, F_L1, 0 }, { 1, F_L1, 0 },   { 30, F_E6, 1 }, { 32, F_E6, 1 },   /* 16-19 */
    { 25, F_L5, 1 }, { 28, F_E5B, 1 }, { 38, F_E5, 2 }, { 1, F_L1, 0 },    /* 20-23 */
    { 1, F_L1, 0 },  { 24, F_L5, 2 },  { 25, F_L5, 2 }, { 36, F_E6, -1 },  /* 24-27 */
    { 47, F_B1, 0 }, { 27, F_E5B, 2 }, { 42, F_B3, 1 }, { 0, F_NONE, -1 }, /* 28-31 */
};

int rawsys(int sat)
{
    return satindexsys(sat, nullptr);
}

/* ---- framing ------------------------------------------------------------ */

/* Sync test: '$' '@' so far. */
int sbf_sync(const uint8 *p, int n)
{
    return p[0] == 0x24 && (n < 2 || p[1] == 0x40);
}

int sbf_length(rawdecoder_t *, const uint8 *p, int n)
{
    if (n < 8) return 0;
    int len = rf_u2l(p + 6);
    if (len < kMinBlock || len > MAXRAWLEN) {
        dbgprint(2, "sbf length error: len=%d", len);
        return -1;
    }
    return len;
}

int sbf_checkok(const uint8 *p, int len)
{
    if (sbf_crc16(p + 4, len - 4) == rf_u2l(p + 2)) return 1;
    dbgprint(2, "sbf checksum error: type=%04x len=%d", rf_u2l(p + 4) & 0x1FFF, len);
    return 0;
}

int sbf_decode(rawdecoder_t *raw, int len)
{
    raw->frame_len = len;
    return decode_sbf(raw);
}

const rcvframefmt_t kSbfFormat = { 2, sbf_sync, sbf_length, sbf_checkok, sbf_decode, kFileScan };

/* ---- measurement epoch -------------------------------------------------- */

/* Signal type of a sub-block: the 5-bit field; 31 is an extended number
 * (32 + observation-info bits 3-7) that no slot takes. */
int sub_type(uint8 typebyte, uint8 info)
{
    int t = typebyte & 0x1F;
    return t == 31 ? 32 + (info >> 3) : t;
}

double cn0_dbhz(int type, uint8 raw)
{
    if (raw == kCn0Unknown) return 0.0;
    /* GPS L1P and L2P carry C/N0 without the 10 dB-Hz offset. */
    return type == 1 || type == 2 ? raw * 0.25 : raw * 0.25 + 10.0;
}

/* Loss-of-lock bit from the channel's lock-time memory of a satellite and
 * signal type, the memory then updated. */
uint8 lock_slip(rawdecoder_t *raw, int sat, int type, int slot, int lock)
{
    if (type < 0 || type >= SBF_MAXSIG) return 0;
    uint8 *prev = &raw->sbf_prevlock[sat - 1][type];
    uint8 slip = *prev > lock ? 1 : 0;
    *prev = (uint8)lock;
    raw->lock_time[sat - 1][slot] = lock;
    return slip;
}

struct FirstSignal {
    int type, k;
    double range, doppler, freq;
};

void store_first(rawdecoder_t *raw, satobs_t *rec, const uint8 *p, FirstSignal *fs)
{
    uint8 info = p[18];
    fs->type = sub_type(p[1], info);
    fs->k = (info >> 3) - 8;
    fs->range = ((p[3] & 0x0F) * 4294967296.0 + rf_u4l(p + 4)) * 0.001;
    int32 dop = rf_i4l(p + 8);
    fs->doppler = dop == kDopplerUnknown ? 0.0 : dop * 1e-4;
    fs->freq = sbf_sigfreq(fs->type, fs->k);

    int s = sbf_sigslot(fs->type);
    if (s < 0 || s > 2) return;
    uint16 carlsb = rf_u2l(p + 12);
    int8 carmsb = (int8)p[14];
    double phase = 0.0;
    if (!(carmsb == -128 && carlsb == 0) && fs->freq > 0.0)
        phase = fs->range * fs->freq / VZ_CLIGHT + (carmsb * 65536.0 + carlsb) * 0.001;
    if (std::strstr(raw->options, "-INVCP")) phase = -phase;

    rec->phase[s] = phase;
    rec->range[s] = fs->range;
    rec->doppler[s] = (float)fs->doppler;
    rec->snr[s] = rf_snr(cn0_dbhz(fs->type, p[15]) * 4.0);
    rec->code[s] = (uint8)sbf_sigcode(fs->type);
    if (info & 4) rec->lli[s] |= 2;
    uint16 lock = rf_u2l(p + 16);
    if (lock != kLockUnknown1) {
        int lt = lock > kLockClip ? kLockClip : lock;
        rec->lli[s] |= lock_slip(raw, rec->sat, fs->type, s, lt);
    }
}

/* Code priorities of one block, looked up once per system and code. */
struct PriorityCache {
    int8 pri[8][MAXOBSCODE + 1];
    const char *options;
    PriorityCache(const char *opt) : options(opt) { std::memset(pri, -1, sizeof pri); }
    int get(int sys, int code)
    {
        int row = 0;
        while (row < 7 && !(sys >> row & 1)) row++;
        if (code < 0 || code > MAXOBSCODE) return obscodepriority(sys, code, options);
        int8 &p = pri[row][code];
        if (p < 0) p = (int8)obscodepriority(sys, code, options);
        return p;
    }
};

void store_second(rawdecoder_t *raw, satobs_t *rec, int sys, const uint8 *q, const FirstSignal &fs,
                  PriorityCache *pc)
{
    uint8 info = q[5];
    int t = sub_type(q[0], info);
    int s = sbf_sigslot(t);
    if (s < 0 || s > 2) return;
    int code = sbf_sigcode(t);
    /* A further signal takes a slot only from a code of strictly lower
     * priority; an empty slot holds code 0 (priority 0). */
    if (pc->get(sys, code) <= pc->get(sys, rec->code[s])) return;

    double f2 = sbf_sigfreq(t, fs.k);
    int codemsb = (q[3] & 7) >= 4 ? (q[3] & 7) - 8 : (q[3] & 7);
    int dopmsb = (q[3] >> 3) >= 16 ? (q[3] >> 3) - 32 : (q[3] >> 3);
    uint16 codelsb = rf_u2l(q + 6), carlsb = rf_u2l(q + 8), doplsb = rf_u2l(q + 10);
    int8 carmsb = (int8)q[4];

    double range =
        codemsb == -4 && codelsb == 0 ? 0.0 : fs.range + (codemsb * 65536.0 + codelsb) * 0.001;
    double phase = carmsb == -128 && carlsb == 0
                       ? 0.0
                       : range / VZ_CLIGHT * f2 + (carmsb * 65536.0 + carlsb) * 0.001;
    double doppler = 0.0;
    if (!(dopmsb == -16 && doplsb == 0) && fs.freq > 0.0)
        doppler = fs.doppler * f2 / fs.freq + (dopmsb * 65536.0 + doplsb) * 1e-4;

    rec->phase[s] = phase;
    rec->range[s] = range;
    rec->doppler[s] = (float)doppler;
    rec->snr[s] = rf_snr(cn0_dbhz(t, q[2]) * 4.0);
    rec->code[s] = (uint8)code;
    if (info & 4) rec->lli[s] |= 2;
    if (q[1] != kLockUnknown2) rec->lli[s] |= lock_slip(raw, rec->sat, t, s, q[1]);
}

} // namespace

/* ---- CRC and signal tables ---------------------------------------------- */

uint16 sbf_crc16(const uint8 *p, int n)
{
    return rtk_crc16(p, n);
}

int sbf_sigcode(int type)
{
    return type >= 0 && type < SBF_MAXSIG ? kSignals[type].code : 0;
}

double sbf_sigfreq(int type, int k)
{
    if (type < 0 || type >= SBF_MAXSIG) return 0.0;
    switch (kSignals[type].freq) {
    case F_L1: return kFreqL1;
    case F_L2: return kFreqL2;
    case F_L5: return kFreqL5;
    case F_E6: return kFreqE6;
    case F_E5B: return kFreqE5b;
    case F_E5: return kFreqE5;
    case F_G1: return kFreqG1 + kFreqG1Step * k;
    case F_G2: return kFreqG2 + kFreqG2Step * k;
    case F_G3: return kFreqG3;
    case F_B1: return kFreqB1;
    case F_B3: return kFreqB3;
    default: return 0.0;
    }
}

int sbf_sigslot(int type)
{
    return type >= 0 && type < SBF_MAXSIG ? kSignals[type].slot : -1;
}

int sbf_svidsat(int svid)
{
    /* Satellite numbering of the SBF reference guide. */
    if (svid >= 1 && svid <= 37) return satindex(SYS_GPS, svid);
    if (svid >= 38 && svid <= 61) return satindex(SYS_GLO, svid - 37);
    if (svid >= 63 && svid <= 68) return satindex(SYS_GLO, svid - 38);
    if (svid >= 71 && svid <= 106) return satindex(SYS_GAL, svid - 70);
    if (svid >= 120 && svid <= 140) return satindex(SYS_SBS, svid);
    if (svid >= 141 && svid <= 180) return satindex(SYS_BDS, svid - 140);
    if (svid >= 181 && svid <= 190) return satindex(SYS_QZS, svid + 12);
    if (svid >= 191 && svid <= 197) return satindex(SYS_IRN, svid - 190);
    if (svid >= 198 && svid <= 215) return satindex(SYS_SBS, svid - 57);
    if (svid >= 216 && svid <= 222) return satindex(SYS_IRN, svid - 208);
    if (svid >= 223 && svid <= 245) return satindex(SYS_BDS, svid - 182);
    return 0;
}

/* ---- byte and file input, dispatch -------------------------------------- */

int input_sbf(rawdecoder_t *raw, uint8 data)
{
    /* Inside a block whose length is known only the store is needed. */
    int n = raw->byte_count;
    if (n > 0 && raw->frame_len > n + 1) {
        raw->frame[n] = data;
        raw->byte_count = n + 1;
        return 0;
    }
    return rcvframe_input(raw, &kSbfFormat, data);
}

int input_sbff(rawdecoder_t *raw, FILE *fp)
{
    return rcvframe_file(raw, &kSbfFormat, fp);
}

int decode_sbf(rawdecoder_t *raw)
{
    struct Row {
        int number;
        int (*handler)(rawdecoder_t *);
    };
    static const Row kBlocks[] = {
        { 4002, decode_galnav },      { 4003, decode_galalm },      { 4004, decode_glonav },
        { 4017, decode_gpsrawcanav }, { 4018, decode_gpsrawcanav }, { 4019, decode_gpsrawcanav },
        { 4020, decode_georaw },      { 4021, decode_georaw },      { 4023, decode_galrawinav },
        { 4026, decode_glorawcanav }, { 4027, decode_measepoch },   { 4030, decode_galion },
        { 4031, decode_galutc },      { 4036, decode_gloutc },      { 5891, decode_gpsnav },
        { 5892, decode_gpsalm },      { 5893, decode_gpsion },      { 5894, decode_gpsutc },
        { 5896, decode_sbasnav },
    };
    int len = raw->frame_len;
    if (len < kMinBlock || len > MAXRAWLEN) return -1;
    int number = rf_u2l(raw->frame + 4) & 0x1FFF;
    if (raw->msg_text_on)
        std::snprintf(raw->msg_text, sizeof raw->msg_text, "SBF 0x%04X (%4d):", number, len);
    for (const Row &r : kBlocks) {
        if (r.number == number) return r.handler(raw);
    }
    dbgprint(3, "decode_sbf: unused frame type=%04x len=%d", number, len);
    return 0;
}

int decode_measepoch(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    int len = raw->frame_len;
    if (len < kMeasFixed || !raw->obs.records) {
        dbgprint(2, "sbf measepoch length error: len=%d", len);
        return -1;
    }
    epochtime_t time = gpsweektoetime(rf_i2l(f + 12), rf_u4l(f + 8) * 0.001);
    if (f[17] & kIgnoreEpoch) return 0;

    int n1 = f[14], sb1 = f[15], sb2 = f[16];
    PriorityCache prio(raw->options);
    int count = 0;
    long pos = kMeasFixed;
    for (int k = 0; k < n1 && k < kMaxType1; k++) {
        /* A sub-block that its sizes place beyond the block ends the walk:
         * N1 x (SB1Length + N2 x SB2Length) never passes the block end. */
        if (sb1 < kType1Min || pos + sb1 > len) break;
        const uint8 *p = f + pos;
        int n2 = p[19];
        if (n2 > 0 && sb2 < kType2Min) break;
        long span = sb1 + (long)n2 * sb2;
        if (pos + span > len) break;
        pos += span;

        int sat = sbf_svidsat(p[2]);
        if (sat <= 0) continue;
        satobs_t *rec = &raw->obs.records[count];
        std::memset(rec, 0, sizeof *rec);
        rec->time = time;
        rec->sat = (uint8)sat;

        FirstSignal fs;
        store_first(raw, rec, p, &fs);
        int sys = rawsys(sat);
        for (int j = 0; j < n2; j++) store_second(raw, rec, sys, p + sb1 + j * sb2, fs, &prio);
        count++;
    }
    raw->time = time;
    raw->obs.count = count;
    rf_msgtext(raw, " nsat=%2d", count);
    return 1;
}
