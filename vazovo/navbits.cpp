/*
 * Navigation-bit frame decoding: raw demodulated symbols of one frame into
 * navigation words (GPS/QZSS LNAV with the IS-GPS-200 parity, GLONASS
 * strings from relative code and meander with the ICD check code, BeiDou
 * D1/D2 words de-interleaved with BCH(15,11) checks per the B1I ICD, Galileo
 * I/NAV page parts and NavIC subframes de-interleaved and decoded by the
 * Viterbi decoder). Layouts of the record and the results: navbits.h.
 */
#include "vazovo/navbits.h"
#include "vazovo/rcvframe_internal.h"
#include "vazovo/vazovo.h"

#include <cstring>

namespace
{

const int kRecWords = 12; /* byte offset of the ten words in the record */
const int kNWords = 10;
const int kGalSync = 50;    /* stream symbol of the Galileo page sync */
const int kGalCoded = 240;  /* coded symbols of a page part */
const int kGalBits = 114;   /* decoded bits of a page part */
const int kNavicBlock = 75; /* bytes of the assembled NavIC symbols */
const int kNavicCoded = 584;
const int kNavicBits = 286;
/* Frame types 27 and 28: up to 750 bits with the 6 tail bits of the code,
 * 1,512 symbols; the counts sit at record bytes 9 (extra symbols, signed)
 * and 10-11 (coded symbols, signed 16-bit little-endian). */
const int kConvBits = 750;
const int kConvSyms = 2 * (kConvBits + 6);

/* Stream symbol k of the record words: word 9 - k / 32, bit 31 - k % 32. */
inline int sym(const uint32 *w, int k)
{
    return (int)(w[9 - k / 32] >> (31 - k % 32)) & 1;
}

void load_words(const uint8 *rec, uint32 *w)
{
    for (int i = 0; i < kNWords; i++) w[i] = rf_u4l(rec + kRecWords + 4 * i);
}

void store_words(uint8 *rec, const uint32 *w)
{
    for (int i = 0; i < kNWords; i++)
        for (int k = 0; k < 4; k++) rec[kRecWords + 4 * i + k] = (uint8)(w[i] >> (8 * k));
}

/* The 30 stream symbols of subframe word i (first symbol in bit 29). */
uint32 stream_word(const uint32 *w, int i)
{
    uint32 v = 0;
    for (int k = 0; k < 30; k++) v = v << 1 | (uint32)sym(w, 30 * i + k);
    return v;
}

/* IS-GPS-200 parity bits D25-D30 of the 24 source data bits d (d1 in bit
 * 23) with D29* and D30* of the word before. */
uint32 gps_parity(uint32 d, int d29, int d30)
{
    static const uint32 mask[6] = { 0xEC7CD2, 0x763E69, 0xBB1F34, 0x5D8F9A, 0xAEC7CD, 0x2DEA27 };
    static const int prev[6] = { 29, 30, 29, 30, 30, 29 };
    uint32 p = 0;
    for (int i = 0; i < 6; i++) {
        int b = __builtin_parity(d & mask[i]) ^ (prev[i] == 29 ? d29 : d30);
        p = p << 1 | (uint32)b;
    }
    return p;
}

/* Remainder of the 15 bits through the x^4 + x + 1 division register. */
int bch_rem(const int *bits)
{
    int r = 0;
    for (int i = 0; i < 15; i++) {
        int fb = ((r >> 3) & 1) ^ (bits[i] & 1);
        r = ((r << 1) & 0xF) ^ (fb ? 0x3 : 0);
    }
    return r;
}

/* The 85-bit string of words (bit 85 at bit 20 of word 0) into 11 bytes,
 * idle bit 85 first. */
void string_bytes(const uint32 *words, uint8 *buf)
{
    memset(buf, 0, 11);
    for (int k = 85; k >= 1; k--) {
        int nb = k - 1; /* bit of the 85-bit number */
        int b = nb >= 64   ? (int)(words[0] >> (nb - 64)) & 1
                : nb >= 32 ? (int)(words[1] >> (nb - 32)) & 1
                           : (int)(words[2] >> nb) & 1;
        int pos = 85 - k;
        if (b) buf[pos >> 3] |= (uint8)(0x80 >> (pos & 7));
    }
}

} // namespace

