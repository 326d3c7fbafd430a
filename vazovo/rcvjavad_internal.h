/*
 * Message handlers shared by the JAVAD GREIS files (rcvjavad.cpp,
 * rcvjavadnav.cpp); not part of the library's interface. Each takes the
 * channel whose frame holds a message of frame_len bytes with a good
 * checksum and returns a decoder result.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVJAVAD_INTERNAL_H
#define VAZOVO_RCVJAVAD_INTERNAL_H

/* The channel members that hold a GREIS epoch, under the names the GREIS
 * handlers give them: the epoch buffer that "SI" lays out and the
 * observation messages fill, the receiver time of day (ms) of the epoch
 * that the last "~~" opened (-1 while none is open), the time base of the
 * last "RD" (0 GPS time, otherwise UTC) and the GLONASS frequency number of
 * each buffer entry. */
inline obs_t *obuf(rawdecoder_t *raw)
{
    return &raw->obs_buf;
}
inline int32 &lasttod(rawdecoder_t *raw)
{
    return raw->tod;
}
inline int32 &timebase(rawdecoder_t *raw)
{
    return raw->time_base;
}
inline int8 *glofcn(rawdecoder_t *raw)
{
    return raw->freq_num;
}

/* Keplerian ephemerides: GPS, QZSS, NavIC, Galileo, BeiDou. */
int decode_GE(rawdecoder_t *raw);
int decode_QE(rawdecoder_t *raw);
int decode_IE(rawdecoder_t *raw);
int decode_EN(rawdecoder_t *raw);
int decode_CN(rawdecoder_t *raw);
/* GLONASS and SBAS ephemerides, GPS UTC and ionosphere parameters. */
int decode_NE(rawdecoder_t *raw);
int decode_WE(rawdecoder_t *raw);
int decode_UO(rawdecoder_t *raw);
int decode_IO(rawdecoder_t *raw);
/* Raw navigation data: "GD"/"QD", "gd"/"qd" (GPS or QZSS), "lD", "WD". */
int decode_nD(rawdecoder_t *raw, int sys);
int decode_nd(rawdecoder_t *raw, int sys);
int decode_lD(rawdecoder_t *raw);
int decode_WD(rawdecoder_t *raw);

#endif /* VAZOVO_RCVJAVAD_INTERNAL_H */
