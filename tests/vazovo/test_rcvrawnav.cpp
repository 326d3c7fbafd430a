/*
 * Raw navigation data through the JAVAD GREIS ("GD", "gd", "lD"), SBF
 * (GPSRawCA, GALRawINAV, GLORawCA) and Hemisphere (95, 65) decoders: RINEX
 * records of real broadcast files encoded by the test-side encoder (written
 * from the ICDs) into the words each receiver hands over, decoded back and
 * compared with the records.
 */
#include "navtest_util.h"
#include "rcvtest_util.h"

#include <cstring>

using namespace navtest;
using rcvtest::bin;
using rcvtest::Bytes;
using rcvtest::Channel;
using rcvtest::concat;
using rcvtest::feed_last;
using rcvtest::greis;
using rcvtest::put_u2l;
using rcvtest::put_u4l;

namespace
{

/* The ten 30-bit words of a subframe as receivers deliver them after the
 * parity check: data bits upright in bits 29-6, parity in bits 5-0. */
void lnav_delivered(const uint8 sf[30], uint32 out[10])
{
    uint32 words[10];
    navbits::lnav_words(sf, words);
    for (int w = 0; w < 10; w++) {
        uint32 v = words[w];
        if (v & 0x40000000u) v ^= 0x3FFFFFC0u; /* D30* set: the data went out inverted */
        out[w] = v & 0x3FFFFFFFu;
    }
}

Bytes sbf_block(int id, epochtime_t t, const Bytes &body)
{
    int week = 0;
    double tow = etimetogpsweek(t, &week);
    Bytes b(14 + body.size());
    b[0] = '$';
    b[1] = '@';
    put_u2l(b, 4, (uint16)id);
    put_u2l(b, 6, (uint16)b.size());
    put_u4l(b, 8, (uint32)std::lround(tow * 1000));
    put_u2l(b, 12, (uint16)week);
    std::copy(body.begin(), body.end(), b.begin() + 14);
    put_u2l(b, 2, rtk_crc16(b.data() + 4, (int)b.size() - 4));
    return b;
}

/* Bytes of a bit string as big-endian u4 words stored little-endian, the
 * way the receivers carry them. */
Bytes words_le(const uint8 *bits, int nwords)
{
    Bytes out(4 * nwords);
    for (int i = 0; i < nwords; i++) {
        uint32 w = (uint32)bits[4 * i] << 24 | bits[4 * i + 1] << 16 | bits[4 * i + 2] << 8 |
                   bits[4 * i + 3];
        put_u4l(out, 4 * i, w);
    }
    return out;
}

void expect_lnav_eph(const rawdecoder_t *raw, const Kepler &k, const Overflow &over,
                     const std::string &id)
{
    const keplereph_t &e = raw->nav.eph[satindex(SYS_GPS, k.prn) - 1];
    EXPECT_EQ(raw->eph_sat, satindex(SYS_GPS, k.prn)) << id;
    EXPECT_EQ(e.sat, satindex(SYS_GPS, k.prn)) << id;
    expect_kepler(e, k, kLsbLnav, over, id);
    EXPECT_EQ(e.iode, k.iode) << id;
    EXPECT_EQ(e.iodc, k.iodc) << id;
}

} // namespace

