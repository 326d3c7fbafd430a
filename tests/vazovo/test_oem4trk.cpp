/*
 * Tracking status word, TRACKSTAT, SATVIS2, RANGECMP and RANGE: signal
 * mapping, bit layout, ADR roll-over, lock-time slips, count checks and the
 * secondary-antenna partner.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "oem4_frames.h"

using oemtest::Bytes;
using oemtest::Channels;
using oemtest::CmpRecord;
using oemtest::feed;
using oemtest::gps_l1;
using oemtest::kCodeLock;
using oemtest::kHalf;
using oemtest::kLocked;
using oemtest::kParity;
using oemtest::kPhaseLock;
using oemtest::long_frame;
using oemtest::put_i4;
using oemtest::put_r4;
using oemtest::put_r8;
using oemtest::put_u2;
using oemtest::put_u4;
using oemtest::rangecmp_body;
using oemtest::word;

/* ---- tracking status word ----------------------------------------------- */

TEST(Oem4Track, StatusWordTable)
{
    // Each case builds a status word from a system and signal with word(), and checks the slot,
    // system and observation code it decodes to; slot -1 marks a pair that has no signal, and
    // system 7 is not recognised at all.
    struct Case {
        uint32 w;
        int slot, sys, code;
    } cases[] = {
        { 0x00000000, 0, SYS_GPS, 1 },    { word(0, 16), 0, SYS_GPS, 8 },
        { word(0, 5), 1, SYS_GPS, 20 },   { word(0, 9), 1, SYS_GPS, 20 },
        { word(0, 17), 1, SYS_GPS, 20 },  { word(0, 14), 2, SYS_GPS, 25 },
        { word(5, 0), 0, SYS_QZS, 1 },    { word(5, 14), 2, SYS_QZS, 25 },
        { word(1, 0), 0, SYS_GLO, 1 },    { word(1, 1), 1, SYS_GLO, 14 },
        { word(1, 5), 1, SYS_GLO, 19 },   { word(1, 6), 2, SYS_GLO, 45 },
        { word(3, 1), 0, SYS_GAL, 11 },   { word(3, 2), 0, SYS_GAL, 1 },
        { word(3, 12), 1, SYS_GAL, 25 },  { word(3, 17), 2, SYS_GAL, 28 },
        { word(4, 0), 0, SYS_BDS, 40 },   { word(4, 4), 0, SYS_BDS, 40 },
        { word(4, 7), 0, SYS_BDS, 2 },    { word(4, 1), 1, SYS_BDS, 27 },
        { word(4, 5), 1, SYS_BDS, 27 },   { word(4, 17), 1, SYS_BDS, 27 },
        { word(4, 9), 1, SYS_BDS, 25 },   { word(4, 2), 2, SYS_BDS, 42 },
        { word(4, 6), 2, SYS_BDS, 42 },   { word(2, 0), 0, SYS_SBS, 1 },
        { word(2, 6), 2, SYS_SBS, 24 },   { word(6, 0), 0, SYS_IRN, 24 },
        { word(4, 3), -1, SYS_BDS, -99 }, { word(0, 1), -1, SYS_GPS, -99 },
        { word(7, 0), -1, -99, -99 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.w);
        // Outputs start at -99 or -1 so that the test can tell which ones the decoder wrote.
        int sys = -99, code = -99, track = -1, pl = -1, cl = -1, pa = -1, hc = -1;
        // On a -1 return the code stays -99, and for an unknown system the system stays -99 as
        // well.
        EXPECT_EQ(decode_track_status(c.w, &sys, &code, &track, &pl, &cl, &pa, &hc), c.slot);
        EXPECT_EQ(sys, c.sys);
        EXPECT_EQ(code, c.code);
        // None of these words carries a tracking state or flag bits, so all five outputs must be
        // written as 0.
        EXPECT_EQ(track, 0);
        EXPECT_EQ(pl + cl + pa + hc, 0);
    }
    int sys, code, track, pl, cl, pa, hc;
    // The low five bits (0x1F) become the tracking state 31, and kLocked with kHalf sets each of
    // the four flags to 1.
    decode_track_status(0x1F | kLocked | kHalf, &sys, &code, &track, &pl, &cl, &pa, &hc);
    EXPECT_EQ(track, 31);
    EXPECT_EQ(pl, 1);
    EXPECT_EQ(cl, 1);
    EXPECT_EQ(pa, 1);
    EXPECT_EQ(hc, 1);
}

