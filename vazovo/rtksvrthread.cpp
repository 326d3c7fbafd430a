/*
 * Receiver server thread: start opens the eight streams and starts the
 * thread; each cycle reads the three inputs, decodes them, runs one
 * positioning step per rover epoch, writes the outputs, sends periodic
 * commands and GGA requests, and sleeps for the rest of the cycle. Stop sends
 * the stop commands, joins the thread and releases the record's arrays.
 * Positioning mode 13 replays rover and base files in step without sleeping.
 */
#include "vazovo/rtksvr.h"

#include "vazovo/rtksvr_internal.h"
#include "vazovo/str_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#define SVR_STACK     0x1000000 /* stack of the server thread (16 MiB) */
#define SVR_SOLWAIT   1000      /* empty solution records at most this often (ms) */
#define SVR_REQFIRST  1000      /* the first GGA request may go at once */
// Subtracted from the start tick, so the reset tick that sendggarequest receives begins this many
// ms in the past.
#define SVR_RESETWAIT 30000
#define SVR_STOPWAIT  10000 /* longest wait of a stop for the thread (ms) */
#define SVR_STOPPOLL  10    /* how often a stop looks whether the thread ended (ms) */

// Read by rtksvrstop and replaced by rtksvrsetstopwait; atomics let a setter on another thread
// change it while a stop waits.
static int stopwait = SVR_STOPWAIT;
static svrsleep_t cyclesleep = NULL; /* null: sleepmsec */

static const char kMbTwo[] = "ASHTECH MB-TWO";

// The acquire load pairs with the release stores of rtksvrsetrunstate. The thread loop ends at 0,
// sleeps one cycle per pass at 2, and works at any other value; start sets 1.
int rtksvrrunstate(const rcvserver_t *svr)
{
    return __atomic_load_n(&svr->run_state, __ATOMIC_ACQUIRE);
}

void rtksvrsetrunstate(rcvserver_t *svr, int state)
{
    __atomic_store_n(&svr->run_state, state, __ATOMIC_RELEASE);
}

// Returns the previous function, or sleepmsec when none was set, so passing the result back
// restores the old behaviour; passing NULL makes cycles use sleepmsec again.
svrsleep_t rtksvrsetsleep(svrsleep_t sleep)
{
    svrsleep_t old = __atomic_exchange_n(&cyclesleep, sleep, __ATOMIC_ACQ_REL);
    return old ? old : sleepmsec;
}

static void svrsleep(int ms)
{
    svrsleep_t sleep = __atomic_load_n(&cyclesleep, __ATOMIC_ACQUIRE);
    (sleep ? sleep : sleepmsec)(ms);
}

static epochtime_t gpsnow(void)
{
    return etimeutc2gps(etimenow());
}

// Ticks are kept as 32-bit values and are compared only through strtickdiff.
static uint32 tick32(void)
{
    return (uint32)tickms();
}

// Leaves *t untouched when there are no records, so callers must test the result before using t.
static int time_first(const obs_t *obs, epochtime_t *t)
{
    if (!obs->records || obs->count <= 0) return 0;
    *t = obs->records[0].time;
    return 1;
}

/* Releases what a start allocated and what the thread owns. */
static void release_buffers(rcvserver_t *svr)
{
    pthread_mutex_lock(&svr->svr_lock);
    for (int i = 0; i < 3; i++) {
        svr->peek_count[i] = svr->in_count[i] = 0;
        free(svr->in_buff[i]);
        free(svr->peek_buff[i]);
        svr->in_buff[i] = svr->peek_buff[i] = NULL;
        free_raw(&svr->raw[i]);
        free_rtcm(&svr->rtcm[i]);
    }
    for (int k = 0; k < 2; k++) {
        svr->solbuff_count[k] = 0;
        free(svr->sol_buff[k]);
        svr->sol_buff[k] = NULL;
    }
    pthread_mutex_unlock(&svr->svr_lock);
}

/* ---- the thread ---------------------------------------------------------------- */

