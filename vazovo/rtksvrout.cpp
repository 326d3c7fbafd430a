/*
 * Receiver server outputs: solution records on the two solution streams and
 * the monitor, the solution text and history kept for a consumer, periodic
 * commands and GGA requests (NMEA 0183) to the inputs, and the six output
 * files of the working folder: RINEX 3.02 and 2.10 observation and
 * navigation files (RINEX 3.02, 2.10) and RTCM 3 (10403.3) and RTCM 2
 * (10402.3) binary files. Also the set-up of replayed RINEX inputs.
 */
#include "vazovo/rtksvr.h"

#include "vazovo/rtksvr_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#define SOLBUFLEN      65536 /* room of one rendered solution or status block */
#define SVR_RESETWAIT  30000 /* least time between two reset commands (ms) */
#define SVR_FASTSPEED  10.0  /* speed above which a kind-3 request leads the rover (m/s) */
#define SVR_LEADFACTOR 0.8   /* lead of a kind-3 request, times reset_baseline */
#define RNX_PROGRAM    "VAZOVO"

// Indexed by output slot: writeobsout uses slots 0 and 1 for observations, and svroutfiles and
// closeoutfiles use the SVR_ slot ranges, so the order of names has to follow those slot numbers.
// The files open relative to the working folder.
static const char *const kOutNames[SVR_NOUT] = { "orvik.obs.rinex3.02", "orvik.obs.rinex2.10",
                                                 "orvik.rtcm3.2",       "orvik.rtcm2.3",
                                                 "orvik.nav.rinex3.02", "orvik.nav.rinex2.10" };

// The system clock's UTC converted to GPS time; it stamps the GGA requests.
static epochtime_t gpsnow(void)
{
    return etimeutc2gps(etimenow());
}

/* ---- solutions -------------------------------------------------------------- */

void keepsoltext(rcvserver_t *svr, const char *text, int len, int k)
{
    // Only the two solution streams have text buffers, so k outside 0..1 and empty text are
    // ignored.
    if (len <= 0 || k < 0 || k > 1) return;
    pthread_mutex_lock(&svr->svr_lock);
    if (svr->sol_buff[k]) {
        // Text beyond buffsize is dropped rather than wrapped: with 100 bytes of room and a
        // 150-byte block, the first 100 bytes are kept, and later blocks add nothing until
        // solbuff_count falls again.
        int room = svr->buffsize - svr->solbuff_count[k];
        int n = len < room ? len : room;
        if (n > 0) {
            memcpy(svr->sol_buff[k] + svr->solbuff_count[k], text, (size_t)n);
            svr->solbuff_count[k] += n;
        }
    }
    pthread_mutex_unlock(&svr->svr_lock);
}

// Renders the header of the solution format into a stack buffer and writes it only when
// outsolheads produced bytes.
void sendsolheader(datastream_t *stream, const solopts_t *opts)
{
    char buff[SOL_TEXT_MAX];
    int n = outsolheads(buff, opts);
    if (n > 0) strwrite(stream, (const uint8 *)buff, n);
}

