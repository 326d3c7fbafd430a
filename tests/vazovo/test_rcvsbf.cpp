/*
 * Septentrio SBF decoder: real captures of an X5 receiver checked against the
 * fields that pysbf2 reads from the same bytes (values computed here with the
 * SBF reference guide's formulas), the framing on a real block and its
 * derived variants, and the measurement and navigation rules on blocks built
 * after the SBF reference layout.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rcvtest_util.h"

using namespace rcvtest;

namespace
{

typedef std::map<std::string, std::string> Fields;

/* One block per line of a pysbf2 dump: name and fields. */
std::vector<std::pair<std::string, Fields>> read_dump(const std::string &name)
{
    std::vector<std::pair<std::string, Fields>> out;
    std::istringstream in(read_text(name));
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find('('), b = line.find(',');
        if (line.rfind("<SBF(", 0) != 0 || a == std::string::npos) continue;
        Fields f;
        for (auto &kv : dump_fields(line)) f[kv.first] = kv.second;
        out.emplace_back(line.substr(a + 1, b - a - 1), f);
    }
    return out;
}

double num(const Fields &f, const std::string &key)
{
    auto it = f.find(key);
    if (it == f.end()) {
        ADD_FAILURE() << "no field " << key;
        return 0.0;
    }
    return std::stod(it->second);
}

std::string idx(int i)
{
    std::string s = std::to_string(i);
    return s.size() < 2 ? "0" + s : s;
}

/* An SBF block: sync, CRC, id, length (header included), TOW, WNc, body. */
Bytes sbf_block(int id, uint32 tow_ms, uint16 wnc, const Bytes &body)
{
    Bytes b(14 + body.size());
    b[0] = '$';
    b[1] = '@';
    put_u2l(b, 4, (uint16)id);
    put_u2l(b, 6, (uint16)b.size());
    put_u4l(b, 8, tow_ms);
    put_u2l(b, 12, wnc);
    std::copy(body.begin(), body.end(), b.begin() + 14);
    put_u2l(b, 2, rtk_crc16(b.data() + 4, (int)b.size() - 4));
    return b;
}

void recrc(Bytes &b)
{
    put_u2l(b, 2, rtk_crc16(b.data() + 4, (int)b.size() - 4));
}

/* Carrier frequencies of the SBF signal types the captures hold (SBF
 * reference, signal numbers). */
double sig_freq(int type, int k)
{
    switch (type) {
    case 0:
    case 24:
    case 17: return 1575.42e6;
    case 2:
    case 3: return 1227.60e6;
    case 8: return 1602.0e6 + 0.5625e6 * k;
    case 11: return 1246.0e6 + 0.4375e6 * k;
    case 20:
    case 15: return 1176.45e6;
    case 21:
    case 29: return 1207.14e6;
    case 28: return 1561.098e6;
    case 30: return 1268.52e6;
    default: return 0.0;
    }
}

struct Expected {
    int type;
    double P, L, D, cn0;
};

/* Every signal of one type-1 sub-block and its type-2 sub-blocks, from the
 * dump's raw fields. */
std::vector<Expected> expected_signals(const Fields &f, int i)
{
    std::vector<Expected> out;
    std::string k = idx(i);
    int t1 = (int)num(f, "SigIdxLo_" + k);
    int glok = (int)num(f, "SigIdxHi_" + k) - 8; /* GLONASS: frequency number + 8 */
    double f1 = sig_freq(t1, glok);
    double P1 = (num(f, "CodeMSB_" + k) * 4294967296.0 + num(f, "CodeLSB_" + k)) * 0.001;
    double D1 = num(f, "Doppler_" + k) * 1e-4;
    /* Carrier MSB -128 with LSB 0 is the "do not use" value: no phase. */
    double cm1 = num(f, "CarrierMSB_" + k), cl1 = num(f, "CarrierLSB_" + k);
    double L1 = cm1 == -128 && cl1 == 0 ? 0.0 : P1 * f1 / 299792458.0 + (cm1 * 65536 + cl1) * 0.001;
    double c1 = num(f, "CN0_" + k) * 0.25 + (t1 == 1 || t1 == 2 ? 0 : 10);
    out.push_back({ t1, P1, L1, D1, c1 });
    int n2 = (int)num(f, "N2_" + k);
    for (int j = 1; j <= n2; j++) {
        std::string kk = k + "_" + idx(j);
        int t = (int)num(f, "SigIdxLo_" + kk);
        double f2 = sig_freq(t, glok);
        auto sx = [](double v, int bits) { return v >= (1 << (bits - 1)) ? v - (1 << bits) : v; };
        double cm = sx(num(f, "CodeOffsetMSB_" + kk), 3);
        double dm = sx(num(f, "DopplerOffsetMSB_" + kk), 5);
        double cl = num(f, "CodeOffsetLSB_" + kk), dl = num(f, "DopplerOffsetLSB_" + kk);
        double pm = num(f, "CarrierMSB_" + kk), pl = num(f, "CarrierLSB_" + kk);
        double P = cm == -4 && cl == 0 ? 0.0 : P1 + (cm * 65536 + cl) * 0.001;
        double L = pm == -128 && pl == 0 ? 0.0 : P / 299792458.0 * f2 + (pm * 65536 + pl) * 0.001;
        double D = dm == -16 && dl == 0 ? 0.0 : D1 * f2 / f1 + (dm * 65536 + dl) * 1e-4;
        double c = num(f, "CN0_" + kk) * 0.25 + (t == 1 || t == 2 ? 0 : 10);
        out.push_back({ t, P, L, D, c });
    }
    return out;
}

