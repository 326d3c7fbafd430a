// Native "orvikbin" format: framing, dispatch and observation blocks. Frames
// come from the test-side encoder (orvik_frames.h); the measurements are the
// first epoch of a real RINEX observation file, the wrapped frames real RTCM 3
// frames of gpsd's test log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "orvik_frames.h"
#include "rcv_test_util.h"
#include "vazovo/vazovo.h"

namespace
{

using orvik::Bytes;
using orvik::Chan;
using orvik::Head;
using rcvtest::Channel;

/* 2020-05-21 21:22:20.4436 GPS as BeiDou week and seconds (GPS - 14 s). */
Head epoch_head(int status = 2)
{
    double ep[6] = { 2020, 5, 21, 21, 22, 20 };
    epochtime_t t = etimegps2bds(caltoetime(ep));
    int week;
    double sec = etimetobdsweek(t, &week);
    Head h;
    h.week = week;
    h.sec = (int)std::floor(sec + 1e-6);
    h.frac = 4436;
    h.status = status;
    return h;
}

/* One RINEX measurement: system letter, PRN, C/L/D/S of the first signal. */
struct Meas {
    char sys;
    int prn;
    double C, L, D, S;
};

/* The first epoch of rinex_obs_mixed_types.20o (first signal of each
 * satellite, phase present). */
std::vector<Meas> first_epoch()
{
    std::ifstream in(rcvtest::dataPath("rinex/rinex_obs_mixed_types.20o"));
    std::string l;
    std::vector<Meas> out;
    bool body = false;
    int n = 0;
    while (std::getline(in, l)) {
        if (!body) {
            if (l.find("END OF HEADER") != std::string::npos) body = true;
            continue;
        }
        if (l[0] == '>') {
            if (n++) break;
            continue;
        }
        Meas m;
        m.sys = l[0];
        m.prn = std::atoi(l.substr(1, 2).c_str());
        auto field = [&l](int i) {
            size_t at = 3 + 16 * (size_t)i;
            return at + 14 <= l.size() ? std::atof(l.substr(at, 14).c_str()) : 0.0;
        };
        m.C = field(0);
        m.L = field(1);
        m.D = field(2);
        m.S = field(3);
        if (m.L != 0.0 && std::fabs(m.L) > 1.0) out.push_back(m);
    }
    return out;
}

int sigtype_of(char sys)
{
    return sys == 'G' ? 3 : sys == 'R' ? 4 : 10;
}

std::vector<Chan> channels(const std::vector<Meas> &ms, bool packed)
{
    std::vector<Chan> v;
    for (const Meas &m : ms) {
        Chan c;
        c.channel = (int)v.size() + 1;
        c.prn = m.prn;
        c.sigtype = sigtype_of(m.sys);
        c.track = 0x0000AB00;
        orvik::set_measurement(c, 0.4436, m.C, m.L, m.D, m.S, packed);
        v.push_back(c);
    }
    return v;
}

int sat_of(const Meas &m)
{
    return satindex(m.sys == 'G' ? SYS_GPS : m.sys == 'R' ? SYS_GLO : SYS_GAL, m.prn);
}

const satobs_t *find(const rawdecoder_t *raw, int sat)
{
    for (int i = 0; i < raw->obs.count; i++)
        if (raw->obs.records[i].sat == sat) return &raw->obs.records[i];
    return nullptr;
}

/* Compares the decoded epoch with the measurements: range within the chip
 * fraction, phase within 2^-16 cycle (modulo 2^23), Doppler within a count,
 * C/N0 within a quarter dB-Hz and the ratio counter's step. */
void expect_epoch(const rawdecoder_t *raw, const std::vector<Meas> &ms, int rcv)
{
    ASSERT_EQ(raw->obs.count, (int)ms.size());
    for (const Meas &m : ms) {
        const satobs_t *r = find(raw, sat_of(m));
        ASSERT_NE(r, nullptr) << m.sys << m.prn;
        double tc = orvik::chip_period(sigtype_of(m.sys));
        EXPECT_NEAR(r->range[0], m.C, tc * orvik::kClight / 65536.0) << m.sys << m.prn;
        double dl = std::fmod(r->phase[0] - m.L, 8388608.0);
        if (dl > 4194304.0) dl -= 8388608.0;
        if (dl < -4194304.0) dl += 8388608.0;
        EXPECT_NEAR(dl, 0.0, 1.0 / 65536.0) << m.sys << m.prn;
        EXPECT_NEAR(r->doppler[0], m.D, orvik::kDopScale) << m.sys << m.prn;
        /* both C/N0 counters end in an integer power ratio x (10 log10(100 x)
         * dB-Hz): a step of one is coarse at low C/N0 */
        double x = std::pow(10.0, m.S / 10.0) / 100.0;
        EXPECT_NEAR(r->snr[0] / 4.0, m.S, 0.26 + 10.0 * std::log10(1.0 + 1.0 / x))
            << m.sys << m.prn;
        EXPECT_EQ(r->rcv, rcv);
        EXPECT_EQ(r->aux[0], 0xAB); /* tracking history byte */
    }
}

int feed_all(rawdecoder_t *raw, const Bytes &b, std::vector<int> *results = nullptr)
{
    int last = 0;
    for (uint8 c : b) {
        int r = input_orvik(raw, c);
        if (r) {
            last = r;
            if (results) results->push_back(r);
        }
    }
    return last;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/* RTCM 3 frames of gpsd's test log, cut by their own length fields. */
std::vector<Bytes> rtcm_frames()
{
    Bytes all = rcvtest::readFile("gpsd-rtcm3.log");
    std::vector<Bytes> out;
    for (size_t i = 0; i + 6 <= all.size();) {
        if (all[i] != 0xD3) {
            i++;
            continue;
        }
        size_t len = ((all[i + 1] & 3) << 8 | all[i + 2]) + 6;
        if (i + len > all.size()) break;
        out.emplace_back(all.begin() + (long)i, all.begin() + (long)(i + len));
        i += len;
    }
    return out;
}

Bytes wrap_rtcm(const Bytes &m)
{
    Bytes p = m;
    p.insert(p.end(), { 0, 0, 0, 0 }); /* 4 bytes the wrapper adds */
    return orvik::frame(13, p, false);
}

TEST(OrvikObs, RinexEpochThroughTheThreeBlockLayouts)
{
    std::vector<Meas> ms = first_epoch();
    ASSERT_GE(ms.size(), 10u);
    {
        Channel ch(RAWFMT_ORVIK);
        Bytes f = orvik::frame(1, orvik::type1_payload(epoch_head(), channels(ms, false)), false);
        EXPECT_EQ(feed_all(ch.raw, f), 1);
        expect_epoch(ch.raw, ms, 1);
        double ep[6] = { 2020, 5, 21, 21, 22, 20.4436 };
        EXPECT_NEAR(etimediff(ch->time, caltoetime(ep)), 0.0, 1e-6);
    }
    {
        Channel ch(RAWFMT_ORVIK);
        Bytes f = orvik::frame(17, orvik::packed_payload(epoch_head(), channels(ms, true)), true);
        EXPECT_EQ(feed_all(ch.raw, f), 1);
        expect_epoch(ch.raw, ms, 1);
    }
    {
        /* type 20 counts words and bits instead of milliseconds, which only
         * GPS, GLONASS and BeiDou signals have; GLONASS needs an ephemeris
         * of the slot for its frequency number */
        std::vector<Meas> gr;
        for (const Meas &m : ms)
            if (m.sys != 'E') gr.push_back(m);
        Channel ch(RAWFMT_ORVIK);
        double ep[6] = { 2020, 5, 21, 21, 15, 0 };
        for (const Meas &m : gr) {
            if (m.sys != 'R') continue;
            gloeph_t &g = ch->nav.geph[m.prn - 1];
            g.sat = (int16)sat_of(m);
            g.toe = caltoetime(ep);
            g.frq = m.prn == 10 ? -7 : 0;
        }
        std::vector<Chan> cs = channels(gr, true);
        for (size_t i = 0; i < cs.size(); i++) {
            orvik::set_txtime(cs[i], 0.4436, gr[i].C);
            cs[i].lockcnt = 0x9B00; /* no slip, lock indicator 0x9B */
            cs[i].track |= 0x10;    /* half cycle resolved */
        }
        Bytes f = orvik::frame(20, orvik::packed_payload(epoch_head(), cs), true);
        EXPECT_EQ(feed_all(ch.raw, f), 1);
        expect_epoch(ch.raw, gr, 1);
        for (int i = 0; i < ch->obs.count; i++) {
            EXPECT_EQ(ch->obs.records[i].lli[0], 0);
            EXPECT_EQ(ch->obs.records[i].phase_std_code[0], 0x9B);
            if (ch->obs.records[i].sat == satindex(SYS_GLO, 10)) {
                EXPECT_EQ(ch->obs.records[i].freq_channel, -7);
            }
        }
    }
}

TEST(OrvikObs, SecondAntennaGoesToThePartner)
{
    std::vector<Meas> ms = first_epoch();
    std::vector<Chan> a = channels(ms, true), b = a;
    for (Chan &c : b) c.doppler += 100;
    Bytes f = orvik::frame(17, orvik::packed_payload(epoch_head(), a, &b), true);

    Channel lone(RAWFMT_ORVIK);
    EXPECT_EQ(feed_all(lone.raw, f), 46); /* no partner: nothing beyond this channel */
    expect_epoch(lone.raw, ms, 1);

    Channel main(RAWFMT_ORVIK), second(RAWFMT_ORVIK);
    main->partner = second.raw;
    EXPECT_EQ(feed_all(main.raw, f), 1);
    expect_epoch(main.raw, ms, 1);
    ASSERT_EQ(second->obs.count, (int)ms.size());
    for (int i = 0; i < second->obs.count; i++) {
        EXPECT_EQ(second->obs.records[i].rcv, 2);
        const satobs_t *r = find(main.raw, second->obs.records[i].sat);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(second->obs.records[i].doppler[0] - r->doppler[0], 100 * orvik::kDopScale,
                    1e-3);
    }

    /* type 1 with two antennas: 46, the second block through decode_orvik2 */
    std::vector<Chan> second1 = channels(ms, false);
    Bytes f1 =
        orvik::frame(1, orvik::type1_payload(epoch_head(), channels(ms, false), &second1), false);
    Channel one(RAWFMT_ORVIK), two(RAWFMT_ORVIK);
    EXPECT_EQ(feed_all(one.raw, f1), 46);
    EXPECT_EQ(decode_orvik2(two.raw, f1.data(), (int)f1.size()), 1);
    expect_epoch(two.raw, ms, 2);
    /* a frame cut short is refused by the second channel */
    EXPECT_EQ(decode_orvik2(two.raw, f1.data(), 15500), -1);
}

TEST(OrvikObs, ChannelEdgeCases)
{
    Head h = epoch_head();
    double frac = 0.4436;
    auto one = [&](Chan c, int type = 17) {
        Channel *ch = new Channel(RAWFMT_ORVIK);
        std::vector<Chan> v = { c };
        Bytes f = type == 1 ? orvik::frame(1, orvik::type1_payload(h, v), false)
                            : orvik::frame(17, orvik::packed_payload(h, v), true);
        feed_all(ch->raw, f);
        return ch;
    };
    Chan base;
    base.prn = 5;
    orvik::set_measurement(base, frac, 2.1e7, 1.1e6, -1200.0, 44.0, true);

    { /* PRN 195 of an L1 C/A signal is QZSS, PRN 130 SBAS */
        Chan c = base;
        c.prn = 195;
        std::unique_ptr<Channel> ch(one(c));
        ASSERT_EQ((*ch)->obs.count, 1);
        EXPECT_EQ((*ch)->obs.records[0].sat, satindex(SYS_QZS, 195));
        c.prn = 130;
        std::unique_ptr<Channel> ch2(one(c));
        ASSERT_EQ((*ch2)->obs.count, 1);
        EXPECT_EQ((*ch2)->obs.records[0].sat, satindex(SYS_SBS, 130));
    }
    { /* lock counter 100: lock time 0 and lock indicator 155 */
        Chan c = base;
        c.lockcnt = 100;
        std::unique_ptr<Channel> ch(one(c));
        ASSERT_EQ((*ch)->obs.count, 1);
        EXPECT_EQ((*ch)->obs.records[0].phase_std_code[0], 155);
        EXPECT_EQ((*ch)->obs.records[0].lock_sec[0], 0.0f);
    }
    { /* tracking state 12: range but no phase, no Doppler */
        Chan c = base;
        c.status = 0x0C03;
        std::unique_ptr<Channel> ch(one(c));
        ASSERT_EQ((*ch)->obs.count, 1);
        EXPECT_NEAR((*ch)->obs.records[0].range[0], 2.1e7, 0.01);
        EXPECT_EQ((*ch)->obs.records[0].phase[0], 0.0);
        EXPECT_EQ((*ch)->obs.records[0].doppler[0], 0.0f);
    }
    { /* status bit 0 clear: only the part within the millisecond */
        Chan c = base;
        c.status = 0x0F02;
        std::unique_ptr<Channel> ch(one(c));
        ASSERT_EQ((*ch)->obs.count, 1);
        double p = (*ch)->obs.records[0].range[0];
        EXPECT_LE(std::fabs(p), 149896.23);
        EXPECT_NEAR(std::fmod(2.1e7 - p, 299792.458), 0.0, 0.01);
    }
    { /* GLONASS PRN 98 (k = -2) takes the slot of an ephemeris with k = -2 */
        Chan c = base;
        c.sigtype = 4;
        c.prn = 98;
        Channel ch(RAWFMT_ORVIK);
        gloeph_t &g = ch->nav.geph[8];
        g.sat = (int16)satindex(SYS_GLO, 9);
        g.frq = -2;
        g.toe = etimeadd(etimebds2gps(bdsweektoetime(h.week, h.sec)), 600.0);
        std::vector<Chan> v = { c };
        feed_all(ch.raw, orvik::frame(1, orvik::type1_payload(h, v), false));
        ASSERT_EQ(ch->obs.count, 1);
        EXPECT_EQ(ch->obs.records[0].sat, satindex(SYS_GLO, 9));
        EXPECT_EQ(ch->obs.records[0].freq_channel, -2);
        g.toe = etimeadd(g.toe, 1800.0); /* toe 2,400 s away: no slot, no record */
        ch->obs.count = 0;
        feed_all(ch.raw, orvik::frame(1, orvik::type1_payload(h, v), false));
        EXPECT_EQ(ch->obs.count, 0);
    }
    { /* time status 1: -1, and the next block starts every lock afresh */
        Channel ch(RAWFMT_ORVIK);
        std::vector<Chan> v = { base };
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(h, v), true)), 1);
        Head h2 = h;
        h2.sec += 1;
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(h2, v), true)), 1);
        EXPECT_EQ(ch->obs.records[0].lli[0] & 1, 0);
        EXPECT_NEAR(ch->obs.records[0].lock_sec[0], 1.0, 1e-6);
        Head bad = h2;
        bad.sec += 1;
        bad.status = 1;
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(bad, v), true)), -1);
        Head h3 = h2;
        h3.sec += 2;
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(h3, v), true)), 1);
        EXPECT_EQ(ch->obs.records[0].lli[0] & 1, 1);
        EXPECT_EQ(ch->obs.records[0].lock_sec[0], 0.0f);
    }
    { /* two blocks of one time fill one set; a block 1 ms later empties it */
        Channel ch(RAWFMT_ORVIK);
        Chan c2 = base;
        c2.prn = 7;
        std::vector<Chan> v1 = { base }, v2 = { c2 };
        feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(h, v1), true));
        feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(h, v2), true));
        EXPECT_EQ(ch->obs.count, 2);
        Head later = h;
        later.frac += 10;
        feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(later, v2), true));
        EXPECT_EQ(ch->obs.count, 1);
    }
}

