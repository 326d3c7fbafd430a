/*
 * RTCM 2 encoder: gpsd's real type 9 stream and a real caster's epochs and
 * GPS ephemeris encoded and read back by the library's decoder and by
 * gpsdecode (gpsd-clients); the transmission form (30-bit words, parity
 * carried across messages, six bits per byte, CR LF), the 33-word limit and
 * the header's time fields.
 */
#include "tests/vazovo/gpsdecode_util.h"
#include "tests/vazovo/rtcm_reference.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

typedef std::vector<uint8> Bytes;

/* A record with a differential-correction array of its own. */
struct Rtcm : rtcmref::Record {
    std::vector<dgpscorr_t> dgps = std::vector<dgpscorr_t>(MAXSAT);
};

Bytes readfile(const char *name)
{
    return rtcmref::readbytes(std::string(MARLITE_TEST_DATA) + "/" + name);
}

std::vector<Bytes> frames3(const char *name)
{
    return rtcmref::frames(std::string(MARLITE_TEST_DATA) + "/" + name);
}

/* The 30-bit words of a message in transmission form (CR LF dropped). */
std::vector<uint32> words(const Bytes &b)
{
    std::vector<uint32> w;
    for (size_t i = 0; i + 5 <= b.size(); i += 5) {
        uint32 v = 0;
        for (size_t k = 0; k < 5; k++) {
            for (int j = 0; j < 6; j++) v = v << 1 | ((b[i + k] >> j) & 1u);
        }
        w.push_back(v);
    }
    return w;
}

/* The plain data bits of a message (parity checked and removed). */
Bytes data(const Bytes &b, uint32 prev)
{
    Bytes out;
    for (uint32 w : words(b)) {
        uint8 d[3];
        EXPECT_EQ(decodeword(prev << 30 | w, d), 1);
        out.insert(out.end(), d, d + 3);
        prev = w & 3u;
    }
    return out;
}

double gpstow(epochtime_t t)
{
    int week = 0;
    return etimetogpsweek(t, &week);
}

} // namespace

/* gpsd's captured type 9 stream: every message decoded, its corrections
 * encoded again (as type 1) and read by the library's decoder and by
 * gpsdecode to the same station, Z-count, sequence number, health and
 * corrections. */
TEST(Rtcm2Enc, RealCorrectionsRoundTrip)
{
    Bytes stream = readfile("sample.rtcm2");
    rtcmref::ReplayClock clock(rtcmref::recordingtime("sample.rtcm2"));
    Rtcm dec, enc;
    dec.r->dgpsout = dec.dgps.data();
    enc.r->dgpsout = enc.dgps.data();
    Bytes ours;
    std::vector<std::vector<std::pair<int, dgpscorr_t>>> sent;
    for (uint8 b : stream) {
        int ret = input_rtcm2(dec.r, b);
        if (ret != 7) {
            if (ret == 0) continue;
            ADD_FAILURE() << ret;
            continue;
        }
        enc.r->staid = dec.r->staid ? dec.r->staid : 268;
        enc.r->time = dec.r->time;
        enc.r->seqno = dec.r->seqno;
        enc.r->stahealth = dec.r->stahealth;
        std::vector<std::pair<int, dgpscorr_t>> now;
        for (int s = 0; s < MAXSAT; s++) {
            enc.dgps[(size_t)s] = dec.dgps[(size_t)s];
            bool current = dec.dgps[(size_t)s].t0.time != 0 &&
                           etimediff(dec.dgps[(size_t)s].t0, dec.r->time) == 0.0;
            if (current) now.emplace_back(s, dec.dgps[(size_t)s]);
            /* the decoder's earlier messages are not resent */
            if (!current) enc.dgps[(size_t)s].t0.time = 0;
        }
        ASSERT_EQ(gen_rtcm2(enc.r, 9, 0), 1);
        Bytes m = enc.out();
        ours.insert(ours.end(), m.begin(), m.end());
        sent.push_back(now);
        std::fill(dec.dgps.begin(), dec.dgps.end(), dgpscorr_t());
    }
    ASSERT_EQ(sent.size(), 131u);

    /* the library's decoder */
    Rtcm back;
    back.r->dgpsout = back.dgps.data();
    size_t n = 0;
    for (uint8 b : ours) {
        int ret = input_rtcm2(back.r, b);
        if (!ret) continue;
        ASSERT_EQ(ret, 7);
        ASSERT_LT(n, sent.size());
        EXPECT_EQ(rdbitsu(back.r->msgbuf, 8, 6), 1u); /* type 9 is sent as type 1 */
        for (const auto &[s, c] : sent[n]) {
            const dgpscorr_t &b = back.dgps[(size_t)s];
            EXPECT_EQ(etimediff(b.t0, back.r->time), 0.0);
            EXPECT_NEAR(b.prc, c.prc, 1e-9);
            EXPECT_NEAR(b.rrc, c.rrc, 1e-9);
            EXPECT_EQ(b.iod, c.iod);
            EXPECT_EQ(b.udre, c.udre);
        }
        n++;
    }
    EXPECT_EQ(n, sent.size());

    if (!gpsdecodeutil::available()) GTEST_SKIP() << "gpsdecode not installed";
    std::vector<std::string> want = gpsdecodeutil::run(stream), got = gpsdecodeutil::run(ours);
    ASSERT_EQ(want.size(), 131u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(want[i]);
        const std::string &w = want[i], &g = got[i];
        EXPECT_EQ(gpsdecodeutil::num(g, "type"), 1.0);
        for (const char *k : { "station_id", "zcount", "seqnum", "length", "station_health" })
            EXPECT_EQ(gpsdecodeutil::num(g, k), gpsdecodeutil::num(w, k)) << k;
        /* the same corrections, in ascending PRN order here */
        struct Sat {
            double ident, udre, iod, prc, rrc;
            bool operator<(const Sat &o) const { return ident < o.ident; }
        };
        std::vector<Sat> ws, gs;
        for (auto [line, out] : { std::make_pair(&w, &ws), std::make_pair(&g, &gs) }) {
            for (size_t p : gpsdecodeutil::sats(*line)) {
                out->push_back(
                    { gpsdecodeutil::num(*line, "ident", p), gpsdecodeutil::num(*line, "udre", p),
                      gpsdecodeutil::num(*line, "iod", p), gpsdecodeutil::num(*line, "prc", p),
                      gpsdecodeutil::num(*line, "rrc", p) });
            }
        }
        std::sort(ws.begin(), ws.end());
        ASSERT_EQ(gs.size(), ws.size());
        for (size_t k = 0; k < ws.size(); k++) {
            EXPECT_EQ(gs[k].ident, ws[k].ident);
            EXPECT_EQ(gs[k].udre, ws[k].udre);
            EXPECT_EQ(gs[k].iod, ws[k].iod);
            EXPECT_NEAR(gs[k].prc, ws[k].prc, 1e-9);
            EXPECT_NEAR(gs[k].rrc, ws[k].rrc, 1e-9);
        }
    }
}