const char *kMeas = "sbf-pygpsdata_x5_measurements.log";
/* The pygpsdata captures were recorded in GPS week 2367 (May 2025). */
const int kCaptureWeek = 2367;

} // namespace

/* ---- real captures ------------------------------------------------------ */

TEST(SbfCapture, MeasEpochMatchesTheDumpByEveryFeedingRoad)
{
    RecordingClock clock(gpsweektoetime(kCaptureWeek, 0.0));
    Bytes d = read_file(kMeas);
    auto dump = read_dump(std::string(kMeas) + ".pysbf2-1.0.4.txt");
    ASSERT_EQ(dump.size(), 3u);
    ASSERT_EQ(dump[0].first, "MeasEpoch");
    const Fields &f = dump[0].second;
    int n1 = (int)num(f, "N1");
    ASSERT_EQ(n1, 44);

    auto check = [&](rawdecoder_t *raw, int res) {
        ASSERT_EQ(res, 1);
        const obs_t &obs = raw->obs;
        /* SVID 205 (SBAS PRN 148) and 217 (NavIC PRN 9) have no index. */
        EXPECT_EQ(obs.count, 42);
        double ep[6];
        etimetocal(raw->time, ep);
        /* pysbf2 prints the time of day in UTC: 18 leap seconds behind. */
        EXPECT_EQ(ep[3] * 3600 + ep[4] * 60 + std::floor(ep[5]), 13 * 3600 + 58 * 60 + 23 + 18);
        int compared = 0;
        for (int i = 1; i <= n1; i++) {
            int svid = (int)num(f, "SVID_" + idx(i));
            int sat = sbf_svidsat(svid);
            const satobs_t *rec = nullptr;
            for (int r = 0; r < obs.count; r++)
                if (obs.records[r].sat == sat) rec = &obs.records[r];
            if (sat == 0) {
                EXPECT_TRUE(svid == 205 || svid == 217) << svid;
                continue;
            }
            ASSERT_NE(rec, nullptr) << svid;
            EXPECT_EQ(etimediff(rec->time, raw->time), 0.0);
            std::vector<Expected> sigs = expected_signals(f, i);
            for (int s = 0; s < 3; s++) {
                if (!rec->code[s]) continue;
                const Expected *e = nullptr;
                for (const Expected &x : sigs)
                    if (sbf_sigslot(x.type) == s && sbf_sigcode(x.type) == rec->code[s]) e = &x;
                ASSERT_NE(e, nullptr) << svid << " slot " << s;
                SCOPED_TRACE(std::to_string(svid) + " type " + std::to_string(e->type));
                EXPECT_NEAR(rec->range[s], e->P, 1e-6);
                EXPECT_NEAR(rec->phase[s], e->L, 1e-6);
                EXPECT_NEAR(rec->doppler[s], e->D, std::fabs(e->D) * 1e-7 + 1e-4);
                EXPECT_EQ(rec->snr[s], (int)std::min(255.0, e->cn0 * 4));
                compared++;
            }
        }
        EXPECT_EQ(compared, 88); /* slots filled from 42 satellites */
    };
    for (int road = 0; road < 4; road++) {
        SCOPED_TRACE(road);
        Channel ch(RAWFMT_SEPT);
        std::vector<int> r = road == 0   ? feed_bytes(ch.raw, d, check)
                             : road == 3 ? feed_file(ch.raw, d, check)
                                         : feed_chunks(ch.raw, d, (unsigned)road, check);
        EXPECT_EQ(r, std::vector<int>{ 1 });
    }
}

