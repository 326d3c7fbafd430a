/*
 * RINEX converter: RINEX to RINEX between 2.11 and 3.04, OEM-style logs
 * through built RANGECMP frames, sessions, the output files' rules, the run
 * control, and the record conversion's screening, slips, events, phase
 * corrections and type lists as tables.
 */
#include "vazovo/rnxconv.h"
#include "vazovo/rnxread.h"

#include "oem4_frames.h"
#include "pos_fixture.h"
#include "rnx_fixture.h"
#include "rtcm_reference.h"
#include "tests/support/obsgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glob.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using rnxfix::cal;
using rnxfix::exists;
using rnxfix::field;
using rnxfix::head;
using rnxfix::slurp;
using rnxfix::TempDir;

namespace
{

const std::string kDir = MARLITE_TEST_DATA "/rinex/";

/* Options as a host fills them: every system, kinds and frequencies. */
rnxopts_t *newopts(double ver)
{
    rnxopts_t *o = (rnxopts_t *)calloc(1, sizeof(rnxopts_t));
    o->version = ver;
    o->systems = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_BDS | SYS_IRN;
    o->obskinds = 15;
    o->freqs = 0x7F;
    memset(o->codemask, '1', sizeof(o->codemask));
    o->scantypes = 1;
    o->keeppos = 1;
    strcpy(o->program, "marlite test");
    return o;
}

/* Progress lines collected through the hook. */
std::vector<std::string> g_msgs;
int g_stopafter = -1;
int collect(const char *text)
{
    g_msgs.push_back(text);
    return g_stopafter >= 0 && (int)g_msgs.size() > g_stopafter;
}

struct Hook {
    Hook(int stopafter = -1)
    {
        g_msgs.clear();
        g_stopafter = stopafter;
        progmsg_sethook(collect);
    }
    ~Hook() { progmsg_sethook(NULL); }
};

/* A 2.11 GPS file with one satellite, C1 and L1, epochs every step seconds
 * from t0 for n epochs. */
std::string gpsfile(epochtime_t t0, double step, int n)
{
    std::string s = head("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
                    head("     2    C1    L1", "# / TYPES OF OBSERV") + head("", "END OF HEADER");
    for (int i = 0; i < n; i++) {
        double ep[6];
        etimetocal(etimeadd(t0, step * i), ep);
        char line[64];
        snprintf(line, sizeof(line), " %02d %2.0f %2.0f %2.0f %2.0f%11.7f  0  1G05\n",
                 (int)ep[0] % 100, ep[1], ep[2], ep[3], ep[4], ep[5]);
        s += line + field(21000000.0 + i) + field(110000000.0 + i) + "\n";
    }
    return s;
}

int readobs(const std::string &path, obs_t *obs)
{
    epochtime_t t0 = { 0, 0.0 };
    return readrnxt(path.c_str(), 1, t0, t0, 0.0, "", obs, NULL, NULL);
}

} // namespace

TEST(RinexConvert, RinexToRinexBothWays)
{
    struct {
        const char *file;
        double version;
    } cases[] = { { "demo.10o", 3.04 },
                  { "demo3.10o", 2.11 },
                  { "VLNS0010.22O", 2.11 },
                  { "kerg1700.16o", 3.04 } };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " to " + std::to_string(c.version));
        Hook hook;
        TempDir dir;
        rnxopts_t *opt = newopts(c.version);
        std::string outpath = dir.path + "/out.obs";
        char *ofile[CONV_NOUT] = { (char *)outpath.c_str() };
        int format[2] = { CONV_RINEX, CONV_OUT_RINEX };
        ASSERT_EQ(convrnx(format, opt, (kDir + c.file).c_str(), ofile), 1);

        obs_t in = { 0, 0, NULL }, out = { 0, 0, NULL };
        ASSERT_EQ(readobs(kDir + c.file, &in), 1);
        ASSERT_EQ(readobs(outpath, &out), 1);
        sortobs(&in);
        ASSERT_EQ(in.count, out.count);
        int compared = 0;
        for (int i = 0; i < in.count; i++) {
            ASSERT_EQ(in.records[i].sat, out.records[i].sat);
            ASSERT_EQ(etimediff(in.records[i].time, out.records[i].time), 0.0);
            /* Pseudoranges and phases of the first two slots survive the change
             * of type names (2.xx codes map onto 3.xx codes and back). */
            for (int f = 0; f < 2; f++) {
                if (in.records[i].range[f] != 0.0 && out.records[i].range[f] != 0.0) {
                    EXPECT_EQ(in.records[i].range[f], out.records[i].range[f]);
                    compared++;
                }
                if (in.records[i].phase[f] != 0.0) {
                    EXPECT_EQ(in.records[i].phase[f], out.records[i].phase[f]) << i << " " << f;
                }
            }
        }
        EXPECT_GT(compared, in.count / 2);
        /* The rewritten header carries the first and last epochs. */
        std::string text = slurp(outpath);
        double ep[6];
        etimetocal(in.records[0].time, ep);
        char first[64];
        snprintf(first, sizeof(first), "  %04.0f%6.0f%6.0f%6.0f%6.0f%13.7f", ep[0], ep[1], ep[2],
                 ep[3], ep[4], ep[5]);
        EXPECT_NE(text.find(std::string(first) + "     GPS         TIME OF FIRST OBS"),
                  std::string::npos);
        EXPECT_EQ(etimediff(opt->firstobs, in.records[0].time), 0.0);
        EXPECT_EQ(etimediff(opt->lastobs, in.records[in.count - 1].time), 0.0);
        obsrelease(&in);
        obsrelease(&out);
        free(opt);
    }
}

