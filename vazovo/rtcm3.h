/*
 * RTCM 3 frame input and message dispatch (rtcm3.cpp, RTCM 10403).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTCM3_H
#define VAZOVO_RTCM3_H

#include "vazovo/rtcm.h"

/* RTCM 3 byte input: one byte per call. Returns the decode result of a frame
 * with a good CRC that this byte completed or that the rescan after a CRC
 * error found (-1 error, 1 epoch, 2 ephemeris, 4 more of the epoch follows,
 * 5 station, 10 SSR, 20 phase biases, 32 GLONASS biases, 42 descriptors),
 * otherwise 0. After a result above 0, lastframe/lastframelen hold the frame. */
int input_rtcm3(rtcmdecoder_t *rtcm, uint8 byte);
int scan_rtcm3frame(rtcmdecoder_t *rtcm, int check);
/* Feeds up to 4096 bytes of an open file: the first non-zero result, -2 at
 * the end of the file, 0 when 4096 bytes gave nothing. */
int input_rtcm3f(rtcmdecoder_t *rtcm, FILE *fp);
/* Decodes the frame at the front of msgbuf (len bytes without CRC). */
int decode_rtcm3(rtcmdecoder_t *rtcm);

#endif /* VAZOVO_RTCM3_H */
