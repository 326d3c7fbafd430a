// Native "orvikbin" navigation words: RINEX records of real broadcast files
// encoded by the test-side encoder into subframes, strings and pages, sent as
// decoded words (types 10, 18) and as raw symbols (types 16, 19: GLONASS
// meander and time mark, Galileo and NavIC coded and interleaved, both
// polarities), and decoded back into the channel's navigation data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "navsym_util.h"
#include "navtest_util.h"
#include "orvik_frames.h"
#include "rcv_test_util.h"
#include "vazovo/vazovo.h"

namespace
{

using namespace navsym;
using navtest::Kepler;
using orvik::Bytes;
using rcvtest::Channel;

int feed(rawdecoder_t *raw, const Bytes &f)
{
    int last = 0;
    for (uint8 c : f) {
        int r = input_orvik(raw, c);
        if (r) last = r;
    }
    return last;
}

/* Receiver time t with a valid time status. */
void set_time(rawdecoder_t *raw, epochtime_t t)
{
    raw->time = t;
    raw->native_state.rcv_state = 2;
}

/* Type-18 (or 10) frame of the ten words of an LNAV subframe: data bits
 * 29-6 (D30* removed), parity 5-0. */
Bytes lnav_words_frame(int type, int prn, const uint8_t sf[30])
{
    uint32_t tx[10], w[10];
    navbits::lnav_words(sf, tx, 0, 0);
    for (int i = 0; i < 10; i++) {
        uint32_t data = ((tx[i] >> 6) & 0xFFFFFF) ^ ((tx[i] >> 30 & 1) ? 0xFFFFFF : 0);
        w[i] = data << 6 | (tx[i] & 0x3F);
    }
    return orvik::frame(type, orvik::words_payload(type, prn, 3, w, 10), type == 18);
}

Bytes symbols_frame(int type, int prn, int frametype, const Bits &stream, bool invert)
{
    std::vector<uint8_t> rec = record(frametype, stream, invert);
    rec[4] = (uint8_t)prn;
    return orvik::frame(type, Bytes(rec.begin(), rec.end()), type == 19);
}

TEST(OrvikNav, GpsAndQzssWordsAndSymbols)
{
    struct Src {
        const char *file;
        char sys;
    } srcs[] = { { "brdc1180.21n.slice", 'G' }, { "qzss_nav3.14n", 'J' } };
    for (const Src &src : srcs) {
        std::vector<Kepler> recs = navtest::read_kepler(src.file, src.sys);
        ASSERT_FALSE(recs.empty());
        navtest::ClockAt clock(gpsweektoetime(recs[0].week, recs[0].toes));
        int n = 0;
        for (Kepler k : recs) {
            /* subframe 1 begins a 30-s frame: its HOW carries 5n + 1 */
            k.ttr = std::floor(k.ttr / 30.0) * 30.0 + 6.0;
            uint8_t sf[3][30];
            navbits::Overflow over = navbits::lnav_ephemeris(k, sf);
            int prn = src.sys == 'J' ? 192 + k.prn : k.prn; /* J01 is PRN 193 */
            int sat = satindex(src.sys == 'G' ? SYS_GPS : SYS_QZS, prn);
            std::string id = std::string(src.file) + " " + satidtext(sat);
            for (int way = 0; way < 3; way++) { /* type 18, type 10, type 16 symbols */
                Channel ch(RAWFMT_ORVIK);
                set_time(ch.raw, gpsweektoetime(k.week, k.toes));
                int res[3];
                for (int s = 0; s < 3; s++) {
                    uint32_t data[10];
                    Bytes f = way == 0 ? lnav_words_frame(18, prn, sf[s])
                              : way == 1
                                  ? lnav_words_frame(10, prn, sf[s])
                                  : symbols_frame(16, prn, 1, lnav_stream(sf[s], data), s == 1);
                    res[s] = feed(ch.raw, f);
                }
                EXPECT_EQ(res[0], 0) << id;
                EXPECT_EQ(res[1], 0) << id;
                ASSERT_EQ(res[2], 2) << id << " way " << way;
                EXPECT_EQ(ch->eph_sat, sat);
                const keplereph_t &e = ch->nav.eph[sat - 1];
                navtest::expect_kepler(e, k, navtest::kLsbLnav, over, id);
                EXPECT_EQ(e.iode, k.iode) << id;
                /* QZSS keeps health bits 1-7 only */
                EXPECT_EQ(e.svh, src.sys == 'J' ? (k.health & 0xFE) : k.health) << id;
                if (way) continue;
                /* the same again: no change; with -EPHALL: stored again */
                EXPECT_EQ(feed(ch.raw, lnav_words_frame(18, prn, sf[2])), 0);
                strcpy(ch->options, "-EPHALL");
                EXPECT_EQ(feed(ch.raw, lnav_words_frame(18, prn, sf[2])), 2);
                /* toe 9,001 s from the receiver time: refused even so */
                set_time(ch.raw, gpsweektoetime(k.week, k.toes + 9001.0));
                EXPECT_EQ(feed(ch.raw, lnav_words_frame(18, prn, sf[2])), 0)
                    << id << " " << etimetext(ch->nav.eph[sat - 1].toe, 0);
            }
            if (++n == 6) break;
        }
    }
}

/* A healthy LNAV ephemeris of brdc1180.21n sent after the first 30 s of its
 * week, as subframes 1-3 of a frame; the clock and a channel at its toe. */
struct GpsFrame {
    Kepler k;
    navtest::ClockAt clock;
    uint8_t sf[3][30];
    Channel ch;
    GpsFrame() : k(healthy()), clock(gpsweektoetime(k.week, k.toes)), ch(RAWFMT_ORVIK)
    {
        navbits::lnav_ephemeris(k, sf);
        set_time(ch.raw, gpsweektoetime(k.week, k.toes));
    }
    static Kepler healthy()
    {
        std::vector<Kepler> recs = navtest::read_kepler("brdc1180.21n.slice", 'G');
        Kepler k = recs.at(0);
        for (const Kepler &r : recs)
            if (r.health == 0 && r.ttr >= 30) {
                k = r;
                break;
            }
        k.ttr = std::floor(k.ttr / 30.0) * 30.0 + 6.0;
        return k;
    }
};

TEST(OrvikNav, GpsWordChecks)
{
    GpsFrame g;
    const Kepler &k = g.k;
    const uint8_t(&sf)[3][30] = g.sf;
    Channel &ch = g.ch;
    /* HOW says subframe 2 where the time of week implies 3: refused */
    uint8_t bad[30];
    memcpy(bad, sf[2], 30);
    navbits::put_bits(bad, 43, 3, 2);
    EXPECT_EQ(feed(ch.raw, lnav_words_frame(18, k.prn, bad)), -1);
    int sat = satindex(SYS_GPS, k.prn);
    EXPECT_EQ(ch->subframe[sat - 1][30], 0); /* nothing filed */
    /* a word of 31 bits, an unknown signal type, a PRN without satellite */
    uint32_t w[10] = { 1u << 30 };
    EXPECT_EQ(feed(ch.raw, orvik::frame(18, orvik::words_payload(18, k.prn, 3, w, 10), true)), -1);
    EXPECT_EQ(feed(ch.raw, lnav_words_frame(18, 0, sf[0])), -1);
    /* a record of frame type 23 is decoded but has no system */
    uint32_t data[10];
    EXPECT_EQ(feed(ch.raw, symbols_frame(16, k.prn, 23, lnav_stream(sf[0], data), false)), -1);
}

/* GLONASS time of a record's frame time tk (UTC of the toe's day) as GPS. */
epochtime_t glo_tk_time(const navbits::Glonass &g)
{
    double ep[6] = { (double)g.toe[0], (double)g.toe[1], (double)g.toe[2], 0, 0, 0 };
    epochtime_t day = caltoetime(ep);
    return etimeutc2gps(etimeadd(day, g.tk));
}

TEST(OrvikNav, GlonassStringsAsChips)
{
    int n = 0;
    for (const auto &r : navtest::read_nav("p1462100.18g.slice")) {
        navbits::Glonass g;
        if (!navbits::glonass_from_rinex(r, g)) continue;
        uint8_t str[4][11];
        navbits::glo_strings(g, 100, str);
        Channel ch(RAWFMT_ORVIK);
        /* the strings of a frame arrive in its first seconds */
        set_time(ch.raw, etimeadd(glo_tk_time(g), 2.0));
        int res = 0;
        for (int i = 0; i < 4; i++)
            res = feed(ch.raw, symbols_frame(16, 100 + g.freq, 20, glo_chips(str[i]), i % 2));
        ASSERT_EQ(res, 2) << "R" << g.slot;
        const gloeph_t &ge = ch->nav.geph[g.slot - 1];
        EXPECT_EQ(ge.sat, satindex(SYS_GLO, g.slot));
        EXPECT_EQ(ge.frq, g.freq);
        EXPECT_EQ(ch->nav.glofreq[g.slot - 1], g.freq + 8);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(ge.pos[i], g.pos[i] * 1e3, 0.5 * std::ldexp(1.0, -11) * 1e3);
            EXPECT_NEAR(ge.vel[i], g.vel[i] * 1e3, 0.5 * std::ldexp(1.0, -20) * 1e3);
        }
        EXPECT_NEAR(ge.taun, g.taun, 0.5 * std::ldexp(1.0, -30));
        /* a string with a wrong bit is refused */
        uint8_t bad[11];
        memcpy(bad, str[1], 11);
        bad[4] ^= 0x08;
        EXPECT_EQ(feed(ch.raw, symbols_frame(16, 100 + g.freq, 20, glo_chips(bad), false)), -1);
        if (++n == 5) break;
    }
    EXPECT_EQ(n, 5);
    EXPECT_EQ(glofrqlookup(11), 0);
    EXPECT_EQ(glofrqlookup(10), -7);
    EXPECT_EQ(glofrqlookup(2), -4);
}