/* A set of 64 records takes nothing more: not a 65th satellite, and not
 * another signal of a satellite it holds. */
TEST(OrvikObs, FullSetTakesNoFurtherSignal)
{
    Head h = epoch_head();
    std::vector<Chan> v;
    for (int i = 0; i < 64; i++) {
        Chan c;
        c.channel = i + 1;
        c.prn = i % 32 + 1;
        c.sigtype = i < 32 ? 3 : 10; /* GPS L1 C/A, Galileo E1 */
        orvik::set_measurement(c, 0.4436, 2.1e7 + 1000.0 * i, 1.1e6, -1200.0, 44.0, true);
        v.push_back(c);
    }
    Chan l2 = v[0]; /* G01 L2C */
    l2.sigtype = 5;
    l2.channel = 65;
    Chan g65 = v[0]; /* a 65th satellite: Galileo E33 */
    g65.sigtype = 10;
    g65.prn = 33;
    g65.channel = 66;
    v.push_back(l2);
    v.push_back(g65);
    Channel ch(RAWFMT_ORVIK);
    ASSERT_EQ(feed_all(ch.raw, orvik::frame(17, orvik::packed_payload(h, v), true)), 1);
    ASSERT_EQ(ch->obs.count, 64);
    const satobs_t *g01 = find(ch.raw, satindex(SYS_GPS, 1));
    ASSERT_NE(g01, nullptr);
    EXPECT_NE(g01->range[0], 0.0);
    EXPECT_EQ(g01->code[1], 0);
    EXPECT_EQ(g01->range[1], 0.0);
    EXPECT_EQ(find(ch.raw, satindex(SYS_GAL, 33)), nullptr);
    EXPECT_EQ(obsindex(&ch->obs, ch->time, satindex(SYS_GPS, 1)), -1);
    ch->obs.count = 63;
    EXPECT_EQ(obsindex(&ch->obs, ch->time, satindex(SYS_GPS, 1)), 0);
}

