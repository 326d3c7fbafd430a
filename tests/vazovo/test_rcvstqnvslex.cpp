// SkyTraq, NVS BINR and QZSS LEX receiver decoders and their command
// generators: synthetic frames after the makers' message descriptions
// (SkyTraq AN0028/AN0039, NVS BINR, the LEX receiver log), framing damage and
// the worked values of each format.
#include <gtest/gtest.h>

#include <cmath>

#include "rcv_test_util.h"

using namespace rcvtest;

namespace
{

// ---- SkyTraq -------------------------------------------------------------

Bytes stqFrame(const Bytes &payload)
{
    // Builds a SkyTraq frame: sync A0 A1, a big-endian payload length written into bytes 2–3, the
    // payload, an XOR checksum, then CR LF. For example, payload {0x5B, 3} gives A0 A1 00 02 5B 03
    // 58 0D 0A, since 0x5B ^ 0x03 = 0x58.
    Bytes f = { 0xA0, 0xA1, 0, 0 };
    putU2B(f, 2, (unsigned)payload.size());
    f.insert(f.end(), payload.begin(), payload.end());
    // The checksum covers only the payload, not the sync or length bytes, so a length edit does
    // not change it.
    uint8 cs = 0;
    for (uint8 c : payload) cs ^= c;
    f.push_back(cs);
    f.push_back(0x0D);
    f.push_back(0x0A);
    return f;
}

Bytes stqEpoch(int iod, int week, uint32 ms)
{
    // The 0xDC epoch payload is 8 bytes: the id, the IOD, a big-endian week at offset 2 and a
    // millisecond count at offset 4.
    Bytes p(8, 0);
    p[0] = 0xDC;
    p[1] = (uint8)iod;
    putU2B(p, 2, (unsigned)week);
    putU4B(p, 4, ms);
    return stqFrame(p);
}

// Fields follow the byte order of one 23-byte 0xDD record.
struct StqRec {
    int satbyte, cn0;
    double pr, cp;
    float dop;
    int flags;
};

Bytes stqRaw(int iod, const std::vector<StqRec> &r)
{
    // A 3-byte head (id 0xDD, IOD, record count) is followed by 23 bytes per record: sat byte,
    // C/N0, pseudorange double at +2, phase double at +10, Doppler float at +18, flags at +22. One
    // record makes a 26-byte payload and a 33-byte frame.
    Bytes p(3 + 23 * r.size(), 0);
    p[0] = 0xDD;
    p[1] = (uint8)iod;
    p[2] = (uint8)r.size();
    for (size_t j = 0; j < r.size(); j++) {
        size_t o = 3 + 23 * j;
        p[o] = (uint8)r[j].satbyte;
        p[o + 1] = (uint8)r[j].cn0;
        putR8B(p, o + 2, r[j].pr);
        putR8B(p, o + 10, r[j].cp);
        putR4B(p, o + 18, r[j].dop);
        p[o + 22] = (uint8)r[j].flags;
    }
    return stqFrame(p);
}

TEST(SkyTraq, FramingVariantsAndTail)
{
    // The epoch is sent first because a RAW message is only accepted under the IOD of the last
    // epoch; both use IOD 7 here.
    Bytes epoch = stqEpoch(7, 2200, 1000);
    Bytes raw = stqRaw(7, { { 5, 40, 2.1e7, 1.1e8, 10.0f, 0x07 } });
    // raw.size() - 3 is the offset of the checksum byte in this frame: 4 header bytes plus the
    // 26-byte payload.
    for (const Variant &v : framingVariants(raw, raw.size() - 3)) {
        if (std::string(v.name) == "cut short then a good frame") continue;
        Channel ch(RAWFMT_STQ);
        feed(ch.raw, RAWFMT_STQ, epoch);
        int ones = 0;
        // Each variant is checked twice, byte by byte on the primed channel and as one stream
        // after the epoch on a fresh channel. Both must give v.good results of 1.
        feedEach(ch.raw, RAWFMT_STQ, v.bytes, [&](int r) { ones += r == 1; });
        EXPECT_EQ(ones, v.good) << v.name;
        Channel f(RAWFMT_STQ);
        std::vector<int> rf = readAll(f.raw, RAWFMT_STQ, cat(epoch, v.bytes));
        EXPECT_EQ((int)std::count(rf.begin(), rf.end(), 1), v.good) << v.name;
    }
    // a right checksum with a wrong tail is refused
    Channel ch(RAWFMT_STQ);
    Bytes tail = epoch;
    // Only the final LF is replaced by 0x0B, so the checksum still matches and the refusal comes
    // from the trailer alone.
    tail.back() = 0x0B;
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, tail), std::vector<int>({ -1 }));
}

