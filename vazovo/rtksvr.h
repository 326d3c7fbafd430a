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
    pthread_mutex_t svr_lock;            /* the server lock (recursive) */
    int32 thread_joinable;               /* a thread was started and is not joined yet */
    int32 thread_ended;                  /* that thread has released what it owns */
};

/* Prepares a zero-filled record: 1, or 0 when an allocation fails. */
int rtksvrinit(rcvserver_t *svr);
/* Frees what rtksvrinit allocated. */
void rtksvrdispose(rcvserver_t *svr);

/* Input formats of the server beyond the receiver formats (2..17) and the
 * RTCM decoders (0 RTCM 2, 1 RTCM 3); negative: read and logged, not decoded. */
#define SVRFMT_RTCM2  0
#define SVRFMT_RTCM3  1
#define SVRFMT_RINEX  18 /* replay of RINEX observations through the converter input */
#define SVRFMT_SP3    19 /* names of precise orbit files */
#define SVRFMT_RNXCLK 20 /* names of RINEX clock files */

/* Server thread (rtksvrthread.cpp). Start: 1 when the thread runs, 0 with a
 * text in error_text (at least 1100 bytes). stream_types and stream_paths
 * have 8 entries (rover, base, corrections inputs, two solution outputs,
 * three input logs); input_formats, start_cmds, periodic_cmds and
 * receiver_opts 3 (each of the last three arrays, and each entry, may be
 * null); nmea_pos 3 doubles; sol_opts 2 records. */
int rtksvrstart(rcvserver_t *svr, int cycle, int buffsize, const int *stream_types,
                char **stream_paths, const int *input_formats, int navsel, char **start_cmds,
                char **periodic_cmds, char **receiver_opts, int nmeacycle, int nmeareq,
                const double *nmea_pos, const procopts_t *proc_opts, const solopts_t *sol_opts,
                datastream_t *monitor_stream, char *error_text);
/* Sends the stop commands (3 entries, each may be null), tells the thread to
 * end and waits for it at most the stop wait (10 s). 1: the thread ended and
 * the record's arrays are released (rtksvrdispose); 0: the thread is still
 * running (stuck in a call), so nothing it may use is released and no new
 * start is taken; a later call waits again and releases the record. */
int rtksvrstop(rcvserver_t *svr, char **stop_cmds);
/* The stop wait of every server in ms (10000; tests shorten it); returns
 * the previous value. */
int rtksvrsetstopwait(int ms);
/* The sleep of the server threads between cycles (sleepmsec; tests watch it
 * through their own): returns the previous one; null puts sleepmsec back. */
typedef void (*svrsleep_t)(int ms);
svrsleep_t rtksvrsetsleep(svrsleep_t sleep);
/* 0 stopped, 1 running, 2 paused; the thread and callers read and set it
 * through these two. */
int rtksvrrunstate(const rcvserver_t *svr);
void rtksvrsetrunstate(rcvserver_t *svr, int state);

/* Operations on a running server (rtksvrctl.cpp). */
void serverlock(rcvserver_t *svr);
void serverunlock(rcvserver_t *svr);
/* Opens output stream 3..7: 1, or 0 (bad index, stopped server, already open,
 * open failed). A solution stream takes opts and gets its header. */
int rtksvropenstr(rcvserver_t *svr, int index, int type, const char *path, const solopts_t *opts);
void rtksvrclosestr(rcvserver_t *svr, int index);
/* Observation status of input rcv: the number of satellites (0 when
 * stopped); snr holds rows of 3 ints. */
int rtksvrostat(rcvserver_t *svr, int rcv, epochtime_t *time, int *sat, double *az, double *el,
                int **snr, int *valid);
/* States of the 8 streams; their texts appended to msg as "(%d) %s "; msg
 * holds at least SVRSSTATLEN bytes and is never written past them. */
#define SVRSSTATLEN (8 * (STREAM_PATHLEN + 8))
void rtksvrsstat(rcvserver_t *svr, int *state, char *msg);
/* Writes a position mark to the solution outputs: 1, or 0 when stopped. */
int rtksvrmark(rcvserver_t *svr, const char *name, const char *comment);

/* Decoding and navigation update (rtksvrdec.cpp). */
int decoderaw(rcvserver_t *svr, int index, int *eph_sat);
void decodefile(rcvserver_t *svr, int index);
void updatesvr(rcvserver_t *svr, int ret, obs_t *obs, navdata_t *nav, int ephsat,
               const sbasframe_t *sbsmsg, int index, int iobs);
int copyrovereph(rcvserver_t *svr, const navdata_t *rovnav, int sat);
void spreadglochannel(rcvserver_t *svr);
void refreshwavelen(navdata_t *nav);
int applyphasebias(satobs_t *obs, int n, const navdata_t *nav);
int restorepsrange(epochtime_t time, obs_t *obs, const navdata_t *nav, sol_t *sol, int stepclk);
/* The receiver-type hook that the start and the station messages call
 * (rcvtypehook; tests watch the calls through their own): returns the
 * previous hook; null puts rcvtypehook back. */
typedef void (*svrtypehook_t)(procopts_t *opt, const char *rcvtype);
svrtypehook_t rtksvrsettypehook(svrtypehook_t hook);

/* Outputs that take only the record (rtksvrout.cpp). */
void writesol(rcvserver_t *svr, int index);
void sendsolheader(datastream_t *stream, const solopts_t *opts);
void keepsoltext(rcvserver_t *svr, const char *text, int len, int k);
void sendcyclecmds(int64 elapsed, const char *cmds, datastream_t *stream);
double baselinekm(const rtkstate_t *rtk);
void sendggarequest(rcvserver_t *svr, uint32 *last_reset_tick);

/* The receiver server record the position, heading and visibility handlers
 * write into (positioning slots 0 and 4, last_time[0]). Set by the owner of
 * the record; while it is null those handlers only fill the channel. */
extern rcvserver_t *ReceiverServer;

#endif /* VAZOVO_RTKSVR_H */
