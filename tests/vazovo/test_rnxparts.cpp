/*
 * RINEX readers, case by case: the header decoder's type conversion and
 * layouts, navigation records (QZSS in 2.xx files, GLONASS rounding and
 * channels, accuracy), observation slots and screening, the file reader's
 * paths and compressed files, and the stream reader.
 */
#include "vazovo/rnxread.h"
#include "vazovo/rnxstr.h"

#include "rnx_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using rnxfix::cal;
using rnxfix::field;
using rnxfix::head;
using rnxfix::memfile;
using rnxfix::slurp;
using rnxfix::TempDir;

namespace
{

// Exercises the RINEX readers piece by piece against small texts built with the fixture helpers
// and sample files under kDir. Header parses go through the Header wrapper, and observation bodies
// go through readtext, which writes a text to a temporary file and calls readrnxt. The stream
// tests drive one rnxreader_t through init_rnxctr, open_rnxctr, repeated input_rnxctr until it
// returns -2, and free_rnxctr. Some tests change TMPDIR or PATH for the whole process and put the
// old value back afterwards, so later tests see the original environment.
const std::string kDir = MARLITE_TEST_DATA "/rinex/";

// Runs readrnxh once over an in-memory text in its constructor and keeps every output, with the
// status in stat; nav is zeroed on the heap and freed by the destructor, so a Header must not be
// copied or the pointer would be freed twice.
struct Header {
    double ver = 0;
    char type = ' ';
    int sys = 0, tsys = 0, stat = 0;
    rnxtypelist_t tobs[RNX_NSYS];
    navdata_t *nav;
    station_t sta;
    explicit Header(const std::string &text)
    {
        // Zeroing first means every type entry the reader does not fill reads as "", which the
        // empty-string checks below rely on.
        memset(tobs, 0, sizeof(tobs));
        memset(&sta, 0, sizeof(sta));
        nav = (navdata_t *)calloc(1, sizeof(navdata_t));
        FILE *fp = memfile(text);
        stat = readrnxh(fp, &ver, &type, &sys, &tsys, tobs, nav, &sta);
        fclose(fp);
    }
    ~Header() { free(nav); }
};

// Prints the version as %9.2f so it fills the first nine columns, then appends the given type
// records and an END OF HEADER line.
std::string obshead(double ver, const std::string &types)
{
    char v[64];
    snprintf(v, sizeof(v), "%9.2f           OBSERVATION DATA    M", ver);
    return head(v, "RINEX VERSION / TYPE") + types + head("", "END OF HEADER");
}

} // namespace

TEST(RinexHeader, TwoCharacterTypesBecomeThreeCharacterTypes)
{
    struct {
        double ver;
        int sys;
        const char *in, *out;
    } cases[] = {
        { 2.11, SYS_GPS, "P1", "C1W" }, { 2.11, SYS_GLO, "P1", "C1P" },
        { 2.11, SYS_GAL, "P1", "   " }, { 2.11, SYS_GPS, "C1", "C1C" },
        { 2.12, SYS_GPS, "C1", "   " }, { 2.11, SYS_GAL, "C1", "C1X" },
        { 2.11, SYS_GPS, "C2", "C2X" }, { 2.12, SYS_GPS, "C2", "C2W" },
        { 2.11, SYS_BDS, "C2", "C1X" }, { 2.12, SYS_GPS, "LA", "L1C" },
        { 2.12, SYS_QZS, "SB", "S1X" }, { 2.12, SYS_GPS, "DC", "D2X" },
        { 2.12, SYS_GLO, "LD", "L2C" }, { 2.12, SYS_GPS, "L1", "L1W" },
        { 2.11, SYS_GPS, "L1", "L1C" }, { 2.11, SYS_GLO, "L2", "L2P" },
        { 2.11, SYS_QZS, "L2", "L2X" }, { 2.11, SYS_GAL, "L5", "L5X" },
        { 2.11, SYS_BDS, "L7", "L7X" }, { 2.11, SYS_GPS, "L7", "   " },
        { 2.11, SYS_GAL, "S8", "S8X" }, { 2.11, SYS_GLO, "L5", "   " },
        { 2.11, SYS_BDS, "L6", "L6X" }, { 2.11, SYS_SBS, "C1", "C1C" },
    };
    // Each row feeds convcode a version, a system and a two-character type; "   " means no
    // three-character code results, as for 2.12 C1 on GPS or 2.11 L7 on GPS.
    for (auto &c : cases) {
        char out[4];
        convcode(c.ver, c.sys, c.in, out);
        EXPECT_STREQ(out, c.out) << c.ver << " " << c.sys << " " << c.in;
    }
    /* A 2.11 list of C1, L1 and P2 for each system. */
    Header h(obshead(2.11, head("     3    C1    L1    P2", "# / TYPES OF OBSERV")));
    // The third entry of each per-system list is P2: list 0 turns it into C2W and list 1 into C2P,
    // matching the P1 rows above, while list 2 gets C1X for C1 and leaves P2 blank.
    ASSERT_EQ(h.stat, 1);
    EXPECT_STREQ(h.tobs[0][0], "C1C");
    EXPECT_STREQ(h.tobs[0][2], "C2W");
    EXPECT_STREQ(h.tobs[1][2], "C2P");
    EXPECT_STREQ(h.tobs[2][0], "C1X");
    EXPECT_STREQ(h.tobs[2][2], "   ");
    // List 6 is never filled, so it keeps the "" left by the Header constructor.
    EXPECT_STREQ(h.tobs[6][0], "");
}

