// File stream: tag file bytes, paced replay, swaps at interval boundaries,
// options, linked replay, and a real capture logged with tags and replayed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "streamtest.h"
#include "testpeers.h"
#include "vazovo/vazovo.h"

using streamtest::ClockGuard;
using streamtest::Stream;
using streamtest::until;
using testpeers::TempDir;

namespace
{

epochtime_t gpst(double y, double mo, double d, double h, double mi, double s)
{
    const double ep[6] = { y, mo, d, h, mi, s };
    return caltoetime(ep);
}

uint64 le(const std::string &b, size_t off, int n)
{
    uint64 v = 0;
    for (int i = n - 1; i >= 0; i--) v = (v << 8) | (uint8)b[off + (size_t)i];
    return v;
}

std::string lebytes(uint64 v, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += (char)(uint8)(v >> (8 * i));
    return s;
}

/* A tag file as the writer makes it, with the given records (tick, size). */
std::string tagFile(uint32 tickf, epochtime_t t, const std::vector<std::pair<uint32, int64>> &recs,
                    int possize = 8)
{
    std::string h = "TIMETAG VAZOVO 2022.04.20.05";
    h.resize(60, '\0');
    h += lebytes(tickf, 4) + lebytes((uint64)t.time, 8);
    h.append((const char *)&t.sec, 8);
    for (auto &r : recs) h += lebytes(r.first, 4) + lebytes((uint64)r.second, possize);
    return h;
}

TEST(StrFile, TagFileBytes)
{
    TempDir dir;
    ClockGuard clock;
    const std::string path = dir.file("log.bin");
    {
        Stream w;
        ASSERT_TRUE(w.open(STREAM_FILE, STREAM_MODE_WRITE, path + "::T"));
        EXPECT_EQ(w.write("hello"), 5);
        EXPECT_EQ(w.write(", tag"), 5);
        EXPECT_EQ(w.write("s!"), 2);
    }
    EXPECT_EQ(testpeers::readFile(path), "hello, tags!");
    const std::string tag = testpeers::readFile(path + ".tag");
    ASSERT_EQ(tag.size(), 80u + 3 * 12);
    std::string head = "TIMETAG VAZOVO 2022.04.20.05";
    head.resize(60, '\0');
    EXPECT_EQ(tag.substr(0, 60), head);
    const double age = etimediff(etimeutc2gps(etimenow()), { (int64)le(tag, 64, 8), 0.0 });
    EXPECT_LT(fabs(age), 10.0);

    const int64 sizes[] = { 5, 10, 12 };
    uint32 last = 0;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ((int64)le(tag, 80 + 12 * (size_t)i + 4, 8), sizes[i]);
        uint32 tick = (uint32)le(tag, 80 + 12 * (size_t)i, 4);
        EXPECT_GE(tick, last);
        last = tick;
    }

    /* written again without tags: the old tag file no longer fits and goes */
    Stream again;
    ASSERT_TRUE(again.open(STREAM_FILE, STREAM_MODE_WRITE, path));
    EXPECT_FALSE(testpeers::fileExists(path + ".tag"));
}

