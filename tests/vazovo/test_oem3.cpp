/*
 * OEM3 binary logs: framing (sync, XOR checksum, length bounds) byte by byte
 * and from files, and the six logs built from the OEM3 layouts, the raw
 * ephemeris from a real broadcast record.
 */
#include "navtest_util.h"
#include "oemnav_frames.h"

#include <cstdio>
#include <string>

using namespace navtest;
using namespace oemnav;

namespace
{

// The header is 12 bytes: sync AA 44 11, a checksum byte at 3, the id as u4 at 4, and the total
// length (12 + body) as u4 at 8. The checksum byte is computed while it is still 0, so storing the
// XOR makes the XOR of the whole frame 0.
Bytes oem3_frame(int id, const Bytes &body)
{
    Bytes f(12, 0);
    f[0] = 0xAA;
    f[1] = 0x44;
    f[2] = 0x11;
    put_u4(f, 4, (uint32)id);
    put_u4(f, 8, (uint32)(12 + body.size()));
    f.insert(f.end(), body.begin(), body.end());
    uint8 x = 0;
    for (uint8 b : f) x ^= b;
    f[3] = x; /* the XOR of the whole frame becomes 0 */
    return f;
}

// Owns one OEM3 decoder for a test. calloc gives init_raw a zeroed struct. Copying is deleted
// because two copies would both free the same decoder.
struct Chan3 {
    rawdecoder_t *raw;
    Chan3()
    {
        raw = (rawdecoder_t *)std::calloc(1, sizeof(rawdecoder_t));
        init_raw(raw, RAWFMT_OEM3);
    }
    ~Chan3()
    {
        free_raw(raw);
        std::free(raw);
    }
    /* results of every byte that returned non-zero */
    std::vector<int> feed(const Bytes &d)
    {
        // Zero results are left out, so the vector lists only completed frames and errors, in
        // order.
        std::vector<int> out;
        for (uint8 b : d) {
            int r = input_raw(raw, RAWFMT_OEM3, b);
            if (r) out.push_back(r);
        }
        return out;
    }
    Chan3(const Chan3 &) = delete;
    Chan3 &operator=(const Chan3 &) = delete;
};

/* RGEB record: PRN, pseudorange, ADR, Doppler, C/N0, lock time, status. */
Bytes rgeb_record(int prn, double psr, double adr, float dop, float cn0, float lock, uint32 status)
{
    // Layout: PRN u4 at 0, pseudorange r8 at 4, ADR r8 at 16, then Doppler, C/N0 and lock time as
    // r4 at 28, 32 and 36, and status u4 at 40. Bytes 12–15 and 24–27 stay zero.
    Bytes r(44, 0);
    put_u4(r, 0, (uint32)prn);
    put_r8(r, 4, psr);
    put_r8(r, 16, adr);
    oemtest::put_r4(r, 28, dop);
    oemtest::put_r4(r, 32, cn0);
    oemtest::put_r4(r, 36, lock);
    put_u4(r, 40, status);
    return r;
}

Bytes rgeb_body(int week, double sow, const std::vector<Bytes> &recs)
{
    // The 20-byte head holds week, seconds of week (r8 at 4) and the record count at 12. Bytes
    // 16–19 stay zero. Records follow it.
    Bytes b(20, 0);
    put_u4(b, 0, (uint32)week);
    put_r8(b, 4, sow);
    put_u4(b, 12, (uint32)recs.size());
    for (const Bytes &r : recs) b.insert(b.end(), r.begin(), r.end());
    return b;
}

// Channel status bit 10. When it is clear, the RGEB test below expects LLI bits 1 and 2.
const uint32 kLocked = 1u << 10;

TEST(Oem3Framing, SyncChecksumAndLengths)
{
    Bytes ion(64, 0);
    put_r8(ion, 0, 1.1e-8);
    Bytes good = oem3_frame(16, ion);
    Bytes bad = good;
    // Byte 20 lies inside the ionosphere body, so the frame's XOR is no longer 0.
    bad[20] ^= 0x01;
    Bytes unknown = oem3_frame(99, Bytes(8, 7));
    Bytes huge = oem3_frame(16, ion);
    // Only the 12 header bytes of this frame are fed. The length above 32768 is refused from the
    // header alone, and the good frame after it still decodes.
    put_u4(huge, 8, 32769);
    Bytes tiny = oem3_frame(16, Bytes());
    put_u4(tiny, 8, 11);
    Bytes header_only = oem3_frame(16, Bytes());

    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char *what;
        Bytes stream;
        std::vector<int> expect;
    } cases[] = {
        { "one frame", good, { 9 } },
        { "AA 44 AA 44 11: sync on the last byte", cat({ Bytes{ 0xAA, 0x44 }, good }), { 9 } },
        { "checksum broken, next frame decodes", cat({ bad, good }), { -1, 9 } },
        { "unknown id with a good checksum", unknown, {} },
        { "length above 32768", cat({ Bytes(huge.begin(), huge.begin() + 12), good }), { -1, 9 } },
        { "length below the header",
          cat({ Bytes(tiny.begin(), tiny.begin() + 12), good }),
          { -1, 9 } },
        { "header only: a length error of IONB", header_only, { -1 } },
        { "two frames back to back", cat({ good, good }), { 9, 9 } },
    };
    for (const Case &c : cases) {
        Chan3 ch;
        // IONB (id 16) returns 9. A byte_count of 0 after every stream shows the decoder back at
        // sync search, with no partial frame held.
        EXPECT_EQ(ch.feed(c.stream), c.expect) << c.what;
        EXPECT_EQ(ch.raw->byte_count, 0) << c.what;
    }
}

