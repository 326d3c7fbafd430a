/*
 * SBAS messages and corrections (sbas.cpp, RTCA DO-229): message logs, the
 * assembly of a message from a receiver's words, the corrections kept in
 * navdata_t and their use (satellite, ionosphere, troposphere).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_SBAS_H
#define VAZOVO_SBAS_H

/* Reads the message logs a pattern names (".sbs", ".SBS", ".ems", ".EMS")
 * of one PRN (sel 0: all) within [ts, te] (zero times: open) into the list,
 * sorted by week, time of week and PRN: the number of messages held. */
int sbsreadmsgt(const char *path, int sel, epochtime_t ts, epochtime_t te, sbasframelist_t *sbs);
int sbsreadmsg(const char *path, int sel, sbasframelist_t *sbs);
/* Writes one log line "%4d %6d %3d %2d : " and the 29 bytes in hex. */
void sbsoutmsg(FILE *fp, const sbasframe_t *msg);
/* Assembles a message from eight 32-bit words of a receiver: 1 when its
 * CRC-24Q is right, else 0 (also for an unset time). */
int sbsdecodemsg(epochtime_t time, int prn, const uint32 *words, sbasframe_t *msg);
/* Applies a message to nav's SBAS corrections: its type, or -1 when it was
 * not applied (week 0, type not handled, issue of data or PRN refused). */
int sbsupdatecorr(const sbasframe_t *msg, navdata_t *nav);
/* Long-term and fast corrections applied to a broadcast position and
 * clock: 1, or 0 when a correction is missing or expired. */
int sbssatcorr(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts,
               double *var);
int sbslongcorr(epochtime_t time, int sat, const sbassatcorr_t *sbssat, double *drs, double *ddts);
int sbsfastcorr(epochtime_t time, int sat, const sbassatcorr_t *sbssat, double *prc, double *var);
/* Slant ionospheric delay (m, L1) from the grid: 1, or 0 when the cell has
 * no usable points. pos: geodetic (rad, m), azel (rad). */
int sbsioncorr(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel,
               double *delay, double *var);
/* Slant tropospheric delay (m) of the DO-229 model; var gets its variance.
 * The zenith delays are kept per thread for the last position and day. */
double sbstropcorr(epochtime_t time, const double *pos, const double *azel, double *var);
/* Forgets the kept zenith delays of the calling thread. */
void sbstropreset(void);

#endif /* VAZOVO_SBAS_H */
