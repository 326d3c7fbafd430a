/*
 * RTCM 3 legacy observation messages 1001-1004 (GPS, with SBAS satellites
 * numbered from PRN 40) and 1009-1012 (GLONASS) of RTCM 10403.3, and message
 * 1104: the maker's BeiDou observations laid out like 1004, or the standard
 * SBAS MSM4, told apart by the payload length. Also the observation-record
 * helpers that the MSM decoder shares (record lookup, phase wrap, lock loss,
 * signal strength byte).
 */
#include "vazovo/rtcm3_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Each header size is compared with the frame length in bits, and the per-satellite loops start
// reading at this offset.
const int kHead1001Bits = 88; /* frame bits up to the smoothing interval (DF008) */
const int kHead1009Bits = 85; /* frame bits up to the smoothing interval of 1009 */
const int kHead1104Bits = 91; /* header of the maker's 1104: 24 + 67 */
// Sum of the fields read for one satellite: 6+1+24+20+7+8+8 = 74 for 1002. 1004 adds 2+14+20+7+8
// for 125. 1010 is 6+1+5+25+20+7+7+8 = 79, and 1012 adds the same 51 bits for 130.
const int kSat1002Bits = 74;
const int kSat1004Bits = 125;
const int kSat1010Bits = 79;
const int kSat1012Bits = 130;
// Per signal: 2 code, 24 range, 20 phase, 7 lock, 8 ambiguity and 8 CNR bits, 69 in all.
const int kSig1104Bits = 69; /* per signal of the maker's 1104 */
const int kPrn1104Bits = 6;

const double kPrUnit = 0.02;           /* DF011, DF014 ... (m) */
const double kPhaseUnit = 0.0005;      /* DF012, DF018 (m) */
const double kCnrUnit = 0.25;          /* DF015, DF020 (dB-Hz) */
// Both sentinels are compared with the raw signed field before any scaling.
const int kNoPhase = -524288;          /* DF012/DF018: no phase */
const int kNoL2Diff = -8192;           /* DF017: no L2 range */
// wrapphase shifts a phase by this many cycles when it lands more than half of it (750 cycles)
// away from the previous value.
const double kPhaseWrap = 1500.0;      /* DF012 range (cycles) */
const double kGloAmbUnit = 599584.916; /* DF044: two light-milliseconds (m) */

const double kFreqL1 = 1.57542e9;
const double kFreqL2 = 1.22760e9;
const double kFreqG1 = 1.602e9, kDFreqG1 = 0.5625e6;
const double kFreqG2 = 1.246e9, kDFreqG2 = 0.4375e6;
const double kFreqB1 = 1.561098e9, kFreqB2 = 1.20714e9, kFreqB3 = 1.26852e9;

// obscodeparse also reports a frequency index, which is not needed here and is dropped.
int codeof(const char *text)
{
    int freq = 0;
    return obscodeparse(text, &freq);
}

/* What the satellite blocks of one legacy message carry. */
struct legacykind {
    int type;
    int glonass; /* 1009..1012 */
    int l2;      /* 1004, 1012 */
    int satbits;
};

/* Reads the L1 block and stores slot 0; returns pr1 (m). */
double storel1(rtcmdecoder_t *rtcm, satobs_t *o, int sat, int code, double pr, int ppr, int lock,
               int cnr, double lam)
{
    if (ppr != kNoPhase) {
        o->range[0] = pr;
        o->phase[0] = pr / lam + wrapphase(rtcm, sat, 0, ppr * kPhaseUnit / lam);
    }
    o->lli[0] = (uint8)lockloss(rtcm, sat, 0, lock);
    o->snr[0] = (uint8)cnrbyte(cnr * kCnrUnit);
    o->code[0] = (uint8)codeof(code ? "1P" : "1C");
    return pr;
}

