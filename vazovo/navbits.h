/*
 * Navigation-bit frame decoding (navbits.cpp) and the soft-decision Viterbi
 * decoder (viterbi.cpp) of the K=7, rate-1/2 convolutional code with the
 * generators 171 and 133 (octal) that Galileo I/NAV (OS SIS ICD 4.1.4) and
 * NavIC (SPS ICD 5.3) use.
 *
 * decodenavbits turns the raw demodulated symbols of one navigation frame
 * (a 52-byte record: frame type at byte 7, ten little-endian 32-bit words at
 * bytes 12-51 holding 320 symbols in time order from bit 31 of word 9 down
 * to bit 0 of word 0) into navigation words, by frame type:
 *   1      GPS/QZSS LNAV subframe: word i = subframe word i+1, data bits
 *          29-6 (D30* removed), received parity 5-0, bit 30 set when the
 *          IS-GPS-200 parity fails;
 *   9      Galileo I/NAV page part: the 114 decoded bits over bytes 0-14 of
 *          the word area;
 *   20     GLONASS string: words 0-2 the 85-bit string (string bit k at bit
 *          k-1 of the number), bit 24 of word 0 set when the check code holds;
 *   22, 23 BeiDou D1/D2 subframe: word i = subframe word i+1, words 2-10 as
 *          information 1, information 2, parity 1, parity 2; bit 30 set when
 *          a BCH(15,11) check fails;
 *   33     NavIC subframe from the separate 75-byte block: decoded bits
 *          0-263 in bytes 0-32, bit 31 of word 8 set when the CRC-24Q fails,
 *          all zero when no sync is found;
 *   other  the words unchanged.
 * Inverted symbol polarity is recognised from each frame's known pattern.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_NAVBITS_H
#define VAZOVO_NAVBITS_H

/* ---- Viterbi decoder ------------------------------------------------------ */

typedef struct vitdecoder_t vitdecoder_t;

/* A decoder for up to maxbits decoded bits (and 6 tail bits), reset to start
 * state 0; null when memory runs out. */
vitdecoder_t *vit_new(int maxbits);
/* Resets the metrics: start state (modulo 64) 0, every other 63. 0, or -1
 * without a decoder. */
int vit_init(vitdecoder_t *vit, int startstate);
/* Runs npairs trellis steps over soft symbols (0 sure 0, 255 sure 1), two
 * per step; successive calls go on. 0; -1 without a decoder or when the
 * steps would pass the decision store (nothing is run then). */
int vit_update(vitdecoder_t *vit, const uint8 *syms, int npairs);
/* Traces nbits decoded bits back from endstate into out, most significant
 * bit first (out holds (nbits + 7) / 8 bytes). 0, or -1 without a decoder
 * or for more bits than were decoded. */
int vit_chainback(vitdecoder_t *vit, uint8 *out, int nbits, int endstate);
void vit_delete(vitdecoder_t *vit);

/* ---- frame decoding ------------------------------------------------------- */

/* Decodes the 52-byte record in place; navic is the 75-byte NavIC block of
 * frame type 33 (may be null for the other types). Always 0. */
int decodenavbits(uint8 *rec, const uint8 *navic);
/* Convolutionally coded block of frame types 27 and 28 (not handled by
 * decodenavbits): the record's byte 9 counts the extra symbols (the code's
 * tail, signed) and bytes 10-11 the coded symbols (signed 16-bit
 * little-endian), at most 1,512 together. syms holds nsyms symbol bytes,
 * 1 for a 0 bit and anything else for a 1 bit (bipolar +1/-1). The
 * symbols are decoded from state 0 to end state 0 and coded / 2 bits are
 * written to out (outlen bytes), most significant bit first. 0 decoded; -1
 * for counts that are negative, beyond 1,512 symbols or the buffers, or
 * that leave no 6 tail steps behind the bits; any other frame type is
 * returned as it is. */
int DecodeConvBits(const uint8 *rec, const uint8 *syms, int nsyms, uint8 *out, int outlen);
/* 1 when the 15 bits (one per element, first bit first) are a BCH(15,11)
 * codeword of x^4 + x + 1. */
int Bch1511Check(const int *bits);
/* 1 when the string passes the GLONASS check code (the rule of
 * glostr_check); words hold string bits 85..1 as three words, bit 85 at bit
 * 20 of word 0. */
int GloStringCheck(const uint32 *words);
/* Block de-interleaver: out[rows c + r] = in[cols r + c]; sizes above 600
 * leave out untouched. */
void NavBitsDeinterleave(const uint8 *in, int cols, int rows, uint8 *out);
/* v with its bit order reversed. */
uint32 NavBitsReverse32(uint32 v);
/* Leading zero bits of v; 31 for 0. */
int NavBitsClz(uint32 v);

/* The frame decoders behind decodenavbits, on the ten words of a record
 * (w[0..9], stream symbol 0 in bit 31 of w[9]), decoded in place as
 * described above; DecodeNavicBits takes its symbols from the 75-byte
 * block (ten zero words without one). */
void DecodeGpsLnavBits(uint32 *w);
void DecodeGalInavBits(uint32 *w);
void DecodeGloStringBits(uint32 *w);
void DecodeBdsBits(uint32 *w);
void DecodeNavicBits(uint32 *w, const uint8 *block);
/* The frame decoder of a frame type: 0, or -1 for a type without one (the
 * words are left as they are). */
int DecodeNavBitsByType(int type, uint32 *w, const uint8 *navic);
/* 1 when the IS-GPS-200 parity of a word holds; rev is the bit-reversed
 * form (NavBitsReverse32) of D29* D30* in bits 31-30, the 24 data bits as
 * sent in bits 29-6 and the parity bits in bits 5-0. */
int GpsWordParityOk(uint32 rev);
/* One BeiDou word (the 30 symbols in bits 29-0, first symbol in bit 29; bits
 * 31-30 the two symbols before it, not used): not interleaved (the first
 * word of a subframe), the word as it is, its last 15 bits a BCH(15,11)
 * codeword; interleaved, information 1 (bits 29-19), information 2 (18-8),
 * parity 1 (7-4) and parity 2 (3-0) of the codewords at the even and odd
 * symbols. out (may be null) receives the 30-bit result. 1 when the
 * codewords pass. */
int BdsWordDecode(uint32 word, int interleaved, uint32 *out);
/* The 16 chips at bits 31, 29, ..., 1 of v, one per byte, bit 31 first. */
void GloFirstChips(uint32 v, uint8 *chips);

#endif /* VAZOVO_NAVBITS_H */