TEST(SkyTraq, RawFollowsItsEpochAndFoldsThePhase)
{
    Channel ch(RAWFMT_STQ);
    feed(ch.raw, RAWFMT_STQ, stqEpoch(3, 2200, 5000));
    // The epoch carries IOD 3, so a RAW with IOD 4 is refused with -1.
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, stqRaw(4, { { 5, 40, 2e7, 1, 0, 7 } })),
              std::vector<int>({ -1 }))
        << "IOD of another epoch";
    // Sat bytes map as follows in these cases: 5 is GPS 5, 70 is GLONASS 6 (70 - 64), 201 and 202
    // stay QZSS, and 203 is BeiDou 3 (203 - 200), whose code is 47. Phases of 1e9 and 1.5e9 come
    // back 2e9 lower, while 2.0 is kept. Flag 0x08 sets the LLI. Without 0x04, as in 0x0B, the
    // phase is 0. C/N0 45 gives SNR 180.
    struct Case {
        int satbyte;
        double cp;
        int flags;
        int sys, prn;
        double expL;
        int expLli, expCode;
    } cases[] = {
        { 5, 1.5e9, 0x0F, SYS_GPS, 5, -0.5e9, 1, 1 },
        { 70, 1e9, 0x07, SYS_GLO, 6, -1e9, 0, 1 },
        { 201, 2.0, 0x07, SYS_QZS, 201, 2.0, 0, 1 },
        { 202, 2.0, 0x07, SYS_QZS, 202, 2.0, 0, 1 },
        { 203, 2.0, 0x07, SYS_BDS, 3, 2.0, 0, 47 },
        { 9, 5.0, 0x0B, SYS_GPS, 9, 0.0, 0, 1 }, // slip bit without a phase
    };
    for (const Case &c : cases) {
        ASSERT_EQ(
            feed(ch.raw, RAWFMT_STQ, stqRaw(3, { { c.satbyte, 45, 2e7, c.cp, 1.5f, c.flags } })),
            std::vector<int>({ 1 }))
            << c.satbyte;
        const satobs_t &r = ch->obs.records[0];
        EXPECT_EQ(r.sat, satindex(c.sys, c.prn)) << c.satbyte;
        EXPECT_EQ(r.phase[0], c.expL) << c.satbyte;
        EXPECT_EQ(r.lli[0], c.expLli) << c.satbyte;
        EXPECT_EQ(r.code[0], c.expCode) << c.satbyte;
        EXPECT_EQ(r.snr[0], 180);
    }
    // C/N0 in 0.25 dB-Hz: a strong signal is clamped to the byte, not wrapped
    struct Cn0 {
        int cn0, snr;
    } cn0s[] = { { 0, 0 }, { 63, 252 }, { 64, 255 }, { 70, 255 }, { 255, 255 } };
    for (const Cn0 &c : cn0s) {
        ASSERT_EQ(feed(ch.raw, RAWFMT_STQ, stqRaw(3, { { 5, c.cn0, 2e7, 1.0, 0, 7 } })),
                  std::vector<int>({ 1 }));
        EXPECT_EQ(ch->obs.records[0].snr[0], c.snr) << c.cn0 << " dB-Hz";
    }
    // no satellite index at all: 0 with an empty set
    EXPECT_TRUE(feed(ch.raw, RAWFMT_STQ, stqRaw(3, { { 40, 45, 2e7, 1.0, 0, 7 } })).empty());
    EXPECT_EQ(ch->obs.count, 0);
    // the layout needs 23 n + 10 bytes
    Bytes shortraw = stqRaw(3, { { 5, 45, 2e7, 1.0, 0, 7 } });
    // Dropping the last two payload bytes and lowering the length byte by 2 leaves a 31-byte
    // frame, against the 23·1 + 10 = 33 one record needs.
    shortraw.erase(shortraw.end() - 5, shortraw.end() - 3);
    shortraw[3] -= 2;
    uint8 cs = 0;
    // The checksum is recomputed over the shortened payload, so only the size rule can cause the
    // -1.
    for (size_t i = 4; i < shortraw.size() - 3; i++) cs ^= shortraw[i];
    shortraw[shortraw.size() - 3] = cs;
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, shortraw), std::vector<int>({ -1 }));
}