/* The same stream through the file reader gives the same results. */
TEST(Oem3Framing, FileReader)
{
    Bytes ion(64, 0);
    Bytes good = oem3_frame(16, ion);
    Bytes huge = Bytes(good.begin(), good.begin() + 12);
    // The length is 0xFFFFFFF0. The reader must refuse it (-1) rather than try to read that many
    // bytes, then reach end of file (-2).
    put_u4(huge, 8, 0xFFFFFFF0u);
    struct Case {
        const char *what;
        Bytes data;
        std::vector<int> expect; /* results until the end of the file */
    } cases[] = {
        { "two frames",
          [&] {
              Bytes d = good;
              d.insert(d.end(), good.begin(), good.end());
              return d;
          }(),
          { 9, 9, -2 } },
        { "garbage of 5000 bytes first",
          [&] {
              Bytes d(5000, 0x55);
              // 5000 bytes of 0x55 contain no sync. The reader first returns 0 once, and then the
              // frame behind them decodes.
              d.insert(d.end(), good.begin(), good.end());
              return d;
          }(),
          { 0, 9, -2 } },
        { "a huge length asks for nothing", huge, { -1, -2 } },
        { "cut short", Bytes(good.begin(), good.end() - 3), { -2 } },
        { "empty", Bytes(), { -2 } },
    };
    for (const Case &c : cases) {
        FILE *fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        // An empty case writes nothing, so the reader sees end of file at once.
        if (!c.data.empty()) std::fwrite(c.data.data(), 1, c.data.size(), fp);
        std::rewind(fp);
        Chan3 ch;
        std::vector<int> got;
        // At most ten calls are made, so a reader that never returns -2 cannot hang the test.
        for (int i = 0; i < 10; i++) {
            int r = input_rawf(ch.raw, RAWFMT_OEM3, fp);
            got.push_back(r);
            if (r == -2) break;
        }
        EXPECT_EQ(got, c.expect) << c.what;
        std::fclose(fp);
    }
}

