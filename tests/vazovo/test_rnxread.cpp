/*
 * RINEX readers on the real files of tests/data/rinex: every file is read,
 * the broken ones give the results their faults call for, and the values of
 * epochs, ephemerides and clock records equal the text as an independent
 * column reader sees it.
 */
#include "vazovo/rnxnav.h"
#include "vazovo/rnxread.h"

#include "rnx_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// MARLITE_TEST_DATA must expand to a string literal, because it is joined to "/rinex/" by literal
// concatenation; every file name in the tables below is appended to this directory.
const std::string kDir = MARLITE_TEST_DATA "/rinex/";

// Holds the output of one readrnxt call: an observation set, a heap navigation set and a station
// record. Each file gets a fresh ReadSet, so counts never carry over from an earlier file. The
// destructor releases the observations, then the navigation arrays, and only then frees the
// struct.
struct ReadSet {
    // Starts as an empty set, so obsrelease in the destructor also works after a read that failed
    // and added nothing.
    obs_t obs = { 0, 0, NULL };
    navdata_t *nav;
    station_t sta;
    ReadSet()
    {
        // calloc zeroes every count and pointer, so n + ng + ns is 0 before the read and
        // navrelease has nothing stale to free.
        nav = (navdata_t *)calloc(1, sizeof(navdata_t));
        memset(&sta, 0, sizeof(sta));
    }
    ~ReadSet()
    {
        obsrelease(&obs);
        navrelease(nav, 0xFF);
        free(nav);
    }
    // Returns readrnxt's status unchanged, so EveryFileGivesItsResult can compare it with
    // FileCase::stat. Every call passes the same zero epochtime for both time arguments, 0.0 for
    // the next one and 1 as the second argument.
    int read(const std::string &file, const char *opt = "")
    {
        epochtime_t t0 = { 0, 0.0 };
        return readrnxt((kDir + file).c_str(), 1, t0, t0, 0.0, opt, &obs, nav, &sta);
    }
};

// Folds whole and fractional seconds into one double, e.g. time 1000 with sec 0.25 gives 1000.25.
// A large time value costs sec its lowest digits, which is why the checks below compare times
// within 1e-6 rather than exactly.
double secs(epochtime_t t)
{
    return (double)t.time + t.sec;
}

// One expected outcome per file for both readers; the per-field notes give which call each number
// belongs to.
struct FileCase {
    const char *file;
    int stat;    /* readrnxt */
    // Compared with obs.count + nav->n + nav->ng + nav->ns, so one number covers observation
    // records and every ephemeris kind at once.
    int records; /* observation records, ephemerides (all kinds) or -1: not checked */
    // 0 means readrnxc must return a value of 0 or less; a positive number means it must return a
    // positive value and leave exactly this many clock records in nc.
    int clocks;  /* readrnxc */
};

/* Every RINEX file of the four public test suites; the counts of the broken
 * ones follow from where their fault sits. */
