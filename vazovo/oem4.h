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

/* Receiver name tables (an unknown code gives an empty text; solution
 * statuses give "Reserved"). */
const char *oem_port_name(int code);
const char *oem_timestatus_name(int code);
const char *postype_name(uint32 code);
const char *solstat_name(uint32 code);

#endif /* VAZOVO_OEM4_H */
