/*
 * RTCM 3 MSM encoder: real MSM epochs of two caster streams decoded,
 * encoded again at every level the decoder reads and read back; epochs
 * split over several messages; the lock-time indicators; fields at their
 * edges.
 */
#include "tests/vazovo/rtcm_reference.h"
#include "tests/vazovo/svrtest.h"
#include "vazovo/rtcm3enc_internal.h"
#include "vazovo/rtksvr_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using rtcmref::Decoder;

namespace
{

typedef std::vector<uint8> Bytes;

const double kLamL1 = 299792458.0 / 1575.42e6;

/* Feeds a whole buffer; the last non-zero result. */
int feed(rtcmdecoder_t *r, const uint8 *b, int n)
{
    int ret = 0;
    for (int i = 0; i < n; i++) {
        int v = input_rtcm3(r, b[i]);
        if (v) ret = v;
    }
    return ret;
}

int feedmade(rtcmdecoder_t *back, const rtcmdecoder_t *enc)
{
    return feed(back, enc->msgbuf, enc->bufcount);
}

double cycles(double d)
{
    return d - std::round(d);
}

int code(const char *text)
{
    int f = 0;
    return obscodeparse(text, &f);
}

/* A record of a satellite with the given codes in the slots of their
 * frequencies. */
satobs_t record(epochtime_t t, int sat, const std::vector<const char *> &codes)
{
    satobs_t o;
    memset(&o, 0, sizeof(o));
    o.time = t;
    o.sat = (uint8)sat;
    for (const char *c : codes) {
        int k = codefreqslot(o.sat, code(c)) - 1;
        EXPECT_GE(k, 0) << c;
        if (k < 0) continue;
        o.code[k] = (uint8)code(c);
        o.range[k] = 20000000.0 + 1000.0 * sat + k;
        o.phase[k] = o.range[k] / satwavelen(o.sat, k, o.code[k], NULL);
        o.doppler[k] = -1000.0f;
        o.snr[k] = 180;
    }
    return o;
}

satobs_t gpsrecord(epochtime_t t, int prn, const std::vector<const char *> &codes)
{
    return record(t, satindex(SYS_GPS, prn), codes);
}

uint32 popcount(const uint8 *buf, int pos, int n)
{
    uint32 c = 0;
    for (int i = 0; i < n; i++) c += rdbitsu(buf, pos + i, 1);
    return c;
}

/* Satellite and signal counts and the multiple-message bit of the MSM in
 * the encoder's buffer. */
struct MsmHead {
    uint32 type, mmb, nsat, nsig;
};

MsmHead head(const rtcmdecoder_t *r)
{
    return { rdbitsu(r->msgbuf, 24, 12), rdbitsu(r->msgbuf, 78, 1), popcount(r->msgbuf, 97, 64),
             popcount(r->msgbuf, 161, 32) };
}

} // namespace

/* Each MSM4-MSM7 message of two real streams, and the same epoch at every
 * level from 4 up to the message's own, re-encoded from what the decoder
 * read: the decoder reads the same satellites, codes, ranges, phases
 * (modulo whole cycles: the encoder takes its own ambiguity), Doppler and
 * C/N0 within each field's resolution. */
