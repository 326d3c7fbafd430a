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

TEST(OrvikNav, GpsWordChecks)
{
    std::vector<Kepler> recs = navtest::read_kepler("brdc1180.21n.slice", 'G');
    Kepler k = recs[0];
    k.ttr = std::floor(k.ttr / 30.0) * 30.0 + 6.0;
    navtest::ClockAt clock(gpsweektoetime(k.week, k.toes));
    uint8_t sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    Channel ch(RAWFMT_ORVIK);
    set_time(ch.raw, gpsweektoetime(k.week, k.toes));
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

} // namespace
