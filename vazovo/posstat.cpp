/*
 * Solution status output of the positioning engines: per-epoch state lines
 * ("$POS", "$VELACC", "$CLK", "$ION", "$TROP", "$HWBIAS") and per-satellite
 * "$SAT" lines to the status file, and one solution record per epoch to the
 * solution file; both files may be replaced daily through time keywords in
 * their paths.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#define PATHLEN 1024

// An output file: the path pattern it was opened from, with its time keywords still unexpanded,
// and the GPS time of opening, which swapfile compares with the current time to find a new day.
typedef struct {
    FILE *fp;
    char path[PATHLEN];
    epochtime_t time;
} outfile_t;

// One status file and one solution file serve the whole program; statlevel 0 means status output
// is off, and every status write checks it first.
static outfile_t statfile, solfile;
static int statlevel;

// Wall-clock time read as UTC and turned into GPS time; path expansion and day changes both use
// it.
static epochtime_t gpsnow(void)
{
    return etimeutc2gps(etimenow());
}

// Solution options are the defaults with pos_format forced to 0, and both the header and every
// record use them, so the two always agree.
static solopts_t soloptions(void)
{
    solopts_t o = solopts_default;
    o.pos_format = 0;
    return o;
}

/* Opens the file of path (time keywords expanded with the current time) as
 * f, closing the one f held: 1, or 0 when it cannot be opened. */
static int openfile(outfile_t *f, const char *file, const char *name)
{
    char path[PATHLEN];
    epochtime_t t = gpsnow();
    pathsubst(file, path, t, "", "");
    FILE *fp = fopen(path, "w");
    if (!fp) {
        dbgprint(1, "%s: file open error path=%s\n", name, path);
        return 0;
    }
    // The old file is closed only after the new one has opened, so a failed open leaves f as it
    // was.
    if (f->fp) fclose(f->fp);
    f->fp = fp;
    // The unexpanded pattern is kept so that swapfile can expand it again for a new day.
    snprintf(f->path, sizeof(f->path), "%s", file);
    f->time = t;
    return 1;
}

int rtkopenstat(const char *file, int level)
{
    dbgprint(3, "rtkopenstat: file=%s level=%d\n", file ? file : "", level);
    // A level of 0 or below, or a null path, returns 0 and leaves any status file already open as
    // it is.
    if (level <= 0 || !file) return 0;
    if (!openfile(&statfile, file, "rtkopenstat")) return 0;
    statlevel = level;
    return 1;
}

void rtkclosestat(void)
{
    dbgprint(3, "rtkclosestat:\n");
    if (statfile.fp) fclose(statfile.fp);
    statfile.fp = NULL;
    statfile.path[0] = '\0';
    statlevel = 0;
}

int rtkopensol(const char *file)
{
    dbgprint(3, "rtkopensol: file=%s\n", file ? file : "");
    if (!file) return 0;
    if (!openfile(&solfile, file, "rtkopensol")) return 0;
    solopts_t o = soloptions();
    outsolhead(solfile.fp, &o);
    return 1;
}

void rtkclosesol(void)
{
    dbgprint(3, "rtkclosesol:\n");
    if (solfile.fp) fclose(solfile.fp);
    solfile.fp = NULL;
    solfile.path[0] = '\0';
}

/* Reopens f when the day of the GPS week has changed since it was opened. */
static void swapfile(outfile_t *f, const char *name)
{
    epochtime_t t = gpsnow();
    char path[PATHLEN];

    // The day of the GPS week is the integer part of time of week over 86400: tow 90000 gives day
    // 1 and 172800 gives day 2, so a file opened at 90000 is reopened at 172800.
    if ((int)(etimetogpsweek(t, NULL) / 86400.0) ==
        (int)(etimetogpsweek(f->time, NULL) / 86400.0)) {
        return;
    }
    // The time advances before substitution, so when pathsubst returns 0 or less the current file
    // stays open and the check waits for the next day change.
    f->time = t;
    if (pathsubst(f->path, path, t, "", "") <= 0) return;
    if (f->fp) fclose(f->fp);
    // If this open fails, fp stays NULL and callers skip writing until a later swap succeeds.
    f->fp = fopen(path, "w");
    if (f->fp)
        dbgprint(3, "%s: path=%s\n", name, path);
    else
        dbgprint(1, "%s: file open error path=%s\n", name, path);
}

void swapsolstat(void)
{
    swapfile(&statfile, "swapsolstat");
}

void swapsol(void)
{
    swapfile(&solfile, "swapsol");
}

void outsol_rtk(rtkstate_t *rtk)
{
    if (!solfile.fp || rtk->sol.status == SOLQ_NONE) return;
    dbgprint(3, "outsol:\n");
    swapsol();
    // swapsol may have closed the file and failed to reopen it.
    if (!solfile.fp) return;
    solopts_t o = soloptions();
    outsol(solfile.fp, &rtk->sol, rtk->basestate, &o);
    fflush(solfile.fp);
}

