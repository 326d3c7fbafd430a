/*
 * RTCM 3 input: frame scanner, dispatch counters and the station messages,
 * on the example frame of RTCM 10403, frames built here and real streams.
 */
#include "tests/vazovo/rtcm_reference.h"
#include "vazovo/rtcm3_internal.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

typedef std::vector<uint8> Bytes;

/* Message 1005 of station 2003, the worked example of RTCM 10403. */
const Bytes kExample1005 = { 0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98,
                             0x0E, 0xDE, 0xEF, 0x34, 0xB4, 0xBD, 0x62, 0xAC, 0x09,
                             0x41, 0x98, 0x6F, 0x33, 0x36, 0x0B, 0x98 };

/* The decoder record is large: keep it on the heap. */
struct Decoder {
    std::unique_ptr<rtcmdecoder_t> rtcm{ new rtcmdecoder_t };
    Decoder() { EXPECT_EQ(init_rtcm(rtcm.get()), 1); }
    ~Decoder() { free_rtcm(rtcm.get()); }
    rtcmdecoder_t *operator->() { return rtcm.get(); }
    rtcmdecoder_t *get() { return rtcm.get(); }
};

/* Payload writer: fields MSB first. */
struct Payload {
    Bytes bytes;
    int bits = 0;
    Payload &u(uint32 value, int n)
    {
        bytes.resize((size_t)(bits + n + 7) / 8, 0);
        wrbitsu(bytes.data(), bits, n, value);
        bits += n;
        return *this;
    }
    Payload &s(int32 value, int n)
    {
        bytes.resize((size_t)(bits + n + 7) / 8, 0);
        wrbitss(bytes.data(), bits, n, value);
        bits += n;
        return *this;
    }
    Payload &text(const std::string &t)
    {
        for (char c : t) u((uint8)c, 8);
        return *this;
    }
};

Bytes frame(const Bytes &payload)
{
    Bytes f(3 + payload.size() + 3, 0);
    f[0] = 0xD3;
    f[1] = (uint8)((payload.size() >> 8) & 0x03);
    f[2] = (uint8)(payload.size() & 0xFF);
    std::copy(payload.begin(), payload.end(), f.begin() + 3);
    uint32 crc = rtk_crc24q(f.data(), (int)(3 + payload.size()));
    f[3 + payload.size()] = (uint8)(crc >> 16);
    f[4 + payload.size()] = (uint8)(crc >> 8);
    f[5 + payload.size()] = (uint8)crc;
    return f;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/* A station position message 1005 (or 1006 with an antenna height). */
Bytes station(int type, int staid, double x, double y, double z, double hgt = 0.0)
{
    Payload p;
    p.u((uint32)type, 12).u((uint32)staid, 12).u(0, 6).u(1, 1).u(0, 1).u(0, 1).u(0, 1);
    double xyz[3] = { x, y, z };
    for (int i = 0; i < 3; i++) {
        int64 v = (int64)llround(xyz[i] / 0.0001);
        p.s((int32)(v >> 6), 32).u((uint32)(v & 0x3F), 6);
        if (i < 2) p.u(0, 2);
    }
    if (type == 1006) p.u((uint32)llround(hgt / 0.0001), 16);
    return frame(p.bytes);
}

/* A message of the given number with a payload of n bytes in all. */
Bytes numbered(int type, int n = 8)
{
    Payload p;
    p.u((uint32)type, 12);
    while (p.bits < n * 8) p.u(0, 8);
    Bytes b = p.bytes;
    b.resize((size_t)n, 0);
    return frame(b);
}

/* A BeiDou ephemeris under the draft number 63 (the 1042 layout, 535 bits):
 * PRN 1, every other field 0. */
Bytes beidou63()
{
    Payload p;
    p.u(63, 12).u(1, 6);
    while (p.bits < 535 - 24) p.u(0, 1);
    return frame(p.bytes);
}

uint32 totalcount(rtcmdecoder_t *rtcm)
{
    uint32 n = 0;
    for (uint32 c : rtcm->msgcount3) n += c;
    return n;
}

/* One decoded frame as seen from outside: number in lastframe and result. */
struct Seen {
    int type;
    int ret;
    size_t at; /* index of the byte whose call returned it */
};

/* Feeds bytes one at a time and lists every frame taken in. */
std::vector<Seen> feed(rtcmdecoder_t *rtcm, const Bytes &bytes)
{
    std::vector<Seen> seen;
    for (size_t i = 0; i < bytes.size(); i++) {
        uint32 before = totalcount(rtcm);
        int ret = input_rtcm3(rtcm, bytes[i]);
        if (ret != 0 || totalcount(rtcm) != before) {
            seen.push_back({ (int)rdbitsu(rtcm->lastframe, 24, 12), ret, i });
        }
    }
    return seen;
}

Bytes readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} /* namespace */

