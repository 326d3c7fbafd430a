/*
 * RINEX writers: real files read, written in 2.11, 3.02 and 3.04 and read
 * back give the same records; the rewritten header keeps its length and
 * carries the first and last observation times; navigation records survive
 * within the twelve-digit mantissa; the layouts' edge cases as tables.
 */
#include "vazovo/rnxnavout.h"
#include "vazovo/rnxread.h"

#include "rnx_fixture.h"
#include "rnx_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using rnxfix::cal;

namespace
{

// Same data directory as in the reader tests.
const std::string kDir = MARLITE_TEST_DATA "/rinex/";

/* Text written into a memory stream. */
struct MemOut {
    char *buf = NULL;
    size_t len = 0;
    FILE *fp;
    MemOut() { fp = open_memstream(&buf, &len); }
    ~MemOut()
    {
        // fp is NULL if open_memstream failed, so it is closed only when it was opened.
        if (fp) fclose(fp);
        free(buf);
    }
    // Flushes first so len covers every write so far. It may be called more than once on the same
    // stream.
    std::string text()
    {
        fflush(fp);
        return std::string(buf, len);
    }
};

// Splits on '\n' and drops whatever follows the last newline, e.g. "a\nb" gives {"a"}. The
// writer's output ends each line with a newline, so nothing written is lost.
std::vector<std::string> splitlines(const std::string &t)
{
    std::vector<std::string> out;
    size_t p = 0, q;
    while ((q = t.find('\n', p)) != std::string::npos) {
        out.push_back(t.substr(p, q - p));
        p = q + 1;
    }
    return out;
}

// Version 'ver' with all seven systems enabled and every other option zeroed by calloc; the caller
// frees the result.
rnxopts_t *newopts(double ver)
{
    rnxopts_t *o = (rnxopts_t *)calloc(1, sizeof(rnxopts_t));
    o->version = ver;
    o->systems = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_BDS | SYS_IRN;
    strcpy(o->program, "marlite test");
    return o;
}

/* Reads an observation text through a temporary file. */
int readback(const std::string &text, obs_t *obs)
{
    // mkstemp replaces the XXXXXX and creates the file. A failure returns -9, which cannot be
    // confused with the reader's status values.
    char path[] = "/tmp/rnxwriteXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -9;
    FILE *fp = fdopen(fd, "w");
    fwrite(text.data(), 1, text.size(), fp);
    fclose(fp);
    epochtime_t t0 = { 0, 0.0 };
    // Reads without a navigation set or station record and removes the file afterward, whatever
    // the status.
    int stat = readrnxt(path, 1, t0, t0, 0.0, "", obs, NULL, NULL);
    remove(path);
    return stat;
}

/* Writes every epoch of a set and returns the text. */
std::string writeall(const rnxopts_t *opt, const obs_t *obs)
{
    MemOut out;
    // The header gets no navigation set, so no GLONASS slot data is written.
    outrnxobsh(out.fp, opt, NULL);
    for (int i = 0; i < obs->count;) {
        int j = i + 1;
        while (j < obs->count && etimediff(obs->records[j].time, obs->records[i].time) == 0.0) j++;
        outrnxobsb(out.fp, opt, obs->records + i, j - i, 0);
        i = j;
    }
    return out.text();
}

// Compares record by record, so the write and read must keep order as well as values. The ASSERTs
// on count, time and satellite stop at the first misalignment, because later indexes would then be
// meaningless.
void expectsame(const obs_t &a, const obs_t &b)
{
    ASSERT_EQ(a.count, b.count);
    for (int i = 0; i < a.count; i++) {
        const satobs_t &p = a.records[i], &q = b.records[i];
        ASSERT_EQ(etimediff(p.time, q.time), 0.0) << i;
        ASSERT_EQ(p.sat, q.sat) << i;
        for (int f = 0; f < 3; f++) {
            EXPECT_EQ(p.range[f], q.range[f]) << i << " " << f;
            EXPECT_EQ(p.phase[f], q.phase[f]) << i << " " << f;
            EXPECT_EQ(p.doppler[f], q.doppler[f]) << i << " " << f;
            EXPECT_EQ(p.snr[f], q.snr[f]) << i << " " << f;
            EXPECT_EQ(p.lli[f], q.lli[f]) << i << " " << f;
            EXPECT_EQ(p.code[f], q.code[f]) << i << " " << f;
        }
    }
}

} // namespace

