/*
 * RINEX navigation writers (RINEX 2.11 and 3.xx): GPS or mixed headers with
 * ionosphere, time-system and leap-second lines, the short headers of the
 * other systems, and one ephemeris record at a time.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXNAVOUT_H
#define VAZOVO_RNXNAVOUT_H

#include "vazovo/rnxout.h"

/* Headers: 1 when "END OF HEADER" was written, 0 when that write failed. */
int outrnxnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
int outrnxgnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
int outrnxhnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
int outrnxlnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
int outrnxqnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
int outrnxcnavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
int outrnxinavh(FILE *fp, const rnxopts_t *opt, const navdata_t *nav);
/* Records: 1 written; 0 without a file, for a system the options do not
 * select (or not the writer's), without an id, or when the last line end
 * cannot be written. */
int outrnxephnavb(FILE *fp, const rnxopts_t *opt, const keplereph_t *eph);
int outrnxgnavb(FILE *fp, const rnxopts_t *opt, const gloeph_t *geph);
int outrnxhnavb(FILE *fp, const rnxopts_t *opt, const sbaseph_t *seph);
/* One 19-column number " -.dddddddddddd E+ee"; non-finite values as 0. */
void outnavnum(FILE *fp, double x);
/* Accuracy in metres of a URA index (8192 outside 0..14). */
double uratometres(int index);

#endif