TEST(StrFile, PacedReplay)
{
    TempDir dir;
    ClockGuard clock;
    const std::string path = dir.file("paced.bin");
    const epochtime_t t0 = gpst(2024, 3, 1, 12, 0, 0);
    testpeers::writeFile(path, "AAAABBBBCCCCDDDD");
    testpeers::writeFile(path + ".tag",
                         tagFile(77, t0, { { 0, 4 }, { 1000, 8 }, { 2000, 12 }, { 3000, 16 } }));

    struct Case {
        const char *opts;
        const char *released;
    } cases[] = {
        { "::T", "AAAA" },             /* no speed: the replay clock stands at the start */
        { "::T::+2", "AAAABBBBCCCC" }, /* start 2 s in: what was written by then */
        { "::T::+2.5::x0", "AAAABBBBCCCC" },
    };
    for (const Case &c : cases) {
        Stream r;
        ASSERT_TRUE(r.open(STREAM_FILE, STREAM_MODE_READ, path + c.opts)) << c.opts;
        EXPECT_EQ(r.readFor(16, 150), c.released) << c.opts;
    }

    /* x2: after a second of wall time, at least the data up to tick 2000 */
    Stream r;
    ASSERT_TRUE(r.open(STREAM_FILE, STREAM_MODE_READ, path + "::T::x2"));
    /* opening set the program's clock to the file's start */
    EXPECT_LT(fabs(etimediff(etimeutc2gps(etimenow()), t0)), 2.0);
    streamtest::sleepMs(1000);
    std::string got = r.readFor(12, 50);
    EXPECT_EQ(got.substr(0, 12), "AAAABBBBCCCC");
    double T = 0;
    ASSERT_EQ(sscanf(r.msg().c_str(), "T%lfs", &T), 1) << r.msg();
    EXPECT_GE(T, 2.0);
    got += r.readFor(16 - got.size());
    EXPECT_EQ(got, "AAAABBBBCCCCDDDD");

    epochtime_t start;
    start = strfiletime(&r.s);
    EXPECT_EQ(start.time, t0.time);
}

TEST(StrFile, TagsRunOutAndOldTagWidth)
{
    TempDir dir;
    ClockGuard clock;
    const std::string path = dir.file("short.bin");
    testpeers::writeFile(path, "0123456789abcdefghij");
    testpeers::writeFile(path + ".tag", tagFile(0, gpst(2024, 3, 1, 0, 0, 0), { { 0, 4 } }));
    Stream r;
    ASSERT_TRUE(r.open(STREAM_FILE, STREAM_MODE_READ, path + "::T"));
    /* one record, then the rest of the file goes free, read in small pieces */
    std::string got;
    uint8 buf[3];
    ASSERT_TRUE(until([&] {
        int n = strread(&r.s, buf, sizeof(buf));
        got.append((const char *)buf, (size_t)n);
        return got.size() >= 20;
    }));
    EXPECT_EQ(got, "0123456789abcdefghij");
    strread(&r.s, buf, sizeof(buf));
    EXPECT_EQ(r.msg(), "end");

    /* records of older writers: 4-byte positions with P=4 */
    const std::string old = dir.file("old.bin");
    testpeers::writeFile(old, "xxxxyyyy");
    testpeers::writeFile(old + ".tag",
                         tagFile(0, gpst(2024, 3, 1, 0, 0, 0), { { 0, 4 }, { 60000, 8 } }, 4));
    Stream p4;
    ASSERT_TRUE(p4.open(STREAM_FILE, STREAM_MODE_READ, old + "::T::P=4"));
    EXPECT_EQ(p4.readFor(8, 150), "xxxx");

    Stream p5;
    EXPECT_FALSE(p5.open(STREAM_FILE, STREAM_MODE_READ, old + "::T::P=5"));
    EXPECT_EQ(p5.msg(), "tag position width error: P=5");
}

TEST(StrFile, OpenErrorsAndDateOption)
{
    TempDir dir;
    ClockGuard clock;
    Stream a;
    EXPECT_FALSE(a.open(STREAM_FILE, STREAM_MODE_READ, dir.file("none.bin")));
    EXPECT_EQ(a.msg(), "file open error: " + dir.file("none.bin"));

    testpeers::writeFile(dir.file("data.bin"), "d");
    Stream b;
    EXPECT_FALSE(b.open(STREAM_FILE, STREAM_MODE_READ, dir.file("data.bin") + "::T"));
    EXPECT_EQ(b.msg(), "tag open error: " + dir.file("data.bin") + ".tag");

    /* the date option sets the file's start and the program's clock */
    Stream c;
    ASSERT_TRUE(c.open(STREAM_FILE, STREAM_MODE_READ, dir.file("data.bin") + "::t=20200101"));
    epochtime_t t = strfiletime(&c.s);
    EXPECT_EQ(t.time, gpst(2020, 1, 1, 0, 0, 0).time);
    EXPECT_LT(fabs(etimediff(etimeutc2gps(etimenow()), t)), 2.0);

    /* a log's folders are made for it */
    Stream d;
    ASSERT_TRUE(d.open(STREAM_FILE, STREAM_MODE_WRITE, dir.file("x/y/log.bin")));
    EXPECT_EQ(d.write("z"), 1);
    EXPECT_EQ(d.state(), 3);
    char text[STRSTATXLEN];
    strstatx(&d.s, text);
    EXPECT_NE(strstr(text, ("  openpath= " + dir.file("x/y/log.bin") + "\n").c_str()), nullptr)
        << text;

    /* opening a log sets the clock as well, to the start the date gives */
    Stream e;
    ASSERT_TRUE(e.open(STREAM_FILE, STREAM_MODE_WRITE, dir.file("dated.bin") + "::t=20210615"));
    EXPECT_LT(fabs(etimediff(etimeutc2gps(etimenow()), gpst(2021, 6, 15, 0, 0, 0))), 2.0);
}

