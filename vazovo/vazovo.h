/*
 * vazovo: GNSS library of Marlite.
 *
 * Plain records and free functions, C-style C++17. Results are int codes and
 * nothing is thrown: receiver decoders return -1 for a bad message, 0 while a
 * message is incomplete and a positive message id otherwise; file readers
 * return -2 at the end of a file.
 *
 * Each area of the library keeps its declarations in its own section below,
 * in the order of the library's areas. Keep a section to its area.
 */
#ifndef VAZOVO_H
#define VAZOVO_H

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <ctime>

/* ==== base types and constants ========================================== */

typedef uint8_t  uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef int8_t   int8;
typedef int16_t  int16;
typedef int32_t  int32;
typedef int64_t  int64;

#define VZ_PI    3.1415926535897932   /* pi */
#define VZ_D2R   (VZ_PI / 180.0)       /* degrees to radians */
#define VZ_R2D   (180.0 / VZ_PI)       /* radians to degrees */
#define VZ_CLIGHT 299792458.0          /* speed of light (m/s) */

/* System codes: one bit each, combined into masks. */
#define SYS_NONE 0x00
#define SYS_GPS  0x01
#define SYS_SBS  0x02
#define SYS_GLO  0x04
#define SYS_GAL  0x08
#define SYS_QZS  0x10
#define SYS_BDS  0x20
#define SYS_IRN  0x40
#define SYS_LEO  0x80

/* Dense satellite index 1..MAXSAT, SBAS last; 0 means no satellite. */
#define MAXSAT 198

/* An instant: whole seconds since 1970-01-01 00:00:00 of the scale the value
 * carries, plus a fraction. The zero value means "no time". */
typedef struct {
    int64  time;
    double sec;
} epochtime_t;

/* ==== time values and GNSS time scales =================================== */

/* ==== diagnostics hooks ================================================== */

/* ==== satellite numbering and signal codes =============================== */

/* Satellite index ranges (index 0 = none): GPS 1-32 (PRN), GLONASS 33-59
 * (slot + 32), Galileo 60-95 (PRN + 59), QZSS 96-105 (PRN 193-202, PRN - 97),
 * BeiDou 106-168 (PRN + 105), NavIC 169-175 (PRN + 168), SBAS 176-198
 * (PRN 120-142, PRN + 56). LEO satellites are never numbered. */
#define MAXOBSCODE 57   /* observation codes are numbered 1..57, 0 = none */
#define MAXCODEPRI 15   /* letters of one code-priority string */

/* Index of a system and PRN; 0 for an unknown system or a PRN out of range. */
int  satindex(int sys, int prn);
/* System code of an index and its PRN (when prn is not null); an index
 * outside 1..MAXSAT gives 0 and PRN 0. */
int  satindexsys(int sat, int *prn);
/* Receiver-clock slot of the single-point estimator: GLONASS 1, Galileo 2,
 * BeiDou 3, NavIC 4, every other system 0; stores the PRN like satindexsys. */
int  sysclockslot(int sat, int *prn);
/* GPS 0, GLONASS 1, Galileo 2, QZSS 3, BeiDou 4, NavIC 5, LEO 6, else -1. */
int  sysorderindex(int sys);
/* 1 for a QZSS PRN 199..201, else 0. */
int  qzsupperprn(int prn);
/* Index of a text id ("G05", "R01", "J01", "S20", "120"); 0 when the text
 * is not one. */
int  satidparse(const char *text);
/* Writes the three-character text id, or "" for an invalid index. text must
 * hold at least 4 characters. */
void satidformat(int sat, char *text);
/* The text id in a process-wide buffer overwritten by each call. */
const char *satidtext(int sat);
/* Number 1..MAXOBSCODE of a two-character code ("1C", "5Q") and its
 * frequency index 1..7 in *freq; 0 (and 0) when it is not one. */
int  obscodeparse(const char *code, int *freq);
/* Text of a code number and its frequency index; "" and 0 for 0 or a number
 * outside the table. */
const char *obscodetext(int code, int *freq);
/* Sets the priority letters (highest first, at most MAXCODEPRI taken) of
 * frequency index freq (1..7) for every system in sysmask. */
void setcodepri(int sysmask, int freq, const char *letters);
/* Priority 0..15 of a code for a system: 15 when an option "-GL1W" (system
 * letter, "L", code) forces this code, 0 when it forces another code of the
 * same frequency, else 14 - the letter's place in the priority string (0
 * when absent). opt may be null. */
int  obscodepriority(int sys, int code, const char *opt);
/* Frequency slot 1..3 of a code for a satellite, 0 when it has none. */
int  codefreqslot(int sat, int code);
/* Code that stands for slot 0..2 of a satellite's system (0 when none); -1
 * for another slot or a system without codes (SBAS, none). */
int  slotobscode(int sat, int slot);
/* Replaces the slot codes of BeiDou PRNs above 16 when selector is 255. */
void setbds3slotcodes(int selector, const uint8 codes[3]);

/* ==== bit access, checksums and GPS word parity ========================== */

/* Bit position p of a buffer is bit 7 - (p mod 8) of byte p / 8: position 0
 * is the most significant bit of byte 0 and fields run most significant bit
 * first. Fields are 1 to 32 bits wide. The readers and writers do not check
 * bounds: pos + len bits must lie inside the buffer (the bit buffer below
 * offers checked variants). */