TEST(OrvikObs, CounterConversions)
{
    EXPECT_EQ(pwr2cn0(1000, 0), 0u); /* no noise estimate */
    EXPECT_EQ(pwr2cn0(0, 0), 0u);
    /* about 2.5 (a/b)^2 */
    EXPECT_NEAR((double)pwr2cn0(20000, 1000), 2.5 * 400.0, 2.5 * 400.0 * 0.02);
    EXPECT_NEAR((double)pwr2cn0(1u << 30, 1u << 20), 2.5 * 1048576.0, 2.5 * 1048576.0 * 0.02);
    EXPECT_EQ(bitlen(0), 0);
    EXPECT_EQ(bitlen(1), 1);
    EXPECT_EQ(bitlen(0x80000000u), 32);
    EXPECT_DOUBLE_EQ(cn0db(100.0), 40.0);
    EXPECT_EQ(cn0db(0.0), 0.0);
    /* packed ratio words: kind in the top byte, ratio x 65536 below */
    struct Ratio {
        uint32 kind;
        double x, db;
    } ratios[] = {
        { 1, 1.5, 30.0 }, /* 0.5 / 0.001 / 0.5 = 1000 */
        { 3, 1.5, 30.0 },
        { 10, 3.0, 10.0 * std::log10(500.0) }, /* 2 / 0.002 / 2 */
        { 11, 3.0, 10.0 * std::log10(500.0) },
        { 0, 5.5, 10.0 * std::log10(500.0) },  /* 4.5 / 0.002 / 4.5 */
        { 7, 9.0, 10.0 * std::log10(4000.0) }, /* 8 / 0.002 / 1 */
        { 1, 1.0, 0.0 },                       /* no signal above the noise */
        { 0, 0.5, 0.0 },
        { 1, 2.0, 0.0 }, /* at the kind's limit: no value */
        { 10, 6.0, 0.0 },
        { 0, 200.0, 0.0 },
    };
    for (const Ratio &r : ratios) {
        uint32 v = r.kind << 24 | (uint32)(r.x * 65536.0);
        EXPECT_NEAR(ratio2cn0(v), r.db, 1e-4) << "kind " << r.kind << " x " << r.x;
    }
    /* receive fraction 0.0002 s and code phase 0.0003 s: 0.9999 s before
     * the millisecond reduction */
    EXPECT_NEAR(codephase(3, 0, 0, 0), 0.0, 1e-12);
    EXPECT_NEAR(codephase(3, 1300, 0, 0), 0.3, 1e-12);
    EXPECT_NEAR(codephase(7, 999, 7, 0), 7 / 10.23e6 - 7.820136852394917e-7, 1e-15);
    EXPECT_NEAR(codephase(7, 0, 30, 0), 30 / 10.23e6 - 2.346041055718475e-6, 1e-15);
    EXPECT_NEAR(txtimefrac(3, 5, 10, 3, 0, 0), std::fmod(60.06, 1.0), 1e-12);
    EXPECT_NEAR(txtimefrac(0, 3, 2, 1, 0, 0), 0.202, 1e-12); /* GEO: 0.6 s words */
    EXPECT_EQ(txtimefrac(8, 3, 2, 1, 5, 5), 0.0);
    EXPECT_EQ(bitmajority(0x0F), 1);
    EXPECT_EQ(bitmajority(0x07), 0);
    int sys, code;
    EXPECT_EQ(sigtype2code(195, 3, &sys, &code), 0);
    EXPECT_EQ(sys, SYS_QZS);
    EXPECT_EQ(sigtype2code(5, 8, &sys, &code), -1);
    EXPECT_EQ(sigtype2code(5, 18, &sys, &code), -1);
    EXPECT_EQ(sigtype2sys(15), SYS_IRN);
    EXPECT_EQ(sigslotopt("-GL1P", SYS_GPS, 2, 0), 0);
    EXPECT_EQ(sigslotopt("", SYS_GPS, 2, 0), -1);
    EXPECT_EQ(sigslotopt("", SYS_GAL, 28, 1), -1);
    EXPECT_EQ(sigslotopt("-EL1B", SYS_GAL, 1, 0), -1);
    /* status word: carrier lock, channel 3, GPS L1 C/A */
    EXPECT_EQ(chstatus(15, 3, 3, 5, 1),
              4u | 3u << 5 | 0x400 | 0x800 | 0x1000 | 1u << 20 | 1u << 28);
    EXPECT_EQ(chstatus(11, 1, 0, 3, 0) >> 21 & 0x7F, 4u); /* BeiDou GEO B1I */
}