TEST(Oem4Track, SignalOptionsTable)
{
    // signal_slot takes the option string, the system, the code and a default slot, and returns
    // the slot to use or -1 to drop the signal.
    struct Case {
        const char *opt;
        int sys, code, slot, expect;
    } cases[] = {
        { "", SYS_GLO, 19, 1, 1 },      { "-RL2C", SYS_GLO, 19, 1, -1 },
        { "-RL2C", SYS_GLO, 14, 1, 1 }, { "", SYS_GAL, 1, 0, 0 },
        { "-EL1B", SYS_GAL, 1, 0, -1 }, { "-EL1B", SYS_GAL, 11, 0, 0 },
        { "-GL1P", SYS_GPS, 1, 0, -1 }, { "-GL1P", SYS_GPS, 2, 0, 0 },
        { "-GL1P", SYS_GPS, 20, 1, 1 }, { "-GL2X", SYS_GPS, 20, 1, -1 },
        { "-GL2X", SYS_GPS, 18, 1, 1 }, { "", SYS_GPS, 17, 2, 1 },
        { "", SYS_IRN, 24, 2, 2 },      { "", SYS_BDS, 40, 3, -1 },
        { "", SYS_GAL, 28, 0, 2 },      { nullptr, SYS_QZS, 1, 0, 0 },
    };
    // For example "-RL2C" drops GLONASS code 19 but keeps code 14; IRNSS code 24 keeps slot 2,
    // BeiDou code 40 with slot 3 is dropped, Galileo code 28 moves from slot 0 to 2, and a null
    // option string behaves like an empty one.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.opt ? c.opt : "null") << " sys " << c.sys << " code " << c.code);
        EXPECT_EQ(signal_slot(c.opt, c.sys, c.code, c.slot), c.expect);
    }
}

TEST(Oem4Track, ObservationRecordFor)
{
    // calloc gives MAXOBSRAW zeroed records; the set starts with count 0.
    obs_t obs = { 0, 0, (satobs_t *)std::calloc(MAXOBSRAW, sizeof(satobs_t)) };
    obs.records[0].lock_sec[0] = 7.0f;
    obs.records[0].snr[1] = 99;
    epochtime_t t1 = gpsweektoetime(2200, 10.0), t2 = gpsweektoetime(2200, 11.0);
    // Satellite 5 at t1 takes record 0; its snr is cleared while lock_sec is kept.
    EXPECT_EQ(obs_record_for(&obs, t1, 5), 0);
    EXPECT_EQ(obs.records[0].snr[1], 0);
    EXPECT_EQ(obs.records[0].lock_sec[0], 7.0f); /* kept from an earlier epoch */
    EXPECT_EQ(obs_record_for(&obs, t2, 5), 0);
    // Satellites 6 to 68 at t1 take records 1 to 63, which brings the count to 64.
    for (int s = 6; s < 6 + 63; s++) EXPECT_EQ(obs_record_for(&obs, t1, (uint8)s), s - 5);
    EXPECT_EQ(obs.count, 64);
    EXPECT_EQ(obs_record_for(&obs, t1, 100), -1);
    // Once the set is full, even a satellite that is already present returns -1.
    EXPECT_EQ(obs_record_for(&obs, t1, 5), -1); /* a full set: -1 before any search */
    EXPECT_EQ(obs_record_for(&obs, t1, 68), -1);
    // With the count back at 63, satellite 5 is found again at record 0.
    obs.count = 63;
    EXPECT_EQ(obs_record_for(&obs, t1, 5), 0);
    std::free(obs.records);
}

/* ---- TRACKSTAT ---------------------------------------------------------- */

namespace
{

// One TRACKSTAT entry as trackstat_body writes it: PRN, GLONASS frequency channel, status word and
// C/N0.
struct Entry {
    int prn;
    int glofreq;
    uint32 word;
    float cn0;
};

// Layout: the entry count at offset 12, then 40-byte entries from offset 16 (two entries give 96
// bytes); the frequency is stored plus 7, and an n_override other than 0xFFFFFFFF replaces the
// real count.
Bytes trackstat_body(const std::vector<Entry> &e, uint32 n_override = 0xFFFFFFFFu)
{
    Bytes b(16 + 40 * e.size(), 0);
    put_u4(b, 12, n_override != 0xFFFFFFFFu ? n_override : (uint32)e.size());
    for (size_t i = 0; i < e.size(); i++) {
        size_t o = 16 + 40 * i;
        put_u2(b, o, (uint16)e[i].prn);
        put_u2(b, o + 2, (uint16)(e[i].glofreq + 7));
        put_u4(b, o + 4, e[i].word);
        put_r4(b, o + 20, e[i].cn0);
    }
    return b;
}

// Linear search over the stored records; returns null when the satellite is absent.
const satobs_t *find_sat(const obs_t &obs, int sat)
{
    for (int i = 0; i < obs.count; i++)
        if (obs.records[i].sat == sat) return &obs.records[i];
    return nullptr;
}

} // namespace