TEST(RinexHeader, ObservationHeaderRecords)
{
    // Twenty GPS types span two SYS / # / OBS TYPES lines: thirteen C1C on the first, six L1C and
    // one L2C on the continuation, so index 12 is the last C1C, 19 the L2C, and 20 stays empty.
    std::string types20 = "G   20";
    for (int i = 0; i < 13; i++) types20 += " C1C";
    std::string text =
        head(types20, "SYS / # / OBS TYPES") +
        head("       L1C L1C L1C L1C L1C L1C L2C", "SYS / # / OBS TYPES") +
        head("C    4 C2I L2I C7I C6I", "SYS / # / OBS TYPES") +
        head("E    2 C1  L5", "SYS / # / OBS TYPES") +
        head("  2 R01  1 R02 -4", "GLONASS SLOT / FRQ #") +
        head(" C1C   -1.500 C1P    0.000 C2C    2.250 C2P    0.000", "GLONASS COD/PHS/BIS") +
        head("        1.5000        0.1000        0.2000", "ANTENNA: DELTA H/E/N") +
        head("  2010     3     5     0     0    0.0000000     GLO", "TIME OF FIRST OBS") +
        head("MY MARKER NAME WITH A LONG TEXT", "MARKER NAME") + head("    18", "LEAP SECONDS");
    Header h(obshead(3.04, text));
    ASSERT_EQ(h.stat, 1);
    EXPECT_STREQ(h.tobs[0][12], "C1C");
    EXPECT_STREQ(h.tobs[0][19], "L2C");
    EXPECT_STREQ(h.tobs[0][20], "");
    // The list with index 5 reads C2I and L2I as C1I and L1I, while C7I keeps its name.
    EXPECT_STREQ(h.tobs[5][0], "C1I");
    EXPECT_STREQ(h.tobs[5][1], "L1I");
    EXPECT_STREQ(h.tobs[5][2], "C7I");
    EXPECT_STREQ(h.tobs[2][0], "C1X"); /* default attribute */
    EXPECT_STREQ(h.tobs[2][1], "L5X");
    // Slot numbers are stored shifted by eight: R01 with 1 gives 9, and R02 with -4 gives 4.
    EXPECT_EQ(h.nav->glofreq[0], 9);
    EXPECT_EQ(h.nav->glofreq[1], 4);
    EXPECT_EQ(h.nav->glocpbias[0], -1.5);
    EXPECT_EQ(h.nav->glocpbias[2], 2.25);
    // ANTENNA: DELTA H/E/N gives 1.5, 0.1, 0.2 in file order, and del ends up as 0.1, 0.2, 1.5,
    // with the first value moved to the end.
    EXPECT_EQ(h.sta.del[0], 0.1);
    EXPECT_EQ(h.sta.del[1], 0.2);
    EXPECT_EQ(h.sta.del[2], 1.5);
    // The GLO time system named in TIME OF FIRST OBS yields RNX_TSYS_UTC.
    EXPECT_EQ(h.tsys, RNX_TSYS_UTC);
    EXPECT_STREQ(h.sta.name, "MY MARKER NAME WITH A LONG TEXT");
    EXPECT_EQ(h.nav->leaps, 18);

    // At 2.12, L1 on GPS becomes L1W, and C1 gets no code in any of the six lists.
    Header v212(obshead(2.12, head("     2    L1    C1", "# / TYPES OF OBSERV")));
    EXPECT_STREQ(v212.tobs[0][0], "L1W");
    for (int s = 0; s < 6; s++) EXPECT_STREQ(v212.tobs[s][1], "   ");
}