/* GLONASS strings as decoded words (types 10 and 18: three words, the PRN
 * the slot): strings 1-4 give the ephemeris. Their 30-s frame index is
 * taken 14 s later than that of the raw strings of types 16 and 19. */
TEST(OrvikNav, GlonassWordsOfTypes10And18)
{
    navbits::Glonass g;
    bool found = false;
    for (const auto &r : navtest::read_nav("p1462100.18g.slice"))
        if ((found = navbits::glonass_from_rinex(r, g))) break;
    ASSERT_TRUE(found);
    uint8_t str[4][11];
    navbits::glo_strings(g, 100, str);
    auto words_frame = [&](int type, int i) {
        uint32_t w[3];
        w[0] = 0x80000000u | (uint32_t)navbits::get_bits(str[i], 0, 21);
        w[1] = (uint32_t)navbits::get_bits(str[i], 21, 32);
        w[2] = (uint32_t)navbits::get_bits(str[i], 53, 32);
        return orvik::frame(type, orvik::words_payload(type, g.slot, 4, w, 3), type == 18);
    };
    const epochtime_t t0 = glo_tk_time(g); /* the start of a 30-s frame */
    const int sat = satindex(SYS_GLO, g.slot);
    for (int type : { 10, 18 }) {
        Channel ch(RAWFMT_ORVIK);
        int res = 0;
        for (int i = 0; i < 4; i++) {
            set_time(ch.raw, etimeadd(t0, 2.0 * (i + 1)));
            res = feed(ch.raw, words_frame(type, i));
        }
        ASSERT_EQ(res, 2) << type;
        const gloeph_t &ge = ch->nav.geph[g.slot - 1];
        EXPECT_EQ(ge.sat, sat);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(ge.pos[i], g.pos[i] * 1e3, 0.5 * std::ldexp(1.0, -11) * 1e3);
    }
    /* frame index of the row after string 1 received s seconds into the
     * frame */
    double ep[6];
    etimetocal(etimeadd(etimegps2utc(t0), 10800.0), ep);
    const int k = (int)((ep[3] * 3600 + ep[4] * 60 + ep[5]) / 30.0 + 0.5);
    struct Case {
        int type;
        double s;
        int index;
    } cases[] = { { 18, 15.5, k }, { 18, 16.5, k + 1 }, { 10, 16.5, k + 1 }, { 16, 16.5, k } };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_ORVIK);
        set_time(ch.raw, etimeadd(t0, c.s));
        Bytes f = c.type == 16 ? symbols_frame(16, 100 + g.freq, 20, glo_chips(str[0]), false)
                               : words_frame(c.type, 0);
        feed(ch.raw, f);
        int row = c.type == 16 ? satindex(SYS_GLO, g.freq + 8) : sat;
        const uint8 *r = ch->subframe[row - 1];
        EXPECT_EQ(r[150] | r[151] << 8, c.index) << c.type << " " << c.s;
        EXPECT_NE(r[0], 0) << c.type << " " << c.s; /* string 1 filed */
    }
}

