// Byte stream handle and memory ring stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vazovo/stream_internal.h"
#include "vazovo/vazovo.h"

namespace
{

// Saves the five stream options and puts them back on destruction, so a test that changes them
// leaves no trace.
struct StreamOptionsGuard {
    int saved[5];
    StreamOptionsGuard() { strgetopt(saved); }
    ~StreamOptionsGuard() { strsetopt(saved); }
};

TEST(Stream, UnopenedHandleAnswersNothing)
{
    datastream_t s;
    strinit(&s);
    const uint8 data[4] = { 1, 2, 3, 4 };
    uint8 buf[8];
    char text[STREAM_PATHLEN];
    // Filling text with 'x' makes a missing write visible. strstat on an unopened handle clears it
    // to "".
    memset(text, 'x', sizeof(text));

    EXPECT_EQ(strwrite(&s, data, 4), 0);
    EXPECT_EQ(strread(&s, buf, sizeof(buf)), 0);
    EXPECT_EQ(strstat(&s, text), 0);
    EXPECT_STREQ(text, "");

    int v[4] = { -1, -1, -1, -1 };
    strsum(&s, v, v + 1, v + 2, v + 3);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    // Null output pointers are accepted.
    strsum(&s, nullptr, nullptr, nullptr, nullptr);

    char xtext[16] = "untouched";
    // strstatx on an unopened handle returns 0 and leaves the text unchanged.
    EXPECT_EQ(strstatx(&s, xtext), 0);
    EXPECT_STREQ(xtext, "untouched");

    strclose(&s);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.port, nullptr);
    EXPECT_EQ(s.out_bytes, 0u);
}

TEST(Stream, TypesWithoutPortOpenWithoutPort)
{
    // These types open with result 1 but get no port and state 0, so reads and writes move
    // nothing.
    for (int type : { 0, 5, 15, 99 }) {
        datastream_t s;
        strinit(&s);
        EXPECT_EQ(stropen(&s, type, STREAM_MODE_READ | STREAM_MODE_WRITE, "x"), 1) << type;
        EXPECT_EQ(s.port, nullptr);
        EXPECT_EQ(s.state, 0);
        uint8 b = 0;
        EXPECT_EQ(strwrite(&s, &b, 1), 0);
        EXPECT_EQ(strread(&s, &b, 1), 0);
        strclose(&s);
    }
}

TEST(Stream, LongPathIsBoundedAndTerminated)
{
    datastream_t s;
    strinit(&s);
    std::string path(3000, '7');
    ASSERT_EQ(stropen(&s, STREAM_NONE, STREAM_MODE_READ, path.c_str()), 1);
    // The 3000-byte path is cut to STREAM_PATHLEN-1 characters and terminated.
    EXPECT_EQ(strlen(s.path), (size_t)STREAM_PATHLEN - 1);
    strclose(&s);
}

TEST(Stream, MemoryStreamRoundTripWrapsAndCounts)
{
    datastream_t s;
    strinit(&s);
    ASSERT_EQ(stropen(&s, STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "16"), 1);
    EXPECT_EQ(s.state, 1);
    EXPECT_STREQ(s.message, "membuf sizebuf=16");

    uint8 in[10], out[16];
    // The second round of 10 bytes starts at offset 10 of the 16-byte ring, so it wraps around the
    // end.
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < 10; i++) in[i] = (uint8)(round * 10 + i);
        EXPECT_EQ(strwrite(&s, in, 10), 10);
        EXPECT_EQ(strread(&s, out, sizeof(out)), 10);
        EXPECT_EQ(memcmp(in, out, 10), 0) << "round " << round;
    }
    /* nothing new: an empty ring reads nothing */
    EXPECT_EQ(strread(&s, out, sizeof(out)), 0);

    int inb, inr, outb, outr;
    strsum(&s, &inb, &inr, &outb, &outr);
    EXPECT_EQ(inb, 20);
    EXPECT_EQ(outb, 20);
    // strstat still returns the state 1 when given a null text.
    EXPECT_EQ(strstat(&s, nullptr), 1);

    strclose(&s);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.port, nullptr);
    /* byte counts stay until the next open clears them */
    EXPECT_EQ(s.in_bytes, 20u);
    ASSERT_EQ(stropen(&s, STREAM_MEMBUF, STREAM_MODE_READ, "16"), 1);
    EXPECT_EQ(s.in_bytes, 0u);
    EXPECT_EQ(s.out_bytes, 0u);
    strclose(&s);
}