TEST(RinexObsWriter, RealFilesWrittenAndReadBackGiveTheSameRecords)
{
    struct {
        const char *file;
        double version; /* version written */
    } cases[] = {
        { "test_input_rinex_obs_RinexObsFile.06o", 2.11 },
        { "kerg1700.16o", 2.11 },
        { "mixed211.05o", 2.11 },
        { "test_input_rinex3_76193040.14o", 3.02 },
        { "test_input_rinex3_76193040.14o", 3.04 },
        { "VLNS0010.22O", 3.04 },
        { "rinex_obs_mixed_types.20o", 3.04 },
        { "VLNS0010.22O", 3.02 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.version));
        obs_t first = { 0, 0, NULL }, second = { 0, 0, NULL };
        epochtime_t t0 = { 0, 0.0 };
        ASSERT_EQ(readrnxt((kDir + c.file).c_str(), 1, t0, t0, 0.0, "", &first, NULL, NULL), 1);

        // Version 'c.version' with all systems; the type lists are filled below from the source
        // file's own header.
        rnxopts_t *opt = newopts(c.version);
        /* The type lists as the reader keeps them (BeiDou B1I as C1I). */
        rnxtext::ObsFile text = rnxtext::readobs(kDir + c.file);
        for (auto &kv : text.types) {
            // RINEX 2's single list (key ' ') goes to list 0. Any other system letter goes to its
            // position in RNX_SYSLETTERS.
            int li = kv.first == ' ' ? 0 : (int)(strchr(RNX_SYSLETTERS, kv.first) - RNX_SYSLETTERS);
            for (const std::string &t : kv.second) {
                std::string type = t;
                // In list 5 a '2' band becomes '1', e.g. "C2I" becomes "C1I".
                if (li == 5 && type[1] == '2') type[1] = '1';
                strcpy(opt->obstypes[li][opt->obstypecount[li]++], type.c_str());
            }
        }
        // The first read is written out in the target version and then read back, and the two
        // record sets must be equal.
        std::string out = writeall(opt, &first);
        ASSERT_EQ(readback(out, &second), 1);
        expectsame(first, second);
        obsrelease(&first);
        obsrelease(&second);
        free(opt);
    }
}

TEST(RinexObsWriter, HeaderRewrittenAtTheEndKeepsItsLengthAndCarriesTheTimes)
{
    rnxopts_t *opt = newopts(3.04);
    strcpy(opt->obstypes[0][0], "C1C");
    strcpy(opt->obstypes[0][1], "L1C");
    opt->obstypecount[0] = 2;
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    // One GLONASS slot with a channel, so the header has a slot line to size.
    nav->glofreq[0] = 9;
    satobs_t r;
    memset(&r, 0, sizeof(r));
    r.sat = (uint8)satindex(SYS_GPS, 5);
    r.code[0] = (uint8)obscodeparse("1C", NULL);
    r.range[0] = 21000000.125;
    r.phase[0] = 110000000.5;

    // A real file stream is needed here, because the header is rewritten in place after the body.
    FILE *fp = tmpfile();
    ASSERT_EQ(outrnxobsh(fp, opt, nav), 1);
    long headlen = ftell(fp);
    // firstobs and lastobs are set only after the first header was written. The rewrite at offset
    // 0 must then produce exactly headlen bytes, or it would overrun or fail to cover the first
    // body line.
    opt->firstobs = r.time = cal(2021, 4, 28, 0, 0, 0);
    outrnxobsb(fp, opt, &r, 1, 0);
    opt->lastobs = r.time = cal(2021, 4, 28, 23, 59, 30);
    outrnxobsb(fp, opt, &r, 1, 0);
    long total = ftell(fp);
    rewind(fp);
    ASSERT_EQ(outrnxobsh(fp, opt, nav), 1);
    EXPECT_EQ(ftell(fp), headlen);
    // Reads the whole file back, header and both epochs.
    std::string text((size_t)total, '\0');
    rewind(fp);
    ASSERT_EQ(fread(&text[0], 1, text.size(), fp), text.size());
    fclose(fp);
    EXPECT_NE(
        text.find("  2021     4    28     0     0    0.0000000     GPS         TIME OF FIRST OBS"),
        std::string::npos);
    EXPECT_NE(
        text.find("  2021     4    28    23    59   30.0000000     GPS         TIME OF LAST OBS"),
        std::string::npos);
    obs_t back = { 0, 0, NULL };
    // The rewritten file must still read as two records.
    ASSERT_EQ(readback(text, &back), 1);
    EXPECT_EQ(back.count, 2);
    obsrelease(&back);
    free(opt);
    free(nav);
}

