/*
 * Rules of the OEM-style navigation-data logs: when a decoded record is
 * stored again ("-EPHALL" and the unchanged tests of every log), short
 * frames and PRNs out of range, the Galileo clock set and week, the GLONASS
 * slot, channel and frame day, almanac weeks and references, SBAS PRNs and
 * the ASCII re-render.
 */
#include "navtest_util.h"
#include "oemnav_frames.h"

#include <functional>

using namespace navtest;
using namespace oemnav;

namespace
{

// First GPS record of the slice file; at(0) throws std::out_of_range when the file yields no GPS
// record, so the test fails instead of reading past the end.
Kepler gps()
{
    return read_kepler("brdc1180.21n.slice", 'G').at(0);
}

// First Galileo record of the file, used for every GALEPHEMERIS and GALINAVEPHEMERIS case; at(0)
// throws if there is none.
Kepler gal()
{
    return read_kepler("ceda2100.18e", 'E').at(0);
}

// Takes the second BeiDou record (index 1), so the slice must hold at least two; at(1) throws
// otherwise.
Kepler bds()
{
    return read_kepler("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C').at(1);
}

// Scans the GLONASS slice and returns the first record that glonass_from_rinex accepts; if none
// converts, a default-constructed Glonass comes back and the tests run on it unchanged.
navbits::Glonass glo()
{
    for (const auto &r : read_nav("p1462100.18g.slice")) {
        navbits::Glonass g;
        if (navbits::glonass_from_rinex(r, g)) return g;
    }
    return navbits::Glonass();
}

// Wraps a GALEPHEMERIS body (id 1122) in a long frame whose header week and time come from
// gps_week_of; shift is in seconds and is added before the conversion to milliseconds, which is
// rounded with lround rather than truncated.
Bytes galephem_frame(const Kepler &k, bool fnav, bool inav, double shift = 0.0)
{
    double tow;
    int week = gps_week_of(k, &tow);
    return long_frame(1122, galephem_body(k, fnav, inav), week,
                      (uint32)std::lround((tow + shift) * 1000));
}

// BDSEPHEMERIS frame (id 1696) with a fixed header time of week 2213 and 295000000 ms (295000 s),
// whatever the record's own epoch.
Bytes bdsephem_frame(const Kepler &k)
{
    return long_frame(1696, bdsephem_body(k), 2213, 295000000);
}

// GLOEPHEMERIS frame (id 723); the body builder also returns the header week and time of week, and
// tow * 1000 is truncated by the cast to whole milliseconds.
Bytes gloephem_frame(const navbits::Glonass &g)
{
    int week;
    double tow;
    Bytes body = gloephem_body(g, 18, &week, &tow);
    return long_frame(723, body, week, (uint32)(tow * 1000));
}

// Minimal 184-byte GALINAVEPHEMERIS body: only the PRN (offset 0), IODE (12), toes (16), toc (20)
// and sqrt A (48) are set, every other byte stays zero.
Bytes galinav_frame(const Kepler &k)
{
    Bytes b(184, 0);
    put_u4(b, 0, (uint32)k.prn);
    put_u2(b, 12, (uint16)k.iode);
    put_u4(b, 16, (uint32)k.toes);
    put_u4(b, 20, (uint32)k.toc);
    put_r8(b, 48, k.sqrtA);
    double tow;
    int week = gps_week_of(k, &tow);
    return long_frame(1309, b, week, (uint32)(tow * 1000));
}

// Each case feeds two frames into one fresh channel: r1 is the result expected from the first, r2
// from the second, and an r2 of 0 means the second record was not stored again.
TEST(OemNavRules, StoredAgainOrNot)
{
    Kepler g = gps(), e = gal(), c = bds();
    navbits::Glonass r = glo();
    // Held for the whole test and built from the GPS record's toe epoch; the GLONASS, Galileo and
    // BeiDou frames run under the same object.
    ClockAt clock(gpsweektoetime(g.week, g.toes));

    // Variants that differ from the base record in one issue number each, to see which change
    // counts as a new ephemeris.
    Kepler g_iode = g, g_iodc = g, c_iodc = c;
    // IODE is bumped modulo 256 (0xFF becomes 0x00) and IODC takes the new IODE as its low byte
    // while keeping its top two bits, so the pair stays consistent.
    g_iode.iode = (g.iode + 1) & 0xFF;
    g_iode.iodc = (g.iodc & 0x300) | g_iode.iode;
    // Flipping bit 8 of IODC changes IODC but not its low byte, so IODE and toe match the first
    // record and only IODC differs.
    g_iodc.iodc = g.iodc ^ 0x100;
    c_iodc.iodc = c.iodc + 1;
    navbits::Glonass r_half = r, r_health = r;
    /* 0.4 s: the log rounds its millisecond toe to whole seconds, so 0.5 s
     * later is already a toe one second later */
    r_half.toe_sec += 0.4;
    r_health.health = 1;
    // QZSS raw subframe body: the three 30-byte LNAV subframes are copied at offsets 12, 42 and
    // 72, which fills the 102-byte body exactly (12 + 3 * 30).
    Kepler q = read_kepler("qzss_nav3.14n", 'J').at(0);
    uint8 qsf[3][30];
    navbits::lnav_ephemeris(q, qsf);
    Bytes qbody(102, 0);
    // The PRN field carries 192 plus the QZSS record's PRN.
    put_u4(qbody, 0, (uint32)(192 + q.prn));
    for (int i = 0; i < 3; i++) std::memcpy(&qbody[12 + 30 * i], qsf[i], 30);
    Bytes qsub = long_frame(1331, qbody, q.week, 100000);

    struct Case {
        const char *what;
        Bytes first, second;
        const char *options;
        int r1, r2;
    } cases[] = {
        { "RAWEPHEM twice", rawephem_frame(g), rawephem_frame(g), "", 2, 0 },
        { "RAWEPHEM twice, -EPHALL", rawephem_frame(g), rawephem_frame(g), "-EPHALL", 2, 2 },
        { "RAWEPHEM new IODE", rawephem_frame(g), rawephem_frame(g_iode), "", 2, 2 },
        { "GPSEPHEM twice", gpsephem_frame(g), gpsephem_frame(g), "", 7, 0 },
        { "GPSEPHEM twice, -EPHALL", gpsephem_frame(g), gpsephem_frame(g), "-EPHALL", 7, 7 },
        { "GPSEPHEM same toe and IODE, new IODC", gpsephem_frame(g), gpsephem_frame(g_iodc), "", 7,
          7 },
        { "QZSSRAWSUBFRAME twice", qsub, qsub, "", 2, 0 },
        { "QZSSRAWSUBFRAME twice, -EPHALL", qsub, qsub, "-EPHALL", 2, 2 },
        { "GLOEPHEMERIS twice", gloephem_frame(r), gloephem_frame(r), "", 723, 0 },
        { "GLOEPHEMERIS toe 0.4 s later", gloephem_frame(r), gloephem_frame(r_half), "", 723, 0 },
        { "GLOEPHEMERIS new health", gloephem_frame(r), gloephem_frame(r_health), "", 723, 723 },
        { "GLOEPHEMERIS twice, -EPHALL", gloephem_frame(r), gloephem_frame(r), "-EPHALL", 723,
          723 },
        { "GALEPHEMERIS twice", galephem_frame(e, 0, 1), galephem_frame(e, 0, 1), "", 2, 0 },
        { "GALEPHEMERIS same IODnav from the other message", galephem_frame(e, 0, 1),
          galephem_frame(e, 1, 0), "", 2, 2 },
        { "GALEPHEMERIS twice, -EPHALL", galephem_frame(e, 0, 1), galephem_frame(e, 0, 1),
          "-EPHALL", 2, 2 },
        { "GALINAVEPHEMERIS twice: always stored", galinav_frame(e), galinav_frame(e), "", 1309,
          1309 },
        { "BDSEPHEMERIS twice", bdsephem_frame(c), bdsephem_frame(c), "", 1696, 0 },
        { "BDSEPHEMERIS new AODC", bdsephem_frame(c), bdsephem_frame(c_iodc), "", 1696, 1696 },
        { "BDSEPHEMERIS twice, -EPHALL", bdsephem_frame(c), bdsephem_frame(c), "-EPHALL", 1696,
          1696 },
    };
    // A new Chan per case, so no stored ephemeris or option carries over from one case to the
    // next.
    for (const Case &k : cases) {
        Chan ch(k.options);
        EXPECT_EQ(ch.feed(k.first), k.r1) << k.what;
        // Clearing eph_sat between the feeds makes the check below see only what the second frame
        // set.
        ch.raw->eph_sat = 0;
        EXPECT_EQ(ch.feed(k.second), k.r2) << k.what;
        // eph_sat must be set exactly when the second feed returns a positive result, so a second
        // frame that is not stored must leave it at 0.
        EXPECT_EQ(ch.raw->eph_sat != 0, k.r2 > 0) << k.what;
    }
}

TEST(OemNavRules, EphemerisOfIssueZeroIsStoredOnce)
{
    /* An empty slot never counts as "unchanged": IODE 0 is a valid issue. */
    Kepler g = gps();
    // Both issue numbers zero: a slot that still reads as all zeros must not make this first
    // record look unchanged.
    g.iode = 0;
    g.iodc = 0;
    ClockAt clock(gpsweektoetime(g.week, g.toes));
    Chan ch;
    EXPECT_EQ(ch.feed(rawephem_frame(g)), 2);
    // The same frame again is now a duplicate and returns 0.
    EXPECT_EQ(ch.feed(rawephem_frame(g)), 0);
}

/* Each log one byte short, and with a PRN out of its system's range: -1 and
 * nothing stored. */
TEST(OemNavRules, ShortFramesAndBadPrns)
{
    Kepler g = gps(), e = gal(), c = bds();
    ClockAt clock(gpsweektoetime(g.week, g.toes));
    // The RAWEPHEM body is cut from a full frame by dropping its first 28 bytes and its last 4.
    const Bytes raw = rawephem_frame(g);
    struct Case {
        const char *what;
        int id;
        Bytes body;
        int prn_offset; /* offset of the PRN (or slot) field, -1 none */
    } cases[] = {
        { "RAWEPHEM", 41, Bytes(raw.begin() + 28, raw.end() - 4), 0 },
        { "GPSEPHEM", 7, gpsephem_body(g, false, 4.0), 0 },
        { "QZSSEPHEMERIS", 1336, gpsephem_body(g, true, 4.0), 0 },
        { "QZSSRAWEPHEM", 1330, Bytes(44, 0), 0 },
        { "QZSSRAWSUBFRAME", 1331, Bytes(102, 0), 0 },
        { "IONUTC", 8, Bytes(108, 0), -1 },
        { "QZSSIONUTC", 1347, Bytes(108, 0), -1 },
        { "RAWCNAVFRAME", 1066, Bytes(50, 0), -1 },
        { "GLOEPHEMERIS", 723, Bytes(144, 0), 0 },
        { "GALEPHEMERIS", 1122, galephem_body(e, 0, 1), 0 },
        { "GALINAVEPHEMERIS", 1309, Bytes(184, 0), 0 },
        { "GALALMANAC", 1120, Bytes(100, 0), 0 },
        { "GALCLOCK", 1121, Bytes(64, 0), -1 },
        { "GALIONO", 1127, Bytes(29, 0), -1 },
        { "GALFNAVRAWPAGE", 1413, Bytes(35, 0), -1 },
        { "GALINAVRAWWORD", 1414, Bytes(28, 0), -1 },
        { "BDSEPHEMERIS", 1696, bdsephem_body(c), 0 },
        { "BDSIONO", 1590, Bytes(68, 0), 0 },
        { "BDSALMANAC", 1584, Bytes(88, 0), 0 },
        { "RAWWAASFRAME", 287, Bytes(48, 0), -1 },
        { "RAWSBASFRAME", 973, Bytes(48, 0), -1 },
    };
    // Each body loses its last byte, so it is one byte short of the layout that log needs.
    for (const Case &k : cases) {
        Bytes cut(k.body.begin(), k.body.end() - 1);
        Chan ch;
        // The short frame is refused with -1 and must store no satellite.
        EXPECT_EQ(ch.feed(long_frame(k.id, cut, 2155, 300000000)), -1) << k.what;
        EXPECT_EQ(ch.raw->eph_sat, 0) << k.what;
        // Logs with no PRN or slot field stop after the short-frame check.
        if (k.prn_offset < 0) continue;
        Bytes bad = k.body;
        // The same channel then gets the full body with 0xFFFF written as a 4-byte value over the
        // PRN field, a number outside every system's PRN range.
        put_u4(bad, (size_t)k.prn_offset, 0xFFFF);
        // For GLOEPHEMERIS the first two bytes are then overwritten with 37.
        if (k.id == 723) put_u2(bad, 0, 37); /* slot 0 */
        EXPECT_EQ(ch.feed(long_frame(k.id, bad, 2155, 300000000)), -1) << k.what << " bad PRN";
        EXPECT_EQ(ch.raw->eph_sat, 0) << k.what;
    }
}

// Each case feeds a GPSEPHEM carrying the given health word and URA variance and reads back the
// stored svh and sva.
TEST(OemNavRules, GpsephemFields)
{
    Kepler g = gps();
    struct Case {
        const char *what;
        int health;
        double ura_var;
        int svh, sva;
    } cases[] = {
        /* the whole 6-bit health word, as the subframes carry it */
        { "navigation data bad (0x20)", 0x20, 4.0, 0x20, 0 },
        { "all signals ok", 0, 4.0, 0, 0 },
        { "health 1", 1, 4.0, 1, 0 },
        /* the log's URA is a variance: the index is that of its root */
        { "URA variance 25 m^2 (5 m)", 0, 25.0, 0, 3 },
        { "URA variance 5.76 m^2 (2.4 m)", 0, 5.76, 0, 0 },
        { "URA variance 0", 0, 0.0, 0, 0 },
    };
    for (const Case &c : cases) {
        Kepler k = g;
        k.health = c.health;
        Chan ch;
        // The third argument is the URA variance the log carries; the result 7 is required before
        // the stored fields are read.
        ASSERT_EQ(ch.feed(gpsephem_frame(k, false, c.ura_var)), 7) << c.what;
        const keplereph_t &e = ch.eph(satindex(SYS_GPS, k.prn));
        EXPECT_EQ(e.svh, c.svh) << c.what;
        EXPECT_EQ(e.sva, c.sva) << c.what;
        // svunhealthy must report 1 only when one of the top three bits (mask 0xE0) is set, so
        // 0x20 counts as unhealthy and health 1 does not.
        EXPECT_EQ(svunhealthy(SYS_GPS, (uint16)e.svh), c.svh & 0xE0 ? 1 : 0) << c.what;
    }
    /* QZSSEPHEMERIS: PRN 193 is QZSS, PRN 1 is no QZSS PRN */
    Kepler q = g;
    q.prn = 1; /* the body builder adds 192 for QZSS */
    Chan ch;
    // The frame's PRN field holds 193 (192 + 1), which must land on QZSS PRN 193.
    ASSERT_EQ(ch.feed(gpsephem_frame(q, true)), 1336);
    EXPECT_EQ(ch.raw->eph_sat, satindex(SYS_QZS, 193));
    // A raw PRN of 1 written straight into the QZSSEPHEMERIS body is no QZSS PRN, so the frame is
    // refused with -1.
    Bytes b = gpsephem_body(q, true, 4.0);
    put_u4(b, 0, 1);
    EXPECT_EQ(ch.feed(long_frame(1336, b, 2155, 300000000)), -1);
}

// In ASCII format with message text on, a decoded GPSEPHEM or QZSSEPHEMERIS leaves its ASCII
// re-render in the frame buffer, and the test checks its header, field count and checksum trailer.
TEST(OemNavRules, AsciiRerender)
{
    Kepler g = gps();
    for (bool qzss : { false, true }) {
        Chan ch;
        ch.raw->format = RAWFMT_OEMASC;
        ch.raw->msg_text_on = 1;
        ASSERT_EQ(ch.feed(gpsephem_frame(g, qzss)), qzss ? 1336 : 7);
        std::string text((const char *)ch.raw->frame);
        const char *name = qzss ? "#QZSSEPHEMERISA," : "#GPSEPHEMA,";
        // rfind with position 0 returns 0 only when the text starts with the name.
        EXPECT_EQ(text.rfind(name, 0), 0u) << text;
        ASSERT_GT(text.size(), 12u);
        // The last 11 characters are '*', eight hex digits and "\r\n" (1 + 8 + 2), so '*' sits at
        // size - 11.
        size_t star = text.size() - 11;
        EXPECT_EQ(text[star], '*');
        for (size_t i = star + 1; i < star + 9; i++) EXPECT_TRUE(std::isxdigit(text[i])) << text;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        // The body is the text between the first ';' and the '*'.
        std::string body = text.substr(text.find(';') + 1, star - text.find(';') - 1);
        // The field count is one more than the number of commas.
        int fields = 1;
        for (char c : body) fields += c == ',';
        // QZSSEPHEMERIS must print 36 fields and GPSEPHEM 32.
        EXPECT_EQ(fields, qzss ? 36 : 32) << body;
        if (qzss) {
            /* the flag bytes print as digits; an empty field would show ",," early */
            EXPECT_NE(body.find(",1,"), std::string::npos) << body;
            // The first ",," must be the one starting three characters before the end of the body,
            // so no earlier field is empty.
            EXPECT_EQ(body.find(",,"), body.size() - 3) << body;
        } else {
            // GPSEPHEM prints its flag as the word TRUE.
            EXPECT_NE(body.find(",TRUE,"), std::string::npos) << body;
        }
        /* the message text was written before the re-render */
        EXPECT_NE(std::string(ch.raw->msg_text).find(" prn="), std::string::npos);
    }
}

// Rewrites the slot, frequency and tk fields of one GLONASS body and checks the stored slot,
// channel and frame time against a channel fed the unchanged body.
TEST(OemNavRules, GlonassSlotChannelAndFrameDay)
{
    navbits::Glonass r = glo();
    int week;
    double tow;
    Bytes body = gloephem_body(r, 18, &week, &tow);
    struct Case {
        const char *what;
        int slot_field, freq_field;
        double tk_shift; /* added to tk */
        // The table gives the mapping: slot field 38 gives slot 1 and 64 gives 27 (field - 37);
        // frequency field 5 gives -2 and 13 gives 6 (field - 7); 45 and 7 give slot 8 and channel
        // 0.
        int slot, freq;
        double tof_day; /* days the frame time moves */
    } cases[] = {
        { "slot field 38, frequency field 5", 38, 5, 0, 1, -2, 0 },
        { "slot field 64, frequency field 13", 64, 13, 0, 27, 6, 0 },
        /* tk - offset more than 12 h before the toe's time of day: next day */
        { "tk 13 h earlier", 45, 7, -13 * 3600.0, 8, 0, 1 },
        { "tk 13 h later", 45, 7, 13 * 3600.0, 8, 0, -1 },
    };
    for (const Case &c : cases) {
        Bytes b = body;
        put_u2(b, 0, (uint16)c.slot_field);
        put_u2(b, 2, (uint16)c.freq_field);
        uint32 tk0;
        // tk is read in the body's own byte order from offset 124.
        std::memcpy(&tk0, &b[124], 4);
        // Adding 86400 before fmod keeps the shifted tk in 0..86399 for a negative shift too: a tk
        // of 1 h moved 13 h earlier becomes 12 h.
        double tk = std::fmod(tk0 + c.tk_shift + 86400.0, 86400.0);
        put_u4(b, 124, (uint32)tk);
        Chan ch;
        ASSERT_EQ(ch.feed(long_frame(723, b, week, (uint32)(tow * 1000))), 723) << c.what;
        // geph is indexed by slot - 1.
        const gloeph_t &e = ch.raw->nav.geph[c.slot - 1];
        EXPECT_EQ(e.sat, satindex(SYS_GLO, c.slot)) << c.what;
        EXPECT_EQ(e.frq, c.freq) << c.what;
        // Reference channel fed the unmodified body, whose frame time is the base for the
        // comparison.
        Chan ref;
        ref.feed(long_frame(723, body, week, (uint32)(tow * 1000)));
        // Removing the tk shift leaves only the whole days the handler added: for tk 13 h earlier,
        // tof moves -13 h + 24 h, so moved is +86400.
        double moved = etimediff(e.tof, ref.raw->nav.geph[r.slot - 1].tof) - c.tk_shift;
        EXPECT_NEAR(moved, c.tof_day * 86400.0, 1e-6) << c.what;
    }
}

// A GALEPHEMERIS body may carry F/NAV, I/NAV or both, and the options choose which clock set and
// code are stored.
TEST(OemNavRules, GalileoClockSetAndWeek)
{
    Kepler e = gal();
    struct Case {
        const char *what;
        bool fnav, inav;
        const char *options;
        int code;
        bool fnav_clock;
    } cases[] = {
        { "both received, no option: I/NAV", true, true, "", 1, false },
        { "both received, -GALFNAV", true, true, "-GALFNAV", 2, true },
        { "only F/NAV received", true, false, "", 2, true },
        { "only F/NAV received, -GALINAV", true, false, "-GALINAV", 1, false },
        { "-GALINAV wins over -GALFNAV", true, true, "-GALFNAV -GALINAV", 1, false },
    };
    for (const Case &c : cases) {
        Chan ch(c.options);
        // The result must be 2 for every mix of received messages and options.
        ASSERT_EQ(ch.feed(galephem_frame(e, c.fnav, c.inav)), 2) << c.what;
        const keplereph_t &k = ch.eph(satindex(SYS_GAL, e.prn));
        EXPECT_EQ(k.code, c.code) << c.what;
        // The body builder's F/NAV af0 is 1e-9 above the record's af0, so the stored f0 shows
        // which clock set was kept.
        EXPECT_EQ(k.f0, c.fnav_clock ? e.af0 + 1e-9 : e.af0) << c.what;
    }
    /* a toe 4 days after the channel time's second of the week belongs to
     * the week before */
    Kepler late = e;
    // The toe moved four days later, wrapped within the 604800-second week.
    late.toes = std::fmod(e.toes + 4 * 86400.0, 604800.0);
    double tow;
    int week = gps_week_of(e, &tow);
    // A toe that wrapped past the end of the week would be earlier than the base toe; such a
    // record is skipped.
    if (late.toes < e.toes) GTEST_SKIP() << "record too late in its week";
    Chan ch;
    // The header keeps the base record's week and time of week while the body carries the later
    // toe.
    ASSERT_EQ(ch.feed(long_frame(1122, galephem_body(late, 0, 1), week, (uint32)(tow * 1000))), 2);
    const keplereph_t &k = ch.eph(satindex(SYS_GAL, e.prn));
    EXPECT_EQ(k.week, week - 1);
    // The stored toe must equal exactly the later toe placed in the week before.
    EXPECT_EQ(etimediff(k.toe, gpsweektoetime(week - 1, late.toes)), 0.0);
}

TEST(OemNavRules, AlmanacsAndClockLogs)
{
    /* GALALMANAC: nominal sqrt A of sqrt(29 600 000 m), 56 degrees */
    Bytes ga(100, 0);
    // PRN 11 at offset 0; week 1201 and 6000 s at offsets 20 and 24 give the reference time
    // checked below.
    put_u4(ga, 0, 11);
    ga[12] = 1;
    ga[13] = 2;
    ga[14] = 3 | 4; /* only two bits count */
    put_u4(ga, 20, 1201);
    put_u4(ga, 24, 6000);
    put_r8(ga, 28, 0.0003);
    Chan ch;
    // GALALMANAC returns 0 and sets no eph_sat.
    EXPECT_EQ(ch.feed(long_frame(1120, ga, 2225, 1000)), 0);
    const almanac_t &a = ch.raw->nav.alm[satindex(SYS_GAL, 11) - 1];
    EXPECT_EQ(a.sat, satindex(SYS_GAL, 11));
    EXPECT_DOUBLE_EQ(a.A, 29600000.0);
    EXPECT_DOUBLE_EQ(a.i0, 56.0 * VZ_D2R);
    // Byte 12 lands at bit 1, byte 13 at bit 4 and byte 14, masked to 3, at bit 7: 2 + 32 + 384 =
    // 418.
    EXPECT_EQ(a.svh, 1 << 1 | 2 << 4 | 3 << 7);
    EXPECT_EQ(a.e, 0.0003);
    EXPECT_EQ(etimediff(a.toa, galweektoetime(1201, 6000)), 0.0);
    EXPECT_EQ(ch.raw->eph_sat, 0);

    /* BDSALMANAC: the 8-bit week 5 in BeiDou week 770 is week 773 */
    Bytes ba(88, 0);
    // PRN 12, the 8-bit week 5 at offset 4, toa 86400 s at offset 8 and sqrt A 5282.6 at offset
    // 12.
    put_u4(ba, 0, 12);
    put_u4(ba, 4, 5);
    put_u4(ba, 8, 86400);
    put_r8(ba, 12, 5282.6);
    // All nine bits of 0x1FF must reach svh.
    put_u4(ba, 84, 0x1FF);
    int week;
    // The header week and time of week are BeiDou week 770 at 300000 s, converted to GPS time.
    double tow = etimetogpsweek(etimebds2gps(bdsweektoetime(770, 300000)), &week);
    EXPECT_EQ(ch.feed(long_frame(1584, ba, week, (uint32)(tow * 1000))), 3);
    const almanac_t &b = ch.raw->nav.alm[satindex(SYS_BDS, 12) - 1];
    EXPECT_EQ(b.week, 773);
    EXPECT_EQ(etimediff(b.toa, etimebds2gps(bdsweektoetime(773, 86400))), 0.0);
    // A is the square of the sqrt A field.
    EXPECT_DOUBLE_EQ(b.A, 5282.6 * 5282.6);
    EXPECT_EQ(b.svh, 0x1FF);
    // BDSALMANAC returns 3 and sets eph_sat to the BeiDou satellite.
    EXPECT_EQ(ch.raw->eph_sat, satindex(SYS_BDS, 12));

    /* GALCLOCK, GALIONO, BDSIONO (written before the PRN is checked) */
    Bytes gc(64, 0);
    // GALCLOCK fields at offsets 0, 8, 20 and 24; the checks below read utcgal entries 0, 2 and 3.
    put_r8(gc, 0, 1e-9);
    put_r8(gc, 8, 2e-15);
    put_u4(gc, 20, 345600);
    put_u4(gc, 24, 1201);
    EXPECT_EQ(ch.feed(long_frame(1121, gc, 2225, 1000)), 9);
    EXPECT_EQ(ch.raw->nav.utcgal[0], 1e-9);
    EXPECT_EQ(ch.raw->nav.utcgal[2], 345600.0);
    EXPECT_EQ(ch.raw->nav.utcgal[3], 1201.0);
    Bytes gi(29, 0);
    put_r8(gi, 0, 60.5);
    put_r8(gi, 16, 0.004);
    // GALIONO also returns 9; iongal[0] and iongal[2] come from offsets 0 and 16.
    EXPECT_EQ(ch.feed(long_frame(1127, gi, 2225, 1000)), 9);
    EXPECT_EQ(ch.raw->nav.iongal[0], 60.5);
    EXPECT_EQ(ch.raw->nav.iongal[2], 0.004);
    Bytes bi(68, 0);
    put_u4(bi, 0, 99);
    put_r8(bi, 4, 2.1e-8);
    // PRN 99 is refused with -1, yet ionbds[0] already holds the value.
    EXPECT_EQ(ch.feed(long_frame(1590, bi, 2225, 1000)), -1);
    EXPECT_EQ(ch.raw->nav.ionbds[0], 2.1e-8);
    put_u4(bi, 0, 8);
    // With PRN 8 the log returns 4 and sets eph_sat.
    EXPECT_EQ(ch.feed(long_frame(1590, bi, 2225, 1000)), 4);
    EXPECT_EQ(ch.raw->eph_sat, satindex(SYS_BDS, 8));
    /* the raw page and word logs are traced only */
    EXPECT_EQ(ch.feed(long_frame(1413, Bytes(35, 1), 2225, 1000)), 0);
    EXPECT_EQ(ch.feed(long_frame(1414, Bytes(28, 1), 2225, 1000)), 0);
    EXPECT_EQ(ch.feed(long_frame(1066, Bytes(50, 1), 2225, 1000)), 0);
}

// RAWSBASFRAME PRNs 120 to 142 are stored as given, 183 to 189 are stored 10 higher (183 becomes
// 193), and 119, 143 and 190 return 0 and leave the stored PRN at 0.
TEST(OemNavRules, SbasFramePrns)
{
    struct Case {
        int prn, result, stored;
    } cases[] = { { 120, 3, 120 }, { 142, 3, 142 }, { 119, 0, 0 }, { 143, 0, 0 },
                  { 183, 3, 193 }, { 189, 3, 199 }, { 190, 0, 0 } };
    for (const Case &c : cases) {
        Bytes b(48, 0);
        put_u4(b, 4, (uint32)c.prn);
        // The first message byte, checked after a stored frame.
        b[12] = 0x53;
        Chan ch;
        EXPECT_EQ(ch.feed(long_frame(973, b, 2000, 12700)), c.result) << c.prn;
        EXPECT_EQ(ch.raw->sbas_frame.prn, c.stored) << c.prn;
        if (c.result) {
            EXPECT_EQ(ch.raw->sbas_frame.week, 2000);
            // 12700 ms becomes 12 s: the time of week is truncated to whole seconds.
            EXPECT_EQ(ch.raw->sbas_frame.tow, 12); /* 12.7 s truncated */
            EXPECT_EQ(ch.raw->sbas_frame.msg[0], 0x53);
        }
    }
}

} // namespace