TEST(RinexHeader, NavigationHeaderRecordsAndNonRinexFiles)
{
    std::string text =
        head("     3.04           N: GNSS NAV DATA    M: Mixed", "RINEX VERSION / TYPE") +
        head("GPSA   1.1176E-08  7.4506E-09 -5.9605E-08 -5.9605E-08", "IONOSPHERIC CORR") +
        head("BDUT -9.3132257462E-10-9.769962617E-15     14 2154", "TIME SYSTEM CORR") +
        head("SBUT  1.0000000000E-09 2.000000000E-15 405504 2154", "TIME SYSTEM CORR") +
        head("GLUT  3.0000000000E-09 0.000000000E+00      0    0", "TIME SYSTEM CORR") +
        head("    18", "LEAP SECONDS") + head("", "END OF HEADER");
    // In a 3.04 mixed navigation header sys stays SYS_NONE, GPSA fills iongps, and each TIME
    // SYSTEM CORR line fills its own utc array with its four numbers in file order, so utcbds[2]
    // holds 14 and utcsbs[3] holds 2154.
    Header h(text);
    ASSERT_EQ(h.stat, 1);
    EXPECT_EQ(h.type, 'N');
    EXPECT_EQ(h.sys, SYS_NONE);
    EXPECT_EQ(h.nav->iongps[0], 1.1176e-8);
    EXPECT_EQ(h.nav->utcbds[0], -9.3132257462e-10);
    EXPECT_EQ(h.nav->utcbds[2], 14.0);
    EXPECT_EQ(h.nav->utcsbs[0], 1e-9);
    EXPECT_EQ(h.nav->utcsbs[3], 2154.0);
    EXPECT_EQ(h.nav->utcglo[0], 3e-9);
    EXPECT_EQ(h.nav->leaps, 18);

    /* 1024 counted lines without a version line: not RINEX. */
    std::string junk;
    // 1100 lines with unknown labels and no RINEX VERSION / TYPE line must give status 0 rather
    // than a header ended by END OF HEADER.
    for (int i = 0; i < 1100; i++) junk += head("some text", "SOMETHING ELSE");
    Header j(junk + head("", "END OF HEADER"));
    EXPECT_EQ(j.stat, 0);
    // A single 5000-character line with no newline also gives 0.
    Header k(std::string(5000, 'x'));
    EXPECT_EQ(k.stat, 0);
}

TEST(RinexNavBody, RecordsOfEachSystem)
{
    // One navigation text per case; stat is what readrnxnavb must return, and kind, sys and prn
    // are checked only when it is 1, with kind 1 meaning the record went into geph.
    struct Case {
        const char *name;
        std::string text;
        const char *opt;
        int stat; /* readrnxnavb */
        int kind, sys, prn;
    };
    // Writes a 2.11 header of the given file type, then the first record line and seven
    // continuation lines of four numbers each.
    auto nav2 = [](const char *type, const char *first) {
        std::string t = head(std::string("     2.11           ") + type, "RINEX VERSION / TYPE") +
                        head("", "END OF HEADER") + first;
        for (int i = 0; i < 7; i++)
            t +=
                "    1.000000000000D+00 2.000000000000D+00 3.000000000000D+00 4.000000000000D+00\n";
        return t;
    };
    Case cases[] = {
        { "2.xx PRN 95 is QZSS 195",
          nav2("N: GPS NAV DATA",
               "95 21  1  1  0  0  0.0 1.000000000000D-04 0.000000000000D+00 0.000000000000D+00\n"),
          "", 1, 0, SYS_QZS, 195 },
        { "2.xx GLONASS",
          nav2("G: GLONASS NAV DATA",
               " 3 21  1  1  0 14 50.0 1.000000000000D-04 0.000000000000D+00 3.600000000000D+03\n"),
          "", 1, 1, SYS_GLO, 3 },
        { "3.xx GLONASS left out by -SYS=GE",
          nav2(
              "N: GNSS NAV DATA    M",
              "R03 2021 01 01 00 14 50 1.000000000000D-04 0.000000000000D+00 3.600000000000D+03\n"),
          "-SYS=GE", 0, 1, SYS_GLO, 3 },
        { "bad toc",
          nav2("N: GPS NAV DATA",
               " 5 xx  1  1  0  0  0.0 1.000000000000D-04 0.000000000000D+00 0.000000000000D+00\n"),
          "", 0, 0, 0, 0 },
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every text starts with 2.11 in its first nine columns; the case whose name starts with
        // '3' gets 3.04 there instead.
        c.text.replace(0, 9, c.name[0] == '3' ? "     3.04" : "     2.11");
        FILE *fp = memfile(c.text);
        double ver;
        char type;
        int sys, tsys = 0, kind = -1;
        rnxtypelist_t tobs[RNX_NSYS];
        // nav and station are passed as NULL, and the header must still read with status 1.
        ASSERT_EQ(readrnxh(fp, &ver, &type, &sys, &tsys, tobs, NULL, NULL), 1);
        // A file of type 'G' is read as SYS_GLO; all others use the sys that readrnxh returned.
        int fsys = type == 'G' ? SYS_GLO : sys;
        keplereph_t eph;
        gloeph_t geph;
        sbaseph_t seph;
        EXPECT_EQ(readrnxnavb(fp, c.opt, ver, fsys, &kind, &eph, &geph, &seph), c.stat);
        if (c.stat == 1) {
            int prn, s = satindexsys(kind == 1 ? geph.sat : eph.sat, &prn);
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(s, c.sys);
            EXPECT_EQ(prn, c.prn);
        }
        fclose(fp);
    }
}

