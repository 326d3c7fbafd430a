/*
 * OEM-style tracking and observation logs: TRACKSTAT (83) and SATVIS2 (1043)
 * for the C/N0 and sky views, RANGECMP (140) and RANGE (43) for the epoch's
 * observations.
 *
 * Counts read from a body are checked against the frame before any record is
 * read: n <= (frame length - fixed part) / record size, so no product can
 * wrap. C/N0 is stored in 0.25 dB-Hz bytes and clamped to 255.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

const int kLong = 28;               /* body offset of a long-header frame */
const int kTrackFixed = kLong + 16; /* header and the fields ahead of the entries */
const int kTrackEntry = 40;
const int kVisFixed = kLong + 16;
const int kVisEntry = 40;
const int kRangeFixed = kLong + 4; /* header and the observation count */
const int kCmpRecord = 24;
const int kRangeRecord = 44;

const int kGloPrnOffset = 37;      /* TRACKSTAT/RANGE GLONASS PRNs are slot + 37 */
const double kLockMax = 65535.968; /* RANGECMP lock time ceiling (21 bits / 32 s) */
const double kSlipMargin = 0.05;   /* s */
const double kAdrRoll = 8388608.0; /* 2^23 cycles: RANGECMP ADR roll-over */

/* The secondary antenna's epoch goes to the partner channel; this channel's
 * set is emptied. Without a partner the epoch stays here. A partner without
 * a record array (its set-up failed) is given the count 0, not the epoch's:
 * a reader of its set would otherwise walk that count through no array. */
void move_to_partner(rawdecoder_t *raw, bool with_std)
{
    rawdecoder_t *dst = oem4_partner(raw);
    if (!dst || dst == raw) return;
    dst->antenna = raw->antenna;
    dst->time = raw->time;
    int n = raw->obs.count;
    if (!dst->obs.records || n < 0) n = 0;
    if (n > MAXOBSRAW) n = MAXOBSRAW;
    for (int i = 0; i < n; i++) {
        const satobs_t *s = &raw->obs.records[i];
        satobs_t *d = &dst->obs.records[i];
        d->time = s->time;
        d->sat = s->sat;
        d->freq_channel = s->freq_channel;
        for (int j = 0; j < 3; j++) {
            d->phase[j] = s->phase[j];
            d->range[j] = s->range[j];
            d->doppler[j] = s->doppler[j];
            d->snr[j] = s->snr[j];
            d->lli[j] = s->lli[j];
            d->code[j] = s->code[j];
            d->lock_sec[j] = s->lock_sec[j];
            d->phase_std_code[j] = s->phase_std_code[j];
            d->aux[j] = s->aux[j];
            d->track_status[j] = s->track_status[j];
            if (with_std) {
                d->range_std[j] = s->range_std[j];
                d->phase_std[j] = s->phase_std[j];
            }
        }
    }
    dst->obs.count = n;
    raw->obs.count = 0;
}

/* GLONASS frequency channel into the channel's ephemeris slot of a satellite
 * that has no ephemeris of its own there yet. */
void note_glo_channel(rawdecoder_t *raw, int slot_no, int sat, int channel)
{
    navdata_t *nav = &raw->nav;
    if (!nav->geph || slot_no < 1 || slot_no > nav->ng) return;
    gloeph_t *g = &nav->geph[slot_no - 1];
    if (g->sat != sat) g->frq = channel;
}

/* Loss-of-lock bits from the lock-time history of a satellite and slot; the
 * history is updated whatever becomes of the observation. */
uint8 lock_bits(rawdecoder_t *raw, int sat, int slot, double lock, bool ceiling, int parity,
                int halfc)
{
    epochtime_t *last = &raw->obs_time[sat - 1][slot];
    int slip = 0;
    if (last->time != 0) {
        double dt = etimediff(raw->time, *last);
        if ((!ceiling || lock < kLockMax) &&
            dt >= lock - raw->lock_time[sat - 1][slot] + kSlipMargin)
            slip = 1;
    }
    *last = raw->time;
    raw->lock_time[sat - 1][slot] = lock;
    raw->half_cycle[sat - 1][slot] = (uint8)halfc;
    return (uint8)(slip | (parity ? 0 : 2) | (halfc ? 64 : 0));
}

/* A tracked signal of TRACKSTAT, RANGECMP or RANGE: its status word decoded,
 * the channel's slot for it and the satellite index. */
struct Signal {
    int sys, code, freq, slot, prn, sat;
    int track, plock, clock, parity, halfc;
};

/* false when the channel keeps no slot for the signal or the satellite is
 * unknown. prn is as these logs send it (GLONASS: slot + 37). */
