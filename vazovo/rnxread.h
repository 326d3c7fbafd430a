/*
 * RINEX file reading: every file a path names (wild cards, compressed
 * files) into observation sets, navigation data and station records, and
 * RINEX clock files into precise-clock epochs.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXREAD_H
#define VAZOVO_RNXREAD_H

#include "vazovo/rnxhead.h"

#define RNX_MAXFILES 1024 /* names a wild-card path expands to */

/* Reads every file the path names into obs, nav and sta (each may be null),
 * keeping epochs in [ts, te) (zero time: no bound) on the interval grid (0:
 * every epoch), with receiver number rcv. An empty path reads standard
 * input. Returns the result of the last file read (observation files: 1
 * data, 0 nothing, -1 out of memory; navigation files 1 or 0; clock files
 * give 0), -1 when the name buffers cannot be allocated. */
int readrnxt(const char *path, int rcv, epochtime_t ts, epochtime_t te, double tint,
             const char *opt, obs_t *obs, navdata_t *nav, station_t *sta);
int readrnx(const char *path, int rcv, const char *opt, obs_t *obs, navdata_t *nav, station_t *sta);
/* Reads every clock file the path names, merges equal epochs and returns
 * the number of clock epochs; 0 when a file yields nothing. */
int readrnxc(const char *path, navdata_t *nav);

/* One file (opened, uncompressed into a private copy when needed). flag 0
 * accepts observation and navigation files, 1 only clock files; index is the
 * receiver number (observations) or the clock file's number; *type gets the
 * file type. */
int readrnxfile(const char *path, epochtime_t ts, epochtime_t te, double tint, const char *opt,
                int flag, int index, char *type, obs_t *obs, navdata_t *nav, station_t *sta);
int readrnxfp(FILE *fp, epochtime_t ts, epochtime_t te, double tint, const char *opt, int flag,
              int index, char *type, obs_t *obs, navdata_t *nav, station_t *sta);
/* Sorts the clock epochs by time and file number and merges equal times. */
int combpclk(navdata_t *nav);
/* Empties a station record. */
void clearstation(station_t *sta);

#endif