/* Real epochs of a caster's 1004 (GPS) and 1012 (GLONASS): types 18 and 19
 * of each system and frequency read back by the library's decoder and by
 * gpsdecode to the same phases (1/256 cycle, modulo 2^23 cycles) and ranges
 * (0.02 m, truncated). */
TEST(Rtcm2Enc, RealEpochsAsTypes18And19)
{
    bool oracle = gpsdecodeutil::available();
    int checked = 0;
    rtcmref::ReplayClock clock(rtcmref::recordingtime("pygpsdata-NTRIP-USCL00CHL0.log"));
    for (const Bytes &f : frames3("pygpsdata-NTRIP-USCL00CHL0.log")) {
        int type = f[3] << 4 | f[4] >> 4;
        if (type != 1004 && type != 1012) continue;
        Rtcm orig;
        ASSERT_GT(orig.feed3(f), 0);
        int sys = type == 1004 ? SYS_GPS : SYS_GLO;
        for (int slot = 0; slot < 2; slot++) {
            SCOPED_TRACE(type * 10 + slot);
            Rtcm enc, back;
            enc.r->time = back.r->time = orig.r->time;
            enc.r->obs.count = std::min(orig.r->obs.count, 15);
            memcpy(enc.r->obs.records, orig.r->obs.records,
                   sizeof(satobs_t) * (size_t)enc.r->obs.count);
            enc.r->enc2sys = sys;
            enc.r->enc2freq = slot;
            /* a station message first: gpsdecode locks onto the stream
             * with it (and not at all with station id 0) */
            enc.r->station.pos[0] = 6378137.0;
            enc.r->staid = 100;
            Bytes stream;
            for (int t : { 3, 18, 19 }) {
                ASSERT_EQ(gen_rtcm2(enc.r, t, t == 18), 1);
                Bytes m = enc.out();
                stream.insert(stream.end(), m.begin(), m.end());
            }
            ASSERT_EQ(back.feed2(stream), std::vector<int>({ 5, 1 }));
            int n = 0;
            for (int i = 0; i < enc.r->obs.count; i++) {
                const satobs_t &a = enc.r->obs.records[i];
                if (satindexsys(a.sat, nullptr) != sys) continue;
                bool hasphase = a.phase[slot] != 0.0 && !(a.lli[slot] & 2);
                if (a.range[slot] == 0.0 && !hasphase) continue;
                const satobs_t *b = nullptr;
                for (int j = 0; j < back.r->obs.count; j++) {
                    if (back.r->obs.records[j].sat == a.sat) b = back.r->obs.records + j;
                }
                ASSERT_NE(b, nullptr) << (int)a.sat;
                EXPECT_NEAR(etimediff(b->time, a.time), 0.0, 1e-6);
                EXPECT_NEAR(b->range[slot], a.range[slot], 0.02);
                EXPECT_LE(b->range[slot], a.range[slot] + 1e-6);
                if (hasphase) {
                    EXPECT_NEAR(b->phase[slot], fmod(a.phase[slot], 8388608.0), 1.0 / 256.0);
                }
                n++;
            }
            EXPECT_GT(n, 4);
            if (!oracle) continue;
            std::vector<std::string> js = gpsdecodeutil::run(stream);
            ASSERT_EQ(js.size(), 3u);
            for (int k = 0; k < 2; k++) {
                const std::string &j = js[(size_t)k + 1];
                EXPECT_EQ(gpsdecodeutil::num(j, "type"), 18.0 + k);
                EXPECT_EQ(gpsdecodeutil::num(j, "f"), 2.0 * slot);
                for (size_t p : gpsdecodeutil::sats(j)) {
                    int prn = (int)gpsdecodeutil::num(j, "ident", p);
                    EXPECT_EQ(gpsdecodeutil::num(j, "g", p), sys == SYS_GLO ? 1.0 : 0.0);
                    int sat = satindex(sys, prn == 0 ? 32 : prn);
                    const satobs_t *a = nullptr;
                    for (int i = 0; i < enc.r->obs.count; i++) {
                        if (enc.r->obs.records[i].sat == sat) a = enc.r->obs.records + i;
                    }
                    ASSERT_NE(a, nullptr) << prn;
                    if (k == 0) {
                        double raw = gpsdecodeutil::num(j, "carrierphase", p);
                        EXPECT_NEAR((int32)(uint32)raw / -256.0, fmod(a->phase[slot], 8388608.0),
                                    1.0 / 256.0);
                    } else {
                        EXPECT_NEAR(gpsdecodeutil::num(j, "pseudorange", p) * 0.02, a->range[slot],
                                    0.02);
                    }
                }
            }
        }
        checked++;
    }
    EXPECT_EQ(checked, 2);
    if (!oracle) printf("gpsdecode not installed: the independent reading was skipped\n");
}

