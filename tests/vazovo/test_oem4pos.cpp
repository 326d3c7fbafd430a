/*
 * OEM-style position, heading, INS and IMU logs: what each handler writes,
 * and what a frame too short for its layout changes.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "oem4_frames.h"

using oemtest::Bytes;
using oemtest::Channels;
using oemtest::feed;
using oemtest::long_frame;
using oemtest::put_i4;
using oemtest::put_r4;
using oemtest::put_r8;
using oemtest::put_u2;
using oemtest::put_u4;
using oemtest::short_frame;

// A BESTPOS body of zeros places the fix at latitude 0, longitude 0 and height 0, so the ECEF
// position is (a + undulation, 0, 0) with the 10 m undulation at offset 32.
TEST(Oem4Pos, BestposAtTheEquatorAndPrimeMeridian)
{
    Bytes b(72, 0);
    put_u4(b, 4, 50);
    put_r4(b, 32, 10.0f); /* undulation */
    // The standard deviations at offsets 40, 44 and 48 are 0.5, 0.25 and 2 m; the solution stores
    // their squares, 0.25, 0.0625 and 4.
    put_r4(b, 40, 0.5f);
    put_r4(b, 44, 0.25f);
    put_r4(b, 48, 2.0f);
    put_r4(b, 56, 3.5f);
    b[64] = 20;
    // Byte 65 is the satellite count that is stored; byte 64 is not checked.
    b[65] = 17;
    Channels ch;
    EXPECT_EQ(feed(ch.raw(0), long_frame(42, b, 2200, 1000)).back(), 42);
    // BESTPOS writes the server's slot 0, and its last_time[0] must equal the solution time.
    const sol_t &s = ch.svr->rtk_slot[0].sol;
    EXPECT_NEAR(s.pos[0], 6378137.0 + 10.0, 1e-6);
    EXPECT_NEAR(s.pos[1], 0.0, 1e-6);
    EXPECT_NEAR(s.pos[2], 0.0, 1e-6);
    EXPECT_FLOAT_EQ(s.pos_var[0], 0.25f);
    EXPECT_FLOAT_EQ(s.pos_var[1], 0.0625f);
    EXPECT_FLOAT_EQ(s.pos_var[2], 4.0f);
    EXPECT_FLOAT_EQ(s.diff_age, 3.5f);
    EXPECT_EQ(s.status, 50);
    EXPECT_EQ(s.num_sats, 17);
    EXPECT_EQ(ch.svr->last_time[0].time, s.time.time);
}

// The heading log writes slot 4 and the station baseline, and the second heading log changes the
// same slot.
TEST(Oem4Pos, HeadingQualityAndBaseline)
{
    Bytes b(44, 0);
    put_u4(b, 4, 50);
    put_r4(b, 8, 2.0f);   /* length */
    put_r4(b, 12, 90.0f); /* heading */
    put_r4(b, 16, 0.0f);  /* pitch */
    Channels ch;
    EXPECT_EQ(feed(ch.raw(0), long_frame(971, b, 2200, 1000)).back(), 971);
    // h is a reference, so the later checks see what the second log wrote into slot 4.
    const sol_t &h = ch.svr->rtk_slot[4].sol;
    // Solution type 50 is mapped to quality 1, as heading_quality shows below.
    EXPECT_EQ(h.status, 1);
    EXPECT_DOUBLE_EQ(h.attitude[0], 2.0);
    EXPECT_DOUBLE_EQ(h.attitude[1], 0.0);
    EXPECT_DOUBLE_EQ(h.attitude[2], 90.0);
    // A 2 m baseline at heading 90 and pitch 0 lies wholly in del[0].
    EXPECT_NEAR(ch.raw(0).station.del[0], 2.0, 1e-9);
    EXPECT_NEAR(ch.raw(0).station.del[1], 0.0, 1e-9);
    EXPECT_NEAR(ch.raw(0).station.del[2], 0.0, 1e-9);
    // The heading log also stamps slot 0 with a time.
    EXPECT_NE(ch.svr->rtk_slot[0].sol.time.time, 0);

    Bytes b2(48, 0);
    put_u4(b2, 4, 50);
    put_r4(b2, 8, 1.0f);
    put_r4(b2, 16, 90.0f);
    // The second log stores status 50 as given, and with 90 at its offset 16 the 1 m baseline lies
    // wholly in del[2].
    EXPECT_EQ(feed(ch.raw(0), long_frame(1335, b2, 2200, 2000)).back(), 1335);
    EXPECT_EQ(h.status, 50);
    EXPECT_NEAR(ch.raw(0).station.del[2], 1.0, 1e-9);

    // Solution types 16, 34 and 50 map to 5, 2 and 1; 0, 48 and other values map to 0.
    for (auto q : { std::make_pair(16, 5), { 34, 2 }, { 50, 1 }, { 0, 0 }, { 48, 0 } })
        EXPECT_EQ(heading_quality(q.first), q.second) << q.first;
}

