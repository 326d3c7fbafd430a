/*
 * JAVAD GREIS decoder: gpsd's GREIS captures checked against gpsd's own
 * output for them (epochs, satellites, signal strengths, times), the framing
 * on a real message and its variants, and the message rules on messages
 * built after the GREIS reference layout.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rcvtest_util.h"

using namespace rcvtest;

namespace
{

/* gpsd's test harness skips the comment lines of its logs. */
Bytes strip_comments(const Bytes &d)
{
    Bytes out;
    bool linestart = true;
    for (size_t i = 0; i < d.size(); i++) {
        if (linestart && d[i] == '#') {
            while (i < d.size() && d[i] != '\n') i++;
            continue;
        }
        out.push_back(d[i]);
        linestart = d[i] == '\n';
    }
    return out;
}

Bytes u4(uint32 v)
{
    Bytes b(4);
    put_u4l(b, 0, v);
    return b;
}

/* An epoch as gpsd reports it: (system, PRN, C/N0 in 0.25 dB-Hz). */
typedef std::vector<std::tuple<int, int, int>> SatSnr;

struct Expect {
    std::vector<SatSnr> skies;
    std::vector<std::string> times; /* time of each sky's fix, "-" when gpsd had none */
};

Expect read_expect(const std::string &name)
{
    Expect e;
    std::istringstream in(read_text(name));
    std::string line, tpv = "-";
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind, item;
        ls >> kind;
        if (kind == "TPV") {
            ls >> tpv;
            continue;
        }
        e.times.push_back(tpv);
        SatSnr s;
        while (ls >> item) {
            int g, sv;
            double ss;
            if (std::sscanf(item.c_str(), "%d:%d:%lf", &g, &sv, &ss) != 3) continue;
            /* gpsd's gnssid: 0 GPS, 1 SBAS (PRN 119 + svid), 2 Galileo. */
            int sat = g == 0   ? satindex(SYS_GPS, sv)
                      : g == 1 ? satindex(SYS_SBS, sv + 119)
                               : satindex(SYS_GAL, sv);
            /* 255 is the receiver's "no value"; 90 dB-Hz does not fit. */
            int snr = ss == 255 ? 0 : std::min(255, (int)(ss * 4 + 0.5));
            s.emplace_back(sat, 0, snr);
        }
        std::sort(s.begin(), s.end());
        e.skies.push_back(s);
    }
    return e;
}

struct Epoch {
    epochtime_t time;
    SatSnr sats;
};

OnResult collect(std::vector<Epoch> *out)
{
    return [out](rawdecoder_t *raw, int r) {
        if (r != 1) return;
        Epoch e{ raw->obs.records[0].time, {} };
        for (int i = 0; i < raw->obs.count; i++) {
            const satobs_t &o = raw->obs.records[i];
            EXPECT_EQ(etimediff(o.time, e.time), 0.0);
            e.sats.emplace_back(o.sat, 0, o.snr[0]);
        }
        std::sort(e.sats.begin(), e.sats.end());
        out->push_back(e);
    };
}

std::string utc_text(epochtime_t gps, int leaps)
{
    double ep[6];
    etimetocal(etimeadd(gps, -leaps), ep);
    char s[40];
    std::snprintf(s, sizeof s, "%04.0f-%02.0f-%02.0fT%02.0f:%02.0f:%06.3fZ", ep[0], ep[1], ep[2],
                  ep[3], ep[4], ep[5]);
    return s;
}

/* Feeds a stream by one of the roads: 0 bytes, 1-2 random chunks, 3 file. */
std::vector<int> feed_road(rawdecoder_t *raw, const Bytes &d, int road, const OnResult &on)
{
    if (road == 0) return feed_bytes(raw, d, on);
    if (road == 3) return feed_file(raw, d, on);
    return feed_chunks(raw, d, (unsigned)road * 7, on);
}

} // namespace

/* ---- gpsd's captures ---------------------------------------------------- */

