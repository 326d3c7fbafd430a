/*
 * Positioning state and epoch driver: the processing-option template, the
 * set-up and release of a positioning state with its filter arrays, the error
 * text of the engines and the epoch driver that runs single-point
 * positioning first and hands the epoch on to the relative or PPP engine.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Fields not set here stay zero from the memset, so dynamics and the troposphere and ionosphere
// models are off. With these template options the relative filter has 21 states ahead of its phase
// biases.
static procopts_t make_procopts_default(void)
{
    procopts_t opt;
    memset(&opt, 0, sizeof(opt));
    opt.posmode = PMODE_SINGLE;
    opt.nfreq = 2;
    opt.navisys = SYS_GPS;
    opt.elevmask = 15.0 * VZ_D2R;
    opt.ambres = 1;
    opt.ambglo = 1;
    opt.ambbds = 1;
    opt.outagelimit = 5;
    opt.holdfixmin = 10;
    opt.filteriter = 1;
    opt.codephaseratio[0] = 100.0;
    opt.codephaseratio[1] = 100.0;
    opt.errfactor[0] = 100.0;
    opt.errfactor[1] = 0.003;
    opt.errfactor[2] = 0.003;
    opt.errfactor[4] = 1.0;
    opt.initstd[0] = 30.0;
    opt.initstd[1] = 0.03;
    opt.initstd[2] = 0.3;
    opt.procnoise[0] = 1e-4;
    opt.procnoise[1] = 1e-3;
    opt.procnoise[2] = 1e-4;
    opt.procnoise[3] = 1e-1;
    opt.procnoise[4] = 1e-2;
    opt.procnoise[5] = 1.0;
    opt.velvarcap = 900.0;
    opt.velvarfactor = 10.0;
    opt.satclkstab = 5e-12;
    opt.arthres[0] = 3.0;
    opt.arthres[1] = 0.9999;
    opt.arthres[2] = 0.15;
    opt.arthres[3] = 6.0;
    opt.arthres[4] = 0.05;
    opt.gfslipthres = 0.05;
    opt.maxage = 30.0;
    opt.maxinnov = 30.0;
    opt.gdoplimit = 30.0;
    return opt;
}

const procopts_t procopts_default = make_procopts_default();

/* Float states the PPP engine indexes: position (and velocity and
 * acceleration), six receiver clocks, troposphere, slant ionosphere, the
 * third-frequency code bias and one phase bias per satellite and frequency. */
int statecount_ppp(const procopts_t *opt)
{
    // Example: dynamics off, tropmodel 3, ionomodel 0 and nfreq 2 give 3 + 6 + 1 + 0 + 0 +
    // 2*MAXSAT states. With ionomodel 3, one bias per satellite replaces the per-frequency ones.
    int np = opt->dynamics ? 9 : 3;
    int nt = opt->tropmodel == 3 ? 1 : (opt->tropmodel == 4 ? 3 : 0);
    int ni = opt->ionomodel == 4 ? MAXSAT : 0;
    int nd = opt->nfreq >= 3 ? 1 : 0;
    int nf = opt->ionomodel == 3 ? 1 : (opt->nfreq > 0 ? opt->nfreq : 0);
    return np + 6 + nt + ni + nd + MAXSAT * nf;
}

/* First phase-bias index of the relative filter's state vector. */
static int relstates_nr(const procopts_t *opt)
{
    // This layout differs from statecount_ppp. 18 slots follow the position states, and the
    // troposphere takes twice the PPP count. With ambglo 2, two extra states come before the
    // biases.
    int np = opt->dynamics ? 9 : 3;
    int ni = opt->ionomodel == 4 ? MAXSAT : 0;
    int nt = opt->tropmodel == 3 ? 2 : (opt->tropmodel == 4 ? 6 : 0);
    int nl = opt->ambglo == 2 ? 2 : 0;
    return np + 18 + ni + nt + nl;
}

static int relstates_nf(const procopts_t *opt)
{
    if (opt->ionomodel == 3) return 1;
    return opt->nfreq > 0 ? opt->nfreq : 0;
}

// sat is 1-based and f is 0-based, and biases are grouped by frequency. With the template options
// nr is 21, so satellite 5 on frequency 1 maps to 21 + MAXSAT + 4.
int biasindex(int sat, int f, const procopts_t *opt)
{
    return relstates_nr(opt) + MAXSAT * f + sat - 1;
}

