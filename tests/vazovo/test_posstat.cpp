// Solution status lines of the positioning engines, read back by the
// status-file reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "pos_fixture.h"

namespace
{

// Reads the whole file; if it cannot be opened the result is empty, so the find() checks fail
// instead of crashing.
std::string Slurp(const char *path)
{
    std::string s;
    FILE *fp = fopen(path, "r");
    if (!fp) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

// Allocates the state in the member initialiser, initialises it from the options and frees it at
// scope exit, even when an ASSERT returns early.
struct State {
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    explicit State(const procopts_t &opt) { rtkinit(rtk, &opt); }
    ~State()
    {
        rtkfree(rtk);
        free(rtk);
    }
};

TEST(SolutionStatus, SatLineReadBack)
{
    char path[] = "/tmp/marlite_stat_XXXXXX";
    // mkstemp gives a unique name; the descriptor is closed because rtkopenstat opens the file by
    // path.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    procopts_t opt = procopts_default;
    State s(opt);
    rtkstate_t *rtk = s.rtk;
    rtk->sol.time = posfix::gpst(2021, 4, 28, 19, 0, 30);
    rtk->sol.status = SOLQ_SINGLE;
    rtk->sol.pos[0] = 3924687.702;
    rtk->sol.pos[1] = 301132.766;
    rtk->sol.pos[2] = 5001910.775;
    // 299.792458 m divided by the speed of light is 1e-6 s, printed on the $CLK line as 1000.000
    // ns.
    rtk->sol.clk_bias[0] = 299.792458; /* 1000 ns */
    int g05 = satindex(SYS_GPS, 5);
    satstatus_t *st = rtk->satstat + g05 - 1;
    st->azel[0] = 123.4 * VZ_D2R;
    st->azel[1] = 45.6 * VZ_D2R;
    st->coderes[0] = -1.2345;
    st->usedflag[0] = 1;
    st->valid = 1;
    // 181 quarter dB-Hz is 45.25; the $SAT line writes 45, and the reader gives it back as 180.
    st->cn0[0] = 181; /* 45.25 dB-Hz */
    st->fixflag[0] = 2;
    // 0xC5 & 3 = 1, the value after the fix flag 2 in the expected $SAT line.
    st->slipflag[0] = 0xC5; /* only the two low bits are written */
    st->lockcount[0] = 17;
    st->outagecount[0] = 2;
    st->slipcount[0] = 3;
    st->rejectcount[0] = 4;
    st->glochannel = -3;
    st->refprn[0] = 12;
    st->phasestdbyte[0] = 9;
    /* a satellite with residuals but no C/N0 gives no line */
    rtk->satstat[satindex(SYS_GPS, 6) - 1].coderes[0] = 1.0;

    // Level 2 writes $SAT lines; at level 1 (LevelsAndRoom) they are absent.
    ASSERT_EQ(rtkopenstat(path, 2), 1);
    outsolstat(rtk);
    rtkclosestat();
    std::string text = Slurp(path);
    // Week and seconds of week of the solution time; status 5 is how SOLQ_SINGLE is written.
    EXPECT_NE(text.find("$POS,2155,327630.000,5,3924687.7020,301132.7660,5001910.7750,0.0000,"
                        "0.0000,0.0000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("$CLK,2155,327630.000,5,1,1000.000,0.000,0.000,0.000\n"),
              std::string::npos);
    EXPECT_NE(text.find("$SAT,2155,327630.000,G05,1,123.4,45.6, -1.2345,  0.0000,1,45,2,1,17,2,3,4,"
                        "-3,12,9\n"),
              std::string::npos)
        << text;
    // G06 has a residual but zero C/N0, so it has no line.
    EXPECT_EQ(text.find("G06"), std::string::npos);

    std::string solpath = std::string(path).substr(0, std::string(path).size());
    // The reader is given the name without the suffix, so the file is renamed to carry ".stat".
    std::string statname = solpath + ".stat";
    rename(path, statname.c_str());
    char *files[1] = { (char *)solpath.c_str() };
    solstatbuffer_t buf = {};
    epochtime_t t0{};
    ASSERT_GT(readsolstatt(files, 1, t0, t0, 0.0, &buf), 0);
    ASSERT_EQ(buf.count, 1);
    const solstatus_t &r = buf.records[0];
    EXPECT_EQ(r.sat, g05);
    EXPECT_EQ(r.freq, 1);
    EXPECT_NEAR(r.azimuth, 123.4 * VZ_D2R, 1e-6);
    EXPECT_NEAR(r.elevation, 45.6 * VZ_D2R, 1e-6);
    EXPECT_NEAR(r.code_resid, -1.2345, 1e-6);
    EXPECT_EQ(r.aux_b, 12);         /* reference satellite */
    EXPECT_EQ((int8_t)r.aux_a, -3); /* GLONASS channel */
    EXPECT_EQ(r.aux_c, 9);          /* phase deviation byte */
    EXPECT_EQ(r.cn0, 180);          /* the line carries whole dB-Hz */
    EXPECT_EQ(r.flags, 32 + 8 * 1 + 2);
    EXPECT_EQ(r.lock_count, 17);
    EXPECT_EQ(r.outage_count, 2);
    EXPECT_EQ(r.slip_count, 3);
    EXPECT_EQ(r.reject_count, 4);
    freesolstatbuf(&buf);
    remove(statname.c_str());
}

// Checks that fmtrtkstat stops at whole lines within STATBUFLEN, and which line kinds each status
// level writes.
TEST(SolutionStatus, LevelsAndRoom)
{
    char path[] = "/tmp/marlite_stat_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    procopts_t opt = procopts_default;
    // These options make the state produce $ION, $TROP and $HWBIAS lines, enough to overflow the
    // buffer.
    opt.posmode = PMODE_KINEMA;
    opt.ionomodel = 4;
    opt.tropmodel = 4;
    opt.ambglo = 2;
    State s(opt);
    rtkstate_t *rtk = s.rtk;
    rtk->sol.time = posfix::gpst(2021, 4, 28, 19, 0, 0);
    rtk->sol.status = SOLQ_FLOAT;
    for (int i = 0; i < MAXSAT; i++) {
        rtk->satstat[i].valid = 1;
        rtk->satstat[i].cn0[0] = 160;
    }
    /* 198 "$ION" lines do not fit 8192 characters: whole lines up to the room */
    static char buff[STATBUFLEN + 64];
    // Filling with 'x' shows whether anything was written past the returned length.
    memset(buff, 'x', sizeof(buff));
    int n = fmtrtkstat(rtk, buff);
    EXPECT_GT(n, 8000);
    EXPECT_LT(n, STATBUFLEN);
    EXPECT_EQ(buff[n], '\0');
    EXPECT_EQ(buff[n - 1], '\n');
    // The byte at STATBUFLEN is untouched, so nothing is written beyond the limit.
    EXPECT_EQ(buff[STATBUFLEN], 'x');
    /* level 1: the summary only (without the ionosphere lines, the rest fits) */
    for (int i = 0; i < MAXSAT; i++) rtk->satstat[i].valid = 0;
    ASSERT_EQ(rtkopenstat(path, 1), 1);
    outsolstat(rtk);
    rtkclosestat();
    std::string text = Slurp(path);
    EXPECT_EQ(text.find("$SAT"), std::string::npos);
    EXPECT_NE(text.find("$TROP,"), std::string::npos);
    EXPECT_NE(text.find("$HWBIAS,"), std::string::npos);
    /* status 0 writes nothing; level 0 opens nothing */
    rtk->sol.status = SOLQ_NONE;
    // With no solution the formatter returns zero characters.
    EXPECT_EQ(fmtrtkstat(rtk, buff), 0);
    EXPECT_EQ(rtkopenstat(path, 0), 0);
    remove(path);
}

} // namespace
