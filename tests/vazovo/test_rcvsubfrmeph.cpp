// Raw subframes to ephemerides through the u-blox (RXM-SFRBX, RXM-SFRB) and
// SkyTraq (0xE0) decoders: the GPS and BeiDou records of real broadcast files
// encoded by the test-side encoders (IS-GPS-200, BeiDou B1I ICD), decoded
// back and compared with the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "navtest_util.h"
#include "rcv_test_util.h"

using namespace navtest;

namespace
{

rcvtest::Bytes ubxFrame(int cls, int id, const rcvtest::Bytes &payload)
{
    rcvtest::Bytes f(6 + payload.size() + 2, 0);
    f[0] = 0xB5;
    f[1] = 0x62;
    f[2] = (uint8)cls;
    f[3] = (uint8)id;
    rcvtest::putU2L(f, 4, (unsigned)payload.size());
    for (size_t i = 0; i < payload.size(); i++) f[6 + i] = payload[i];
    ubxchecksumset(f.data(), (int)f.size());
    return f;
}

// Ten 24-bit data words of a subframe.
uint32 dataword(const uint8_t sf[30], int k)
{
    return (uint32)navbits::get_bits(sf, 24 * k, 24);
}

// RXM-SFRBX: gnssId 0, the PRN, ten words with the data in bits 29..6.
rcvtest::Bytes sfrbx(int prn, const uint8_t sf[30])
{
    rcvtest::Bytes p(8 + 40, 0);
    p[1] = (uint8)prn;
    p[4] = 10;
    p[6] = 2;
    for (int k = 0; k < 10; k++) rcvtest::putU4L(p, 8 + 4 * k, dataword(sf, k) << 6);
    return ubxFrame(0x02, 0x13, p);
}

// RXM-SFRB: channel, PRN, ten words with the data in bits 23..0.
rcvtest::Bytes sfrb(int prn, const uint8_t sf[30])
{
    rcvtest::Bytes p(2 + 40, 0);
    p[1] = (uint8)prn;
    for (int k = 0; k < 10; k++) rcvtest::putU4L(p, 2 + 4 * k, dataword(sf, k));
    return ubxFrame(0x02, 0x11, p);
}

// SkyTraq 0xE0: PRN, subframe number and the 30 subframe bytes.
rcvtest::Bytes stqSubframe(int prn, int id, const uint8_t sf[30])
{
    rcvtest::Bytes p = { 0xE0, (uint8)prn, (uint8)id };
    p.insert(p.end(), sf, sf + 30);
    rcvtest::Bytes f(4 + p.size() + 3, 0);
    f[0] = 0xA0;
    f[1] = 0xA1;
    rcvtest::putU2B(f, 2, (unsigned)p.size());
    uint8 cs = 0;
    for (size_t i = 0; i < p.size(); i++) {
        f[4 + i] = p[i];
        cs ^= p[i];
    }
    f[4 + p.size()] = cs;
    f[5 + p.size()] = 0x0D;
    f[6 + p.size()] = 0x0A;
    return f;
}

} // namespace

TEST(SubframeEphemeris, BroadcastRecordsThroughUbloxAndSkyTraq)
{
    std::vector<Kepler> recs = read_kepler("brdc1180.21n.slice", 'G');
    ASSERT_GT(recs.size(), 10u);
    ClockAt clock(gpsweektoetime(recs[0].week, recs[0].toes));
    for (const Kepler &k : recs) {
        std::string id = "G" + std::to_string(k.prn) + " toe " + std::to_string(k.toes);
        uint8_t sf[3][30];
        Overflow over = navbits::lnav_ephemeris(k, sf);
        int sat = satindex(SYS_GPS, k.prn);
        for (int form = 0; form < 3; form++) {
            const char *name[] = { " SFRBX", " SFRB", " SkyTraq" };
            int fmt = form < 2 ? RAWFMT_UBX : RAWFMT_STQ;
            auto frame = [&](int s) {
                return form == 0   ? sfrbx(k.prn, sf[s])
                       : form == 1 ? sfrb(k.prn, sf[s])
                                   : stqSubframe(k.prn, s + 1, sf[s]);
            };
            rcvtest::Channel ch(fmt);
            std::vector<int> got;
            for (int s = 0; s < 3; s++) {
                std::vector<int> r = rcvtest::feed(ch.raw, fmt, frame(s));
                got.insert(got.end(), r.begin(), r.end());
            }
            ASSERT_EQ(got, std::vector<int>{ 2 }) << id << name[form];
            EXPECT_EQ(ch.raw->eph_sat, sat);
            const keplereph_t &e = ch.raw->nav.eph[sat - 1];
            expect_kepler(e, k, kLsbLnav, over, id);
            EXPECT_EQ(e.iode, k.iode) << id;
            EXPECT_EQ(e.iodc, k.iodc) << id;
            EXPECT_EQ(e.svh, k.health) << id;
            // the same subframes again: a repeat, not stored
            EXPECT_EQ(rcvtest::feed(ch.raw, fmt, frame(2)), std::vector<int>()) << id << name[form];
        }
    }
}

