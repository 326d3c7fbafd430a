// Decoder channel: set-up, release and dispatch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vazovo/vazovo.h"

namespace
{

// Holds a zeroed decoder from calloc. The destructor always calls free_raw before freeing the
// struct, so a test that already called free_raw sees it run a second time; FreeTwiceAndReinit
// checks that this repeat and a later init_raw both succeed.
struct Channel {
    rawdecoder_t *raw;
    Channel() : raw((rawdecoder_t *)calloc(1, sizeof(rawdecoder_t))) {}
    ~Channel()
    {
        free_raw(raw);
        free(raw);
    }
};

TEST(DecoderChannel, InitForNoFormat)
{
    Channel ch;
    rawdecoder_t *raw = ch.raw;
    // Format -1 selects no decoder, yet init_raw still returns 1 and allocates the observation
    // buffers and navigation tables checked below.
    ASSERT_EQ(init_raw(raw, -1), 1);
    EXPECT_EQ(raw->format, -1);
    EXPECT_EQ(raw->tod, -1);
    EXPECT_EQ(raw->byte_count, 0);
    EXPECT_EQ(raw->obs.count, 0);
    ASSERT_NE(raw->obs.records, nullptr);
    ASSERT_NE(raw->obs_buf.records, nullptr);
    EXPECT_EQ(raw->private_data, nullptr);

    const navdata_t &nav = raw->nav;
    EXPECT_EQ(nav.n, 198);
    EXPECT_EQ(nav.nmax, 198);
    EXPECT_EQ(nav.na, 198);
    EXPECT_EQ(nav.ng, 27);
    EXPECT_EQ(nav.ngalm, 27);
    EXPECT_EQ(nav.ns, 46);
    // Each ephemeris slot must start empty, with sat 0 and iode 0, and both aux values at -1
    // rather than 0.
    for (int i = 0; i < nav.n; i++) {
        ASSERT_EQ(nav.eph[i].sat, 0);
        ASSERT_EQ(nav.eph[i].aux[0], -1);
        ASSERT_EQ(nav.eph[i].aux[1], -1);
        ASSERT_EQ(nav.eph[i].iode, 0);
    }
    for (int i = 0; i < nav.ng; i++) {
        ASSERT_EQ(nav.geph[i].sat, 0);
        ASSERT_EQ(nav.geph[i].slot, -1);
        ASSERT_EQ(nav.galm[i].slot, 0);
        ASSERT_EQ(nav.galm[i].health, -1);
    }
    for (int i = 0; i < nav.na; i++) {
        ASSERT_EQ(nav.alm[i].sat, 0);
        ASSERT_EQ(nav.alm[i].sys, 0xFF);
        ASSERT_EQ(nav.alm[i].svh, -1);
    }
    ASSERT_NE(nav.bdsgrid, nullptr);
    ASSERT_NE(nav.bdsgrid->delay, nullptr);
    ASSERT_NE(nav.bdsgrid->give, nullptr);
    /* every grid index of the BeiDou pages is writable, and one more value */
    nav.bdsgrid->delay[NAV_BDSIONGRID] = 1.0;
    nav.bdsgrid->give[NAV_BDSIONGRID] = 1.0f;
    for (int i = 0; i < NAV_BDSIONGRID; i++) {
        ASSERT_EQ(nav.bdsgrid->delay[i], 0.0);
        ASSERT_EQ(nav.bdsgrid->give[i], 0.0f);
    }
    /* the geometry of the BeiDou GEO grid */
    const bdsiongrid_t &g = *nav.bdsgrid;
    EXPECT_EQ(g.time.time, 0);
    EXPECT_EQ(g.ndata[0], 20);
    EXPECT_EQ(g.ndata[1], 16);
    EXPECT_EQ(g.ndata[2], 1);
    EXPECT_EQ(g.rb, 6378.0);
    const double lats[3] = { 55.0, 7.5, -2.5 }, lons[3] = { 70.0, 145.0, 5.0 },
                 hgts[3] = { 375.0, 375.0, 0.0 };
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g.lats[i], lats[i]) << i;
        EXPECT_EQ(g.lons[i], lons[i]) << i;
        EXPECT_EQ(g.hgts[i], hgts[i]) << i;
    }
}

