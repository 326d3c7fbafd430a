/*
 * Converter input: receiver logs (through the decoder channels), RTCM 2 and
 * RTCM 3 streams (RTCM 10402.3, 10403.3) and RINEX files behind one record,
 * the station list of an RTCM stream (messages 1005-1008, 1033), and the
 * header data (marker, receiver, antenna, position, antenna delta) they give
 * to the RINEX output.
 */
#include "vazovo/rnxconvin.h"

#include "vazovo/rnx_internal.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* GLONASS frequency channels of R01..R24: the slots' assignments (antipodal
 * slots share a channel). */
const int kGloChannels[24] = { 1,  -4, 5, 6,  1, -4, 5, 6, -2, -7, 0, -1,
                               -2, -7, 0, -1, 4, -3, 3, 2, 4,  -3, 3, 2 };
const long kScanWindow = 1048576; /* bytes read at each end of a file by the scan */

int iszero3(const double *v)
{
    return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0;
}

/* Bounded copy into a fixed text field, always terminated. */
void copytext(char *dst, size_t size, const char *src)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* Antenna delta H, E, N from a station record; 0 when the delta is zero. */
int stationdelta(const station_t *sta, const double *pos, double *hen)
{
    double enu[3] = { sta->del[0], sta->del[1], sta->del[2] };
    if (iszero3(sta->del)) return 0;
    if (sta->deltype != 0) {
        double geo[3];
        if (iszero3(pos)) return 0;
        xyztogeo(pos, geo);
        enufromxyz(geo, sta->del, enu);
    }
    hen[0] = enu[2];
    hen[1] = enu[0];
    hen[2] = enu[1];
    return 1;
}

/* The station position unless the options keep theirs. */
void stationpos(const station_t *sta, rnxopts_t *opt)
{
    if (opt->keeppos || iszero3(sta->pos)) return;
    for (int i = 0; i < 3; i++) opt->approxpos[i] = sta->pos[i];
}

/* The antenna delta as H, E, N, the antenna height when the station gives
 * no delta. */
void stationdeltaorheight(const station_t *sta, rnxopts_t *opt)
{
    double hen[3];
    if (stationdelta(sta, sta->pos, hen)) {
        for (int i = 0; i < 3; i++) opt->antdelta[i] = hen[i];
    } else if (iszero3(sta->del)) {
        opt->antdelta[0] = sta->hgt;
        opt->antdelta[1] = opt->antdelta[2] = 0.0;
    }
}

void receivertexts(const station_t *sta, rnxopts_t *opt)
{
    if (opt->receiver[0][0] || opt->receiver[1][0] || opt->receiver[2][0]) return;
    copytext(opt->receiver[0], sizeof(opt->receiver[0]), sta->recsno);
    copytext(opt->receiver[1], sizeof(opt->receiver[1]), sta->rectype);
    copytext(opt->receiver[2], sizeof(opt->receiver[2]), sta->recver);
}

void antennatexts(const station_t *sta, rnxopts_t *opt)
{
    if (opt->antenna[0][0] || opt->antenna[1][0] || opt->antenna[2][0]) return;
    copytext(opt->antenna[0], sizeof(opt->antenna[0]), sta->antsno);
    copytext(opt->antenna[1], sizeof(opt->antenna[1]), sta->antdes);
    if (sta->antsetup)
        snprintf(opt->antenna[2], sizeof(opt->antenna[2]), "%d", sta->antsetup);
    else
        opt->antenna[2][0] = '\0';
}

} // namespace

convinput_t *init_strfile(int format, const char *opt, epochtime_t time)
{
    dbgprint(3, "init_strfile:\n");
    // calloc zero-fills the record, so obs[1] stays null for single-decoder formats, and a format
    // no branch handles gives an input with null obs and nav.
    convinput_t *in = (convinput_t *)calloc(1, sizeof(convinput_t));
    if (!in) return NULL;
    // A null option string is treated as empty so the copies below always have a source.
    if (!opt) opt = "";

    if (format == CONV_RTCM2 || format == CONV_RTCM3) {
        if (!init_rtcm(&in->rtcm)) {
            progmsg("init rtcm error");
            free(in);
            return NULL;
        }
        in->rtcm.time = time;
        copytext(in->rtcm.options, sizeof(in->rtcm.options), opt);
        in->obs[0] = &in->rtcm.obs;
        in->nav = &in->rtcm.nav;
    } else if (format >= RAWFMT_OEM4 && format <= RAWFMT_LEXR) {
        if (!init_raw(in->raw, format)) {
            progmsg("init raw error");
            free(in);
            return NULL;
        }
        // Both log channels share format and options; if the second fails, the first is released
        // before returning null.
        if (!init_raw(in->raw + 1, format)) {
            free_raw(in->raw);
            progmsg("init raw error");
            free(in);
            return NULL;
        }
        /* The OEM-style decoder moves a secondary antenna's epoch here. */
        oem4_set_partner(in->raw, in->raw + 1);
        for (int i = 0; i < 2; i++) {
            in->raw[i].time = time;
            copytext(in->raw[i].options, sizeof(in->raw[i].options), opt);
        }
        in->obs[0] = &in->raw[0].obs;
        in->obs[1] = &in->raw[1].obs;
        in->nav = &in->raw[0].nav;
    } else if (format == CONV_RINEX) {
        if (!init_rnxctr(&in->rnx)) {
            progmsg("init rnx error");
            free(in);
            return NULL;
        }
        copytext(in->rnx.opt, sizeof(in->rnx.opt), opt);
        in->obs[0] = &in->rnx.obs;
        in->nav = &in->rnx.nav;
    }
    in->format = format;
    in->sat = 0;
    in->fp = NULL;
    return in;
}