// Subframe 4 carries the ionosphere/UTC parameters only on its page 18 (SV ID
// 56, IS-GPS-200 20.3.3.5.1); an almanac page hands out nothing, so a caller
// never takes a 9 for parameters that did not arrive.
TEST(SubframeEphemeris, SubframeFourHandsOutIonUtcOnlyFromItsPage18)
{
    navbits::RinexNavHeader h;
    read_nav("brdc1180.21n.slice", &h);
    ASSERT_TRUE(h.has_iongps && h.has_utcgps);
    ClockAt clock(gpsweektoetime(2154, 300000.0));
    double utc[8] = { h.utcgps[0], h.utcgps[1], h.utcgps[2], (double)((int)h.utcgps[3] & 0xFF),
                      18,          18,          137,         7 };
    uint8_t ionutc[30], alm[30];
    ASSERT_TRUE(navbits::lnav_ionutc_page(h.iongps, utc, 1, 1000, ionutc).empty());
    navbits::LnavAlmanac a;
    a.e = 0.01;
    a.sqrtA = 5153.6;
    ASSERT_TRUE(navbits::lnav_almanac_page(a, 4, 1, 28, 1000, alm).empty());
    const int prn = 5;
    for (int form = 0; form < 3; form++) {
        const char *name[] = { "SFRBX", "SFRB", "SkyTraq" };
        int fmt = form < 2 ? RAWFMT_UBX : RAWFMT_STQ;
        auto frame = [&](const uint8_t sf[30]) {
            return form == 0   ? sfrbx(prn, sf)
                   : form == 1 ? sfrb(prn, sf)
                               : stqSubframe(prn, 4, sf);
        };
        rcvtest::Channel ch(fmt);
        ch.raw->time = gpsweektoetime(2154, 300000.0);
        EXPECT_EQ(rcvtest::feed(ch.raw, fmt, frame(alm)), std::vector<int>()) << name[form];
        EXPECT_EQ(ch.raw->nav.utcgps[3], 0.0) << name[form] << ": no reference week made up";
        EXPECT_EQ(rcvtest::feed(ch.raw, fmt, frame(ionutc)), std::vector<int>{ 9 }) << name[form];
        EXPECT_EQ(ch.raw->nav.utcgps[2], utc[2]) << name[form];
        EXPECT_EQ(ch.raw->nav.leaps, 18) << name[form];
    }
}

// BeiDou GEO satellites (PRN 1-5 and 59-63) broadcast their ephemeris in
// the ten D2 pages of subframe 1, MEO/IGSO satellites in D1 subframes 1-3:
// the real records of C05, C60 and C08 sent as RXM-SFRBX words come back.
TEST(SubframeEphemeris, BeidouGeoAndMeoThroughUblox)
{
    const double ion[8] = { 0 };
    std::vector<int> done;
    for (Kepler k : read_kepler("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'C')) {
        if (k.prn != 5 && k.prn != 60 && k.prn != 8) continue;
        if (std::find(done.begin(), done.end(), k.prn) != done.end()) continue;
        done.push_back(k.prn);
        k.ttr = std::floor(k.ttr / 30.0) * 30.0;
        bool geo = k.prn != 8;
        uint8_t sf[10][38];
        Overflow over;
        if (geo) {
            over = navbits::bds_d2_ephemeris(k, ion, sf);
        } else {
            uint8_t d1[3][38];
            over = navbits::bds_d1_ephemeris(k, ion, d1);
            memcpy(sf, d1, sizeof d1);
        }
        std::string id = "C" + std::to_string(k.prn);
        rcvtest::Channel ch(RAWFMT_UBX);
        std::vector<int> got;
        for (int p = 0; p < (geo ? 10 : 3); p++) {
            rcvtest::Bytes pl(8 + 40, 0);
            pl[0] = 3; /* BeiDou */
            pl[1] = (uint8)k.prn;
            pl[4] = 10;
            for (int w = 0; w < 10; w++)
                rcvtest::putU4L(pl, 8 + 4 * w, (uint32)navbits::get_bits(sf[p], 30 * w, 30));
            std::vector<int> r = rcvtest::feed(ch.raw, RAWFMT_UBX, ubxFrame(0x02, 0x13, pl));
            got.insert(got.end(), r.begin(), r.end());
        }
        ASSERT_EQ(got, std::vector<int>{ 2 }) << id;
        int sat = satindex(SYS_BDS, k.prn);
        EXPECT_EQ(ch.raw->eph_sat, sat);
        expect_kepler(ch.raw->nav.eph[sat - 1], k, kLsbBds, over, id);
    }
    EXPECT_EQ(done.size(), 3u);
}

// A GW10 raw ephemeris arriving first sets the decoder time from subframe 1,
// whose week is the 10-bit broadcast week: it is widened to the week nearest
// the present, which also holds after the roll-over of April 2019 (week 2048).
TEST(SubframeEphemeris, Gw10RawEphemerisWeekAfterTheSecondRollOver)
{
    std::vector<Kepler> recs = read_kepler("brdc1180.21n.slice", 'G');
    ASSERT_FALSE(recs.empty());
    const Kepler &k = recs[0];
    ASSERT_GE(k.week, 2048);
    ClockAt clock(gpsweektoetime(k.week, k.toes));
    uint8_t sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    rcvtest::Bytes f(gw10msglen(0x27), 0);
    f[0] = 0x8B;
    f[1] = 0x27;
    f[2] = (uint8)k.prn;
    for (int s = 0; s < 3; s++)
        for (int i = 0; i < 30; i++) f[3 + 30 * s + i] = sf[s][i];
    uint8 sum = 0;
    for (size_t i = 1; i + 1 < f.size(); i++) sum = (uint8)(sum + f[i]);
    f.back() = sum;

    rcvtest::Channel ch(RAWFMT_GW10);
    ASSERT_EQ(rcvtest::feed(ch.raw, RAWFMT_GW10, f), std::vector<int>{ 2 });
    int week = 0;
    double tow = etimetogpsweek(ch.raw->time, &week);
    EXPECT_EQ(week, k.week);
    EXPECT_NEAR(tow, rdbitsu(sf[0], 24, 17) * 6.0 + 24.0, 1e-9);
    EXPECT_EQ(ch.raw->nav.eph[satindex(SYS_GPS, k.prn) - 1].week, k.week);
}