/* Reads the format-18 inputs of a cycle. 0 when the reading of the cycle
 * ends (a replayed file ran out). */
static int read_replay(rcvserver_t *svr, svrout_t *out, int i, int j, int *epochs)
{
    procopts_t *opt = &svr->rtk_slot[0].opts;
    int mode13 = opt->posmode == PMODE_DDRES;
    convinput_t *conv = out->conv[i];
    if (!conv) return 1;

    // After the first cycle, mode 13 reads only one of rover and base per cycle. Input 2 is not
    // read at all.
    if (mode13 && j > 0 && i < 2) {
        /* the rover and base files in step: the one behind is read */
        epochtime_t t0, t1;
        if (time_first(&svr->obs_buf[0][0], &t0) && time_first(&svr->obs_buf[1][0], &t1)) {
            double dt = etimediff(t0, t1);
            // The rover is read when its first epoch time equals the base's or the difference
            // stays under ddmaxage. Example with ddmaxage 1: dt -2 reads the rover; dt 5 reads the
            // base so it catches up.
            int read0 = dt == 0.0 || dt < opt->ddmaxage;
            // (i == 0) differs from read0 exactly when this input is not the chosen one. That
            // input is skipped without reading.
            if ((i == 0) != (read0 != 0)) return 1;
        }
    } else if (mode13 && j > 0) {
        return 1;
    }
    // A result of 1 is taken as a read epoch and a negative result as the end of the file.
    int r = input_strfile(conv);
    if (r == 1) {
        updatesvr(svr, 1, conv->obs[0], conv->nav, conv->sat, NULL, i, 0);
        epochs[i] = 1;
        if (j == 0 && i == 0 && opt->roverpos[0] == 0.0) {
            for (int k = 0; k < 3; k++) opt->roverpos[k] = conv->rnx.sta.pos[k];
        }
        if (j == 0 && i == 1 && svr->rtk_slot[0].basestate[0] == 0.0) {
            for (int k = 0; k < 3; k++) svr->rtk_slot[0].basestate[k] = conv->rnx.sta.pos[k];
        }
    } else if (r < 0 && i < 2 && mode13) {
        epochs[i] = 0;
        rtksvrsetrunstate(svr, 0);
        rtkclosesol();
        rtkclosestat();
        return 0;
    } else if (r < 0 && i == 0) {
        epochs[0] = 0;
        rtksvrsetrunstate(svr, 0);
    }
    return 1;
}

/* Mode 13: 1 when the epoch is processed, 0 to skip it, -1 to stop. */
static int mode13_gate(rcvserver_t *svr, int *refindex)
{
    procopts_t *opt = &svr->rtk_slot[0].opts;
    epochtime_t t, tb;
    if (!time_first(&svr->obs_buf[0][0], &t)) return 0;

    // A zero time field means the start or end limit is unset.
    if (opt->ddstart.time && etimediff(t, opt->ddstart) < 0.0) return 0;
    if (opt->ddend.time && etimediff(t, opt->ddend) > 0.0) return -1;
    // The int64 cast drops the fraction before the comparison. A 1.7 s age is compared as 1, so it
    // passes when ddmaxage is 1.
    if (time_first(&svr->obs_buf[1][0], &tb) &&
        fabs((double)(int64)etimediff(t, tb)) > opt->ddmaxage) {
        return 0;
    }
    // The epoch is kept only when the fractional part of seconds × ddrate is below 0.001. With
    // ddrate 0.2, t = 100 gives 20.0 and is kept; t = 101 gives 20.2 and is skipped, so one epoch
    // in five is kept.
    if (opt->ddrate != 0.0) {
        double x = ((double)t.time + t.sec) * opt->ddrate;
        if (floor(1000.0 * x) / 1000.0 != floor(x)) return 0;
    }
    if (opt->reftraj_count > 0 && opt->reftraj) {
        opt->roverpos[0] = 0.0;
        for (int k = *refindex; k + 1 < opt->reftraj_count; k++) {
            const sol_t *a = opt->reftraj + k, *b = a + 1;
            if (etimediff(a->time, t) > 0.0) break;
            double ta = etimediff(t, a->time), tab = etimediff(b->time, a->time);
            // Linear interpolation between a and b. Example: a at 10 s with x = 0 and b at 12 s
            // with x = 4 give x = 2 at t = 11. Equal times break with roverpos still 0.
            if (etimediff(t, b->time) <= 0.0) {
                *refindex = k;
                if (tab == 0.0) break;
                for (int m = 0; m < 3; m++) {
                    opt->roverpos[m] = a->pos[m] + (b->pos[m] - a->pos[m]) * ta / tab;
                }
                break;
            }
        }
    }
    if (svr->rtk_slot[0].basestate[0] == 0.0 || opt->roverpos[0] == 0.0) return 0;
    return 1;
}

