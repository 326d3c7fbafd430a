// Receiver bias tables and the adjustment of decoded observations: whole
// milliseconds of ranges known modulo 1 ms (from a full range of the same
// satellite, or predicted from the real broadcast ephemerides of
// 2021-04-28), the solution clock's millisecond step, the system and GLONASS
// channel bias tables, the brand table and the delay estimator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pos_fixture.h"
#include "tests/support/obsgen.h"

namespace
{

const double kMs = VZ_CLIGHT * 1e-3;
const double kDelf[3] = { 3924687.7020, 301132.7660, 5001910.7750 };

int code(const char *text)
{
    int freq;
    return obscodeparse(text, &freq);
}

satobs_t rec(int sat, const char *c0, double r0, const char *c1 = nullptr, double r1 = 0.0)
{
    satobs_t o{};
    o.sat = (uint8)sat;
    o.rcv = 1;
    o.code[0] = (uint8)code(c0);
    o.range[0] = r0;
    if (c1) {
        o.code[1] = (uint8)code(c1);
        o.range[1] = r1;
    }
    return o;
}

obs_t set(std::vector<satobs_t> &v)
{
    obs_t o{};
    o.count = (int)v.size();
    o.records = v.data();
    return o;
}

TEST(PosBias, MillisecondRanges)
{
    const int g5 = satindex(SYS_GPS, 5);
    epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    double full = 70.0003 * kMs;
    std::vector<satobs_t> v = {
        rec(g5, "1C", 1.5 * kMs), /* alone and no solution: dropped */
        rec(g5, "1C", full, "2L", 0.3 * kMs),
        rec(g5, "1C", full, "2W", -3.5),
        rec(g5, "1X", full, "2W", -3.5),     /* slot 0 is not "1C": dropped */
        rec(g5, "1C", 0.0, "2L", 0.3 * kMs), /* zero range stays, slot 1 dropped */
    };
    obs_t o = set(v);
    EXPECT_EQ(fixmsrange(t, &o, nullptr, nullptr, 0), 2);
    EXPECT_EQ(v[0].range[0], 0.0);
    EXPECT_NEAR(v[1].range[1], 70.3 * kMs, 1e-6);
    EXPECT_EQ(v[1].range[0], full);
    EXPECT_NEAR(v[2].range[1], full - 3.5, 1e-9);
    EXPECT_EQ(v[3].range[1], 0.0);
    EXPECT_EQ(v[4].range[0], 0.0);
    EXPECT_EQ(v[4].range[1], 0.0);

    /* base records take the full range of the rover's record of the satellite */
    std::vector<satobs_t> rv = { rec(g5, "1C", full) };
    std::vector<satobs_t> bv = { rec(g5, "1C", 0.4 * kMs), rec(7, "1C", 0.4 * kMs) };
    obs_t ro = set(rv), bo = set(bv);
    EXPECT_EQ(fixbaserange(t, &ro, &bo, 0.0), 0); /* no offset: nothing */
    EXPECT_EQ(bv[0].range[0], 0.4 * kMs);
    EXPECT_EQ(fixbaserange(t, &ro, &bo, 1e-10), 1);
    EXPECT_NEAR(bv[0].range[0], 70.4 * kMs, 1e-6);
    EXPECT_EQ(bv[1].range[0], 0.0);
}

/* Ranges cut to 1 ms come back whole from the broadcast orbit and the
 * solution's clock, to the metre; the clock steps follow the receiver. */
TEST(PosBias, PredictionFromEphemerisAndClockStep)
{
    posfix::Nav n;
    ASSERT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    obsgen::Options go;
    go.code_sigma = 0.0;
    obsgen::Generator gen(n.nav, go);
    obsgen::Receiver r;
    memcpy(r.pos, kDelf, sizeof(kDelf));
    r.clock = 0.2 * kMs; /* the receiver clock, in metres */
    epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    std::vector<satobs_t> truth = gen.epoch(t, r, obsgen::visible(n.nav, t, r.pos, go));
    ASSERT_GE(truth.size(), 6u);

    sol_t sol{};
    sol.time = t;
    sol.status = SOLQ_SINGLE;
    memcpy(sol.pos, kDelf, sizeof(kDelf));
    enum { RESTORED, MS_OFF, DROPPED };
    struct Case {
        double clock; /* solution clock term (m) */
        int mode;
        double newclock; /* after the call */
        int outcome;
    } cases[] = {
        { 0.2 * kMs, 0, 0.2 * kMs, RESTORED },
        { 0.2 * kMs, -1, 0.2 * kMs, DROPPED }, /* the receiver state forbids prediction */
        /* the clock steps by a millisecond toward zero; the receiver's clock
         * stays at 0.2 ms, so a 1 ms step leaves the ranges 1 ms off */
        { 0.2 * kMs, 1, -0.8 * kMs, MS_OFF },
        { 0.8 * kMs, 1, -0.2 * kMs, RESTORED },
        { 1.2 * kMs, 1, 1.2 * kMs, DROPPED }, /* beyond 1 ms: no step, no prediction */
    };
    for (const Case &c : cases) {
        std::vector<satobs_t> v = truth;
        for (satobs_t &o : v) {
            for (int f = 0; f < 2; f++) o.range[f] = fmod(o.range[f], kMs);
        }
        obs_t o = set(v);
        sol.clk_bias[0] = c.clock;
        int changed = fixmsrange(t, &o, n.nav, &sol, c.mode);
        SCOPED_TRACE(testing::Message() << c.clock << " mode " << c.mode);
        EXPECT_NEAR(sol.clk_bias[0], c.newclock, 1e-6);
        for (size_t i = 0; i < v.size(); i++) {
            for (int f = 0; f < 2; f++) {
                if (c.outcome == RESTORED) {
                    EXPECT_NEAR(v[i].range[f], truth[i].range[f], 1e-6);
                } else if (c.outcome == DROPPED) {
                    EXPECT_EQ(v[i].range[f], 0.0);
                } else {
                    EXPECT_NEAR(fabs(v[i].range[f] - truth[i].range[f]), kMs, 1e-6);
                }
            }
        }
        EXPECT_EQ(changed, c.outcome == DROPPED ? 0 : 2 * (int)v.size());
    }

    /* stale or missing solution: no prediction */
    std::vector<satobs_t> v = truth;
    v[0].range[0] = fmod(v[0].range[0], kMs);
    obs_t o = set(v);
    sol.clk_bias[0] = 0.2 * kMs;
    sol.time = etimeadd(t, -21.0);
    fixmsrange(t, &o, n.nav, &sol, 0);
    EXPECT_EQ(v[0].range[0], 0.0);
}

TEST(PosBias, SystemBiasTable)
{
    struct Case {
        int sys, prn;
        const char *code;
        int variant;
        double delta; /* added to the range (m) */
    } cases[] = {
        { SYS_GPS, 3, "1C", 1, 12.0 },          { SYS_GPS, 3, "2W", 1, 12.0 - 167.5 },
        { SYS_QZS, 193, "2X", 0, -153.0 },      { SYS_GPS, 3, "5D", 1, 12.0 - 119.0 },
        { SYS_GLO, 2, "1C", 0, 104.0 },         { SYS_GLO, 2, "2C", 1, 146.0 + 3.0 },
        { SYS_GAL, 11, "7I", 0, 10.0 - 125.0 }, { SYS_GAL, 11, "5D", 1, 12.0 - 118.0 },
        { SYS_BDS, 19, "7I", 1, -34.0 },        { SYS_BDS, 10, "7I", 1, 6.0 },
        { SYS_BDS, 10, "6I", 0, -112.0 },       { SYS_BDS, 30, "5D", 1, -109.0 },
        { SYS_BDS, 30, "2I", 1, 0.0 },          { SYS_IRN, 2, "5A", 1, 11.0 },
        { SYS_SBS, 120, "1C", 1, 0.0 }, /* not in the table */
        { SYS_GPS, 3, "1C", 2, 0.0 },   /* unknown variant */
    };
    obsbiasset_t *bs = (obsbiasset_t *)calloc(1, sizeof(obsbiasset_t));
    bs->nfreq = 3;
    for (const Case &c : cases) {
        std::vector<satobs_t> v = { rec(satindex(c.sys, c.prn), c.code, 20000000.0) };
        obs_t o = set(v);
        addsysbias(&o, bs, c.variant);
        EXPECT_NEAR(v[0].range[0] - 20000000.0, c.delta, 1e-9) << c.sys << " " << c.code;
    }
    /* NavIC takes all three slots whatever the frequency count; others not */
    bs->nfreq = 1;
    std::vector<satobs_t> v = { rec(satindex(SYS_IRN, 2), "5A", 2e7, "9A", 2e7),
                                rec(3, "1C", 2e7, "2W", 2e7) };
    obs_t o = set(v);
    addsysbias(&o, bs, 1);
    EXPECT_EQ(v[0].range[1], 2e7 + 11.0);
    EXPECT_EQ(v[1].range[1], 2e7);
    free(bs);
}

TEST(PosBias, GlonassChannelBiasesAndBrandTable)
{
    obsbiasset_t *bs = (obsbiasset_t *)calloc(1, sizeof(obsbiasset_t));
    bs->nfreq = 3;
    const double zero[4] = { 0, 0, 0, 0 };
    EXPECT_EQ(setglocpbias(&bs->chanbias, zero, 2, -1), 0); /* no variant: nothing */
    EXPECT_EQ(bs->chanbias.set, 0);
    EXPECT_EQ(setglocpbias(&bs->chanbias, zero, 2, 0), 1);
    /* another variant with the same (zero) biases leaves variant 0 loaded */
    EXPECT_EQ(setglocpbias(&bs->chanbias, zero, 2, 1), 0);
    EXPECT_EQ(bs->chanbias.rows[0][0], -8.073);
    EXPECT_EQ(bs->chanbias.chflags[7], 3);     /* channel 0 */
    EXPECT_EQ(bs->chanbias.chflags[0 + 1], 0); /* channel -6: no phase bias */
    EXPECT_EQ(bs->chanbias.chflags[0], 3);     /* channel -7: both */

    satobs_t g{};
    g.sat = (uint8)satindex(SYS_GLO, 5);
    g.freq_channel = -7;
    g.range[0] = g.range[1] = 2e7;
    g.phase[0] = g.phase[1] = 1e8;
    std::vector<satobs_t> v = { g };
    v[0].freq_channel = 8; /* outside -7..+7: left alone */
    v.push_back(g);
    obs_t o = set(v);
    EXPECT_EQ(addgloifb(&o, bs), 2);
    EXPECT_EQ(v[0].range[0], 2e7);
    EXPECT_NEAR(v[1].range[0], 2e7 - 8.073, 1e-9);
    EXPECT_NEAR(v[1].range[1], 2e7 + 2.356, 1e-9);
    EXPECT_NEAR(v[1].phase[0], 1e8 - 0.09 / (VZ_CLIGHT / 1598.0625e6), 1e-7);
    EXPECT_NEAR(v[1].phase[1], 1e8 - 0.085 / (VZ_CLIGHT / (1246e6 - 7 * 437500.0)), 1e-7);

    /* brand table */
    gloifbtable_t *tb = &bs->table;
    EXPECT_EQ(initgloifbtbl(tb, -1), 0);
    EXPECT_EQ(tb->count, 0);
    ASSERT_EQ(initgloifbtbl(tb, 1), 8);
    const char *names[8] = { "ONESELF",        "NOV",     "ORVIK",   "HEMI_DF4R", "TRIMBLE",
                             "ASHTECH MB-TWO", "UNICORE", "QXWZ VRS" };
    for (int e = 0; e < 8; e++) EXPECT_STREQ(tb->entries[e].name, names[e]);
    /* channel -2 (column 5), L1 code */
    EXPECT_EQ(tb->entries[0].rows[0][5], 0.517);                           /* V1 */
    EXPECT_NEAR(tb->entries[1].rows[0][5], 1.115 - 1.116, 1e-12);          /* V0 - T1 */
    EXPECT_EQ(tb->entries[2].rows[0][5], 0.0);                             /* ORVIK */
    EXPECT_NEAR(tb->entries[4].rows[4][5], 0.115 - 0.065 + -0.063, 1e-12); /* + T3, L2 phase */
    EXPECT_EQ(tb->entries[7].rows[3][7], 1e-6);                            /* every channel */
    EXPECT_EQ(tb->entries[7].rows[2][7], 0.0);                             /* spare row */

    /* brand selection: case-sensitive prefix, refused while a code-phase set
     * is loaded */
    EXPECT_EQ(gloifblookup(tb, "trimble r10"), nullptr);
    EXPECT_EQ(gloifblookup(tb, "TRIMBLE R10"), &tb->entries[4].rows[0][0]);
    setgloifb(&bs->chanbias, tb, "TRIMBLE R10");
    EXPECT_STREQ(bs->chanbias.brand, ""); /* a set is loaded */
    bs->chanbias.set = 0;
    setgloifb(&bs->chanbias, tb, "ORVIK board");
    EXPECT_STREQ(bs->chanbias.brand, "ORVIK BOARD");
    for (int c = 0; c < 15; c++) EXPECT_EQ(bs->chanbias.chflags[c], 3);
    EXPECT_EQ(bs->chanbias.rows[0][0], 0.0);
    setgloifb(&bs->chanbias, tb, "NOV OEM7");
    EXPECT_STREQ(bs->chanbias.brand, "NOV OEM7");
    EXPECT_NEAR(bs->chanbias.rows[0][5], -0.001, 1e-12);
    EXPECT_EQ(bs->chanbias.chflags[1], 0); /* channel -6 */
    free(bs);
}

/* The decoder pair: receiver state 2 forbids the prediction, a change from
 * state 3 to 4 moves the solution clock by a millisecond. */
TEST(PosBias, AdjustDecoderPair)
{
    rawdecoder_t *raw = (rawdecoder_t *)calloc(2, sizeof(rawdecoder_t));
    obsbiasset_t *bs = (obsbiasset_t *)calloc(1, sizeof(obsbiasset_t));
    bs->nfreq = 3;
    const int g5 = satindex(SYS_GPS, 5);
    std::vector<satobs_t> rv, bv;
    sol_t sol{};
    epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    sol.time = t;
    sol.status = SOLQ_SINGLE;
    memcpy(sol.pos, kDelf, sizeof(kDelf));
    raw[0].time = t;
    struct Step {
        int state;
        double clock, newclock;
    } steps[] = { { 3, 0.2 * kMs, 0.2 * kMs },
                  { 4, 0.2 * kMs, -0.8 * kMs },
                  { 4, 0.3 * kMs, 0.3 * kMs },
                  { 2, 0.3 * kMs, 0.3 * kMs } };
    for (const Step &s : steps) {
        rv = { rec(g5, "1C", 70.0003 * kMs, "2L", 0.3 * kMs) };
        bv = { rec(g5, "1C", 0.5 * kMs) };
        raw[0].obs = set(rv);
        raw[1].obs = set(bv);
        raw[0].native_state.rcv_state = s.state;
        raw[0].native_state.hwtype = 1;
        raw[1].native_state.hwtype = 0;
        sol.clk_bias[0] = s.clock;
        EXPECT_EQ(adjrawobs(raw, bs, &sol, nullptr), 0);
        EXPECT_NEAR(sol.clk_bias[0], s.newclock, 1e-6) << s.state;
        EXPECT_EQ(bs->last_rcv_state, s.state);
        /* rover: whole ms back, then variant 1 (+12, "2L" -165); base: the
         * rover's full range, variant 0 (nothing for GPS "1C") */
        EXPECT_NEAR(rv[0].range[1], 70.3 * kMs + 12.0 - 165.0, 1e-6);
        EXPECT_NEAR(bv[0].range[0], 70.5 * kMs, 1e-6);
    }
    free(bs);
    free(raw);
}

TEST(PosBias, DelayFromRangeDifferences)
{
    /* differences (m): six within 30 m around 1000 plus scattered ones */
    const double cluster[6] = { 990, 995, 1000, 1005, 1010, 1012 };
    const double scatter[4] = { -5000, 300, 4000, 9000 };
    auto run = [&](int nscatter, double margin) {
        std::vector<satobs_t> a, b;
        epochtime_t t = posfix::gpst(2021, 4, 28, 0, 0, 0);
        for (int i = 0; i < 6 + nscatter; i++) {
            double d = i < 6 ? cluster[i] : scatter[i - 6];
            satobs_t x = rec(i + 1, "1C", 2.2e7 + d), y = rec(i + 1, "1C", 2.2e7);
            x.time = y.time = t;
            a.push_back(x);
            b.push_back(y);
        }
        obs_t oa = set(a), ob = set(b);
        return delay_num(&oa, &ob, margin);
    };
    double mean = (990 + 995 + 1000 + 1005 + 1010 + 1012) / 6.0;
    EXPECT_NEAR(run(3, 0.0), mean / VZ_CLIGHT, 1e-15); /* 6 of 9 */
    EXPECT_EQ(run(4, 0.0), 0.0);                       /* 6 of 10 */
    EXPECT_EQ(run(0, 0.0) > 0.0, true);
    /* a narrower cluster than the values: none; margin widens the window */
    std::vector<satobs_t> a, b;
    for (int i = 0; i < 5; i++) {
        a.push_back(rec(i + 1, "1C", 2.2e7 + 10.0 * i));
        b.push_back(rec(i + 1, "1C", 2.2e7));
    }
    obs_t oa = set(a), ob = set(b);
    EXPECT_EQ(delay_num(&oa, &ob, 0.0), 0.0); /* spread 40 m */
    EXPECT_NEAR(delay_num(&oa, &ob, 6.0), 20.0 / VZ_CLIGHT, 1e-15);
    oa.count = 4; /* fewer than five differences */
    EXPECT_EQ(delay_num(&oa, &ob, 6.0), 0.0);
}

TEST(PosBias, ExtendedErrorModelDefault)
{
    exterrmodel_t m{};
    exterrdefault(&m, 2.0);
    EXPECT_EQ(m.enable[0], 1);
    EXPECT_EQ(m.enable[1], 1);
    EXPECT_EQ(m.enable[2], 0);
    EXPECT_DOUBLE_EQ(m.code_err[0][0], sqrt(2.81) / 2.0);
    EXPECT_DOUBLE_EQ(m.code_err[0][3], sqrt(3.81) / 2.0);
    EXPECT_DOUBLE_EQ(m.code_err[2][4], sqrt(2.81) / 2.0 * 1.5);
    EXPECT_DOUBLE_EQ(m.phase_err[1][2], 2.0 * sqrt(1.8e-5));
    EXPECT_DOUBLE_EQ(m.phase_err[2][1], 2.0 * sqrt(9e-6) * 1.5);
    EXPECT_DOUBLE_EQ(m.code_err[3][5], 2.0 * sqrt(0.92) / 2.0);
    EXPECT_DOUBLE_EQ(m.phase_err[3][3], 2.0 * sqrt(9e-6));
}

} // namespace
