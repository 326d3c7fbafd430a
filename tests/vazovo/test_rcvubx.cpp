// u-blox UBX decoder: real captures (pyubx2, gpsd), framing, measurement
// rules, tracking messages, subframes and configuration commands.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "rcv_test_util.h"

using namespace rcvtest;

namespace
{

// Assembles a complete UBX frame: sync pair B5 62, class, id, payload length as two little-endian
// bytes, the payload, then two zero bytes that hold the checksum's place. ubxchecksumset is handed
// the whole frame to fill them, and later tests call it again after patching a frame so that only
// the patched field can make it fail. An 8-byte payload gives a 16-byte frame.
Bytes ubxFrame(int cls, int id, const Bytes &payload)
{
    Bytes f = { 0xB5, 0x62, (uint8)cls, (uint8)id, 0, 0 };
    putU2L(f, 4, (unsigned)payload.size());
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(0);
    f.push_back(0);
    ubxchecksumset(f.data(), (int)f.size());
    return f;
}

// One RXM-RAWX measurement block.
struct RawxMeas {
    double pr, cp;
    float dop;
    // Initialisers below list the fields in this order, so { 2.1e7, cp, -100.5f, 0, 5, 0, 0, lock,
    // 44, cpstd, stat } means system 0, satellite 5, signal 0, frequency slot 0 and C/N0 44.
    int gnss, sv, sig, freq, lock, cno, cpstd, stat;
};

// Builds an RXM-RAWX frame with a 16-byte header (time of week as R8 at 0, week as U2 at 8,
// measurement count at 11) and one 32-byte block per measurement. Three measurements give a
// 112-byte payload and a 120-byte frame.
Bytes rawxFrame(int week, double tow, const std::vector<RawxMeas> &m)
{
    Bytes p(16 + 32 * m.size(), 0);
    putR8L(p, 0, tow);
    putU2L(p, 8, (unsigned)week);
    // The count is a single byte. A test further down overwrites it, at frame offset 6 + 11, to
    // announce more blocks than the payload holds.
    p[11] = (uint8)m.size();
    for (size_t j = 0; j < m.size(); j++) {
        size_t o = 16 + 32 * j;
        putR8L(p, o, m[j].pr);
        putR8L(p, o + 8, m[j].cp);
        putR4L(p, o + 16, m[j].dop);
        // Block bytes 20 to 23 identify the system, satellite, signal and frequency slot. Lock
        // time is a U2 at 24, C/N0 is at 26, the phase deviation index at 28 and the status bits
        // at 30. Bytes 27, 29 and 31 stay zero.
        p[o + 20] = (uint8)m[j].gnss;
        p[o + 21] = (uint8)m[j].sv;
        p[o + 22] = (uint8)m[j].sig;
        p[o + 23] = (uint8)m[j].freq;
        putU2L(p, o + 24, (unsigned)m[j].lock);
        p[o + 26] = (uint8)m[j].cno;
        p[o + 28] = (uint8)m[j].cpstd;
        p[o + 30] = (uint8)m[j].stat;
    }
    return ubxFrame(0x02, 0x15, p);
}

// One measurement line of the expect file, with its 16 fields in the order readExpect scans them.
// prv and cpv say whether the pseudorange and phase are valid, and half and subhalf drive the LLI
// checks in checkRawxPass.
struct ExpectMeas {
    int week;
    double tow;
    int gnss, sv, sig, freq;
    double pr, cp, dop;
    int cno, lock, prv, cpv, half, subhalf, cpstd;
};

// Skips lines that start with '#' and keeps only lines whose 16 fields all parse. A missing file
// yields an empty vector, which the 314-line assertion in checkRawxPass then catches.
std::vector<ExpectMeas> readExpect(const char *name)
{
    std::vector<ExpectMeas> out;
    FILE *fp = fopen(dataPath(name).c_str(), "r");
    char line[512];
    while (fp && fgets(line, sizeof(line), fp)) {
        if (line[0] == '#') continue;
        ExpectMeas e;
        if (sscanf(line, "%d %lf %d %d %d %d %lf %lf %lf %d %d %d %d %d %d %d", &e.week, &e.tow,
                   &e.gnss, &e.sv, &e.sig, &e.freq, &e.pr, &e.cp, &e.dop, &e.cno, &e.lock, &e.prv,
                   &e.cpv, &e.half, &e.subhalf, &e.cpstd) == 16)
            out.push_back(e);
    }
    if (fp) fclose(fp);
    return out;
}

int systemOf(int gnss)
{
    return ubxgnsssys(gnss);
}

// Compares the observation sets of one decoding pass with pyubx2's values.
void checkRawxPass(const char *how, std::vector<std::vector<satobs_t>> &epochs)
{
    // k walks the expected lines in decode order across all epochs, so the decoder must emit its
    // records in exactly the order the file lists them.
    std::vector<ExpectMeas> ex = readExpect("pygpsdata-RXMRAWX.log.expect");
    ASSERT_EQ(ex.size(), 314u) << how;
    size_t k = 0, matched = 0;
    for (auto &ep : epochs) {
        for (auto &rec : ep) {
            ASSERT_LT(k, ex.size()) << how;
            const ExpectMeas &e = ex[k++];
            // QZSS satellite numbers are offset by 192 before satindex, so sv 1 becomes PRN 193.
            int prn = e.sv + (systemOf(e.gnss) == SYS_QZS ? 192 : 0);
            ASSERT_EQ(rec.sat, satindex(systemOf(e.gnss), prn)) << how << " record " << k;
            int week = 0;
            double tow = etimetogpsweek(rec.time, &week);
            EXPECT_EQ(week, e.week);
            EXPECT_NEAR(tow, e.tow, 1e-9);
            // A valid pseudorange must match exactly; an invalid one must be stored as 0.
            EXPECT_EQ(rec.range[0], e.prv ? e.pr : 0.0);
            double cp = e.cpv ? e.cp : 0.0;
            // A phase of exactly -0.5 and a deviation index above 5 both discard the phase. This
            // mirrors the "phase -0.5" and "deviation index 6" cases of
            // StatusBitsAndPhaseValidity.
            if (cp == -0.5 || e.cpstd > 5) cp = 0.0;
            EXPECT_EQ(rec.phase[0], cp);
            // The expected value is rounded to float first, so the stored Doppler must equal that
            // single-precision value.
            EXPECT_EQ(rec.doppler[0], (float)e.dop);
            // The SNR is kept in 0.25 dB-Hz and capped at 255: cno 44 gives 176, and cno 64 would
            // give 256 and so 255.
            EXPECT_EQ(rec.snr[0], std::min(255, e.cno * 4));
            // Only slot 0's code is checked. It must be 47 for BeiDou, 12 for Galileo and 1 for
            // every other system.
            int code = systemOf(e.gnss) == SYS_BDS ? 47 : systemOf(e.gnss) == SYS_GAL ? 12 : 1;
            EXPECT_EQ(rec.code[0], code);
            // The LLI bits are checked only when the phase survives: bit 64 follows subhalf, and
            // bit 2 is set exactly when half is 0.
            if (cp != 0.0) {
                EXPECT_EQ((rec.lli[0] & 64) != 0, e.subhalf == 1);
                EXPECT_EQ((rec.lli[0] & 2) != 0, e.half == 0);
            }
            matched++;
        }
    }
    // Together with the bound on k, this requires the decoder to produce exactly as many records
    // as the file lists.
    EXPECT_EQ(matched, ex.size()) << how;
}

// Copies the current observation set out of the decoder, because the next epoch reuses raw->obs.
std::vector<satobs_t> takeObs(rawdecoder_t *raw)
{
    return std::vector<satobs_t>(raw->obs.records, raw->obs.records + raw->obs.count);
}

// The same capture is decoded three ways: byte by byte, through input_rawf and in random chunks.
// Each way must reproduce all 314 expected measurements.
TEST(UbxCapture, RxmRawxEqualsPyubx2ByteByByteAndThroughTheFileReader)
{
    Bytes data = readFile("pygpsdata-RXMRAWX.log");
    ASSERT_FALSE(data.empty());
    {
        Channel ch(RAWFMT_UBX);
        std::vector<std::vector<satobs_t>> epochs;
        feedEach(ch.raw, RAWFMT_UBX, data, [&](int r) {
            if (r == 1) epochs.push_back(takeObs(ch.raw));
        });
        EXPECT_EQ(epochs.size(), 14u);
        checkRawxPass("bytes", epochs);
    }
    {
        Channel ch(RAWFMT_UBX);
        std::vector<std::vector<satobs_t>> epochs;
        FILE *fp = fopen(dataPath("pygpsdata-RXMRAWX.log").c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        int r;
        // input_rawf returns -2 once the file is used up, so that value ends the loop and every
        // other result is looked at.
        while ((r = input_rawf(ch.raw, RAWFMT_UBX, fp)) != -2) {
            if (r == 1) epochs.push_back(takeObs(ch.raw));
        }
        fclose(fp);
        EXPECT_EQ(epochs.size(), 14u);
        checkRawxPass("file", epochs);
    }
    {
        // random chunk sizes: the feeder's state carries over between calls
        Channel ch(RAWFMT_UBX);
        std::vector<std::vector<satobs_t>> epochs;
        // The fixed seed makes the chunk sizes repeatable. Each chunk is 1 to 700 bytes, the last
        // one cut to what remains, so frames straddle calls.
        std::mt19937 rng(23);
        size_t at = 0;
        while (at < data.size()) {
            size_t n = std::min(data.size() - at, (size_t)(rng() % 700 + 1));
            Bytes chunk(data.begin() + at, data.begin() + at + n);
            feedEach(ch.raw, RAWFMT_UBX, chunk, [&](int r) {
                if (r == 1) epochs.push_back(takeObs(ch.raw));
            });
            at += n;
        }
        checkRawxPass("chunks", epochs);
    }
}

// gpsd's decode of the LEA-4T capture lists, per PRN, the signal strength
// that its two RXM-RAW epochs carry.
TEST(UbxCapture, RxmRawOfLea4tAgreesWithGpsd)
{
    Bytes data = readFile("ublox-lea-4t.log");
    Channel ch(RAWFMT_UBX);
    std::vector<std::vector<satobs_t>> epochs;
    feedEach(ch.raw, RAWFMT_UBX, data, [&](int r) {
        if (r == 1) epochs.push_back(takeObs(ch.raw));
    });
    // The capture holds two RXM-RAW epochs, and the first has 11 satellites.
    ASSERT_EQ(epochs.size(), 2u);
    ASSERT_EQ(epochs[0].size(), 11u);
    int week = 0;
    // The first epoch is at 333358.001 s of week 1516, and the second follows it by exactly 1 s.
    EXPECT_NEAR(etimetogpsweek(epochs[0][0].time, &week), 333358.001, 1e-9);
    EXPECT_EQ(week, 1516);
    EXPECT_NEAR(etimediff(epochs[1][0].time, epochs[0][0].time), 1.0, 1e-9);

    // "ss" of the first SKY report of ublox-lea-4t.log.chk, by PRN
    FILE *fp = fopen(dataPath("ublox-lea-4t.log.chk").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    std::string sky;
    char line[8192];
    // Only the first SKY report is used, because it describes the first epoch.
    while (fgets(line, sizeof(line), fp)) {
        if (strstr(line, "\"class\":\"SKY\"")) {
            sky = line;
            break;
        }
    }
    fclose(fp);
    ASSERT_FALSE(sky.empty());
    int checked = 0;
    for (const satobs_t &rec : epochs[0]) {
        int prn = 0;
        satindexsys(rec.sat, &prn);
        // The key ending in a comma picks out the satellite's own object, so PRN 1 cannot match
        // PRN 12. Satellites absent from the report are skipped.
        std::string key = "{\"PRN\":" + std::to_string(prn) + ",";
        size_t at = sky.find(key);
        if (at == std::string::npos) continue;
        size_t ss = sky.find("\"ss\":", at);
        double cn0 = atof(sky.c_str() + ss + 5);
        // gpsd's ss in dB-Hz is turned into 0.25 dB-Hz units and rounded, so ss 42 must appear as
        // 168.
        EXPECT_EQ(rec.snr[0], (int)(cn0 * 4 + 0.5)) << "PRN " << prn;
        checked++;
    }
    // At least 10 of the 11 satellites must be found in the report and match.
    EXPECT_GE(checked, 10);
    // carrier phase 0 (no lock) is kept as 0 and flagged by the receiver's LLI byte
    EXPECT_EQ(epochs[0][8].phase[0], 0.0);
    EXPECT_EQ(epochs[0][8].lli[0], 3);
}

TEST(UbxCapture, BadChecksumAndCutFrameAreRefusedAndTheNextFrameDecodes)
{
    Bytes bad = readFile("pygpsdata-MIXED3BADCK.log");
    Bytes eof = readFile("pygpsdata-BADEOF1.log");
    {
        Channel ch(RAWFMT_UBX);
        // The bad-checksum capture must give exactly one refusal and nothing else, both fed byte
        // by byte and read as a file.
        EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, bad), std::vector<int>({ -1 }));
        Channel f(RAWFMT_UBX);
        EXPECT_EQ(readAll(f.raw, RAWFMT_UBX, bad), std::vector<int>({ -1 }));
    }
    {
        // the cut frame at the end of BADEOF1 followed by the capture again:
        // the cut frame is refused and the NAV-SOL behind it sets the time
        Channel ch(RAWFMT_UBX);
        std::vector<int> res = feed(ch.raw, RAWFMT_UBX, cat(eof, eof));
        EXPECT_EQ(res, std::vector<int>({ -1 }));
        int week = 0;
        etimetogpsweek(ch->time, &week);
        EXPECT_EQ(week, 2128);
        Channel f(RAWFMT_UBX);
        EXPECT_TRUE(readAll(f.raw, RAWFMT_UBX, eof).empty()); // cut at the end: -2
        // Even though the cut frame gives no result, the file reader has decoded a time from the
        // frames before it.
        EXPECT_EQ(etimetogpsweek(f->time, &week) > 0, true);
    }
}

TEST(UbxFraming, VariantsOfOneRealFrame)
{
    Bytes data = readFile("pygpsdata-RXMRAWX.log");
    // first RXM-RAWX frame of the capture
    size_t at = 0;
    while (at + 1 < data.size() && !(data[at] == 0xB5 && data[at + 1] == 0x62)) at++;
    // The payload length from bytes 4 and 5, plus 8 bytes of sync, class, id, length and checksum.
    size_t len = (size_t)(data[at + 4] | (data[at + 5] << 8)) + 8;
    Bytes frame(data.begin() + at, data.begin() + at + len);
    // Each variant carries a name, its bytes and the number of frames that should decode from
    // them. The byte feeder must match that number exactly.
    for (const Variant &v : framingVariants(frame, frame.size() - 1)) {
        Channel ch(RAWFMT_UBX);
        int ones = 0;
        feedEach(ch.raw, RAWFMT_UBX, v.bytes, [&](int r) { ones += r == 1; });
        EXPECT_EQ(ones, v.good) << v.name;
        Channel f(RAWFMT_UBX);
        std::vector<int> rf = readAll(f.raw, RAWFMT_UBX, v.bytes);
        // The file reader is held to at least one fewer decoded frame than the byte feeder.
        EXPECT_GE((int)std::count(rf.begin(), rf.end(), 1), v.good - 1) << v.name;
    }
}

TEST(UbxFraming, LengthLimitsAndEmptyPayload)
{
    Channel ch(RAWFMT_UBX);
    // payload 32760 is the largest accepted; 32761 is refused at the sixth byte
    Bytes head = { 0xB5, 0x62, 0x0A, 0x04, 0xF9, 0x7F };
    std::vector<int> r = feed(ch.raw, RAWFMT_UBX, head);
    EXPECT_EQ(r, std::vector<int>({ -1 }));
    Bytes big = ubxFrame(0x0A, 0x04, Bytes(32760, 0x11));
    // feed lists only non-zero results, so an empty vector means the whole 32768-byte frame was
    // taken without a refusal.
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, big), std::vector<int>());
    // an empty payload is dispatched after 8 bytes; unlisted ids give 0 with a description
    ch->msg_text_on = 1;
    Bytes empty = ubxFrame(0x0A, 0x04, Bytes(8, 0));
    // Starting from 5 ensures the check sees what the frame's final byte returned.
    int last = 5;
    for (uint8 c : empty) last = input_raw(ch.raw, RAWFMT_UBX, c);
    EXPECT_EQ(last, 0);
    // The description gives the class, the id and the frame length: 8 payload bytes plus 8 of
    // framing.
    EXPECT_STREQ(ch->msg_text, "UBX 0x0A 0x04 (  16)");
    // a lone B5 followed by anything but 62 does not start a frame
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, { 0xB5, 0x00, 0x62, 0xB5 }), std::vector<int>());
    // a file without a sync pair: 0 after the scan limit, then -2
    Channel f(RAWFMT_UBX);
    std::vector<int> none = readAll(f.raw, RAWFMT_UBX, Bytes(5000, 0x55));
    EXPECT_TRUE(none.empty());
}

