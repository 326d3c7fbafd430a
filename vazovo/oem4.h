/*
 * OEM-style binary logs (oem4.cpp, oem4pos.cpp, oem4trk.cpp, oem4file.cpp):
 * frame input, sync, secondary-antenna partner and the receiver's name tables.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_OEM4_H
#define VAZOVO_OEM4_H

#include "vazovo/rcvraw.h"

/* Frame assembly and dispatch. Results: -1 bad frame (length, CRC, week 0,
 * a handler's length or content error), 0 nothing to report (more bytes
 * needed, frame ignored, id not decoded here), > 0 the handler's result (as a
 * rule the log id). input_oem4f returns -2 at the end of the file. */
int decode_oem4(rawdecoder_t *raw);
int decode_oem4s(rawdecoder_t *raw);
/* Shift a byte into the 3-byte sync register: 1 AA 44 12, 2 AA 44 13. */
int sync_oem4(uint8 *reg, uint8 data);
/* 1 when the register reads AA 44 11 (OEM3). */
int sync_oem3(uint8 *reg, uint8 data);
/* 1 for the ids of logs that carry no observations. */
int oem4_nonobsid(int id);

/* Secondary-antenna partner: TRACKSTAT, RANGECMP and RANGE frames of a
 * secondary antenna move their epoch into the partner channel (the
 * application's raw[1] for raw[0]). A channel without a partner keeps the
 * epoch where it is. A null partner removes the link. */
void oem4_set_partner(rawdecoder_t *raw, rawdecoder_t *partner);
rawdecoder_t *oem4_partner(const rawdecoder_t *raw);

/* OEM-style and OEM3 decoders the channel dispatches to. */
int input_oem4(rawdecoder_t *raw, uint8 data);
int input_oem4f(rawdecoder_t *raw, FILE *fp);
int input_oem3(rawdecoder_t *raw, uint8 data);
int input_oem3f(rawdecoder_t *raw, FILE *fp);

/* OEM3 frame in the channel's frame buffer: -1 checksum error, the log's
 * result (REPB 2 or 0, IONB/UTCB 9, RGEB/RGED 1, FRMB 3 or 0, -1 a rejected
 * frame), 0 for another id. */
int decode_oem3(rawdecoder_t *raw);

/* ---- log encoders ------------------------------------------------------ */

#define SATVIS_MAXENT 64 /* entries of a visibility record */

/* One satellite of a visibility record (40 bytes in the log). */
typedef struct {
    uint16 prn;
    uint16 id2; /* second id word (GLONASS frequency channel) */
    uint32 health;
    double elevation;    /* deg */
    double azimuth;      /* deg */
    double true_doppler; /* Hz */
    double app_doppler;  /* Hz */
} satvisentry_t;

/* Input of gen_satvis2b. */
typedef struct {
    int32 week;
    double tow;     /* s */
    int32 sysindex; /* 0 GPS, 1 GLONASS, 2 SBAS, 3 Galileo, 4 BeiDou, 5 QZSS, 6 NavIC */
    int32 word1;    /* copied to the body (satellite visibility flag) */
    int32 word2;    /* copied to the body (complete almanac flag) */
    int32 count;    /* entries used, at most SATVIS_MAXENT */
    satvisentry_t entry[SATVIS_MAXENT];
} satvisrec_t;

/* Long header AA 44 12 (id, GPS week, ms of week, idle 60, time status
 * 180); returns 224, the bit position of the body. */
int gen_oem4_header(uint8 *buff, int id, int week, int ms);
/* TRACKSTAT of n records, one entry per slot with a C/N0: the frame length,
 * or 0 when n <= 0 (nothing written). flag has no effect. */
int gen_trackstatb(uint8 *buff, int flag, const satobs_t *obs, int n, const sol_t *sol);
/* SATVIS2 of a visibility record: the frame length, 0 (nothing written) for
 * a system index outside 0..6. */
int gen_satvis2b(uint8 *buff, int flag, const satvisrec_t *rec);
/* BESTPOS of a solution: 104 (the frame length). */
int gen_bestposb(uint8 *buff, int flag, const sol_t *sol);

/* Receiver name tables (an unknown code gives an empty text; solution
 * statuses give "Reserved"). */
const char *oem_port_name(int code);
const char *oem_timestatus_name(int code);
const char *postype_name(uint32 code);
const char *solstat_name(uint32 code);

#endif /* VAZOVO_OEM4_H */