/* A real GPS ephemeris (the caster's 1019) as type 17: the library's
 * decoder reads back every field the message carries, bit for bit (both
 * use the IS-GPS-200 scales). */
TEST(Rtcm2Enc, RealEphemerisAsType17)
{
    rtcmref::ReplayClock clock(rtcmref::recordingtime("pygpsdata-NTRIP-USCL00CHL0.log"));
    Rtcm orig, enc, back;
    for (const Bytes &f : frames3("pygpsdata-NTRIP-USCL00CHL0.log")) {
        if ((f[3] << 4 | f[4] >> 4) == 1019) orig.feed3(f);
    }
    int sat = orig.r->lastephsat;
    ASSERT_EQ(satindexsys(sat, nullptr), SYS_GPS);
    enc.r->lastephsat = sat;
    enc.r->time = back.r->time = orig.r->time;
    enc.r->nav.eph[sat - 1] = orig.r->nav.eph[sat - 1];
    ASSERT_EQ(gen_rtcm2(enc.r, 17, 0), 1);
    EXPECT_EQ(enc.r->bufcount, 22 * 5 + 2); /* 48 + 477 bits: 22 words */
    ASSERT_EQ(back.feed2(enc.out()), std::vector<int>({ 2 }));
    ASSERT_EQ(back.r->lastephsat, sat);
    const keplereph_t &a = orig.r->nav.eph[sat - 1], &b = back.r->nav.eph[sat - 1];
    EXPECT_EQ(b.week, a.week);
    EXPECT_EQ(b.iode, a.iode);
    EXPECT_EQ(b.iodc, a.iodc);
    EXPECT_EQ(b.sva, a.sva);
    EXPECT_EQ(b.svh, a.svh);
    EXPECT_EQ(b.code, a.code);
    EXPECT_EQ(b.flag, a.flag);
    EXPECT_EQ(etimediff(b.toe, a.toe), 0.0);
    EXPECT_EQ(etimediff(b.toc, a.toc), 0.0);
    EXPECT_EQ(b.toes, a.toes);
    const double *pa[] = { &a.A,    &a.e,    &a.i0,  &a.OMG0, &a.omg,   &a.M0,  &a.deln,
                           &a.OMGd, &a.idot, &a.crc, &a.crs,  &a.cuc,   &a.cus, &a.cic,
                           &a.cis,  &a.f0,   &a.f1,  &a.f2,   &a.tgd[0] };
    const double *pb[] = { &b.A,    &b.e,    &b.i0,  &b.OMG0, &b.omg,   &b.M0,  &b.deln,
                           &b.OMGd, &b.idot, &b.crc, &b.crs,  &b.cuc,   &b.cus, &b.cic,
                           &b.cis,  &b.f0,   &b.f1,  &b.f2,   &b.tgd[0] };
    for (size_t k = 0; k < sizeof(pa) / sizeof(pa[0]); k++) {
        EXPECT_NEAR(*pb[k], *pa[k], fabs(*pa[k]) * 1e-14) << k;
    }
}

