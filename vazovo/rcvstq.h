/*
 * SkyTraq binary protocol (rcvstq.cpp): measurement epochs, navigation
 * subframes and strings, acknowledgements and binary commands, after the
 * SkyTraq application notes AN0028 and AN0039.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVSTQ_H
#define VAZOVO_RCVSTQ_H

#include "vazovo/rcvraw.h"

#define STQ_MAXCMD 32 /* room gen_stq needs (the longest command is 22 bytes) */

/* Byte feeder: the dispatcher's result when a frame completes, 0 while
 * gathering, -1 on a length error. */
int input_stq(rawdecoder_t *raw, uint8 data);
/* One frame from a file: -2 at the end of the file or on a short read, 0
 * when no sync pair was found within 4097 bytes. */
int input_stqf(rawdecoder_t *raw, FILE *fp);
/* Checksum and tail test and dispatch: 1 observations, 2 ephemeris, 9
 * ionosphere/UTC, 0 nothing, -1 error. */
int decode_stq(rawdecoder_t *raw);
/* One command line ("CFG-RATE 10Hz") as a binary frame in out: its length,
 * or 0 for an unknown command word. */
int gen_stq(const char *text, uint8 *out);

#endif /* VAZOVO_RCVSTQ_H */