/* GPS signal types carry QZSS under PRN 193-202 in the decoded words of
 * types 10 and 18; an SBAS PRN there has no satellite and is refused. */
TEST(OrvikNav, QzssAndSbasPrnsInDecodedWords)
{
    GpsFrame g;
    Channel ch(RAWFMT_ORVIK);
    set_time(ch.raw, gpsweektoetime(g.k.week, g.k.toes));
    int qzs = satindex(SYS_QZS, 195);
    EXPECT_EQ(feed(ch.raw, lnav_words_frame(18, 195, g.sf[0])), 0);
    EXPECT_NE(ch->subframe[qzs - 1][0], 0); /* filed as QZSS subframe 1 */
    EXPECT_EQ(feed(ch.raw, lnav_words_frame(18, 130, g.sf[0])), -1);
    EXPECT_EQ(feed(ch.raw, lnav_words_frame(10, 130, g.sf[0])), -1);
}

TEST(OrvikNav, GalileoPagesAsCodedSymbols)
{
    std::mt19937 rng(5);
    int n = 0;
    for (const Kepler &k : navtest::read_kepler("ceda2100.18e", 'E')) {
        uint8_t words[6][16];
        navbits::Overflow over = navbits::gal_inav_words(k, words);
        double tow;
        int week = oemnav::gps_week_of(k, &tow);
        Channel ch(RAWFMT_ORVIK);
        set_time(ch.raw, gpsweektoetime(week, k.toes));
        int res = 0;
        for (int t = 0; t < 6; t++) {
            uint8_t even[15], odd[15];
            navbits::gal_inav_page(words[t], even, odd);
            Bits se = gal_stream(even, rng), so = gal_stream(odd, rng);
            se[100] ^= 1; /* a wrong symbol in each part */
            so[200] ^= 1;
            EXPECT_EQ(feed(ch.raw, symbols_frame(19, k.prn, 9, se, t % 2)), 0);
            res = feed(ch.raw, symbols_frame(19, k.prn, 9, so, false));
        }
        ASSERT_EQ(res, 2) << "E" << k.prn;
        int sat = satindex(SYS_GAL, k.prn);
        navtest::expect_kepler(ch->nav.eph[sat - 1], k, navtest::kLsbGal, over,
                               "E" + std::to_string(k.prn));
        /* an odd half after another odd half fails the page CRC */
        uint8_t even[15], odd[15];
        navbits::gal_inav_page(words[1], even, odd);
        EXPECT_EQ(feed(ch.raw, symbols_frame(19, k.prn, 9, gal_stream(odd, rng), false)), -1);
        /* an alert page is ignored */
        uint8_t alert[15];
        memcpy(alert, even, 15);
        alert[0] |= 0x40;
        EXPECT_EQ(feed(ch.raw, symbols_frame(19, k.prn, 9, gal_stream(alert, rng), false)), 0);
        if (++n == 4) break;
    }
    EXPECT_EQ(n, 4);
}

