/*
 * Record handlers shared by the BINEX files (rcvbinex.cpp, rcvbinexeph.cpp);
 * not part of the library's interface.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVBINEX_INTERNAL_H
#define VAZOVO_RCVBINEX_INTERNAL_H

/* Record 0x01 (decoded ephemerides): the message after the record id and
 * length, len bytes. 2 ephemeris stored, 0 repeat or nothing done, -1
 * length or satellite error. */
int decode_bnx_ephem(rawdecoder_t *raw, const uint8 *msg, int len);

#endif /* VAZOVO_RCVBINEX_INTERNAL_H */