bool signal_of(const rawdecoder_t *raw, uint32 word, int prn, Signal *s)
{
    s->sys = s->code = 0;
    s->freq = decode_track_status(word, &s->sys, &s->code, &s->track, &s->plock, &s->clock,
                                  &s->parity, &s->halfc);
    if (s->freq < 0) return false;
    s->slot = signal_slot(raw->options, s->sys, s->code, s->freq);
    if (s->slot < 0) return false;
    s->prn = s->sys == SYS_GLO ? prn - kGloPrnOffset : prn;
    s->sat = satindex(s->sys, s->prn);
    return s->sat > 0;
}

/* A measured signal of RANGECMP or RANGE into the epoch's record of its
 * satellite, with loss-of-lock bits from the lock-time history (updated even
 * when the set is full). Range without code lock, phase and Doppler without
 * phase lock are stored as 0. The record, or null when the set is full. */
satobs_t *store_signal(rawdecoder_t *raw, const Signal &s, double psr, double phase, double doppler,
                       double cn0, double lock, bool ceiling)
{
    uint8 lli = lock_bits(raw, s.sat, s.slot, lock, ceiling, s.parity, s.halfc);
    if (!s.clock) psr = 0.0;
    if (!s.plock) {
        doppler = 0.0;
        phase = 0.0;
    }
    int k = obs_record_for(&raw->obs, raw->time, (uint8)s.sat);
    if (k < 0) return nullptr;
    satobs_t *o = &raw->obs.records[k];
    o->phase[s.slot] = phase;
    o->range[s.slot] = psr;
    o->doppler[s.slot] = (float)doppler;
    o->snr[s.slot] = oem_cn0_byte(cn0);
    o->lli[s.slot] = lli;
    o->code[s.slot] = (uint8)s.code;
    o->lock_sec[s.slot] = (float)lock;
    return o;
}

double default_wavelength(int sys, int freq)
{
    if (sys == SYS_GLO) return VZ_CLIGHT / (freq == 0 ? 1.602e9 : 1.246e9);
    static const double f[3] = { 1.57542e9, 1.22760e9, 1.17645e9 };
    return VZ_CLIGHT / f[freq];
}

/* Opening of RANGE and RANGECMP: notes the antenna, empties the epoch, reads
 * the record count (the frame buffer holds it even when a frame is too short
 * to: it then reads bytes of the CRC or an earlier frame, which the length
 * check refuses) and checks it against the frame. The first record, or null
 * when the frame cannot hold what it announces. */
const uint8 *range_records(rawdecoder_t *raw, const char *name, int record, uint32 *n)
{
    raw->antenna = raw->frame[6] & 3;
    raw->obs.count = 0;
    *n = oem_u4(raw->frame + kLong);
    oem_msg_append(raw, " nobs=%2d", (int)*n);
    if (!oem_count_fits(raw->frame_len, kRangeFixed, record, *n)) {
        dbgprint(2, "oem4 %s length error: len=%d nobs=%d", name, raw->frame_len, (int)*n);
        return nullptr;
    }
    return raw->frame + kLong + 4;
}

} // namespace

int decode_trackstatb(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame, *b = f + kLong;
    raw->antenna = f[6] & 3;
    raw->obs.count = 0;
    if (raw->frame_len < kTrackFixed) return -1;
    uint32 n = oem_u4(b + 12);
    if (!oem_count_fits(raw->frame_len, kTrackFixed, kTrackEntry, n)) return -1;

    const uint8 *e = b + 16;
    for (uint32 i = 0; i < n; i++, e += kTrackEntry) {
        Signal s;
        if (!signal_of(raw, oem_u4(e + 4), oem_u2(e), &s)) continue;
        if (s.sys == SYS_GLO) note_glo_channel(raw, s.prn, s.sat, oem_i2(e + 2) - 7);

        float cn0 = oem_r4(e + 20);
        if (!(cn0 > 0.0f)) continue;
        int k = obs_record_for(&raw->obs, raw->time, (uint8)s.sat);
        if (k < 0) continue;
        raw->obs.records[k].code[s.slot] = (uint8)s.code;
        raw->obs.records[k].snr[s.slot] = oem_cn0_byte(cn0);
    }
    sortobs(&raw->obs);
    raw->last_log_id = 83;
    if (raw->antenna) move_to_partner(raw, false);
    return 83;
}