/* Satellite blocks of 1002, 1004, 1010 and 1012. */
int decode_legacysats(rtcmdecoder_t *rtcm, const legacykind &k)
{
    int sync = 0;
    int nsat = k.glonass ? decode_head1009(rtcm, &sync) : decode_head1001(rtcm, &sync);
    if (nsat < 0) return -1;

    const uint8 *buf = rtcm->msgbuf;
    int64 nbits = (int64)rtcm->len * 8;
    int i = k.glonass ? kHead1009Bits : kHead1001Bits;
    // The loop stops after nsat blocks, when the observation table is full, or when fewer than
    // satbits bits remain, so a short frame never reads a partial block.
    for (int j = 0; j < nsat && rtcm->obs.count < RTCM_MAXOBS && i + k.satbits <= nbits; j++) {
        int prn = (int)rdbitsu(buf, i, 6);
        i += 6;
        int code1 = (int)rdbitsu(buf, i, 1);
        i += 1;
        int fcn = 0;
        if (k.glonass) {
            // The 5-bit field holds the channel plus 7, so fcn spans -7 to 24.
            fcn = (int)rdbitsu(buf, i, 5) - 7; /* DF040: channel + 7 */
            i += 5;
        }
        double pr1 = rdbitsu(buf, i, k.glonass ? 25 : 24) * kPrUnit;
        i += k.glonass ? 25 : 24;
        int ppr1 = rdbitss(buf, i, 20);
        i += 20;
        int lock1 = (int)rdbitsu(buf, i, 7);
        i += 7;
        // The ambiguity counts whole range units that the 24- or 25-bit modulo range leaves out.
        // Its unit is RTCM3_LIGHTMS for GPS and kGloAmbUnit for GLONASS.
        int amb = (int)rdbitsu(buf, i, k.glonass ? 7 : 8);
        i += k.glonass ? 7 : 8;
        int cnr1 = (int)rdbitsu(buf, i, 8);
        i += 8;
        // The L2 values start at their "absent" sentinels and are overwritten only when the
        // message carries an L2 block.
        int code2 = 0, pr21 = kNoL2Diff, ppr2 = kNoPhase, lock2 = 0, cnr2 = 0;
        if (k.l2) {
            code2 = (int)rdbitsu(buf, i, 2);
            i += 2;
            pr21 = rdbitss(buf, i, 14);
            i += 14;
            ppr2 = rdbitss(buf, i, 20);
            i += 20;
            lock2 = (int)rdbitsu(buf, i, 7);
            i += 7;
            cnr2 = (int)rdbitsu(buf, i, 8);
            i += 8;
        }

        int sys = k.glonass ? SYS_GLO : SYS_GPS;
        // SBAS satellites share the GPS message with PRN 40 and above, and are renumbered by +80,
        // so PRN 40 becomes 120.
        if (!k.glonass && prn >= 40) {
            sys = SYS_SBS;
            prn += 80;
        }
        int sat = satindex(sys, prn);
        if (!sat) {
            if (k.l2) {
                dbgprint(2, "rtcm3 %d satellite number error: sys=%d prn=%d", k.type, sys, prn);
            } else {
                dbgprint(2, "rtcm3 %d satellite number error: prn=%d", k.type, prn);
            }
            continue;
        }
        // Called before each slot lookup so that a new epoch or a completed one empties the table
        // before the first record is added.
        rtcm3_newepoch(rtcm);
        int idx = obsslot(&rtcm->obs, rtcm->time, sat);
        if (idx < 0) continue;
        satobs_t *o = rtcm->obs.records + idx;

        // GLONASS wavelengths depend on the channel. fcn = 1 gives G1 = 1.6025625 GHz.
        double lam1 = k.glonass ? VZ_CLIGHT / (kFreqG1 + kDFreqG1 * fcn) : VZ_CLIGHT / kFreqL1;
        double lam2 = k.glonass ? VZ_CLIGHT / (kFreqG2 + kDFreqG2 * fcn) : VZ_CLIGHT / kFreqL2;
        double pr = pr1 + amb * (k.glonass ? kGloAmbUnit : RTCM3_LIGHTMS);
        storel1(rtcm, o, sat, code1, pr, ppr1, lock1, cnr1, lam1);
        if (k.glonass) o->freq_channel = (int8)fcn;
        if (!k.l2) continue;

        // The L2 range and phase are both referenced to the full L1 range, and the 14-bit field is
        // an L2 minus L1 difference.
        if (pr21 != kNoL2Diff) o->range[1] = pr + pr21 * kPrUnit;
        if (ppr2 != kNoPhase) {
            o->phase[1] = pr / lam2 + wrapphase(rtcm, sat, 1, ppr2 * kPhaseUnit / lam2);
        }
        o->lli[1] = (uint8)lockloss(rtcm, sat, 1, lock2);
        o->snr[1] = (uint8)cnrbyte(cnr2 * kCnrUnit);
        // The GPS 2-bit L2 code indicator maps index 2 and index 3 alike to "2W".
        static const char *const gpsl2[4] = { "2C", "2P", "2W", "2W" };
        o->code[1] = (uint8)codeof(k.glonass ? (code2 ? "2P" : "2C") : gpsl2[code2]);
    }
    // Only the L1+L2 types mark the epoch complete when the sync flag is clear, so the next
    // message starts a fresh table. 1002 and 1010 leave the flag alone. The return is 4 with sync
    // set and 1 otherwise.
    if (k.l2) rtcm->epochcomplete = !sync;
    return sync ? 4 : 1;
}

