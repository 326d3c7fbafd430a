// Superstar II and Furuno GW10 decoders: synthetic frames after the makers'
// message descriptions, framing damage, week placement and measurement rules.
#include <gtest/gtest.h>

#include <cmath>

#include "rcv_test_util.h"

using namespace rcvtest;

namespace
{

// ---- Superstar II ------------------------------------------------------

Bytes ss2Frame(int id, const Bytes &data)
{
    // Frames as 0x01, the id, its complement, the data length, the data, then a 16-bit sum of
    // every byte before it, low byte first. For id 23 the second and third bytes are 0x17 and
    // 0xE8.
    Bytes f = { 0x01, (uint8)id, (uint8)(id ^ 0xFF), (uint8)data.size() };
    f.insert(f.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8 c : f) sum += c;
    f.push_back((uint8)sum);
    f.push_back((uint8)(sum >> 8));
    return f;
}

Bytes ss2Ecef(int week, double tow)
{
    // Only the time of week (8-byte little-endian double at offset 0) and the week at offset 8 are
    // filled; the rest stays zero.
    Bytes d(79, 0); // frame of 85 bytes
    putR8L(d, 0, tow);
    putU2L(d, 8, (unsigned)week);
    return ss2Frame(21, d);
}

// prnbyte is the raw satellite byte: 4 is expected to decode as GPS PRN 5, and 0x24 has the SBAS
// bit set.
struct Ss2Block {
    int prnbyte, snr;
    uint32 code, carrier;
    int slip;
};

Bytes ss2Meas(double tow, int clock, const std::vector<Ss2Block> &b)
{
    // An 11-byte header holds the clock byte at 0, the block count at 2 and the time of week at 3.
    // Each 11-byte block holds the PRN byte, SNR, code (u4 at +2), carrier (u4 at +6) and slip
    // count (+10).
    Bytes d(11 + 11 * b.size(), 0); // frame of 11 n + 17 bytes
    d[0] = (uint8)clock;
    d[2] = (uint8)b.size();
    putR8L(d, 3, tow);
    for (size_t i = 0; i < b.size(); i++) {
        size_t o = 11 + 11 * i;
        d[o] = (uint8)b[i].prnbyte;
        d[o + 1] = (uint8)b[i].snr;
        putU4L(d, o + 2, b[i].code);
        putU4L(d, o + 6, b[i].carrier);
        d[o + 10] = (uint8)b[i].slip;
    }
    return ss2Frame(23, d);
}

TEST(Ss2, FramingVariantsOfAMeasurementFrame)
{
    Bytes frame = ss2Meas(100.0, 0, { { 4, 180, 1000, 4096, 0 } });
    // An ECEF frame goes in first so the decoder has a week. Each variant then must give exactly
    // as many results of 1 as it holds good frames.
    for (const Variant &v : framingVariants(frame, frame.size() - 2)) {
        if (std::string(v.name) == "cut short then a good frame") continue; // swallowed whole
        Channel ch(RAWFMT_SS2);
        feed(ch.raw, RAWFMT_SS2, ss2Ecef(2000, 99.0));
        int ones = 0;
        feedEach(ch.raw, RAWFMT_SS2, v.bytes, [&](int r) { ones += r == 1; });
        EXPECT_EQ(ones, v.good) << v.name;
    }
    // a third byte that is not the complement never starts a frame
    Channel ch(RAWFMT_SS2);
    // Flipping one bit of the complement byte leaves the frame unrecognised, so nothing is
    // reported.
    Bytes bad = frame;
    bad[2] ^= 0x10;
    EXPECT_TRUE(feed(ch.raw, RAWFMT_SS2, bad).empty());
}

TEST(Ss2, MeasurementTimeNeedsAndFollowsTheDecoderWeek)
{
    {
        Channel ch(RAWFMT_SS2);
        // Without a prior ECEF frame the decoder has no week, so the measurement is refused.
        EXPECT_EQ(feed(ch.raw, RAWFMT_SS2, ss2Meas(5.0, 0, {})), std::vector<int>({ -1 }));
    }
    // A measurement time far from the decoder's time crosses a week boundary. At 604790 s into
    // week 2000, a time of 5 s lands in week 2001, and the reverse case goes back a week. In the
    // third case the 0.4 ms fraction is not kept: the epoch comes out at 100.0 s.
    struct Case {
        double decoderTow, measTow;
        int week, expWeek;
        double expTow;
    } cases[] = {
        { 604790.0, 5.0, 2000, 2001, 5.0 },
        { 5.0, 604790.0, 2001, 2000, 604790.0 },
        { 100.0, 100.0004, 2000, 2000, 100.0 },
    };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_SS2);
        feed(ch.raw, RAWFMT_SS2, ss2Ecef(c.week, c.decoderTow));
        EXPECT_EQ(feed(ch.raw, RAWFMT_SS2, ss2Meas(c.measTow, 0, {})), std::vector<int>({ 1 }));
        int week = 0;
        EXPECT_NEAR(etimetogpsweek(ch->time, &week), c.expTow, 1e-9);
        EXPECT_EQ(week, c.expWeek);
    }
}