TEST(RinexObsWriter, HeaderLayouts)
{
    struct Case {
        double version;
        int systems;
        // 10 version-2 types fill nine per line and continue on a second line; 20 version-3 types
        // fill thirteen and then seven.
        int ntypes; /* GPS types */
        int nglo;   /* GLONASS slots with a channel */
        const char *expect[6];
    } cases[] = {
        { 3.02,
          61,
          2,
          0,
          { "     3.02           OBSERVATION DATA    M: Mixed            RINEX VERSION / TYPE" } },
        { 3.02, SYS_GAL, 0, 0, { "E: Galielo          RINEX VERSION / TYPE" } },
        { 2.11,
          SYS_GPS,
          10,
          0,
          { "    10    C1    C1    C1    C1    C1    C1    C1    C1    C1# / TYPES OF OBSERV",
            "          C1                                                # / TYPES OF OBSERV" } },
        { 3.04,
          SYS_GPS,
          20,
          0,
          { "G   20 C1C C1C C1C C1C C1C C1C C1C C1C C1C C1C C1C C1C C1C  SYS / # / OBS TYPES",
            "       C1C C1C C1C C1C C1C C1C C1C                          SYS / # / OBS TYPES" } },
        { 3.04,
          SYS_GLO,
          1,
          27,
          { " 27 R01 -7 R02 -6 R03 -5 R04 -4 R05 -3 R06 -2 R07 -1 R08  0 GLONASS SLOT / FRQ #",
            "    R25 17 R26 18 R27 19                                    GLONASS SLOT / FRQ #",
            "                                                            GLONASS SLOT / FRQ #",
            " C1C    0.000 C1P    0.000 C2C    0.000 C2P    0.000        GLONASS COD/PHS/BIS" } },
    };
    for (const Case &c : cases) {
        rnxopts_t *opt = newopts(c.version);
        opt->systems = c.systems;
        // Version 3 picks the list of the system under test, and version 2 always uses list 0.
        int li = c.version > 2.99 ? rnxsysindex(c.systems & SYS_GLO ? SYS_GLO : SYS_GPS) : 0;
        // The mask 61 case, expected as a Mixed header, puts its types in list 0.
        if (c.systems == 61) li = 0;
        for (int i = 0; i < c.ntypes; i++)
            strcpy(opt->obstypes[li][i], c.version > 2.99 ? "C1C" : "C1");
        opt->obstypecount[li] = c.ntypes;
        navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
        // Slot i + 1 is given channel value i + 1. The expected text shows value minus 8 as the
        // frequency number, e.g. R01 -7 and R25 17.
        for (int i = 0; i < c.nglo; i++) nav->glofreq[i] = (uint8)(i + 1);
        MemOut out;
        outrnxobsh(out.fp, opt, nav);
        std::string text = out.text();
        for (const char *e : c.expect) {
            if (!e) continue;
            EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
        }
        // Every header line, labels included, must be exactly 80 columns.
        for (const std::string &l : splitlines(text)) EXPECT_EQ(l.size(), 80u) << l;
        if (c.nglo) {
            int slotlines = 0;
            for (const std::string &l : splitlines(text))
                slotlines += l.find("GLONASS SLOT") != std::string::npos;
            // 27 slots at eight per line take four lines (8, 8, 8, 3); the blank labelled line in
            // the expected text makes five.
            EXPECT_EQ(slotlines, 5);
        }
        free(opt);
        free(nav);
    }
}