TEST(OrvikNav, BeidouSubframesAndPagesAsSymbols)
{
    const double ion[8] = { 2.1e-8, 1.2e-7, -1.0e-6, 1.5e-6, 120832, 147456, -131072, -65536 };
    int geo = 0, meo = 0;
    for (Kepler k : navtest::read_kepler("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C')) {
        k.ttr = std::floor(k.ttr / 30.0) * 30.0; /* frames start on whole 30 s */
        bool isgeo = k.prn <= 5 || k.prn >= 59;
        std::string id = "C" + std::to_string(k.prn);
        Channel ch(RAWFMT_ORVIK);
        set_time(ch.raw, oemnav::record_time('C', k.week, k.toes));
        int sat = satindex(SYS_BDS, k.prn);
        navbits::Overflow over;
        if (isgeo) {
            uint8_t page[10][38];
            over = navbits::bds_d2_ephemeris(k, ion, page);
            for (int p = 0; p < 10; p++) {
                int r = feed(ch.raw, symbols_frame(19, k.prn, 22, bds_stream(page[p]), p % 2));
                ASSERT_EQ(r, p == 9 ? 2 : 0) << id << " page " << p + 1;
            }
            geo++;
        } else {
            uint8_t sf[3][38];
            over = navbits::bds_d1_ephemeris(k, ion, sf);
            for (int f = 0; f < 3; f++) {
                int r = feed(ch.raw, symbols_frame(19, k.prn, 22, bds_stream(sf[f]), f == 1));
                ASSERT_EQ(r, f == 2 ? 2 : 0) << id << " subframe " << f + 1;
            }
            meo++;
        }
        const keplereph_t &e = ch->nav.eph[sat - 1];
        navtest::expect_kepler(e, k, navtest::kLsbBds, over, id);
        EXPECT_EQ(e.iode, k.iode) << id;
        const int lsb[8] = { -30, -27, -24, -24, 11, 14, 16, 16 };
        for (int i = 0; i < 8; i++)
            EXPECT_NEAR(ch->nav.ionbds[i], ion[i], 0.5 * std::ldexp(1.0, lsb[i]));
    }
    EXPECT_GT(geo, 0);
    EXPECT_GT(meo, 3);
}

/* Half of a NavIC block (300 symbols from bit off) as a type-16 record: the
 * low 12 bits of word 9, then words 8 down to 0. */
Bytes navic_record(int prn, const std::vector<uint8_t> &blk, int off)
{
    uint32_t w[10] = { 0 };
    w[9] = (uint32_t)get_bits(blk.data(), off, 12);
    for (int i = 8; i >= 0; i--) w[i] = (uint32_t)get_bits(blk.data(), off + 12 + 32 * (8 - i), 32);
    return orvik::frame(16, orvik::bits_record(prn, 33, w), false);
}

TEST(OrvikNav, NavicSubframesAsCodedSymbols)
{
    std::vector<Kepler> recs =
        navtest::read_kepler("BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx", 'I');
    ASSERT_FALSE(recs.empty());
    navtest::ClockAt clock(gpsweektoetime(recs[0].week, recs[0].toes));
    int n = 0;
    for (const Kepler &k : recs) {
        uint8_t sf[2][37];
        navbits::Overflow over = navbits::irn_ephemeris(k, sf);
        Channel ch(RAWFMT_ORVIK);
        set_time(ch.raw, gpsweektoetime(k.week, k.toes));
        int res = 0;
        for (int i = 0; i < 2; i++) {
            /* the second subframe inverted (sync 14 6F), two wrong symbols each */
            std::vector<uint8_t> blk = navic_block(sf[i], i == 1, 2);
            EXPECT_EQ(feed(ch.raw, navic_record(k.prn, blk, 0)), 0);
            res = feed(ch.raw, navic_record(k.prn, blk, 300));
        }
        ASSERT_EQ(res, 2) << "I" << k.prn;
        int sat = satindex(SYS_IRN, k.prn);
        navtest::expect_kepler(ch->nav.eph[sat - 1], k, navtest::kLsbIrn, over,
                               "I" + std::to_string(k.prn));
        if (++n == 4) break;
    }
    EXPECT_EQ(n, 4);
}

/* ---- time vote of the offered subframe times ----------------------------- */

/* The vote's tick source, moved by the tests (100 ns units). */
uint64 g_tick = 0;
uint64 test_tick()
{
    return g_tick;
}

struct VoteClock {
    VoteClock()
    {
        g_tick = 1000000000ull;
        newtime_setclock(test_tick);
        newtimereset();
    }
    ~VoteClock()
    {
        newtime_setclock(nullptr);
        newtimereset();
    }
    void advance(double sec) { g_tick += (uint64)std::llround(sec * 1e7); }
};

double sow_of(epochtime_t t)
{
    int week;
    return etimetogpsweek(t, &week);
}

TEST(OrvikNav, TimeVoteRules)
{
    const int W = 2100;
    const double WS = 604800.0;
    struct Step {
        int week;    /* GPS week of the offered time (up to 1357: unknown) */
        double sow;  /* seconds of week offered */
        double dt;   /* ticks elapsed before the offer, s */
        int repeat;  /* times the offer is made */
        int h0, h1;  /* hit counts afterwards */
        double sow0; /* seconds of week of candidate 0 afterwards, -1 not checked */
    };
    struct Case {
        const char *name;
        bool weekless1; /* candidate 1 starts live with week 5 */
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "hits, the other dropped at 3 hits",
          false,
          { { W, 1000, 0, 1, 1, 0, 1000 },
            { W, 1200, 0, 1, 1, 1, 1000 }, /* no match: the free candidate */
            { W, 1000.05, 0.02, 1, 2, 1, 1000 },
            { W, 999.95, 0.02, 1, 3, 0, 1000 }, /* third hit drops the other */
            { W, 1200, 0.02, 1, 3, 1, 1000 } } },
        { "candidates follow the elapsed ticks in whole seconds",
          false,
          { { W, 1000, 0, 1, 1, 0, 1000 },
            { W, 1000, 0.05, 1, 2, 0, 1000 },    /* within 0.1 s: no advance */
            { W, 1006, 6.02, 1, 2, 0, 1006 },    /* advanced by 6 s, count 1, then a hit */
            { W, 1006, 0.3, 1, 3, 0, 1006 },     /* 0.3 s: no second yet, the ticks gather */
            { W, 1036, 29.6, 1, 2, 0, 1036 },    /* 29.9 s in all: 30 s */
            { W, 1042, 0.6, 1, 1, 1, 1037 } } }, /* 0.6 s: one second; 1042 is new */
        { "three misses clear both, a match clears the misses",
          false,
          { { W, 1000, 0, 1, 1, 0, 1000 },
            { W, 1200, 0, 1, 1, 1, 1000 },
            { W, 1400, 0, 2, 1, 1, 1000 }, /* two misses */
            { W, 1000, 0, 1, 2, 1, 1000 }, /* match */
            { W, 1600, 0, 2, 2, 1, 1000 }, /* two misses again */
            { W, 1800, 0, 1, 0, 0, -1 },   /* the third clears both */
            { W, 1900, 0, 1, 1, 0, 1900 } } },
        { "unknown week: seconds of week, misses only with both live",
          false,
          { { W, 1000, 0, 1, 1, 0, 1000 },
            { 0, 1000.05, 0, 1, 2, 0, 1000 }, /* GPS week 0 */
            { 1356, 1300, 0, 1, 2, 0, 1000 }, /* no match, one live: nothing */
            { W, 1200, 0, 1, 2, 1, 1000 },
            { 0, 5000, 0, 11, 2, 1, 1000 }, /* eleven misses, no clearing at 3 */
            { 0, 5000, 0, 1, 0, 0, -1 },    /* beyond 10: both cleared first */
            { 1357, 1000, 0, 1, 0, 0, -1 }, /* week 1357 still unknown */
            { 1358, 1000, 0, 1, 1, 0, 1000 } } },
        { "unknown week across the week's end (-604,800 s)",
          false,
          { { W + 1, 0, 0, 1, 1, 0, 0 }, { 0, WS - 0.02, 0, 1, 2, 0, 0 } } },
        { "unknown week across the week's end (+604,800 s)",
          false,
          { { W, WS - 0.02, 0, 1, 1, 0, WS - 0.02 }, { 1356, 0.03, 0, 1, 2, 0, WS - 0.02 } } },
        { "a candidate without a known week is dropped",
          true,
          { { W, 1000, 0, 1, 1, 2, 1000 }, { 0, 1000, 0, 1, 2, 0, 1000 } } },
    };
    VoteClock clock;
    for (const Case &c : cases) {
        Channel ch(RAWFMT_ORVIK);
        newtimereset();
        if (c.weekless1) {
            ch->native_state.tcand.time[1] = gpsweektoetime(5, 1000);
            ch->native_state.tcand.tick[1] = g_tick;
            ch->native_state.tcand.hits[1] = 2;
        }
        int n = 0;
        for (const Step &st : c.steps) {
            clock.advance(st.dt);
            for (int r = 0; r < st.repeat; r++) newtime(ch.raw, gpsweektoetime(st.week, st.sow));
            const nativetimecand_t &tc = ch->native_state.tcand;
            EXPECT_EQ(tc.hits[0], st.h0) << c.name << ", step " << n;
            EXPECT_EQ(tc.hits[1], st.h1) << c.name << ", step " << n;
            if (st.sow0 >= 0) {
                EXPECT_NEAR(sow_of(tc.time[0]), st.sow0, 1e-6) << c.name << ", step " << n;
            }
            n++;
        }
    }
}

