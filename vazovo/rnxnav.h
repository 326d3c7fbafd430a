/*
 * RINEX navigation and clock bodies: broadcast ephemerides of every system
 * (2.xx and 3.xx layouts) and satellite clock records, read into navdata_t.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXNAV_H
#define VAZOVO_RNXNAV_H

#include "vazovo/rnxhead.h"

#define RNX_MAXNAVVAL 31 /* values of one navigation record */

/* Kinds of record returned by readrnxnavb. */
#define RNX_NAV_KEPLER 0
#define RNX_NAV_GLO    1
#define RNX_NAV_SBAS   2

/* System mask of an option text: the letters after "-SYS=" (G R E J S C I)
 * up to a blank; 255 when the text has no "-SYS=". opt may be null. */
int sysmaskopt(const char *opt);

/* Reads every record of a navigation body into nav (appended): 1 when nav
 * then holds any ephemeris, 0 otherwise, at once when an array cannot grow,
 * or without nav. sys is the file's system (0 mixed). */
int readrnxnav(FILE *fp, const char *opt, double ver, int sys, navdata_t *nav);
/* Next record: 1 with *kind and the matching record filled, 0 for a skipped
 * record, -1 at the end of the file. */
int readrnxnavb(FILE *fp, const char *opt, double ver, int sys, int *kind, keplereph_t *eph,
                gloeph_t *geph, sbaseph_t *seph);
/* Record decoders: 1 filled, 0 when the satellite is not the decoder's.
 * decode_geph rounds *toc to the quarter hour in place. */
int decode_eph(double ver, int sat, epochtime_t toc, const double *data, keplereph_t *eph);
int decode_geph(double ver, int sat, epochtime_t *toc, const double *data, gloeph_t *geph);
int decode_seph(double ver, int sat, epochtime_t toc, const double *data, sbaseph_t *seph);
/* Appends a record, growing the array by 1024: 1, or 0 after freeing the
 * array when it cannot grow. */
int appendeph(navdata_t *nav, const keplereph_t *eph);
int appendgeph(navdata_t *nav, const gloeph_t *geph);
int appendseph(navdata_t *nav, const sbaseph_t *seph);

/* Satellite clock records ("AS") of a clock body into nav's clock epochs:
 * 1 when nav holds any epoch afterwards, 0 otherwise or without nav, -1 when
 * the array cannot grow (it is freed). index is the clock file's number. */
int readrnxclk(FILE *fp, const char *opt, int index, navdata_t *nav);
/* The same for the clock layout of version ver (3.04 moves the columns). */
int readrnxclkv(FILE *fp, const char *opt, double ver, int index, navdata_t *nav);

/* t moved by a week (a day) towards t0 when more than half of one apart. */
epochtime_t nearweek(epochtime_t t, epochtime_t t0);
epochtime_t nearday(epochtime_t t, epochtime_t t0);
/* URA index 0..14 of an accuracy in metres, 15 beyond the table. */
int metrestoura(double metres);

#endif