/* Station and text messages through the library's decoder and gpsdecode. */
TEST(Rtcm2Enc, StationTimeAndTextMessages)
{
    Rtcm enc;
    enc.r->staid = 1023;
    enc.r->stahealth = 5;
    enc.r->time = gpsweektoetime(2250, 86400.0 * 2 + 3600.0 * 7 + 2.0);
    enc.r->nav.leaps = 18;
    enc.r->station.pos[0] = -2694685.4738;
    enc.r->station.pos[1] = -4293642.3669;
    enc.r->station.pos[2] = 3857878.9249;
    enc.r->station.deltype = 1;
    enc.r->station.del[0] = 0.001;
    enc.r->station.del[1] = -0.002;
    enc.r->station.del[2] = 0.0049;
    enc.r->station.hgt = 1.2345;
    snprintf(enc.r->msgstring, sizeof(enc.r->msgstring), "%s", "MARLITE BASE 1, TEST");
    Bytes stream;
    for (int type : { 3, 14, 16, 22 }) {
        ASSERT_GT(gen_rtcm2(enc.r, type, 0), 0) << type;
        Bytes m = enc.out();
        stream.insert(stream.end(), m.begin(), m.end());
    }
    Rtcm back;
    back.r->time = enc.r->time;
    EXPECT_EQ(back.feed2(stream), std::vector<int>({ 5, 6, 9, 5 }));
    EXPECT_EQ(back.r->staid, 1023);
    EXPECT_EQ(back.r->stahealth, 5);
    EXPECT_NEAR(back.r->station.pos[0], -2694685.47, 1e-6);
    EXPECT_NEAR(back.r->station.pos[1], -4293642.36, 1e-6);
    EXPECT_NEAR(back.r->station.pos[2], 3857878.92, 1e-6);
    EXPECT_EQ(back.r->nav.leaps, 18);
    EXPECT_NEAR(gpstow(back.r->time), 86400.0 * 2 + 3600.0 * 7 + 1.8, 1e-6);
    EXPECT_STREQ(back.r->msgstring, "MARLITE BASE 1, TEST");
    EXPECT_EQ(back.r->station.deltype, 1);
    EXPECT_NEAR(back.r->station.del[0], 25 / 25600.0, 1e-12);
    EXPECT_NEAR(back.r->station.del[1], -51 / 25600.0, 1e-12);
    EXPECT_NEAR(back.r->station.del[2], 125 / 25600.0, 1e-12);
    EXPECT_NEAR(back.r->station.hgt, 31603 / 25600.0, 1e-12);
    EXPECT_EQ(back.r->seqno, 3);

    /* no height: the standard's "no height" flag, read back as 0 */
    enc.r->station.hgt = 0.0;
    ASSERT_EQ(gen_rtcm2(enc.r, 22, 0), 1);
    back.r->station.hgt = 9.0;
    EXPECT_EQ(back.feed2(enc.out()), std::vector<int>({ 5 }));
    EXPECT_EQ(back.r->station.hgt, 0.0);

    if (!gpsdecodeutil::available()) GTEST_SKIP() << "gpsdecode not installed";
    std::vector<std::string> js = gpsdecodeutil::run(stream);
    ASSERT_EQ(js.size(), 4u);
    for (const std::string &j : js) {
        EXPECT_EQ(gpsdecodeutil::num(j, "station_id"), 1023.0);
        EXPECT_EQ(gpsdecodeutil::num(j, "station_health"), 5.0);
        EXPECT_NEAR(gpsdecodeutil::num(j, "zcount"), 1.8, 1e-9);
    }
    EXPECT_EQ(gpsdecodeutil::num(js[0], "seqnum"), 0.0);
    EXPECT_EQ(gpsdecodeutil::num(js[3], "seqnum"), 3.0);
    EXPECT_NEAR(gpsdecodeutil::num(js[0], "x"), -2694685.47, 1e-6);
    EXPECT_NEAR(gpsdecodeutil::num(js[0], "y"), -4293642.36, 1e-6);
    EXPECT_NEAR(gpsdecodeutil::num(js[0], "z"), 3857878.92, 1e-6);
    EXPECT_EQ(gpsdecodeutil::num(js[1], "week"), 2250 % 1024);
    EXPECT_EQ(gpsdecodeutil::num(js[1], "hour"), 2 * 24 + 7);
    EXPECT_EQ(gpsdecodeutil::num(js[1], "leapsecs"), 18.0);
    EXPECT_NE(js[2].find("\"message\":\"MARLITE BASE 1, TEST\""), std::string::npos) << js[2];
    /* gpsdecode prints the deltas in cm */
    EXPECT_NEAR(gpsdecodeutil::num(js[3], "dx"), 25 / 256.0, 1e-6);
    EXPECT_NEAR(gpsdecodeutil::num(js[3], "dy"), -51 / 256.0, 1e-6);
    EXPECT_NEAR(gpsdecodeutil::num(js[3], "dz"), 125 / 256.0, 1e-6);
}

