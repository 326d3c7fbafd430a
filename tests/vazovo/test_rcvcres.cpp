/*
 * Hemisphere $BIN decoder: messages built here after the Hemisphere GNSS
 * technical reference, the framing variants and the measurement, SBAS and
 * ionosphere/UTC rules.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rcvtest_util.h"

using namespace rcvtest;

namespace
{

const double kL1 = 299792458.0 / 1575.42e6, kL2 = 299792458.0 / 1227.60e6;

Bytes ionutc()
{
    Bytes d(96, 0);
    for (int i = 0; i < 8; i++) put_r8l(d, 8 * i, (i + 1) * 1e-8);
    put_r8l(d, 64, 3e-9);
    put_r8l(d, 72, 4e-15);
    put_u4l(d, 80, 319488);
    put_u2l(d, 84, 2150);
    put_u2l(d, 90, 18);
    return bin(94, d);
}

struct Chan96 {
    int prn, cn0code, lock;
    int32 status;
    double range, phase;
};

Bytes msg96(int week, double tow, const std::vector<Chan96> &ch)
{
    Bytes d(300, 0);
    put_u2l(d, 2, (uint16)week);
    put_r8l(d, 4, tow);
    for (size_t j = 0; j < ch.size(); j++) {
        size_t o = 12 + 24 * j;
        put_u4l(d, o, (uint32)(ch[j].prn | ch[j].cn0code << 8 | ch[j].lock << 24));
        put_u4l(d, o + 4, (uint32)ch[j].status);
        put_r8l(d, o + 8, ch[j].range);
        put_r8l(d, o + 16, ch[j].phase);
    }
    return bin(96, d);
}

/* One measurement block: C/N0 code, ambiguity flags, lock counter, Doppler
 * (Hz), phase fraction in 1/1024 cycle, low range part (m). */
void put_block(Bytes &d, size_t o, int cn0, int amb, int lock, double dop, uint32 frac1024,
               double lowrange)
{
    uint32 mag = (uint32)std::lround(std::fabs(dop) * 512);
    put_u4l(d, o, (uint32)(cn0 | amb << 12 | lock << 24));
    put_u4l(d, o + 4, mag << 1 | (dop < 0 ? 1u << 24 : 0) | (frac1024 >> 16) << 25);
    put_u4l(d, o + 8, (uint32)std::lround(lowrange * 256) | (frac1024 & 0xFFFF) << 16);
}

/* Message 76 (GPS) or 66 (GLONASS) with one satellite in channel ch. */
Bytes msg_l1l2(bool glonass, int week, double tow, int ch, int prn, double range, uint32 frac1,
               uint32 frac2, double lowrange2)
{
    Bytes d(glonass ? 352 : 448, 0);
    put_r8l(d, 0, tow);
    put_u2l(d, 8, (uint16)week);
    double high = std::floor(range / 256.0);
    size_t l1 = glonass ? 16 : 160, l2 = glonass ? 160 : 16, cw = glonass ? 304 : 340;
    put_u4l(d, cw + 4 * ch, (uint32)prn | (uint32)high << 13);
    put_block(d, l1 + 12 * ch, 500, 0, 3, -1500.25, frac1, range - high * 256);
    if (ch < 12) put_block(d, l2 + 12 * ch, 400, 1, 3, -1169.0, frac2, lowrange2);
    return bin(glonass ? 66 : 76, d);
}

} // namespace

