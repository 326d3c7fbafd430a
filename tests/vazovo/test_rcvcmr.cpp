// CMR/CMR+ decoder: packets built here after Talbot's CMR description (ION
// GPS-96) and Trimble's CMR+ notes (no public capture exists): base
// observations with and without the rover's observations to complete them,
// high-speed messages, station data, CMR+ pages, the station filter and
// framing damage.
#include <gtest/gtest.h>

#include <cmath>

#include "rcv_test_util.h"
#include "vazovo/rcv_internal.h"

using namespace rcvtest;

namespace
{

const double kLms = 299792.458; // one light-millisecond (m)

// Frames data as a Trimble packet with the given type and status byte.
Bytes packet(uint8 type, const Bytes &data, uint8 status = 0)
{
    return trimblePacket(type, data, status);
}

// CMR header (packet bytes 4..9): the 32-bit word of bytes 6..9 holds the
// epoch field at its top.
Bytes header(int version, int station, int type, int low5, uint32 epochfield, int bits)
{
    // The epoch field is placed at the top of the word: 18 bits of milliseconds for types 0..3, or
    // 10 bits of 4-ms units for type 4.
    uint32 w = epochfield << (32 - bits);
    if (bits == 10) w >>= 8; // type 4: byte 7 and two bits of byte 8
    // Byte 4 holds the version and station; byte 5 holds the type and a 5-bit field that is either
    // the block count or the station flags.
    return { (uint8)(version << 5 | station),
             (uint8)(type << 5 | low5),
             (uint8)(w >> 24),
             (uint8)(w >> 16),
             (uint8)(w >> 8),
             (uint8)w };
}

// One satellite block of a type 0 or 3 message; the L2 fields are written only when l2 is set.
struct CmrSat {
    int prn;       // 0 means 32
    int flags;     // bit 1 L1 phase, bit 2 P code (bit 0 set from l2)
    uint32 code;   // 1/8 cycle
    int32 carrier; // 1/256 cycle, 20 bits
    int sn, slip;
    bool l2;
    int l2flags; // 5 bits
    int16 range; // 0.01 m
    int32 carrier2;
    int sn2, slip2;
};

Bytes block(const CmrSat &s)
{
    // The carrier is kept as a 20-bit two's complement value: -1234 becomes 0xFFB2E.
    uint32 c = (uint32)s.carrier & 0xFFFFF;
    // The first byte holds the PRN in five bits (32 is written as 0), the flags in bits 1 and 2,
    // and in bit 0 whether an L2 part follows. Then come 24 bits of code, 20 bits of carrier with
    // the 4-bit strength code, and the slip count.
    Bytes b = { (uint8)((s.prn & 31) << 3 | (s.flags & 6) | (s.l2 ? 1 : 0)),
                (uint8)(s.code >> 16),
                (uint8)(s.code >> 8),
                (uint8)s.code,
                (uint8)(c >> 12),
                (uint8)(c >> 4),
                (uint8)((c & 0xF) << 4 | s.sn),
                (uint8)s.slip };
    if (s.l2) {
        uint32 c2 = (uint32)s.carrier2 & 0xFFFFF;
        // The 7-byte L2 part: flags in the top five bits, the signed range difference in 0.01 m,
        // the 20-bit carrier, the strength code and the slip count.
        Bytes l2 = { (uint8)(s.l2flags << 3), (uint8)((uint16)s.range >> 8),
                     (uint8)s.range,          (uint8)(c2 >> 12),
                     (uint8)(c2 >> 4),        (uint8)((c2 & 0xF) << 4 | s.sn2),
                     (uint8)s.slip2 };
        b.insert(b.end(), l2.begin(), l2.end());
    }
    return b;
}

// A type 0 (GPS) or 3 (GLONASS) message; count < 0: the number of blocks.
Bytes obsMessage(int type, int station, uint32 ms, const std::vector<CmrSat> &sats, int version = 3,
                 int count = -1)
{
    // count lets a test claim more blocks than it writes.
    Bytes d = header(version, station, type, count < 0 ? (int)sats.size() : count, ms, 18);
    for (const CmrSat &s : sats) {
        Bytes b = block(s);
        d.insert(d.end(), b.begin(), b.end());
    }
    // Observation, high-speed and station messages all travel as packet type 0x93.
    return packet(0x93, d);
}

// A type 4 message of carrier changes (1/256 cycle, 24 bits) in 4-ms units.
Bytes hsMessage(int station, uint32 units, const std::vector<uint32> &changes, int version = 3)
{
    // Each change fills a 5-byte block whose last two bytes stay zero.
    Bytes d = header(version, station, 4, (int)changes.size(), units, 10);
    for (uint32 c : changes) {
        Bytes b = { (uint8)(c >> 16), (uint8)(c >> 8), (uint8)c, 0, 0 };
        d.insert(d.end(), b.begin(), b.end());
    }
    return packet(0x93, d);
}

// 18 bytes of reference coordinates (m).
Bytes ecefBytes(const double xyz[3], double height, double east, double north)
{
    const double extra[3] = { height, east, north };
    Bytes b;
    for (int i = 0; i < 3; i++) {
        // Each axis, in millimetres, is split into its top 32 bits and its low 2 bits. The low
        // bits sit above a 14-bit height or offset in mm, so -0.5 m is written as 15884.
        int64 v = llround(xyz[i] * 1000.0);
        int32 top = (int32)(v >> 2);
        uint32 low = (uint32)(v & 3);
        uint32 e = (uint32)llround(extra[i] * 1000.0) & 0x3FFF;
        for (int k = 0; k < 4; k++) b.push_back((uint8)((uint32)top >> (24 - 8 * k)));
        b.push_back((uint8)(low << 6 | e >> 8));
        b.push_back((uint8)e);
    }
    return b;
}

Bytes plusPage(int station, int page, int last, const Bytes &data)
{
    // A CMR+ page: station, page number, last page number, then this page's share of the message,
    // sent as type 0x94.
    Bytes d = { (uint8)station, (uint8)page, (uint8)last };
    d.insert(d.end(), data.begin(), data.end());
    return packet(0x94, d);
}

Bytes sub(int type, const Bytes &body)
{
    // The length byte also counts the type and length bytes, so a one-byte body gives 3.
    Bytes b = { (uint8)type, (uint8)(body.size() + 2) };
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

struct Cmr {
    Channel ch;
    explicit Cmr(const char *opt = "") : ch(RAWFMT_CMR)
    {
        // The options are copied into the decoder before any byte is fed.
        snprintf(ch.raw->options, sizeof ch.raw->options, "%s", opt);
    }
    rawdecoder_t *raw() { return ch.raw; }
    cmrstate_t *st() { return (cmrstate_t *)ch.raw->private_data; }
    std::vector<int> feed(const Bytes &b) { return rcvtest::feed(ch.raw, RAWFMT_CMR, b); }
    // Only the result for the final byte is returned; earlier results are discarded.
    int last(const Bytes &b)
    {
        int r = 0;
        for (uint8 c : b) r = input_raw(ch.raw, RAWFMT_CMR, c);
        return r;
    }
    const satobs_t &obs(int i) { return ch.raw->obs.records[i]; }
};

// A receiver server record for the referencing (only its navigation data
// is read) and the rover's observations.
struct Server {
    // Only the navigation data is filled: two GLONASS entries, R3 at frequency number -4 and R9 at
    // 2. The destructor frees only the server record.
    rcvserver_t *svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
    gloeph_t geph[2] = {};
    Server()
    {
        svr->nav.geph = geph;
        svr->nav.ng = svr->nav.ngmax = 2;
        geph[0].sat = (int16)satindex(SYS_GLO, 3);
        geph[0].frq = -4;
        geph[1].sat = (int16)satindex(SYS_GLO, 9);
        geph[1].frq = 2;
    }
    ~Server() { free(svr); }
};

struct Rover {
    std::vector<satobs_t> recs;
    // A rover observation carrying only the L1 range; rcv 2 marks a base record.
    void add(int sat, epochtime_t t, double range, int rcv = 1)
    {
        satobs_t o = {};
        o.sat = (uint8)sat;
        o.time = t;
        o.range[0] = range;
        o.rcv = (uint8)rcv;
        recs.push_back(o);
    }
    void hand(rawdecoder_t *raw, rcvserver_t *svr)
    {
        obs_t obs = { (int32)recs.size(), 0, recs.data() };
        // The decoder builds its rover table from these records and keeps the server.
        EXPECT_EQ(cache_cmrobs(raw, svr, &obs), 0);
    }
};

// PRN 5 with L1 phase and P code, slip count 3, and an L2 part with range -2.5 m, carrier 3000/256
// cycles, strength 15 and slip count 4.
const CmrSat kFull = { 5, 0x06, 8000003, -1234, 0, 3, true, 0x1F, -250, 3000, 15, 4 };
// PRN field 0, no phase flags, strength 5 and no L2 part.
const CmrSat kCa = { 0, 0x00, 1600000, 77, 5, 1, false, 0, 0, 0, 0, 0 };
// PRN 7 with only the L1 phase bit set, and an L2 part with range 1.25 m.
const CmrSat kL2P = { 7, 0x02, 2400000, 256, 9, 2, true, 0x16, 125, 999, 1, 0 };

} // namespace

// ---- observations without a rover ----------------------------------------

TEST(CmrObs, GpsBlocksWithoutServerFieldByField)
{
    Cmr d;
    ASSERT_EQ(d.last(obsMessage(0, 3, 123456, { kFull, kCa, kL2P })), 1);
    ASSERT_EQ(d.raw()->obs.count, 3);
    for (int i = 0; i < 3; i++) {
        // rcv 2 marks base observations.
        EXPECT_EQ(d.obs(i).rcv, 2);
        // Without a rover the time is the partial epoch alone: 123456 ms gives 123 s and 0.456 s.
        EXPECT_EQ(d.obs(i).time.time, 123);
        EXPECT_NEAR(d.obs(i).time.sec, 0.456, 1e-12);
    }
    const satobs_t &a = d.obs(0);
    EXPECT_EQ(a.sat, satindex(SYS_GPS, 5));
    // The code field is in 1/8 L1 cycles, multiplied by the L1 wavelength.
    EXPECT_EQ(a.range[0], 8000003 / 8.0 * LAMBDA_L1);
    // Without a server the phase is the carrier field alone.
    EXPECT_EQ(a.phase[0], -1234 / 256.0);
    EXPECT_EQ(a.code[0], CODE_L1P);
    EXPECT_EQ(a.snr[0], 112); // code 0: 28 dB-Hz
    // The L2 range is the difference alone: -250 × 0.01 m.
    EXPECT_EQ(a.range[1], -2.5);
    EXPECT_EQ(a.phase[1], 3000 / 256.0);
    EXPECT_EQ(a.code[1], CODE_L2W);
    EXPECT_EQ(a.lli[1], 4);
    EXPECT_EQ(a.snr[1], 232); // code 15: 58 dB-Hz
    const satobs_t &b = d.obs(1);
    EXPECT_EQ(b.sat, satindex(SYS_GPS, 32)); // PRN field 0
    EXPECT_EQ(b.phase[0], 0.0);              // no L1 phase flag
    EXPECT_EQ(b.code[0], CODE_L1C);
    // Strength code n gives 28 + 2n dB-Hz, stored times four: code 5 gives 152.
    EXPECT_EQ(b.snr[0], (28 + 10) * 4);
    EXPECT_EQ(b.code[1], 0);
    const satobs_t &c = d.obs(2);
    EXPECT_EQ(c.range[1], 1.25);
    EXPECT_EQ(c.code[1], CODE_L2P);
    EXPECT_EQ(c.phase[1], 0.0); // only one of the two phase bits
    EXPECT_EQ(c.lli[1], 0);
    EXPECT_EQ(etimediff(d.raw()->time, a.time), 0.0);
}

TEST(CmrObs, SlipCountsMarkTheSlot)
{
    Cmr d;
    CmrSat s = kFull;
    ASSERT_EQ(d.last(obsMessage(0, 3, 1000, { s })), 1);
    EXPECT_EQ(d.obs(0).lli[0] & 1, 0); // first message: never
    EXPECT_EQ(d.obs(0).lli[1] & 1, 0);
    ASSERT_EQ(d.last(obsMessage(0, 3, 2000, { s })), 1);
    EXPECT_EQ(d.obs(0).lli[0] & 1, 0);
    // A slip count change from 3 to 4 marks L1 in the next message.
    s.slip = 4;
    ASSERT_EQ(d.last(obsMessage(0, 3, 3000, { s })), 1);
    EXPECT_EQ(d.obs(0).lli[0] & 1, 1);
    EXPECT_EQ(d.obs(0).lli[1] & 1, 0);
    s.l2 = false; // an absent L2 part counts as 0
    ASSERT_EQ(d.last(obsMessage(0, 3, 4000, { s })), 1);
    EXPECT_EQ(d.obs(0).lli[0] & 1, 0);
    // The L2 count goes from 4 to 0 while the L1 count stays at 4, so only L2 is marked.
    EXPECT_EQ(d.obs(0).lli[1] & 1, 1);
}

TEST(CmrObs, VersionsStationsAndRefusedCounts)
{
    // Only version 3 observation messages pass. The version 4 high-speed message is not refused,
    // but with no type 0 to refer to it returns 0.
    struct Case {
        int version, type;
        int want;
    } cases[] = {
        { 3, 0, 1 },  { 4, 0, -1 }, { 4, 3, -1 }, { 4, 4, 0 },
        { 5, 4, -1 }, { 5, 1, -1 }, { 7, 0, -1 },
    };
    for (const Case &c : cases) {
        Cmr d;
        Bytes m = c.type == 4 ? hsMessage(3, 10, { 256 }, c.version)
                              : obsMessage(c.type, 3, 1000, { kFull }, c.version);
        EXPECT_EQ(d.last(m), c.want) << c.version << "/" << c.type;
    }
    // types 5..7 are ignored
    Cmr d;
    // Version 0, type 6.
    EXPECT_EQ(d.last(packet(0x93, header(0, 3, 6, 0, 0, 18))), 0);

    // blocks that run past the packet
    EXPECT_EQ(d.last(obsMessage(0, 3, 1000, { kFull, kCa }, 3, 3)), -1);
    Bytes cut = obsMessage(0, 3, 1000, { kFull });
    Bytes data(cut.begin() + 4, cut.end() - 3); // the L2 part one byte short
    EXPECT_EQ(d.last(packet(0x93, data)), -1);
    // A type 4 header that claims two blocks but carries no block bytes.
    EXPECT_EQ(d.last(packet(0x93, header(3, 3, 4, 2, 0, 10))), -1);
    EXPECT_EQ(d.last(packet(0x93, { 0x63, 0x01 })), -1); // no room for the header
}

TEST(CmrObs, StationFilter)
{
    Bytes st3 = obsMessage(0, 3, 1000, { kFull });
    Bytes st5 = obsMessage(0, 5, 2000, { kFull });
    Bytes st7 = obsMessage(0, 7, 3000, { kFull });
    {
        // the first station is kept; a stray sender cannot move the base
        Cmr d;
        // Station 3 arrives first and is kept; station 5 is then ignored.
        EXPECT_EQ(d.last(st3), 1);
        EXPECT_EQ(d.last(st5), 0);
        EXPECT_EQ(d.last(st3), 1);
        EXPECT_EQ(d.st()->station, 3u);
    }
    {
        // With -STA=7, station 3 is ignored even though it comes first.
        Cmr d("-STA=7");
        EXPECT_EQ(d.last(st3), 0);
        EXPECT_EQ(d.last(st7), 1);
        EXPECT_EQ(d.last(plusPage(3, 0, 0, sub(3, { 'A' }))), 0);
        // Station data in a CMR+ page returns 5 only for the chosen station.
        EXPECT_EQ(d.last(plusPage(7, 0, 0, sub(3, { 'A' }))), 5);
    }
    {
        // the option names the station even when another came first
        Cmr d("-STA=5");
        EXPECT_EQ(d.last(st5), 1);
        EXPECT_EQ(d.last(st3), 0);
    }
}

// ---- referencing to the rover ----------------------------------------------

TEST(CmrRef, RangesAndEpochsCompletedFromTheRover)
{
    Server s;
    const int sat5 = satindex(SYS_GPS, 5), sat7 = satindex(SYS_GPS, 7);
    // The base epoch is a 240-s window start plus partialMs, in the window that puts it nearest
    // the rover; 20 s away is kept, 80 s away is dropped. With the rover at 100079 and 1000 ms,
    // the choice is 100081 rather than 99841. With the rover at 100082 and 239000 ms, it is 100079
    // from the earlier window rather than 100319.
    struct Case {
        const char *name;
        double baseRange, roverTow, roverRange;
        uint32 partialMs;
        double wantTow; // < 0: left out
        int wantMs;     // whole light-milliseconds added
    } cases[] = {
        // window of tow 99840..100080: the base epoch 20 s before the rover
        { "same window", 21230000.5, 100020.0, 21234567.89, 160000, 100000.0, 70 },
        { "rover 80 s away", 21230000.5, 100020.0, 21234567.89, 100000, -1, 0 },
        { "rover at the end of a window", 21230000.5, 100079.0, 21234567.89, 1000, 100081.0, 70 },
        { "base at the end of a window", 21230000.5, 100082.0, 21234567.89, 239000, 100079.0, 70 },
        // the base's range lies just below a whole millisecond, the rover's
        // just above it
        { "ranges astride a millisecond", 71 * kLms - 50.0, 100020.0, 71 * kLms + 50.0, 160000,
          100000.0, 70 },
    };
    for (const Case &c : cases) {
        Cmr d;
        Rover r;
        r.add(sat5, gpsweektoetime(2200, c.roverTow), c.roverRange);
        r.hand(d.raw(), s.svr);
        CmrSat a = kFull;
        // The code field holds the base range modulo one light-millisecond, in 1/8 L1 cycles.
        a.code = (uint32)llround(std::fmod(c.baseRange, kLms) / LAMBDA_L1 * 8.0);
        const double p1 = a.code / 8.0 * LAMBDA_L1; // modulo one light-millisecond
        // kL2P travels along but has no rover row.
        int got = d.last(obsMessage(0, 3, c.partialMs, { a, kL2P }));
        if (c.wantTow < 0) {
            EXPECT_EQ(got, 0) << c.name;
            EXPECT_EQ(d.raw()->obs.count, 0) << c.name;
            continue;
        }
        ASSERT_EQ(got, 1) << c.name;
        ASSERT_EQ(d.raw()->obs.count, 1) << c.name; // PRN 7 has no rover row
        const satobs_t &o = d.obs(0);
        EXPECT_EQ(etimediff(o.time, gpsweektoetime(2200, c.wantTow)), 0.0) << c.name;
        // Whole light-milliseconds are added to bring the range nearest the rover's. 21230000.5 m
        // leaves p1 near 244528.4 m, and (21234567.89 - p1) / kLms is about 70.02, so 70 are
        // added. In the case astride a millisecond, rounding also gives 70, where the rover range
        // alone would suggest 71.
        EXPECT_NEAR(o.range[0], p1 + c.wantMs * kLms, 1e-6) << c.name;
        EXPECT_NEAR(o.range[0], c.baseRange, 0.02) << c.name;
        // The phase is referenced by adding the range in L1 cycles to the carrier field.
        EXPECT_NEAR(o.phase[0], -1234 / 256.0 + o.range[0] / LAMBDA_L1, 1e-6) << c.name;
        // The L2 range difference is added to the L1 range.
        EXPECT_NEAR(o.range[1], -2.5 + o.range[0], 1e-6) << c.name;
        EXPECT_NEAR(o.phase[1], 3000 / 256.0 + o.range[0] / LAMBDA_L2, 1e-6) << c.name;
        EXPECT_EQ(etimediff(d.raw()->time, o.time), 0.0) << c.name;
    }

    // the rover's own base records and older times do not enter its table
    Cmr d;
    Rover r;
    // rcv 2 marks the rover's own base record, which stays out of the table.
    r.add(sat7, gpsweektoetime(2200, 100020.0), 2.2e7, 2);
    r.add(sat5, gpsweektoetime(2200, 100020.0), 2.1e7);
    // The older epoch does not replace the row at tow 100020.
    r.add(sat5, gpsweektoetime(2200, 99000.0), 1.0);
    r.hand(d.raw(), s.svr);
    EXPECT_EQ(d.st()->rover[sat7 - 1].valid, 0);
    EXPECT_EQ(d.st()->rover[sat5 - 1].range, 2.1e7);
    // The server pointer is kept for the GLONASS wavelengths.
    EXPECT_EQ(d.st()->server, s.svr);
}

TEST(CmrRef, HighSpeedMessagesAgainstTheLastGpsMessage)
{
    Server s;
    const int sat5 = satindex(SYS_GPS, 5);
    Cmr d;
    Rover r;
    r.add(sat5, gpsweektoetime(2200, 100020.0), 21234567.89);
    r.hand(d.raw(), s.svr);
    // 180000 ms in the rover's window puts the base epoch at tow 100020.
    ASSERT_EQ(d.last(obsMessage(0, 3, 180000, { kFull, kCa })), 1);
    satobs_t ref = d.obs(0);

    // block 0: +2 cycles; block 1 (PRN 32) has no rover row; 0x800000 and
    // 0 are no change; block 3 has no reference row
    ASSERT_EQ(d.last(hsMessage(3, 250, { 512, 256, 0x800000, 0 })), 1);
    ASSERT_EQ(d.raw()->obs.count, 1);
    const satobs_t &o = d.obs(0);
    EXPECT_EQ(o.sat, sat5);
    // 250 units of 4 ms put this epoch 1 s after the type 0 message.
    EXPECT_EQ(etimediff(o.time, gpsweektoetime(2200, 100021.0)), 0.0);
    // 512/256 = 2 cycles are added to the last referenced phase; the range, code and strength are
    // copied.
    EXPECT_EQ(o.phase[0], ref.phase[0] + 2.0);
    EXPECT_EQ(o.range[0], ref.range[0]);
    EXPECT_EQ(o.range[1], ref.range[1]);
    EXPECT_EQ(o.code[1], ref.code[1]);
    EXPECT_EQ(o.snr[0], ref.snr[0]);

    // a negative change
    ASSERT_EQ(d.last(hsMessage(3, 300, { 0xFFFF00 })), 1);
    // 0xFFFF00 is -256 in 24 bits, one cycle less.
    EXPECT_EQ(d.obs(0).phase[0], ref.phase[0] - 1.0);

    // without a server: the change alone, against the partial epoch
    Cmr n;
    ASSERT_EQ(n.last(obsMessage(0, 3, 180000, { kFull })), 1);
    ASSERT_EQ(n.last(hsMessage(3, 250, { 512 })), 1);
    // Without a server the phase is the change alone, 512/256 = 2 cycles, and the time is 250 × 4
    // ms = 1 s.
    EXPECT_EQ(n.obs(0).phase[0], 2.0);
    EXPECT_EQ(n.obs(0).time.time, 1);
    // no type 0 before: nothing to refer to
    Cmr e;
    EXPECT_EQ(e.last(hsMessage(3, 250, { 512 })), 0);
}

TEST(CmrRef, GlonassWavelengthsFromTheServer)
{
    Server s;
    const int r3 = satindex(SYS_GLO, 3);
    // R3 has frequency number -4 in the server's ephemeris.
    const double lam1 = 299792458.0 / (1602e6 - 4 * 562500.0);
    const double lam2 = 299792458.0 / (1246e6 - 4 * 437500.0);
    // PRN 3 with L1 phase, code 8000000 and carrier 2 cycles, plus an L2 part with range 1.0 m, 1
    // cycle and strength 5.
    CmrSat g = { 3, 0x02, 8000000, 512, 0, 0, true, 0x1F, 100, 256, 5, 0 };

    // no server and no GLONASS ephemeris of its own: not kept
    Cmr none;
    EXPECT_EQ(none.last(obsMessage(3, 3, 1000, { g })), 0);

    Cmr d;
    Rover r;
    r.add(r3, gpsweektoetime(2200, 100020.0), 20000000.0);
    r.hand(d.raw(), s.svr);
    ASSERT_EQ(d.last(obsMessage(3, 3, 160000, { g })), 1);
    const satobs_t &o = d.obs(0);
    EXPECT_EQ(o.sat, r3);
    double p1 = 8000000 / 8.0 * lam1;
    // The whole light-milliseconds are rounded so the range lands nearest the rover's 20000000 m.
    double whole = std::floor((20000000.0 - p1) / kLms + 0.5) * kLms;
    EXPECT_NEAR(o.range[0], p1 + whole, 1e-6);
    EXPECT_NEAR(o.phase[0], 2.0 + o.range[0] / lam1, 1e-6);
    EXPECT_NEAR(o.phase[1], 1.0 + o.range[0] / lam2, 1e-6);
    EXPECT_NEAR(o.range[1], 1.0 + o.range[0], 1e-6);
    EXPECT_EQ(o.snr[0], 0);      // code 0: no strength on GLONASS L1
    EXPECT_EQ(o.snr[1], 5 * 16); // 4n dB-Hz
    EXPECT_EQ(o.code[1], CODE_L2C);
    EXPECT_EQ(o.lli[1], 0);
    // a slot without ephemeris is left out
    CmrSat g2 = g;
    g2.prn = 20;
    r.add(satindex(SYS_GLO, 20), gpsweektoetime(2200, 100020.0), 2e7);
    r.hand(d.raw(), s.svr);
    // R20 has no entry in the server's ephemerides, so it is dropped and the result is 0.
    EXPECT_EQ(d.last(obsMessage(3, 3, 160000, { g2 })), 0);
}

// ---- station data ---------------------------------------------------------

TEST(CmrStation, CoordinatesDescriptionAndStatus)
{
    const double xyz[3] = { -2430601.828, -4702442.703, 3546587.358 };
    // A type 1 station message. In the 5-bit field, bit 0x02 set means L2 is enabled, and bits
    // 0x18 report low battery and low memory, as the texts below show.
    Bytes e = header(0, 3, 1, 0x18 | 0x02, 0, 18);
    Bytes c = ecefBytes(xyz, 1.234, -0.5, 0.25);
    e.insert(e.end(), c.begin(), c.end());
    Cmr d;
    // 5 reports station data.
    ASSERT_EQ(d.last(packet(0x93, e)), 5);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(d.raw()->station.pos[i], xyz[i], 1e-9) << i;
    EXPECT_NEAR(d.raw()->station.hgt, 1.234, 1e-12);
    EXPECT_NEAR(d.raw()->station.del[0], -0.5, 1e-12);
    EXPECT_NEAR(d.raw()->station.del[1], 0.25, 1e-12);
    // The height, east and north offsets fill hgt, del[0] and del[1].
    EXPECT_EQ(d.raw()->station.del[2], 0.0);
    // the report follows at the next byte
    EXPECT_STREQ(d.st()->status_text, "");
    d.last({ 0x00 });
    EXPECT_STREQ(d.st()->status_text, "Low battery at the base, Low memory at the base.");

    Bytes e2 = e;
    e2[1] = 1 << 5; // L2 disabled, battery and memory fine
    // A 5-bit field of 0 leaves only L2 disabled.
    d.last(cat(packet(0x93, e2), { 0x00 }));
    EXPECT_STREQ(d.st()->status_text, "L2 disabled at the base.");
    e2[1] = 1 << 5 | 0x02;
    d.last(cat(packet(0x93, e2), { 0x00 }));
    EXPECT_STREQ(d.st()->status_text, "");
    // the packet status byte reports too
    d.last(cat(packet(0x93, e2, 0x02), { 0x00 }));
    EXPECT_STREQ(d.st()->status_text, "Low battery at the base.");

    // One byte short of the coordinates, so the result is -1.
    Bytes cut(e.begin(), e.end() - 1);
    EXPECT_EQ(d.last(packet(0x93, cut)), -1);

    // Names keep at most eight characters, with spaces, tabs and NULs trimmed away.
    struct Desc {
        std::string text;
        const char *want;
    } descs[] = {
        { " ABCDEF ", "ABCDEF" },
        { "STATION-LONGNAME", "STATION-" },
        { std::string("\0\0BASE\t\0", 8), "BASE" },
        { "", "" },
    };
    for (const Desc &x : descs) {
        Bytes m = header(0, 3, 2, 0x02, 0, 18);
        m.push_back((uint8)x.text.size());
        m.insert(m.end(), x.text.begin(), x.text.end());
        ASSERT_EQ(d.last(packet(0x93, m)), 5) << x.want;
        EXPECT_STREQ(d.raw()->station.name, x.want);
    }
    // a length byte beyond the packet takes only what is there
    Bytes m = header(0, 3, 2, 0x02, 0, 18);
    // The length byte says 200, but only one byte is present.
    m.push_back(200);
    m.push_back('Q');
    ASSERT_EQ(d.last(packet(0x93, m)), 5);
    EXPECT_STREQ(d.raw()->station.name, "Q");
}

TEST(CmrStation, NameTables)
{
    struct Case {
        int code;
        const char *rec, *ant;
    } cases[] = {
        { 0, "", "UNKNOWN_EXT     NONE" },
        { 1, "TRIMBLE 4000A", "TRM4000ST_INT   NONE" },
        { 2, "TRIMBLE 4000ST", "UNKNOWN EXT     NONE" },
        { 31, "TRIMBLE R7", "UNKNOWN EXT     NONE" },
        { 100, "", "UNKNOWN EXT     NONE" },
        { 254, "VRS", "UNKNOWN EXT     NONE" },
        { 255, "UNKNOWN", "GPPNULLANTENNA  NONE" },
    };
    // Codes without a table entry give an empty receiver name and the UNKNOWN EXT antenna.
    for (const Case &c : cases) {
        EXPECT_STREQ(cmr_receiver_name(c.code), c.rec) << c.code;
        EXPECT_STREQ(cmr_antenna_name(c.code), c.ant) << c.code;
    }
}

// ---- CMR+ -------------------------------------------------------------------

TEST(CmrPlus, PagesAndSubMessages)
{
    const double xyz[3] = { 3875000.125, 332000.5, 5028000.75 };
    // Receiver code 31 and antenna code 1 index the name tables checked above.
    Bytes info = sub(1, { 0x10, 0x00, 31, 1 }); // low battery, L2 off
    Bytes msg = concat({ info, sub(2, ecefBytes(xyz, 2.0, 0.125, -0.125)),
                         sub(3, Bytes{ ' ', 'A', 'B', 'C', 'D', 'E', 'F', ' ' }) });
    // Sub-messages of 6, 20 and 10 bytes make 36 bytes, cut into three 12-byte pages.
    ASSERT_EQ(msg.size(), 6u + 20u + 10u);
    Bytes p0(msg.begin(), msg.begin() + 12), p1(msg.begin() + 12, msg.begin() + 24),
        p2(msg.begin() + 24, msg.end());
    auto page = [&](int n, int last) {
        return plusPage(9, n, last, n == 0 ? p0 : n == 1 ? p1 : p2);
    };

    struct Case {
        const char *name;
        Bytes stream;
        std::vector<int> want;
    } cases[] = {
        { "pages 0, 1, 2 of 2", concat({ page(0, 2), page(1, 2), page(2, 2) }), { 5 } },
        { "page 1 missing", concat({ page(0, 2), page(2, 2) }), {} },
        { "pages 0, 2, 1 of 3", concat({ page(0, 3), page(2, 3), page(1, 3) }), {} },
        { "a page before page 0",
          concat({ page(1, 2), page(0, 2), page(1, 2), page(2, 2) }),
          { 5 } },
        { "one-packet message after gathered pages",
          concat({ page(0, 2), plusPage(9, 0, 0, msg) }),
          { 5 } },
        { "page beyond the last page",
          concat({ plusPage(9, 0, 1, p0), plusPage(9, 1, 0, p1) }),
          {} },
    };
    for (const Case &c : cases) {
        Cmr d;
        EXPECT_EQ(d.feed(c.stream), c.want) << c.name;
        if (c.want.empty()) continue;
        EXPECT_STREQ(d.raw()->station.rectype, "TRIMBLE R7") << c.name;
        EXPECT_STREQ(d.raw()->station.antdes, "TRM4000ST_INT   NONE") << c.name;
        EXPECT_STREQ(d.raw()->station.name, "ABCDEF") << c.name;
        EXPECT_NEAR(d.raw()->station.pos[2], xyz[2], 1e-9) << c.name;
        EXPECT_NEAR(d.raw()->station.hgt, 2.0, 1e-12) << c.name;
        EXPECT_EQ(d.st()->base_flags, (uint32)(CMR_LOWBAT_PLUS | CMR_L2OFF_PLUS)) << c.name;
        // The gathered bytes are cleared once a message is handled.
        EXPECT_EQ(d.st()->plus_bytes, 0u) << c.name;
    }
}

TEST(CmrPlus, BadLengthsAndOverflow)
{
    // A length below 2, or one running past the gathered bytes, fails with -1. Short or unknown
    // sub-messages are skipped, and the message still returns 5.
    struct Case {
        const char *name;
        Bytes data;
        int want;
    } cases[] = {
        { "length 0", concat({ sub(3, { 'A' }), Bytes{ 3, 0, 'B' } }), -1 },
        { "length 1", Bytes{ 3, 1, 'B' }, -1 },
        { "past the gathered bytes", concat({ sub(3, { 'A' }), Bytes{ 3, 9, 'B' } }), -1 },
        { "head cut", concat({ sub(3, { 'A' }), Bytes{ 3 } }), -1 },
        { "short station information", sub(1, { 0, 0, 31 }), 5 },
        { "short coordinates", sub(2, Bytes(17, 0)), 5 },
        { "unknown type", sub(9, Bytes(4, 0)), 5 },
    };
    for (const Case &c : cases) {
        Cmr d;
        EXPECT_EQ(d.last(plusPage(1, 0, 0, c.data)), c.want) << c.name;
        // No case leaves gathered bytes behind, whether it fails or succeeds.
        EXPECT_EQ(d.st()->plus_bytes, 0u) << c.name;
    }
    Cmr d;
    EXPECT_EQ(d.last(packet(0x94, { 1, 0 })), -1); // no room for the page head
    // pages beyond 512 gathered bytes drop the message
    Bytes big(252, 0);
    std::vector<int> r =
        d.feed(concat({ plusPage(1, 0, 2, big), plusPage(1, 1, 2, big), plusPage(1, 2, 2, big) }));
    EXPECT_EQ(r, std::vector<int>());
    EXPECT_EQ(d.st()->plus_bytes, 0u);
}

// ---- framing, bits and set-up -----------------------------------------------

TEST(CmrFraming, DamagedPacketsAndTheReaders)
{
    Bytes good = obsMessage(0, 3, 1000, { kFull, kCa });
    std::vector<Variant> vars = framingVariants(good, good.size() - 2);
    for (Variant &v : vars)
        if (std::string(v.name) == "cut short then a good frame") v.good = 0;
    Bytes noetx = good;
    // The last byte becomes 0x02 instead of the closing byte.
    noetx.back() = 0x02;
    vars.push_back({ "no ETX then a good frame", cat(noetx, good), 1 });
    vars.push_back({ "other packet type", cat(packet(0x95, { 1, 2, 3 }), good), 1 });
    for (const Variant &v : vars) {
        Cmr a;
        std::vector<int> r = a.feed(v.bytes);
        EXPECT_EQ((int)std::count(r.begin(), r.end(), 1), v.good) << v.name;
        // With r.size() equal to good, there are no -1 results either.
        EXPECT_EQ((int)r.size(), v.good) << v.name;
        Cmr b;
        std::vector<int> rf = readAll(b.raw(), RAWFMT_CMR, v.bytes);
        EXPECT_EQ((int)std::count(rf.begin(), rf.end(), 1), v.good) << v.name;
        Cmr c;
        std::mt19937 rng(7);
        std::vector<int> rc;
        // Random chunks of 1..9 bytes, with fixed seed 7, must give the same results as a single
        // feed.
        for (size_t pos = 0; pos < v.bytes.size();) {
            size_t n = std::min(v.bytes.size() - pos, (size_t)(1 + rng() % 9));
            std::vector<int> part =
                c.feed(Bytes(v.bytes.begin() + (long)pos, v.bytes.begin() + (long)(pos + n)));
            rc.insert(rc.end(), part.begin(), part.end());
            pos += n;
        }
        EXPECT_EQ(rc, r) << v.name;
    }
}

TEST(CmrFraming, BitReader)
{
    const uint8 b[] = { 0x12, 0x34, 0x56, 0xF0, 0x00, 0x01 };
    // last points at the byte holding the field's lowest bit, and pos counts bits upward from
    // there into earlier bytes: (2, 4, 8) reads 0x3456 >> 4 and keeps 0x45.
    struct Case {
        int last, pos, len;
        uint32 u;
        int32 s;
    } cases[] = {
        { 2, 0, 8, 0x56, 0x56 },
        { 2, 4, 8, 0x45, 0x45 },
        { 2, 0, 24, 0x123456, 0x123456 },
        { 2, 4, 20, 0x12345, 0x12345 },
        { 5, 0, 24, 0xF00001, -0x0FFFFF },
        { 5, 4, 20, 0xF0000, -0x10000 },
        { 5, 0, 1, 1, -1 },
        { 5, 0, 32, 0x56F00001u, 0x56F00001 },
        { 5, 32, 1, 0, 0 },
        { 5, 0, 0, 0, 0 },
        { 5, 0, 33, 0, 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ubitn(b + c.last, c.pos, c.len), c.u) << c.pos << ":" << c.len;
        // sbitn sign-extends: 0xF00001 in 24 bits is -0x0FFFFF. Lengths 0 and 33 read 0 from both
        // readers.
        EXPECT_EQ(sbitn(b + c.last, c.pos, c.len), c.s) << c.pos << ":" << c.len;
    }
}

TEST(CmrFraming, SetUpReleaseAndForeignChannels)
{
    Cmr d;
    ASSERT_NE(d.st(), nullptr);
    EXPECT_NE(d.st()->rover, nullptr);
    EXPECT_NE(d.st()->highspeed, nullptr);
    Channel rt17(RAWFMT_RT17);
    // init_cmr refuses a channel of another format with 0, and CMR bytes fed to it give nothing.
    EXPECT_EQ(init_cmr(rt17.raw), 0);
    EXPECT_EQ(feed(rt17.raw, RAWFMT_CMR, obsMessage(0, 3, 1000, { kFull })), std::vector<int>());
    obs_t empty = { 0, 0, nullptr };
    EXPECT_EQ(cache_cmrobs(rt17.raw, nullptr, &empty), 0); // not a CMR channel: nothing
    // release_cmr leaves another format's private data untouched.
    release_cmr(rt17.raw);
    EXPECT_NE(rt17.raw->private_data, nullptr);
    free_raw(d.raw());
    // free_raw clears the CMR state pointer.
    EXPECT_EQ(d.raw()->private_data, nullptr);
}