const FileCase kFiles[] = {
    { "14601736.18n", 1, 7, 0 },
    { "14601736.18o", 1, 38, 0 },
    { "AMEL00NLD_R_20210010000_01D_MN.rnx", 1, 6, 0 },
    { "BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx", 1, 12, 0 }, /* RINEX 4: "> EPH" lines skipped */
    { "BRDM00DLR_R_20130010000_01D_MN.rnx", 1, 10, 0 },
    { "CBW100NLD_R_20210010000_01D_MN.rnx", 1, 6, 0 },
    { "CEDA00USA_R_20182100000_01D_MN.rnx.gz", 1, 35, 0 },
    { "COD0MGXFIN_20211180000_01D_30S_CLK.CLK.slice", 0, -1, 3 },
    { "COD21925.CLK_05S", 0, -1, 1 },
    { "ESBC00DNK_R_20201770000_01D_MN.rnx.slice.gz", 1, -1, 0 },
    { "GOLD00USA_R_20201370000_01D_EN.rnx", 1, 3, 0 },
    { "KMS300DNK_R_20221591000_01H_MN.rnx.gz", 1, 264, 0 },
    { "POTS00DEU_R_20232540000_01D_05M_MM.rnx.gz", 0, 0, 0 }, /* meteorological */
    { "USNO1.txt", 0, -1, 1 },
    { "VLNS0010.22D", 0, 0, 0 }, /* compact RINEX: needs crx2rnx */
    { "VLNS0010.22O", 1, 54, 0 },
    { "WTZS00DEU_R_20230800000_01D_MN.rnx", 1, 2, 0 },
    { "ZIM200CHE_R_20201390000_01D_GN.rnx", 1, 2, 0 },
    { "ZIM200CHE_R_20201390000_01D_RN.rnx", 1, 2, 0 },
    { "ab422100.18n", 1, 206, 0 },
    { "abvi0010.15m", 0, 0, 0 }, /* meteorological */
    { "amel0010.21g", 1, 6, 0 },
    { "aopr0010.17d", 0, 0, 0 },
    { "aopr0010.17o", 1, 30, 0 },
    { "badtime.10o", 1, 9, 0 },
    { "blank.10n", 0, 0, 0 },
    { "blank.10o", 0, 0, 0 },
    { "blank1st.10n", 0, 0, 0 },
    { "blank1st.10o", 0, 0, 0 },
    { "blank3.10o", 0, 0, 0 },
    { "blank3_1st.10o", 0, 0, 0 },
    { "brdc0070.16n", 1, 41, 0 },
    { "brdc1180.21n", 1, 105, 0 },
    { "brdc1370_no_leapseconds.20n", 1, 1, 0 },
    { "brdc2800.15n.slice", 1, 60, 0 },
    { "cags1700.16o", 1, 54, 0 },
    { "cbw10010.21n.gz", 1, 187, 0 },
    { "ceda2100.18e", 1, 29, 0 },
    { "default_time_system2.10o", 1, 8, 0 },
    { "default_time_system3.10o", 1, 8, 0 },
    { "delf0010.21o.slice", 1, -1, 0 },
    { "demo.10n", 1, 2, 0 },
    { "demo.10o", 1, 22, 0 },
    { "demo3.10o", 1, 22, 0 },
    { "demo_nav3.10n", 1, 2, 0 },
    { "demo_nav3.17n", 1, 4, 0 },
    { "dlf10010.21g", 1, 7, 0 },
    { "example1.txt", 0, -1, 1 },
    { "example2.txt", 0, -1, 1 },
    { "example3.txt", 0, -1, 0 }, /* clock file without satellite records */
    { "galileo3.15n", 1, 3, 0 },
    { "junk_time_obs3.10o", 1, 4, 0 }, /* "> 23 29" is no epoch line */
    { "kerg1700.16o", 1, 137, 0 },
    { "minimal2.10n", 1, 1, 0 },
    { "minimal2.10o", 1, 8, 0 },
    { "minimal3.10n", 1, 1, 0 },
    { "minimal3.10o", 1, 8, 0 },
    { "mixed.06n", 1, 4, 0 },
    { "mixed211.05o", 1, 28, 0 },
    { "nrmg0150.16o", 1, 166, 0 },
    { "osn31700.16o", 1, 54, 0 },
    { "p1462100.18g", 1, 154, 0 },
    { "qzss_nav3.14n", 1, 1, 0 },
    { "qzsssampl_U_20141330729_01D_RN.rnx", 1, 1, 0 },
    { "rinex2onesat.10o", 1, 2, 0 },
    { "rinex_obs_mixed_types.20o", 1, 97, 0 },
    { "rinex_obs_single_type_only.22o", 1, 73, 0 },
    { "rinnav_BDS_D1_test.14n", 1, 1, 0 },
    { "rinnav_BDS_D2_test.14n", 1, 1, 0 },
    { "solo0150.16o", 1, 134, 0 },
    { "sptu0150.16o", 1, 114, 0 },
    { "test_input_rinex2_clock_RinexClockExample.96c", 0, -1, 1 },
    { "test_input_rinex3_76193040.14n", 1, 13, 0 },
    { "test_input_rinex3_76193040.14o", 1, 912, 0 },
    { "test_input_rinex3_clock_BadEpochLine.96c", 0, -1, 1 },
    { "test_input_rinex3_clock_RinexClockExample.96c", 0, -1, 1 },
    { "test_input_rinex3_nav_BeiDou.14n", 1, 1, 0 },
    { "test_input_rinex3_nav_RinexNavExample.15n", 1, 13, 0 },
    { "test_input_rinex3_obs_BadEpochFlag.15o", 1, 85, 0 },
    { "test_input_rinex3_obs_InvalidTimeFormat.15o", 1, 78, 0 },
    { "test_input_rinex3_obs_RinexObsFile.15o", 1, 87, 0 },
    { "test_input_rinex_nav_InvalidLineLength.99n", 0, 0, 0 },
    { "test_input_rinex_nav_RinexNavExample.99n", 1, 2, 0 },
    { "test_input_rinex_obs_BadEpochFlag.06o", 1, 45, 0 },
    { "test_input_rinex_obs_BadEpochLine.06o", 1, 54, 0 },
    { "test_input_rinex_obs_IncompleteHeader.06o", 1, 54, 0 },
    { "test_input_rinex_obs_InvalidLineLength.06o", 1, 54, 0 },
    { "test_input_rinex_obs_RinexContData.06o", 1, 67, 0 },
    { "test_input_rinex_obs_RinexObsFile.06o", 1, 54, 0 },
    { "test_input_rinex_obs_UnSupVersion.06o", 0, 0, 0 }, /* 3.33 header over a 2.10 body */
    { "wrong_obs2_count.10o", 1, 8, 0 },
    { "z_tracking.rnx", 1, 86, 0 },
};

} // namespace