TEST(RawNavigation, GpsSubframesThroughEveryReceiver)
{
    std::vector<Kepler> recs = read_kepler("brdc1180.21n.slice", 'G');
    ASSERT_FALSE(recs.empty());
    ClockAt clock(gpsweektoetime(recs[0].week, recs[0].toes));
    int n = 0;
    for (const Kepler &k : recs) {
        std::string id = "G" + std::to_string(k.prn) + " toe " + std::to_string(k.toes);
        uint8 sf[3][30];
        Overflow over = navbits::lnav_ephemeris(k, sf);
        uint32 w[3][10];
        for (int s = 0; s < 3; s++) lnav_delivered(sf[s], w[s]);
        epochtime_t t = gpsweektoetime(k.week, k.ttr + 18);

        /* GREIS "GD": the three subframes as three records of one message. */
        Channel gd(RAWFMT_JAVAD);
        Bytes body = { 42 };
        for (int s = 0; s < 3; s++) {
            Bytes rec(42, 0);
            rec[0] = (uint8)k.prn;
            for (int i = 0; i < 10; i++) put_u4l(rec, 2 + 4 * i, w[s][i]);
            body = concat({ body, rec });
        }
        EXPECT_EQ(feed_last(gd.raw, greis("GD", body)), 2) << id;
        expect_lnav_eph(gd.raw, k, over, id);
        EXPECT_EQ(feed_last(gd.raw, greis("GD", body)), 0) << id; /* repeat */

        /* GREIS "gd": one subframe per message. */
        Channel gdl(RAWFMT_JAVAD);
        for (int s = 0; s < 3; s++) {
            Bytes m = { (uint8)k.prn, 0, 0, 0, 0, 0, 10 };
            for (int i = 0; i < 10; i++) {
                Bytes v(4);
                put_u4l(v, 0, w[s][i]);
                m = concat({ m, v });
            }
            EXPECT_EQ(feed_last(gdl.raw, greis("gd", m)), s == 2 ? 2 : 0) << id;
        }
        expect_lnav_eph(gdl.raw, k, over, id);

        /* SBF GPSRawCA. */
        Channel sbf(RAWFMT_SEPT);
        for (int s = 0; s < 3; s++) {
            Bytes b(46, 0);
            b[0] = (uint8)k.prn;
            b[1] = 1; /* parity passed */
            for (int i = 0; i < 10; i++) put_u4l(b, 6 + 4 * i, w[s][i]);
            EXPECT_EQ(feed_last(sbf.raw, sbf_block(4017, t, b)), s == 2 ? 2 : 0) << id;
        }
        expect_lnav_eph(sbf.raw, k, over, id);

        /* Hemisphere message 95. */
        Channel cres(RAWFMT_CRES);
        Bytes d(128, 0);
        put_u2l(d, 0, (uint16)k.prn);
        for (int s = 0; s < 3; s++)
            for (int i = 0; i < 10; i++) put_u4l(d, 8 + 40 * s + 4 * i, w[s][i]);
        EXPECT_EQ(feed_last(cres.raw, bin(95, d)), 2) << id;
        expect_lnav_eph(cres.raw, k, over, id);
        EXPECT_EQ(feed_last(cres.raw, bin(95, d)), 0) << id;
        n++;
    }
    EXPECT_GT(n, 10);
}

TEST(RawNavigation, GpsIonosphereUtcPage)
{
    navbits::RinexNavHeader h;
    read_nav("brdc1180.21n.slice", &h);
    ASSERT_TRUE(h.has_iongps && h.has_utcgps);
    double utc[8] = { h.utcgps[0], h.utcgps[1], h.utcgps[2], h.utcgps[3], 18, 18, 1929, 7 };
    uint8 sf4[30];
    navbits::lnav_ionutc_page(h.iongps, utc, 1, 1000, sf4);
    uint32 w[10];
    lnav_delivered(sf4, w);
    ClockAt clock(gpsweektoetime((int)h.utcgps[3], 0));

    Bytes rec(42, 0);
    rec[0] = 9;
    for (int i = 0; i < 10; i++) put_u4l(rec, 2 + 4 * i, w[i]);
    Bytes gd = greis("GD", concat({ Bytes{ 42 }, rec }));
    Channel ch(RAWFMT_JAVAD);
    /* Before the decoder has a time the page is kept but not taken. */
    EXPECT_EQ(feed_last(ch.raw, gd), 0);
    ch->time = gpsweektoetime((int)h.utcgps[3], 100000);
    EXPECT_EQ(feed_last(ch.raw, gd), 9);
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(ch->nav.iongps[i], h.iongps[i], std::fabs(h.iongps[i]) * 1e-2 + 1e-12);
    EXPECT_NEAR(ch->nav.utcgps[0], h.utcgps[0], 1e-9);
    EXPECT_EQ(ch->nav.utcgps[2], h.utcgps[2]);
    EXPECT_EQ(ch->nav.utcgps[3], h.utcgps[3]);
    EXPECT_EQ(ch->nav.leaps, 18);

    /* SBF: a subframe 4 is decoded even while subframes 1-3 of the satellite
     * hold an ephemeris equal to the stored one. */
    Channel sbf(RAWFMT_SEPT);
    sbf->time = gpsweektoetime((int)h.utcgps[3], 100000);
    Bytes b(46, 0);
    b[0] = 9;
    b[1] = 1;
    for (int i = 0; i < 10; i++) put_u4l(b, 6 + 4 * i, w[i]);
    EXPECT_EQ(feed_last(sbf.raw, sbf_block(4017, sbf->time, b)), 9);
    EXPECT_EQ(sbf->nav.utcgps[3], h.utcgps[3]);
    EXPECT_EQ(sbf->nav.leaps, 18);
    b[1] = 0; /* the receiver's parity check failed: refused */
    EXPECT_EQ(feed_last(sbf.raw, sbf_block(4017, sbf->time, b)), -1);
}

