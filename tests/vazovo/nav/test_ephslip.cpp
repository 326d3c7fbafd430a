// Raw navigation store, QZSS page-pattern tracker and the re-encoders. The
// independent references are the test-side encoder's word parity, BCH and
// check code (navbits_encoder.h, written from IS-GPS-200, the B1I ICD and
// the GLONASS ICD), fed with real RINEX records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "navbits_encoder.h"
#include "tests/vazovo/navtest_util.h"
#include "vazovo/vazovo.h"

namespace
{

using navbits::get_bits;
using navbits::put_bits;
using navtest::Kepler;

/* ---- re-encoding --------------------------------------------------------- */

TEST(NavEncode, GpsWordsMatchTheIndependentEncoder)
{
    for (const Kepler &k : navtest::read_kepler("brdc1180.21n.slice", 'G')) {
        uint8_t sf[3][30];
        navbits::lnav_ephemeris(k, sf);
        for (int s = 0; s < 3; s++) {
            uint32_t words[10];
            navbits::lnav_words(sf[s], words, 0, 0);
            uint8 buf[38];
            memset(buf, 0xA5, sizeof buf);
            for (int w = 0; w < 10; w++) put_bits(buf, 30 * w, 24, get_bits(sf[s], 24 * w, 24));
            uint8 before[38];
            memcpy(before, buf, sizeof buf);
            GpsSubframeEncode(buf);
            EXPECT_EQ(rdbitsu(buf, 30, 30), rdbitsu(before, 30, 30)); /* HOW untouched */
            for (int w = 0; w < 10; w++) {
                if (w == 1) continue;
                EXPECT_EQ(rdbitsu(buf, 30 * w, 30), words[w] & 0x3FFFFFFF)
                    << "subframe " << s + 1 << " word " << w + 1;
            }
            EXPECT_EQ(rdbitsu(buf, 298, 2), 0u); /* word 10 solved */
        }
    }
    /* D30* = 1 complements exactly the 24 data bits */
    uint8 a[4] = { 0x12, 0x34, 0x56, 0 }, b[4] = { 0x12, 0x34, 0x56, 0 };
    GpsWordEncode(a, 0, 0, 0);
    GpsWordEncode(b, 0, 1, 0);
    EXPECT_EQ(rdbitsu(b, 0, 24), rdbitsu(a, 0, 24) ^ 0xFFFFFF);
    EXPECT_EQ(rdbitsu(a, 30, 2), 0u);
    for (uint32 d : { 0u, 0xFFFFFFu, 0x5A5A5Au }) {
        uint8 w[4];
        wrbitsu(w, 0, 24, d);
        GpsWordEncode(w, 1, 1, 1);
        EXPECT_EQ(rdbitsu(w, 28, 2), 0u) << d;
    }
}

TEST(NavEncode, BeidouParityAndInterleaving)
{
    uint8 z[2] = { 0xF8, 0x00 };
    EXPECT_EQ(Bch1511Parity(z), 0);
    EXPECT_EQ(z[0], 0); /* upper 5 bits cleared */
    uint8 one[2] = { 0x00, 0x01 };
    EXPECT_EQ(Bch1511Parity(one), 3);
    double ion[8] = { 0 };
    for (const Kepler &k : navtest::read_kepler("rinnav_BDS_D1_test.14n", 'C')) {
        uint8_t sf[3][38];
        navbits::bds_d1_ephemeris(k, ion, sf);
        for (int s = 0; s < 3; s++) {
            for (int w = 1; w < 10; w++) {
                for (int half = 0; half < 2; half++) {
                    uint8 two[2] = { 0, 0 };
                    wrbitsu(two, 5, 11, rdbitsu(sf[s], 30 * w + 11 * half, 11));
                    EXPECT_EQ(Bch1511Parity(two), rdbitsu(sf[s], 30 * w + 22 + 4 * half, 4));
                }
            }
            /* seconds of week rewritten with the three parities */
            uint8 c[38];
            memcpy(c, sf[s], 38);
            BdsSetSow(c, 345678, 0);
            EXPECT_EQ(rdbitsu(c, 18, 8) << 12 | rdbitsu(c, 30, 12), 345678u);
            EXPECT_TRUE(navbits::bds_check(c));
            BdsSetSow(c, 6, 1);
            EXPECT_EQ(rdbitsu(c, 18, 8) << 12 | rdbitsu(c, 30, 12), 345684u);
        }
    }
    uint8 cw1[2] = { 0xFF, 0xFF }, cw2[2] = { 0, 0 }, out[4] = { 0, 0, 0, 0 };
    BdsInterleave(cw1, cw2, out);
    EXPECT_EQ(rdbitsu(out, 2, 30), 0x2AAAAAAAu); /* 1010... from bit 2 */
}

TEST(NavEncode, GlonassCheckCodeMeanderAndStringOneTime)
{
    for (const auto &rec : navtest::read_nav("p1462100.18g.slice")) {
        navbits::Glonass g;
        if (!navbits::glonass_from_rinex(rec, g)) continue;
        uint8_t str[4][11];
        navbits::glo_strings(g, 100, str);
        for (auto &s : str) EXPECT_EQ(GloHammingCode(s), rdbitsu(s, 77, 8));
    }
    uint8 zero[25];
    memset(zero, 0, sizeof zero);
    GloMeander(zero);
    for (int k = 0; k < 85; k++) {
        EXPECT_EQ(rdbitsu(zero, 2 * k, 2), 1u) << k; /* chips 0, 1 */
    }
    EXPECT_EQ(rdbitsu(zero, 170, 30), 0x3E375096u & 0x3FFFFFFF);

    /* string 1 at 10:20:00 Moscow time on 2021-04-28 */
    double ep[6] = { 2021, 4, 28, 7, 20, 0 }; /* UTC */
    epochtime_t t0 = etimeutc2gps(caltoetime(ep));
    uint8 slot[400];
    memset(slot, 0, sizeof slot);
    wrbitsu(slot, 1, 4, 1);
    wrbitsu(slot, 9, 5, 10);
    wrbitsu(slot, 14, 6, 20);
    wrbitsu(slot, 77, 8, GloHammingCode(slot));
    EXPECT_EQ(GloSetStr1Time(slot, etimeadd(t0, 1.0)), 0);
    EXPECT_EQ(GloStr1Spare(slot)[0], 0); /* nothing written */
    EXPECT_EQ(GloSetStr1Time(slot, etimeadd(t0, 31.0)), 1);
    EXPECT_EQ(rdbitsu(slot, 9, 5), 10u);
    EXPECT_EQ(rdbitsu(slot, 14, 6), 20u);
    EXPECT_EQ(rdbitsu(slot, 20, 1), 1u);
    EXPECT_TRUE(glostr_check(slot));
    EXPECT_NE(memcmp(GloStr1Spare(slot), zero, 25), 0);
    EXPECT_EQ(GloSetStr1Time(slot, etimeadd(t0, 31.0 + 1801.0)), -1);
}

/* ---- QZSS page-pattern tracker ------------------------------------------- */

struct TrackerReset {
    TrackerReset() { QzssTptReset(); }
    ~TrackerReset() { QzssTptReset(); }
};

/* Feeds subframes 4 and 5 of n frames from frame f0 with the patterns. */
void feed_frames(int f0, int n, const std::vector<int> &p4, const std::vector<int> &p5)
{
    for (int f = f0; f < f0 + n; f++) {
        TrackQzssTpt(4, (uint32)(5 * f + 4), (uint8)p4[(size_t)f % p4.size()]);
        TrackQzssTpt(5, (uint32)(5 * f + 5), (uint8)p5[(size_t)f % p5.size()]);
    }
}

TEST(QzssTracker, LearnsTracksAndForgets)
{
    TrackerReset reset;
    std::vector<int> p4 = { 51, 56, 52 }, p5;
    for (int i = 0; i < 20; i++) p5.push_back(i % 2 ? 61 : i / 2);
    EXPECT_EQ(QzssTptPage(4, 9), -1); /* not tracking */
    feed_frames(1000, 68, p4, p5);
    EXPECT_EQ(IsQzssTptValid(), 0); /* both tables must pass 68 entries */
    feed_frames(1068, 1, p4, p5);
    ASSERT_EQ(IsQzssTptValid(), 1);
    /* the page of any frame, by its TOW count */
    for (int f = 2000; f < 2040; f++) {
        EXPECT_EQ(QzssTptPage(4, (uint32)(5 * f + 4)), p4[(size_t)f % 3]) << f;
        EXPECT_EQ(QzssTptPage(5, (uint32)(5 * f + 5)), p5[(size_t)f % 20]) << f;
    }
    EXPECT_EQ(QzssTptSlot(4, 5 * 3000 + 4), 11); /* page 51 */
    EXPECT_EQ(QzssTptSlot(4, 5 * 3002 + 4), -1); /* page 52 has no slot */
    EXPECT_EQ(QzssPageSlot(61), 14);
    EXPECT_EQ(QzssPageSlot(11), -1);
    /* ten mismatches keep the table, the eleventh drops it */
    for (int i = 0; i < 10; i++) TrackQzssTpt(4, (uint32)(5 * (3000 + 3 * i) + 4), 1);
    EXPECT_EQ(QzssTptPage(4, 5 * 3000 + 4), 51);
    TrackQzssTpt(4, (uint32)(5 * 3030 + 4), 1);
    EXPECT_EQ(QzssTptPage(4, 5 * 3000 + 4), -1);
    EXPECT_EQ(IsQzssTptValid(), 1); /* subframe 5 still tracked */
    /* an old mismatch is forgotten: 10 + 10 spread out keep the table */
    for (int i = 0; i < 10; i++) TrackQzssTpt(5, (uint32)(5 * (4000 + 20 * i) + 5), 99);
    TrackQzssTpt(5, (uint32)(5 * 4400 + 5), (uint8)p5[4400 % 20]); /* 41+ counts later */
    for (int i = 0; i < 10; i++) TrackQzssTpt(5, (uint32)(5 * (4500 + 20 * i) + 5), 99);
    EXPECT_EQ(QzssTptPage(5, 5 * 4000 + 5), p5[0]);
}

TEST(QzssTracker, LearningRestarts)
{
    TrackerReset reset;
    std::vector<int> p4 = { 51, 56 }, p5 = { 1, 61, 2, 61 };
    /* a repeated subframe with the same page id changes nothing */
    feed_frames(0, 60, p4, p5);
    TrackQzssTpt(5, 5 * 59 + 5, (uint8)p5[59 % 4]);
    feed_frames(60, 9, p4, p5);
    EXPECT_EQ(IsQzssTptValid(), 1);
    /* with another page id it empties the table */
    QzssTptReset();
    feed_frames(0, 60, p4, p5);
    TrackQzssTpt(5, 5 * 59 + 5, 3);
    feed_frames(60, 9, p4, p5);
    EXPECT_EQ(IsQzssTptValid(), 0);
    /* a gap restarts the tables */
    QzssTptReset();
    feed_frames(0, 50, p4, p5);
    feed_frames(51, 30, p4, p5);
    EXPECT_EQ(IsQzssTptValid(), 0);
    feed_frames(81, 39, p4, p5);
    EXPECT_EQ(IsQzssTptValid(), 1);
    /* the subframe 5 of the week's end (TOW count 0) is the last frame's */
    EXPECT_EQ(QzssTptPage(5, 0), p5[20159 % 4]);
    /* a header with lengths 0 and 5 restores the default patterns */
    uint8 header[QZSSTPT_HEADER];
    memset(header, 0, sizeof header);
    header[1] = 5;
    RestoreQzssTpt(header);
    ASSERT_EQ(IsQzssTptValid(), 1);
    EXPECT_EQ(QzssTptPageAt(4, 0), 51);
    EXPECT_EQ(QzssTptPageAt(4, 1), 56);
    EXPECT_EQ(QzssTptPageAt(4, 2), -1);
    EXPECT_EQ(QzssTptPageAt(5, 19), 61);
    EXPECT_EQ(QzssTptPageAt(5, 18), 55);
    EXPECT_EQ(QzssTptPageAt(5, 256 + 2), 2); /* position taken as a byte */
}

/* ---- store ---------------------------------------------------------------- */

struct StoreReset {
    StoreReset()
    {
        ClearRawEph(0);
        QzssTptReset();
    }
    ~StoreReset()
    {
        ClearRawEph(0);
        QzssTptReset();
        RawEphSetFolder(nullptr);
    }
};

TEST(RawEphStore, Offsets)
{
    struct Case {
        int sys, prn, frame, page, offset;
    } cases[] = {
        { SYS_BDS, 1, 1, 1, 0 },
        { SYS_BDS, 1, 5, 120, 1064 + 38 * 119 },
        { SYS_BDS, 2, 2, 6, 5624 + 380 + 38 * 5 },
        { SYS_BDS, 6, 1, 7, 28120 },
        { SYS_BDS, 6, 5, 24, 28120 + 1026 + 38 * 23 },
        { SYS_BDS, 58, 4, 1, 28120 + 1938 * 52 + 114 },
        /* GEO PRN 59-63: whole GEO blocks behind the pattern header */
        { SYS_BDS, 59, 1, 10, 279242 + 38 * 9 },
        { SYS_BDS, 59, 5, 24, 279242 + 1064 + 38 * 23 },
        { SYS_BDS, 63, 5, 120, 279242 + 5624 * 4 + 1064 + 38 * 119 },
        { SYS_BDS, 63, 4, 7, -1 },
        { SYS_BDS, 6, 4, 25, -1 },
        { SYS_BDS, 3, 3, 7, -1 },
        { SYS_GPS, 1, 3, 0, 140524 + 76 },
        { SYS_GPS, 32, 5, 25, 140524 + 2014 * 31 + 1064 + 38 * 24 },
        { SYS_GPS, 2, 4, 26, -1 },
        { SYS_GLO, 1, 1, 1, 204972 },
        { SYS_GLO, 27, 5, 15, 204972 + 2000 * 26 + 1600 + 25 * 14 },
        { SYS_GLO, 3, 2, 16, -1 },
        { SYS_QZS, 193, 1, 1, 258972 },
        { SYS_QZS, 202, 5, 25, 258972 + 2014 * 9 + 1064 + 38 * 24 },
        { SYS_GAL, 11, 1, 1, -1 },
    };
    for (const Case &c : cases) {
        int sat = satindex(c.sys, c.prn);
        ASSERT_GT(sat, 0);
        EXPECT_EQ(RawEphOffset(sat, c.frame, c.page), c.offset)
            << c.sys << " " << c.prn << " " << c.frame << " " << c.page;
    }
    EXPECT_EQ(RawEphOffset(0, 1, 1), -1);
    EXPECT_EQ(RawEphOffset(1, 6, 1), -1);
    EXPECT_EQ(279112 + QZSSTPT_HEADER + 5 * 5624, RAWEPH_SIZE);
}

/* BeiDou PRN 59-63 are GEO satellites and broadcast the D2 message: every
 * one of the 120 pages of subframe 5 is stored and read back at the time it
 * is on the air (0.6-s subframes). */
TEST(RawEphStore, GeoPagesOfPrn59To63)
{
    StoreReset reset;
    const int week = 900;
    for (int prn : { 59, 61, 63 }) {
        int sat = satindex(SYS_BDS, prn);
        for (int page = 1; page <= 120; page++) {
            /* subframe 5 of the frame that carries this page; bit 16 */
            double sow = 0.6 * (5.0 * (page - 1) + 4.0) + 16 * 0.002 + 0.0005;
            epochtime_t t = etimebds2gps(bdsweektoetime(week, sow));
            int frame, pnum, bit;
            ASSERT_EQ(RawEphTimeToFrame(sat, t, &frame, &pnum, &bit, nullptr), 0);
            EXPECT_EQ(frame, 5);
            EXPECT_EQ(pnum, page);
            EXPECT_EQ(bit, 16);
            uint8 src[38];
            memset(src, 0, sizeof src);
            src[0] = 0xE2;
            src[1] = (uint8)(page + prn);
            ASSERT_EQ(PutRawEph(sat, 5, page, src), 0) << "C" << prn << " page " << page;
            uint8 b = 0;
            ASSERT_EQ(GetRawEphBits(sat, 1, t, &b), 0) << "C" << prn << " page " << page;
            EXPECT_EQ(b, (uint8)(page + prn)) << "C" << prn << " page " << page;
        }
    }
    /* the blocks of PRN 1-5 and of the GEO PRN 59-63 do not overlap */
    uint8 src[38];
    memset(src, 0x11, sizeof src);
    ASSERT_EQ(PutRawEph(satindex(SYS_BDS, 5), 5, 120, src), 0);
    uint8 b = 0;
    double sow = 0.6 * (5.0 * 119 + 4.0) + 16 * 0.002 + 0.0005;
    ASSERT_EQ(GetRawEphBits(satindex(SYS_BDS, 59), 1, etimebds2gps(bdsweektoetime(week, sow)), &b),
              0);
    EXPECT_EQ(b, (uint8)(120 + 59));
}

/* The bit stream of a satellite from t over n bits, read 8 at a time. */
std::vector<uint8_t> read_stream(int sat, epochtime_t t, double bitsec, int nbits, int mode = 0)
{
    std::vector<uint8_t> bits;
    for (int c = 8; c <= nbits; c += 8) {
        uint8 b = 0;
        EXPECT_EQ(GetRawEphBits(sat, mode, etimeadd(t, c * bitsec + bitsec / 4), &b), 0) << c;
        for (int i = 7; i >= 0; i--) bits.push_back((uint8_t)((b >> i) & 1));
    }
    return bits;
}

uint32 take(const std::vector<uint8_t> &s, size_t at, int n)
{
    uint32 v = 0;
    for (int i = 0; i < n; i++) v = v << 1 | s[at + (size_t)i];
    return v;
}

TEST(RawEphStore, GpsFrameRebuiltAndDecodedAgain)
{
    StoreReset reset;
    std::vector<Kepler> recs = navtest::read_kepler("brdc1180.21n.slice", 'G');
    ASSERT_FALSE(recs.empty());
    const Kepler &k = recs[0];
    navtest::ClockAt clock(gpsweektoetime(k.week, k.toes));
    uint8_t sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    int sat = satindex(SYS_GPS, k.prn);
    /* the frame of 30 s that starts 60 s before toe */
    epochtime_t t0 = gpsweektoetime(k.week, std::floor(k.toes / 30.0) * 30.0 - 60.0);
    for (int s = 0; s < 5; s++) {
        uint8 src[38];
        memset(src, 0, sizeof src);
        for (int w = 0; w < 10; w++)
            wrbitsu(src, 30 * w, 24, s < 3 ? (uint32)get_bits(sf[s], 24 * w, 24) : 0x8B0000u);
        wrbitsu(src, 49, 3, (uint32)s + 1); /* subframe id of the HOW */
        int frame, page, bit;
        ASSERT_EQ(RawEphTimeToFrame(sat, etimeadd(t0, 6.0 * s + 0.5), &frame, &page, &bit, nullptr),
                  0);
        ASSERT_EQ(frame, s + 1);
        ASSERT_EQ(PutRawEph(sat, frame, page, src), 0);
    }
    std::vector<uint8_t> st = read_stream(sat, t0, 0.02, 1496);
    st.resize(1500, 0);
    int week;
    double sow0 = etimetogpsweek(t0, &week);
    keplereph_t e;
    memset(&e, 0, sizeof e);
    for (int s = 0; s < 3; s++) {
        uint8 data[30];
        for (int w = 0; w < 10; w++) {
            uint32 word = take(st, (size_t)(300 * s + 30 * w), 30);
            uint32 prev = (s == 0 && w == 0) ? 0 : take(st, (size_t)(300 * s + 30 * w - 2), 2);
            /* the last word's last 4 bits are not read (1,496 bits) */
            if (s == 2 && w == 9) break;
            ASSERT_EQ(decodeword(prev << 30 | word, data + 3 * w), 1)
                << "subframe " << s + 1 << " word " << w + 1;
        }
        if (s == 2) continue;
        /* the TOW count of the hand-over word is the next subframe's */
        EXPECT_EQ(rdbitsu(data, 24, 17), (uint32)(sow0 / 6.0) + (uint32)s + 1);
        EXPECT_EQ(decodefrm(data, &e, nullptr, nullptr, nullptr, nullptr), s + 1);
    }
    /* bits straddling two subframes: 5 of the previous, 3 of the current */
    uint8 b = 0;
    ASSERT_EQ(GetRawEphBits(sat, 1, etimeadd(t0, 6.0 + 3 * 0.02 + 0.005), &b), 0);
    EXPECT_EQ(b, (uint8)take(st, 300 - 5, 8));
    /* an empty subframe-1 slot of another satellite is not filled */
    EXPECT_EQ(GetRawEphBits(satindex(SYS_GPS, k.prn == 1 ? 2 : 1), 0, t0, &b), -1);
    /* a page of subframe 4 is lent by the lowest other satellite holding it */
    int other = satindex(SYS_GPS, k.prn == 32 ? 31 : 32);
    uint8 c = 0;
    EXPECT_EQ(GetRawEphBits(other, 0, etimeadd(t0, 18.0 + 0.5), &c), 0);
    uint8 own = 0;
    GetRawEphBits(sat, 1, etimeadd(t0, 18.0 + 0.5), &own);
    EXPECT_EQ(c, own);
    /* a slot marked invalid is never filled */
    InvalidRawEph(other, 0, etimeadd(t0, 24.0 + 0.5));
    EXPECT_EQ(GetRawEphBits(other, 0, etimeadd(t0, 24.0 + 0.5), &c), -1);
}

/* BeiDou words 2-10 of a transmitted subframe back to the stored layout
 * (information 1, information 2, parity 1, parity 2). */
void bds_deinterleave(const std::vector<uint8_t> &st, size_t at, uint8 *sf)
{
    memset(sf, 0, 38);
    wrbitsu(sf, 0, 30, take(st, at, 30));
    for (int w = 1; w < 10; w++) {
        uint32 c1 = 0, c2 = 0;
        for (int k = 0; k < 15; k++) {
            c1 = c1 << 1 | st[at + (size_t)(30 * w + 2 * k)];
            c2 = c2 << 1 | st[at + (size_t)(30 * w + 2 * k + 1)];
        }
        uint32 word = (c1 >> 4) << 19 | (c2 >> 4) << 8 | (c1 & 0xF) << 4 | (c2 & 0xF);
        wrbitsu(sf, 30 * w, 30, word);
    }
}

TEST(RawEphStore, BeidouFramesRebuiltAndDecodedAgain)
{
    StoreReset reset;
    const double ion[8] = { 2.1e-8, 1.2e-7, -1.0e-6, 1.5e-6, 120832, 147456, -131072, -65536 };
    int geo = 0, meo = 0;
    for (Kepler k : navtest::read_kepler("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C')) {
        k.ttr = std::floor(k.ttr / 30.0) * 30.0;
        bool isgeo = k.prn <= 5 || k.prn >= 59;
        if ((isgeo && geo) || (!isgeo && meo >= 2)) continue;
        int sat = satindex(SYS_BDS, k.prn);
        epochtime_t t0 = etimebds2gps(bdsweektoetime(k.week, k.ttr));
        keplereph_t e;
        memset(&e, 0, sizeof e);
        double dion[8];
        navbits::Overflow over;
        std::string id = "C" + std::to_string(k.prn);
        if (!isgeo) {
            uint8_t sf[3][38];
            over = navbits::bds_d1_ephemeris(k, ion, sf);
            for (int f = 0; f < 5; f++) {
                int frame, page, bit;
                ASSERT_EQ(
                    RawEphTimeToFrame(sat, etimeadd(t0, 6.0 * f + 1), &frame, &page, &bit, nullptr),
                    0);
                ASSERT_EQ(PutRawEph(sat, frame, page, sf[f < 3 ? f : 0]), 0);
            }
            std::vector<uint8_t> st = read_stream(sat, t0, 0.02, 904);
            uint8 got[3][38];
            for (int f = 0; f < 3; f++) {
                bds_deinterleave(st, (size_t)(300 * f), got[f]);
                EXPECT_TRUE(navbits::bds_check(got[f])) << id << " subframe " << f + 1;
            }
            ASSERT_EQ(decode_bds_d1(&got[0][0], &e, dion), 1) << id;
            meo++;
        } else {
            uint8_t page[10][38];
            over = navbits::bds_d2_ephemeris(k, ion, page);
            for (int p = 1; p <= 10; p++) ASSERT_EQ(PutRawEph(sat, 1, p, page[p - 1]), 0);
            for (int p = 1; p <= 6; p++) ASSERT_EQ(PutRawEph(sat, 2, p, page[0]), 0);
            uint8 got[10][38];
            for (int p = 0; p < 10; p++) {
                std::vector<uint8_t> st = read_stream(sat, etimeadd(t0, 3.0 * p), 0.002, 304);
                bds_deinterleave(st, 0, got[p]);
                EXPECT_TRUE(navbits::bds_check(got[p])) << id << " page " << p + 1;
                /* the seconds of week of a GEO page: multiples of 3 s */
                EXPECT_EQ((rdbitsu(got[p], 18, 8) << 12 | rdbitsu(got[p], 30, 12)) % 3, 0u);
            }
            ASSERT_EQ(decode_bds_d2(&got[0][0], &e, dion), 1) << id;
            geo++;
        }
        navtest::expect_kepler(e, k, navtest::kLsbBds, over, id);
    }
    EXPECT_EQ(geo, 1);
    EXPECT_EQ(meo, 2);
}

TEST(RawEphStore, GlonassChipsRebuiltAndDecodedAgain)
{
    StoreReset reset;
    int n = 0;
    for (const auto &r : navtest::read_nav("p1462100.18g.slice")) {
        navbits::Glonass g;
        if (!navbits::glonass_from_rinex(r, g)) continue;
        uint8_t str[4][11];
        navbits::glo_strings(g, 100, str);
        int sat = satindex(SYS_GLO, g.slot);
        double ep[6] = { (double)g.toe[0], (double)g.toe[1], (double)g.toe[2], 0, 0, 0 };
        /* the 30-s frame that holds tk (Moscow time of day) */
        double mt = std::floor((g.tk + 10800.0) / 30.0) * 30.0;
        epochtime_t t0 = etimeutc2gps(etimeadd(caltoetime(ep), mt - 10800.0));
        int frame, page, bit;
        ASSERT_EQ(RawEphTimeToFrame(sat, etimeadd(t0, 0.5), &frame, &page, &bit, nullptr), 0);
        ASSERT_EQ(page, 1);
        for (int i = 0; i < 4; i++) ASSERT_EQ(PutRawEph(sat, frame, i + 1, str[i]), 0);
        uint8 packed[40];
        memset(packed, 0, sizeof packed);
        for (int i = 0; i < 4; i++) {
            /* chips 0-191 of string i + 1, read 8 at a time 10 ms apart,
             * 5 s after the frame start for string 1 (its time refreshed) */
            epochtime_t ts = etimeadd(t0, 2.0 * i);
            std::vector<uint8_t> chips = read_stream(sat, ts, 0.01, 192);
            int prev = 0;
            for (int k = 0; k < 85; k++) {
                int c = chips[(size_t)(2 * k)];
                EXPECT_EQ(chips[(size_t)(2 * k + 1)], !c) << "meander, string " << i + 1;
                int d = c ^ prev;
                prev = c;
                if (k < 80) wrbitsu(packed, 80 * i + k, 1, (uint32)d);
            }
        }
        gloeph_t ge;
        memset(&ge, 0, sizeof ge);
        ge.tof = t0;
        ASSERT_EQ(decode_glostr(packed, &ge), 1) << "R" << g.slot;
        EXPECT_EQ(ge.sat, sat);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(ge.pos[i], g.pos[i] * 1e3, 0.5 * std::ldexp(1.0, -11) * 1e3);
        EXPECT_NEAR(ge.taun, g.taun, 0.5 * std::ldexp(1.0, -30));
        /* the frame time of string 1 is the time it was read at */
        EXPECT_NEAR(etimediff(ge.tof, t0), 0.0, 30.0);
        if (++n == 3) break;
    }
    EXPECT_EQ(n, 3);
    /* chips at 35 ms into a string: 5 of the time mark, 3 of the string */
    uint8_t b = 0;
    ClearRawEph(0);
    uint8_t s2[11];
    memset(s2, 0, sizeof s2);
    wrbitsu(s2, 1, 4, 2);
    double ep[6] = { 2018, 5, 26, 0, 0, 0 };
    epochtime_t t0 = etimeutc2gps(caltoetime(ep)); /* 03:00 Moscow: a frame start */
    int sat = satindex(SYS_GLO, 3), frame, page, bit;
    RawEphTimeToFrame(sat, etimeadd(t0, 2.035), &frame, &page, &bit, nullptr);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(bit, 3);
    ASSERT_EQ(PutRawEph(sat, frame, 2, s2), 0);
    ASSERT_EQ(GetRawEphBits(sat, 0, etimeadd(t0, 2.035), &b), 0);
    EXPECT_EQ(b, (uint8_t)((0x16u << 3) | 0x2)); /* 10110, then chips 0 1 0 */
}

TEST(RawEphStore, SaveLoadAndClear)
{
    StoreReset reset;
    char dir[] = "/tmp/raweph_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    RawEphSetFolder(dir);
    uint8 src[38];
    for (int i = 0; i < 38; i++) src[i] = (uint8)(i * 7 + 1);
    ASSERT_EQ(PutRawEph(satindex(SYS_BDS, 10), 2, 1, src), 0);
    uint8 str[11];
    memset(str, 0x3C, sizeof str);
    ASSERT_EQ(PutRawEph(satindex(SYS_GLO, 5), 3, 7, str), 0);
    ASSERT_EQ(PutRawEph(satindex(SYS_BDS, 61), 5, 100, src), 0); /* behind the header */
    std::vector<uint8> a(RAWEPH_SIZE), b(RAWEPH_SIZE);
    RawEphImage(a.data());
    ASSERT_EQ(SaveRawEph(), 0);
    std::string path = std::string(dir) + "/raweph.dat";
    ClearRawEph(0);
    ASSERT_EQ(LoadRawEph(), 0);
    RawEphImage(b.data());
    EXPECT_EQ(a, b);
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(std::string(1000, 'x').data(), 1000);
    }
    /* only the low byte of the flag saves */
    EXPECT_EQ(ClearRawEph(0x100), 0);
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ((long)f.tellg(), 1000);
    EXPECT_EQ(ClearRawEph(1), 0);
    std::ifstream g(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ((long)g.tellg(), (long)RAWEPH_SIZE);
    /* a folder that cannot be written: -1 */
    RawEphSetFolder("/nonexistent/folder");
    EXPECT_EQ(SaveRawEph(), -1);
    unlink(path.c_str());
    rmdir(dir);
}

/* The file is the store's image with no header of its own: whatever it
 * holds is read over the store from its first byte (at most the image's
 * size), and the tracker is rebuilt from the store's pattern header after
 * every load, with or without a file. */
TEST(RawEphStore, LoadTakesWhatTheFileHolds)
{
    StoreReset reset;
    char dir[] = "/tmp/raweph_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    RawEphSetFolder(dir);
    std::string path = std::string(dir) + "/raweph.dat";
    uint8 src[38];
    for (int i = 0; i < 38; i++) src[i] = (uint8)(i * 7 + 1);
    ASSERT_EQ(PutRawEph(satindex(SYS_GPS, 1), 1, 1, src), 0);
    const uint8 tab4[] = { 51, 56, 52 }, tab5[] = { 1, 61 };
    SaveQzssTptHeader(3, tab4, 2, tab5);
    std::vector<uint8> image(RAWEPH_SIZE);
    RawEphImage(image.data());
    std::vector<uint8> other = image; /* another store's image */
    for (size_t i = 0; i < 2000; i++) other[i] = (uint8)(i * 13 + 5);

    auto write_file = [&path](const std::vector<uint8> &bytes) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    };
    std::vector<uint8> longer = other;
    longer.insert(longer.end(), 100, 0xEE);
    std::vector<uint8> cut(other.begin(), other.begin() + 1000);
    std::vector<uint8> partly = image; /* the first 1,000 bytes replaced */
    std::copy(cut.begin(), cut.end(), partly.begin());
    std::vector<uint8> zero(RAWEPH_SIZE, 0);
    struct Case {
        const char *name;
        bool file;
        std::vector<uint8> content; /* of the file */
        std::vector<uint8> before;  /* the store before the load */
        std::vector<uint8> after;   /* the store after it */
        int page4;                  /* page id at position 2 of subframe 4 */
    } cases[] = {
        { "whole image", true, image, zero, image, 52 },
        { "file of 1,000 bytes", true, cut, image, partly, 52 },
        { "file longer than the image", true, longer, zero, other, 52 },
        { "empty file", true, {}, image, image, 52 },
        { "no file, header in the store", false, {}, image, image, 52 },
        /* no pattern in the header: the tracker's default patterns */
        { "no file, empty store", false, {}, zero, zero, -1 },
    };
    for (const Case &c : cases) {
        unlink(path.c_str());
        if (c.file) write_file(c.content);
        ClearRawEph(0);
        if (c.before != zero) {
            write_file(c.before);
            ASSERT_EQ(LoadRawEph(), 0) << c.name;
            if (c.file)
                write_file(c.content);
            else
                unlink(path.c_str());
        }
        QzssTptReset();
        EXPECT_EQ(LoadRawEph(), 0) << c.name;
        std::vector<uint8> got(RAWEPH_SIZE);
        RawEphImage(got.data());
        EXPECT_TRUE(got == c.after) << c.name;
        EXPECT_EQ(IsQzssTptValid(), 1) << c.name;
        EXPECT_EQ(QzssTptPageAt(4, 2), c.page4) << c.name;
        EXPECT_EQ(QzssTptPageAt(4, 0), 51) << c.name;
    }
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
