/*
 * Bit fields, checksums and GPS word parity (bits.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_BITS_H
#define VAZOVO_BITS_H

/* Bit position p of a buffer is bit 7 - (p mod 8) of byte p / 8: position 0
 * is the most significant bit of byte 0 and fields run most significant bit
 * first. Fields are 1 to 32 bits wide. The readers and writers do not check
 * bounds: pos + len bits must lie inside the buffer (the bit buffer below
 * offers checked variants). */

/* Unsigned field of len bits at pos; len 0 gives 0. */
uint32 rdbitsu(const uint8 *buf, int pos, int len);
/* The same field as a two's-complement value. */
int32 rdbitss(const uint8 *buf, int pos, int len);
/* Writes the low len bits of value at pos, other bits untouched; a len
 * outside 1..32 writes nothing. */
void wrbitsu(uint8 *buf, int pos, int len, uint32 value);
/* Writes a signed value in len bits; an out-of-range value keeps its sign. */
void wrbitss(uint8 *buf, int pos, int len, int32 value);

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
int decodeword(uint32 word, uint8 *data);
/* bits: d1..d24 in bits 23-0, D30* in bit 24, D29* in bit 25. Stores the
 * 30-bit word with its parity (data inverted when D30* is set) and returns 1;
 * 0 when word is null. */
int encodeword(uint32 bits, uint32 *word);

#endif /* VAZOVO_BITS_H */
