/*
 * Block handlers shared by the SBF files (rcvsbf.cpp, rcvsbfnav.cpp); not
 * part of the library's interface. Each takes the channel whose frame holds
 * a checked block of frame_len bytes and returns a decoder result.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVSBF_INTERNAL_H
#define VAZOVO_RCVSBF_INTERNAL_H

int sbf_gpsnav(rawdecoder_t *raw);
int sbf_galnav(rawdecoder_t *raw);
int sbf_glonav(rawdecoder_t *raw);
int sbf_sbasnav(rawdecoder_t *raw);
int sbf_gpsalm(rawdecoder_t *raw);
int sbf_galalm(rawdecoder_t *raw);
int sbf_gpsion(rawdecoder_t *raw);
int sbf_galion(rawdecoder_t *raw);
int sbf_gpsutc(rawdecoder_t *raw);
int sbf_galutc(rawdecoder_t *raw);
int sbf_glotime(rawdecoder_t *raw);
int sbf_gpsraw(rawdecoder_t *raw);
int sbf_georaw(rawdecoder_t *raw);
int sbf_galrawinav(rawdecoder_t *raw);
int sbf_glorawca(rawdecoder_t *raw);

#endif /* VAZOVO_RCVSBF_INTERNAL_H */
