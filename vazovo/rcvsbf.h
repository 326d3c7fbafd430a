/*
 * Septentrio Binary Format (rcvsbf.cpp, rcvsbfnav.cpp): blocks of Septentrio
 * receivers after the published SBF reference guide, decoded into the
 * observation set, the navigation records and SBAS messages of a decoder
 * channel (receiver format RAWFMT_SEPT).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RCVSBF_H
#define VAZOVO_RCVSBF_H

#include "vazovo/rcvraw.h"

#define SBF_MAXSIG 32 /* signal types 0..31 of a sub-block's signal field */

/* Byte input and file input. Results: -1 a block refused (length below 14
 * or above 32768, CRC) or a block that its handler refused, 0 nothing new,
 * 1 observations in obs, 2 ephemeris (eph_sat), 3 SBAS message (sbas_frame),
 * 9 almanac or ionosphere/UTC parameters; the file reader returns -2 at the
 * end of the file and 0 when 32,769 bytes brought no block. */
int input_sbf(rawdecoder_t *raw, uint8 data);
int input_sbff(rawdecoder_t *raw, FILE *fp);
/* Dispatch of the checked block in frame (frame_len bytes). */
int decode_sbf(rawdecoder_t *raw);
/* Measurement epoch (MeasEpoch, block 4027): 1 when obs was rebuilt, 0 when
 * the block is flagged to be ignored, -1 when it is too short. */
int decode_measepoch(rawdecoder_t *raw);

/* CRC-16 of SBF blocks: polynomial 0x1021, initial value 0, no reflection
 * and no final XOR (CRC-16/XMODEM; "123456789" gives 0x31C3). */
uint16 sbf_crc16(const uint8 *p, int n);

/* Signal type tables: observation code number, carrier frequency (Hz; k the
 * GLONASS frequency number), frequency slot 0..2 (3 or -1: no slot). Types
 * 32 and above are the extended numbers of the newer receivers. */
int sbf_sigcode(int type);
double sbf_sigfreq(int type, int k);
int sbf_sigslot(int type);
/* Satellite index of a receiver satellite number (SVID), 0 for none. */
int sbf_svidsat(int svid);

#endif /* VAZOVO_RCVSBF_H */
