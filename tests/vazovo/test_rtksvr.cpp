// Receiver server record and positioning states: the application's start and
// stop, the slot layout and the epoch driver's bookkeeping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vazovo/vazovo.h"

namespace
{

// Scans byte by byte and stops at the first non-zero byte, so a size of zero counts as all zero.
static bool all_zero(const void *p, size_t n)
{
    const uint8 *b = (const uint8 *)p;
    for (size_t i = 0; i < n; i++) {
        if (b[i]) return false;
    }
    return true;
}

/* What the main window does at start and stop. */
TEST(ReceiverServer, ApplicationStartAndStop)
{
    // Runs the steps the application takes at start and stop, in order, so each init must succeed
    // before the bytes are fed and each free comes after.
    rcvserver_t *svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
    ASSERT_NE(svr, nullptr);
    ASSERT_EQ(rtksvrinit(svr), 1);
    ASSERT_EQ(init_raw(&svr->raw[0], -1), 1);
    ASSERT_EQ(init_raw(&svr->raw[1], -1), 1);

    /* a few bytes of an OEM-style header and junk, fed as the parse loop does */
    const uint8 bytes[] = {
        0xAA, 0x44, 0x12, 0x1C, 0x2A, 0x00, 0x00, 0x20, 0x48, 0x00, 0xFF, 0x13
    };
    for (uint8 b : bytes) {
        // Each byte goes in twice, once under the decoder's own format (-1 as set by init_raw) and
        // once as OEM4, and last_log_id is cleared after every byte.
        input_raw(&svr->raw[0], svr->raw[0].format, b);
        input_raw(&svr->raw[0], RAWFMT_OEM4, b);
        svr->raw[0].last_log_id = 0;
    }

    /* the 10-s timeout clearing of the main window */
    memset(&svr->rtk_slot[0].sol, 0, sizeof(sol_t));
    // Slots 0 and 4 are the ones the timeout clears; every satellite status of slot 0 is then
    // marked valid.
    memset(&svr->rtk_slot[4].sol, 0, sizeof(sol_t));
    svr->raw[0].obs.count = 0;
    for (int i = 0; i < MAXSAT; i++) svr->rtk_slot[0].satstat[i].valid = 1;

    // The raw decoders are freed before rtksvrdispose, the reverse of their setup order.
    free_raw(&svr->raw[0]);
    free_raw(&svr->raw[1]);
    rtksvrdispose(svr);
    free(svr);
}

TEST(ReceiverServer, InitialisedRecord)
{
    rcvserver_t *svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
    ASSERT_NE(svr, nullptr);
    // With a non-zero fill, each zero or default checked below proves that rtksvrinit wrote that
    // field rather than inheriting it from calloc.
    memset(svr, 0x5A, sizeof(*svr)); /* rtksvrinit clears whatever was there */
    ASSERT_EQ(rtksvrinit(svr), 1);

    EXPECT_EQ(svr->run_state, 0);
    EXPECT_EQ(memcmp(&svr->solopts[0], &solopts_default, sizeof(solopts_t)), 0);
    EXPECT_EQ(memcmp(&svr->solopts[1], &solopts_default, sizeof(solopts_t)), 0);
    EXPECT_EQ(svr->solopts[0].pos_format, 0);
    EXPECT_EQ(svr->solopts[0].time_sys, 0);
    EXPECT_EQ(svr->solopts[0].time_format, 1);
    EXPECT_EQ(svr->solopts[0].time_decimals, 3);
    EXPECT_EQ(svr->solopts[0].out_header, 1);
    EXPECT_STREQ(svr->solopts[0].separator, " ");
    EXPECT_DOUBLE_EQ(svr->reset_baseline, 10.0);

    // Holds two ephemeris records per satellite (396 = 2 x 198) and two per GLONASS slot (54 = 2 x
    // 27); every record starts with sat 0 and aux[0] -1.
    EXPECT_EQ(svr->nav.n, 396);
    EXPECT_EQ(svr->nav.ng, 54);
    EXPECT_EQ(svr->nav.ns, 46);
    EXPECT_EQ(svr->nav.na, 0);
    for (int i = 0; i < svr->nav.n; i++) {
        ASSERT_EQ(svr->nav.eph[i].sat, 0);
        ASSERT_EQ(svr->nav.eph[i].aux[0], -1);
    }
    for (int i = 0; i < svr->nav.ng; i++) ASSERT_EQ(svr->nav.geph[i].slot, -1);
    EXPECT_EQ(svr->nav.alm[197].svh, -1);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 2; j++) EXPECT_NE(svr->obs_buf[i][j].records, nullptr);
    }

    // Only slots 0, 1, 2 and 4 get a layout, so slot 3 and the raw and RTCM decoders must come out
    // fully cleared.
    EXPECT_TRUE(all_zero(&svr->rtk_slot[3], sizeof(rtkstate_t)));
    EXPECT_TRUE(all_zero(svr->raw, sizeof(svr->raw)));
    EXPECT_TRUE(all_zero(svr->rtcm, sizeof(svr->rtcm)));

    struct Slot {
        int index;
        int posmode;
        int nstates;
        int nfix;
    } slots[] = {
        { 0, 0, 21, 21 },   /* 3 position + 18 unused states */
        { 1, 9, 405, 405 }, /* PPP layout: 3 + 6 clocks + 198 x 2 biases */
        { 2, 10, 405, 405 },
        { 4, 4, 21 + 396, 21 }, /* moving base: phase biases of two frequencies */
    };
    // The fixed layout equals the float layout except in slot 4, where the 396 phase biases stay
    // out of the fix states.
    for (const Slot &s : slots) {
        const rtkstate_t &rtk = svr->rtk_slot[s.index];
        EXPECT_EQ(rtk.opts.posmode, s.posmode) << s.index;
        EXPECT_EQ(rtk.nstates, s.nstates) << s.index;
        EXPECT_EQ(rtk.nfixstates, s.nfix) << s.index;
        ASSERT_NE(rtk.state, nullptr);
        ASSERT_NE(rtk.cov, nullptr);
        EXPECT_EQ(rtk.opts.sppcodeslots[3][2], 2);
        EXPECT_EQ(rtk.opts.nfreq, 2);
        EXPECT_EQ(rtk.opts.navisys, SYS_GPS);
    }
    // Only the PPP slot gets a solution history.
    EXPECT_NE(svr->rtk_slot[1].pppsolhist, nullptr);
    EXPECT_EQ(svr->rtk_slot[0].pppsolhist, nullptr);

    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(svr->stream[i].type, 0);
        EXPECT_EQ(svr->stream[i].port, nullptr);
    }
    rtksvrdispose(svr);
    // rtksvrdispose leaves every stream state at 0 and frees the slot arrays, nulling the
    // pointers.
    for (int i = 0; i < 8; i++) EXPECT_EQ(svr->stream[i].state, 0);
    EXPECT_EQ(svr->rtk_slot[1].state, nullptr);
    free(svr);
}