TEST(UbxRawx, StatusBitsAndPhaseValidity)
{
    struct Case {
        const char *name;
        double cp;
        int cpstd, stat, lock;
        double expL;
        int expLli;
    } cases[] = {
        { "valid, half-cycle valid", 1000.25, 1, 0x07, 500, 1000.25, 0 },
        { "half-cycle not valid", 1000.25, 1, 0x03, 600, 1000.25, 2 },
        { "half-cycle subtracted", 1000.25, 1, 0x0F, 700, 1000.25, 64 },
        { "phase not valid", 1000.25, 1, 0x01, 800, 0.0, 0 },
        { "phase -0.5", -0.5, 1, 0x07, 900, 0.0, 0 },
        { "deviation index 6", 1000.25, 6, 0x07, 1000, 0.0, 0 },
        { "lock time drops", 1000.25, 1, 0x07, 10, 1000.25, 1 },
        { "lock time grows", 1000.25, 1, 0x07, 20, 1000.25, 0 },
        { "lock time 0 is a slip", 1000.25, 1, 0x07, 0, 1000.25, 1 },
    };
    // One channel serves every case, so each lock time is compared with the case before it. 10
    // after 1000 is a drop and a slip, 20 after 10 is growth, and 0 always counts as a slip.
    Channel ch(RAWFMT_UBX);
    for (const Case &c : cases) {
        // GPS satellite 5, signal 0, C/N0 44, so every case expects an SNR of 44 × 4 = 176.
        RawxMeas m = { 2.1e7, c.cp, -100.5f, 0, 5, 0, 0, c.lock, 44, c.cpstd, c.stat };
        std::vector<int> r = feed(ch.raw, RAWFMT_UBX, rawxFrame(2200, 100.0, { m }));
        ASSERT_EQ(r, std::vector<int>({ 1 })) << c.name;
        const satobs_t &rec = ch->obs.records[0];
        EXPECT_EQ(rec.phase[0], c.expL) << c.name;
        EXPECT_EQ(rec.lli[0], c.expLli) << c.name;
        EXPECT_EQ(rec.snr[0], 176) << c.name;
    }
    // "-STD_SLIP=1": no LLI bits at all
    strcpy(ch->options, "-STD_SLIP=1");
    RawxMeas m = { 2.1e7, 5.0, 0.0f, 0, 5, 0, 0, 0, 44, 1, 0x03 };
    feed(ch.raw, RAWFMT_UBX, rawxFrame(2200, 101.0, { m }));
    EXPECT_EQ(ch->obs.records[0].lli[0], 0);
}

