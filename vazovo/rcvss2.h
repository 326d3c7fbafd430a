/*
 * NovAtel Superstar II binary messages (rcvss2.cpp): time, L1 C/A
 * measurements, GPS ephemerides and SBAS messages, after the Superstar II
 * firmware reference manual.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVSS2_H
#define VAZOVO_RCVSS2_H

#include "vazovo/rcvraw.h"

/* Byte feeder: -1 checksum, length or content error, 0 nothing to hand
 * out, 1 measurements, 2 ephemeris, 3 SBAS message. */
int input_ss2(rawdecoder_t *raw, uint8 data);
/* One frame from a file: as input_ss2, -2 at the end of the file, 0 when no
 * frame start was found within 4097 bytes. */
int input_ss2f(rawdecoder_t *raw, FILE *fp);
/* Checksum test and dispatch of the frame gathered in raw->frame. */
int decode_ss2(rawdecoder_t *raw);

#endif /* VAZOVO_RCVSS2_H */