TEST(Oem3Logs, RawEphemerisOfARealRecord)
{
    Kepler k = read_kepler("brdc1180.21n.slice", 'G').at(0);
    ClockAt clock(gpsweektoetime(k.week, k.toes));
    uint8 sf[3][30];
    navbits::lnav_ephemeris(k, sf);
    // REPB (id 14) is the PRN as u4 followed by three 30-byte subframes. That is 94 bytes padded
    // to a 96-byte body, giving a 108-byte frame.
    Bytes body(96, 0);
    put_u4(body, 0, (uint32)k.prn);
    for (int i = 0; i < 3; i++) std::memcpy(&body[4 + 30 * i], sf[i], 30);
    Bytes f = oem3_frame(14, body);
    ASSERT_EQ(f.size(), 108u);
    Chan3 ch;
    EXPECT_EQ(ch.feed(f), std::vector<int>{ 2 });
    int sat = satindex(SYS_GPS, k.prn);
    expect_kepler(ch.raw->nav.eph[sat - 1], k, kLsbLnav, Overflow(), "REPB");
    EXPECT_EQ(ch.raw->eph_sat, sat);
    // The same ephemeris fed again returns nothing. With the "-EPHALL" option it is reported
    // again.
    EXPECT_EQ(ch.feed(f), std::vector<int>{});
    std::snprintf(ch.raw->options, sizeof ch.raw->options, "-EPHALL");
    EXPECT_EQ(ch.feed(f), std::vector<int>{ 2 });
    /* exactly 108 bytes */
    Bytes longer = body;
    longer.push_back(0);
    // A body one byte longer is refused, as is PRN 0.
    EXPECT_EQ(ch.feed(oem3_frame(14, longer)), std::vector<int>{ -1 });
    body[0] = 0;
    EXPECT_EQ(ch.feed(oem3_frame(14, body)), std::vector<int>{ -1 });
}

TEST(Oem3Logs, IonosphereAndUtc)
{
    Chan3 ch;
    ClockAt clock(gpsweektoetime(2155, 0));
    Bytes ion(64, 0);
    // IONB holds eight doubles, all copied into iongps; the eighth is 8e-8.
    for (int i = 0; i < 8; i++) put_r8(ion, 8 * i, (i + 1) * 1e-8);
    EXPECT_EQ(ch.feed(oem3_frame(16, ion)), std::vector<int>{ 9 });
    EXPECT_EQ(ch.raw->nav.iongps[7], 8e-8);
    Bytes utc(40, 0);
    put_r8(utc, 0, -2.8e-9);
    put_r8(utc, 8, -2.6e-15);
    put_u4(utc, 16, 503808);
    // UTCB week 2155 % 1024 = 107 is resolved back to 2155. The test expects this resolution to be
    // made against the time the ClockAt helper is given.
    put_u4(utc, 20, 2155 % 1024); /* a 10-bit week */
    oemtest::put_i4(utc, 28, 18);
    EXPECT_EQ(ch.feed(oem3_frame(17, utc)), std::vector<int>{ 9 });
    EXPECT_EQ(ch.raw->nav.utcgps[0], -2.8e-9);
    EXPECT_EQ(ch.raw->nav.utcgps[2], 503808.0);
    EXPECT_EQ(ch.raw->nav.utcgps[3], 2155.0);
    EXPECT_EQ(ch.raw->nav.leaps, 18);
    /* a week of any value is resolved without overflow */
    put_u4(utc, 20, 0x80000000u);
    EXPECT_EQ(ch.feed(oem3_frame(17, utc)), std::vector<int>{ 9 });
    EXPECT_NEAR(ch.raw->nav.utcgps[3], 2155.0, 512.0);
    utc.push_back(0);
    // One extra byte makes the UTCB length wrong.
    EXPECT_EQ(ch.feed(oem3_frame(17, utc)), std::vector<int>{ -1 });
}