TEST(Crc24q, CheckValue)
{
    const char *check = "123456789";
    EXPECT_EQ(rtk_crc24q((const uint8 *)check, 9), 0xCDE703u);
}

TEST(Rtcm3Input, ExampleFrameAfterJunk)
{
    Decoder d;
    Bytes junk = { 0x00, 0xFF, 0x44, 0x12, 0x0D, 0x0A };
    auto seen = feed(d.get(), concat({ junk, kExample1005 }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, 1005);
    EXPECT_EQ(seen[0].ret, 5);
    EXPECT_EQ(seen[0].at, junk.size() + kExample1005.size() - 1); /* on the last CRC byte */
    EXPECT_EQ(d->staid, 2003);
    EXPECT_NEAR(d->station.pos[0], 1114104.5999, 5e-5);
    EXPECT_NEAR(d->station.pos[1], -4850729.7108, 5e-5);
    EXPECT_NEAR(d->station.pos[2], 3975521.4643, 5e-5);
    EXPECT_EQ(d->station.deltype, 0);
    EXPECT_EQ(d->lastframelen, (int)kExample1005.size());
    EXPECT_EQ(0, memcmp(d->lastframe, kExample1005.data(), kExample1005.size()));
    EXPECT_EQ(d->msgcount3[5], 1u);
    EXPECT_EQ(d->bufcount, 0);
}

/* Variants of one real frame, each fed byte by byte: which frames come out
 * and on which byte. */
TEST(Rtcm3Input, FramingVariants)
{
    const Bytes good = kExample1005;
    const size_t n = good.size();
    Bytes crcbad = good;
    crcbad[n - 1] ^= 0x01;
    Bytes cut(good.begin(), good.end() - 1);
    Bytes zero = frame(Bytes());
    Bytes big = numbered(4072, 1023);
    /* A 1029-byte frame claimed by a corrupt header: a good frame inside it
     * must be found as soon as the corrupt one has failed its CRC. */
    Bytes outer =
        concat({ { 0xD3, 0x00, 0x20 }, Bytes(4, 0x11), good, Bytes(32 + 3 - 4 - n, 0x22) });

    struct Case {
        const char *name;
        Bytes input;
        std::vector<int> types; /* frames taken in, in order */
        std::vector<size_t> at; /* byte index of each */
    } cases[] = {
        { "whole frame", good, { 1005 }, { n - 1 } },
        { "cut short", cut, {}, {} },
        { "crc flipped", crcbad, {}, {} },
        { "false sync before", concat({ { 0xD3, 0x00, 0x00 }, good }), { 1005 }, { n + 2 } },
        { "two back to back", concat({ good, good }), { 1005, 1005 }, { n - 1, 2 * n - 1 } },
        { "empty payload", zero, { 0 }, { 5 } },
        { "1023-byte payload", big, { 4072 }, { 1028 } },
        { "bad frame hides good", outer, { 1005 }, { outer.size() - 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        auto seen = feed(d.get(), c.input);
        ASSERT_EQ(seen.size(), c.types.size());
        for (size_t i = 0; i < seen.size(); i++) {
            if (c.types[i]) {
                EXPECT_EQ(seen[i].type, c.types[i]);
            }
            EXPECT_EQ(seen[i].at, c.at[i]);
        }
    }
}

TEST(Rtcm3Input, RescanFindsInnerFrameWithoutMoreInput)
{
    /* An outer header whose length covers exactly the inner frame and a few
     * bytes: its CRC fails on its last byte, and that same call decodes the
     * inner frame. */
    Decoder d;
    const Bytes &inner = kExample1005;
    int outerlen = (int)inner.size() + 2;
    Bytes stream =
        concat({ { 0xD3, 0x00, (uint8)outerlen }, { 0x55, 0x66 }, inner, { 0x01, 0x02, 0x03 } });
    ASSERT_EQ(stream.size(), (size_t)(3 + outerlen + 3));
    int last = 0;
    for (size_t i = 0; i < stream.size(); i++) last = input_rtcm3(d.get(), stream[i]);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(d->lastframelen, (int)inner.size());
    EXPECT_NEAR(d->station.pos[0], 1114104.5999, 5e-5);
    /* the three bytes behind the inner frame are kept: no 0xD3 among them */
    EXPECT_EQ(d->bufcount, 0);
}

TEST(Rtcm3Input, SecondFrameAfterRescanWaitsForNextByte)
{
    Decoder d;
    Bytes second = numbered(1021);
    int outerlen = (int)(kExample1005.size() + second.size());
    Bytes head = { 0xD3, (uint8)(outerlen >> 8), (uint8)(outerlen & 0xFF) };
    Bytes stream = concat({ head, kExample1005, second, { 0xAA, 0xBB, 0xCC } });
    std::vector<int> rets;
    for (uint8 b : stream) rets.push_back(input_rtcm3(d.get(), b));
    /* the outer CRC fails on the last byte: the rescan decodes 1005 there */
    EXPECT_EQ(rets.back(), 5);
    EXPECT_EQ(d->msgcount3[21], 0u);
    EXPECT_EQ(input_rtcm3(d.get(), 0x00), 0); /* 1021 gives 0 but is taken in now */
    EXPECT_EQ(d->msgcount3[21], 1u);
    EXPECT_EQ(rdbitsu(d->lastframe, 24, 12), 1021u);
}

TEST(Rtcm3Dispatch, Counters)
{
    struct Case {
        const char *name;
        Bytes frame;
        int ret;
        int slot; /* -1: nothing counted */
    } cases[] = {
        { "unsupported 1021", numbered(1021), 0, 21 },
        { "1013 system parameters", numbered(1013), 0, 13 },
        { "2069 not decoded", numbered(2069), 0, 369 },
        { "63 counted in slot 0", beidou63(), 2, 0 },
        { "63 too short: error, not counted", numbered(63), -1, -1 },
        { "4072 proprietary", numbered(4072), 0, 0 },
        { "1299 last numbered slot", numbered(1299), 0, 299 },
        { "2099", numbered(2099), 0, 399 },
        { "1005 too long: error, not counted", numbered(1005, 20), -1, -1 },
        /* one payload byte cannot hold a message number: counted as unknown,
         * whatever the CRC bytes behind it look like */
        { "payload of one byte", frame({ 0x3E }), 0, 0 },
        { "empty payload", frame({}), 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoder d;
        int last = 0;
        for (uint8 b : c.frame) last = input_rtcm3(d.get(), b);
        EXPECT_EQ(last, c.ret);
        for (int s = 0; s < 400; s++) {
            EXPECT_EQ(d->msgcount3[s], s == c.slot ? 1u : 0u) << "slot " << s;
        }
        EXPECT_EQ(d->lastframelen, (int)c.frame.size()); /* kept whatever the result */
    }
}

TEST(Rtcm3Dispatch, MessageTextSummary)
{
    Decoder d;
    d->msgtextflag = 1;
    for (uint8 b : kExample1005) input_rtcm3(d.get(), b);
    EXPECT_STREQ(d->msgtext, "RTCM 1005 (  22): staid=2003 pos=38.80475943 -77.06477360 114.561");
}

TEST(Rtcm3Station, PositionAndStationIds)
{
    Decoder d;
    /* 1005 with one extra payload byte is refused and stores nothing */
    Bytes longer = kExample1005;
    {
        Payload p;
        p.bytes.assign(kExample1005.begin() + 3, kExample1005.end() - 3);
        p.bytes.push_back(0);
        longer = frame(p.bytes);
    }
    int last = 0;
    for (uint8 b : longer) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(d->station.pos[0], 0.0);

    /* 1006: position, height, delta type */
    for (uint8 b : station(1006, 7, 1762489.6191, -5027633.8438, -3496008.8438, 0.0343)) {
        last = input_rtcm3(d.get(), b);
    }
    EXPECT_EQ(last, 5);
    EXPECT_NEAR(d->station.pos[2], -3496008.8438, 5e-5);
    EXPECT_NEAR(d->station.hgt, 0.0343, 5e-5);
    EXPECT_EQ(d->station.deltype, 1);
    EXPECT_EQ(d->staid, 7);

    /* another station between epochs: refused, id reset, next one accepted */
    for (uint8 b : station(1005, 9, 1.0, 2.0, 3.0)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(d->staid, 0);
    EXPECT_NEAR(d->station.pos[0], 1762489.6191, 5e-5);
    for (uint8 b : station(1005, 9, 1.0, 2.0, 3.0)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(d->staid, 9);
    EXPECT_NEAR(d->station.pos[0], 1.0, 5e-5);
    EXPECT_EQ(d->station.deltype, 0);
    EXPECT_EQ(d->station.hgt, 0.0);
}

TEST(Rtcm3Station, StationFilterOption)
{
    Decoder d;
    snprintf(d->options, sizeof(d->options), "-STA=7");
    int last = 0;
    for (uint8 b : station(1006, 5, 10.0, 20.0, 30.0, 1.0)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(d->station.pos[0], 0.0);
    EXPECT_EQ(d->staid, 0);
    EXPECT_EQ(d->msgcount3[6], 0u);
    for (uint8 b : station(1006, 7, 10.0, 20.0, 30.0, 1.0)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 5);
}

TEST(Rtcm3Station, Descriptors)
{
    Decoder d;
    std::string longdes(40, 'A');
    Payload p1007;
    p1007.u(1007, 12).u(3, 12).u(40, 8).text(longdes).u(4, 8);
    Payload p1008;
    p1008.u(1008, 12).u(3, 12).u(10, 8).text("TRM57971.0").u(0, 8).u(6, 8).text("SN1234");
    Payload p1033;
    p1033.u(1033, 12)
        .u(3, 12)
        .u(9, 8)
        .text("LEIAR25.R")
        .u(2, 8)
        .u(3, 8)
        .text("A01")
        .u(12, 8)
        .text("SEPT POLARX5")
        .u(5, 8)
        .text("5.4.0")
        .u(4, 8)
        .text("R123");
    Payload cut1033 = p1033;
    cut1033.bytes.resize(cut1033.bytes.size() - 2);
    Payload p1029;
    p1029.u(1029, 12).u(3, 12).u(59000, 16).u(100, 17).u(4, 7).u(5, 8).text("h\xC3\xA9"
                                                                            "lo");

    int last = 0;
    for (uint8 b : frame(p1007.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(std::string(d->station.antdes), std::string(31, 'A'));
    EXPECT_EQ(d->station.antsetup, 4);

    for (uint8 b : frame(p1008.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 5);
    EXPECT_STREQ(d->station.antdes, "TRM57971.0");
    EXPECT_STREQ(d->station.antsno, "SN1234");

    for (uint8 b : frame(cut1033.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, -1);
    EXPECT_STREQ(d->station.antdes, "TRM57971.0");

    for (uint8 b : frame(p1033.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 42);
    EXPECT_STREQ(d->station.antdes, "LEIAR25.R");
    EXPECT_EQ(d->station.antsetup, 2);
    EXPECT_STREQ(d->station.antsno, "A01");
    EXPECT_STREQ(d->station.rectype, "SEPT POLARX5");
    EXPECT_STREQ(d->station.recver, "5.4.0");
    EXPECT_STREQ(d->station.recsno, "R123");

    /* the whole UTF-8 text is kept, not the first four bytes */
    for (uint8 b : frame(p1029.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 0);
    EXPECT_STREQ(d->msgstring, "h\xC3\xA9lo");
    EXPECT_EQ(d->msgcount3[29], 1u);
}

TEST(Rtcm3Station, GlonassCodePhaseBiases)
{
    Decoder d;
    Payload none;
    none.u(1230, 12).u(3, 12).u(1, 1).u(0, 3).u(0, 4);
    ASSERT_EQ(none.bytes.size(), 4u);
    int last = 0;
    for (uint8 b : frame(none.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 32);
    EXPECT_EQ(d->len, 7);
    EXPECT_EQ(d->station.glocpalign, 1);
    for (double v : d->station.glocpbias) EXPECT_EQ(v, 0.0);

    Payload two; /* L1 C/A and L2 P present; L2 P says "not available" */
    two.u(1230, 12).u(3, 12).u(0, 1).u(0, 3).u(0x9, 4).s(-150, 16).s(-32768, 16);
    for (uint8 b : frame(two.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, 32);
    EXPECT_NEAR(d->station.glocpbias[0], -3.0, 1e-12);
    EXPECT_EQ(d->station.glocpbias[1], 0.0);
    EXPECT_EQ(d->station.glocpbias[3], 0.0);
    EXPECT_EQ(d->station.glocpalign, 0);

    Payload wrong = two; /* one signal short for its mask */
    wrong.bytes.resize(wrong.bytes.size() - 2);
    for (uint8 b : frame(wrong.bytes)) last = input_rtcm3(d.get(), b);
    EXPECT_EQ(last, -1);
}

/* Real streams: the message numbers in order and the 1005/1006 positions
 * must equal the expected lists made from the reference decoders' dumps. */
TEST(Rtcm3Input, RealStreams)
{
    const char *files[] = { "pygpsdata-NTRIP-USCL00CHL0.log", "pygpsdata-RTCM3.log",
                            "pygpsdata-MIXED-RTCM3BADCRC.log", "gpsd-rtcm3.log" };
    for (const char *name : files) {
        SCOPED_TRACE(name);
        rtcmref::ReplayClock clock(rtcmref::recordingtime(name));
        std::string base = std::string(MARLITE_TEST_DATA) + "/" + name;
        std::vector<int> types;
        std::vector<std::vector<double>> positions;
        std::ifstream expect(base + ".expect");
        ASSERT_TRUE(expect.good());
        std::string line;
        while (std::getline(expect, line)) {
            std::istringstream in(line);
            std::string key;
            in >> key;
            if (key == "msg") {
                int t;
                in >> t;
                types.push_back(t);
            } else if (key == "pos") {
                std::vector<double> v(4);
                in >> v[0] >> v[1] >> v[2] >> v[3];
                positions.push_back(v);
            }
        }
        Decoder d;
        Bytes stream = readfile(base);
        std::vector<int> got;
        std::vector<std::vector<double>> gotpos;
        for (uint8 b : stream) {
            uint32 before = totalcount(d.get());
            int ret = input_rtcm3(d.get(), b);
            if (ret == 0 && totalcount(d.get()) == before) continue;
            int type = (int)rdbitsu(d->lastframe, 24, 12);
            got.push_back(type);
            if ((type == 1005 || type == 1006) && ret > 0) {
                gotpos.push_back(
                    { d->station.pos[0], d->station.pos[1], d->station.pos[2], d->station.hgt });
            }
        }
        EXPECT_EQ(got, types);
        ASSERT_EQ(gotpos.size(), positions.size());
        for (size_t i = 0; i < positions.size(); i++) {
            for (int k = 0; k < 4; k++) EXPECT_NEAR(gotpos[i][k], positions[i][k], 5e-5);
        }
        /* every message of the list is counted in its slot */
        uint32 want[400] = { 0 };
        for (int t : types) {
            int slot = 0;
            if (t >= 1001 && t <= 1299)
                slot = t - 1000;
            else if (t >= 2000 && t <= 2099)
                slot = t - 1700;
            want[slot]++;
        }
        for (int s = 0; s < 400; s++) EXPECT_EQ(d->msgcount3[s], want[s]) << "slot " << s;
    }
}

TEST(Rtcm3Input, FileInput)
{
    Decoder d;
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(input_rtcm3f(d.get(), fp), -2);

    /* 4096 bytes without a complete frame, then the frame's end */
    Bytes big = numbered(4072, 1023);
    Bytes junk(4096 - 10, 0x20);
    Bytes stream = concat({ junk, big });
    fwrite(stream.data(), 1, stream.size(), fp);
    rewind(fp);
    EXPECT_EQ(input_rtcm3f(d.get(), fp), 0);
    EXPECT_EQ(d->bufcount, 10);
    EXPECT_EQ(input_rtcm3f(d.get(), fp), -2); /* 4072 gives 0; then the end */
    EXPECT_EQ(d->msgcount3[0], 1u);
    fclose(fp);
}

TEST(Rtcm3Decoder, InitAndFree)
{
    Decoder d;
    EXPECT_EQ(d->nav.n, 198);
    EXPECT_EQ(d->nav.ng, 27);
    EXPECT_EQ(d->obs.count, 0);
    EXPECT_EQ(d->nav.eph[5].sat, 0);
    EXPECT_EQ(d->nav.eph[5].aux[0], -1);
    EXPECT_EQ(d->nav.geph[3].slot, -1);
    EXPECT_EQ(d->dgpsout, nullptr);
    free_rtcm(d.get());
    EXPECT_EQ(d->nav.eph, nullptr);
    EXPECT_EQ(d->nav.n, 0);
    free_rtcm(d.get()); /* twice is harmless */
    EXPECT_EQ(init_rtcm(d.get()), 1);
}

TEST(Rtcm3Time, WeekAlignment)
{
    struct Case {
        int week;
        double tow_now;
        double tow_msg;
        int want_week;
        double want_tow;
    } cases[] = {
        { 2155, 5000.0, 5600.0, 2155, 5600.0 },
        { 2155, 600.0, 604700.0, 2154, 604700.0 }, /* message from the end of last week */
        { 2155, 604000.0, 100.0, 2156, 100.0 },    /* message from the new week */
        { 2155, 302400.0, 0.0, 2155, 0.0 },        /* exactly half a week: same week */
    };
    for (const Case &c : cases) {
        Decoder d;
        d->time = gpsweektoetime(c.week, c.tow_now);
        alignweektime(d.get(), c.tow_msg);
        int week = 0;
        double tow = etimetogpsweek(d->time, &week);
        EXPECT_EQ(week, c.want_week) << c.tow_now << " " << c.tow_msg;
        EXPECT_DOUBLE_EQ(tow, c.want_tow);
    }
}

TEST(Rtcm3Time, GlonassDayAlignment)
{
    /* GLONASS time of day is UTC + 3 h */
    for (double tow : { 345600.0 + 3600.0, 345600.0 + 75590.0 }) {
        Decoder d;
        epochtime_t t = gpsweektoetime(2155, tow);
        epochtime_t day;
        double tod = etimesecofday(etimeadd(etimegps2utc(t), 10800.0), &day);
        for (double dt : { -20.0, 0.0, 25.0 }) {
            d->time = t;
            double msg = fmod(tod + dt + 86400.0, 86400.0);
            aligngloday(d.get(), msg);
            EXPECT_NEAR(etimediff(d->time, t), dt, 1e-6) << tow << " " << dt;
        }
    }
}

TEST(Rtcm3Time, BeidouWeekAndRealTimeInput)
{
    int now = 0;
    etimetobdsweek(etimegps2bds(etimeutc2gps(etimenow())), &now);
    EXPECT_EQ(fullbdsweek(now % 1024), now);
    EXPECT_EQ(fullbdsweek((now + 3) % 1024), now + 3);
    EXPECT_EQ(fullbdsweek((now + 1024 - 3) % 1024), now - 3);

    Decoder d;
    snprintf(d->options, sizeof(d->options), "-RT_INP");
    for (uint8 b : kExample1005) input_rtcm3(d.get(), b);
    EXPECT_EQ(d->time.sec, 0.0);
    EXPECT_LT(fabs(etimediff(d->time, etimeutc2gps(etimenow()))), 5.0);
}