// INSPVAS clears the channel solution before it fills it, and maps the INS status at offset 84: 3
// and 7 give 50, 6 gives 16, 1 gives 0.
TEST(Oem4Pos, InspvasClearsAndMapsTheInsStatus)
{
    struct {
        uint32 ins;
        int status;
    } cases[] = { { 3, 50 }, { 7, 50 }, { 6, 16 }, { 1, 0 } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ins);
        Bytes b(88, 0);
        put_r8(b, 28, 100.0); /* height */
        put_r8(b, 60, 1.0);   /* roll: not kept */
        put_u4(b, 84, c.ins);
        Channels ch;
        // Values left in the solution from earlier logs, all of which must be cleared.
        ch.raw(0).sol.num_sats = 9;
        ch.raw(0).sol.imu[0] = 3.0;
        ch.raw(0).sol.text_count = 2;
        std::strcpy(ch.raw(0).sol.texts[1], "left from a status log");
        EXPECT_EQ(feed(ch.raw(0), short_frame(508, b, 2200, 1000)).back(), 508);
        const sol_t &s = ch.raw(0).sol;
        EXPECT_EQ(s.status, c.status);
        // Latitude and longitude are 0, so the height of 100 m adds straight to the equatorial
        // radius.
        EXPECT_NEAR(s.pos[0], 6378137.0 + 100.0, 1e-6);
        EXPECT_EQ(s.num_sats, 0);
        EXPECT_EQ(s.imu[0], 0.0);
        EXPECT_EQ(s.attitude[0], 0.0);
        EXPECT_EQ(s.text_count, 0);
        EXPECT_EQ(s.texts[1][0], 0);
    }
}

TEST(Oem4Pos, ImuLogs)
{
    // Six doubles from offset 12: -0.5, 0, 0.5, 1, 1.5 and 2.
    Bytes corr(60, 0);
    for (int i = 0; i < 6; i++) put_r8(corr, 12 + 8 * i, 0.5 * (i + 1) - 1.0);
    Channels ch;
    EXPECT_EQ(feed(ch.raw(0), long_frame(812, corr, 2200, 1000)).back(), 812);
    for (int i = 0; i < 6; i++) EXPECT_EQ(ch.raw(0).sol.imu[i], 0.5 * (i + 1) - 1.0);
    // The solution time is taken from the channel time.
    EXPECT_EQ(ch.raw(0).sol.time.time, ch.raw(0).time.time);
    EXPECT_EQ(ch.raw(0).last_log_id, 812);

    Bytes x(40, 0);
    // Six signed counts from offset 16, the last at the int32 maximum.
    const int32 counts[6] = { 1, 2, 3, -4, 5, 2147483647 };
    for (int i = 0; i < 6; i++) put_i4(x, 16 + 4 * i, counts[i]);
    EXPECT_EQ(feed(ch.raw(0), short_frame(1462, x, 2200, 2000)).back(), 1462);
    // Counts stored with no scaling, reordered and two of them negated: imu = {c1, -c0, c2, c4,
    // -c3, c5}.
    const double expect[6] = { 2, -1, 3, 5, 4, 2147483647 };
    for (int i = 0; i < 6; i++) EXPECT_EQ(ch.raw(0).sol.imu[i], expect[i]) << i;
}

