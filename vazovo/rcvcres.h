/*
 * Hemisphere (Crescent) $BIN messages (rcvcres.cpp), after the Hemisphere
 * GNSS technical reference: raw measurements, GPS and GLONASS ephemerides,
 * GPS ionosphere/UTC parameters and SBAS messages (receiver format
 * RAWFMT_CRES).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVCRES_H
#define VAZOVO_RCVCRES_H

#include "vazovo/rcvraw.h"

/* Byte input and file input. Results: -1 a message refused (length,
 * checksum or end bytes, a handler's length or content test), 0 nothing new,
 * 1 observations in obs, 2 ephemeris (eph_sat), 3 SBAS message
 * (sbas_frame), 9 ionosphere/UTC parameters; the file reader returns -2 at
 * the end of the file and 0 when 4097 bytes brought no "$BIN". */
int input_cres(rawdecoder_t *raw, uint8 data);
int input_cresf(rawdecoder_t *raw, FILE *fp);
/* Dispatch of the checked message in frame (frame_len bytes). */
int decode_cres(rawdecoder_t *raw);

#endif /* VAZOVO_RCVCRES_H */
