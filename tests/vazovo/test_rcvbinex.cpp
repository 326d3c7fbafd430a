/*
 * BINEX decoder: the ubnxi sizes of GNSSTk's BINEX test data, records built
 * here after UNAVCO's BINEX definition (framing with its three check kinds,
 * observation subrecord 0x7F-05, ephemeris subrecords of record 0x01) and
 * their variants.
 */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "rcvtest_util.h"

using namespace rcvtest;

namespace
{

/* ubnxi by the BINEX definition: 7 bits in each of the first three bytes
 * (bit 7: another byte follows), 8 in a fourth. Empty when the value needs
 * more than 29 bits. */
Bytes ubnxi(uint32 v)
{
    // Values below 128 take one byte with bit 7 clear, e.g. 100 becomes 0x64.
    if (v < 0x80) return { (uint8)v };
    // Two bytes hold the top seven bits with the continuation bit set, then the low seven bits;
    // 128 becomes 0x81 0x00, the pair decoded at the end of the table test.
    if (v < 0x4000) return { (uint8)(0x80 | v >> 7), (uint8)(v & 0x7F) };
    // Three bytes cover up to 21 bits; the header bytes 0x82 0x80 0x00 in the framing test read as
    // 2 << 14 = 32768.
    if (v < 0x200000)
        return { (uint8)(0x80 | v >> 14), (uint8)(0x80 | (v >> 7 & 0x7F)), (uint8)(v & 0x7F) };
    // The fourth byte keeps all 8 bits and has no continuation flag, so four bytes hold 7+7+7+8 =
    // 29 bits; 0x200000 becomes 0x80 0xC0 0x80 0x00.
    if (v < 0x20000000)
        return { (uint8)(0x80 | v >> 22), (uint8)(0x80 | (v >> 15 & 0x7F)),
                 (uint8)(0x80 | (v >> 8 & 0x7F)), (uint8)(v & 0xFF) };
    // Values of 2^29 and above have no encoding; the table test expects size 0 for them and skips
    // decoding.
    return {};
}

// CRC-32 over b[from, from+n) with polynomial 0x04C11DB7, shifted most significant bit first,
// starting from 0, with no bit reflection and no final XOR.
uint32 crc32_msb(const Bytes &b, size_t from, size_t n)
{
    uint32 crc = 0;
    for (size_t i = from; i < from + n; i++) {
        // Each byte enters at the top of the register and is shifted out over the next eight
        // steps.
        crc ^= (uint32)b[i] << 24;
        for (int k = 0; k < 8; k++) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

/* A record: E2, id, ubnxi length, message, then the check of the covered
 * bytes (XOR below 128, CRC-16 below 4096, CRC-32 beyond). */
Bytes record(uint8 id, const Bytes &msg)
{
    Bytes r = { 0xE2, id };
    Bytes len = ubnxi((uint32)msg.size());
    r.insert(r.end(), len.begin(), len.end());
    r.insert(r.end(), msg.begin(), msg.end());
    // covered counts every byte after the E2 sync byte: the id, the length bytes and the message.
    // A 24-byte message gives 1 + 1 + 24 = 26, which takes an XOR check.
    size_t covered = r.size() - 1;
    if (covered < 128) {
        uint8 x = 0;
        // The XOR starts at index 1, so the sync byte stays outside it.
        for (size_t i = 1; i < r.size(); i++) x ^= r[i];
        r.push_back(x);
    } else if (covered < 4096) {
        // The CRC-16 spans the same covered bytes and is appended high byte first.
        uint16 c = rtk_crc16(r.data() + 1, (int)covered);
        r.push_back((uint8)(c >> 8));
        r.push_back((uint8)c);
    } else {
        Bytes c(4);
        // The CRC-32 is also stored high byte first, through put_u4b.
        put_u4b(c, 0, crc32_msb(r, 1, covered));
        r.insert(r.end(), c.begin(), c.end());
    }
    return r;
}

// One signal of one satellite as obs_message encodes it; the first Ob of a Sat sets the base range
// that the later Obs are coded against.
struct Ob {
    int index; /* signal code index */
    bool slip;
    double range;   /* m; the first one carries the satellite's range */
    double phase;   /* m */
    double doppler; /* Hz, 0: none */
    double snr;     /* dB-Hz, a multiple of 0.4 */
    int k = -100;   /* GLONASS frequency number in F2, -100: none */
};

struct Sat {
    // obs_message puts the system in the low nibble of the satellite's second byte and the
    // observation count in the high nibble.
    int prn, sys; /* BINEX system value: 0 GPS, 1 GLONASS, 2 SBAS, 3 Galileo, 4 BeiDou, 5 QZSS */
    std::vector<Ob> obs;
};

/* Observation subrecord 0x7F-05 of the BINEX definition. */
Bytes obs_message(uint32 minutes, uint16 ms, const std::vector<Sat> &sats, int pad = 0)
{
    // Byte 0 is the subrecord id 0x05; the minutes go big-endian into bytes 1..4 and the
    // milliseconds into bytes 5..6.
    Bytes m = { 0x05, 0, 0, 0, 0, 0, 0 };
    put_u4b(m, 1, minutes);
    put_u2b(m, 5, ms);
    // The satellite count less one goes into six bits, so the 64-satellite case writes 0x3F.
    m.push_back((uint8)((sats.size() - 1) & 0x3F));
    for (const Sat &s : sats) {
        m.push_back((uint8)s.prn);
        // For example, four GPS observations give 0x40.
        m.push_back((uint8)(s.obs.size() << 4 | s.sys));
        // Every range after the first is coded as a difference from this one.
        double p0 = s.obs.empty() ? 0 : s.obs[0].range;
        for (size_t i = 0; i < s.obs.size(); i++) {
            const Ob &o = s.obs[i];
            // Bit 0x04 of flag byte F0 announces a Doppler field after the phase.
            uint8 f0 = o.doppler != 0.0 ? 0x04 : 0x00;
            bool f2 = o.k != -100;
            bool flags = f0 || f2;
            // 0x80 announces the flag byte, 0x20 marks a slip, and the low bits hold the signal
            // index.
            m.push_back((uint8)((flags ? 0x80 : 0) | (o.slip ? 0x20 : 0) | o.index));
            // Bit 0x80 of F0 announces the F2 byte.
            if (flags) m.push_back((uint8)((f2 ? 0x80 : 0) | f0));
            // F2 holds the low four bits of k at bits 2..5, with 2 in the low bits: k = 1 gives
            // 0x06 and k = -8 gives 0x22.
            if (f2) m.push_back((uint8)(((o.k & 0xF) << 2) | 2));
            // SNR is stored in 0.4 dB-Hz steps: 46.0 dB-Hz becomes 115.
            m.push_back((uint8)std::lround(o.snr / 0.4));
            if (i == 0) {
                Bytes r(5, 0);
                // The first range is a 32-bit count of 0.064 m starting at bit 2, plus a 6-bit
                // millimetre remainder; 21345678.123 m gives 333526220 and 43.
                uint32 coarse = (uint32)std::floor(o.range / 0.064);
                wrbitsu(r.data(), 2, 32, coarse);
                wrbitsu(r.data(), 34, 6, (uint32)std::lround((o.range - coarse * 0.064) / 0.001));
                m.insert(m.end(), r.begin(), r.end());
            } else {
                Bytes r(2);
                // Other ranges are a signed 16-bit millimetre difference from the first: p + 5.5
                // is stored as 5500.
                put_u2b(r, 0, (uint16)(int16)std::lround((o.range - p0) / 0.001));
                m.insert(m.end(), r.begin(), r.end());
            }
            Bytes ph(3, 0);
            // Phase minus range is stored as a signed 22-bit count of 0.02 mm starting at bit 2: a
            // phase 1.5 m above the range becomes 75000.
            wrbitss(ph.data(), 2, 22, (int32)std::lround((o.phase - o.range) / 0.00002));
            m.insert(m.end(), ph.begin(), ph.end());
            if (f0 & 0x04) {
                Bytes d(3, 0);
                // Doppler is stored in 1/256 Hz as a signed 24-bit value: -1234.5 Hz becomes
                // -316032.
                wrbitss(d.data(), 0, 24, (int32)std::lround(o.doppler * 256));
                m.insert(m.end(), d.begin(), d.end());
            }
        }
    }
    // Optional zero bytes after the last satellite.
    m.insert(m.end(), (size_t)pad, 0);
    return m;
}

// One GPS satellite with a single signal-index-0 observation: phase 1.5 m above the range, Doppler
// -1234.5 Hz, 46 dB-Hz.
Sat gps_sat(int prn, double range)
{
    return { prn, 0, { { 0, false, range, range + 1.5, -1234.5, 46.0 } } };
}

} // namespace

TEST(BinexFields, UbnxiSizesOfTheGnsstkTable)
{
    // Each row of the table holds a value and its expected encoded size; blank lines and lines
    // starting with # are skipped.
    std::istringstream in(read_text("gnsstk-binex-ubnxi.txt"));
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        uint32 value;
        int size;
        ASSERT_EQ(std::sscanf(line.c_str(), "%u %d", &value, &size), 2);
        SCOPED_TRACE(value);
        Bytes b = ubnxi(value);
        ASSERT_EQ((int)b.size(), size);
        rows++;
        // Size 0 marks a value the encoder refuses, so there are no bytes to decode.
        if (!size) continue;
        uint32 got = 0;
        // The decoder returns the number of bytes it consumed and stores the value it read.
        EXPECT_EQ(bnxreadubnxi(b.data(), (int)b.size(), &got), size);
        EXPECT_EQ(got, value);
        // With one byte fewer the decoder returns 0.
        EXPECT_EQ(bnxreadubnxi(b.data(), size - 1, &got), 0); /* cut short */
    }
    // The table file holds nine data rows.
    EXPECT_EQ(rows, 9);
    uint32 v = 0;
    EXPECT_EQ(bnxreadubnxi(Bytes{ 0x81, 0x00 }.data(), 2, &v), 2);
    EXPECT_EQ(v, 128u);
}

TEST(BinexFields, AccuracyIndexAndBeidouGroupDelay)
{
    struct {
        double metres;
        int index;
    } acc[] = { { 2.4, 0 }, { 2.41, 1 }, { 6144, 14 }, { 6145, 15 } };
    // 2.4 m is still index 0 and 2.41 m steps to 1; 6144 m is the top of index 14, and anything
    // above it is 15.
    for (auto &a : acc) EXPECT_EQ(bnxaccindex(a.metres), a.index) << a.metres;
    // The 10-bit group delay behaves as ones' complement in units of 1e-10 s: 0x3FF is minus zero,
    // 0x200 is -511 and 0x1FF is +511.
    EXPECT_EQ(bnxbdstgd(0x3FF), 0.0);
    EXPECT_TRUE(std::signbit(bnxbdstgd(0x3FF)));
    EXPECT_DOUBLE_EQ(bnxbdstgd(0x200), -511e-10);
    EXPECT_DOUBLE_EQ(bnxbdstgd(0x1FF), 511e-10);
}

TEST(BinexFraming, ChecksAndVariants)
{
    // A one-satellite record with a 24-byte message, short enough for the XOR check.
    Bytes obs = record(0x7F, obs_message(21000000, 500, { gps_sat(5, 2.2e7) }));
    auto padded = [](int covered) {
        /* covered = id + length bytes + message */
        Bytes msg = obs_message(21000000, 500, { gps_sat(5, 2.2e7) });
        // n is the message size that makes the covered count exact: covered less the id byte and
        // the ubnxi length bytes. Covered 128 gives n = 126 with one length byte; covered 4096
        // gives n = 4093 with two.
        int n = covered - 1 - (covered - 2 < 128 ? 1 : covered - 3 < 16384 ? 2 : 3);
        msg.resize((size_t)n, 0);
        Bytes r = record(0x7F, msg);
        // The record is E2, then the covered bytes, then a check of 1, 2 or 4 bytes.
        EXPECT_EQ((int)r.size(), covered + 1 + (covered < 128 ? 1 : covered < 4096 ? 2 : 4));
        return r;
    };
    Bytes bad = obs;
    // Index 10 lies inside the message, so the stored check no longer matches.
    bad[10] ^= 0x02;
    Bytes huge = { 0xE2, 0x7F, 0x82, 0x80, 0x00 }; /* 32768-byte message: beyond the buffer */

    // results is the expected sequence of decoder results: 1 for each observation record and -1
    // for each rejected frame; a truncated stream yields none.
    struct Case {
        const char *what;
        Bytes stream;
        std::vector<int> results;
    } cases[] = {
        { "xor checked", obs, { 1 } },
        { "127 covered bytes: xor", padded(127), { 1 } },
        { "128: CRC-16", padded(128), { 1 } },
        { "4095: CRC-16", padded(4095), { 1 } },
        { "4096: CRC-32", padded(4096), { 1 } },
        { "9000: CRC-32", padded(9000), { 1 } },
        { "E2 E2 7F syncs on the second E2", concat({ Bytes{ 0xE2 }, obs }), { 1 } },
        { "E2 then a byte that is no record id",
          concat({ Bytes{ 0xE2, 0x55, 0xE2 }, obs }),
          { 1 } },
        { "check flipped, then whole", concat({ bad, obs }), { -1, 1 } },
        { "longer than the frame buffer", concat({ huge, obs }), { -1, 1 } },
        { "back to back", concat({ obs, padded(300), obs }), { 1, 1, 1 } },
        { "cut short", Bytes(obs.begin(), obs.end() - 1), {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Three channels, so each feeding method starts from fresh state.
        Channel a(RAWFMT_BINEX), b(RAWFMT_BINEX), d(RAWFMT_BINEX);
        // The same stream, fed byte by byte, in 4-byte chunks and as a file, must give identical
        // results.
        EXPECT_EQ(feed_bytes(a.raw, c.stream), c.results);
        EXPECT_EQ(feed_chunks(b.raw, c.stream, 4), c.results);
        EXPECT_EQ(feed_file(d.raw, c.stream), c.results);
    }
}

TEST(BinexObservation, SignalsSlotsAndWavelengths)
{
    double p = 21345678.123, c = 299792458.0;
    Sat g = { 7,
              0,
              {
                  { 0, false, p, p + 3.25, -1234.5, 46.0 },      /* 1C, slot 1 */
                  { 10, true, p + 5.5, p + 5.5 + 2.0, 0, 40.0 }, /* 2W, slot 2, slip */
                  { 11, false, p + 6.0, p + 8.0, 0, 30.0 },      /* 2C: lower priority than 2W */
                  { 8, false, p, p, 0, 20.0 },                   /* a dash: no code */
              } };
    Sat r = { 3,
              1,
              { { 0, false, p, p + 1.0, 0, 44.0, 1 }, { 12, false, p + 1, p + 2.0, 0, 40.0 } } };
    Sat r8 = { 4, 1, { { 0, false, p, p + 1.0, 0, 44.0, -8 } } }; /* k -8: unknown */
    Sat none = { 9, 0, {} };
    Sat unknown = { 1, 7, { { 0, false, p, p, 0, 40.0 } } }; /* no such system */
    Channel ch(RAWFMT_BINEX);
    std::vector<int> res =
        feed_bytes(ch.raw, record(0x7F, obs_message(22000000, 250, { g, r, r8, none, unknown })));
    ASSERT_EQ(res, std::vector<int>{ 1 });
    // Four records: the satellite with system 7 is dropped, while the satellite without
    // observations still yields a record.
    ASSERT_EQ(ch->obs.count, 4);
    // The epoch is the GPS week-0 origin plus minutes times 60 plus the milliseconds: 250 ms adds
    // 0.25 s.
    epochtime_t t = etimeadd(gpsweektoetime(0, 0), 22000000 * 60.0 + 0.25);
    EXPECT_EQ(etimediff(ch->time, t), 0.0);

    const satobs_t &o = ch->obs.records[0];
    EXPECT_EQ(o.sat, 7);
    EXPECT_EQ(etimediff(o.time, t), 0.0);
    EXPECT_EQ(o.code[0], 1);
    EXPECT_NEAR(o.range[0], p, 1e-3);
    // Phase is kept in cycles, metres divided by the L1 wavelength.
    EXPECT_NEAR(o.phase[0], (p + 3.25) / (c / 1575.42e6), 1e-3);
    EXPECT_NEAR(o.doppler[0], -1234.5, 1e-6);
    // 46 dB-Hz is stored as 184, in quarter dB-Hz steps.
    EXPECT_EQ(o.snr[0], 184);
    EXPECT_EQ(o.lli[0], 0);
    // Indices 10 and 11 become codes 20 and 14 and compete for the second slot; obscodepriority
    // picks the winner, so the expected values are derived from it.
    bool w_first = obscodepriority(SYS_GPS, 20, "") >= obscodepriority(SYS_GPS, 14, "");
    EXPECT_EQ(o.code[1], w_first ? 20 : 14);
    EXPECT_EQ(o.lli[1], w_first ? 1 : 0);
    EXPECT_NEAR(o.range[1], w_first ? p + 5.5 : p + 6.0, 1e-3);
    // The losing L2 signal and the index-8 observation leave the third slot empty.
    EXPECT_EQ(o.code[2], 0);

    /* GLONASS: k = +1 from F2 gives the FDMA wavelengths. */
    const satobs_t &q = ch->obs.records[1];
    EXPECT_EQ(q.sat, satindex(SYS_GLO, 3));
    // With k = 1 the carriers are 1602 MHz + 562.5 kHz and 1246 MHz + 437.5 kHz.
    EXPECT_NEAR(q.phase[0], (p + 1.0) / (c / (1602e6 + 562500.0)), 1e-3);
    EXPECT_NEAR(q.phase[1], (p + 2.0) / (c / (1246e6 + 437500.0)), 1e-3);
    // On GLONASS, signal index 12 lands in the second slot as code 19.
    EXPECT_EQ(q.code[1], 19);
    /* k -8 is unknown: the wavelength comes from the navigation data, none. */
    EXPECT_EQ(ch->obs.records[2].phase[0], 0.0);
    EXPECT_NEAR(ch->obs.records[2].range[0], p, 1e-3);
    /* No observations: a record with all slots empty. */
    EXPECT_EQ(ch->obs.records[3].sat, 9);
    EXPECT_EQ(ch->obs.records[3].code[0] | ch->obs.records[3].code[1], 0);

    /* Header 0x3F: 64 satellites. */
    std::vector<Sat> many;
    // PRNs 1..32 each appear twice; the expected count of 64 shows that repeated PRNs are all
    // kept.
    for (int i = 0; i < 64; i++) many.push_back(gps_sat(1 + i % 32, p + i));
    ASSERT_EQ(feed_bytes(ch.raw, record(0x7F, obs_message(22000001, 0, many))),
              std::vector<int>{ 1 });
    EXPECT_EQ(ch->obs.count, 64);

    /* Satellites that run past the body: -1, the ones before them kept. */
    Bytes msg = obs_message(22000002, 0, { gps_sat(1, p), gps_sat(2, p), gps_sat(3, p) });
    // Removing four bytes cuts into the third satellite's observation, while record() still
    // computes a matching check.
    msg.resize(msg.size() - 4);
    EXPECT_EQ(feed_bytes(ch.raw, record(0x7F, msg)), std::vector<int>{ -1 });
    // The two complete satellites stay in the buffer.
    EXPECT_EQ(ch->obs.count, 2);

    /* Site record: time only, any field id, result 0. */
    Bytes site = { 0, 0, 0, 0, 8, 1, 0x0A, 'x' };
    put_u4b(site, 0, 23000000);
    EXPECT_EQ(feed_last(ch.raw, record(0x00, site)), 0);
    EXPECT_EQ(etimediff(ch->time, etimeadd(gpsweektoetime(0, 0), 23000000 * 60.0 + 2.0)), 0.0);
}

/* ---- ephemerides -------------------------------------------------------- */

namespace
{

// An ephemeris record 0x01: a subrecord byte, then a 127-byte body; the put_* offsets are within
// that body.
Bytes gps_eph(int prn, int week, int toe, int iode, int iodc, int ttr, uint8 sub = 0x01)
{
    Bytes b(1 + 127, 0);
    b[0] = sub;
    Bytes d(127, 0);
    // GPS stores the PRN less one; QZSS (subrecord 0x06) stores the PRN byte as is.
    d[0] = (uint8)(sub == 0x06 ? prn : prn - 1);
    put_u2b(d, 1, (uint16)week);
    put_u4b(d, 3, (uint32)ttr);
    put_u4b(d, 7, (uint32)toe);
    put_u4b(d, 15, (uint32)iodc);
    put_u4b(d, 31, (uint32)iode);
    // Square root of the semi-major axis; the decoder squares it into A.
    put_r8b(d, 55, 5153.5);
    // Rate of right ascension in semicircles per second, which is why the test expects it
    // multiplied by pi.
    put_r4b(d, 111, 1e-9f);
    // 2.5 m maps to sva 1 through the accuracy index table.
    put_r4b(d, 119, 25.0f); /* 2.5 m */
    // The low byte is the fit interval (4), bit 8 the flag (1), and bits 9 and up the code (2), as
    // the test reads them back.
    put_u2b(d, 125, 4 | 1 << 8 | 2 << 9);
    std::copy(d.begin(), d.end(), b.begin() + 1);
    return record(0x01, b);
}

} // namespace

TEST(BinexEphemeris, KeplerianRecords)
{
    // The second channel uses option -EPHALL, under which a repeated ephemeris still returns 2.
    Channel ch(RAWFMT_BINEX), all(RAWFMT_BINEX, "-EPHALL");
    Bytes e1 = gps_eph(12, 2150, 100, 33, 33, 604000);
    // 2 means a new ephemeris was stored.
    EXPECT_EQ(feed_last(ch.raw, e1), 2);
    // The GPS table is indexed by PRN less one.
    const keplereph_t &e = ch->nav.eph[11];
    EXPECT_EQ(e.sat, 12);
    EXPECT_EQ(e.week, 2150);
    EXPECT_DOUBLE_EQ(e.A, 5153.5 * 5153.5);
    EXPECT_DOUBLE_EQ(e.OMGd, (double)1e-9f * 3.1415926535898);
    EXPECT_EQ(e.sva, 1);
    EXPECT_EQ(e.fit, 4.0);
    EXPECT_EQ(e.flag, 1);
    EXPECT_EQ(e.code, 2);
    /* Transmitted at 604000 s, toe 100 s: the week before. */
    EXPECT_EQ(etimediff(e.ttr, gpsweektoetime(2149, 604000)), 0.0);
    // The same issues of data again return 0 on the plain channel.
    EXPECT_EQ(feed_last(ch.raw, e1), 0);
    EXPECT_EQ(feed_last(all.raw, e1), 2);
    EXPECT_EQ(feed_last(all.raw, e1), 2);
    // PRN 33 is outside GPS and gives -1.
    EXPECT_EQ(feed_last(ch.raw, gps_eph(33, 2150, 100, 33, 33, 0)), -1);

    /* QZSS: the PRN byte as is; fit bit 0 set gives fit 0, else 2. */
    EXPECT_EQ(feed_last(ch.raw, gps_eph(194, 2150, 100, 1, 1, 50, 0x06)), 2);
    const keplereph_t &j = ch->nav.eph[satindex(SYS_QZS, 194) - 1];
    EXPECT_EQ(j.fit, 2.0);
    EXPECT_EQ(j.code, 2);
    EXPECT_EQ(j.flag, 0);

    /* Galileo: one issue of data for both; a repeat is 0, a new one 2. */
    auto gal = [](int iod) {
        Bytes d(1 + 127, 0);
        d[0] = 0x04;
        // Galileo also stores the PRN less one.
        d[1] = 11 - 1;
        put_u2b(d, 2, 2150);
        put_u4b(d, 8, 3600);
        // A single issue of data fills both iode and iodc.
        put_u4b(d, 20, (uint32)iod);
        put_u2b(d, 126, 517);
        return record(0x01, d);
    };
    EXPECT_EQ(feed_last(ch.raw, gal(70)), 2);
    EXPECT_EQ(feed_last(ch.raw, gal(70)), 0);
    EXPECT_EQ(feed_last(ch.raw, gal(71)), 2);
    const keplereph_t &g = ch->nav.eph[satindex(SYS_GAL, 11) - 1];
    EXPECT_EQ(g.iode, 71);
    EXPECT_EQ(g.iodc, 71);
    EXPECT_EQ(g.code, 517);

    /* BeiDou: toe in GPS time; the same issues of data with another toe is
     * a new ephemeris. */
    auto bds = [](int toe) {
        Bytes d(1 + 117, 0);
        d[0] = 0x05;
        // The BeiDou PRN byte 21 is stored as is.
        d[1] = 21;
        put_u2b(d, 2, 800);
        put_u4b(d, 12, (uint32)toe);
        // Issue of data of clock 3 at bit 1 and of ephemeris 5 at bit 6, as b.iodc and b.iode
        // confirm.
        put_u2b(d, 112, 3 << 1 | 5 << 6);
        // Group delays 0x200 and 0x1FF sit in 10-bit fields at bits 4 and 14, with accuracy index
        // 9 in the low bits.
        put_u4b(d, 114, 0x200 << 4 | 0x1FF << 14 | 9);
        return record(0x01, d);
    };
    EXPECT_EQ(feed_last(ch.raw, bds(7200)), 2);
    EXPECT_EQ(feed_last(ch.raw, bds(7200)), 0);
    EXPECT_EQ(feed_last(ch.raw, bds(7201)), 2);
    const keplereph_t &b = ch->nav.eph[satindex(SYS_BDS, 21) - 1];
    // BeiDou week 800 is GPS week 2156, and the toe moves 14 s forward into GPS time.
    EXPECT_EQ(etimediff(b.toe, gpsweektoetime(800 + 1356, 7201 + 14)), 0.0);
    EXPECT_EQ(b.toes, 7201.0);
    EXPECT_EQ(b.iodc, 3);
    EXPECT_EQ(b.iode, 5);
    EXPECT_EQ(b.sva, 9);
    EXPECT_DOUBLE_EQ(b.tgd[0], -511e-10);
    EXPECT_DOUBLE_EQ(b.tgd[1], 511e-10);
    /* Cut below its layout: -1. */
    Bytes shortrec(1 + 116, 0);
    shortrec[0] = 0x05;
    // A 116-byte body is one byte short of the layout, so the result is -1.
    EXPECT_EQ(feed_last(ch.raw, record(0x01, shortrec)), -1);
}

TEST(BinexEphemeris, GlonassAndSbas)
{
    auto glo = [](uint32 tod, int health) {
        Bytes d(1 + 119, 0);
        // GLONASS subrecord 0x02, with the slot less one in the next byte.
        d[0] = 0x02;
        d[1] = 5 - 1;
        put_u4b(d, 4, tod);
        // Stored as 1e-5 and read back as taun -1e-5.
        put_r8b(d, 8, 1e-5);
        put_u4b(d, 24, tod);
        // Position in km: 12000 becomes 12000e3 m.
        put_r8b(d, 28, 12000.0);
        d[100] = (uint8)health;
        // Frequency number -3 as a signed byte.
        d[101] = (uint8)-3;
        return record(0x01, d);
    };
    Channel ch(RAWFMT_BINEX);
    /* Before any decoder time: 0. */
    EXPECT_EQ(feed_last(ch.raw, glo(11700, 0)), 0);
    /* The decoder time from a site record: 2021-03-01 00:10 GPS. */
    double ep[6] = { 2021, 3, 1, 0, 10, 0 };
    // Minutes since the GPS time origin, as the site record carries them.
    uint32 minutes = (uint32)(etimediff(caltoetime(ep), gpsweektoetime(0, 0)) / 60);
    Bytes site = { 0, 0, 0, 0, 0, 0, 0x01 };
    put_u4b(site, 0, minutes);
    feed_last(ch.raw, record(0x00, site));
    /* tod 9000 s Moscow (below 10800): 23:30 UTC of the day before. */
    EXPECT_EQ(feed_last(ch.raw, glo(9000, 0)), 2);
    const gloeph_t &g = ch->nav.geph[4];
    double ep2[6] = { 2021, 2, 28, 23, 30, 0 };
    EXPECT_EQ(etimediff(g.toe, etimeutc2gps(caltoetime(ep2))), 0.0);
    // iode 10 equals tod 9000 s counted in 900-s steps.
    EXPECT_EQ(g.iode, 10);
    EXPECT_EQ(g.taun, -1e-5);
    EXPECT_EQ(g.pos[0], 12000e3);
    EXPECT_EQ(g.frq, -3);
    EXPECT_EQ(feed_last(ch.raw, glo(9000, 0)), 0);
    // A health change makes the same epoch a new ephemeris.
    EXPECT_EQ(feed_last(ch.raw, glo(9000, 1)), 2); /* health changed */

    auto sbs = [](int prn, uint32 sow, int ura) {
        Bytes d(1 + 98, 0);
        d[0] = 0x03;
        d[1] = (uint8)prn;
        put_u2b(d, 2, 2150);
        put_u4b(d, 4, sow);
        // tof is written 10 s after t0.
        put_u4b(d, 20, sow + 10);
        put_r8b(d, 24, 40000.0);
        d[97] = (uint8)ura;
        return record(0x01, d);
    };
    EXPECT_EQ(feed_last(ch.raw, sbs(131, 5000, 3)), 2);
    // PRN 131 sits at index 11 of the SBAS table.
    const sbaseph_t &s = ch->nav.seph[11];
    EXPECT_EQ(s.pos[0], 40000e3);
    EXPECT_EQ(etimediff(s.t0, gpsweektoetime(2150, 5000)), 0.0);
    EXPECT_EQ(etimediff(s.tof, gpsweektoetime(2150, 5010)), 0.0);
    EXPECT_EQ(feed_last(ch.raw, sbs(131, 5000, 3)), 0);
    // A URA change also counts as a new ephemeris.
    EXPECT_EQ(feed_last(ch.raw, sbs(131, 5000, 4)), 2);
    // PRN 150 is refused with -1.
    EXPECT_EQ(feed_last(ch.raw, sbs(150, 5000, 4)), -1);
}