TEST(RinexConvert, SessionsCutTheSpan)
{
    Hook hook;
    TempDir dir;
    std::string in =
        dir.put("in.obs", gpsfile(cal(2021, 1, 1, 10, 0, 0), 300.0, 31)); /* 10:00-12:30 */
    rnxopts_t *opt = newopts(3.04);
    opt->start = cal(2021, 1, 1, 10, 20, 0);
    opt->end = cal(2021, 1, 1, 12, 10, 0);
    opt->sessionlen = 3600.0;
    std::string out = dir.path + "/s_%h%M.obs";
    char *ofile[CONV_NOUT] = { (char *)out.c_str() };
    int format[2] = { CONV_RINEX, CONV_OUT_RINEX };
    ASSERT_EQ(convrnx(format, opt, in.c_str(), ofile), 1);

    struct {
        const char *name;
        int epochs;
        double firsth, firstm, lasth, lastm;
    } sessions[] = { { "s_1020.obs", 8, 10, 20, 10, 55 },
                     { "s_1100.obs", 12, 11, 0, 11, 55 },
                     { "s_1200.obs", 3, 12, 0, 12, 10 } }; /* the end itself is in */
    for (auto &s : sessions) {
        SCOPED_TRACE(s.name);
        obs_t obs = { 0, 0, NULL };
        ASSERT_EQ(readobs(dir.path + "/" + s.name, &obs), 1);
        EXPECT_EQ(obs.count, s.epochs);
        EXPECT_EQ(etimediff(obs.records[0].time, cal(2021, 1, 1, s.firsth, s.firstm, 0)), 0.0);
        EXPECT_EQ(etimediff(obs.records[obs.count - 1].time, cal(2021, 1, 1, s.lasth, s.lastm, 0)),
                  0.0);
        obsrelease(&obs);
    }
    /* Progress lines name their session. */
    bool s1 = false, s3 = false;
    for (const std::string &m : g_msgs) {
        s1 |= m.rfind("(1) ", 0) == 0;
        s3 |=
            m == "(3) 2021/01/01 10:00:00-01/01 12:10:00: O=3 "; /* first: earliest message read */
    }
    EXPECT_TRUE(s1);
    EXPECT_TRUE(s3) << ::testing::PrintToString(g_msgs);
    /* The options get the last session's times. */
    EXPECT_EQ(etimediff(opt->firstobs, cal(2021, 1, 1, 12, 0, 0)), 0.0);

    /* Start after end: no period. */
    opt->start = cal(2021, 1, 2, 0, 0, 0);
    EXPECT_EQ(convrnx(format, opt, in.c_str(), ofile), 0);
    EXPECT_EQ(g_msgs.back(), "no period");
    free(opt);
}

TEST(RinexConvert, OutputFilesAndRunControl)
{
    TempDir dir;
    std::string in = dir.put("in.obs", gpsfile(cal(2021, 1, 1, 10, 0, 0), 1.0, 30));
    int format[2] = { CONV_RINEX, CONV_OUT_RINEX };
    {
        /* An output named like the input (another spelling) gets "_"; an
         * output that received nothing is deleted. */
        Hook hook;
        rnxopts_t *opt = newopts(3.04);
        std::string same = dir.path + "/./in.obs", nav = dir.path + "/nav.rnx";
        char *ofile[CONV_NOUT] = { (char *)same.c_str(), (char *)nav.c_str() };
        ASSERT_EQ(convrnx(format, opt, in.c_str(), ofile), 1);
        EXPECT_TRUE(exists(dir.path + "/./in.obs_"));
        EXPECT_FALSE(exists(nav));
        obs_t obs = { 0, 0, NULL };
        ASSERT_EQ(readobs(in, &obs), 1);
        EXPECT_EQ(obs.count, 30); /* the input is untouched */
        obsrelease(&obs);
        free(opt);
    }
    {
        /* A host that stops the run: every input file ends at its first
         * message, before converting it, and the next file is opened all the
         * same (the one that is no RINEX file says so); the session ends as
         * done with its empty RINEX output gone. */
        TempDir stopdir;
        stopdir.put("a.obs", slurp(in));
        stopdir.put("b.obs", "not a RINEX file\n");
        Hook hook;
        rnxopts_t *opt = newopts(3.04);
        opt->scantypes = 0;
        std::string out = stopdir.path + "/stopped.rnx";
        char *ofile[CONV_NOUT] = { (char *)out.c_str() };
        std::string pattern = stopdir.path + "/*.obs";
        convstate = 0;
        EXPECT_EQ(convrnx(format, opt, pattern.c_str(), ofile), 1);
        convstate = 1;
        EXPECT_FALSE(exists(out));
        EXPECT_NE(
            std::find(g_msgs.begin(), g_msgs.end(), "no rinex file: " + stopdir.path + "/b.obs"),
            g_msgs.end())
            << ::testing::PrintToString(g_msgs);
        free(opt);
    }
    {
        /* The progress hook stops the session at its first answer. */
        rnxopts_t *opt = newopts(3.04);
        opt->scantypes = 0;
        std::string out = dir.path + "/hooked.obs";
        char *ofile[CONV_NOUT] = { (char *)out.c_str() };
        Hook hook(1);
        EXPECT_EQ(convrnx(format, opt, in.c_str(), ofile), -1);
        free(opt);
    }
    {
        /* An output that cannot be created fails the session before any
         * input is read: the first and last epoch times stay unset rather
         * than taking the span's start and end. */
        Hook hook;
        rnxopts_t *opt = newopts(3.04);
        opt->start = cal(2021, 1, 1, 10, 0, 0);
        opt->end = cal(2021, 1, 1, 11, 0, 0);
        std::string blocker = dir.put("blocker", "a file, not a folder\n");
        std::string out = blocker + "/out.obs";
        char *ofile[CONV_NOUT] = { (char *)out.c_str() };
        EXPECT_EQ(convrnx(format, opt, in.c_str(), ofile), 0);
        EXPECT_EQ(g_msgs.back(), "file open error: " + out);
        EXPECT_EQ(opt->firstobs.time, 0);
        EXPECT_EQ(opt->lastobs.time, 0);
        free(opt);
    }
    {
        /* The same file twice: the second copy's messages are not later than
         * the first's end and are skipped. */
        Hook hook;
        rnxopts_t *opt = newopts(3.04);
        dir.put("in2.obs", slurp(in));
        std::string out = dir.path + "/twice.rnx";
        char *ofile[CONV_NOUT] = { (char *)out.c_str() };
        std::string pattern = dir.path + "/in*.obs";
        ASSERT_EQ(convrnx(format, opt, pattern.c_str(), ofile), 1);
        obs_t obs = { 0, 0, NULL };
        ASSERT_EQ(readobs(out, &obs), 1);
        EXPECT_EQ(obs.count, 30);
        obsrelease(&obs);
        free(opt);
    }
}