// Keeps a running mean of single-point base positions: ave += (p − ave) / n. Example: ave 10 and p
// 14 at n = 2 give 12. maxaveep ≤ 0 means no limit. Once the limit is reached the mean is frozen
// but is still copied into basestate each call.
static void average_base(rcvserver_t *svr, sppwork_t *work)
{
    procopts_t *opt = &svr->rtk_slot[0].opts;
    if (opt->maxaveep <= 0 || svr->ave_count < opt->maxaveep) {
        sol_t sol;
        char msg[256] = "";
        memset(&sol, 0, sizeof(sol));
        const obs_t *base = &svr->obs_buf[1][0];
        if (pntpos(base->records, base->count, &svr->nav, opt, &sol, work, NULL, msg)) {
            svr->ave_count++;
            for (int k = 0; k < 3; k++) {
                svr->ave_pos[k] += (sol.pos[k] - svr->ave_pos[k]) / svr->ave_count;
            }
        }
    }
    for (int k = 0; k < 3; k++) svr->rtk_slot[0].basestate[k] = svr->ave_pos[k];
}

static void *rtksvrthread(void *arg)
{
    rcvserver_t *svr = (rcvserver_t *)arg;
    // These work buffers belong to the thread. If any allocation fails, the run state is cleared
    // and the function goes straight to cleanup.
    svrout_t *out = (svrout_t *)calloc(1, sizeof(svrout_t));
    satobs_t *obsset = (satobs_t *)calloc(SVR_MAXOBS, sizeof(satobs_t));
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    rtkstate_t *rtk = &svr->rtk_slot[0];

    if (out && obsset && work) {
        svr->start_tick = tick32();
        // Starting these ticks in the past lets their timed actions fire early. Unsigned
        // subtraction wraps, which C defines.
        uint32 tick_sol = svr->start_tick - SVR_SOLWAIT, tick_req = svr->start_tick - SVR_REQFIRST;
        uint32 tick_reset = svr->start_tick - SVR_RESETWAIT;
        int refindex = 0;

        out->rnx[0].version = 3.02;
        out->rnx[1].version = 2.10;
        for (int k = 0; k < 2; k++) {
            initrnxopts(svr->format[0], &out->rnx[k]);
            init_rtcm(&out->enc[k]);
            // The output encoders take the station and time from the rover's RTCM decoder.
            out->enc[k].station = svr->rtcm[0].station;
            out->enc[k].time = svr->rtcm[0].time;
        }
        // Mode 13 opens rover and base as a pair unless the base format is RTCM2. Otherwise each
        // RINEX input is opened alone.
        if (rtk->opts.posmode == PMODE_DDRES && svr->format[1] != SVRFMT_RTCM2) {
            openreplaypair(svr, out);
        } else {
            for (int i = 0; i < 3; i++) {
                if (svr->format[i] == SVRFMT_RINEX) openreplayinput(svr, out, i);
            }
        }
        // j counts every pass, paused and skipped ones included; sendcyclecmds receives j × cycle
        // as the elapsed milliseconds.
        for (int64 j = 0; rtksvrrunstate(svr) != 0; j++) {
            uint32 tick = tick32();
            int mode13 = rtk->opts.posmode == PMODE_DDRES;
            if (rtksvrrunstate(svr) == 2) {
                svrsleep(svr->cycle);
                continue;
            }
            // epochs[i] counts the epochs obtained from input i this cycle. The rover's count
            // drives the positioning loop.
            int epochs[3] = { 0, 0, 0 }, stopped = 0;

            /* read the inputs */
            for (int i = 0; i < 3 && !stopped; i++) {
                if (svr->format[i] == SVRFMT_RINEX) {
                    stopped = !read_replay(svr, out, i, (int)(j > 0), epochs);
                    continue;
                }
                // New bytes are appended after the in_count bytes already held; the read size is
                // limited to the space left.
                uint8 *p = svr->in_buff[i] + svr->in_count[i];
                int nr = strread(&svr->stream[i], p, svr->buffsize - svr->in_count[i]);
                // In mode 13 a rover with nothing to read ends the run. stopped also skips the
                // other inputs for this cycle.
                if (nr <= 0) {
                    if (mode13 && i == 0) {
                        rtksvrsetrunstate(svr, 0);
                        rtkclosesol();
                        rtkclosestat();
                        stopped = 1;
                    }
                    continue;
                }
                // Each input's raw bytes are copied unchanged to stream i+5.
                strwrite(&svr->stream[i + 5], p, nr);
                svr->in_count[i] += nr;
                pthread_mutex_lock(&svr->svr_lock);
                // The peek copy is capped at buffsize. While the buffer is full, new bytes are
                // dropped from it.
                int room = svr->buffsize - svr->peek_count[i], m = nr < room ? nr : room;
                if (m > 0) {
                    memcpy(svr->peek_buff[i] + svr->peek_count[i], p, (size_t)m);
                    svr->peek_count[i] += m;
                }
                pthread_mutex_unlock(&svr->svr_lock);
            }

            /* decode them */
            for (int i = 0; i < 3; i++) {
                int fmt = svr->format[i], ephsat = 0, prn;
                if (fmt == SVRFMT_SP3 || fmt == SVRFMT_RNXCLK) {
                    decodefile(svr, i);
                    continue;
                }
                // RINEX inputs were decoded while reading, and negative formats mark unused
                // inputs.
                if (fmt == SVRFMT_RINEX || fmt < 0) continue;
                epochs[i] = decoderaw(svr, i, &ephsat);
                // The base position is taken once from input 1's RTCM station, while basestate is
                // still zero.
                if (rtk->basestate[0] == 0.0 && svr->rtcm[1].station.pos[0] != 0.0) {
                    for (int k = 0; k < 3; k++) rtk->basestate[k] = svr->rtcm[1].station.pos[k];
                }
                // GLONASS ephemerides are indexed by prn − 1 within ngmax; other systems are
                // indexed by satellite number − 1 within nmax.
                if (ephsat > 0 && ephsat <= MAXSAT) {
                    if (satindexsys(ephsat, &prn) == SYS_GLO) {
                        if (prn >= 1 && prn <= svr->nav.ngmax) {
                            writenavout(out, NULL, svr->nav.geph + prn - 1);
                        }
                    } else if (ephsat <= svr->nav.nmax) {
                        writenavout(out, svr->nav.eph + ephsat - 1, NULL);
                    }
                }
            }

            if (mode13) {
                // −1 leaves the loop at once; 0 skips the epoch with continue, which also skips
                // the sleep, so replay runs as fast as it can read.
                int g = mode13_gate(svr, &refindex);
                if (g < 0) {
                    rtksvrsetrunstate(svr, 0);
                    rtkclosesol();
                    rtkclosestat();
                    break;
                }
                if (g == 0) continue;
            }
            // With baseposkind 1, each base epoch refines the averaged base position.
            if (epochs[1] > 0 && rtk->opts.baseposkind == 1) average_base(svr, work);

            // Each rover epoch is paired with the first base epoch. Rover records come first, then
            // base records, truncated at SVR_MAXOBS in total; nrov marks the split.
            for (int k = 0; k < epochs[0]; k++) {
                const obs_t *rov = &svr->obs_buf[0][k], *base = &svr->obs_buf[1][0];
                int n = 0;
                for (int m = 0; m < rov->count && n < SVR_MAXOBS; m++)
                    obsset[n++] = rov->records[m];
                int nrov = n;
                for (int m = 0; m < base->count && n < SVR_MAXOBS; m++) {
                    obsset[n++] = base->records[m];
                }
                // Phase biases are applied unless pppoptions contains "-DIS_FCB".
                if (!strstr(rtk->opts.pppoptions, "-DIS_FCB")) applyphasebias(obsset, n, &svr->nav);

                // rtksvrstop and release_buffers take the same lock, so neither runs in the middle
                // of a positioning step.
                pthread_mutex_lock(&svr->svr_lock);
                if (mode13) {
                    svr->monitor = NULL;
                    ddpos(rtk, obsset, n, &svr->nav);
                } else {
                    rtkpos(rtk, obsset, n, &svr->nav);
                }
                pthread_mutex_unlock(&svr->svr_lock);
                // Mode 13 writes no observations or solutions per epoch.
                if (mode13) continue;

                writeobsout(svr, out, obsset, nrov);
                if (rtk->sol.status != 0) {
                    // tt is this cycle's elapsed time in seconds plus 5 ms. Example: 120 ms
                    // elapsed gives 0.125 s added to the solution time.
                    double tt = strtickdiff(tick32(), tick) / 1000.0 + 0.005;
                    /* the program's clock follows the solutions */
                    etimesetnow(etimegps2utc(etimeadd(rtk->sol.time, tt)));
                    writesol(svr, k);
                    for (int s = 0; s < 2; s++) {
                        // Each RINEX output's approximate position is filled once, from the first
                        // valid solution.
                        if (veclen(out->rnx[s].approxpos, 3) == 0.0) {
                            for (int m = 0; m < 3; m++) out->rnx[s].approxpos[m] = rtk->sol.pos[m];
                        }
                    }
                }
                // Once the cycle's time is used up, each pass adds epochs[0] − k − 1, the number
                // of rover epochs after this one.
                if (strtickdiff(tick32(), tick) >= svr->cycle) {
                    svr->skip_count += epochs[0] - k - 1;
                }
            }
            if (mode13) continue;

            // Without a valid solution, an empty record goes out at most once per SVR_SOLWAIT ms.
            if (rtk->sol.status == 0 && strtickdiff(tick, tick_sol) >= SVR_SOLWAIT) {
                writesol(svr, 0);
                tick_sol = tick;
            }
            for (int i = 0; i < 3; i++) {
                sendcyclecmds(j * (int64)svr->cycle, svr->periodic_cmd[i], &svr->stream[i]);
            }
            // nmeacycle is at least 1000. tick_req starts 1000 ms back, so with nmeacycle 5000 the
            // first request goes after 4000 ms, and with 1000 it goes at once.
            if (svr->nmeacycle > 0 && strtickdiff(tick, tick_req) >= svr->nmeacycle) {
                sendggarequest(svr, &tick_reset);
                tick_req = tick;
            }
            // proc_time is updated only when the cycle took measurable time.
            int spent = strtickdiff(tick32(), tick);
            if (spent > 0) svr->proc_time = spent;
            /* the rest of the cycle; after an overrun the shortest sleep,
             * so that a caller waiting for the lock gets its turn */
            svrsleep(svr->cycle - spent);
        }
    } else {
        rtksvrsetrunstate(svr, 0);
    }

    /* the end: everything the thread owns goes */
    if (out) {
        // The same cleanup runs after a normal end, after a mode-13 break and after a failed
        // allocation.
        closeoutfiles(out, &svr->nav);
        for (int i = 0; i < 3; i++) {
            if (!out->conv[i]) continue;
            close_strfile(out->conv[i]);
            free_strfile(out->conv[i]);
            out->conv[i] = NULL;
        }
        free_rtcm(&out->enc[0]);
        free_rtcm(&out->enc[1]);
    }
    // The thread closes all eight streams; start closes them itself only on its own error paths.
    for (int i = 0; i < 8; i++) strclose(&svr->stream[i]);
    release_buffers(svr);
    free(out);
    free(obsset);
    free(work);
    /* the last touch of the record: a stop may release it from here on */
    __atomic_store_n(&svr->thread_ended, 1, __ATOMIC_RELEASE);
    return NULL;
}