// Every file goes through both readers. Observation and navigation files must therefore fail as
// clock files, and clock files give readrnxt status 0.
TEST(RinexRealFiles, EveryFileGivesItsResult)
{
    for (const FileCase &c : kFiles) {
        // SCOPED_TRACE puts the file name into every failure from this iteration. EXPECT rather
        // than ASSERT keeps one bad file from hiding the results of the rest.
        SCOPED_TRACE(c.file);
        ReadSet r;
        EXPECT_EQ(r.read(c.file), c.stat);
        if (c.records >= 0) {
            EXPECT_EQ(r.obs.count + r.nav->n + r.nav->ng + r.nav->ns, c.records);
        }
        // Uses a separate zeroed set, so clock records never mix with the ReadSet's ephemerides
        // and nc starts at 0.
        navdata_t *clk = (navdata_t *)calloc(1, sizeof(navdata_t));
        // Only the sign of readrnxc's result is checked here; the exact count is checked through
        // nc below.
        EXPECT_EQ(readrnxc((kDir + c.file).c_str(), clk) > 0, c.clocks > 0);
        if (c.clocks > 0) {
            EXPECT_EQ(clk->nc, c.clocks);
        }
        // Releases the arrays inside the set before the set itself is freed.
        navrelease(clk, 0xFF);
        free(clk);
    }
}

