/*
 * Receiver server record (rtksvr.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTKSVR_H
#define VAZOVO_RTKSVR_H

#include "vazovo/rcvraw.h"
#include "vazovo/rtcm.h"
#include "vazovo/rtkpos.h"
#include "vazovo/stream.h"

#define MAXSBSMSG_SVR 32           /* SBAS messages kept by the server */
#define MAXSOLHIST    8            /* solutions kept in sol_hist */
#define NEPHSVR       (2 * MAXSAT) /* Keplerian records: current and previous */
#define NGEPHSVR      54           /* GLONASS records: current and previous */
#define NSEPHSVR      46           /* SBAS records */
#define NALMSVR       MAXSAT
#define SVRCMDLEN     4096 /* periodic and reset command texts */

/* The receiver server: decoders, merged navigation data, positioning
 * states, outputs and their lock. */
struct rcvserver_t {
    int32 run_state;                     /* 0 stopped, 1 running, 2 paused */
    int32 cycle;                         /* processing cycle (ms) */
    int32 nmeacycle;                     /* NMEA request interval (ms) */
    int32 nmeareq;                       /* kind of the GGA request */
    double nmeareq_pos[3];               /* ECEF position of kind-1 requests */
    int32 buffsize;                      /* input, peek and solution buffer size */
    int32 format[3];                     /* input formats */
    solopts_t solopts[2];                /* options of the two solution outputs */
    int32 navsel;                        /* navigation data source */
    int32 sbas_count;                    /* messages in sbas_msg */
    int32 sol_count;                     /* solutions in sol_hist */
    rtkstate_t rtk_slot[5];              /* positioning states */
    int32 in_count[3];                   /* bytes in each input buffer */
    int32 decode_pos[3];                 /* decoded position in each input buffer */
    int32 solbuff_count[2];              /* bytes in each solution buffer */
    int32 peek_count[3];                 /* bytes in each peek buffer */
    uint8 *in_buff[3];                   /* input buffers */
    uint8 *sol_buff[2];                  /* solution text buffers */
    uint8 *peek_buff[3];                 /* monitor copies of the input bytes */
    sol_t sol_hist[MAXSOLHIST];          /* solutions written while sol_count < 8 */
    int32 msg_count[3][10];              /* decoded message counts per input and kind */
    rawdecoder_t raw[3];                 /* receiver decoders of the inputs */
    rtcmdecoder_t rtcm[3];               /* RTCM decoders of the inputs */
    epochtime_t last_time[3];            /* last precise file read / last decoded log */
    char last_file[3][1024];             /* last precise file read */
    obs_t obs_buf[3][2];                 /* observation epochs per input */
    navdata_t nav;                       /* merged navigation data */
    sbasframe_t sbas_msg[MAXSBSMSG_SVR]; /* last SBAS messages, oldest first */
    datastream_t stream[8];              /* rover, base, corrections, 2 outputs, 3 logs */
    datastream_t *monitor;               /* also receives each solution; not owned */
    uint32 start_tick;                   /* tick when the thread started */
    pthread_t thread;                    /* the server thread */
    int32 proc_time;                     /* ms of the last processing cycle */
    int32 skip_count;                    /* rover epochs decoded but not processed */
    int32 ave_count;                     /* base positions averaged */
    double ave_pos[3];                   /* their running mean (ECEF m) */
    char periodic_cmd[3][SVRCMDLEN];     /* periodic command texts */
    char reset_cmd[SVRCMDLEN];           /* command written when the baseline grows too long */
    double reset_baseline;               /* km */
    pthread_mutex_t svr_lock;            /* the server lock */
};

/* Prepares a zero-filled record: 1, or 0 when an allocation fails. */
int rtksvrinit(rcvserver_t *svr);
/* Frees what rtksvrinit allocated. */
void rtksvrdispose(rcvserver_t *svr);

/* The receiver server record the position, heading and visibility handlers
 * write into (positioning slots 0 and 4, last_time[0]). Set by the owner of
 * the record; while it is null those handlers only fill the channel. */
extern rcvserver_t *ReceiverServer;

#endif /* VAZOVO_RTKSVR_H */
