/*
 * Tersus receiver logs (rcvtersus.cpp): binary logs with the OEM-style
 * 28-byte header behind AA 44 12 and a CRC-32, decoded into observations,
 * GPS, GLONASS and BeiDou ephemerides and GPS ionosphere/UTC parameters
 * (receiver format RAWFMT_TERSUS).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVTERSUS_H
#define VAZOVO_RCVTERSUS_H

#include "vazovo/rcvraw.h"

/* Byte input and file input. Results: -1 a frame refused (length above
 * 32736, CRC, week 0) or a log its handler refused, 0 nothing new, 1 the
 * epoch's observations in obs (a set built from the range logs of one
 * time), 2 ephemeris (eph_sat), 9 ionosphere/UTC parameters; the file
 * reader returns -2 at the end of the file and 0 when 4097 bytes brought no
 * frame. */
int input_tersus(rawdecoder_t *raw, uint8 data);
int input_tersusf(rawdecoder_t *raw, FILE *fp);
/* Time from the header and dispatch of the checked frame in frame. */
int decode_tersus(rawdecoder_t *raw);

/* Channel tracking status word: frequency index (0..5) or -1 for a system
 * or signal type the decoder does not know; the system, observation code
 * and the phase-lock, code-lock, parity-known and half-cycle-added bits. */
int tersus_sigtype(uint32 status, int *sys, int *code, int *plock, int *clock, int *parity,
                   int *halfc);
/* Slot 0..2 of a measurement after the receiver options ("-GL1P", "-GL2X",
 * "-RL2C", "-EL1B"), -1 when it is dropped. */
int tersus_sigcheck(const char *options, int sys, int code, int freq);

#endif /* VAZOVO_RCVTERSUS_H */