/* The observation files whose every epoch is regular, read by both. */
TEST(RinexRealFiles, ObservationValuesEqualTheText)
{
    const char *files[] = { "14601736.18o",
                            "VLNS0010.22O",
                            "aopr0010.17o",
                            "cags1700.16o",
                            "delf0010.21o.slice",
                            "demo.10o",
                            "demo3.10o",
                            "kerg1700.16o",
                            "mixed211.05o",
                            "nrmg0150.16o",
                            "osn31700.16o",
                            "solo0150.16o",
                            "sptu0150.16o",
                            "z_tracking.rnx",
                            "rinex_obs_mixed_types.20o",
                            "minimal3.10o",
                            "test_input_rinex3_76193040.14o",
                            "test_input_rinex_obs_RinexObsFile.06o" };
    for (const char *file : files) {
        SCOPED_TRACE(file);
        ReadSet r;
        ASSERT_EQ(r.read(file), 1);
        // The independent column reader's view of the same file: per epoch, a time and each
        // satellite's typed values.
        rnxtext::ObsFile text = rnxtext::readobs(kDir + file);
        ASSERT_FALSE(text.epochs.empty());

        // k walks r.obs.records in order across all epochs. This ties the reader to the text's
        // epoch order and to one record per satellite id that satidparse accepts. checked counts
        // nonzero ranges, so a file whose ranges all read as zero fails at the end.
        int k = 0, checked = 0;
        for (const rnxtext::Epoch &e : text.epochs) {
            int known = 0;
            // Satellites whose id satidparse maps to 0 are expected to be absent from the reader's
            // output, so only the others set how many records this epoch takes.
            for (const rnxtext::SatValues &s : e.sats) known += satidparse(s.id.c_str()) != 0;
            for (int n = 0; n < known; n++, k++) {
                ASSERT_LT(k, r.obs.count);
                const satobs_t &o = r.obs.records[k];
                ASSERT_NEAR(secs(o.time), e.time, 1e-6);
                // Within an epoch the records need not follow the text's satellite order, so the
                // text entry is looked up by satellite number. If the text lists the same
                // satellite twice, the last entry wins.
                const rnxtext::SatValues *s = NULL;
                for (const rnxtext::SatValues &c : e.sats) {
                    if (satidparse(c.id.c_str()) == o.sat) s = &c;
                }
                ASSERT_TRUE(s);
                // True when some text value whose type letter is among kinds equals v exactly. The
                // reader's double must therefore be the same double the column reader parsed.
                auto has = [&](const char *kinds, double v) {
                    for (auto &tv : s->values) {
                        if (strchr(kinds, tv.first[0]) && tv.second == v) return true;
                    }
                    return false;
                };
                // The three frequency slots. A slot holding exactly 0 counts as empty and is
                // skipped, so a zero in the text is never checked.
                for (int f = 0; f < 3; f++) {
                    if (o.range[f] != 0.0) {
                        // Ranges may come from either C or P observation types, so both letters
                        // are accepted.
                        EXPECT_TRUE(has("CP", o.range[f])) << o.range[f];
                    }
                    if (o.phase[f] != 0.0) {
                        EXPECT_TRUE(has("L", o.phase[f])) << o.phase[f];
                    }
                    // Doppler is kept as float, so the text value is narrowed to float before the
                    // exact comparison.
                    if (o.doppler[f] != 0.0f) {
                        bool found = false;
                        for (auto &tv : s->values) {
                            found |= tv.first[0] == 'D' && (float)tv.second == o.doppler[f];
                        }
                        EXPECT_TRUE(found) << o.doppler[f];
                    }
                    if (o.snr[f] != 0) {
                        bool found = false;
                        for (auto &tv : s->values) {
                            // SNR is kept in quarter units, rounded and capped at 255. For
                            // example, 45.3 gives floor(181.2 + 0.5) = 181, and 70.0 gives 280,
                            // which is capped to 255.
                            double q = floor(tv.second * 4.0 + 0.5);
                            found |= tv.first[0] == 'S' && (q > 255 ? 255 : q) == o.snr[f];
                        }
                        EXPECT_TRUE(found) << (int)o.snr[f];
                    }
                    checked += o.range[f] != 0.0;
                }
            }
        }
        // Every record the reader produced has been matched to a text satellite, so the reader has
        // no extra records.
        EXPECT_EQ(k, r.obs.count);
        EXPECT_GT(checked, 0);
    }
}