TEST(DecoderChannel, FreeTwiceAndReinit)
{
    Channel ch;
    rawdecoder_t *raw = ch.raw;
    ASSERT_EQ(init_raw(raw, -1), 1);
    raw->time.time = 1234;
    // free_raw releases the owned tables, nulls their pointers and zeroes their counts, but leaves
    // plain fields such as time untouched.
    free_raw(raw);
    EXPECT_EQ(raw->obs.records, nullptr);
    EXPECT_EQ(raw->obs.count, 0);
    EXPECT_EQ(raw->nav.eph, nullptr);
    EXPECT_EQ(raw->nav.n, 0);
    EXPECT_EQ(raw->nav.bdsgrid, nullptr);
    EXPECT_EQ(raw->time.time, 1234); /* plain fields keep their values */
    // The pointers are already null here, so this second call must return without touching freed
    // memory. The following init_raw then resets time back to 0.
    free_raw(raw);
    ASSERT_EQ(init_raw(raw, -1), 1);
    EXPECT_EQ(raw->time.time, 0);
}

TEST(DecoderChannel, FreeReleasesSpareList)
{
    Channel ch;
    rawdecoder_t *raw = ch.raw;
    ASSERT_EQ(init_raw(raw, -1), 1);
    // Pushes three 64-byte nodes onto the head of spare_list. free_raw must walk the whole chain
    // and leave the head null.
    for (int i = 0; i < 3; i++) {
        rawspare_t *node = (rawspare_t *)calloc(1, 64);
        node->next = raw->spare_list;
        raw->spare_list = node;
    }
    free_raw(raw);
    EXPECT_EQ(raw->spare_list, nullptr);
}

TEST(DecoderChannel, UnknownFormatsAnswerNothing)
{
    Channel ch;
    rawdecoder_t *raw = ch.raw;
    ASSERT_EQ(init_raw(raw, -1), 1);
    // input_raw answers 0 to a byte for every listed format code, and 99 lies outside any table.
    for (int fmt : { -1, 0, 1, 18, 22, 99 }) {
        EXPECT_EQ(input_raw(raw, fmt, 0xAA), 0) << fmt;
    }
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    fputs("anything", fp);
    rewind(fp);
    // File input answers -2 for these codes even though the file holds data to read.
    for (int fmt : { -1, 0, 1, 18, 22 }) {
        EXPECT_EQ(input_rawf(raw, fmt, fp), -2) << fmt;
    }
    fclose(fp);
    EXPECT_EQ(navchk_strict(), 0);
}

} // namespace

namespace
{

TEST(DecoderChannel, CarrierWavelengthsOfAFreshChannel)
{
    Channel ch;
    rawdecoder_t *raw = ch.raw;
    ASSERT_EQ(init_raw(raw, -1), 1);
    // Rows are satellite index minus one. Row 32 is GLONASS slot 1, whose third frequency is 0.
    // The GPS L1 value is 299792458 / 1575.42e6 m.
    const double(*lam)[NAV_NFREQ] = raw->nav.wavelen;
    EXPECT_DOUBLE_EQ(lam[0][0], 0.19029367279836487); /* GPS 1, L1 */
    EXPECT_DOUBLE_EQ(lam[32][1], 0.2406038988764045); /* GLONASS 33 (slot 1), G2 */
    EXPECT_DOUBLE_EQ(lam[32][0], 0.18713636579275905);
    EXPECT_EQ(lam[32][2], 0.0);
    EXPECT_DOUBLE_EQ(lam[197][2], 0.25482804879085386); /* SBAS 198 */
    EXPECT_DOUBLE_EQ(lam[120][1], 0.24421021342456825); /* BeiDou */
}

} // namespace