TEST(UbxRawx, WeekZeroLengthAndTimeTagAdjustment)
{
    Channel ch(RAWFMT_UBX);
    RawxMeas m = { 2.1e7, 1.0e8, 0.0f, 0, 5, 0, 0, 500, 40, 1, 0x07 };
    // A week of 0 produces no result and leaves no observations.
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, rawxFrame(0, 100.0, { m })), std::vector<int>());
    EXPECT_EQ(ch->obs.count, 0);
    // a count that the frame cannot hold
    Bytes f = rawxFrame(2200, 100.0, { m });
    // Byte 11 of the payload sits at frame offset 17. Two blocks need 80 payload bytes but only 48
    // are present, and the checksum is redone so that only the count is wrong.
    f[6 + 11] = 2;
    ubxchecksumset(f.data(), (int)f.size());
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, f), std::vector<int>({ -1 }));
    // "-TADJ=0.1": 100.0004 s moves to 100.0 s and the range loses 0.0004 s of light
    strcpy(ch->options, "-TADJ=0.1");
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, rawxFrame(2200, 100.0004, { m })), std::vector<int>({ 1 }));
    const satobs_t &rec = ch->obs.records[0];
    EXPECT_NEAR(etimetogpsweek(rec.time, NULL), 100.0, 1e-9);
    EXPECT_NEAR(rec.range[0], 2.1e7 - 0.0004 * VZ_CLIGHT, 1e-4);
    // The phase loses 0.0004 s at the L1 frequency of 1.57542e9 Hz, that is 630168 cycles.
    EXPECT_NEAR(rec.phase[0], 1.0e8 - 0.0004 * 1.57542e9, 1e-4);
}