int open_strfile(convinput_t *in, const char *path)
{
    dbgprint(3, "open_strfile: file=%s\n", path);
    if (in->format == CONV_RTCM2 || in->format == CONV_RTCM3) {
        if (!(in->fp = fopen(path, "rb"))) {
            progmsg("rtcm open error: %s", path);
            return 0;
        }
    } else if (in->format >= RAWFMT_OEM4 && in->format <= RAWFMT_LEXR) {
        if (!(in->fp = fopen(path, "rb"))) {
            progmsg("log open error: %s", path);
            return 0;
        }
        /* Logs without a time of their own until a timed message: read up
         * to it for the reference time, then start again. */
        if (in->time.time == 0) {
            int stat;
            // Loops until a message sets in->time or the decoder reports end of file (-2);
            // decoding errors (-1) do not stop it. The rewind then rereads from the start with the
            // decoder state, including the time now found, kept.
            while ((stat = input_strfile(in)) >= -1 && in->time.time == 0) {}
            rewind(in->fp);
            (void)stat;
        }
    } else if (in->format == CONV_RINEX) {
        if (!(in->fp = fopen(path, "r"))) {
            progmsg("rinex open error: %s", path);
            return 0;
        }
        // The RINEX reader takes its header from the stream here; on failure the file is closed
        // and fp reset, so later input calls return -2.
        if (!open_rnxctr(&in->rnx, in->fp)) {
            progmsg("no rinex file: %s", path);
            fclose(in->fp);
            in->fp = NULL;
            return 0;
        }
    }
    return 1;
}

int input_strfile(convinput_t *in)
{
    // -2 is also the result for a format no branch below handles.
    int stat = -2;
    dbgprint(4, "input_strfile:\n");
    if (!in->fp) return -2;

    if (in->format == CONV_RTCM2) {
        if ((stat = input_rtcm2f(&in->rtcm, in->fp)) > 0) {
            // Time and satellite are copied only on a positive result, so they keep the last
            // complete message's values across empty reads and errors.
            in->time = in->rtcm.time;
            in->sat = in->rtcm.lastephsat;
        }
    } else if (in->format == CONV_RTCM3) {
        /* R01..R24 carry the table's channels before every read, so that
         * MSM GLONASS phases have a wavelength without a 1020 message. */
        int npreset = in->rtcm.nav.ngmax < 24 ? in->rtcm.nav.ngmax : 24;
        for (int i = 0; i < npreset; i++) {
            in->rtcm.nav.geph[i].sat = (int16)satindex(SYS_GLO, i + 1);
            in->rtcm.nav.geph[i].frq = kGloChannels[i];
        }
        // ng is reset to the preset count before each read, so a channel an earlier 1020 message
        // stored in the first 24 entries is replaced by the table's until the decoder sets it
        // again.
        in->rtcm.nav.ng = npreset;
        if ((stat = input_rtcm3f(&in->rtcm, in->fp)) > 0) {
            in->time = in->rtcm.time;
            in->sat = in->rtcm.lastephsat;
        }
    } else if (in->format >= RAWFMT_OEM4 && in->format <= RAWFMT_LEXR) {
        stat = input_rawf(in->raw, in->format, in->fp);
        // Result 46 comes with the second channel's epoch, so time and satellite are taken from
        // raw[1]; any other positive result takes them from raw[0].
        if (stat == 46) {
            in->time = in->raw[1].time;
            in->sat = in->raw[1].eph_sat;
        } else if (stat > 0) {
            in->time = in->raw[0].time;
            in->sat = in->raw[0].eph_sat;
        }
    } else if (in->format == CONV_RINEX) {
        if ((stat = input_rnxctr(&in->rnx, in->fp)) > 0) {
            in->time = in->rnx.time;
            in->sat = in->rnx.ephsat;
        }
    }
    dbgprint(4, "input_strfile: time=%s type=%d sat=%2d\n", etimetext(in->time, 3), stat, in->sat);
    return stat;
}