TEST(StrFile, SwapAroundHourBoundary)
{
    TempDir dir;
    ClockGuard clock;
    streamtest::setGpsClock(gpst(2024, 3, 1, 10, 59, 0));
    {
        Stream w;
        ASSERT_TRUE(
            w.open(STREAM_FILE, STREAM_MODE_WRITE, dir.file("log_%Y%m%d%h.bin") + "::T::S=1"));
        struct Step {
            double min, sec;
            const char *data;
        } steps[] = {
            { 59, 0, "a" },  /* 10:59:00 */
            { 59, 31, "b" }, /* past hh:59:30: the next hour's pair opens */
            { 60, 29, "c" }, /* both pairs until hh+1:00:30 */
            { 60, 31, "d" }, /* then the old pair closes */
        };
        for (const Step &s : steps) {
            streamtest::setGpsClock(gpst(2024, 3, 1, 10, s.min, s.sec));
            EXPECT_EQ(w.write(s.data), 1);
        }
    }
    EXPECT_EQ(testpeers::readFile(dir.file("log_2024030110.bin")), "abc");
    EXPECT_EQ(testpeers::readFile(dir.file("log_2024030111.bin")), "bcd");
    const std::string t10 = testpeers::readFile(dir.file("log_2024030110.bin.tag"));
    const std::string t11 = testpeers::readFile(dir.file("log_2024030111.bin.tag"));
    ASSERT_EQ(t10.size(), 80u + 3 * 12);
    ASSERT_EQ(t11.size(), 80u + 3 * 12);
    EXPECT_EQ(le(t10, 80 + 24 + 4, 8), 3u);
    EXPECT_EQ(le(t11, 80 + 24 + 4, 8), 3u);
    /* each tag file holds its own start and counts from its own open */
    EXPECT_NEAR((double)(int64)le(t10, 64, 8), (double)gpst(2024, 3, 1, 10, 59, 0).time, 1.0);
    EXPECT_NEAR((double)(int64)le(t11, 64, 8), (double)gpst(2024, 3, 1, 10, 59, 31).time, 1.0);
    EXPECT_GE(le(t10, 80 + 12, 4), le(t11, 80, 4));
}

TEST(StrFile, LinkedReplayFollowsLead)
{
    TempDir dir;
    ClockGuard clock;
    const epochtime_t t0 = gpst(2024, 3, 1, 0, 0, 0);
    for (const char *name : { "lead", "follow" }) {
        testpeers::writeFile(dir.file(name), "12345678");
        testpeers::writeFile(dir.file(name) + ".tag",
                             tagFile(name[0] == 'l' ? 5000 : 3000, t0, { { 0, 4 }, { 2500, 8 } }));
    }
    Stream lead, follow;
    ASSERT_TRUE(lead.open(STREAM_FILE, STREAM_MODE_READ, dir.file("lead") + "::T::+3"));
    ASSERT_TRUE(follow.open(STREAM_FILE, STREAM_MODE_READ, dir.file("follow") + "::T"));
    strlinkfiles(&lead.s, &follow.s);
    streamfile_t *f = (streamfile_t *)follow.s.port;
    EXPECT_EQ(f->repmode, 1);
    EXPECT_EQ(f->offset, 2000);

    /* the follower replays at the leader's tick: 3000 + 2000 releases all */
    EXPECT_EQ(lead.readFor(8, 50), "12345678");
    EXPECT_EQ(follow.readFor(8, 50), "12345678");
}