TEST(SkyTraq, RawxSetsTimeIodAndGlonassChannel)
{
    Channel ch(RAWFMT_STQ);
    // The RAWX 0xE5 payload has a 14-byte head: IOD at 2, week at 3, milliseconds at 5 (12345 ms
    // gives 12.345 s) and the record count at 13. Records of 31 bytes follow.
    Bytes p(14 + 31 * 2, 0);
    p[0] = 0xE5;
    p[2] = 9;
    putU2B(p, 3, 2250);
    putU4B(p, 5, 12345);
    p[13] = 2;
    p[14] = 0x22; // GLONASS, signal type 2: "2C"
    p[15] = 4;
    // The channel byte is stored with an offset of 7, so 4 here reads back as frequency -3 in
    // geph[3], the slot 4 entry.
    p[16] = 7 - 3; // channel -3
    p[17] = 44;
    putR8B(p, 18, 2.2e7);
    p[14 + 28] = 0x01;
    // Byte 45 is the type byte of the second record, at 14 + 31. Its refusal leaves one
    // observation out of the two counted.
    p[45] = 0x06; // record 2: GNSS type 6 is refused
    ASSERT_EQ(feed(ch.raw, RAWFMT_STQ, stqFrame(p)), std::vector<int>({ 1 }));
    EXPECT_EQ(ch->obs.count, 1);
    EXPECT_EQ(ch->obs.records[0].code[0], 14);
    EXPECT_EQ(ch->obs.records[0].range[0], 2.2e7);
    EXPECT_EQ(ch->nav.geph[3].frq, -3);
    EXPECT_EQ(ch->iod, 9);
    int week = 0;
    EXPECT_NEAR(etimetogpsweek(ch->time, &week), 12.345, 1e-9);
    EXPECT_EQ(week, 2250);
    // a RAW of the RAWX's IOD is accepted
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, stqRaw(9, { { 5, 40, 2e7, 0, 0, 1 } })),
              std::vector<int>({ 1 }));
    // the frequency channel of the 0x5C reply
    Bytes g(46, 0);
    // Unlike RAWX, the 0x5C reply carries the channel as a plain signed byte, so (uint8)-7 reads
    // back as -7.
    g[0] = 0x5C;
    g[1] = 4;
    g[2] = (uint8)-7;
    feed(ch.raw, RAWFMT_STQ, stqFrame(g));
    EXPECT_EQ(ch->nav.geph[3].frq, -7);
}

TEST(SkyTraq, NavigationMessageChecks)
{
    Channel ch(RAWFMT_STQ);
    // GPS subframe with a wrong preamble: 0, nothing stored
    Bytes sf(33, 0);
    sf[0] = 0xE0;
    sf[1] = 5;
    sf[3] = 0x8A;
    EXPECT_TRUE(feed(ch.raw, RAWFMT_STQ, stqFrame(sf)).empty());
    // GLONASS string 5: dropped silently; a slot without an index: -1
    Bytes gl(12, 0);
    // The 0xE1 slot byte is 64 plus the slot, and byte 2 is the string number.
    gl[0] = 0xE1;
    gl[1] = 64 + 3;
    gl[2] = 5;
    EXPECT_TRUE(feed(ch.raw, RAWFMT_STQ, stqFrame(gl)).empty());
    gl[1] = 64 + 30;
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, stqFrame(gl)), std::vector<int>({ -1 }));
    // BeiDou D2 page numbers 0 and 11 are refused; PRN 6 is D1
    Bytes bd(31, 0);
    // The 0xE2 sat byte is 200 plus the PRN, and byte 2 is the subframe number. With PRN 5 as D2,
    // an all-zero body has page number 0.
    bd[0] = 0xE2;
    bd[1] = 200 + 5;
    bd[2] = 1;
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, stqFrame(bd)), std::vector<int>({ -1 }));
    // This writes page number 11 into the 4 bits starting at bit 38 of the subframe data.
    wrbitsu(bd.data() + 3, 38, 4, 11);
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, stqFrame(bd)), std::vector<int>({ -1 }));
    bd[1] = 200 + 6;
    // PRN 6 is D1, and a lone subframe 1 is taken without a result. Subframe number 6 is then
    // refused.
    EXPECT_TRUE(feed(ch.raw, RAWFMT_STQ, stqFrame(bd)).empty());
    bd[2] = 6;
    EXPECT_EQ(feed(ch.raw, RAWFMT_STQ, stqFrame(bd)), std::vector<int>({ -1 }));
}