TEST(OrvikNav, SubframeTimesEnterTheVote)
{
    VoteClock clock;
    /* GPS: subframe 1 of a healthy satellite gives the week; subframes 2 and
     * 3, 6 s apart, agree by their seconds of week */
    GpsFrame g;
    const Kepler &k = g.k;
    ASSERT_EQ(k.health, 0);
    const nativetimecand_t &tc = g.ch->native_state.tcand;
    for (int s = 0; s < 3; s++) {
        if (s) clock.advance(6.0);
        feed(g.ch.raw, lnav_words_frame(18, k.prn, g.sf[s]));
        EXPECT_EQ(etimediff(tc.time[0], gpsweektoetime(k.week, k.ttr + 6.0 * s)), 0.0) << s;
        EXPECT_EQ(tc.hits[0], s ? 2 : 1) << s;
        EXPECT_EQ(tc.hits[1], 0) << s;
    }
    /* BeiDou: MEO subframes offer the next subframe's start in GPS time
     * (+14 s); GEO subframe-1 pages offer nothing */
    const double ion[8] = { 0 };
    bool meo = false, geo = false;
    for (Kepler b : navtest::read_kepler("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C')) {
        bool isgeo = b.prn <= 5 || b.prn >= 59;
        if (b.health || (isgeo ? geo : meo)) continue;
        b.ttr = std::floor(b.ttr / 30.0) * 30.0;
        Channel bc(RAWFMT_ORVIK);
        set_time(bc.raw, oemnav::record_time('C', b.week, b.toes));
        if (isgeo) {
            uint8_t page[10][38];
            navbits::bds_d2_ephemeris(b, ion, page);
            for (int p = 0; p < 10; p++)
                feed(bc.raw, symbols_frame(19, b.prn, 22, bds_stream(page[p]), false));
            EXPECT_EQ(bc->native_state.tcand.hits[0], 0) << "C" << b.prn;
            geo = true;
        } else {
            uint8_t bsf[3][38];
            navbits::bds_d1_ephemeris(b, ion, bsf);
            feed(bc.raw, symbols_frame(19, b.prn, 22, bds_stream(bsf[0]), false));
            const nativetimecand_t &bt = bc->native_state.tcand;
            EXPECT_EQ(bt.hits[0], 1) << "C" << b.prn;
            EXPECT_EQ(etimediff(bt.time[0], bdsweektoetime(b.week, b.ttr + 6.0)), 14.0)
                << "C" << b.prn;
            meo = true;
        }
    }
    EXPECT_TRUE(meo && geo);
}

} // namespace