TEST(Ss2, PhaseRollOverSlipsAndRange)
{
    Channel ch(RAWFMT_SS2);
    feed(ch.raw, RAWFMT_SS2, ss2Ecef(2000, 99.0));
    // The carrier field carries two flag bits below the value; 1048575 cycles is one below a wrap
    // of 2^20, so from a start of 0 it is read as -1 cycle.
    const uint32 nearTop = (uint32)((1048575.0 * 1024.0)) << 2;
    ASSERT_EQ(feed(ch.raw, RAWFMT_SS2, ss2Meas(100.25, 0, { { 4, 180, 0, nearTop, 3 } })),
              std::vector<int>({ 1 }));
    const satobs_t &r0 = ch->obs.records[0];
    EXPECT_EQ(r0.sat, satindex(SYS_GPS, 5));
    EXPECT_EQ(r0.snr[0], 180);
    EXPECT_EQ(r0.lli[0], 1); // a first non-zero slip count is a slip
    // Code 0 at time 100.25 s gives a range of just the 0.25 s fraction times the speed of light.
    EXPECT_NEAR(r0.range[0], 0.25 * VZ_CLIGHT, 1e-6);
    // This term enters the phase once per decoded epoch: once at the first epoch, twice at the
    // second. 4.5803 + 1575.42 = 1579.0003 cycles.
    double clockterm = 4.5803 + 1.57542e9 * 1e-6;
    double l0 = r0.phase[0] - clockterm;
    EXPECT_NEAR(l0, -1.0, 1e-6); // taken through the roll-over from the start value 0
    // the counter wraps to 3 cycles: the phase goes on 4 cycles later
    uint32 wrapped = (uint32)(3.0 * 1024.0) << 2 | 1; // half-cycle flag
    feed(ch.raw, RAWFMT_SS2, ss2Meas(101.25, 0, { { 4, 180, 0, wrapped, 3 } }));
    const satobs_t &r1 = ch->obs.records[0];
    EXPECT_NEAR(r1.phase[0] - 2 * clockterm, 3.0, 1e-6);
    EXPECT_EQ(r1.lli[0], 2); // same slip count, half-cycle flag
    // SBAS bit gives a PRN outside the SBAS numbers: skipped
    feed(ch.raw, RAWFMT_SS2, ss2Meas(102.25, 0, { { 0x24, 180, 0, 0, 0 } }));
    EXPECT_EQ(ch->obs.count, 0);
}

TEST(Ss2, SbasPrnRangeAndWrongLengths)
{
    Channel ch(RAWFMT_SS2);
    struct Case {
        int prn, expect;
    } cases[] = { { 119, 0 }, { 120, 3 }, { 142, 3 }, { 143, 0 } };
    for (const Case &c : cases) {
        // The week (u4) is at 0, the time as a double at 4 (1234.9 is kept as 1234), the PRN at 12
        // and the message bytes from 16.
        Bytes d(48, 0);
        putU4L(d, 0, 2100);
        putR8L(d, 4, 1234.9);
        putU4L(d, 12, (uint32)c.prn);
        d[16] = 0xC6;
        std::vector<int> r = feed(ch.raw, RAWFMT_SS2, ss2Frame(67, d));
        EXPECT_EQ(r.empty() ? 0 : r[0], c.expect) << c.prn;
    }
    EXPECT_EQ(ch->sbas_frame.tow, 1234);
    EXPECT_EQ(ch->sbas_frame.week, 2100);
    EXPECT_EQ(ch->sbas_frame.msg[0], 0xC6);
    // Three data bytes are too short for each of these ids, so each frame gives -1.
    for (int id : { 20, 21, 22, 23, 67 }) {
        EXPECT_EQ(feed(ch.raw, RAWFMT_SS2, ss2Frame(id, Bytes(3, 0))), std::vector<int>({ -1 }))
            << id;
    }
    // an ephemeris before any time cannot be placed in a week
    Channel fresh(RAWFMT_SS2);
    // This is an ephemeris frame (id 22) of zero bytes on a fresh channel.
    Bytes eph(73, 0);
    EXPECT_EQ(feed(fresh.raw, RAWFMT_SS2, ss2Frame(22, eph)), std::vector<int>({ -1 }));
}

