/*
 * Operations on a running receiver server: the server lock, opening and
 * closing the output streams, the observation status of an input, the state
 * of the eight streams, and position marks in the solution outputs (NMEA 0183
 * TXT sentences on NMEA outputs).
 */
#include "vazovo/rtksvr.h"

#include "vazovo/str_internal.h"

#include <cstring>

#define MARKLEN 1024 /* one mark line */

// rtksvrinit sets this lock up as recursive, so a holder may take it again, as rtksvrmark does
// through keepsoltext.
void serverlock(rcvserver_t *svr)
{
    pthread_mutex_lock(&svr->svr_lock);
}

void serverunlock(rcvserver_t *svr)
{
    pthread_mutex_unlock(&svr->svr_lock);
}

int rtksvropenstr(rcvserver_t *svr, int index, int type, const char *path, const solopts_t *opts)
{
    dbgprint(3, "rtksvropenstr: index=%d type=%d", index, type);
    // Only streams 3 to 7 are outputs. The run state is read before locking, so a stopped server
    // is refused without taking the lock.
    if (index < 3 || index > 7 || rtksvrrunstate(svr) == 0) return 0;

    pthread_mutex_lock(&svr->svr_lock);
    // A state of 1 or more means the stream is already open, and the call is refused rather than
    // reopening it.
    if (svr->stream[index].state >= 1) {
        pthread_mutex_unlock(&svr->svr_lock);
        return 0;
    }
    if (!stropen(&svr->stream[index], type, STREAM_MODE_WRITE, path)) {
        dbgprint(2, "stream open error: index=%d", index);
        pthread_mutex_unlock(&svr->svr_lock);
        return 0;
    }
    // Only streams 3 and 4 take solution options: index 3 maps to solopts[0] and index 4 to
    // solopts[1]. The header is sent on the new stream using the stored copy.
    if (index <= 4 && opts) {
        svr->solopts[index - 3] = *opts;
        sendsolheader(&svr->stream[index], &svr->solopts[index - 3]);
    }
    pthread_mutex_unlock(&svr->svr_lock);
    return 1;
}

void rtksvrclosestr(rcvserver_t *svr, int index)
{
    dbgprint(3, "rtksvrclosestr: index=%d", index);
    if (index < 3 || index > 7 || rtksvrrunstate(svr) == 0) return;
    pthread_mutex_lock(&svr->svr_lock);
    strclose(&svr->stream[index]);
    pthread_mutex_unlock(&svr->svr_lock);
}

int rtksvrostat(rcvserver_t *svr, int rcv, epochtime_t *time, int *sat, double *az, double *el,
                int **snr, int *valid)
{
    if (rtksvrrunstate(svr) == 0 || rcv < 0 || rcv > 2) return 0;

    pthread_mutex_lock(&svr->svr_lock);
    // Status always comes from positioning slot 0, whichever input is asked for. The caller's
    // arrays need room for count entries.
    const obs_t *obs = &svr->obs_buf[rcv][0];
    const rtkstate_t *rtk = &svr->rtk_slot[0];
    int n = obs->records ? obs->count : 0;
    if (n > 0) *time = obs->records[0].time;
    // When the status is neither 0 nor single, usedflag[0] decides each satellite's validity;
    // otherwise its valid field is reported.
    int solved = rtk->sol.status != 0 && rtk->sol.status != SOLQ_SINGLE;
    for (int i = 0; i < n; i++) {
        const satobs_t *o = obs->records + i;
        sat[i] = o->sat;
        // Satellite numbers outside 1..MAXSAT get zero azimuth, elevation and validity.
        const satstatus_t *ss = o->sat >= 1 && o->sat <= MAXSAT ? rtk->satstat + o->sat - 1 : NULL;
        az[i] = ss ? ss->azel[0] : 0.0;
        el[i] = ss ? ss->azel[1] : 0.0;
        for (int j = 0; j < NAV_NFREQ; j++) snr[i][j] = (int)(o->snr[j] * 0.25);
        valid[i] = !ss ? 0 : solved ? ss->usedflag[0] : ss->valid;
    }
    pthread_mutex_unlock(&svr->svr_lock);
    return n;
}