/* Type 22's antenna-height flag is the standard's "no height" bit (NH): 0
 * with the height field following, 1 without a height; the library's
 * decoder reads the height back only when NH is 0. */
TEST(Rtcm2Enc, Type22NoHeightFlag)
{
    struct Case {
        const char *what;
        double hgt;
        uint32 nh;
        double back; /* height decoded (m) */
    } cases[] = {
        { "height 1.2345 m", 1.2345, 0, 31603 / 25600.0 },
        { "height 0.01 m", 0.01, 0, 256 / 25600.0 },
        { "no height", 0.0, 1, 0.0 },
        { "below 1e-9 m", 5e-10, 1, 0.0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rtcm enc, back;
        enc.r->staid = 17;
        enc.r->time = back.r->time = gpsweektoetime(2250, 4000.0);
        enc.r->station.deltype = 1;
        enc.r->station.del[0] = 0.01;
        enc.r->station.hgt = c.hgt;
        uint32 prev = (uint32)enc.r->enc2parity;
        ASSERT_EQ(gen_rtcm2(enc.r, 22, 0), 1);
        Bytes m = enc.out();
        Bytes plain = data(m, prev);
        ASSERT_EQ(plain.size(), 15u); /* header, L1 deltas, height word, L2 deltas */
        /* word 4: five spare bits, NH, then the 18-bit height */
        EXPECT_EQ(rdbitsu(plain.data(), 77, 1), c.nh);
        back.r->station.hgt = 9.0;
        EXPECT_EQ(back.feed2(m), std::vector<int>({ 5 }));
        EXPECT_EQ(back.r->station.deltype, 1);
        EXPECT_NEAR(back.r->station.hgt, c.back, 1e-12);
    }
}

/* The transmission form: every byte 0x40-0x7F, five per word, CR LF after
 * the message; the parity of each word chained from the last bits of the
 * word before, across messages; words sent complemented after D30* = 1. */
TEST(Rtcm2Enc, TransmissionForm)
{
    Rtcm enc;
    enc.r->staid = 77;
    enc.r->time = gpsweektoetime(2250, 4000.0);
    Bytes stream;
    std::vector<size_t> sizes;
    for (int k = 0; k < 12; k++) {
        enc.r->station.pos[0] = 1000.0 * k + 0.37 * k;
        snprintf(enc.r->msgstring, sizeof(enc.r->msgstring), "TEXT %d", k * 12345);
        int type = k % 3 == 0 ? 3 : k % 3 == 1 ? 16 : 14;
        ASSERT_GT(gen_rtcm2(enc.r, type, 0), 0);
        Bytes m = enc.out();
        ASSERT_GE(m.size(), 12u);
        ASSERT_EQ((m.size() - 2) % 5, 0u);
        EXPECT_EQ(m[m.size() - 2], '\r');
        EXPECT_EQ(m[m.size() - 1], '\n');
        for (size_t i = 0; i + 2 < m.size(); i++) {
            EXPECT_GE(m[i], 0x40);
            EXPECT_LE(m[i], 0x7F);
        }
        m.resize(m.size() - 2);
        stream.insert(stream.end(), m.begin(), m.end());
        sizes.push_back(m.size() / 5);
    }
    Bytes plain = data(stream, 0);
    size_t w = 0;
    for (size_t n : sizes) {
        EXPECT_EQ(plain[w * 3], 0x66);
        EXPECT_EQ((size_t)(plain[w * 3 + 5] >> 3), n - 2); /* length field */
        w += n;
    }
    EXPECT_EQ(w * 3, plain.size());

    /* D30* = 1 before the first word: its data bits are sent complemented */
    Rtcm a, b;
    a.r->time = b.r->time = enc.r->time;
    b.r->enc2parity = 1;
    ASSERT_EQ(gen_rtcm2(a.r, 3, 0), 1);
    ASSERT_EQ(gen_rtcm2(b.r, 3, 0), 1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(a.r->msgbuf[i] ^ b.r->msgbuf[i], 0x3F) << i;
    EXPECT_EQ(data(b.out(), 1), data(a.out(), 0));
}

/* The 33-word limit, the satellites each message takes, and requests that
 * make no message. */
TEST(Rtcm2Enc, LimitsAndNoMessage)
{
    Rtcm enc;
    enc.r->time = gpsweektoetime(2250, 4000.0);
    enc.r->dgpsout = enc.dgps.data();
    EXPECT_EQ(gen_rtcm2(enc.r, 1, 0), 0); /* no current corrections */
    for (int prn = 1; prn <= 20; prn++) {
        dgpscorr_t &c = enc.dgps[(size_t)satindex(SYS_GPS, prn) - 1];
        c.t0 = etimeadd(enc.r->time, prn == 20 ? 0.05 : -0.04);
        c.prc = prn == 1 ? 700.0 : prn == 4 ? 20000.0 : -1.234;
        c.rrc = prn == 2 ? -0.3 : 0.0151;
        c.udre = prn == 3 ? 7.0 : 1.9;
        c.iod = 300 + prn;
    }
    /* 20 satellites: the 18 lowest, 32 words, N = 30 */
    ASSERT_EQ(gen_rtcm2(enc.r, 9, 0), 1);
    EXPECT_EQ(enc.r->bufcount, 32 * 5 + 2);
    Bytes plain = data(enc.out(), 0);
    EXPECT_EQ(plain[1] >> 2, 1);  /* type 1 */
    EXPECT_EQ(plain[5] >> 3, 30); /* N */
    struct Block {
        int scale, udre, prc, rrc;
    } blocks[] = {
        { 1, 1, 2187, 0 },   /* 700 m needs the 0.32 m units */
        { 1, 1, -3, -9 },    /* so does -0.3 m/s: both fields coarse */
        { 0, 3, -61, 7 },    /* UDRE clamped; -1.234 / 0.02 truncated */
        { 1, 1, -32768, 0 }, /* beyond the coarse field: "do not use" */
    };
    for (int k = 0; k < 4; k++) {
        const uint8 *s = plain.data() + 6 + 5 * k;
        EXPECT_EQ((int)rdbitsu(s, 0, 1), blocks[k].scale) << k;
        EXPECT_EQ((int)rdbitsu(s, 1, 2), blocks[k].udre) << k;
        EXPECT_EQ((int)rdbitsu(s, 3, 5), k + 1);
        EXPECT_EQ(rdbitss(s, 8, 16), blocks[k].prc) << k;
        EXPECT_EQ(rdbitss(s, 24, 8), blocks[k].rrc) << k;
        EXPECT_EQ(rdbitsu(s, 32, 8), (301u + k) & 0xFF);
    }
    EXPECT_EQ(rdbitsu(plain.data() + 6 + 17 * 5, 3, 5), 18u);

    /* 16 GLONASS pseudoranges exceed 33 words; 15 fill them */
    enc.r->enc2sys = SYS_GLO;
    enc.r->enc2freq = 1;
    int f = 0;
    for (int i = 0; i < 16; i++) {
        satobs_t &o = enc.r->obs.records[i];
        memset(&o, 0, sizeof(o));
        o.sat = (uint8)satindex(SYS_GLO, i + 1);
        o.time = enc.r->time;
        o.code[1] = (uint8)obscodeparse("2P", &f);
        o.range[1] = 20000000.0 + i;
    }
    enc.r->obs.count = 16;
    EXPECT_EQ(gen_rtcm2(enc.r, 19, 0), 0);
    enc.r->obs.count = 15;
    uint32 prev = (uint32)enc.r->enc2parity;
    ASSERT_EQ(gen_rtcm2(enc.r, 19, 0), 1);
    EXPECT_EQ(enc.r->bufcount, 167);
    plain = data(enc.out(), prev);
    EXPECT_EQ(rdbitsu(plain.data(), 72 + 1, 1), 1u); /* P code */
    EXPECT_EQ(rdbitsu(plain.data(), 72 + 2, 1), 1u); /* GLONASS */

    /* a 100-character text is cut to 90 */
    enc.r->enc2parity = 0; /* a fresh decoder starts on a plain word */
    memset(enc.r->msgstring, 'A', 100);
    enc.r->msgstring[100] = '\0';
    ASSERT_EQ(gen_rtcm2(enc.r, 16, 0), 1);
    Rtcm back;
    EXPECT_EQ(back.feed2(enc.out()), std::vector<int>({ 9 }));
    EXPECT_EQ(strlen(back.r->msgstring), 90u);

    /* a plain message of 34 words is refused and left as it was */
    enc.r->bitcount = 34 * 24;
    memset(enc.r->msgbuf, 0x5A, 34 * 3);
    EXPECT_EQ(rtcm2packwords(enc.r), 0);
    EXPECT_EQ(enc.r->bitcount, 34 * 24);
    EXPECT_EQ(enc.r->msgbuf[0], 0x5A);

    Rtcm none;
    none.r->obs.count = 1;
    none.r->obs.records[0].sat = (uint8)satindex(SYS_GPS, 1);
    none.r->obs.records[0].range[0] = 2e7;
    none.r->enc2sys = SYS_GPS;
    struct Case {
        int type;
        const char *why;
    } cases[] = { { 1, "no correction array" },
                  { 17, "no GPS ephemeris satellite" },
                  { 22, "delta type 0" },
                  { 23, "accepted, no message" },
                  { 24, "accepted" },
                  { 31, "accepted" },
                  { 59, "accepted" },
                  { 2, "unknown" },
                  { 0, "unknown" } };
    for (const Case &c : cases) EXPECT_EQ(gen_rtcm2(none.r, c.type, 0), 0) << c.why;
    none.r->enc2freq = 2; /* no such frequency */
    EXPECT_EQ(gen_rtcm2(none.r, 19, 0), 0);
    none.r->enc2freq = 0;
    none.r->enc2sys = SYS_GAL; /* no such system */
    EXPECT_EQ(gen_rtcm2(none.r, 19, 0), 0);
    none.r->enc2sys = SYS_GPS;
    EXPECT_EQ(gen_rtcm2(none.r, 19, 0), 1);
    none.r->obs.count = 0;
    EXPECT_EQ(gen_rtcm2(none.r, 19, 0), 0);
    none.r->lastephsat = satindex(SYS_GLO, 3);
    EXPECT_EQ(gen_rtcm2(none.r, 17, 0), 0);
}

/* Modified Z-count and time of measurement in whole microseconds, the
 * sequence number's wrap, GLONASS time for a GLONASS type 19. */
TEST(Rtcm2Enc, HeaderTimes)
{
    struct Case {
        double sec; /* seconds of the hour */
        int zcount, tom;
    } cases[] = {
        { 0.0, 0, 0 }, { 2.0, 3, 200000 },       { 17.0, 28, 200000 },
        { 1.8, 3, 0 }, { 3599.9, 5999, 500000 }, { 1234.25, 2057, 50000 },
    };
    Rtcm enc;
    enc.r->enc2sys = SYS_GPS;
    enc.r->obs.count = 1;
    enc.r->obs.records[0].sat = (uint8)satindex(SYS_GPS, 32);
    enc.r->obs.records[0].range[0] = 2.1e7;
    enc.r->seqno = 6;
    int seq = 6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sec);
        enc.r->enc2parity = 0;
        enc.r->seqno = seq;
        enc.r->time = gpsweektoetime(2250, 3600.0 * 30 + c.sec);
        ASSERT_EQ(gen_rtcm2(enc.r, 19, 0), 1);
        Bytes plain = data(enc.out(), 0);
        EXPECT_EQ((int)rdbitsu(plain.data(), 24, 13), c.zcount);
        EXPECT_EQ((int)rdbitsu(plain.data(), 37, 3), seq % 8);
        EXPECT_EQ((int)rdbitsu(plain.data(), 52, 20), c.tom);
        EXPECT_EQ(rdbitsu(plain.data(), 72 + 3, 5), 0u); /* PRN 32 */
        EXPECT_EQ(enc.r->seqno, (seq + 1) % 8);
        seq++;
    }
    /* GLONASS: UTC + 3 h, 18 s behind GPS in 2023 */
    enc.r->enc2parity = 0;
    enc.r->obs.records[0].sat = (uint8)satindex(SYS_GLO, 5);
    enc.r->enc2sys = SYS_GLO;
    enc.r->time = etimeutc2gps(gpsweektoetime(2250, 3600.0 * 30 + 17.0));
    ASSERT_EQ(gen_rtcm2(enc.r, 19, 0), 1);
    Bytes plain = data(enc.out(), 0);
    EXPECT_EQ(rdbitsu(plain.data(), 24, 13), 28u);
    EXPECT_EQ(rdbitsu(plain.data(), 52, 20), 200000u);
}