// Eight entries give four records: G5 holding two signals, G12, G13 and GLONASS slot 1 (satellite
// 33); entries with an unknown system or a PRN that does not exist add nothing.
TEST(Oem4Trackstat, EntriesToRecords)
{
    Channels ch;
    std::vector<Entry> e = {
        { 5, 0, word(0, 0), 45.3f },   /* L1 C/A */
        { 5, 0, word(0, 9), 38.0f },   /* L2 P(Y) */
        { 5, 0, word(0, 14), 0.0f },   /* no C/N0: nothing */
        { 12, 0, word(0, 0), 70.0f },  /* above the byte: clamped */
        { 13, 0, word(0, 0), 300.0f }, /* out of range: none */
        { 38, -4, word(1, 0), 40.0f }, /* GLONASS slot 1 */
        { 3, 0, word(7, 0), 40.0f },   /* unknown system */
        { 40, 0, word(0, 0), 40.0f },  /* no such GPS PRN */
    };
    EXPECT_EQ(feed(ch.raw(0), long_frame(83, trackstat_body(e), 2200, 1000)).back(), 83);
    const obs_t &obs = ch.raw(0).obs;
    EXPECT_EQ(obs.count, 4);
    const satobs_t *g5 = find_sat(obs, 5);
    ASSERT_NE(g5, nullptr);
    // snr is C/N0 times 4, rounded: 45.3 gives 181 and 38 gives 152.
    EXPECT_EQ(g5->snr[0], 181);
    EXPECT_EQ(g5->code[0], 1);
    EXPECT_EQ(g5->snr[1], 152);
    EXPECT_EQ(g5->code[1], 20);
    // The L5 entry with C/N0 0 leaves code[2] at 0.
    EXPECT_EQ(g5->code[2], 0);
    // 70 * 4 = 280 is clamped to 255, while 300 falls outside the range and stores 0.
    EXPECT_EQ(find_sat(obs, 12)->snr[0], 255);
    EXPECT_EQ(find_sat(obs, 13)->snr[0], 0);
    EXPECT_NE(find_sat(obs, 33), nullptr);
    // The GLONASS frequency, passed as -4 + 7, is written to geph[0].
    EXPECT_EQ(ch.raw(0).nav.geph[0].frq, -4);
    EXPECT_EQ(ch.raw(0).last_log_id, 83);
    EXPECT_EQ(ch.raw(0).antenna, 0);
}

