/*
 * Bounds-checked bit buffer (bitbuf.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_BITBUF_H
#define VAZOVO_BITBUF_H

/* Bounds-checked bit fields. Lengths, capacities and positions are in bits;
 * bit order as above. Results: 0 success, BITBUF_ETOOWIDE the field is wider
 * than the operation allows or does not fit the destination capacity,
 * BITBUF_ERANGE the field lies beyond the data (or at a negative position),
 * BITBUF_EARG bad arguments to bitfieldmerge or a null output. */
#define BITBUF_OK       0
#define BITBUF_ETOOWIDE (-100)
#define BITBUF_ERANGE   (-99)
#define BITBUF_EARG     (-97)

/* Bytes needed for n bits; 0 for n <= 0. */
int bitsforbytes(int n);
/* Splits a position into its byte index and its bit index (0 = MSB). */
void bitposition(int pos, int *byte, int *bit);

/* Readers: *out is 0 first; a width of 0 reads the empty field (0). */
int bitfieldgetu(int *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgets(int *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgetsm(int *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgetu64(uint64 *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgetsm64(int64 *out, const uint8 *data, int datalen, int pos, int n);
/* n bits from pos copied to dst, left-aligned from dst[0] (dstcap in bits). */
int bitfieldextract(uint8 *dst, int dstcap, const uint8 *data, int datalen, int pos, int n);
/* Appenders write whole bytes from bit len on: the bits of the last touched
 * byte after the field become 0. src holds the field left-aligned. */
int bitfieldappend(uint8 *buf, int len, int cap, const uint8 *src, int n);
int bitfieldappendu(uint8 *buf, int len, int cap, uint32 value, int n);
int bitfieldappends(uint8 *buf, int len, int cap, int32 value, int n);
int bitfieldappendsm(uint8 *buf, int len, int cap, int32 value, int n);
int bitfieldappendu64(uint8 *buf, int len, int cap, uint64 value, int n);
int bitfieldappendsm64(uint8 *buf, int len, int cap, int64 value, int n);
/* Copy and put keep every bit of the destination outside the field. */
int bitfieldcopy(uint8 *dst, int dstpos, int dstcap, const uint8 *src, int srcpos, int n);
int bitfieldputu(uint8 *buf, int pos, int cap, uint32 value, int n);
void putbe32(uint8 *out, uint32 value);
void putbe64(uint8 *out, uint64 value);
/* (hi masked to nhi bits) << nlo | lo; nhi + nlo at most 32. */
int bitfieldmerge(int *out, int hi, int nhi, int lo, int nlo);
/* The same, sign-extended from bit nhi + nlo - 1. */
int bitfieldmerges(int *out, int hi, int nhi, int lo, int nlo);

#endif /* VAZOVO_BITBUF_H */
