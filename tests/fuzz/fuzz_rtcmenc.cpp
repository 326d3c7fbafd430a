/*
 * Fuzz target of the RTCM 3 and RTCM 2 encoders: a state record filled from
 * the input (observations, ephemerides, SSR corrections, station data and
 * texts, differential corrections; any double, NaN and infinities included)
 * goes through gen_rtcm3 and gen_rtcm2 for every message number they accept
 * and a few they refuse. Every frame made must be well formed (RTCM 3:
 * length field and CRC-24Q; RTCM 2: 0x40-0x7F bytes in whole words, CR LF)
 * and is read back by the library's decoders. When the first byte is odd
 * the state is instead what the RTCM 3 decoder makes of the rest of the
 * input (seeds: real captures in tests/fuzz/seeds/rtcmenc), so that the
 * encoders also see real observation sets, ephemerides and station data.
 */
#include "vazovo/vazovo.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

/* A double: mostly of a plausible size, sometimes any bit pattern. */
double anydouble(FuzzedDataProvider &in, double scale)
{
    // Four equally likely cases: case 0 reinterprets 64 raw bits, so NaN, infinities and
    // subnormals occur; case 1 gives exact zero; cases 2 and 3 both give a uniform value in
    // [-scale, scale], so half the draws are plausible. Once the input is used up,
    // ConsumeIntegralInRange returns its minimum, so case 0 runs on zero bits and yields 0.0.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: {
        uint64 bits = in.ConsumeIntegral<uint64>();
        double d;
        memcpy(&d, &bits, sizeof(d));
        return d;
    }
    case 1: return 0.0;
    default: return in.ConsumeFloatingPointInRange<double>(-scale, scale);
    }
}

// Weeks 1000 to 3000, and seconds from -10 to 604810, which reach just past both ends of the
// 604800-second week.
epochtime_t anytime(FuzzedDataProvider &in)
{
    return gpsweektoetime(in.ConsumeIntegralInRange<int>(1000, 3000),
                          in.ConsumeFloatingPointInRange<double>(-10.0, 604810.0));
}

void anytext(FuzzedDataProvider &in, char *out, size_t size)
{
    // Asks for up to size + 8 characters, so strings longer than the field occur; snprintf cuts
    // them to size - 1 characters plus the terminator.
    std::string s = in.ConsumeRandomLengthString(size + 8);
    snprintf(out, size, "%s", s.c_str());
}

