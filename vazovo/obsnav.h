/*
 * Observation, navigation and position record utilities (obsnav.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_OBSNAV_H
#define VAZOVO_OBSNAV_H

#define DTTOL_OBS 0.005 /* records within this many seconds are one epoch */

/* Sorts by time, receiver and satellite and drops duplicates; returns the
 * number of epochs (0 for an empty set). */
int sortobs(obs_t *obs);
int sortobs_cmp(const void *a, const void *b);
/* Sorts and de-duplicates the broadcast ephemerides, fills wavelengths. */
void uniqnav(navdata_t *nav);
void uniqeph(navdata_t *nav);
void uniqgeph(navdata_t *nav);
void uniqseph(navdata_t *nav);
int uniqeph_cmp(const void *a, const void *b);
int uniqgeph_cmp(const void *a, const void *b);
int uniqseph_cmp(const void *a, const void *b);
/* 1 when t passes the interval grid and the [ts, te) window, else 0. */
int etimescreen(epochtime_t t, epochtime_t ts, epochtime_t te, double interval);
/* Frees the record array and zeroes the counts. */
void obsrelease(obs_t *obs);
/* Frees the arrays chosen by the NAV_RELEASE_* flags (0xFF: all eight),
 * nulling each pointer and zeroing its count and capacity. Every other field
 * of the set is left as it is: the earth rotation table goes with freeerp. */
void navrelease(navdata_t *nav, int flags);
/* Looks a station up in a position list file: latitude, longitude (rad), height (m). */
void readpos(const char *path, const char *name, double *pos);
/* Navigation store file: 1 done, 0 when the file cannot be opened. */
int savenav(const char *path, const navdata_t *nav);
int loadnav(const char *path, navdata_t *nav);

#endif /* VAZOVO_OBSNAV_H */