int GpsWordParityOk(uint32 rev)
{
    uint32 w = NavBitsReverse32(rev);
    return gps_parity((w >> 6) & 0xFFFFFF, (int)(w >> 31) & 1, (int)(w >> 30) & 1) == (w & 0x3F);
}

void DecodeGpsLnavBits(uint32 *w)
{
    uint32 in[kNWords];
    memcpy(in, w, sizeof in);
    if (!sym(in, 0))
        for (int i = 0; i < kNWords; i++) in[i] = ~in[i];
    for (int i = 0; i < kNWords; i++) {
        uint32 word = stream_word(in, i);
        uint32 d29 = i ? (uint32)sym(in, 30 * i - 2) : 0, d30 = i ? (uint32)sym(in, 30 * i - 1) : 0;
        uint32 data = (word >> 6) & 0xFFFFFF;
        if (d30) data ^= 0xFFFFFF;
        uint32 out = data << 6 | (word & 0x3F);
        if (!GpsWordParityOk(NavBitsReverse32(d29 << 31 | d30 << 30 | out))) out |= 1u << 30;
        w[i] = out;
    }
}

int BdsWordDecode(uint32 word, int interleaved, uint32 *out)
{
    uint32 v = word & 0x3FFFFFFF;
    int ok;
    if (!interleaved) {
        int bits[15];
        for (int k = 0; k < 15; k++) bits[k] = (int)(v >> (14 - k)) & 1;
        ok = bch_rem(bits) == 0;
    } else {
        int c1[15], c2[15];
        for (int k = 0; k < 15; k++) {
            c1[k] = (int)(v >> (29 - 2 * k)) & 1;
            c2[k] = (int)(v >> (28 - 2 * k)) & 1;
        }
        ok = bch_rem(c1) == 0 && bch_rem(c2) == 0;
        uint32 info1 = 0, info2 = 0, par1 = 0, par2 = 0;
        for (int k = 0; k < 11; k++) {
            info1 = info1 << 1 | (uint32)c1[k];
            info2 = info2 << 1 | (uint32)c2[k];
        }
        for (int k = 11; k < 15; k++) {
            par1 = par1 << 1 | (uint32)c1[k];
            par2 = par2 << 1 | (uint32)c2[k];
        }
        v = info1 << 19 | info2 << 8 | par1 << 4 | par2;
    }
    if (out) *out = v;
    return ok;
}

void DecodeBdsBits(uint32 *w)
{
    uint32 in[kNWords];
    memcpy(in, w, sizeof in);
    if (!sym(in, 0))
        for (int i = 0; i < kNWords; i++) in[i] = ~in[i];
    for (int i = 0; i < kNWords; i++) {
        /* the two symbols before the word ride along above it */
        uint32 word = stream_word(in, i);
        if (i) word |= (uint32)sym(in, 30 * i - 2) << 31 | (uint32)sym(in, 30 * i - 1) << 30;
        uint32 out;
        if (!BdsWordDecode(word, i > 0, &out)) out |= 1u << 30;
        w[i] = out;
    }
}

void GloFirstChips(uint32 v, uint8 *chips)
{
    for (int k = 0; k < 16; k++) chips[k] = (uint8)((v >> (31 - 2 * k)) & 1);
}

