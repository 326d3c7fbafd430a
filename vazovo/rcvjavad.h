/*
 * JAVAD GREIS receiver stream (rcvjavad.cpp, rcvjavadnav.cpp): GREIS
 * standard messages as JAVAD's published GREIS reference lays them out,
 * decoded into epochs of observations, ephemerides,
 * ionosphere/UTC parameters and SBAS messages (receiver format
 * RAWFMT_JAVAD).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVJAVAD_H
#define VAZOVO_RCVJAVAD_H

#include "vazovo/rcvraw.h"

/* Byte input and file input. Results: -1 a message refused (length 0,
 * checksum, a handler's length or content test), 0 nothing to hand out,
 * 1 an epoch of observations in obs (handed out when the next epoch opens,
 * with "-NOET" when "::" closes it, and by the file reader at the end of the
 * file), 2 ephemeris (eph_sat), 3 SBAS message (sbas_frame), 9 ionosphere or
 * UTC parameters. The file reader returns -2 at the end of the file and 0
 * when 4097 bytes brought no message; a non-zero flags member asks it to
 * start a new file first (no open epoch, empty epoch buffer). */
int input_javad(rawdecoder_t *raw, uint8 data);
int input_javadf(rawdecoder_t *raw, FILE *fp);
/* Dispatch of the checked message in frame (frame_len bytes). */
int decode_javad(rawdecoder_t *raw);
/* Hands the gathered epoch (the buffer obs_buf) out into obs: 1 when a
 * satellite was handed out. */
int flushobuf(rawdecoder_t *raw);

/* Time of t moved to the seconds of day sec of its day, by one day when sec
 * lies more than half a day from t's own time of day. */
epochtime_t adjtod(epochtime_t t, double sec);
/* Time of t moved to the seconds of week tow of its GPS week, by one week
 * when tow lies more than half a week from t's own time of week. */
epochtime_t adjtow(epochtime_t t, double tow);

/* Checksum of a GREIS message: 1 when the last byte of the len bytes is the
 * rotate-left-2 and XOR sum of the bytes before it ("abc" sums to 0xF3). */
int checksum_javad(const uint8 *frame, int len);
uint8 javad_cs(const uint8 *p, int n);
/* Signal of an observation message: 1 for 'C', 'c', '1', '2', '3', '5', 'l'. */
int javad_sigok(int sig);
/* Slot 0..2 and observation code of a signal of a system, -1 without a slot. */
int javad_sigcode(int sig, int sys, int *code);
/* Slot after the receiver options ("-GL1W", "-GL1X", "-GL2X", "-RL1C",
 * "-RL2C", "-JL1Z", "-JL1X"), -1 when the value is dropped. */
int javad_sigopt(const char *options, int sys, int code, int slot);
/* Carrier frequency (Hz) of a system, slot and GLONASS frequency number. */
double javad_freq(int sys, int slot, int k);

#endif /* VAZOVO_RCVJAVAD_H */