/* 1001, 1003, 1009, 1011: the header only. */
int decode_headonly(rtcmdecoder_t *rtcm, int glonass)
{
    // No observations are stored, but the sync flag still decides whether the next message clears
    // the table.
    int sync = 0;
    int nsat = glonass ? decode_head1009(rtcm, &sync) : decode_head1001(rtcm, &sync);
    if (nsat < 0) return -1;
    rtcm->epochcomplete = !sync;
    return sync ? 4 : 1;
}

/* Reads station id, time field and the flags of a legacy header; -1 when
 * the frame is shorter than minbits. */
int readhead(rtcmdecoder_t *rtcm, int minbits, int timebits, int *staid, double *tsec, int *sync)
{
    // Fields follow RTCM3_FIRSTFIELD in order: 12-bit station id, a millisecond time of timebits
    // width converted to seconds, 1-bit sync, and a 5-bit satellite count (0 to 31) as the return
    // value.
    if (rtcm->len * 8 < minbits) return rtcm3_lengtherror(rtcm, rtcm3_msgtype(rtcm));
    const uint8 *buf = rtcm->msgbuf;
    int i = RTCM3_FIRSTFIELD;
    *staid = (int)rdbitsu(buf, i, 12);
    i += 12;
    *tsec = rdbitsu(buf, i, timebits) * 0.001;
    i += timebits;
    *sync = (int)rdbitsu(buf, i, 1);
    i += 1;
    return (int)rdbitsu(buf, i, 5);
}

} /* namespace */

void rtcm3_newepoch(rtcmdecoder_t *rtcm)
{
    // The table is cleared when the last message closed the epoch, or when the first record's time
    // is more than DTTOL_OBS from the current time. Only the count is reset, and obsslot zeroes
    // each record as it is reused.
    if (rtcm->epochcomplete || (rtcm->obs.count > 0 && fabs(etimediff(rtcm->obs.records[0].time,
                                                                      rtcm->time)) > DTTOL_OBS)) {
        rtcm->epochcomplete = 0;
        rtcm->obs.count = 0;
    }
}

int obsslot(obs_t *obs, epochtime_t time, int sat)
{
    // A satellite already present reuses its record and keeps its original time, so several
    // messages for one epoch fill different slots of the same record.
    for (int i = 0; i < obs->count; i++) {
        if (obs->records[i].sat == sat) return i;
    }
    if (obs->count >= RTCM_MAXOBS) return -1;
    satobs_t *o = obs->records + obs->count;
    memset(o, 0, sizeof(*o));
    o->time = time;
    o->sat = (uint8)sat;
    return obs->count++;
}

double wrapphase(rtcmdecoder_t *rtcm, int sat, int slot, double cycles)
{
    // State is indexed by sat - 1 and slot. A stored 0.0 counts as no history, so the first phase
    // passes unchanged. With last 10 and cycles -1480, the value is below -740 and becomes 20.
    double *last = &rtcm->lastphase[sat - 1][slot];
    if (*last != 0.0) {
        if (cycles < *last - kPhaseWrap / 2.0) {
            cycles += kPhaseWrap;
        } else if (cycles > *last + kPhaseWrap / 2.0) {
            cycles -= kPhaseWrap;
        }
    }
    *last = cycles;
    return cycles;
}

int lockloss(rtcmdecoder_t *rtcm, int sat, int slot, int lock)
{
    uint16 *last = &rtcm->lastlock[sat - 1][slot];
    // A loss is flagged when the lock-time indicator drops, for example from 60 to 5, or when it
    // is zero twice in a row.
    int lost = ((lock == 0 && *last == 0) || lock < *last) ? 1 : 0;
    *last = (uint16)lock;
    return lost;
}