TEST(GreisCapture, EpochsAndTimesAsGpsdReportsThem)
{
    struct Case {
        const char *file;
        const char *options;
        int epochs;  /* handed out by the file reader (the byte feeder keeps the last) */
        bool exact;  /* every epoch is one of gpsd's, else gpsd's are a subsequence */
        int refused; /* messages refused for length or checksum */
        int timed;   /* epochs that gpsd gives a time (after "UO") */
        int week;    /* the recording's GPS week: the clock is set to it */
    } cases[] = {
        /* Receiver data around a reset, with the receiver's default messages. */
        { "gpsd-greis-reset.log", "", 89, true, 0, 87, 1994 },
        /* Synthetic data whose GT week (977) gpsd dates into 2037 and the
         * library (nearest to the clock) into 2018, the date of the file. */
        { "gpsd-greis-test2.log", "", 10, true, 0, 10, 2001 },
        /* Alternating good and defective cycles; gpsd reports a cycle at its
         * "::", so "::" closes the epoch here too ("-NOET"). */
        { "gpsd-greis-test.log", "-NOET", 46, false, 10, 0, 1995 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        RecordingClock clock(gpsweektoetime(c.week, 0.0));
        Bytes d = strip_comments(read_file(c.file));
        Expect want = read_expect(std::string(c.file) + ".expect");
        for (int road = 0; road < 4; road++) {
            SCOPED_TRACE(road);
            Channel ch(RAWFMT_JAVAD, c.options);
            std::vector<Epoch> got;
            std::vector<int> r = feed_road(ch.raw, d, road, collect(&got));
            EXPECT_EQ((int)std::count(r.begin(), r.end(), -1), c.refused);
            int expect_n = road == 3 || std::string(c.options) == "-NOET" ? c.epochs : c.epochs - 1;
            ASSERT_EQ((int)got.size(), expect_n);

            size_t j = 0;
            int timed = 0;
            for (const Epoch &e : got) {
                if (j < want.skies.size() && e.sats == want.skies[j]) {
                    /* gpsd gives UTC from the leap seconds of "UO"; this
                     * file's GT week (977) gpsd dates into 2037, the library
                     * (nearest to the clock) into 2018, the file's own date. */
                    std::string t = want.times[j];
                    if (t.rfind("2037-12-29", 0) == 0) t.replace(0, 10, "2018-05-15");
                    if (t != "-") {
                        EXPECT_EQ(utc_text(e.time, ch->nav.leaps), t);
                        timed++;
                    }
                    j++;
                } else {
                    EXPECT_FALSE(c.exact) << etimetext(e.time, 3);
                }
            }
            EXPECT_EQ(j, road == 3 || !c.exact ? want.skies.size() : want.skies.size() - 1);
            EXPECT_EQ(timed, c.timed - (road == 3 ? 0 : c.timed ? 1 : 0));
        }
    }
}

TEST(GreisCapture, UtcParametersOfTheReset)
{
    RecordingClock clock(gpsweektoetime(1994, 0.0));
    Channel ch(RAWFMT_JAVAD);
    std::vector<int> r = feed_file(ch.raw, strip_comments(read_file("gpsd-greis-reset.log")));
    EXPECT_EQ(std::count(r.begin(), r.end(), 9), 1);
    const double *u = ch->nav.utcgps;
    EXPECT_DOUBLE_EQ(u[0], -2.7939677238464355e-09);
    EXPECT_DOUBLE_EQ(u[1], (double)-9.769962616701378e-15f);
    EXPECT_EQ(u[2], 589824.0);
    EXPECT_EQ(u[3], 1994.0); /* 970 widened */
    EXPECT_EQ(ch->nav.leaps, 18);
}

/* ---- framing ------------------------------------------------------------ */

TEST(GreisFraming, RealMessageAndItsVariants)
{
    Bytes d = strip_comments(read_file("gpsd-greis-test2.log"));
    ASSERT_GT(d.size(), 40u);
    RecordingClock clock(gpsweektoetime(2001, 0.0));
    Bytes uo(d.begin() + 11, d.begin() + 11 + 29); /* the first "UO" */
    ASSERT_EQ(uo[0], 'U');
    ASSERT_EQ(javad_cs(uo.data(), 28), uo[28]);

    Bytes badcs = uo;
    badcs[10] ^= 0x40;
    Bytes lower = uo;
    lower[4] = 'd'; /* "01d": not a header */
    Bytes zero = greis("UO", {});
    zero[2] = zero[3] = zero[4] = '0';
    Bytes falsehdr = { 'Z', 'Z', 'F', 'F', 'F', 0x00, 0x01 }; /* 4095 bytes announced */
    Bytes crlf = { '\r', '\n' };

    struct Case {
        const char *what;
        Bytes stream;
        std::vector<int> results;
    } cases[] = {
        { "at the very start, no CR/LF before it", uo, { 9 } },
        { "back to back", concat({ uo, uo, uo }), { 9, 9, 9 } },
        { "CR LF between", concat({ crlf, uo, crlf, uo }), { 9, 9 } },
        { "noise before", concat({ Bytes{ 0x01, 0xFF, '~', 0x10 }, uo }), { 9 } },
        { "cut short", Bytes(uo.begin(), uo.end() - 1), {} },
        { "checksum flipped, then whole", concat({ badcs, uo }), { -1, 9 } },
        { "lower-case length digit", concat({ lower, uo }), { 9 } },
        { "length 000", concat({ zero, uo }), { -1, 9 } },
        { "false header swallowing the next one",
          concat({ falsehdr, uo, Bytes(4100, 0x01) }),
          { -1, 9 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int road = 0; road < 4; road++) {
            Channel ch(RAWFMT_JAVAD);
            std::vector<int> r = feed_road(ch.raw, c.stream, road, nullptr);
            EXPECT_EQ(r, c.results) << road;
        }
    }
}

TEST(GreisFraming, ChecksumAndWorkedValues)
{
    EXPECT_EQ(javad_cs((const uint8 *)"abc", 3), 0xF3);

    /* One GPS satellite; pC 0xFFFFFFFE is unsigned: 4194303.998046875 cycles.
     * EC 45 dB-Hz is 180 in 0.25 dB-Hz, CE 180 stays 180, EC 70 is clamped. */
    struct Case {
        const char *id;
        Bytes value;
        double phase;
        int snr;
    } cases[] = {
        { "pC", u4(0xFFFFFFFEu), 4194303.998046875, 0 },
        { "EC", { 45 }, 0, 180 },
        { "CE", { 180 }, 0, 180 },
        { "EC", { 70 }, 0, 255 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Channel ch(RAWFMT_JAVAD);
        Bytes s =
            concat({ greis("~~", u4(3600000)), greis("GT", { 0x00, 0x40, 0x42, 0x0F, 0x10, 0x00 }),
                     greis("SI", { 5 }), greis(c.id, c.value), greis("~~", u4(3601000)) });
        std::vector<int> r = feed_bytes(ch.raw, s);
        ASSERT_EQ(r, std::vector<int>{ 1 });
        ASSERT_EQ(ch->obs.count, 1);
        EXPECT_EQ(ch->obs.records[0].sat, 5);
        EXPECT_EQ(ch->obs.records[0].phase[0], c.phase);
        EXPECT_EQ(ch->obs.records[0].snr[0], c.snr);
    }
}

/* ---- epoch time and satellite list -------------------------------------- */

namespace
{

Bytes rt(uint32 tod_ms)
{
    return greis("~~", u4(tod_ms));
}

Bytes rd(int year, int month, int day, int base)
{
    Bytes b = { (uint8)year, (uint8)(year >> 8), (uint8)month, (uint8)day, (uint8)base };
    return greis("RD", b);
}

Bytes f8v(double v)
{
    Bytes b(8);
    put_r8l(b, 0, v);
    return b;
}
Bytes f4v(float v)
{
    Bytes b(4);
    put_r4l(b, 0, v);
    return b;
}
Bytes i2v(int v)
{
    Bytes b(2);
    put_u2l(b, 0, (uint16)v);
    return b;
}

/* One value per satellite, concatenated. */
Bytes values(const std::vector<Bytes> &v)
{
    return concat(v);
}

/* Feeds the messages and returns the results of each (0 included). */
std::vector<int> feed_msgs(rawdecoder_t *raw, const std::vector<Bytes> &msgs)
{
    std::vector<int> out;
    for (const Bytes &m : msgs) out.push_back(feed_last(raw, m));
    return out;
}

const double kC = 299792458.0;

} // namespace

TEST(GreisEpoch, DateTimeAndHandOut)
{
    Channel ch(RAWFMT_JAVAD);
    /* "~~" before any date: 0 and no time; "RD" then dates the epoch. */
    EXPECT_EQ(feed_msgs(ch.raw, { rt(86399000), greis("SI", { 3 }) }), (std::vector<int>{ 0, 0 }));
    EXPECT_EQ(ch->time.time, 0);
    EXPECT_EQ(ch->tod, 86399000);
    EXPECT_EQ(feed_last(ch.raw, rd(2020, 2, 28, 0)), 0);
    double ep[6] = { 2020, 2, 28, 23, 59, 59 };
    EXPECT_EQ(etimediff(ch->time, caltoetime(ep)), 0.0);
    EXPECT_EQ(feed_msgs(ch.raw, { greis("SI", { 3 }), greis("EC", { 40 }) }),
              (std::vector<int>{ 0, 0 }));
    /* Just after midnight: the next day (2020-02-29), the epoch handed out. */
    EXPECT_EQ(feed_last(ch.raw, rt(500)), 1);
    ASSERT_EQ(ch->obs.count, 1);
    EXPECT_EQ(etimediff(ch->obs.records[0].time, caltoetime(ep)), 0.0);
    double ep2[6] = { 2020, 2, 29, 0, 0, 0.5 };
    EXPECT_EQ(etimediff(ch->time, caltoetime(ep2)), 0.0);
    /* And back across midnight. */
    EXPECT_EQ(feed_last(ch.raw, rt(86390000)), 0);
    double ep3[6] = { 2020, 2, 28, 23, 59, 50 };
    EXPECT_EQ(etimediff(ch->time, caltoetime(ep3)), 0.0);

    /* A date in UTC (time base 1) is taken to GPS time. */
    Channel utc(RAWFMT_JAVAD);
    feed_msgs(utc.raw, { rt(43200000), rd(2020, 6, 1, 1) });
    double ep4[6] = { 2020, 6, 1, 12, 0, 18 };
    EXPECT_EQ(etimediff(utc->time, caltoetime(ep4)), 0.0);
}

TEST(GreisEpoch, EpochEndWithAndWithoutNoet)
{
    auto stream = [](uint32 et) {
        return std::vector<Bytes>{ rt(1000), rd(2021, 3, 1, 0), greis("SI", { 7 }),
                                   greis("EC", { 40 }), greis("::", u4(et)) };
    };
    Channel plain(RAWFMT_JAVAD), noet(RAWFMT_JAVAD, "-NOET"), other(RAWFMT_JAVAD, "-NOET");
    /* Without "-NOET", "::" changes nothing. */
    EXPECT_EQ(feed_msgs(plain.raw, stream(1000)), (std::vector<int>{ 0, 0, 0, 0, 0 }));
    /* With it, a matching "::" hands the epoch out and closes it. */
    EXPECT_EQ(feed_msgs(noet.raw, stream(1000)), (std::vector<int>{ 0, 0, 0, 0, 1 }));
    EXPECT_EQ(noet->tod, -1);
    EXPECT_EQ(feed_msgs(noet.raw, { greis("EC", { 41 }), rt(2000) }), (std::vector<int>{ 0, 0 }));
    /* A "::" of another time of day is refused and the epoch stays open. */
    EXPECT_EQ(feed_msgs(other.raw, stream(999)), (std::vector<int>{ 0, 0, 0, 0, -1 }));
    EXPECT_EQ(feed_last(other.raw, rt(2000)), 1);
}

TEST(GreisEpoch, SatelliteListAndGlonassSlots)
{
    Channel ch(RAWFMT_JAVAD);
    /* GPS 3, GLONASS channel k=+1 (46) with slot 9 from "NN", GLONASS k=-2
     * (43) without a slot byte, a channel byte naming nobody (150), Galileo
     * 12 (82), SBAS 125, QZSS 194, BeiDou 7 (217), NavIC 2 (242). */
    Bytes si = { 3, 46, 43, 150, 82, 125, 194, 217, 242 };
    Bytes ec(si.size(), 40);
    feed_msgs(ch.raw, { rt(1000), rd(2021, 3, 1, 0), greis("SI", si), greis("NN", { 9 }),
                        greis("EC", ec) });
    EXPECT_EQ(feed_last(ch.raw, rt(2000)), 1);
    std::vector<int> sats;
    for (int i = 0; i < ch->obs.count; i++) sats.push_back(ch->obs.records[i].sat);
    EXPECT_EQ(sats, (std::vector<int>{ 3, satindex(SYS_GLO, 9), satindex(SYS_GAL, 12),
                                       satindex(SYS_SBS, 125), satindex(SYS_QZS, 194),
                                       satindex(SYS_BDS, 7), satindex(SYS_IRN, 2) }));

    /* More than 64 channels: the count is kept, 64 entries are laid out, and
     * observation messages must carry a value for every channel. */
    Bytes many(70, 5);
    feed_msgs(ch.raw, { greis("SI", many) });
    EXPECT_EQ(ch->obs_buf.count, 70);
    EXPECT_EQ(feed_last(ch.raw, greis("EC", Bytes(64, 40))), -1);
    EXPECT_EQ(feed_last(ch.raw, greis("EC", Bytes(70, 40))), 0);
    /* An empty list: observation messages are ignored. */
    feed_msgs(ch.raw, { greis("SI", {}) });
    EXPECT_EQ(ch->obs_buf.count, 0);
    EXPECT_EQ(feed_last(ch.raw, greis("EC", { 1, 2, 3 })), 0);
    /* Before any "SI" too. */
    Channel fresh(RAWFMT_JAVAD);
    EXPECT_EQ(feed_msgs(fresh.raw, { rt(1000), greis("EC", { 1 }) }), (std::vector<int>{ 0, 0 }));
}

/* ---- observation messages ----------------------------------------------- */

TEST(GreisObservation, FamiliesReferencesAndOptions)
{
    /* GPS 5 and GLONASS slot 4 (k = 0). */
    auto run = [](const char *options, const std::vector<Bytes> &obs) {
        Channel *ch = new Channel(RAWFMT_JAVAD, options);
        std::vector<Bytes> s = { rt(1000), rd(2021, 3, 1, 0), greis("SI", { 5, 45 }),
                                 greis("NN", { 4 }) };
        s.insert(s.end(), obs.begin(), obs.end());
        s.push_back(rt(2000));
        std::vector<int> r = feed_msgs(ch->raw, s);
        EXPECT_EQ(r.back(), 1);
        return ch;
    };
    double rc = 0.07; /* s */
    std::unique_ptr<Channel> a(run(
        "",
        {
            greis("RC", values({ f8v(rc), f8v(rc + 0.001) })),
            greis("1R", values({ f4v(1e-6f), f4v(2e-6f) })), /* GPS 1W dropped, GLONASS 1P kept */
            greis("2r", values({ i2v(1000), i2v(0x7FFF) })), /* GLONASS: missing */
            greis("PC", values({ f8v(1.5e8), f8v(0.0) })),   /* 0.0 is missing */
            greis("2P", values({ f4v(0.07f), f4v(0.07f) })),
            greis("DC", values({ u4((uint32)-12345), u4(0x7FFFFFFF) })),
            greis("2d", values({ i2v(100), i2v(100) })),
            greis("EC", { 45, 255 }),
        }));
    const obs_t &o = (*a)->obs;
    ASSERT_EQ(o.count, 2);
    const satobs_t &g = o.records[0], &r = o.records[1];
    EXPECT_EQ(g.sat, 5);
    EXPECT_EQ(r.sat, satindex(SYS_GLO, 4));
    EXPECT_DOUBLE_EQ(g.range[0], rc * kC);
    EXPECT_EQ(g.code[0], 1); /* 1C */
    /* The GLONASS 1C range is dropped without "-RL1C" but is the reference
     * of its relative ranges: 1R goes into slot 0 as 1P. */
    EXPECT_EQ(r.code[0], 2);
    EXPECT_DOUBLE_EQ(r.range[0], (double)2e-6f * kC + (rc + 0.001) * kC);
    EXPECT_EQ(r.range[1], 0.0);
    EXPECT_DOUBLE_EQ(g.range[1], (1000 * 1e-11 + 2e-7) * kC + rc * kC);
    EXPECT_EQ(g.code[1], 20); /* 2W */
    EXPECT_EQ(g.phase[0], 1.5e8);
    EXPECT_NEAR(g.phase[1], ((double)0.07f + rc) * 1227.60e6, 1e-3);
    EXPECT_NEAR(r.phase[1], ((double)0.07f + rc + 0.001) * 1246.0e6, 1e-3);
    EXPECT_NEAR(g.doppler[0], 1.2345, 1e-6);
    EXPECT_NEAR(g.doppler[1], (-100 + 1.2345 * 1e4) * 1227.60 / 1575.42 * 1e-4, 1e-5);
    EXPECT_EQ(r.doppler[0], 0.0f);
    EXPECT_EQ(g.snr[0], 180);
    EXPECT_EQ(r.snr[0], 0);

    /* Relative values without their 1C reference store nothing. */
    std::unique_ptr<Channel> b(run("", { greis("2R", values({ f4v(1e-6f), f4v(1e-6f) })) }));
    EXPECT_EQ((*b)->obs.records[0].range[1], 0.0);
    EXPECT_EQ((*b)->obs.count, 2); /* stamped by "SI" all the same */

    /* Options: "-GL1W" keeps 1W in GPS slot 0 and drops 1C; "-RL1C" keeps
     * the GLONASS 1C range. */
    std::unique_ptr<Channel> c(
        run("-GL1W -RL1C", {
                               greis("RC", values({ f8v(rc), f8v(rc) })),
                               greis("R1", values({ f8v(rc + 1e-7), f8v(rc + 1e-7) })),
                           }));
    EXPECT_EQ((*c)->obs.records[0].code[0], 3);
    EXPECT_DOUBLE_EQ((*c)->obs.records[0].range[0], (rc + 1e-7) * kC);
    EXPECT_EQ((*c)->obs.records[1].code[0], 1); /* 1P is shut out by "-RL1C" */

    /* A length that does not fit the satellite count: -1, nothing stored. */
    Channel d(RAWFMT_JAVAD);
    feed_msgs(d.raw, { rt(1000), rd(2021, 3, 1, 0), greis("SI", { 5, 6 }) });
    EXPECT_EQ(feed_last(d.raw, greis("RC", f8v(rc))), -1);
    EXPECT_EQ(d->ca_range[4], 0.0);
}

TEST(GreisObservation, TrackingTimeAndEntryTimes)
{
    Channel ch(RAWFMT_JAVAD);
    auto tc = [](int a, int b) { return greis("TC", concat({ i2v(a), i2v(b) })); };
    feed_msgs(ch.raw, { rt(1000), rd(2021, 3, 1, 0), greis("SI", { 5, 6 }), tc(0, 30) });
    EXPECT_EQ(feed_last(ch.raw, rt(2000)), 1);
    /* Tracking time 0: loss of lock even on the first epoch; 30: none. */
    EXPECT_EQ(ch->obs.records[0].lli[0], 1);
    EXPECT_EQ(ch->obs.records[1].lli[0], 0);
    feed_msgs(ch.raw, { greis("SI", { 5, 6 }), tc(1, 20) });
    EXPECT_EQ(feed_last(ch.raw, rt(3000)), 1);
    EXPECT_EQ(ch->obs.records[0].lli[0], 0); /* grew */
    EXPECT_EQ(ch->obs.records[1].lli[0], 1); /* fell from 30 to 20 */

    /* An entry stamped with another epoch's time refuses values; the other
     * entries of the same message are stored. */
    Channel t(RAWFMT_JAVAD);
    feed_msgs(t.raw, { rt(1000), rd(2021, 3, 1, 0), greis("SI", { 5, 6 }) });
    t->obs_buf.records[0].time = etimeadd(t->time, 0.001);
    feed_msgs(t.raw, { greis("EC", { 40, 41 }) });
    EXPECT_EQ(t->obs_buf.records[0].snr[0], 0);
    EXPECT_EQ(t->obs_buf.records[1].snr[0], 164);
}

/* ---- ephemeris, ionosphere/UTC and SBAS messages ------------------------ */

namespace
{

/* The common part of a GREIS Keplerian ephemeris (offsets from the id). */
Bytes kepler_body(int prn, int week, int toe, int iode, int iodc, int extra)
{
    Bytes b(122 + extra, 0);
    b[0] = (uint8)prn;
    put_u4l(b, 1, (uint32)(toe - 100));
    b[5] = 0x0D; /* code 3, flag 0, fit 1 */
    put_u2l(b, 6, (uint16)iodc);
    put_u4l(b, 8, (uint32)toe);
    b[12] = 2;
    put_u2l(b, 14, (uint16)week);
    put_u4l(b, 32, (uint32)toe);
    put_u2l(b, 36, (uint16)iode);
    put_r8l(b, 38, 5153.7);
    put_r8l(b, 46, 0.01);
    put_r8l(b, 54, 0.5);   /* M0, semicircles */
    put_r4l(b, 86, 1e-9f); /* delta-n, semicircles/s */
    return b;
}

} // namespace

TEST(GreisNavigation, KeplerianEphemerides)
{
    int week = adjgpsweek(2100 % 1024);
    Channel ch(RAWFMT_JAVAD);
    Bytes ge = greis("GE", kepler_body(7, 2100 % 1024, 345600, 40, 40, 0));
    ASSERT_EQ(ge.size(), 128u);
    EXPECT_EQ(feed_last(ch.raw, ge), 2);
    EXPECT_EQ(ch->eph_sat, 7);
    const keplereph_t &e = ch->nav.eph[6];
    EXPECT_EQ(e.iode, 40);
    EXPECT_DOUBLE_EQ(e.A, 5153.7 * 5153.7);
    EXPECT_DOUBLE_EQ(e.M0, 0.5 * 3.1415926535898);
    EXPECT_DOUBLE_EQ(e.deln, (double)1e-9f * 3.1415926535898);
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.fit, 1.0);
    EXPECT_EQ(e.sva, 2);
    /* No decoder time yet: the week stays the broadcast one. */
    EXPECT_EQ(e.week, week);
    EXPECT_EQ(feed_last(ch.raw, ge), 0);
    Channel all(RAWFMT_JAVAD, "-EPHALL");
    EXPECT_EQ(feed_last(all.raw, ge), 2);
    EXPECT_EQ(feed_last(all.raw, ge), 2);

    /* With a decoder time half a week before toe, toe is in the week before. */
    Channel late(RAWFMT_JAVAD);
    late->time = gpsweektoetime(week, 0);
    Bytes ge2 = greis("GE", kepler_body(7, 2100 % 1024, 400000, 41, 41, 0));
    EXPECT_EQ(feed_last(late.raw, ge2), 2);
    EXPECT_EQ(late->nav.eph[6].week, week - 1);
    EXPECT_EQ(etimediff(late->nav.eph[6].toe, gpsweektoetime(week - 1, 400000)), 0.0);

    struct Case {
        const char *id;
        int prn, extra, result;
    } cases[] = {
        { "GE", 40, 0, -1 }, /* no GPS PRN 40 */
        { "EN", 3, 21, -1 }, /* 149 bytes: one short */
        { "EN", 3, 22, 2 },  /* 150 */
        { "CN", 6, 5, 2 },   /* 133 */
        { "CN", 6, 4, -1 },  /* 132 */
        { "QE", 193, 0, 2 }, /* 128 */
        { "IE", 2, 1, 2 },   /* 129 */
        { "IE", 2, 0, -1 },  /* 128 */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.extra));
        Channel x(RAWFMT_JAVAD);
        EXPECT_EQ(feed_last(x.raw, greis(c.id, kepler_body(c.prn, 100, 3600, 5, 5, c.extra))),
                  c.result);
    }
    /* BeiDou times are stored as GPS time: toe 3600 s of BeiDou week 100. */
    Channel bds(RAWFMT_JAVAD);
    feed_last(bds.raw, greis("CN", kepler_body(6, 100, 3600, 5, 5, 6)));
    const keplereph_t &b = bds->nav.eph[satindex(SYS_BDS, 6) - 1];
    EXPECT_EQ(b.week, 100);
    EXPECT_EQ(etimediff(b.toe, gpsweektoetime(100 + 1356, 3600 + 14)), 0.0);
}