TEST(SbfCapture, NavigationBlocksMatchTheDump)
{
    const char *name = "sbf-pygpsdata_x5nav.log";
    auto dump = read_dump(std::string(name) + ".pysbf2-1.0.4.txt");
    std::map<std::string, Fields> by;
    for (auto &b : dump) by[b.first] = b.second;
    RecordingClock clock(gpsweektoetime(kCaptureWeek, 0.0));
    Channel ch(RAWFMT_SEPT);
    std::vector<int> r = feed_file(ch.raw, read_file(name));
    /* GALUtc, GALIon, GALAlm, GLOTime, GPSIon, GPSUtc, GALNav, GLONav, GPSAlm;
     * GALGstGps, BDSIon, GALSARRLM and BDSUtc are not decoded. */
    EXPECT_EQ(r, (std::vector<int>{ 9, 9, 9, 9, 9, 9, 2, 2, 9 }));
    const navdata_t &nav = ch->nav;
    const double pi = 3.1415926535898;

    const Fields &gn = by["GALNav"];
    const keplereph_t &e = nav.eph[satindex(SYS_GAL, 7) - 1];
    EXPECT_EQ(e.sat, satindex(SYS_GAL, 7));
    EXPECT_DOUBLE_EQ(e.A, std::pow(num(gn, "SQRT_A"), 2));
    EXPECT_DOUBLE_EQ(e.e, num(gn, "e"));
    EXPECT_NEAR(e.M0, num(gn, "M_0") * pi, 1e-12);
    EXPECT_NEAR(e.OMGd, num(gn, "OMEGADOT") * pi, 1e-20);
    EXPECT_NEAR(e.cuc, num(gn, "C_uc"), 1e-15);
    EXPECT_EQ(e.iode, 44);
    EXPECT_EQ(e.iodc, 44);
    EXPECT_EQ(e.code, 0); /* I/NAV */
    EXPECT_EQ(e.svh, 0);  /* validity bits set, no health flags */
    EXPECT_EQ(e.sva, 107);
    EXPECT_NEAR(e.tgd[0], num(gn, "BGD_L1E5a"), 1e-18);
    EXPECT_NEAR(e.f0, num(gn, "a_f0"), 1e-18);
    EXPECT_EQ(e.toes, 407400.0);
    EXPECT_EQ(etimediff(e.toe, gpsweektoetime(2367, 407400)), 0.0);

    const Fields &gl = by["GLONav"];
    const gloeph_t &g = nav.geph[57 - 37 - 1];
    EXPECT_EQ(g.sat, satindex(SYS_GLO, 20));
    EXPECT_EQ(g.frq, 2);
    EXPECT_EQ(nav.glofreq[19], 10);
    EXPECT_DOUBLE_EQ(g.pos[0], num(gl, "X") * 1000);
    EXPECT_NEAR(g.vel[2], num(gl, "Dz") * 1000, 1e-9);
    EXPECT_NEAR(g.taun, num(gl, "tau"), 1e-15);
    EXPECT_EQ(etimediff(g.toe, gpsweektoetime(2367, 409518)), 0.0);
    EXPECT_EQ(g.iode, 1245);
    EXPECT_EQ(g.sva, 400);

    EXPECT_DOUBLE_EQ(nav.iongal[0], 117.75);
    EXPECT_DOUBLE_EQ(nav.iongal[1], 0.2421875);
    EXPECT_DOUBLE_EQ(nav.iongal[2], 0.013153076171875);
    const Fields &ion = by["GPSIon"];
    EXPECT_DOUBLE_EQ(nav.iongps[0], num(ion, "alpha_0"));
    EXPECT_DOUBLE_EQ(nav.iongps[7], num(ion, "beta_3"));
    const Fields &utc = by["GPSUtc"];
    EXPECT_DOUBLE_EQ(nav.utcgps[0], num(utc, "A_0"));
    EXPECT_DOUBLE_EQ(nav.utcgps[1], num(utc, "A_1"));
    EXPECT_EQ(nav.utcgps[2], 589824.0);
    EXPECT_EQ(nav.utcgps[3], 2367.0); /* WN_t 63 widened about WNc */
    EXPECT_EQ(nav.leaps, 18);
    EXPECT_DOUBLE_EQ(nav.utcgal[0], num(by["GALUtc"], "A_0"));
    EXPECT_EQ(nav.utcgal[2], 345600.0);
    const Fields &gt = by["GLOTime"];
    EXPECT_DOUBLE_EQ(nav.utcglo[0], num(gt, "tau_c"));
    EXPECT_DOUBLE_EQ(nav.utcglo[1], num(gt, "B1"));
    EXPECT_DOUBLE_EQ(nav.utcglo[2], num(gt, "B2"));
    EXPECT_DOUBLE_EQ(nav.utcglo[3], num(gt, "tau_GPS"));

    /* Almanacs: semicircles to radians, the reference inclination and (for
     * Galileo) the reference axis added, weeks widened about WNc. */
    const Fields &ga = by["GPSAlm"];
    const almanac_t &a = nav.alm[satindex(SYS_GPS, 6) - 1];
    EXPECT_EQ(a.sat, satindex(SYS_GPS, 6));
    EXPECT_NEAR(a.i0, (0.3 + num(ga, "delta_i")) * pi, 1e-12);
    EXPECT_NEAR(a.OMG0, num(ga, "OMEGA_0") * pi, 1e-12);
    EXPECT_DOUBLE_EQ(a.A, std::pow(num(ga, "SQRT_A"), 2));
    EXPECT_EQ(a.week, 2367);
    EXPECT_EQ(a.svconf, 11);
    EXPECT_EQ(etimediff(a.toa, gpsweektoetime(2367, 589824)), 0.0);
    const Fields &ea = by["GALAlm"];
    const almanac_t &b = nav.alm[satindex(SYS_GAL, 5) - 1];
    EXPECT_EQ(b.sat, satindex(SYS_GAL, 5));
    EXPECT_NEAR(std::sqrt(b.A), 5440.588203494177 + num(ea, "SQRT_A"), 1e-9);
    EXPECT_NEAR(b.i0, (56.0 / 180 + num(ea, "delta_i")) * pi, 1e-12);
    EXPECT_NEAR(b.M0, num(ea, "M_0") * pi, 1e-12);
    EXPECT_EQ(b.week, 2367);
}