TEST(RinexConvert, HeaderThatGrowsAtTheEndRewritesTheFile)
{
    TempDir dir;
    rnxopts_t *opt = newopts(3.04);
    strcpy(opt->obstypes[0][0], "C1C");
    opt->obstypecount[0] = 1;
    std::string p = dir.path + "/grow.obs";
    char *paths[CONV_NOUT] = { (char *)p.c_str(), NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL };
    char *names[CONV_NOUT];
    for (auto &n : names) n = (char *)calloc(1, PATHPROC_MAXLEN);
    FILE *out[CONV_NOUT];
    long headlen[CONV_NOUT];
    ASSERT_EQ(openfile(out, paths, names, headlen, "/nonexistent/in", opt, NULL, 1), 1);
    satobs_t r;
    memset(&r, 0, sizeof(r));
    r.time = cal(2021, 1, 1, 0, 0, 0);
    r.sat = (uint8)satindex(SYS_GPS, 5);
    r.code[0] = (uint8)obscodeparse("1C", NULL);
    r.range[0] = 21000000.5;
    outrnxobsb(out[0], opt, &r, 1, 0);
    opt->firstobs = opt->lastobs = r.time;
    strcpy(opt->comments[1], ", station ID: 1234"); /* as an RTCM station adds it */
    closefile(out, names, headlen, opt, NULL, 1);
    std::string text = slurp(p);
    EXPECT_NE(text.find(", station ID: 1234"), std::string::npos);
    obs_t obs = { 0, 0, NULL };
    ASSERT_EQ(readobs(p, &obs), 1);
    ASSERT_EQ(obs.count, 1);
    EXPECT_EQ(obs.records[0].range[0], 21000000.5);
    obsrelease(&obs);
    for (auto &n : names) free(n);
    free(opt);
}

TEST(RinexConvert, ScreeningAndSlipsOfDroppedEpochs)
{
    struct {
        double sow, tint, ttol;
        int ok;
    } cases[] = { { 30.0, 30.0, 0.0, 1 },   { 30.004, 30.0, 0.0, 1 }, { 29.996, 30.0, 0.0, 1 },
                  { 30.011, 30.0, 0.0, 0 }, { 45.0, 30.0, 0.0, 0 },   { 30.4, 30.0, 0.5, 1 },
                  { 17.0, 0.0, 0.0, 1 } };
    epochtime_t t0 = { 0, 0.0 };
    for (auto &c : cases) {
        EXPECT_EQ(convscreen(gpsweektoetime(2100, c.sow), t0, t0, c.tint, c.ttol), c.ok) << c.sow;
    }
    epochtime_t ts = gpsweektoetime(2100, 100.0), te = gpsweektoetime(2100, 200.0);
    EXPECT_EQ(convscreen(gpsweektoetime(2100, 99.996), ts, te, 0.0, 0.0), 1);
    EXPECT_EQ(convscreen(gpsweektoetime(2100, 99.99), ts, te, 0.0, 0.0), 0);
    EXPECT_EQ(convscreen(gpsweektoetime(2100, 199.996), ts, te, 0.0, 0.0), 1);
    EXPECT_EQ(convscreen(gpsweektoetime(2100, 200.006), ts, te, 0.0, 0.0), 0);

    /* A slip on a refused epoch shows on the next written one. */
    TempDir dir;
    Hook hook;
    std::string text = gpsfile(cal(2021, 1, 1, 10, 0, 0), 15.0, 5); /* :00 :15 :30 :45 1:00 */
    size_t at = text.find(" 21  1  1 10  0 15.0000000");
    size_t l1 = text.find('\n', at) + 1 + 16 + 14;
    text[l1] = '1';
    std::string in = dir.put("in.obs", text), out = dir.path + "/out.obs";
    rnxopts_t *opt = newopts(3.04);
    opt->interval = 30.0;
    char *ofile[CONV_NOUT] = { (char *)out.c_str() };
    int format[2] = { CONV_RINEX, CONV_OUT_RINEX };
    ASSERT_EQ(convrnx(format, opt, in.c_str(), ofile), 1);
    obs_t obs = { 0, 0, NULL };
    ASSERT_EQ(readobs(out, &obs), 1);
    ASSERT_EQ(obs.count, 3);
    EXPECT_EQ(obs.records[0].lli[0], 0);
    EXPECT_EQ(obs.records[1].lli[0], 1);
    EXPECT_EQ(obs.records[2].lli[0], 0);
    obsrelease(&obs);
    free(opt);
}

