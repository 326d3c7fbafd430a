/*
 * RINEX conversion sessions: the time span cut into sessions, the input
 * files read message by message, each message converted into RINEX records
 * (or rendered as ASCII text for OEM-style logs), up to nine output files
 * whose RINEX headers are rewritten at the end with the observation times,
 * progress lines and the host's run control.
 */
#include "vazovo/rnxconv.h"

#include "vazovo/rnx_internal.h"
#include "vazovo/rnxnavout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Read in a polling loop; volatile so that every test rereads it.
volatile int convstate = 1;

namespace
{

// One letter for each entry of counts, printed by convstatus as, for example, "O=120 N=8".
const char *const kCounterLetters = "ONGHQLCISET";
// A session longer than this many seconds is cut to one day.
const int kMaxSession = 86400;
// With a 3600 s unit, a session runs from 00:00:00 to 00:59:59.994, so an epoch on the boundary
// falls in one session only.
const double kSessionEnd = 0.006; /* a session ends this much before the next */
const double kPosAge = 20.0;      /* the approximate position is renewed after this (s) */
// Progress lines go out at messages 1, 12, 23 and so on, because the test is m % 11 == 1.
const int kStatusEvery = 11;      /* messages between progress lines */
const int kPauseMs = 500;

/* Antenna flag seen at the start of the previous input file. */
int g_prevflag = -1;

typedef int (*navhead_t)(FILE *, const rnxopts_t *, const navdata_t *);
// Indexed by output slot: 1 to 7 are navigation kinds, while slots 0 and 8 hold observation files
// and are written by writehead with outrnxobsh, so their NULL entries are never called.
const navhead_t kNavHeads[CONV_NOUT] = { NULL,        outrnxnavh,  outrnxgnavh,
                                         outrnxhnavh, outrnxqnavh, outrnxlnavh,
                                         outrnxcnavh, outrnxinavh, NULL };

int writehead(FILE *fp, int slot, const rnxopts_t *opt, const navdata_t *nav)
{
    if (slot == 0 || slot == 8) return outrnxobsh(fp, opt, nav);
    return kNavHeads[slot](fp, opt, nav);
}

/* Same file by device and inode, whatever the spelling. */
int samefile(const char *a, const char *b)
{
    // When the names differ and either file cannot be stat'ed (an output not yet created), the
    // result is 0.
    struct stat sa, sb;
    if (!strcmp(a, b)) return 1;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

/* Rewrites the header at the start of the file: in place when it keeps its
 * length, else the file is written anew with the new header and its body. */
void rewritehead(FILE *fp, int slot, long headlen, const rnxopts_t *opt, const navdata_t *nav)
{
    // The header is first rendered in memory to learn its length. A length equal to headlen
    // overwrites the file in place. Otherwise the body is read, written after the new header, and
    // the file is truncated. Example: a header that grows from 1200 to 1280 bytes with a 5000-byte
    // body gives a 6280-byte file. If a step fails, the old header stays.
    char *head = NULL, *body = NULL;
    size_t hlen = 0;
    FILE *mem = open_memstream(&head, &hlen);
    if (!mem) return;
    writehead(mem, slot, opt, nav);
    fclose(mem);

    fflush(fp);
    if ((long)hlen == headlen) {
        rewind(fp);
        fwrite(head, 1, hlen, fp);
    } else if (fseek(fp, 0, SEEK_END) == 0) {
        long end = ftell(fp), blen = end - headlen;
        if (blen >= 0 && (body = (char *)malloc((size_t)blen + 1)) != NULL &&
            fseek(fp, headlen, SEEK_SET) == 0 && fread(body, 1, (size_t)blen, fp) == (size_t)blen) {
            rewind(fp);
            fwrite(head, 1, hlen, fp);
            fwrite(body, 1, (size_t)blen, fp);
            fflush(fp);
            // Needed when the new header is shorter; otherwise the old last bytes would remain
            // past the new end.
            if (ftruncate(fileno(fp), (off_t)(hlen + (size_t)blen)) != 0) {
                dbgprint(2, "closefile: truncate error\n");
            }
        }
    }
    free(body);
    free(head);
}

} // namespace

int convstopcheck(void)
{
    while (convstate == 2 || convstate == 3) sleepmsec(kPauseMs);
    return convstate == 0;
}

int convstatus(int sess, epochtime_t first, epochtime_t last, const int *counts)
{
    char msg[1024] = "", *p = msg, *e = msg + sizeof(msg);
    char t[32];
    if (sess > 0) p += snprintf(p, (size_t)(e - p), "(%d) ", sess);
    if (first.time) {
        etimetostr(first, t, 0);
        p += snprintf(p, (size_t)(e - p), "%s", t);
    }
    // The last time is shown only when it lies more than 0.9 s after the first; its first five
    // characters are dropped.
    if (last.time && etimediff(last, first) > 0.9) {
        etimetostr(last, t, 0);
        p += snprintf(p, (size_t)(e - p), "-%s", t + 5);
    }
    p += snprintf(p, (size_t)(e - p), ": ");
    // Counters at zero are left out of the line.
    for (int i = 0; i < CONV_NCNT && p < e; i++) {
        if (counts[i]) p += snprintf(p, (size_t)(e - p), "%c=%d ", kCounterLetters[i], counts[i]);
    }
    return progmsg("%s", msg);
}

int openfile(FILE **out, char **paths, char **names, long *headlen, const char *inpath,
             const rnxopts_t *opt, const navdata_t *nav, int rinex)
{
    dbgprint(3, "openfile:\n");
    // Every slot is reset first so that closefile, after a failure here, sees only NULLs.
    for (int i = 0; i < CONV_NOUT; i++) {
        out[i] = NULL;
        headlen[i] = 0;
        names[i][0] = '\0';
    }
    for (int i = 0; i < CONV_NOUT; i++) {
        if (!paths[i] || !paths[i][0]) continue;
        snprintf(names[i], PATHPROC_MAXLEN, "%s", paths[i]);
        /* Never write over the input, however it is spelled. */
        if (samefile(names[i], inpath)) {
            size_t n = strlen(names[i]);
            if (n + 1 < PATHPROC_MAXLEN) strcpy(names[i] + n, "_");
        }
        createdir(names[i]);
        if (!(out[i] = fopen(names[i], "w+"))) {
            progmsg("file open error: %s", names[i]);
            for (int j = 0; j < i; j++) {
                if (out[j]) fclose(out[j]);
                out[j] = NULL;
            }
            return 0;
        }
        if (rinex) {
            writehead(out[i], i, opt, nav);
            // The header size is recorded so that rewritehead knows where the body begins.
            headlen[i] = ftell(out[i]);
        }
    }
    return 1;
}

void closefile(FILE **out, char **names, const long *headlen, const rnxopts_t *opt,
               const navdata_t *nav, int rinex)
{
    dbgprint(3, "closefile:\n");
    (void)names;
    for (int i = 0; i < CONV_NOUT; i++) {
        if (!out[i]) continue;
        if (rinex) rewritehead(out[i], i, headlen[i], opt, nav);
        fclose(out[i]);
        out[i] = NULL;
    }
}

int convrnx_s(int sess, const int format[2], rnxopts_t *opt, const char *file, char **ofile)
{
    FILE *out[CONV_NOUT] = { NULL };
    char *paths[CONV_NOUT], *names[CONV_NOUT], *files[RNX_MAXFILES] = { NULL };
    char path[PATHPROC_MAXLEN];
    long headlen[CONV_NOUT];
    int counts[CONV_NCNT] = { 0 }, nf = 0, staid = -1, stat = 1, abort = 0;
    int rcvtype = -1, stickypos = 0;
    uint8 slips[MAXSAT][3] = { { 0 } };
    stationrec_t *stas = NULL;
    epochtime_t tfirst = { 0, 0.0 }, tlatest = { 0, 0.0 }, tprevend = { 0, 0.0 }, t0 = { 0, 0.0 };
    epochtime_t tref = { 0, 0.0 };
    double clockshift = 0.0;
    convinput_t *in = NULL;
    int rinex = format[1] == CONV_OUT_RINEX;

    dbgprint(3, "convrnx_s: sess=%d format=%d file=%s ofile=%s %s %s %s %s %s %s %s %s\n", sess,
             format[0], file, ofile[0], ofile[1], ofile[2], ofile[3], ofile[4], ofile[5], ofile[6],
             ofile[7], ofile[8]);

    // ok collects every allocation result. Only the last files entry is tested, because the loop
    // stops at the first failed malloc and leaves the later entries NULL.
    halfcyctable_t *halfc = (halfcyctable_t *)calloc(1, sizeof(halfcyctable_t));
    obsbiasset_t *bias = (obsbiasset_t *)calloc(1, sizeof(obsbiasset_t));
    for (int i = 0; i < CONV_NOUT; i++) {
        paths[i] = (char *)malloc(PATHPROC_MAXLEN);
        names[i] = (char *)malloc(PATHPROC_MAXLEN);
    }
    for (int i = 0; i < RNX_MAXFILES; i++) {
        if (!(files[i] = (char *)malloc(PATHPROC_MAXLEN))) break;
    }
    int ok = halfc && bias && files[RNX_MAXFILES - 1];
    for (int i = 0; i < CONV_NOUT; i++) ok = ok && paths[i] && names[i];

    if (ok) {
        /* The GLONASS bias state of the native format's adjustment. */
        double cpbias[4] = { 1e-9, 1e-9, 1e-9, 1e-9 };
        bias->nfreq = 3;
        setglocpbias(&bias->chanbias, cpbias, 2, -1);
        initgloifbtbl(&bias->table, -1);

        // A time keyword in the input pattern with no start time gives -1, which ends the session
        // as an error.
        if (pathsubst(file, path, opt->start, opt->stationid, "") < 0) {
            progmsg("no time for input file: %s", file);
            ok = 0;
        } else {
            nf = expath(path, files, RNX_MAXFILES);
        }
    }
    if (ok && (format[0] == CONV_RTCM2 || format[0] == CONV_RTCM3)) tref = opt->rtcmstart;
    /* The recording is read with the clock at its time: the start time, or
     * the time RTCM input is known to start, or else the first epoch of the
     * type scan. */
    if (ok) clockshift = replayclock(opt->start.time ? opt->start : tref);
    if (ok) {
        if (!opt->scantypes) {
            set_obstype(format[0], opt);
        } else if (!scan_obstype(format[0], files, nf, opt, &stas, halfc, &tref)) {
            ok = 0;
        }
        if (ok) halfcyc_dump(halfc);
    }
    // With no start time, the replay clock is set from tref, which the type scan may have filled.
    if (ok && clockshift == 0.0) clockshift = replayclock(tref);
    if (ok && !(in = init_strfile(format[0], opt->rcvopts, tref))) ok = 0;
    if (ok) {
        // For OEM-family logs with ASCII output, the decoder is switched to its ASCII format, so
        // that raw[0].frame holds printable text.
        if (format[1] == CONV_OUT_ASCII && format[0] >= RAWFMT_OEM4 && format[0] <= RAWFMT_LEXR) {
            in->raw[0].format = RAWFMT_OEMASC;
        }
        if (format[0] >= RAWFMT_OEM4 && format[0] <= RAWFMT_LEXR) {
            in->raw[0].antenna = in->raw[1].antenna = opt->antennaflag;
        }
        // Output paths are dated by the start time, else by tref plus 60 s, else by time zero. In
        // the last case, a time keyword in an output path makes pathsubst return -1.
        epochtime_t tout = opt->start.time ? opt->start : tref.time ? etimeadd(tref, 60.0) : t0;
        const char *sid = opt->stationid[0] ? opt->stationid : "0000";
        for (int i = 0; i < CONV_NOUT && ok; i++) {
            paths[i][0] = '\0';
            if (!ofile[i] || !ofile[i][0]) continue;
            if (pathsubst(ofile[i], paths[i], tout, sid, "") < 0) {
                progmsg("no time for output path: %s", ofile[i]);
                ok = 0;
            }
        }
    }
    // path is the expanded input pattern, used by openfile to avoid writing over the input.
    if (ok && !openfile(out, paths, names, headlen, path, opt, in->nav, rinex)) ok = 0;
    if (!ok) {
        stat = 0;
        goto done;
    }

    for (int f = 0; f < nf && !abort; f++) {
        // After a file that began with antenna flag 3, a file that begins with flag 4 makes the
        // approximate position renew on every observation message for the rest of the session.
        if (!stickypos && format[0] == RAWFMT_ORVIK && g_prevflag == 3 && in->raw[0].antenna == 4) {
            stickypos = 1;
        }
        g_prevflag = in->raw[0].antenna;
        if (!open_strfile(in, files[f])) continue;

        for (int m = 0;; m++) {
            int type = input_strfile(in);
            // Values below -1 end the file; -1 is a decode error and is counted.
            if (type < -1) break;
            /* the host's stop ends this file; the progress hook's ends the
             * session */
            if (convstopcheck()) break;
            if (m % kStatusEvery == 1 && convstatus(sess, tfirst, tlatest, counts)) {
                abort = -1;
                break;
            }
            // Messages not later than the end of the previous file are skipped, so overlapping
            // input files give no duplicate epochs.
            if (tprevend.time && etimediff(in->time, tprevend) <= 0.0) continue;

            int obsmsg = type == 1 || type == 46 || type == 140 || type == 43;
            if (obsmsg && !opt->keeppos) {
                sol_t *sol = &in->raw[0].sol;
                // The approximate position is renewed when it is more than 20 s older than the
                // message. A failed fix gets time zero, so the next observation message retries.
                if (fabs(etimediff(sol->time, in->time)) > kPosAge || stickypos) {
                    setapproxpos(in, opt, 0, sol);
                    if (sol->status == 0) sol->time = t0;
                }
            }
            if (type == 1 && format[0] == RAWFMT_ORVIK) {
                int variant = in->raw[0].native_state.hwtype;
                // The GLONASS bias tables are rebuilt only when the hardware variant differs from
                // the last one seen.
                if (variant != rcvtype) {
                    double cpbias[4] = { 1e-9, 1e-9, 1e-9, 1e-9 };
                    setglocpbias(&bias->chanbias, cpbias, 2, variant);
                    initgloifbtbl(&bias->table, variant);
                    rcvtype = variant;
                }
                adjrawobs(in->raw, bias, &in->raw[0].sol, in->nav);
            }
            if (rinex) {
                switch (type) {
                case 1:
                case 43:
                case 140:
                    // OEM4 data with antenna flag 1 write only the set selected by the last
                    // argument 1; ORVIK writes both sets of each epoch.
                    if (format[0] == RAWFMT_OEM4 && in->raw[0].antenna == 1) {
                        convobs(out, opt, in, &staid, stas, halfc, counts, slips, 1);
                    } else {
                        convobs(out, opt, in, &staid, stas, halfc, counts, slips, 0);
                        if (format[0] == RAWFMT_ORVIK) {
                            convobs(out, opt, in, &staid, stas, halfc, counts, slips, 1);
                        }
                    }
                    break;
                case 46: convobs(out, opt, in, &staid, stas, halfc, counts, slips, 1); break;
                case 2:
                case 7:
                case 723:
                case 1309:
                case 1336:
                case 1696: convnav(out, opt, in, counts); break;
                case 3: convsbs(out, opt, in, counts); break;
                case 31: convlex(out, opt, in, counts); break;
                case 616: counts[CONV_EVENT]++; break;
                case -1: counts[CONV_ERRS]++; break;
                default: break;
                }
            } else if (format[1] == CONV_OUT_ASCII && out[0]) {
                if (oem4_nonobsid(type))
                    fprintf(out[0], "%s", (const char *)in->raw[0].frame);
                else
                    dbgprint(3, "convert NMEA type %d don't support\n", type);
            }
            tlatest = in->time;
            if (tfirst.time == 0 || etimediff(in->time, tfirst) < 0.0) tfirst = in->time;
            // Reading stops once the latest time has reached the end within the tolerance.
            if (opt->end.time && etimediff(tlatest, opt->end) >= -opt->tolerance) break;
        }
        close_strfile(in);
        // The next file's messages must come after this time.
        tprevend = tlatest;
    }
    // Header options that were gathered while decoding are copied into opt before the headers are
    // rewritten.
    if (format[0] == CONV_RTCM2 || format[0] == CONV_RTCM3)
        rtcm2opt(&in->rtcm, stas, opt);
    else if (format[0] == CONV_RINEX)
        rnx2opt(&in->rnx, opt);
    else if (format[0] == RAWFMT_CMR)
        raw2opt(in->raw, opt);

    /* the headers are dated by the real clock */
    replayclock_end(clockshift);
    clockshift = 0.0;
    closefile(out, names, headlen, opt, in->nav, rinex);
    if (rinex) {
        for (int i = 0; i < CONV_NOUT; i++) {
            // An output whose counter at the same index is zero or below is deleted.
            if (names[i][0] && counts[i] <= 0) remove(names[i]);
        }
    }
    if (tfirst.time) convstatus(sess, tfirst, tlatest, counts);
    stat = abort < 0 ? -1 : 1;

done:
    replayclock_end(clockshift);
    free_stas(stas);
    if (in) free_strfile(in);
    if (halfc) halfcyc_free(halfc);
    free(halfc);
    free(bias);
    for (int i = 0; i < CONV_NOUT; i++) {
        free(paths[i]);
        free(names[i]);
    }
    for (int i = 0; i < RNX_MAXFILES; i++) free(files[i]);
    /* a session that ran (done or stopped) falls back on its span */
    if (stat != 0) {
        if (opt->firstobs.time == 0) opt->firstobs = opt->start;
        if (opt->lastobs.time == 0) opt->lastobs = opt->end;
    }
    return stat;
}

int convrnx(const int format[2], rnxopts_t *opt, const char *file, char **ofile)
{
    static char empty[] = "";
    char *of[CONV_NOUT];
    // Slots with a NULL name get the empty string, which convrnx_s reads as no output.
    for (int i = 0; i < CONV_NOUT; i++) of[i] = ofile[i] ? ofile[i] : empty;

    dbgprint(3, "convrnx: format=%d file=%s ofile=%s %s %s %s %s %s %s %s %s\n", format[0], file,
             of[0], of[1], of[2], of[3], of[4], of[5], of[6], of[7], of[8]);
    progmsg("%s", "");

    rnxopts_t *work = (rnxopts_t *)malloc(sizeof(rnxopts_t));
    if (!work) return 0;
    *work = *opt;
    int stat;

    // Without a start, an end or a session length, the whole input is converted as one session,
    // numbered 0.
    if (opt->start.time == 0 || opt->end.time == 0 || opt->sessionlen <= 0.0) {
        work->firstobs.time = work->lastobs.time = 0;
        work->firstobs.sec = work->lastobs.sec = 0.0;
        stat = convrnx_s(0, format, work, file, of);
    } else if (etimediff(opt->start, opt->end) > 0.0) {
        progmsg("no period");
        free(work);
        return 0;
    } else {
        // Sessions are aligned to multiples of the unit within the GPS week. Example: a unit of
        // 3600 s and a start tow of 37200 s give a first session at 36000 s; its start is then
        // held at the real start.
        double unit = opt->sessionlen < kMaxSession ? opt->sessionlen : kMaxSession;
        int week;
        double tow = etimetogpsweek(opt->start, &week);
        epochtime_t first = gpsweektoetime(week, unit * floor(tow / unit));
        stat = 0;
        for (int i = 0;; i++) {
            epochtime_t ts = etimeadd(first, unit * i);
            if (etimediff(ts, opt->end) > 0.0) break;
            epochtime_t te = etimeadd(ts, unit - kSessionEnd);
            *work = *opt;
            // The RTCM start time moves by the session's offset from the overall start, and stays
            // zero when unset.
            work->rtcmstart = etimeadd(opt->rtcmstart, etimediff(ts, opt->start));
            if (opt->rtcmstart.time == 0) work->rtcmstart = opt->rtcmstart;
            work->start = etimediff(ts, opt->start) < 0.0 ? opt->start : ts;
            work->end = etimediff(te, opt->end) > 0.0 ? opt->end : te;
            work->firstobs.time = work->lastobs.time = 0;
            work->firstobs.sec = work->lastobs.sec = 0.0;
            stat = convrnx_s(i + 1, format, work, file, of);
            // Only -1 (stopped by the progress hook) ends the loop; a session error of 0 goes on
            // to the next session.
            if (stat < 0) break;
        }
    }
    opt->firstobs = work->firstobs;
    opt->lastobs = work->lastobs;
    free(work);
    return stat;
}
