/*
 * Conversion of decoded messages into RINEX records: observation epochs
 * (time screening, slips of dropped epochs, half-cycle resolution, receiver
 * phase corrections), station events of RTCM input, ephemerides and SBAS
 * messages.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXCONVOBS_H
#define VAZOVO_RNXCONVOBS_H

#include "vazovo/rnxconvin.h"

#define CONV_NOUT  9  /* output files */
#define CONV_NCNT  11 /* counters: the nine files, reader errors, events */
#define CONV_ERRS  9  /* counter of reader errors */
#define CONV_EVENT 10 /* counter of event marks */

/* One interval of a half-cycle ambiguity, newest first. */
typedef struct halfcycspan_t {
    epochtime_t ts, te;
    int stat; /* 0 unresolved, 1 no correction, 2 subtract 0.5, 3 add 0.5 */
    struct halfcycspan_t *next;
} halfcycspan_t;

/* Half-cycle table by satellite index and frequency slot. */
typedef struct {
    int tracking[MAXSAT][3];
    halfcycspan_t *spans[MAXSAT][3];
} halfcyctable_t;

/* The receiver kind the converter recognised in an RTCM station (process
 * wide): 0 none, 1 "NOV OEM7", 2 "ASHTECH MB-TWO". */
extern int rnxrcvkind;
/* GLONASS phase bias (m) of the receiver kind: 0, -71.94, -14.98. */
float rcvglophbias(void);

void convobs(FILE **out, rnxopts_t *opt, convinput_t *in, int *staid, const stationrec_t *stas,
             halfcyctable_t *halfc, int *counts, uint8 slips[][3], int antenna);
void convnav(FILE **out, rnxopts_t *opt, const convinput_t *in, int *counts);
void convsbs(FILE **out, rnxopts_t *opt, convinput_t *in, int *counts);
void convlex(FILE **out, rnxopts_t *opt, const convinput_t *in, int *counts);
void outrnxevent(FILE *fp, const rnxopts_t *opt, int staid, const stationrec_t *stas);
/* 1 when t is to be written. */
int convscreen(epochtime_t t, epochtime_t ts, epochtime_t te, double tint, double ttol);
void keepslips(uint8 slips[][3], const satobs_t *data, int n);
void putslips(uint8 slips[][3], satobs_t *data, int n);
void halfcyc_track(halfcyctable_t *halfc, const satobs_t *data);
void halfcyc_fix(const halfcyctable_t *halfc, satobs_t *data);
void halfcyc_dump(const halfcyctable_t *halfc);
void halfcyc_free(halfcyctable_t *halfc);
void qzsl2phasefix(satobs_t *data, int n, const station_t *rtcmsta);

#endif