TEST(RinexNavBody, GlonassRoundingChannelsAndFrameTime)
{
    // Only d[2] and d[10] change between cases; every other value stays zero.
    double d[RNX_MAXNAVVAL] = { 0 };
    struct {
        double ver, tod, fn;
        double toch, tocm, tocs; /* toc in the file (UTC) */
        double tofsec;           /* expected frame time, seconds of the UTC day */
        int frq, iode;
    } cases[] = {
        { 2.11, 3600.0, 250.0, 0, 14, 50, 3600.0, -6, 13 },
        { 3.04, 605000.0, 1.0, 12, 7, 0, 605000.0 - 7 * 86400.0, 1, 60 },
    };
    // Both tocs are off the quarter hour. The expected iode values agree with the rounded toc plus
    // three hours, counted in quarter hours: 00:15 becomes 03:15, giving 13, and 12:00 becomes
    // 15:00, giving 60.
    for (auto &c : cases) {
        d[2] = c.tod;
        d[10] = c.fn;
        epochtime_t toc = cal(2021, 1, 3, c.toch, c.tocm, c.tocs);
        gloeph_t g;
        ASSERT_EQ(decode_geph(c.ver, satindex(SYS_GLO, 4), &toc, d, &g), 1);
        double ep[6];
        etimetocal(toc, ep);
        // Only the minutes and seconds of the rounded toc are checked: a multiple of 15 minutes
        // and zero seconds.
        EXPECT_EQ(fmod(ep[4], 15.0), 0.0);
        EXPECT_EQ(ep[5], 0.0);
        EXPECT_EQ(g.frq, c.frq);
        EXPECT_EQ(g.iode, c.iode);
        // The frame time is compared as seconds of the UTC day: 3600 stays 3600 for 2.11, while
        // the 3.04 value 605000 must reduce to 200.
        double dayutc = fmod((double)etimegps2utc(g.tof).time, 86400.0);
        EXPECT_EQ(dayutc, fmod(c.tofsec, 86400.0));
    }
    // A GPS satellite gives 0; toc and the output are NULL here, so that check has to come before
    // either is touched.
    EXPECT_EQ(decode_geph(2.11, satindex(SYS_GPS, 4), NULL, d, NULL), 0);
}

TEST(RinexNavBody, KeplerFieldsBySystem)
{
    // Values not set here stay zero; d[21] is set to 2138 here and to 782 for BeiDou, the weeks
    // expected for toe.
    double d[RNX_MAXNAVVAL] = { 0 };
    d[10] = 5153.6;
    d[11] = 604000.0; /* toe seconds: the previous week against a toc early in the week */
    d[21] = 2138;
    d[27] = 600000.0;
    epochtime_t toc = gpsweektoetime(2139, 3600.0);
    keplereph_t e;
    struct {
        int sys;
        double fitflag, ura;
        double fit;
        int sva;
    } cases[] = { { SYS_QZS, 1.0, 2.0, 4.0, 0 },
                  { SYS_QZS, 0.0, 3.0, 2.0, 1 },
                  { SYS_GPS, 4.0, 7000.0, 4.0, 15 } };
    for (auto &c : cases) {
        d[28] = c.fitflag;
        d[23] = c.ura;
        // For QZSS a fit flag of 1 gives fit 4 and 0 gives 2, while the GPS value 4 stays 4; sva
        // comes from the URA in metres: 2 gives 0, 3 gives 1, and 7000 gives 15.
        ASSERT_EQ(decode_eph(3.04, satindex(c.sys, c.sys == SYS_QZS ? 193 : 1), toc, d, &e), 1);
        EXPECT_EQ(e.fit, c.fit);
        EXPECT_EQ(e.sva, c.sva);
        // For every case toe must land at 604000 s of week 2138, one week before toc's week 2139.
        EXPECT_NEAR(etimediff(e.toe, gpsweektoetime(2138, 604000.0)), 0.0, 1e-9);
    }
    /* BeiDou: toc in BeiDou time becomes GPS time, toe follows the BeiDou week. */
    d[21] = 782;
    d[11] = 3600.0;
    toc = bdsweektoetime(782, 3600.0);
    ASSERT_EQ(decode_eph(3.04, satindex(SYS_BDS, 6), toc, d, &e), 1);
    // The toc given in BeiDou time comes back 14 s later in e.toc, and toe at second 3600 of
    // BeiDou week 782 equals that toc.
    EXPECT_EQ(etimediff(e.toc, toc), 14.0);
    EXPECT_EQ(etimediff(e.toe, e.toc), 0.0);
    // A GLONASS satellite is rejected with 0.
    EXPECT_EQ(decode_eph(3.04, satindex(SYS_GLO, 1), toc, d, &e), 0);
    struct {
        double m;
        int ura;
    } ura[] = { { 2.0, 0 }, { 2.4, 0 }, { 3.0, 1 }, { 6144.0, 14 }, { 7000.0, 15 } };
    // The bounds are shown by the pairs: 2.4 still maps to 0 and 3.0 to 1, 6144 gives 14, and
    // anything past it ends at 15.
    for (auto &u : ura) EXPECT_EQ(metrestoura(u.m), u.ura) << u.m;
    // Only the letters after -SYS= up to the space count; an empty list gives no systems, and no
    // -SYS option gives 0xFF.
    EXPECT_EQ(sysmaskopt("-SYS=GR -x"), SYS_GPS | SYS_GLO);
    EXPECT_EQ(sysmaskopt("-SYS="), 0);
    EXPECT_EQ(sysmaskopt(""), 0xFF);
}