/* ---- framing ----------------------------------------------------------- */

TEST(OrvikFraming, DamageGlueAndSplits)
{
    std::vector<Meas> ms = first_epoch();
    Bytes f = orvik::frame(17, orvik::packed_payload(epoch_head(), channels(ms, true)), true);
    Bytes garbage = { 0x01, 0x30, 0x00, 0x01, 0x55, 0x01, 0x02 };
    Bytes flipped = f;
    flipped[40] ^= 0x10;
    Bytes tail_bad = f;
    tail_bad.back() = 0xFE;
    /* a frame with a damaged tail that holds a complete frame inside */
    Bytes inner = orvik::frame(17, orvik::packed_payload(epoch_head(), channels(ms, true)), true);
    Bytes outer_payload = cat({ Bytes(5, 0x33), inner, Bytes(3, 0x44) });
    Bytes outer = orvik::frame(2, outer_payload, false);
    outer[outer.size() - 1] = 0x00;
    struct Case {
        const char *name;
        Bytes in;
        std::vector<int> results;
        int count; /* observation records at the end */
    } cases[] = {
        { "whole", f, { 1 }, (int)ms.size() },
        { "garbage before", cat({ garbage, f }), { 1 }, (int)ms.size() },
        { "two glued with garbage between", cat({ f, garbage, f }), { 1, 1 }, (int)ms.size() },
        { "flipped bit", flipped, {}, 0 },
        { "damaged tail", tail_bad, {}, 0 },
        { "damaged tail around a frame", outer, { 1 }, (int)ms.size() },
        { "false start with type above 23", cat({ { 0x01, 0x40 }, f }), { 1 }, (int)ms.size() },
        { "false start with a length above 32,768",
          cat({ { 0x01, 0x05, 0xFF, 0xFF }, f }),
          { 1 },
          (int)ms.size() },
    };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_ORVIK);
        std::vector<int> res;
        feed_all(ch.raw, c.in, &res);
        EXPECT_EQ(res, c.results) << c.name;
        EXPECT_EQ(ch->obs.count, c.count) << c.name;
    }
    /* byte by byte or in one file read: the same */
    Channel ch(RAWFMT_ORVIK);
    std::vector<int> r = rcvtest::readAll(ch.raw, RAWFMT_ORVIK, cat({ garbage, f, f }));
    EXPECT_EQ(r, (std::vector<int>{ 1, 1 }));
}

