/*
 * Diagnostics hooks: the TavLog texts that reach the sink, the empty trace
 * hooks and the fatal-error exit.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One call to TavLogSink: the level and the text exactly as the library passed them.
struct SinkLine {
    int level;
    std::string text;
};
// Filled by TavLogSink and emptied by SetUp and between sub-cases, so each check sees only the
// lines from the call it tests.
std::vector<SinkLine> sunk;

} /* namespace */

/* The test program's own sink replaces the library's empty one. */
void TavLogSink(int level, const char *text)
{
    // The text is copied into a std::string here, so the sink keeps it after the library's buffer
    // is gone.
    sunk.push_back({ level, text });
}

namespace
{

class TavLogTest : public ::testing::Test
{
protected:
    void SetUp() override { sunk.clear(); }
    // Expects exactly one sink line since the last clear. If none arrived, it returns a
    // placeholder with level -1, so the checks fail on values rather than reading an empty vector.
    const SinkLine &only()
    {
        EXPECT_EQ(sunk.size(), 1u);
        static const SinkLine none = { -1, "" };
        return sunk.empty() ? none : sunk.back();
    }
};

// Bytes 1, 2, … n cast to uint8, so they wrap: index 255 gives 0.
std::vector<uint8> counting(unsigned n)
{
    std::vector<uint8> v(n);
    for (unsigned i = 0; i < n; i++) v[i] = (uint8)(i + 1);
    return v;
}

} /* namespace */

// TavLog returns the formatted length. Text longer than 1023 characters reaches the sink cut to
// 1023 and gives a negative return, while exactly 1023 still fits.
TEST_F(TavLogTest, FormatsAndCutsAt1023Characters)
{
    EXPECT_EQ(TavLog(2, "%s=%d", "ch", 7), 4);
    EXPECT_EQ(only().level, 2);
    EXPECT_EQ(only().text, "ch=7");
    sunk.clear();
    std::string longtext(1500, 'a');
    EXPECT_LT(TavLog(1, "%s", longtext.c_str()), 0);
    EXPECT_EQ(only().text, longtext.substr(0, 1023));
    sunk.clear();
    EXPECT_EQ(TavLog(1, "%s", std::string(1023, 'b').c_str()), 1023);
}

TEST_F(TavLogTest, SourcePositionLine)
{
    TavLogPos(0, "a.c", 12, "x=%d", 1);
    EXPECT_EQ(only().level, 0);
    EXPECT_EQ(only().text, "a.c@12:x=1");
}

TEST_F(TavLogTest, HexDumps)
{
    const uint8 bytes[] = { 0x00, 0xAB, 0x7f };
    // TavLogHex logs at level 1 and writes each byte as two upper-case hex digits and a space,
    // keeping the trailing space.
    TavLogHex("frame", bytes, 3);
    EXPECT_EQ(only().level, 1);
    EXPECT_EQ(only().text, "frame [3]: 00 AB 7F ");
    sunk.clear();
    TavLogHex("empty", bytes, 0);
    EXPECT_EQ(only().text, "empty [0]: ");
    sunk.clear();
    /* A '%' in the label is text, not a format. */
    TavLogHex("100%s", bytes, 1);
    EXPECT_EQ(only().text, "100%s [1]: 00 ");
    sunk.clear();
    // The level form takes no label, so only the hex bytes are written.
    TavLogHexLevel(3, bytes, 3);
    EXPECT_EQ(only().level, 3);
    EXPECT_EQ(only().text, "00 AB 7F ");
}

// The 1024-byte label form would need 10 + 3·1024 = 3082 characters, so the sink gets the
// 1023-character cut.
TEST_F(TavLogTest, DumpsOfTheLargestInputReachTheSinkCut)
{
    std::vector<uint8> big = counting(1024);
    TavLogHex("L", big.data(), 1024);
    ASSERT_EQ(only().text.size(), 1023u);
    EXPECT_EQ(only().text.substr(0, 16), "L [1024]: 01 02 ");
    sunk.clear();
    TavLogU8("L", big.data(), 1024);
    EXPECT_EQ(only().text.size(), 1023u);
    sunk.clear();
    TavLogHexLevel(1, big.data(), 1024);
    EXPECT_EQ(only().text.size(), 1023u);
}