namespace
{

/* A 2.11 file: GPS only with the given types; each epoch one line per
 * satellite (five types at most). */
std::string obs211(const std::string &types, int ntypes, const std::string &body,
                   const std::string &extra = "")
{
    // The count fills six columns before the type text; snprintf cuts anything beyond 80
    // characters.
    char line[81];
    snprintf(line, sizeof(line), "%6d%s", ntypes, types.c_str());
    return head("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") + extra +
           head(line, "# / TYPES OF OBSERV") + head("", "END OF HEADER") + body;
}

// The file lives only for this call, since dir is destroyed on return; zero start and end times
// are passed, and the status of readrnxt is returned unchanged.
int readtext(const std::string &text, obs_t *obs, double interval = 0.0, const char *opt = "")
{
    TempDir dir;
    std::string p = dir.put("t.obs", text);
    epochtime_t t0 = { 0, 0.0 };
    return readrnxt(p.c_str(), 1, t0, t0, interval, opt, obs, NULL, NULL);
}

} // namespace

TEST(RinexObsBody, CodesCompeteForTheirSlot)
{
    const std::string types = "    C1    P1    L1";
    // C1 (code 1C) and P1 (code 1W) compete for the band-1 range: a nonzero C1 wins, P1 only fills
    // an empty slot, and with both zero the code still comes from L1.
    struct {
        double c1, p1;
        double range;
        const char *code;
    } cases[] = { { 21000000.5, 21000001.5, 21000000.5, "1C" },
                  { 0.0, 21000001.5, 21000001.5, "1W" },
                  { 21000000.5, 0.0, 21000000.5, "1C" },
                  { 0.0, 0.0, 0.0, "1C" } }; /* the phase still names the signal */
    for (auto &c : cases) {
        // The epoch line names its single satellite itself; the three values follow on one data
        // line, and the phase carries LLI 1.
        std::string body = " 21  1  1  0  0  0.0000000  0  1G05\n" + field(c.c1) + field(c.p1) +
                           field(110000000.125, 1) + "\n";
        obs_t obs = { 0, 0, NULL };
        ASSERT_EQ(readtext(obs211(types, 3, body), &obs), 1);
        ASSERT_EQ(obs.count, 1);
        EXPECT_EQ(obs.records[0].range[0], c.range);
        EXPECT_STREQ(obscodetext(obs.records[0].code[0], NULL), c.code);
        EXPECT_EQ(obs.records[0].phase[0], 110000000.125);
        EXPECT_EQ(obs.records[0].lli[0], 1);
        obsrelease(&obs);
    }
}

TEST(RinexObsBody, ThreeCharacterTypesShareASlotByListOrder)
{
    // C1C and C1W share slot 0. G05 has both and keeps C1W, the later type in the list, while
    // G06's C1W is zero so its C1C stays; C7Q finds no GPS slot.
    std::string text = obshead(3.04, head("G    4 C1C C1W S1C C7Q", "SYS / # / OBS TYPES")) +
                       "> 2021 01 01 00 00  0.0000000  0  2\n" + "G05" + field(21000000.5) +
                       field(21000001.5) + field(45.3) + field(22000000.0) + "\n" + "G06" +
                       field(21000000.5) + field(0.0) + field(70.0) + "\n";
    obs_t obs = { 0, 0, NULL };
    ASSERT_EQ(readtext(text, &obs), 1);
    ASSERT_EQ(obs.count, 2);
    EXPECT_EQ(obs.records[0].range[0], 21000001.5);
    EXPECT_STREQ(obscodetext(obs.records[0].code[0], NULL), "1W");
    EXPECT_EQ(obs.records[0].snr[0], 181);   /* 45.3 dB-Hz in 0.25 units */
    EXPECT_EQ(obs.records[0].range[1], 0.0); /* no GPS band 7 */
    EXPECT_EQ(obs.records[0].range[2], 0.0);
    EXPECT_EQ(obs.records[1].range[0], 21000000.5);
    EXPECT_EQ(obs.records[1].snr[0], 255); /* 70 dB-Hz held at the byte's top */
    obsrelease(&obs);
}