TEST(RinexObsWriter, EpochFieldsAndSlots)
{
    struct Case {
        double version;
        const char *type;
        const char *code; /* in slot 0 */
        int quality;
        double value;
        int lli;
        // 14 columns of value, then the LLI column, then the signal-strength column. The cases
        // show quality 200 blanking the phase, 1.5e9 too wide to print, and C2 left blank for code
        // 2W while P2 is written.
        const char *field; /* 16 columns written */
    } cases[] = {
        { 3.04, "L1C", "1C", 0, 110000000.125, 1, " 110000000.12519" },
        { 3.04, "L1C", "1C", 200, 110000000.125, 1, "              10" },
        { 3.04, "L1C", "1C", 200, 110000000.125, 0, "               0" },
        { 3.04, "L1C", "1C", 0, 1.5e9, 0, "               9" },
        { 2.11, "C2", "2W", 0, 21000000.0, 0, "                " },
        { 2.11, "P2", "2W", 0, 21000000.0, 0, "  21000000.000  " },
        { 2.11, "L1", "1C", 0, 110000000.125, 2, " 110000000.1252 " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + c.code);
        rnxopts_t *opt = newopts(c.version);
        strcpy(opt->obstypes[0][0], c.type);
        opt->obstypecount[0] = 1;
        satobs_t r;
        memset(&r, 0, sizeof(r));
        r.time = cal(2021, 1, 1, 0, 0, 0);
        r.sat = (uint8)satindex(SYS_GPS, 5);
        r.code[0] = (uint8)obscodeparse(c.code, NULL);
        r.range[0] = r.phase[0] = c.value;
        r.lli[0] = (uint8)c.lli;
        r.phase_std_code[0] = (uint8)c.quality;
        MemOut out;
        outrnxobsb(out.fp, opt, &r, 1, 0);
        std::vector<std::string> l = splitlines(out.text());
        // One epoch line and one data line for the single satellite and single type.
        ASSERT_EQ(l.size(), 2u);
        // A version 3 data line starts with the three-character satellite id before the fields; in
        // version 2 the whole line is the one padded field.
        std::string field = c.version > 2.99 ? l[1].substr(0, 3 + 16) : l[1];
        std::string expect = c.version > 2.99 ? std::string("G 5") + c.field : c.field;
        EXPECT_EQ(field, expect);
        free(opt);
    }
}

TEST(RinexObsWriter, EveryRecordOfALargeEpochIsWritten)
{
    for (double ver : { 2.11, 3.04 }) {
        rnxopts_t *opt = newopts(ver);
        strcpy(opt->obstypes[0][0], ver > 2.99 ? "C1C" : "C1");
        strcpy(opt->obstypes[1][0], "C1C");
        strcpy(opt->obstypes[5][0], "C2I");
        opt->obstypecount[0] = 1;
        // Version 3 gives GLONASS and BeiDou one type each; version 2.11 leaves their lists empty.
        opt->obstypecount[1] = opt->obstypecount[5] = ver > 2.99;
        std::vector<satobs_t> recs;
        // Collects GPS, GLONASS and BeiDou satellites in index order until there are 70.
        for (int sat = 1; sat <= MAXSAT && recs.size() < 70; sat++) {
            int sys = satindexsys(sat, NULL);
            if (sys != SYS_GPS && sys != SYS_GLO && sys != SYS_BDS) continue;
            satobs_t r;
            memset(&r, 0, sizeof(r));
            r.time = cal(2021, 1, 1, 0, 0, 30);
            r.sat = (uint8)sat;
            r.code[0] = (uint8)obscodeparse(sys == SYS_BDS ? "2I" : "1C", NULL);
            r.range[0] = 20000000.0 + sat;
            recs.push_back(r);
        }
        if (ver < 3) {
            recs.erase(std::remove_if(
                           recs.begin(), recs.end(),
                           [](const satobs_t &r) { return satindexsys(r.sat, NULL) != SYS_GPS; }),
                       recs.end());
            // Version 2 keeps only GPS and repeats records from the front until there are 70, so
            // the same satellites appear twice in one epoch.
            for (int k = 0; recs.size() < 70; k++) recs.push_back(recs[k]);
        }
        ASSERT_EQ(recs.size(), 70u);
        MemOut out;
        outrnxobsh(out.fp, opt, NULL);
        outrnxobsb(out.fp, opt, recs.data(), 70, 0);
        std::string text = out.text();
        obs_t back = { 0, 0, NULL };
        ASSERT_EQ(readback(text, &back), 1);
        if (ver > 2.99) {
            // The epoch line carries flag 0 and a count of 70.
            EXPECT_NE(text.find("  0 70"), std::string::npos);
            EXPECT_EQ(back.count, 70);
        } else {
            // In 2.11 the satellite list follows the count directly on the epoch line.
            EXPECT_NE(text.find("  0 70G 1"), std::string::npos);
            /* Repeated satellites of the filled epoch read back as 70 records. */
            EXPECT_EQ(back.count, 70);
        }
        obsrelease(&back);
        free(opt);
    }
}