// Sends the first positioning state's solution to streams 3 and 4, one per solution option set,
// and keeps a copy of each text. It then echoes a default-format line on the monitor and appends
// the solution to the history.
void writesol(rcvserver_t *svr, int index)
{
    rtkstate_t *rtk = &svr->rtk_slot[0];
    char *buff = (char *)malloc(SOLBUFLEN);
    if (!buff) return;

    dbgprint(4, "writesol: index=%d", index);
    for (int k = 0; k < 2; k++) {
        int n;
        // Format 4 renders the positioning status instead of a solution record. fmtrtkstat takes
        // the whole state, so it runs under the server lock.
        if (svr->solopts[k].pos_format == 4) {
            pthread_mutex_lock(&svr->svr_lock);
            n = fmtrtkstat(rtk, buff);
            pthread_mutex_unlock(&svr->svr_lock);
        } else {
            n = outsols(buff, &rtk->sol, rtk->basestate, &svr->solopts[k]);
        }
        strwrite(&svr->stream[k + 3], (const uint8 *)buff, n);
        keepsoltext(svr, buff, n, k);

        // The extended solution lines follow each record on the same stream and are kept the same
        // way.
        n = outsolexs(buff, &rtk->sol, rtk->satstat, &svr->solopts[k]);
        strwrite(&svr->stream[k + 3], (const uint8 *)buff, n);
        keepsoltext(svr, buff, n, k);
    }
    if (svr->monitor) {
        int n = outsols(buff, &rtk->sol, rtk->basestate, &solopts_default);
        strwrite(svr->monitor, (const uint8 *)buff, n);
    }
    free(buff);
    pthread_mutex_lock(&svr->svr_lock);
    // The history stops growing at MAXSOLHIST; later solutions are not recorded in it.
    if (svr->sol_count < MAXSOLHIST) svr->sol_hist[svr->sol_count++] = rtk->sol;
    pthread_mutex_unlock(&svr->svr_lock);
}

/* ---- commands and requests to the inputs ------------------------------------ */

void sendcyclecmds(int64 elapsed, const char *cmds, datastream_t *stream)
{
    char line[1024];

    if (!cmds) return;
    // Each line of cmds is a command, optionally ending in '#' and a period in ms. It is sent when
    // elapsed is a multiple of that period, 1000 ms by default. Example: "LOG RANGE # 5000" at
    // elapsed 10000 sends "LOG RANGE".
    for (const char *p = cmds; *p;) {
        size_t len = strcspn(p, "\r\n");
        // Lines of 1024 bytes or more are skipped with a message, not truncated.
        if (len < sizeof(line)) {
            memcpy(line, p, len);
            line[len] = '\0';
            int64 period = 1000;
            // strrchr takes the last '#', so a '#' inside the command is kept when a later one
            // gives the period.
            char *hash = strrchr(line, '#');
            if (hash) {
                int ms = 0;
                // A period that is missing, unparsable or not positive leaves 1000 ms, yet the
                // text from '#' on is still cut.
                if (sscanf(hash, "# %d", &ms) == 1 && ms > 0) period = ms;
                /* the period and the blanks before it are not part of the command */
                *hash = '\0';
                while (hash > line && hash[-1] == ' ') *--hash = '\0';
            }
            if (*line && elapsed % period == 0) strsendcmd(stream, line);
        } else {
            dbgprint(2, "sendcyclecmds: line too long (%d)", (int)len);
        }
        // Runs of CR and LF are skipped together, so empty lines never become commands.
        p += len;
        while (*p == '\r' || *p == '\n') p++;
    }
}

// Distance in km between the rover's solution and the base position. It is 0 when either is the
// zero vector, so an unset position gives no baseline.
double baselinekm(const rtkstate_t *rtk)
{
    if (veclen(rtk->sol.pos, 3) <= 0.0 || veclen(rtk->basestate, 3) <= 0.0) return 0.0;
    return vecdist(rtk->sol.pos, rtk->basestate, 3) * 0.001;
}