/* The search behind a refused candidate (resync_orvik): a 0x01 with an
 * impossible type is passed over, a complete frame with its tail is found
 * (1), one still arriving is kept as the start (0), and with no start left
 * the window is emptied. */
TEST(OrvikFraming, ResyncFindsTheNextFrameStart)
{
    Bytes inner = orvik::frame(11, Bytes(6, 0x22), false);
    Bytes pending = { 0x01, 0x03, 0x00, 0x40 }; /* a 70-byte frame, still arriving */
    Bytes noise = { 0x55, 0x01, 0x30 };         /* a start with type 48 */
    struct Case {
        const char *name;
        Bytes bytes;
        int result;
        long front; /* where the search start ends, -1: window emptied */
    } cases[] = {
        { "complete frame behind", cat({ pending, noise, inner, Bytes(4, 0x66) }), 1, 7 },
        { "frame still arriving", cat({ pending, noise, Bytes(inner.begin(), inner.end() - 1) }), 0,
          7 },
        { "header still arriving", cat({ pending, noise, Bytes(inner.begin(), inner.begin() + 3) }),
          0, 7 },
        { "no start", cat({ pending, noise, Bytes(9, 0x66) }), 0, -1 },
    };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_ORVIK);
        feed_all(ch.raw, c.bytes);
        nativestate_t &st = ch->native_state;
        ASSERT_EQ(st.scan_end - st.scan_head, (int)c.bytes.size()) << c.name;
        int start = st.scan_head;
        EXPECT_EQ(resync_orvik(ch.raw, st.scan_end - st.scan_head), c.result) << c.name;
        if (c.front < 0) {
            EXPECT_EQ(st.scan_end, 0) << c.name;
        } else {
            EXPECT_EQ(st.scan_head - start, c.front) << c.name;
        }
    }
}

