/*
 * RTCM 3 ephemeris messages: the real stream's 1019, 1020, 1042, 1045 and
 * 1046 against an independent decode, and messages built here from the
 * RTCM 10403.3 layouts (and the maker's 1048) for the storage rules.
 */
#include "tests/support/BitWriter.h"
#include "tests/vazovo/rtcm_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using rtcmref::Decoder;
using rtcmref::Message;
using testbits::BitWriter;
using testbits::Bytes;

namespace
{

// Builds the full path of a recording under the MARLITE_TEST_DATA directory.
std::string datapath(const char *name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

// Angles and angle rates are stored in radians. Dividing by this gives semicircles, the unit of
// the reference fields.
const double kPi = 3.1415926535897932;

/* One reference field: its name, the stored value in the field's units and
 * half its resolution. */
struct FieldCheck {
    // Field id, looked up in the reference message with num().
    const char *name;
    // Converts the stored ephemeris value to the reference field's unit, e.g. radians to
    // semicircles, or seconds to nanoseconds for the BeiDou group delays.
    std::function<double(const keplereph_t &)> get;
    // Absolute tolerance for EXPECT_NEAR. It is 0 for integer fields, so those must match exactly.
    double tol;
};

// Seconds of the GPS week of t; the week number goes into a local and is dropped.
double sow(epochtime_t t)
{
    int week = 0;
    return etimetogpsweek(t, &week);
}

/* The orbit fields every Keplerian message carries (semicircles in the
 * reference, radians stored). */
std::vector<FieldCheck> orbitfields(const char *crs, const char *dn, const char *m0,
                                    const char *cuc, const char *e, const char *cus,
                                    const char *sqa, const char *cic, const char *om0,
                                    const char *cis, const char *i0, const char *crc,
                                    const char *omg, const char *omd)
{
    // The fourteen checks come back in parameter order. The two angle rates get 1e-22 because
    // their values in semicircles per second are very small.
    return {
        { crs, [](const keplereph_t &k) { return k.crs; }, 1e-9 },
        { dn, [](const keplereph_t &k) { return k.deln / kPi; }, 1e-22 },
        { m0, [](const keplereph_t &k) { return k.M0 / kPi; }, 1e-15 },
        { cuc, [](const keplereph_t &k) { return k.cuc; }, 1e-15 },
        { e, [](const keplereph_t &k) { return k.e; }, 1e-15 },
        { cus, [](const keplereph_t &k) { return k.cus; }, 1e-15 },
        { sqa, [](const keplereph_t &k) { return sqrt(k.A); }, 1e-9 },
        { cic, [](const keplereph_t &k) { return k.cic; }, 1e-15 },
        { om0, [](const keplereph_t &k) { return k.OMG0 / kPi; }, 1e-15 },
        { cis, [](const keplereph_t &k) { return k.cis; }, 1e-15 },
        { i0, [](const keplereph_t &k) { return k.i0 / kPi; }, 1e-15 },
        { crc, [](const keplereph_t &k) { return k.crc; }, 1e-9 },
        { omg, [](const keplereph_t &k) { return k.omg / kPi; }, 1e-15 },
        { omd, [](const keplereph_t &k) { return k.OMGd / kPi; }, 1e-22 },
    };
}

// Checks for one reference message number. A number without a case gives an empty list, so the
// caller compares nothing for it.
std::vector<FieldCheck> checksof(int type)
{
    std::vector<FieldCheck> f;
    auto add = [&f](std::vector<FieldCheck> more) { f.insert(f.end(), more.begin(), more.end()); };
    switch (type) {
    case 1019:
        // The 1019 week is only 10 bits wide, so the stored full week is compared modulo 1024. The
        // fit check expects a stored fit of 0.0 exactly when the flag is 1.
        add({ { "DF076", [](const keplereph_t &k) { return k.week % 1024; }, 0 },
              { "DF077", [](const keplereph_t &k) { return k.sva; }, 0 },
              { "DF078", [](const keplereph_t &k) { return k.code; }, 0 },
              { "DF079", [](const keplereph_t &k) { return k.idot / kPi; }, 1e-22 },
              { "DF071", [](const keplereph_t &k) { return k.iode; }, 0 },
              { "DF081", [](const keplereph_t &k) { return sow(k.toc); }, 1e-6 },
              { "DF082", [](const keplereph_t &k) { return k.f2; }, 1e-25 },
              { "DF083", [](const keplereph_t &k) { return k.f1; }, 1e-20 },
              { "DF084", [](const keplereph_t &k) { return k.f0; }, 1e-15 },
              { "DF085", [](const keplereph_t &k) { return k.iodc; }, 0 },
              { "DF093", [](const keplereph_t &k) { return k.toes; }, 0 },
              { "DF101", [](const keplereph_t &k) { return k.tgd[0]; }, 1e-15 },
              { "DF102", [](const keplereph_t &k) { return k.svh; }, 0 },
              { "DF103", [](const keplereph_t &k) { return k.flag; }, 0 },
              { "DF137", [](const keplereph_t &k) { return k.fit == 0.0 ? 1 : 0; }, 0 } });
        add(orbitfields("DF086", "DF087", "DF088", "DF089", "DF090", "DF091", "DF092", "DF094",
                        "DF095", "DF096", "DF097", "DF098", "DF099", "DF100"));
        break;
    case 1042:
        // The BeiDou week is kept as sent. toc is stored in GPS time, 14 s after BeiDou time, so
        // 14 s are taken off before comparing. Group delays are stored in seconds; the reference
        // gives nanoseconds.
        add({ { "DF489", [](const keplereph_t &k) { return k.week; }, 0 },
              { "DF490", [](const keplereph_t &k) { return k.sva; }, 0 },
              { "DF491", [](const keplereph_t &k) { return k.idot / kPi; }, 1e-22 },
              { "DF492", [](const keplereph_t &k) { return k.iode; }, 0 },
              { "DF493", [](const keplereph_t &k) { return sow(k.toc) - 14.0; }, 1e-6 },
              { "DF494", [](const keplereph_t &k) { return k.f2; }, 1e-30 },
              { "DF495", [](const keplereph_t &k) { return k.f1; }, 1e-20 },
              { "DF496", [](const keplereph_t &k) { return k.f0; }, 1e-15 },
              { "DF497", [](const keplereph_t &k) { return k.iodc; }, 0 },
              { "DF505", [](const keplereph_t &k) { return k.toes; }, 0 },
              { "DF513", [](const keplereph_t &k) { return k.tgd[0] * 1e9; }, 1e-9 },
              { "DF514", [](const keplereph_t &k) { return k.tgd[1] * 1e9; }, 1e-9 },
              { "DF515", [](const keplereph_t &k) { return k.svh; }, 0 } });
        add(orbitfields("DF498", "DF499", "DF500", "DF501", "DF502", "DF503", "DF504", "DF506",
                        "DF507", "DF508", "DF509", "DF510", "DF511", "DF512"));
        break;
    case 1045:
    case 1046:
        // Galileo weeks are stored as GPS weeks, 1024 above the Galileo week field.
        add({ { "DF289", [](const keplereph_t &k) { return k.week - 1024; }, 0 },
              { "DF290", [](const keplereph_t &k) { return k.iode; }, 0 },
              { "DF292", [](const keplereph_t &k) { return k.idot / kPi; }, 1e-22 },
              { "DF293", [](const keplereph_t &k) { return sow(k.toc); }, 1e-6 },
              { "DF294", [](const keplereph_t &k) { return k.f2; }, 1e-30 },
              { "DF295", [](const keplereph_t &k) { return k.f1; }, 1e-20 },
              { "DF296", [](const keplereph_t &k) { return k.f0; }, 1e-15 },
              { "DF304", [](const keplereph_t &k) { return k.toes; }, 0 },
              { "DF312", [](const keplereph_t &k) { return k.tgd[0]; }, 1e-15 } });
        add(orbitfields("DF297", "DF298", "DF299", "DF300", "DF301", "DF302", "DF303", "DF305",
                        "DF306", "DF307", "DF308", "DF309", "DF310", "DF311"));
        // The two Galileo layouts put their health fields in different bits of svh. 1045 uses bits
        // 4–5 and 3; 1046 uses bits 7–8, 6, 1–2 and 0 and also fills tgd[1].
        if (type == 1045) {
            add({ { "DF291", [](const keplereph_t &k) { return k.sva; }, 0 },
                  { "DF314", [](const keplereph_t &k) { return (k.svh >> 4) & 3; }, 0 },
                  { "DF315", [](const keplereph_t &k) { return (k.svh >> 3) & 1; }, 0 } });
        } else {
            add({ { "DF286", [](const keplereph_t &k) { return k.sva; }, 0 },
                  { "DF313", [](const keplereph_t &k) { return k.tgd[1]; }, 1e-15 },
                  { "DF316", [](const keplereph_t &k) { return (k.svh >> 7) & 3; }, 0 },
                  { "DF317", [](const keplereph_t &k) { return (k.svh >> 6) & 1; }, 0 },
                  { "DF287", [](const keplereph_t &k) { return (k.svh >> 1) & 3; }, 0 },
                  { "DF288", [](const keplereph_t &k) { return k.svh & 1; }, 0 } });
        }
        break;
    default: break;
    }
    return f;
}

} /* namespace */

/* Every stored ephemeris value of the real stream equals the independent
 * decode within the field's resolution. */
TEST(Rtcm3Eph, RealStreamAgainstReference)
{
    // The reference dump sits next to the recording, under the same name plus a suffix, and lists
    // its messages in stream order.
    const char *file = "pygpsdata-NTRIP-USCL00CHL0.log";
    std::vector<Message> ref = rtcmref::readdump(datapath(file) + ".pyrtcm-1.1.12.txt");
    /* the recording's day, 2024-03-13 (its 1013): the 10-bit GPS week is
     * made whole by the clock */
    rtcmref::ReplayClock clock(gpsweektoetime(2305, 318945.0));
    Decoder d;
    size_t n = 0;
    int checked = 0;
    // Each decoded frame calls back with the decoder's return value. The reference messages are
    // taken in step, so n indexes the matching one. ASSERT_LT stops the run if the stream has more
    // frames than the dump.
    rtcmref::forframes(d.get(), rtcmref::readbytes(datapath(file)), [&](int ret) {
        ASSERT_LT(n, ref.size());
        const Message &m = ref[n++];
        SCOPED_TRACE(m.type);
        if (m.type == 1019 || m.type == 1042 || m.type == 1045 || m.type == 1046) {
            // 2 is the decoder's answer when it has stored an ephemeris, as the storage tests
            // below also show.
            EXPECT_EQ(ret, 2);
            int sys = m.type == 1019 ? SYS_GPS : m.type == 1042 ? SYS_BDS : SYS_GAL;
            // The field that holds the satellite number in each layout.
            const char *prnfield = m.type == 1019 ? "DF009" : m.type == 1042 ? "DF488" : "DF252";
            int sat = satindex(sys, (int)m.num(prnfield));
            // lastephsat names the satellite just stored, so a mismatch means the PRN was mapped
            // to a different satellite.
            ASSERT_EQ(d->lastephsat, sat);
            const keplereph_t &k = d->nav.eph[sat - 1];
            EXPECT_EQ(k.sat, sat);
            // The receive time stored with the ephemeris must equal the decoder's current time.
            EXPECT_EQ(k.ttr.time, d->time.time);
            for (const FieldCheck &c : checksof(m.type)) {
                EXPECT_NEAR(c.get(k), m.num(c.name), c.tol) << c.name;
                checked++;
            }
            // Galileo records carry 2 for 1045 and 1 for 1046. For the other messages k.code is
            // compared with itself, so the check passes.
            EXPECT_EQ(k.code, m.type == 1045 ? 2 : m.type == 1046 ? 1 : k.code);
            if (m.type == 1019) {
                // Only 10 bits of the week travel in 1019; the full week 2305 comes from the
                // replay clock.
                EXPECT_EQ(k.week, 2305);
            }
        }
        if (m.type == 1020) {
            EXPECT_EQ(ret, 2);
            int slot = (int)m.num("DF038");
            const gloeph_t &g = d->nav.geph[slot - 1];
            EXPECT_EQ(g.sat, satindex(SYS_GLO, slot));
            // The channel field is sent offset by 7, e.g. field value 9 is channel 2.
            EXPECT_EQ(g.frq, (int)m.num("DF040") - 7);
            EXPECT_EQ(g.svh, (int)m.num("DF108"));
            EXPECT_EQ(g.iode, (int)m.num("DF110"));
            const char *names[3][3] = { { "DF111", "DF112", "DF113" },
                                        { "DF114", "DF115", "DF116" },
                                        { "DF117", "DF118", "DF119" } };
            for (int k = 0; k < 3; k++) {
                // Reference values are in kilometres (per second, per second squared); stored
                // values are in metres.
                EXPECT_NEAR(g.vel[k], m.num(names[k][0]) * 1e3, 1e-9);
                EXPECT_NEAR(g.pos[k], m.num(names[k][1]) * 1e3, 1e-9);
                EXPECT_NEAR(g.acc[k], m.num(names[k][2]) * 1e3, 1e-15);
            }
            // These reference values are raw integers, so they are scaled here by the fields'
            // resolutions.
            EXPECT_DOUBLE_EQ(g.gamn, m.num("DF121") * pow(2.0, -40));
            EXPECT_DOUBLE_EQ(g.taun, m.num("DF124") * pow(2.0, -30));
            EXPECT_DOUBLE_EQ(g.dtaun, m.num("DF125") * pow(2.0, -30));
            EXPECT_EQ(g.age, (int)m.num("DF126"));
            /* FT, P, M, the flags (P1 1, P4 1 here) and the slot field are
             * not kept */
            EXPECT_EQ(g.sva, 0);
            EXPECT_EQ(g.pword, 0);
            EXPECT_EQ(g.mtype, 0);
            EXPECT_EQ(g.flags, 0);
            EXPECT_EQ(g.slot, 0);
            /* tb (15 min, Moscow time) and tk, as UTC times of day */
            double ep[6];
            // tb counts 15-minute steps of Moscow time, three hours ahead of UTC. For example, tb
            // 10 gives 9000 − 10800 = −1800 s, which +86400 wraps to 84600 s, i.e. 23:30 UTC.
            etimetocal(etimegps2utc(g.toe), ep);
            double toe = ep[3] * 3600 + ep[4] * 60 + ep[5];
            EXPECT_NEAR(fmod(m.num("DF110") * 900.0 - 10800.0 + 86400.0, 86400.0), toe, 1e-6);
            int tk = (int)m.num("DF107");
            etimetocal(etimegps2utc(g.tof), ep);
            double tof = ep[3] * 3600 + ep[4] * 60 + ep[5];
            // tk holds hours from bit 7 up, minutes in bits 1–6 and a 30-second flag in bit 0. For
            // example, tk 367 = 2·128 + 55·2 + 1 reads 02:55:30.
            double want = (tk >> 7) * 3600.0 + ((tk >> 1) & 63) * 60.0 + (tk & 1) * 30.0;
            EXPECT_NEAR(fmod(want - 10800.0 + 86400.0, 86400.0), tof, 1e-6);
            // Each GLONASS message counts as one check, however many fields it compares.
            checked++;
        }
    });
    // Every reference message must have been matched by a frame.
    EXPECT_EQ(n, ref.size());
    // Fails a run that matched frames but compared almost nothing.
    EXPECT_GT(checked, 100);
}

/* ---- messages built here ------------------------------------------------ */

namespace
{

/* Field widths of the layouts, in order after the message number. */
const std::vector<int> kGps1019 = { 6,  10, 4,  2,  14, 8,  16, 8,  16, 22, 10, 16, 16, 32, 16,
                                    32, 16, 32, 16, 16, 32, 16, 32, 16, 32, 24, 8,  6,  1,  1 };
// Indices into kGps1019, in the order of its 30 widths; ephmsg looks up field values by these.
enum {
    G_PRN,
    G_WEEK,
    G_URA,
    G_CODE,
    G_IDOT,
    G_IODE,
    G_TOC,
    G_AF2,
    G_AF1,
    G_AF0,
    G_IODC,
    G_CRS,
    G_DN,
    G_M0,
    G_CUC,
    G_E,
    G_CUS,
    G_SQA,
    G_TOE,
    G_CIC,
    G_OM0,
    G_CIS,
    G_I0,
    G_CRC,
    G_OMG,
    G_OMD,
    G_TGD,
    G_SVH,
    G_FLAG,
    G_FIT
};
// The QZSS layout has 29 fields; only the indices the tests set are named.
const std::vector<int> kQzs1044 = { 4,  16, 8,  16, 22, 8,  16, 16, 32, 16, 32, 16, 32, 16, 16,
                                    32, 16, 32, 16, 32, 24, 14, 2,  10, 4,  6,  8,  10, 1 };
enum { Q_PRN, Q_TOC = 1, Q_IODE = 5, Q_TOE = 13, Q_WEEK = 23, Q_IODC = 27 };
// 28 fields. With the 12-bit number this makes 496 bits, i.e. 62 payload bytes.
const std::vector<int> kGal1045 = { 6,  12, 10, 8,  14, 14, 6,  21, 31, 16, 16, 32, 16, 32,
                                    16, 32, 14, 16, 32, 16, 32, 16, 32, 24, 10, 2,  1,  7 };
// 31 fields. With the number this makes 504 bits, i.e. 63 payload bytes, one byte more than 1045.
const std::vector<int> kGal1046 = { 6,  12, 10, 8,  14, 14, 6,  21, 31, 16, 16, 32, 16, 32, 16, 32,
                                    14, 16, 32, 16, 32, 16, 32, 24, 10, 10, 2,  1,  2,  1,  2 };
// These indices are shared by both Galileo layouts, whose leading fields agree.
enum { E_PRN, E_WEEK, E_IODE, E_SISA, E_TOC = 5, E_TOE = 16 };
// This BeiDou layout is also used for message 63 below.
const std::vector<int> kBds1042 = { 6,  13, 4,  14, 5,  17, 11, 22, 24, 5,  18, 16, 32, 18,
                                    32, 18, 32, 17, 18, 32, 18, 32, 18, 32, 24, 10, 10, 1 };
enum { C_PRN, C_WEEK, C_IODE = 4, C_TOC = 5, C_IODC = 9, C_TOE = 17, C_SVH = 27 };
const std::vector<int> kIrn1048 = { 6,  12, 8,  4,  14, 16, 8,  16, 22, 15, 22, 32, 15, 32,
                                    15, 32, 16, 15, 32, 15, 32, 15, 32, 22, 8,  1,  1 };
enum { I_PRN, I_WEEK, I_IODE, I_TOE = 16 };

/* A message of the layout with the given field values (others 0). */
Bytes ephmsg(int type, const std::vector<int> &widths, const std::map<int, int64_t> &values,
             int extrabits = 0)
{
    // Fields are written in order after the 12-bit number. A field missing from values is written
    // as 0, so a test names only the fields it needs.
    BitWriter w;
    w.u((uint64_t)type, 12);
    for (size_t k = 0; k < widths.size(); k++) {
        auto it = values.find((int)k);
        // Each field goes through the signed writer at its layout width; the tests give only
        // values that fit.
        w.s(it == values.end() ? 0 : it->second, widths[k]);
    }
    // Optional zero bits after the last field, to lengthen the message.
    for (int k = 0; k < extrabits; k++) w.u(0, 1);
    // Pads to a whole byte, then wraps the payload in a frame with header and CRC.
    return testbits::rtcm3frame(w.align().payload());
}

// Feeds a frame byte by byte and returns the decoder's answer to the last byte, where a complete
// frame gets decoded. Earlier answers are dropped, and an empty frame gives 0.
int feed(rtcmdecoder_t *rtcm, const Bytes &frame)
{
    int last = 0;
    for (uint8 b : frame) last = input_rtcm3(rtcm, b);
    return last;
}

/* Semi-major axis root of a GPS orbit: the decoder refuses nothing on it,
 * but a real value keeps the records plausible. */
const int64_t kSqrtA = (int64_t)llround(5153.7 * 524288.0);

} /* namespace */

TEST(Rtcm3Eph, StorageRules)
{
    Decoder d;
    // The decoder's own time is in GPS week 2150.
    d->time = gpsweektoetime(2150, 300000.0);
    rtcmref::ReplayClock clock(d->time); /* 10-bit weeks are resolved against it */
    // 2150 % 1024 = 102 fills the 10-bit week field. toe and toc 18750 in 16-second units make
    // 300000 s of the week.
    std::map<int, int64_t> v = { { G_PRN, 5 },     { G_WEEK, 2150 % 1024 }, { G_IODE, 33 },
                                 { G_TOE, 18750 }, { G_TOC, 18750 },        { G_SQA, kSqrtA } };
    EXPECT_EQ(feed(d.get(), ephmsg(1019, kGps1019, v)), 2);
    // eph[4] is PRN 5's entry; its week is resolved to 2150.
    EXPECT_EQ(d->nav.eph[4].week, 2150);
    EXPECT_EQ(d->nav.eph[4].toes, 300000.0);
    // A fit flag of 0 is stored as a 4-hour interval.
    EXPECT_EQ(d->nav.eph[4].fit, 4.0);
    EXPECT_EQ(feed(d.get(), ephmsg(1019, kGps1019, v)), 0); /* same IODE and health */
    v[G_SVH] = 1;
    EXPECT_EQ(feed(d.get(), ephmsg(1019, kGps1019, v)), 2); /* new health */
    EXPECT_EQ(d->nav.eph[4].svh, 1);
    // With -EPHALL in the options, an unchanged ephemeris is stored again.
    snprintf(d->options, sizeof(d->options), "-EPHALL");
    EXPECT_EQ(feed(d.get(), ephmsg(1019, kGps1019, v)), 2);
    // Clearing the options brings back the comparison for the messages below.
    d->options[0] = '\0';

    /* an empty slot is never "unchanged", even for IODE 0 and health 0 */
    std::map<int, int64_t> z = { { G_PRN, 9 }, { G_SQA, kSqrtA } };
    EXPECT_EQ(feed(d.get(), ephmsg(1019, kGps1019, z)), 2);

    /* PRN 40 of 1019 is SBAS 120; PRN field 1 of 1044 is QZSS 193 */
    v[G_PRN] = 40;
    EXPECT_EQ(feed(d.get(), ephmsg(1019, kGps1019, v)), 2);
    EXPECT_EQ(d->lastephsat, satindex(SYS_SBS, 120));
    EXPECT_EQ(feed(d.get(), ephmsg(1044, kQzs1044, { { Q_PRN, 1 }, { Q_WEEK, 2150 % 1024 } })), 2);
    EXPECT_EQ(d->lastephsat, satindex(SYS_QZS, 193));
    // The 1044 week is also 10 bits wide and is resolved to 2150 against the clock.
    EXPECT_EQ(d->nav.eph[d->lastephsat - 1].week, 2150);
    /* 1044 compares IODE and IODC */
    EXPECT_EQ(feed(d.get(), ephmsg(1044, kQzs1044, { { Q_PRN, 1 }, { Q_IODC, 1 } })), 2);

    /* Galileo: week 1100 is GPS week 2124; toe field 10 is 600 s */
    EXPECT_EQ(
        feed(d.get(), ephmsg(1045, kGal1045,
                             { { E_PRN, 11 }, { E_WEEK, 1100 }, { E_TOE, 10 }, { E_IODE, 7 } })),
        2);
    // Galileo week 1100 plus 1024 gives 2124. The toe field 10, in 60-second steps, gives 600 s.
    const keplereph_t &gal = d->nav.eph[satindex(SYS_GAL, 11) - 1];
    EXPECT_EQ(gal.week, 2124);
    EXPECT_EQ(gal.toes, 600.0);
    EXPECT_EQ(sow(gal.toe), 600.0);
    EXPECT_EQ(gal.code, 2);

    /* 1046 needs all 528 bits (66 bytes with the header): a frame of 65
     * bytes (520 bits, enough for 1045) is a length error */
    Bytes inav = ephmsg(1046, kGal1046, { { E_PRN, 12 }, { E_IODE, 3 } });
    // 63 payload bytes plus a 3-byte header and a 3-byte CRC.
    EXPECT_EQ(inav.size(), 66u + 3u);
    EXPECT_EQ(feed(d.get(), inav), 2);
    EXPECT_EQ(d->nav.eph[satindex(SYS_GAL, 12) - 1].code, 1);
    // A fresh decoder, so nothing stored above can affect the result.
    Decoder e;
    // Re-frames the payload without its last byte: 62 bytes with a valid CRC, too few bits for
    // 1046.
    Bytes cut = testbits::rtcm3frame(Bytes(inav.begin() + 3, inav.end() - 4));
    // -1 is the length error. Nothing is stored, so lastephsat stays 0.
    EXPECT_EQ(feed(e.get(), cut), -1);
    EXPECT_EQ(e->lastephsat, 0);

    /* the maker's NavIC message: repeated it answers 4 */
    std::map<int, int64_t> irn = { { I_PRN, 3 }, { I_WEEK, 1126 }, { I_IODE, 9 }, { I_TOE, 100 } };
    // The week field 1126 is stored as GPS week 2150, 1024 higher.
    EXPECT_EQ(feed(d.get(), ephmsg(1048, kIrn1048, irn)), 2);
    EXPECT_EQ(d->nav.eph[satindex(SYS_IRN, 3) - 1].week, 2150);
    // A repeat of the maker's message answers 4 rather than 0.
    EXPECT_EQ(feed(d.get(), ephmsg(1048, kIrn1048, irn)), 4);
    // msgcount3 is indexed by number minus 1000; both 1048 frames are counted, the repeat too.
    EXPECT_EQ(d->msgcount3[48], 2u);
}

TEST(Rtcm3Eph, BeidouWeeksAndComparison)
{
    Decoder d;
    d->time = gpsweektoetime(2150, 300000.0);
    // 2150 − 1356 = 794, the BeiDou week for the decoder's time.
    int bdsweek = 2150 - 1356;
    /* 1042: the 13-bit week as sent; times in GPS time (+14 s) */
    std::map<int, int64_t> v = {
        { C_PRN, 6 }, { C_WEEK, bdsweek }, { C_IODE, 4 }, { C_TOE, 100 }, { C_TOC, 100 }
    };
    EXPECT_EQ(feed(d.get(), ephmsg(1042, kBds1042, v)), 2);
    keplereph_t &k = d->nav.eph[satindex(SYS_BDS, 6) - 1];
    EXPECT_EQ(k.week, bdsweek);
    // toe field 100 in 8-second steps is 800 BeiDou seconds, i.e. 814 s of the GPS week after the
    // 14 s offset.
    EXPECT_EQ(sow(k.toe), 814.0);
    /* a stored toe 0.5 s away with the same IODE and health is the same */
    k.toes += 0.5;
    EXPECT_EQ(feed(d.get(), ephmsg(1042, kBds1042, v)), 0);
    v[C_SVH] = 1;
    // A change of health alone makes the record new.
    EXPECT_EQ(feed(d.get(), ephmsg(1042, kBds1042, v)), 2);

    /* 63 (same layout) and 1047 (GPS layout) resolve the week near now,
     * here the clock at the messages' week */
    rtcmref::ReplayClock clock(d->time);
    std::map<int, int64_t> w63 = { { C_PRN, 7 }, { C_WEEK, bdsweek % 1024 }, { C_TOE, 100 } };
    // A fresh decoder for the 10-bit week cases.
    Decoder e;
    // 794 is below 1024, so the week field here equals the full BeiDou week.
    EXPECT_EQ(feed(e.get(), ephmsg(63, kBds1042, w63)), 2);
    int now = 0;
    // The BeiDou week of the current time, converted from the clock's UTC through GPS time to
    // BeiDou time.
    etimetobdsweek(etimegps2bds(etimeutc2gps(etimenow())), &now);
    int week63 = e->nav.eph[satindex(SYS_BDS, 7) - 1].week;
    EXPECT_EQ(week63 % 1024, bdsweek % 1024);
    // The stored week keeps the sent low 10 bits and lies within 512 weeks of now.
    EXPECT_LE(abs(week63 - now), 512);
    EXPECT_EQ(feed(e.get(), ephmsg(63, kBds1042, w63)), 0);
    w63[C_IODC] = 1;
    // For 63, a change of IODC alone makes the record new.
    EXPECT_EQ(feed(e.get(), ephmsg(63, kBds1042, w63)), 2);

    std::map<int, int64_t> g = {
        { G_PRN, 21 }, { G_WEEK, bdsweek % 1024 }, { G_TOE, 100 }, { G_IODE, 2 }
    };
    // 1047 uses the GPS layout for a BeiDou satellite, so G_PRN 21 is BeiDou 21.
    EXPECT_EQ(feed(e.get(), ephmsg(1047, kGps1019, g)), 2);
    const keplereph_t &b = e->nav.eph[satindex(SYS_BDS, 21) - 1];
    EXPECT_EQ(b.week % 1024, bdsweek % 1024);
    // toe 100 in the GPS layout's 16-second steps is 1600 s.
    EXPECT_EQ(b.toes, 1600.0);
    // toe is kept in GPS time, 14 s after the BeiDou week time.
    EXPECT_EQ(etimediff(b.toe, bdsweektoetime(b.week, 1600.0)), 14.0);
    EXPECT_EQ(feed(e.get(), ephmsg(1047, kGps1019, g)), 0);
}

TEST(Rtcm3Eph, GlonassMoscowDay)
{
    /* received at 23:50 UTC: tk 02:55 Moscow (23:55 UTC) stays on that day,
     * tk 03:05 (00:05 UTC) belongs to the next one */
    struct Case {
        int h, m;
        double utcsecs; /* expected UTC seconds from the day start */
    } cases[] = { { 2, 55, 23 * 3600 + 55 * 60 }, { 3, 5, 86400 + 5 * 60 } };
    for (const Case &c : cases) {
        Decoder d;
        double day[6] = { 2021, 4, 28, 0, 0, 0 };
        // Start of that UTC day, as GPS time.
        epochtime_t start = etimeutc2gps(caltoetime(day));
        // The decoder's time is 23:50 UTC on that day.
        d->time = etimeadd(start, 23 * 3600 + 50 * 60);
        BitWriter w;
        // Writes slot 3, channel field 9 (channel 2 after the offset of 7), four zero bits, then
        // tk's hours, minutes and a 0 for the 30-second flag.
        w.u(1020, 12).u(3, 6).u(7 + 2, 5).u(0, 4).u((uint64_t)c.h, 5).u((uint64_t)c.m, 6).u(0, 1);
        w.u(0, 2).u(0, 7);
        // Writes x velocity 1.5 km/s at 2^-20, position −12000 km at 2^-11, and acceleration −3 in
        // 5-bit sign-magnitude: 56 bits in all.
        w.smr(1.5, 1.0 / 1048576.0, 24).smr(-12000.0, 1.0 / 2048.0, 27).sm(-3, 5);
        // The y and z axes, 56 zero bits each.
        for (int k = 0; k < 2; k++) w.u(0, 56);
        // Pads with zero bits to 384 − 24 = 360 bits.
        w.padto(384 - 24);
        EXPECT_EQ(feed(d.get(), testbits::rtcm3frame(w.payload())), 2);
        const gloeph_t &g = d->nav.geph[2];
        EXPECT_EQ(g.frq, 2);
        // The two cases give 86100 s and 86700 s after the UTC day start: 23:55 the same day and
        // 00:05 the next day.
        EXPECT_EQ(etimediff(etimegps2utc(g.tof), etimegps2utc(start)), c.utcsecs);
        EXPECT_EQ(g.vel[0], 1500.0);
        EXPECT_EQ(g.pos[0], -12000e3);
        // −3 · 2^-30 km/s², multiplied by 1000 to get metres.
        EXPECT_DOUBLE_EQ(g.acc[0], -3e3 / 1073741824.0);
        /* the same toe and health again: unchanged */
        EXPECT_EQ(feed(d.get(), testbits::rtcm3frame(w.payload())), 0);
    }
}
