/*
 * NVS BINR binary protocol (rcvnvs.cpp): raw measurements, extended
 * ephemerides, SBAS messages, ionosphere and UTC parameters, and BINR
 * commands, after the NVS BINR protocol description.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVNVS_H
#define VAZOVO_RCVNVS_H

#include "vazovo/rcvraw.h"

#define NVS_MAXCMD 80 /* room gen_nvs needs: 32 words, each byte doubled at worst */

/* Byte feeder: the dispatcher's result when a message completes, 0 while
 * gathering, -1 when the frame buffer overflows. */
int input_nvs(rawdecoder_t *raw, uint8 data);
/* One message from a file: -2 at the end of the file, 0 when no start or
 * end was found within the scan limits. */
int input_nvsf(rawdecoder_t *raw, FILE *fp);
/* Description and dispatch: 1 observations, 2 ephemeris, 3 SBAS message, 9
 * ionosphere/UTC, 0 nothing, -1 error. */
int decode_nvs(rawdecoder_t *raw);
/* One command line as a DLE-framed BINR command in out (every DLE inside
 * the frame doubled): its length, or 0 for an unknown command word. */
int gen_nvs(const char *text, uint8 *out);

#endif /* VAZOVO_RCVNVS_H */
