// Trimble RT17 decoder: packets built here after Trimble's published RT17
// and GSOF record layouts (no public capture exists), broadcast GPS
// ephemerides and ionosphere/UTC values of a real RINEX file encoded as
// RETSVDATA replies, framing damage, paging and the GPS week bookkeeping.
#include <gtest/gtest.h>

#include <cmath>

#include "navtest_util.h"
#include "rcv_test_util.h"
#include "vazovo/rcv_internal.h"

using namespace rcvtest;

namespace
{

// ---- test-side encoder --------------------------------------------------

struct Out {
    // Bytes gathered so far; every writer appends here and returns the same Out, so calls chain
    // left to right in wire order.
    Bytes b;
    // Appends only the low eight bits of v; the wider writers rely on this cast to drop the higher
    // bits.
    Out &u1(unsigned v)
    {
        b.push_back((uint8)v);
        return *this;
    }
    // Writes big-endian: u2(0x1234) appends 0x12 then 0x34, because u1 keeps only the low byte of
    // v >> 8 and then of v.
    Out &u2(unsigned v) { return u1(v >> 8).u1(v); }
    // Two big-endian halves, high half first, so the four bytes come out most significant first.
    Out &u4(uint32 v) { return u2(v >> 16).u2(v & 0xFFFF); }
    // Copies the float's bit pattern instead of converting its value, then writes that pattern as
    // a big-endian word.
    Out &r4(float v)
    {
        uint32 u;
        memcpy(&u, &v, 4);
        return u4(u);
    }
    Out &r8(double v)
    {
        uint64 u;
        memcpy(&u, &v, 8);
        return u4((uint32)(u >> 32)).u4((uint32)u);
    }
    // Appends n zero bytes for fields the decoder steps over or reads as zero.
    Out &zero(int n)
    {
        b.insert(b.end(), (size_t)n, 0);
        return *this;
    }
    Out &bytes(const Bytes &x)
    {
        b.insert(b.end(), x.begin(), x.end());
        return *this;
    }
};

// Wraps data in a packet of the given type; the size checks below (176 data bytes giving 182, and
// the page byte at index 5) show four head bytes before the data and two after it.
Bytes packet(uint8 type, const Bytes &data, uint8 status = 0x28)
{
    return trimblePacket(type, data, status);
}

// The pages of a RAWDATA message: at most chunk data bytes each.
std::vector<Bytes> rawdataPages(int rectype, int reply, uint8 rif, const Bytes &payload,
                                size_t chunk = 240)
{
    // An empty payload still gives one page, so the head is sent; otherwise the count is the size
    // rounded up by chunk, e.g. 231 bytes at 80 per page give 3.
    size_t n = payload.empty() ? 1 : (payload.size() + chunk - 1) / chunk;
    std::vector<Bytes> pages;
    for (size_t i = 0; i < n; i++) {
        Out d;
        // Page head: record type, page number from 1 in the high nibble with the page count in the
        // low nibble (page 2 of 3 is 0x23), reply number, then the interpretation flags.
        d.u1(rectype).u1(((i + 1) << 4) | n).u1(reply).u1(rif);
        // This page covers payload bytes a up to but not including e; the last page takes whatever
        // remains.
        size_t a = i * chunk, e = std::min(payload.size(), a + chunk);
        d.bytes(Bytes(payload.begin() + (long)a, payload.begin() + (long)e));
        pages.push_back(packet(0x57, d.b));
    }
    return pages;
}

// Splits records as rawdataPages does, but this head counts pages from 0 and gives the last page
// index instead of a count.
std::vector<Bytes> genoutPages(int trans, const Bytes &records, size_t chunk = 240)
{
    size_t n = records.empty() ? 1 : (records.size() + chunk - 1) / chunk;
    std::vector<Bytes> pages;
    for (size_t i = 0; i < n; i++) {
        Out d;
        // Three head bytes: transmission number, page index and last page index, so a single page
        // carries 0 and 0.
        d.u1(trans).u1(i).u1(n - 1);
        size_t a = i * chunk, e = std::min(records.size(), a + chunk);
        d.bytes(Bytes(records.begin() + (long)a, records.begin() + (long)e));
        pages.push_back(packet(0x40, d.b));
    }
    return pages;
}

// One satellite of an observation record (record type 0).
struct Sat {
    int prn;
    // In f1, bit 0x40 makes the encoder write the L1 block and 0x01 the L2 block; expectObs reads
    // 0x10 as L1 phase valid and 0x21 together as L2 valid. f3 is written only in the long form.
    uint8 f1, f2, f3;
    // dpr2 is added to pr to form the L2 range, and both phases come back negated.
    double cn1, pr, cp, dop, cn2, cp2, dpr2, dop2;
};

const uint8 kShort = 0x01, kExt = 0x02; // Record Interpretation Flags

// Record body: receive time in milliseconds of the week, a fixed double, the block count, then one
// block per satellite; a count of zero or more replaces the true number so a test can claim more
// or fewer blocks than are written.
Bytes obsPayload(double ms, const std::vector<Sat> &sats, uint8 rif, int count = -1)
{
    Out o;
    o.r8(ms).r8(0.25).u1(count < 0 ? sats.size() : (unsigned)count);
    bool sh = rif & kShort;
    for (const Sat &s : sats) {
        o.u1(s.prn).u1(s.f1).u1(s.f2);
        // Short form: SNR as one byte, L1 Doppler as a float and the L2 range offset as a float.
        // It has no L2 Doppler, so expectObs wants doppler[1] zero in every short case.
        if (sh) {
            o.zero(3);
            if (s.f1 & 0x40) o.u1((unsigned)s.cn1).r8(s.pr).r8(s.cp).r4((float)s.dop);
            if (s.f1 & 0x01) o.u1((unsigned)s.cn2).r8(s.cp2).r4((float)s.dpr2);
            if (rif & kExt) o.zero(3);
        } else {
            o.u1(s.f3).zero(4);
            if (s.f1 & 0x40) o.r8(s.cn1).r8(s.pr).r8(s.cp).r8(s.dop).zero(8);
            if (s.f1 & 0x01) o.r8(s.cn2).r8(s.cp2).r8(s.dpr2);
            if (rif & kExt) o.zero(4).r8(s.dop2);
        }
    }
    return o.b;
}

// A whole record under one reply number, with all its pages joined into one stream.
Bytes obsMessage(double ms, const std::vector<Sat> &sats, uint8 rif, int reply = 1)
{
    return concat(rawdataPages(0, reply, rif, obsPayload(ms, sats, rif)));
}

// A channel of format 12 with options.
struct Rt17 {
    Channel ch;
    explicit Rt17(const char *opt = "") : ch(RAWFMT_RT17)
    {
        // snprintf cuts an over-long option string to the buffer and always ends it with a
        // terminator.
        snprintf(ch.raw->options, sizeof ch.raw->options, "%s", opt);
    }
    rawdecoder_t *raw() { return ch.raw; }
    std::vector<int> feed(const Bytes &b) { return rcvtest::feed(ch.raw, RAWFMT_RT17, b); }
    // Feeds one byte at a time and keeps only the result of the last byte, so it reports a message
    // only when that message ends the stream; results of earlier messages in b are lost.
    int last(const Bytes &b)
    {
        int r = 0;
        for (uint8 c : b) r = input_raw(ch.raw, RAWFMT_RT17, c);
        return r;
    }
    // Decoder state kept in the channel's private_data; the tests read week, week_flags and msgbuf
    // through it.
    rt17state_t *st() { return (rt17state_t *)ch.raw->private_data; }
};

// The order matters: expectObs wants the five kept records in this order, with PRN 40 left out.
// Every entry has flags 3 set to 1, which the long form needs (a later test clears it).
const std::vector<Sat> kSats = {
    // L1 and L2 valid, P code on L1 and Y-code (2W) on L2
    { 5, 0x71, 0x05, 1, 180, 21000000.125, 110000000.25, -1234.5, 150, 86000000.5, 3.25, -960.5 },
    // L1 only, no phase, loss of lock on L1
    { 12, 0x42, 0x00, 1, 170, 22000000.5, 99.0, 800.25, 0, 0, 0, 0 },
    // PRN 40 has no GPS index: its record is not kept
    { 40, 0x40, 0x00, 1, 160, 23000000.0, 1.0, 1.0, 0, 0, 0, 0 },
    // L2 block present but not valid, loss of lock on L2, PRN 32
    { 32, 0x55, 0x02, 1, 140, 24000000.75, 120000000.5, 10.0, 120, 7.0, 8.0, 11.0 },
    // L2 valid, C/A-derived L2 code
    { 7, 0x71, 0x00, 1, 100, 25000000.0, 130000000.0, 0.5, 90, 100000000.0, -2.5, 0.25 },
    // L2 valid, P code on L2
    { 9, 0x71, 0x02, 1, 100, 25000000.0, 130000000.0, 0.5, 90, 100000000.0, -2.5, 0.25 },
};

// Expected code and loss-of-lock values of each kept satellite, in record order.
struct Want {
    int prn;
    uint8 code0, code1, lli0, lli1;
};
const Want kWant[] = {
    { 5, CODE_L1P, CODE_L2W, 0, 4 }, { 12, CODE_L1C, 0, 1, 0 },       { 32, CODE_L1C, 0, 0, 1 },
    { 7, CODE_L1C, CODE_L2C, 0, 0 }, { 9, CODE_L1C, CODE_L2P, 0, 0 },
};

// Checks the five records decoded from kSats without its third entry. The values are chosen to
// survive their float and double encodings, so ranges and phases are compared exactly.
void expectObs(rawdecoder_t *raw, bool shortform, bool ext, const std::string &id)
{
    ASSERT_EQ(raw->obs.count, 5) << id;
    const Sat *src[] = { &kSats[0], &kSats[1], &kSats[3], &kSats[4], &kSats[5] };
    for (int i = 0; i < 5; i++) {
        const satobs_t &o = raw->obs.records[i];
        const Sat &s = *src[i];
        const Want &w = kWant[i];
        std::string at = id + " PRN " + std::to_string(w.prn);
        EXPECT_EQ(o.sat, satindex(SYS_GPS, w.prn)) << at;
        EXPECT_EQ(o.time.time, raw->time.time) << at;
        EXPECT_EQ(o.range[0], s.pr) << at;
        EXPECT_EQ(o.phase[0], (s.f1 & 0x10) ? -s.cp : 0.0) << at;
        // Compared as float since the short form stores Doppler as a float; the long-form values
        // are exact in float too, so one check serves both forms.
        EXPECT_EQ(o.doppler[0], (float)s.dop) << at;
        bool l2 = (s.f1 & 0x21) == 0x21;
        EXPECT_EQ(o.phase[1], l2 ? -s.cp2 : 0.0) << at;
        EXPECT_EQ(o.range[1], l2 ? s.pr + s.dpr2 : 0.0) << at;
        EXPECT_EQ(o.doppler[1], !shortform && ext ? (float)s.dop2 : 0.0f) << at;
        // SNR is checked only in the short form, where it travels as a byte; the long form's
        // conversion has its own test.
        if (shortform) {
            EXPECT_EQ(o.snr[0], (uint8)s.cn1) << at;
            EXPECT_EQ(o.snr[1], (uint8)s.cn2) << at;
        }
        EXPECT_EQ(o.code[0], w.code0) << at;
        EXPECT_EQ(o.code[1], w.code1) << at;
        EXPECT_EQ(o.lli[0], w.lli0) << at;
        EXPECT_EQ(o.lli[1], w.lli1) << at;
        EXPECT_EQ(o.rcv, 0) << at;
    }
}

} // namespace