/* Appends a formatted line when it fits whole in the room left. */
static void addline(char *buff, int size, int *len, const char *fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    // Lines that fail, are cut at 255 characters, or would leave no room for the terminator are
    // dropped whole, so buff only ever holds complete lines. With size 8192 and len 8150, n 41
    // ends at 8191 and fits, while n 42 is dropped.
    if (n <= 0 || n >= (int)sizeof(line) || *len + n >= size) return;
    memcpy(buff + *len, line, n + 1);
    *len += n;
}

static int nf_of(const procopts_t *opt)
{
    // The number of frequencies in the state layout is 1 when ionomodel is 3, and opt->nfreq
    // otherwise.
    return opt->ionomodel == 3 ? 1 : opt->nfreq;
}

static double fixval(const rtkstate_t *rtk, int i)
{
    // Gives 0.0 when no fixed state is held or i lies past it, so every line keeps its column
    // count.
    return i < rtk->nfixstates && rtk->fixstate ? rtk->fixstate[i] : 0.0;
}

int fmtrtkstatn(const rtkstate_t *rtk, char *buff, int size)
{
    const procopts_t *opt = &rtk->opts;
    int len = 0, week;

    if (size <= 0) return 0;
    buff[0] = '\0';
    if (rtk->sol.status == SOLQ_NONE) return 0;
    if (opt->posmode > PMODE_FIXED) {
        // Modes above PMODE_FIXED are formatted by the PPP engine's own function, which fills the
        // same buffer.
        return pppoutstatn(rtk, buff, size);
    }
    // In DGPS and higher modes the filter state vector is printed; below them, the solution
    // position with zeros in the fixed columns. np is 9 with dynamics (position, velocity and
    // acceleration, three each) and 3 otherwise.
    int est = opt->posmode >= PMODE_DGPS;
    int nfreq = est ? nf_of(opt) : 1;
    int np = opt->dynamics ? 9 : 3;
    double tow = etimetogpsweek(rtk->sol.time, &week);
    int stat = rtk->sol.status;
    (void)nfreq;

    if (est && rtk->state) {
        addline(buff, size, &len, "$POS,%d,%.3f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", week, tow,
                stat, rtk->state[0], rtk->state[1], rtk->state[2], fixval(rtk, 0), fixval(rtk, 1),
                fixval(rtk, 2));
    } else {
        addline(buff, size, &len, "$POS,%d,%.3f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\n", week, tow,
                stat, rtk->sol.pos[0], rtk->sol.pos[1], rtk->sol.pos[2], 0.0, 0.0, 0.0);
    }
    double pos[3], vel[3] = { 0 }, acc[3] = { 0 }, velf[3] = { 0 }, accf[3] = { 0 };
    // The geodetic position of the solution, needed to turn earth-centred vectors into local
    // east-north-up.
    xyztogeo(rtk->sol.pos, pos);
    if (est && opt->dynamics && rtk->state && rtk->nstates >= 9) {
        enufromxyz(pos, rtk->state + 3, vel);
        enufromxyz(pos, rtk->state + 6, acc);
        if (rtk->nfixstates >= 6) enufromxyz(pos, rtk->fixstate + 3, velf);
        if (rtk->nfixstates >= 9) enufromxyz(pos, rtk->fixstate + 6, accf);
    } else {
        // Without estimated dynamics the velocity comes from sol.pos[3..5], and acceleration and
        // the fixed columns stay zero.
        enufromxyz(pos, rtk->sol.pos + 3, vel);
    }
    addline(buff, size, &len,
            "$VELACC,%d,%.3f,%d,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f,%.4f,%.4f,%.4f,%.5f,%.5f,%.5f\n",
            week, tow, stat, vel[0], vel[1], vel[2], acc[0], acc[1], acc[2], velf[0], velf[1],
            velf[2], accf[0], accf[1], accf[2]);
    // 1e9/c scales the clock biases from metres of range to nanoseconds.
    double ns = 1e9 / VZ_CLIGHT;
    addline(buff, size, &len, "$CLK,%d,%.3f,%d,%d,%.3f,%.3f,%.3f,%.3f\n", week, tow, stat, 1,
            rtk->sol.clk_bias[0] * ns, rtk->sol.clk_bias[1] * ns, rtk->sol.clk_bias[2] * ns,
            rtk->sol.clk_bias[3] * ns);
    if (est && opt->ionomodel == 4 && rtk->state) {
        for (int s = 0; s < MAXSAT; s++) {
            if (!rtk->satstat[s].valid) continue;
            // Ionosphere states start at np+18 and are indexed by satellite; with np 9, satellite
            // index 0 uses state 27. Because j grows with s, the loop stops at the first index
            // past nstates.
            int j = np + 18 + s;
            if (j >= rtk->nstates) break;
            char id[8];
            satidformat(s + 1, id);
            addline(buff, size, &len, "$ION,%d,%.3f,%d,%s,%.1f,%.1f,%.4f,%.4f\n", week, tow, stat,
                    id, rtk->satstat[s].azel[0] * VZ_R2D, rtk->satstat[s].azel[1] * VZ_R2D,
                    rtk->state[j], fixval(rtk, j));
        }
    }
    if (est && (opt->tropmodel == 3 || opt->tropmodel == 4) && rtk->state) {
        int ni = opt->ionomodel == 4 ? MAXSAT : 0, nt = opt->tropmodel == 3 ? 2 : 6;
        for (int r = 0; r < 2; r++) {
            // Troposphere states follow the ionosphere block. With tropmodel 3 (nt 2), r 1 and 2
            // take offsets 0 and 1; with tropmodel 4 (nt 6), they take offsets 0 and 3.
            int j = np + 18 + ni + r * nt / 2;
            if (j >= rtk->nstates) break;
            addline(buff, size, &len, "$TROP,%d,%.3f,%d,%d,%.4f,%.4f\n", week, tow, stat, r + 1,
                    rtk->state[j], fixval(rtk, j));
        }
    }
    if (est && opt->ambglo == 2 && rtk->state) {
        int ni = opt->ionomodel == 4 ? MAXSAT : 0;
        int nt = opt->tropmodel == 3 ? 2 : (opt->tropmodel == 4 ? 6 : 0);
        for (int f = 0; f < nf_of(opt) && f < 2; f++) {
            // Hardware-bias states follow both blocks, at most two. For example, np 9 with
            // ionomodel 4 and tropmodel 3 puts frequency f at 29+MAXSAT+f.
            int j = np + 18 + ni + nt + f;
            if (j >= rtk->nstates) break;
            addline(buff, size, &len, "$HWBIAS,%d,%.3f,%d,%d,%.4f,%.4f\n", week, tow, stat, f + 1,
                    rtk->state[j], fixval(rtk, j));
        }
    }
    return len;
}

