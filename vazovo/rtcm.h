/*
 * RTCM decoder and encoder state, set-up, release and framing of encoded
 * messages (rtcm.cpp); RTCM 2 input.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTCM_H
#define VAZOVO_RTCM_H

#define RTCM_MAXOBS    64   /* observation records of one epoch */
#define RTCM_BUFSIZE   1200 /* message buffer; a frame is at most 1029 */
#define RTCM3_PREAMBLE 0xD3
/* RTCM 10403 transport layer: a 3-byte header (preamble, 6 reserved bits,
 * 10-bit length), up to 1023 bytes of message, a 3-byte CRC-24Q. The message
 * number (DF002, 12 bits) opens the message. */
#define RTCM3_HEADLEN  3
#define RTCM3_MAXLEN   1023
#define RTCM3_CRCLEN   3
#define RTCM3_TYPEBITS 12
#define RTCM_NMSMSYS   7 /* GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou, NavIC */

/* RTCM 2 and RTCM 3 decoder and encoder state. Allocated by its owner, set up
 * by init_rtcm and released by free_rtcm. */
typedef struct {
    int32 staid;           /* station id of the stream, 0 none yet */
    int32 stahealth;       /* station health (RTCM 2) */
    int32 seqno;           /* sequence number (RTCM 2) */
    int32 msgtextflag;     /* non-zero: handlers write msgtext */
    epochtime_t time;      /* time of the current message (GPS) */
    epochtime_t starttime; /* message start time (RTCM 2) */
    obs_t obs;             /* observations of the current epoch */
    navdata_t nav;         /* 198 Keplerian, 27 GLONASS slots */
    station_t station;
    dgpscorr_t *dgpsout; /* RTCM 2 corrections, owner-provided */
    ssrcorr_t ssr[MAXSAT];
    char msgstring[128]; /* text of the last message 1029 */
    char msgtext[256];   /* one-line summary of the last message */
    char msmsignals[RTCM_NMSMSYS][128];
    int32 epochcomplete; /* the last observation message closed its epoch */
    int32 lastephsat;    /* satellite index of the last ephemeris */
    double lastphase[MAXSAT][NAV_NFREQ];
    uint16 lastlock[MAXSAT][NAV_NFREQ];
    uint16 losscount[MAXSAT][NAV_NFREQ];
    epochtime_t locktime[MAXSAT][NAV_NFREQ];
    int32 bufcount;     /* bytes held in msgbuf */
    int32 bitcount;     /* bit counter of RTCM 2 input and encoders */
    int32 len;          /* frame length without CRC */
    int32 lastframelen; /* last good RTCM 3 frame with CRC */
    uint8 msgbuf[RTCM_BUFSIZE];
    uint8 lastframe[RTCM_BUFSIZE];
    uint32 rtcm2word;      /* RTCM 2 word register */
    int32 enc2parity;      /* D29*, D30* of the last RTCM 2 word encoded */
    uint32 msgcount2[100]; /* RTCM 2 message counters */
    uint32 msgcount3[400]; /* RTCM 3: n = 1000+n (1..299), 1700+n (300..399), 0 other */
    char options[256];     /* "-RT_INP", "-STA=", "-EPHALL" */
    int32 enc2sys;         /* system of RTCM 2 messages 18/19 */
    int32 enc2freq;        /* frequency of RTCM 2 messages 18/19 */
    /* MSM encoder: satellites already sent of the epoch being split over
     * several messages, and that epoch */
    uint8 msmsent[MAXSAT];
    epochtime_t msmsenttime;
} rtcmdecoder_t;

/* Set-up and release. init_rtcm returns 1, or 0 when an allocation failed
 * (nothing stays allocated). */
int init_rtcm(rtcmdecoder_t *rtcm);
void free_rtcm(rtcmdecoder_t *rtcm);

/* Build one RTCM 3 frame / RTCM 2 message in msgbuf: 1 with bufcount set,
 * else 0. */
int gen_rtcm3(rtcmdecoder_t *rtcm, int type, int sync);
int gen_rtcm2(rtcmdecoder_t *rtcm, int type, int sync);
int encode_rtcm3(rtcmdecoder_t *rtcm, int type, int sync);
int encode_rtcm2(rtcmdecoder_t *rtcm, int type, int sync);

/* The file loop of the RTCM byte inputs: up to 4096 bytes of an open file
 * to input, the first non-zero result, -2 at the end of the file, 0 when
 * 4096 bytes gave nothing. */
int input_rtcmfile(rtcmdecoder_t *rtcm, FILE *fp, int (*input)(rtcmdecoder_t *, uint8));

#endif /* VAZOVO_RTCM_H */
