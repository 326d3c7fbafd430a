/*
 * Conversion of receiver logs, RTCM streams and RINEX files into RINEX
 * files, session by session.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXCONV_H
#define VAZOVO_RNXCONV_H

#include "vazovo/rnxconvobs.h"
#include "vazovo/rnxtypes.h"

/* Output formats. */
#define CONV_OUT_RINEX 18
#define CONV_OUT_ASCII 22 /* the ASCII rendering of OEM-style logs */

/* The host's run control: 1 run, 2 or 3 paused, 0 stop. It starts at 1, so
 * that a host that never sets it gets its files converted: at 0 every input
 * file would end at its first message and the session still report done. */
extern volatile int convstate;

/* Converts file (wild cards and time keywords allowed) into the output
 * files ofile[0..8] (empty: none): the last session's result (1 done, 0
 * error, -1 stopped by the progress hook); 0 with "no period" when the
 * start lies after the end. opt's firstobs and lastobs get the times of the
 * last session. */
int convrnx(const int format[2], rnxopts_t *opt, const char *file, char **ofile);
/* One session (number sess, 0 for a single one): 1 done (also when the
 * host's stop cut its files short), 0 error, -1 stopped by the progress
 * hook. */
int convrnx_s(int sess, const int format[2], rnxopts_t *opt, const char *file, char **ofile);
/* Creates the output files (headers for RINEX output): 1, or 0 when one
 * cannot be created (those opened are closed). inpath is the input path;
 * an output that is the input by any spelling gets "_" appended. names
 * receive the names created. */
int openfile(FILE **out, char **paths, char **names, long *headlen, const char *inpath,
             const rnxopts_t *opt, const navdata_t *nav, int rinex);
/* Rewrites the headers (RINEX output) with the first and last observation
 * times and closes the files. */
void closefile(FILE **out, char **names, const long *headlen, const rnxopts_t *opt,
               const navdata_t *nav, int rinex);
/* Progress line through progmsg; non-zero asks the session to stop. */
int convstatus(int sess, epochtime_t first, epochtime_t last, const int *counts);
/* 1 when the conversion must stop (waits while paused). */
int convstopcheck(void);

#endif