TEST(Rtcm3EncMsm, RealStreamsRoundTrip)
{
    int messages = 0;
    for (const char *file : { "pygpsdata-NTRIP-USCL00CHL0.log", "pygpsdata-RTCM3.log" }) {
        Bytes stream = rtcmref::readbytes(std::string(MARLITE_TEST_DATA) + "/" + file);
        rtcmref::ReplayClock clock(rtcmref::recordingtime(file));
        Decoder scan;
        for (uint8 c : stream) {
            int ret = input_rtcm3(scan.get(), c);
            if (ret != 1 && ret != 4) continue;
            Bytes orig(scan->lastframe, scan->lastframe + scan->lastframelen);
            int type = (int)rdbitsu(orig.data(), 24, 12);
            if (type < 1071 || type > 1137 || type % 10 < 4 || type % 10 > 7) continue;
            Decoder d;
            ASSERT_GT(feed(d.get(), orig.data(), (int)orig.size()), 0);
            if (d->obs.count == 0) continue;
            messages++;
            for (int level = 4; level <= type % 10; level++) {
                int t = type - type % 10 + level;
                SCOPED_TRACE(std::string(file) + " " + std::to_string(type) + " as " +
                             std::to_string(t));
                Decoder e, back;
                e->time = d->time;
                e->staid = d->staid;
                e->obs.count = d->obs.count;
                memcpy(e->obs.records, d->obs.records, sizeof(satobs_t) * (size_t)d->obs.count);
                for (int i = 0; i < d->obs.count; i++) {
                    const satobs_t &o = d->obs.records[i];
                    int prn = 0;
                    if (satindexsys(o.sat, &prn) != SYS_GLO) continue;
                    /* the channel of the extended info, as an ephemeris
                     * would give it to both ends */
                    for (rtcmdecoder_t *r : { e.get(), back.get() }) {
                        r->nav.geph[prn - 1].sat = o.sat;
                        r->nav.geph[prn - 1].frq = o.freq_channel;
                    }
                }
                int sync = (int)rdbitsu(orig.data(), 78, 1);
                ASSERT_EQ(gen_rtcm3(e.get(), t, sync), 1);
                /* one cell per signal the decoder kept */
                int cells = 0;
                for (int i = 0; i < d->obs.count; i++) {
                    for (int k = 0; k < 3; k++) cells += d->obs.records[i].code[k] != 0;
                }
                MsmHead h = head(e.get());
                EXPECT_EQ(popcount(e->msgbuf, 193, (int)(h.nsat * h.nsig)), (uint32)cells);
                EXPECT_EQ(rdbitsu(e->msgbuf, 78, 1), (uint32)sync);
                ASSERT_GT(feedmade(back.get(), e.get()), 0);
                ASSERT_EQ(back->obs.count, d->obs.count);
                int ext = level >= 6, rate = level == 5 || level == 7;
                double rtol = (ext ? pow(2.0, -30) : pow(2.0, -25)) * RTCM3_LIGHTMS + 1e-6;
                double ptol = (ext ? pow(2.0, -32) : pow(2.0, -30)) * RTCM3_LIGHTMS + 1e-6;
                for (int i = 0; i < d->obs.count; i++) {
                    const satobs_t &a = d->obs.records[i], &b = back->obs.records[i];
                    ASSERT_EQ(b.sat, a.sat);
                    for (int k = 0; k < 3; k++) {
                        EXPECT_EQ(b.code[k], a.code[k]) << (int)a.sat << ":" << k;
                        EXPECT_NEAR(b.range[k], a.range[k], rtol) << (int)a.sat << ":" << k;
                        EXPECT_EQ(b.phase[k] == 0.0, a.phase[k] == 0.0);
                        double lam = satwavelen(a.sat, codefreqslot(a.sat, a.code[k]) - 1,
                                                a.code[k], &e->nav);
                        if (a.phase[k] != 0.0 && lam > 0.0) {
                            EXPECT_NEAR(cycles(b.phase[k] - a.phase[k]), 0.0, ptol / lam)
                                << (int)a.sat << ":" << k;
                        }
                        if (rate && lam > 0.0 && a.doppler[k] != 0.0f) {
                            EXPECT_NEAR(b.doppler[k], a.doppler[k], 0.00005 / lam + 2e-3)
                                << (int)a.sat << ":" << k;
                        }
                        EXPECT_NEAR(b.snr[k], a.snr[k], ext ? 0 : 2) << (int)a.sat << ":" << k;
                    }
                }
            }
        }
    }
    EXPECT_EQ(messages, 15);
}

/* An epoch of more than 64 cells goes out in as many messages as it needs,
 * from the first epoch after set-up: floor(64 / nsig) satellites each, the
 * multiple-message bit on all but the last (which carries the caller's
 * flag), the split flag 0 while parts remain; the parts decode to the
 * whole epoch. The receiver number of the records plays no part. */