TEST(UbxRawx, SecondSignalOfADualFrequencyReceiverGoesToItsSlot)
{
    Channel ch(RAWFMT_UBX);
    RawxMeas l1 = { 2.1e7, 1.1e8, 10.0f, 0, 7, 0, 0, 500, 45, 1, 0x07 };
    RawxMeas l2 = { 2.1e7 + 3.0, 8.6e7, 7.8f, 0, 7, 3, 0, 500, 38, 1, 0x07 };
    RawxMeas e5b = { 2.4e7, 1.2e8, 1.0f, 2, 11, 5, 0, 500, 41, 1, 0x07 };
    // l1 and l2 are the same GPS satellite, so they share one record. e5b is a Galileo satellite
    // and makes a second one.
    ASSERT_EQ(feed(ch.raw, RAWFMT_UBX, rawxFrame(2300, 200.0, { l1, l2, e5b })),
              std::vector<int>({ 1 }));
    ASSERT_EQ(ch->obs.count, 2);
    const satobs_t &g = ch->obs.records[0];
    EXPECT_EQ(g.sat, satindex(SYS_GPS, 7));
    EXPECT_EQ(g.code[0], 1);
    EXPECT_EQ(g.code[1], obscodeparse("2L", NULL));
    EXPECT_EQ(g.range[1], 2.1e7 + 3.0);
    // The L2 signal's C/N0 of 38 lands in slot 1 as 152.
    EXPECT_EQ(g.snr[1], 152);
    const satobs_t &e = ch->obs.records[1];
    EXPECT_EQ(e.sat, satindex(SYS_GAL, 11));
    EXPECT_EQ(e.code[1], obscodeparse("7I", NULL));
    // The Galileo E5b signal fills slot 1 only and leaves slot 0's code at 0.
    EXPECT_EQ(e.code[0], 0);
}

