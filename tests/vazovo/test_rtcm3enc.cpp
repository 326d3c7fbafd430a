/*
 * RTCM 3 encoder: legacy observation and station messages of real caster
 * streams decoded, encoded again and read back by the library's decoder and
 * by gpsdecode (gpsd-clients) as an independent decoder; the edge cases of
 * the header, the lock-time indicator and the station fields.
 */
#include "tests/vazovo/gpsdecode_util.h"
#include "tests/vazovo/rtcm_reference.h"
#include "vazovo/rtcm3_internal.h"
#include "vazovo/rtcm3enc_internal.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace
{

typedef std::vector<uint8> Bytes;

std::vector<Bytes> frames(const std::string &name)
{
    return rtcmref::frames(std::string(MARLITE_TEST_DATA) + "/" + name);
}

int typeof_(const Bytes &f)
{
    return f[3] << 4 | f[4] >> 4;
}

struct Rtcm {
    rtcmdecoder_t *r = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    Rtcm() { init_rtcm(r); }
    ~Rtcm()
    {
        free_rtcm(r);
        free(r);
    }
    int feed(const uint8 *b, size_t n)
    {
        int ret = 0;
        for (size_t i = 0; i < n; i++) {
            int v = input_rtcm3(r, b[i]);
            if (v) ret = v;
        }
        return ret;
    }
    int feed(const Bytes &b) { return feed(b.data(), b.size()); }
};

/* Copies what a base station would hand the encoder: the epoch, its
 * observations, the station record, and GLONASS channels as ephemeris
 * slots. */
void loadencoder(const rtcmdecoder_t *from, rtcmdecoder_t *to)
{
    to->time = from->time;
    to->staid = from->staid;
    to->station = from->station;
    to->obs.count = from->obs.count;
    memcpy(to->obs.records, from->obs.records, sizeof(satobs_t) * (size_t)from->obs.count);
    for (int i = 0; i < from->obs.count; i++) {
        const satobs_t *o = from->obs.records + i;
        int prn = 0;
        if (satindexsys(o->sat, &prn) != SYS_GLO || prn > to->nav.ng) continue;
        to->nav.geph[prn - 1].sat = o->sat;
        to->nav.geph[prn - 1].frq = o->freq_channel;
    }
}

/* gpsdecode -j over bytes, one JSON line per message, lock times and the
 * device name removed. Empty when gpsdecode cannot be started. */
std::vector<std::string> gpsdecode(const Bytes &bytes)
{
    std::vector<std::string> lines = gpsdecodeutil::run(bytes);
    std::regex lockt(",\"lockt\":[0-9]+");
    for (std::string &l : lines) l = std::regex_replace(l, lockt, "");
    return lines;
}

double wrapdiff(double d, double wrap)
{
    return d - wrap * std::round(d / wrap);
}

} // namespace

/* Legacy observation messages of a real caster stream decoded and encoded
 * again: the library's decoder reads the same ranges, phases (modulo the
 * 1500-cycle wrap) and C/N0; gpsdecode prints the same fields but the lock
 * times. Station messages give the same station record and the same
 * gpsdecode coordinates, descriptors and biases. */
