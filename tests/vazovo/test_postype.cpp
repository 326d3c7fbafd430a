/*
 * Position-type and INS-status names of the receivers' logs.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

// Checks the mappings between numeric codes and names for receiver position types and INS
// statuses, and the quality class given to a position-type name. For code-to-name lookups, codes
// without a name, including negatives, must give an empty string. For name-to-code lookups, a name
// must match exactly to get its code. Position-type lookups must give 0 for empty, lowercase,
// unknown or null names.
TEST(PosType, NamesAndCodes)
{
    struct {
        int code;
        const char *name;
    } names[] = { { 0, "NONE" },
                  { 3, "" },
                  { 16, "SINGLE" },
                  { 18, "WAAS" },
                  { 51, "RTK_DIRECT_INS" },
                  { 56, "INS_RTKFIXED" },
                  { 57, "" },
                  { -1, "" } };
    // The code is streamed into the failure message, so a failing row names the code that went
    // wrong.
    for (auto &n : names) EXPECT_STREQ(postypename(n.code), n.name) << n.code;
    struct {
        const char *name;
        int code;
    } codes[] = { { "NARROW_INT", 50 }, { "single", 0 },          { "SINGLE", 16 }, { "", 0 },
                  { "WAAS", 18 },       { "DOPPLER_VELOCITY", 8 } };
    // "single" must give 0 while "SINGLE" gives 16, so position-type names are matched
    // case-sensitively.
    for (auto &c : codes) EXPECT_EQ(postypecode(c.name), c.code) << c.name;
    // A null name is accepted and must give 0, like an unknown one.
    EXPECT_EQ(postypecode(nullptr), 0);
}

TEST(PosType, InsStatus)
{
    struct {
        int code;
        const char *name;
    } names[] = { { 0, "INS_INACTIVE" },
                  { 3, "INS_SOLUTION_GOOD" },
                  { 4, "" },
                  { 5, "" },
                  { 12, "MOTION_DETECT" },
                  { 13, "" },
                  { -1, "" } };
    // Codes 4, 5 and 13 must give empty names even though they lie between named codes.
    for (auto &n : names) EXPECT_STREQ(insstatname(n.code), n.name) << n.code;
    struct {
        const char *name;
        int code;
    } codes[] = { { "INS_INACTIVE", 0 },
                  { "", 4 },
                  { "INS_GOOD", 4 },
                  { "WAITING_AZIMUTH", 10 },
                  { "ins_inactive", 4 } };
    // Empty and lowercase names must both give 4, the same code expected for INS_GOOD, although
    // insstatname(4) gives an empty string.
    for (auto &c : codes) EXPECT_EQ(insstatcode(c.name), c.code) << c.name;
}

TEST(PosType, Quality)
{
    struct {
        const char *name;
        int q;
    } cases[] = { { "NARROW_FLOAT", 2 },
                  { "L1_FLOAT", 2 },
                  { "INS_RTKFLOAT", 2 },
                  { "NARROW_INT", 1 },
                  { "L1_INT", 1 },
                  { "INS_RTKFIXED", 1 },
                  { "SINGLE", 5 },
                  { "PROPAGATED", 5 },
                  { "INS_PSRSP", 5 },
                  { "PSRDIFF", 4 },
                  { "INS_PSRDIFF", 4 },
                  { "WAAS", 0 },
                  { "", 0 } };
    // Float solutions must rank 2, fixed 1, single and propagated 5, and pseudorange-differential
    // 4; WAAS and the empty name must give 0.
    for (auto &c : cases) EXPECT_EQ(postype_quality(c.name), c.q) << c.name;
}