TEST(SkyTraq, Commands)
{
    struct Case {
        const char *text;
        Bytes payload;
    } cases[] = {
        { "CFG-RATE 10Hz", { 0x12, 4, 0, 0, 0, 0, 0, 0 } },
        { "CFG-RATE 7", { 0x12, 7, 0, 0, 0, 0, 0, 0 } },
        { "RESTART", { 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "CFG-SERI 1 5", { 0x05, 1, 5, 0 } },
        { "CFG-BIN 2Hz 1 2", { 0x1E, 1, 1, 2, 0, 0, 0, 0, 0 } },
        { "GET-GLOEPH 3", { 0x5B, 3 } },
    };
    for (const Case &c : cases) {
        uint8 out[STQ_MAXCMD];
        int n = gen_stq(c.text, out);
        EXPECT_EQ(Bytes(out, out + n), stqFrame(c.payload)) << c.text;
    }
    uint8 out[STQ_MAXCMD];
    // Unknown commands and empty text produce no bytes.
    EXPECT_EQ(gen_stq("CFG-NONE 1", out), 0);
    EXPECT_EQ(gen_stq("", out), 0);
}

// ---- NVS BINR ------------------------------------------------------------

Bytes nvsFrame(int id, const Bytes &payload)
{
    // The NVS frame is DLE (0x10), the message id, the payload with each 0x10 doubled, then DLE
    // ETX (0x10 0x03).
    Bytes f = { 0x10, (uint8)id };
    for (uint8 c : payload) {
        f.push_back(c);
        if (c == 0x10) f.push_back(0x10);
    }
    f.push_back(0x10);
    f.push_back(0x03);
    return f;
}

struct NvsRec {
    int type, sv, k, snr;
    double L, P, D;
    int flags;
};

Bytes nvsRaw(double tag, int week, double shift, const std::vector<NvsRec> &r)
{
    // The 0xF5 payload has a 27-byte little-endian head: a time tag in ms at 0, the week at 8 and
    // a shift at 10. Each 30-byte record follows: type, sv, k, snr, L, P, D, with flags at +28.
    // Adding 4 framing bytes gives 31 + 30n.
    Bytes p(27 + 30 * r.size(), 0);
    putR8L(p, 0, tag);
    putU2L(p, 8, (unsigned)week);
    putR8L(p, 10, shift);
    for (size_t j = 0; j < r.size(); j++) {
        size_t o = 27 + 30 * j;
        p[o] = (uint8)r[j].type;
        p[o + 1] = (uint8)r[j].sv;
        p[o + 2] = (uint8)r[j].k;
        p[o + 3] = (uint8)r[j].snr;
        putR8L(p, o + 4, r[j].L);
        putR8L(p, o + 12, r[j].P);
        putR8L(p, o + 20, r[j].D);
        p[o + 28] = (uint8)r[j].flags;
    }
    return nvsFrame(0xF5, p);
}

TEST(Nvs, DleStuffingAndFraming)
{
    Channel ch(RAWFMT_NVS);
    // payload bytes 0x10 arrive once in the frame; bytes before the first DLE are ignored
    Bytes p(32, 0);
    // The float 1.0 at offset 0 of message 0x4A reaches nav.iongps[0]. The byte 0x10 at offset 5
    // is sent doubled.
    putR4L(p, 0, 1.0f);
    p[5] = 0x10;
    Bytes f = cat(Bytes({ 0x55, 0x03, 0x77 }), nvsFrame(0x4A, p));
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, f), std::vector<int>({ 9 }));
    // 36 = 2 head bytes + 32 payload + 2 tail bytes, so the stuffed pair is held once. The decoder
    // returns 9 for 0x4A (74).
    EXPECT_EQ(ch->frame_len, 36);
    EXPECT_EQ(ch->nav.iongps[0], 1.0);
    EXPECT_STREQ(ch->msg_text, "NVS: type=74 len= 36");
    Channel fr(RAWFMT_NVS);
    // Two frames back to back in one stream must each give 9.
    EXPECT_EQ(readAll(fr.raw, RAWFMT_NVS, cat(f, f)), std::vector<int>({ 9, 9 }));
}