TEST(RinexObsWriter, SmallFormatters)
{
    char id[8];
    struct {
        int sys, prn;
        const char *id;
    } ids[] = { { SYS_GPS, 5, "G 5" },   { SYS_GLO, 24, "R24" }, { SYS_QZS, 193, "J 1" },
                { SYS_SBS, 120, "S20" }, { SYS_BDS, 46, "C46" }, { SYS_IRN, 7, "I 7" },
                { SYS_GAL, 36, "E36" } };
    for (auto &c : ids) {
        // QZSS and SBAS print their number offset as in the table, e.g. 193 as "J 1" and 120 as
        // "S20". Satellite index 0 returns 0.
        ASSERT_EQ(rnxsatid(satindex(c.sys, c.prn), id), 1);
        EXPECT_STREQ(id, c.id);
    }
    EXPECT_EQ(rnxsatid(0, id), 0);
    struct {
        int q, ssi;
    } ssi[] = { { 0, 9 }, { 15, 9 }, { 16, 8 }, { 128, 1 }, { 129, 0 }, { 255, 0 } };
    // Qualities 0 to 15 map to 9, 16 to 8, 128 to 1, and 129 or more to 0.
    for (auto &c : ssi) EXPECT_EQ(qualtossi(c.q), c.ssi) << c.q;

    satobs_t r[2];
    memset(r, 0, sizeof(r));
    r[0].time = gpsweektoetime(2100, 3600.5);
    r[0].sat = (uint8)satindex(SYS_GPS, 3);
    r[0].phase_std_code[1] = 7;
    r[1].sat = (uint8)satindex(SYS_GAL, 11);
    r[1].phase_std_code[0] = 200;
    MemOut out;
    int counter = 0;
    // One line per record with a nonzero slot. The slot prints one-based (slot 1 as 2) with its
    // value. Both lines carry r[0]'s week and seconds even though r[1].time is zero, and counter
    // is advanced once per line.
    EXPECT_EQ(outobsPLD(out.fp, r, 2, &counter), 1);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(out.text(), "$PLD,2100,3600.500,G03,2,7\n$PLD,2100,3600.500,E11,1,200\n");
}

TEST(RinexNavWriter, NumbersInTheNineteenColumnLayout)
{
    struct {
        double x;
        const char *text;
    } cases[] = {
        { 0.0, "  .000000000000E+00" },      { -0.000123, " -.123000000000E-03" },
        { 1.5, "  .150000000000E+01" },      { 9.9999999999995, "  .100000000000E+02" },
        { -4.5e-10, " -.450000000000E-09" }, { 604800.0, "  .604800000000E+06" },
        { NAN, "  .000000000000E+00" },
    };
    for (auto &c : cases) {
        MemOut out;
        // Each number takes 19 columns: sign or blank, a leading '.', twelve digits and a
        // two-digit exponent. 9.9999999999995 rounds up to .100000000000E+02, and NaN is written
        // as zero.
        outnavnum(out.fp, c.x);
        EXPECT_EQ(out.text(), c.text) << c.x;
        EXPECT_EQ(out.text().size(), 19u);
    }
    // URA index 0 gives 2 m, 14 gives 4096 m and 15 gives 8192 m.
    EXPECT_EQ(uratometres(0), 2.0);
    EXPECT_EQ(uratometres(14), 4096.0);
    EXPECT_EQ(uratometres(15), 8192.0);
}

