/* Satellite numbering, text ids, observation codes, code priorities,
 * frequency slots and the satellite selection tests. */
#include <gtest/gtest.h>

#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// The table pins each system's first and last PRN to consecutive index blocks: GPS 1..32 is 1..32,
// GLONASS follows at 33..59, Galileo at 60..95, QZSS PRN 193..202 at 96..105, BeiDou at 106..168,
// NavIC at 169..175 and SBAS PRN 120..142 ends at 198.
TEST(SatIndex, BothWaysAtTheRangeEdges)
{
    struct {
        int sys, prn, sat;
    } cases[] = {
        { SYS_GPS, 1, 1 },     { SYS_GPS, 32, 32 },   { SYS_GLO, 1, 33 },   { SYS_GLO, 27, 59 },
        { SYS_GAL, 1, 60 },    { SYS_GAL, 36, 95 },   { SYS_QZS, 193, 96 }, { SYS_QZS, 202, 105 },
        { SYS_BDS, 1, 106 },   { SYS_BDS, 63, 168 },  { SYS_IRN, 1, 169 },  { SYS_IRN, 7, 175 },
        { SYS_SBS, 120, 176 }, { SYS_SBS, 142, 198 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(satindex(c.sys, c.prn), c.sat) << c.sys << " " << c.prn;
        int prn = -1;
        // The reverse lookup returns the system and writes the PRN through the pointer, so one
        // index fixes both.
        EXPECT_EQ(satindexsys(c.sat, &prn), c.sys) << c.sat;
        EXPECT_EQ(prn, c.prn) << c.sat;
    }
}

// Each PRN one past a block's edge gives index 0, as do PRN 0, a negative PRN, LEO, no system, and
// a mask with two system bits.
TEST(SatIndex, OutOfRangeGivesNone)
{
    struct {
        int sys, prn;
    } cases[] = {
        { SYS_GPS, 33 },  { SYS_GLO, 28 }, { SYS_GAL, 37 }, { SYS_QZS, 192 },
        { SYS_QZS, 203 }, { SYS_BDS, 64 }, { SYS_IRN, 8 },  { SYS_SBS, 119 },
        { SYS_SBS, 143 }, { SYS_LEO, 1 },  { SYS_NONE, 5 }, { SYS_GPS | SYS_GLO, 5 },
        { SYS_GPS, -3 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(satindex(c.sys, c.prn), 0) << c.sys << " " << c.prn;
    }
    const int systems[] = { SYS_GPS, SYS_SBS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_BDS, SYS_IRN };
    for (int sys : systems) {
        EXPECT_EQ(satindex(sys, 0), 0) << sys;
    }
    // An index outside 1..198 gives no system and still writes PRN 0, so a caller's -1 never
    // survives.
    for (int sat : { 0, 199, -1, 100000 }) {
        int prn = -1;
        EXPECT_EQ(satindexsys(sat, &prn), SYS_NONE) << sat;
        EXPECT_EQ(prn, 0) << sat;
    }
    // A null PRN pointer is accepted; only the system comes back.
    EXPECT_EQ(satindexsys(5, nullptr), SYS_GPS);
}

/* Every index survives index -> (system, PRN) -> index and
 * index -> text -> index. */
TEST(SatIndex, EveryIndexRoundTrips)
{
    // Any index must survive both round trips, and its text id is always three characters,
    // including the bare-digit SBAS ids.
    for (int sat = 1; sat <= MAXSAT; sat++) {
        int prn = 0;
        int sys = satindexsys(sat, &prn);
        ASSERT_EQ(satindex(sys, prn), sat);
        char id[8];
        satidformat(sat, id);
        ASSERT_EQ(strlen(id), 3u) << sat;
        ASSERT_EQ(satidparse(id), sat) << id;
    }
}

// QZSS prints J with the PRN less 192 (193 gives J01), SBAS prints its PRN digits, and an index
// out of range gives the empty string.
TEST(SatId, Format)
{
    struct {
        int sat;
        const char *text;
    } cases[] = {
        { 96, "J01" }, { 105, "J10" }, { 176, "120" }, { 198, "142" }, { 5, "G05" }, { 168, "C63" },
        { 33, "R01" }, { 95, "E36" },  { 169, "I01" }, { 0, "" },      { 199, "" },  { -4, "" },
    };
    for (const auto &c : cases) {
        // The buffer is filled first so an out-of-range index is seen to write the empty string,
        // not leave the buffer untouched.
        char text[8] = "xxxxxxx";
        satidformat(c.sat, text);
        EXPECT_STREQ(text, c.text) << c.sat;
        EXPECT_STREQ(satidtext(c.sat), c.text) << c.sat;
    }
}

// A leading S adds 100 to the number (S20 is SBAS 120, index 176); a bare number is read as a GPS,
// SBAS or QZSS PRN by its range, so "33" fits none and gives 0.
TEST(SatId, Parse)
{
    struct {
        const char *text;
        int sat;
    } cases[] = {
        { "G05", 5 },
        { "J01", 96 },
        { "J10", 105 },
        { "S20", 176 },
        { "S42", 198 },
        { "120", 176 },
        { "5", 5 },
        { "193", 96 },
        { "202", 105 },
        { "R27", 59 },
        { "E36", 95 },
        { "I07", 175 },
        { "C63", 168 },
        { "33", 0 },
        { "g05", 0 },
        { "C64", 0 },
        { "R28", 0 },
        { " G05", 0 },
        { "", 0 },
        { "G", 0 },
        { "X05", 0 },
        { "L05", 0 },
        { "0", 0 },
        { "-5", 0 },
        { "J99999999999999999999", 0 },
        { "S-2147483648", 0 },
        { "99999999999999", 0 },
    };
    // Lower-case letters, a leading space, unknown letters, a lone letter and digit strings too
    // large for an int all give 0.
    for (const auto &c : cases) {
        EXPECT_EQ(satidparse(c.text), c.sat) << '"' << c.text << '"';
    }
    EXPECT_EQ(satidparse(nullptr), 0);
}

// A QZSS or SBAS index shares GPS clock slot 0 but keeps its own PRN (index 100 gives PRN 197),
// and index 0 gives slot 0 and PRN 0.
TEST(SatIndex, SystemOrdersAndClockSlots)
{
    struct {
        int sat, slot, prn;
    } clocks[] = {
        { 5, 0, 5 },   { 40, 1, 8 },  { 60, 2, 1 },    { 100, 0, 197 },
        { 110, 3, 5 }, { 170, 4, 2 }, { 180, 0, 124 }, { 0, 0, 0 },
    };
    for (const auto &c : clocks) {
        int prn = -1;
        EXPECT_EQ(sysclockslot(c.sat, &prn), c.slot) << c.sat;
        EXPECT_EQ(prn, c.prn) << c.sat;
    }
    // SBAS, no system and a two-bit mask have no place in the system order and give -1.
    const int order[][2] = {
        { SYS_GPS, 0 }, { SYS_GLO, 1 }, { SYS_GAL, 2 },  { SYS_QZS, 3 },   { SYS_BDS, 4 },
        { SYS_IRN, 5 }, { SYS_LEO, 6 }, { SYS_SBS, -1 }, { SYS_NONE, -1 }, { 3, -1 },
    };
    for (const auto &o : order) {
        EXPECT_EQ(sysorderindex(o[0]), o[1]) << o[0];
    }
    // Only QZSS PRN 199 to 201 count as upper PRNs over the range 190..205.
    for (int prn = 190; prn <= 205; prn++) {
        EXPECT_EQ(qzsupperprn(prn), prn >= 199 && prn <= 201 ? 1 : 0) << prn;
    }
}

// Each two-character code maps to a code number and a frequency number, e.g. "5Q" is code 57 on
// frequency 3.
TEST(ObsCode, BothWays)
{
    struct Case {
        const char *text;
        int code, freq;
    } cases[] = {
        { "5Q", 57, 3 }, { "1C", 1, 1 },  { "7I", 27, 5 },
        { "8X", 39, 6 }, { "9X", 55, 7 }, { "6L", 36, 4 },
    };
    int freq = -1;
    for (const Case &c : cases) {
        freq = -1;
        EXPECT_EQ(obscodeparse(c.text, &freq), c.code) << c.text;
        EXPECT_EQ(freq, c.freq) << c.text;
    }
    // Lower case, a trailing space, a missing letter, a leading letter and digit 0 all fail with
    // code 0 and frequency 0.
    for (const char *bad : { "5q", "", "1C ", "1", "L1C", "0C" }) {
        freq = -1;
        EXPECT_EQ(obscodeparse(bad, &freq), 0) << bad;
        EXPECT_EQ(freq, 0) << bad;
    }
    EXPECT_EQ(obscodeparse(nullptr, &freq), 0);

    EXPECT_STREQ(obscodetext(57, &freq), "5Q");
    EXPECT_EQ(freq, 3);
    EXPECT_STREQ(obscodetext(40, &freq), "2I");
    EXPECT_EQ(freq, 2);
    // A code number outside 1..57 prints as the empty string with frequency 0.
    for (int bad : { 0, 58, -1, 1000 }) {
        freq = -1;
        EXPECT_STREQ(obscodetext(bad, &freq), "") << bad;
        EXPECT_EQ(freq, 0) << bad;
    }
    // Every valid code prints as two characters, parses back to itself, and lands on a frequency
    // from 1 to 7.
    for (int code = 1; code <= MAXOBSCODE; code++) {
        int f1 = 0, f2 = 0;
        const char *text = obscodetext(code, &f1);
        ASSERT_EQ(strlen(text), 2u) << code;
        ASSERT_EQ(obscodeparse(text, &f2), code) << text;
        ASSERT_EQ(f1, f2);
        ASSERT_TRUE(f1 >= 1 && f1 <= 7) << code;
    }
}

namespace
{

// Passes a null frequency pointer, so these tests also rely on the parser accepting it.
int code(const char *text)
{
    return obscodeparse(text, nullptr);
}

/* The priority table is process-wide: each test puts the rows it changes
 * back to their initial letters. */
class CodePriority : public ::testing::Test
{
protected:
    // Any test that changes another row must restore it here too, or later tests in the process
    // see the changed table.
    void TearDown() override
    {
        setcodepri(SYS_GPS, 1, "CPYWMNSL");
        setcodepri(SYS_GPS, 2, "PYWCMNDSLX");
        setcodepri(SYS_GAL, 1, "CABXZ");
        setcodepri(SYS_GLO, 1, "PC");
        setcodepri(SYS_QZS, 1, "CSLXZ");
    }
};

} // namespace

TEST_F(CodePriority, FromTheTable)
{
    struct {
        int sys;
        const char *code;
        int pri;
    } cases[] = {
        { SYS_GPS, "1C", 14 }, { SYS_GPS, "1W", 11 }, { SYS_GPS, "1L", 7 },  { SYS_GPS, "1I", 0 },
        { SYS_GPS, "2W", 12 }, { SYS_GPS, "2X", 5 },  { SYS_GLO, "1P", 14 }, { SYS_GLO, "1C", 13 },
        { SYS_GAL, "1Z", 10 }, { SYS_GAL, "7X", 12 }, { SYS_GAL, "2C", 0 },  { SYS_QZS, "6L", 13 },
        { SYS_SBS, "1C", 14 }, { SYS_BDS, "2I", 14 }, { SYS_BDS, "5P", 10 }, { SYS_IRN, "9X", 11 },
        { SYS_IRN, "1C", 0 },  { SYS_LEO, "1C", 0 },  { SYS_NONE, "1C", 0 },
    };
    // An empty and a null receiver option must give the same table priority.
    for (const auto &c : cases) {
        EXPECT_EQ(obscodepriority(c.sys, code(c.code), ""), c.pri) << c.sys << " " << c.code;
        EXPECT_EQ(obscodepriority(c.sys, code(c.code), nullptr), c.pri) << c.sys << " " << c.code;
    }
    // Code 0 and an out-of-range code get priority 0.
    EXPECT_EQ(obscodepriority(SYS_GPS, 0, ""), 0);
    EXPECT_EQ(obscodepriority(SYS_GPS, 99, ""), 0);
}

// The option "-GL1W" lifts GPS 1W to 15 and drops the other GPS frequency 1 codes to 0, while
// "-EPHALL" is skipped; an option without a full code changes nothing.
TEST_F(CodePriority, ReceiverOptionForcesOneCodePerFrequency)
{
    const char *opt = "-EPHALL -GL1W";
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1W"), opt), 15);
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1C"), opt), 0);
    EXPECT_EQ(obscodepriority(SYS_GPS, code("2W"), opt), 12); /* other frequency */
    EXPECT_EQ(obscodepriority(SYS_GAL, code("1C"), opt), 14); /* other system */
    EXPECT_EQ(obscodepriority(SYS_BDS, code("2I"), "-CL2Q"), 0);
    EXPECT_EQ(obscodepriority(SYS_BDS, code("2Q"), "-CL2Q"), 15);
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1C"), "-GL"), 14); /* no code given */
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1C"), "-GL1"), 14);
}

// One call sets the row for every system bit in the mask, so GPS and Galileo frequency 1 both
// become "WC": W 14, C 13, P absent 0.
TEST_F(CodePriority, SetPriorityForSystemsInTheMask)
{
    setcodepri(SYS_GPS | SYS_GAL, 1, "WC");
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1W"), ""), 14);
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1C"), ""), 13);
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1P"), ""), 0);
    EXPECT_EQ(obscodepriority(SYS_GAL, code("1C"), ""), 13);
    EXPECT_EQ(obscodepriority(SYS_GLO, code("1C"), ""), 13); /* not in the mask */
    EXPECT_EQ(obscodepriority(SYS_GPS, code("2W"), ""), 12); /* other frequency */

    // Frequencies 0 and 8 are outside the table, so these calls leave GPS 1W at 14.
    setcodepri(SYS_GPS, 0, "X");
    setcodepri(SYS_GPS, 8, "X");
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1W"), ""), 14);
}

/* Only 15 letters fit an entry: a longer string is cut there and the next
 * frequency's entry stays whole. */
TEST_F(CodePriority, LongStringIsCutAtFifteenLetters)
{
    // Twenty-five letters are given; only A through P are kept, and P at place 14 scores 14 minus
    // 14, the same 0 as an absent letter.
    setcodepri(SYS_GPS, 1, "ABCDEFGHIJKLMNPQRSTUVWXYZ");
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1A"), ""), 14);
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1N"), ""), 1);  /* 14th letter */
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1P"), ""), 0);  /* 15th letter */
    EXPECT_EQ(obscodepriority(SYS_GPS, code("1S"), ""), 0);  /* cut off */
    EXPECT_EQ(obscodepriority(SYS_GPS, code("2P"), ""), 14); /* untouched */
    EXPECT_EQ(obscodepriority(SYS_GPS, code("2X"), ""), 5);
}

// The slot depends on the satellite's system and, for BeiDou, its PRN: 5D is slot 3 on PRN 10 but
// slot 2 on PRN 30; a code without a slot gives 0.
TEST(FreqSlot, CodeToSlot)
{
    const int gps = satindex(SYS_GPS, 5), gal = satindex(SYS_GAL, 11);
    const int bds2 = satindex(SYS_BDS, 10), bds3 = satindex(SYS_BDS, 30);
    const int irn = satindex(SYS_IRN, 2), glo = satindex(SYS_GLO, 3);
    struct {
        int sat;
        const char *code;
        int slot;
    } cases[] = {
        { gal, "7Q", 2 },  { gal, "6C", 0 },  { gal, "1C", 1 },  { gal, "5Q", 3 },
        { gal, "8X", 0 },  { bds2, "6I", 3 }, { bds2, "2I", 1 }, { bds2, "7I", 2 },
        { bds2, "5D", 3 }, { bds3, "5D", 2 }, { bds3, "7I", 0 }, { bds3, "2I", 1 },
        { bds3, "6I", 3 }, { bds3, "1P", 0 }, { irn, "5A", 1 },  { irn, "9A", 1 },
        { irn, "1C", 1 },  { gps, "1C", 1 },  { gps, "2W", 2 },  { gps, "5Q", 3 },
        { gps, "6C", 0 },  { gps, "9A", 0 },  { glo, "2C", 2 },  { gps, "", 0 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(codefreqslot(c.sat, code(c.code)), c.slot) << satidtext(c.sat) << " " << c.code;
    }
    // With no satellite, 1C still maps to slot 1.
    EXPECT_EQ(codefreqslot(0, code("1C")), 1);
}

// The answer is -1 for a system without slot codes or a slot outside 0..2, and 0 where the row has
// no code in that slot.
TEST(FreqSlot, SlotToCode)
{
    struct {
        int sys, prn, slot, code;
    } cases[] = {
        { SYS_GPS, 5, 0, 47 },   { SYS_GPS, 5, 1, 18 },  { SYS_GPS, 5, 2, 24 },
        { SYS_GLO, 1, 2, 0 },    { SYS_GAL, 1, 0, 11 },  { SYS_GAL, 1, 1, 27 },
        { SYS_QZS, 193, 2, 24 }, { SYS_BDS, 16, 1, 27 }, { SYS_BDS, 17, 1, 24 },
        { SYS_BDS, 40, 2, 42 },  { SYS_IRN, 1, 0, 26 },  { SYS_IRN, 1, 1, 0 },
        { SYS_SBS, 120, 0, -1 }, { SYS_GPS, 5, 3, -1 },  { SYS_GPS, 5, -1, -1 },
    };
    // BeiDou PRN 16 and 17 give different slot 1 codes, so the row changes between them.
    for (const auto &c : cases) {
        EXPECT_EQ(slotobscode(satindex(c.sys, c.prn), c.slot), c.code)
            << c.sys << " " << c.prn << " " << c.slot;
    }
    EXPECT_EQ(slotobscode(0, 0), -1);
}

// Only flag 255 replaces the BeiDou-3 row; with 254 slot 0 keeps code 40.
TEST(FreqSlot, BeiDou3SlotCodesCanBeReplaced)
{
    const int bds3 = satindex(SYS_BDS, 30), bds2 = satindex(SYS_BDS, 10);
    const uint8 b1c[3] = { 47, 49, 42 }; /* 1I 5A 6I */
    setbds3slotcodes(254, b1c);
    EXPECT_EQ(slotobscode(bds3, 0), 40);
    setbds3slotcodes(255, b1c);
    EXPECT_EQ(slotobscode(bds3, 0), 47);
    EXPECT_EQ(slotobscode(bds3, 1), 49);
    // After the swap, codefreqslot returns the slot plus one for the new codes, and 2I, no longer
    // in the row, gives 0.
    EXPECT_EQ(codefreqslot(bds3, code("1I")), 1);
    EXPECT_EQ(codefreqslot(bds3, code("5A")), 2);
    EXPECT_EQ(codefreqslot(bds3, code("2I")), 0);
    EXPECT_EQ(slotobscode(bds2, 0), 40); /* BeiDou-2 row stays */
    // The BeiDou-3 row is shared by the process, so the initial codes are put back before the test
    // ends.
    const uint8 initial[3] = { 40, 24, 42 };
    setbds3slotcodes(255, initial);
    // A null code list leaves the row as it is.
    setbds3slotcodes(255, nullptr);
    EXPECT_EQ(slotobscode(bds3, 1), 24);
}

// An exclusion value of 2 forces a satellite in despite a bad health value, 1 excludes it, and a
// system outside the mask is unusable; without options only the health value counts.
TEST(SatSelect, Unusable)
{
    auto opt = std::make_unique<procopts_t>();
    opt->navisys = SYS_GPS | SYS_QZS;
    const int g05 = satindex(SYS_GPS, 5), g07 = satindex(SYS_GPS, 7);
    const int j01 = satindex(SYS_QZS, 193), r01 = satindex(SYS_GLO, 1);
    // The exclusion list is indexed by the satellite index less one.
    opt->satexclude[g05 - 1] = 2;
    opt->satexclude[g07 - 1] = 1;
    struct {
        int sat, svh;
        const procopts_t *opt;
        int unusable;
    } cases[] = {
        { g05, -1, opt.get(), 1 }, /* no usable ephemeris beats everything */
        { g05, 1, opt.get(), 0 },  /* forced in */
        { g07, 0, opt.get(), 1 },  /* excluded */
        { r01, 0, opt.get(), 1 },  /* system not in the mask */
        { r01, 0, nullptr, 0 },
        { j01, 1, opt.get(), 0 }, /* QZSS bit 0 does not count */
        { j01, 1, nullptr, 0 },
        { j01, 3, nullptr, 1 },
        { 10, 1, nullptr, 1 },
        { 10, 0x20, opt.get(), 1 },
        { 10, 0, opt.get(), 0 },
        { 0, 0, opt.get(), 1 }, /* no satellite: never read the list at -1 */
        { 199, 0, opt.get(), 1 },
        { -7, 0, opt.get(), 1 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(satunusable(c.sat, c.svh, c.opt), c.unusable)
            << c.sat << " svh " << c.svh << (c.opt ? " opt" : "");
    }
}

// Row 1 holds nine thresholds at 5, 15, ..., 85 degrees, and between them the threshold is
// interpolated: at 10 degrees it is the mean 21, at 80 degrees 35, at 45 degrees exactly 28.
TEST(SatSelect, Cn0Mask)
{
    cn0mask_t m{};
    m.enable[0] = 1;
    // Every other row stays zero from the value initialisation.
    for (int i = 0; i < 9; i++) {
        m.mask[1][i] = 20.0 + 2.0 * i; /* 20 at 5 deg .. 36 at 85 deg */
    }
    const double d = VZ_D2R;
    struct {
        double el, snr;
        int below;
    } cases[] = {
        { 10 * d, 20.99, 1 }, { 10 * d, 21.01, 0 }, /* mean of 5 and 15 deg */
        { 0 * d, 19.99, 1 },  { 0 * d, 20.0, 0 },   /* below 5 deg: the 5 deg value */
        { 3 * d, 19.99, 1 },  { 3 * d, 20.0, 0 },   { -10 * d, 20.0, 0 },
        { 90 * d, 35.99, 1 }, /* above 85 deg: the 85 deg value */
        { 90 * d, 36.0, 0 },  { 85 * d, 35.99, 1 }, { 85 * d, 36.01, 0 },
        { 80 * d, 34.99, 1 }, { 80 * d, 35.01, 0 }, { 45 * d, 27.99, 1 },
        { 45 * d, 28.01, 0 },
    };
    // A value equal to the threshold is not below it; below 5 degrees the 20 at 5 degrees applies
    // and above 85 degrees the 36.
    for (const auto &c : cases) {
        EXPECT_EQ(snrmaskcheck(0, 1, c.el, c.snr, &m), c.below) << c.el / d << " " << c.snr;
    }
    // Base 1 is disabled, and a frequency or base outside the mask's range, or a null mask,
    // reports nothing.
    EXPECT_EQ(snrmaskcheck(1, 1, 45 * d, 0.0, &m), 0); /* base mask off */
    EXPECT_EQ(snrmaskcheck(0, 3, 45 * d, 0.0, &m), 0);
    EXPECT_EQ(snrmaskcheck(0, -1, 45 * d, 0.0, &m), 0);
    EXPECT_EQ(snrmaskcheck(2, 1, 45 * d, 0.0, &m), 0);
    EXPECT_EQ(snrmaskcheck(-1, 1, 45 * d, 0.0, &m), 0);
    EXPECT_EQ(snrmaskcheck(0, 1, 45 * d, 0.0, nullptr), 0);
    // A NaN elevation is still checked: 19 is reported below the mask.
    EXPECT_EQ(snrmaskcheck(0, 1, NAN, 19.0, &m), 1);
    m.enable[1] = 1;
    EXPECT_EQ(snrmaskcheck(1, 1, 45 * d, 27.0, &m), 1);
}