// ---- observations -------------------------------------------------------

TEST(Rt17Obs, ShortAndLongFormsFieldByField)
{
    struct Case {
        uint8 rif;
        const char *name;
    } cases[] = {
        { kShort, "short" },
        { kShort | kExt, "short with extensions" },
        { 0, "long" },
        { kExt, "long with extensions" },
    };
    // A fresh decoder for each case with the week set to 2300; 345600123 ms becomes 345600.123 s
    // into that week, and last returns 1 for an observation message.
    for (const Case &c : cases) {
        Rt17 d("-WEEK=2300");
        ASSERT_EQ(d.last(obsMessage(345600123.0, kSats, c.rif)), 1) << c.name;
        EXPECT_EQ(etimediff(d.raw()->time, gpsweektoetime(2300, 345600.123)), 0.0) << c.name;
        expectObs(d.raw(), c.rif & kShort, c.rif & kExt, c.name);
    }
}

TEST(Rt17Obs, LongFormSignalStrengthTruncatedAndClamped)
{
    struct Case {
        double cn;
        uint8 snr;
    } cases[] = { { 45.37, 181 }, { 45.0, 180 }, { 63.9, 255 }, { 70.0, 255 }, { -3.0, 0 } };
    // The cases agree with four times the value, truncated and clamped to 0..255: 45.37 gives
    // 181.48, kept as 181; 70 gives 280, clamped to 255; -3 gives 0.
    for (const Case &c : cases) {
        Rt17 d("-WEEK=2300");
        Sat s = kSats[0];
        s.cn1 = c.cn;
        s.cn2 = c.cn;
        // One long-form satellite with both SNR fields set to the case value, so the L1 and L2
        // paths are checked together.
        ASSERT_EQ(d.last(obsMessage(1000.0, { s }, 0)), 1);
        EXPECT_EQ(d.raw()->obs.records[0].snr[0], c.snr) << c.cn;
        EXPECT_EQ(d.raw()->obs.records[0].snr[1], c.snr) << c.cn;
    }
}