TEST(GreisNavigation, GlonassSbasAndParameters)
{
    auto ne = [](int slot, int frq, int tb, int len) {
        Bytes b(len - 6, 0);
        b[0] = (uint8)slot;
        b[1] = (uint8)frq;
        put_u4l(b, 4, (uint32)tb);
        put_u4l(b, 8, (uint32)tb);
        b[12] = 0x0C; /* health: low three bits 4 */
        put_r8l(b, 15, 12000.0);
        put_r4l(b, 71, 1e-5f);
        if (len >= 93) {
            put_r4l(b, 79, 2e-9f);
            b[83] = 3;
        }
        return greis("NE", b);
    };
    Channel ch(RAWFMT_JAVAD);
    /* Before any decoder time: 0, nothing stored. */
    EXPECT_EQ(feed_last(ch.raw, ne(4, 1, 11700, 85)), 0);
    /* Decoder time 2021-03-01 00:15 GPS; tb 11700 s Moscow = 00:15 UTC. */
    double ep[6] = { 2021, 3, 1, 0, 15, 0 };
    ch->time = caltoetime(ep);
    EXPECT_EQ(feed_last(ch.raw, ne(4, 1, 11700, 85)), 2);
    const gloeph_t &g = ch->nav.geph[3];
    EXPECT_EQ(g.sat, satindex(SYS_GLO, 4));
    EXPECT_EQ(g.frq, 1);
    EXPECT_EQ(g.iode, 13);
    EXPECT_EQ(g.svh, 4);
    EXPECT_EQ(g.pos[0], 12000.0e3);
    EXPECT_EQ(g.dtaun, 0.0); /* no extension below 93 bytes */
    EXPECT_EQ(etimediff(g.toe, etimeutc2gps(caltoetime(ep))), 0.0);
    EXPECT_EQ(feed_last(ch.raw, ne(4, 1, 11700, 85)), 0);  /* repeat */
    EXPECT_EQ(feed_last(ch.raw, ne(4, 2, 12600, 85)), -1); /* channel change */
    EXPECT_EQ(ch->nav.geph[3].frq, 1);
    EXPECT_EQ(feed_last(ch.raw, ne(4, 1, 11700 + 7200, 85)), 0); /* toe 2 h away */
    EXPECT_EQ(feed_last(ch.raw, ne(30, 1, 11700, 85)), 0);       /* no slot 30 */
    EXPECT_EQ(feed_last(ch.raw, ne(5, 1, 11700, 93)), 2);
    EXPECT_FLOAT_EQ((float)ch->nav.geph[4].dtaun, 2e-9f);
    EXPECT_EQ(ch->nav.geph[4].sva, 3);
    EXPECT_EQ(feed_last(ch.raw, ne(6, 1, 11700, 84)), -1);

    /* "WE": the whole layout (76 bytes) is required. */
    auto we = [](int prn, int len) {
        Bytes b(70, 0); /* filled whole, then cut to the length asked */
        b[0] = (uint8)prn;
        b[3] = 4;
        put_u4l(b, 4, 3600);
        put_r8l(b, 8, 4.2e7);
        put_u4l(b, 64, 86400 + 3700);
        put_u2l(b, 68, (uint16)(2150 % 1024));
        b.resize(len - 6);
        return greis("WE", b);
    };
    EXPECT_EQ(feed_last(ch.raw, we(127, 75)), -1);
    EXPECT_EQ(feed_last(ch.raw, we(127, 76)), 2);
    const sbaseph_t &s = ch->nav.seph[7];
    EXPECT_EQ(etimediff(s.t0, gpsweektoetime(adjgpsweek(2150 % 1024), 86400 + 3600)), 0.0);
    EXPECT_EQ(s.pos[0], 4.2e7);
    EXPECT_EQ(s.sva, 4);
    EXPECT_EQ(feed_last(ch.raw, we(127, 76)), 0);
    EXPECT_EQ(feed_last(ch.raw, we(119, 76)), -1);

    /* "IO": eight F4 after six unused bytes. */
    Bytes io(6, 0);
    for (int i = 0; i < 8; i++) io = concat({ io, f4v((float)(i + 1) * 1e-8f) });
    EXPECT_EQ(feed_last(ch.raw, greis("IO", io)), 9);
    EXPECT_FLOAT_EQ((float)ch->nav.iongps[7], 8e-8f);
    EXPECT_EQ(feed_last(ch.raw, greis("IO", Bytes(io.begin(), io.end() - 1))), -1);
}

TEST(GreisNavigation, SbasMessages)
{
    auto wd = [](int prn, uint32 tow) {
        Bytes b = concat({ Bytes{ (uint8)prn }, u4(tow), Bytes{ 0, 0 }, Bytes(32, 0xFF) });
        return greis("WD", b);
    };
    Channel ch(RAWFMT_JAVAD);
    /* Before any time: week 0. */
    EXPECT_EQ(feed_last(ch.raw, wd(193, 100)), 3);
    EXPECT_EQ(ch->sbas_frame.week, 0);
    EXPECT_EQ(ch->sbas_frame.prn, 193);
    EXPECT_EQ(ch->sbas_frame.msg[28], 0xC0);
    EXPECT_EQ(feed_last(ch.raw, wd(143, 100)), 0);
    /* Decoder time late in week 2100: a time of week far before it is in
     * the next week, one just before it in the same week. */
    ch->time = gpsweektoetime(2100, 600000);
    EXPECT_EQ(feed_last(ch.raw, wd(131, 100)), 3);
    EXPECT_EQ(ch->sbas_frame.week, 2101);
    EXPECT_EQ(feed_last(ch.raw, wd(131, 599000)), 3);
    EXPECT_EQ(ch->sbas_frame.week, 2100);
}
