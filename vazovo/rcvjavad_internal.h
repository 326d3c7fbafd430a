/*
 * Message handlers shared by the JAVAD GREIS files (rcvjavad.cpp,
 * rcvjavadnav.cpp); not part of the library's interface. Each takes the
 * channel whose frame holds a message of frame_len bytes with a good
 * checksum and returns a decoder result.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVJAVAD_INTERNAL_H
#define VAZOVO_RCVJAVAD_INTERNAL_H

/* Keplerian ephemerides "GE", "QE", "IE", "EN", "CN" of a system. */
int javad_eph(rawdecoder_t *raw, int sys);
int javad_ne(rawdecoder_t *raw);
int javad_we(rawdecoder_t *raw);
int javad_uo(rawdecoder_t *raw);
int javad_io(rawdecoder_t *raw);
/* Raw navigation data: "GD"/"QD", "gd"/"qd" (GPS or QZSS), "lD", "WD". */
int javad_nD(rawdecoder_t *raw, int sys);
int javad_nd(rawdecoder_t *raw, int sys);
int javad_lD(rawdecoder_t *raw);
int javad_wd(rawdecoder_t *raw);

#endif /* VAZOVO_RCVJAVAD_INTERNAL_H */