/* ---- start and stop ---------------------------------------------------------- */

int rtksvrstart(rcvserver_t *svr, int cycle, int buffsize, const int *stream_types,
                char **stream_paths, const int *input_formats, int navsel, char **start_cmds,
                char **periodic_cmds, char **receiver_opts, int nmeacycle, int nmeareq,
                const double *nmea_pos, const procopts_t *proc_opts, const solopts_t *sol_opts,
                datastream_t *monitor_stream, char *error_text)
{
    dbgprint(3, "rtksvrstart: cycle=%d buffsize=%d navsel=%d", cycle, buffsize, navsel);
    if (error_text) error_text[0] = '\0';
    /* a thread that a stop gave up waiting for still owns the record */
    if (svr->thread_joinable && __atomic_load_n(&svr->thread_ended, __ATOMIC_ACQUIRE)) {
        pthread_join(svr->thread, NULL);
        svr->thread_joinable = 0;
    }
    // A start is refused while running, or while an earlier thread that a stop gave up on has not
    // yet ended.
    if (rtksvrrunstate(svr) != 0 || svr->thread_joinable) {
        if (error_text) snprintf(error_text, STREAM_PATHLEN, "server already started");
        return 0;
    }
    strinitcom();
    // Lower bounds: cycle 1 ms, nmeacycle 1000 ms, buffsize 4096 bytes. Example: cycle 0 becomes
    // 1.
    svr->cycle = cycle > 1 ? cycle : 1;
    svr->nmeacycle = nmeacycle > 1000 ? nmeacycle : 1000;
    svr->nmeareq = nmeareq;
    for (int i = 0; i < 3; i++) svr->nmeareq_pos[i] = nmea_pos ? nmea_pos[i] : 0.0;
    svr->buffsize = buffsize > 4096 ? buffsize : 4096;
    for (int i = 0; i < 3; i++) svr->format[i] = input_formats[i];
    svr->navsel = navsel;
    svr->sbas_count = svr->sol_count = svr->skip_count = 0;

    // A temporary copy initialises the three slots. Slot 0 keeps the caller's posmode; slots 1 and
    // 2 get 9 and 12. svrtypehook changes only slot 0's options.
    procopts_t *opt = (procopts_t *)malloc(sizeof(procopts_t));
    if (!opt) {
        if (error_text) snprintf(error_text, STREAM_PATHLEN, "rtk server malloc error");
        return 0;
    }
    *opt = *proc_opts;
    opt->keepsingle = 1;
    opt->svrsettings[0] = 2;
    opt->svrsettings[1] = 1;
    opt->svrsettings[2] = 1;
    opthook(opt, 1.0);
    rtkfree(&svr->rtk_slot[0]);
    rtkinit(&svr->rtk_slot[0], opt);
    svrtypehook(&svr->rtk_slot[0].opts, kMbTwo);
    opt->posmode = 9;
    rtkfree(&svr->rtk_slot[1]);
    rtkinit(&svr->rtk_slot[1], opt);
    opt->posmode = 12;
    rtkfree(&svr->rtk_slot[2]);
    rtkinit(&svr->rtk_slot[2], opt);
    free(opt);

    // Without initrst the base average carries over from the previous run.
    if (proc_opts->initrst) {
        svr->ave_count = 0;
        for (int k = 0; k < 3; k++) svr->ave_pos[k] = 0.0;
    }
    int ok = 1;
    for (int i = 0; i < 3; i++) {
        svr->peek_count[i] = svr->in_count[i] = 0;
        svr->in_buff[i] = (uint8 *)malloc((size_t)svr->buffsize);
        svr->peek_buff[i] = (uint8 *)malloc((size_t)svr->buffsize);
        memset(svr->msg_count[i], 0, sizeof(svr->msg_count[i]));
        svr->obs_buf[i][0].count = svr->obs_buf[i][1].count = 0;
        strcopy(svr->periodic_cmd[i], SVRCMDLEN,
                periodic_cmds && periodic_cmds[i] ? periodic_cmds[i] : "");
        int rawok = init_raw(&svr->raw[i], input_formats[i]), rtcmok = init_rtcm(&svr->rtcm[i]);
        const char *ropt = receiver_opts && receiver_opts[i] ? receiver_opts[i] : "";
        strcopy(svr->raw[i].options, sizeof(svr->raw[i].options), ropt);
        strcopy(svr->rtcm[i].options, sizeof(svr->rtcm[i].options), ropt);
        svr->rtcm[i].dgpsout = svr->nav.dgps;
        // GLONASS slots are copied only when the server's table holds at least NAV_MAXGLOSLOT
        // entries, and each copy stays within the decoder's own ngmax.
        for (int s = 0; s < NAV_MAXGLOSLOT && svr->nav.geph && svr->nav.ngmax >= NAV_MAXGLOSLOT;
             s++) {
            if (svr->raw[i].nav.geph && s < svr->raw[i].nav.ngmax) {
                svr->raw[i].nav.geph[s] = svr->nav.geph[s];
            }
            if (svr->rtcm[i].nav.geph && s < svr->rtcm[i].nav.ngmax) {
                svr->rtcm[i].nav.geph[s] = svr->nav.geph[s];
            }
        }
        // Every input is attempted before ok is tested, so a failure releases everything allocated
        // so far in one place.
        ok &= svr->in_buff[i] && svr->peek_buff[i] && rawok && rtcmok;
    }
    for (int k = 0; k < 2; k++) {
        svr->solbuff_count[k] = 0;
        svr->sol_buff[k] = (uint8 *)malloc((size_t)svr->buffsize);
        ok &= svr->sol_buff[k] != NULL;
    }
    if (!ok) {
        /* nothing of a failed start stays behind to leak at the next one */
        release_buffers(svr);
        if (error_text) snprintf(error_text, STREAM_PATHLEN, "rtk server malloc error");
        return 0;
    }
    svr->solopts[0] = sol_opts[0];
    svr->solopts[1] = sol_opts[1];
    // Any kind other than 1 fixes the base at the configured position and zeroes state entries 3
    // to 5.
    if (proc_opts->baseposkind != 1) {
        for (int k = 0; k < 3; k++) {
            svr->rtk_slot[0].basestate[k] = proc_opts->basepos[k];
            svr->rtk_slot[0].basestate[k + 3] = 0.0;
        }
    }
    const epochtime_t none = { 0, 0.0 };
    // Every stored ephemeris gets a zero time before the run.
    for (int i = 0; i < svr->nav.nmax && svr->nav.eph; i++) svr->nav.eph[i].ttr = none;
    for (int i = 0; i < svr->nav.ngmax && svr->nav.geph; i++) svr->nav.geph[i].tof = none;
    for (int i = 0; i < svr->nav.nsmax && svr->nav.seph; i++) svr->nav.seph[i].tof = none;
    refreshwavelen(&svr->nav);
    svr->monitor = monitor_stream;

    for (int i = 0; i < 8; i++) {
        // Streams 0–2 are opened for reading and the others for writing. Non-file streams also get
        // write mode, which the command sends rely on. A failure closes this stream and all
        // earlier ones.
        int mode = i < 3 ? STREAM_MODE_READ : STREAM_MODE_WRITE;
        if (stream_types[i] != STREAM_FILE) mode |= STREAM_MODE_WRITE;
        const char *path = stream_paths && stream_paths[i] ? stream_paths[i] : "";
        if (!stropen(&svr->stream[i], stream_types[i], mode, path)) {
            char shown[STREAM_PATHLEN];
            strhidepasswd(path, shown, sizeof(shown));
            if (error_text) {
                snprintf(error_text, STREAM_PATHLEN + 32, "str%d open error path=%s", i + 1, shown);
            }
            for (; i >= 0; i--) strclose(&svr->stream[i]);
            release_buffers(svr);
            return 0;
        }
        if (i < 3) {
            // Decoders start from the file's time for file inputs and from current GPS time
            // otherwise.
            epochtime_t t =
                stream_types[i] == STREAM_FILE ? strfiletime(&svr->stream[i]) : gpsnow();
            svr->raw[i].time = svr->rtcm[i].time = t;
        }
    }
    strlinkfiles(&svr->stream[0], &svr->stream[1]);
    strlinkfiles(&svr->stream[0], &svr->stream[2]);

    for (int i = 0; i < 3; i++) {
        if (!start_cmds || !start_cmds[i]) continue;
        strwrite(&svr->stream[i], (const uint8 *)"", 0); /* a connection starts with a write */
        // Waits 100 ms after the opening write before sending the start command.
        sleepmsec(100);
        strsendcmd(&svr->stream[i], start_cmds[i]);
    }
    // Outputs 3 and 4 get their solution headers before the thread writes any records.
    for (int k = 0; k < 2; k++) sendsolheader(&svr->stream[k + 3], &svr->solopts[k]);

    /* running from here: a stop that comes before the thread's first cycle
     * still ends it */
    rtksvrsetrunstate(svr, 1);
    // Cleared before the thread exists, so a stop waits for this thread rather than seeing an
    // earlier run's flag.
    svr->thread_ended = 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, SVR_STACK);
    int err = pthread_create(&svr->thread, &attr, rtksvrthread, svr);
    pthread_attr_destroy(&attr);
    if (err) {
        rtksvrsetrunstate(svr, 0);
        for (int i = 0; i < 8; i++) strclose(&svr->stream[i]);
        release_buffers(svr);
        if (error_text) snprintf(error_text, STREAM_PATHLEN, "thread create error\n");
        return 0;
    }
    svr->thread_joinable = 1;
    return 1;
}

