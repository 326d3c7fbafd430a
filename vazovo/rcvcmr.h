/*
 * Trimble CMR and CMR+ correction streams of a reference station
 * (rcvcmr.cpp): base observations completed from the rover's own
 * observations, the base position, description, receiver and antenna names,
 * and the base's battery, memory and L2 state.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVCMR_H
#define VAZOVO_RCVCMR_H

#include "vazovo/rcvraw.h"

#define CMR_PLUSBUF 512  /* data of the pages of one CMR+ message */
#define CMR_MSGBUF  2048 /* the packet being received (at most 261 bytes used) */
#define CMR_MAXHS   64   /* rows of the high-speed reference table */

/* Base flags of cmrstate_t: where each condition was reported. */
#define CMR_LOWBAT_CMR  0x01 /* low battery, CMR types 1 and 2 */
#define CMR_LOWBAT_PLUS 0x02 /* low battery, CMR+ station information */
#define CMR_LOWBAT_PKT  0x04 /* low battery, packet status byte */
#define CMR_LOWMEM_CMR  0x08
#define CMR_LOWMEM_PLUS 0x10
#define CMR_LOWMEM_PKT  0x20
#define CMR_L2OFF_CMR   0x40 /* L2 disabled, CMR types 1 and 2 */
#define CMR_L2OFF_PLUS  0x80 /* L2 disabled, CMR+ station information */

/* The rover's latest observation of one satellite. */
typedef struct {
    epochtime_t time; /* time of the rover's latest observation */
    double range;     /* its first pseudorange (m) */
    uint8 valid;      /* 1 once filled */
} cmrrover_t;

/* One satellite of a CMR observation message (also a row of the high-speed
 * reference table). Slots 0 and 1 are L1 and L2. */
typedef struct {
    double range[2]; /* L1 modulo one light-millisecond, L2 as L2 - L1, until referenced (m) */
    double phase[2]; /* carrier minus code until referenced (cycles), 0 = none */
    int32 block;     /* position of the satellite's block in its message */
    uint8 sat;       /* satellite index */
    uint8 code[2];   /* observation codes */
    uint8 snr[2];    /* dB-Hz */
    uint8 slip[2];   /* cycle-slip counts as received */
    uint8 lli[2];    /* bit 0 slip seen, value 4 with the L2 code "2W" */
} cmrobs_t;

/* Private state of a format-14 channel, hung on raw->private_data. */
typedef struct {
    uint8 *plusbuf;           /* data of the pages of the CMR+ message being gathered */
    uint8 *msgbuf;            /* the packet being received; first 4 bytes are the sync window */
    cmrrover_t *rover;        /* MAXSAT rows, row = satellite index - 1 */
    rcvserver_t *server;      /* server that feeds this decoder, null until cache_cmrobs */
    cmrobs_t *highspeed;      /* CMR_MAXHS rows by block number: the last type-0 records */
    uint32 base_flags;        /* CMR_LOWBAT_* | CMR_LOWMEM_* | CMR_L2OFF_* */
    uint32 reported_flags;    /* base flags at the last status report */
    uint32 plus_bytes;        /* bytes in plusbuf */
    uint32 msg_bytes;         /* bytes in msgbuf, 0 = searching */
    uint32 msg_len;           /* expected length of the open packet */
    uint32 plus_page;         /* number of the last CMR+ page gathered */
    uint32 station;           /* base station id of the accepted messages */
    uint32 station_set;       /* 1 once a message has been accepted */
    uint8 slip[MAXSAT][2];    /* last cycle-slip count per satellite and slot */
    uint8 slip_ok[MAXSAT][2]; /* 1 once a count has been stored */
    char status_text[96];     /* the last base status report */
} cmrstate_t;

/* Creates the private state of a format-14 channel: 1, or 0 for another
 * format or when memory runs out (nothing is left allocated). */
int init_cmr(rawdecoder_t *raw);
/* Frees the private state of a format-14 channel; nothing for others. */
void release_cmr(rawdecoder_t *raw);
/* Hands the CMR channel raw the rover's latest observations and the server
 * whose navigation data it may read; from then on base observations are
 * referenced to the rover. Always 0. */
int cache_cmrobs(rawdecoder_t *raw, rcvserver_t *svr, const obs_t *obs);
/* Byte feeder: 1 base observations in raw->obs, 5 station data in
 * raw->station, 0 nothing, -1 a refused message or no GLONASS wavelength. */
int inbyte_cmr(rawdecoder_t *raw, uint8 data);
/* Up to 4096 bytes of a file through inbyte_cmr: its first non-zero
 * result, -2 at the end of the file, 0 after the limit. */
int infile_cmr(rawdecoder_t *raw, FILE *fp);
/* Bit field of a big-endian field whose last byte is at data: len bits
 * ending at bit pos counted from the least significant bit of that byte
 * upward (pos 0..31, len 1..32, else 0). sbitn sign-extends the field. */
uint32 ubitn(const uint8 *data, int pos, int len);
int32 sbitn(const uint8 *data, int pos, int len);
/* Receiver and antenna names of the CMR+ type codes ("" and
 * "UNKNOWN EXT     NONE" for codes without a row). */
const char *cmr_receiver_name(int code);
const char *cmr_antenna_name(int code);

#endif /* VAZOVO_RCVCMR_H */
