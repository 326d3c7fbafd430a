/*
 * BINEX (rcvbinex.cpp, rcvbinexeph.cpp): records of the BINEX binary
 * exchange format (UNAVCO's published definition), big-endian forward-
 * readable form with the regular checks (sync 0xE2), decoded into
 * observations and the navigation records (receiver format RAWFMT_BINEX).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVBINEX_H
#define VAZOVO_RCVBINEX_H

#include "vazovo/rcvraw.h"

/* Byte input and file input. Results: -1 a record refused (length beyond
 * the frame buffer, checksum or CRC) or refused by its handler, 0 nothing
 * new, 1 observations in obs (record 0x7F-05), 2 ephemeris (eph_sat); the
 * file reader returns -2 at the end of the file and 0 when 4097 bytes
 * brought no sync. */
int input_bnx(rawdecoder_t *raw, uint8 data);
int input_bnxf(rawdecoder_t *raw, FILE *fp);
/* Dispatch of the checked record in frame (frame_len bytes without the
 * check bytes). */
int decode_bnx(rawdecoder_t *raw);

/* Unsigned BINEX integer (ubnxi) of one to four bytes at p, at most n bytes
 * available: the number of bytes used, 0 when n bytes do not end it. */
int bnxreadubnxi(const uint8 *p, int n, uint32 *value);
/* Exclusive-or of n bytes: the one-byte check of records below 128 bytes. */
uint8 bnxxorsum(const uint8 *p, int n);
/* BeiDou group delay (s) of a 10-bit field: bit 9 the sign, bits 8-0 the
 * magnitude in 0.1 ns (a negative value as its one's complement). */
double bnxbdstgd(uint32 bits);
/* GPS time with the seconds of week sow in the week of ref, moved by one
 * week when sow lies more than half a week from ref's seconds of week. */
epochtime_t bnxnearweek(epochtime_t ref, double sow);
/* Time with the time of day tod on the day of ref, moved by one day when
 * tod lies more than half a day from ref's time of day. */
epochtime_t bnxnearday(epochtime_t ref, double tod);
/* Accuracy index 0..14 of an accuracy value (m): the first bound of 2.4,
 * 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48, ..., 6144 m that is not below it;
 * 15 above 6144 m. */
int bnxaccindex(double value);

#endif /* VAZOVO_RCVBINEX_H */