// Returns the previous limit so a caller can restore it.
int rtksvrsetstopwait(int ms)
{
    int old = __atomic_load_n(&stopwait, __ATOMIC_ACQUIRE);
    __atomic_store_n(&stopwait, ms, __ATOMIC_RELEASE);
    return old;
}

int rtksvrstop(rcvserver_t *svr, char **stop_cmds)
{
    dbgprint(3, "rtksvrstop:");
    // The stop commands and the run-state change happen under the lock, so they never interleave
    // with a positioning step.
    pthread_mutex_lock(&svr->svr_lock);
    for (int i = 0; i < 3; i++) {
        if (stop_cmds && stop_cmds[i]) strsendcmd(&svr->stream[i], stop_cmds[i]);
    }
    rtksvrsetrunstate(svr, 0);
    pthread_mutex_unlock(&svr->svr_lock);

    /* the thread ends before anything it uses is released; one stuck in a
     * call keeps the record, and the caller gets control back */
    if (svr->thread_joinable) {
        // Polls every SVR_STOPPOLL ms up to the limit; 10000 ms allows about 1000 polls. On
        // timeout it returns 0 with the thread still joinable, and a later start joins it once it
        // has ended.
        int limit = __atomic_load_n(&stopwait, __ATOMIC_ACQUIRE);
        uint32 start = (uint32)tickms();
        while (!__atomic_load_n(&svr->thread_ended, __ATOMIC_ACQUIRE)) {
            if (strtickdiff((uint32)tickms(), start) >= limit) {
                dbgprint(1, "rtksvrstop: the server thread did not end within %d ms", limit);
                return 0;
            }
            sleepmsec(SVR_STOPPOLL);
        }
        pthread_join(svr->thread, NULL);
        svr->thread_joinable = 0;
    }

    // The record is disposed only after the thread has been joined, so nothing it uses is freed
    // under it.
    pthread_mutex_lock(&svr->svr_lock);
    rtksvrdispose(svr);
    pthread_mutex_unlock(&svr->svr_lock);
    return 1;
}