TEST(RinexObsBody, PhaseShiftOptionForcesItsCode)
{
    std::string text = obshead(3.04, head("G    4 C1C L1C C1W L1W", "SYS / # / OBS TYPES")) +
                       "> 2021 01 01 00 00  0.0000000  0  1\n" + "G05" + field(21000000.5) +
                       field(110000000.0) + field(21000001.5) + field(110000001.0) + "\n";
    obs_t obs = { 0, 0, NULL };
    // The -GL1W=0.25 option makes L1W take slot 0 over L1C and adds 0.25 to both W values:
    // 21000001.5 becomes 21000001.75, and 110000001.0 becomes 110000001.25.
    ASSERT_EQ(readtext(text, &obs, 0.0, "-GL1W=0.25"), 1);
    EXPECT_EQ(obs.records[0].range[0], 21000001.75);
    EXPECT_EQ(obs.records[0].phase[0], 110000001.25);
    EXPECT_STREQ(obscodetext(obs.records[0].code[0], NULL), "1W");
    obsrelease(&obs);
}

TEST(RinexObsBody, TimeSystemsIntervalsSlipsAndHeaderRecords)
{
    /* GLONASS-only file in UTC: epochs move to GPS time. */
    std::string glo = head("     2.11           OBSERVATION DATA    R", "RINEX VERSION / TYPE") +
                      head("     1    C1", "# / TYPES OF OBSERV") + head("", "END OF HEADER") +
                      " 21  1  1  0  0  0.0000000  0  1R05\n" + field(21000000.5) + "\n";
    obs_t obs = { 0, 0, NULL };
    ASSERT_EQ(readtext(glo, &obs), 1);
    // With only GLONASS and no TIME OF FIRST OBS, the epoch is read as UTC and moved 18 s later
    // into GPS time.
    EXPECT_EQ(etimediff(obs.records[0].time, cal(2021, 1, 1, 0, 0, 0)), 18.0);
    obsrelease(&obs);
    /* BeiDou time: no shift. */
    std::string bds = obshead(3.04, head("C    1 C2I", "SYS / # / OBS TYPES") +
                                        head("  2021     1     1     0     0    0.0000000     BDT",
                                             "TIME OF FIRST OBS")) +
                      "> 2021 01 01 00 00  0.0000000  0  1\nC06" + field(21000000.5) + "\n";
    ASSERT_EQ(readtext(bds, &obs), 1);
    EXPECT_EQ(etimediff(obs.records[0].time, cal(2021, 1, 1, 0, 0, 0)), 0.0);
    obsrelease(&obs);

    /* 30 s grid: 12:00:15 is dropped, its slip shows on 12:00:30; a flag-4
     * epoch brings a new type list for the next epoch. */
    std::string body =
        " 21  1  1 12  0  0.0000000  0  1G05\n" + field(21000000.5) + field(110000000.5) + "\n" +
        " 21  1  1 12  0 15.0000000  0  1G05\n" + field(21000000.5) + field(110000000.5, 1) + "\n" +
        "                            4  1\n" + head("     1    L1", "# / TYPES OF OBSERV") +
        " 21  1  1 12  0 30.0000000  0  1G05\n" + field(110000000.75) + "\n";
    // In the flag-4 line, the count 1 says one header line follows, and that line is the new
    // single-type list; so the 12:00:30 field is read as phase and its range stays zero.
    ASSERT_EQ(readtext(obs211("    C1    L1", 2, body), &obs, 30.0), 1);
    ASSERT_EQ(obs.count, 2);
    EXPECT_EQ(obs.records[0].lli[0], 0);
    EXPECT_EQ(obs.records[1].lli[0], 1);
    EXPECT_EQ(obs.records[1].phase[0], 110000000.75);
    EXPECT_EQ(obs.records[1].range[0], 0.0);
    obsrelease(&obs);
}

TEST(RinexObsBody, LargeEpochsKeepEverySatelliteAndTypesWithoutSlotsAreDropped)
{
    /* 2.xx epoch listing 70 satellites (GPS and GLONASS, twelve a line). */
    std::string list, data;
    int n = 0;
    // Satellites run G01-G32, R01-R24, then E01-E14 to reach 70; every twelfth satellite starts a
    // continuation line indented by 32 spaces.
    for (int sys = 0; sys < 3 && n < 70; sys++) {
        for (int prn = 1; prn <= (sys == 1 ? 24 : 32) && n < 70; prn++, n++) {
            char id[4];
            snprintf(id, sizeof(id), "%c%02d", "GRE"[sys], prn);
            if (n > 0 && n % 12 == 0) list += "\n" + std::string(32, ' ');
            list += id;
            data += field(20000000.0 + n) + field(30000000.0 + n) + "\n";
        }
    }
    std::string body = " 21  1  1  0  0  0.0000000  0 70" + list + "\n" + data;
    obs_t obs = { 0, 0, NULL };
    ASSERT_EQ(readtext(obs211("    C1    C7", 2, body), &obs), 1);
    ASSERT_EQ(obs.count, 70);
    // Record 69 is E14, whose C1 is 20000000 plus 69.
    EXPECT_EQ(obs.records[69].range[0], 20000069.0);
    /* Galileo C7 (E5b, frequency index 5) has no slot in 2.11. */
    for (int i = 0; i < obs.count; i++) {
        // No Galileo record may carry its own C7 value in any of the three slots.
        for (int f = 0; f < 3; f++) {
            if (satindexsys(obs.records[i].sat, NULL) != SYS_GAL) continue;
            EXPECT_NE(obs.records[i].range[f], 30000000.0 + i);
        }
    }
    obsrelease(&obs);
}