int fmtrtkstat(const rtkstate_t *rtk, char *buff)
{
    return fmtrtkstatn(rtk, buff, STATBUFLEN);
}

static void outsolstat_lines(rtkstate_t *rtk, int ext)
{
    if (statlevel <= 0 || !statfile.fp || rtk->sol.status == SOLQ_NONE) return;
    dbgprint(3, "outsolstat:\n");
    swapsolstat();
    if (!statfile.fp) return;
    // A static buffer of STATBUFLEN bytes, the same room fmtrtkstat assumes, is reused each epoch.
    static char buff[STATBUFLEN];
    int n = fmtrtkstatn(rtk, buff, sizeof(buff));
    if (n > 0) fwrite(buff, 1, n, statfile.fp);
    if (statlevel >= 2) {
        int week;
        double tow = etimetogpsweek(rtk->sol.time, &week);
        int nfreq = rtk->opts.posmode >= PMODE_DGPS ? nf_of(&rtk->opts) : 1;
        // The clamp keeps f inside the per-frequency arrays of satstatus_t.
        if (nfreq > NAV_NFREQ) nfreq = NAV_NFREQ;
        for (int s = 0; s < MAXSAT; s++) {
            const satstatus_t *st = rtk->satstat + s;
            int prn, sys = satindexsys(s + 1, &prn);
            char id[8];
            satidformat(s + 1, id);
            for (int f = 0; f < nfreq; f++) {
                if (!st->cn0[f]) continue;
                // Extended mode skips unused frequencies unless the satellite is that frequency's
                // reference (prn equals refprn) or belongs to QZS or SBS.
                if (ext && !st->usedflag[f] && prn != st->refprn[f] && sys != SYS_QZS &&
                    sys != SYS_SBS) {
                    continue;
                }
                // cn0 is stored in quarter units, hence the 0.25 scale. In extended mode the
                // fix-flag column carries ddcycles instead, and only the low two bits of slipflag
                // are printed.
                fprintf(
                    statfile.fp,
                    "$SAT,%d,%.3f,%s,%d,%5.1f,%4.1f,%8.4f,%8.4f,%d,%.0f,%d,%d,%d,%d,%d,%d,%d,%d,%d",
                    week, tow, id, f + 1, st->azel[0] * VZ_R2D, st->azel[1] * VZ_R2D,
                    st->coderes[f], st->phaseres[f], st->usedflag[f], st->cn0[f] * 0.25,
                    ext ? st->ddcycles[f] : st->fixflag[f], st->slipflag[f] & 3, st->lockcount[f],
                    st->outagecount[f], st->slipcount[f], st->rejectcount[f], st->glochannel,
                    st->refprn[f], st->phasestdbyte[f]);
                if (ext) {
                    // The stored code and phase deviations are scaled by 1/256.
                    fprintf(statfile.fp, ",%.3f,%.3f,%.1f", st->codestd[f] / 256.0,
                            st->phasestd[f] / 256.0, rtk->sol.diff_age);
                }
                fputc('\n', statfile.fp);
            }
        }
    }
    // Each epoch is flushed, so the file can be read while processing runs.
    fflush(statfile.fp);
}

void outsolstat(rtkstate_t *rtk)
{
    outsolstat_lines(rtk, 0);
}

void outsolstat_ext(rtkstate_t *rtk)
{
    outsolstat_lines(rtk, 1);
}