TEST(OrvikFraming, LengthsFilesAndWrappedRtcm)
{
    { /* a frame of exactly 32,768 bytes never completes; what follows is found */
        Bytes big = orvik::frame(1, Bytes(32762, 0x00), false);
        ASSERT_EQ(big.size(), 32768u);
        std::vector<Meas> ms = first_epoch();
        Bytes f = orvik::frame(17, orvik::packed_payload(epoch_head(), channels(ms, true)), true);
        Channel ch(RAWFMT_ORVIK);
        std::vector<int> res;
        feed_all(ch.raw, cat({ big, f }), &res);
        EXPECT_EQ(res, (std::vector<int>{ 1 }));
    }
    { /* empty file: -2; 40,000 zero bytes: 0 after 32,768 bytes */
        Channel ch(RAWFMT_ORVIK);
        FILE *fp = tmpfile();
        rewind(fp);
        EXPECT_EQ(input_orvikf(ch.raw, fp), -2);
        Bytes zeros(40000, 0);
        fwrite(zeros.data(), 1, zeros.size(), fp);
        rewind(fp);
        EXPECT_EQ(input_orvikf(ch.raw, fp), 0);
        EXPECT_EQ(ftell(fp), 32768);
        EXPECT_EQ(input_orvikf(ch.raw, fp), -2);
        fclose(fp);
    }
    { /* real wrapped RTCM 3 frames: 48 with the frame in front, whole */
        std::vector<Bytes> rtcm = rtcm_frames();
        ASSERT_GE(rtcm.size(), 2u);
        Channel ch(RAWFMT_ORVIK);
        for (const Bytes &m : rtcm) {
            int got = 0;
            for (uint8 c : wrap_rtcm(m)) {
                int r = input_orvik(ch.raw, c);
                if (r) got = r;
            }
            ASSERT_EQ(got, 48);
            ASSERT_EQ(ch->frame_len, (int)m.size());
            EXPECT_EQ(Bytes(ch->frame, ch->frame + m.size()), m);
            rtcmdecoder_t *rt = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
            ASSERT_TRUE(init_rtcm(rt));
            int dr = 0;
            for (int i = 0; i < ch->frame_len; i++) dr |= input_rtcm3(rt, ch->frame[i]);
            EXPECT_GE(dr, 0); /* a whole frame, no framing error */
            EXPECT_EQ(rtk_crc24q(ch->frame, ch->frame_len - 3),
                      (uint32)(ch->frame[ch->frame_len - 3] << 16 |
                               ch->frame[ch->frame_len - 2] << 8 | ch->frame[ch->frame_len - 1]));
            free_rtcm(rt);
            free(rt);
        }
    }
    { /* types that are not decoded, second-antenna types */
        Channel ch(RAWFMT_ORVIK);
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(5, Bytes(20, 0), false)), 0);
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(21, Bytes(20, 0), false)), 47);
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(22, Bytes(20, 0), false)), 47);
        /* type 1 too short for its records */
        Bytes p(64, 0);
        p[16] = 3;
        p[20] = 2;
        EXPECT_EQ(feed_all(ch.raw, orvik::frame(1, p, false)), -1);
    }
}