TEST(RinexNavWriter, RealRecordsSurviveAWriteAndARead)
{
    struct {
        const char *file;
        double version;
    } cases[] = { { "brdc1180.21n", 2.11 },
                  { "brdc1180.21n", 3.04 },
                  { "p1462100.18g", 2.11 },
                  { "p1462100.18g", 3.04 },
                  { "BRDM00DLR_R_20130010000_01D_MN.rnx", 3.04 },
                  { "galileo3.15n", 3.04 },
                  { "qzss_nav3.14n", 3.04 },
                  { "rinnav_BDS_D1_test.14n", 3.04 },
                  { "ESBC00DNK_R_20201770000_01D_MN.rnx.slice.gz", 3.04 },
                  { "BRD400DLR_S_20230710000_01D_MN.IRNSS.rnx", 3.04 } };
    // The tolerance follows from the twelve-digit mantissa. With a mantissa of .100000000000 the
    // half step is 5e-13, which relative to 0.1 is 5e-12. The 1e-300 term lets a zero match a
    // vanishing value.
    auto near = [](double a, double b) { return fabs(a - b) <= 5e-12 * fabs(a) + 1e-300; };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + std::to_string(c.version));
        navdata_t *a = (navdata_t *)calloc(1, sizeof(navdata_t));
        navdata_t *b = (navdata_t *)calloc(1, sizeof(navdata_t));
        ASSERT_EQ(readrnx((kDir + c.file).c_str(), 1, "", NULL, a, NULL), 1);
        rnxopts_t *opt = newopts(c.version);
        char path[] = "/tmp/rnxnavXXXXXX";
        // A real temporary file, because readrnx takes a path.
        FILE *fp = fdopen(mkstemp(path), "w");
        // Version 2 with GLONASS records gets the GLONASS header; every other case gets the
        // general navigation header.
        if (c.version < 3 && a->ng > 0)
            outrnxgnavh(fp, opt, a);
        else
            outrnxnavh(fp, opt, a);
        // All three record kinds go into the same file, and each write must report 1.
        for (int i = 0; i < a->n; i++) EXPECT_EQ(outrnxephnavb(fp, opt, a->eph + i), 1);
        for (int i = 0; i < a->ng; i++) EXPECT_EQ(outrnxgnavb(fp, opt, a->geph + i), 1);
        for (int i = 0; i < a->ns; i++) EXPECT_EQ(outrnxhnavb(fp, opt, a->seph + i), 1);
        fclose(fp);
        ASSERT_EQ(readrnx(path, 1, "", NULL, b, NULL), 1);
        remove(path);
        // Equal counts and index-by-index comparison below mean the reader must rebuild the sets
        // in the same order.
        ASSERT_EQ(a->n, b->n);
        ASSERT_EQ(a->ng, b->ng);
        ASSERT_EQ(a->ns, b->ns);
        for (int i = 0; i < a->n; i++) {
            const keplereph_t &p = a->eph[i], &q = b->eph[i];
            EXPECT_EQ(p.sat, q.sat);
            EXPECT_EQ(etimediff(p.toc, q.toc), 0.0);
            EXPECT_EQ(etimediff(p.toe, q.toe), 0.0);
            /* (The BeiDou test records carry week 1 with a 2014 toc: their
             * transmission time lies years away and moves on every read.) */
            if (fabs(etimediff(p.ttr, p.toc)) < 302400.0) {
                EXPECT_NEAR(etimediff(p.ttr, q.ttr), 0.0, 1e-6);
            }
            EXPECT_EQ(p.iode, q.iode);
            EXPECT_EQ(p.week, q.week);
            EXPECT_EQ(p.sva, q.sva);
            EXPECT_EQ(p.svh, q.svh);
            // The same 21 fields of p and q side by side; k in a failure message indexes these
            // arrays.
            const double pv[] = { p.f0,  p.f1,  p.f2,   p.A,    p.e,    p.i0,     p.OMG0,
                                  p.omg, p.M0,  p.deln, p.OMGd, p.idot, p.crc,    p.crs,
                                  p.cuc, p.cus, p.cic,  p.cis,  p.toes, p.tgd[0], p.tgd[1] };
            const double qv[] = { q.f0,  q.f1,  q.f2,   q.A,    q.e,    q.i0,     q.OMG0,
                                  q.omg, q.M0,  q.deln, q.OMGd, q.idot, q.crc,    q.crs,
                                  q.cuc, q.cus, q.cic,  q.cis,  q.toes, q.tgd[0], q.tgd[1] };
            for (size_t k = 0; k < sizeof(pv) / sizeof(pv[0]); k++) {
                EXPECT_TRUE(near(pv[k], qv[k])) << k << " " << pv[k] << " " << qv[k];
            }
        }
        for (int i = 0; i < a->ng; i++) {
            const gloeph_t &p = a->geph[i], &q = b->geph[i];
            EXPECT_EQ(p.sat, q.sat);
            EXPECT_EQ(etimediff(p.toe, q.toe), 0.0);
            EXPECT_EQ(etimediff(p.tof, q.tof), 0.0);
            EXPECT_EQ(p.frq, q.frq);
            EXPECT_EQ(p.svh, q.svh);
            for (int k = 0; k < 3; k++) {
                EXPECT_TRUE(near(p.pos[k], q.pos[k]));
                EXPECT_TRUE(near(p.vel[k], q.vel[k]));
                EXPECT_TRUE(near(p.acc[k], q.acc[k]));
            }
            EXPECT_TRUE(near(p.taun, q.taun));
            EXPECT_TRUE(near(p.gamn, q.gamn));
        }
        for (int i = 0; i < a->ns; i++) {
            const sbaseph_t &p = a->seph[i], &q = b->seph[i];
            EXPECT_EQ(p.sat, q.sat);
            EXPECT_EQ(etimediff(p.t0, q.t0), 0.0);
            EXPECT_TRUE(near(p.pos[0], q.pos[0]));
            EXPECT_TRUE(near(p.af0, q.af0));
            EXPECT_EQ(p.sva, q.sva);
        }
        navrelease(a, 0xFF);
        navrelease(b, 0xFF);
        free(a);
        free(b);
        free(opt);
    }
}

