/*
 * RTCM 2 input and decoding (rtcm2.cpp) and encoding (rtcm2enc.cpp),
 * RTCM 10402.3.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTCM2_H
#define VAZOVO_RTCM2_H

#include "vazovo/rtcm.h"

/* One byte of an RTCM 2 stream: the result of decode_rtcm2 when the byte
 * completed a message, else 0. */
int input_rtcm2(rtcmdecoder_t *rtcm, uint8 byte);
/* Feeds up to 4096 bytes of an open file to input_rtcm2: the first non-zero
 * result, -2 at the end of the file, 0 when 4096 bytes gave nothing. */
int input_rtcm2f(rtcmdecoder_t *rtcm, FILE *fp);
/* Decodes the message in msgbuf (len bytes of data words): -1 error, 0
 * nothing to report, 1 observation epoch complete, 2 ephemeris stored,
 * 5 station parameters, 6 time, 7 differential corrections, 9 text. */
int decode_rtcm2(rtcmdecoder_t *rtcm);

/* Puts the plain message of bitcount bits at the front of msgbuf (preamble,
 * header, body) into transmission form (rtcm2enc.cpp): 24-bit words with the
 * length field set, IS-GPS-200 parity chained from enc2parity, five bytes of
 * 0x40 + six bits (first bit least significant) per word, CR LF. Returns 1
 * with bitcount = 8 x the bytes, or 0 (nothing changed) for more than 33
 * words or fewer than the two header words. */
int rtcm2packwords(rtcmdecoder_t *rtcm);

#endif /* VAZOVO_RTCM2_H */