void close_strfile(convinput_t *in)
{
    dbgprint(3, "close_strfile:\n");
    if (in->fp) fclose(in->fp);
    // fp is reset so a repeated close does nothing and input_strfile returns -2.
    in->fp = NULL;
}

void free_strfile(convinput_t *in)
{
    dbgprint(3, "free_strfile:\n");
    if (!in) return;
    // Each decoder is freed under the same format test init_strfile used; fp is not closed here,
    // so close_strfile comes first.
    if (in->format == CONV_RTCM2 || in->format == CONV_RTCM3) {
        free_rtcm(&in->rtcm);
    } else if (in->format >= RAWFMT_OEM4 && in->format <= RAWFMT_LEXR) {
        free_raw(in->raw);
        free_raw(in->raw + 1);
    } else if (in->format == CONV_RINEX) {
        free_rnxctr(&in->rnx);
    }
    free(in);
}

void update_stas(stationrec_t **stas, const convinput_t *in)
{
    // Only RTCM decoders carry a station ID.
    if (in->format != CONV_RTCM2 && in->format != CONV_RTCM3) return;
    for (stationrec_t *p = *stas; p; p = p->next) {
        // An existing ID gets the newest station data but keeps the time it was first seen, which
        // rtcm2opt compares with the first observation.
        if (p->staid == in->rtcm.staid) {
            p->sta = in->rtcm.station;
            return;
        }
    }
    stationrec_t *p = (stationrec_t *)calloc(1, sizeof(stationrec_t));
    if (!p) return;
    p->staid = in->rtcm.staid;
    p->time = in->rtcm.time;
    p->sta = in->rtcm.station;
    // New IDs go to the head, keeping the list newest first.
    p->next = *stas;
    *stas = p;
    dbgprint(2, "update_stas: staid=%d time=%s\n", p->staid, etimetext(p->time, 0));
}

void free_stas(stationrec_t *stas)
{
    while (stas) {
        stationrec_t *next = stas->next;
        free(stas);
        stas = next;
    }
}

void rtcm2opt(const rtcmdecoder_t *rtcm, const stationrec_t *stas, rnxopts_t *opt)
{
    dbgprint(3, "rtcm2opt:\n");
    const station_t *sta = &rtcm->station;
    // With an empty list the decoder's current station is used and staid stays -1, so no marker
    // name or comment is added.
    int staid = -1;
    for (const stationrec_t *p = stas; p; p = p->next) {
        sta = &p->sta;
        staid = p->staid;
        // The list is newest first, so the first entry made no later than 5 ms after the first
        // observation is chosen; if every entry is later, the loop ends on the oldest one.
        if (etimediff(p->time, opt->firstobs) < 0.005) break;
    }
    if (staid >= 0) {
        if (!opt->markername[0]) snprintf(opt->markername, sizeof(opt->markername), "%04d", staid);
        // The ID is appended to the second comment line, cut to what its buffer holds.
        size_t used = strlen(opt->comments[1]);
        snprintf(opt->comments[1] + used, sizeof(opt->comments[1]) - used, ", station ID: %d",
                 staid);
    }
    receivertexts(sta, opt);
    antennatexts(sta, opt);
    stationpos(sta, opt);
    // Delta or height is taken only when the options hold no delta yet.
    if (iszero3(opt->antdelta)) stationdeltaorheight(sta, opt);
}

void rnx2opt(const rnxreader_t *rnx, rnxopts_t *opt)
{
    dbgprint(3, "rnx2opt:\n");
    const station_t *sta = &rnx->sta;
    // Name and number are taken together, and only when both are empty.
    if (!opt->markername[0] && !opt->markernumber[0]) {
        copytext(opt->markername, sizeof(opt->markername), sta->name);
        copytext(opt->markernumber, sizeof(opt->markernumber), sta->marker);
    }
    receivertexts(sta, opt);
    // Serial and type only; the third antenna field is left as the options have it.
    if (!opt->antenna[0][0] && !opt->antenna[1][0]) {
        copytext(opt->antenna[0], sizeof(opt->antenna[0]), sta->antsno);
        copytext(opt->antenna[1], sizeof(opt->antenna[1]), sta->antdes);
    }
    stationpos(sta, opt);
    if (!iszero3(opt->antdelta)) return;
    double hen[3];
    // The delta uses the options' position, which stationpos may just have filled from the file;
    // on failure the delta stays zero, with no height fallback.
    if (stationdelta(sta, opt->approxpos, hen)) {
        for (int i = 0; i < 3; i++) opt->antdelta[i] = hen[i];
    }
}