int decode_satvis2b(rawdecoder_t *raw)
{
    const uint8 *f = raw->frame, *b = f + kLong;
    if (raw->frame_len < kVisFixed) return -1;
    epochtime_t t = gpsweektoetime(oem_u2(f + 14), oem_i4(f + 16) / 1000.0);
    satstatus_t *ss = ReceiverServer ? ReceiverServer->rtk_slot[0].satstat : nullptr;
    if (ReceiverServer) ReceiverServer->last_time[0] = t;

    int sys;
    switch (oem_u4(b)) {
    case 0: sys = SYS_GPS; break;
    case 1: sys = SYS_GLO; break;
    case 2: sys = SYS_SBS; break;
    case 5: sys = SYS_GAL; break;
    case 6: sys = SYS_BDS; break;
    case 7: sys = SYS_QZS; break;
    case 9: sys = SYS_IRN; break;
    default: return -1;
    }
    if (ss) {
        for (int i = 0; i < MAXSAT; i++) {
            if (ss[i].system == sys) ss[i].valid = 1;
        }
    }
    uint32 n = oem_u4(b + 12);
    if (!oem_count_fits(raw->frame_len, kVisFixed, kVisEntry, n)) return -1;

    /* The satellite id is the OEM7 satellite-id type: the low 16 bits hold
     * the PRN as the system numbers it (GLONASS: the slot, SBAS: 120..158),
     * the high 16 bits the GLONASS frequency channel. Unlike TRACKSTAT and
     * RANGE, no offset is added, so the id is looked up as sent. */
    const uint8 *e = b + 16;
    for (uint32 i = 0; ss && i < n; i++, e += kVisEntry) {
        int prn = oem_u4(e) & 0xFFFF;
        int hide = svunhealthy(sys, (uint16)(oem_u4(e + 4) & 0xFFFF));
        int sat = satindex(sys, prn);
        if (sat <= 0) continue;
        satstatus_t *s = &ss[sat - 1];
        s->system = (uint8)sys;
        s->valid = (uint8)hide;
        s->azel[0] = oem_r8(e + 16) * VZ_D2R;
        s->azel[1] = oem_r8(e + 8) * VZ_D2R;
        s->entry_time = t;
    }
    if (ss) ss[0].entry_time = t;
    raw->last_log_id = 1043;
    return 1043;
}

int decode_rangecmpb(rawdecoder_t *raw)
{
    uint32 n = 0;
    const uint8 *p = range_records(raw, "rangecmpb", kCmpRecord, &n);
    if (!p) return -1;
    for (uint32 i = 0; i < n; i++, p += kCmpRecord) {
        uint32 word = oem_u4(p);
        Signal s;
        if (!signal_of(raw, word, p[17], &s)) continue;

        /* Bit fields, least significant bit first (bit b = bit b%8 of byte b/8). */
        double doppler = sign_extend((int)(oem_u4(p + 4) & 0x0FFFFFFF), 28) / 256.0;
        double psr =
            ((oem_u4(p + 7) >> 4) & 0x0FFFFFFF) / 128.0 + p[11] * 2097152.0; /* 2^28 / 128 */
        double adr = oem_i4(p + 12) / 256.0;
        uint32 w18 = oem_u4(p + 18);
        double lock = (w18 & 0x1FFFFF) / 32.0;
        int cn0 = (int)((w18 >> 21) & 0x1F) + 20;
        int glofreq = (int)((w18 >> 26) & 0x3F) - 7;

        double lam = satwavelen(s.sat, s.freq, s.code, &raw->nav);
        if (!(lam > 0.0)) lam = default_wavelength(s.sys, s.freq);
        double r = (psr / lam + adr) / kAdrRoll;
        double k = r > 0.0 ? std::floor(r + 0.5) : std::floor(r - 0.5);
        double phase = -adr + kAdrRoll * k;

        satobs_t *o = store_signal(raw, s, psr, phase, doppler, cn0, lock, true);
        if (!o) continue;
        o->freq_channel = (int8)glofreq;
        o->phase_std_code[s.slot] = p[22] ? p[22] : (uint8)(p[16] >> 4);
        o->aux[s.slot] = p[23];
        o->track_status[s.slot] = word;
    }
    if (raw->antenna) move_to_partner(raw, false);
    raw->last_log_id = 140;
    return 140;
}

int decode_rangeb(rawdecoder_t *raw)
{
    uint32 n = 0;
    const uint8 *p = range_records(raw, "rangeb", kRangeRecord, &n);
    if (!p) return -1;
    for (uint32 i = 0; i < n; i++, p += kRangeRecord) {
        uint32 word = oem_u4(p + 40);
        Signal s;
        if (!signal_of(raw, word, oem_u2(p), &s)) continue;
        if (s.sys == SYS_GLO) note_glo_channel(raw, s.prn, s.sat, oem_u2(p + 2) - 7);

        double psr = oem_r8(p + 4);
        float psr_std = oem_r4(p + 12);
        double phase = -oem_r8(p + 16);
        float adr_std = oem_r4(p + 24);
        double doppler = oem_r4(p + 28);
        double cn0 = oem_r4(p + 32);
        double lock = oem_r4(p + 36);

        satobs_t *o = store_signal(raw, s, psr, phase, doppler, cn0, lock, false);
        if (!o) continue;
        o->phase_std_code[s.slot] = adr_std >= 255.0f ? 255 : adr_std >= 0.0f ? (uint8)adr_std : 0;
        o->range_std[s.slot] = psr_std;
        o->phase_std[s.slot] = adr_std;
        o->track_status[s.slot] = word;
    }
    if (raw->antenna == 1) move_to_partner(raw, true);
    return 43;
}