TEST(Nvs, RawTimeTagRangesAndSlips)
{
    Channel ch(RAWFMT_NVS);
    // no records: 1 with an empty set, and the time is set
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, nvsRaw(1000.0, 2300, 0.0, {})), std::vector<int>({ 1 }));
    EXPECT_EQ(ch->obs.count, 0);
    // time tag 1234.567 ms: second 1.230 and 4.567 ms of light off the range
    NvsRec g = { 2, 7, 0, 45, 1.0e8, 70.0, -200.0, 0x08 };
    ASSERT_EQ(feed(ch.raw, RAWFMT_NVS, nvsRaw(1234.567, 2300, 0.0, { g })),
              std::vector<int>({ 1 }));
    const satobs_t &r = ch->obs.records[0];
    EXPECT_NEAR(etimetogpsweek(r.time, NULL), 1.230, 1e-9);
    // 1234.567 ms is split into the 1.230 s epoch and 4.567 ms, which is taken off the 70 ms range
    // before scaling by the speed of light.
    EXPECT_NEAR(r.range[0], (70.0 - 4.567) * 1e-3 * VZ_CLIGHT, 1e-3);
    EXPECT_EQ(r.lli[0], 1);
    EXPECT_EQ(r.snr[0], 180);
    // within 1 ms of the last epoch: 0, nothing stored
    EXPECT_TRUE(feed(ch.raw, RAWFMT_NVS, nvsRaw(1234.9, 2300, 0.0, { g })).empty());
    // flag bit 3 again: no new slip; out-of-range values are skipped
    NvsRec bad = { 2, 8, 0, 45, 2e10, 70.0, 0.0, 0 };
    ASSERT_EQ(feed(ch.raw, RAWFMT_NVS, nvsRaw(2234.567, 2300, 0.0, { g, bad })),
              std::vector<int>({ 1 }));
    EXPECT_EQ(ch->obs.count, 1);
    EXPECT_EQ(ch->obs.records[0].lli[0], 0);
    // a length that is not 31 + 30 n, and a week of 4096
    Bytes f = nvsRaw(3000.0, 2300, 0.0, { g });
    // One extra byte before DLE ETX breaks the 31 + 30n length rule.
    f.insert(f.end() - 2, 0x00);
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, f), std::vector<int>({ -1 }));
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, nvsRaw(3000.0, 4096, 0.0, {})), std::vector<int>({ -1 }));
    // "-TADJ=1": a time tag of 100.3 s moves to 100.0 s
    Channel t(RAWFMT_NVS);
    // With -TADJ=1 the 100300 ms tag moves to 100.0 s. The 0.3 s is removed from the range as 0.3
    // c and from the phase as 0.3 × 1.57542e9 cycles.
    strcpy(t->options, "-TADJ=1");
    ASSERT_EQ(feed(t.raw, RAWFMT_NVS, nvsRaw(100300.0, 2300, 0.0, { g })), std::vector<int>({ 1 }));
    EXPECT_NEAR(etimetogpsweek(t->obs.records[0].time, NULL), 100.0, 1e-9);
    EXPECT_NEAR(t->obs.records[0].range[0], 70.0e-3 * VZ_CLIGHT - 0.3 * VZ_CLIGHT, 1e-3);
    EXPECT_NEAR(t->obs.records[0].phase[0], 1.0e8 - 0.3 * 1.57542e9, 1e-3);
}

Bytes nvsGpsEph(int prn, double uraMetres, int iode)
{
    // The 0xF7 type 1 block has the PRN at 1, sqrtA at 34 (A comes back as its square), a 16-bit
    // little-endian URA in metres at 126, IODE at 128, and the week at 136 (252 + 1024 = 1276
    // here).
    Bytes p(138, 0);
    p[0] = 1;
    p[1] = (uint8)prn;
    putR8L(p, 34, 5153.7);
    putR8L(p, 42, 7200000.0);
    putR8L(p, 106, 7200000.0);
    p[126] = (uint8)(int)uraMetres;
    p[127] = (uint8)((int)uraMetres >> 8);
    p[128] = (uint8)iode;
    putU2L(p, 136, 2300 % 1024 + 1024);
    return nvsFrame(0xF7, p);
}