TEST(Stream, ReadOnlyStreamDoesNotWrite)
{
    datastream_t s;
    strinit(&s);
    ASSERT_EQ(stropen(&s, STREAM_MEMBUF, STREAM_MODE_READ, "64"), 1);
    uint8 b = 7;
    // A write on a read-only stream returns 0 and does not count bytes.
    EXPECT_EQ(strwrite(&s, &b, 1), 0);
    EXPECT_EQ(s.out_bytes, 0u);
    strclose(&s);
}

TEST(Stream, MemoryRingOverflowLosesUnreadBytesAndReportsOnce)
{
    char msg[STREAM_PATHLEN] = "";
    memring_t *ring = openmembuf("16", msg);
    ASSERT_NE(ring, nullptr);
    uint8 data[16], out[16];
    for (int i = 0; i < 16; i++) data[i] = (uint8)i;

    // The 16-byte ring holds 15 unread bytes. The 16th write overflows it, setting state -1 and
    // the message.
    EXPECT_EQ(writemembuf(ring, data, 15, msg), 15);
    EXPECT_EQ(membufstate(ring), 1);
    EXPECT_EQ(writemembuf(ring, data + 15, 1, msg), 1);
    EXPECT_EQ(membufstate(ring), -1);
    EXPECT_STREQ(msg, "mem-buffer overflow");
    // After the overflow, the unread bytes are gone and a read returns 0.
    EXPECT_EQ(readmembuf(ring, out, 16, msg), 0);

    /* the ring goes on from there; the error state stays */
    EXPECT_EQ(writemembuf(ring, data, 3, msg), 3);
    EXPECT_EQ(readmembuf(ring, out, 16, msg), 3);
    EXPECT_EQ(membufstate(ring), -1);
    closemembufp(ring);
}

TEST(Stream, MemoryRingOverflowThroughHandle)
{
    datastream_t s;
    strinit(&s);
    ASSERT_EQ(stropen(&s, STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "8"), 1);
    uint8 data[20] = { 0 };
    // Of the 20 bytes, the write reports 8, and strstat then shows the overflow state and message.
    EXPECT_EQ(strwrite(&s, data, 20), 8);
    char text[STREAM_PATHLEN];
    EXPECT_EQ(strstat(&s, text), -1);
    EXPECT_STREQ(text, "mem-buffer overflow");
    strclose(&s);
}

TEST(Stream, MemoryRingSizeFromPath)
{
    struct Case {
        const char *path;
        int size;
    } cases[] = {
        { "16", 16 }, { "abc", 4096 }, { "0", 4096 }, { "-5", 4096 }, { "100000", 100000 },
    };
    for (const Case &c : cases) {
        char msg[STREAM_PATHLEN];
        memring_t *ring = openmembuf(c.path, msg);
        ASSERT_NE(ring, nullptr) << c.path;
        EXPECT_EQ(ring->buffsize, c.size) << c.path;
        closemembufp(ring);
    }
}

TEST(Stream, MemoryRingStatusText)
{
    char msg[STREAM_PATHLEN], text[STREAM_PATHLEN];
    memring_t *ring = openmembuf("32", msg);
    ASSERT_NE(ring, nullptr);
    uint8 d[5] = { 0 };
    writemembuf(ring, d, 5, msg);
    readmembuf(ring, d, 2, msg);
    EXPECT_EQ(membufstatex(ring, text), 1);
    // After writing 5 bytes and reading 2, the status text shows wp 5 and rp 2.
    EXPECT_STREQ(text, "membuf:\n  state   = 1\n  buffsize= 32\n  wp      = 5\n  rp      = 2\n");
    closemembufp(ring);
    // A null ring reports state 0 and nothing more.
    EXPECT_EQ(membufstatex(nullptr, text), 0);
    EXPECT_STREQ(text, "membuf:\n  state   = 0\n");
}

TEST(Stream, OptionBounds)
{
    StreamOptionsGuard guard;
    struct Case {
        int in[5];
        int out[5];
    } cases[] = {
        { { 500, 0, 50, 1000, -5 }, { 1000, 1000, 100, 4096, 0 } },
        { { 0, 2000, 300, 8192, 10 }, { 0, 2000, 300, 8192, 10 } },
        { { -1, 999, 99, 4095, 0 }, { -1, 1000, 100, 4096, 0 } },
    };
    for (const Case &c : cases) {
        strsetopt(c.in);
        int got[5];
        strgetopt(got);
        for (int i = 0; i < 5; i++) EXPECT_EQ(got[i], c.out[i]) << "option " << i;
    }
}

/* A busy stream moves more than 2^32 / 8000 bytes per interval: the rate is
 * computed in 64 bits and clamped, not wrapped. */
