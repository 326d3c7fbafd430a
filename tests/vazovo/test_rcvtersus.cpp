/*
 * Tersus decoder: a compressed range record whose decoded values NovAtel's
 * EDIE decoder publishes, the framing on frames built after the OEM4
 * family's binary layout and their variants, and the measurement, option
 * and ephemeris rules.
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

/* The frames' week (March 2022): the decoder resolves the header's week
 * against the library clock, which the tests set to it. */
const int kWeek = 2200;

/* A frame: AA 44 12, 28-byte header (id, length, week, ms), body, CRC-32. */
Bytes tersus_frame(int id, const Bytes &body, uint32 ms, int week = kWeek)
{
    Bytes f(28, 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = 0x12;
    f[3] = 28;
    put_u2l(f, 4, (uint16)id);
    put_u2l(f, 8, (uint16)body.size());
    put_u2l(f, 14, (uint16)week);
    put_u4l(f, 16, ms);
    f.insert(f.end(), body.begin(), body.end());
    Bytes crc(4);
    put_u4l(crc, 0, rtk_crc32(f.data(), (int)f.size()));
    f.insert(f.end(), crc.begin(), crc.end());
    return f;
}

Bytes hex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((uint8)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

Bytes with_count(const std::vector<Bytes> &records)
{
    Bytes b(4);
    put_u4l(b, 0, (uint32)records.size());
    for (const Bytes &r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
}

/* Status word: system, signal type, phase lock, parity known, code lock,
 * half-cycle added. */
uint32 status(int sys, int sig, bool parity = true, bool halfc = false)
{
    return (uint32)sys << 16 | (uint32)sig << 21 | 1u << 10 | (parity ? 1u << 11 : 0) | 1u << 12 |
           (halfc ? 1u << 28 : 0);
}

Bytes range_record(int prn, uint32 stat, double psr, double adr, float dop, float cn0, float lock,
                   int frq = 7)
{
    Bytes r(44, 0);
    put_u2l(r, 0, (uint16)prn);
    put_u2l(r, 2, (uint16)frq);
    put_r8l(r, 4, psr);
    put_r8l(r, 16, adr);
    put_r4l(r, 28, dop);
    put_r4l(r, 32, cn0);
    put_r4l(r, 36, lock);
    put_u4l(r, 40, stat);
    return r;
}

/* The RANGECMP record of NovAtel EDIE's published decode example. */
const char *kEdieRecord = "04dc10084831f31f25ab020b129a79c45207c2966a030000";

} // namespace

TEST(TersusRangeCmp, EdieRecordDecodesAsPublished)
{
    Bytes frame = tersus_frame(140, with_count({ hex(kEdieRecord) }), 100000000);
    RecordingClock clock(gpsweektoetime(kWeek, 100000.0));
    for (int road = 0; road < 3; road++) {
        SCOPED_TRACE(road);
        Channel ch(RAWFMT_TERSUS);
        std::vector<int> r = road == 0   ? feed_bytes(ch.raw, frame)
                             : road == 1 ? feed_chunks(ch.raw, frame, 5)
                                         : feed_file(ch.raw, frame);
        ASSERT_EQ(r, std::vector<int>{ 1 });
        ASSERT_EQ(ch->obs.count, 1);
        const satobs_t &o = ch->obs.records[0];
        EXPECT_EQ(o.sat, 7);
        EXPECT_EQ(o.code[0], 1);
        EXPECT_DOUBLE_EQ(o.range[0], 23090532.6328125);
        EXPECT_DOUBLE_EQ(o.doppler[0], -3278.71875);
        EXPECT_DOUBLE_EQ(o.phase[0], 121341541.9296875);
        EXPECT_EQ(o.snr[0], 188); /* 47 dB-Hz */
        EXPECT_DOUBLE_EQ(ch->lock_time[6][0], 21686.0625);
        EXPECT_EQ(o.lli[0], 0);
        EXPECT_EQ(etimediff(o.time, gpsweektoetime(kWeek, 100000)), 0.0);
    }
}

TEST(TersusFraming, FrameVariants)
{
    Bytes ion(108, 0);
    Bytes good = tersus_frame(8, ion, 5000);
    Bytes badcrc = good;
    badcrc[40] ^= 1;
    Bytes week0 = tersus_frame(8, ion, 5000, 0);
    Bytes longest = tersus_frame(999, Bytes(32736, 0), 5000);
    Bytes toolong = longest;
    put_u2l(toolong, 8, 32737);

    struct Case {
        const char *what;
        Bytes stream;
        std::vector<int> results;
    } cases[] = {
        { "whole", good, { 9 } },
        { "back to back", concat({ good, good }), { 9, 9 } },
        { "noise first", concat({ Bytes{ 0xAA, 0x44, 0x00, 0xAA, 0x12 }, good }), { 9 } },
        /* A false sync takes the next frame's header bytes as its length;
         * when its CRC fails, the frame inside it is found again. */
        { "false sync swallowing the next frame",
          concat({ Bytes{ 0xAA, 0x44, 0x12, 0xAA, 0x00 }, good, Bytes(2200, 0) }),
          { -1, 9 } },
        { "crc flipped, then whole", concat({ badcrc, good }), { -1, 9 } },
        { "week 0", week0, { -1 } },
        { "cut short", Bytes(good.begin(), good.end() - 2), {} },
        { "body of 32736 bytes: accepted", concat({ longest, good }), { 9 } },
        { "body of 32737 bytes: refused",
          concat({ Bytes(toolong.begin(), toolong.begin() + 40), good }),
          { -1, 9 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Channel a(RAWFMT_TERSUS), b(RAWFMT_TERSUS), d(RAWFMT_TERSUS);
        EXPECT_EQ(feed_bytes(a.raw, c.stream), c.results);
        EXPECT_EQ(feed_chunks(b.raw, c.stream, 9), c.results);
        EXPECT_EQ(feed_file(d.raw, c.stream), c.results);
    }

    /* A refused frame leaves the decoder time as it was. */
    Channel t(RAWFMT_TERSUS);
    feed_bytes(t.raw, good);
    epochtime_t before = t->time;
    feed_bytes(t.raw, tersus_frame(8, ion, 9000));
    feed_bytes(t.raw, badcrc);
    EXPECT_EQ(etimediff(t->time, before), 4.0);
}

TEST(TersusRange, SignalsOptionsAndEpochs)
{
    const int G = 0, R = 1, E = 3;
    struct Case {
        const char *what;
        const char *options;
        std::vector<Bytes> records;
        std::vector<std::pair<int, int>> slot_codes; /* (slot, code) of satellite 3's record */
    } cases[] = {
        { "GPS L1C and L2D fill slots 0 and 1",
          "",
          { range_record(3, status(G, 0), 2e7, 1e8, 1, 45, 10),
            range_record(3, status(G, 9), 2e7 + 1, 8e7, 1, 40, 10) },
          { { 0, 1 }, { 1, 15 } } },
        { "without options 1P and 2X are dropped",
          "",
          { range_record(3, status(G, 5), 2e7, 1e8, 1, 45, 10),
            range_record(3, status(G, 17), 2e7, 1e8, 1, 45, 10) },
          {} },
        { "-GL2X takes 2X and drops 2D",
          "-GL2X",
          { range_record(3, status(G, 9), 2e7, 1e8, 1, 45, 10),
            range_record(3, status(G, 17), 2e7, 1e8, 1, 45, 10) },
          { { 1, 18 } } },
        { "-GL1P takes 1P and drops 1C",
          "-GL1P",
          { range_record(3, status(G, 0), 2e7, 1e8, 1, 45, 10),
            range_record(3, status(G, 5), 2e7, 1e8, 1, 45, 10) },
          { { 0, 2 } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Channel ch(RAWFMT_TERSUS, c.options);
        ASSERT_EQ(feed_last(ch.raw, tersus_frame(43, with_count(c.records), 1000)), 1);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < ch->obs.count; i++)
            for (int s = 0; s < 3; s++)
                if (ch->obs.records[i].code[s]) got.emplace_back(s, ch->obs.records[i].code[s]);
        EXPECT_EQ(got, c.slot_codes);
    }

    /* Galileo: E5b (type 17) always dropped; 1B only with "-EL1B", which
     * then drops 1C. */
    for (const char *opt : { "", "-EL1B" }) {
        Channel ch(RAWFMT_TERSUS, opt);
        feed_last(ch.raw,
                  tersus_frame(43,
                               with_count({ range_record(4, status(E, 17), 2e7, 0, 0, 40, 1),
                                            range_record(4, status(E, 1), 2e7, 0, 0, 40, 1),
                                            range_record(4, status(E, 2), 2e7, 0, 0, 40, 1) }),
                               1000));
        ASSERT_EQ(ch->obs.count, 1);
        EXPECT_EQ(ch->obs.records[0].code[0], *opt ? 11 : 1);
        EXPECT_EQ(ch->obs.records[0].code[1] | ch->obs.records[0].code[2], 0);
    }

    /* GLONASS: parity unknown skips; half-cycle added gives LLI 64; the
     * channel number goes to an empty ephemeris slot. */
    Channel g(RAWFMT_TERSUS);
    feed_last(g.raw,
              tersus_frame(43,
                           with_count({ range_record(37 + 2, status(R, 0, false), 2e7, 0, 0, 40, 1),
                                        range_record(37 + 5, status(R, 0, true, true), 2e7, 0, 0,
                                                     40, 1, 9) }),
                           1000));
    ASSERT_EQ(g->obs.count, 1);
    EXPECT_EQ(g->obs.records[0].sat, satindex(SYS_GLO, 5));
    EXPECT_EQ(g->obs.records[0].lli[0], 64);
    EXPECT_EQ(g->nav.geph[4].frq, 2);

    /* Two range logs of one time build one set; a later time starts anew. */
    Channel e(RAWFMT_TERSUS);
    feed_last(
        e.raw,
        tersus_frame(43, with_count({ range_record(1, status(G, 0), 2e7, 0, 0, 40, 5) }), 1000));
    feed_last(
        e.raw,
        tersus_frame(43, with_count({ range_record(2, status(G, 0), 2e7, 0, 0, 40, 5) }), 1000));
    EXPECT_EQ(e->obs.count, 2);
    feed_last(
        e.raw,
        tersus_frame(43, with_count({ range_record(2, status(G, 0), 2e7, 0, 0, 40, 6.0f) }), 2000));
    EXPECT_EQ(e->obs.count, 1);
    EXPECT_EQ(e->obs.records[0].lli[0], 0); /* lock grew with the time */
    /* Lock time grew by less than the time that passed: a slip. */
    feed_last(
        e.raw,
        tersus_frame(43, with_count({ range_record(2, status(G, 0), 2e7, 0, 0, 40, 6.5f) }), 3000));
    EXPECT_EQ(e->obs.records[0].lli[0], 1);
    /* C/N0 of 70 dB-Hz is clamped to 255 in 0.25 dB-Hz. */
    feed_last(
        e.raw,
        tersus_frame(43, with_count({ range_record(2, status(G, 0), 2e7, 0, 0, 70, 9) }), 4000));
    EXPECT_EQ(e->obs.records[0].snr[0], 255);
}

TEST(TersusRange, CountsBoundedByTheFrame)
{
    Bytes rec = range_record(3, status(0, 0), 2e7, 1e8, 1, 45, 10);
    Bytes body = with_count({ rec, rec });
    put_u4l(body, 0, 3); /* three announced, two present */
    Channel ch(RAWFMT_TERSUS);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(43, body, 1000)), -1);
    put_u4l(body, 0, 0xFFFFFFFFu); /* a count whose product wraps in 32 bits */
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(43, body, 1000)), -1);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(140, body, 1000)), -1);
}