/* Unsigned field of len bits at pos; len 0 gives 0. */
uint32 rdbitsu(const uint8 *buf, int pos, int len);
/* The same field as a two's-complement value. */
int32  rdbitss(const uint8 *buf, int pos, int len);
/* Writes the low len bits of value at pos, other bits untouched; a len
 * outside 1..32 writes nothing. */
void   wrbitsu(uint8 *buf, int pos, int len, uint32 value);
/* Writes a signed value in len bits; an out-of-range value keeps its sign. */
void   wrbitss(uint8 *buf, int pos, int len, int32 value);

/* CRC-32 of the OEM-style binary logs: reflected 0x04C11DB7, initial 0, no
 * final XOR ("123456789" gives 0x2DFD2D88). len <= 0 gives 0. */
uint32 rtk_crc32(const uint8 *buf, int len);
/* CRC-24Q of RTCM 3 (0x864CFB, initial 0): "123456789" gives 0xCDE703. */
uint32 rtk_crc24q(const uint8 *buf, int len);
/* CRC-16 with the XMODEM parameters (0x1021, initial 0): "123456789" gives
 * 0x31C3. */
uint16 rtk_crc16(const uint8 *buf, int len);

/* GPS navigation word (IS-GPS-200): bit 31 D29*, bit 30 D30*, bits 29-6 the
 * data bits d1..d24 as transmitted, bits 5-0 the parity D25..D30.
 * decodeword returns 1 and the 24 true data bits in data[0..2] when the
 * parity matches, else 0 with data untouched. */
int    decodeword(uint32 word, uint8 *data);
/* bits: d1..d24 in bits 23-0, D30* in bit 24, D29* in bit 25. Stores the
 * 30-bit word with its parity (data inverted when D30* is set) and returns 1;
 * 0 when word is null. */
int    encodeword(uint32 bits, uint32 *word);

/* ==== bit buffer ========================================================= */

/* Bounds-checked bit fields. Lengths, capacities and positions are in bits;
 * bit order as above. Results: 0 success, BITBUF_ETOOWIDE the field is wider
 * than the operation allows or does not fit the destination capacity,
 * BITBUF_ERANGE the field lies beyond the data (or at a negative position),
 * BITBUF_EARG bad arguments to bitfieldmerge or a null output. */
#define BITBUF_OK        0
#define BITBUF_ETOOWIDE  (-100)
#define BITBUF_ERANGE    (-99)
#define BITBUF_EARG      (-97)

/* Bytes needed for n bits; 0 for n <= 0. */
int  bitsforbytes(int n);
/* Splits a position into its byte index and its bit index (0 = MSB). */
void bitposition(int pos, int *byte, int *bit);

/* Readers: *out is 0 first; a width of 0 reads the empty field (0). */
int  bitfieldgetu(int *out, const uint8 *data, int datalen, int pos, int n);
int  bitfieldgets(int *out, const uint8 *data, int datalen, int pos, int n);
int  bitfieldgetsm(int *out, const uint8 *data, int datalen, int pos, int n);
int  bitfieldgetu64(uint64 *out, const uint8 *data, int datalen, int pos, int n);
int  bitfieldgetsm64(int64 *out, const uint8 *data, int datalen, int pos, int n);
/* n bits from pos copied to dst, left-aligned from dst[0] (dstcap in bits). */
int  bitfieldextract(uint8 *dst, int dstcap, const uint8 *data, int datalen,
                     int pos, int n);
/* Appenders write whole bytes from bit len on: the bits of the last touched
 * byte after the field become 0. src holds the field left-aligned. */
int  bitfieldappend(uint8 *buf, int len, int cap, const uint8 *src, int n);
int  bitfieldappendu(uint8 *buf, int len, int cap, uint32 value, int n);
int  bitfieldappends(uint8 *buf, int len, int cap, int32 value, int n);
int  bitfieldappendsm(uint8 *buf, int len, int cap, int32 value, int n);
int  bitfieldappendu64(uint8 *buf, int len, int cap, uint64 value, int n);
int  bitfieldappendsm64(uint8 *buf, int len, int cap, int64 value, int n);
/* Copy and put keep every bit of the destination outside the field. */
int  bitfieldcopy(uint8 *dst, int dstpos, int dstcap, const uint8 *src,
                  int srcpos, int n);
int  bitfieldputu(uint8 *buf, int pos, int cap, uint32 value, int n);
void putbe32(uint8 *out, uint32 value);
void putbe64(uint8 *out, uint64 value);
/* (hi masked to nhi bits) << nlo | lo; nhi + nlo at most 32. */
int  bitfieldmerge(int *out, int hi, int nhi, int lo, int nlo);
/* The same, sign-extended from bit nhi + nlo - 1. */
int  bitfieldmerges(int *out, int hi, int nhi, int lo, int nlo);

/* ==== small formatted-print engine ======================================= */

/* ==== vectors, matrices, least squares and Kalman filter ================= */

/* ==== coordinates and transforms ========================================= */

/* ==== end of areas ======================================================= */

#endif /* VAZOVO_H */