TEST(Oem3Logs, RgebEpochsAndChecks)
{
    ClockAt clock(gpsweektoetime(2155, 0));
    Chan3 ch;
    Bytes two =
        rgeb_body(2155, 300000.0,
                  { rgeb_record(5, 2.1e7, 1.1e8, -1200.5f, 45.25f, 100.0f, kLocked),
                    rgeb_record(7, 2.2e7, 1.2e8, 300.0f, 70.0f, 50.0f, kLocked | 1u << 20) });
    // The RGEB (id 32) body is 20 + 2·44 = 108 bytes, making a 120-byte frame.
    Bytes f = oem3_frame(32, two);
    ASSERT_EQ(f.size(), 120u);
    EXPECT_EQ(ch.feed(f), std::vector<int>{ 1 });
    const obs_t &o = ch.raw->obs;
    ASSERT_EQ(o.count, 2);
    EXPECT_EQ(o.records[0].sat, satindex(SYS_GPS, 5));
    EXPECT_EQ(o.records[0].range[0], 2.1e7);
    // The stored phase is the ADR negated.
    EXPECT_EQ(o.records[0].phase[0], -1.1e8);
    // C/N0 is stored in quarter dB-Hz: 45.25 × 4 = 181. 70 × 4 = 280 is clamped to 255.
    EXPECT_EQ(o.records[0].snr[0], 181); /* 45.25 dB-Hz */
    // Without status bit 20 the observation is L1 (code 1, index 0). With bit 20 it goes to index
    // 1 with code 19.
    EXPECT_EQ(o.records[0].code[0], 1);
    EXPECT_EQ(o.records[0].lli[0], 0);
    EXPECT_EQ(o.records[1].code[1], 19); /* L2 */
    EXPECT_EQ(o.records[1].snr[1], 255); /* 70 dB-Hz clamped */

    /* 121 bytes: -1, the time already taken from the body */
    Bytes odd = two;
    odd.push_back(0);
    put_r8(odd, 4, 300001.0);
    EXPECT_EQ(ch.feed(oem3_frame(32, odd)), std::vector<int>{ -1 });
    EXPECT_EQ(etimediff(ch.raw->time, gpsweektoetime(2155, 300001.0)), 0.0);
    /* a count the frame cannot hold */
    Bytes many = two;
    // A record count of 0x80000001 cannot fit in the frame and is refused.
    put_u4(many, 12, 0x80000001u);
    EXPECT_EQ(ch.feed(oem3_frame(32, many)), std::vector<int>{ -1 });

    /* a second log of the same epoch adds up; the next epoch restarts */
    Chan3 c2;
    // Two logs at the same time add up to two records. A log at the next second replaces them.
    c2.feed(oem3_frame(
        32, rgeb_body(2155, 300000.0, { rgeb_record(5, 2.1e7, 0, 0, 40, 10, kLocked) })));
    c2.feed(oem3_frame(
        32, rgeb_body(2155, 300000.0, { rgeb_record(9, 2.3e7, 0, 0, 40, 10, kLocked) })));
    EXPECT_EQ(c2.raw->obs.count, 2);
    c2.feed(oem3_frame(32, rgeb_body(2155, 300001.0,
                                     { rgeb_record(9, 2.3e7, 0, 0, 40, 11, 0),
                                       rgeb_record(5, 2.1e7, 0, 0, -3, 1, kLocked) })));
    ASSERT_EQ(c2.raw->obs.count, 2);
    EXPECT_EQ(c2.raw->obs.records[0].sat, satindex(SYS_GPS, 9));
    /* lock flag off: half-cycle bit and a slip (flag changed) */
    EXPECT_EQ(c2.raw->obs.records[0].lli[0], 1 | 2);
    /* lock time fell from 10 s to 1 s in 1 s: a slip; C/N0 below 0: none */
    EXPECT_EQ(c2.raw->obs.records[1].lli[0], 1);
    EXPECT_EQ(c2.raw->obs.records[1].snr[0], 0);
}

