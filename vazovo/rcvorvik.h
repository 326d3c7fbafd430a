/*
 * The maker's native binary receiver format "orvikbin" (rcvorvik*.cpp):
 * framing (sync 0x01, type, big-endian payload length, payload, tail 00 FF,
 * CRC-32 for types 17 to 20), raw tracking-channel observation blocks (types
 * 1, 17, 20), navigation words (types 10, 18) and raw navigation symbols
 * (types 16, 19), wrapped RTCM 3 frames (type 13), ephemeris acceptance
 * checks and the assembly of ephemerides, almanacs and ionosphere/UTC
 * parameters with the broadcast decoders of rcvnav.h.
 *
 * Results: -2 end of file (file reader only); -1 framing, length or message
 * error; 0 nothing to hand out; 1 observations in obs; 2 ephemeris stored
 * (eph_sat); 9 ionosphere/UTC parameters; 46 a type-1 frame that also holds
 * a second antenna (no partner decoded it); 47 a second-antenna frame (types
 * 21, 22) for decode_orvik2; 48 a wrapped RTCM 3 frame (type 13):
 * frame[0..frame_len) holds the wrapped bytes, unchecked, and frame_len is 0
 * when the wrapped frame was 1,200 bytes or more and dropped, so the caller
 * checks the preamble, the length and the CRC-24Q itself; 100, 102 and 104
 * page results of the broadcast decoders.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVORVIK_H
#define VAZOVO_RCVORVIK_H

#define ORVIK_MAXFRAME 32768 /* largest frame length, never completed */

/* ---- framing and dispatch ---------------------------------------------- */

/* One byte of the stream: the result of a frame completed by it, else 0. */
int input_orvik(rawdecoder_t *raw, uint8 data);
/* Reads the file byte by byte: the first non-zero result, -2 at the end of
 * the file, 0 after 32,768 bytes without a result. */
int input_orvikf(rawdecoder_t *raw, FILE *fp);
/* Drops the candidate at the search start of the channel's byte window
 * and searches the n bytes from there for the next frame start: a 0x01
 * whose header is still arriving, or whose header gives a type up to 23
 * and a length up to 32,768 bytes, with a tail 00 FF when the frame is
 * complete. Bytes before that start are dropped; with none, the n bytes
 * are. 1 when a complete frame stands at the new start, else 0. */
int resync_orvik(rawdecoder_t *raw, int n);
/* Dispatch of the complete frame in raw->frame (frame_len bytes): the
 * result, or -2 for a CRC failure or a type that is not decoded. */
int decode_orvik(rawdecoder_t *raw);
/* Dispatch of a complete frame for the second receiver's channel: type 1
 * and 17 second block, types 21 and 22 first block; 0 for other types. */
int decode_orvik2(rawdecoder_t *raw2, const uint8 *frame, int framelen);

/* ---- raw observation blocks -------------------------------------------- */

/* Block selectors: 0 first block for receiver 1, 1 second block for
 * receiver 2, 2 first block for receiver 2. 1, 46 (selector 0 and a second
 * block present) or -1. */
int decode_rawobs(rawdecoder_t *raw, const uint8 *frame, int framelen, int selector);
int decode_rawobsCrc(rawdecoder_t *raw, const uint8 *frame, int framelen, int selector,
                     const navdata_t *nav);
/* Type-20 block in raw->frame: 1 or -1. */
int decode_rawobsBits(rawdecoder_t *raw);

/* Signal type 0..17 to system and observation code: frequency index, or -1
 * for an unknown type (sys and code untouched). */
int sigtype2code(int prn, int sigtype, int *sys, int *code);
/* System of a signal type, 0 when unknown. */
int sigtype2sys(int sigtype);
/* Satellite index of a signal type and PRN (QZSS and SBAS PRN ranges). */
int sigtype2sat(int sigtype, int prn);
/* Slot of a type-20 signal after the receiver options, -1 not stored. */
int sigslotopt(const char *opts, int sys, int code, int freq);
/* Code phase (s) of the type-1/17 counters. */
double codephase(int sigtype, uint32 ms, uint32 chips, uint32 chipfrac);
/* Transmit-time fraction (s, within 1 s) of the type-20 counters. */
double txtimefrac(int sigtype, int prn, uint32 words, uint32 bits, uint32 chips, uint32 chipfrac);
/* Power ratio of signal and noise power (about 2.5 (a/b)^2); 0 when the
 * noise power is 0. */