TEST(RinexRealFiles, EphemerisValuesEqualTheText)
{
    const char *files[] = { "14601736.18n",
                            "AMEL00NLD_R_20210010000_01D_MN.rnx",
                            "BRDM00DLR_R_20130010000_01D_MN.rnx",
                            "CBW100NLD_R_20210010000_01D_MN.rnx",
                            "GOLD00USA_R_20201370000_01D_EN.rnx",
                            "WTZS00DEU_R_20230800000_01D_MN.rnx",
                            "ZIM200CHE_R_20201390000_01D_RN.rnx",
                            "ab422100.18n",
                            "amel0010.21g",
                            "brdc1180.21n",
                            "ceda2100.18e",
                            "demo_nav3.10n",
                            "demo_nav3.17n",
                            "galileo3.15n",
                            "mixed.06n",
                            "p1462100.18g",
                            "qzss_nav3.14n",
                            "rinnav_BDS_D1_test.14n",
                            "rinnav_BDS_D2_test.14n",
                            "test_input_rinex3_nav_RinexNavExample.15n",
                            "BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx" };
    for (const char *file : files) {
        SCOPED_TRACE(file);
        ReadSet r;
        ASSERT_EQ(r.read(file), 1);
        int checked = 0;
        // Lines starting with '>' (RINEX 4 record markers) and records with fewer than 15 values
        // are skipped and are not counted in checked.
        for (const rnxtext::NavRecord &t : rnxtext::readnav(kDir + file)) {
            if (t.id[0] == '>' || t.v.size() < 15) continue;
            bool found = false;
            // Records are matched by clock time, af0 and crs rather than by position, so this does
            // not depend on the order the reader stores ephemerides in. The search stops at the
            // first match.
            for (int i = 0; i < r.nav->n && !found; i++) {
                const keplereph_t &e = r.nav->eph[i];
                // BeiDou toc is stored 14 s later than the text shows, e.g. 00:00:00 in the text
                // is held as 00:00:14. The 14 s is taken off before comparing.
                double toc = secs(e.toc) - (satindexsys(e.sat, NULL) == SYS_BDS ? 14.0 : 0.0);
                if (fabs(toc - t.toc) > 1e-3 || e.f0 != t.v[0] || e.crs != t.v[4]) continue;
                found = true;
                EXPECT_EQ(e.f1, t.v[1]);
                EXPECT_EQ(e.f2, t.v[2]);
                EXPECT_EQ(e.iode, (int)t.v[3]);
                EXPECT_EQ(e.deln, t.v[5]);
                EXPECT_EQ(e.M0, t.v[6]);
                EXPECT_EQ(e.cuc, t.v[7]);
                EXPECT_EQ(e.e, t.v[8]);
                EXPECT_EQ(e.cus, t.v[9]);
                // The text carries the square root of the semi-major axis, while the reader keeps
                // A itself, e.g. 5153.7 in the text becomes 26560623.69.
                EXPECT_EQ(e.A, t.v[10] * t.v[10]);
                EXPECT_EQ(e.toes, t.v[11]);
                EXPECT_EQ(e.cic, t.v[12]);
                EXPECT_EQ(e.OMG0, t.v[13]);
                EXPECT_EQ(e.cis, t.v[14]);
                EXPECT_EQ(e.i0, t.v[15]);
                EXPECT_EQ(e.crc, t.v[16]);
                EXPECT_EQ(e.omg, t.v[17]);
                EXPECT_EQ(e.OMGd, t.v[18]);
                EXPECT_EQ(e.idot, t.v[19]);
                EXPECT_EQ(e.week, (int)t.v[21]);
                EXPECT_EQ(e.svh, (int)t.v[24]);
                EXPECT_EQ(e.tgd[0], t.v[25]);
            }
            // GLONASS records match on x position (kilometres in the text, metres in memory) and
            // on TauN, which the text carries with the opposite sign.
            for (int i = 0; i < r.nav->ng && !found; i++) {
                const gloeph_t &g = r.nav->geph[i];
                if (g.pos[0] != t.v[3] * 1e3 || g.taun != -t.v[0]) continue;
                found = true;
                EXPECT_EQ(g.gamn, t.v[1]);
                EXPECT_EQ(g.pos[1], t.v[7] * 1e3);
                EXPECT_EQ(g.pos[2], t.v[11] * 1e3);
                EXPECT_EQ(g.vel[0], t.v[4] * 1e3);
                EXPECT_EQ(g.acc[2], t.v[13] * 1e3);
                EXPECT_EQ(g.svh, (int)t.v[6]);
                int fn = (int)t.v[10];
                // The text's frequency number may appear in byte form above 128; it is mapped back
                // to a signed value, e.g. 250 becomes -6.
                EXPECT_EQ(g.frq, fn > 128 ? fn - 256 : fn);
            }
            // SBAS records match on x position in metres and on af0, which the text carries with
            // the same sign.
            for (int i = 0; i < r.nav->ns && !found; i++) {
                const sbaseph_t &s = r.nav->seph[i];
                if (s.pos[0] != t.v[3] * 1e3 || s.af0 != t.v[0]) continue;
                found = true;
                EXPECT_EQ(s.af1, t.v[1]);
                EXPECT_EQ(s.vel[1], t.v[8] * 1e3);
                EXPECT_EQ(s.svh, (int)t.v[6]);
            }
            // An unmatched text record is reported with its id and clock time. It still counts
            // toward checked.
            EXPECT_TRUE(found) << t.id << " " << t.toc;
            checked++;
        }
        EXPECT_GT(checked, 0);
    }
}