TEST(Rt17Obs, LongFormWithoutDataFlagAndRefusedCounts)
{
    Rt17 d("-WEEK=2300");
    ASSERT_EQ(d.last(obsMessage(1000.0, kSats, 0)), 1);
    epochtime_t t = d.raw()->time;

    // flags 3 bit 0 clear in the first block: nothing, count and time kept
    std::vector<Sat> noflag = kSats;
    noflag[0].f3 = 0;
    // Only two blocks are claimed; result 0 with the earlier count and time left in place.
    EXPECT_EQ(d.last(obsMessage(2000.0, noflag, 0, 2)), 0);
    EXPECT_EQ(d.raw()->obs.count, 5);
    EXPECT_EQ(etimediff(d.raw()->time, t), 0.0);

    // a block count that runs past the gathered data is refused
    Bytes payload = obsPayload(3000.0, kSats, kShort, 7);
    // Seven blocks claimed but six written, so the decoder would read past the gathered bytes and
    // returns -1.
    EXPECT_EQ(d.last(concat(rawdataPages(0, 3, kShort, payload))), -1);
    // a record too short for its head
    EXPECT_EQ(d.last(concat(rawdataPages(0, 4, kShort, Bytes(10, 0)))), -1);

    // 70 blocks: the first 64 are read
    std::vector<Sat> many;
    // PRNs repeat after 32; record 63 holding 2e7 + 63 shows repeats are kept as separate records
    // in arrival order, up to 64.
    for (int i = 0; i < 70; i++)
        many.push_back({ 1 + i % 32, 0x40, 0, 1, 100, 2e7 + i, 0, 0, 0, 0, 0, 0 });
    ASSERT_EQ(d.last(concat(rawdataPages(0, 5, kShort, obsPayload(4000.0, many, kShort)))), 1);
    EXPECT_EQ(d.raw()->obs.count, 64);
    EXPECT_EQ(d.raw()->obs.records[63].range[0], 2e7 + 63);
}

