/*
 * u-blox UBX binary protocol (rcvubx.cpp): frame input, raw and tracking
 * measurements, navigation subframes and configuration commands, after the
 * u-blox receiver protocol descriptions (UBX-13003221 and later).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVUBX_H
#define VAZOVO_RCVUBX_H

#include "vazovo/rcvraw.h"

#define UBX_MAXFRAME 32768 /* longest frame: 32760 payload bytes + 8 */
#define UBX_MAXCMD   1024  /* output room of gen_ubxf (a 31-value command fits) */

/* Byte feeder: the dispatcher's result when a frame completes, 0 while
 * gathering, -1 on a length error (the search then restarts). */
int input_ubx(rawdecoder_t *raw, uint8 data);
/* One frame from a file: -2 at the end of the file or on a short read, 0
 * when no sync pair was found within 4097 bytes, else as input_ubx. */
int input_ubxf(rawdecoder_t *raw, FILE *fp);
/* Checksum test and dispatch of the frame gathered in raw->frame: -1 bad
 * checksum, else the handler's result (1 observations, 2 ephemeris, 3 SBAS
 * message, 9 ionosphere/UTC, 0 nothing). */
int decode_ubx(rawdecoder_t *raw);
/* Shifts a byte into the two-byte sync window: 1 when it reads B5 62. */
int ubxsynctest(uint8 *frame, uint8 data);
/* 1 when the Fletcher checksum of a whole frame is right. */
int ubxchecksumok(const uint8 *frame, int framelen);
/* Stores the checksum of a whole frame in its last two bytes. */
void ubxchecksumset(uint8 *frame, int framelen);
/* System code of a u-blox GNSS identifier, 0 for none. */
int ubxgnsssys(int gnssid);
/* Widens the 8-bit reference week of a UTC array with the week of time. */
void ubxutcweek(epochtime_t time, double *utc);

/* Message handlers, called by decode_ubx with the frame in raw->frame. */
int decode_navsol(rawdecoder_t *raw);
int decode_navtime(rawdecoder_t *raw);
int decode_rxmraw(rawdecoder_t *raw);
int decode_rxmrawx(rawdecoder_t *raw);
int decode_trkmeas(rawdecoder_t *raw);
int decode_trkd5(rawdecoder_t *raw);
int decode_rxmsfrb(rawdecoder_t *raw);
int decode_rxmsfrbx(rawdecoder_t *raw);
int decode_trksfrbx(rawdecoder_t *raw);

/* One configuration command ("CFG-RATE 1000 1 0") as a UBX frame of class
 * 0x06 in out (UBX_MAXCMD bytes): its length, or 0 when the text names no
 * known message. */
int gen_ubxf(const char *text, uint8 *out);

#endif /* VAZOVO_RCVUBX_H */
