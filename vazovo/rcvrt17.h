/*
 * Trimble RT17 raw-data stream (rcvrt17.cpp): GPS observations (RAWDATA),
 * GPS ephemerides and ionosphere/UTC parameters (RETSVDATA), and time,
 * station position and serial number from GSOF records (GENOUT).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVRT17_H
#define VAZOVO_RCVRT17_H

#include "vazovo/rcvraw.h"

#define RT17_MSGBUF 8192 /* pages of one RAWDATA or GENOUT message */
#define RT17_PKTBUF 261  /* longest packet: 255 data bytes + 6 */

/* Week flags of rt17state_t. */
#define RT17_WEEK_USER    0x01 /* set by the "-WEEK=" option */
#define RT17_WEEK_EPH     0x02 /* taken from a received ephemeris */
#define RT17_WEEK_ASSUMED 0x04 /* assumed from the computer clock */
#define RT17_WEEK_LOOKED  0x08 /* the option has been looked for */

/* Private state of a format-12 channel, hung on raw->private_data. */
typedef struct {
    uint8 *msgbuf;     /* whole packets of the message being gathered */
    uint8 *pktbuf;     /* the packet being received; its first 4 bytes are the sync window */
    double last_tow;   /* previous time of week under a user week (s) */
    uint32 week_flags; /* RT17_WEEK_* */
    uint32 msg_bytes;  /* bytes gathered in msgbuf */
    uint32 msg_len;    /* their total; after compaction the data bytes */
    uint32 pkt_bytes;  /* bytes gathered in pktbuf, 0 = searching */
    uint32 pkt_len;    /* expected length of the open packet */
    uint32 page;       /* page number of the last page accepted */
    uint32 reply;      /* reply or transmission number of the message */
    int32 week;        /* current GPS week, 0 = unknown */
} rt17state_t;

/* Creates the private state of a format-12 channel: 1, or 0 for another
 * format or when memory runs out (nothing is left allocated). */
int alloc_rt17(rawdecoder_t *raw);
/* Frees the private state of a format-12 channel; nothing for others. */
void release_rt17(rawdecoder_t *raw);
/* Byte feeder: 1 observations in raw->obs, 2 GPS ephemeris (raw->eph_sat),
 * 5 station position in raw->station, 9 GPS ionosphere/UTC, 0 nothing, -1 a
 * refused packet or message. */
int inbyte_rt17(rawdecoder_t *raw, uint8 data);
/* Up to 4096 bytes of a file through inbyte_rt17: its first non-zero
 * result, -2 at the end of the file, 0 after the limit. */
int infile_rt17(rawdecoder_t *raw, FILE *fp);
/* Fit interval (h) of a GPS ephemeris from its fit-interval flag and IODC. */
double rt17_fit_interval(int fitflag, int iodc);

#endif /* VAZOVO_RCVRT17_H */