// Sends a GGA sentence on stream 1, only while its state is 1. With nmeareq 1 it uses the fixed
// position, with 2 the rover's solution, and with 3 the rover's solution led along its velocity,
// plus a reset command when the baseline grows long.
void sendggarequest(rcvserver_t *svr, uint32 *last_reset_tick)
{
    rtkstate_t *rtk = &svr->rtk_slot[0];
    sol_t sol;

    if (svr->stream[1].state != 1) return;
    memset(&sol, 0, sizeof(sol));
    // The request always carries single-point status and the current GPS time, whatever the
    // rover's solution quality.
    sol.status = SOLQ_SINGLE;
    sol.time = gpsnow();

    switch (svr->nmeareq) {
    case 1:
        for (int i = 0; i < 3; i++) sol.pos[i] = svr->nmeareq_pos[i];
        break;
    case 2:
    case 3:
        if (svr->nmeareq == 3) {
            double bl = baselinekm(rtk);
            uint32 tick = (uint32)tickms();
            // The signed difference of 32-bit ticks keeps the 30 s wait right across a wrap of the
            // tick counter.
            if (bl >= svr->reset_baseline && (int32)(tick - *last_reset_tick) > SVR_RESETWAIT) {
                strsendcmd(&svr->stream[1], svr->reset_cmd);
                dbgprint(2, "send reset: bl=%.3f rr=%.3f %.3f %.3f rb=%.3f %.3f %.3f", bl,
                         rtk->sol.pos[0], rtk->sol.pos[1], rtk->sol.pos[2], rtk->basestate[0],
                         rtk->basestate[1], rtk->basestate[2]);
                *last_reset_tick = tick;
            }
        }
        // Without a rover position no request is sent, though a reset command may already have
        // gone out.
        if (veclen(rtk->sol.pos, 3) <= 0.0) return;
        for (int i = 0; i < 3; i++) sol.pos[i] = rtk->sol.pos[i];
        if (svr->nmeareq == 3) {
            double speed = veclen(rtk->sol.pos + 3, 3);
            if (speed > SVR_FASTSPEED) {
                /* ahead along the velocity: reset_baseline is in km */
                double lead = SVR_LEADFACTOR * svr->reset_baseline * 1000.0;
                // Velocity over speed is a unit vector. Example: reset_baseline 10 km gives a lead
                // of 8000 m, so a rover moving east at 20 m/s is requested 8000 m further east.
                for (int i = 0; i < 3; i++) sol.pos[i] += rtk->sol.pos[3 + i] / speed * lead;
            }
        }
        break;
    default: return;
    }
    strsendnmea(&svr->stream[1], &sol);
}

/* ---- RINEX and RTCM output files -------------------------------------------- */

void initrnxopts(int format, rnxopts_t *opt)
{
    // The version is read before memset clears opt; an unset version gives 3.02.
    double ver = opt->version > 1e-9 ? opt->version : 3.02;
    memset(opt, 0, sizeof(*opt));
    opt->version = ver;
    opt->obskinds = 15; /* code, phase, Doppler, signal strength */
    // RINEX 2 files list only GPS and GLONASS, on two frequency slots.
    if (ver >= 3.0) {
        opt->systems = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_BDS;
        opt->freqs = 27; /* frequency slots 1, 2, 4, 5 */
    } else {
        opt->systems = SYS_GPS | SYS_GLO;
        opt->freqs = 3;
    }
    snprintf(opt->program, sizeof(opt->program), "%s %s %s", RNX_PROGRAM, "2022.04.20.05", "R002");
    set_obstype(format, opt);
}

/* Group of a system in the type lists (RINEX letters G R E J S C I). */
static int sysgroup(int sys)
{
    // Index into the seven code lists of set_rover_types; any other system gives -1 and is skipped
    // there.
    switch (sys) {
    case SYS_GPS: return 0;
    case SYS_GLO: return 1;
    case SYS_GAL: return 2;
    case SYS_QZS: return 3;
    case SYS_SBS: return 4;
    case SYS_BDS: return 5;
    case SYS_IRN: return 6;
    default: return -1;
    }
}

/* The distinct signal codes of the rover's epoch per system group (each list
 * ends with 0, at most 33 codes) into the type lists of opt. */