TEST(SbfCapture, CutBadAndMixedStreams)
{
    RecordingClock clock(gpsweektoetime(kCaptureWeek, 0.0));
    /* The first block of the "bad" capture carries length 0: refused, and the
     * blocks after it decode. */
    {
        Channel ch(RAWFMT_SEPT);
        EXPECT_EQ(feed_bytes(ch.raw, read_file("sbf-pygpsdata_bad.log")),
                  (std::vector<int>{ -1, 9, 9, 2, 2, 9 }));
        Channel fch(RAWFMT_SEPT);
        EXPECT_EQ(feed_file(fch.raw, read_file("sbf-pygpsdata_bad.log")),
                  (std::vector<int>{ -1, 9, 9, 2, 2, 9 }));
    }
    /* Mixed NMEA, RTCM 3 and SBF, and a capture whose last block is cut short:
     * every block that pysbf2 read is dispatched, in order, the cut one never
     * completes and nothing is refused. */
    for (const char *name : { "sbf-pygpsdata_mixed.log", "sbf-pygpsdata_x5_pvttruncated.log" }) {
        SCOPED_TRACE(name);
        auto dump = read_dump(std::string(name) + ".pysbf2-1.0.4.txt");
        Bytes d = read_file(name);
        Channel ch(RAWFMT_SEPT);
        ch->msg_text_on = 1;
        std::vector<int> blocks;
        for (uint8 c : d) {
            ch->msg_text[0] = '\0';
            EXPECT_EQ(input_sbf(ch.raw, c), 0);
            if (ch->msg_text[0]) blocks.push_back((int)std::strtol(ch->msg_text + 6, nullptr, 16));
        }
        static const std::map<std::string, int> numbers = {
            { "PVTGeodetic", 4007 },
            { "PosLocal", 4052 },
            { "PosCovGeodetic", 5906 },
            { "VelCovGeodetic", 5908 },
        };
        std::vector<int> want;
        for (auto &b : dump) want.push_back(numbers.count(b.first) ? numbers.at(b.first) : -1);
        EXPECT_EQ(blocks, want);
    }
}

/* ---- framing on a real block and its variants --------------------------- */

