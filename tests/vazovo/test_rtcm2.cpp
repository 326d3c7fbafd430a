/*
 * RTCM 2 input: gpsd's sample streams against gpsdecode's decode, and
 * messages built here from the RTCM 10402.3 layouts with IS-GPS-200 word
 * parity (inverted words included).
 */
#include "tests/support/BitWriter.h"
#include "tests/vazovo/gpsdecode_util.h"
#include "tests/vazovo/rtcm_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using rtcmref::Decoder;
using testbits::BitWriter;
using testbits::Bytes;
using testbits::Rtcm2Sender;

namespace
{

std::string datapath(const char *name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

/* One message of gpsdecode's JSON output (class RTCM2, type 1 or 9). */
struct JsonSat {
    // The fields hold one satellite's block of a type 1 or 9 line, read from that block's own
    // offset.
    int ident, udre, iod;
    double prc, rrc;
};
// length is the header's count of data words; the text check below turns it into a byte count as
// (length + 2) * 3.
struct JsonMsg {
    int type, staid, seqnum, length, health;
    double zcount;
    std::vector<JsonSat> sats;
};

// from lets the key search start at a satellite block's offset, so keys that repeat for each
// satellite resolve to that block and not to the first one in the line.
double jsonnum(const std::string &s, const std::string &key, size_t from = 0)
{
    return gpsdecodeutil::num(s, key, from);
}

// The file holds one JSON object per line. If it cannot be opened, the EXPECT records a failure
// and the loop reads nothing, so the result is empty. A line without satellite blocks gives a
// message with an empty sats vector.
std::vector<JsonMsg> readjson(const std::string &path)
{
    std::vector<JsonMsg> out;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string l;
    while (std::getline(in, l)) {
        JsonMsg m;
        m.type = (int)jsonnum(l, "type");
        m.staid = (int)jsonnum(l, "station_id");
        m.zcount = jsonnum(l, "zcount");
        m.seqnum = (int)jsonnum(l, "seqnum");
        m.length = (int)jsonnum(l, "length");
        m.health = (int)jsonnum(l, "station_health");
        // Each occurrence of {"ident" opens a satellite block, and p + 1 moves the next search
        // past the current match.
        for (size_t p = l.find("{\"ident\""); p != std::string::npos;
             p = l.find("{\"ident\"", p + 1)) {
            m.sats.push_back({ (int)jsonnum(l, "ident", p), (int)jsonnum(l, "udre", p),
                               (int)jsonnum(l, "iod", p), jsonnum(l, "prc", p),
                               jsonnum(l, "rrc", p) });
        }
        out.push_back(m);
    }
    return out;
}

/* A capture without the "#" comment lines that gpsd's harness skips. */
Bytes withoutcomments(const Bytes &in)
{
    Bytes out;
    // linestart is true for the first byte and after each newline. Only there is a line classed,
    // and the class lasts through the line's own newline. Example: "#x\nAB" keeps only "AB".
    bool linestart = true, comment = false;
    for (uint8 b : in) {
        if (linestart) comment = b == '#';
        if (!comment) out.push_back(b);
        linestart = b == '\n';
    }
    return out;
}

// Returns the last nonzero status of input_rtcm2, so the zeros from bytes after a completed
// message do not hide its status. It returns 0 only if every call returned 0.
int feed(rtcmdecoder_t *rtcm, const Bytes &bytes)
{
    int last = 0;
    for (uint8 b : bytes) {
        int r = input_rtcm2(rtcm, b);
        if (r) last = r;
    }
    return last;
}

/* A whole message: header and data words given as bits after the header. */
Bytes message(Rtcm2Sender &tx, int type, int staid, double zcount, int seqno, const BitWriter &data,
              int health = 0)
{
    // The header's word count is data.bits / 24, so data must fill whole words. For example, the
    // 96 bits of three 32-bit coordinates give 4.
    BitWriter w = testbits::rtcm2header(type, staid, zcount, seqno, data.bits / 24, health);
    // Copies the data bit by bit, most significant first, so a bit count that is not a multiple of
    // 8 is carried over as it is.
    for (int k = 0; k < data.bits; k++) {
        w.u((data.bytes[(size_t)k / 8] >> (7 - k % 8)) & 1u, 1);
    }
    // tx.out keeps growing and tx keeps its parity state across calls. Only this message's bytes
    // are returned, and consecutive messages from the same sender chain their parity.
    size_t before = tx.out.size();
    tx.message(w.bytes);
    return Bytes(tx.out.begin() + (long)before, tx.out.end());
}

} /* namespace */

/* Every correction of gpsd's captures equals gpsdecode's decode. */
TEST(Rtcm2, RealStreamsAgainstGpsdecode)
{
    struct Case {
        const char *stream, *json;
    } cases[] = { { "sample.rtcm2", "sample.rtcm2.gpsdecode-3.22.json" },
                  { "rtcm2.log", "rtcm2.log.gpsdecode-3.22.json" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        // Kept alive for the whole case so that the decoder resolves times against the capture's
        // recording time.
        rtcmref::ReplayClock clock(rtcmref::recordingtime(c.stream));
        std::vector<JsonMsg> ref = readjson(datapath(c.json));
        Bytes stream = withoutcomments(rtcmref::readbytes(datapath(c.stream)));
        Decoder d;
        // The decoder writes corrections here, indexed by satindex - 1, and the loop reads them
        // after each message.
        std::vector<dgpscorr_t> corr(MAXSAT);
        d->dgpsout = corr.data();
        // Makes the decoder fill msgtext, which is compared with the gpsdecode-derived line below.
        d->msgtextflag = 1;
        size_t n = 0;
        int sats = 0;
        for (uint8 b : stream) {
            int ret = input_rtcm2(d.get(), b);
            if (ret == 0) continue;
            // Each nonzero return consumes the next reference message in order, and the assert
            // stops the case if the decoder reports more messages than gpsdecode.
            ASSERT_LT(n, ref.size());
            const JsonMsg &m = ref[n++];
            EXPECT_EQ(ret, 7);
            char want[128];
            // Example: a header length of 5 data words gives (5 + 2) * 3 = 21 in the length field.
            snprintf(want, sizeof(want), "RTCM %2d (%4d) zcnt=%7.1f staid=%3d seqno=%d", m.type,
                     (m.length + 2) * 3, m.zcount, m.staid, m.seqnum);
            EXPECT_STREQ(d->msgtext, want);
            EXPECT_EQ(d->stahealth, m.health);
            int week = 0;
            // The time of week modulo 3600 is the second of the hour, which must equal the
            // Z-count. For example, 72100 s gives 100.0.
            EXPECT_NEAR(fmod(etimetogpsweek(d->time, &week), 3600.0), m.zcount, 1e-6);
            for (const JsonSat &s : m.sats) {
                const dgpscorr_t &k = corr[satindex(SYS_GPS, s.ident) - 1];
                // t0 equal to the message time shows the correction was written by this message
                // and is not left over from an earlier one.
                EXPECT_EQ(etimediff(k.t0, d->time), 0.0) << s.ident;
                EXPECT_NEAR(k.prc, s.prc, 1e-9);
                EXPECT_NEAR(k.rrc, s.rrc, 1e-9);
                EXPECT_EQ(k.iod, s.iod);
                EXPECT_EQ(k.udre, s.udre);
                sats++;
            }
        }
        EXPECT_EQ(n, ref.size());
        EXPECT_GT(sats, 0);
        // Every reference message of these captures is counted as a type 9.
        EXPECT_EQ(d->msgcount2[9], ref.size());
    }
}

TEST(Rtcm2, FramingVariants)
{
    /* a type 3 message; its words sent as they come, some after a word
     * whose last bit is set, so inverted */
    BitWriter xyz;
    // Three signed 32-bit fields at 0.01 resolution, the coordinates read back as station.pos.
    xyz.sr(-2700400.12, 0.01, 32).sr(-4292560.34, 0.01, 32).sr(3855270.56, 0.01, 32);
    Rtcm2Sender tx;
    Bytes msg3 = message(tx, 3, 5, 1200.0, 1, xyz);
    // Replays the same header and data words through a fresh sender, matching tx, and counts the
    // words sent after a word whose last bit is set.
    int inverted = 0;
    {
        Rtcm2Sender probe;
        BitWriter w = testbits::rtcm2header(3, 5, 1200.0, 1, 4);
        for (int k = 0; k < xyz.bits; k++) w.u((xyz.bytes[(size_t)k / 8] >> (7 - k % 8)) & 1u, 1);
        // k + 2 < size keeps only whole 3-byte words.
        for (size_t k = 0; k + 2 < w.bytes.size(); k += 3) {
            inverted += probe.prev & 1u;
            probe.word(((uint32_t)w.bytes[k] << 16) | ((uint32_t)w.bytes[k + 1] << 8) |
                       w.bytes[k + 2]);
        }
    }
    EXPECT_GT(inverted, 0); /* the case is really covered */

    struct Case {
        const char *what;
        Bytes bytes;
        int result;
    };
    // All five bytes lie outside 0x40..0x7F. The bytes that follow lie inside that range, so the
    // decoder has to hunt past them before it locks onto the preamble.
    Bytes junk = { 0x00, 0x3F, 0x80, 0xFF, 0xC5 };
    Bytes interleaved;
    for (uint8 b : msg3) {
        interleaved.push_back(b);
        interleaved.push_back(0x99); /* outside 0x40..0x7F: ignored */
    }
    Bytes flipped = msg3;
    // With five bytes per word, byte 7 lies in the second word (bytes 5 to 9). The message then
    // never completes, so feed returns 0.
    flipped[7] ^= 0x01; /* one bit of the second word */
    std::vector<Case> cases = {
        { "whole", msg3, 5 },
        { "bytes outside 0x40..0x7F interleaved", interleaved, 5 },
        { "garbage before",
          [&] {
              Bytes b = junk;
              Bytes g = { 0x55, 0x6A, 0x41, 0x7E, 0x63, 0x58, 0x4C };
              b.insert(b.end(), g.begin(), g.end());
              b.insert(b.end(), msg3.begin(), msg3.end());
              return b;
          }(),
          5 },
        { "parity error in the second word", flipped, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Decoder d;
        EXPECT_EQ(feed(d.get(), c.bytes), c.result);
        if (c.result == 5) {
            EXPECT_NEAR(d->station.pos[0], -2700400.12, 1e-6);
            EXPECT_NEAR(d->station.pos[2], 3855270.56, 1e-6);
        }
    }

    /* a message without data words is complete after its two header words;
     * the preamble after a word ending in 1 is sent inverted */
    Rtcm2Sender t2;
    uint32_t pad = 0;
    while (!((t2.word(pad) & 1u))) pad++; /* a word whose D30 is 1 */
    // Drops the pad word's bytes, so that message() returns only the empty message.
    t2.out.clear();
    uint32_t last = t2.prev;
    Bytes empty = message(t2, 24, 9, 10.2, 2, BitWriter());
    Decoder d;
    // Without this, a fresh decoder would start its parity chain from zero and would not recognise
    // the complemented preamble.
    d->rtcm2word = last; /* the receiver saw that word's last two bits too */
    // Feed returns 0 even though the message is counted and its station id taken.
    EXPECT_EQ(feed(d.get(), empty), 0);
    EXPECT_EQ(d->msgcount2[24], 1u);
    EXPECT_EQ(d->staid, 9);
}

TEST(Rtcm2, HeaderRules)
{
    Rtcm2Sender tx;
    Decoder d;
    // The reference time is 72100 s into the week, 100 s into hour 20. Z-counts are placed
    // relative to it.
    d->time = gpsweektoetime(2150, 3600.0 * 20 + 100.0);
    /* Z-count 3599.4 s is decoded (placed in the hour before), 3600 refused */
    EXPECT_EQ(feed(d.get(), message(tx, 24, 5, 3599.4, 1, BitWriter())), 0);
    int week = 0;
    // Worked number: 68400 + 3599.4 = 71999.4 s, which is 0.6 s before the reference time.
    EXPECT_NEAR(etimetogpsweek(d->time, &week), 3600.0 * 19 + 3599.4, 1e-6);
    EXPECT_EQ(d->msgcount2[24], 1u);
    // A Z-count of 3600 is refused with -1, and the message counter stays at 1.
    EXPECT_EQ(feed(d.get(), message(tx, 24, 5, 3600.0, 2, BitWriter())), -1);
    EXPECT_EQ(d->msgcount2[24], 1u);

    /* after a type 3 of station 5 a type 1 of station 6 is refused; a type
     * 22 of station 6 moves the station to 6 */
    BitWriter xyz;
    xyz.s(1, 32).s(2, 32).s(3, 32);
    EXPECT_EQ(feed(d.get(), message(tx, 3, 5, 10.0, 3, xyz)), 5);
    BitWriter one;
    // The block is scale 0, UDRE 1, PRN 7, PRC -1.0 m as -50 units of 0.02, RRC 3 and IOD 44,
    // padded to two whole words. corr[6] is where PRN 7 lands.
    one.u(0, 1).u(1, 2).u(7, 5).sr(-1.0, 0.02, 16).s(3, 8).u(44, 8);
    std::vector<dgpscorr_t> corr(MAXSAT);
    d->dgpsout = corr.data();
    // Refused because the station id differs from the type 3's station, so the correction array is
    // left untouched.
    EXPECT_EQ(feed(d.get(), message(tx, 1, 6, 11.0, 4, one.padto(48))), -1);
    EXPECT_EQ(corr[6].iod, 0);
    BitWriter del;
    // The three deltas are in units of 1/25600 m, then 5 spare bits, a 0 no-height bit and an
    // 18-bit height. For example, 1.234 * 25600 = 31590.4 units.
    del.s(128 - 256, 8).s(64, 8).s(-2, 8).u(0, 5).u(0, 1).ur(1.234, 1.0 / 25600.0, 18);
    EXPECT_EQ(feed(d.get(), message(tx, 22, 6, 12.0, 5, del)), 5);
    EXPECT_EQ(d->staid, 6);
    EXPECT_NEAR(d->station.del[0], -128 / 25600.0, 1e-12);
    EXPECT_NEAR(d->station.hgt, 1.234, 1.0 / 25600.0);
    EXPECT_EQ(d->station.deltype, 1);
    EXPECT_EQ(feed(d.get(), message(tx, 1, 6, 13.0, 6, one.padto(48))), 7);
    EXPECT_NEAR(corr[6].prc, -1.0, 1e-9);
    // 3 units of RRC read back as 0.006 m/s.
    EXPECT_NEAR(corr[6].rrc, 0.006, 1e-9);
    EXPECT_EQ(corr[6].iod, 44);
    EXPECT_EQ(corr[6].udre, 1.0);
    /* a satellite-problem correction is skipped */
    BitWriter bad;
    // A PRC of -32768 with scale 1 marks the satellite as a problem. The message is still
    // accepted, but PRN 8's slot at corr[7] is not written.
    bad.u(1, 1).u(0, 2).u(8, 5).s(-32768, 16).s(0, 8).u(1, 8);
    EXPECT_EQ(feed(d.get(), message(tx, 9, 6, 14.0, 7, bad.padto(48))), 7);
    EXPECT_EQ(corr[7].iod, 0);
    /* sequence numbers: 7 then 0 wraps */
    EXPECT_EQ(feed(d.get(), message(tx, 24, 6, 15.0, 0, BitWriter())), 0);
    EXPECT_EQ(d->seqno, 0);
}

TEST(Rtcm2, TimeTextAndEphemeris)
{
    Rtcm2Sender tx;
    Decoder d;
    d->time = gpsweektoetime(2150, 3600.0 * 20 + 100.0);
    rtcmref::ReplayClock clock(d->time); /* 10-bit weeks are resolved against it */
    /* type 14: week, hour, leap seconds */
    BitWriter t14;
    // A 10-bit week, hour 21 and 18 leap seconds. The decoded time is 21 * 3600 + Z-count 600 =
    // 76200 s.
    t14.u(2150 % 1024, 10).u(21, 8).u(18, 6);
    EXPECT_EQ(feed(d.get(), message(tx, 14, 3, 600.0, 1, t14)), 6);
    int week = 0;
    EXPECT_EQ(etimetogpsweek(d->time, &week), 21 * 3600.0 + 600.0);
    EXPECT_EQ(week, 2150);
    EXPECT_EQ(d->nav.leaps, 18);

    /* type 16: the text */
    BitWriter text;
    text.text("HELLO FROM RTCM2!!");
    EXPECT_EQ(feed(d.get(), message(tx, 16, 3, 601.2, 2, text)), 9);
    EXPECT_STREQ(d->msgstring, "HELLO FROM RTCM2!!");

    /* type 17: a GPS ephemeris, stored even with an unchanged IODE */
    BitWriter e;
    // padto(480) makes 20 data words. A 5000 count at 16 s gives the 80000 s checked as toes.
    e.u(2150 % 1024, 10).sr(1e-10 / VZ_PI, pow(2.0, -43), 14).u(77, 8).u(5000, 16);
    e.s(-12, 16).s(0, 8).sr(-50.0, 1.0 / 32, 16).s(1000, 16).s(-300, 16);
    e.ur(0.0123, pow(2.0, -33), 32).s(400, 16).ur(5153.7, pow(2.0, -19), 32).u(5000, 16);
    e.s(123456789, 32).s(10, 16).s(650000000, 32).s(-10, 16).s(-400000000, 32);
    e.sr(200.0, 1.0 / 32, 16).s(-20000, 24).s(987654321, 32).u(77, 10).s(-1000, 22);
    e.u(0, 5).u(0, 3).s(-5, 8).u(1, 2).u(2, 4).u(0, 6).u(1, 1).padto(480);
    EXPECT_EQ(feed(d.get(), message(tx, 17, 3, 602.4, 3, e)), 2);
    // Index 31 holds PRN 32, and the PRN field of 0 decodes to 32.
    const keplereph_t &k = d->nav.eph[31];
    EXPECT_EQ(d->lastephsat, 32); /* PRN field 0 is PRN 32 */
    EXPECT_EQ(k.iode, 77);
    EXPECT_EQ(k.week, 2150);
    EXPECT_EQ(k.toes, 80000.0);
    EXPECT_NEAR(sqrt(k.A), 5153.7, 1e-5);
    EXPECT_NEAR(k.M0, 987654321 * pow(2.0, -31) * VZ_PI, 1e-15);
    EXPECT_NEAR(k.f0, -1000 * pow(2.0, -31), 1e-20);
    EXPECT_NEAR(k.tgd[0], -5 * pow(2.0, -31), 1e-20);
    EXPECT_EQ(k.sva, 2);
    EXPECT_EQ(k.code, 1);
    EXPECT_EQ(k.flag, 1);
    // Clearing f0 and sending the same message with the same IODE shows the second copy is stored
    // and not skipped.
    d->nav.eph[31].f0 = 0.0;
    EXPECT_EQ(feed(d.get(), message(tx, 17, 3, 603.6, 4, e)), 2);
    EXPECT_NE(d->nav.eph[31].f0, 0.0);
    /* one data word short */
    BitWriter shorte;
    // 456 bits make 19 data words, one short of a type 17, so the message is refused with -1.
    for (int i = 0; i < 480 - 24; i++) shorte.u(0, 1);
    EXPECT_EQ(feed(d.get(), message(tx, 17, 3, 604.8, 5, shorte)), -1);
}

TEST(Rtcm2, RawObservations)
{
    Rtcm2Sender tx;
    Decoder d;
    d->time = gpsweektoetime(2150, 3600.0 * 20 + 100.0);
    // The header word holds the frequency (2 bits), 2 spare bits and a 20-bit time offset in
    // microseconds. Each satellite then takes two words: sync, P code, GLONASS, PRN, 3 spare bits,
    // a 5-bit loss counter, and a 32-bit value that is signed for type 18 and unsigned for type
    // 19.
    auto obs = [](int type, int freq, double offset_us,
                  std::vector<std::vector<int64_t>> sats) { /* sync, p, glo, prn, loss, value */
                                                            BitWriter w;
                                                            w.u((uint64_t)freq, 2)
                                                                .u(0, 2)
                                                                .ur(offset_us, 1.0, 20);
                                                            for (auto &s : sats) {
                                                                w.u((uint64_t)s[0], 1)
                                                                    .u((uint64_t)s[1], 1)
                                                                    .u((uint64_t)s[2], 1)
                                                                    .u((uint64_t)s[3], 5);
                                                                w.u(0, 3).u((uint64_t)s[4], 5);
                                                                if (type == 18) {
                                                                    w.s(s[5], 32);
                                                                } else {
                                                                    w.u((uint64_t)s[5], 32);
                                                                }
                                                            }
                                                            return w;
    };
    /* L1 ranges of GPS 5 (P code) and GPS 9, more messages to come */
    BitWriter m19 =
        obs(19, 0, 250000.0, { { 1, 1, 0, 5, 0, 1100000000 }, { 1, 0, 0, 9, 0, 1000 } });
    // The first message of the epoch returns 0, and the records are still held.
    EXPECT_EQ(feed(d.get(), message(tx, 19, 3, 120.0, 1, m19)), 0);
    EXPECT_EQ(d->obs.count, 2);
    EXPECT_EQ(d->epochcomplete, 0);
    /* the L2 phases of the same time close the epoch */
    BitWriter m18 = obs(18, 2, 250000.0, { { 1, 0, 0, 5, 7, -256000 }, { 0, 1, 0, 10, 0, 512 } });
    // GPS 10 is new, so the count grows to 3, while GPS 5 gains its L2 phase in its existing
    // record.
    EXPECT_EQ(feed(d.get(), message(tx, 18, 3, 120.0, 2, m18)), 1);
    EXPECT_EQ(d->obs.count, 3);
    const satobs_t *g5 = nullptr;
    for (int i = 0; i < d->obs.count; i++) {
        if (d->obs.records[i].sat == 5) g5 = d->obs.records + i;
    }
    ASSERT_NE(g5, nullptr);
    // 1100000000 * 0.02 = 22000000 m.
    EXPECT_NEAR(g5->range[0], 1100000000 * 0.02, 1e-6);
    EXPECT_EQ(obscodetext(g5->code[0], nullptr), std::string("1P"));
    // -256000 read back as 1000 cycles, at 1/256 cycle with the sign flipped.
    EXPECT_NEAR(g5->phase[1], 1000.0, 1e-9);
    EXPECT_EQ(obscodetext(g5->code[1], nullptr), std::string("2C"));
    EXPECT_EQ(g5->lli[1], 1); /* loss counter 7 against none kept */
    int week = 0;
    // 72000 + 120 + 0.25 s, where 250000 us is the time offset.
    EXPECT_NEAR(etimetogpsweek(g5->time, &week), 3600.0 * 20 + 120.25, 1e-9);
    epochtime_t gpstime = g5->time;

    /* GLONASS measurement times are UTC: moved to GPS time, a new epoch */
    BitWriter glo = obs(19, 0, 250000.0, { { 0, 0, 1, 3, 0, 1000 } });
    // After the shift from UTC the time differs from the open epoch, so the epoch closes and a
    // fresh one holds only this record.
    EXPECT_EQ(feed(d.get(), message(tx, 19, 3, 120.0, 3, glo)), 1);
    ASSERT_EQ(d->obs.count, 1);
    EXPECT_EQ(d->obs.records[0].sat, satindex(SYS_GLO, 3));
    EXPECT_NEAR(etimediff(d->obs.records[0].time, gpstime), -leapsecondsat(gpstime), 1e-9);

    /* a new time starts a new epoch; an odd frequency is refused */
    BitWriter next = obs(19, 0, 250000.0, { { 0, 0, 0, 5, 0, 1100000050 } });
    // Z-count 121.2 gives a new time, so the old epoch is dropped and the count restarts at 1.
    EXPECT_EQ(feed(d.get(), message(tx, 19, 3, 121.2, 4, next)), 1);
    EXPECT_EQ(d->obs.count, 1);
    // Frequency code 1 is refused with -1.
    BitWriter odd = obs(19, 1, 0.0, { { 0, 0, 0, 5, 0, 1 } });
    EXPECT_EQ(feed(d.get(), message(tx, 19, 3, 122.4, 5, odd)), -1);
}