// Fields are drawn in a fixed order, so every input maps to the same record on each run;
// reordering these draws changes what every saved input means.
void fill(FuzzedDataProvider &in, rtcmdecoder_t *r, dgpscorr_t *dgps)
{
    r->time = anytime(in);
    r->staid = in.ConsumeIntegral<int32>();
    r->stahealth = in.ConsumeIntegral<int32>();
    r->seqno = in.ConsumeIntegral<int32>();
    r->enc2sys = in.ConsumeIntegralInRange<int>(-1, 5);
    r->enc2freq = in.ConsumeIntegralInRange<int>(-1, 3);
    r->enc2parity = in.ConsumeIntegral<int32>();
    r->lastephsat = in.ConsumeIntegralInRange<int>(-2, MAXSAT + 2);
    r->nav.leaps = in.ConsumeIntegralInRange<int>(-100, 100);
    anytext(in, r->msgstring, sizeof(r->msgstring));

    // The count stays within 0..RTCM_MAXOBS, the same bound the read-back checks below apply to
    // the decoder.
    int nobs = in.ConsumeIntegralInRange<int>(0, RTCM_MAXOBS);
    r->obs.count = nobs;
    for (int i = 0; i < nobs; i++) {
        satobs_t *o = r->obs.records + i;
        memset(o, 0, sizeof(*o));
        o->time = r->time;
        // Any byte, including 0 and values above MAXSAT, so the encoders also meet invalid
        // satellite numbers.
        o->sat = in.ConsumeIntegral<uint8>();
        o->freq_channel = in.ConsumeIntegral<int8>();
        for (int k = 0; k < NAV_NFREQ; k++) {
            o->snr[k] = in.ConsumeIntegral<uint8>();
            o->lli[k] = in.ConsumeIntegral<uint8>();
            o->code[k] = in.ConsumeIntegralInRange<uint8>(0, 60);
            o->phase[k] = anydouble(in, 2e8);
            o->range[k] = anydouble(in, 4e7);
            o->doppler[k] = (float)anydouble(in, 1e4);
        }
    }
    int neph = in.ConsumeIntegralInRange<int>(0, 4);
    for (int j = 0; j < neph; j++) {
        // The drawn number indexes nav.eph at sat - 1, while the record's own sat field matches it
        // only when the coin says so.
        int sat = in.ConsumeIntegralInRange<int>(1, MAXSAT);
        keplereph_t *e = r->nav.eph + sat - 1;
        e->sat = (int16)(in.ConsumeBool() ? sat : in.ConsumeIntegral<int16>());
        e->iode = in.ConsumeIntegral<int32>();
        e->iodc = in.ConsumeIntegral<int32>();
        e->sva = in.ConsumeIntegral<int32>();
        e->svh = in.ConsumeIntegral<int16>();
        e->week = in.ConsumeIntegralInRange<int>(-10, 5000);
        e->code = in.ConsumeIntegral<int32>();
        e->flag = in.ConsumeIntegral<int32>();
        e->toe = anytime(in);
        e->toc = anytime(in);
        e->ttr = anytime(in);
        double *vals[] = { &e->A,    &e->e,    &e->i0,     &e->OMG0,  &e->omg, &e->M0,
                           &e->deln, &e->OMGd, &e->idot,   &e->crc,   &e->crs, &e->cuc,
                           &e->cus,  &e->cic,  &e->cis,    &e->toes,  &e->fit, &e->f0,
                           &e->f1,   &e->f2,   &e->tgd[0], &e->tgd[1] };
        for (double *v : vals) *v = anydouble(in, 3e7);
        // Otherwise lastephsat keeps the value drawn above, which can lie outside 1..MAXSAT (-2 to
        // MAXSAT + 2).
        if (in.ConsumeBool()) r->lastephsat = sat;
    }
    int ngeph = in.ConsumeIntegralInRange<int>(0, 3);
    for (int j = 0; j < ngeph; j++) {
        // Needs nav.ng of at least 1 after init_rtcm: FuzzedDataProvider aborts when the range
        // minimum exceeds the maximum.
        int slot = in.ConsumeIntegralInRange<int>(1, r->nav.ng);
        gloeph_t *g = r->nav.geph + slot - 1;
        int sat = satindex(SYS_GLO, slot);
        g->sat = (int16)(in.ConsumeBool() ? sat : in.ConsumeIntegral<int16>());
        g->iode = in.ConsumeIntegral<int32>();
        g->frq = in.ConsumeIntegralInRange<int>(-20, 20);
        g->svh = in.ConsumeIntegral<int32>();
        g->age = in.ConsumeIntegral<int32>();
        g->toe = anytime(in);
        g->tof = anytime(in);
        for (int k = 0; k < 3; k++) {
            g->pos[k] = anydouble(in, 3e7);
            g->vel[k] = anydouble(in, 1e4);
            g->acc[k] = anydouble(in, 1e-3);
        }
        g->taun = anydouble(in, 1e-3);
        g->gamn = anydouble(in, 1e-9);
        if (in.ConsumeBool()) r->lastephsat = sat;
    }
    int nssr = in.ConsumeIntegralInRange<int>(0, 40);
    for (int j = 0; j < nssr; j++) {
        // The index covers 0..MAXSAT-1; drawing the same index twice overwrites the earlier
        // corrections.
        ssrcorr_t *c = r->ssr + in.ConsumeIntegralInRange<int>(0, MAXSAT - 1);
        c->updated = in.ConsumeIntegral<uint8>();
        for (int k = 0; k < 6; k++) {
            c->udi[k] = anydouble(in, 20000.0);
            c->iod[k] = in.ConsumeIntegral<int32>();
        }
        c->iode = in.ConsumeIntegral<int32>();
        c->iodecrc = in.ConsumeIntegral<int32>();
        c->uraindex = in.ConsumeIntegral<int32>();
        c->datum = in.ConsumeIntegral<int32>();
        for (int k = 0; k < 3; k++) {
            c->orbitcorr[k] = anydouble(in, 300.0);
            c->orbitrate[k] = anydouble(in, 3.0);
            c->clockcorr[k] = anydouble(in, 300.0);
        }
        c->hrclock = anydouble(in, 300.0);
        c->yawangle = anydouble(in, 720.0);
        c->yawrate = anydouble(in, 10.0);
        int nbias = in.ConsumeIntegralInRange<int>(0, 8);
        for (int k = 0; k < nbias; k++) {
            // Only the drawn code slots get biases; the other slots keep what init_rtcm left
            // there.
            int code = in.ConsumeIntegralInRange<int>(0, NAV_NCODES - 1);
            c->codebias[code] = (float)anydouble(in, 100.0);
            c->phasebias[code] = anydouble(in, 100.0);
            c->phasebiasstd[code] = (float)anydouble(in, 20.0);
        }
    }
    station_t *sta = &r->station;
    anytext(in, sta->antdes, sizeof(sta->antdes));
    anytext(in, sta->antsno, sizeof(sta->antsno));
    anytext(in, sta->rectype, sizeof(sta->rectype));
    anytext(in, sta->recver, sizeof(sta->recver));
    anytext(in, sta->recsno, sizeof(sta->recsno));
    sta->antsetup = in.ConsumeIntegral<int32>();
    sta->deltype = in.ConsumeIntegralInRange<int>(0, 2);
    sta->glocpalign = in.ConsumeIntegral<int32>();
    for (int k = 0; k < 3; k++) {
        sta->pos[k] = anydouble(in, 7e6);
        sta->del[k] = anydouble(in, 0.01);
    }
    sta->hgt = anydouble(in, 10.0);
    for (int k = 0; k < 4; k++) sta->glocpbias[k] = anydouble(in, 700.0);

    // When the input runs out, the loop stops early, and the remaining entries of the static dgps
    // array keep the values from earlier inputs.
    if (in.ConsumeBool()) {
        r->dgpsout = dgps;
        for (int s = 0; s < MAXSAT; s++) {
            dgps[s].t0 = in.ConsumeBool() ? r->time : anytime(in);
            dgps[s].prc = anydouble(in, 20000.0);
            dgps[s].rrc = anydouble(in, 5.0);
            dgps[s].iod = in.ConsumeIntegral<int32>();
            dgps[s].udre = anydouble(in, 4.0);
            if (in.remaining_bytes() == 0) break;
        }
    }
}