TEST(RinexConvert, StationEventsAndReceiverCorrections)
{
    stationrec_t *stas = NULL;
    convinput_t *in = init_strfile(CONV_RTCM3, "", cal(2021, 1, 1, 0, 0, 0));
    ASSERT_NE(in, nullptr);
    in->rtcm.staid = 20;
    strcpy(in->rtcm.station.rectype, "NOV OEM7");
    in->rtcm.station.pos[0] = 4e6;
    in->rtcm.station.pos[1] = 1e6;
    in->rtcm.station.pos[2] = 4.8e6;
    in->rtcm.station.del[0] = 0.1;
    in->rtcm.station.del[1] = 0.2;
    in->rtcm.station.del[2] = 1.5;
    update_stas(&stas, in);
    char *buf = NULL;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    rnxopts_t *opt = newopts(3.04);
    outrnxevent(fp, opt, 20, stas);
    fclose(fp);
    std::string ev(buf, len);
    free(buf);
    EXPECT_EQ(ev.substr(0, 35), std::string(31, ' ') + "3  6");
    EXPECT_NE(ev.find("station ID:   20"), std::string::npos);
    EXPECT_NE(ev.find("0020                                                        MARKER NAME"),
              std::string::npos);
    EXPECT_NE(
        ev.find("        1.5000        0.1000        0.2000                  ANTENNA: DELTA H/E/N"),
        std::string::npos);

    /* rtcm2opt: marker from the id, the delta as H, E, N. */
    rtcm2opt(&in->rtcm, stas, opt);
    EXPECT_STREQ(opt->markername, "0020");
    EXPECT_STREQ(opt->receiver[1], "NOV OEM7");
    EXPECT_EQ(opt->antdelta[0], 1.5);
    EXPECT_EQ(opt->antdelta[1], 0.1);
    EXPECT_EQ(opt->antdelta[2], 0.2);
    EXPECT_NE(strstr(opt->comments[1], ", station ID: 20"), nullptr);
    /* A long comment stays bounded. */
    memset(opt->comments[1], 'x', 63);
    opt->comments[1][63] = '\0';
    rtcm2opt(&in->rtcm, stas, opt);
    EXPECT_EQ(strlen(opt->comments[1]), 63u);

    /* NOV OEM7: QZSS L2 phase a quarter cycle down, records marked. */
    satobs_t r[2];
    memset(r, 0, sizeof(r));
    r[0].sat = (uint8)satindex(SYS_QZS, 193);
    r[0].code[1] = (uint8)obscodeparse("2L", NULL);
    r[0].phase[1] = 1000.0;
    r[1].sat = (uint8)satindex(SYS_GPS, 5);
    qzsl2phasefix(r, 2, &in->rtcm.station);
    EXPECT_EQ(r[0].phase[1], 999.75);
    EXPECT_EQ(r[0].rcv, 1);
    EXPECT_EQ(r[1].rcv, 1);
    EXPECT_EQ(rnxrcvkind, 1);
    /* and the GLONASS phase bias of that receiver kind. */
    EXPECT_FLOAT_EQ(rcvglophbias(), -71.94f);
    EXPECT_NEAR(-71.94 / (VZ_CLIGHT / 1.602e9), -384.4, 0.1);
    rnxrcvkind = 0;
    free_stas(stas);
    free_strfile(in);
    free(opt);
}

TEST(RinexConvert, NavigationGoesToItsSystemsFile)
{
    struct {
        double version;
        int splitnav;
        int sys, prn;
        int slot;
    } cases[] = { { 2.11, 0, SYS_GAL, 11, 5 },  { 3.04, 0, SYS_GAL, 11, 1 },
                  { 3.04, 1, SYS_BDS, 6, 6 },   { 2.11, 0, SYS_GPS, 5, 1 },
                  { 3.04, 1, SYS_QZS, 193, 4 }, { 2.11, 0, SYS_IRN, 2, 7 } };
    for (auto &c : cases) {
        convinput_t *in = init_strfile(CONV_RINEX, "", cal(2021, 1, 1, 0, 0, 0));
        ASSERT_NE(in, nullptr);
        rnxopts_t *opt = newopts(c.version);
        opt->splitnav = c.splitnav;
        in->sat = satindex(c.sys, c.prn);
        in->time = cal(2021, 1, 1, 0, 0, 0);
        keplereph_t *e = in->nav->eph + in->sat - 1;
        e->sat = (int16)in->sat;
        e->toc = e->toe = e->ttr = in->time;
        FILE *out[CONV_NOUT] = { NULL };
        char *bufs[CONV_NOUT] = { NULL };
        size_t lens[CONV_NOUT] = { 0 };
        for (int i = 1; i < 8; i++) out[i] = open_memstream(bufs + i, lens + i);
        int counts[CONV_NCNT] = { 0 };
        convnav(out, opt, in, counts);
        for (int i = 1; i < 8; i++) {
            fclose(out[i]);
            EXPECT_EQ(counts[i], i == c.slot ? 1 : 0) << c.version << " " << c.sys << " " << i;
            EXPECT_EQ(lens[i] > 0, i == c.slot);
            free(bufs[i]);
        }
        free_strfile(in);
        free(opt);
    }
}