TEST(TersusEphemeris, GpsGlonassBeidouAndIonUtc)
{
    /* GPS: toe four days after the decoder time lies in the week before. */
    Bytes gps(224, 0);
    put_u2l(gps, 0, 9);
    put_u4l(gps, 16, 55);
    put_u4l(gps, 20, 55);
    put_u4l(gps, 24, kWeek);
    put_r8l(gps, 32, 5 * 86400.0);
    put_r8l(gps, 40, 26560e3);
    put_u4l(gps, 160, 55);
    put_r8l(gps, 216, 2.5);
    RecordingClock clock(gpsweektoetime(kWeek, 86400.0));
    Channel ch(RAWFMT_TERSUS);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(7, gps, 86400000)), 2);
    const keplereph_t &e = ch->nav.eph[8];
    EXPECT_EQ(e.week, kWeek - 1);
    EXPECT_EQ(e.sva, 1); /* 2.5 m */
    EXPECT_EQ(e.A, 26560e3);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(7, gps, 86400000)), 0);
    Bytes bad = gps;
    put_u4l(bad, 20, 56);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(7, bad, 86400000)), -1);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(7, Bytes(gps.begin(), gps.end() - 1), 1)), -1);

    /* GLONASS: issue 200 stores iode 72; PRN field 37 + slot. */
    Bytes glo(144, 0);
    put_u2l(glo, 0, 37 + 3);
    put_u2l(glo, 2, 7 - 2);
    put_u2l(glo, 6, kWeek);
    put_u4l(glo, 8, 3600400);
    put_u4l(glo, 20, 200);
    put_u4l(glo, 124, 3590);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(723, glo, 3600000)), 2);
    const gloeph_t &g = ch->nav.geph[2];
    EXPECT_EQ(g.iode, 72);
    EXPECT_EQ(g.frq, -2);
    EXPECT_EQ(etimediff(g.toe, gpsweektoetime(kWeek, 3600)), 0.0);
    EXPECT_EQ(etimediff(g.tof, gpsweektoetime(kWeek, 3590)), 0.0);

    /* BeiDou: PRN field 165 is C05; its times go from BeiDou to GPS time. */
    Bytes bds(196, 0);
    put_u4l(bds, 0, 165);
    put_u4l(bds, 4, 850);
    put_u4l(bds, 40, 7200);
    put_u4l(bds, 72, 7200);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(1696, bds, 1000)), 2);
    const keplereph_t &b = ch->nav.eph[satindex(SYS_BDS, 5) - 1];
    EXPECT_EQ(etimediff(b.toe, gpsweektoetime(850 + 1356, 7200 + 14)), 0.0);
    EXPECT_EQ(etimediff(b.toc, b.toe), 0.0);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(1047, Bytes(10, 0), 1000)), 0);

    Bytes iu(108, 0);
    for (int i = 0; i < 8; i++) put_r8l(iu, 8 * i, (i + 1) * 1e-9);
    put_u4l(iu, 64, kWeek);
    put_u4l(iu, 68, 405504);
    put_r8l(iu, 72, 1e-9);
    put_r8l(iu, 80, 2e-15);
    put_u4l(iu, 96, 18);
    EXPECT_EQ(feed_last(ch.raw, tersus_frame(8, iu, 1000)), 9);
    EXPECT_EQ(ch->nav.iongps[7], 8e-9);
    EXPECT_EQ(ch->nav.utcgps[3], kWeek);
    EXPECT_EQ(ch->nav.utcgps[2], 405504.0);
    EXPECT_EQ(ch->nav.utcgps[1], 2e-15);
    EXPECT_EQ(ch->nav.leaps, 18);
}
