/*
 * Helpers and message handlers shared by the RTCM 3 files (rtcm3*.cpp);
 * not part of the library's interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTCM3_INTERNAL_H
#define VAZOVO_RTCM3_INTERNAL_H

/* Helpers shared by the RTCM 3 handlers: checkstaid returns 1 to accept the
 * message's station id, 0 to reject it; alignweektime and aligngloday set the
 * decoder's time from a GPS time of week or a GLONASS time of day (s);
 * fullbdsweek resolves a BeiDou week number modulo 1024. */
int checkstaid(rtcmdecoder_t *rtcm, int staid);
void alignweektime(rtcmdecoder_t *rtcm, double tow);
void aligngloday(rtcmdecoder_t *rtcm, double tod);
int fullbdsweek(int week);

/* RTCM 3 message handlers: each returns a result of decode_rtcm3 (rtcm3.h).
 * Station messages (1005 to 1008, 1013, 1029, 1033, 1230) are in rtcm3.cpp. */
int decode_type1005(rtcmdecoder_t *rtcm);
int decode_type1006(rtcmdecoder_t *rtcm);
int decode_type1007(rtcmdecoder_t *rtcm);
int decode_type1008(rtcmdecoder_t *rtcm);
int decode_type1013(rtcmdecoder_t *rtcm);
int decode_type1029(rtcmdecoder_t *rtcm);
int decode_type1033(rtcmdecoder_t *rtcm);
int decode_type1230(rtcmdecoder_t *rtcm);
/* Observation, ephemeris, MSM and SSR messages. */
int decode_type1001(rtcmdecoder_t *rtcm);
int decode_type1002(rtcmdecoder_t *rtcm);
int decode_type1003(rtcmdecoder_t *rtcm);
int decode_type1004(rtcmdecoder_t *rtcm);
int decode_type1009(rtcmdecoder_t *rtcm);
int decode_type1010(rtcmdecoder_t *rtcm);
int decode_type1011(rtcmdecoder_t *rtcm);
int decode_type1012(rtcmdecoder_t *rtcm);
int decode_type1104(rtcmdecoder_t *rtcm);
int decode_type1019(rtcmdecoder_t *rtcm);
int decode_type1020(rtcmdecoder_t *rtcm);
int decode_type1042(rtcmdecoder_t *rtcm);
int decode_type1044(rtcmdecoder_t *rtcm);
int decode_type1045(rtcmdecoder_t *rtcm);
int decode_type1046(rtcmdecoder_t *rtcm);
int decode_type1047(rtcmdecoder_t *rtcm);
int decode_type1048(rtcmdecoder_t *rtcm);
int decode_type63(rtcmdecoder_t *rtcm);
int decode_msm0(rtcmdecoder_t *rtcm, int sys);
int decode_msm3(rtcmdecoder_t *rtcm, int sys);
int decode_msm4(rtcmdecoder_t *rtcm, int sys);
int decode_msm5(rtcmdecoder_t *rtcm, int sys);
int decode_msm6(rtcmdecoder_t *rtcm, int sys);
int decode_msm7(rtcmdecoder_t *rtcm, int sys);
int decode_ssr1(rtcmdecoder_t *rtcm, int sys);
int decode_ssr2(rtcmdecoder_t *rtcm, int sys);
int decode_ssr3(rtcmdecoder_t *rtcm, int sys);
int decode_ssr4(rtcmdecoder_t *rtcm, int sys);
int decode_ssr5(rtcmdecoder_t *rtcm, int sys);
int decode_ssr6(rtcmdecoder_t *rtcm, int sys);
int decode_ssr7(rtcmdecoder_t *rtcm, int sys);

#define RTCM3_FIRSTFIELD 36         /* first bit after the message number */
#define RTCM3_LIGHTMS    299792.458 /* one light-millisecond (m) */
#define RTCM3_MAXMSMSAT  64         /* satellites of an MSM satellite mask */
#define RTCM3_MAXMSMSIG  32         /* signals of an MSM signal mask */
#define RTCM3_MAXCELL    64         /* cells of one MSM */
#define RTCM3_ABSENT     (-1e16)    /* an absent MSM cell value */