void rtkinit(rtkstate_t *rtk, const procopts_t *opt)
{
    dbgprint(3, "rtkinit :");

    memset(&rtk->sol, 0, sizeof(rtk->sol));
    memset(rtk->basestate, 0, sizeof(rtk->basestate));
    rtk->pppsolhist = NULL;

    int nr = relstates_nr(opt);
    // Modes up to PMODE_FIXED use the relative layout. Only modes from PMODE_KINEMA add MAXSAT
    // bias states per frequency, and the fixed vector keeps just the nr states ahead of them.
    if (opt->posmode <= PMODE_FIXED) {
        int nb = opt->posmode >= PMODE_KINEMA ? MAXSAT * relstates_nf(opt) : 0;
        rtk->nstates = nr + nb;
        rtk->nfixstates = nr;
    } else {
        /* Every mode from 6 up can reach the PPP engine through rtkpos, so its
         * vectors and matrices hold at least the states that engine indexes;
         * the smaller layout of the modes above 10 would let it write past
         * the arrays. */
        int n = statecount_ppp(opt);
        if (n < nr) n = nr;
        rtk->nstates = rtk->nfixstates = n;
    }
    // Only modes from PMODE_PPP_KINEMA to 10 get the solution history. Other modes keep it null,
    // which rtkfree passes to free.
    if (opt->posmode >= PMODE_PPP_KINEMA && opt->posmode <= 10) {
        rtk->pppsolhist = (sol_t *)calloc(NPPPHIST, sizeof(sol_t));
    }
    rtk->state = mtxzeroalloc(rtk->nstates, 1);
    rtk->cov = mtxzeroalloc(rtk->nstates, rtk->nstates);
    rtk->fixstate = mtxzeroalloc(rtk->nfixstates, 1);
    rtk->fixcov = mtxzeroalloc(rtk->nfixstates, rtk->nfixstates);
    rtk->epochgap = 0.0;
    rtk->fixcount = 0;
    rtk->errlen = 0;
    memset(rtk->errtext, 0, sizeof(rtk->errtext));
    memset(rtk->satstat, 0, sizeof(rtk->satstat));
    memset(rtk->ambctl, 0, sizeof(rtk->ambctl));
    // The options are copied last, and rtkpos reads this copy. Later changes to the caller's
    // options therefore do not reach the state.
    rtk->opts = *opt;
}

void rtkfree(rtkstate_t *rtk)
{
    dbgprint(3, "rtkfree :");

    // Pointers are nulled and counts zeroed, so a second call only frees null pointers.
    rtk->nstates = rtk->nfixstates = 0;
    free(rtk->state);
    rtk->state = NULL;
    free(rtk->cov);
    rtk->cov = NULL;
    free(rtk->fixstate);
    rtk->fixstate = NULL;
    free(rtk->fixcov);
    rtk->fixcov = NULL;
    free(rtk->pppsolhist);
    rtk->pppsolhist = NULL;
}

void errtextadd(rtkstate_t *rtk, const char *format, ...)
{
    char line[256], tstr[32];
    va_list ap;

    /* time of day of the solution, from the twelfth character of the time text */
    etimetostr(rtk->sol.time, tstr, 2);
    int len = snprintf(line, sizeof(line), "%s: ", strlen(tstr) > 11 ? tstr + 11 : tstr);
    // A negative return means formatting failed, and nothing is appended.
    if (len < 0) return;
    // snprintf returns the length it wanted, so a prefix that did not fit is clamped to the buffer
    // before the message is written after it.
    if (len > (int)sizeof(line) - 1) len = (int)sizeof(line) - 1;
    va_start(ap, format);
    vsnprintf(line + len, sizeof(line) - len, format, ap);
    va_end(ap);

    int n = (int)strlen(line);
    // One byte stays reserved for the terminator. Once the text is full, later lines are cut or
    // dropped, but they still reach the debug output.
    int room = ERRTEXTLEN - 1 - rtk->errlen;
    if (room < 0) room = 0;
    if (n > room) n = room;
    if (n > 0) {
        memcpy(rtk->errtext + rtk->errlen, line, n);
        rtk->errlen += n;
        rtk->errtext[rtk->errlen] = '\0';
    }
    dbgprint(1, "%s", line);
}

static void write_outputs(rtkstate_t *rtk)
{
    outsol_rtk(rtk);
    outsolstat(rtk);
}

