/*
 * Helpers and log handlers shared by the OEM-style log files (oem4*.cpp);
 * not part of the library's interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_OEM4_INTERNAL_H
#define VAZOVO_OEM4_INTERNAL_H

#define OEM4_ASCII_SIZE 4096 /* text buffer of a log re-rendered as ASCII */

/* Little-endian field readers (unaligned pointers allowed). */
uint16 oem_u2(const uint8 *p);
uint32 oem_u4(const uint8 *p);
int16 oem_i2(const uint8 *p);
int32 oem_i4(const uint8 *p);
float oem_r4(const uint8 *p);
double oem_r8(const uint8 *p);
/* Four bytes as a terminated text in one process-wide buffer. */
const char *oem_id4(const uint8 *p);
/* Copy the first bits/8 bytes of the value's little-endian form to buf + bitpos/8. */
void oem_set_u2(uint8 *buf, int bitpos, int bits, int value);
void oem_set_i4(uint8 *buf, int bitpos, int bits, int value);
void oem_set_r4(uint8 *buf, int bitpos, int bits, float value);
void oem_set_r8(uint8 *buf, int bitpos, int bits, double value);
int sign_extend(int value, int bits);
uint8 oem3_xor(const uint8 *p, int len);
/* The GPS time of tow in the week nearest to ref. */
epochtime_t nearest_week_time(epochtime_t ref, double tow);
/* URA index 0..15 of an accuracy in metres. */
int ura_index(double metres);

/* ASCII re-render (channel format RAWFMT_OEMASC). ascii_header writes the
 * header of a long frame and returns the end of the text; the helpers below
 * build a line in a zeroed OEM4_ASCII_SIZE buffer, append "*CRC\r\n" and
 * replace the frame buffer with the text. Lengths are clamped to the buffer. */
char *ascii_header(const char *logname, const uint8 *frame, char *out);
int oem4_ascii_head(char *buf, const char *logname, const uint8 *frame);
int oem4_ascii_shorthead(char *buf, const char *logname, const uint8 *frame);
int oem4_ascii_append(char *buf, int len, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
void oem4_ascii_finish(rawdecoder_t *raw, char *buf, int len);
/* The frame re-rendered as the receiver's ASCII log: the header of a long
 * ("#...A") or a short ("%...A") frame, the body printed with fmt, the "*CRC"
 * trailer; the text replaces the frame. Callers check the channel format
 * first, so a channel that does not render pays nothing for the arguments. */
void oem4_render(rawdecoder_t *raw, const char *logname, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* true when n records of rec bytes fit the frame after its fixed part. */
bool oem_count_fits(int frame_len, int fixed, int rec, uint32 n);
/* C/N0 (dB-Hz) to 0.25 dB-Hz units: rounded, clamped to 255; values outside
 * [0, 255) dB-Hz (and NaN) mean "no C/N0" (0). */
uint8 oem_cn0_byte(double cn0);
/* Appends to the channel's message text when msg_text_on is set (bounded). */
void oem_msg_append(rawdecoder_t *raw, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
/* 1 when an option text (may be null) holds opt ("-EPHALL", "-GL1P", ...). */
int oem_has_option(const char *options, const char *opt);

/* Tracking status word: returns the frequency slot 0..2 or -1 (system or
 * signal refused); sys and code are written for accepted fields only. */
int decode_track_status(uint32 word, int *sys, int *code, int *track, int *plock, int *clock,
                        int *parity, int *halfc);
/* The slot a signal is stored under after the receiver options, -1 to drop it. */
int signal_slot(const char *options, int sys, int code, int slot);
/* Index of the satellite's record in obs, appended when new; -1 when full. */
int obs_record_for(obs_t *obs, epochtime_t time, uint8 sat);

/* Log handlers: the id (or kind) when decoded, -1 on a length or content error. */
int heading_quality(int postype);
int decode_bestposb(rawdecoder_t *raw);
int decode_bestgnssposb(rawdecoder_t *raw);
int decode_bestgnssvelb(rawdecoder_t *raw);
int decode_headingb(rawdecoder_t *raw);
int decode_heading2b(rawdecoder_t *raw);
int decode_corrimudatab(rawdecoder_t *raw);
int decode_corrimudatasb(rawdecoder_t *raw);
int decode_rawimusb(rawdecoder_t *raw);
int decode_rawimusxb(rawdecoder_t *raw);
int decode_inspvab(rawdecoder_t *raw);
int decode_inspvasb(rawdecoder_t *raw);
int decode_inspvaxb(rawdecoder_t *raw);
int decode_insstdevb(rawdecoder_t *raw);
int decode_insposb(rawdecoder_t *raw);
int decode_mark2timeb(rawdecoder_t *raw);
int decode_trackstatb(rawdecoder_t *raw);
int decode_satvis2b(rawdecoder_t *raw);
int decode_rangecmpb(rawdecoder_t *raw);
int decode_rangeb(rawdecoder_t *raw);
int decode_zkfilecfg(rawdecoder_t *raw);
int decode_zkfilesumINFO(rawdecoder_t *raw);
int decode_log10086(rawdecoder_t *raw);

/* Navigation-data and SBAS frame logs. */
int decode_rawephemb(rawdecoder_t *raw);
int decode_ionutcb(rawdecoder_t *raw);
int decode_qzssrawephemb(rawdecoder_t *raw);
int decode_qzssrawsubframeb(rawdecoder_t *raw);
int decode_qzssionutcb(rawdecoder_t *raw);
int decode_qzsephemerisb(rawdecoder_t *raw);
int decode_rawcnavframeb(rawdecoder_t *raw);
int decode_gloephemerisb(rawdecoder_t *raw);
int decode_galephemerisb(rawdecoder_t *raw);
int decode_galinavephemerisb(rawdecoder_t *raw);
int decode_galalmanacb(rawdecoder_t *raw);
int decode_galclockb(rawdecoder_t *raw);
int decode_galionob(rawdecoder_t *raw);
int decode_galfnavrawpageb(rawdecoder_t *raw);
int decode_galinavrawwordb(rawdecoder_t *raw);
int decode_bdsephemerisb(rawdecoder_t *raw);
int decode_bdsionob(rawdecoder_t *raw);
int decode_bdsalmanac(rawdecoder_t *raw);
int decode_rawwaasframeb(rawdecoder_t *raw);
int decode_rawsbasframeb(rawdecoder_t *raw);

/* Shared by the OEM-style and OEM3 raw ephemeris and SBAS frame logs: an
 * LNAV ephemeris of GPS prn from subframes 1..3 (2 stored, 0 unchanged, -1
 * bad PRN or subframes), an SBAS frame (3 stored, 0 PRN not taken). */
int oem_store_lnav(rawdecoder_t *raw, int prn, const uint8 *sf1, const uint8 *sf2,
                   const uint8 *sf3);
int oem_store_sbas(rawdecoder_t *raw, int week, double tow, int prn, const uint8 *msg);

/* OEM3 logs. */
int decode_repb(rawdecoder_t *raw);
int decode_ionb(rawdecoder_t *raw);
int decode_utcb(rawdecoder_t *raw);
int decode_rgeb(rawdecoder_t *raw);
int decode_rged(rawdecoder_t *raw);
int decode_frmb(rawdecoder_t *raw);

#endif /* VAZOVO_OEM4_INTERNAL_H */