TEST(RinexFiles, PathsWildCardsCompressedFilesAndStation)
{
    TempDir dir;
    obs_t obs = { 0, 0, NULL };
    station_t sta;
    epochtime_t t0 = { 0, 0.0 };
    std::string missing = dir.path + "/nothing*.21o";
    // A pattern matching no file gives 0.
    EXPECT_EQ(readrnxt(missing.c_str(), 1, t0, t0, 0.0, "", &obs, NULL, &sta), 0);

    std::string a = slurp(kDir + "demo.10o");
    size_t p = a.find("MARKER NAME");
    // The 60 columns before the MARKER NAME label are blanked, so this file's station name must
    // come from the first four characters of its file name, abcd.
    a.replace(p - 60, 60, std::string(60, ' '));
    dir.put("abcd0010.10o", a);
    dir.put("wxyz0010.10o", slurp(kDir + "minimal2.10o"));
    std::string pattern = dir.path + "/*.10o";
    ASSERT_EQ(readrnxt(pattern.c_str(), 1, t0, t0, 0.0, "", &obs, NULL, &sta), 1);
    // The wildcard reads both files: 22 epochs from one and 8 from the other.
    EXPECT_EQ(obs.count, 22 + 8);
    EXPECT_STREQ(sta.name, "wxyz"); /* the last file, which names no marker */
    obsrelease(&obs);
    ASSERT_EQ(readrnxt((dir.path + "/abcd0010.10o").c_str(), 1, t0, t0, 0.0, "", &obs, NULL, &sta),
              1);
    EXPECT_STREQ(sta.name, "abcd");
    obsrelease(&obs);

    /* A .gz input is read from a private copy, which is gone afterwards. */
    TempDir tmp;
    const char *oldtmp = getenv("TMPDIR");
    std::string keep = oldtmp ? oldtmp : "";
    // TMPDIR points at an empty directory so that, once readrnx returns, glob can check that no
    // decompressed copy remains.
    setenv("TMPDIR", tmp.path.c_str(), 1);
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    EXPECT_EQ(
        readrnx((kDir + "CEDA00USA_R_20182100000_01D_MN.rnx.gz").c_str(), 1, "", NULL, nav, NULL),
        1);
    EXPECT_EQ(nav->n, 35);
    glob_t left;
    EXPECT_EQ(glob((tmp.path + "/*").c_str(), 0, NULL, &left), GLOB_NOMATCH);
    globfree(&left);
    // Restores TMPDIR, or unsets it when it had no value before.
    if (oldtmp)
        setenv("TMPDIR", keep.c_str(), 1);
    else
        unsetenv("TMPDIR");

    /* A clock file gives nothing to readrnxt, an observation file stops readrnxc. */
    EXPECT_EQ(readrnx((kDir + "USNO1.txt").c_str(), 1, "", &obs, nav, NULL), 0);
    // readrnxc on an observation file returns 0.
    EXPECT_EQ(readrnxc((kDir + "demo.10o").c_str(), nav), 0);
    navrelease(nav, 0xFF);

    /* Two clock files of one epoch merge into one, the second's biases winning. */
    std::string clk = slurp(kDir + "USNO1.txt");
    dir.put("c1.clk", clk);
    size_t q = clk.find("AS G16");
    // Replaces the 19 columns starting 40 characters after the G16 record's start with 0.5e-3, so
    // only the second file carries that value.
    clk.replace(q + 40, 19, "  .500000000000E-03");
    dir.put("c2.clk", clk);
    EXPECT_EQ(readrnxc((dir.path + "/c*.clk").c_str(), nav), 1);
    // Both files hold the same single epoch, so the merge stays in pclk[0] and G16 keeps the
    // second file's value.
    EXPECT_EQ(nav->pclk[0].clk[satindex(SYS_GPS, 16) - 1], 0.5e-3);
    navrelease(nav, 0xFF);
    free(nav);
}

TEST(RinexFiles, CompactRinexThroughCrx2rnx)
{
    TempDir dir;
    /* A stand-in crx2rnx that copies its input, so the pair of real files
     * (the compact one replaced by its plain twin) reads as the plain file. */
    std::string stub = dir.put("crx2rnx", "#!/bin/sh\ncat\n");
    // The script must be executable to run from PATH; a compact name ending in D is what sends
    // readrnx through crx2rnx.
    chmod(stub.c_str(), 0755);
    std::string crx = dir.put("VLNS0010.22D", slurp(kDir + "VLNS0010.22O"));
    obs_t obs = { 0, 0, NULL };
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // With no crx2rnx reachable, readrnx gives 0; with dir first on PATH, the script passes the
    // plain text through and 54 epochs are read.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(readrnx(crx.c_str(), 1, "", &obs, NULL, NULL), 0); /* no crx2rnx */
    setenv("PATH", (dir.path + ":" + path).c_str(), 1);
    EXPECT_EQ(readrnx(crx.c_str(), 1, "", &obs, NULL, NULL), 1);
    // PATH is restored before obs.count is checked, so a failing expectation still leaves it
    // intact.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(obs.count, 54);
    obsrelease(&obs);
}