// ---- framing and paging -------------------------------------------------

TEST(Rt17Framing, DamagedPacketsAndTheReaders)
{
    Bytes good = obsMessage(1000.0, { kSats[0] }, kShort);
    std::vector<Variant> vars = framingVariants(good, good.size() - 2);
    for (Variant &v : vars) {
        // a packet is gathered to its own length: a cut one swallows the
        // head of the next, which is then lost
        if (std::string(v.name) == "cut short then a good frame") v.good = 0;
    }
    Bytes noetx = good;
    // Replacing the final byte spoils the end marker: that packet is dropped and the good copy
    // after it is the only message decoded.
    noetx.back() = 0x04;
    vars.push_back({ "no ETX then a good frame", cat(noetx, good), 1 });
    Bytes falsesync = { 0x02, 0x00, 0x57, 0x00, 0x02, 0x11 }; // length 0 is no packet head
    vars.push_back({ "false sync then a good frame", cat(falsesync, good), 1 });
    for (const Variant &v : vars) {
        Rt17 a("-WEEK=2300");
        std::vector<int> r = a.feed(v.bytes);
        // Both the byte feeder and readAll must find exactly v.good messages; the size check also
        // demands that no error result is reported.
        EXPECT_EQ((int)std::count(r.begin(), r.end(), 1), v.good) << v.name;
        EXPECT_EQ((int)r.size(), v.good) << v.name;
        Rt17 b("-WEEK=2300");
        std::vector<int> rf = readAll(b.raw(), RAWFMT_RT17, v.bytes);
        EXPECT_EQ((int)std::count(rf.begin(), rf.end(), 1), v.good) << v.name;
    }
}

TEST(Rt17Framing, RawdataPagesInOrderOnly)
{
    // 231 bytes at 80 per page make three pages, whose page bytes 0x13 and 0x33 are checked below.
    Bytes payload = obsPayload(1000.0, kSats, kShort);
    std::vector<Bytes> p = rawdataPages(0, 9, kShort, payload, 80);
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(p[0][5], 0x13);
    ASSERT_EQ(p[2][5], 0x33);
    // single is a one-page message under reply 10; other holds the same payload under reply 8, so
    // its pages belong to another message.
    Bytes single = obsMessage(5000.0, { kSats[0] }, kShort, 10);
    std::vector<Bytes> other = rawdataPages(0, 8, kShort, payload, 80);

    struct Case {
        const char *name;
        Bytes stream;
        std::vector<int> want;
    } cases[] = {
        { "three pages", concat({ p[0], p[1], p[2] }), { 1 } },
        { "middle page missing", concat({ p[0], p[2] }), {} },
        { "first page 0x23 dropped alone", concat({ p[1], single }), { 1 } },
        { "reply number changes", concat({ p[0], other[1], other[2] }), {} },
        { "a page repeated", concat({ p[0], p[1], p[1], p[2] }), {} },
        { "restart after a broken message", concat({ p[0], p[2], p[0], p[1], p[2] }), { 1 } },
        { "RETSVDATA between pages leaves the message",
          concat({ p[0], p[1], packet(0x55, { 0, 1 }), p[2] }),
          { 1 } },
    };
    // Each case runs through both readers with fresh decoders; a broken page sequence yields no
    // result at all, not even -1.
    for (const Case &c : cases) {
        Rt17 d("-WEEK=2300");
        EXPECT_EQ(d.feed(c.stream), c.want) << c.name;
        Rt17 f("-WEEK=2300");
        EXPECT_EQ(readAll(f.raw(), RAWFMT_RT17, c.stream), c.want) << c.name;
    }
    // the decoded three-page message is the whole record
    Rt17 d("-WEEK=2300");
    ASSERT_EQ(d.last(concat(p)), 1);
    expectObs(d.raw(), true, false, "paged");
}

