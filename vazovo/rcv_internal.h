/*
 * Helpers shared by the other makers' receiver decoders (rcvubx.cpp,
 * rcvgw10.cpp, rcvstq.cpp, rcvnvs.cpp, rcvlexr.cpp, rcvrt17.cpp, rcvcmr.cpp,
 * rcvss2.cpp); not part of the library's interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCV_INTERNAL_H
#define VAZOVO_RCV_INTERNAL_H

#define RCV_SCANLIMIT 4096 /* bytes a file reader searches per call */

#define FREQ_L1HZ     1.57542e9           /* GPS L1 (Hz) */
#define FREQ_G1HZ     1.602e9             /* GLONASS G1, channel 0 (Hz) */
#define FREQ_G1DHZ    0.5625e6            /* GLONASS G1 channel spacing (Hz) */
#define FREQ_B1HZ     1.561098e9          /* BeiDou B1I (Hz) */
#define LAMBDA_L1     0.19029367279836487 /* GPS L1 wavelength (m) */
#define LAMBDA_L2     0.24421021342456825 /* GPS L2 wavelength (m) */

/* Observation-code numbers the decoders store (RINEX 3 code texts). */
#define CODE_L1C 1  /* "1C" */
#define CODE_L1P 2  /* "1P" */
#define CODE_L1X 12 /* "1X" */
#define CODE_L2C 14 /* "2C" */
#define CODE_L2S 16 /* "2S" */
#define CODE_L2X 18 /* "2X" */
#define CODE_L2P 19 /* "2P" */
#define CODE_L2W 20 /* "2W" */
#define CODE_L5X 26 /* "5X" */
#define CODE_L7I 27 /* "7I" */
#define CODE_L7X 29 /* "7X" */
#define CODE_L6X 33 /* "6X" */
#define CODE_L6S 35 /* "6S" */
#define CODE_L6L 36 /* "6L" */
#define CODE_L2I 40 /* "2I" */
#define CODE_L6I 42 /* "6I" */
#define CODE_L3X 46 /* "3X" */
#define CODE_L1I 47 /* "1I" */

/* Little-endian readers (any alignment). */
uint16 rcv_u2l(const uint8 *p);
uint32 rcv_u4l(const uint8 *p);
int16 rcv_i2l(const uint8 *p);
int32 rcv_i4l(const uint8 *p);
float rcv_r4l(const uint8 *p);
double rcv_r8l(const uint8 *p);
/* Big-endian readers, byte by byte. */
uint16 rcv_u2b(const uint8 *p);
uint32 rcv_u4b(const uint8 *p);
int16 rcv_i2b(const uint8 *p);
int32 rcv_i4b(const uint8 *p);
float rcv_r4b(const uint8 *p);
double rcv_r8b(const uint8 *p);
/* Little- and big-endian writers. */
void rcv_setu2l(uint8 *p, uint16 v);
void rcv_setu4l(uint8 *p, uint32 v);
void rcv_setr4l(uint8 *p, float v);
void rcv_setr8l(uint8 *p, double v);
void rcv_setu2b(uint8 *p, uint16 v);
void rcv_setu4b(uint8 *p, uint32 v);
void rcv_setr8b(uint8 *p, double v);

/* C/N0 (dB-Hz) as a 0.25 dB-Hz byte: value x 4 + 0.5 truncated, clamped to
 * 0..255 rather than wrapped. */
uint8 rcv_snr(double cn0);
/* Clears a record and gives it time and satellite (slot fields all zero). */
void rcv_clear_record(satobs_t *rec, epochtime_t time, int sat);
/* Number after an option such as "-TADJ=" in the option text; def when the
 * option is absent or does not read as a number. */
double rcv_optnum(const char *options, const char *key, double def);
/* 1 when the option text holds the word (substring test). */
int rcv_opt(const char *options, const char *key);
/* Time-tag adjustment: the offset (s) that moves time onto the grid of tadj
 * seconds (0 when tadj is not positive). */
double rcv_tadj_offset(epochtime_t time, double tadj);
/* Widens an 8-bit UTC reference week (utc[3]) with the GPS week of time:
 * values of 256 and more are kept. */
void rcv_utcweek(epochtime_t time, double *utc);
/* Stores a decoded Keplerian ephemeris of a satellite unless the options
 * lack "-EPHALL" and it repeats the stored one (same iode, and same iodc too
 * when checkiodc is set): 2 stored (eph_sat set), 0 dropped. */
int rcv_store_eph(rawdecoder_t *raw, int sat, const keplereph_t *eph, int checkiodc);
/* Stores an ephemeris without a repeat test; 2. */
int rcv_put_eph(rawdecoder_t *raw, int sat, const keplereph_t *eph);
/* Decodes GPS/QZSS subframes 1..3 held at 30-byte steps: 1 each reported
 * its own id, else 0. */
int rcv_decode_lnav(const uint8 *row, keplereph_t *eph);
/* Writes a description into the channel's message text when it is on. */
void rcv_msgtext(rawdecoder_t *raw, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* Trimble packets (RT17, CMR/CMR+): STX, status, type, length N (1..255),
 * N data bytes, the 8-bit sum of status .. data, ETX. The sync window
 * (4 bytes) slides by one byte; 1 when it then holds STX, one of the
 * ntypes packet types and a non-zero length. */
int rcv_trimble_sync(uint8 *window, uint8 data, const uint8 *types, int ntypes);
/* 1 when the 8-bit sum of status .. data of a complete Trimble packet
 * equals its checksum byte. */
int rcv_trimble_sumok(const uint8 *pkt);
/* Feeds up to RCV_SCANLIMIT bytes of a file to a byte decoder and returns its
 * first non-zero result; -2 at the end of the file, 0 after the limit. */
int rcv_feed_file(rawdecoder_t *raw, FILE *fp, int (*input)(rawdecoder_t *, uint8));
/* Splits a command text at blanks into at most max words (runs of blanks are
 * one separator; the text is copied into work, at most worklen - 1 bytes). */
int rcv_split_words(const char *text, char *work, int worklen, char **words, int max);

#endif /* VAZOVO_RCV_INTERNAL_H */