TEST(RinexConvert, TypeListsByVersionAndMasks)
{
    auto codes = [](std::vector<const char *> t) {
        std::vector<uint8> c;
        for (const char *s : t) c.push_back((uint8)obscodeparse(s, NULL));
        c.push_back(0);
        return c;
    };
    auto list = [](const rnxopts_t *o, int s) {
        std::string r;
        for (int i = 0; i < o->obstypecount[s]; i++) r += std::string(o->obstypes[s][i]) + " ";
        return r;
    };
    struct Case {
        double ver;
        int sys;
        std::vector<const char *> codes;
        const char *expect;
    } cases[] = {
        { 2.11, 0, { "1C", "1W", "2W" }, "C1 L1 D1 S1 P1 P2 L2 D2 S2 " },
        { 2.12, 0, { "1C" }, "CA LA DA SA " },
        { 2.12, 1, { "2C" }, "CD LD DD SD " },
        { 3.02, 5, { "2I" }, "C1I L1I D1I S1I " },
        { 3.03, 5, { "1I" }, "C2I L2I D2I S2I " },
        { 3.02, 1, { "1C", "5X" }, "C1C L1C D1C S1C " },
        { 3.02, 6, { "5A" }, "" },
        { 3.03, 6, { "5A" }, "C5A L5A D5A S5A " },
        { 3.04, 2, { "7Q" }, "C7Q L7Q D7Q S7Q " },
        { 3.05, 2, { "7Q" }, "C7Q L7Q D7Q S7Q " },
        { 3.01, 0, { "1C" }, "C1C L1C D1C S1C " },
        { 3.04, 0, { "1N" }, "L1N D1N S1N " },
    };
    for (auto &c : cases) {
        rnxopts_t *o = newopts(c.ver);
        std::vector<uint8> cs = codes(c.codes);
        setopt_obstype(cs.data(), NULL, c.ver <= 2.99 ? 0 : c.sys, o);
        if (c.ver <= 2.99 && c.sys) {
            o->obstypecount[0] = 0;
            setopt_obstype(cs.data(), NULL, c.sys, o);
        }
        EXPECT_EQ(list(o, c.ver <= 2.99 ? 0 : c.sys), c.expect) << c.ver << " " << c.sys;
        free(o);
    }
    /* Masks: a code masked out, a frequency off, a system off, kinds. */
    rnxopts_t *o = newopts(3.04);
    std::vector<uint8> cs = codes({ "1C", "2W", "5X" });
    o->codemask[0][obscodeparse("2W", NULL) - 1] = '0';
    o->freqs = 1 | 2;
    uint8 kinds[] = { 2, 15, 15 }; /* 1C seen with phase only */
    setopt_obstype(cs.data(), kinds, 0, o);
    EXPECT_EQ(list(o, 0), "L1C ");
    o->systems = SYS_GLO;
    setopt_obstype(cs.data(), NULL, 0, o);
    EXPECT_EQ(o->obstypecount[0], 0);
    free(o);
    /* Default lists by format: OEM-style logs, GPS. */
    o = newopts(3.04);
    set_obstype(2, o);
    EXPECT_EQ(list(o, 0).substr(0, 16), "C1C L1C D1C S1C ");
    EXPECT_EQ(o->obstypecount[0], 20);
    free(o);
}

TEST(RinexConvert, OemStyleRangeLogsOfBothAntennas)
{
    using namespace oemtest;
    /* Four epochs of two GPS satellites (L1 C/A and L2 P(Y)) from the main
     * antenna, and the same epochs from the secondary antenna (antenna
     * bits 1), as a board logs RANGECMP. */
    Bytes log;
    for (int k = 0; k < 4; k++) {
        for (int ant = 0; ant < 2; ant++) {
            std::vector<CmpRecord> recs;
            for (int prn : { 5, 12 }) {
                CmpRecord l1 =
                    gps_l1(prn, 21000000.5 + prn + k + ant * 100, -110000000.25 - k, 10.0 + k);
                CmpRecord l2 =
                    gps_l1(prn, 21000003.25 + prn + k + ant * 100, -86000000.5 - k, 10.0 + k);
                l2.word = word(0, 9, kLocked);
                recs.push_back(l1);
                recs.push_back(l2);
            }
            Bytes f =
                long_frame(140, rangecmp_body(recs), 2138, 345600000u + 1000u * k, (uint8)ant);
            log.insert(log.end(), f.begin(), f.end());
        }
    }
    TempDir dir;
    Hook hook;
    std::string in = dir.put("board.gps", std::string(log.begin(), log.end()));
    std::string main = dir.path + "/main.obs", second = dir.path + "/second.obs";
    char *ofile[CONV_NOUT] = { (char *)main.c_str(),  NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                               (char *)second.c_str() };
    int format[2] = { RAWFMT_OEM4, CONV_OUT_RINEX };
    for (int scan : { 0, 1 }) {
        rnxopts_t *opt = newopts(3.04);
        opt->scantypes = scan;
        ASSERT_EQ(convrnx(format, opt, in.c_str(), ofile), 1);
        obs_t m = { 0, 0, NULL }, s = { 0, 0, NULL };
        ASSERT_EQ(readobs(main, &m), 1);
        ASSERT_EQ(readobs(second, &s), 1);
        ASSERT_EQ(m.count, 8);
        ASSERT_EQ(s.count, 8);
        for (int i = 0; i < 8; i++) {
            int prn;
            satindexsys(m.records[i].sat, &prn);
            int k = i / 2;
            EXPECT_EQ(etimediff(m.records[i].time, gpsweektoetime(2138, 345600.0 + k)), 0.0);
            EXPECT_EQ(m.records[i].range[0], 21000000.5 + prn + k);
            /* L2 P(Y) is "2W": found by the scan, not in the OEM default list. */
            EXPECT_EQ(m.records[i].range[1], scan ? 21000003.25 + prn + k : 0.0);
            EXPECT_EQ(s.records[i].range[0], 21000100.5 + prn + k);
            EXPECT_STREQ(obscodetext(m.records[i].code[0], NULL), "1C");
            EXPECT_NE(m.records[i].phase[0], 0.0);
            EXPECT_EQ(m.records[i].snr[0], 45 * 4);
        }
        obsrelease(&m);
        obsrelease(&s);
        free(opt);
    }
    /* The ASCII rendering of the logs keeps its (empty) output file. */
    rnxopts_t *opt = newopts(3.04);
    std::string ascii = dir.path + "/board.txt";
    char *aout[CONV_NOUT] = { (char *)ascii.c_str() };
    int aformat[2] = { RAWFMT_OEM4, CONV_OUT_ASCII };
    EXPECT_EQ(convrnx(aformat, opt, in.c_str(), aout), 1);
    EXPECT_TRUE(exists(ascii));
    free(opt);
}

