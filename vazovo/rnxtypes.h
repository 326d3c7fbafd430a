/*
 * Observation types of the RINEX output: default codes per input format or
 * codes found by scanning the input, turned into type names filtered by the
 * options' masks and the RINEX version.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXTYPES_H
#define VAZOVO_RNXTYPES_H

#include "vazovo/rnxconvin.h"
#include "vazovo/rnxconvobs.h"

#define RNX_MAXSCANCODE 32 /* codes kept per system by the scan */

/* Fills the type lists from the format's default codes. */
void set_obstype(int format, rnxopts_t *opt);
/* Fills the type lists from the codes found in the input files; also builds
 * the station list, the half-cycle table and *first (when zero). 1, or 0
 * when the input cannot be made or the scan was stopped. */
int scan_obstype(int format, char **paths, int n, rnxopts_t *opt, stationrec_t **stas,
                 halfcyctable_t *halfc, epochtime_t *first);
/* One system's list (index 0..6 of RNX_SYSLETTERS) from a code list ending
 * with 0; kinds (may be null) masks the kinds of each code (1 C, 2 L, 4 D,
 * 8 S). */
void setopt_obstype(const uint8 *codes, const uint8 *kinds, int sys, rnxopts_t *opt);
/* Adapt one three-character type in place for the version; an empty text
 * drops it. */
void v2obstype(double ver, int sys, char *type);
void v3obstypefilter(double ver, int sys, char *type);
/* Orders codes by their texts, kinds moving with their codes. */
void sortcodes(uint8 *codes, uint8 *kinds, int n);

#endif