TEST(UbxRaw, SeventyMeasurementsKeepSixtyFourAndWeekZeroChangesNothing)
{
    Channel ch(RAWFMT_UBX);
    // RXM-RAW payload: time in ms as U4 at 0, week as U2 at 4, count at 6, then 24-byte blocks.
    // Satellite numbers cycle through 1 to 32, and 70 blocks are announced.
    Bytes p(8 + 24 * 70, 0);
    putU4L(p, 0, 100000);
    putU2L(p, 4, 2000);
    p[6] = 70;
    for (int i = 0; i < 70; i++) {
        putR8L(p, 8 + 24 * i, 1e8);
        putR8L(p, 16 + 24 * i, 2e7 + i);
        p[28 + 24 * i] = (uint8)(i % 32 + 1);
        p[30 + 24 * i] = (uint8)80; // 80 dB-Hz clamps to 255
    }
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x10, p)), std::vector<int>({ 1 }));
    // Only the first 64 of the 70 measurements are kept.
    EXPECT_EQ(ch->obs.count, 64);
    EXPECT_EQ(ch->obs.records[0].snr[0], 255);
    putU2L(p, 4, 0);
    // A week of 0 gives no result, and the 64 records of the previous frame stay in place.
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x10, p)), std::vector<int>());
    EXPECT_EQ(ch->obs.count, 64);
    // the layout needs 16 + 24 n bytes: one byte short is refused
    p.resize(8 + 24 * 70 - 1);
    putU2L(p, 4, 2000);
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x10, p)), std::vector<int>({ -1 }));
}

// NAV-SOL with the time in ms at 0, the week at 8 and the flags byte at 11. In these tests flags
// 0x0C set the decoder time and 0x04 does not.
Bytes navsol(int week, uint32 ms, int flags)
{
    Bytes p(52, 0);
    putU4L(p, 0, ms);
    putU2L(p, 8, (unsigned)week);
    p[11] = (uint8)flags;
    return ubxFrame(1, 6, p);
}

// TRK-MEAS with one GPS channel and the given transmission time.
Bytes trkmeas(double ts, int flags, int lockcnt, int gnss = 0, int sv = 3, int quality = 7)
{
    // TRK-MEAS payload: a 104-byte header whose byte 2 is the channel count, then one 56-byte
    // block. The block holds the quality at 1, the system at 4, the satellite at 5, the flags at 8
    // and the lock count at 17. C/N0 is a U2 at 20 in 1/256 dB-Hz, so 45 × 256 is 45 dB-Hz.
    Bytes p(104 + 56, 0);
    p[2] = 1;
    uint8 *q = p.data() + 104;
    q[1] = (uint8)quality;
    q[4] = (uint8)gnss;
    q[5] = (uint8)sv;
    q[8] = (uint8)flags;
    q[17] = (uint8)lockcnt;
    putU2L(p, 104 + 20, 45 * 256);
    // The transmission time is a 64-bit count of 2^-32 ms, so 100.07 s becomes 100070 × 2^32,
    // written low word first.
    int64 t = (int64)llround(ts * 1000.0 * 4294967296.0);
    putU4L(p, 104 + 24, (uint32)t);
    putU4L(p, 104 + 28, (uint32)(t >> 32));
    return ubxFrame(3, 0x10, p);
}

TEST(UbxTracking, ReceiveTimeRoundingAndWeekChoice)
{
    struct Case {
        double tsLatest, decoderTow;
        int decoderWeek;
        double expTow;
        int expWeek;
    } cases[] = {
        { 345600.0519, 345000.0, 2000, 345600.1, 2000 },
        { 345600.0, 345000.0, 2000, 345600.1, 2000 },
        { 5.02, 604790.0, 2000, 5.1, 2001 },
        { 604790.0, 5.0, 2001, 604790.1, 2000 },
    };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_UBX);
        // Before any NAV-SOL there is no decoder time, so the same frame yields nothing.
        EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, trkmeas(c.tsLatest, 0xA0, 10)), std::vector<int>())
            << "no decoder time yet";
        feed(ch.raw, RAWFMT_UBX, navsol(c.decoderWeek, (uint32)(c.decoderTow * 1000), 0x0C));
        ASSERT_EQ(feed(ch.raw, RAWFMT_UBX, trkmeas(c.tsLatest, 0xA0, 10)), std::vector<int>({ 1 }));
        int week = 0;
        EXPECT_NEAR(etimetogpsweek(ch->time, &week), c.expTow, 1e-6);
        EXPECT_EQ(week, c.expWeek);
    }
}

TEST(UbxTracking, LockCountSlipsHalfCycleAndNoPhaseLock)
{
    // In these flags 0x20 is needed for phase lock and 0x80 marks the half-cycle as resolved, so
    // 0xA0 is a clean lock.
    Channel ch(RAWFMT_UBX);
    feed(ch.raw, RAWFMT_UBX, navsol(2000, 100000, 0x0C));
    ASSERT_EQ(feed(ch.raw, RAWFMT_UBX, trkmeas(100.07, 0xA0, 50)), std::vector<int>({ 1 }));
    EXPECT_EQ(ch->obs.records[0].lli[0], 0);
    // lock count 50 -> 20: slip in the next record
    feed(ch.raw, RAWFMT_UBX, trkmeas(101.07, 0xA0, 20));
    EXPECT_EQ(ch->obs.records[0].lli[0], 1);
    // half-cycle not resolved (bit 7 clear) adds 2
    feed(ch.raw, RAWFMT_UBX, trkmeas(102.07, 0x20, 30));
    // 30 after 20 is growth, so only the unresolved half-cycle bit 2 is left.
    EXPECT_EQ(ch->obs.records[0].lli[0], 2);
    // no phase lock: nothing handed out and the time stays
    epochtime_t before = ch->time;
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, trkmeas(103.07, 0x80, 40)), std::vector<int>({}));
    EXPECT_EQ(etimediff(ch->time, before), 0.0);
    // below quality 4: no receive time, 0
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, trkmeas(104.07, 0xA0, 40, 0, 3, 3)), std::vector<int>({}));
}

