/*
 * Broadcast navigation messages: RINEX records of real broadcast files
 * encoded into LNAV subframes, GLONASS strings, BeiDou D1/D2 subframes,
 * Galileo I/NAV words and NavIC subframes by the test-side encoder (written
 * from the ICDs) and decoded back; and the edge cases of the decoders as
 * tables.
 */
#include "navtest_util.h"

#include <cstring>
#include <map>

using namespace navtest;
using navbits::Glonass;

namespace
{

/* ---- round trips of real records ---------------------------------------- */

keplereph_t decode_lnav(const uint8 sf[3][30], int *results)
{
    // The record is zeroed first, so any field that none of the three subframes sets stays zero.
    // All three calls fill this one record. Each call's return value is kept per subframe, and the
    // caller expects those values to be 1, 2 and 3.
    keplereph_t e;
    std::memset(&e, 0, sizeof e);
    for (int i = 0; i < 3; i++)
        results[i] = decodefrm(sf[i], &e, nullptr, nullptr, nullptr, nullptr);
    return e;
}

// Encodes each record of system sys into three LNAV subframes, decodes them back and compares the
// fields. It also splits each subframe into ten parity words and checks that decodeword accepts
// each word and returns the same data bytes.
void lnav_roundtrip(const std::string &file, char sys)
{
    std::vector<Kepler> recs = read_kepler(file, sys);
    // An assertion, not an expectation: with an empty list, recs[0] on the next line would read
    // past the vector.
    ASSERT_FALSE(recs.empty()) << file;
    // The clock object lives until the end of the function, so every record is decoded under the
    // time of the first record's toe.
    ClockAt clock(gpsweektoetime(recs[0].week, recs[0].toes));
    for (const Kepler &k : recs) {
        uint8 sf[3][30];
        // The overflow list is expected to be empty for these real records. It is also handed to
        // expect_kepler together with the LSB table.
        Overflow over = navbits::lnav_ephemeris(k, sf);
        std::string id = file + " " + sys + std::to_string(k.prn);
        EXPECT_TRUE(over.empty()) << id << " " << names(over);
        int res[3];
        keplereph_t e = decode_lnav(sf, res);
        ASSERT_EQ(res[0], 1) << id;
        ASSERT_EQ(res[1], 2) << id;
        ASSERT_EQ(res[2], 3) << id;
        expect_kepler(e, k, kLsbLnav, over, id);
        EXPECT_EQ(e.iode, k.iode) << id;
        EXPECT_EQ(e.iodc, k.iodc) << id;
        EXPECT_EQ(e.sva, navbits::ura_index_of(k.accuracy)) << id;
        EXPECT_EQ(e.svh, k.health) << id;
        EXPECT_EQ(e.code, k.code) << id;
        EXPECT_EQ(e.flag, k.l2p) << id;
        // The tolerance is half of 2^-31 s, the largest rounding error when the value is rounded
        // to the nearest step.
        EXPECT_NEAR(e.tgd[0], k.tgd[0], 0.5 * p2(-31)) << id;
        // QZSS sets the flag for any non-zero fit interval, GPS only for intervals above 4 hours.
        // A set flag is expected to decode as 0 and a clear one as 4: GPS fit 4.0 gives 4.0, GPS
        // fit 6.0 gives 0.0, and QZSS fit 2.0 gives 0.0.
        bool fitflag = sys == 'J' ? k.fit != 0.0 : k.fit > 4.0;
        EXPECT_EQ(e.fit, fitflag ? 0.0 : 4.0) << id;

        /* The words with parity: the library's parity check accepts them. */
        for (int s = 0; s < 3; s++) {
            uint32 words[10];
            navbits::lnav_words(sf[s], words);
            for (int w = 0; w < 10; w++) {
                uint8 data[3];
                ASSERT_EQ(decodeword(words[w], data), 1) << id << " subframe " << s + 1;
                // For the words at index 1 and 9, only the first two of the three data bytes are
                // compared; every other word compares all three.
                EXPECT_EQ(std::memcmp(data, sf[s] + 3 * w, w == 1 || w == 9 ? 2 : 3), 0);
            }
        }
    }
}

TEST(LnavSubframes, GpsAndQzssRecordsComeBack)
{
    lnav_roundtrip("brdc1180.21n.slice", 'G');
    lnav_roundtrip("qzss_nav3.14n", 'J');
    lnav_roundtrip("KMS300DNK_R_20221591000_01H_MN.rnx.slice", 'J');
}

// PRNs 1 to 5 and 59 upward count as GEO and take the D2 pages. For example, 5 gives true, 6 gives
// false and 59 gives true.
bool geo_prn(int prn)
{
    return prn <= 5 || prn >= 59;
}

/* BeiDou records: GEO satellites through D2 pages, the others through D1. */
void bds_roundtrip(const std::string &file, bool bogus)
{
    navbits::RinexNavHeader h;
    std::vector<navbits::RinexNavRecord> recs = read_nav(file, &h);
    int n = 0;
    for (const auto &r : recs) {
        Kepler k;
        // Records that fail the conversion or are not BeiDou are skipped and not counted. n must
        // end above zero, so a file with no BeiDou record fails the test.
        if (!navbits::kepler_from_rinex(r, k) || k.sys != 'C') continue;
        n++;
        /* The made-up records pair a 2014 epoch with BeiDou week 1. */
        if (bogus) k.toc_week = k.week;
        std::string id = file + " C" + std::to_string(k.prn);
        const bool geo = geo_prn(k.prn);
        // When the record names its message type, that type must agree with the GEO split made by
        // PRN.
        if (!r.msgtype.empty()) {
            EXPECT_EQ(r.msgtype, geo ? "D2" : "D1") << id;
        }
        // These fixed ionosphere coefficients are encoded with the ephemeris and must come back in
        // dion, within the LSB table used below.
        const double ion[8] = { 2.1e-8, 1.2e-7, -1.0e-6, 1.5e-6, 120832, 147456, -131072, -65536 };
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        double dion[8] = { 0 };
        Overflow over;
        if (geo) {
            uint8 page[10][38];
            over = navbits::bds_d2_ephemeris(k, ion, page);
            // Each page or subframe must pass bds_check before it is decoded. The decoder then
            // reads the whole array as one contiguous buffer.
            for (auto &p : page) ASSERT_TRUE(navbits::bds_check(p)) << id;
            ASSERT_EQ(decode_bds_d2(&page[0][0], &e, dion), 1) << id;
        } else {
            uint8 sf[3][38];
            over = navbits::bds_d1_ephemeris(k, ion, sf);
            for (auto &s : sf) ASSERT_TRUE(navbits::bds_check(s)) << id;
            ASSERT_EQ(decode_bds_d1(&sf[0][0], &e, dion), 1) << id;
        }
        /* The made-up records of the round-trip file hold values no
         * broadcast field can carry; real records fit every field. */
        if (!bogus) {
            EXPECT_TRUE(over.empty()) << id << " " << names(over);
        }
        expect_kepler(e, k, kLsbBds, over, id);
        EXPECT_EQ(e.iode, k.iode) << id;
        EXPECT_EQ(e.iodc, k.iodc) << id;
        EXPECT_EQ(e.sva, navbits::ura_index_of(k.accuracy)) << id;
        EXPECT_EQ(e.svh, k.health) << id;
        // TGD is compared only when the encoder has not listed the field as overflowed. The
        // tolerance is half of 1e-10 s.
        if (!skipped(over, "tgd1")) {
            EXPECT_NEAR(e.tgd[0], k.tgd[0], 0.5e-10) << id;
        }
        if (!skipped(over, "tgd2")) {
            EXPECT_NEAR(e.tgd[1], k.tgd[1], 0.5e-10) << id;
        }
        // Power-of-two exponents of the LSB of each coefficient; each must come back within half
        // its LSB. For example, the first coefficient must be within 0.5 x 2^-30.
        static const int ionscale[8] = { -30, -27, -24, -24, 11, 14, 16, 16 };
        for (int i = 0; i < 8; i++) EXPECT_NEAR(dion[i], ion[i], 0.5 * p2(ionscale[i])) << id;
    }
    EXPECT_GT(n, 0) << file;
}

TEST(BdsEphemeris, D1AndD2RecordsComeBack)
{
    bds_roundtrip("KMS300DNK_R_20221591000_01H_MN.rnx.slice", false);
    // The two made-up files run with the flag set: their overflow lists are not checked, and
    // toc_week is forced to the toe week.
    bds_roundtrip("rinnav_BDS_D1_test.14n", true);
    bds_roundtrip("rinnav_BDS_D2_test.14n", true);
}

TEST(BdsEphemeris, MadeUpRecordsOverflowOnlyWhatCannotFit)
{
    /* The round-trip files carry 1234.0, 1235.0, ... in every field: those
     * that fit their bits (Crs, Crc, sqrt A, toe, toc) must come back. */
    for (const char *file : { "rinnav_BDS_D1_test.14n", "rinnav_BDS_D2_test.14n" }) {
        // at(0) throws if the file holds no BeiDou record. The ionosphere is left at zero because
        // only the ephemeris overflow list is checked here.
        Kepler k = read_kepler(file, 'C').at(0);
        double ion[8] = { 0 };
        Overflow over;
        // The same GEO split as in the round trip picks the D2 or the D1 encoder.
        if (geo_prn(k.prn)) {
            uint8 page[10][38];
            over = navbits::bds_d2_ephemeris(k, ion, page);
        } else {
            uint8 sf[3][38];
            over = navbits::bds_d1_ephemeris(k, ion, sf);
        }
        for (const char *fits : { "crs", "crc", "sqrtA", "toe", "toc" })
            EXPECT_FALSE(skipped(over, fits)) << file << " " << fits;
        for (const char *wide : { "af0", "M0", "e", "i0", "tgd1" })
            EXPECT_TRUE(skipped(over, wide)) << file << " " << wide;
    }
}

// Galileo round trip: each I/NAV record is encoded into six 16-byte words, each word is split into
// an even and an odd page that must pass their check, and all six words are then decoded together.
void gal_roundtrip(const std::string &file)
{
    int n = 0;
    std::vector<navbits::RinexNavRecord> recs = read_nav(file);
    for (const auto &r : recs) {
        Kepler k;
        if (!navbits::kepler_from_rinex(r, k) || k.sys != 'E') continue;
        /* I/NAV records only: data source bit 0 (E1-B) or 2 (E5b). */
        if (!(k.code & 5) || (!r.msgtype.empty() && r.msgtype != "INAV")) continue;
        n++;
        std::string id = file + " E" + std::to_string(k.prn);
        uint8 words[6][16];
        Overflow over = navbits::gal_inav_words(k, words);
        EXPECT_TRUE(over.empty()) << id << " " << names(over);
        for (auto &w : words) {
            uint8 even[15], odd[15];
            navbits::gal_inav_page(w, even, odd);
            EXPECT_TRUE(navbits::gal_inav_page_ok(even, odd));
        }
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        ASSERT_EQ(decode_gal_inav(&words[0][0], &e), 1) << id;
        EXPECT_EQ(e.sat, satindex(SYS_GAL, k.prn)) << id;
        expect_kepler(e, k, kLsbGal, over, id);
        EXPECT_EQ(e.iode, k.iode) << id;
        // IODC is expected to equal the record's IODE.
        EXPECT_EQ(e.iodc, k.iode) << id;
        EXPECT_EQ(e.sva, navbits::sisa_index_of(k.accuracy)) << id;
        /* I/NAV carries the E1-B and E5b health, not the E5a bits 3-5. */
        EXPECT_EQ(e.svh, k.health & 0x1C7) << id;
        EXPECT_NEAR(e.tgd[0], k.tgd[0], 0.5 * p2(-32)) << id;
        EXPECT_NEAR(e.tgd[1], k.tgd[1], 0.5 * p2(-32)) << id;
        // The decoded code is expected to be 1 whatever data-source bits the record carries.
        EXPECT_EQ(e.code, 1) << id;
    }
    EXPECT_GT(n, 0) << file;
}

TEST(GalileoInav, RecordsComeBack)
{
    gal_roundtrip("ceda2100.18e");
    gal_roundtrip("KMS300DNK_R_20221591000_01H_MN.rnx.slice");
}

TEST(NavicNav, RecordsComeBack)
{
    std::vector<Kepler> recs = read_kepler("BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx", 'I');
    // The file must hold exactly twelve NavIC records.
    ASSERT_EQ(recs.size(), 12u);
    ClockAt clock(gpsweektoetime(recs[0].week, recs[0].toes));
    for (const Kepler &k : recs) {
        // The ttr goes into the id because several records can share a PRN.
        std::string id = "I" + std::to_string(k.prn) + " ttr " + std::to_string(k.ttr);
        uint8 sf[2][37], row[66];
        Overflow over = navbits::irn_ephemeris(k, sf);
        EXPECT_TRUE(over.empty()) << id << " " << names(over);
        EXPECT_TRUE(navbits::irn_crc_ok(sf[0]) && navbits::irn_crc_ok(sf[1]));
        // irn_pack joins the two 37-byte subframes into the 66-byte row the decoder reads. Both
        // CRCs are checked beforehand.
        navbits::irn_pack(sf, row);
        keplereph_t e;
        std::memset(&e, 0, sizeof e);
        ASSERT_EQ(decode_irnss_nav(row, &e), 1) << id;
        expect_kepler(e, k, kLsbIrn, over, id);
        EXPECT_EQ(e.iode, k.iode) << id;
        EXPECT_EQ(e.sva, navbits::ura_index_of(k.accuracy)) << id;
        // Only health bits 0 and 2 are expected to come back.
        EXPECT_EQ(e.svh, k.health & 5) << id;
        EXPECT_NEAR(e.tgd[0], k.tgd[0], 0.5 * p2(-31)) << id;
    }
}

/* GLONASS: the receiver time preset into the record is the toe. */
TEST(GlonassStrings, RecordsComeBack)
{
    for (const char *file : { "p1462100.18g.slice", "KMS300DNK_R_20221591000_01H_MN.rnx.slice" }) {
        int n = 0;
        for (const auto &r : read_nav(file)) {
            Glonass g;
            if (!navbits::glonass_from_rinex(r, g)) continue;
            n++;
            std::string id = std::string(file) + " R" + std::to_string(g.slot);
            uint8 str[4][11], packed[40];
            Overflow over = navbits::glo_strings(g, 1, str);
            EXPECT_TRUE(over.empty()) << id << " " << names(over);
            for (auto &s : str) EXPECT_EQ(glostr_check(s), 1) << id;
            // The four 11-byte strings are packed into one 40-byte buffer for decode_glostr.
            navbits::glo_pack(str, 4, packed);

            double ep[6] = { (double)g.toe[0], (double)g.toe[1], (double)g.toe[2],
                             (double)g.toe[3], (double)g.toe[4], g.toe_sec };
            // The calendar fields of the toe are taken as UTC and converted to GPS time.
            epochtime_t toe = etimeutc2gps(caltoetime(ep));
            gloeph_t ge;
            std::memset(&ge, 0, sizeof ge);
            // tof is preset because the decoder takes it as the receiver time, and decoding
            // replaces it with the frame time checked below.
            ge.tof = toe;
            ASSERT_EQ(decode_glostr(packed, &ge), 1) << id;
            EXPECT_EQ(ge.sat, satindex(SYS_GLO, g.slot)) << id;
            EXPECT_EQ(ge.slot, g.slot) << id;
            EXPECT_EQ(etimediff(ge.toe, toe), 0.0) << id;
            /* tk on the UTC day of the toe, within half a day of it */
            double tod = etimesecofday(etimegps2utc(toe), nullptr);
            // dt is wrapped into plus or minus half a day. For example, a tk of 86000 against a
            // tod of 100 gives 85900, which becomes -500.
            double dt = g.tk - tod;
            if (dt < -43200) dt += 86400;
            if (dt > 43200) dt -= 86400;
            EXPECT_NEAR(etimediff(ge.tof, toe), dt, 15.0) << id;
            for (int i = 0; i < 3; i++) {
                // Positions, velocities and accelerations are in km in the record and m in the
                // decoded ephemeris, hence the factor 1e3 on both value and tolerance.
                EXPECT_NEAR(ge.pos[i], g.pos[i] * 1e3, 0.5 * p2(-11) * 1e3) << id;
                EXPECT_NEAR(ge.vel[i], g.vel[i] * 1e3, 0.5 * p2(-20) * 1e3) << id;
                EXPECT_NEAR(ge.acc[i], g.acc[i] * 1e3, 0.5 * p2(-30) * 1e3) << id;
            }
            EXPECT_NEAR(ge.taun, g.taun, 0.5 * p2(-30)) << id;
            EXPECT_NEAR(ge.gamn, g.gamn, 0.5 * p2(-40)) << id;
            EXPECT_EQ(ge.svh, g.health) << id;
            EXPECT_EQ(ge.age, g.age) << id;
            // The toe's UTC second of day is shifted by 10800 s, wrapped into a day and divided by
            // 900 s. For example, a toe at 00:15 UTC gives (900 + 10800) / 900 = 13.
            EXPECT_EQ(ge.iode,
                      (int)std::lround(
                          std::fmod(etimesecofday(etimegps2utc(toe), nullptr) + 10800.0, 86400.0) /
                          900.0))
                << id;
        }
        EXPECT_GT(n, 0) << file;
    }
}

} // namespace