void rtksvrsstat(rcvserver_t *svr, int *state, char *msg)
{
    char text[STREAM_PATHLEN];

    pthread_mutex_lock(&svr->svr_lock);
    // Texts are appended after what msg already holds, so msg must be terminated. States are
    // filled for all eight streams, even when a text is empty.
    size_t len = strlen(msg);
    for (int k = 0; k < 8; k++) {
        state[k] = strstat(&svr->stream[k], text);
        if (*text) strappendf(msg, SVRSSTATLEN, &len, "(%d) %s ", k + 1, text);
    }
    pthread_mutex_unlock(&svr->svr_lock);
}

int rtksvrmark(rcvserver_t *svr, const char *name, const char *comment)
{
    char buff[MARKLEN], tstr[40];
    double pos[3];
    int week;

    dbgprint(3, "rtksvrmark:");
    if (rtksvrrunstate(svr) == 0) return 0;
    if (!name) name = "";
    if (!comment) comment = "";

    // The lock is held across both outputs and the monitor, so all of them see the same solution.
    pthread_mutex_lock(&svr->svr_lock);
    const sol_t *sol = &svr->rtk_slot[0].sol;
    etimetostr(sol->time, tstr, 3);
    double tow = etimetogpsweek(sol->time, &week);
    xyztogeo(sol->pos, pos);
    int status = sol->status;
    double lat = pos[0] * VZ_R2D, lon = pos[1] * VZ_R2D;

    for (int k = 0; k < 2; k++) {
        int n;
        int fmt = svr->solopts[k].pos_format;
        // Format 4 writes the Cartesian position with GPS week and time of week. Format 3 writes
        // an NMEA TXT sentence. Any other format writes a line starting with a percent sign,
        // followed by geodetic degrees and height.
        if (fmt == 4) {
            n = snprintf(buff, sizeof(buff), "$MARK,%d,%.3f,%d,%.4f,%.4f,%.4f,%s,%s\n", week, tow,
                         status, sol->pos[0], sol->pos[1], sol->pos[2], name, comment);
        } else if (fmt == 3) {
            // The size leaves six bytes for the checksum tail. The clamp below keeps n within what
            // was written when the text is cut, at most 1017 characters before "*XX\r\n".
            n = snprintf(buff, sizeof(buff) - 6, "$GPTXT,01,01,02,MARK:%s,%s,%.9f,%.9f,%.4f,%d,%s",
                         name, tstr, lat, lon, pos[2], status, comment);
            if (n > (int)sizeof(buff) - 7) n = (int)sizeof(buff) - 7;
            uint8 sum = 0;
            // The checksum XORs every character after the leading $ up to the end of the text.
            for (int i = 1; i < n; i++) sum ^= (uint8)buff[i];
            n += snprintf(buff + n, sizeof(buff) - (size_t)n, "*%02X\r\n", sum);
        } else {
            n = snprintf(buff, sizeof(buff), "%s MARK: %s,%s,%.9f,%.9f,%.4f,%d,%s\n", "%", name,
                         tstr, lat, lon, pos[2], status, comment);
        }
        if (n > (int)sizeof(buff) - 1) n = (int)sizeof(buff) - 1;
        strwrite(&svr->stream[k + 3], (const uint8 *)buff, n);
        // The same line is also kept for output k.
        keepsoltext(svr, buff, n, k);
    }
    // The monitor receives the plain percent line, whatever the output formats are.
    if (svr->monitor) {
        int n = snprintf(buff, sizeof(buff), "%s MARK: %s,%s,%.9f,%.9f,%.4f,%d,%s\n", "%", name,
                         tstr, lat, lon, pos[2], status, comment);
        if (n > (int)sizeof(buff) - 1) n = (int)sizeof(buff) - 1;
        strwrite(svr->monitor, (const uint8 *)buff, n);
    }
    pthread_mutex_unlock(&svr->svr_lock);
    return 1;
}