void DecodeGloStringBits(uint32 *w)
{
    uint32 in[kNWords];
    memcpy(in, w, sizeof in);
    if (sym(in, 199))
        for (int i = 0; i < kNWords; i++) in[i] = ~in[i];
    /* the first chip of each meander pair of chips 0-191, relative code
     * undone against the one before */
    int bits[96];
    int prev = 0;
    for (int j = 0; j < 6; j++) {
        uint8 chips[16];
        GloFirstChips(in[9 - j], chips);
        for (int k = 0; k < 16; k++) {
            bits[16 * j + k] = chips[k] ^ prev;
            prev = chips[k];
        }
    }
    uint32 s[3] = { 0, 0, 0 };
    for (int k = 0; k < 85; k++) {
        int nb = 84 - k; /* string bit 85 - k at number bit 84 - k */
        if (!bits[k]) continue;
        if (nb >= 64)
            s[0] |= 1u << (nb - 64);
        else if (nb >= 32)
            s[1] |= 1u << (nb - 32);
        else
            s[2] |= 1u << nb;
    }
    int ok = GloStringCheck(s);
    w[0] = s[0] | (ok ? 1u << 24 : 0u);
    w[1] = s[1];
    w[2] = s[2];
}

void DecodeGalInavBits(uint32 *w)
{
    uint32 in[kNWords];
    memcpy(in, w, sizeof in);
    static const int sync[10] = { 0, 1, 0, 1, 1, 0, 0, 0, 0, 0 };
    int inverted = 1;
    for (int k = 0; k < 10; k++)
        if (sym(in, kGalSync + k) == sync[k]) inverted = 0;
    if (inverted)
        for (int i = 0; i < kNWords; i++) in[i] = ~in[i];
    uint8 coded[kGalCoded], dei[kGalCoded], soft[kGalCoded];
    for (int k = 0; k < kGalCoded; k++) coded[k] = (uint8)sym(in, kGalSync + 10 + k);
    NavBitsDeinterleave(coded, 30, 8, dei);
    for (int k = 0; k < kGalCoded; k++) {
        int b = dei[k];
        if (k & 1) b ^= 1; /* the second code output is sent inverted */
        soft[k] = (uint8)(b ? 255 : 0);
    }
    uint8 out[15];
    memset(out, 0, sizeof out);
    vitdecoder_t *v = vit_new(kGalBits + 6);
    if (v) {
        vit_init(v, 0);
        vit_update(v, soft, kGalCoded / 2);
        vit_chainback(v, out, kGalBits, 0);
        vit_delete(v);
    }
    out[14] &= 0xC0; /* bits 112 and 113 only */
    uint8 bytes[40];
    for (int i = 0; i < kNWords; i++)
        for (int k = 0; k < 4; k++) bytes[4 * i + k] = (uint8)(w[i] >> (8 * k));
    memcpy(bytes, out, 15);
    for (int i = 0; i < kNWords; i++) w[i] = rf_u4l(bytes + 4 * i);
}

void DecodeNavicBits(uint32 *w, const uint8 *block)
{
    memset(w, 0, kNWords * sizeof(uint32));
    if (!block) return;
    uint8 b[kNavicBlock];
    memcpy(b, block, sizeof b);
    if (b[0] == 0x14 && b[1] == 0x6F) {
        for (int i = 0; i < kNavicBlock; i++) b[i] = (uint8)~b[i];
    } else if (!(b[0] == 0xEB && b[1] == 0x90)) {
        return;
    }
    uint8 coded[kNavicCoded], dei[kNavicCoded];
    for (int k = 0; k < kNavicCoded; k++) {
        int pos = 16 + k;
        coded[k] = (uint8)((b[pos >> 3] >> (7 - (pos & 7))) & 1);
    }
    NavBitsDeinterleave(coded, 73, 8, dei);
    for (int k = 0; k < kNavicCoded; k++) dei[k] = (uint8)(dei[k] ? 255 : 0);
    uint8 out[36];
    memset(out, 0, sizeof out);
    vitdecoder_t *v = vit_new(kNavicBits + 6);
    if (v) {
        vit_init(v, 0);
        vit_update(v, dei, kNavicCoded / 2);
        vit_chainback(v, out, kNavicBits, 0);
        vit_delete(v);
    }
    /* CRC-24Q over two zero bits and decoded bits 0-261 (33 bytes) */
    uint8 crcbuf[33];
    memset(crcbuf, 0, sizeof crcbuf);
    for (int k = 0; k < 262; k++) {
        int bit = (out[k >> 3] >> (7 - (k & 7))) & 1;
        int pos = k + 2;
        if (bit) crcbuf[pos >> 3] |= (uint8)(0x80 >> (pos & 7));
    }
    uint32 crc = rdbitsu(out, 262, 24);
    uint8 bytes[40];
    memset(bytes, 0, sizeof bytes);
    memcpy(bytes, out, 33);
    if (rtk_crc24q(crcbuf, 33) != crc) bytes[35] |= 0x80;
    for (int i = 0; i < kNWords; i++) w[i] = rf_u4l(bytes + 4 * i);
    w[9] = 0;
}