static void set_rover_types(const obs_t *rov, rnxopts_t *opt)
{
    uint8 codes[7][34];
    int n[7] = { 0 };
    memset(codes, 0, sizeof(codes));
    // Each list has 34 zero-filled entries, so even with 33 codes it still ends in 0. memchr over
    // the first n[g] entries keeps each code once, in first-seen order.
    for (int i = 0; i < rov->count; i++) {
        int g = sysgroup(satindexsys(rov->records[i].sat, NULL));
        if (g < 0) continue;
        for (int f = 0; f < NAV_NFREQ; f++) {
            uint8 c = rov->records[i].code[f];
            if (!c || n[g] >= 33 || memchr(codes[g], c, (size_t)n[g])) continue;
            codes[g][n[g]++] = c;
        }
    }
    // Every group is given a list, an empty one for systems the epoch lacks.
    for (int g = 0; g < 7; g++) setopt_obstype(codes[g], NULL, g, opt);
}

// Appends one rover epoch to both RINEX observation files, opening each on first use. The header
// types come from the server's current rover epoch rather than from obs. The epoch also goes to
// any open RTCM files, and its time is kept as last and, once, as first observation time.
void writeobsout(rcvserver_t *svr, svrout_t *out, const satobs_t *obs, int n_rover)
{
    /* the epoch's own time: without a solution the solution's time is zero */
    const epochtime_t t = n_rover > 0 ? obs[0].time : svr->rtk_slot[0].sol.time;
    for (int k = 0; k < 2; k++) {
        if (!out->fp[k]) {
            set_rover_types(&svr->obs_buf[0][0], &out->rnx[k]);
            out->fp[k] = fopen(kOutNames[k], "w");
            if (out->fp[k]) outrnxobsh(out->fp[k], &out->rnx[k], &svr->nav);
        }
        // A file that failed to open is tried again on the next epoch.
        if (out->fp[k]) outrnxobsb(out->fp[k], &out->rnx[k], obs, n_rover, 0);
    }
    // The RTCM files are opened only by svroutfiles; here they are written just when already open.
    if (out->fp[SVR_RTCM3]) writertcm3obs(svr, out->fp[SVR_RTCM3], &out->enc[0]);
    if (out->fp[SVR_RTCM2]) writertcm2obs(svr, out->fp[SVR_RTCM2], &out->enc[1]);
    for (int k = 0; k < 2; k++) {
        out->rnx[k].lastobs = t;
        if (out->rnx[k].firstobs.time == 0) out->rnx[k].firstobs = t;
    }
}

// Writes one ephemeris to the navigation files, and through the encoder's copy of the set to any
// open RTCM files. eph is taken when both are given.
void writenavout(svrout_t *out, const keplereph_t *eph, const gloeph_t *geph)
{
    rtcmdecoder_t *enc = &out->enc[0];
    int prn;
    if (eph) {
        int sys = satindexsys(eph->sat, &prn);
        // A GLONASS satellite passed as Keplerian is refused; the RINEX 2 file gets only GPS
        // Keplerian records.
        if (eph->sat <= 0 || eph->sat > MAXSAT || sys == SYS_GLO || !sys) return;
        outrnxephnavb(out->fp[SVR_NAVRNX3], &out->rnx[0], eph);
        if (sys == SYS_GPS) outrnxephnavb(out->fp[SVR_NAVRNX2], &out->rnx[1], eph);
        // lastephsat tells writertcm3eph and writertcm2eph which record to encode, so it is set
        // before they run.
        enc->lastephsat = eph->sat;
        if (enc->nav.eph && enc->nav.nmax >= eph->sat) enc->nav.eph[eph->sat - 1] = *eph;
    } else if (geph) {
        if (satindexsys(geph->sat, &prn) != SYS_GLO || prn < 1 || prn > NAV_MAXGLOSLOT) return;
        outrnxgnavb(out->fp[SVR_NAVRNX3], &out->rnx[0], geph);
        outrnxgnavb(out->fp[SVR_NAVRNX2], &out->rnx[1], geph);
        enc->lastephsat = geph->sat;
        // GLONASS records are stored by slot, Keplerian ones by satellite number.
        if (enc->nav.geph && enc->nav.ngmax >= prn) enc->nav.geph[prn - 1] = *geph;
    } else {
        return;
    }
    if (out->fp[SVR_RTCM3]) writertcm3eph(out->fp[SVR_RTCM3], enc);
    if (out->fp[SVR_RTCM2]) writertcm2eph(out->fp[SVR_RTCM2], enc);
}