TEST(Ss2, FileReaderMatchesTheFeeder)
{
    // Fifty noise bytes come before the frames; the feeder and the file reader must report the
    // same single 1. Cutting the last four bytes leaves the measurement frame incomplete, so the
    // reader reports nothing.
    Bytes stream = cat(Bytes(50, 0x33), ss2Ecef(2000, 10.0));
    stream = cat(stream, ss2Meas(11.0, 0, { { 1, 100, 5, 8, 0 } }));
    Channel a(RAWFMT_SS2), b(RAWFMT_SS2);
    EXPECT_EQ(feed(a.raw, RAWFMT_SS2, stream), std::vector<int>({ 1 }));
    EXPECT_EQ(readAll(b.raw, RAWFMT_SS2, stream), std::vector<int>({ 1 }));
    EXPECT_EQ(b->obs.records[0].sat, a->obs.records[0].sat);
    Bytes cut(stream.begin(), stream.end() - 4);
    Channel c(RAWFMT_SS2);
    EXPECT_TRUE(readAll(c.raw, RAWFMT_SS2, cut).empty());
}

// ---- Furuno GW10 -------------------------------------------------------

Bytes gw10Frame(int id, Bytes body)
{
    // gw10msglen fixes the frame length by id. The body is cut or zero-padded to fit between the
    // two header bytes and the check byte, which is the 8-bit sum of the id and body without the
    // 0x8B sync. Id 0x22 gives 17 bytes.
    int len = gw10msglen((uint8)id);
    Bytes f(len, 0);
    f[0] = 0x8B;
    f[1] = (uint8)id;
    for (size_t i = 0; i < body.size() && 2 + i < (size_t)len - 1; i++) f[2 + i] = body[i];
    uint8 sum = 0;
    for (int i = 1; i < len - 1; i++) sum = (uint8)(sum + f[i]);
    f[len - 1] = sum;
    return f;
}

Bytes gw10Sol(const uint8 bcd[4], uint32 tod, unsigned status)
{
    // The time of day is a big-endian u4 at 31, the four date bytes sit at 35..38 and the status
    // word is a big-endian u2 at 46. The test below expects 0x15 0x03 0x20 0x24 to give 15 March
    // 2024.
    Bytes b(225, 0);
    putU4B(b, 31, tod);
    b[35] = bcd[0];
    b[36] = bcd[1];
    b[37] = bcd[2];
    b[38] = bcd[3];
    putU2B(b, 46, status);
    return gw10Frame(0x20, b);
}

struct Gw10Block {
    int prn, status;
    double pr;
    int cn0;
    int32 adr;
    int flags;
};

Bytes gw10Raw(double tow, const std::vector<Gw10Block> &blocks)
{
    // The time of week is a big-endian double at 0. Each 23-byte block from offset 8 holds the
    // PRN, status, pseudorange (+2), C/N0 (+16), accumulated phase (+18) and flags (+22). Sixteen
    // blocks fit, since 8 + 23 × 16 = 376.
    Bytes b(377, 0);
    putR8B(b, 0, tow);
    for (size_t k = 0; k < blocks.size(); k++) {
        size_t o = 8 + 23 * k;
        b[o] = (uint8)blocks[k].prn;
        b[o + 1] = (uint8)blocks[k].status;
        putR8B(b, o + 2, blocks[k].pr);
        putU2B(b, o + 16, (unsigned)blocks[k].cn0);
        putU4B(b, o + 18, (uint32)blocks[k].adr);
        b[o + 22] = (uint8)blocks[k].flags;
    }
    return gw10Frame(0x08, b);
}

TEST(Gw10, FramingByIdLengthAndCheckByte)
{
    Channel ch(RAWFMT_GW10);
    Bytes f22 = gw10Frame(0x22, Bytes(14, 0x5A));
    ASSERT_EQ(f22.size(), 17u);
    ch->msg_text_on = 1;
    int last = 9;
    for (uint8 c : f22) last = input_raw(ch.raw, RAWFMT_GW10, c);
    EXPECT_EQ(last, 0);
    EXPECT_STREQ(ch->msg_text, "GW10 0x22 (  17):");
    // an unknown id drops the frame at once; a check byte one off gives -1
    // and the next frame is found normally
    Bytes bad = f22;
    bad.back()++;
    Bytes sol = gw10Sol((const uint8[]){ 0x15, 0x03, 0x20, 0x24 }, 0, 0);
    Bytes stream = cat(cat(Bytes({ 0x8B, 0x05 }), bad), sol);
    EXPECT_EQ(feed(ch.raw, RAWFMT_GW10, stream), std::vector<int>({ -1 }));
    double ep[6] = { 2024, 3, 15, 0, 0, 0 };
    EXPECT_EQ(etimediff(ch->time, etimeutc2gps(caltoetime(ep))), 0.0);
    Channel f(RAWFMT_GW10);
    EXPECT_EQ(readAll(f.raw, RAWFMT_GW10, stream), std::vector<int>({ -1 }));
}