TEST(Rtcm3EncMsm, SplitOverSeveralMessages)
{
    struct Part {
        uint32 nsat, nsig;
    };
    struct Case {
        int sys, nsat, sync;
        std::vector<Part> parts;
    } cases[] = {
        { SYS_GPS, 16, 0, { { 16, 4 } } },
        { SYS_GPS, 16, 1, { { 16, 4 } } },
        { SYS_GPS, 17, 0, { { 16, 4 }, { 1, 3 } } },
        { SYS_GPS, 32, 1, { { 16, 4 }, { 16, 4 } } },
        /* BeiDou-3 satellites have B2a in the place of B2I: the parts after
         * the first hold three signals */
        { SYS_BDS, 40, 0, { { 16, 4 }, { 21, 3 }, { 3, 3 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sys) + " " + std::to_string(c.nsat));
        Decoder e, back;
        e->time = gpsweektoetime(2300, 3600.0);
        for (int i = 0; i < c.nsat; i++) {
            satobs_t &o = e->obs.records[i];
            if (c.sys == SYS_GPS) {
                /* L2 alternates between two signals: four in the mask */
                o = gpsrecord(e->time, i + 1, { "1C", i % 2 ? "2W" : "2L", "5X" });
            } else {
                o = record(e->time, satindex(SYS_BDS, i + 1), { "2I", i < 16 ? "7I" : "5D", "6I" });
            }
            o.rcv = 1;
        }
        e->obs.count = c.nsat;
        int type = c.sys == SYS_GPS ? 1077 : 1127;
        for (size_t p = 0; p < c.parts.size(); p++) {
            SCOPED_TRACE(p);
            ASSERT_EQ(gen_rtcm3(e.get(), type, c.sync), 1);
            MsmHead h = head(e.get());
            EXPECT_EQ(h.nsat, c.parts[p].nsat);
            EXPECT_EQ(h.nsig, c.parts[p].nsig);
            bool last = p + 1 == c.parts.size();
            EXPECT_EQ(h.mmb, last ? (uint32)c.sync : 1u);
            EXPECT_EQ(e->epochcomplete, last ? 1 : 0);
            /* three cells per satellite */
            EXPECT_EQ(popcount(e->msgbuf, 193, (int)(h.nsat * h.nsig)), 3 * h.nsat);
            EXPECT_EQ(feedmade(back.get(), e.get()), last && !c.sync ? 1 : 4);
        }
        ASSERT_EQ(back->obs.count, c.nsat);
        for (int i = 0; i < c.nsat; i++) {
            const satobs_t &o = back->obs.records[i];
            EXPECT_EQ(o.sat, e->obs.records[i].sat);
            EXPECT_NEAR(o.range[0], e->obs.records[i].range[0], 0.001);
        }
        /* the same epoch again starts from its first satellite */
        ASSERT_EQ(gen_rtcm3(e.get(), type, c.sync), 1);
        EXPECT_EQ(head(e.get()).nsat, c.parts[0].nsat);
    }

    /* an epoch left half sent: the next epoch starts whole */
    Decoder e;
    e->time = gpsweektoetime(2300, 3600.0);
    for (int i = 0; i < 32; i++)
        e->obs.records[i] = gpsrecord(e->time, i + 1, { "1C", "2W", "5X" });
    e->obs.count = 32;
    ASSERT_EQ(gen_rtcm3(e.get(), 1074, 0), 1);
    EXPECT_EQ(head(e.get()).nsat, 21u);
    EXPECT_EQ(head(e.get()).mmb, 1u);
    e->time = etimeadd(e->time, 1.0);
    for (int i = 0; i < 32; i++) e->obs.records[i].time = e->time;
    ASSERT_EQ(gen_rtcm3(e.get(), 1074, 0), 1);
    EXPECT_EQ(head(e.get()).nsat, 21u);
    /* a GLONASS message between the parts of a GPS epoch leaves them alone */
    ASSERT_EQ(gen_rtcm3(e.get(), 1084, 0), 1);
    EXPECT_EQ(head(e.get()).nsat, 0u);
    ASSERT_EQ(gen_rtcm3(e.get(), 1074, 0), 1);
    EXPECT_EQ(head(e.get()).nsat, 11u);
    EXPECT_EQ(head(e.get()).mmb, 0u);
}

/* DF402 and DF407 at the boundaries of their tables. */
TEST(Rtcm3EncMsm, LockTimeIndicators)
{
    struct Row {
        int seconds, ind4, ind10;
    } rows[] = {
        { -1, 0, 0 },       { 0, 0, 0 },        { 1, 5, 190 },        { 2, 6, 222 },
        { 3, 7, 238 },      { 4, 7, 254 },      { 262, 13, 447 },     { 263, 14, 448 },
        { 524, 14, 479 },   { 525, 15, 480 },   { 33554, 15, 671 },   { 33555, 15, 672 },
        { 67108, 15, 703 }, { 67109, 15, 704 }, { 1000000, 15, 704 },
    };
    for (const Row &r : rows) {
        EXPECT_EQ(msmlockind4(r.seconds), r.ind4) << r.seconds;
        EXPECT_EQ(msmlockind10(r.seconds), r.ind10) << r.seconds;
    }
}

/* One satellite, one signal (bit positions of RTCM 10403.3 for MSM7 and
 * MSM4): the values at the edges of their fields. */
TEST(Rtcm3EncMsm, FieldEdges)
{
    const int kMs = 193 + 1;        /* after the header and a one-cell mask */
    const int kInfo = kMs + 8;      /* DF397 */
    const int kMod = kInfo + 4;     /* extended info */
    const int kRate = kMod + 10;    /* DF398 */
    const int kRange = kRate + 14;  /* DF399 */
    const int kPhase = kRange + 20; /* DF405 */
    const int kLock = kPhase + 24;  /* DF406 */
    const int kHalf = kLock + 10;   /* DF407 */
    const int kCnr = kHalf + 1;     /* DF420 */
    const int kFine = kCnr + 10;    /* DF408, then DF404 */
    const double kMsUnit = RTCM3_LIGHTMS;

    Decoder e;
    epochtime_t t0 = gpsweektoetime(2300, 604799.9996); /* rounds to the week's end */
    e->time = t0;
    e->seqno = 5;
    satobs_t &o = e->obs.records[0];
    o = gpsrecord(t0, 7, { "1C" });
    o.doppler[0] = 1000.0f; /* approaching: the range shrinks */
    o.snr[0] = 255;         /* 63.75 dB-Hz */
    o.lli[0] = 2;           /* half-cycle ambiguity */
    e->obs.count = 1;
    ASSERT_EQ(gen_rtcm3(e.get(), 1077, 0), 1);
    const uint8 *m = e->msgbuf;
    EXPECT_EQ(rdbitsu(m, 48, 30), 0u); /* the week's end is 0 */
    EXPECT_EQ(rdbitsu(m, 79, 3), 5u);  /* issue of data station */
    EXPECT_EQ(rdbitsu(m, 82, 7), 0u);  /* session time */
    EXPECT_EQ(rdbitsu(m, 97 + 6, 1), 1u);
    EXPECT_EQ(rdbitsu(m, 161 + 1, 1), 1u); /* 1C is signal 2 */
    double r = o.range[0];
    double units = std::floor(r / kMsUnit * 1024.0 + 0.5);
    EXPECT_EQ(rdbitsu(m, kMs, 8), (uint32)(units / 1024));
    EXPECT_EQ(rdbitsu(m, kInfo, 4), 0u);
    EXPECT_EQ(rdbitsu(m, kMod, 10), (uint32)fmod(units, 1024.0));
    EXPECT_EQ(rdbitss(m, kRate, 14), -190); /* -1000 Hz x 0.1903 m */
    double fine = r - units * kMsUnit / 1024.0;
    EXPECT_EQ(rdbitss(m, kRange, 20), (int)std::floor(fine / kMsUnit * pow(2.0, 29) + 0.5));
    EXPECT_EQ(rdbitss(m, kPhase, 24), (int)std::floor(fine / kMsUnit * pow(2.0, 31) + 0.5));
    EXPECT_EQ(rdbitsu(m, kLock, 10), 0u);
    EXPECT_EQ(rdbitsu(m, kHalf, 1), 1u);
    EXPECT_EQ(rdbitsu(m, kCnr, 10), 1020u);
    EXPECT_EQ(rdbitss(m, kFine, 15), (int)std::floor((-1000.0 * kLamL1 + 190.0) / 1e-4 + 0.5));
    EXPECT_EQ(e->len, 3 + (kFine + 15 - 24 + 7) / 8);
    EXPECT_EQ(e->msgcount3[77], 1u);
    /* MSM4: C/N0 clamped to 63 dB-Hz (after ms 8, mod 10, range 15,
     * phase 22, lock 4, half 1) */
    ASSERT_EQ(gen_rtcm3(e.get(), 1074, 0), 1);
    EXPECT_EQ(rdbitsu(m, kMs + 8 + 10 + 15 + 22 + 4 + 1, 6), 63u);

    /* no pseudorange: no whole milliseconds (255), modulo 0, no fine range;
     * the phase keeps a whole number of wavelengths out */
    epochtime_t t = gpsweektoetime(2300, 100000.0);
    e->time = o.time = t;
    double range = o.range[0];
    o.range[0] = 0.0;
    ASSERT_EQ(gen_rtcm3(e.get(), 1077, 0), 1);
    EXPECT_EQ(rdbitsu(m, kMs, 8), 255u);
    EXPECT_EQ(rdbitsu(m, kMod, 10), 0u);
    EXPECT_EQ(rdbitss(m, kRange, 20), -524288);
    EXPECT_LE(std::abs(rdbitss(m, kPhase, 24)), (int)(kLamL1 / 2 / kMsUnit * pow(2.0, 31)) + 1);
    EXPECT_EQ(rdbitsu(m, 82, 7), (uint32)lockind7((int)etimediff(t, t0)));
    /* beyond 255 ms */
    o.range[0] = 256.0 * kMsUnit;
    ASSERT_EQ(gen_rtcm3(e.get(), 1077, 0), 1);
    EXPECT_EQ(rdbitsu(m, kMs, 8), 255u);
    EXPECT_EQ(rdbitsu(m, kMod, 10), 0u);
    o.range[0] = range;

    /* lock: 10 s of lock; a phase jump of 1200 m restarts it and takes a
     * whole number of wavelengths out; a reported slip does the same; a
     * cell that lost its phase writes no phase (not the offset) */
    struct Step {
        double dt, jump; /* s, m */
        uint8 lli;
        int lock; /* DF407 */
    } steps[] = { { 10.0, 0.0, 0, 295 },
                  { 11.0, 1200.0, 0, 0 },
                  { 15.0, 1200.0, 0, 254 },
                  { 16.0, 1700.0, 1, 0 } };
    epochtime_t ts = t;
    ASSERT_EQ(gen_rtcm3(e.get(), 1077, 0), 1);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.dt);
        e->time = o.time = etimeadd(ts, s.dt);
        o.phase[0] = (range + s.jump) / kLamL1;
        o.lli[0] = s.lli;
        ASSERT_EQ(gen_rtcm3(e.get(), 1077, 0), 1);
        EXPECT_EQ(rdbitsu(m, kLock, 10), (uint32)s.lock);
        int32 ph = rdbitss(m, kPhase, 24);
        EXPECT_NE(ph, -8388608);
        if (s.lock == 0) {
            EXPECT_LE(std::abs(ph * pow(2.0, -31) * kMsUnit), kLamL1 / 2 + 1e-4);
        }
    }
    e->time = o.time = etimeadd(ts, 17.0);
    o.phase[0] = 0.0;
    ASSERT_EQ(gen_rtcm3(e.get(), 1077, 0), 1);
    EXPECT_EQ(rdbitss(m, kPhase, 24), -8388608);
    EXPECT_NE(rdbitss(m, kRange, 20), -524288);

    /* GLONASS without its ephemeris: extended info 15, no phase, no rate;
     * the epoch is the Moscow day of week and milliseconds of day */
    e->time = gpsweektoetime(2300, 3 * 86400.0 + 3600.0);
    o.time = e->time;
    o.sat = (uint8)satindex(SYS_GLO, 7);
    o.code[0] = (uint8)code("1C");
    o.phase[0] = range / 0.187;
    ASSERT_EQ(gen_rtcm3(e.get(), 1087, 0), 1);
    EXPECT_EQ(rdbitsu(m, 48, 30), (3u << 27) + (3600u - 18 + 10800) * 1000);
    EXPECT_EQ(rdbitsu(m, kInfo, 4), 15u);
    EXPECT_EQ(rdbitss(m, kRate, 14), 0);
    EXPECT_EQ(rdbitss(m, kPhase, 24), -8388608);
    EXPECT_EQ(rdbitss(m, kFine, 15), -16384);
    e->nav.geph[6].sat = o.sat;
    e->nav.geph[6].frq = -3;
    ASSERT_EQ(gen_rtcm3(e.get(), 1087, 0), 1);
    EXPECT_EQ(rdbitsu(m, kInfo, 4), 4u);
    EXPECT_NE(rdbitss(m, kPhase, 24), -8388608);
    /* BeiDou time is GPS time less 14 s */
    ASSERT_EQ(gen_rtcm3(e.get(), 1127, 0), 1);
    EXPECT_EQ(rdbitsu(m, 48, 30), (3u * 86400 + 3600 - 14) * 1000);

    /* signal ids: GPS 2N shares 2P's id 9, 2W is 10, 5I has none */
    o = gpsrecord(e->time, 3, { "1C", "2N", "5I" });
    ASSERT_EQ(gen_rtcm3(e.get(), 1075, 0), 1);
    EXPECT_EQ(rdbitsu(m, 161, 32), (1u << 30) | (1u << 23));
    o = gpsrecord(e->time, 3, { "2W" });
    ASSERT_EQ(gen_rtcm3(e.get(), 1075, 0), 1);
    EXPECT_EQ(rdbitsu(m, 161, 32), 1u << 22);
    /* SBAS PRN 120 is satellite id 1; QZSS PRN 193 likewise */
    o.sat = (uint8)satindex(SYS_SBS, 120);
    o.code[1] = 0;
    o.code[0] = (uint8)code("1C");
    ASSERT_EQ(gen_rtcm3(e.get(), 1104, 0), 1);
    EXPECT_EQ(rdbitsu(m, 24, 12), 1104u);
    EXPECT_EQ(rdbitsu(m, 97, 64 / 2), 1u << 31);
    EXPECT_EQ(e->msgcount3[104], 1u);
    o.sat = (uint8)satindex(SYS_QZS, 193);
    ASSERT_EQ(gen_rtcm3(e.get(), 1117, 0), 1);
    EXPECT_EQ(rdbitsu(m, 97, 64 / 2), 1u << 31);
    /* a satellite of another system: empty masks */
    ASSERT_EQ(gen_rtcm3(e.get(), 1097, 0), 1);
    EXPECT_EQ(head(e.get()).nsat, 0u);
    EXPECT_EQ(e->len, 3 + (169 + 7) / 8);

    /* numbers and systems outside the tables */
    for (int type : { 1070, 1078, 1079, 1138, 1141 }) EXPECT_EQ(gen_rtcm3(e.get(), type, 0), 0);
    EXPECT_EQ(encode_msm(e.get(), 0, 7, 0), 0);
    EXPECT_EQ(encode_msm(e.get(), SYS_GPS, 0, 0), 0);
    EXPECT_EQ(encode_msm(e.get(), SYS_GPS, 8, 0), 0);
}