TEST(RawNavigation, GlonassStringsThroughEveryReceiver)
{
    int n = 0;
    for (const auto &r : read_nav("p1462100.18g.slice")) {
        navbits::Glonass g;
        if (!navbits::glonass_from_rinex(r, g)) continue;
        std::string id = "R" + std::to_string(g.slot);
        uint8 str[5][11];
        navbits::glo_strings(g, 1, str);
        navbits::glo_string5(1, 1e-9, 6, 2e-9, str[4]);
        double ep[6] = { (double)g.toe[0], (double)g.toe[1], (double)g.toe[2],
                         (double)g.toe[3], (double)g.toe[4], g.toe_sec };
        epochtime_t toe = etimeutc2gps(caltoetime(ep));

        /* What the library's string decoder makes of the four strings. */
        uint8 packed[40];
        navbits::glo_pack(str, 4, packed);
        gloeph_t want;
        std::memset(&want, 0, sizeof want);
        want.tof = toe;
        ASSERT_EQ(decode_glostr(packed, &want), 1) << id;

        /* SBF GLORawCA: 85 bits in three words; string 4 completes. */
        Channel sbf(RAWFMT_SEPT);
        for (int s = 0; s < 4; s++) {
            uint8 bits[12] = { 0 };
            std::memcpy(bits, str[s], 11);
            Bytes b = concat({ Bytes{ (uint8)(g.slot + 37), 1, 0, 0, (uint8)(g.freq + 8), 0 },
                               words_le(bits, 3) });
            EXPECT_EQ(feed_last(sbf.raw, sbf_block(4026, toe, b)), s == 3 ? 2 : 0) << id;
        }
        /* GREIS "lD": the 77 bits before the check code in four words. */
        Channel jav(RAWFMT_JAVAD);
        jav->time = toe;
        for (int s = 0; s < 4; s++) {
            Bytes m = { (uint8)g.slot, (uint8)(int8)g.freq, 0, 0, 0, 0, 0, 4 };
            uint32 v[4] = { rdbitsu(str[s], 0, 25), rdbitsu(str[s], 25, 25),
                            rdbitsu(str[s], 50, 25), rdbitsu(str[s], 75, 2) << 23 };
            for (uint32 x : v) {
                Bytes b(4);
                put_u4l(b, 0, x);
                m = concat({ m, b });
            }
            EXPECT_EQ(feed_last(jav.raw, greis("lD", m)), s == 3 ? 2 : 0) << id;
        }
        /* Hemisphere message 65 (with "-ENAGLO"): five strings. */
        Channel cres(RAWFMT_CRES, "-ENAGLO");
        cres->time = toe;
        Bytes d(68, 0);
        d[0] = (uint8)g.slot;
        d[1] = (uint8)(g.freq + 8);
        for (int s = 0; s < 5; s++) {
            uint8 bits[12] = { 0 };
            std::memcpy(bits, str[s], 11);
            Bytes wl = words_le(bits, 3);
            std::copy(wl.begin(), wl.end(), d.begin() + 8 + 12 * s);
        }
        EXPECT_EQ(feed_last(cres.raw, bin(65, d)), 2) << id;

        for (rawdecoder_t *raw : { sbf.raw, jav.raw, cres.raw }) {
            const gloeph_t &e = raw->nav.geph[g.slot - 1];
            EXPECT_EQ(e.sat, want.sat) << id;
            EXPECT_EQ(e.frq, g.freq) << id;
            EXPECT_EQ(e.iode, want.iode) << id;
            EXPECT_EQ(etimediff(e.toe, want.toe), 0.0) << id;
            EXPECT_EQ(e.pos[0], want.pos[0]) << id;
            EXPECT_EQ(e.taun, want.taun) << id;
        }
        n++;
    }
    EXPECT_GT(n, 3);
}