TEST(RinexNavWriter, FirstLinesAndSpecialNumbers)
{
    // Version 2.10, yet the Galileo, QZSS and BeiDou cases show their own first-line layouts.
    rnxopts_t *opt = newopts(2.10);
    keplereph_t e;
    memset(&e, 0, sizeof(e));

    struct Case {
        int sys, prn;
        double fit;
        const char *first; /* first line's start */
        int field;         /* index of the checked number after af0..af2, -1 none */
        double value;
    } cases[] = {
        { SYS_GPS, 5, 4.0, " 5 21  1  1  0  0  0.0", 25, 4.0 },
        { SYS_GAL, 11, 0.0, "E11 2021  1  1  0  0  0", -1, 0.0 },
        { SYS_QZS, 193, 4.0, "J 1 21  1  1  0  0  0.0", 25, 1.0 },
        { SYS_QZS, 193, 2.0, "J 1 21  1  1  0  0  0.0", 25, 0.0 },
        { SYS_BDS, 6, 0.0, "C 6 2021  1  1  0  0  0", -1, 0.0 },
    };
    for (const Case &c : cases) {
        e.sat = (int16)satindex(c.sys, c.prn);
        e.fit = c.fit;
        /* BeiDou: 00:00:14 GPS time is 00:00:00 BeiDou time. */
        e.toc = c.sys == SYS_BDS ? cal(2021, 1, 1, 0, 0, 14) : cal(2021, 1, 1, 0, 0, 0);
        e.ttr = e.toe = e.toc;
        e.week = 2138;
        MemOut out;
        ASSERT_EQ(outrnxephnavb(out.fp, opt, &e), 1);
        std::vector<std::string> l = splitlines(out.text());
        // A Kepler record is written as eight lines.
        ASSERT_EQ(l.size(), 8u);
        EXPECT_EQ(l[0].substr(0, strlen(c.first)), c.first);
        if (c.field >= 0) {
            int line = 1 + c.field / 4, col = (c.sys == SYS_GPS ? 3 : 4) + 19 * (c.field % 4);
            EXPECT_EQ(rnxtext::num(l[line], col, 19), c.value);
        }
    }
    /* GLONASS 2.xx: frame time as seconds of the UTC day. */
    gloeph_t g;
    memset(&g, 0, sizeof(g));
    g.sat = (int16)satindex(SYS_GLO, 3);
    // Times are given in UTC and converted. The first line shows 00:15, and the frame time of
    // 01:00 appears as 3600 s of the day in the fourth number.
    g.toe = etimeutc2gps(cal(2021, 1, 1, 0, 15, 0));
    g.tof = etimeutc2gps(cal(2021, 1, 1, 1, 0, 0));
    MemOut out;
    ASSERT_EQ(outrnxgnavb(out.fp, opt, &g), 1);
    std::vector<std::string> l = splitlines(out.text());
    // A GLONASS record is written as four lines.
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].substr(0, 22), " 3 21  1  1  0 15  0.0");
    EXPECT_EQ(rnxtext::num(l[0], 3 + 19 * 3, 19), 3600.0);
    /* A system the options leave out is not written. */
    opt->systems = SYS_GPS;
    // With only GPS enabled, a GLONASS record returns 0.
    EXPECT_EQ(outrnxgnavb(out.fp, opt, &g), 0);
    e.sat = (int16)satindex(SYS_GPS, 1);
    // A GPS record sent to a NULL stream returns 0.
    EXPECT_EQ(outrnxephnavb(NULL, opt, &e), 0);
    free(opt);
}