TEST(SbfFraming, RealBlockAndItsVariants)
{
    Bytes nav = read_file("sbf-pygpsdata_x5nav.log");
    Bytes ion(nav.begin() + 296, nav.begin() + 344); /* GPSIon, 48 bytes */
    ASSERT_EQ(rtk_crc16(ion.data() + 4, 44), ion[2] | ion[3] << 8);

    Bytes badcrc = ion;
    badcrc[20] ^= 0x01;
    Bytes revision = ion; /* revision bits set: dispatched by the number */
    put_u2l(revision, 4, (uint16)(5893 | 2 << 13));
    recrc(revision);
    Bytes short13 = ion; /* length field below the header */
    put_u2l(short13, 6, 13);
    Bytes huge = ion;
    put_u2l(huge, 6, 32769);
    Bytes falsesync = { '$', '@', 0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF }; /* length 65535 */
    Bytes noise = { 0x24, 0x24, 0x11, 0x40, 0x24, 0x00, 0x7F };

    struct Case {
        const char *what;
        Bytes stream;
        std::vector<int> results;
    } cases[] = {
        { "whole", ion, { 9 } },
        { "two back to back", concat({ ion, ion }), { 9, 9 } },
        { "noise first", concat({ noise, ion }), { 9 } },
        { "cut short", Bytes(ion.begin(), ion.end() - 1), {} },
        { "cut then whole", concat({ Bytes(ion.begin(), ion.begin() + 20), ion }), { -1, 9 } },
        { "crc flipped then whole", concat({ badcrc, ion }), { -1, 9 } },
        { "revision bits", revision, { 9 } },
        { "length 13", concat({ short13, ion }), { -1, 9 } },
        { "length 32769", concat({ huge, ion }), { -1, 9 } },
        { "false sync then whole", concat({ falsesync, ion }), { -1, 9 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Channel a(RAWFMT_SEPT), b(RAWFMT_SEPT);
        EXPECT_EQ(feed_bytes(a.raw, c.stream), c.results);
        for (unsigned seed : { 3u, 11u }) {
            Channel cc(RAWFMT_SEPT);
            EXPECT_EQ(feed_chunks(cc.raw, c.stream, seed), c.results);
        }
        EXPECT_EQ(feed_file(b.raw, c.stream), c.results);
    }
}

TEST(SbfFraming, LengthBoundAndCrc)
{
    /* "123456789" and "abc" give the CRC-16/XMODEM check values. */
    EXPECT_EQ(rtk_crc16((const uint8 *)"123456789", 9), 0x31C3);
    EXPECT_EQ(rtk_crc16((const uint8 *)"abc", 3), 0x9DD6);

    /* A block of 32768 bytes is accepted (an unlisted number: result 0 with
     * the block dispatched); the longest block the frame buffer holds. */
    Bytes big = sbf_block(4999, 1000, 2300, Bytes(32768 - 14, 0x5A));
    Channel ch(RAWFMT_SEPT);
    ch->msg_text_on = 1;
    EXPECT_TRUE(feed_bytes(ch.raw, big).empty());
    EXPECT_STREQ(ch->msg_text, "SBF 0x1387 (32768):");
}

/* ---- measurement epoch rules -------------------------------------------- */

namespace
{

struct Sig2 {
    int type, lock, cn0, codemsb, codelsb, carmsb, carlsb, dopmsb, doplsb, info;
};

struct Sat1 {
    int svid, type, info, lock, cn0;
    uint32 codelsb;
    int codemsb, doppler, carmsb, carlsb;
    std::vector<Sig2> more;
};

Bytes meas_body(const std::vector<Sat1> &sats, int flags = 0, int sb1 = 20, int sb2 = 12)
{
    Bytes b(6, 0);
    b[0] = (uint8)sats.size();
    b[1] = (uint8)sb1;
    b[2] = (uint8)sb2;
    b[3] = (uint8)flags;
    for (const Sat1 &s : sats) {
        Bytes t(sb1, 0);
        t[1] = (uint8)s.type;
        t[2] = (uint8)s.svid;
        t[3] = (uint8)s.codemsb;
        put_u4l(t, 4, s.codelsb);
        put_u4l(t, 8, (uint32)s.doppler);
        put_u2l(t, 12, (uint16)s.carlsb);
        t[14] = (uint8)s.carmsb;
        t[15] = (uint8)s.cn0;
        put_u2l(t, 16, (uint16)s.lock);
        t[18] = (uint8)s.info;
        t[19] = (uint8)s.more.size();
        b.insert(b.end(), t.begin(), t.end());
        for (const Sig2 &m : s.more) {
            Bytes u(sb2, 0);
            u[0] = (uint8)m.type;
            u[1] = (uint8)m.lock;
            u[2] = (uint8)m.cn0;
            u[3] = (uint8)((m.codemsb & 7) | (m.dopmsb & 31) << 3);
            u[4] = (uint8)m.carmsb;
            u[5] = (uint8)m.info;
            put_u2l(u, 6, (uint16)m.codelsb);
            put_u2l(u, 8, (uint16)m.carlsb);
            put_u2l(u, 10, (uint16)m.doplsb);
            b.insert(b.end(), u.begin(), u.end());
        }
    }
    return b;
}

Sat1 gps(int prn, int type = 0, int lock = 100, int cn0 = 160)
{
    return { prn, type, 0, lock, cn0, 21000000u, 0, 12345678, 0, 500, {} };
}

int decode_meas(rawdecoder_t *raw, const Bytes &body, uint32 tow = 100000)
{
    std::vector<int> r = feed_bytes(raw, sbf_block(4027, tow, 2300, body));
    return r.empty() ? 0 : r.back();
}

} // namespace

TEST(SbfMeasEpoch, CarrierToNoiseAndLockTime)
{
    Channel ch(RAWFMT_SEPT);
    /* Raw C/N0 160: 50 dB-Hz on type 0 (offset 10 dB-Hz), 40 dB-Hz on the
     * P-code type 1; raw 254 on type 0 is 73.5 dB-Hz, clamped to 255. */
    Sat1 a = gps(1, 0, 300, 160), b = gps(2, 1, 65535, 160), c = gps(3, 0, 10, 254);
    ASSERT_EQ(decode_meas(ch.raw, meas_body({ a, b, c })), 1);
    ASSERT_EQ(ch->obs.count, 3);
    EXPECT_EQ(ch->obs.records[0].snr[0], 200);
    EXPECT_EQ(ch->obs.records[1].snr[0], 160);
    EXPECT_EQ(ch->obs.records[2].snr[0], 255);
    /* Lock time 300 s is kept as 254; 65535 (unknown) is not stored. */
    EXPECT_EQ(ch->lock_time[0][0], 254.0);
    EXPECT_EQ(ch->lock_time[1][0], 0.0);
    EXPECT_EQ(ch->obs.records[0].lli[0], 0);

    /* Next epoch: satellite 1's lock time drops (a slip), 3's grows. */
    a.lock = 5;
    c.lock = 11;
    ASSERT_EQ(decode_meas(ch.raw, meas_body({ a, c }), 101000), 1);
    EXPECT_EQ(ch->obs.records[0].lli[0], 1);
    EXPECT_EQ(ch->obs.records[1].lli[0], 0);

    /* A second SBF channel keeps its own lock memory: the same epoch there
     * marks no slip. */
    Channel other(RAWFMT_SEPT);
    ASSERT_EQ(decode_meas(other.raw, meas_body({ a, c }), 101000), 1);
    EXPECT_EQ(other->obs.records[0].lli[0], 0);
}

TEST(SbfMeasEpoch, SubBlockWalkAndSignals)
{
    /* Unknown SVID 250 is skipped with its two type-2 sub-blocks; the next
     * satellite is read at the right offset. */
    Sat1 unknown = gps(250);
    unknown.more = { { 2, 10, 100, 0, 1, 0, 1, 0, 1, 0 }, { 3, 10, 100, 0, 1, 0, 1, 0, 1, 0 } };
    Sat1 g5 = gps(5);
    /* Type 2 (L2P, slot 1) 20 m behind, half-cycle flag set; type 3 (L2C,
     * slot 2) with "do not use" code, carrier and Doppler offsets. */
    g5.more = { { 2, 20, 120, 0, 20000, 0, 300, 0, 5, 4 },
                { 3, 20, 120, -4, 0, -128, 0, -16, 0, 0 } };
    Channel ch(RAWFMT_SEPT);
    ASSERT_EQ(decode_meas(ch.raw, meas_body({ unknown, g5 })), 1);
    ASSERT_EQ(ch->obs.count, 1);
    const satobs_t &r = ch->obs.records[0];
    EXPECT_EQ(r.sat, 5);
    double P1 = 21000.0, f1 = 1575.42e6, f2 = 1227.6e6, c = 299792458.0;
    EXPECT_DOUBLE_EQ(r.range[0], P1);
    EXPECT_NEAR(r.phase[0], P1 * f1 / c + 0.5, 1e-9);
    EXPECT_NEAR(r.doppler[0], 1234.5678, 1e-3);
    EXPECT_EQ(r.code[1], 20); /* 2W */
    EXPECT_DOUBLE_EQ(r.range[1], P1 + 20.0);
    EXPECT_NEAR(r.phase[1], (P1 + 20.0) * f2 / c + 0.3, 1e-9);
    EXPECT_NEAR(r.doppler[1], 1234.5678 * f2 / f1 + 0.0005, 1e-3);
    EXPECT_EQ(r.lli[1], 2);
    EXPECT_EQ(r.snr[1], 120); /* L2P: no 10 dB-Hz offset */
    EXPECT_EQ(r.code[2], 17); /* 2L */
    EXPECT_EQ(r.range[2], 0.0);
    EXPECT_EQ(r.phase[2], 0.0);
    EXPECT_EQ(r.doppler[2], 0.0f);

    /* "-INVCP" negates the first signal's phase only. */
    Channel inv(RAWFMT_SEPT, "-INVCP");
    ASSERT_EQ(decode_meas(inv.raw, meas_body({ g5 })), 1);
    EXPECT_NEAR(inv->obs.records[0].phase[0], -r.phase[0], 1e-9);
    EXPECT_NEAR(inv->obs.records[0].phase[1], r.phase[1], 1e-9);

    /* A further signal replaces the slot of the first only with a strictly
     * higher code priority: 1W over 1C is the library's default order. */
    Sat1 g6 = gps(6, 0);
    g6.more = { { 1, 20, 120, 0, 10, 0, 0, 0, 0, 0 } };
    Channel pr(RAWFMT_SEPT), opt(RAWFMT_SEPT, "-GL1C");
    ASSERT_EQ(decode_meas(pr.raw, meas_body({ g6 })), 1);
    ASSERT_EQ(decode_meas(opt.raw, meas_body({ g6 })), 1);
    bool w_first = obscodepriority(SYS_GPS, 3, "") > obscodepriority(SYS_GPS, 1, "");
    EXPECT_EQ(pr->obs.records[0].code[0], w_first ? 3 : 1);
    EXPECT_EQ(opt->obs.records[0].code[0], 1);
}

TEST(SbfMeasEpoch, CountsAndSizesBoundedByTheBlock)
{
    std::vector<Sat1> many;
    for (int i = 0; i < 70; i++) many.push_back(gps(1 + i % 32));
    Channel ch(RAWFMT_SEPT);
    ASSERT_EQ(decode_meas(ch.raw, meas_body(many)), 1);
    EXPECT_EQ(ch->obs.count, 64); /* only the first 64 type-1 sub-blocks */

    struct Case {
        const char *what;
        int n1_extra, sb1, sb2, n2_override, expect;
    } cases[] = {
        { "N1 larger than the body holds", 5, 20, 12, -1, 3 },
        { "SB1Length below its fields", 0, 12, 12, -1, 0 },
        { "SB2Length below its fields", 0, 20, 4, -1, 1 },
        { "N2 that runs past the block", 0, 20, 12, 250, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sat1 a = gps(7), b = gps(8), d = gps(9);
        b.more = { { 2, 20, 120, 0, 1, 0, 1, 0, 1, 0 } };
        Bytes body = meas_body({ a, b, d }, 0, c.sb1 < 20 ? 20 : c.sb1, c.sb2 < 12 ? 12 : c.sb2);
        body[0] = (uint8)(3 + c.n1_extra);
        body[1] = (uint8)c.sb1;
        body[2] = (uint8)c.sb2;
        if (c.n2_override >= 0) body[6 + 20 + 19] = (uint8)c.n2_override;
        Channel x(RAWFMT_SEPT);
        ASSERT_EQ(decode_meas(x.raw, body), 1);
        EXPECT_EQ(x->obs.count, c.expect);
    }

    /* Common-flags bit 7: the epoch is ignored and nothing changes. */
    Channel ig(RAWFMT_SEPT);
    ASSERT_EQ(decode_meas(ig.raw, meas_body({ gps(1) })), 1);
    epochtime_t t = ig->time;
    Bytes body = meas_body({ gps(2), gps(3) }, 0x80);
    EXPECT_TRUE(feed_bytes(ig.raw, sbf_block(4027, 200000, 2300, body)).empty());
    EXPECT_EQ(ig->obs.count, 1);
    EXPECT_EQ(etimediff(ig->time, t), 0.0);
}

/* ---- navigation block rules --------------------------------------------- */

TEST(SbfNavigation, RepeatsAndFlags)
{
    Bytes nav = read_file("sbf-pygpsdata_x5nav.log");
    Bytes galnav(nav.begin() + 416, nav.begin() + 568);
    Bytes glonav(nav.begin() + 568, nav.begin() + 668);

    /* A decoded ephemeris repeated unchanged: 2, then 0; "-EPHALL" 2 again. */
    for (const Bytes &blk : { galnav, glonav }) {
        Channel ch(RAWFMT_SEPT), all(RAWFMT_SEPT, "-EPHALL");
        EXPECT_EQ(feed_last(ch.raw, blk), 2);
        EXPECT_EQ(feed_last(ch.raw, blk), 0);
        EXPECT_EQ(feed_last(all.raw, blk), 2);
        EXPECT_EQ(feed_last(all.raw, blk), 2);
    }

    /* Galileo source: 2 (I/NAV) takes code 0, SISA(L1,E5b) and the E1/E5b
     * health bits; 16 (F/NAV) code 1, SISA(L1,E5a) and the E5a bits. */
    Bytes fnav = galnav;
    fnav[15] = 16;
    put_u2l(fnav, 130, 0x0311);
    recrc(fnav);
    Channel f(RAWFMT_SEPT);
    EXPECT_EQ(feed_bytes(f.raw, fnav), std::vector<int>{ 2 });
    const keplereph_t &e = f->nav.eph[satindex(SYS_GAL, 7) - 1];
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.sva, 255);
    EXPECT_EQ(e.svh, 0x0200); /* E5a signal health 1 */

    /* GLONASS SVID 62 (no slot known) is refused with a message, 37 (not
     * GLONASS) silently; both -1. */
    for (int svid : { 62, 37 }) {
        Bytes g = glonav;
        g[14] = (uint8)svid;
        recrc(g);
        Channel c(RAWFMT_SEPT);
        EXPECT_EQ(feed_bytes(c.raw, g), std::vector<int>{ -1 });
    }
}

TEST(SbfNavigation, GpsNavFitAndHealth)
{
    Bytes body(136 - 14, 0);
    body[0] = 12;                  /* PRN */
    put_u2l(body, 2, 2300 % 1024); /* 10-bit week */
    body[6] = 3;                   /* health */
    put_u2l(body, 8, 77);          /* IODC */
    body[10] = 77;                 /* IODE */
    body[12] = 0;                  /* fit flag */
    put_u4l(body, 74, 86400);      /* toe */
    put_r8l(body, 66, 5153.6);     /* sqrt A */
    Channel ch(RAWFMT_SEPT);
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(5891, 90000000, 2300, body)), std::vector<int>{ 2 });
    const keplereph_t &e = ch->nav.eph[11];
    EXPECT_EQ(e.svh, 3);
    EXPECT_EQ(e.fit, 4.0);
    EXPECT_EQ(e.week, adjgpsweek(2300 % 1024));
    EXPECT_DOUBLE_EQ(e.A, 5153.6 * 5153.6);
    body[12] = 1;
    body[10] = 78;
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(5891, 90000000, 2300, body)), std::vector<int>{ 2 });
    EXPECT_EQ(ch->nav.eph[11].fit, 0.0);
    /* A block cut before its last field is refused. */
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(5891, 0, 2300, Bytes(body.begin(), body.end() - 4))),
              std::vector<int>{ -1 });
    put_u2l(body, 2, 4096);
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(5891, 0, 2300, body)), std::vector<int>{ -1 });
}

