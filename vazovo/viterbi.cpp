/*
 * Soft-decision Viterbi decoder of the K=7, rate-1/2 convolutional code with
 * generators 171 and 133 (octal), as Galileo I/NAV and NavIC transmit it.
 *
 * The encoder state is the last 6 input bits, the newest in bit 0; with the
 * newest input bit at bit 0 of a 7-bit register the generators read 0x4F and
 * 0x6D. New state 2i + b comes from old state i or i + 32; the decision bit
 * of a state tells which (1: i + 32), that is the input bit of 6 steps
 * before, so the bit j decoded lies in decision entry j + 6.
 *
 * Path metrics are sums of soft distances (0..510 per step). Any state
 * reaches any other within 6 steps, so after the first steps no metric lies
 * more than 6 x 510 above the smallest one; subtracting the metric of state 0
 * after every step therefore keeps them within 16 bits without changing a
 * single comparison. That lets the add-compare-select run on eight states
 * per SSE2 instruction; other machines take the plain loop, which makes the
 * same decisions.
 */
#include "vazovo/navbits.h"
#include "vazovo/vazovo.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

const int kStates = 64;
const uint32 kPolyA = 0x4F;
const uint32 kPolyB = 0x6D;

/* Byte parity table: entry v is the parity of v. */
struct ParityTable {
    uint8 p[256];
    ParityTable()
    {
        for (int v = 0; v < 256; v++) {
            int b = 0;
            for (int x = v; x; x >>= 1) b ^= x & 1;
            p[v] = (uint8)b;
        }
    }
};

/* Built once, on first use; the construction of a function-local static is
 * thread-safe. */
const uint8 *vit_paritytab_init()
{
    static const ParityTable t;
    return t.p;
}

int vit_parity8(uint8 v)
{
    return vit_paritytab_init()[v];
}

/* Parity of a 32-bit value: its four bytes folded into one. */
int vit_parity32(uint32 v)
{
    v ^= v >> 16;
    v ^= v >> 8;
    return vit_parity8((uint8)v);
}

/* Branch outputs of the 32 butterflies: 255 where the generator's parity
 * over the register 2i is 1. */
struct BranchTables {
    alignas(16) int16 a[32];
    alignas(16) int16 b[32];
    BranchTables()
    {
        for (uint32 i = 0; i < 32; i++) {
            a[i] = (int16)(vit_parity32((2 * i) & kPolyA) ? 255 : 0);
            b[i] = (int16)(vit_parity32((2 * i) & kPolyB) ? 255 : 0);
        }
    }
};

const BranchTables &vit_branchtab()
{
    static const BranchTables t;
    return t;
}

} // namespace

struct vitdecoder_t {
    alignas(16) int16 metrics[2][kStates];
    int16 *oldm, *newm;
    uint32 (*decisions)[2]; /* 64 decision bits per step */
    int nentries;           /* maxbits + 6 */
    int pos;                /* next entry to write */
};

vitdecoder_t *vit_new(int maxbits)
{
    if (maxbits < 0 || maxbits > (1 << 24)) return nullptr;
    /* aligned_alloc wants a size that is a multiple of the alignment */
    size_t size = (sizeof(vitdecoder_t) + 15) / 16 * 16;
    vitdecoder_t *v = (vitdecoder_t *)aligned_alloc(16, size);
    if (!v) return nullptr;
    memset(v, 0, size);
    v->nentries = maxbits + 6;
    v->decisions = (uint32(*)[2])calloc((size_t)v->nentries, sizeof(uint32[2]));
    if (!v->decisions) {
        free(v);
        return nullptr;
    }
    (void)vit_branchtab();
    vit_init(v, 0);
    return v;
}

int vit_init(vitdecoder_t *v, int startstate)
{
    if (!v) return -1;
    for (int s = 0; s < kStates; s++) v->metrics[0][s] = 63;
    v->metrics[0][startstate & (kStates - 1)] = 0;
    v->oldm = v->metrics[0];
    v->newm = v->metrics[1];
    v->pos = 0;
    return 0;
}

