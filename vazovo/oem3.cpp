/*
 * OEM3 binary logs (receiver format 3): frame assembly from a byte stream or
 * a file, the XOR checksum, and the six logs REPB (raw ephemeris), IONB,
 * UTCB, RGEB and RGED (observations) and FRMB (SBAS frame).
 *
 * Frame: sync AA 44 11, a checksum byte that makes the XOR of the whole
 * frame 0, the U4 message id, the U4 frame length (header included, at most
 * 32768), the body; integers little-endian, offsets below from the frame
 * start. A length field below the 12 header bytes is refused.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

namespace
{

const int kHead = 12;          /* sync, checksum byte, id, length */
const int kMaxLen = MAXRAWLEN; /* 32768 */
const int kFileHunt = 4097;    /* bytes read while hunting for the sync */

const int kRepbLen = 108;
const int kIonbLen = 76;
const int kUtcbLen = 52;
const int kRgebHead = 32, kRgebRecord = 44;
const int kRgedHead = 24, kRgedRecord = 20;
const int kFrmbLen = 65; /* the 29 frame bytes end at offset 64 */
const int kFrmbBits = 250;

const double kSlipMargin = 0.05;   /* s */
const double kAdrRoll = 8388608.0; /* 2^23 cycles */
const double kLambdaL1 = 0.1902936727984;
const double kLambdaL2 = 0.2442102134246;
const uint8 kCodeL1 = 1;  /* "1C" */
const uint8 kCodeL2 = 19; /* "2P" */

/* One decoded RGEB/RGED record. */
struct Record {
    int prn;
    uint32 status; /* tracking status word */
    double range, adr_cycles, doppler, lock;
    uint8 snr;
};

int status_system(uint32 status)
{
    switch ((status >> 15) & 7) {
    case 1: return SYS_GLO;
    case 2: return SYS_SBS;
    default: return SYS_GPS;
    }
}

/* Stores one record in the channel's observation set; RGED carries its
 * phase already as phase (cycles). */
void store_record(rawdecoder_t *raw, const Record &r, double phase)
{
    int sat = satindex(status_system(r.status), r.prn);
    if (!sat) {
        dbgprint(2, "oem3 satellite error: prn=%d status=%08X", r.prn, (unsigned)r.status);
        return;
    }
    int slot = (r.status >> 20) & 1;
    int plock = (r.status >> 10) & 1;

    /* Loss of lock: the lock time grew less than the time passed, or the
     * lock flag changed. */
    epochtime_t *last = &raw->obs_time[sat - 1][slot];
    int lli = 0;
    if (last->time != 0) {
        double dt = etimediff(raw->time, *last);
        lli = (dt > r.lock - raw->lock_time[sat - 1][slot] + kSlipMargin ||
               raw->half_cycle[sat - 1][slot] != plock)
                  ? 1
                  : 0;
    }
    *last = raw->time;
    raw->lock_time[sat - 1][slot] = r.lock;
    raw->half_cycle[sat - 1][slot] = (uint8)plock;

    obs_t *obs = &raw->obs;
    if (obs->count > 0 && std::fabs(etimediff(obs->records[0].time, raw->time)) > 1e-9)
        obs->count = 0;
    int k = obs_record_for(obs, raw->time, (uint8)sat);
    if (k < 0) return;
    satobs_t *o = &obs->records[k];
    o->phase[slot] = phase;
    o->range[slot] = r.range;
    o->doppler[slot] = (float)r.doppler;
    o->snr[slot] = r.snr;
    o->lli[slot] = (uint8)(lli | (plock ? 0 : 2));
    o->code[slot] = slot ? kCodeL2 : kCodeL1;
}

void set_time(rawdecoder_t *raw, uint32 week, double sow)
{
    raw->time = gpsweektoetime(adjgpsweek((int)week), sow);
}

} // namespace

int decode_rgeb(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < kRgebHead) return -1;
    set_time(raw, oem_u4(f + 12), oem_r8(f + 16));
    uint32 n = oem_u4(f + 24);
    if (!oem_count_fits(raw->frame_len, kRgebHead, kRgebRecord, n) ||
        raw->frame_len != kRgebHead + kRgebRecord * (int)n) {
        dbgprint(2, "oem3 rgeb length error: len=%d nobs=%u", raw->frame_len, (unsigned)n);
        return -1;
    }
    const uint8 *p = f + kRgebHead;
    for (uint32 i = 0; i < n; i++, p += kRgebRecord) {
        Record r;
        r.prn = (int)oem_u4(p);
        r.range = oem_r8(p + 4);
        r.adr_cycles = oem_r8(p + 16);
        r.doppler = oem_r4(p + 28);
        r.snr = oem_cn0_byte(oem_r4(p + 32));
        r.lock = oem_r4(p + 36);
        r.status = (uint32)oem_i4(p + 40);
        store_record(raw, r, -r.adr_cycles);
    }
    return 1;
}