TEST(RinexRealFiles, ClockValuesEqualTheText)
{
    // Each file comes with the version handed to rnxtext::readclk along with its path.
    struct {
        const char *file;
        double ver;
    } files[] = { { "COD21925.CLK_05S", 3.0 },
                  { "USNO1.txt", 3.0 },
                  { "COD0MGXFIN_20211180000_01D_30S_CLK.CLK.slice", 3.04 },
                  { "test_input_rinex3_clock_RinexClockExample.96c", 3.0 } };
    for (auto &f : files) {
        SCOPED_TRACE(f.file);
        navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
        ASSERT_GT(readrnxc((kDir + f.file).c_str(), nav), 0);
        int checked = 0;
        for (const rnxtext::ClockLine &c : rnxtext::readclk(kDir + f.file, f.ver)) {
            int sat = satidparse(c.id.c_str());
            // Lines whose id is not a satellite id are skipped, since only satellite clocks are
            // held per satellite in pclk.
            if (!sat) continue;
            bool found = false;
            for (int i = 0; i < nav->nc && !found; i++) {
                // Takes the first stored epoch within 1e-6 s of the text line's time.
                if (fabs(secs(nav->pclk[i].time) - c.time) > 1e-6) continue;
                found = true;
                // clk and std are indexed by satellite number minus one, because satidparse
                // numbers start at 1; std is kept as float.
                EXPECT_EQ(nav->pclk[i].clk[sat - 1], c.bias);
                EXPECT_EQ(nav->pclk[i].std[sat - 1], (float)c.sdev);
            }
            EXPECT_TRUE(found);
            checked++;
        }
        EXPECT_GT(checked, 0);
        navrelease(nav, 0xFF);
        free(nav);
    }
}

TEST(RinexRealFiles, HeaderFieldsOfAnObservationFile)
{
    ReadSet r;
    ASSERT_EQ(r.read("demo.10o"), 1);
    rnxtext::ObsFile text = rnxtext::readobs(kDir + "demo.10o");
    // Scans every header line by its label and checks only the three labels below.
    for (const std::string &l : rnxtext::lines(kDir + "demo.10o")) {
        std::string lab = rnxtext::label(l);
        if (lab == "APPROX POSITION XYZ") {
            // Three 14-column fields at columns 0, 14 and 28.
            for (int i = 0; i < 3; i++) EXPECT_EQ(r.sta.pos[i], rnxtext::num(l, 14 * i, 14));
        } else if (lab == "ANTENNA: DELTA H/E/N") {
            // The text orders the antenna offsets H, E, N, while sta.del stores them as E, N, H.
            EXPECT_EQ(r.sta.del[2], rnxtext::num(l, 0, 14));
            EXPECT_EQ(r.sta.del[0], rnxtext::num(l, 14, 14));
            EXPECT_EQ(r.sta.del[1], rnxtext::num(l, 28, 14));
        } else if (lab == "MARKER NAME") {
            // The name is the first 60 columns with trailing blanks removed. An all-blank name
            // gives npos + 1 = 0, which erases everything and leaves an empty string.
            std::string name = l.substr(0, 60);
            name.erase(name.find_last_not_of(' ') + 1);
            EXPECT_EQ(r.sta.name, name);
        }
    }
    // The leap seconds from this observation file's header end up in the navigation set.
    EXPECT_EQ(r.nav->leaps, 15);
}