int cnrbyte(double dbhz)
{
    // NaN and non-positive values give 0. Otherwise the result is quarter dB-Hz rounded and capped
    // at 255: 45.25 dB-Hz gives 181.5, which becomes 181.
    if (!(dbhz > 0.0)) return 0;
    double v = dbhz * 4.0 + 0.5;
    return v >= 255.0 ? 255 : (int)v;
}

int decode_head1001(rtcmdecoder_t *rtcm, int *sync)
{
    int staid = 0;
    double tow = 0.0;
    int nsat = readhead(rtcm, kHead1001Bits, 30, &staid, &tow, sync);
    if (nsat < 0) return -1;
    if (!checkstaid(rtcm, staid)) return -1;
    alignweektime(rtcm, tow);
    dbgprint(4, "decode_head1001: time=%s nsat=%d sync=%d", etimetext(rtcm->time, 2), nsat, *sync);
    if (rtcm->msgtextflag) {
        rtcm3_msgtext(rtcm, " staid=%4d %s nsat=%2d sync=%d", staid, etimetext(rtcm->time, 2), nsat,
                      *sync);
    }
    return nsat;
}

int decode_head1009(rtcmdecoder_t *rtcm, int *sync)
{
    int staid = 0;
    double tod = 0.0;
    // GLONASS headers carry a 27-bit time of day instead of a 30-bit time of week, and aligngloday
    // resolves it against the current time.
    int nsat = readhead(rtcm, kHead1009Bits, 27, &staid, &tod, sync);
    if (nsat < 0) return -1;
    if (!checkstaid(rtcm, staid)) return -1;
    aligngloday(rtcm, tod);
    dbgprint(4, "decode_head1009: time=%s nsat=%d sync=%d", etimetext(rtcm->time, 2), nsat, *sync);
    if (rtcm->msgtextflag) {
        rtcm3_msgtext(rtcm, " staid=%4d %s nsat=%2d sync=%d", staid, etimetext(rtcm->time, 2), nsat,
                      *sync);
    }
    return nsat;
}

int decode_head1104(rtcmdecoder_t *rtcm, int *sync)
{
    int staid = 0;
    double tow = 0.0;
    // The layout is the same as 1001. The BeiDou time of week is shifted by VZ_BDSOFFSET and
    // folded back into one week before alignment.
    int nsat = readhead(rtcm, kHead1001Bits, 30, &staid, &tow, sync);
    if (nsat < 0) return -1;
    if (!checkstaid(rtcm, staid)) return -1;
    /* BeiDou time of week to GPS time of week */
    alignweektime(rtcm, fmod(tow + VZ_BDSOFFSET, (double)VZ_WEEKSEC));
    dbgprint(4, "decode_head1104: time=%s nsat=%d sync=%d", etimetext(rtcm->time, 2), nsat, *sync);
    if (rtcm->msgtextflag) {
        rtcm3_msgtext(rtcm, " %s nsat=%2d sync=%d", etimetext(rtcm->time, 2), nsat, *sync);
    }
    return nsat;
}

int decode_type1001(rtcmdecoder_t *rtcm)
{
    return decode_headonly(rtcm, 0);
}

int decode_type1002(rtcmdecoder_t *rtcm)
{
    return decode_legacysats(rtcm, { 1002, 0, 0, kSat1002Bits });
}

int decode_type1003(rtcmdecoder_t *rtcm)
{
    return decode_headonly(rtcm, 0);
}

int decode_type1004(rtcmdecoder_t *rtcm)
{
    return decode_legacysats(rtcm, { 1004, 0, 1, kSat1004Bits });
}

int decode_type1009(rtcmdecoder_t *rtcm)
{
    return decode_headonly(rtcm, 1);
}

int decode_type1010(rtcmdecoder_t *rtcm)
{
    return decode_legacysats(rtcm, { 1010, 1, 0, kSat1010Bits });
}

int decode_type1011(rtcmdecoder_t *rtcm)
{
    return decode_headonly(rtcm, 1);
}

int decode_type1012(rtcmdecoder_t *rtcm)
{
    return decode_legacysats(rtcm, { 1012, 1, 1, kSat1012Bits });
}

