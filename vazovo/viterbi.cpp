/*
 * Soft-decision Viterbi decoder of the K=7, rate-1/2 convolutional code with
 * generators 171 and 133 (octal), as Galileo I/NAV and NavIC transmit it.
 *
 * The encoder state is the last 6 input bits, the newest in bit 0; with the
 * newest input bit at bit 0 of a 7-bit register the generators read 0x4F and
 * 0x6D. New state 2i + b comes from old state i or i + 32; the decision bit
 * of a state tells which (1: i + 32), that is the input bit of 6 steps
 * before, so the bit j decoded lies in decision entry j + 6. Metrics are
 * sums of soft distances (0..510 per step) and are never renormalised: the
 * decision store caps a block at (maxbits + 6) steps, far inside 32 bits.
 */
#include "vazovo/navbits.h"
#include "vazovo/vazovo.h"

#include <cstdlib>
#include <cstring>

namespace
{

const int kStates = 64;
const uint32 kPolyA = 0x4F;
const uint32 kPolyB = 0x6D;

struct BranchTables {
    uint8 a[32], b[32];
    BranchTables()
    {
        for (uint32 i = 0; i < 32; i++) {
            a[i] = (uint8)(__builtin_parity((2 * i) & kPolyA) ? 255 : 0);
            b[i] = (uint8)(__builtin_parity((2 * i) & kPolyB) ? 255 : 0);
        }
    }
};

/* Built once, on first use; the construction of a function-local static is
 * thread-safe. */
const BranchTables &branch()
{
    static const BranchTables t;
    return t;
}

} // namespace

struct vitdecoder_t {
    uint32 metrics[2][kStates];
    uint32 *oldm, *newm;
    uint32 (*decisions)[2]; /* 64 decision bits per step */
    int nentries;           /* maxbits + 6 */
    int pos;                /* next entry to write */
};

vitdecoder_t *vit_new(int maxbits)
{
    if (maxbits < 0 || maxbits > (1 << 24)) return nullptr;
    vitdecoder_t *v = (vitdecoder_t *)calloc(1, sizeof(vitdecoder_t));
    if (!v) return nullptr;
    v->nentries = maxbits + 6;
    v->decisions = (uint32(*)[2])calloc((size_t)v->nentries, sizeof(uint32[2]));
    if (!v->decisions) {
        free(v);
        return nullptr;
    }
    (void)branch();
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

int vit_update(vitdecoder_t *v, const uint8 *syms, int npairs)
{
    if (!v || !syms || npairs < 0 || npairs > v->nentries - v->pos) return -1;
    const BranchTables &t = branch();
    for (int step = 0; step < npairs; step++, syms += 2) {
        uint32 *d = v->decisions[v->pos];
        d[0] = d[1] = 0;
        const uint32 *om = v->oldm;
        uint32 *nm = v->newm;
        for (int i = 0; i < 32; i++) {
            uint32 metric = (uint32)((syms[0] ^ t.a[i]) + (syms[1] ^ t.b[i]));
            uint32 m0 = om[i] + metric, m1 = om[i + 32] + (510 - metric);
            int dec = (int32)(m0 - m1) > 0;
            nm[2 * i] = dec ? m1 : m0;
            d[(2 * i) >> 5] |= (uint32)dec << ((2 * i) & 31);
            m0 = om[i] + (510 - metric);
            m1 = om[i + 32] + metric;
            dec = (int32)(m0 - m1) > 0;
            nm[2 * i + 1] = dec ? m1 : m0;
            d[(2 * i + 1) >> 5] |= (uint32)dec << ((2 * i + 1) & 31);
        }
        v->oldm = nm;
        v->newm = (uint32 *)om;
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