Bytes trkd5(int type, int blocks, int cn0raw, int sv = 5)
{
    // Types 3 and 6 start their blocks at payload byte 80 and the others at 72. Type 6 blocks are
    // 64 bytes long, all others 56. Each block gets transmission time 100.07 s, C/N0 at 32,
    // satellite sv + i at 34, quality 7 at 41 and 0x08 at 54. Type 6 also gets system 0 and the
    // satellite at 56 and 57.
    int start = (type == 3 || type == 6) ? 80 : 72, size = type == 6 ? 64 : 56;
    Bytes p(start + size * blocks, 0);
    p[0] = (uint8)type;
    for (int i = 0; i < blocks; i++) {
        uint8 *q = p.data() + start + size * i;
        int64 t = (int64)llround(100.07 * 1000.0 * 4294967296.0);
        putU4L(p, start + size * i, (uint32)t);
        putU4L(p, start + size * i + 4, (uint32)(t >> 32));
        putU2L(p, start + size * i + 32, (unsigned)cn0raw);
        q[34] = (uint8)(sv + i);
        q[41] = 7;
        q[54] = 0x08;
        if (type == 6) {
            q[56] = 0;
            q[57] = (uint8)(sv + i);
        }
    }
    return ubxFrame(3, 0x0A, p);
}

TEST(UbxTracking, TrkD5BlockLayoutsAndWeakSignalSlip)
{
    Channel ch(RAWFMT_UBX);
    feed(ch.raw, RAWFMT_UBX, navsol(2000, 100000, 0x0C));
    // The type 3 layout decodes all three blocks; the type 6 layout then decodes both of its
    // blocks as satellites 5 and 6.
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, trkd5(3, 3, 45 * 256)), std::vector<int>({ 1 }));
    EXPECT_EQ(ch->obs.count, 3);
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, trkd5(6, 2, 45 * 256)), std::vector<int>({ 1 }));
    EXPECT_EQ(ch->obs.count, 2);
    EXPECT_EQ(ch->obs.records[1].sat, satindex(SYS_GPS, 6));
    // C/N0 2560 (10 dB-Hz) marks a slip, 2561 does not
    feed(ch.raw, RAWFMT_UBX, trkd5(0, 1, 2560, 9));
    EXPECT_EQ(ch->obs.records[0].lli[0], 1);
    feed(ch.raw, RAWFMT_UBX, trkd5(0, 1, 2561, 9));
    EXPECT_EQ(ch->obs.records[0].lli[0], 0);
}

/* The receive time comes from every block whose quality byte is 4 or more;
 * records come from blocks whose low 3 quality bits are 4 to 7. A block of
 * quality byte 0x0B (low bits 3) with the latest transmission time sets the
 * receive time and gives no record. */
TEST(UbxTracking, TrkD5ReceiveTimeTakesTheWholeQualityByte)
{
    struct Case {
        int quality; /* of the second block */
        double tr;   /* receive time, s of week */
    } cases[] = { { 0x0B, 100.2 }, { 0x03, 100.1 }, { 0x07, 100.2 } };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_UBX);
        feed(ch.raw, RAWFMT_UBX, navsol(2000, 100000, 0x0C));
        Bytes f = trkd5(0, 2, 45 * 256);
        /* transmission times 100.03 s and 100.12 s (rounded with 0.08 s
         * added: 100.1 s and 100.2 s) */
        const double ts[2] = { 100.03, 100.12 };
        for (int b = 0; b < 2; b++) {
            int64 t = (int64)llround(ts[b] * 1000.0 * 4294967296.0);
            // Offset 6 + 72 + 56 × b: the 6-byte frame header, the type 0 block start at 72, then
            // block b.
            putU4L(f, 6 + 72 + 56 * b, (uint32)t);
            putU4L(f, 6 + 72 + 56 * b + 4, (uint32)(t >> 32));
        }
        f[6 + 72 + 56 + 41] = (uint8)c.quality;
        ubxchecksumset(f.data(), (int)f.size());
        ASSERT_EQ(feed(ch.raw, RAWFMT_UBX, f), std::vector<int>({ 1 })) << c.quality;
        EXPECT_NEAR(etimetogpsweek(ch->time, nullptr), c.tr, 1e-9) << c.quality;
        // Only quality 0x07 in the second block yields a second record.
        ASSERT_EQ(ch->obs.count, c.quality == 0x07 ? 2 : 1) << c.quality;
        EXPECT_EQ(ch->obs.records[0].sat, satindex(SYS_GPS, 5));
        // With quality 0x0B the range is (100.2 − 100.03) s of light, and with 0x03 it is (100.1 −
        // 100.03) s.
        EXPECT_NEAR(ch->obs.records[0].range[0], (c.tr - ts[0]) * VZ_CLIGHT, 1e-3) << c.quality;
    }
}

/* C/N0 outside what a byte of 0.25 dB-Hz holds is clamped, in every raw
 * message: wrapped, 70 dB-Hz would read as 6 dB-Hz and -3 dB-Hz (a signed
 * RXM-RAW byte) as 61 dB-Hz. */
TEST(UbxTracking, SignalStrengthOutsideTheByteIsClamped)
{
    auto rxmraw = [](int cn0) {
        Bytes p(8 + 24, 0);
        putU4L(p, 0, 100000);
        putU2L(p, 4, 2000);
        p[6] = 1;
        putR8L(p, 8, 1e8);
        putR8L(p, 16, 2e7);
        p[28] = 5;
        // A signed byte: -3 is stored as 0xFD, which must be read as below zero and clamped to 0.
        p[30] = (uint8)(int8)cn0;
        return ubxFrame(2, 0x10, p);
    };
    auto trkmeascn0 = [](double cn0) {
        Bytes f = trkmeas(100.07, 0xA0, 50);
        putU2L(f, 6 + 104 + 20, (unsigned)(cn0 * 256.0));
        ubxchecksumset(f.data(), (int)f.size());
        return f;
    };
    const RawxMeas rawx = { 2.1e7, 1000.25, -100.5f, 0, 5, 0, 0, 500, 70, 1, 0x07 };
    struct Case {
        const char *what;
        Bytes frame;
        int snr;
    } cases[] = {
        { "RXM-RAW 70 dB-Hz", rxmraw(70), 255 },
        { "RXM-RAW -3 dB-Hz", rxmraw(-3), 0 },
        { "RXM-RAW 63 dB-Hz", rxmraw(63), 252 },
        { "RXM-RAWX 70 dB-Hz", rawxFrame(2000, 100.0, { rawx }), 255 },
        { "TRK-MEAS 70 dB-Hz", trkmeascn0(70.0), 255 },
        { "TRK-MEAS 63.75 dB-Hz", trkmeascn0(63.75), 255 },
        { "TRK-D5 70 dB-Hz", trkd5(0, 1, 70 * 256), 255 },
    };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_UBX);
        feed(ch.raw, RAWFMT_UBX, navsol(2000, 100000, 0x0C));
        ASSERT_EQ(feed(ch.raw, RAWFMT_UBX, c.frame), std::vector<int>({ 1 })) << c.what;
        EXPECT_EQ(ch->obs.records[0].snr[0], c.snr) << c.what;
    }
}