TEST(Nvs, EphemerisAccuracyIndexRepeatAndGlonassDay)
{
    struct Case {
        double ura;
        int index;
    } cases[] = { { 2, 0 }, { 3, 1 }, { 7000, 15 } };
    int iode = 1;
    for (const Case &c : cases) {
        Channel ch(RAWFMT_NVS);
        ASSERT_EQ(feed(ch.raw, RAWFMT_NVS, nvsGpsEph(5, c.ura, iode)), std::vector<int>({ 2 }));
        EXPECT_EQ(ch->nav.eph[4].sva, c.index) << c.ura;
        EXPECT_EQ(ch->eph_sat, 5);
        EXPECT_NEAR(ch->nav.eph[4].A, 5153.7 * 5153.7, 1e-6);
        // The same IODE again is a repeat and is not stored. -EPHALL makes the decoder store it
        // anyway.
        EXPECT_TRUE(feed(ch.raw, RAWFMT_NVS, nvsGpsEph(5, c.ura, iode)).empty()) << "repeat";
        strcpy(ch->options, "-EPHALL");
        EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, nvsGpsEph(5, c.ura, iode)), std::vector<int>({ 2 }));
    }
    // GLONASS: nothing before a decoder time; tb 900000 ms gives iode 1
    Channel ch(RAWFMT_NVS);
    Bytes g(93, 0);
    // The GLONASS type 2 block has the slot at 1, a signed frequency byte at 2 and tb in ms at 75.
    // 900000 ms is 900 s.
    g[0] = 2;
    g[1] = 4;
    g[2] = (uint8)-2;
    putR8L(g, 75, 900000.0);
    EXPECT_TRUE(feed(ch.raw, RAWFMT_NVS, nvsFrame(0xF7, g)).empty());
    // A raw message with no records sets the decoder time, after which the same GLONASS block is
    // stored.
    feed(ch.raw, RAWFMT_NVS, nvsRaw(50000.0, 2300, 0.0, {}));
    ASSERT_EQ(feed(ch.raw, RAWFMT_NVS, nvsFrame(0xF7, g)), std::vector<int>({ 2 }));
    EXPECT_EQ(ch->nav.geph[3].iode, 1);
    EXPECT_EQ(ch->nav.geph[3].frq, -2);
    // short of the layout: refused
    Bytes s(80, 0);
    s[0] = 2;
    s[1] = 4;
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, nvsFrame(0xF7, s)), std::vector<int>({ -1 }));
}

TEST(Nvs, BitInformationBlocks)
{
    Channel ch(RAWFMT_NVS);
    // The 0xE5 payload starts with a block count, then 47-byte blocks. A block with byte 1 of 3
    // after one with 2 makes the whole message -1.
    Bytes p = { 2 };
    Bytes gps(47, 0);
    gps[1] = 2;
    Bytes unk(47, 0);
    unk[1] = 3;
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, nvsFrame(0xE5, cat(p, cat(gps, unk)))),
              std::vector<int>({ -1 }));
    // A count of 16 with only 19 bytes after it is refused.
    Bytes many = { 16 };
    many.resize(20, 0);
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, nvsFrame(0xE5, many)), std::vector<int>({ -1 }));
    // an SBAS block cut short of its ten words
    Bytes sbs(20, 0);
    sbs[1] = 4;
    EXPECT_EQ(feed(ch.raw, RAWFMT_NVS, nvsFrame(0xE5, cat({ 1 }, sbs))), std::vector<int>({ -1 }));
}

TEST(Nvs, CommandsStuffTheirDles)
{
    struct Case {
        const char *text;
        Bytes out;
    } cases[] = {
        { "CFG-RAWRATE 1", { 0x10, 0xF4, 0x0A, 0x10, 0x03 } },
        { "CFG-RAWRATE 5", { 0x10, 0xF4, 0x02, 0x10, 0x03 } },
        { "CFG-PVTRATE", { 0x10, 0xD7, 0x02, 0x10, 0x03 } },
        { "CFG-PVTRATE 16", { 0x10, 0xD7, 0x02, 0x10, 0x10, 0x10, 0x03 } },
        { "CFG-SMOOTH", { 0x10, 0xD7, 0x03, 0x01, 0x00, 0x10, 0x03 } },
        { "CFG-BINR 1b zz 10", { 0x10, 0x1B, 0x10, 0x10, 0x10, 0x03 } },
        { "CFG-OTHER", {} },
    };
    for (const Case &c : cases) {
        uint8 out[NVS_MAXCMD];
        int n = gen_nvs(c.text, out);
        EXPECT_EQ(Bytes(out, out + n), c.out) << c.text;
    }
    // a stuffed command reads back as one message
    uint8 out[NVS_MAXCMD];
    // On readback, frame_len 6 is DLE, D7, 02, one 0x10, DLE, ETX: the doubled DLE is held once at
    // frame[3].
    int n = gen_nvs("CFG-PVTRATE 16", out);
    Channel ch(RAWFMT_NVS);
    feed(ch.raw, RAWFMT_NVS, Bytes(out, out + n));
    EXPECT_EQ(ch->frame_len, 6);
    EXPECT_EQ(ch->frame[3], 0x10);
}