TEST(RinexNavWriter, HeaderLines)
{
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    // A few GPS ionosphere, UTC and leap second values, all written and then compared exactly on
    // the way back.
    nav->iongps[0] = 1.2e-8;
    nav->utcgps[0] = -9.3e-10;
    nav->utcgps[2] = 405504;
    nav->utcgps[3] = 2154;
    nav->leaps = 18;
    for (double ver : { 2.11, 3.04 }) {
        rnxopts_t *opt = newopts(ver);
        opt->systems = SYS_GPS;
        // Turns on all three optional header parts, so each value above is written.
        opt->writeiono = opt->writetimecorr = opt->writeleaps = 1;
        MemOut out;
        ASSERT_EQ(outrnxnavh(out.fp, opt, nav), 1);
        std::string text = out.text();
        for (const std::string &l : splitlines(text)) EXPECT_EQ(l.size(), 80u) << l;
        navdata_t *back = (navdata_t *)calloc(1, sizeof(navdata_t));
        FILE *fp = rnxfix::memfile(text);
        double v;
        char type;
        int sys, tsys = 0;
        rnxtypelist_t tobs[RNX_NSYS];
        // Parses the written header with the reader's own header routine, from an in-memory file.
        ASSERT_EQ(readrnxh(fp, &v, &type, &sys, &tsys, tobs, back, NULL), 1);
        fclose(fp);
        EXPECT_EQ(type, 'N');
        // Exact equality requires the written text to carry each value without rounding loss.
        EXPECT_EQ(back->iongps[0], 1.2e-8);
        EXPECT_EQ(back->utcgps[0], -9.3e-10);
        EXPECT_EQ(back->utcgps[2], 405504.0);
        EXPECT_EQ(back->utcgps[3], 2154.0);
        EXPECT_EQ(back->leaps, 18);
        free(back);
        free(opt);
    }
    free(nav);
}
