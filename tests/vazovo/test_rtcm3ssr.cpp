/*
 * RTCM 3 SSR and phase-bias messages: the real stream's 1059 and 1060
 * against an independent decode, and messages built here from the
 * RTCM 10403.3 layouts.
 */
#include "tests/support/BitWriter.h"
#include "tests/vazovo/rtcm_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using rtcmref::Decoder;
using rtcmref::Message;
using testbits::BitWriter;
using testbits::Bytes;

namespace
{

// Joins the directory in MARLITE_TEST_DATA with a file name, e.g. "pygpsdata-RTCM3.log" becomes
// that directory plus "/pygpsdata-RTCM3.log".
std::string datapath(const char *name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

// Returns only the seconds of the GPS week; the week number is written to a local and dropped, so
// comparisons here are by time of week.
double towof(epochtime_t t)
{
    int week = 0;
    return etimetogpsweek(t, &week);
}

int codeof(const char *text)
{
    return obscodeparse(text, nullptr);
}

// Pushes a frame one byte at a time and returns only the result of the final byte, which is where
// a complete frame's outcome appears; results from earlier bytes are discarded.
int feed(rtcmdecoder_t *rtcm, const Bytes &frame)
{
    int last = 0;
    for (uint8 b : frame) last = input_rtcm3(rtcm, b);
    return last;
}

} /* namespace */

/* Every SSR value of the real stream equals the independent decode within
 * the field's resolution. */
TEST(Rtcm3Ssr, RealStreamAgainstReference)
{
    // One reference Message per frame of the recording, in stream order, so n below walks this
    // vector in step with the decoder.
    std::vector<Message> ref =
        rtcmref::readdump(datapath("pygpsdata-RTCM3.log") + ".pyrtcm-1.1.12.txt");
    rtcmref::ReplayClock clock(rtcmref::recordingtime("pygpsdata-RTCM3.log"));
    Decoder d;
    size_t n = 0;
    int checked = 0;
    // The callback runs once per frame; ASSERT_LT stops the test if the decoder yields more frames
    // than the reference has entries.
    rtcmref::forframes(d.get(), rtcmref::readbytes(datapath("pygpsdata-RTCM3.log")), [&](int ret) {
        ASSERT_LT(n, ref.size());
        const Message &m = ref[n++];
        if (m.type != 1059 && m.type != 1060) return;
        SCOPED_TRACE(m.type);
        // Expected return: 0 when DF388 is set (the multiple-message flag) and 10 when it is
        // clear.
        EXPECT_EQ(ret, m.num("DF388") ? 0 : 10);
        EXPECT_NEAR(towof(d->time), m.num("DF385"), 1e-9);
        int nsat = (int)m.num("DF387");
        // Maps the 4-bit update-interval index to seconds, e.g. index 3 is 10 s and index 15 is
        // 10800 s.
        static const double udis[16] = { 1,   2,   5,   10,  15,   30,   60,   120,
                                         240, 300, 600, 900, 1800, 3600, 7200, 10800 };
        for (int k = 1; k <= nsat; k++) {
            // DF068 is the GPS PRN; satindex gives a 1-based satellite number, so its ssr slot is
            // sat - 1.
            int sat = satindex(SYS_GPS, (int)m.num("DF068", k));
            const ssrcorr_t &c = d->ssr[sat - 1];
            EXPECT_EQ(c.updated, 1);
            if (m.type == 1060) {
                EXPECT_EQ(c.iode, (int)m.num("DF071", k));
                EXPECT_EQ(c.datum, (int)m.num("DF375"));
                EXPECT_EQ(c.iod[0], (int)m.num("DF413"));
                EXPECT_EQ(c.udi[0], udis[(int)m.num("DF391")]);
                EXPECT_EQ(c.udi[1], udis[(int)m.num("DF391")]);
                // The first three names are the orbit components and the last three their rates,
                // paired by index a and a + 3; reference values are scaled by 1e-3 to compare with
                // the stored ones.
                const char *orb[6] = { "DF365", "DF366", "DF367", "DF368", "DF369", "DF370" };
                for (int a = 0; a < 3; a++) {
                    EXPECT_NEAR(c.orbitcorr[a], m.num(orb[a], k) * 1e-3, 1e-9);
                    EXPECT_NEAR(c.orbitrate[a], m.num(orb[a + 3], k) * 1e-3, 1e-12);
                }
                EXPECT_NEAR(c.clockcorr[0], m.num("DF376", k) * 1e-3, 1e-9);
                EXPECT_NEAR(c.clockcorr[1], m.num("DF377", k) * 1e-3, 1e-12);
                EXPECT_NEAR(c.clockcorr[2], m.num("DF378", k) * 1e-3, 1e-14);
                // Both reference times, orbit and clock, must equal the message time exactly, not
                // within a tolerance.
                EXPECT_EQ(etimediff(c.reftime[0], d->time), 0.0);
                EXPECT_EQ(etimediff(c.reftime[1], d->time), 0.0);
            } else {
                EXPECT_EQ(c.iod[4], (int)m.num("DF413"));
                int nb = (int)m.num("DF379", k);
                // Maps the DF380 signal id, used as the index, to an observation code, e.g. 0 is
                // "1C" and 11 is "2W".
                static const char *gps[] = { "1C", "1P", "1W", "1Y", "1M", "2C", "2D", "2S", "2L",
                                             "2X", "2P", "2W", "2Y", "2M", "5D", "5P", "5X" };
                int nonzero = 0;
                // Counts nonzero biases across the whole array, so a stale bias left from an
                // earlier message would make this differ from the count of nonzero values in the
                // message.
                for (float b : c.codebias) nonzero += b != 0.0f;
                int expectnonzero = 0;
                for (int b = 1; b <= nb; b++) {
                    char sig[32], val[32];
                    // Reference field names carry the satellite index k and the bias index b as
                    // two digits each, e.g. "DF380_01_02".
                    snprintf(sig, sizeof(sig), "DF380_%02d_%02d", k, b);
                    snprintf(val, sizeof(val), "DF383_%02d_%02d", k, b);
                    int code = codeof(gps[(int)m.num(sig)]);
                    EXPECT_NEAR(c.codebias[code - 1], m.num(val), 1e-6) << sig;
                    expectnonzero += m.num(val) != 0.0;
                }
                EXPECT_EQ(nonzero, expectnonzero);
            }
            checked++;
        }
    });
    EXPECT_EQ(n, ref.size());
    // The recording's 1059 and 1060 messages hold 60 satellite entries in total.
    EXPECT_EQ(checked, 60);
}

namespace
{

/* One satellite of an SSR message built here. */
struct SsrSat {
    // The raw PRN field, not the satellite number: for QZSS a field of 1 is PRN 193.
    int prn; /* PRN field as sent */
    int iode = 0;
    // Written with the system's CRC width from sysbits, which is 24 only for SBAS and BeiDou.
    int64_t crc = 0;
    double orbit[6] = { 0, 0, 0, 0, 0, 0 }; /* radial, along, cross and rates */
    double clock[3] = { 0, 0, 0 };
    int ura = 0;
    double hrclock = 0.0;
    std::vector<std::pair<int, double>> biases; /* signal id, bias (m) */
};

/* Field widths of a system: PRN, IODE, IOD CRC. */
struct SysBits {
    // Widths in bits of the PRN, IODE and IOD CRC fields.
    int prn, iode, crc;
};

SysBits sysbits(int sys)
{
    switch (sys) {
    case SYS_GLO: return { 5, 8, 0 };
    case SYS_GAL: return { 6, 10, 0 };
    case SYS_QZS: return { 4, 8, 0 };
    case SYS_SBS: return { 6, 9, 24 };
    case SYS_BDS: return { 6, 10, 24 };
    default: return { 6, 8, 0 };
    }
}

/* kind: 1 orbit, 2 clock, 3 code bias, 4 combined, 5 URA, 6 high-rate
 * clock, 7 phase bias. */
Bytes ssrmsg(int type, int sys, int kind, double epoch, int udi, int sync, int iod,
             const std::vector<SsrSat> &sats)
{
    SysBits sb = sysbits(sys);
    BitWriter w;
    // Header: 12-bit type, epoch in whole seconds (17 bits for GLONASS, 20 otherwise), then the
    // 4-bit update-interval index.
    w.u((uint64_t)type, 12).ur(epoch, 1.0, sys == SYS_GLO ? 17 : 20).u((uint64_t)udi, 4);
    w.u((uint64_t)sync, 1);
    // The datum bit is present only in orbit and combined messages.
    if (kind == 1 || kind == 4) w.u(0, 1); /* datum */
    // IOD in 4 bits, then fixed values 1234 and 2 in 16-bit and 4-bit fields.
    w.u((uint64_t)iod, 4).u(1234, 16).u(2, 4);
    // Phase-bias headers carry two extra bits after the IOD fields.
    if (kind == 7) w.u(0, 2);
    // The satellite count is 4 bits for QZSS and 6 bits otherwise.
    w.u(sats.size(), sys == SYS_QZS ? 4 : 6);
    for (const SsrSat &s : sats) {
        w.u((uint64_t)s.prn, sb.prn);
        if (kind == 1 || kind == 4) {
            w.u((uint64_t)s.iode, sb.iode).u((uint64_t)s.crc, sb.crc);
            // Values are scaled by the resolution before being written, e.g. a radial correction
            // of 0.1234 m at 1e-4 m becomes 1234 in 22 bits.
            w.sr(s.orbit[0], 1e-4, 22).sr(s.orbit[1], 4e-4, 20).sr(s.orbit[2], 4e-4, 20);
            w.sr(s.orbit[3], 1e-6, 21).sr(s.orbit[4], 4e-6, 19).sr(s.orbit[5], 4e-6, 19);
        }
        if (kind == 2 || kind == 4) {
            // Clock polynomial at 1e-4, 1e-6 and 2e-8 resolution, e.g. -1.5 m is written as
            // -15000.
            w.sr(s.clock[0], 1e-4, 22).sr(s.clock[1], 1e-6, 21).sr(s.clock[2], 2e-8, 27);
        }
        if (kind == 3) {
            w.u(s.biases.size(), 5);
            // Each bias is a 5-bit signal id followed by a 14-bit value in 0.01 m units, so 1.25 m
            // is 125.
            for (auto &b : s.biases) w.u((uint64_t)b.first, 5).sr(b.second, 0.01, 14);
        }
        if (kind == 5) w.u((uint64_t)s.ura, 6);
        if (kind == 6) w.sr(s.hrclock, 1e-4, 22);
        if (kind == 7) {
            // Per satellite: bias count, then a yaw of 128 in 9 bits and a yaw rate of -64 in 8
            // bits, which CodeAndPhaseBiases expects to decode as 90 and -64/8192*180.
            w.u(s.biases.size(), 5).u(128, 9).s(-64, 8);
            for (auto &b : s.biases) {
                // Fixed values 1, 2 and 3 in 1-, 2- and 4-bit fields, then the bias at 1e-4 m in
                // 20 bits and a standard deviation of 0.0123 at 1e-4 in 17 bits.
                w.u((uint64_t)b.first, 5).u(1, 1).u(2, 2).u(3, 4).sr(b.second, 1e-4, 20);
                w.ur(0.0123, 1e-4, 17);
            }
        }
    }
    // Pads the payload to a whole byte before it is wrapped in an RTCM 3 frame.
    return testbits::rtcm3frame(w.align().payload());
}

} /* namespace */

TEST(Rtcm3Ssr, ResultsAndStorage)
{
    Decoder d;
    d->time = gpsweektoetime(2150, 100000.0);
    SsrSat g;
    g.prn = 7;
    g.iode = 55;
    g.orbit[0] = 0.1234;
    g.orbit[1] = -0.5;
    g.orbit[4] = 0.004;
    /* orbit: 0 with the multiple-message flag, 10 without; both store */
    EXPECT_EQ(feed(d.get(), ssrmsg(1057, SYS_GPS, 1, 100010, 3, 1, 5, { g })), 0);
    EXPECT_EQ(d->ssr[6].updated, 1);
    EXPECT_NEAR(d->ssr[6].orbitcorr[0], 0.1234, 1e-12);
    // Clears the flag so the next message must set it again on its own.
    d->ssr[6].updated = 0;
    EXPECT_EQ(feed(d.get(), ssrmsg(1057, SYS_GPS, 1, 100010, 3, 0, 5, { g })), 10);
    EXPECT_EQ(d->ssr[6].updated, 1);
    EXPECT_EQ(d->ssr[6].iode, 55);
    // Index 3 from the message above is 10 s.
    EXPECT_EQ(d->ssr[6].udi[0], 10.0);
    EXPECT_EQ(d->ssr[6].iod[0], 5);
    EXPECT_NEAR(d->ssr[6].orbitrate[1], 0.004, 1e-12);
    EXPECT_EQ(towof(d->ssr[6].reftime[0]), 100010.0);

    /* update interval 15 is 10800 s; combined orbit and clock, URA and the
     * high-rate clock */
    g.clock[0] = -1.5;
    g.clock[1] = 0.001;
    g.clock[2] = 2e-6;
    // Fits the 6-bit URA field: 0x2B is 43.
    g.ura = 0x2B;
    g.hrclock = 0.0321;
    EXPECT_EQ(feed(d.get(), ssrmsg(1060, SYS_GPS, 4, 100020, 15, 0, 6, { g })), 10);
    EXPECT_EQ(d->ssr[6].udi[0], 10800.0);
    EXPECT_EQ(d->ssr[6].udi[1], 10800.0);
    EXPECT_NEAR(d->ssr[6].clockcorr[0], -1.5, 1e-12);
    EXPECT_NEAR(d->ssr[6].clockcorr[2], 2e-6, 1e-15);
    EXPECT_EQ(feed(d.get(), ssrmsg(1061, SYS_GPS, 5, 100020, 2, 0, 6, { g })), 10);
    EXPECT_EQ(d->ssr[6].uraindex, 0x2B);
    EXPECT_EQ(feed(d.get(), ssrmsg(1062, SYS_GPS, 6, 100021, 0, 0, 6, { g })), 10);
    EXPECT_NEAR(d->ssr[6].hrclock, 0.0321, 1e-12);
    EXPECT_EQ(towof(d->ssr[6].reftime[2]), 100021.0);
    EXPECT_EQ(feed(d.get(), ssrmsg(1058, SYS_GPS, 2, 100022, 0, 0, 6, { g })), 10);
    EXPECT_EQ(towof(d->ssr[6].reftime[1]), 100022.0);

    /* a header one bit short is a length error */
    Bytes full = ssrmsg(1057, SYS_GPS, 1, 100010, 3, 0, 5, {});
    // Skips the 3-byte frame header and rewraps only the first 8 payload bytes, so the message
    // ends inside its own header.
    Bytes cut = testbits::rtcm3frame(Bytes(full.begin() + 3, full.begin() + 3 + 8));
    EXPECT_EQ(feed(d.get(), cut), -1);
}

TEST(Rtcm3Ssr, SatelliteFieldsPerSystem)
{
    // prnfield is the value sent; prn is the PRN it must resolve to.
    struct Case {
        const char *what;
        int type, sys, prnfield, prn;
    } cases[] = {
        { "QZSS: 4-bit count and PRN, field 1 is 193", 1246, SYS_QZS, 1, 193 },
        { "BeiDou: PRN field 5 is C06, 24-bit IOD CRC", 1258, SYS_BDS, 5, 6 },
        { "SBAS: 9-bit IODE and 24-bit IOD CRC", 1252, SYS_SBS, 7, 127 },
        { "Galileo: 10-bit IODnav", 1240, SYS_GAL, 12, 12 },
        { "GLONASS: 5-bit slot", 1063, SYS_GLO, 21, 21 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Decoder d;
        d->time = gpsweektoetime(2150, 100000.0);
        SsrSat a, b;
        a.prn = c.prnfield;
        // IODE 300 reduced to the field width: 44 with 8 bits, 300 with 9 or 10 bits.
        a.iode = 300 % (1 << sysbits(c.sys).iode);
        // The CRC value is 0xABCDE, which fits in 24 bits; systems without a CRC field expect 0.
        a.crc = sysbits(c.sys).crc ? 0xABCDE % (1 << sysbits(c.sys).crc) : 0;
        a.orbit[0] = 1.0;
        b = a;
        b.prn = c.prnfield + 1;
        b.orbit[0] = -2.0;
        // 100010 does not fit in GLONASS's 17-bit epoch, which tops out at 131071, so 3600 is used
        // instead.
        double epoch = c.sys == SYS_GLO ? 3600.0 : 100010.0;
        EXPECT_EQ(feed(d.get(), ssrmsg(c.type, c.sys, 1, epoch, 1, 0, 3, { a, b })), 10);
        int sa = satindex(c.sys, c.prn), sb = satindex(c.sys, c.prn + 1);
        ASSERT_GT(sa, 0);
        EXPECT_NEAR(d->ssr[sa - 1].orbitcorr[0], 1.0, 1e-12);
        EXPECT_EQ(d->ssr[sa - 1].iode, a.iode);
        EXPECT_EQ(d->ssr[sa - 1].iodecrc, (int)a.crc);
        /* the second satellite lands where it should only when the first one's
         * fields had the system's widths */
        EXPECT_NEAR(d->ssr[sb - 1].orbitcorr[0], -2.0, 1e-12);
        /* BeiDou epochs are GPS seconds of week too, with no 14 s shift */
        if (c.sys != SYS_GLO) {
            EXPECT_EQ(towof(d->time), 100010.0);
        }
    }
}

TEST(Rtcm3Ssr, CodeAndPhaseBiases)
{
    Decoder d;
    d->time = gpsweektoetime(2150, 100000.0);
    SsrSat s;
    s.prn = 3;
    s.biases = { { 0, 1.25 }, { 11, -0.5 } }; /* 1C, 2W */
    EXPECT_EQ(feed(d.get(), ssrmsg(1059, SYS_GPS, 3, 100010, 0, 0, 1, { s })), 10);
    // A reference into the decoder's storage, so it shows what the second message leaves behind.
    const ssrcorr_t &c = d->ssr[2];
    EXPECT_NEAR(c.codebias[codeof("1C") - 1], 1.25, 1e-6);
    EXPECT_NEAR(c.codebias[codeof("2W") - 1], -0.5, 1e-6);
    /* signal id 17 is beyond GPS's table: skipped, the others are kept; a
     * message without 2W clears it */
    s.biases = { { 17, 3.0 }, { 0, 0.75 } };
    EXPECT_EQ(feed(d.get(), ssrmsg(1059, SYS_GPS, 3, 100011, 0, 0, 1, { s })), 10);
    EXPECT_NEAR(c.codebias[codeof("1C") - 1], 0.75, 1e-6);
    EXPECT_EQ(c.codebias[codeof("2W") - 1], 0.0f);
    // Slot 4 of reftime holds the code-bias epoch.
    EXPECT_EQ(towof(c.reftime[4]), 100011.0);

    /* phase biases: 20 even with the multiple-message flag, updated untouched */
    Decoder p;
    p->time = gpsweektoetime(2150, 100000.0);
    SsrSat q;
    q.prn = 9;
    q.biases = { { 0, 0.1234 }, { 8, -0.25 } }; /* 1A, 7I */
    // Galileo phase biases return 20 even though the multiple-message flag is set.
    EXPECT_EQ(feed(p.get(), ssrmsg(2067, SYS_GAL, 7, 100010, 1, 1, 2, { q })), 20);
    const ssrcorr_t &e = p->ssr[satindex(SYS_GAL, 9) - 1];
    EXPECT_EQ(e.updated, 0);
    EXPECT_NEAR(e.phasebias[codeof("1A") - 1], 0.1234, 1e-9);
    EXPECT_NEAR(e.phasebias[codeof("7I") - 1], -0.25, 1e-9);
    EXPECT_NEAR(e.phasebiasstd[codeof("7I") - 1], 0.0123, 1e-6);
    EXPECT_NEAR(e.yawangle, 90.0, 1e-12);
    EXPECT_NEAR(e.yawrate, -64.0 / 8192.0 * 180.0, 1e-12);
    // Update-interval index 1 is 2 s, stored in slot 5.
    EXPECT_EQ(e.udi[5], 2.0);
    /* SBAS phase biases (2069) are not decoded */
    EXPECT_EQ(feed(p.get(), ssrmsg(2069, SYS_GPS, 7, 100010, 1, 0, 2, { q })), 0);
    // The undecoded message is still counted.
    EXPECT_EQ(p->msgcount3[369], 1u);
}