TEST(SbfNavigation, SbasEphemerisTimeOfDay)
{
    /* t0 86000 s while the block is at 00:05 of a day: the previous day. */
    Bytes body(104 - 14, 0);
    body[0] = 124;
    put_u2l(body, 4, 2);
    put_u4l(body, 6, 86000);
    uint32 tow = (3 * 86400 + 300) * 1000u;
    RecordingClock clock(gpsweektoetime(2300, tow * 0.001));
    Channel ch(RAWFMT_SEPT);
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(5896, tow, 2300, body)), std::vector<int>{ 2 });
    const sbaseph_t &s = ch->nav.seph[124 - 120];
    EXPECT_EQ(etimediff(s.t0, gpsweektoetime(2300, 2 * 86400 + 86000)), 0.0);
    EXPECT_EQ(etimediff(s.tof, gpsweektoetime(2300, 3 * 86400 + 300)), 0.0);
    EXPECT_EQ(s.sva, 2);
    EXPECT_EQ(s.svh, 0);
    /* Same t0 and accuracy: 0. */
    EXPECT_EQ(feed_last(ch.raw, sbf_block(5896, tow, 2300, body)), 0);
    body[0] = 141;
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(5896, tow, 2300, body)), std::vector<int>{ -1 });
}

namespace
{

/* CRC-24Q bit by bit (RTCA DO-229 A.4.4.3): over nbits message bits. */
uint32 crc24q_bits(const uint8 *msg, int nbits)
{
    uint32 crc = 0;
    for (int i = 0; i < nbits; i++) {
        uint32 bit = (msg[i / 8] >> (7 - i % 8)) & 1;
        uint32 top = (crc >> 23) & 1;
        crc = (crc << 1) & 0xFFFFFF;
        if (top ^ bit) crc ^= 0x864CFB;
    }
    return crc;
}

} // namespace

