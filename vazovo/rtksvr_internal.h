/*
 * What the receiver server's thread keeps for itself, shared by the server's
 * source files: the RTCM encoders, the two RINEX option sets, the six output
 * files and the converter inputs of replayed RINEX files.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTKSVR_INTERNAL_H
#define VAZOVO_RTKSVR_INTERNAL_H

#include "vazovo/rnxconvin.h"
#include "vazovo/rnxout.h"

#define SVR_OBSRNX3 0 /* "orvik.obs.rinex3.02" */
#define SVR_OBSRNX2 1 /* "orvik.obs.rinex2.10" */
#define SVR_RTCM3   2 /* "orvik.rtcm3.2" */
#define SVR_RTCM2   3 /* "orvik.rtcm2.3" */
#define SVR_NAVRNX3 4 /* "orvik.nav.rinex3.02" */
#define SVR_NAVRNX2 5 /* "orvik.nav.rinex2.10" */
#define SVR_NOUT    6

#define SVR_MAXOBS  128 /* records of one positioning epoch: rover, then base */

typedef struct {
    rtcmdecoder_t enc[2]; /* 0: RTCM 3 and RTCM 2 message 17; 1: RTCM 2 messages 18/19 */
    rnxopts_t rnx[2];     /* 0: RINEX 3.02, 1: RINEX 2.10 */
    FILE *fp[SVR_NOUT];   /* the output files, null while closed */
    convinput_t *conv[3]; /* converter input of each replayed (format 18) input */
} svrout_t;

/* Keeps the version of opt (3.02 when not above 1e-9) and sets the systems,
 * types and frequencies of that version for an input format. */
void initrnxopts(int format, rnxopts_t *opt);
/* Writes a positioning epoch (the first n_rover records are the rover's) to
 * the observation outputs. */
void writeobsout(rcvserver_t *svr, svrout_t *out, const satobs_t *obs, int n_rover);
void writenavout(svrout_t *out, const keplereph_t *eph, const gloeph_t *geph);
void writertcm3obs(rcvserver_t *svr, FILE *fp, rtcmdecoder_t *enc);
void writertcm3eph(FILE *fp, rtcmdecoder_t *enc);
void writertcm2obs(rcvserver_t *svr, FILE *fp, rtcmdecoder_t *enc);
void writertcm2eph(FILE *fp, rtcmdecoder_t *enc);
void svroutfiles(svrout_t *out, const navdata_t *nav);
void closeoutfiles(svrout_t *out, const navdata_t *nav);
int openreplaypair(rcvserver_t *svr, svrout_t *out);
/* Calls the receiver-type hook (rcvtypehook unless a test replaced it). */
void svrtypehook(procopts_t *opt, const char *rcvtype);
int openreplayinput(rcvserver_t *svr, svrout_t *out, int index);

#endif /* VAZOVO_RTKSVR_INTERNAL_H */