TEST(CresFraming, Variants)
{
    Bytes good = ionutc();
    Bytes badsum = good;
    badsum[20] ^= 1;
    Bytes nolf = good;
    nolf.back() = 0x0B;                                        /* sum fine, the last byte not LF */
    Bytes toolong = { '$', 'B', 'I', 'N', 94, 0, 0xF5, 0x7F }; /* 32757 data bytes: 32769 */

    struct Case {
        const char *what;
        Bytes stream;
        std::vector<int> results;
    } cases[] = {
        { "whole", good, { 9 } },
        { "$$BIN syncs on the second $", concat({ Bytes{ '$' }, good }), { 9 } },
        { "back to back", concat({ good, good }), { 9, 9 } },
        { "sum flipped, then whole", concat({ badsum, good }), { -1, 9 } },
        { "last byte not LF", concat({ nolf, good }), { -1, 9 } },
        { "length beyond the buffer", concat({ toolong, good }), { -1, 9 } },
        { "cut short", Bytes(good.begin(), good.end() - 1), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Channel a(RAWFMT_CRES), b(RAWFMT_CRES), d(RAWFMT_CRES);
        EXPECT_EQ(feed_bytes(a.raw, c.stream), c.results);
        EXPECT_EQ(feed_chunks(b.raw, c.stream, 2), c.results);
        EXPECT_EQ(feed_file(d.raw, c.stream), c.results);
    }

    /* A message cut by the end of one file does not swallow the next file's
     * first message. */
    Channel f(RAWFMT_CRES);
    EXPECT_TRUE(feed_file(f.raw, Bytes(good.begin(), good.begin() + 30)).empty());
    EXPECT_EQ(feed_file(f.raw, good), std::vector<int>{ 9 });

    const navdata_t &nav = f->nav;
    EXPECT_EQ(nav.iongps[7], 8e-8);
    EXPECT_EQ(nav.utcgps[0], 3e-9);
    EXPECT_EQ(nav.utcgps[1], 4e-15);
    EXPECT_EQ(nav.utcgps[2], 319488.0);
    EXPECT_EQ(nav.utcgps[3], 2150.0);
    EXPECT_EQ(nav.leaps, 18);
}

TEST(CresMeasurement, Message96)
{
    Channel ch(RAWFMT_CRES), tt(RAWFMT_CRES, "-TTCORR");
    double p = 2.1e7;
    /* Phase valid (bit 0); the status word / 16 toward zero is the range
     * rate in 1/4096 m/s: -409599 / 16 = -25599. */
    Chan96 a = { 5, 100, 5, -409600 | 1, p, p + 10.0 };
    Chan96 s = { 129, 0, 0, 0, p, 0 }; /* SBAS, C/N0 code 0, no phase */
    for (rawdecoder_t *raw : { ch.raw, tt.raw })
        ASSERT_EQ(feed_last(raw, msg96(2150, 100.0004, { a, s })), 1);
    ASSERT_EQ(ch->obs.count, 2);
    const satobs_t &o = ch->obs.records[0];
    EXPECT_EQ(etimediff(o.time, gpsweektoetime(2150, 100.0)), 0.0);
    EXPECT_EQ(o.range[0], p);
    EXPECT_NEAR(o.phase[0], (p + 10.0) / kL1, 1e-6);
    EXPECT_NEAR(o.doppler[0], 25599 / 4096.0 / kL1, 1e-4);
    EXPECT_EQ(o.snr[0], (int)((10 * std::log10(0.8192 * 100) + 30) * 4 + 0.5));
    EXPECT_EQ(o.code[0], 1);
    EXPECT_EQ(ch->obs.records[1].sat, satindex(SYS_SBS, 129));
    EXPECT_EQ(ch->obs.records[1].phase[0], 0.0);
    EXPECT_EQ(ch->obs.records[1].snr[0], 0);
    /* "-TTCORR": the ranges grow by 0.4 ms of light. */
    EXPECT_NEAR(tt->obs.records[0].range[0], p + 0.0004 * 299792458.0, 1e-3);

    /* Slip counter: 5 -> 6 is a slip, 255 -> 0 is not seen as one. */
    a.lock = 6;
    ASSERT_EQ(feed_last(ch.raw, msg96(2150, 101, { a })), 1);
    EXPECT_EQ(ch->obs.records[0].lli[0], 1);
    a.lock = 255;
    feed_last(ch.raw, msg96(2150, 102, { a }));
    a.lock = 0;
    ASSERT_EQ(feed_last(ch.raw, msg96(2150, 103, { a })), 1);
    EXPECT_EQ(ch->obs.records[0].lli[0], 0);

    /* Twelve empty channels: 1 with no records. */
    EXPECT_EQ(feed_last(ch.raw, msg96(2150, 104, {})), 1);
    EXPECT_EQ(ch->obs.count, 0);
    /* A wrong length: -1. */
    EXPECT_EQ(feed_last(ch.raw, bin(96, Bytes(299, 0))), -1);
}

TEST(CresMeasurement, Messages76And66)
{
    double p = 21234567.25;
    /* L1 fraction chosen so that the phase lies in the block of p / L1. */
    double ref1 = p / kL1, ref2 = (p + 3.0) / kL2;
    auto frac_of = [](double ref) { return (uint32)std::lround(std::fmod(ref, 8192.0) * 1024); };
    Channel ch(RAWFMT_CRES);
    ASSERT_EQ(feed_last(ch.raw, msg_l1l2(false, 2150, 200.0, 3, 17, p, frac_of(ref1 + 0.5),
                                         frac_of(ref2 - 0.25), std::fmod(p + 3.0, 256.0))),
              1);
    ASSERT_EQ(ch->obs.count, 1);
    const satobs_t &o = ch->obs.records[0];
    EXPECT_EQ(o.sat, 17);
    EXPECT_NEAR(o.range[0], p, 1e-2);
    EXPECT_NEAR(o.phase[0], ref1 + 0.5, 1e-3);
    EXPECT_NEAR(o.doppler[0], 1500.25, 1e-2);
    EXPECT_NEAR(o.range[1], p + 3.0, 1e-2);
    EXPECT_NEAR(o.phase[1], ref2 - 0.25, 1e-3);
    EXPECT_EQ(o.code[1], 19);
    EXPECT_EQ(o.lli[1], 2); /* ambiguity flag */

    /* Channels 12 to 14 carry L1 only. */
    ASSERT_EQ(feed_last(ch.raw, msg_l1l2(false, 2150, 201.0, 13, 18, p, 0, 0, 0)), 1);
    EXPECT_EQ(ch->obs.records[0].code[1], 0);
    EXPECT_EQ(ch->obs.records[0].range[1], 0.0);

    /* Without "-ENAGLO" message 66 is not decoded, not even its length. */
    EXPECT_EQ(feed_last(ch.raw, bin(66, Bytes(10, 0))), 0);

    /* With it, 76 waits for the 66 of its time, which appends GLONASS; the
     * GLONASS phase uses the satellite's channel (k = -2 here). */
    Channel g(RAWFMT_CRES, "-ENAGLO");
    g->nav.glofreq[4] = 8 - 2;
    double lam1 = 299792458.0 / (1602e6 - 2 * 562500.0);
    double gref = p / lam1;
    EXPECT_EQ(feed_last(g.raw, msg_l1l2(false, 2150, 300.0, 0, 5, p, 0, 0, 0)), 0);
    EXPECT_EQ(feed_last(g.raw, msg_l1l2(true, 2150, 300.0, 0, 5, p, frac_of(gref + 0.75), 0, 0)),
              1);
    ASSERT_EQ(g->obs.count, 2);
    EXPECT_EQ(g->obs.records[1].sat, satindex(SYS_GLO, 5));
    EXPECT_NEAR(g->obs.records[1].phase[0], gref + 0.75, 1e-3);
    /* A GLONASS satellite whose channel is unknown keeps no phase. */
    EXPECT_EQ(feed_last(g.raw, msg_l1l2(true, 2150, 301.0, 0, 6, p, 100, 0, 0)), 1);
    EXPECT_EQ(g->obs.count, 1);
    EXPECT_EQ(g->obs.records[0].phase[0], 0.0);
    EXPECT_NEAR(g->obs.records[0].range[0], p, 1e-2);
}

TEST(CresNavigation, SbasMessages)
{
    auto m80 = [](int prn, uint32 tow) {
        Bytes d(40, 0);
        put_u2l(d, 0, (uint16)prn);
        put_u4l(d, 4, tow);
        for (int i = 0; i < 8; i++) put_u4l(d, 8 + 4 * i, 0x53A1B2C3u + i);
        return bin(80, d);
    };
    Channel ch(RAWFMT_CRES);
    EXPECT_EQ(feed_last(ch.raw, m80(119, 10)), -1);
    EXPECT_EQ(feed_last(ch.raw, m80(143, 10)), -1);
    EXPECT_EQ(feed_last(ch.raw, m80(120, 10)), 3);
    EXPECT_EQ(ch->sbas_frame.week, 0); /* no decoder time yet */
    EXPECT_EQ(ch->sbas_frame.msg[0], 0x53);
    EXPECT_EQ(ch->sbas_frame.msg[28], 0x53 & 0xC0);
    feed_last(ch.raw, msg96(2150, 600000.0, {}));
    EXPECT_EQ(feed_last(ch.raw, m80(142, 100)), 3);
    EXPECT_EQ(ch->sbas_frame.week, 2151);
    EXPECT_EQ(ch->sbas_frame.tow, 100);
    EXPECT_EQ(ch->sbas_frame.prn, 142);
}
