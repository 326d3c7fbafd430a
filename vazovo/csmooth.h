/*
 * Carrier-smoothed pseudoranges (csmooth.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_CSMOOTH_H
#define VAZOVO_CSMOOTH_H

/* Replaces the pseudoranges of obs by Hatch-filtered ones over at most ns
 * epochs; the filter state is kept per receiver 1..4, satellite and slot
 * between calls (process-wide). Nothing is done for ns <= 0. */
void csmooth(obs_t *obs, const navdata_t *nav, int ns);
/* Clears the filter state of every receiver, satellite and slot. */
void csmooth_reset(void);

#endif /* VAZOVO_CSMOOTH_H */