TEST(SbfNavigation, SbasRawMessageParity)
{
    /* A 250-bit message: preamble 0x53, type 9, data, then the parity of the
     * 226 bits in bits 226..249. */
    uint8 msg[32] = { 0x53, 0x24 };
    for (int i = 2; i < 28; i++) msg[i] = (uint8)(i * 37);
    msg[28] &= 0xC0;
    uint32 crc = crc24q_bits(msg, 226);
    wrbitsu(msg, 226, 24, crc);
    Bytes body(52 - 14, 0);
    body[0] = 122;
    body[1] = 1; /* CRC passed */
    for (int i = 0; i < 8; i++)
        put_u4l(body, 6 + 4 * i,
                (uint32)msg[4 * i] << 24 | msg[4 * i + 1] << 16 | msg[4 * i + 2] << 8 |
                    msg[4 * i + 3]);
    Channel ch(RAWFMT_SEPT);
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(4020, 345678000, 2300, body)), std::vector<int>{ 3 });
    EXPECT_EQ(ch->sbas_frame.prn, 122);
    EXPECT_EQ(ch->sbas_frame.week, 2300);
    EXPECT_EQ(ch->sbas_frame.tow, 345678);
    EXPECT_EQ(std::memcmp(ch->sbas_frame.msg, msg, 28), 0);
    EXPECT_EQ(ch->sbas_frame.msg[28], msg[28] & 0xC0);

    Bytes bad = body;
    bad[6 + 10] ^= 0x10; /* a data bit flipped */
    EXPECT_EQ(feed_last(ch.raw, sbf_block(4020, 345679000, 2300, bad)), 0);
    bad = body;
    bad[1] = 0; /* the receiver's own check failed */
    EXPECT_EQ(feed_bytes(ch.raw, sbf_block(4020, 345679000, 2300, bad)), std::vector<int>{ -1 });
}