// Lengths over 1024, null data and a negative length each give one level-2 error line.
// TavLogHexLevel reports under the TavLogHex name.
TEST_F(TavLogTest, BadDumpInput)
{
    std::vector<uint8> big = counting(1025);
    struct {
        void (*dump)(const uint8 *, unsigned);
        const uint8 *data;
        unsigned len;
        const char *want;
    } cases[] = {
        { [](const uint8 *d, unsigned n) { TavLogHex("L", d, n); }, big.data(), 1025,
          "Err TavLogHex Input" },
        { [](const uint8 *d, unsigned n) { TavLogHex("L", d, n); }, nullptr, 4,
          "Err TavLogHex Input" },
        { [](const uint8 *d, unsigned n) { TavLogU8("L", d, n); }, big.data(), 1025,
          "Err TavLogU8 Input" },
        { [](const uint8 *d, unsigned n) { TavLogU8("L", d, n); }, nullptr, 4,
          "Err TavLogU8 Input" },
        { [](const uint8 *d, unsigned n) { TavLogHexLevel(1, d, (int)n); }, big.data(), 1025,
          "Err TavLogHex Input" },
        { [](const uint8 *d, unsigned) { TavLogHexLevel(1, d, -1); }, big.data(), 0,
          "Err TavLogHex Input" },
        { [](const uint8 *d, unsigned n) { TavLogHexLevel(1, d, (int)n); }, nullptr, 4,
          "Err TavLogHex Input" },
    };
    for (const auto &c : cases) {
        sunk.clear();
        c.dump(c.data, c.len);
        EXPECT_EQ(only().level, 2);
        EXPECT_EQ(only().text, c.want);
    }
}

TEST_F(TavLogTest, DecimalDumpGroupsOfEight)
{
    std::vector<uint8> v = counting(9);
    TavLogU8("u8:", v.data(), 9);
    EXPECT_EQ(only().level, 1);
    // After every eighth value an extra space opens the next group, so 8 is followed by "-" and
    // then a space before 9.
    EXPECT_EQ(only().text, "u8:1-2-3-4-5-6-7-8  9-");
    sunk.clear();
    const uint8 edge[] = { 255, 0 };
    TavLogU8("", edge, 2);
    EXPECT_EQ(only().text, "255-0-");
}

// The trace hooks keep no state: the level reads 0 even after dbgsetlevel(5).
TEST(TraceHooks, DoNothingAndAnswerZero)
{
    dbgopen("trace.txt");
    dbgsetlevel(5);
    EXPECT_EQ(dbggetlevel(), 0);
    dbgprint(1, "adjgpsweek %d", 1);
    dbgprintt(1, "strread %s", "x");
    double a[4] = { 1, 2, 3, 4 };
    dbgmatrix(5, a, 2, 2, 15, 12);
    // Null data with a nonzero length is accepted here with no output.
    dbgbytes(5, nullptr, 100);
    dbgclose();
    EXPECT_EQ(dbggetlevel(), 0);
}

namespace
{
int hookcalls = 0;
void stderrhook(const char *message)
{
    fprintf(stderr, "hook call %d: %s\n", ++hookcalls, message);
}
} /* namespace */

// With no hook, the message goes to standard error and the exit status is -9 masked to 8 bits,
// which is 247.
TEST(FatalErrorDeathTest, WritesToStandardErrorAndExitsWithMinus9)
{
    fatalhook_set(nullptr);
    EXPECT_EXIT(fatalerror("matrix memory allocation error: n=%d,m=%d", 3, 4),
                ::testing::ExitedWithCode(-9 & 0xFF), "matrix memory allocation error: n=3,m=4");
}

TEST(FatalErrorDeathTest, CallbackThatReturnsStillEndsTheProcess)
{
    // fatalhook_set returns the hook it installs, as both this check and the one after the death
    // test show.
    EXPECT_EQ(fatalhook_set(stderrhook), stderrhook);
    // The anchored pattern needs the hook's line to be all of standard error. The process still
    // exits with 247 after the hook returns.
    EXPECT_EXIT(fatalerror("integer matrix memory allocation error: n=%d,m=%d", 5, 6),
                ::testing::ExitedWithCode(247),
                "^hook call 1: integer matrix memory allocation error: n=5,m=6\n$");
    EXPECT_EQ(fatalhook_set(nullptr), nullptr);
}