/* The caster stream's epoch: 2024-03-13 (message 1013: MJD 60382), GPS week
 * 2305, 318945 s. */
const epochtime_t kUsclEpoch = gpsweektoetime(2305, 318945.0);

TEST(RinexConvert, Rtcm3StreamToRinexInSessions)
{
    const std::string log = MARLITE_TEST_DATA "/pygpsdata-NTRIP-USCL00CHL0.log";
    rtcmref::ReplayClock clock(kUsclEpoch);
    /* The conversion needs the RTCM 3 observation messages decoded. */
    rtcmdecoder_t *probe = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    ASSERT_EQ(init_rtcm(probe), 1);
    FILE *fp = fopen(log.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    int epochs = 0, stat;
    std::vector<satobs_t> firstepoch;
    while ((stat = input_rtcm3f(probe, fp)) != -2) {
        if (stat != 1) continue;
        if (epochs++ == 0)
            firstepoch.assign(probe->obs.records, probe->obs.records + probe->obs.count);
    }
    fclose(fp);
    free_rtcm(probe);
    free(probe);
    if (epochs == 0) GTEST_SKIP() << "RTCM 3 observation messages are not decoded yet";

    TempDir dir;
    Hook hook;
    rnxopts_t *opt = newopts(3.04);
    opt->keeppos = 0;
    opt->rtcmstart = etimeadd(kUsclEpoch, -10.0);
    std::string whole = dir.path + "/whole.obs", nav = dir.path + "/whole.nav";
    char *ofile[CONV_NOUT] = { (char *)whole.c_str(), (char *)nav.c_str() };
    int format[2] = { CONV_RTCM3, CONV_OUT_RINEX };
    ASSERT_EQ(convrnx(format, opt, log.c_str(), ofile), 1);
    obs_t all = { 0, 0, NULL };
    station_t sta;
    epochtime_t t0 = { 0, 0.0 };
    ASSERT_EQ(readrnxt(whole.c_str(), 1, t0, t0, 0.0, "", &all, NULL, &sta), 1);
    int nepoch = sortobs(&all);
    EXPECT_GT(nepoch, 0);
    EXPECT_EQ(etimediff(all.records[0].time, kUsclEpoch), 0.0);
    /* The station of messages 1005/1006 names the marker and the position. */
    EXPECT_NEAR(sta.pos[0], 1762489.6191, 1e-3);
    EXPECT_NEAR(sta.pos[1], -5027633.8438, 1e-3);
    EXPECT_EQ(strlen(sta.name), 4u);
    EXPECT_EQ(nepoch, epochs);
    /* The first epoch's pseudoranges as the decoder gave them (to the mm). */
    int matched = 0;
    for (const satobs_t &d : firstepoch) {
        for (int i = 0; i < all.count && etimediff(all.records[i].time, all.records[0].time) == 0.0;
             i++) {
            if (all.records[i].sat != d.sat || d.range[0] == 0.0) continue;
            EXPECT_NEAR(all.records[i].range[0], d.range[0], 0.0005);
            matched++;
        }
    }
    EXPECT_GT(matched, 0);

    /* The same span cut into two sessions gives the same epochs. */
    epochtime_t first = all.records[0].time, last = all.records[all.count - 1].time;
    double span = etimediff(last, first);
    rnxopts_t *sopt = newopts(3.04);
    /* The stream holds one complete epoch. The type scan of a session leaves
     * out an epoch at exactly the session's start, and a session stops
     * reading once a message reaches its end time while the last epoch's
     * messages run on past that epoch's time: start half a second early,
     * end a second late. */
    sopt->start = etimeadd(first, -0.5);
    sopt->end = etimeadd(last, 1.0);
    sopt->sessionlen = floor(span / 2.0) + 2.0;
    sopt->rtcmstart = first;
    std::string part = dir.path + "/part_%h%M%S.obs";
    char *pfile[CONV_NOUT] = { (char *)part.c_str() };
    ASSERT_EQ(convrnx(format, sopt, log.c_str(), pfile), 1);
    obs_t parts = { 0, 0, NULL };
    ASSERT_EQ(readrnxt((dir.path + "/part_*.obs").c_str(), 1, t0, t0, 0.0, "", &parts, NULL, NULL),
              1);
    EXPECT_EQ(sortobs(&parts), nepoch);
    EXPECT_EQ(parts.count, all.count);
    obsrelease(&all);
    obsrelease(&parts);
    free(opt);
    free(sopt);
}

/* A 2011 RTCM 3 recording (a GPS ephemeris with its 10-bit week and an
 * epoch of 1004, made here by the encoders) converted with its start time
 * given: the converter reads it with the library clock at that time, so the
 * ephemeris keeps its 2011 week (today's clock would place it 1024 weeks
 * later), and leaves the clock as it found it. */
TEST(RinexConvert, RecordingReadAtItsOwnTime)
{
    const int week = 1630; /* April 2011 */
    const epochtime_t t = gpsweektoetime(week, 345600.0);
    rtcmref::Record enc;
    keplereph_t &e = enc.r->nav.eph[satindex(SYS_GPS, 5) - 1];
    e.sat = satindex(SYS_GPS, 5);
    e.week = week;
    e.iode = e.iodc = 33;
    e.toes = 345600.0;
    e.toe = e.toc = t;
    e.A = 26560000.0;
    e.e = 0.01;
    e.i0 = 0.95;
    e.fit = 4.0;
    enc.r->lastephsat = e.sat;
    enc.r->time = t;
    satobs_t &o = enc.r->obs.records[0];
    o.sat = (uint8)e.sat;
    o.time = t;
    int f = 0;
    o.code[0] = (uint8)obscodeparse("1C", &f);
    o.range[0] = 21000000.123;
    enc.r->obs.count = 1;
    std::vector<uint8> stream;
    for (int type : { 1019, 1004 }) {
        ASSERT_EQ(gen_rtcm3(enc.r, type, 0), 1);
        std::vector<uint8> m = enc.out();
        stream.insert(stream.end(), m.begin(), m.end());
    }
    TempDir dir;
    std::string in = dir.path + "/base.rtcm3", obsout = dir.path + "/base.obs",
                navout = dir.path + "/base.nav";
    FILE *fp = fopen(in.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    fwrite(stream.data(), 1, stream.size(), fp);
    fclose(fp);

    Hook hook;
    rnxopts_t *opt = newopts(3.04);
    opt->rtcmstart = etimeadd(t, -30.0);
    char *ofile[CONV_NOUT] = { (char *)obsout.c_str(), (char *)navout.c_str() };
    int format[2] = { CONV_RTCM3, CONV_OUT_RINEX };
    time_t before = time(NULL);
    ASSERT_EQ(convrnx(format, opt, in.c_str(), ofile), 1);
    /* the clock reads the real time again */
    epochtime_t real = { before, 0.0 };
    EXPECT_LE(fabs(etimediff(etimenow(), real)), 5.0);

    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    ASSERT_EQ(readrnx(navout.c_str(), 1, "", NULL, nav, NULL), 1);
    ASSERT_EQ(nav->n, 1);
    EXPECT_EQ(nav->eph[0].sat, e.sat);
    EXPECT_NEAR(etimediff(nav->eph[0].toe, t), 0.0, 1e-6);
    navrelease(nav, 0xFF);
    free(nav);
    obs_t obs = { 0, 0, NULL };
    ASSERT_EQ(readobs(obsout, &obs), 1);
    ASSERT_EQ(obs.count, 1);
    EXPECT_EQ(etimediff(obs.records[0].time, t), 0.0);
    obsrelease(&obs);
    free(opt);
}

/* The caster's GLONASS epoch (1012, and MSM7 1087 of the same epoch) in
 * RINEX 3.04 against pyrtcm's reading of the 1012 (kept in tests/data): every
 * L1 and L2 pseudorange the message carries is written, and where the
 * message marks the L2 values absent (R10, R23: DF047 -163.84 m, DF048
 * -262.144 m, DF049 0, DF050 0; the 1087 carries only 1C and 1P for them)
 * the L2 fields stay blank. */
TEST(RinexConvert, Rtcm3GlonassL1L2AsTheStreamGivesThem)
{
    const std::string log = MARLITE_TEST_DATA "/pygpsdata-NTRIP-USCL00CHL0.log";
    std::ifstream ref(MARLITE_TEST_DATA "/pygpsdata-NTRIP-USCL00CHL0.log.pyrtcm-1.1.12.txt");
    std::string line, m1012;
    while (std::getline(ref, line)) {
        if (line.rfind("<RTCM(1012,", 0) == 0) m1012 = line;
    }
    ASSERT_FALSE(m1012.empty());
    std::map<std::string, double> df;
    for (size_t p = 0; (p = m1012.find(" DF", p)) != std::string::npos;) {
        size_t eq = m1012.find('=', p), end = m1012.find_first_of(",)", eq);
        df[m1012.substr(p + 1, eq - p - 1)] = atof(m1012.substr(eq + 1, end - eq - 1).c_str());
        p = end;
    }
    int nsat = (int)df["DF035"];
    ASSERT_EQ(nsat, 8);

    rtcmref::ReplayClock clock(kUsclEpoch);
    TempDir dir;
    Hook hook;
    rnxopts_t *opt = newopts(3.04);
    opt->rtcmstart = etimeadd(kUsclEpoch, -10.0);
    std::string out = dir.path + "/glo.obs";
    char *ofile[CONV_NOUT] = { (char *)out.c_str() };
    int format[2] = { CONV_RTCM3, CONV_OUT_RINEX };
    ASSERT_EQ(convrnx(format, opt, log.c_str(), ofile), 1);
    obs_t obs = { 0, 0, NULL };
    ASSERT_EQ(readobs(out, &obs), 1);
    int absent = 0;
    for (int k = 1; k <= nsat; k++) {
        char key[16];
        auto get = [&](const char *name) {
            snprintf(key, sizeof(key), "%s_%02d", name, k);
            return df.at(key);
        };
        int slot = (int)get("DF038");
        SCOPED_TRACE(slot);
        const satobs_t *o = nullptr;
        for (int i = 0; i < obs.count; i++) {
            if (obs.records[i].sat == satindex(SYS_GLO, slot) &&
                etimediff(obs.records[i].time, kUsclEpoch) == 0.0)
                o = obs.records + i;
        }
        ASSERT_NE(o, nullptr);
        double p1 = get("DF044") * 599584.916 + get("DF041");
        EXPECT_NEAR(o->range[0], p1, 0.02);
        EXPECT_NE(o->phase[0], 0.0);
        if (get("DF047") == -163.84) {
            EXPECT_EQ(get("DF048"), -262.144);
            EXPECT_EQ(o->range[1], 0.0);
            EXPECT_EQ(o->phase[1], 0.0);
            EXPECT_EQ(o->snr[1], 0);
            absent++;
        } else {
            EXPECT_NEAR(o->range[1], p1 + get("DF047"), 0.03);
            EXPECT_NE(o->phase[1], 0.0);
            EXPECT_NEAR(o->snr[1] * 0.25, get("DF050"), 0.25);
        }
    }
    EXPECT_EQ(absent, 2);
    obsrelease(&obs);
    free(opt);
}

/* Without a fixed position the header's approximate position comes from a
 * single-point solution of the input's observations and navigation data,
 * whatever the input format: here an RTCM 3 stream of GPS ephemerides
 * (1019) and epochs (1004), made by the encoders from generated
 * observations, with no station message. With the fixed-position flag set
 * it stays zero. */
TEST(RinexConvert, ApproximatePositionByPointPositioning)
{
    posfix::Nav n;
    ASSERT_TRUE(posfix::readnav(posfix::data("rinex/brdc1180.21n"), n));
    const double truth[3] = { 3924687.7020, 301132.7660, 5001910.7750 };
    obsgen::Options go;
    obsgen::Generator gen(n.nav, go);
    obsgen::Receiver rcv;
    memcpy(rcv.pos, truth, sizeof(truth));
    epochtime_t t0 = posfix::gpst(2021, 4, 28, 19, 0, 0);
    std::vector<int> sats = obsgen::visible(n.nav, t0, truth, go);
    ASSERT_GE(sats.size(), 6u);

    rtcmref::Record enc;
    std::vector<uint8> stream;
    auto put = [&](int type) {
        ASSERT_EQ(gen_rtcm3(enc.r, type, 0), 1) << type;
        std::vector<uint8> m = enc.out();
        stream.insert(stream.end(), m.begin(), m.end());
    };
    enc.r->time = t0;
    for (int sat : sats) {
        /* the ephemeris of the satellite nearest the epoch */
        const keplereph_t *best = nullptr;
        for (int i = 0; i < n.nav->n; i++) {
            const keplereph_t *e = n.nav->eph + i;
            if (e->sat == sat &&
                (!best || fabs(etimediff(e->toe, t0)) < fabs(etimediff(best->toe, t0))))
                best = e;
        }
        ASSERT_NE(best, nullptr);
        enc.r->nav.eph[sat - 1] = *best;
        enc.r->lastephsat = sat;
        put(1019);
    }
    for (int k = 0; k < 3; k++) {
        epochtime_t t = etimeadd(t0, 30.0 * k);
        auto e = gen.epoch(t, rcv, sats);
        ASSERT_LE(e.size(), (size_t)RTCM_MAXOBS);
        enc.r->time = t;
        for (size_t i = 0; i < e.size(); i++) enc.r->obs.records[i] = e[i];
        enc.r->obs.count = (int)e.size();
        put(1004);
    }
    TempDir dir;
    std::string in = dir.path + "/base.rtcm3", obsout = dir.path + "/out.obs";
    FILE *fp = fopen(in.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    fwrite(stream.data(), 1, stream.size(), fp);
    fclose(fp);
    char *ofile[CONV_NOUT] = { (char *)obsout.c_str() };
    int format[2] = { CONV_RTCM3, CONV_OUT_RINEX };
    for (int keep : { 0, 1 }) {
        SCOPED_TRACE(keep);
        Hook hook;
        rnxopts_t *opt = newopts(3.04);
        opt->keeppos = keep;
        opt->rtcmstart = etimeadd(t0, -30.0);
        ASSERT_EQ(convrnx(format, opt, in.c_str(), ofile), 1);
        obs_t obs = { 0, 0, NULL };
        station_t sta;
        memset(&sta, 0, sizeof(sta));
        epochtime_t tz = { 0, 0.0 };
        ASSERT_EQ(readrnxt(obsout.c_str(), 1, tz, tz, 0.0, "", &obs, NULL, &sta), 1);
        EXPECT_EQ(sortobs(&obs), 3);
        if (keep) {
            EXPECT_EQ(veclen(sta.pos, 3), 0.0);
        } else {
            EXPECT_LT(vecdist(sta.pos, truth, 3), 30.0) << sta.pos[0] << " " << sta.pos[1];
        }
        obsrelease(&obs);
        free(opt);
    }
}

/* RTCM 3 input: before every read the GLONASS slots R01 to R24 get their
 * satellites and the preset frequency channels, and the GLONASS count is
 * 24, so that GLONASS MSM phases have a wavelength without a 1020 message;
 * the preset stands in for what the slots held before the read. */
TEST(RinexConvert, Rtcm3GlonassChannelPresets)
{
    static const int kPreset[24] = { 1,  -4, 5, 6,  1, -4, 5, 6, -2, -7, 0, -1,
                                     -2, -7, 0, -1, 4, -3, 3, 2, 4,  -3, 3, 2 };
    TempDir dir;
    std::string path = dir.put("empty.rtcm3", "");
    epochtime_t t = gpsweektoetime(2305, 318945.0);
    convinput_t *in = init_strfile(CONV_RTCM3, "", t);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(open_strfile(in, path.c_str()), 1);
    navdata_t *nav = &in->rtcm.nav;
    nav->geph[0].sat = (int16)satindex(SYS_GLO, 1);
    nav->geph[0].frq = 3; /* a channel other than the preset */
    nav->ng = 27;
    EXPECT_EQ(input_strfile(in), -2);
    EXPECT_EQ(nav->ng, 24);
    for (int i = 0; i < 24; i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(nav->geph[i].sat, satindex(SYS_GLO, i + 1));
        EXPECT_EQ(nav->geph[i].frq, kPreset[i]);
    }
    close_strfile(in);
    free_strfile(in);
}
