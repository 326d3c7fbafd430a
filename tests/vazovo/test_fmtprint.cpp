/*
 * Small formatted-print engine: conversions, widths and the dropped ones.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{

// Formats into a 256-byte stack buffer and returns a copy, so each expected output must stay under
// 256 characters including the terminator.
template <typename... A> std::string mini(const char *fmt, A... args)
{
    char out[256];
    minisprintf(out, fmt, args...);
    return out;
}

// Character sink for miniprintfinit and miniputfield; the user pointer must point at a
// std::string.
void appendchar(void *user, char c)
{
    static_cast<std::string *>(user)->push_back(c);
}

} /* namespace */

TEST(MiniPrintf, IntegersWithWidthAndZeroFlag)
{
    EXPECT_EQ(mini("G%02d", 5), "G05");
    EXPECT_EQ(mini("%03d", 120), "120");
    EXPECT_EQ(mini("%02d", 123), "123");
    // Zero padding goes in front of the sign: "-42" is three characters, so width 5 adds two zeros
    // and gives "00-42".
    EXPECT_EQ(mini("%05d", -42), "00-42");
    EXPECT_EQ(mini("%5d", -42), "  -42");
    EXPECT_EQ(mini("%d", 0), "0");
    EXPECT_EQ(mini("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(mini("%d", INT_MAX), "2147483647");
    EXPECT_EQ(mini("%u", 0u), "0");
    EXPECT_EQ(mini("%u", UINT_MAX), "4294967295");
    EXPECT_EQ(mini("%x", 255u), "ff");
    EXPECT_EQ(mini("%X", 255u), "FF");
    EXPECT_EQ(mini("%08X", 0xDEADBEEFu), "DEADBEEF");
    EXPECT_EQ(mini("%x", UINT_MAX), "ffffffff");
    EXPECT_EQ(mini("%04x", 16u), "0010");
    EXPECT_EQ(mini("%10u", 1000000000u), "1000000000");
    EXPECT_EQ(mini("%12d", 7), "           7");
}

TEST(MiniPrintf, CharactersStringsAndPercent)
{
    EXPECT_EQ(mini("%4s", "ab"), "  ab");
    EXPECT_EQ(mini("%04s", "ab"), "  ab");
    EXPECT_EQ(mini("%1s", "abc"), "abc");
    EXPECT_EQ(mini("[%s]", ""), "[]");
    // Only the low byte of the %c argument is written, so 0x100 + 'R' prints "R".
    EXPECT_EQ(mini("%c%c", 'G', 0x100 + 'R'), "GR");
    // Width is not applied to %c.
    EXPECT_EQ(mini("%5c", 'x'), "x");
    EXPECT_EQ(mini("100%%"), "100%");
}

TEST(MiniPrintf, UnknownConversionsSendNothingAndTakeNoArgument)
{
    // The unknown %f writes nothing and takes no argument, so 7 goes to the following %d.
    EXPECT_EQ(mini("%f|%d", 7), "|7");
    // 'l' is not a conversion, so "%l" vanishes and the "d" is copied as text.
    EXPECT_EQ(mini("%ld", 3), "d");
    EXPECT_EQ(mini("%-3d", 9), "3d");
    EXPECT_EQ(mini("%.2d|%d", 4), "2d|4");
    EXPECT_EQ(mini("abc%"), "abc");
    EXPECT_EQ(mini("abc%0"), "abc");
    EXPECT_EQ(mini("abc%07"), "abc");
    /* A width too large for an int stops growing instead of overflowing. */
    EXPECT_EQ(mini("%99999999999999999999"), "");
}

TEST(MiniPrintf, CallbackOutput)
{
    std::string out;
    EXPECT_EQ(miniprintfinit(&out, appendchar), &out);
    miniprintf("%03d:%s", 7, "sat");
    EXPECT_EQ(out, "007:sat");
    // With a null sink, output is dropped, so the string keeps "007:sat".
    miniprintfinit(nullptr, nullptr);
    miniprintf("nowhere %d", 1);
    EXPECT_EQ(out, "007:sat");
}

TEST(MiniPrintf, Steps)
{
    EXPECT_EQ(minidigitvalue('7'), 7);
    EXPECT_EQ(minidigitvalue('c'), 12);
    EXPECT_EQ(minidigitvalue('F'), 15);
    EXPECT_EQ(minidigitvalue('g'), -1);
    EXPECT_EQ(minidigitvalue(' '), -1);

    const char *fmt = "34d rest";
    int value = -1;
    // miniparsenum takes the first character already read; for "34d rest" it reads '3' and '4',
    // returns 'd', sets 34, and leaves fmt at " rest".
    char c = *fmt++;
    EXPECT_EQ(miniparsenum(c, &fmt, 10, &value), 'd');
    EXPECT_EQ(value, 34);
    EXPECT_STREQ(fmt, " rest");

    fmt = "ffz";
    c = *fmt++;
    EXPECT_EQ(miniparsenum(c, &fmt, 16, &value), 'z');
    EXPECT_EQ(value, 0xff);

    char num[12];
    miniutoa(0, 16, 1, num);
    EXPECT_STREQ(num, "0");
    miniutoa(4096, 16, 0, num);
    EXPECT_STREQ(num, "1000");
    miniitoa(-7, num);
    EXPECT_STREQ(num, "-7");

    std::string out;
    // Pads the finished text "-1" with four zeros in front to width 6, as %06d would.
    miniputfield(&out, appendchar, 6, 1, "-1");
    EXPECT_EQ(out, "0000-1");
}