/* Every complete type-13 frame returns 48; the caller checks the wrapped
 * frame itself (the relay's CRC-24Q and length test). A wrapped frame of
 * 1,200 bytes or more is dropped (an empty frame), and the search goes on
 * behind the whole wrapper, so the next native frame is always found. */
TEST(OrvikFraming, WrappedRtcmReturns48WhateverItHolds)
{
    std::vector<Bytes> rtcm = rtcm_frames();
    ASSERT_GE(rtcm.size(), 1u);
    Bytes bad = wrap_rtcm(rtcm[0]);
    bad[4 + 5] ^= 1; /* its CRC-24Q no longer holds */
    /* a false start inside a dropped wrapper, announcing a frame of 28 KB
     * that would swallow everything behind it */
    Bytes hidden(1304, 0x00);
    const uint8 false_start[] = { 0x01, 0x05, 0x70, 0x00 };
    std::copy(false_start, false_start + 4, hidden.begin() + 10);
    struct Case {
        const char *name;
        Bytes payload;
        int framelen; /* of the frame handed out with 48 */
    } cases[] = {
        { "CRC-24Q failing", Bytes(bad.begin() + 4, bad.end() - 2), (int)rtcm[0].size() },
        { "payload of 1,000 bytes", Bytes(1000, 0x5A), 996 },
        { "payload of 1,203 bytes, the longest handed out", Bytes(1203, 0xD3), 1199 },
        { "payload of 1,204 bytes, dropped", Bytes(1204, 0xD3), 0 },
        { "dropped with a false start inside", hidden, 0 },
        { "payload shorter than its 4 trailing bytes", Bytes(2, 0xD3), 0 },
    };
    std::vector<Meas> ms = first_epoch();
    Bytes next = orvik::frame(17, orvik::packed_payload(epoch_head(), channels(ms, true)), true);
    for (const Case &c : cases) {
        Channel ch(RAWFMT_ORVIK);
        std::vector<int> res;
        feed_all(ch.raw, orvik::frame(13, c.payload, false), &res);
        ASSERT_EQ(res, (std::vector<int>{ 48 })) << c.name;
        ASSERT_EQ(ch->frame_len, c.framelen) << c.name;
        EXPECT_EQ(Bytes(ch->frame, ch->frame + c.framelen),
                  Bytes(c.payload.begin(), c.payload.begin() + c.framelen))
            << c.name;
        res.clear();
        feed_all(ch.raw, next, &res);
        EXPECT_EQ(res, (std::vector<int>{ 1 })) << c.name;
    }
}

} // namespace