TEST(Oem4Trackstat, CountChecks)
{
    Bytes one_short = trackstat_body({ { 5, 0, 0, 40.0f } });
    one_short.pop_back();
    struct Case {
        const char *name;
        Bytes body;
        int expect;
    } cases[] = {
        { "no entries, frame length 44", trackstat_body({}), 83 },
        { "no entries, frame length 43", Bytes(15, 0), -1 },
        { "one entry missing a byte", one_short, -1 },
        { "count that would wrap a 32-bit product",
          trackstat_body({ { 5, 0, 0, 40.0f } }, 0x06666667u), -1 },
        { "largest count", trackstat_body({ { 5, 0, 0, 40.0f } }, 0xFFFFFFFEu), -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Channels ch;
        // Each case starts with three records left over and must end with none, even when the
        // frame is refused.
        ch.raw(0).obs.count = 3;
        EXPECT_EQ(feed(ch.raw(0), long_frame(83, c.body, 2200, 1000)).back(), c.expect);
        EXPECT_EQ(ch.raw(0).obs.count, 0);
    }
}

TEST(Oem4Trackstat, SecondaryAntennaGoesToThePartner)
{
    std::vector<Entry> e = { { 5, 0, word(0, 0), 45.0f }, { 7, 0, word(0, 0), 40.0f } };
    // The last argument of long_frame is the antenna code; codes 1 to 3 must all send the epoch to
    // channel 1.
    for (uint8 ant : { 1, 2, 3 }) {
        SCOPED_TRACE(ant);
        Channels ch;
        EXPECT_EQ(feed(ch.raw(0), long_frame(83, trackstat_body(e), 2200, 1000, ant)).back(), 83);
        EXPECT_EQ(ch.raw(0).obs.count, 0);
        EXPECT_EQ(ch.raw(1).obs.count, 2);
        EXPECT_EQ(ch.raw(1).antenna, ant);
        // 45 dB-Hz times 4 gives 180.
        EXPECT_EQ(ch.raw(1).obs.records[0].snr[0], 180);
        // The partner takes channel 0's epoch time.
        EXPECT_EQ(ch.raw(1).time.time, ch.raw(0).time.time);
    }
    /* A channel without a partner keeps its epoch and writes nowhere else. */
    Channels ch;
    // With the partner removed, the records stay on channel 0, which still takes the antenna code.
    oem4_set_partner(&ch.raw(0), nullptr);
    EXPECT_EQ(feed(ch.raw(0), long_frame(83, trackstat_body(e), 2200, 1000, 1)).back(), 83);
    EXPECT_EQ(ch.raw(0).obs.count, 2);
    EXPECT_EQ(ch.raw(1).obs.count, 0);
    EXPECT_EQ(ch.raw(0).antenna, 1);
}

/* ---- SATVIS2 ------------------------------------------------------------ */

namespace
{

// Layout: the system at offset 0 and the count at 12, then 40-byte entries: satellite id, health,
// and two doubles at offsets 8 and 16, which the test below reads back as elevation and azimuth in
// degrees.
Bytes satvis_body(uint32 sys, const std::vector<std::array<double, 4>> &e)
{
    Bytes b(16 + 40 * e.size(), 0);
    put_u4(b, 0, sys);
    put_u4(b, 12, (uint32)e.size());
    for (size_t i = 0; i < e.size(); i++) {
        size_t o = 16 + 40 * i;
        put_u4(b, o, (uint32)e[i][0]);
        put_u4(b, o + 4, (uint32)e[i][1]);
        put_r8(b, o + 8, e[i][2]);
        put_r8(b, o + 16, e[i][3]);
    }
    return b;
}

} // namespace

TEST(Oem4Satvis, SystemEntries)
{
    Channels ch;
    satstatus_t *ss = ch.svr->rtk_slot[0].satstat;
    // GPS 10 is not in the log; GLONASS 34 belongs to another system.
    ss[9].system = SYS_GPS; /* G10: not listed, hidden */
    ss[9].valid = 0;
    ss[33].system = SYS_GLO; /* another system: untouched */
    ss[33].valid = 0;
    // G3: elevation 45 and azimuth 90 degrees; G4: health 0x20.
    Bytes b = satvis_body(0, { { 3, 0, 45.0, 90.0 }, { 4, 0x20, 10.0, 180.0 } });
    EXPECT_EQ(feed(ch.raw(0), long_frame(1043, b, 2200, 1000)).back(), 1043);
    EXPECT_EQ(ss[2].system, SYS_GPS);
    EXPECT_EQ(ss[2].valid, 0);
    // azel[0] is the azimuth, 90 degrees giving pi/2, and azel[1] the elevation, 45 degrees giving
    // pi/4.
    EXPECT_NEAR(ss[2].azel[0], VZ_PI / 2, 1e-12);
    EXPECT_NEAR(ss[2].azel[1], VZ_PI / 4, 1e-12);
    EXPECT_EQ(ss[3].valid, 1); /* health bit 5 */
    EXPECT_EQ(ss[9].valid, 1);
    EXPECT_EQ(ss[33].valid, 0);
    // Entries take the server's last_time[0] as their time.
    EXPECT_EQ(ss[0].entry_time.time, ch.svr->last_time[0].time);
    EXPECT_EQ(ch.raw(0).last_log_id, 1043);

    // System 3 with no entries is refused with -1.
    EXPECT_EQ(feed(ch.raw(0), long_frame(1043, satvis_body(3, {}), 2200, 1000)).back(), -1);
    Bytes wrap = satvis_body(0, { { 3, 0, 45.0, 90.0 } });
    // 0x06666667 * 40 = 2^32 + 24: a count that wraps a 32-bit product must be refused.
    put_u4(wrap, 12, 0x06666667u);
    EXPECT_EQ(feed(ch.raw(0), long_frame(1043, wrap, 2200, 1000)).back(), -1);
}

/* SATVIS2 satellite ids are the OEM7 satellite-id type: the GLONASS slot in
 * the low 16 bits with the signed frequency channel above it, SBAS the PRN as
 * broadcast. BESTSATS carries the same type: the ids of a real BESTSATSB
 * frame (ASCII form: GLONASS 22-3 15 23+3 1+1 7+5 14-7 24+2 8+6, SBAS 133 138
 * 131), put into a SATVIS2 of each system, must all reach the sky view. */
TEST(Oem4Satvis, RealGlonassAndSbasIdsReachTheSkyView)
{
    // The file must be exactly 676 bytes, its CRC over the first 672 must match the 4 bytes that
    // follow, and the message id at offset 4 must be 1194.
    Bytes f = oemtest::read_file("edie_bestsats.bin");
    ASSERT_EQ(f.size(), 676u);
    ASSERT_EQ(rtk_crc32(f.data(), 672), oem_u4(&f[672]));
    ASSERT_EQ(oem_u2(&f[4]), 1194);
    struct Case {
        uint32 vis_sys;
        int sys;
        std::vector<int> prns; /* from the ASCII form */
    } cases[] = {
        { 1, SYS_GLO, { 22, 15, 23, 1, 7, 14, 24, 8 } },
        { 2, SYS_SBS, { 133, 138, 131 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vis_sys);
        std::vector<std::array<double, 4>> entries;
        // The entry count at offset 28 must be 40; 16-byte entries start at offset 32, with the
        // system in their first 4 bytes and the satellite id in the next 4.
        uint32 n = oem_u4(&f[28]);
        ASSERT_EQ(n, 40u);
        for (uint32 i = 0; i < n; i++) {
            const uint8 *e = &f[32 + 16 * i];
            if (oem_u4(e) != c.vis_sys) continue;
            // Each entry takes elevation 10 + k and azimuth 100 + k, so the entries can be told
            // apart after decoding.
            double k = (double)entries.size();
            // The id is passed on as it is, leaving the handler to split it into PRN or slot.
            entries.push_back({ (double)oem_u4(e + 4), 0, 10.0 + k, 100.0 + k });
        }
        ASSERT_EQ(entries.size(), c.prns.size());

        Channels ch;
        satstatus_t *ss = ch.svr->rtk_slot[0].satstat;
        EXPECT_EQ(
            feed(ch.raw(0), long_frame(1043, satvis_body(c.vis_sys, entries), 2171, 330820000))
                .back(),
            1043);
        int stored = 0;
        // Exactly as many satellites of the system must be stored as the ASCII form lists, with no
        // extra ones.
        for (int i = 0; i < MAXSAT; i++) stored += ss[i].system == c.sys;
        EXPECT_EQ(stored, (int)c.prns.size());
        for (size_t k = 0; k < c.prns.size(); k++) {
            int sat = satindex(c.sys, c.prns[k]);
            ASSERT_GT(sat, 0);
            const satstatus_t &s = ss[sat - 1];
            EXPECT_EQ(s.system, c.sys) << c.prns[k];
            EXPECT_EQ(s.valid, 0) << c.prns[k];
            EXPECT_NEAR(s.azel[0], (100.0 + k) * VZ_D2R, 1e-12) << c.prns[k];
            EXPECT_NEAR(s.azel[1], (10.0 + k) * VZ_D2R, 1e-12) << c.prns[k];
            EXPECT_EQ(s.entry_time.time, ch.svr->last_time[0].time);
        }
    }
}

/* ---- RANGECMP ----------------------------------------------------------- */

namespace
{

// The GPS L1 carrier wavelength in metres, c / 1.57542 GHz, about 0.19 m.
const double kL1 = VZ_CLIGHT / 1.57542e9;

} // namespace

TEST(Oem4Rangecmp, BitLayout)
{
    CmpRecord r = gps_l1(7, 21000000.5, -1000.25, 12.5);
    // The pseudorange field is split across a high byte and 28 low bits, which must join again
    // into one value.
    r.psr128 = (0x5Bull << 28) | 0x0ABCDEFull; /* high byte and low 28 bits */
    r.adr_std4 = 5;
    r.byte23 = 0x9C;
    // A GLONASS record: PRN 38, stored frequency 3 (3 - 7 = -4) and C/N0 field 31 (20 + 31 = 51
    // dB-Hz).
    CmpRecord g = {};
    g.word = word(1, 1, kLocked);
    g.prn = 38;
    g.glofreq7 = 3;
    g.cn0_20 = 31;
    g.byte22 = 9;
    g.adr_std4 = 2;
    Channels ch;
    EXPECT_EQ(feed(ch.raw(0), long_frame(140, rangecmp_body({ r, g }), 2200, 1000)).back(), 140);
    const obs_t &obs = ch.raw(0).obs;
    ASSERT_EQ(obs.count, 2);
    const satobs_t *o = find_sat(obs, 7);
    ASSERT_NE(o, nullptr);
    // The pseudorange is the joined value in units of 1/128 m.
    EXPECT_DOUBLE_EQ(o->range[0], (double)((0x5Bull << 28) | 0x0ABCDEFull) / 128.0);
    EXPECT_FLOAT_EQ(o->doppler[0], -1234.5f);
    EXPECT_FLOAT_EQ(o->lock_sec[0], 12.5f);
    EXPECT_EQ(o->snr[0], 45 * 4);
    EXPECT_EQ(o->code[0], 1);
    EXPECT_EQ(o->lli[0], 0);
    EXPECT_EQ(o->phase_std_code[0], 5);
    EXPECT_EQ(o->aux[0], 0x9C);
    // The whole status word is kept with the signal.
    EXPECT_EQ(o->track_status[0], r.word);
    EXPECT_EQ(o->freq_channel, 0);

    const satobs_t *s1 = find_sat(obs, 33);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->code[1], 14);
    EXPECT_EQ(s1->freq_channel, -4);
    // 51 dB-Hz times 4 gives 204.
    EXPECT_EQ(s1->snr[1], 51 * 4);
    EXPECT_EQ(s1->phase_std_code[1], 9);
    EXPECT_EQ(ch.raw(0).last_log_id, 140);
}

TEST(Oem4Rangecmp, AdrRollOverTable)
{
    // The ADR is one 2^23-cycle turn (8388608 cycles) off per wrap, and the phase is expected to
    // follow range / lambda again after the sign change: a wrapped ADR still gives the unwrapped
    // value.
    struct Case {
        double psr, adr;
        double phase;
    } cases[] = {
        /* ADR follows -range/lambda: no roll. */
        { 20000000.0, -20000000.0 / kL1 + 0.5, 20000000.0 / kL1 - 0.5 },
        /* ADR wrapped by one 2^23-cycle turn. */
        { 20000000.0, -20000000.0 / kL1 + 8388608.0 + 0.25, 20000000.0 / kL1 - 0.25 },
        { 20000000.0, -20000000.0 / kL1 + 2 * 8388608.0, 20000000.0 / kL1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.adr);
        // The ADR is rounded to 1/256 cycle, and a value whose 1/256-cycle count does not fit in a
        // signed 32-bit integer is skipped.
        double adr_q = std::llround(c.adr * 256.0) / 256.0;
        if (std::fabs(adr_q) >= 2147483647.0 / 256.0) continue;
        Channels ch;
        EXPECT_EQ(feed(ch.raw(0),
                       long_frame(140, rangecmp_body({ gps_l1(3, c.psr, c.adr, 1.0) }), 2200, 1000))
                      .back(),
                  140);
        EXPECT_NEAR(ch.raw(0).obs.records[0].phase[0], c.phase, 0.01);
    }
}

TEST(Oem4Rangecmp, LockTimeSlipTable)
{
    // A slip is flagged in lli bit 0 when the lock time grew by no more than dt - 0.05 between two
    // epochs dt apart.
    struct Case {
        const char *name;
        double lock1, lock2, dt;
        int slip;
    } cases[] = {
        { "lock grew with time", 10.0, 11.0, 1.0, 0 },
        { "lock grew by exactly dt - 0.05", 10.0, 10.95, 1.0, 1 },
        { "lock grew by more", 10.0, 10.96875, 1.0, 0 },
        { "lock restarted", 10.0, 0.5, 1.0, 1 },
        { "lock at its ceiling never slips", 65535.96875, 65535.96875, 100.0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Channels ch;
        uint32 ms = 1000;
        // The first epoch never flags a slip.
        feed(ch.raw(0),
             long_frame(140, rangecmp_body({ gps_l1(3, 2e7, -1e6, c.lock1) }), 2200, ms));
        EXPECT_EQ(ch.raw(0).obs.records[0].lli[0] & 1, 0);
        // The second header time is dt later in whole milliseconds.
        ms += (uint32)std::llround(c.dt * 1000.0);
        feed(ch.raw(0),
             long_frame(140, rangecmp_body({ gps_l1(3, 2e7, -1e6, c.lock2) }), 2200, ms));
        EXPECT_EQ(ch.raw(0).obs.records[0].lli[0] & 1, c.slip);
    }
}

TEST(Oem4Rangecmp, FlagsTable)
{
    // The range needs code lock, the phase and doppler need phase lock; lli is 2 when parity is
    // not known and 64 with the half-cycle flag.
    struct Case {
        uint32 flags;
        bool range, phase;
        int lli;
    } cases[] = {
        { kLocked, true, true, 0 },
        { kParity | kCodeLock, true, false, 0 },   /* no phase lock */
        { kPhaseLock | kParity, false, true, 0 },  /* no code lock */
        { kPhaseLock | kCodeLock, true, true, 2 }, /* parity unknown */
        { kLocked | kHalf, true, true, 64 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // An ADR of -2e7 / lambda is given, so that a kept phase is non-zero.
        CmpRecord r = gps_l1(3, 2e7, -2e7 / kL1, 5.0);
        r.word = word(0, 0, c.flags);
        Channels ch;
        feed(ch.raw(0), long_frame(140, rangecmp_body({ r }), 2200, 1000));
        const satobs_t &o = ch.raw(0).obs.records[0];
        EXPECT_EQ(o.range[0] != 0.0, c.range);
        EXPECT_EQ(o.phase[0] != 0.0, c.phase);
        EXPECT_EQ(o.doppler[0] != 0.0f, c.phase);
        EXPECT_EQ(o.lli[0], c.lli);
        // half_cycle is indexed by satellite - 1 (row 2 for satellite 3) and slot.
        EXPECT_EQ(ch.raw(0).half_cycle[2][0], (c.flags & kHalf) ? 1 : 0);
    }
}

TEST(Oem4Rangecmp, CountChecksAndAntennas)
{
    Bytes body = rangecmp_body({ gps_l1(3, 2e7, -1e6, 1.0), gps_l1(4, 2e7, -1e6, 1.0) });
    Channels ch;
    Bytes cut(body.begin(), body.end() - 1);
    // A body one byte short is refused with -1 and leaves no record.
    EXPECT_EQ(feed(ch.raw(0), long_frame(140, cut, 2200, 1000)).back(), -1);
    EXPECT_EQ(ch.raw(0).obs.count, 0);
    Bytes wrap = body;
    // 0x0AAAAAAB * 24 = 2^32 + 8, which would pass a length check done in 32 bits.
    put_u4(wrap, 0, 0x0AAAAAABu); /* 24 * n wraps 32 bits */
    EXPECT_EQ(feed(ch.raw(0), long_frame(140, wrap, 2200, 1000)).back(), -1);
    // A body that holds only a count of 0 is accepted.
    EXPECT_EQ(feed(ch.raw(0), long_frame(140, Bytes(4, 0), 2200, 1000)).back(), 140);

    /* The count is read and reported before the length is checked, also when
     * the body is too short to hold it (it then reads the CRC). */
    ch.raw(0).msg_text_on = 1;
    for (int id : { 140, 43 }) {
        SCOPED_TRACE(id);
        // An empty body is refused, yet the message text already holds " nobs=".
        EXPECT_EQ(feed(ch.raw(0), long_frame(id, Bytes(), 2200, 1000)).back(), -1);
        EXPECT_NE(strstr(ch.raw(0).msg_text, " nobs="), nullptr) << ch.raw(0).msg_text;
        EXPECT_EQ(ch.raw(0).obs.count, 0);
    }
    EXPECT_EQ(feed(ch.raw(0), long_frame(140, body, 2200, 1000)).back(), 140);
    EXPECT_NE(strstr(ch.raw(0).msg_text, " nobs= 2"), nullptr) << ch.raw(0).msg_text;
    ch.raw(0).msg_text_on = 0;

    /* Antenna code 2: the epoch moves to channel 1 (RANGECMP), stays (RANGE). */
    EXPECT_EQ(feed(ch.raw(0), long_frame(140, body, 2200, 2000, 2)).back(), 140);
    EXPECT_EQ(ch.raw(0).obs.count, 0);
    EXPECT_EQ(ch.raw(1).obs.count, 2);
    EXPECT_EQ(ch.raw(1).antenna, 2);
    EXPECT_EQ(ch.raw(0).antenna, 2);

    /* A partner whose set-up failed has no records: it is given no count to
     * read through, and the epoch leaves channel 0 all the same. */
    free_raw(&ch.raw(1));
    // After free_raw the count is set to 0 by hand, so the channel is like a partner whose set-up
    // failed.
    ch.raw(1).obs.count = 0;
    // The epoch still leaves channel 0 and nothing is written to the partner, which only takes the
    // antenna code.
    EXPECT_EQ(feed(ch.raw(0), long_frame(140, body, 2200, 3000, 1)).back(), 140);
    EXPECT_EQ(ch.raw(0).obs.count, 0);
    EXPECT_EQ(ch.raw(1).obs.count, 0);
    EXPECT_EQ(ch.raw(1).antenna, 1);
}

/* ---- RANGE -------------------------------------------------------------- */

namespace
{

// One RANGE observation: the count 1 at offset 0, then a 44-byte record with the PRN at 4,
// pseudorange 2e7 at 8, its standard deviation 0.5 at 16, ADR -1e6 at 20, ADR std at 28, C/N0 at
// 36 and the status word at 44.
Bytes range_body(int prn, uint32 w, double cn0, float adr_std)
{
    Bytes b(4 + 44, 0);
    put_u4(b, 0, 1);
    put_u2(b, 4, (uint16)prn);
    put_u2(b, 6, 7);
    put_r8(b, 8, 2e7);
    put_r4(b, 16, 0.5f);
    put_r8(b, 20, -1e6);
    put_r4(b, 28, adr_std);
    put_r4(b, 32, 100.0f);
    put_r4(b, 36, (float)cn0);
    put_r4(b, 40, 3.0f);
    put_u4(b, 44, w);
    return b;
}

} // namespace

TEST(Oem4Range, ValuesAndAntennas)
{
    // C/N0 45.25 gives 181 (times 4, rounded), 70 clamps to 255 and -1 gives 0; ADR std 0.004, 300
    // and 2.7 give codes 0, 255 and 2.
    struct Case {
        double cn0;
        float adr_std;
        int snr, std_code;
    } cases[] = { { 45.25, 0.004f, 181, 0 }, { 70.0, 300.0f, 255, 255 }, { -1.0, 2.7f, 0, 2 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cn0);
        Channels ch;
        EXPECT_EQ(
            feed(ch.raw(0),
                 long_frame(43, range_body(9, word(0, 0, kLocked), c.cn0, c.adr_std), 2200, 1000))
                .back(),
            43);
        ASSERT_EQ(ch.raw(0).obs.count, 1);
        const satobs_t &o = ch.raw(0).obs.records[0];
        EXPECT_EQ(o.snr[0], c.snr);
        EXPECT_EQ(o.phase_std_code[0], c.std_code);
        // The phase is the ADR with its sign flipped.
        EXPECT_DOUBLE_EQ(o.phase[0], 1e6);
        EXPECT_FLOAT_EQ(o.range_std[0], 0.5f);
        // RANGE leaves last_log_id at 0.
        EXPECT_EQ(ch.raw(0).last_log_id, 0);
    }
    Channels ch;
    // Antenna code 2 keeps the RANGE records on channel 0.
    EXPECT_EQ(
        feed(ch.raw(0), long_frame(43, range_body(9, word(0, 0, kLocked), 40, 0.1f), 2200, 1000, 2))
            .back(),
        43);
    EXPECT_EQ(ch.raw(0).obs.count, 1);
    EXPECT_EQ(ch.raw(1).obs.count, 0);
    // Antenna code 1 moves them to channel 1, which keeps the pseudorange standard deviation.
    EXPECT_EQ(
        feed(ch.raw(0), long_frame(43, range_body(9, word(0, 0, kLocked), 40, 0.1f), 2200, 2000, 1))
            .back(),
        43);
    EXPECT_EQ(ch.raw(0).obs.count, 0);
    EXPECT_EQ(ch.raw(1).obs.count, 1);
    EXPECT_FLOAT_EQ(ch.raw(1).obs.records[0].range_std[0], 0.5f);
}
