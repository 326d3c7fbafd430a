/*
 * Shared by the native-format files (rcvorvik*.cpp): the per-system assembly
 * of ephemerides, almanacs and ionosphere/UTC parameters from a satellite's
 * frame row. Each returns 2 (ephemeris stored, eph_sat set), 9, 104, 102 or
 * another result of the broadcast decoders, 0 when nothing is complete, -1
 * for a refused record.
 */
#ifndef VAZOVO_RCVORVIK_INTERNAL_H
#define VAZOVO_RCVORVIK_INTERNAL_H

#include "vazovo/rcvorvik.h"

int decode_gpssubfrm(rawdecoder_t *raw, int sat, int id);
int decode_bdssubfrm(rawdecoder_t *raw, int sat, int fraid);
/* GLONASS string n of frequency number k (types 16/19). */
int decode_glostring(rawdecoder_t *raw, int k, int n);
/* GLONASS strings 1-4 of the slot's row (types 10/18). */
int decode_orvikglo_old(rawdecoder_t *raw, int sat);
int decode_orvikgal(rawdecoder_t *raw, int sat);
int decode_orvikgalalm(rawdecoder_t *raw, int sat);
int decode_orvikirnss(rawdecoder_t *raw, int sat);

#endif /* VAZOVO_RCVORVIK_INTERNAL_H */
