/*
 * Replay start search: finds the position of a GPS time of week in a log
 * without time tags by sampling the times of the frames it recognises (the
 * native receiver format, RTCM 3, the OEM-style binary log).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRSEARCH_H
#define VAZOVO_STRSEARCH_H

/* Index of the first frame candidate starting below n - 14, its length in
 * *len; -1 when there is none. No checksum is verified. */
int scanframe(const uint8 *bytes, int n, int *len);
/* GPS time carried by a frame of len bytes (zero time when it carries none);
 * RTCM times are placed in the week nearest to ref. */
epochtime_t frametime(const uint8 *frame, int len, epochtime_t ref);
/* The GPS time whose time of week is tow, in ref's week, or the week before
 * or after when tow lies more than half a week from ref's time of week. */
epochtime_t nearweektime(epochtime_t ref, double tow);
/* First frame time in the file (how 0), the next from the current position
 * (1) or one near the end (-1); zero time when none. how 0 and 1 leave the
 * position as it was. */
epochtime_t filetimescan(FILE *fp, int how, epochtime_t ref);
/* Moves fp to where the frames reach the time of week tow: the position of
 * the last probe that found a frame at or after it. The file's beginning
 * when the file has no usable times. */
void filestartsearch(FILE *fp, double tow, epochtime_t ref);

#endif /* VAZOVO_STRSEARCH_H */