TEST(UbxNavTime, FlagsDecideAndShortPayloadIsRefused)
{
    Channel ch(RAWFMT_UBX);
    feed(ch.raw, RAWFMT_UBX, navsol(2100, 5000, 0x04));
    // Flags 0x04 alone leave the decoder time unset.
    EXPECT_EQ(ch->time.time, 0);
    feed(ch.raw, RAWFMT_UBX, navsol(2100, 5000, 0x0C));
    int week = 0;
    EXPECT_NEAR(etimetogpsweek(ch->time, &week), 5.0, 1e-9);
    EXPECT_EQ(week, 2100);
    // An 11-byte payload for class 1 id 0x20 is too short and is refused.
    Bytes shortp = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(1, 0x20, shortp)), std::vector<int>({ -1 }));
}

TEST(UbxSubframes, UtcWeekWidening)
{
    struct Case {
        double in, out;
    } cases[] = { { 200, 2248 }, { 10, 2314 }, { 256, 256 }, { 300, 300 } };
    // Week 2300 is 2048 + 252. An 8-bit week is placed in the 256-week span nearest this week: 200
    // becomes 2248, 52 weeks back, while 10 becomes 2314, since 2058 would be 242 weeks back.
    // Values of 256 and above stay as they are.
    epochtime_t t = gpsweektoetime(2300, 1000.0);
    for (const Case &c : cases) {
        double utc[8] = { 0, 0, 0, c.in };
        ubxutcweek(t, utc);
        EXPECT_EQ(utc[3], c.out) << c.in;
    }
}

TEST(UbxSubframes, SbasMessageTakesTheDecoderTimeLessOneSecond)
{
    Channel ch(RAWFMT_UBX);
    feed(ch.raw, RAWFMT_UBX, navsol(2100, 5000, 0x0C));
    Bytes p(8 + 40, 0);
    // p[1] is the satellite, and the eight 32-bit words start at payload byte 8.
    p[0] = 1; // SBAS
    p[1] = 133;
    for (int k = 0; k < 8; k++) putU4L(p, 8 + 4 * k, 0x53FFFFFFu + (uint32)k);
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x13, p)), std::vector<int>({ 3 }));
    EXPECT_EQ(ch->sbas_frame.prn, 133);
    // The NAV-SOL time of 5 s gives an SBAS message time of 4 s.
    EXPECT_EQ(ch->sbas_frame.tow, 4);
    EXPECT_EQ(ch->sbas_frame.week, 2100);
    EXPECT_EQ(ch->sbas_frame.msg[0], 0x53);
    EXPECT_EQ(ch->sbas_frame.msg[28] & 0x3F, 0);
    // too short for eight words, and an unknown GNSS identifier
    p.resize(8 + 31);
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x13, p)), std::vector<int>({ -1 }));
    Bytes q(8 + 40, 0);
    // System identifier 4 is not accepted here and is refused.
    q[0] = 4;
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x13, q)), std::vector<int>({ -1 }));
    // RXM-SFRB needs its ten words
    Bytes s(41, 0);
    s[1] = 5;
    EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x11, s)), std::vector<int>({ -1 }));
}

/* RXM-SFRBX carries its identifiers in payload bytes 0-3, TRK-SFRBX in
 * 1-4. A payload too short for them is refused before they are read or
 * described: the checksum and bytes left from an earlier frame are never
 * taken for a system and satellite. */
TEST(UbxSubframes, PayloadShorterThanItsIdentifiersIsRefusedUndescribed)
{
    struct Case {
        int cls, id;
        size_t len;
        int result;
    } cases[] = {
        { 2, 0x13, 0, -1 },
        { 2, 0x13, 3, -1 },
        { 3, 0x0F, 4, -1 },
        { 2, 0x13, 4, -1 }, /* identifiers whole: GPS, then too short for the words */
    };
    for (const Case &c : cases) {
        Channel ch(RAWFMT_UBX);
        ch->msg_text_on = 1;
        /* an earlier full SBAS frame leaves its bytes in the frame buffer */
        Bytes sbas(8 + 40, 0x01);
        sbas[0] = 1;
        sbas[1] = 133;
        feed(ch.raw, RAWFMT_UBX, ubxFrame(2, 0x13, sbas));
        // Clearing the text ensures that any description seen afterwards was written by the short
        // frame itself.
        ch->msg_text[0] = '\0';
        Bytes p(c.len, 0);
        EXPECT_EQ(feed(ch.raw, RAWFMT_UBX, ubxFrame(c.cls, c.id, p)),
                  std::vector<int>({ c.result }))
            << c.len;
        // Identifiers need 4 bytes in RXM-SFRBX and 5 in TRK-SFRBX, since they sit at bytes 1 to
        // 4. Shorter payloads must leave no description.
        if (c.len >= (c.cls == 3 ? 5u : 4u)) {
            EXPECT_NE(ch->msg_text[0], '\0') << c.len;
        } else {
            EXPECT_STREQ(ch->msg_text, "") << c.len;
        }
    }
}