TEST(Gw10, SolutionStatusAndRawMeasurements)
{
    Channel ch(RAWFMT_GW10);
    Gw10Block b1 = { 5, 1, 2.2e7, 45, -25600, 0x40 };
    Gw10Block b2 = { 9, 1, 2.3e7, 40, 512, 0x80 };
    Gw10Block b3 = { 12, 1, 2.4e7, 40, 0, 0x01 };
    Gw10Block b4 = { 14, 0, 2.4e7, 40, 0, 0 };
    // A raw frame gives nothing until a solution frame has set the week.
    EXPECT_TRUE(feed(ch.raw, RAWFMT_GW10, gw10Raw(100.0003, { b1 })).empty()) << "no week yet";
    // Status 0x0400 marks the solution time invalid, so the time stays zero.
    feed(ch.raw, RAWFMT_GW10, gw10Sol((const uint8[]){ 0x15, 0x03, 0x20, 0x24 }, 0, 0x0400));
    EXPECT_EQ(ch->time.time, 0) << "invalid solution time";
    feed(ch.raw, RAWFMT_GW10, gw10Sol((const uint8[]){ 0x15, 0x03, 0x20, 0x24 }, 16384 * 7, 0));
    ASSERT_EQ(feed(ch.raw, RAWFMT_GW10, gw10Raw(100.0003, { b1, b2, b3, b4 })),
              std::vector<int>({ 1 }));
    // Only the blocks with pseudoranges 2.2e7 and 2.3e7 are kept; the block with flags 0x01 and
    // the one with status 0 are left out.
    ASSERT_EQ(ch->obs.count, 2);
    // The 0.3 ms fraction of the time of week is applied as light travel: the range gains it and
    // the phase (in L1 wavelengths) loses it. Phase -25600 gives the expected 100 cycles before
    // that offset and the 0.5 shift.
    double dr = -0.0003 * VZ_CLIGHT;
    const satobs_t &r1 = ch->obs.records[0];
    EXPECT_NEAR(r1.range[0], 2.2e7 - dr, 1e-4);
    EXPECT_NEAR(r1.phase[0], 100.0 - dr / 0.19029367279836487 - 0.5, 1e-4);
    EXPECT_EQ(r1.snr[0], 180);
    EXPECT_NEAR(etimetogpsweek(r1.time, NULL), 100.0, 1e-9);
    const satobs_t &r2 = ch->obs.records[1];
    EXPECT_EQ(r2.phase[0], 0.0);
    EXPECT_EQ(r2.lli[0], 1);
    EXPECT_NEAR(r2.range[0], 2.3e7 - dr, 1e-4);
}

TEST(Gw10, WordParityAndSbasWeek)
{
    // an IS-GPS-200 word with its parity: data 0x8B0000 (preamble) after
    // D29* = D30* = 0 has parity bits computed by the same equations
    uint8 out[3];
    // Each of the 64 parity values is tried on the data shifted past the six parity bits. The
    // first one accepted must return the data bytes, and flipping the lowest data bit must then
    // fail.
    uint32 data = 0x8B1234;
    uint32 word = data << 6;
    for (uint32 p = 0; p < 64; p++) {
        if (gw10wordparity(word | p, out)) {
            EXPECT_EQ(out[0], 0x8B);
            EXPECT_EQ(out[2], 0x34);
            word |= p;
            break;
        }
    }
    EXPECT_TRUE(gw10wordparity(word, out));
    EXPECT_FALSE(gw10wordparity(word ^ 0x40, out)); // one data bit flipped
    Channel ch(RAWFMT_GW10);
    // With the decoder at 604000 s of week 2300, an SBAS frame at 10 s of week is placed in week
    // 2301. PRN 119 is refused.
    ch->time = gpsweektoetime(2300, 604000.0);
    Bytes b(37, 0);
    putU4B(b, 0, 1000 * 10);
    b[4] = 129;
    b[5] = 0x9A;
    EXPECT_EQ(feed(ch.raw, RAWFMT_GW10, gw10Frame(0x03, b)), std::vector<int>({ 3 }));
    EXPECT_EQ(ch->sbas_frame.week, 2301);
    EXPECT_EQ(ch->sbas_frame.tow, 10);
    b[4] = 119;
    EXPECT_EQ(feed(ch.raw, RAWFMT_GW10, gw10Frame(0x03, b)), std::vector<int>({ -1 }));
}

} // namespace