TEST(StrFile, CaptureLoggedWithTagsReplaysWhole)
{
    TempDir dir;
    ClockGuard clock;
    const std::string data = testpeers::testData("ins1.gps");
    const std::string path = dir.file("ins1.gps");
    {
        Stream w;
        ASSERT_TRUE(w.open(STREAM_FILE, STREAM_MODE_WRITE, path + "::T"));
        const size_t piece = data.size() / 8 + 1;
        for (size_t off = 0; off < data.size(); off += piece) {
            w.write(data.substr(off, piece));
            streamtest::sleepMs(20);
        }
    }
    EXPECT_TRUE(testpeers::readFile(path) == data);

    Stream r;
    ASSERT_TRUE(r.open(STREAM_FILE, STREAM_MODE_READ, path + "::T::x2"));
    uint8 buf[2048];
    int first = strread(&r.s, buf, sizeof(buf));
    EXPECT_LT(first, (int)data.size()); /* released in steps, not at once */
    std::string got((const char *)buf, (size_t)(first > 0 ? first : 0));
    got += r.readFor(data.size() - got.size());
    EXPECT_TRUE(got == data);
}

TEST(StrSearch, FrameCandidates)
{
    /* RTCM 3: D3 00 13, 19 payload bytes, 3 CRC bytes */
    std::string rtcm("\xD3\x00\x13", 3);
    rtcm.resize(25, '\x11');
    std::string oem(32 + 8, '\0');
    oem[0] = '\xAA', oem[1] = '\x44', oem[2] = '\x12', oem[8] = 8;
    std::string native = "\x01\x0B";
    native += std::string("\x00\x0A", 2) + std::string(10, '\x22') + std::string("\x00\xFF", 2);

    struct Case {
        std::string bytes;
        int index, len;
    } cases[] = {
        { rtcm + std::string(20, 'x'), 0, 25 },
        { "zz" + rtcm, 2, 25 },
        { rtcm.substr(0, 24) + "", -1, 0 },                         /* cut short */
        { std::string(oem).replace(13, 1, "\x64") + "...", -1, 0 }, /* time status 100 */
        { std::string(oem).replace(13, 1, "\x65") + "...", 0, 40 }, /* 101 */
        { native + "!", 0, 16 },
        { native, -1, 0 },                                           /* no byte after the frame */
        { std::string(native).replace(14, 1, "\x01") + "!", -1, 0 }, /* bad end bytes */
    };
    for (const Case &c : cases) {
        int len = 0;
        std::string b = c.bytes + std::string(c.index >= 0 ? 16 : 0, '.');
        if (c.index < 0) b = c.bytes;
        EXPECT_EQ(scanframe((const uint8 *)b.data(), (int)b.size(), &len), c.index) << b.size();
        if (c.index >= 0) {
            EXPECT_EQ(len, c.len);
        }
    }
}