uint32 pwr2cn0(uint32 a, uint32 b);
/* Number of significant bits of v (0 for 0). */
int bitlen(uint32 v);
/* 10 log10(100 x) dB-Hz, 0 for x <= 0. */
double cn0db(double x);
/* C/N0 of a packed ratio word (dB-Hz): ratio x = low 24 bits / 65536, kind
 * = top byte; 0 when x is not above 1 or not below the kind's limit. */
float ratio2cn0(uint32 v);
/* Record of sat in obs (appended, all zero but its time and satellite, when
 * absent): index; -1 when obs holds 64 records, even for a satellite it
 * holds. */
int obsindex(obs_t *obs, epochtime_t time, int sat);
/* Channel status word of a record. */
uint32 chstatus(int trk, int channel, int sigtype, int prn, int half);
/* 1 when at least 4 of the 8 bits of b are set. */
int bitmajority(uint8 b);
/* Set bits among the low n bits of v. */
int bitcount(uint32 v, int n);
/* Clears every lock time and observation time of the channel. */
void lockclear(rawdecoder_t *raw);

/* ---- navigation words --------------------------------------------------- */

/* Types 10 and 18 (type given). */
int decode_gpsrawcanav(rawdecoder_t *raw, int type);
/* Types 16 and 19: the 52-byte record rec, or the frame's payload when rec
 * is null. */
int decode_rawnavbits(rawdecoder_t *raw, const uint8 *rec);
/* System of a raw-symbol frame type, 0 for none. */
int frametype2sys(int frametype, int prn);
/* Plausibility of ten words: 1 passes, 0 fails. */
int navwordcheck(int sys, int prn, const uint32 *words);
/* Subframe id, page and time-of-week consistency: 1 good, 0 refused, -1
 * GLONASS check code failed. */
int subfrmcheck(rawdecoder_t *raw, const uint32 *words, int sat);
/* Offers a subframe time t (GPS time; a GPS week up to 1357 means the week is
 * unknown) to the decoder's two-candidate time vote. The vote serves the
 * traces only. Index of the candidate that agreed with t, else -1. */
int newtime(rawdecoder_t *raw, epochtime_t t);
/* Tick source of the vote in 100 ns units (tests); null: tick100ns. */
void newtime_setclock(uint64 (*clock)(void));
/* Clears the vote's process-wide miss count (tests). */
void newtimereset(void);

/* ---- ephemeris acceptance ---------------------------------------------- */

/* System codes of the checks: 1 GPS/QZSS, 4 GLONASS, 8 Galileo, 32 BeiDou,
 * 64 NavIC. 1 accept, 0 reject; eph is the caller's scratch copy. */
int checkeph(rawdecoder_t *raw, int sat, keplereph_t *eph, int sys);
/* Synthetic times of an ephemeris without orbit: 1 go on, 0 reject. */
int fixephtime(rawdecoder_t *raw, int sat, keplereph_t *eph);
/* 1 when the stored health of sat differs from health (a non-zero new value
 * is stored), else 0. */
int ephhealthchg(rawdecoder_t *raw, int sat, int health);
/* Spare notification hooks of the ephemeris checks, beside the health
 * hooks: empty, return 0, called by nothing in the library. */
int ephsathook(int sat);
int ephrechook(int sat, const keplereph_t *eph);
/* Same-epoch consistency: 1 consistent, 0 conflicting. */
int ephsame(const keplereph_t *a, const keplereph_t *b);
/* Consecutive records: 2 not comparable, 1 agree, 0 differ (logged). */
int cmpeph(const keplereph_t *newer, const keplereph_t *older);
int cmpgeph(const gloeph_t *newer, const gloeph_t *older);
int cmpalmeph(const almanac_t *alm, const keplereph_t *eph);
int cmpalmgeph(const almanac_t *alm, const gloeph_t *geph);

/* ---- GLONASS frequency table -------------------------------------------- */

/* Frequency number of a slot from the process-wide table, 0 when absent. */
int glofrqlookup(int slot);
/* Rebuilds the table from the almanac records: 0, -1 conflict (unchanged),
 * -2 no records. */
int GlonassSetFrqK(const navdata_t *nav);
/* Restores the initial table (tests). */
void glofrqreset(void);

#endif /* VAZOVO_RCVORVIK_H */
