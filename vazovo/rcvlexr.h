/*
 * QZSS LEX (L6) receiver log (rcvlexr.cpp): decoded LEX messages, tracking
 * status and receiver commands.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVLEXR_H
#define VAZOVO_RCVLEXR_H

#include "vazovo/rcvraw.h"

/* The LEX message record this decoder hands out (raw->lex_msg, result 31).
 * Besides the message it keeps the tracking state of its PRN from the last
 * tracking message: aux[0] the tracking status (stat), aux[1] the C/N0 in
 * 0.25 dB-Hz (snr) and auxword the tracking time in ms (ttt). */
typedef lexframe_t lexmsg_t;

#define LEXR_MAXCMD 64 /* room gen_lexr needs (the longest command is 45 bytes) */

/* Byte feeder: the dispatcher's result when a frame with a good CRC
 * completes, 0 while gathering, -1 on a length or CRC error. */
int input_lexr(rawdecoder_t *raw, uint8 data);
/* Up to 4096 bytes of a file through input_lexr: its first non-zero
 * result, -2 at the end of the file, 0 after the limit. */
int input_lexrf(rawdecoder_t *raw, FILE *fp);
/* Header, decoder time and dispatch: 31 LEX message in raw->lex_msg, 1
 * tracking status taken (no observations), 0 other types, -1 error. */
int decode_lexr(rawdecoder_t *raw);
/* CRC-32 of IEEE 802.3 (reflected 0xEDB88320, initial and final 0xFFFFFFFF). */
uint32 lexrcrc32(const uint8 *data, int len);
/* One command line as a command frame in out: its length, or 0. */
int gen_lexr(const char *text, uint8 *out);

#endif /* VAZOVO_RCVLEXR_H */