uint32 NavBitsReverse32(uint32 v)
{
    uint32 r = 0;
    for (int i = 0; i < 32; i++, v >>= 1) r = r << 1 | (v & 1);
    return r;
}

int Bch1511Check(const int *bits)
{
    return bits && bch_rem(bits) == 0;
}

int GloStringCheck(const uint32 *words)
{
    uint8 buf[11];
    string_bytes(words, buf);
    return glostr_check(buf);
}

void NavBitsDeinterleave(const uint8 *in, int cols, int rows, uint8 *out)
{
    if (cols <= 0 || rows <= 0 || cols * rows > 600) return;
    for (int c = 0; c < cols; c++)
        for (int r = 0; r < rows; r++) out[rows * c + r] = in[cols * r + c];
}

int DecodeConvBits(const uint8 *rec, const uint8 *syms, int nsyms, uint8 *out, int outlen)
{
    if (!rec) return -1;
    int type = rec[7];
    if (type != 27 && type != 28) return type;
    int extra = (int8)rec[9];
    int coded = (int16)(uint16)(rec[10] | rec[11] << 8);
    if (coded < 0 || extra < 0 || coded + extra > kConvSyms) return -1;
    int total = coded + extra, pairs = total / 2, nbits = coded / 2;
    /* every symbol read lies in the caller's buffer, every bit written in
     * its output, and the tail steps behind the last bit were fed */
    if (!syms || nsyms < total || !out || outlen < (nbits + 7) / 8 || nbits + 6 > pairs) return -1;
    uint8 soft[kConvSyms];
    for (int k = 0; k < total; k++) soft[k] = syms[k] == 1 ? 0 : 255; /* +1 a 0 bit, -1 a 1 bit */
    vitdecoder_t *v = vit_new(kConvBits);
    if (!v) return -1;
    vit_init(v, 0);
    int r = vit_update(v, soft, pairs) == 0 && vit_chainback(v, out, nbits, 0) == 0 ? 0 : -1;
    vit_delete(v);
    return r;
}

int NavBitsClz(uint32 v)
{
    return v ? __builtin_clz(v) : 31;
}

int DecodeNavBitsByType(int type, uint32 *w, const uint8 *navic)
{
    switch (type) {
    case 1: DecodeGpsLnavBits(w); return 0;
    case 9: DecodeGalInavBits(w); return 0;
    case 20: DecodeGloStringBits(w); return 0;
    case 22:
    case 23: DecodeBdsBits(w); return 0;
    case 33: DecodeNavicBits(w, navic); return 0;
    default: return -1;
    }
}

int decodenavbits(uint8 *rec, const uint8 *navic)
{
    if (!rec) return 0;
    uint32 w[kNWords];
    load_words(rec, w);
    if (DecodeNavBitsByType(rec[7], w, navic) == 0) store_words(rec, w);
    return 0;
}