int decode_type1104(rtcmdecoder_t *rtcm)
{
    const uint8 *buf = rtcm->msgbuf;
    // Frames shorter than the maker's header cannot be its layout and go to the SBAS MSM4 decoder.
    if (rtcm->len * 8 < kHead1104Bits) return decode_msm4(rtcm, SYS_SBS);

    /* The maker's layout fills its payload to within one byte: 67 header
     * bits and 6 + 69 per signal bits per satellite. */
    int paylen = (int)rdbitsu(buf, 14, 10);
    // The length check fails unless the payload bits minus the header and blocks leave 0 to 7
    // spare bits. With 10 satellites and mask 0b111, 8×275 − 10×(6+207) − 67 = 3, so the frame is
    // accepted.
    int nsat = (int)rdbitsu(buf, 79, 5);
    int mask = (int)rdbitsu(buf, 88, 3);
    int nsig = ((mask >> 2) & 1) + ((mask >> 1) & 1) + (mask & 1);
    int rest = 8 * paylen - (kSig1104Bits * nsig + kPrn1104Bits) * nsat - (kHead1104Bits - 24);
    if (nsig <= 0 || nsat <= 0 || rest < 0 || rest >= 8) return decode_msm4(rtcm, SYS_SBS);

    int sync = 0;
    if (decode_head1104(rtcm, &sync) < 0) return -1;

    /* signals present, in the order B1, B2, B3; slot = place in that list */
    static const double freqs[3] = { kFreqB1, kFreqB2, kFreqB3 };
    static const char *const icodes[3] = { "1I", "7I", "6I" };
    static const char *const qcodes[3] = { "1Q", "7Q", "6Q" };
    // sigs lists the bands present in order. Mask 0b101 gives {B1, B3}, so B3 data go to slot 1.
    int sigs[3], n = 0;
    for (int b = 0; b < 3; b++) {
        if ((mask >> (2 - b)) & 1) sigs[n++] = b;
    }

    int64 nbits = (int64)rtcm->len * 8;
    int i = kHead1104Bits;
    for (int j = 0; j < nsat && rtcm->obs.count < RTCM_MAXOBS &&
                    i + kPrn1104Bits + kSig1104Bits * nsig <= nbits;
         j++) {
        int prn = (int)rdbitsu(buf, i, 6);
        i += 6;
        int sat = satindex(SYS_BDS, prn);
        // For an unknown PRN the signal fields are still read and skipped, so the following
        // satellites stay aligned.
        int idx = -1;
        if (!sat) {
            dbgprint(2, "rtcm3 1104 satellite number error: prn=%d", prn);
        } else {
            rtcm3_newepoch(rtcm);
            idx = obsslot(&rtcm->obs, rtcm->time, sat);
        }
        for (int s = 0; s < nsig; s++) {
            int codeind = (int)rdbitsu(buf, i, 2);
            double pr = rdbitsu(buf, i + 2, 24) * kPrUnit;
            int ppr = rdbitss(buf, i + 26, 20);
            int lock = (int)rdbitsu(buf, i + 46, 7);
            int amb = (int)rdbitsu(buf, i + 53, 8);
            int cnr = (int)rdbitsu(buf, i + 61, 8);
            i += kSig1104Bits;
            if (idx < 0) continue;

            satobs_t *o = rtcm->obs.records + idx;
            double lam = VZ_CLIGHT / freqs[sigs[s]];
            // Each signal carries its own ambiguity, and, as in storel1, the range is stored only
            // when the phase is valid.
            pr += amb * RTCM3_LIGHTMS;
            if (ppr != kNoPhase) {
                o->range[s] = pr;
                o->phase[s] = pr / lam + wrapphase(rtcm, sat, s, ppr * kPhaseUnit / lam);
            }
            o->lli[s] = (uint8)lockloss(rtcm, sat, s, lock);
            o->snr[s] = (uint8)cnrbyte(cnr * kCnrUnit);
            o->code[s] = (uint8)codeof(codeind ? qcodes[sigs[s]] : icodes[sigs[s]]);
        }
    }
    // Unlike 1004 and 1012, this path never sets epochcomplete, so the table is cleared only by a
    // time change or by another message.
    return sync ? 4 : 1;
}