TEST(Rt17Framing, ShortPageHeadsAndGenoutOverflow)
{
    Rt17 d("-WEEK=2300");
    // Three data bytes are one short of the four-byte page head, and two bytes are one short of
    // the three-byte GENOUT head; both give -1.
    EXPECT_EQ(d.last(packet(0x57, { 0, 0x11, 1 })), -1);
    EXPECT_EQ(d.last(packet(0x40, { 0, 0 })), -1);

    // GENOUT pages beyond 8192 gathered bytes drop the message
    Bytes records;
    // 40 records of 240 bytes (type 2, length 238) make 9600 bytes, above the 8192 the decoder
    // gathers; at 240 per page that is 40 pages.
    for (int i = 0; i < 40; i++) {
        Out r;
        r.u1(2).u1(238).zero(238);
        records.insert(records.end(), r.b.begin(), r.b.end());
    }
    std::vector<Bytes> pages = genoutPages(3, records, 240);
    ASSERT_GT(pages.size(), 32u);
    EXPECT_EQ(d.feed(concat(pages)), std::vector<int>());
    // the decoder is whole afterwards
    Out pos;
    pos.u1(3).u1(24).r8(1.0).r8(2.0).r8(3.0);
    // A 24-byte position record (type 3) under a new transmission number gives result 5, so the
    // overflow left no stale pages behind.
    EXPECT_EQ(d.feed(concat(genoutPages(4, pos.b))), std::vector<int>{ 5 });
    // a first GENOUT page with index 1 is dropped alone
    std::vector<Bytes> two = genoutPages(5, cat(pos.b, pos.b), 20);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(d.feed(concat({ two[1], two[0], two[1], two[2] })), std::vector<int>{ 5 });
}

// ---- GSOF records -------------------------------------------------------

TEST(Rt17Genout, RecordsAndTheMessageResult)
{
    Out time1;
    // Time record: 302400500 ms is 302400.5 s, week 2250, then four bytes of padding.
    time1.u1(1).u1(10).u4(302400500).u2(2250).zero(4);
    Out ecef;
    ecef.u1(3).u1(24).r8(-2430601.828).r8(-4702442.703).r8(3546587.358);
    Out shortecef;
    // Length 8 where an ECEF record carries 24.
    shortecef.u1(3).u1(8).r8(1.0);
    Out serial;
    // 3000000000 lies above the int32 range; recsno shows it is printed as an unsigned number.
    serial.u1(15).u1(15).u4(3000000000u).zero(11);
    Out other;
    // A type the checks do not read; the decoder must step over its four bytes using the length
    // byte.
    other.u1(9).u1(4).zero(4);

    // No user week, so the week comes from the time record.
    Rt17 d;
    Bytes recs = concat({ time1.b, serial.b, other.b, ecef.b });
    // across three pages
    EXPECT_EQ(d.feed(concat(genoutPages(7, recs, 20))), std::vector<int>{ 5 });
    EXPECT_EQ(d.raw()->station.pos[0], -2430601.828);
    EXPECT_EQ(d.raw()->station.pos[2], 3546587.358);
    EXPECT_STREQ(d.raw()->station.recsno, "3000000000");
    EXPECT_EQ(d.st()->week, 2250);
    EXPECT_EQ(etimediff(d.raw()->time, gpsweektoetime(2250, 302400.5)), 0.0);

    struct Case {
        const char *name;
        Bytes recs;
        int want;
    } cases[] = {
        { "short ECEF record last", concat({ time1.b, shortecef.b }), 5 },
        { "time record after ECEF", concat({ ecef.b, time1.b }), 0 },
        { "record runs past the message", concat({ ecef.b, Bytes{ 1, 30, 0, 0 } }), -1 },
        { "length byte alone at the end", concat({ ecef.b, Bytes{ 1 } }), -1 },
    };
    // The expected results pin record order: a time record first still gives 5 when a short ECEF
    // record follows, a time record after ECEF gives 0, and a record (type 1 claiming 30 bytes
    // with 2 left) or a lone type byte that runs past the data gives -1.
    for (const Case &c : cases) {
        Rt17 e;
        EXPECT_EQ(e.last(concat(genoutPages(1, c.recs))), c.want) << c.name;
    }
}

// ---- GPS week -----------------------------------------------------------

TEST(Rt17Week, UserWeekRollsOverWithTheTimeOfWeek)
{
    Rt17 d("-WEEK=2300");
    // 604790000 ms is 604790 s, ten seconds before the end of week 2300.
    ASSERT_EQ(d.last(obsMessage(604790000.0, { kSats[0] }, kShort)), 1);
    EXPECT_EQ(etimediff(d.raw()->time, gpsweektoetime(2300, 604790.0)), 0.0);
    // The time of week falls back to 0.05 s, so the decoder moves the user week on to 2301.
    ASSERT_EQ(d.last(obsMessage(50.0, { kSats[0] }, kShort)), 1);
    EXPECT_EQ(etimediff(d.raw()->time, gpsweektoetime(2301, 0.05)), 0.0);
    // the stream's week does not move a user week, but its time is taken
    Out time1;
    // A six-byte time record: 1000 ms, week 2100, with no padding.
    time1.u1(1).u1(6).u4(1000).u2(2100);
    d.feed(concat(genoutPages(1, time1.b)));
    EXPECT_EQ(d.st()->week, 2301);
    EXPECT_EQ(etimediff(d.raw()->time, gpsweektoetime(2100, 1.0)), 0.0);
}

