/*
 * Furuno GW-10 binary output (rcvgw10.cpp): raw measurements, GPS
 * subframes, SBAS messages, solution time and raw ephemerides.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVGW10_H
#define VAZOVO_RCVGW10_H

#include "vazovo/rcvraw.h"

/* Byte feeder: the dispatcher's result when a frame completes, -1 on a
 * check-byte error, 0 otherwise. */
int input_gw10(rawdecoder_t *raw, uint8 data);
/* Up to 4096 bytes of a file through input_gw10: its first non-zero
 * result, -2 at the end of the file, 0 after the limit. */
int input_gw10f(rawdecoder_t *raw, FILE *fp);
/* Dispatch of the frame in raw->frame by its id: 1 observations, 2
 * ephemeris, 3 SBAS message, 9 ionosphere/UTC, 0 nothing, -1 error. */
int decode_gw10(rawdecoder_t *raw);
/* Frame length of an id, 0 for an unknown id. */
int gw10msglen(uint8 id);
/* IS-GPS-200 parity of a word holding D29* D30* in bits 31-30, data in
 * 29-6, parity in 5-0: 1 when it holds (the three data bytes go to out3). */
int gw10wordparity(uint32 word, uint8 *out3);

#endif /* VAZOVO_RCVGW10_H */
