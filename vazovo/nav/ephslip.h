/*
 * Raw navigation-subframe store "EphSlip" (nav/ephslip.cpp), its QZSS
 * page-pattern tracker (nav/qzsstpt.cpp) and the navigation-bit re-encoders
 * (nav/navenc.cpp): GPS/QZSS word parity (IS-GPS-200 20.3.5), BeiDou
 * BCH(15,11) parity and word interleaving (B1I ICD 5.1.3), the GLONASS
 * Hamming code, relative code, meander and time mark (GLONASS ICD 3.3.2,
 * 4.7), and the setters of the time fields.
 *
 * Buffers are byte strings whose bits count from the most significant bit of
 * byte 0. The store and the tracker are process-wide; every function takes
 * one lock, so that decoders of several threads may call them.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_NAV_EPHSLIP_H
#define VAZOVO_NAV_EPHSLIP_H

/* ---- re-encoding ---------------------------------------------------------- */

/* BCH(15,11) parity (generator x^4 + x + 1) of the 11 information bits
 * right-aligned in 2 bytes (bits 5-15); clears the upper 5 bits of byte 0.
 * The 4 parity bits (0-15). */
uint8 Bch1511Parity(uint8 *buf);
/* Transmitted word (bits 2-31 of out, 4 bytes) of two 15-bit codewords held
 * in bits 1-15 of 2 bytes each: out bit 2i = bit i of cw1, 2i + 1 of cw2. */
void BdsInterleave(const uint8 *cw1, const uint8 *cw2, uint8 *out);
/* One GPS/QZSS word in place (4 bytes: data bits 0-23; out: transmitted
 * data, D25-D30 at 24-29, zeros at 30-31). solve sets data bits 24 and 23
 * so that D29 and D30 are 0. */
void GpsWordEncode(uint8 *word, int d29s, int d30s, int solve);
/* Words 1 and 3-10 of a 300-bit subframe (38 bytes) in place; the
 * hand-over word (bits 30-59) is left as it is. */
void GpsSubframeEncode(uint8 *subframe);
/* The 8 check bits of an 85-bit GLONASS string (11 bytes): b8 in the most
 * significant bit, so that 8 bits written at bit 77 put each in place. */
uint8 GloHammingCode(const uint8 *str);
/* The string in the first 11 bytes of a 25-byte buffer into its 200 chips:
 * relative code, meander, then the 30-chip time mark. */
void GloMeander(uint8 *buf);
/* BeiDou seconds of week of a stored subframe (set, or added when add is
 * non-zero), with the three parities that cover them. */
void BdsSetSow(uint8 *subframe, uint32 value, int add);
/* GPS/QZSS TOW count of the hand-over word (set, or the stored count plus
 * value / 6 when add is non-zero), 17 bits; the parity is not touched. */
void GpsSetTow(uint8 *subframe, uint32 value, int add);
/* The spare chip slot of a GLONASS string-1 slot (375 bytes further). */
uint8 *GloStr1Spare(uint8 *str1slot);
/* Brings the time of the stored string 1 to t (Moscow time of day) and
 * rebuilds its chips in the spare slot: 1 refreshed, 0 less than 2 s to go,
 * -1 the stored string is more than 1,800 s older than t. */
int GloSetStr1Time(uint8 *str1slot, epochtime_t t);

/* ---- QZSS page-pattern tracker ------------------------------------------ */

#define QZSSTPT_HEADER 130 /* pattern header bytes kept with the store */

/* Feeds one subframe (id, TOW count, page id). */
void TrackQzssTpt(uint8 subframe, uint32 tow, uint8 page);
/* Position of a subframe 4 or 5 in its pattern, -1 when not tracking. */
int QzssTptIndex(int subframe, uint32 tow);
/* Page id at a position, -1 when none. */
int QzssTptPageAt(int subframe, int position);
/* Page id of the subframe 4 or 5 with a TOW count, -1 when none. */
int QzssTptPage(int subframe, uint32 tow);
/* Store slot of a page id (0-10 as they are, 51 11, 55 12, 56 13, 61 14),
 * -1 for others. */
int QzssPageSlot(int page);
/* Slot of the page carried by a subframe 4 or 5, -1 when none. */
int QzssTptSlot(int subframe, uint32 tow);
/* 1 while tracking, 0 while learning. */
uint8 IsQzssTptValid(void);
/* Writes lengths and tables into the store's pattern header. */
void SaveQzssTptHeader(int len4, const uint8 *tab4, int len5, const uint8 *tab5);
/* Rebuilds the tracker from a 130-byte header (defaults when a table is
 * missing). */
int RestoreQzssTpt(const uint8 *header);
/* Back to the start state: learning, empty tables (tests). */
void QzssTptReset(void);

/* ---- raw navigation store ------------------------------------------------- */

/* Bytes of the store and of "raweph.dat": the 279,242 bytes of the BeiDou,
 * GPS, GLONASS and QZSS regions and the QZSS pattern header, then the GEO
 * blocks of BeiDou PRN 59-63 (5 x 5,624 bytes). */
#define RAWEPH_SIZE 307362

/* Stores one subframe, page or string (38 source bytes; GLONASS: the
 * string's 11 bytes first). 0 stored, -1 refused. */
int PutRawEph(int sat, int frame, int page, const uint8 *src);
/* The 8 bits (GLONASS: chips) broadcast just before the bit in progress at
 * t, the earliest in the most significant bit. 0, or -1 (out is then 0).
 * Modes 0, 3 and 4 write the current time of week into the slot. */
int GetRawEphBits(int sat, int mode, epochtime_t t, uint8 *out);
/* Marks the slot on the air at t invalid (filled with 0xFF). */
void InvalidRawEph(int sat, int unused, epochtime_t t);
/* Writes the store to "raweph.dat" in the store folder: 0, -1 when the
 * file was not written whole. */
int SaveRawEph(void);
/* Reads "raweph.dat" over the store from its first byte: at most
 * RAWEPH_SIZE bytes, a shorter file replacing only the bytes it holds; a
 * file that cannot be opened leaves the store as it was. Then, in every
 * case, rebuilds the QZSS tracker from the store's pattern header (the
 * default patterns when it holds none). 0; 2 when the load hook declines
 * (nothing is read or rebuilt then). */
int LoadRawEph(void);
/* Zeroes the store; saves it when the low byte of flag is non-zero (the
 * result of SaveRawEph), else 0. */
int ClearRawEph(int flag);
/* Folder of "raweph.dat" (null or "": the working directory). */
void RawEphSetFolder(const char *folder);
/* Slot offset in the store, -1 when there is none. */
int RawEphOffset(int sat, int frame, int page);
/* Frame id, page number, bit index (and seconds s, may be null) of what
 * sat broadcasts at t: 0 or -1. */
int RawEphTimeToFrame(int sat, epochtime_t t, int *frame, int *page, int *bit, double *secs);
/* 1 for the modes that write the time (0, 3, 4). */
int RawEphModeSetsTime(int mode);
/* Fills an empty slot from another satellite: 1 filled with a time field
 * that is off, 0 filled, -1 none. */
int FillRawEphFromOthers(int sat, int frame, int page, int offset, epochtime_t t);
/* Hooks of the store: do nothing (0). */
int PutRawEphWords(rawdecoder_t *raw, const uint32 *words, int sat);
int RawEphLoadHook(void);
/* Copy of the store image (RAWEPH_SIZE bytes) for tests and tools. */
void RawEphImage(uint8 *out);

#endif /* VAZOVO_NAV_EPHSLIP_H */