int rtkpos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    procopts_t *opt = &rtk->opts;
    char msg[128] = "";
    int nu = 0, nr = 0;

    dbgprint(3, "rtkpos  : n=%d", n);

    // Records must come rover first (rcv 1), then base (rcv 2). Each count stops at the first
    // record of another receiver, so anything after the base run is ignored.
    if (obs && n > 0) {
        while (nu < n && obs[nu].rcv == 1) nu++;
        while (nu + nr < n && obs[nu + nr].rcv == 2) nr++;
    }

    // Base position kinds 0 to 3 take the configured base position with zero velocity. Single and
    // moving-base modes skip this step.
    if (opt->baseposkind >= 0 && opt->baseposkind <= 3 && opt->posmode != PMODE_SINGLE &&
        opt->posmode != PMODE_MOVEB) {
        for (int i = 0; i < 3; i++) {
            rtk->basestate[i] = opt->basepos[i];
            rtk->basestate[i + 3] = 0.0;
        }
    }
    // In fixed mode, the configured rover position is placed in the solution before the
    // single-point step runs.
    if (opt->posmode == PMODE_FIXED) {
        for (int i = 0; i < 3; i++) rtk->sol.pos[i] = opt->roverpos[i];
    }

    // The time is saved before pntpos overwrites it, so the epoch gap can be measured. A zero time
    // marks the first epoch, which leaves the gap unchanged.
    epochtime_t prev = rtk->sol.time;

    // The workspace lives for this call only, and every later return frees it.
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    if (!work) {
        errtextadd(rtk, "point pos error (%s)\n", "memory allocation error");
        return 0;
    }
    if (!pntpos(obs, nu, nav, opt, &rtk->sol, work, rtk->satstat, msg)) {
        errtextadd(rtk, "point pos error (%s)\n", msg);
        // With dynamics on, a failed single-point step still lets the engines run. Without
        // dynamics, the outputs are written and the epoch ends with 0.
        if (!opt->dynamics) {
            write_outputs(rtk);
            free(work);
            return 0;
        }
    }
    if (prev.time != 0) rtk->epochgap = etimediff(rtk->sol.time, prev);

    if (opt->posmode == PMODE_SINGLE) {
        write_outputs(rtk);
        free(work);
        return 1;
    }
    // Unless keepsingle is set, the status is cleared so that only the engine sets it.
    if (!opt->keepsingle) rtk->sol.status = SOLQ_NONE;

    // All modes from PMODE_PPP_KINEMA up, including those above 10, go to the PPP engine with the
    // rover records only.
    if (opt->posmode >= PMODE_PPP_KINEMA) {
        pppos(rtk, obs, nu, nav);
        write_outputs(rtk);
        free(work);
        return 1;
    }
    // Missing base records are reported but count as processed (1), unlike a single-point failure.
    if (nr == 0) {
        errtextadd(rtk, "no base station observation data for rtk\n");
        write_outputs(rtk);
        free(work);
        return 1;
    }
    if (opt->posmode == PMODE_MOVEB) {
        sol_t solb;
        memset(&solb, 0, sizeof(solb));
        // The workspace is cleared for reuse on the base records. Passing null status keeps the
        // base satellites out of the rover's satellite status.
        memset(work, 0, sizeof(*work));
        if (!pntpos(obs + nu, nr, nav, opt, &solb, work, NULL, msg)) {
            errtextadd(rtk, "base station position error (%s)\n", msg);
            free(work);
            return 0;
        }
        // The age is rover time minus base time. More than 1.01 s in either direction ends the
        // epoch with 0.
        double age = etimediff(rtk->sol.time, solb.time);
        rtk->sol.diff_age = (float)age;
        if (fabs(age) > 1.01) {
            errtextadd(rtk, "time sync error for moving-base (age=%.1f)\n", age);
            free(work);
            return 0;
        }
        for (int i = 0; i < 6; i++) rtk->basestate[i] = solb.pos[i];
        // The base position is carried forward by its velocity over the age. For example, 2 m/s
        // with an age of 0.5 s moves it 1 m.
        for (int i = 0; i < 3; i++) rtk->basestate[i] += rtk->basestate[i + 3] * age;
    } else {
        // This age compares the first rover record with the first base record. Beyond maxage (30 s
        // in the template), relpos is skipped but the epoch still returns 1.
        double age = etimediff(obs[0].time, obs[nu].time);
        rtk->sol.diff_age = (float)age;
        if (fabs(age) > opt->maxage) {
            errtextadd(rtk, "age of differential error (age=%.1f)\n", age);
            write_outputs(rtk);
            free(work);
            return 1;
        }
    }
    relpos(rtk, obs, nu, nr, nav);
    write_outputs(rtk);
    free(work);
    return 1;
}