/* MSM1-MSM3 carry no whole milliseconds: their lengths and fields for a
 * real epoch (the library's decoder needs an ephemeris for them). */
TEST(Rtcm3EncMsm, LowLevelLayouts)
{
    Decoder e;
    e->time = gpsweektoetime(2300, 7200.0);
    for (int i = 0; i < 5; i++) e->obs.records[i] = gpsrecord(e->time, 2 * i + 1, { "1C", "2W" });
    e->obs.count = 5;
    const int bits[8][2] = { { 0, 0 },   { 10, 15 }, { 10, 27 }, { 10, 42 },
                             { 18, 48 }, { 36, 63 }, { 18, 65 }, { 36, 80 } };
    for (int level = 1; level <= 7; level++) {
        SCOPED_TRACE(level);
        ASSERT_EQ(gen_rtcm3(e.get(), 1070 + level, 0), 1);
        EXPECT_EQ(e->len, 3 + (169 + 10 + 5 * bits[level][0] + 10 * bits[level][1] + 7) / 8);
        /* the first satellite's range modulo 1 ms opens the satellite data
         * of MSM1-MSM3 */
        double units = std::floor(e->obs.records[0].range[0] / RTCM3_LIGHTMS * 1024.0 + 0.5);
        int mod = 203 + (level >= 4 ? 5 * 8 : 0) + (level == 5 || level == 7 ? 5 * 4 : 0);
        EXPECT_EQ(rdbitsu(e->msgbuf, mod, 10), (uint32)fmod(units, 1024.0));
    }
}