TEST(Rtcm3Enc, RealStreamRoundTrips)
{
    std::vector<Bytes> all = frames("pygpsdata-NTRIP-USCL00CHL0.log");
    ASSERT_GT(all.size(), 30u);
    rtcmref::ReplayClock clock(rtcmref::recordingtime("pygpsdata-NTRIP-USCL00CHL0.log"));
    bool have_gpsdecode = !gpsdecode(all[0]).empty();
    int done = 0;
    for (const Bytes &f : all) {
        int type = typeof_(f);
        /* the decoder keeps the observations of 1002, 1004, 1010 and 1012 */
        bool obs = type == 1002 || type == 1004 || type == 1010 || type == 1012;
        bool station = type == 1005 || type == 1006 || type == 1007 || type == 1008 ||
                       type == 1033 || type == 1230;
        if (!obs && !station) continue;
        SCOPED_TRACE(type);
        Rtcm orig, enc, back;
        ASSERT_GT(orig.feed(f), 0);
        loadencoder(orig.r, enc.r);
        int sync = obs ? (int)rdbitsu(f.data(), type >= 1009 ? 24 + 51 : 24 + 54, 1) : 0;
        ASSERT_EQ(gen_rtcm3(enc.r, type, sync), 1);
        Bytes made(enc.r->msgbuf, enc.r->msgbuf + enc.r->bufcount);
        ASSERT_GT(back.feed(made), 0);
        if (obs) {
            ASSERT_EQ(back.r->obs.count, orig.r->obs.count);
            EXPECT_EQ(made.size(), f.size());
            for (int i = 0; i < orig.r->obs.count; i++) {
                const satobs_t &a = orig.r->obs.records[i], &b = back.r->obs.records[i];
                ASSERT_EQ(a.sat, b.sat);
                for (int k = 0; k < 2; k++) {
                    EXPECT_NEAR(b.range[k], a.range[k], 1e-6) << (int)a.sat << ":" << k;
                    EXPECT_NEAR(wrapdiff(b.phase[k] - a.phase[k], 1500.0), 0.0, 1e-6)
                        << (int)a.sat << ":" << k;
                    EXPECT_EQ(b.snr[k], a.snr[k]);
                    EXPECT_EQ(b.code[k], a.code[k]);
                }
                EXPECT_EQ(b.freq_channel, a.freq_channel);
            }
        } else {
            const station_t &a = orig.r->station, &b = back.r->station;
            for (int k = 0; k < 3; k++) EXPECT_NEAR(b.pos[k], a.pos[k], 1e-9);
            EXPECT_NEAR(b.hgt, a.hgt, 1e-9);
            EXPECT_STREQ(b.antdes, a.antdes);
            EXPECT_STREQ(b.antsno, a.antsno);
            EXPECT_STREQ(b.rectype, a.rectype);
            EXPECT_STREQ(b.recver, a.recver);
            EXPECT_STREQ(b.recsno, a.recsno);
            EXPECT_EQ(b.antsetup, a.antsetup);
            for (int k = 0; k < 4; k++) EXPECT_NEAR(b.glocpbias[k], a.glocpbias[k], 1e-9);
        }
        /* 1230: the stream sends a full mask of zero biases, the encoder
         * only the biases it has; the library reads both as zeros */
        if (have_gpsdecode && type != 1230) {
            std::vector<std::string> want = gpsdecode(f), got = gpsdecode(made);
            ASSERT_EQ(want.size(), 1u);
            ASSERT_EQ(got.size(), 1u);
            std::string w = want[0], g = got[0];
            if (type == 1005 || type == 1006) {
                /* the indicators are this encoder's own (GPS and GLONASS) */
                std::regex sys("\"system\":\\[[^\\]]*\\],");
                w = std::regex_replace(w, sys, "");
                g = std::regex_replace(g, sys, "");
            }
            EXPECT_EQ(g, w);
        }
        done++;
    }
    EXPECT_EQ(done, 10);
    if (!have_gpsdecode) printf("gpsdecode not found: the independent reading was skipped\n");
}