void raw2opt(const rawdecoder_t *raw, rnxopts_t *opt)
{
    dbgprint(3, "raw2opt:\n");
    const station_t *sta = &raw->station;
    receivertexts(sta, opt);
    antennatexts(sta, opt);
    stationpos(sta, opt);
    // Unlike rtcm2opt, the delta or height is applied without checking whether the options already
    // hold one.
    stationdeltaorheight(sta, opt);
}

void setapproxpos(convinput_t *in, rnxopts_t *opt, int antenna, sol_t *sol)
{
    // Any nonzero antenna selects the second channel, which is null for all but receiver logs.
    const obs_t *obs = in->obs[antenna ? 1 : 0];
    if (!obs) return;
    procopts_t *popt = (procopts_t *)malloc(sizeof(procopts_t));
    sppwork_t *work = (sppwork_t *)calloc(1, sizeof(sppwork_t));
    char msg[128] = "";
    /* The decoders leave the navigation data's wavelength table empty and
     * the code model needs the carrier wavelengths of the epoch's
     * satellites (GLONASS ones from the channels known so far). */
    for (int i = 0; i < obs->count; i++) {
        int sat = obs->records[i].sat;
        // Satellite numbers outside 1..MAXSAT are skipped so the index sat - 1 stays in the table.
        if (sat < 1 || sat > MAXSAT) continue;
        for (int j = 0; j < NAV_NFREQ; j++)
            in->nav->wavelen[sat - 1][j] = satwavelen(sat, j, -1, in->nav);
    }
    // If either allocation fails, only the wavelengths are filled and no position is computed.
    if (popt && work) {
        *popt = procopts_default;
        // The solution uses only the systems the output is to carry.
        popt->navisys = opt->systems;
        if (pntpos(obs->records, obs->count, in->nav, popt, sol, work, NULL, msg)) {
            for (int i = 0; i < 3; i++) opt->approxpos[i] = sol->pos[i];
        } else {
            dbgprint(2, "point position error (%s)\n", msg);
        }
    }
    free(popt);
    free(work);
}

double replayclock(epochtime_t t)
{
    // An unset time leaves the clock alone and returns 0, which replayclock_end also treats as
    // nothing to undo.
    if (t.time == 0) return 0.0;
    epochtime_t utc = etimegps2utc(t);
    // The shift is recording UTC minus now: with now T and recording time U, the clock is set to U
    // and the shift is U - T.
    double shift = etimediff(utc, etimenow());
    etimesetnow(utc);
    return shift;
}

void replayclock_end(double shift)
{
    // Subtracting the shift keeps the time that passed: after e seconds the clock reads U + e and
    // is moved to T + e.
    if (shift != 0.0) etimesetnow(etimeadd(etimenow(), -shift));
}

int scan_obstype_time(int format, const char *path, rnxopts_t *opt, epochtime_t time)
{
    dbgprint(3, "scan_obstype_time: opt=%s\n", opt->rcvopts);
    // The input gets the user's receiver options so the scan decodes as the conversion will.
    convinput_t *in = init_strfile(format, opt->rcvopts, time);
    if (!in) return 0;
    double clockshift = replayclock(time);
    // start and end are cleared so a failed scan leaves both unset.
    opt->start.time = opt->end.time = 0;
    opt->start.sec = opt->end.sec = 0.0;
    if (open_strfile(in, path)) {
        int stat;
        while ((stat = input_strfile(in)) >= -1) {
            long pos = ftell(in->fp);
            // A file whose first megabyte holds no observation epoch is given up: the input is
            // freed, the clock restored and 0 returned.
            if (pos > kScanWindow && opt->start.time == 0) {
                close_strfile(in);
                free_strfile(in);
                replayclock_end(clockshift);
                return 0;
            }
            // Only results 1, 46 and 140 count as epochs, and only when one of the observation
            // sets holds records.
            if (stat != 1 && stat != 46 && stat != 140) continue;
            int has =
                (in->obs[0] && in->obs[0]->count > 0) || (in->obs[1] && in->obs[1]->count > 0);
            if (!has) continue;
            if (opt->start.time == 0) {
                opt->start = in->time;
                /* Then only the last megabyte: the end of the span. */
                fseek(in->fp, 0, SEEK_END);
                long size = ftell(in->fp);
                // Skip to the last megabyte unless less than that remains: with a 10 MB file and
                // pos at 200 KB, reading resumes 1 MB before the end; with 1.5 MB and pos at 0.8
                // MB, it simply continues from pos.
                fseek(in->fp, size - pos > kScanWindow ? size - kScanWindow : pos, SEEK_SET);
            }
            // Each later epoch overwrites end, so the last one read in the tail remains.
            opt->end = in->time;
        }
        close_strfile(in);
    }
    free_strfile(in);
    replayclock_end(clockshift);
    return 1;
}