TEST(Stream, BitRatesDoNotWrap)
{
    StreamOptionsGuard guard;
    datastream_t s;
    strinit(&s);
    ASSERT_EQ(stropen(&s, STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "64"), 1);
    uint8 b[4];

    uint32 now = (uint32)tickms();
    // 1,000,000 bytes over 2000 ms give 1e6·8·1000/2000 = 4.0e6 bit/s. The tolerance covers clock
    // movement between these calls.
    s.in_tick = now - 2000;
    s.in_mark = 0;
    s.in_bytes = 1000000;
    EXPECT_EQ(strread(&s, b, sizeof(b)), 0);
    EXPECT_NEAR((double)s.in_rate, 4.0e6, 4.0e4);
    // The update moves the mark to the current byte count.
    EXPECT_EQ(s.in_mark, 1000000u);

    now = (uint32)tickms();
    s.out_tick = now - 2000;
    s.out_mark = 0;
    // 3e9 bytes over 2000 ms would be 1.2e10 bit/s, beyond 2^32-1, so out_rate is clamped to
    // 0xFFFFFFFF. Even a zero-byte write triggers the update.
    s.out_bytes = 3000000000u;
    EXPECT_EQ(strwrite(&s, b, 0), 0);
    EXPECT_EQ(s.out_rate, 0xFFFFFFFFu);
    strclose(&s);
}

/* The stream handles' clock, set by the test while it lives. */
struct FakeClock {
    // now is shared by every handle using this clock, and tick() returns it unchanged.
    static inline uint64 now = 0;
    static uint64 tick() { return now; }
    explicit FakeClock(uint64 start)
    {
        now = start;
        strsetclock(tick);
    }
    ~FakeClock() { strsetclock(nullptr); }
};

/* With the default 1000 ms rate interval, 1000 bytes moved since the last
 * update: the input rate updates once the interval is reached, the output
 * rate only once it is exceeded. */
TEST(Stream, RatesUpdateAtTheIntervalInAndBeyondItOut)
{
    StreamOptionsGuard guard;
    int opt[5] = { 10000, 10000, 1000, 32768, 30 };
    strsetopt(opt);
    struct Case {
        uint64 elapsed;
        uint32 in_rate, out_rate;
    } cases[] = {
        { 999, 0, 0 },
        { 1000, 8000, 0 },
        { 1001, 7992, 7992 },
    };
    uint8 bytes[1000] = {};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.elapsed);
        // stropen starts the intervals at 50000, and the clock is then moved forward by the
        // elapsed time.
        FakeClock clock(50000);
        datastream_t s;
        strinit(&s);
        ASSERT_EQ(stropen(&s, STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "4096"), 1);
        clock.now += c.elapsed;
        ASSERT_EQ(strwrite(&s, bytes, sizeof(bytes)), 1000);
        ASSERT_EQ(strread(&s, bytes, sizeof(bytes)), 1000);
        EXPECT_EQ(s.in_rate, c.in_rate);
        EXPECT_EQ(s.out_rate, c.out_rate);
        /* An update starts the next interval from this tick and count. */
        EXPECT_EQ(s.in_tick, c.in_rate ? 50000 + c.elapsed : 50000);
        EXPECT_EQ(s.out_mark, c.out_rate ? 1000u : 0u);
        strclose(&s);
    }
}

TEST(Stream, MountAndSourceTableOnOtherTypes)
{
    datastream_t s;
    strinit(&s);
    char mount[64] = "keep";
    // A handle that is not a caster gives an empty mount with result 0 and refuses a new mount. It
    // returns 1 for a source table, even for a missing file.
    EXPECT_EQ(strgetmount(&s, mount), 0);
    EXPECT_STREQ(mount, "");
    EXPECT_EQ(strsetmount(&s, "M"), 0);
    EXPECT_EQ(strsetsrctbl(&s, "/nonexistent"), 1);
    // These calls only have to return without harm on such a handle.
    strsettimeout(&s, 1, 1);
    strlinkfiles(&s, &s);
}

TEST(Stream, DirectoryAndProxyTextsAreBounded)
{
    std::string big(5000, 'd');
    strsetdir(big.c_str());
    // The directory text is bounded at 1023 characters and the proxy text at 255.
    EXPECT_EQ(strlen(strgetdir()), 1023u);
    strsetproxy(big.c_str());
    EXPECT_EQ(strlen(strgetproxy()), 255u);
    // Both are reset to empty so later tests see no leftover values.
    strsetdir("");
    strsetproxy("");
    EXPECT_STREQ(strgetproxy(), "");
}

} // namespace