TEST(Rt17Week, AssumedFromTheClockThenTakenFromTheStream)
{
    // The clock is held at week 2200, 100000 s; no week, a zero week and a non-numeric week all
    // fall back to it.
    navtest::ClockAt clock(gpsweektoetime(2200, 100000.0));
    for (const char *opt : { "", "-WEEK=0", "-WEEK=x" }) {
        Rt17 d(opt);
        ASSERT_EQ(d.last(obsMessage(3000.0, { kSats[0] }, kShort)), 1) << opt;
        EXPECT_EQ(etimediff(d.raw()->time, gpsweektoetime(2200, 3.0)), 0.0) << opt;
        EXPECT_EQ(d.st()->week_flags & RT17_WEEK_ASSUMED, (uint32)RT17_WEEK_ASSUMED) << opt;
    }
    // an enhanced position record (type 7) brings the week
    Rt17 d;
    d.last(obsMessage(3000.0, { kSats[0] }, kShort));
    Out rec7;
    // A type 7 record of 34 bytes carrying week 2210 after its first byte; it returns 0 but its
    // week is taken.
    rec7.u1(30).u2(2210).u4(5000).zero(27);
    EXPECT_EQ(d.last(concat(rawdataPages(7, 2, 0, rec7.b))), 0);
    ASSERT_EQ(d.last(obsMessage(6000.0, { kSats[0] }, kShort, 3)), 1);
    EXPECT_EQ(etimediff(d.raw()->time, gpsweektoetime(2210, 6.0)), 0.0);
    // a short one is ignored
    Out short7;
    // Only seven bytes, so the week 2100 in it is not used.
    short7.u1(6).u2(2100).u4(5000);
    EXPECT_EQ(d.last(concat(rawdataPages(7, 4, 0, short7.b))), 0);
    EXPECT_EQ(d.st()->week, 2210);
}

// ---- RETSVDATA ------------------------------------------------------------

namespace
{

using navbits::Kepler;

// A GPS ephemeris reply (subtype 1) of a broadcast record: angles in
// semicircles as the reply carries them.
Bytes ephemerisPacket(const Kepler &k, int iode, uint32 flags)
{
    // Angles and their rates are written in semicircles; turning them back into radians can move
    // the last bit, which is why those fields are checked with expectNear.
    const double pi = navbits::kPiIcd;
    Out o;
    // Reply head: subtype 1, PRN, week, IODC, a zero byte and IODE; ttr and toc then go through
    // int32, toe as unsigned.
    o.u1(1).u1(k.prn).u2(k.week).u2(k.iodc).u1(0).u1(iode);
    o.u4((uint32)(int32)k.ttr).u4((uint32)(int32)k.toc).u4((uint32)k.toes);
    o.r8(k.tgd[0]).r8(k.af2).r8(k.af1).r8(k.af0).r8(k.crs).r8(k.deln / pi).r8(k.M0 / pi);
    o.r8(k.cuc / pi).r8(k.e).r8(k.cus / pi).r8(k.sqrtA).r8(k.cic / pi).r8(k.OMG0 / pi);
    o.r8(k.cis / pi).r8(k.i0 / pi).r8(k.crc).r8(k.omg / pi).r8(k.OMGd / pi).r8(k.idot / pi);
    // The flags word ends the reply: 176 data bytes in all.
    o.u4(flags);
    return packet(0x55, o.b);
}

uint32 ephFlags(const Kepler &k, int fitflag)
{
    // Bit 0 holds the L2 P flag, the code starts at bit 1, health at bit 4, the fit flag at bit 10
    // and the URA index at bit 11.
    return (uint32)k.l2p | ((uint32)k.code << 1) | ((uint32)k.health << 4) |
           ((uint32)fitflag << 10) | ((uint32)navbits::ura_index_of(k.accuracy) << 11);
}

void expectNear(double got, double want, const std::string &id)
{
    // Tolerance of 1e-15 of the expected value; an expected zero therefore demands an exact zero.
    EXPECT_NEAR(got, want, std::fabs(want) * 1e-15) << id;
}

} // namespace

