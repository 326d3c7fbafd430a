/*
 * Edge cases of the broadcast-message decoders: TGD and fit flags, IODE
 * against IODC, week rolls, almanac references and pages of LNAV; the
 * GLONASS check code and the Moscow day rule; BeiDou SOW steps and weeks;
 * Galileo health, IODnav and almanac weeks; NavIC flags; the BeiDou pages,
 * ionosphere grid and integrity votes. Messages are built with the test-side
 * encoder from a real record and altered field by field.
 */
#include "navtest_util.h"

#include <cstring>

using namespace navtest;
using navbits::bds_put;
using navbits::put_bits;

namespace
{

// at(0) throws if the file holds no GPS record.
Kepler first_gps()
{
    return read_kepler("brdc1180.21n.slice", 'G').at(0);
}

/* ---- LNAV --------------------------------------------------------------- */

TEST(LnavEdges, Subframe1Fields)
{
    Kepler k = first_gps();
    ClockAt clock(gpsweektoetime(k.week, k.toes));
    // pos, len and raw give the bit field that is overwritten. A tgd or fit of -1 means that value
    // is not checked.
    struct Case {
        const char *what;
        int pos, len;
        uint32 raw;
        double tgd, fit;
    } cases[] = {
        /* The TGD pattern 10000000 means "not available". */
        { "tgd 0x80", 160, 8, 0x80, 0.0, -1 },      { "tgd 0x7F", 160, 8, 0x7F, 127 * p2(-31), -1 },
        { "tgd 0xFF", 160, 8, 0xFF, -p2(-31), -1 }, { "fit flag 1", 232, 1, 1, -1, 0.0 },
        { "fit flag 0", 232, 1, 0, -1, 4.0 },
    };
    for (const Case &c : cases) {
        uint8 sf[3][30];
        navbits::lnav_ephemeris(k, sf);
        // Positions below 160, or exactly 232, go into the second subframe and all others into the
        // first. TGD at 160 therefore lands in subframe 1, and the fit flag at 232 in subframe 2.
        put_bits(sf[c.pos < 160 || c.pos == 232 ? 1 : 0], c.pos, c.len, c.raw);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        ASSERT_EQ(decodefrm(sf[0], &e, nullptr, nullptr, nullptr, nullptr), 1) << c.what;
        ASSERT_EQ(decodefrm(sf[1], &e, nullptr, nullptr, nullptr, nullptr), 2) << c.what;
        ASSERT_EQ(decodefrm(sf[2], &e, nullptr, nullptr, nullptr, nullptr), 3) << c.what;
        // The threshold lets the -2^-31 expected for 0xFF be checked while skipping the -1 marker.
        if (c.tgd >= -1e-3) {
            EXPECT_EQ(e.tgd[0], c.tgd) << c.what;
        }
        if (c.fit >= 0) {
            EXPECT_EQ(e.fit, c.fit) << c.what;
        }
    }
}

TEST(LnavEdges, IodeAgainstIodc)
{
    Kepler k = first_gps();
    ClockAt clock(gpsweektoetime(k.week, k.toes));
    // result is what decoding subframe 3 must return: 3 when it is accepted, 0 when it is refused.
    struct Case {
        const char *what;
        int iodc, iode2, iode3, result;
    } cases[] = {
        { "consistent", 0x100 | 31, 31, 31, 3 },
        { "subframe 3 IODE differs", 31, 31, 32, 0 },
        { "equal IODEs, IODC low bits differ", 0x100 | 30, 31, 31, 0 },
        { "IODC high bits do not count", 0x300 | 31, 31, 31, 3 },
    };
    for (const Case &c : cases) {
        Kepler m = k;
        // Only the low 8 bits of IODC count. For example, 0x31F has low byte 31 and matches IODE
        // 31, while 0x11E has low byte 30 and does not.
        m.iodc = c.iodc;
        m.iode = c.iode2;
        uint8 sf[3][30];
        navbits::lnav_ephemeris(m, sf);
        // The subframe 3 IODE at bit 216 is patched after encoding so that it can differ from the
        // IODE of subframe 2.
        put_bits(sf[2], 216, 8, (uint32)c.iode3);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        decodefrm(sf[0], &e, nullptr, nullptr, nullptr, nullptr);
        decodefrm(sf[1], &e, nullptr, nullptr, nullptr, nullptr);
        // Only the return of subframe 3 is checked, since that call is where the IODEs and the
        // IODC are compared.
        EXPECT_EQ(decodefrm(sf[2], &e, nullptr, nullptr, nullptr, nullptr), c.result) << c.what;
    }
}

TEST(LnavEdges, WeekRollsAroundTheTransmissionTime)
{
    Kepler k = first_gps();
    struct Case {
        const char *what;
        double toes, ttr; /* ttr relative to the toe's week */
        int week_shift;   /* of the transmission week against the toe's */
    } cases[] = {
        /* sent 4 minutes before the week ends for a toe at the next week's start */
        { "toe 0, sent at the end of the week before", 0.0, -240.0, -1 },
        { "toe at the end, sent at the start of the next week", 597600.0, 604800.0 + 120.0, 1 },
        { "same week", 324000.0, 322932.0, 0 },
    };
    for (const Case &c : cases) {
        Kepler m = k;
        m.toes = c.toes;
        m.ttr = c.ttr;
        // Each case runs under its own clock, set at its own toe.
        ClockAt clock(gpsweektoetime(m.week, m.toes));
        uint8 sf[3][30];
        navbits::lnav_ephemeris(m, sf);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        decodefrm(sf[0], &e, nullptr, nullptr, nullptr, nullptr);
        // After subframe 1 alone, the week is the transmission week, and subframe 3 moves it to
        // the toe's week. For example, toe 0 sent 240 s before the week ends gives week - 1 first
        // and then week; toe 597600 sent at 604920 gives week + 1 first and then week.
        EXPECT_EQ(e.week, m.week + c.week_shift) << c.what;
        decodefrm(sf[1], &e, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(decodefrm(sf[2], &e, nullptr, nullptr, nullptr, nullptr), 3) << c.what;
        EXPECT_EQ(e.week, m.week) << c.what;
        EXPECT_EQ(etimediff(e.toe, gpsweektoetime(m.week, m.toes)), 0.0) << c.what;
        /* the transmission time keeps its absolute value */
        EXPECT_NEAR(etimediff(e.ttr, gpsweektoetime(m.week, m.ttr)), 0.0, 3.0) << c.what;
    }
}

TEST(LnavEdges, SubframesWithoutRecordOrOfUnknownKind)
{
    Kepler k = first_gps();
    ClockAt clock(gpsweektoetime(k.week, k.toes));
    uint8 sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    // With no record to fill, even a valid subframe 1 returns 0.
    EXPECT_EQ(decodefrm(sf[0], nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int id : { 0, 6, 7 }) {
        // Subframe IDs 0, 6 and 7 are written into the 3-bit field at bit 43. Each must return 0
        // and leave the week unwritten.
        put_bits(sf[0], 43, 3, (uint32)id);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        EXPECT_EQ(decodefrm(sf[0], &e, nullptr, nullptr, nullptr, nullptr), 0) << id;
        EXPECT_EQ(e.week, 0);
    }
    EXPECT_EQ(decodefrm(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// A zeroed almanac array of MAXSAT entries, indexed by satindex minus 1.
struct AlmTable {
    almanac_t a[MAXSAT];
    AlmTable() { std::memset(a, 0, sizeof a); }
};

TEST(LnavEdges, IonUtcPageFromTheBroadcastHeader)
{
    navbits::RinexNavHeader h;
    read_nav("brdc1180.21n.slice", &h);
    ASSERT_TRUE(h.has_iongps && h.has_utcgps && h.has_leaps);
    // utc[3] keeps only the low 8 bits of the header's week. utc[4] is the dtLS that comes back as
    // leaps, 18 here.
    double utc[8] = { h.utcgps[0], h.utcgps[1], h.utcgps[2], (double)((int)h.utcgps[3] & 0xFF),
                      18,          18,          137,         7 };
    uint8 sf[30];
    EXPECT_TRUE(navbits::lnav_ionutc_page(h.iongps, utc, 1, 1000, sf).empty());
    double ion[8], dutc[8];
    int leaps = 0;
    // This page returns 9. ion comes back within half the LSB of each coefficient, as in the
    // BeiDou round trip.
    ASSERT_EQ(decodefrm(sf, nullptr, nullptr, ion, dutc, &leaps), 9);
    static const int ionscale[8] = { -30, -27, -24, -24, 11, 14, 16, 16 };
    for (int i = 0; i < 8; i++) EXPECT_NEAR(ion[i], h.iongps[i], 0.5 * p2(ionscale[i]));
    EXPECT_NEAR(dutc[0], utc[0], 0.5 * p2(-30));
    EXPECT_NEAR(dutc[1], utc[1], 0.5 * p2(-50));
    EXPECT_EQ(dutc[2], utc[2]);
    EXPECT_EQ(dutc[3], utc[3]);
    for (int i = 4; i < 8; i++) EXPECT_EQ(dutc[i], utc[i]) << i;
    EXPECT_EQ(leaps, 18);

    /* dtLS 0 with a UTC array: 0, the values written all the same; without a
     * UTC array: 9. QZSS (data ID 3) never looks at dtLS nor writes leaps. */
    utc[4] = 0;
    navbits::lnav_ionutc_page(h.iongps, utc, 1, 1000, sf);
    // leaps is preset to -1 and dutc[0] to 0, so the checks can see whether the decoder writes
    // them.
    leaps = -1;
    dutc[0] = 0;
    EXPECT_EQ(decodefrm(sf, nullptr, nullptr, ion, dutc, &leaps), 0);
    EXPECT_EQ(leaps, 0);
    EXPECT_NEAR(dutc[0], utc[0], 0.5 * p2(-30));
    EXPECT_EQ(decodefrm(sf, nullptr, nullptr, ion, nullptr, &leaps), 9);
    navbits::lnav_ionutc_page(h.iongps, utc, 3, 1000, sf);
    leaps = -1;
    EXPECT_EQ(decodefrm(sf, nullptr, nullptr, ion, dutc, &leaps), 9);
    EXPECT_EQ(leaps, -1);
    EXPECT_EQ(decodefrm(sf, nullptr, nullptr, nullptr, nullptr, nullptr), 9);

    /* A data ID that is neither GPS nor QZSS: nothing written. */
    for (int sub : { 4, 5 }) {
        // Subframe ID sub at bit 43 and data ID 2 at bits 48-49. The return is the subframe ID,
        // and the sentinel 123.0 shows that dutc was not touched.
        put_bits(sf, 43, 3, (uint32)sub);
        put_bits(sf, 48, 2, 2);
        dutc[0] = 123.0;
        EXPECT_EQ(decodefrm(sf, nullptr, nullptr, ion, dutc, &leaps), sub);
        EXPECT_EQ(dutc[0], 123.0);
    }
}

TEST(LnavEdges, AlmanacPagesAndReferences)
{
    navbits::LnavAlmanac a;
    a.e = 0.01;
    a.toa = 61440;
    a.di = 0.01;
    a.OMGd = -8e-9;
    a.sqrtA = 5153.6;
    a.OMG0 = 1.0;
    a.omg = -2.0;
    a.M0 = 0.5;
    a.af0 = -3 * p2(-20); /* the bit at 216 set: negative across the two pieces */
    a.af1 = 2 * p2(-38);
    a.health = 0;
    // subframe, dataid and svid pick the page, and sat is the slot it must land in. i0ref and eref
    // are what the decoder adds to di and e: the QZSS PRN 193 case adds 0.06 to e, and the PRN 199
    // case adds nothing.
    struct Case {
        const char *what;
        int subframe, dataid, svid, sat;
        double i0ref, eref;
    } cases[] = {
        { "GPS PRN 5 (subframe 5)", 5, 1, 5, satindex(SYS_GPS, 5), 0.94247779607694, 0 },
        { "GPS PRN 28 (subframe 4)", 4, 1, 28, satindex(SYS_GPS, 28), 0.94247779607694, 0 },
        { "QZSS PRN 193", 4, 3, 1, satindex(SYS_QZS, 193), 0.78539816339745, 0.06 },
        { "QZSS PRN 199", 5, 3, 7, satindex(SYS_QZS, 199), 0.0, 0.0 },
    };
    for (const Case &c : cases) {
        AlmTable t;
        uint8 sf[30];
        EXPECT_TRUE(navbits::lnav_almanac_page(a, c.subframe, c.dataid, c.svid, 100, sf).empty());
        // Confirms that the af0 sign bit at 216 is set, so the negative split value is really
        // exercised.
        ASSERT_EQ(rdbitsu(sf, 216, 1), 1u);
        // Almanac pages return 0 even when the table is written.
        EXPECT_EQ(decodefrm(sf, nullptr, t.a, nullptr, nullptr, nullptr), 0) << c.what;
        const almanac_t &r = t.a[c.sat - 1];
        EXPECT_EQ(r.sat, c.sat) << c.what;
        // The tolerance is half of 2^-19 semicircles in radians, plus a 1e-12 margin for the
        // reference constant.
        EXPECT_NEAR(r.i0, a.di + c.i0ref, 0.5 * p2(-19) * kPi + 1e-12) << c.what;
        EXPECT_NEAR(r.e, a.e + c.eref, 0.5 * p2(-21)) << c.what;
        EXPECT_NEAR(r.f0, a.af0, 1e-15) << c.what;
        EXPECT_NEAR(r.f1, a.af1, 1e-20) << c.what;
        // A is stored as the square of sqrtA, so its root is compared.
        EXPECT_NEAR(std::sqrt(r.A), a.sqrtA, 0.5 * p2(-11)) << c.what;
        EXPECT_EQ(r.toas, a.toa) << c.what;
    }
}

TEST(LnavEdges, AlmanacReferenceAndConfigurationPages)
{
    AlmTable t;
    /* PRN 3 holds an almanac of toa 61440, PRN 4 one of another toa. */
    t.a[2].A = 26.5e6;
    t.a[2].toas = 61440;
    t.a[3].A = 26.5e6;
    t.a[3].toas = 57344;
    uint8 sf[30];
    std::memset(sf, 0, sizeof sf);
    // The page has subframe ID 5, data ID 1, SV ID 51, toa 61440/4096 = 15 and week 107. It
    // returns 104.
    put_bits(sf, 43, 3, 5);
    put_bits(sf, 48, 2, 1);
    put_bits(sf, 50, 6, 51);
    put_bits(sf, 56, 8, 61440 / 4096);
    put_bits(sf, 64, 8, 107);
    EXPECT_EQ(decodefrm(sf, nullptr, t.a, nullptr, nullptr, nullptr), 104);
    // Only the slot whose A is set and whose toas matches 61440 takes the week. PRN 4, with
    // another toa, and PRN 1, with A zero, get -1.
    EXPECT_EQ(t.a[2].week, 107);
    EXPECT_EQ(t.a[3].week, -1);
    EXPECT_EQ(t.a[0].week, -1);
    // Without a table, the same page returns 0.
    EXPECT_EQ(decodefrm(sf, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    /* configuration page: 4 bits per PRN from bit 56 */
    std::memset(sf, 0, sizeof sf);
    put_bits(sf, 43, 3, 4);
    put_bits(sf, 48, 2, 1);
    // SV ID 63 in subframe 4 returns 100. PRN n takes the four bits at 56 + 4(n - 1), so PRN 32
    // sits at bit 180.
    put_bits(sf, 50, 6, 63);
    put_bits(sf, 56 + 4 * 0, 4, 9);
    put_bits(sf, 56 + 4 * 31, 4, 11);
    EXPECT_EQ(decodefrm(sf, nullptr, t.a, nullptr, nullptr, nullptr), 100);
    EXPECT_EQ(t.a[0].svconf, 9);
    EXPECT_EQ(t.a[31].svconf, 11);
    // The configuration page still returns 100 without a table.
    EXPECT_EQ(decodefrm(sf, nullptr, nullptr, nullptr, nullptr, nullptr), 100);

    /* QZSS reference page: week for the matching slot, health for the others */
    AlmTable q;
    int s193 = satindex(SYS_QZS, 193), s194 = satindex(SYS_QZS, 194);
    // The PRN 193 slot is primed with its sat and toa, so it is the slot that matches the page's
    // toa 15 x 4096.
    q.a[s193 - 1].sat = (int16)s193;
    q.a[s193 - 1].toas = 61440;
    std::memset(sf, 0, sizeof sf);
    put_bits(sf, 43, 3, 5);
    put_bits(sf, 48, 2, 3);
    put_bits(sf, 50, 6, 51);
    put_bits(sf, 56, 8, 15);
    // Data ID 3 gives week 200, followed by 6-bit health fields at bits 72 and 78.
    put_bits(sf, 64, 8, 200);
    put_bits(sf, 72, 6, 0x21);
    put_bits(sf, 78, 6, 0x3F);
    EXPECT_EQ(decodefrm(sf, nullptr, q.a, nullptr, nullptr, nullptr), 104);
    EXPECT_EQ(q.a[s193 - 1].week, 200);
    EXPECT_EQ(q.a[s193 - 1].svh, 0);
    EXPECT_EQ(q.a[s194 - 1].svh, 0x3F);
}

/* ---- GLONASS ------------------------------------------------------------ */

navbits::Glonass first_glonass()
{
    for (const auto &r : read_nav("p1462100.18g.slice")) {
        navbits::Glonass g;
        // Returns the first record that converts, or a default Glonass if none does.
        if (navbits::glonass_from_rinex(r, g)) return g;
    }
    return navbits::Glonass();
}

TEST(GlonassEdges, CheckCodeDetectsButDoesNotCorrect)
{
    uint8 str[4][11];
    navbits::glo_strings(first_glonass(), 1, str);
    uint8 zero[11] = { 0 };
    // An all-zero string passes the check, and a null pointer fails it.
    EXPECT_EQ(glostr_check(zero), 1);
    EXPECT_EQ(glostr_check(nullptr), 0);
    struct Case {
        const char *what;
        int bit; /* ICD bit number 1..85 to flip */
        int pass;
    } cases[] = {
        { "check bit b1 (in c1 only)", 1, 1 },
        { "check bit b7 (in c7 only)", 7, 1 },
        { "check bit b8 (the overall sum)", 8, 0 },
        { "data bit 9", 9, 0 },
        { "data bit 40", 40, 0 },
        { "string number bit 84", 84, 0 },
        { "idle bit 85", 85, 0 },
    };
    for (const Case &c : cases) {
        for (auto &s : str) {
            uint8 t[11];
            std::memcpy(t, s, sizeof t);
            // ICD bit n lives in byte (85 - n) / 8 under mask 0x80 >> ((85 - n) % 8). For example,
            // bit 85 is 0x80 of byte 0, and bit 1 is 0x08 of byte 10.
            t[(85 - c.bit) / 8] ^= (uint8)(0x80 >> ((85 - c.bit) % 8));
            EXPECT_EQ(glostr_check(t), c.pass) << c.what;
            // The flipped copy still differs after the check, so glostr_check does not rewrite the
            // buffer.
            EXPECT_EQ(std::memcmp(t, s, 11) != 0, true); /* nothing corrected */
        }
    }
}

TEST(GlonassEdges, MoscowDayRule)
{
    navbits::Glonass g = first_glonass();
    struct Case {
        const char *what;
        // receiver goes into tof before decoding. tof and toe are the expected UTC results.
        double receiver[6]; /* UTC */
        double tk;          /* UTC s of day written into the string */
        int tb;             /* tb of the string (15 min) */
        double tof[6], toe[6];
    } cases[] = {
        /* tk 00:00:00 Moscow is 21:00 UTC of the same day near 23:59 UTC */
        { "tk 00:00 Moscow at 23:59 UTC",
          { 2018, 7, 28, 23, 59, 0 },
          75600,
          0,
          { 2018, 7, 28, 21, 0, 0 },
          { 2018, 7, 28, 21, 0, 0 } },
        /* near 01:00 UTC a tk of 23:50 UTC belongs to the day before */
        { "tk of the day before",
          { 2018, 7, 29, 1, 0, 0 },
          85800,
          12,
          { 2018, 7, 28, 23, 50, 0 },
          { 2018, 7, 29, 0, 0, 0 } },
        /* near 22:30 UTC a tk of 00:10 UTC belongs to the next day */
        { "tk of the next day",
          { 2018, 7, 29, 22, 30, 0 },
          600,
          12,
          { 2018, 7, 30, 0, 10, 0 },
          { 2018, 7, 30, 0, 0, 0 } },
    };
    for (const Case &c : cases) {
        navbits::Glonass m = g;
        m.tk = c.tk;
        uint8 str[4][11], packed[40];
        navbits::glo_strings(m, 1, str);
        // tb goes into 7 bits at bit 9 of the second string. glo_set_kx then sets that string's
        // check bits again for the changed data.
        put_bits(str[1], 9, 7, (uint32)c.tb);
        navbits::glo_set_kx(str[1]);
        navbits::glo_pack(str, 4, packed);
        gloeph_t e;
        std::memset(&e, 0, sizeof e);
        e.tof = etimeutc2gps(caltoetime(c.receiver));
        ASSERT_EQ(decode_glostr(packed, &e), 1) << c.what;
        EXPECT_EQ(etimediff(etimegps2utc(e.tof), caltoetime(c.tof)), 0.0) << c.what;
        EXPECT_EQ(etimediff(etimegps2utc(e.toe), caltoetime(c.toe)), 0.0) << c.what;
        // The IODE must equal tb. For example, tb 12 is 12 x 15 min, which the table gives as
        // 00:00 UTC.
        EXPECT_EQ(e.iode, c.tb);
    }
}

TEST(GlonassEdges, StringNumbersSlotAndFlags)
{
    navbits::Glonass g = first_glonass();
    uint8 str[4][11], packed[40];
    navbits::glo_strings(g, 1, str);
    gloeph_t e;
    std::memset(&e, 0, sizeof e);
    /* out of place string numbers and slot 0 */
    navbits::glo_pack(str, 4, packed);
    put_bits(packed, 80 + 1, 4, 3);
    EXPECT_EQ(decode_glostr(packed, &e), 0);
    navbits::glo_pack(str, 4, packed);
    put_bits(packed, 310, 5, 0);
    EXPECT_EQ(decode_glostr(packed, &e), 0);
    EXPECT_EQ(decode_glostr(nullptr, &e), 0);

    /* flag word: P1 bits 0-1, P2 bit 2, P3 bit 3, P4 bit 4, Bn 5-7, ln 8 */
    navbits::glo_pack(str, 4, packed);
    put_bits(packed, 7, 2, 3);
    put_bits(packed, 85, 3, 4);
    put_bits(packed, 88, 1, 1);
    put_bits(packed, 165, 1, 1);
    put_bits(packed, 180, 1, 1);
    put_bits(packed, 291, 1, 1);
    put_bits(packed, 292, 4, 7);
    put_bits(packed, 315, 2, 1);
    put_bits(packed, 178, 2, 2);
    // A receiver time is set before this decode.
    e.tof = gpsweektoetime(2012, 86400.0);
    ASSERT_EQ(decode_glostr(packed, &e), 1);
    // The expected flag word is 3 + 4 + 8 + 16 + 128 + 256 = 415.
    EXPECT_EQ(e.flags, 3 | 4 | 8 | 16 | (4 << 5) | 256);
    EXPECT_EQ(e.svh, 1);
    EXPECT_EQ(e.sva, 7);
    EXPECT_EQ(e.mtype, 1);
    EXPECT_EQ(e.pword, 2);
    EXPECT_EQ(e.frq, 0);
}

TEST(GlonassEdges, TimeAndAlmanacStrings)
{
    uint8 s5[11];
    // glo_string5 output must pass the check. Its decode returns 0 while still filling the time
    // parameters read below.
    navbits::glo_string5(1234, -1.5e-8, 7, 3.0e-9, s5);
    EXPECT_EQ(glostr_check(s5), 1);
    glotimeparams_t tp;
    std::memset(&tp, 0, sizeof tp);
    EXPECT_EQ(decode_glo_str5(s5, &tp), 0);
    EXPECT_EQ(tp.na, 1234);
    EXPECT_EQ(tp.n4, 7);
    EXPECT_NEAR(tp.tauc, -1.5e-8, 0.5 * p2(-31));
    EXPECT_NEAR(tp.taugps, 3.0e-9, 0.5 * p2(-30));
    uint8 s14[11] = { 0 };
    put_bits(s14, 1, 4, 14);
    // 0x400 | 3 is sign-magnitude for -3 x 2^-10.
    put_bits(s14, 5, 11, 0x400 | 3); /* B1 = -3 x 2^-10 */
    put_bits(s14, 16, 10, 5);
    put_bits(s14, 26, 2, 2);
    EXPECT_EQ(decode_glo_str14(s14, &tp), 1);
    EXPECT_EQ(tp.b1, -3 * p2(-10));
    EXPECT_EQ(tp.b2, 5 * p2(-16));
    EXPECT_EQ(tp.kp, 2);
    // With string number 13 in place of 14, the decode returns 0.
    put_bits(s14, 1, 4, 13);
    EXPECT_EQ(decode_glo_str14(s14, &tp), 0);

    navbits::GloAlmanac a;
    a.slot = 9;
    a.freq = -1; /* HnA with all five bits set */
    a.di = -0.01;
    a.eps = 0.001;
    a.lambda = 1.0;
    a.omega = -1.0;
    a.tlambda = 33333.0;
    a.dT = -2655.0;
    a.dTdot = 0.0;
    a.taua = 1e-5;
    struct Case {
        int first, second, result;
    } cases[] = { { 6, 7, 1 }, { 14, 15, 1 }, { 7, 8, 0 }, { 8, 10, 0 }, { 0, 1, 0 } };
    for (const Case &c : cases) {
        uint8 str[2][11], packed[20];
        navbits::glo_almanac_strings(a, c.first, str);
        put_bits(str[1], 1, 4, (uint32)c.second);
        navbits::glo_pack(str, 2, packed);
        gloalm_t r;
        std::memset(&r, 0, sizeof r);
        EXPECT_EQ(decode_glo_almanac(packed, &r), c.result) << c.first << "/" << c.second;
        // The reference inclination is expected only when the pair is accepted. Slot, frequency,
        // tlambda and dT are expected in every case, refused or not.
        double ref = c.result ? 1.09955742875643 : 0.0;
        EXPECT_NEAR(r.inc, a.di + ref, 0.5 * p2(-20) * kPi) << c.first;
        EXPECT_EQ(r.frq, -1);
        EXPECT_EQ(r.slot, 9);
        EXPECT_NEAR(r.tlambda, a.tlambda, p2(-6));
        EXPECT_NEAR(r.dT, a.dT, p2(-10));
    }
}

/* ---- BeiDou ephemeris ---------------------------------------------------- */

Kepler first_bds(bool geo)
{
    for (const Kepler &k : read_kepler("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C')) {
        // Uses the same GEO rule as geo_prn. Returns a default Kepler if no record matches.
        bool g = k.prn <= 5 || k.prn >= 59;
        if (g == geo) return k;
    }
    return Kepler();
}

TEST(BdsEdges, SowStepsAndWeekRolls)
{
    const double ion[8] = { 0 };
    struct Case {
        const char *what;
        bool geo;
        double sow1, toes;
        // Steps are 6 s between D1 subframes (third at sow1 + 12) and 3 s between D2 pages (tenth
        // at sow1 + 27). sow_fault breaks that step.
        int sow_fault; /* added to the SOW of the last subframe or page */
        int result, week_shift;
    } cases[] = {
        { "D1 SOW 100, 106, 112", false, 100, 7200, 0, 1, 0 },
        { "D1 SOW 100, 106, 113", false, 100, 7200, 1, 0, 0 },
        { "D1 toe late in the week, SOW 100", false, 100, 604000, 0, 1, -1 },
        { "D1 toe 0, SOW in the last hour", false, 602000, 0, 0, 1, 1 },
        { "D2 SOW steps of 3", true, 291627, 291600, 0, 1, 0 },
        { "D2 a page out of step", true, 291627, 291600, 2, 0, 0 },
        { "D2 toe 0, SOW in the last hour", true, 603000, 0, 0, 1, 1 },
    };
    for (const Case &c : cases) {
        Kepler k = first_bds(c.geo);
        k.ttr = c.sow1;
        k.toes = c.toes;
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        int r;
        if (c.geo) {
            uint8 page[10][38];
            navbits::bds_d2_ephemeris(k, ion, page);
            // The header of the last page is rewritten with the faulted SOW. The 4 bits at 42 are
            // then set back to 10.
            navbits::bds_header(page[9], 1, (uint32)c.sow1 + 27 + c.sow_fault);
            bds_put(page[9], 42, 4, 10);
            r = decode_bds_d2(&page[0][0], &e, nullptr);
        } else {
            uint8 sf[3][38];
            navbits::bds_d1_ephemeris(k, ion, sf);
            uint8 keep[38];
            std::memcpy(keep, sf[2], 38);
            // The 20-bit SOW of the third D1 subframe sits at bit 18.
            bds_put(sf[2], 18, 20, (uint32)c.sow1 + 12 + c.sow_fault);
            r = decode_bds_d1(&sf[0][0], &e, nullptr);
        }
        EXPECT_EQ(r, c.result) << c.what;
        if (r != 1) continue;
        EXPECT_EQ(e.week, k.week + c.week_shift) << c.what;
        EXPECT_EQ(etimediff(e.ttr, etimebds2gps(bdsweektoetime(k.week, c.sow1))), 0.0) << c.what;
        // Example: toe 604000 with SOW 100 puts the toe in the week before, and ttr - toe = 100 +
        // 604800 - 604000 = 900 s. Toe 0 with SOW 602000 puts the toe in the next week.
        EXPECT_EQ(etimediff(e.toe, etimebds2gps(bdsweektoetime(k.week + c.week_shift, c.toes))),
                  0.0)
            << c.what;
        if (c.toes == 604000) {
            EXPECT_EQ(etimediff(e.ttr, e.toe), 900.0) << c.what;
        }
    }
}

TEST(BdsEdges, FieldCodings)
{
    const double ion[8] = { 0 };
    /* TGD1 raw -1 is -0.1 ns; a D2 eccentricity with its top bit set stays
     * positive; a page out of order is refused. */
    Kepler k = first_bds(false);
    k.tgd[0] = -1e-10;
    uint8 sf[3][38];
    navbits::bds_d1_ephemeris(k, ion, sf);
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    ASSERT_EQ(decode_bds_d1(&sf[0][0], &e, nullptr), 1);
    EXPECT_DOUBLE_EQ(e.tgd[0], -1e-10);
    // Writing 3 into the 3-bit field at bit 15 of the second subframe makes D1 decoding fail.
    put_bits(sf[1], 15, 3, 3);
    EXPECT_EQ(decode_bds_d1(&sf[0][0], &e, nullptr), 0);

    Kepler g = first_bds(true);
    g.e = 0.3; /* above 0.25: the top bit of the field */
    uint8 page[10][38];
    navbits::bds_d2_ephemeris(g, ion, page);
    std::memset(&e, 0, sizeof e);
    ASSERT_EQ(decode_bds_d2(&page[0][0], &e, nullptr), 1);
    // The tolerance is half of 2^-33.
    EXPECT_NEAR(e.e, 0.3, 0.5 * p2(-33));
    uint8 swapped[10][38];
    std::memcpy(swapped, page, sizeof page);
    // Pages 4 and 5 are swapped, and decoding must refuse the set.
    std::memcpy(swapped[3], page[4], 38);
    std::memcpy(swapped[4], page[3], 38);
    EXPECT_EQ(decode_bds_d2(&swapped[0][0], &e, nullptr), 0);
    EXPECT_EQ(decode_bds_d2(nullptr, &e, nullptr), 0);
}

/* ---- Galileo and NavIC --------------------------------------------------- */

Kepler first_gal()
{
    return read_kepler("ceda2100.18e", 'E').at(0);
}

TEST(GalileoEdges, WordChecksAndHealth)
{
    Kepler k = first_gal();
    struct Case {
        const char *what;
        int word, pos, len;
        uint32 value;
        int result;
    } cases[] = {
        { "time field 1 (only TOW valid)", 0, 6, 2, 1, 0 },
        { "IODnav 18 in word 4", 4, 6, 10, 18, 0 },
        { "SVID 37", 4, 16, 6, 37, 0 },
        { "SVID 0", 4, 16, 6, 0, 0 },
        { "word type 6 in the place of 5", 5, 0, 6, 6, 0 },
        { "SVID 36", 4, 16, 6, 36, 1 },
    };
    for (const Case &c : cases) {
        Kepler m = k;
        // IODE is set to 17 so that patching IODnav 18 into word 4 makes the words disagree.
        m.iode = 17;
        uint8 words[6][16];
        navbits::gal_inav_words(m, words);
        // Only the patched field differs from a good set. Only SVID 36 among the patched values
        // still decodes; SVID 0, SVID 37, word type 6 and time field 1 are all refused.
        put_bits(words[c.word], c.pos, c.len, c.value);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        EXPECT_EQ(decode_gal_inav(&words[0][0], &e), c.result) << c.what;
    }
    /* E5b HS 2, E5b DVS 1, E1-B HS 1, E1-B DVS 0 */
    Kepler m = k;
    m.health = (2 << 7) | (1 << 6) | (1 << 1);
    uint8 words[6][16];
    navbits::gal_inav_words(m, words);
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    ASSERT_EQ(decode_gal_inav(&words[0][0], &e), 1);
    // The health bits come back unchanged: (2 << 7) | (1 << 6) | (1 << 1) = 0x142.
    EXPECT_EQ(e.svh, 0x142);
}

TEST(GalileoEdges, ToeWeekAgainstTow)
{
    Kepler k = first_gal();
    k.toes = 600000;
    k.toc = 600000;
    k.ttr = 100; /* sent early in the week after the toe's */
    k.week += 1;
    uint8 words[6][16];
    navbits::gal_inav_words(k, words);
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    ASSERT_EQ(decode_gal_inav(&words[0][0], &e), 1);
    // The test takes GPS week minus 1024 as the Galileo week. A toe at 600000 against a TOW of 100
    // belongs to the week before.
    int gst_week = k.week - 1024;
    EXPECT_EQ(e.week, gst_week - 1 + 1024);
    EXPECT_EQ(etimediff(e.toe, galweektoetime(gst_week - 1, 600000)), 0.0);
    EXPECT_EQ(etimediff(e.ttr, galweektoetime(gst_week, 100)), 0.0);
}

// Three Galileo almanacs with values that differ per index. Only the third has E1-B health 3.
struct GalAlmSet {
    navbits::GalAlmanac a[3];
    GalAlmSet(int s1, int s2, int s3)
    {
        int svid[3] = { s1, s2, s3 };
        for (int i = 0; i < 3; i++) {
            a[i].svid = svid[i];
            a[i].dsqrtA = 0.5 * (i + 1);
            a[i].e = 0.0002 * (i + 1);
            a[i].omg = 0.3 * i - 1.0;
            a[i].di = -0.002 * i;
            a[i].OMG0 = 2.0 - i;
            a[i].OMGd = -5.0e-9;
            a[i].M0 = 0.7 * i - 0.9;
            a[i].af0 = 1.0e-4 * (i - 1);
            a[i].af1 = 0;
            a[i].e1bhs = i == 2 ? 3 : 0;
        }
    }
};

TEST(GalileoEdges, AlmanacSets)
{
    struct Case {
        const char *what;
        int svid[3];
        int result;
        int decoded[3]; /* satellites written, in order */
        bool cleared;
    } cases[] = {
        { "SVIDs 4, 5, 6", { 4, 5, 6 }, 104, { 4, 5, 6 }, true },
        { "SVIDs 5, 7, 8: out of order after the first", { 5, 7, 8 }, 0, { 5, 0, 0 }, false },
        { "SVID 0 skips a satellite", { 0, 11, 12 }, 104, { 0, 11, 12 }, true },
        { "SVID 37 skips a satellite", { 20, 21, 37 }, 104, { 20, 21, 0 }, true },
        { "no satellite", { 0, 0, 63 }, 0, { 0, 0, 0 }, true },
    };
    for (const Case &c : cases) {
        GalAlmSet set(c.svid[0], c.svid[1], c.svid[2]);
        uint8 buf[11][16];
        std::memset(buf, 0, sizeof buf);
        // Word 0 carries 2 in bits 6-7 and WN 1203 in the 12 bits at 96. Words 7 to 10 take the
        // almanac words with toa 6000.
        put_bits(buf[0], 6, 2, 2);
        put_bits(buf[0], 96, 12, 1203);
        EXPECT_TRUE(navbits::gal_almanac_words(set.a, 5, 1, 6000, &buf[7]).empty()) << c.what;
        AlmTable t;
        EXPECT_EQ(decode_gal_inav_alm(&buf[0][0], t.a), c.result) << c.what;
        for (int i = 0; i < 3; i++) {
            if (!c.decoded[i]) continue;
            const navbits::GalAlmanac &a = set.a[i];
            const almanac_t &r = t.a[satindex(SYS_GAL, c.decoded[i]) - 1];
            EXPECT_EQ(r.prn, c.decoded[i]) << c.what;
            EXPECT_EQ(r.sys, SYS_GAL);
            /* WN 1203 with WNa 1: week 1201, 2225 in GPS numbering */
            EXPECT_EQ(r.week, 2225) << c.what;
            EXPECT_EQ(etimediff(r.toa, galweektoetime(1201, 6000)), 0.0);
            // sqrt(A) is sqrt(29600000) plus dsqrtA, with a tolerance of half of 2^-9 plus a
            // margin.
            EXPECT_NEAR(std::sqrt(r.A), std::sqrt(29600000.0) + a.dsqrtA, 0.5 * p2(-9) + 1e-9);
            EXPECT_NEAR(r.i0, a.di + 56.0 * kPi / 180.0, 0.5 * p2(-14) * kPi);
            EXPECT_NEAR(r.omg, a.omg, 0.5 * p2(-15) * kPi);
            EXPECT_NEAR(r.M0, a.M0, 0.5 * p2(-15) * kPi) << c.what << i;
            EXPECT_NEAR(r.OMG0, a.OMG0, 0.5 * p2(-15) * kPi);
            EXPECT_NEAR(r.f0, a.af0, 0.5 * p2(-19));
            EXPECT_EQ(r.svh, a.e1bhs);
        }
        // After decoding, words 7 to 10 start with a zero byte exactly when cleared. That is the
        // case on success and when no satellite is written, but not for the out-of-order set.
        for (int k = 7; k <= 10; k++) EXPECT_EQ(buf[k][0] == 0, c.cleared) << c.what << k;
    }
    /* a set whose word types are not 7..10 is left alone */
    GalAlmSet set(1, 2, 3);
    uint8 buf[11][16];
    std::memset(buf, 0, sizeof buf);
    put_bits(buf[0], 6, 2, 2);
    navbits::gal_almanac_words(set.a, 5, 1, 6000, &buf[7]);
    // Word 9's type becomes 2. The set returns 0, stores nothing and leaves the words as they
    // were.
    put_bits(buf[9], 0, 6, 2);
    AlmTable t;
    EXPECT_EQ(decode_gal_inav_alm(&buf[0][0], t.a), 0);
    EXPECT_EQ(t.a[satindex(SYS_GAL, 1) - 1].sat, 0);
    EXPECT_NE(buf[7][0], 0);
}

TEST(NavicEdges, FlagsAndTowSteps)
{
    Kepler k = read_kepler("BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx", 'I').at(0);
    ClockAt clock(gpsweektoetime(k.week, k.toes));
    struct Case {
        const char *what;
        int towc1, towc2, alert1, alert2, l5, id2;
        int result, health;
    } cases[] = {
        { "TOWC 1000, 1001", 1000, 1001, 0, 0, 0, 1, 1, 0 },
        { "TOWC 1000, 1002", 1000, 1002, 0, 0, 0, 1, 0, 0 },
        { "alert and L5 flag", 1000, 1001, 1, 1, 1, 1, 1, 5 },
        { "alert flags differ", 1000, 1001, 1, 0, 0, 1, 0, 0 },
        { "subframe 2 ID 2", 1000, 1001, 0, 0, 0, 2, 0, 0 },
    };
    for (const Case &c : cases) {
        uint8 sf[2][37], row[66];
        navbits::irn_ephemeris(k, sf);
        // TOWC is the 17 bits at 8 and alert the bit at 25 in each subframe. The L5 flag is bit
        // 154 of subframe 1, and the subframe 2 ID is the 2 bits at 27. TOWC must step by one, the
        // alerts must agree and the ID must be 1.
        put_bits(sf[0], 8, 17, (uint32)c.towc1);
        put_bits(sf[1], 8, 17, (uint32)c.towc2);
        put_bits(sf[0], 25, 1, (uint32)c.alert1);
        put_bits(sf[1], 25, 1, (uint32)c.alert2);
        put_bits(sf[0], 154, 1, (uint32)c.l5);
        put_bits(sf[1], 27, 2, (uint32)c.id2);
        navbits::irn_pack(sf, row);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        EXPECT_EQ(decode_irnss_nav(row, &e), c.result) << c.what;
        if (c.result) {
            // Alert plus L5 flag gives health 5, matching the mask used in the round trip.
            EXPECT_EQ(e.svh, c.health) << c.what;
        }
    }
}

/* ---- BeiDou pages -------------------------------------------------------- */

navbits::BdsAlmanac some_bds_almanac()
{
    navbits::BdsAlmanac a;
    a.sqrtA = 5282.6;
    a.af0 = -4.0e-4;
    a.af1 = 1.0e-11;
    a.OMG0 = 1.5;
    a.e = 0.002;
    a.di = 0.05;
    // 196608 is 48 x 4096, so toa fits its 4096-s unit exactly.
    a.toa = 196608;
    a.OMGd = -7e-9;
    a.omg = -1.2;
    a.M0 = 2.9;
    a.amepid = 3;
    return a;
}

// alm is indexed by satindex minus 1, and amepid by broadcaster PRN minus 1.
struct BdsPages {
    almanac_t alm[MAXSAT];
    double utc[8];
    uint8 amepid[BDS_NPRN];
    BdsPages()
    {
        std::memset(alm, 0, sizeof alm);
        std::memset(utc, 0, sizeof utc);
        std::memset(amepid, 0, sizeof amepid);
    }
    const almanac_t &of(int prn) const { return alm[satindex(SYS_BDS, prn) - 1]; }
};

TEST(BdsPagesTest, AlmanacPagesByPageAndFlag)
{
    navbits::BdsAlmanac a = some_bds_almanac();
    struct Case {
        const char *what;
        bool d2;
        // flag is the broadcaster's AmEpID and amid the AmID. prn is the single slot expected to
        // be written, 0 for none. geo_ref means no reference inclination is added to di.
        int fraid, page, amid, flag, result, prn;
        bool geo_ref;
    } cases[] = {
        { "D1 subframe 4 page 3", false, 4, 3, 0, 0, 0, 3, true },
        { "D1 subframe 4 page 10", false, 4, 10, 0, 0, 0, 10, false },
        { "D1 subframe 5 page 2", false, 5, 2, 0, 0, 0, 26, false },
        { "D1 subframe 5 page 15, flag 3, AmID 2", false, 5, 15, 2, 3, 0, 48, false },
        { "D1 subframe 5 page 15, flag 2", false, 5, 15, 2, 2, 0, 0, false },
        { "D1 subframe 5 page 21, flag 3, AmID 3", false, 5, 21, 3, 3, 0, 0, false },
        { "D1 subframe 5 page 17, flag 3, AmID 3", false, 5, 17, 3, 3, 0, 63, true },
        { "D2 subframe 5 page 37", true, 5, 37, 0, 0, 0, 1, true },
        { "D2 subframe 5 page 60", true, 5, 60, 0, 0, 0, 24, false },
        { "D2 subframe 5 page 100", true, 5, 100, 0, 0, 0, 30, false },
        { "D2 subframe 5 page 104, flag 3, AmID 1", true, 5, 104, 1, 3, 0, 32, false },
        { "D1 subframe 5 page 9", false, 5, 9, 0, 3, 0, 0, false },
    };
    for (const Case &c : cases) {
        BdsPages t;
        const int broadcaster = c.d2 ? 3 : 8;
        t.amepid[broadcaster - 1] = (uint8)c.flag;
        uint8 sf[38];
        EXPECT_TRUE(navbits::bds_almanac_page(a, c.fraid, c.page, 1000, sf).empty());
        // Parity is recomputed after the AmID is written into the shared bits.
        bds_put(sf, 290, 2, (uint32)c.amid); /* AmID shares the AmEpID bits */
        navbits::bds_parity(sf);
        int r;
        if (c.fraid == 4)
            r = decode_bds_d1_subfrm4(sf, t.alm);
        else if (c.d2)
            r = decode_bds_d2_subfrm5(sf, t.alm, t.utc, nullptr, 0, t.amepid, broadcaster);
        else
            r = decode_bds_d1_subfrm5(sf, t.alm, t.utc, t.amepid, broadcaster);
        EXPECT_EQ(r, c.result) << c.what;
        int written = 0;
        // Exactly one slot may be written, so a page cannot spill into other PRNs.
        for (int prn = 1; prn <= BDS_NPRN; prn++) written += t.of(prn).sat != 0;
        EXPECT_EQ(written, c.prn ? 1 : 0) << c.what;
        if (!c.prn) continue;
        const almanac_t &r0 = t.of(c.prn);
        EXPECT_EQ(r0.prn, c.prn) << c.what;
        EXPECT_NEAR(std::sqrt(r0.A), a.sqrtA, 0.5 * p2(-11)) << c.what;
        EXPECT_NEAR(r0.i0, a.di + (c.geo_ref ? 0.0 : 0.94247779607694), 0.5 * p2(-19) * kPi)
            << c.what;
        EXPECT_NEAR(r0.M0, a.M0, 0.5 * p2(-23) * kPi) << c.what;
        EXPECT_NEAR(r0.omg, a.omg, 0.5 * p2(-23) * kPi) << c.what;
        EXPECT_NEAR(r0.OMGd, a.OMGd, 0.5 * p2(-38) * kPi) << c.what;
        EXPECT_NEAR(r0.f0, a.af0, 0.5 * p2(-20)) << c.what;
        EXPECT_EQ(r0.toas, a.toa) << c.what;
    }
    /* pages 1 to 6 of D1 subframe 5 keep the AmEpID of the broadcaster */
    BdsPages t;
    uint8 sf[38];
    navbits::BdsAlmanac b = some_bds_almanac();
    b.amepid = 3;
    navbits::bds_almanac_page(b, 5, 4, 1000, sf);
    // Page 4 of subframe 5 from broadcaster 12 stores AmEpID 3 in index 11. bds_extalm_enabled
    // then reports 3 for 12, and 0 for 13 and for 64.
    decode_bds_d1_subfrm5(sf, t.alm, t.utc, t.amepid, 12);
    EXPECT_EQ(t.amepid[11], 3);
    EXPECT_EQ(bds_extalm_enabled(t.amepid, 12), 3);
    EXPECT_EQ(bds_extalm_enabled(t.amepid, 13), 0);
    EXPECT_EQ(bds_extalm_enabled(t.amepid, 64), 0);
}

/* Nine-bit health words H0..H(n-1) from bit 50 on. */
void put_health(uint8 sf[38], int n, int first_value)
{
    int p = 50;
    // bds_put returns the next bit position, which chains the words. Nineteen words from bit 50
    // end at bit 221.
    for (int k = 0; k < n; k++) p = bds_put(sf, p, 9, (uint32)(first_value + k));
}

TEST(BdsPagesTest, HealthWeekAndUtcPages)
{
    struct Case {
        const char *what;
        bool d2;
        int page, amid, result, first_prn, count;
    } cases[] = {
        { "D1 page 7: PRN 1 to 19", false, 7, 0, 100, 1, 19 },
        { "D2 page 35: PRN 1 to 19", true, 35, 0, 100, 1, 19 },
        { "D1 page 24, AmID 1: PRN 31 to 43", false, 24, 1, 104, 31, 13 },
        { "D1 page 24, AmID 3: PRN 57 to 63 only", false, 24, 3, 104, 57, 7 },
        { "D1 page 24, AmID 0", false, 24, 0, 0, 0, 0 },
        { "D2 page 116, AmID 2: PRN 44 to 56", true, 116, 2, 104, 44, 13 },
    };
    for (const Case &c : cases) {
        BdsPages t;
        // Broadcaster 3 holds AmEpID 3 and is the broadcaster passed in every case.
        t.amepid[2] = 3;
        uint8 sf[38];
        navbits::bds_header(sf, 5, 1000);
        bds_put(sf, 43, 7, (uint32)c.page);
        put_health(sf, 19, 300);
        if (c.page == 24 || c.page == 116) bds_put(sf, 215, 2, (uint32)c.amid);
        navbits::bds_parity(sf);
        int r = c.d2 ? decode_bds_d2_subfrm5(sf, t.alm, t.utc, nullptr, 0, t.amepid, 3)
                     : decode_bds_d1_subfrm5(sf, t.alm, t.utc, t.amepid, 3);
        EXPECT_EQ(r, c.result) << c.what;
        for (int prn = 1; prn <= BDS_NPRN; prn++) {
            bool in = c.count && prn >= c.first_prn && prn < c.first_prn + c.count;
            // Health is 300 plus the offset from first_prn. For example, AmID 1 gives PRN 31
            // health 300 and PRN 43 health 312.
            EXPECT_EQ(t.of(prn).svh, in ? 300 + prn - c.first_prn : 0) << c.what << " PRN " << prn;
        }
    }

    /* almanac week page: health of PRN 20-30, WNa, toa; weeks of the slots */
    BdsPages t;
    t.alm[satindex(SYS_BDS, 6) - 1].A = 42e6;
    t.alm[satindex(SYS_BDS, 6) - 1].toas = 196608;
    t.alm[satindex(SYS_BDS, 7) - 1].A = 42e6;
    t.alm[satindex(SYS_BDS, 7) - 1].toas = 0;
    uint8 sf[38];
    navbits::bds_header(sf, 5, 1000);
    bds_put(sf, 43, 7, 8);
    int p = 50;
    // Eleven health words of 1 cover PRN 20 to 30. They are followed by WNa 77 and toa 196608 /
    // 4096 = 48.
    for (int k = 0; k < 11; k++) p = bds_put(sf, p, 9, 1);
    p = bds_put(sf, p, 8, 77);
    bds_put(sf, p, 8, 196608 / 4096);
    EXPECT_EQ(decode_bds_d1_subfrm5(sf, t.alm, t.utc, t.amepid, 8), 104);
    // PRN 6, whose A is set and whose toas matches, takes week 77. PRN 7, with toas 0, gets -1.
    // The same page returns 0 without a table.
    EXPECT_EQ(t.of(6).week, 77);
    EXPECT_EQ(t.of(7).week, -1);
    EXPECT_EQ(t.of(20).svh, 1);
    EXPECT_EQ(t.of(30).svh, 1);
    EXPECT_EQ(t.of(19).svh, 0);
    EXPECT_EQ(decode_bds_d1_subfrm5(sf, nullptr, t.utc, t.amepid, 8), 0);

    /* UTC page: a zero dtLSF gives 0 with the values written */
    struct Utc {
        int dtls, dtlsf, result;
    } utcs[] = { { 4, 4, 9 }, { 4, 0, 0 }, { 0, 4, 0 } };
    for (const Utc &u : utcs) {
        uint8 s[38];
        navbits::bds_header(s, 5, 1000);
        bds_put(s, 43, 7, 10);
        // Page 10 carries dtLS, dtLSF, an 8-bit value 200, A0 at 2^-30, A1 at 2^-50 and an 8-bit
        // value 3. The result is 9 only when both dtLS and dtLSF are non-zero, yet every value is
        // written in all three cases.
        int q = bds_put(s, 50, 8, (uint32)u.dtls);
        q = bds_put(s, q, 8, (uint32)u.dtlsf);
        q = bds_put(s, q, 8, 200);
        q = bds_put(s, q, 32, (uint32)(int32)-1000);
        q = bds_put(s, q, 24, 5);
        bds_put(s, q, 8, 3);
        BdsPages v;
        EXPECT_EQ(decode_bds_d1_subfrm5(s, v.alm, v.utc, v.amepid, 8), u.result);
        EXPECT_EQ(v.utc[4], u.dtls);
        EXPECT_EQ(v.utc[5], u.dtlsf);
        EXPECT_EQ(v.utc[6], 200);
        EXPECT_EQ(v.utc[0], -1000 * p2(-30));
        EXPECT_EQ(v.utc[1], 5 * p2(-50));
        EXPECT_EQ(v.utc[7], 3);
        // As D2 page 102 the same bits give the same result, and without a UTC array they give 0.
        bds_put(s, 43, 7, 102);
        EXPECT_EQ(decode_bds_d2_subfrm5(s, v.alm, v.utc, nullptr, 0, v.amepid, 2), u.result);
        EXPECT_EQ(decode_bds_d2_subfrm5(s, v.alm, nullptr, nullptr, 0, v.amepid, 2), 0);
    }
}

TEST(BdsPagesTest, IonosphereGrid)
{
    struct Index {
        int n, index;
    } indexes[] = { { 1, 18 }, { 10, 0 }, { 11, 38 }, { 160, 300 }, { 161, 19 }, { 320, 301 } };
    // IGP number to grid index, as listed. For example, 10 maps to 0 and 161 maps to 19.
    for (const Index &i : indexes) EXPECT_EQ(bds_igpindex(i.n), i.index) << i.n;

    double delay[BDS_NGRIDPT];
    float give[BDS_NGRIDPT];
    bdsiongrid_t grid = {};
    grid.delay = delay;
    grid.give = give;
    struct Case {
        int page;
        int first_point, items;
    } cases[] = { { 1, 1, 13 }, { 13, 157, 4 }, { 61, 161, 13 }, { 73, 317, 4 } };
    for (const Case &c : cases) {
        // Every entry is set to -1 so that any non-negative delay marks a stored point.
        for (int i = 0; i < BDS_NGRIDPT; i++) delay[i] = -1, give[i] = -1;
        uint8 sf[38];
        navbits::bds_header(sf, 5, 1000);
        bds_put(sf, 43, 7, (uint32)c.page);
        int p = 50;
        /* item j: dtau 8 (1.0 m) with GIVEI 0, then 511 (not monitored) */
        for (int j = 0; j < 13; j++) p = bds_put(sf, p, 13, j % 2 ? (511u << 4) | 2 : (8u << 4));
        BdsPages t;
        EXPECT_EQ(decode_bds_d2_subfrm5(sf, t.alm, t.utc, &grid, 0, t.amepid, 2), 0);
        // The page returns 0 with the fifth argument 0 and 101 with 1. The stored count is taken
        // after both calls.
        EXPECT_EQ(decode_bds_d2_subfrm5(sf, t.alm, t.utc, &grid, 1, t.amepid, 2), 101);
        int stored = 0;
        for (int i = 0; i < BDS_NGRIDPT; i++) stored += delay[i] >= 0;
        EXPECT_EQ(stored, c.items) << c.page;
        for (int j = 0; j < c.items; j++) {
            int idx = bds_igpindex(c.first_point + j);
            if (j % 2) {
                EXPECT_EQ(delay[idx], 0.0);
                // An unmonitored point, dtau 511, is expected to store delay 0 and GIVE 15 despite
                // its GIVEI of 2. Dtau 8 with GIVEI 0 gives 1.0 m and 0.1.
                EXPECT_FLOAT_EQ(give[idx], 15.0f);
            } else {
                EXPECT_EQ(delay[idx], 1.0);
                EXPECT_FLOAT_EQ(give[idx], 0.1f);
            }
        }
    }
}

/* A D2 subframe 2 page: SatH2, the BDID flags of the PRNs in list, UDREIs,
 * and the RURAI/dt of entry 3a - 3. */
void integrity_page2(uint8 sf[38], int sath2, const std::vector<int> &list, int udrei, int rurai,
                     int dt01)
{
    navbits::bds_header(sf, 2, 1000);
    bds_put(sf, 47, 2, (uint32)sath2);
    uint32 flags = 0;
    // PRN p sets bit 30 - p of the 30-bit field, so PRN 1 is its top bit and PRN 30 its lowest.
    for (int prn : list) flags |= 1u << (30 - prn);
    bds_put(sf, 49, 30, flags);
    int p = 171;
    for (int i = 0; i < BDS_NBDID; i++) p = bds_put(sf, p, 4, (uint32)udrei);
    bds_put(sf, 275, 4, (uint32)rurai);
    // dt is 13-bit two's complement. The tests read it at 0.1 per step: 15 gives 1.5 and -25 gives
    // -2.5.
    bds_put(sf, 279, 13, (uint32)dt01 & 0x1FFF);
    navbits::bds_parity(sf);
}

TEST(BdsPagesTest, IntegrityVotes)
{
    const std::vector<int> list = { 6, 7, 9 };
    /* Three copies of page 1 with UDREI 3, 3, 5. */
    bdsintegrity_t st;
    std::memset(&st, 0, sizeof st);
    int udreis[3] = { 3, 3, 5 };
    for (int u : udreis) {
        uint8 sf[38];
        integrity_page2(sf, 0, list, u, 2, 15);
        EXPECT_EQ(decode_bds_d2_subfrm2(1, 1, sf, &st), 0);
    }
    // UDREI 3 from two copies wins over 5, which is kept as the second candidate. The BDID list
    // becomes 6, 7, 9 in order.
    EXPECT_EQ(st.udrei[5], 3);
    EXPECT_EQ(st.udrevotes[5], 1);
    EXPECT_EQ(st.udrei2[5], 5);
    EXPECT_EQ(st.bdid[0], 6);
    EXPECT_EQ(st.bdid[2], 9);
    EXPECT_EQ(st.bdid[3], 0);
    EXPECT_EQ(st.rurai[5], 2);
    EXPECT_NEAR(st.dt[5], 1.5, 1e-12);

    /* A zero dt after a non-zero one: sixteen discarded, the seventeenth voted. */
    for (int k = 1; k <= 17; k++) {
        // Entry for PRN 6 with a zero dt after the stored 1.5: sixteen are discarded, the
        // seventeenth returns 1, and the zero counter is reset.
        int r = decode_bds_d2_subfrm(6, 1, 2, 0.0, &st);
        EXPECT_EQ(r, k <= 16 ? 0 : 1) << k;
    }
    EXPECT_EQ(st.dtzeros[5], 0);
    /* fill patterns are refused */
    EXPECT_EQ(decode_bds_d2_subfrm(6, 0, 10, -273.1, &st), 0);
    EXPECT_EQ(decode_bds_d2_subfrm(6, 0, 5, 273.0, &st), 0);

    /* Thirty-one UDREI 15 against an accepted 2 are held back; the next is taken. */
    bdsintegrity_t u;
    std::memset(&u, 0, sizeof u);
    // A UDREI of 2 is accepted first. The next 31 values of 15 are held, the 32nd replaces it and
    // the hold counter resets.
    bds_udre_vote(7, 0, 2, &u);
    for (int k = 1; k <= 32; k++) {
        EXPECT_EQ(bds_udre_vote(7, 1, 15, &u), 1);
        EXPECT_EQ(u.udrei[6], k <= 31 ? 2 : 15) << k;
    }
    EXPECT_EQ(u.udrehold15[6], 0);
}

TEST(BdsPagesTest, IntegrityEntryRules)
{
    const std::vector<int> list = { 6, 7, 9 };
    bdsintegrity_t st;
    std::memset(&st, 0, sizeof st);
    uint8 sf[38];
    integrity_page2(sf, 0, list, 3, 2, 15);
    /* a non-GEO broadcaster, a page number out of 1..6, no store */
    EXPECT_EQ(decode_bds_d2_subfrm2(6, 1, sf, &st), 0);
    EXPECT_EQ(st.bdid[0], 0);
    EXPECT_EQ(decode_bds_d2_subfrm2(1, 7, sf, &st), 0);
    EXPECT_EQ(decode_bds_d2_subfrm2(1, 1, sf, nullptr), 0);
    EXPECT_EQ(decode_bds_d2_subfrm2(1, 1, nullptr, &st), 0);

    /* SatH2 with its high bit: nothing voted, and subframe 3 refused too */
    integrity_page2(sf, 2, list, 3, 2, 15);
    EXPECT_EQ(decode_bds_d2_subfrm2(1, 1, sf, &st), 0);
    EXPECT_EQ(st.bdid[0], 0);
    uint8 s3[38];
    navbits::bds_header(s3, 3, 1003);
    bds_put(s3, 43, 4, 4);
    bds_put(s3, 47, 13, 20);
    navbits::bds_parity(s3);
    EXPECT_EQ(decode_bds_d2_subfrm3(1, 1, s3, &st), 0);

    /* page 2 with another list clears the stored one */
    integrity_page2(sf, 0, list, 3, 2, 15);
    EXPECT_EQ(decode_bds_d2_subfrm2(1, 1, sf, &st), 0);
    integrity_page2(sf, 0, { 6, 8 }, 3, 2, 15);
    // Page 2 with a different BDID list wipes the list stored from page 1.
    EXPECT_EQ(decode_bds_d2_subfrm2(1, 2, sf, &st), 0);
    for (int i = 0; i < BDS_NBDID; i++) EXPECT_EQ(st.bdid[i], 0);

    /* subframe 3 votes entries 3a - 2 and 3a - 1 */
    integrity_page2(sf, 0, list, 3, 2, 15);
    decode_bds_d2_subfrm2(2, 1, sf, &st);
    navbits::bds_header(s3, 3, 1003);
    bds_put(s3, 43, 4, 4);
    bds_put(s3, 47, 13, (uint32)-25 & 0x1FFF);
    bds_put(s3, 68, 4, 6);
    bds_put(s3, 72, 13, 31);
    navbits::bds_parity(s3);
    // Page 1 from broadcaster 2 gives a = 1: entries 1 and 2 are PRN 7 (RURAI 4, dt -2.5) and PRN
    // 9 (RURAI 6, dt 3.1). Subframe 3 carries them.
    EXPECT_EQ(decode_bds_d2_subfrm3(2, 1, s3, &st), 0);
    EXPECT_EQ(st.rurai[6], 4);
    EXPECT_NEAR(st.dt[6], -2.5, 1e-12);
    EXPECT_EQ(st.rurai[8], 6);
    EXPECT_NEAR(st.dt[8], 3.1, 1e-12);

    uint8 all[BDS_NPRN];
    std::memset(all, 1, sizeof all);
    EXPECT_EQ(bds_allset63(all), 1);
    // Clearing only the 63rd entry turns the result from 1 to 0.
    all[62] = 0;
    EXPECT_EQ(bds_allset63(all), 0);
}

} // namespace