/* Fields at their limits. */
TEST(Rtcm3Enc, EdgeCases)
{
    struct Lock {
        int t, ind;
    } locks[] = { { -1, 0 },    { 0, 0 },     { 23, 23 },   { 24, 24 },   { 71, 47 },
                  { 72, 48 },   { 167, 71 },  { 168, 72 },  { 359, 95 },  { 360, 96 },
                  { 743, 119 }, { 744, 120 }, { 936, 126 }, { 937, 127 }, { 100000, 127 } };
    for (const Lock &l : locks) EXPECT_EQ(lockind7(l.t), l.ind) << l.t;

    epochtime_t t0 = gpsweektoetime(2200, 1000.0), start = { 0, 0.0 };
    EXPECT_EQ(locksecs(t0, &start, 0), 0);
    EXPECT_EQ(locksecs(etimeadd(t0, 100.7), &start, 0), 100);
    EXPECT_EQ(locksecs(etimeadd(t0, 200.0), &start, 1), 0);

    Rtcm e;
    e.r->staid = 1234;
    /* empty set: header alone, 64 bits of body, count 0 */
    e.r->time = gpsweektoetime(2200, 604799.9996); /* rounds to the week's end */
    ASSERT_EQ(gen_rtcm3(e.r, 1001, 0), 1);
    EXPECT_EQ(e.r->len, 3 + 8);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 48, 30), 0u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 79, 5), 0u);
    EXPECT_EQ(e.r->msgcount3[1], 1u);
    /* GLONASS header: 85 bits; 23:59:59.9995 Moscow time keeps the whole day */
    e.r->time = etimeadd(etimeutc2gps(gpsweektoetime(2200, 86400.0 * 2 + 75599.9995)), 0.0);
    ASSERT_EQ(gen_rtcm3(e.r, 1009, 1), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 48, 27), 86400000u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 75, 1), 1u);

    /* one SBAS satellite of PRN 133 as id 53; an L2 difference of 163.83 m */
    satobs_t &o = e.r->obs.records[0];
    memset(&o, 0, sizeof(o));
    int f = 0;
    o.sat = (uint8)satindex(SYS_SBS, 133);
    o.time = e.r->time = gpsweektoetime(2200, 1000.0);
    o.code[0] = (uint8)obscodeparse("1C", &f);
    o.code[1] = (uint8)obscodeparse("2W", &f);
    o.range[0] = 21000000.0;
    o.range[1] = 21000000.0 + 163.83;
    o.phase[0] = 21000000.0 / 0.19029367279836487;
    e.r->obs.count = 1;
    ASSERT_EQ(gen_rtcm3(e.r, 1004, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 88, 6), 53u);
    EXPECT_EQ(rdbitss(e.r->msgbuf, 88 + 74 + 2, 14), -8192);
    EXPECT_EQ(e.r->len, 3 + (64 + 125 + 7) / 8);
    o.code[0] = 0; /* no code: no range, no phase */
    ASSERT_EQ(gen_rtcm3(e.r, 1002, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 88 + 7, 24), 0u);
    EXPECT_EQ(rdbitss(e.r->msgbuf, 88 + 31, 20), -524288);
    /* The 5-bit count keeps its low bits: 31 records say 31, 32 say 0
     * with all 32 blocks written; 64 records say 0 and write none. Records
     * of one satellite are not merged. */
    for (int i = 0; i < RTCM_MAXOBS; i++) {
        e.r->obs.records[i] = o;
        e.r->obs.records[i].sat = (uint8)satindex(SYS_GPS, i % 32 + 1);
    }
    struct Count {
        int records, field, blocks;
    } counts[] = { { 31, 31, 31 }, { 32, 0, 32 }, { 63, 31, 63 }, { 64, 0, 0 } };
    for (const Count &c : counts) {
        SCOPED_TRACE(c.records);
        e.r->obs.count = c.records;
        ASSERT_EQ(encode_rtcm3(e.r, 1001, 0), 1);
        EXPECT_EQ(rdbitsu(e.r->msgbuf, 79, 5), (uint32)c.field);
        EXPECT_EQ(e.r->bitcount, 88 + 58 * c.blocks);
    }

    /* station fields */
    snprintf(e.r->station.antdes, sizeof(e.r->station.antdes), "%s",
             "0123456789012345678901234567890123456789");
    ASSERT_EQ(gen_rtcm3(e.r, 1007, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 48, 8), 31u);
    /* biases in 0.02 m truncated toward zero; a value of whole units (as a
     * decoder gives it) stays whole */
    e.r->station.glocpbias[0] = -0.059;
    e.r->station.glocpbias[1] = -0.06;
    e.r->station.glocpbias[3] = 0.039;
    ASSERT_EQ(gen_rtcm3(e.r, 1230, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 52, 4), 13u);
    EXPECT_EQ(rdbitss(e.r->msgbuf, 56, 16), -2);
    EXPECT_EQ(rdbitss(e.r->msgbuf, 72, 16), -3);
    EXPECT_EQ(rdbitss(e.r->msgbuf, 88, 16), 1);
    /* coordinates in 0.1 mm, floored: -0.05 mm is -0.1 mm, 0.06 mm below a
     * whole 0.1 mm is the 0.1 mm below; a coordinate of whole units (the
     * caster's 1005) is written unchanged */
    e.r->station.pos[0] = -0.00005;
    e.r->station.pos[1] = 1234567.89996;
    e.r->station.pos[2] = 1762489.6191;
    e.r->station.hgt = 7.0;
    ASSERT_EQ(gen_rtcm3(e.r, 1006, 0), 1);
    Rtcm d;
    ASSERT_EQ(d.feed(e.r->msgbuf, (size_t)e.r->bufcount), 5);
    EXPECT_NEAR(d.r->station.pos[0], -0.0001, 1e-12);
    EXPECT_NEAR(d.r->station.pos[1], 1234567.8999, 1e-9);
    EXPECT_NEAR(d.r->station.pos[2], 1762489.6191, 1e-9);
    EXPECT_EQ(d.r->station.hgt, 0.0);

    /* unknown numbers */
    EXPECT_EQ(gen_rtcm3(e.r, 999, 0), 0);
    EXPECT_EQ(gen_rtcm3(e.r, 2069, 0), 0);
}

/* 1104 (requested as 2104): each band from the slot of each record that
 * holds its code; read back by the decoder. */