TEST(Rt17Retsv, BroadcastEphemeridesFieldByField)
{
    std::vector<Kepler> recs = navtest::read_kepler("brdc1180.21n.slice", 'G');
    ASSERT_GT(recs.size(), 10u);
    for (const Kepler &k : recs) {
        std::string id = "G" + std::to_string(k.prn) + " toe " + std::to_string(k.toes);
        Rt17 d;
        Bytes pkt = ephemerisPacket(k, k.iode, ephFlags(k, 0));
        ASSERT_EQ(pkt.size(), 182u);
        // Result 2 marks a stored ephemeris; eph_sat names its satellite and nav.eph is indexed by
        // satellite number minus one.
        ASSERT_EQ(d.last(pkt), 2) << id;
        int sat = satindex(SYS_GPS, k.prn);
        EXPECT_EQ(d.raw()->eph_sat, sat);
        const keplereph_t &e = d.raw()->nav.eph[sat - 1];
        EXPECT_EQ(e.sat, sat) << id;
        EXPECT_EQ(e.iode, k.iode) << id;
        EXPECT_EQ(e.iodc, k.iodc) << id;
        EXPECT_EQ(e.week, k.week) << id;
        EXPECT_EQ(e.svh, k.health) << id;
        EXPECT_EQ(e.sva, navbits::ura_index_of(k.accuracy)) << id;
        EXPECT_EQ(e.code, k.code) << id;
        EXPECT_EQ(e.flag, k.l2p) << id;
        // With fit flag 0 the fit interval is 4 hours.
        EXPECT_EQ(e.fit, 4.0) << id;
        EXPECT_EQ(e.tgd[0], k.tgd[0]) << id;
        EXPECT_EQ(e.f0, k.af0) << id;
        EXPECT_EQ(e.f1, k.af1) << id;
        EXPECT_EQ(e.f2, k.af2) << id;
        EXPECT_EQ(e.crs, k.crs) << id;
        EXPECT_EQ(e.crc, k.crc) << id;
        EXPECT_EQ(e.e, k.e) << id;
        // The reply carries sqrtA; the stored value is its square.
        EXPECT_EQ(e.A, k.sqrtA * k.sqrtA) << id;
        EXPECT_EQ(e.toes, k.toes) << id;
        const double got[] = { e.deln, e.M0, e.cuc, e.cus,  e.cic, e.OMG0,
                               e.cis,  e.i0, e.omg, e.OMGd, e.idot };
        const double want[] = { k.deln, k.M0, k.cuc, k.cus,  k.cic, k.OMG0,
                                k.cis,  k.i0, k.omg, k.OMGd, k.idot };
        for (size_t i = 0; i < sizeof got / sizeof got[0]; i++) expectNear(got[i], want[i], id);
        EXPECT_EQ(etimediff(e.toe, gpsweektoetime(k.week, k.toes)), 0.0) << id;
        EXPECT_EQ(etimediff(e.toc, gpsweektoetime(k.week, k.toc)), 0.0) << id;
        // ttr is cut to whole seconds by the int cast, matching the int32 it was written as.
        EXPECT_EQ(etimediff(e.ttr, gpsweektoetime(k.week, (int)k.ttr)), 0.0) << id;
        // the ephemeris week becomes the decoder's week
        EXPECT_EQ(d.st()->week, k.week) << id;
    }
}

TEST(Rt17Retsv, RepeatsWeeksAndRefusedReplies)
{
    Kepler k = navtest::read_kepler("brdc1180.21n.slice", 'G').at(0);
    Bytes eph = ephemerisPacket(k, k.iode, ephFlags(k, 0));
    Rt17 d;
    EXPECT_EQ(d.last(eph), 2);
    // The same reply again gives 0; with -EPHALL each repeat gives 2 again.
    EXPECT_EQ(d.last(eph), 0);
    Rt17 all("-EPHALL");
    EXPECT_EQ(all.last(eph), 2);
    EXPECT_EQ(all.last(eph), 2);

    // an ephemeris of a lower week does not lower a week taken from one
    Kepler older = k;
    older.week -= 5;
    // Another PRN, so this is a new ephemeris and gives 2, yet the decoder's week stays at k.week.
    older.prn = k.prn == 1 ? 2 : 1;
    EXPECT_EQ(d.last(ephemerisPacket(older, 7, 0)), 2);
    EXPECT_EQ(d.st()->week, k.week);
    // nor does it move a user week
    Rt17 u("-WEEK=2000");
    u.last(obsMessage(1000.0, { kSats[0] }, kShort));
    EXPECT_EQ(u.last(eph), 2);
    EXPECT_EQ(u.st()->week, 2000);

    Bytes cut(eph.begin() + 4, eph.end() - 3); // data without its last byte
    // -1 shows the reply length is checked against the full ephemeris layout.
    EXPECT_EQ(d.last(packet(0x55, cut)), -1);
    // PRN 0 and PRNs above 32 have no GPS index and are refused with -1.
    for (int prn : { 0, 33, 200 }) {
        Kepler bad = k;
        bad.prn = prn;
        EXPECT_EQ(d.last(ephemerisPacket(bad, 1, 0)), -1) << prn;
    }
    // the other constellations' subtypes and unknown ones give nothing
    for (int sub : { 0, 2, 9, 11, 14, 21, 99 }) {
        Bytes data(180, 0);
        data[0] = (uint8)sub;
        data[1] = 3;
        // Each of these subtypes gives 0, not -1.
        EXPECT_EQ(d.last(packet(0x55, data)), 0) << sub;
    }
}