// ---- QZSS LEX receiver --------------------------------------------------------

Bytes lexFrame(int type, const Bytes &payload, int week = 2100, uint32 towms = 345600000)
{
    // The LEX frame has sync AA 55, a big-endian type at 2, a total length at 4 (payload + 16
    // header + 4 CRC), TOW ms at 10 and the week at 14. A big-endian CRC32 over all earlier bytes
    // ends the frame.
    Bytes f(16, 0);
    f[0] = 0xAA;
    f[1] = 0x55;
    putU2B(f, 2, (unsigned)type);
    putU2B(f, 4, (unsigned)(payload.size() + 20));
    putU4B(f, 10, towms);
    putU2B(f, 14, (unsigned)week);
    f.insert(f.end(), payload.begin(), payload.end());
    f.resize(f.size() + 4);
    putU4B(f, f.size() - 4, lexrcrc32(f.data(), (int)f.size() - 4));
    return f;
}

Bytes lexMessage(int prnbyte, int hdrprn, int err, int lastbit)
{
    // The type 21 payload has the PRN at byte 3 and the error word at 4. The message starts at 6:
    // 32-bit sync 0x1ACFFC1D, header PRN, type 12, alert bit, 1695 data bits in the repeating
    // pattern 1,0,0, then lastbit.
    Bytes p(256, 0);
    p[3] = (uint8)prnbyte;
    putU2B(p, 4, (unsigned)err);
    uint8 *m = p.data() + 6;
    wrbitsu(m, 0, 32, 0x1ACFFC1Du);
    wrbitsu(m, 32, 8, (uint32)hdrprn);
    wrbitsu(m, 40, 8, 12);
    wrbitsu(m, 48, 1, 1);
    for (int i = 0; i < 1695; i++) wrbitsu(m, 49 + i, 1, (uint32)(i % 3 == 0));
    wrbitsu(m, 49 + 1695, 1, (uint32)lastbit);
    return lexFrame(21, p);
}

TEST(Lexr, CrcOfCheckTextAndFramingDamage)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(lexrcrc32((const uint8 *)"123456789", 9), 0xCBF43926u);
    Bytes f = lexMessage(193, 193, 0, 1);
    for (const Variant &v : framingVariants(f, 40)) {
        if (std::string(v.name) == "cut short then a good frame") continue;
        Channel ch(RAWFMT_LEXR);
        int n31 = 0;
        feedEach(ch.raw, RAWFMT_LEXR, v.bytes, [&](int r) { n31 += r == 31; });
        EXPECT_EQ(n31, v.good) << v.name;
    }
    Channel ch(RAWFMT_LEXR);
    // a length of 32769, and one below the header and CRC, are refused at the sixth byte
    EXPECT_EQ(feed(ch.raw, RAWFMT_LEXR, { 0xAA, 0x55, 0, 21, 0x80, 0x01 }),
              std::vector<int>({ -1 }));
    EXPECT_EQ(feed(ch.raw, RAWFMT_LEXR, { 0xAA, 0x55, 0, 21, 0x00, 0x13 }),
              std::vector<int>({ -1 }));
}