TEST(Rtcm3Enc, Maker1104)
{
    Rtcm e;
    e.r->time = gpsweektoetime(2200, 5000.0);
    int f = 0;
    const int b1 = obscodeparse("1I", &f), b3 = obscodeparse("6I", &f);
    for (int i = 0; i < 2; i++) {
        satobs_t &o = e.r->obs.records[i];
        memset(&o, 0, sizeof(o));
        o.time = e.r->time;
        o.sat = (uint8)satindex(SYS_BDS, 10 + i);
        int s1 = i == 0 ? 0 : 2, s3 = i == 0 ? 2 : 0;
        o.code[s1] = (uint8)b1;
        o.range[s1] = 38000000.0 + i;
        o.phase[s1] = o.range[s1] / 0.19203948631027648;
        o.snr[s1] = 160;
        o.code[s3] = (uint8)b3;
        o.range[s3] = 38000003.0 + i;
        o.phase[s3] = o.range[s3] / 0.2363324646044209;
    }
    e.r->obs.count = 2;
    ASSERT_EQ(gen_rtcm3(e.r, 2104, 0), 1);
    EXPECT_EQ(e.r->msgcount3[0], 1u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 24, 12), 1104u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 88, 3), 5u);
    EXPECT_EQ(e.r->len, 3 + (67 + 2 * (6 + 69 * 2) + 7) / 8);
    Rtcm d;
    ASSERT_EQ(d.feed(e.r->msgbuf, (size_t)e.r->bufcount), 1);
    ASSERT_EQ(d.r->obs.count, 2);
    for (int i = 0; i < 2; i++) {
        const satobs_t &o = d.r->obs.records[i];
        double r1 = 0, r3 = 0;
        for (int k = 0; k < 3; k++) {
            if (o.code[k] == b1) r1 = o.range[k];
            if (o.code[k] == b3) r3 = o.range[k];
        }
        EXPECT_NEAR(r1, 38000000.0 + i, 0.011) << i;
        EXPECT_NEAR(r3, 38000003.0 + i, 0.011) << i;
    }
    /* no BeiDou code: mask 0, the PRNs only */
    for (int i = 0; i < 2; i++) memset(e.r->obs.records[i].code, 0, 3);
    ASSERT_EQ(gen_rtcm3(e.r, 2104, 0), 1);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 88, 3), 0u);
    EXPECT_EQ(rdbitsu(e.r->msgbuf, 91 + 6, 6), 11u);
}

/* The encoders' bit writer gathers fields in a register and writes whole
 * bytes: on a buffer of random bytes, random fields of every width 1..32
 * (signed ones also beyond their range), 38-bit values and the widths
 * wrbitsu refuses (0, 33), from aligned and unaligned starts and with
 * flushes at random points, leave exactly the buffer that wrbitsu/wrbitss
 * written field by field leave, including the bits after the last field.
 * Fields past the largest body are refused in both. */
TEST(Rtcm3Enc, BitWriterMatchesFieldByFieldWrites)
{
    std::mt19937_64 rng(20261215);
    const int limit = RTCM3_BODYSTART + RTCM3_MAXBODYBITS;
    for (int round = 0; round < 400; round++) {
        uint8 fast[RTCM_BUFSIZE], slow[RTCM_BUFSIZE];
        for (uint8 &b : fast) b = (uint8)rng();
        memcpy(slow, fast, sizeof(fast));
        int start =
            RTCM3_BODYSTART + (int)(rng() % 8) + (round % 3 == 0 ? 0 : 8 * (int)(rng() % 5));
        writer w(fast, start);
        int pos = start, over = 0;
        int nfields = round % 50 == 0 ? 800 : (int)(rng() % 120);
        for (int f = 0; f < nfields; f++) {
            int kind = (int)(rng() % 10);
            uint32 v = (uint32)rng();
            int len = 1 + (int)(rng() % 32);
            if (kind == 0) len = (int)(rng() % 2) ? 0 : 33;
            if (pos + len > limit) {
                over = 1;
            } else if (kind <= 5) {
                wrbitsu(slow, pos, len, v);
                pos += len;
            } else if (kind <= 8) {
                /* small, in-range and out-of-range signed values */
                int32 sv = kind == 6 ? (int32)v : (int32)(v % 64) - 32;
                wrbitss(slow, pos, len, sv);
                pos += len;
                v = (uint32)sv;
            }
            if (kind == 0 || kind <= 5) {
                w.u(len, v);
            } else if (kind <= 8) {
                w.s(len, (int32)v);
            } else {
                /* 38 bits as 32 signed + 6 unsigned, each field checked */
                const int64 top = ((int64)1 << 37) - 1;
                double x = (double)((int64)(rng() % (uint64)(2 * top + 1)) - top);
                double hi = floor(x / 64.0);
                if (pos + 32 > limit) {
                    over = 1;
                } else {
                    wrbitss(slow, pos, 32, (int32)hi);
                    pos += 32;
                }
                if (pos + 6 > limit) {
                    over = 1;
                } else {
                    wrbitsu(slow, pos, 6, (uint32)(x - hi * 64.0));
                    pos += 6;
                }
                wrbits38(&w, x);
            }
            if (rng() % 16 == 0) w.flush();
        }
        w.flush();
        ASSERT_EQ(w.pos, pos) << "round " << round;
        ASSERT_EQ(w.over, over) << "round " << round;
        ASSERT_EQ(memcmp(fast, slow, sizeof(fast)), 0) << "round " << round;
    }
}
