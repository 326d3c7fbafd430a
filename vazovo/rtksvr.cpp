/*
 * Receiver server record: set-up and release of the record that holds the
 * decoder channels, the merged navigation data, the positioning states, the
 * solution outputs and the streams of a real-time positioning server.
 */
#include "vazovo/vazovo.h"

#include <cstdlib>
#include <cstring>

/* The one definition of the pointer: the program that owns the server record
 * sets it, and stays null in programs without one (tests, tools). */
rcvserver_t *ReceiverServer = nullptr;

int rtksvrinit(rcvserver_t *svr)
{
    dbgprint(3, "rtksvrinit:");

    memset(svr, 0, sizeof(*svr));

    svr->solopts[0] = svr->solopts[1] = solopts_default;
    svr->navsel = svr->sbas_count = svr->sol_count = 0;

    procopts_t opt = procopts_default;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 3; j++) opt.sppcodeslots[i][j] = j;
    }
    rtkinit(&svr->rtk_slot[0], &opt);
    opt.posmode = 9;
    rtkinit(&svr->rtk_slot[1], &opt);
    opt.posmode = PMODE_MOVEB;
    rtkinit(&svr->rtk_slot[4], &opt);
    opt.posmode = 10;
    rtkinit(&svr->rtk_slot[2], &opt);

    /* counters, buffers, histories, monitor and statistics are zero from the
     * clear above */

    navdata_t *nav = &svr->nav;
    int ok = (nav->eph = (keplereph_t *)calloc(NEPHSVR, sizeof(keplereph_t))) != NULL &&
             (nav->geph = (gloeph_t *)calloc(NGEPHSVR, sizeof(gloeph_t))) != NULL &&
             (nav->seph = (sbaseph_t *)calloc(NSEPHSVR, sizeof(sbaseph_t))) != NULL &&
             (nav->alm = (almanac_t *)calloc(NALMSVR, sizeof(almanac_t))) != NULL;
    if (!ok) {
        dbgprint(1, "rtksvrinit: calloc error");
        return 0;
    }
    for (int i = 0; i < NEPHSVR; i++) {
        nav->eph[i].aux[0] = nav->eph[i].aux[1] = -1;
    }
    for (int i = 0; i < NGEPHSVR; i++) nav->geph[i].slot = -1;
    for (int i = 0; i < NALMSVR; i++) {
        nav->alm[i].sys = 0xFF;
        nav->alm[i].svh = -1;
    }
    nav->n = nav->nmax = NEPHSVR;
    nav->ng = nav->ngmax = NGEPHSVR;
    nav->ns = nav->nsmax = NSEPHSVR;
    nav->namax = NALMSVR;

    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 2; j++) {
            svr->obs_buf[i][j].records = (satobs_t *)calloc(MAXOBSRAW, sizeof(satobs_t));
            if (!svr->obs_buf[i][j].records) {
                dbgprint(1, "rtksvrinit: calloc error");
                return 0;
            }
        }
    }

    /* raw[] and rtcm[] stay cleared: their owners call init_raw/init_rtcm */

    for (int i = 0; i < 8; i++) strinit(&svr->stream[i]);
    svr->reset_baseline = 10.0;
    /* recursive: operations under the lock call others that take it
     * (a mark keeps its text through keepsoltext) */
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&svr->svr_lock, &attr);
    pthread_mutexattr_destroy(&attr);
    return 1;
}

void rtksvrdispose(rcvserver_t *svr)
{
    dbgprint(3, "rtksvrdispose:");

    free(svr->nav.eph);
    free(svr->nav.geph);
    free(svr->nav.seph);
    free(svr->nav.alm);
    svr->nav.eph = NULL;
    svr->nav.geph = NULL;
    svr->nav.seph = NULL;
    svr->nav.alm = NULL;
    svr->nav.n = svr->nav.nmax = svr->nav.ng = svr->nav.ngmax = 0;
    svr->nav.ns = svr->nav.nsmax = svr->nav.na = svr->nav.namax = 0;
    /* precise orbits and clocks that the server thread read into the record */
    navrelease(&svr->nav, NAV_RELEASE_PEPH | NAV_RELEASE_PCLK);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 2; j++) {
            free(svr->obs_buf[i][j].records);
            svr->obs_buf[i][j].records = NULL;
            svr->obs_buf[i][j].count = 0;
        }
    }
    rtkfree(&svr->rtk_slot[0]);
    rtkfree(&svr->rtk_slot[1]);
    rtkfree(&svr->rtk_slot[4]);
    rtkfree(&svr->rtk_slot[2]);
}
