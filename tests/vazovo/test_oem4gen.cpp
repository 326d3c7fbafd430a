/*
 * OEM-style log encoders: TRACKSTAT, SATVIS2 and BESTPOS frames built from
 * the library's records and read back through input_oem4.
 */
#include "oem4_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using oemtest::Bytes;
using oemtest::Channels;

namespace
{

// Pushes the bytes through input_oem4 one at a time and returns only the last byte's code, so a
// frame's result shows only when the frame ends at byte n-1; with n of 0 the result is 0.
int feed_last(rawdecoder_t &raw, const uint8 *f, int n)
{
    int r = 0;
    for (int i = 0; i < n; i++) r = input_oem4(&raw, f[i]);
    return r;
}

// memcpy reads an unaligned offset such as buf + 40 without a misaligned access, taking the bytes
// in host order.
uint32 u4(const uint8 *p)
{
    uint32 v;
    std::memcpy(&v, p, 4);
    return v;
}

float r4(const uint8 *p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The time 345600.0005 s makes the encoder round 345600000.5 ms up to 345600001; slot k gets range
// 2.2e7 + k, Doppler -1000(k+1) and lock 10(k+1) s, so the three slots differ.
satobs_t record(int sat, uint8 snr0, uint8 snr1, uint8 snr2)
{
    satobs_t o;
    std::memset(&o, 0, sizeof o);
    o.time = gpsweektoetime(2155, 345600.0005);
    o.sat = (uint8)sat;
    o.snr[0] = snr0;
    o.snr[1] = snr1;
    o.snr[2] = snr2;
    for (int k = 0; k < 3; k++) {
        o.range[k] = 2.2e7 + k;
        o.doppler[k] = -1000.0f * (k + 1);
        o.lock_sec[k] = 10.0f * (k + 1);
    }
    /* GPS L1 C/A and L2 P(Y) tracking words, locked */
    o.track_status[0] = 0x00000400u | 4;
    // The shift binds before the |, so the word is 0x400 | 0x01200000 = 0x01200400; slot 2 keeps a
    // zero tracking word.
    o.track_status[1] = 0x00000400u | 9u << 21;
    return o;
}

TEST(OemEncoders, TrackstatFramesReadBack)
{
    sol_t sol;
    std::memset(&sol, 0, sizeof sol);
    sol.status = 1;
    // Lengths follow 28 header + 16 fixed body + 40 per entry + 4 CRC: two entries give 128 and
    // none give 48, so a slot with zero C/N0 adds no entry.
    struct Case {
        const char *what;
        std::vector<satobs_t> obs;
        int length, entries;
        uint16 prn_field, second_field;
    } cases[] = {
        { "GPS slots 0 and 1", { record(satindex(SYS_GPS, 5), 180, 160, 0) }, 128, 2, 5, 0 },
        { "every C/N0 zero", { record(satindex(SYS_GPS, 5), 0, 0, 0) }, 48, 0, 0, 0 },
        { "GLONASS slot 5, channel -3",
          { [] {
              // Only slot 0 carries C/N0, so one entry is expected: 32 + 16 + 40 = 88.
              satobs_t o = record(satindex(SYS_GLO, 5), 160, 0, 0);
              o.freq_channel = -3;
              return o;
          }() },
          88,
          1,
          42,
          4 },
    };
    for (const Case &c : cases) {
        uint8 buf[2048];
        // 0xEE marks bytes never written, which the checks below use to prove the frame stops at n
        // and that a refused call writes nothing.
        std::memset(buf, 0xEE, sizeof buf);
        int n = gen_trackstatb(buf, 0, c.obs.data(), (int)c.obs.size(), &sol);
        ASSERT_EQ(n, c.length) << c.what;
        EXPECT_EQ(buf[n], 0xEE) << c.what; /* nothing written after the CRC */
        // The 16-bit length excludes header and CRC: 128 - 32 = 96 for the two-entry case.
        EXPECT_EQ(buf[8] | buf[9] << 8, c.length - 32) << c.what;
        EXPECT_EQ(u4(buf + 28 + 12), (uint32)c.entries) << c.what;
        EXPECT_EQ(u4(buf + 28 + 4), 50u); /* narrow-lane fixed for status 1 */
        EXPECT_EQ(buf[14] | buf[15] << 8, 2155);
        EXPECT_EQ(u4(buf + 16), 345600001u); /* ms rounded half away from zero */
        if (c.entries) {
            EXPECT_EQ(buf[44] | buf[45] << 8, c.prn_field) << c.what;
            EXPECT_EQ(buf[46] | buf[47] << 8, c.second_field) << c.what;
            // The quarter-dB C/N0 byte goes out as a float, so 180 becomes 45.0 dB-Hz.
            EXPECT_EQ(r4(buf + 44 + 20), c.obs[0].snr[0] * 0.25f);
        }
        Channels ch;
        // Every frame, the one without entries too, must decode to code 83 on a fresh channel.
        EXPECT_EQ(feed_last(ch.raw(0), buf, n), 83) << c.what;
        // The two entries of one satellite must fold back into a single record with both C/N0
        // slots restored.
        if (c.entries == 2) {
            ASSERT_EQ(ch.raw(0).obs.count, 1);
            EXPECT_EQ(ch.raw(0).obs.records[0].snr[0], 180);
            EXPECT_EQ(ch.raw(0).obs.records[0].snr[1], 160);
        }
    }
    uint8 buf[64];
    std::memset(buf, 0xEE, sizeof buf);
    satobs_t one = record(1, 1, 0, 0);
    // A count of 0 returns 0 and writes nothing, even though the observation pointer is valid.
    EXPECT_EQ(gen_trackstatb(buf, 0, &one, 0, &sol), 0);
    EXPECT_EQ(buf[0], 0xEE);
}

TEST(OemEncoders, BestposSigmaOrderAndTypes)
{
    /* a point with a known east/north/up covariance */
    double geo[3] = { 40.0 * VZ_D2R, 116.0 * VZ_D2R, 50.0 }, xyz[3];
    geotoxyz(geo, xyz);
    // East, north and up variances 1, 4 and 9 m^2 are sigmas 1, 2 and 3 m, expected in the frame
    // as latitude 2, longitude 1, height 3.
    double Q[9] = { 1.0, 0, 0, 0, 4.0, 0, 0, 0, 9.0 }, P[9];
    enucovtoxyz(geo, Q, P);
    struct Case {
        const char *what;
        int status;
        double east_var;
        uint32 postype, solstat;
        float east_sd;
    } cases[] = {
        { "single", 5, 1.0, 16, 0, 1.0f },
        { "no solution", 0, 1.0, 0, 1, 1.0f },
        { "fixed", 1, 1.0, 50, 0, 1.0f },
        { "status 9: outside the table", 9, 1.0, 0, 0, 1.0f },
        { "negative east variance", 5, -1.0, 16, 0, 0.0f },
        { "NaN east variance", 5, NAN, 16, 0, 0.0f },
    };
    for (const Case &c : cases) {
        sol_t sol;
        std::memset(&sol, 0, sizeof sol);
        sol.time = gpsweektoetime(2155, 1000.25);
        std::memcpy(sol.pos, xyz, sizeof xyz);
        double Qc[9] = { c.east_var, 0, 0, 0, 4.0, 0, 0, 0, 9.0 }, Pc[9];
        enucovtoxyz(geo, Qc, Pc);
        // For the NaN case the stored matrix is the base P with only its first element set to NaN,
        // so the NaN enters the XYZ covariance directly instead of through enucovtoxyz.
        if (std::isnan(c.east_var)) std::memcpy(Pc, P, sizeof P), Pc[0] = NAN;
        solcovstore(Pc, &sol);
        sol.status = (uint8)c.status;
        sol.diff_age = 1.5f;
        sol.num_sats = 17;
        uint8 buf[128];
        std::memset(buf, 0xEE, sizeof buf);
        // The frame is fixed at 104 = 28 + 72 + 4 bytes for every status, status 9 included.
        ASSERT_EQ(gen_bestposb(buf, 0, &sol), 104) << c.what;
        const uint8 *b = buf + 28;
        EXPECT_EQ(u4(b), c.solstat) << c.what;
        EXPECT_EQ(u4(b + 4), c.postype) << c.what;
        EXPECT_EQ(u4(b + 36), 61u);
        if (!std::isnan(c.east_var)) {
            EXPECT_NEAR(r4(b + 40), 2.0f, 1e-5) << c.what; /* latitude (north) first */
            EXPECT_NEAR(r4(b + 44), c.east_sd, 1e-5) << c.what;
            EXPECT_NEAR(r4(b + 48), 3.0f, 1e-5) << c.what;
        } else {
            EXPECT_EQ(r4(b + 44), 0.0f); /* a NaN makes the whole rotation unknown */
        }
        EXPECT_EQ(r4(b + 56), 1.5f);
        for (int i = 64; i < 68; i++) EXPECT_EQ(b[i], 17);
        EXPECT_EQ(b[52], 0xEE); /* not written */

        Channels ch;
        // The decoded solution is read from the global ReceiverServer->rtk_slot[0], not from the
        // channel; variances come back north first, e.g. pos_var[0] = 2^2 = 4.
        ASSERT_EQ(feed_last(ch.raw(0), buf, 104), 42) << c.what;
        const sol_t &back = ReceiverServer->rtk_slot[0].sol;
        EXPECT_NEAR(back.pos[0], xyz[0], 1e-3) << c.what;
        EXPECT_NEAR(back.pos[1], xyz[1], 1e-3);
        EXPECT_NEAR(back.pos[2], xyz[2], 1e-3);
        if (!std::isnan(c.east_var)) {
            EXPECT_NEAR(back.pos_var[0], 4.0f, 1e-4) << c.what;
            EXPECT_NEAR(back.pos_var[1], c.east_sd * c.east_sd, 1e-4) << c.what;
        }
        EXPECT_EQ(back.num_sats, 17);
    }
}

TEST(OemEncoders, Satvis2FramesReadBack)
{
    satvisrec_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.week = 2155;
    rec.tow = 5000.0;
    rec.sysindex = 3; /* Galileo: system code 5 */
    rec.word1 = 1;
    rec.word2 = 1;
    rec.count = 2;
    // Entry 0 must come back as azimuth 120 and elevation 45 degrees, so the fourth value is
    // elevation and the fifth azimuth.
    rec.entry[0] = { 11, 0, 0, 45.0, 120.0, 100.0, 101.0 };
    rec.entry[1] = { 12, 0, 0, -5.0, 300.0, 0.0, 0.0 };
    uint8 buf[4096];
    std::memset(buf, 0xEE, sizeof buf);
    int n = gen_satvis2b(buf, 0, &rec);
    // Two entries: 28 + 16 + 2 × 40 + 4 = 128 bytes.
    ASSERT_EQ(n, 28 + 16 + 80 + 4);
    EXPECT_EQ(u4(buf + 28), 5u);
    Channels ch;
    ASSERT_EQ(feed_last(ch.raw(0), buf, n), 1043);
    const satstatus_t &s = ReceiverServer->rtk_slot[0].satstat[satindex(SYS_GAL, 11) - 1];
    EXPECT_NEAR(s.azel[0], 120.0 * VZ_D2R, 1e-12);
    EXPECT_NEAR(s.azel[1], 45.0 * VZ_D2R, 1e-12);

    /* every system index of the table, and none outside it */
    const uint32 codes[7] = { 0, 1, 2, 5, 6, 7, 9 };
    // Indices -1 and 7 lie just outside the seven codes and must give 0 with nothing written; in
    // between the count stays 2 and only the system word changes.
    for (int i = -1; i <= 7; i++) {
        rec.sysindex = i;
        std::memset(buf, 0xEE, sizeof buf);
        int m = gen_satvis2b(buf, 0, &rec);
        if (i < 0 || i > 6) {
            EXPECT_EQ(m, 0) << i;
            EXPECT_EQ(buf[0], 0xEE) << i;
        } else {
            EXPECT_EQ(u4(buf + 28), codes[i]) << i;
        }
    }
    /* a count beyond the record's entries is bounded */
    rec.sysindex = 0;
    rec.count = 100000;
    // Only SATVIS_MAXENT entries of 40 bytes are written, whatever the count says.
    EXPECT_EQ(gen_satvis2b(buf, 0, &rec), 28 + 16 + 40 * SATVIS_MAXENT + 4);
}

} // namespace