/* The receiver server's RTCM 3 output writes every part of a GPS epoch that
 * needs two MSM4 messages, then the GLONASS message of the same epoch. */
TEST(Rtcm3EncMsm, ServerOutputWritesEveryPart)
{
    svrtest::Server s;
    s.svr->rtk_slot[0].opts.navisys = SYS_GPS | SYS_GLO;
    obs_t *rov = &s.svr->obs_buf[0][0];
    epochtime_t t = gpsweektoetime(2300, 600.0);
    /* the reading decoder dates the messages' times of week by the clock */
    rtcmref::ReplayClock clock(t);
    for (int i = 0; i < 24; i++) rov->records[i] = gpsrecord(t, i + 1, { "1C", "2W", "5X" });
    rov->records[24] = record(t, satindex(SYS_GLO, 3), { "1C" });
    rov->count = 25;
    Decoder enc, back;
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    writertcm3obs(s.svr, fp, enc.get());
    long n = ftell(fp);
    rewind(fp);
    std::vector<uint8> bytes((size_t)n);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), fp), bytes.size());
    fclose(fp);
    std::vector<int> results;
    for (uint8 c : bytes) {
        int ret = input_rtcm3(back.get(), c);
        if (ret) results.push_back(ret);
    }
    /* 21 + 3 GPS satellites (three signals), then GLONASS closing the epoch */
    EXPECT_EQ(results, (std::vector<int>{ 4, 4, 1 }));
    EXPECT_EQ(back->obs.count, 25);
}
