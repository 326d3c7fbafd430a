// Raw GPS subframes to ephemerides through the u-blox (RXM-SFRBX, RXM-SFRB)
// and SkyTraq (0xE0) decoders: the GPS records of a real broadcast file
// encoded by the test-side LNAV encoder (IS-GPS-200), decoded back and
// compared with the records.
#include <gtest/gtest.h>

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