/* Appends formatted text to msgtext, never past its end. */
void rtcm3_msgtext(rtcmdecoder_t *rtcm, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Reports "rtcm3 %d length error: len=%d" and returns -1. */
int rtcm3_lengtherror(rtcmdecoder_t *rtcm, int type);
/* Message number of the frame at the front of msgbuf. */
int rtcm3_msgtype(const rtcmdecoder_t *rtcm);

/* ---- observation records (legacy messages, 1104 and MSM) ---------------- */

/* Empties obs when the epoch was closed or when its first record lies more
 * than 0.005 s from the decoder's time. */
void rtcm3_newepoch(rtcmdecoder_t *rtcm);
/* Index of the satellite's record in obs; appends a cleared record stamped
 * with time when the satellite is new; -1 when obs is full. */
int obsslot(obs_t *obs, epochtime_t time, int sat);
/* Phase-range increment (cycles) moved by 1500 cycles when it jumps by more
 * than 750 from the last one of the satellite and slot; remembered. */
double wrapphase(rtcmdecoder_t *rtcm, int sat, int slot, double cycles);
/* 1 when the lock-time indicator dropped (or stayed 0), else 0; remembered. */
int lockloss(rtcmdecoder_t *rtcm, int sat, int slot, int lock);
/* Signal strength byte (0.25 dB-Hz) of a value in dB-Hz: 0 for none,
 * clamped to 255. */
int cnrbyte(double dbhz);

int decode_head1001(rtcmdecoder_t *rtcm, int *sync);
int decode_head1009(rtcmdecoder_t *rtcm, int *sync);
int decode_head1104(rtcmdecoder_t *rtcm, int *sync);

/* ---- multiple signal messages ------------------------------------------- */

typedef struct {
    int nsat;                      /* satellites of the mask */
    int nsig;                      /* signals of the mask */
    uint8 sats[RTCM3_MAXMSMSAT];   /* satellite ids 1..64 in mask order */
    uint8 sigs[RTCM3_MAXMSMSIG];   /* signal ids 1..32 in mask order */
    uint8 cellmask[RTCM3_MAXCELL]; /* satellite-major, 1 = cell present */
    int sessiontime;               /* cumulative session transmitting time */
    int clocksteering;             /* clock steering indicator */
    int externalclock;             /* external clock indicator */
    int smoothing;                 /* divergence-free smoothing indicator */
    int smoothinginterval;         /* smoothing interval code */
} msmheader;

/* Cell values of one MSM, in cell order (satellite values by satellite).
 * Absent values are RTCM3_ABSENT. */
typedef struct {
    double roughrange[RTCM3_MAXMSMSAT]; /* m, 0 = unknown */
    double roughrate[RTCM3_MAXMSMSAT];  /* m/s */
    int extinfo[RTCM3_MAXMSMSAT];       /* extended satellite info, 15 unknown */
    double finerange[RTCM3_MAXCELL];    /* m */
    double finephase[RTCM3_MAXCELL];    /* m */
    double finerate[RTCM3_MAXCELL];     /* m/s */
    double cnr[RTCM3_MAXCELL];          /* dB-Hz */
    int lock[RTCM3_MAXCELL];            /* lock-time indicator */
    int half[RTCM3_MAXCELL];            /* half-cycle ambiguity flag */
} msmcells;

/* Reads the MSM header: the number of cells, or -1. *bitpos receives the
 * first bit after the cell mask. */
int decode_head_msm(rtcmdecoder_t *rtcm, int sys, int *sync, int *iod, msmheader *h, int *bitpos);
/* Stores the cells of an MSM into obs. The has* flags tell which of the
 * optional values the message carries. */
void savemsmobs(rtcmdecoder_t *rtcm, int sys, const msmheader *h, const msmcells *c, int hasrate,
                int hascnr, int hasextinfo);
/* Observation code number of an MSM signal id of a system; 0 for none. */
int msmsigcode(int sys, int sigid);
/* Receiver-style channel status word of an MSM observation. */
int chanstatusword(int sys, int prn, int code);
/* 1 when newcode may replace the code already stored in a slot. */
int codeoverrides(int sys, int oldcode, int newcode);

/* Encoder lock-time bookkeeping (rtcm3enc.cpp): whole seconds of lock since
 * start (set to time when unset or on a loss of lock, bit 0 of lli), and the
 * 7-bit lock-time indicator DF013 of those seconds. */
int locksecs(epochtime_t time, epochtime_t *start, uint8 lli);
int lockind7(int seconds);

#endif /* VAZOVO_RTCM3_INTERNAL_H */