/* Every RTCM 3 number the encoder accepts, and some it refuses. */
std::vector<int> rtcm3numbers()
{
    std::vector<int> n = { 63,   999,  1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                           1010, 1011, 1012, 1019, 1020, 1033, 1042, 1044, 1045, 1046, 1047,
                           1048, 1104, 1230, 2065, 2066, 2067, 2068, 2069, 2070, 2104 };
    for (int t = 1057; t <= 1068; t++) n.push_back(t);
    for (int t = 1240; t <= 1263; t++) n.push_back(t);
    // Keeps only numbers ending in 1 to 7: for example 1071-1077, 1081-1087, up to 1131-1137.
    for (int t = 1071; t <= 1137; t++) {
        if (t % 10 >= 1 && t % 10 <= 7) n.push_back(t);
    }
    return n;
}

} /* namespace */

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built once on the first call and shared by every later input.
    static const std::vector<int> numbers = rtcm3numbers();
    static rtcmdecoder_t *enc, *dec;
    static dgpscorr_t dgps[MAXSAT], dgpsback[MAXSAT];
    // Both records are allocated once and kept; init_rtcm below sets them up again for each input.
    if (!enc) enc = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    if (!dec) dec = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    if (!enc || !dec) return 0;
    if (!init_rtcm(enc)) return 0;
    // If only the decoder fails to initialise, the encoder set up just before is released before
    // returning.
    if (!init_rtcm(dec)) {
        free_rtcm(enc);
        return 0;
    }
    // The decoder writes its corrections into dgpsback, not dgps, so reading frames back never
    // changes the encoder's input.
    dec->dgpsout = dgpsback;
    // The reference time is set before decoding; afterwards it is moved to the first decoded
    // observation's time, if any.
    if (size > 0 && (data[0] & 1)) {
        enc->time = gpsweektoetime(2100, 345600.0);
        for (size_t i = 1; i < size; i++) input_rtcm3(enc, data[i]);
        if (enc->obs.count > 0) enc->time = enc->obs.records[0].time;
    } else {
        // An empty input gives an empty provider, so fill draws minimum values and zeros
        // throughout.
        FuzzedDataProvider in(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
        fill(in, enc, dgps);
    }
    dec->time = enc->time;

    for (int type : numbers) {
        // Numbers the encoder refuses are skipped; only frames it actually made are checked.
        if (!gen_rtcm3(enc, type, type & 1)) continue;
        int n = enc->bufcount;
        const uint8 *f = enc->msgbuf;
        // A frame is the 0xD3 preamble, two more header bytes, up to 1023 payload bytes and a
        // 3-byte CRC: 6 to 1029 bytes in all.
        if (n < 6 || n > 1029 || f[0] != 0xD3) abort();
        // The 10-bit length field, at bits 14 to 23, counts only the payload; a 25-byte frame must
        // carry 19.
        if ((int)rdbitsu(f, 14, 10) != n - 6) abort();
        // The CRC-24Q of everything before the last three bytes must equal those final 24 bits.
        if (rtk_crc24q(f, n - 3) != rdbitsu(f, (n - 3) * 8, 24)) abort();
        // The 12-bit message number follows the header; a request for 2104 is expected to come out
        // numbered 1104.
        if ((int)rdbitsu(f, 24, 12) != (type == 2104 ? 1104 : type)) abort();
        // Feeding the frame back checks that the decoder's observation count stays in range after
        // a well-formed frame.
        for (int i = 0; i < n; i++) input_rtcm3(dec, f[i]);
        if (dec->obs.count < 0 || dec->obs.count > RTCM_MAXOBS) abort();
    }
    static const int rtcm2types[] = { 1, 3, 9, 14, 16, 17, 18, 19, 22, 23, 31, 59, 2, 0, 63 };
    for (int type : rtcm2types) {
        if (!gen_rtcm2(enc, type, type & 1)) continue;
        int n = enc->bufcount;
        const uint8 *m = enc->msgbuf;
        // Each 30-bit word takes five 6-bit bytes, and the frame ends in CR LF. Two words give 2 x
        // 5 + 2 = 12 bytes, and 33 words give 167 bytes, the limits checked here.
        if (n < 12 || n > 167 || (n - 2) % 5 || m[n - 2] != '\r' || m[n - 1] != '\n') abort();
        for (int i = 0; i < n - 2; i++) {
            // Every data byte must carry 01 in its top two bits, which puts it in 0x40-0x7F.
            if ((m[i] & 0xC0) != 0x40) abort();
        }
        for (int i = 0; i < n; i++) input_rtcm2(dec, m[i]);
        if (dec->obs.count < 0 || dec->obs.count > RTCM_MAXOBS) abort();
    }
    // enc and dec themselves stay allocated for the next input.
    free_rtcm(enc);
    free_rtcm(dec);
    return 0;
}