TEST(Oem3Logs, RgedRecords)
{
    ClockAt clock(gpsweektoetime(2155, 0));
    /* GLONASS slot 3 on L2: status bits 15-17 = 1, bit 20 = L2, bit 10 lock */
    uint32 status = 1u << 15 | 1u << 20 | kLocked;
    double psr = 2.2e7;
    uint64 psr128 = (uint64)std::llround(psr * 128);
    Bytes rec(20, 0);
    // Word 0 packs PRN 3 in bits 0–5, C/N0 − 20 = 25 in bits 6–10, and lock time × 32 from bit 11.
    // Word 1 is ADR × 256.
    put_u4(rec, 0, (uint32)(3 | (45 - 20) << 6 | (uint32)(64.5 * 32) << 11));
    oemtest::put_i4(rec, 4, (int32)(-123456.5 * 256));
    // Pseudorange × 128 = 2,816,000,000, which fits in 32 bits. Its high nibble, here 0, goes in
    // bits 0–3 of word 2. Doppler × 256 = -640000, masked to 28 bits, fills the rest of word 2.
    put_u4(rec, 8, (uint32)((psr128 >> 32) & 0xF) | ((uint32)(-2500 * 256) & 0xFFFFFFF) << 4);
    put_u4(rec, 12, (uint32)(psr128 & 0xFFFFFFFFu));
    // The status word sits in bits 8 and up.
    put_u4(rec, 16, status << 8);
    Bytes body(12, 0);
    // The header holds a record count of 1, a 10-bit week and seconds of week in hundredths:
    // 30000000 is 300000.00 s.
    oemtest::put_u2(body, 0, 1);
    oemtest::put_u2(body, 2, 2155 % 1024);
    put_u4(body, 4, 30000000); /* 300000.00 s */
    body.insert(body.end(), rec.begin(), rec.end());
    Chan3 ch;
    EXPECT_EQ(ch.feed(oem3_frame(65, body)), std::vector<int>{ 1 });
    EXPECT_EQ(etimediff(ch.raw->time, gpsweektoetime(2155, 300000.0)), 0.0);
    ASSERT_EQ(ch.raw->obs.count, 1);
    const satobs_t &o = ch.raw->obs.records[0];
    EXPECT_EQ(o.sat, satindex(SYS_GLO, 3));
    EXPECT_EQ(o.code[1], 19);
    EXPECT_EQ(o.range[1], psr);
    EXPECT_EQ(o.doppler[1], -2500.0f);
    // C/N0 25 + 20 = 45 dB-Hz, stored as 45 × 4 = 180.
    EXPECT_EQ(o.snr[1], 180);
    /* -ADR plus whole rolls of 2^23 cycles, the rolls that bring it within
     * half a roll of the pseudorange in L2 cycles of 0.2442102134246 m */
    double cycles = psr / 0.2442102134246;
    double rolls = (o.phase[1] - 123456.5) / 8388608.0;
    EXPECT_EQ(rolls, std::round(rolls));
    EXPECT_LE(std::fabs(rolls * 8388608.0 - (cycles - 123456.5)), 4194304.0);
    Bytes cut = body;
    cut.push_back(0);
    EXPECT_EQ(ch.feed(oem3_frame(65, cut)), std::vector<int>{ -1 });
}

TEST(Oem3Logs, SbasFrames)
{
    ClockAt clock(gpsweektoetime(2155, 0));
    // SBAS (id 54): a 10-bit week at 0, seconds of week as r8 at 4, PRN at 12, bit count at 20,
    // and 29 message bytes from 24, for a total of 53. Only 250 bits with a known PRN stores a
    // message (3). 226 bits returns nothing, and PRN 150, 52 bytes or seconds of week of 3.5e59
    // return -1.
    struct Case {
        const char *what;
        int bits, prn, size;
        int result;
    } cases[] = {
        { "250 bits, PRN 130", 250, 130, 53, 3 },
        { "226 bits: nothing stored", 226, 130, 53, 0 },
        { "PRN 150", 250, 150, 53, -1 },
        { "a frame ending before the 29 bytes", 250, 130, 52, -1 },
        { "seconds of week out of range", 250, 130, 53, -1 },
    };
    for (const Case &c : cases) {
        Bytes b((size_t)c.size, 0);
        put_u4(b, 0, 2155 % 1024);
        // The case with the bad time is picked out by its description text.
        bool bad_time = std::string(c.what).find("seconds") != std::string::npos;
        put_r8(b, 4, bad_time ? 3.5e59 : 12345.7);
        put_u4(b, 12, (uint32)c.prn);
        put_u4(b, 20, (uint32)c.bits);
        if (c.size >= 53) b[24] = 0x9A;
        Chan3 ch;
        EXPECT_EQ(ch.feed(oem3_frame(54, b)),
                  (c.result ? std::vector<int>{ c.result } : std::vector<int>{}))
            << c.what;
        // A complete 53-byte body with a valid time sets raw->time even when the message is then
        // refused, as with PRN 150 or 226 bits.
        if (c.size >= 53 && !bad_time) {
            EXPECT_EQ(etimediff(ch.raw->time, gpsweektoetime(2155, 12345.7)), 0.0) << c.what;
        }
        if (c.result == 3) {
            EXPECT_EQ(ch.raw->sbas_frame.prn, 130);
            EXPECT_EQ(ch.raw->sbas_frame.week, 2155);
            // The tow is the whole seconds of 12345.7.
            EXPECT_EQ(ch.raw->sbas_frame.tow, 12345);
            EXPECT_EQ(ch.raw->sbas_frame.msg[0], 0x9A);
        }
    }
}

} // namespace