/* Type 18: the loss-of-continuity counter grows with each reported slip and
 * the decoder sees the slip; half-cycle-ambiguous phases are left out. */
TEST(Rtcm2Enc, Type18LossOfContinuity)
{
    Rtcm enc, back;
    enc.r->enc2sys = SYS_GPS;
    const int sat = satindex(SYS_GPS, 7), sat2 = satindex(SYS_GPS, 8);
    enc.r->obs.count = 2;
    satobs_t *o = enc.r->obs.records;
    o[0].sat = (uint8)sat;
    o[1].sat = (uint8)sat2;
    o[0].phase[0] = 1.2e8 + 0.5;
    o[1].phase[0] = -3.0;
    o[1].lli[0] = 2; /* half cycle ambiguous */
    uint8 llis[] = { 0, 1, 0, 1, 1 };
    int expect[] = { 0, 1, 1, 2, 3 };
    for (int k = 0; k < 5; k++) {
        enc.r->time = back.r->time = gpsweektoetime(2250, 5000.0 + k);
        o[0].time = enc.r->time;
        o[0].lli[0] = llis[k];
        ASSERT_EQ(gen_rtcm2(enc.r, 18, 0), 1);
        EXPECT_EQ(enc.r->bufcount, 5 * 5 + 2); /* one block: 2 + 1 + 2 words */
        EXPECT_EQ(enc.r->losscount[sat - 1][0], expect[k]);
        ASSERT_EQ(back.feed2(enc.out()), std::vector<int>({ 1 }));
        ASSERT_EQ(back.r->obs.count, 1);
        EXPECT_EQ(back.r->obs.records[0].lli[0] & 1, llis[k]) << k;
        EXPECT_NEAR(back.r->obs.records[0].phase[0], fmod(1.2e8 + 0.5, 8388608.0), 1e-9);
    }
    o[1].lli[0] = 0;
    ASSERT_EQ(gen_rtcm2(enc.r, 18, 0), 1);
    EXPECT_EQ(enc.r->bufcount, 7 * 5 + 2);
}