/* Copies the rover's records of the given systems into an encoder's epoch. */
static void load_rover(rcvserver_t *svr, rtcmdecoder_t *enc, int sysmask)
{
    // A capacity of 0 falls back to RTCM_MAXOBS. The epoch time is the first copied record's, or
    // else the solution's.
    const obs_t *rov = &svr->obs_buf[0][0];
    int n = 0, cap = enc->obs.capacity > 0 ? enc->obs.capacity : RTCM_MAXOBS;
    enc->time = svr->rtk_slot[0].sol.time;
    if (!enc->obs.records) return;
    for (int i = 0; i < rov->count && n < cap; i++) {
        if (!(satindexsys(rov->records[i].sat, NULL) & sysmask)) continue;
        enc->obs.records[n++] = rov->records[i];
    }
    enc->obs.count = n;
    if (n > 0) enc->time = enc->obs.records[0].time;
}

static void write_frame(FILE *fp, const rtcmdecoder_t *enc)
{
    // Writes the encoder's last message; nothing when bufcount is 0.
    if (enc->bufcount > 0) fwrite(enc->msgbuf, 1, (size_t)enc->bufcount, fp);
}

void writertcm3obs(rcvserver_t *svr, FILE *fp, rtcmdecoder_t *enc)
{
    // One MSM4 type per system; the order of this list is the order of messages in an epoch,
    // BeiDou first.
    static const struct {
        int sys, type;
    } kMsm4[] = { { SYS_BDS, 1124 },
                  { SYS_GPS, 1074 },
                  { SYS_GLO, 1084 },
                  { SYS_GAL, 1094 },
                  { SYS_QZS, 1114 } };
    int mask = svr->rtk_slot[0].opts.navisys, has[5] = { 0 };

    load_rover(svr, enc, mask);
    for (int i = 0; i < enc->obs.count; i++) {
        int sys = satindexsys(enc->obs.records[i].sat, NULL);
        for (int k = 0; k < 5; k++) has[k] |= sys == kMsm4[k].sys;
    }
    for (int k = 0; k < 5; k++) {
        if (!has[k]) continue;
        int sync = 0;
        // Sync stays set while a later system in the list still has records, so only the epoch's
        // last system sends sync 0. Example: with GPS and Galileo, 1074 goes with sync 1 and 1094
        // with sync 0.
        for (int m = k + 1; m < 5; m++) sync |= has[m];
        /* an epoch of more than 64 cells comes in several messages: the
         * encoder clears epochcomplete while parts remain */
        for (int part = 0; part < RTCM_MAXOBS; part++) {
            // The part loop stops after RTCM_MAXOBS messages even if epochcomplete stays clear.
            if (!gen_rtcm3(enc, kMsm4[k].type, sync)) break;
            write_frame(fp, enc);
            if (enc->epochcomplete) break;
        }
    }
}

void writertcm3eph(FILE *fp, rtcmdecoder_t *enc)
{
    int type;
    // Systems outside these five have no message type here, and nothing is written for them.
    switch (satindexsys(enc->lastephsat, NULL)) {
    case SYS_GPS: type = 1019; break;
    case SYS_GLO: type = 1020; break;
    case SYS_GAL: type = 1045; break;
    case SYS_QZS: type = 1044; break;
    case SYS_BDS: type = 1042; break;
    default: return;
    }
    if (gen_rtcm3(enc, type, 0)) write_frame(fp, enc);
}