TEST(RawNavigation, GalileoInavPagesThroughSbf)
{
    int n = 0;
    for (const auto &r : read_nav("ceda2100.18e")) {
        Kepler k;
        if (!navbits::kepler_from_rinex(r, k) || !(k.code & 5)) continue;
        std::string id = "E" + std::to_string(k.prn);
        uint8 words[6][16];
        Overflow over = navbits::gal_inav_words(k, words);
        keplereph_t want;
        std::memset(&want, 0, sizeof want);
        ASSERT_EQ(decode_gal_inav(&words[0][0], &want), 1) << id;

        Channel ch(RAWFMT_SEPT);
        epochtime_t t = gpsweektoetime(k.week, k.toes);
        int last = 0;
        for (int type = 0; type < 6; type++) {
            uint8 even[15], odd[15], bits[32] = { 0 };
            navbits::gal_inav_page(words[type], even, odd);
            /* 114 bits of the even half (its tail dropped), then the odd
             * half. */
            for (int i = 0; i < 114; i++) wrbitsu(bits, i, 1, rdbitsu(even, i, 1));
            for (int i = 0; i < 120; i++) wrbitsu(bits, 114 + i, 1, rdbitsu(odd, i, 1));
            Bytes b = concat({ Bytes{ (uint8)(k.prn + 70), 1, 0, 0, 0, 0 }, words_le(bits, 8) });
            last = feed_last(ch.raw, sbf_block(4023, t, b));
            if (type < 5) {
                EXPECT_LE(last, 0) << id;
            }
        }
        EXPECT_EQ(last, 2) << id;
        const keplereph_t &e = ch->nav.eph[satindex(SYS_GAL, k.prn) - 1];
        EXPECT_EQ(e.iode, want.iode) << id;
        EXPECT_EQ(etimediff(e.toe, want.toe), 0.0) << id;
        EXPECT_EQ(e.A, want.A) << id;
        expect_kepler(e, k, kLsbGal, over, id);

        /* A page with its halves swapped is refused; a flipped bit fails the
         * CRC. */
        uint8 even[15], odd[15], bits[32] = { 0 };
        navbits::gal_inav_page(words[0], even, odd);
        for (int i = 0; i < 114; i++) wrbitsu(bits, i, 1, rdbitsu(odd, i, 1));
        for (int i = 0; i < 120; i++) wrbitsu(bits, 114 + i, 1, rdbitsu(even, i, 1));
        Bytes b = concat({ Bytes{ (uint8)(k.prn + 70), 1, 0, 0, 0, 0 }, words_le(bits, 8) });
        EXPECT_EQ(feed_last(ch.raw, sbf_block(4023, t, b)), -1) << id;
        for (int i = 0; i < 114; i++) wrbitsu(bits, i, 1, rdbitsu(even, i, 1));
        for (int i = 0; i < 120; i++) wrbitsu(bits, 114 + i, 1, rdbitsu(odd, i, 1));
        bits[5] ^= 0x10;
        b = concat({ Bytes{ (uint8)(k.prn + 70), 1, 0, 0, 0, 0 }, words_le(bits, 8) });
        EXPECT_EQ(feed_last(ch.raw, sbf_block(4023, t, b)), -1) << id;
        if (++n >= 6) break;
    }
    EXPECT_GT(n, 0);
}
