/*
 * Solution status and solution files of the positioning engines
 * (posstat.cpp). The output state is one set for the whole program; callers
 * serialise epochs.
 */
#include "vazovo/rtkpos.h"
#include "vazovo/vazovo.h"

#ifndef VAZOVO_POSSTAT_H
#define VAZOVO_POSSTAT_H

#define STATBUFLEN 8192 /* room of one epoch's summary lines (fmtrtkstat's buffer) */

/* Opens the status file (path with time keywords) at the given level: 1, or 0
 * when the level is 0 or below or the file cannot be opened. */
int rtkopenstat(const char *file, int level);
/* Opens the solution file and writes its header: 1 or 0. */
int rtkopensol(const char *file);
/* Reopen a file whose path has time keywords when the day has changed. */
void swapsolstat(void);
void swapsol(void);
/* The epoch's status lines with the extended "$SAT" lines (mode 13). */
void outsolstat_ext(rtkstate_t *rtk);
/* fmtrtkstat into a buffer of size characters. */
int fmtrtkstatn(const rtkstate_t *rtk, char *buff, int size);
/* Status lines of the PPP engine (posppp.cpp). */
int pppoutstat(const rtkstate_t *rtk, char *buff);

#endif /* VAZOVO_POSSTAT_H */