void writertcm2obs(rcvserver_t *svr, FILE *fp, rtcmdecoder_t *enc)
{
    // RTCM 2 output carries only GPS and GLONASS.
    int mask = svr->rtk_slot[0].opts.navisys & (SYS_GPS | SYS_GLO);
    load_rover(svr, enc, mask);

    /* GPS then GLONASS, carrier phase (18) then range (19), L1 then L2 */
    struct {
        int sys, type, freq;
    } msgs[8];
    // Two systems, two types and two frequencies make at most eight entries, so msgs always has
    // room.
    int nmsg = 0;
    const int systems[2] = { SYS_GPS, SYS_GLO };
    for (int s = 0; s < 2; s++) {
        if (!(mask & systems[s])) continue;
        for (int type = 18; type <= 19; type++) {
            for (int f = 0; f < 2; f++) {
                int any = 0;
                for (int i = 0; i < enc->obs.count && !any; i++) {
                    const satobs_t *o = enc->obs.records + i;
                    if (satindexsys(o->sat, NULL) != systems[s]) continue;
                    // Phase counts when positive and lli bit value 2 is clear; range counts when
                    // positive.
                    any = type == 18 ? o->phase[f] > 1e-9 && !(o->lli[f] & 2) : o->range[f] > 1e-9;
                }
                if (any) msgs[nmsg++] = { systems[s], type, f };
            }
        }
    }
    for (int k = 0; k < nmsg; k++) {
        enc->enc2sys = msgs[k].sys;
        enc->enc2freq = msgs[k].freq;
        // The sync flag is set on every message but the epoch's last.
        if (gen_rtcm2(enc, msgs[k].type, k + 1 < nmsg)) write_frame(fp, enc);
    }
}

void writertcm2eph(FILE *fp, rtcmdecoder_t *enc)
{
    // Only GPS ephemerides are written to RTCM 2, as type 17.
    if (satindexsys(enc->lastephsat, NULL) != SYS_GPS) return;
    if (gen_rtcm2(enc, 17, 0)) write_frame(fp, enc);
}

void svroutfiles(svrout_t *out, const navdata_t *nav)
{
    // RTCM files open as binary and navigation files as text, each header written at open; files
    // already open are kept.
    for (int k = SVR_RTCM3; k <= SVR_RTCM2; k++) {
        if (!out->fp[k]) out->fp[k] = fopen(kOutNames[k], "wb");
    }
    for (int k = SVR_NAVRNX3; k <= SVR_NAVRNX2; k++) {
        if (out->fp[k]) continue;
        out->fp[k] = fopen(kOutNames[k], "w");
        // k - SVR_NAVRNX3 puts the RINEX 3 file on rnx[0] and the RINEX 2 file on rnx[1], the same
        // option sets the observation files use.
        if (out->fp[k]) outrnxnavh(out->fp[k], &out->rnx[k - SVR_NAVRNX3], nav);
    }
}

void closeoutfiles(svrout_t *out, const navdata_t *nav)
{
    for (int k = 0; k < SVR_NOUT; k++) {
        if (!out->fp[k]) continue;
        if (k == SVR_OBSRNX3 || k == SVR_OBSRNX2) {
            /* the header again, now with the first and last observation times */
            rewind(out->fp[k]);
            // The header is written again from the start of the file, now with the firstobs and
            // lastobs times writeobsout recorded.
            outrnxobsh(out->fp[k], &out->rnx[k], nav);
        }
        fclose(out->fp[k]);
        // Nulled so that later writes and a second close see the slot as closed.
        out->fp[k] = NULL;
    }
}

/* ---- replayed RINEX inputs ---------------------------------------------------- */

/* The path of a stream without its "::" options. */
static void plain_path(const datastream_t *stream, char *path)
{
    // The copy is bounded by STREAM_PATHLEN; "a::b" gives "a".
    snprintf(path, STREAM_PATHLEN, "%s", stream->path);
    char *p = strstr(path, "::");
    if (p) *p = '\0';
}

/* Navigation records of a RINEX file appended to the server's set, whose
 * Keplerian and GLONASS counts start again at 0 (their room is kept). */