TEST(Rt17Retsv, FitIntervalByIodc)
{
    struct Case {
        int flag, iodc;
        double h;
    } cases[] = {
        { 0, 496, 4 },    { 1, 240, 8 },    { 1, 247, 8 },   { 1, 248, 14 },
        { 1, 496, 14 },   { 1, 497, 26 },   { 1, 510, 50 },  { 1, 511, 74 },
        { 1, 752, 74 },   { 1, 763, 98 },   { 1, 764, 122 }, { 1, 1010, 122 },
        { 1, 1011, 146 }, { 1, 1020, 146 }, { 1, 1021, 6 },  { 1, 0, 6 },
    };
    // The cases pin the IODC edges for fit flag 1: 247 gives 8 h and 248 gives 14, 496 gives 14
    // and 497 gives 26, and IODC outside every range (1021, 0) gives 6; flag 0 gives 4 whatever
    // the IODC.
    for (const Case &c : cases) EXPECT_EQ(rt17_fit_interval(c.flag, c.iodc), c.h) << c.iodc;
    // and through a reply: the flag is bit 10
    Kepler k = navtest::read_kepler("brdc1180.21n.slice", 'G').at(0);
    // IODC 496 with fit flag 1 set in the flags word gives 14 h.
    k.iodc = 496;
    Rt17 d;
    ASSERT_EQ(d.last(ephemerisPacket(k, k.iode, ephFlags(k, 1))), 2);
    EXPECT_EQ(d.raw()->nav.eph[satindex(SYS_GPS, k.prn) - 1].fit, 14.0);
}

TEST(Rt17Retsv, IonosphereAndUtcOfABroadcastFile)
{
    navbits::RinexNavHeader h;
    navtest::read_nav("brdc1180.21n.slice", &h);
    ASSERT_TRUE(h.has_iongps);
    Out o;
    // Subtype 3, one pad byte, eight ionosphere doubles, three UTC values, 18 leap seconds as a
    // double and 25 pad bytes: 123 data bytes plus six of framing.
    o.u1(3).zero(1);
    for (double v : h.iongps) o.r8(v);
    o.r8(h.utcgps[0]).r8(h.utcgps[1]).r8(h.utcgps[2]).r8(18.0).zero(25);
    Bytes pkt = packet(0x55, o.b);
    ASSERT_EQ(pkt.size(), 129u);
    Rt17 d("-WEEK=2154");
    // Result 9 for an ionosphere and UTC reply; utcgps[3] takes the user week 2154, not a value
    // from the reply.
    ASSERT_EQ(d.last(pkt), 9);
    for (int i = 0; i < 8; i++) EXPECT_EQ(d.raw()->nav.iongps[i], h.iongps[i]) << i;
    for (int i = 0; i < 3; i++) EXPECT_EQ(d.raw()->nav.utcgps[i], h.utcgps[i]) << i;
    EXPECT_EQ(d.raw()->nav.utcgps[3], 2154.0);
    EXPECT_EQ(d.raw()->nav.leaps, 18);
    Bytes cut(pkt.begin() + 4, pkt.end() - 3);
    // The data without its last byte is refused with -1.
    EXPECT_EQ(d.last(packet(0x55, cut)), -1);
}

/* A reply whose leap second count is far outside the int range (1e109,
 * found by fuzz_rcvother1) or not a number leaves the count known before;
 * its ionosphere and UTC values are taken. */
TEST(Rt17Retsv, LeapSecondsOutsideTheIntRangeLeaveTheKnownCount)
{
    Rt17 d("-WEEK=2154");
    auto reply = [](double alpha0, double leaps) {
        Out o;
        // Only the first ionosphere value and the leap second value change between calls; the UTC
        // values stay fixed.
        o.u1(3).zero(1).r8(alpha0).zero(7 * 8).r8(1e-9).r8(0.0).r8(0.0).r8(leaps).zero(25);
        return packet(0x55, o.b);
    };
    ASSERT_EQ(d.last(reply(1e-8, 18.0)), 9);
    ASSERT_EQ(d.raw()->nav.leaps, 18);
    for (double leaps : { -1.24698e109, 1e10, std::nan("") }) {
        // Each reply still gives 9 and its ionosphere value is stored.
        ASSERT_EQ(d.last(reply(2e-8, leaps)), 9) << leaps;
        EXPECT_EQ(d.raw()->nav.leaps, 18) << leaps;
        EXPECT_EQ(d.raw()->nav.iongps[0], 2e-8);
    }
}

TEST(Rt17Channel, SetUpReleaseAndForeignChannels)
{
    Rt17 d;
    ASSERT_NE(d.st(), nullptr);
    // Setting up the channel allocates the RT17 state together with its message buffer.
    EXPECT_NE(d.st()->msgbuf, nullptr);
    // a channel of another format has no RT17 state: bytes give nothing
    Channel ubx(RAWFMT_UBX);
    // alloc_rt17 on a UBX channel returns 0, and RT17 bytes fed to it give no results.
    EXPECT_EQ(alloc_rt17(ubx.raw), 0);
    EXPECT_EQ(feed(ubx.raw, RAWFMT_RT17, obsMessage(1000.0, kSats, kShort)), std::vector<int>());
    Channel cmr(RAWFMT_CMR);
    EXPECT_EQ(feed(cmr.raw, RAWFMT_RT17, obsMessage(1000.0, kSats, kShort)), std::vector<int>());
    release_rt17(cmr.raw); // not its state: left alone
    EXPECT_NE(cmr.raw->private_data, nullptr);
    // free_raw drops the RT17 state and clears private_data; the second call below must then find
    // nothing left to release.
    free_raw(d.raw());
    EXPECT_EQ(d.raw()->private_data, nullptr);
    free_raw(d.raw()); // twice is safe
}