TEST(Oem4Pos, ShortFramesChangeNothing)
{
    /* Each log one byte short of its layout (or of the length it tests).
     * Logs whose fields are read refuse it; the others are only refused
     * when they would be re-rendered from beyond the frame. */
    struct Case {
        int id;
        bool shorthdr;
        int body;
        bool reads; /* fields are read even without re-rendering */
        bool last;  /* the log sets last_log_id */
    } cases[] = {
        { 42, false, 71, true, true },    { 1429, false, 71, true, true },
        { 1430, false, 43, true, true },  { 971, false, 43, true, true },
        { 1335, false, 47, true, true },  { 812, false, 59, true, true },
        { 813, true, 59, false, true },   { 325, true, 39, false, true },
        { 1462, true, 39, true, true },   { 507, false, 87, false, true },
        { 508, true, 87, true, true },    { 1465, false, 125, false, true },
        { 2051, false, 51, false, true }, { 265, false, 39, false, false },
        { 616, false, 39, false, false },
    };
    for (const Case &c : cases) {
        for (int format : { RAWFMT_OEMASC, RAWFMT_OEM4 }) {
            SCOPED_TRACE(std::to_string(c.id) + " format " + std::to_string(format));
            // One byte short of the layout, filled with 0x11.
            Bytes body(c.body, 0x11);
            Bytes f = c.shorthdr ? short_frame(c.id, body, 2200, 1000)
                                 : long_frame(c.id, body, 2200, 1000);
            Channels ch;
            ch.raw(0).format = format;
            // Sentinels in the channel and server solutions; a refused frame must leave them
            // unchanged.
            ch.raw(0).sol.num_sats = 7;
            ch.svr->rtk_slot[0].sol.num_sats = 8;
            ch.svr->rtk_slot[4].sol.status = 9;
            // ASCII format refuses every short log, since the re-render would read beyond the
            // frame; in binary only the logs that read their fields refuse it.
            if (c.reads || format == RAWFMT_OEMASC) {
                EXPECT_EQ(feed(ch.raw(0), f).back(), -1);
                // A refused frame sets no last_log_id.
                EXPECT_EQ(ch.raw(0).last_log_id, 0);
                EXPECT_EQ(ch.raw(0).sol.num_sats, 7);
            } else {
                EXPECT_EQ(feed(ch.raw(0), f).back(), c.id);
                // Logs 265 and 616 never set last_log_id, even when accepted.
                EXPECT_EQ(ch.raw(0).last_log_id, c.last ? c.id : 0);
                /* INSPVA clears the channel's solution whatever its length */
                EXPECT_EQ(ch.raw(0).sol.num_sats, c.id == 507 ? 0 : 7);
            }
            // No log here writes imu, the server slots or last_time from a short frame.
            EXPECT_EQ(ch.raw(0).sol.imu[0], 0.0);
            EXPECT_EQ(ch.svr->rtk_slot[0].sol.num_sats, 8);
            EXPECT_EQ(ch.svr->rtk_slot[4].sol.status, 9);
            EXPECT_EQ(ch.svr->last_time[0].time, 0);
            /* Not re-rendered: the frame is still the binary one. */
            EXPECT_EQ(ch.raw(0).frame[0], 0xAA);

            /* The full layout is accepted. */
            body.push_back(0x11);
            // The frame is rebuilt with the one missing byte and must then be accepted.
            f = c.shorthdr ? short_frame(c.id, body, 2200, 1000)
                           : long_frame(c.id, body, 2200, 1000);
            EXPECT_EQ(feed(ch.raw(0), f).back(), c.id);
        }
    }
}

