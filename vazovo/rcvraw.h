/*
 * Decoder channel of a receiver data stream (rcvraw.cpp): the channel record,
 * its set-up and release, and the receiver formats it dispatches to.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVRAW_H
#define VAZOVO_RCVRAW_H

/* Time-candidate vote of the native decoder (newtime). */
typedef struct {
    epochtime_t time[2]; /* candidate times (GPS time) */
    uint64 tick[2];      /* tick100ns of each candidate's last advance */
    int32 hits[2];       /* hit count of each candidate, 0 = free */
} nativetimecand_t;

/* State of the native-format decoder inside a decoder channel. */
typedef struct {
    int32 rcv_state; /* receiver-state (time status) word of the last observation block;
                        the native decoder's flags word */
    double aux[2];   /* decoder bookkeeping */
    int32 aux_flag;  /* decoder bookkeeping */
    int32 hwtype;    /* hardware (bias) variant word of the last observation block */
    nativetimecand_t tcand;
    /* Byte window of the native framing: bytes [scan_head, scan_end) are
     * still to be searched; frames are copied to the channel's frame buffer
     * before they are decoded. Twice the largest frame, so that the window
     * is compacted at most once per 32 KB received. */
    uint8 scan[65536];
    int32 scan_head, scan_end;
    int32 scan_need; /* length of the checked candidate at scan_head still being gathered, or 0 */
    uint8 lockheld[MAXSAT]; /* 1 when a satellite's lock slots may be set (0: all clear) */
    uint8 bdsflags[64];     /* BeiDou page flags per PRN (bit 0 grid off, bit 1 page mismatch) */
} nativestate_t;

#define MAXRAWLEN 32768 /* frame buffer of a decoder channel */
#define MAXOBSRAW 64    /* observation records of a channel's epoch */
#define NSLOTRAW  4     /* per-satellite slots kept by a channel */
#define MAXSUBFRM 418   /* navigation subframe bytes per satellite */
#define NEPHRAW   198   /* Keplerian slots of a channel */
#define NGEPHRAW  27    /* GLONASS slots of a channel */
#define NSEPHRAW  46    /* SBAS slots of a channel */
#define NALMRAW   198   /* almanac slots of a channel */
#define NGALMRAW  27    /* GLONASS almanac slots of a channel */

/* Receiver formats of a decoder channel. */
#define RAWFMT_NONE   -1
#define RAWFMT_OEM4   2
#define RAWFMT_OEM3   3
#define RAWFMT_UBX    4
#define RAWFMT_SS2    5
#define RAWFMT_CRES   6
#define RAWFMT_STQ    7
#define RAWFMT_GW10   8
#define RAWFMT_JAVAD  9
#define RAWFMT_NVS    10
#define RAWFMT_BINEX  11
#define RAWFMT_RT17   12
#define RAWFMT_SEPT   13
#define RAWFMT_CMR    14
#define RAWFMT_TERSUS 15
#define RAWFMT_ORVIK  16
#define RAWFMT_LEXR   17
#define RAWFMT_OEMASC 22

/* Node of a channel's spare list: the first member is the next pointer. */
typedef struct rawspare_t {
    struct rawspare_t *next;
} rawspare_t;

/* The complete state of one receiver data stream being decoded. */
struct rawdecoder_t {
    /* Several fields go by a second name in the receiver decoders; it is
     * given in brackets so that a search for either name finds the field. */
    epochtime_t time;                       /* time of the last decoded message */
    epochtime_t obs_time[MAXSAT][NSLOTRAW]; /* last observation per satellite and slot (obstime) */
    int32 last_log_id;                      /* id of the last completed OEM-style log */
    obs_t obs;                              /* observations of the current epoch (64) */
    obs_t obs_buf;                          /* collection buffer of other decoders (64) (obuf) */
    navdata_t nav;                          /* navigation data of this channel */
    station_t station;                      /* station; del = last HEADING baseline (sta) */
    int32 eph_sat;                          /* satellite of the last stored ephemeris (ephsat) */
    sbasframe_t sbas_frame;                 /* last SBAS message (sbsmsg) */
    char msg_text[256];                     /* last message text when msg_text_on (msgtype) */
    uint8 subframe[MAXSAT][MAXSUBFRM];      /* navigation subframes per satellite (subfrm) */
    lexframe_t lex_msg;                     /* last QZSS LEX message (lexmsg, of type lexmsg_t) */
    double lock_time[MAXSAT][NSLOTRAW];     /* last reported lock time (s) (locktime) */
    double ss2_phase[MAXSAT];               /* carrier-phase state of another decoder (cpprev) */
    double ss2_offset[MAXSAT];              /* carrier-phase offsets of that decoder (cpoffset) */
    double ss2_phase_ref;                   /* carrier reference of that decoder (cpcycle) */
    double ca_range[MAXSAT];                /* L1 C/A pseudorange of another decoder (prca) */
    double ca_doppler[MAXSAT];              /* L1 C/A Doppler of that decoder (dpca) */
    uint8 half_cycle[MAXSAT][NSLOTRAW];     /* half-cycle-added flags (halfcyc) */
    int8 freq_num[64];                      /* GLONASS frequency numbers of another decoder (glofcn) */
    uint8 sbf_prevlock[MAXSAT][32];         /* SBF: last lock time per satellite and signal type */
    int32 byte_count;                       /* bytes in frame, 0 = hunting (nbyte) */
    int32 frame_len;                        /* current frame length without CRC (framelen) */
    int32 iod;                              /* issue-of-data scratch (lastiod) */
    int32 tod;                              /* time of day (ms), -1 unknown (lasttod) */
    int32 time_base;                        /* time base of other decoders (timebase) */
    int32 antenna;                          /* antenna bits of the last TRACKSTAT/RANGECMP */
    int32 flags;                            /* NVS: DLE parity; JAVAD: start-of-file request */
    int32 msg_text_on;                      /* non-zero: decoders write msg_text (outtype) */
    uint8 frame[MAXRAWLEN];                 /* frame buffer, sync bytes first */
    char options[256];                      /* receiver option text (decopts) */
    rawspare_t *spare_list;                 /* heap nodes released by free_raw */
    int32 format;                           /* receiver format, -1 none */
    void *private_data;                     /* rt17 / cmr state (privdata) */
    nativestate_t native_state;             /* native-format decoder state (tcand, hwtype) */
    sol_t sol;                              /* solution of position/INS/IMU logs */
    rawdecoder_t *partner;                  /* channel of the secondary antenna, or null:
                                                 set by oem4_set_partner after init_raw */
};

/* Makes a channel ready for a format: 1, or 0 after releasing what it got. */
int init_raw(rawdecoder_t *raw, int format);
/* Releases what the channel owns; safe on a released channel. */
void free_raw(rawdecoder_t *raw);
/* One byte to the decoder of the format; an unknown format returns 0. */
int input_raw(rawdecoder_t *raw, int format, uint8 data);
/* Next message of a file; an unknown format returns -2 (end of file). */
int input_rawf(rawdecoder_t *raw, int format, FILE *fp);
/* Strict BeiDou seconds-of-week checks: always off. */
int navchk_strict(void);

#endif /* VAZOVO_RCVRAW_H */
