/*
 * Block handlers shared by the SBF files (rcvsbf.cpp, rcvsbfnav.cpp); not
 * part of the library's interface. Each takes the channel whose frame holds
 * a checked block of frame_len bytes and returns a decoder result.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVSBF_INTERNAL_H
#define VAZOVO_RCVSBF_INTERNAL_H

int decode_gpsnav(rawdecoder_t *raw);
int decode_galnav(rawdecoder_t *raw);
int decode_glonav(rawdecoder_t *raw);
int decode_sbasnav(rawdecoder_t *raw);
int decode_gpsalm(rawdecoder_t *raw);
int decode_galalm(rawdecoder_t *raw);
int decode_gpsion(rawdecoder_t *raw);
int decode_galion(rawdecoder_t *raw);
int decode_gpsutc(rawdecoder_t *raw);
int decode_galutc(rawdecoder_t *raw);
int decode_gloutc(rawdecoder_t *raw);
int decode_gpsrawcanav(rawdecoder_t *raw);
int decode_georaw(rawdecoder_t *raw);
int decode_galrawinav(rawdecoder_t *raw);
int decode_glorawcanav(rawdecoder_t *raw);

#endif /* VAZOVO_RCVSBF_INTERNAL_H */