TEST(StrSearch, FrameTimes)
{
    const epochtime_t ref = gpsweektoetime(2300, 100000.0);
    ClockGuard clock; /* the OEM-style week is resolved against the clock */
    streamtest::setGpsClock(ref);
    uint8 msm[16] = { 0xD3, 0x00, 0x0A };
    wrbitsu(msm, 24, 12, 1124);
    wrbitsu(msm, 48, 30, 3600000);
    int week;
    EXPECT_DOUBLE_EQ(etimetogpsweek(frametime(msm, 16, ref), &week), 3614.0);
    EXPECT_EQ(week, 2300);
    wrbitsu(msm, 24, 12, 1074);
    EXPECT_DOUBLE_EQ(etimetogpsweek(frametime(msm, 16, ref), &week), 3600.0);
    wrbitsu(msm, 24, 12, 1005);
    EXPECT_EQ(frametime(msm, 16, ref).time, 0);

    uint8 oem[40] = { 0xAA, 0x44, 0x12 };
    oem[13] = 180;
    oem[14] = 0x35, oem[15] = 0x08; /* week 2101 */
    const uint32 ms = 148490000;
    for (int i = 0; i < 4; i++) oem[16 + i] = (uint8)(ms >> (8 * i));
    EXPECT_DOUBLE_EQ(etimetogpsweek(frametime(oem, 40, ref), &week), 148490.0);
    EXPECT_EQ(week, 2101);

    uint8 nat[32] = { 0x01, 0x01 };
    nat[4] = 0x10, nat[5] = 0x03; /* BeiDou week 784 */
    nat[8] = 100;                 /* 100 s */
    nat[24] = 2;
    epochtime_t t = frametime(nat, 32, ref);
    EXPECT_DOUBLE_EQ(etimetogpsweek(t, &week), 114.0);
    EXPECT_EQ(week, 784 + 1356);
    nat[24] = 1;
    EXPECT_EQ(frametime(nat, 32, ref).time, 0);

    uint8 nat11[20] = { 0x01, 0x11 };
    wrbitsu(nat11 + 4, 0, 13, 784);
    wrbitsu(nat11 + 4, 13, 20, 200);
    wrbitsu(nat11, 101, 4, 3);
    EXPECT_DOUBLE_EQ(etimetogpsweek(frametime(nat11, 20, ref), &week), 214.0);
}

TEST(StrSearch, NearWeek)
{
    struct Case {
        double ref, tow;
        int dweek;
    } cases[] = {
        { 600000, 100, 1 }, { 100, 600000, -1 }, { 300000, 1000, 0 }, { 1000, 303000, 0 }
    };
    for (const Case &c : cases) {
        int week;
        double tow = etimetogpsweek(nearweektime(gpsweektoetime(2300, c.ref), c.tow), &week);
        EXPECT_DOUBLE_EQ(tow, c.tow);
        EXPECT_EQ(week, 2300 + c.dweek) << c.ref << " " << c.tow;
    }
}

/* Time of week of the first OEM-style long-header frame in bytes. */
double firstFrameTow(const std::string &b)
{
    int len;
    const uint8 *p = (const uint8 *)b.data();
    int off = 0, i;
    while ((i = scanframe(p + off, (int)b.size() - off, &len)) >= 0) {
        epochtime_t t = frametime(p + off + i, len, gpsweektoetime(2101, 0));
        if (t.time) return etimetogpsweek(t, nullptr);
        off += i + len;
    }
    return -1;
}

TEST(StrSearch, CaptureReplayFromTimeOfWeek)
{
    TempDir dir;
    ClockGuard clock;
    const std::string data = testpeers::testData("ins1.gps");
    const std::string path = dir.file("ins1.gps");
    testpeers::writeFile(path, data);

    /* the capture begins with a configuration log of another week: the
     * search still lands on the time asked for */
    struct Case {
        double tow, first;
    } cases[] = {
        { 148490, 148490 }, { 148477.5, 148478 }, { 148000, 148473 }, { 148527, 148528 }
    };
    for (const Case &c : cases) {
        Stream r;
        char opt[32];
        /* the capture's day (week 2100) sets the clock its weeks are read by */
        snprintf(opt, sizeof(opt), "::t=20200406::+%.1f", c.tow);
        ASSERT_TRUE(r.open(STREAM_FILE, STREAM_MODE_READ, path + opt));
        std::string got = r.readFor(data.size(), 100);
        ASSERT_FALSE(got.empty()) << c.tow;
        /* what is delivered is the file's tail from a frame boundary on */
        EXPECT_TRUE(data.compare(data.size() - got.size(), got.size(), got) == 0) << c.tow;
        EXPECT_DOUBLE_EQ(firstFrameTow(got), c.first) << c.tow << " " << got.size();
    }

    /* a file without timed frames is read from its beginning */
    testpeers::writeFile(dir.file("text.log"), std::string(50000, 't'));
    Stream r;
    ASSERT_TRUE(r.open(STREAM_FILE, STREAM_MODE_READ, dir.file("text.log") + "::+1000"));
    EXPECT_EQ(r.readFor(50000).size(), 50000u);
}

} // namespace