TEST(Oem4Pos, WithoutAReceiverServerOnlyTheChannelIsWritten)
{
    Channels ch;
    // With the server pointer null, the position, heading and SATVIS2 logs are still accepted and
    // return their ids.
    ReceiverServer = nullptr;
    Bytes b(72, 0);
    EXPECT_EQ(feed(ch.raw(0), long_frame(42, b, 2200, 1000)).back(), 42);
    EXPECT_EQ(feed(ch.raw(0), long_frame(971, Bytes(44, 0), 2200, 1000)).back(), 971);
    Bytes vis(16, 0);
    EXPECT_EQ(feed(ch.raw(0), long_frame(1043, vis, 2200, 1000)).back(), 1043);
    // last_time stays 0: nothing reached the server.
    EXPECT_EQ(ch.svr->last_time[0].time, 0);
    // EXPECT failures do not return early, so the pointer is always restored for the tests that
    // follow.
    ReceiverServer = ch.svr;
}

TEST(Oem4Files, MakerLogs)
{
    Channels ch;
    Bytes body(1000, 0x42);
    // Log 4000 with a 1000-byte body of 0x42.
    Bytes f = long_frame(4000, body, 2200, 0);
    EXPECT_EQ(feed(ch.raw(0), f).back(), 4000);
    // frame_len is four less than the 1032 bytes the whole frame is compared over.
    EXPECT_EQ(ch.raw(0).frame_len + 4, 1032);
    EXPECT_EQ(std::memcmp(ch.raw(0).frame, f.data(), 1032), 0);
    EXPECT_EQ(ch.raw(0).last_log_id, 4000);

    // decode_zkfilesumINFO returns 4003 and sets last_log_id to it.
    EXPECT_EQ(decode_zkfilesumINFO(&ch.raw(0)), 4003);
    EXPECT_EQ(ch.raw(0).last_log_id, 4003);
    ch.raw(0).last_log_id = 0;
    // decode_log10086 returns 10086 and leaves last_log_id at 0.
    EXPECT_EQ(decode_log10086(&ch.raw(0)), 10086);
    EXPECT_EQ(ch.raw(0).last_log_id, 0);
}

TEST(Oem4Files, NameTables)
{
    struct {
        uint32 code;
        const char *name;
    } pos[] = { { 0, "NONE" },          { 18, "" }, { 51, "" }, { 50, "NARROW_INT" },
                { 56, "INS_RTKFIXED" }, { 57, "" } };
    // Gaps in the position-type table (18, 51 and 57) give an empty string.
    for (auto &p : pos) EXPECT_STREQ(postype_name(p.code), p.name) << p.code;
    struct {
        uint32 code;
        const char *name;
    } sol[] = { { 0, "SOL_COMPUTED" },
                { 10, "Reserved" },
                { 20, "UNAUTHORIZED" },
                { 22, "INVALID_RATE" },
                { 0xFFFFFFFFu, "Reserved" } };
    // Solution status 10 and values past the table, such as 0xFFFFFFFF, give "Reserved".
    for (auto &s : sol) EXPECT_STREQ(solstat_name(s.code), s.name) << s.code;
    struct {
        int code;
        const char *name;
    } ports[] = {
        { 0, "NO_PORTS" }, { 0xE0, "FPGACOM" }, { 0x21, "" }, { 192, "THISPORT" }, { 213, "MCOM4" }
    };
    // Port 0x21 is not in the table and gives an empty string.
    for (auto &p : ports) EXPECT_STREQ(oem_port_name(p.code), p.name) << p.code;
    struct {
        int code;
        const char *name;
    } ts[] = { { 20, "UNKNOWN" }, { 180, "FINESTEERING" }, { 200, "SATTIME" }, { 181, "" } };
    // 181 sits between known time statuses and gives an empty string.
    for (auto &t : ts) EXPECT_STREQ(oem_timestatus_name(t.code), t.name) << t.code;
}