TEST(RinexStream, UnitsOneByOne)
{
    // The same zeroed reader is reopened for every file below.
    rnxreader_t *rnx = (rnxreader_t *)calloc(1, sizeof(rnxreader_t));
    ASSERT_EQ(init_rnxctr(rnx), 1);
    struct {
        const char *file;
        int units, kepler, glo, sbas;
    } files[] = { { "brdc1180.21n", 105, 0, 0, 0 },
                  { "BRDM00DLR_R_20130010000_01D_MN.rnx", 10, 0, 0, 0 },
                  { "demo.10o", 2, 0, 0, 0 } };
    for (auto &f : files) {
        SCOPED_TRACE(f.file);
        FILE *fp = fopen((kDir + f.file).c_str(), "r");
        ASSERT_EQ(open_rnxctr(rnx, fp), 1);
        // open_rnxctr leaves ephsat at 0.
        EXPECT_EQ(rnx->ephsat, 0);
        int stat, units = 0;
        // input_rnxctr returns -2 at the end of input; each positive return counts as one unit, 0
        // does not, and 2 means an ephemeris was stored for rnx->ephsat.
        while ((stat = input_rnxctr(rnx, fp)) != -2) {
            units += stat > 0;
            if (stat == 2) {
                int prn, sys = satindexsys(rnx->ephsat, &prn);
                // The stored record sits where the satellite number points: GLONASS at geph[prn -
                // 1], SBAS at seph[prn - 120], all others at eph[ephsat - 1], and its sat must
                // equal ephsat.
                int slotsat = sys == SYS_GLO   ? rnx->nav.geph[prn - 1].sat
                              : sys == SYS_SBS ? rnx->nav.seph[prn - 120].sat
                                               : rnx->nav.eph[rnx->ephsat - 1].sat;
                EXPECT_EQ(slotsat, rnx->ephsat);
            }
        }
        EXPECT_EQ(units, f.units);
        // After -2 the observation buffer is empty, even for demo.10o, which gave two units.
        EXPECT_EQ(rnx->obs.count, 0);
        fclose(fp);
    }
    /* A clock file ends at once. */
    FILE *fp = fopen((kDir + "USNO1.txt").c_str(), "r");
    ASSERT_EQ(open_rnxctr(rnx, fp), 1);
    EXPECT_EQ(input_rnxctr(rnx, fp), -2);
    fclose(fp);
    free_rnxctr(rnx);
    // free_rnxctr sets nav.eph to nullptr; rnx itself is still freed by the caller.
    EXPECT_EQ(rnx->nav.eph, nullptr);
    free(rnx);
}

TEST(RinexStream, HeaderRecordsInTheBodyChangeTheTypes)
{
    std::string body = " 21  1  1 12  0  0.0000000  0  1G05\n" + field(21000000.5) + "\n" +
                       "                            4  1\n" +
                       head("     1    L1", "# / TYPES OF OBSERV") +
                       " 21  1  1 12  0 30.0000000  0  1G05\n" + field(110000000.75) + "\n";
    std::string text = obs211("    C1", 1, body);
    rnxreader_t *rnx = (rnxreader_t *)calloc(1, sizeof(rnxreader_t));
    ASSERT_EQ(init_rnxctr(rnx), 1);
    FILE *fp = memfile(text);
    ASSERT_EQ(open_rnxctr(rnx, fp), 1);
    // The first epoch returns 1 with the C1 range; the flag-4 epoch returns 0 after replacing the
    // list with L1C; the next returns 1 with the phase and receiver 0; end of input returns -2 and
    // leaves obs empty.
    EXPECT_EQ(input_rnxctr(rnx, fp), 1);
    EXPECT_EQ(rnx->obs.records[0].range[0], 21000000.5);
    EXPECT_EQ(input_rnxctr(rnx, fp), 0);
    EXPECT_STREQ(rnx->tobs[0][0], "L1C");
    EXPECT_EQ(input_rnxctr(rnx, fp), 1);
    EXPECT_EQ(rnx->obs.records[0].phase[0], 110000000.75);
    EXPECT_EQ(rnx->obs.records[0].rcv, 0);
    EXPECT_EQ(input_rnxctr(rnx, fp), -2);
    EXPECT_EQ(rnx->obs.count, 0);
    fclose(fp);
    free_rnxctr(rnx);
    free(rnx);
}