TEST(UbxCommands, WorkedFrames)
{
    struct Case {
        const char *text;
        Bytes out;
    } cases[] = {
        { "CFG-RATE 1000 1 0",
          { 0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0xE8, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x37 } },
        { "  CFG-RATE   1000 1   0",
          { 0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0xE8, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x37 } },
        { "CFG-RATE 1000 1 0 7",
          { 0xB5, 0x62, 0x06, 0x08, 0x07, 0x00, 0xE8, 0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x08,
            0x47 } },
        { "CFG-rate 1000", {} },
        { "RATE 1000", {} },
        { "CFG- 1", {} },
        { "CFG-", {} },
        { "", {} },
    };
    for (const Case &c : cases) {
        uint8 out[UBX_MAXCMD];
        int n = gen_ubxf(c.text, out);
        EXPECT_EQ(Bytes(out, out + n), c.out) << c.text;
    }
    uint8 out[UBX_MAXCMD];
    // Fields left out are zero-filled, so the frame keeps its full 14 bytes.
    ASSERT_EQ(gen_ubxf("CFG-RATE 1000", out), 14);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[10], 0);
    // 116 bytes are a 108-byte payload. The text "abc" is padded with spaces to 32 bytes at
    // payload offset 12, and the string fields that were not given are filled with spaces through
    // the last payload byte, 107.
    ASSERT_EQ(gen_ubxf("CFG-USB 1 2 3 4 5 6 abc", out), 116);
    EXPECT_EQ(memcmp(out + 6 + 12, "abc                             ", 32), 0);
    EXPECT_EQ(out[6 + 44], ' ');
    EXPECT_EQ(out[6 + 107], ' ');
    // 300 in a U1 field is cut to 0x2C; -1 in a U2 field is FF FF; U4 above 2^31 fits
    ASSERT_EQ(gen_ubxf("CFG-MSG 300", out), 16);
    EXPECT_EQ(out[6], 0x2C);
    ASSERT_EQ(gen_ubxf("CFG-ANT -1", out), 12);
    EXPECT_EQ(out[6], 0xFF);
    EXPECT_EQ(out[7], 0xFF);
    ASSERT_EQ(gen_ubxf("CFG-ITFM 4294967295", out), 16);
    // 4294967295 fills all four bytes, and its top byte sits at payload offset 3.
    EXPECT_EQ(out[9], 0xFF);
    EXPECT_TRUE(ubxchecksumok(out, 16));
}

// Every CFG frame of pygpsdata-ALL.log whose layout gen_ubxf knows, written
// back as a command text with its field values, gives the same bytes.
TEST(UbxCommands, CfgFramesOfTheCaptureAreRebuiltFromTheirValues)
{
    struct Row {
        const char *name;
        int id;
        // Each character is the type of one field, in payload order.
        const char *types; // 1 U1 2 U2 4 U4 a I1 b I2 d I4 f R4 g R8
    } rows[] = {
        { "PRT", 0x00, "112442222" },
        { "MSG", 0x01, "11111111" },
        { "NMEA", 0x17, "1111" },
        { "RATE", 0x08, "222" },
        { "RST", 0x04, "211" },
        { "RXM", 0x11, "11" },
        { "ANT", 0x13, "22" },
        { "SBAS", 0x16, "11114" },
        { "ITFM", 0x39, "44" },
        { "LOGFILTER", 0x47, "112224" },
        { "PWR", 0x57, "11114" },
        { "RINV", 0x34, "11" },
        { "ODO", 0x1E, "111111111" },
        { "PM2", 0x3B, "1111444422" },
        { "TPS", 0x31, "1111bb4444d4" },
        { "NAV5", 0x24, "211d4a122221111112111111" },
        { "NAVX5", 0x23, "2241111111111211111111112" },
        { "GNSS", 0x3E, "111111114" },
    };
    Bytes data = readFile("pygpsdata-ALL.log");
    int matched = 0;
    // Scans the capture for sync pairs and steps over each frame by its length plus 8.
    for (size_t at = 0; at + 8 <= data.size();) {
        if (!(data[at] == 0xB5 && data[at + 1] == 0x62)) {
            at++;
            continue;
        }
        size_t len = (size_t)(data[at + 4] | (data[at + 5] << 8));
        Bytes frame(data.begin() + at, data.begin() + at + len + 8);
        at += len + 8;
        if (frame[2] != 0x06) continue;
        for (const Row &r : rows) {
            if (r.id != frame[3]) continue;
            std::ostringstream text;
            text << "CFG-" << r.name;
            size_t o = 6, end = 6 + len;
            int tokens = 0;
            // Fields are printed by type for as long as they start inside the payload. RATE's E8
            // 03 01 00 00 00, for example, becomes "CFG-RATE 1000 1 0".
            for (const char *t = r.types; *t && o < end; t++, tokens++) {
                const uint8 *p = frame.data() + o;
                switch (*t) {
                case '1':
                    text << ' ' << (int)p[0];
                    o += 1;
                    break;
                case 'a':
                    text << ' ' << (int)(int8)p[0];
                    o += 1;
                    break;
                case '2':
                    text << ' ' << (p[0] | (p[1] << 8));
                    o += 2;
                    break;
                case 'b':
                    text << ' ' << (int16)(p[0] | (p[1] << 8));
                    o += 2;
                    break;
                case '4':
                    text << ' ' << (uint32)(p[0] | p[1] << 8 | p[2] << 16 | (uint32)p[3] << 24);
                    o += 4;
                    break;
                case 'd':
                    text << ' ' << (int32)(p[0] | p[1] << 8 | p[2] << 16 | (uint32)p[3] << 24);
                    o += 4;
                    break;
                }
            }
            // Bytes that the types do not cover are appended one value each.
            for (; o < end; o++, tokens++) text << ' ' << (int)frame[o];
            // Frames are skipped when a field overruns the payload or the text would need more
            // than 31 values.
            if (o != end || tokens > 31) continue; // does not fit the command syntax
            uint8 out[UBX_MAXCMD];
            int n = gen_ubxf(text.str().c_str(), out);
            EXPECT_EQ(Bytes(out, out + n), frame) << text.str();
            matched++;
        }
    }
    // At least 12 CFG frames of the capture must be rebuilt byte for byte.
    EXPECT_GE(matched, 12);
    printf("CFG frames rebuilt: %d\n", matched);
}

} // namespace