TEST(Lexr, MessageRulesAndTrackingStatus)
{
    Channel ch(RAWFMT_LEXR);
    ASSERT_EQ(feed(ch.raw, RAWFMT_LEXR, lexMessage(193, 193, 0x0002, 1)), std::vector<int>({ 31 }));
    const lexmsg_t &m = ch->lex_msg;
    EXPECT_EQ(m.prn, 193);
    EXPECT_EQ(m.type, 12);
    EXPECT_EQ(m.alert, 1);
    // Pattern bits 1,0,0,1,0,0,1,0 form the first byte, 0x92.
    EXPECT_EQ(m.msg[0], 0x92); // bits 1001 0010 of the pattern
    // lastbit is 1 here, yet the low bit of msg[211] reads 0: that bit would be a 1696th data bit.
    EXPECT_EQ(m.msg[211] & 1, 0);
    int week = 0;
    // 345600000 ms gives TOW 345600 s.
    EXPECT_NEAR(etimetogpsweek(ch->time, &week), 345600.0, 1e-9);
    EXPECT_EQ(week, 2100);
    // An error word of 0x0001 with a final bit of 0 is refused. So is a header PRN, 194, that
    // differs from byte 3's 193.
    EXPECT_EQ(feed(ch.raw, RAWFMT_LEXR, lexMessage(193, 193, 0x0001, 0)), std::vector<int>({ -1 }));
    EXPECT_EQ(feed(ch.raw, RAWFMT_LEXR, lexMessage(193, 194, 0, 0)), std::vector<int>({ -1 }));
    // a frame of another type gives 0 but moves the time
    feed(ch.raw, RAWFMT_LEXR, lexFrame(5, Bytes(4, 0), 2101, 1000));
    etimetogpsweek(ch->time, &week);
    EXPECT_EQ(week, 2101);
    // tracking records: status 2..5 of the message's PRN are taken
    Bytes trk(10 + 38 * 3, 0);
    auto rec = [&](int i, int prn, int stat, int cn0, uint32 ttt) {
        size_t o = 10 + 38 * i;
        trk[o + 4] = (uint8)prn;
        trk[o + 5] = (uint8)stat;
        putU2B(trk, o + 6, (unsigned)cn0);
        putU4B(trk, o + 34, ttt);
    };
    // Record 0 has status 6, outside 2..5, and record 1 is PRN 194. Only record 2 is taken: status
    // 4, C/N0 4500 read back as 180, and word 33.
    rec(0, 193, 6, 3000, 11);
    rec(1, 194, 3, 3500, 22);
    rec(2, 193, 4, 4500, 33);
    EXPECT_EQ(feed(ch.raw, RAWFMT_LEXR, lexFrame(2, trk)), std::vector<int>({ 1 }));
    EXPECT_EQ(ch->lex_msg.aux[0], 4);
    EXPECT_EQ(ch->lex_msg.aux[1], 180);
    EXPECT_EQ(ch->lex_msg.auxword, 33u);
    EXPECT_EQ(ch->obs.count, 0);
}

TEST(Lexr, CommandsPassTheirOwnCrc)
{
    struct Case {
        const char *text;
        int type, len;
    } cases[] = {
        { "CMD-RST clear", 0x8000, 21 },
        { "CMD-REQ 12", 0xC00C, 20 },
        { "CMD-REQC", 0xC00F, 20 },
        { "CMD-CH 1 2 3", 0x8020, 36 },
        { "CMD-TIME 2024/03/15 10:20:30", 0x8030, 27 },
        { "CMD-POS 35 139 10", 0x8032, 45 },
        { "CMD-BITS on", 0x8052, 21 },
    };
    for (const Case &c : cases) {
        uint8 out[LEXR_MAXCMD];
        int n = gen_lexr(c.text, out);
        ASSERT_EQ(n, c.len) << c.text;
        EXPECT_EQ((out[2] << 8) | out[3], c.type) << c.text;
        Channel ch(RAWFMT_LEXR);
        // Each generated frame is fed back and must end with no error and no bytes held.
        std::vector<int> r = feed(ch.raw, RAWFMT_LEXR, Bytes(out, out + n));
        EXPECT_TRUE(r.empty() || r[0] >= 0) << c.text;
        EXPECT_EQ(ch->byte_count, 0) << c.text;
    }
    uint8 out[LEXR_MAXCMD];
    ASSERT_EQ(gen_lexr("CMD-RST clear", out), 21);
    EXPECT_EQ(out[16], 3);
    ASSERT_EQ(gen_lexr("CMD-POS 35 139 10", out), 45);
    Bytes b(out, out + 45);
    double lat = 0, lon = 0;
    uint64 u = 0;
    // Latitude and longitude are big-endian doubles at 17 and 25, in radians. 35° is 0.61087 and
    // 139° is 2.42601.
    for (int i = 0; i < 8; i++) u = u << 8 | out[17 + i];
    memcpy(&lat, &u, 8);
    u = 0;
    for (int i = 0; i < 8; i++) u = u << 8 | out[25 + i];
    memcpy(&lon, &u, 8);
    EXPECT_NEAR(lat, 0.6108652381980153, 1e-12);
    EXPECT_NEAR(lon, 2.426007660272118, 1e-12);
    ASSERT_EQ(gen_lexr("CMD-TIME 2024/03/15 10:20:30", out), 27);
    // Year 2024 is 0x07E8 in bytes 16–17. The month follows at 18 and the seconds at 22.
    EXPECT_EQ(out[16], 0x07);
    EXPECT_EQ(out[17], 0xE8);
    EXPECT_EQ(out[18], 3);
    EXPECT_EQ(out[22], 30);
    // A REQ without its argument, and an unknown command, give no bytes.
    EXPECT_EQ(gen_lexr("CMD-REQ", out), 0);
    EXPECT_EQ(gen_lexr("CMD-UNKNOWN", out), 0);
}

} // namespace