TEST(PositioningState, PppStatesCoverWhatTheEngineIndexes)
{
    struct Case {
        int posmode, nfreq, dynamics, iono, trop;
        int expect;
    } cases[] = {
        { 6, 2, 0, 0, 0, 3 + 6 + 396 },
        { 7, 3, 1, 4, 4, 9 + 6 + 3 + 198 + 1 + 594 }, /* the largest layout: 811 */
        { 8, 2, 0, 3, 3, 3 + 6 + 1 + 198 },
        { 11, 2, 0, 0, 0, 3 + 6 + 396 }, /* modes above 10 reach the PPP engine too */
        { 12, 1, 0, 0, 0, 3 + 6 + 198 },
    };
    for (const Case &c : cases) {
        procopts_t opt = procopts_default;
        opt.posmode = c.posmode;
        opt.nfreq = c.nfreq;
        opt.dynamics = c.dynamics;
        opt.ionomodel = c.iono;
        opt.tropmodel = c.trop;
        EXPECT_EQ(statecount_ppp(&opt), c.expect) << c.posmode;
        rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
        rtkinit(rtk, &opt);
        // rtkinit may allocate more than the PPP count but never less.
        EXPECT_GE(rtk->nstates, statecount_ppp(&opt)) << c.posmode;
        EXPECT_GE(rtk->nfixstates, statecount_ppp(&opt)) << c.posmode;
        /* the last state the engine can touch is inside every array */
        int n = statecount_ppp(&opt);
        // Writing index n-1 of each vector and n*n-1 of each matrix touches the last element the
        // engine can reach.
        rtk->state[n - 1] = 1.0;
        rtk->fixstate[n - 1] = 1.0;
        rtk->cov[n * n - 1] = 1.0;
        rtk->fixcov[n * n - 1] = 1.0;
        // The solution history is kept only for modes up to 10.
        EXPECT_EQ(rtk->pppsolhist != nullptr, c.posmode <= 10) << c.posmode;
        rtkfree(rtk);
        // A repeat rtkfree on an already freed record must still leave nstates at 0 and state
        // null.
        rtkfree(rtk);
        EXPECT_EQ(rtk->nstates, 0);
        EXPECT_EQ(rtk->state, nullptr);
        free(rtk);
    }
}