/* The time of measurement is the part of the measurement time below the
 * header's Z-count (20 bits, 0 to 599999 us), so that the two add up to the
 * time: read back by the library's decoder at a fraction of a second, and
 * for GLONASS (whose Z-count is GLONASS time) in 2015, when UTC was 17 s
 * behind GPS and the GPS and GLONASS seconds part ways within a Z-count. */
TEST(Rtcm2Enc, TimeOfMeasurementCompletesTheZcount)
{
    struct Case {
        const char *what;
        int sys;
        epochtime_t t;
    } cases[] = {
        { "GPS, half a second", SYS_GPS, gpsweektoetime(2250, 3600.0 * 30 + 17.5) },
        { "GPS, 0.1 s", SYS_GPS, gpsweektoetime(2250, 3600.0 * 30 + 1234.1) },
        { "GLONASS 2015", SYS_GLO, gpsweektoetime(1860, 3600.0 * 30 + 17.0) },
        { "GLONASS 2023", SYS_GLO, gpsweektoetime(2250, 3600.0 * 30 + 17.0) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rtcm enc, back;
        enc.r->enc2sys = c.sys;
        enc.r->time = back.r->time = c.t;
        satobs_t &o = enc.r->obs.records[0];
        o.sat = (uint8)satindex(c.sys, 5);
        o.time = c.t;
        o.range[0] = 2.1e7;
        enc.r->obs.count = 1;
        ASSERT_EQ(gen_rtcm2(enc.r, 19, 0), 1);
        ASSERT_EQ(back.feed2(enc.out()), std::vector<int>({ 1 }));
        ASSERT_EQ(back.r->obs.count, 1);
        EXPECT_NEAR(etimediff(back.r->obs.records[0].time, c.t), 0.0, 1e-6);
    }
}

/* A satellite without the slot's phase (type 18) or pseudorange (type 19)
 * is left out rather than sent as a measurement of 0. */
TEST(Rtcm2Enc, SatellitesWithoutTheMeasurementLeftOut)
{
    Rtcm enc, back;
    enc.r->enc2sys = SYS_GPS;
    enc.r->time = back.r->time = gpsweektoetime(2250, 5000.0);
    for (int i = 0; i < 3; i++) {
        satobs_t &o = enc.r->obs.records[i];
        o.sat = (uint8)satindex(SYS_GPS, 10 + i);
        o.time = enc.r->time;
        o.range[0] = i == 1 ? 0.0 : 2.1e7 + i;
        o.phase[0] = i == 2 ? 0.0 : 1.1e8 + i;
    }
    enc.r->obs.count = 3;
    for (int type : { 18, 19 }) {
        SCOPED_TRACE(type);
        enc.r->enc2parity = 0; /* each message read by a decoder of its own */
        ASSERT_EQ(gen_rtcm2(enc.r, type, 0), 1);
        EXPECT_EQ(enc.r->bufcount, (3 + 2 * 2) * 5 + 2); /* two blocks of two words */
        Rtcm dec;
        dec.r->time = enc.r->time;
        ASSERT_EQ(dec.feed2(enc.out()), std::vector<int>({ 1 }));
        ASSERT_EQ(dec.r->obs.count, 2);
        int left = type == 18 ? 12 : 11;
        for (int i = 0; i < 2; i++) {
            EXPECT_NE(dec.r->obs.records[i].sat, satindex(SYS_GPS, left));
        }
    }
}