static int read_navfile(rcvserver_t *svr, const char *path)
{
    // The current counts are folded into nmax and ngmax before restarting at 0, so the records
    // read now fill the set from index 0.
    svr->nav.nmax = svr->nav.n > svr->nav.nmax ? svr->nav.n : svr->nav.nmax;
    svr->nav.ngmax = svr->nav.ng > svr->nav.ngmax ? svr->nav.ng : svr->nav.ngmax;
    svr->nav.n = svr->nav.ng = 0;
    int ok = readrnx(path, 0, "", NULL, &svr->nav, NULL) > 0;
    if (!ok) progmsg("rtksvrthread: No Eph.");
    // Wavelengths are refreshed even when reading fails.
    refreshwavelen(&svr->nav);
    return ok;
}

/* A converter input for a RINEX observation file in the input's slot. */
static int open_conv(rcvserver_t *svr, svrout_t *out, int index, const char *path)
{
    epochtime_t none = { 0, 0.0 };
    // The stream in this slot is closed; its records come from the converter instead.
    strclose(&svr->stream[index]);
    out->conv[index] = init_strfile(SVRFMT_RINEX, "", none);
    if (!out->conv[index]) return 0;
    if (!open_strfile(out->conv[index], path)) {
        progmsg("rinex open error: %s", path);
        return 0;
    }
    return 1;
}

int openreplaypair(rcvserver_t *svr, svrout_t *out)
{
    char path[STREAM_PATHLEN];

    // With a RINEX base, stream 2 names the navigation file and both inputs are replayed. A
    // failure on either returns 0, possibly after the rover's converter was opened.
    if (svr->format[1] == SVRFMT_RINEX) {
        plain_path(&svr->stream[2], path);
        read_navfile(svr, path);
        for (int i = 0; i < 2; i++) {
            plain_path(&svr->stream[i], path);
            if (!open_conv(svr, out, i, path)) return 0;
        }
        return 1;
    }
    /* the base path names a navigation file: the base input is not read */
    plain_path(&svr->stream[1], path);
    read_navfile(svr, path);
    strclose(&svr->stream[1]);
    // GLONASS records go by slot into rtcm[1]'s set, and channels -7..6 are stored as frq+8
    // (1..14) in the rover's table. When two records share a slot, the later one wins.
    for (int i = 0; i < svr->nav.ng; i++) {
        const gloeph_t *g = svr->nav.geph + i;
        int slot = g->slot;
        if (slot < 1 || slot > NAV_MAXGLOSLOT) continue;
        gloeph_t *dst = svr->rtcm[1].nav.geph && svr->rtcm[1].nav.ngmax >= slot
                            ? svr->rtcm[1].nav.geph + slot - 1
                            : NULL;
        if (dst) *dst = *g;
        if (g->frq >= -7 && g->frq <= 6) svr->raw[0].nav.glofreq[slot - 1] = (uint8)(g->frq + 8);
    }
    return 1;
}

int openreplayinput(rcvserver_t *svr, svrout_t *out, int index)
{
    char path[STREAM_PATHLEN];

    plain_path(&svr->stream[index], path);
    if (index == 0) {
        size_t len = strlen(path);
        // The navigation path is the observation path with its last letter made 'n', e.g.
        // "rover.o" gives "rover.n"; a path not ending in o or O is refused.
        if (len < 2 || (path[len - 1] != 'o' && path[len - 1] != 'O')) {
            progmsg("rtksvrthread: No Eph.");
            return 0;
        }
        char navpath[STREAM_PATHLEN];
        snprintf(navpath, sizeof(navpath), "%s", path);
        navpath[len - 1] = 'n';
        if (read_navfile(svr, navpath)) {
            // Every record read goes straight to the navigation output files.
            for (int i = 0; i < svr->nav.n; i++) writenavout(out, svr->nav.eph + i, NULL);
            for (int i = 0; i < svr->nav.ng; i++) writenavout(out, NULL, svr->nav.geph + i);
        }
    }
    return open_conv(svr, out, index, path);
}