int decode_rged(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame;
    if (raw->frame_len < kRgedHead) return -1;
    set_time(raw, oem_u2(f + 14), oem_u4(f + 16) / 100.0);
    uint32 n = oem_u2(f + 12);
    if (!oem_count_fits(raw->frame_len, kRgedHead, kRgedRecord, n) ||
        raw->frame_len != kRgedHead + kRgedRecord * (int)n) {
        dbgprint(2, "oem3 rged length error: len=%d nobs=%u", raw->frame_len, (unsigned)n);
        return -1;
    }
    const uint8 *p = f + kRgedHead;
    for (uint32 i = 0; i < n; i++, p += kRgedRecord) {
        uint32 w0 = oem_u4(p), w2 = oem_u4(p + 8);
        Record r;
        r.prn = (int)(w0 & 0x3F);
        r.snr = (uint8)((((w0 >> 6) & 0x1F) + 20) * 4);
        r.lock = (w0 >> 11) / 32.0;
        r.adr_cycles = oem_i4(p + 4) / 256.0;
        r.doppler = sign_extend((int)(w2 >> 4), 28) / 256.0;
        uint64 psr = ((uint64)(w2 & 0xF) << 32) | oem_u4(p + 12);
        r.range = psr / 128.0;
        r.status = oem_u4(p + 16) >> 8;

        /* The ADR is kept modulo 2^23 cycles: the phase is restored near the
         * pseudorange. */
        double lam = (r.status >> 20) & 1 ? kLambdaL2 : kLambdaL1;
        double k = std::floor((r.range / lam + r.adr_cycles) / kAdrRoll + 0.5);
        store_record(raw, r, -r.adr_cycles + kAdrRoll * k);
    }
    return 1;
}

int decode_repb(rawdecoder_t *raw)
{
    if (raw->frame_len != kRepbLen) return -1;
    const uint8 *f = raw->frame;
    return oem_store_lnav(raw, (int)oem_u4(f + 12), f + 16, f + 46, f + 76);
}

int decode_ionb(rawdecoder_t *raw)
{
    if (raw->frame_len != kIonbLen) return -1;
    for (int i = 0; i < 8; i++) raw->nav.iongps[i] = oem_r8(raw->frame + 12 + 8 * i);
    return 9;
}

int decode_utcb(rawdecoder_t *raw)
{
    if (raw->frame_len != kUtcbLen) return -1;
    const uint8 *f = raw->frame;
    raw->nav.utcgps[0] = oem_r8(f + 12);
    raw->nav.utcgps[1] = oem_r8(f + 20);
    raw->nav.utcgps[2] = oem_u4(f + 28);
    raw->nav.utcgps[3] = adjgpsweek((int)oem_u4(f + 32));
    raw->nav.leaps = oem_i4(f + 40);
    return 9;
}

int decode_frmb(rawdecoder_t *raw)
{
    if (raw->frame_len < kFrmbLen) return -1;
    const uint8 *f = raw->frame;
    int week = adjgpsweek((int)oem_u4(f + 12));
    double sow = oem_r8(f + 16);
    if (!(sow >= 0.0 && sow < 604800.0)) {
        dbgprint(2, "oem3 frmb time error: sow=%g", sow);
        return -1;
    }
    raw->time = gpsweektoetime(week, sow);
    if (oem_u4(f + 32) != kFrmbBits) return 0;
    int prn = (int)oem_u4(f + 24);
    if (prn < 120 || prn > 142) return -1;
    return oem_store_sbas(raw, week, sow, prn, f + 36);
}

int decode_oem3(rawdecoder_t *raw)
{
    if (raw->frame_len < kHead || raw->frame_len > kMaxLen) return -1;
    if (oem3_xor(raw->frame, raw->frame_len) != 0) {
        dbgprint(2, "oem3 checksum error: len=%d", raw->frame_len);
        return -1;
    }
    int id = (int)oem_u4(raw->frame + 4);
    if (raw->msg_text_on) {
        std::snprintf(raw->msg_text, sizeof raw->msg_text, "OEM3 %4d (%4d):", id, raw->frame_len);
    }
    switch (id) {
    case 14: return decode_repb(raw);
    case 16: return decode_ionb(raw);
    case 17: return decode_utcb(raw);
    case 32: return decode_rgeb(raw);
    case 54: return decode_frmb(raw);
    case 65: return decode_rged(raw);
    default: return 0;
    }
}

namespace
{

/* The length field of the 12 header bytes: -1 (and hunting again) when it
 * is out of 12..32768. */
int take_length(rawdecoder_t *raw)
{
    uint32 len = oem_u4(raw->frame + 8);
    if (len < (uint32)kHead || len > (uint32)kMaxLen) {
        dbgprint(2, "oem3 length error: len=%u", (unsigned)len);
        raw->byte_count = 0;
        return -1;
    }
    raw->frame_len = (int)len;
    return 0;
}

} // namespace

int input_oem3(rawdecoder_t *raw, uint8 data)
{
    if (raw->byte_count <= 0 || raw->byte_count >= kMaxLen) {
        raw->byte_count = 0;
        if (sync_oem3(raw->frame, data)) raw->byte_count = 3;
        return 0;
    }
    raw->frame[raw->byte_count++] = data;
    if (raw->byte_count == kHead && take_length(raw) < 0) return -1;
    if (raw->byte_count < kHead || raw->byte_count < raw->frame_len) return 0;
    raw->byte_count = 0;
    return decode_oem3(raw);
}

int input_oem3f(rawdecoder_t *raw, FILE *fp)
{
    raw->byte_count = 0;
    for (int i = 0;; i++) {
        int c = fgetc(fp);
        if (c == EOF) return -2;
        if (sync_oem3(raw->frame, (uint8)c)) break;
        if (i + 1 >= kFileHunt) return 0;
    }
    if (fread(raw->frame + 3, 1, kHead - 3, fp) < (size_t)(kHead - 3)) return -2;
    raw->byte_count = kHead;
    if (take_length(raw) < 0) return -1;
    size_t rest = (size_t)(raw->frame_len - kHead);
    if (rest && fread(raw->frame + kHead, 1, rest, fp) < rest) {
        raw->byte_count = 0;
        return -2;
    }
    raw->byte_count = 0;
    return decode_oem3(raw);
}