TEST(PositioningState, RelativeLayout)
{
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_KINEMA;
    opt.dynamics = 1;
    opt.ionomodel = 4;
    opt.tropmodel = 4;
    opt.ambglo = 2;
    opt.nfreq = 2;
    // Biases start right after nr, with 198 states per frequency: satellite 198 on frequency 1
    // sits at nr + 1 x 198 + (198 - 1).
    int nr = 9 + 18 + 198 + 6 + 2;
    EXPECT_EQ(biasindex(1, 0, &opt), nr);
    EXPECT_EQ(biasindex(198, 1, &opt), nr + 198 + 197);
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    rtkinit(rtk, &opt);
    EXPECT_EQ(rtk->nstates, nr + 396);
    // The fix states leave out the 396 ambiguity biases.
    EXPECT_EQ(rtk->nfixstates, nr);
    EXPECT_EQ(rtk->epochgap, 0.0);
    rtkfree(rtk);
    free(rtk);
}

TEST(PositioningState, ErrorTextIsBoundedAndTimeTagged)
{
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    rtkinit(rtk, &procopts_default);
    // 3600 x 13 + 62.25 = 46862.25 s into the week, which errtextadd prints as the prefix
    // 13:01:02.25.
    rtk->sol.time = gpsweektoetime(2000, 3600.0 * 13 + 62.25);
    errtextadd(rtk, "age of differential error (age=%.1f)\n", 31.5);
    EXPECT_STREQ(rtk->errtext, "13:01:02.25: age of differential error (age=31.5)\n");
    EXPECT_EQ(rtk->errlen, (int)strlen(rtk->errtext));

    std::string longmsg(400, 'z');
    // 40 lines of 401 characters overflow the buffer, so errlen must stop at exactly ERRTEXTLEN -
    // 1 and still match strlen.
    for (int i = 0; i < 40; i++) errtextadd(rtk, "%s\n", longmsg.c_str());
    EXPECT_LE(rtk->errlen, ERRTEXTLEN - 1);
    EXPECT_EQ(rtk->errlen, (int)strlen(rtk->errtext));
    EXPECT_EQ(rtk->errlen, ERRTEXTLEN - 1);
    rtkfree(rtk);
    free(rtk);
}

TEST(PositioningState, DriverCountsRoverRecordsAndReportsFailure)
{
    rtkstate_t *rtk = (rtkstate_t *)calloc(1, sizeof(rtkstate_t));
    procopts_t opt = procopts_default;
    opt.posmode = PMODE_KINEMA;
    opt.basepos[0] = 1.0;
    opt.basepos[1] = 2.0;
    opt.basepos[2] = 3.0;
    rtkinit(rtk, &opt);
    // Any entry past the three position values is cleared when rtkpos copies the base position
    // from the options.
    rtk->basestate[3] = 9.0;

    satobs_t obs[3];
    // Zero-filled records have no ranges; records 0 and 2 come from receiver 1 and record 1 from
    // receiver 2.
    memset(obs, 0, sizeof(obs));
    obs[0].rcv = 1;
    obs[1].rcv = 2;
    obs[2].rcv = 1;
    /* without dynamics a failed single-point epoch ends with 0 */
    EXPECT_EQ(rtkpos(rtk, obs, 3, nullptr), 0);
    EXPECT_NE(strstr(rtk->errtext, "point pos error ("), nullptr);
    /* the base position of the options is taken whatever the outcome */
    EXPECT_DOUBLE_EQ(rtk->basestate[0], 1.0);
    EXPECT_DOUBLE_EQ(rtk->basestate[2], 3.0);
    EXPECT_DOUBLE_EQ(rtk->basestate[3], 0.0);
    // A null, empty epoch also returns 0.
    EXPECT_EQ(rtkpos(rtk, nullptr, 0, nullptr), 0);
    rtkfree(rtk);
    free(rtk);
}

} // namespace