namespace
{

#if defined(__SSE2__)

/* One trellis step over all 64 states; returns the 64 decision bits. */
inline uint64 acs_step(const int16 *om, int16 *nm, uint32 s0, uint32 s1, const BranchTables &t)
{
    const __m128i sym0 = _mm_set1_epi16((short)s0), sym1 = _mm_set1_epi16((short)s1);
    const __m128i full = _mm_set1_epi16(510);
    __m128i out[8];
    uint64 dec = 0;
    for (int k = 0; k < 4; k++) {
        const __m128i ta = _mm_load_si128((const __m128i *)(t.a + 8 * k));
        const __m128i tb = _mm_load_si128((const __m128i *)(t.b + 8 * k));
        const __m128i m = _mm_add_epi16(_mm_xor_si128(sym0, ta), _mm_xor_si128(sym1, tb));
        const __m128i mi = _mm_sub_epi16(full, m);
        const __m128i lo = _mm_load_si128((const __m128i *)(om + 8 * k));
        const __m128i hi = _mm_load_si128((const __m128i *)(om + 32 + 8 * k));
        const __m128i a0 = _mm_add_epi16(lo, m), a1 = _mm_add_epi16(hi, mi);
        const __m128i b0 = _mm_add_epi16(lo, mi), b1 = _mm_add_epi16(hi, m);
        /* on a tie the path from state i wins */
        const __m128i da = _mm_cmpgt_epi16(a0, a1), db = _mm_cmpgt_epi16(b0, b1);
        const __m128i even = _mm_min_epi16(a0, a1), odd = _mm_min_epi16(b0, b1);
        out[2 * k] = _mm_unpacklo_epi16(even, odd);
        out[2 * k + 1] = _mm_unpackhi_epi16(even, odd);
        const __m128i d = _mm_packs_epi16(_mm_unpacklo_epi16(da, db), _mm_unpackhi_epi16(da, db));
        dec |= (uint64)(uint32)_mm_movemask_epi8(d) << (16 * k);
    }
    const __m128i ref = _mm_set1_epi16((short)_mm_cvtsi128_si32(out[0]));
    for (int k = 0; k < 8; k++)
        _mm_store_si128((__m128i *)(nm + 8 * k), _mm_sub_epi16(out[k], ref));
    return dec;
}

#else

inline uint64 acs_step(const int16 *om, int16 *nm, uint32 s0, uint32 s1, const BranchTables &t)
{
    uint64 dec = 0;
    int32 m2[kStates];
    for (int i = 0; i < 32; i++) {
        int32 metric = (int32)((s0 ^ (uint32)t.a[i]) + (s1 ^ (uint32)t.b[i]));
        int32 a0 = om[i] + metric, a1 = om[i + 32] + (510 - metric);
        int32 b0 = om[i] + (510 - metric), b1 = om[i + 32] + metric;
        uint32 da = a0 > a1, db = b0 > b1; /* on a tie the path from state i wins */
        m2[2 * i] = da ? a1 : a0;
        m2[2 * i + 1] = db ? b1 : b0;
        dec |= (uint64)(da | db << 1) << (2 * i);
    }
    for (int s = 0; s < kStates; s++) nm[s] = (int16)(m2[s] - m2[0]);
    return dec;
}

#endif

} // namespace

int vit_update(vitdecoder_t *v, const uint8 *syms, int npairs)
{
    if (!v || !syms || npairs < 0 || npairs > v->nentries - v->pos) return -1;
    const BranchTables &t = vit_branchtab();
    for (int step = 0; step < npairs; step++, syms += 2) {
        int16 *om = v->oldm, *nm = v->newm;
        uint64 dec = acs_step(om, nm, syms[0], syms[1], t);
        v->decisions[v->pos][0] = (uint32)dec;
        v->decisions[v->pos][1] = (uint32)(dec >> 32);
        v->oldm = nm;
        v->newm = om;
        v->pos++;
    }
    return 0;
}

int vit_chainback(vitdecoder_t *v, uint8 *out, int nbits, int endstate)
{
    if (!v || !out || nbits < 0 || nbits + 6 > v->nentries) return -1;
    uint32 reg = (uint32)(endstate & (kStates - 1)) << 2;
    for (int j = nbits - 1; j >= 0; j--) {
        uint32 s = (reg >> 2) & (kStates - 1);
        uint32 k = (v->decisions[j + 6][s >> 5] >> (s & 31)) & 1;
        reg = (reg >> 1) | (k << 7);
        out[j >> 3] = (uint8)reg;
    }
    return 0;
}

void vit_delete(vitdecoder_t *v)
{
    if (!v) return;
    free(v->decisions);
    free(v);
}
