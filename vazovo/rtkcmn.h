/*
 * Time values and GNSS time scales (rtkcmn.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RTKCMN_H
#define VAZOVO_RTKCMN_H

#define VZ_WEEKSEC   604800 /* seconds of a week */
#define VZ_DAYSEC    86400  /* seconds of a day */
#define VZ_BDSOFFSET 14.0   /* GPS time - BeiDou time (s) */
#define MAXLEAPROWS  64     /* rows of the leap-second table, end row included */
#define MAXLEAPUSED  63     /* rows in force at most (one is left for the end row) */

/* Calendar arrays are six doubles: year, month 1-12, day 1-31, hour, minute,
 * second (with fraction). Values are GPS time unless the function says
 * otherwise; the zero time (1970-01-01 00:00:00) means "no time". */
epochtime_t caltoetime(const double ep[6]);
void etimetocal(epochtime_t t, double ep[6]);
epochtime_t gpsweektoetime(int week, double sec);
epochtime_t galweektoetime(int week, double sec);
epochtime_t bdsweektoetime(int week, double sec);
double etimetogpsweek(epochtime_t t, int *week);
double etimetogalweek(epochtime_t t, int *week);
double etimetobdsweek(epochtime_t t, int *week);

epochtime_t etimeadd(epochtime_t t, double sec);
double etimediff(epochtime_t t1, epochtime_t t2);
epochtime_t etimegps2utc(epochtime_t t);
epochtime_t etimeutc2gps(epochtime_t t);
double leapsecondsat(epochtime_t t);
epochtime_t etimegps2bds(epochtime_t t);
epochtime_t etimebds2gps(epochtime_t t);
double etimesecofday(epochtime_t t, epochtime_t *day);
double etimedoy(epochtime_t t);
double utcgmst(epochtime_t tutc, double ut1_utc);

/* Wall clock (UTC plus the offset set by etimesetnow), monotonic ticks, sleep. */
epochtime_t etimenow(void);
double etimesetnow(epochtime_t t);
uint64 tickms(void);
uint64 tick100ns(void);
void sleepmsec(int ms);

/* "yyyy/mm/dd hh:mm:ss.sss": at most 23 characters, s holds 24 bytes. */
void etimetostr(epochtime_t t, char *s, int n);
char *etimetext(epochtime_t t, int n);
double fieldtonum(const char *s, int pos, int width);
int fieldtoetime(const char *s, int pos, int width, epochtime_t *t);

int adjgpsweek(int week);
int adjweek8(epochtime_t t, int sys, int week8);

/* Leap-second table: rows of year, month, day, hour, minute, second,
 * UTC - GPS (s), newest first, ended by a row whose year is not above 0. */
int readleaptable(const char *path);
int leapreadtext(FILE *f);
int leapreadtai(FILE *f);
void leaptable_set(const double rows[MAXLEAPROWS][7]);
void leaptable_get(double rows[MAXLEAPROWS][7]);

epochtime_t glodaytoetime(uint32 tod, uint16 day, uint16 fouryear, uint16 string);
epochtime_t glotodtoetime(epochtime_t ref, double tod);
int etimeonstep(epochtime_t t, double interval);
int weekbaseget(void);
int weekbaseset(int value);

/* Leap-second update from the broadcast UTC parameters of GPS (sys 1), QZSS
 * (16) or BeiDou (32) in nav: sets nav's leap-second count; 1 when a newly
 * announced leap second was put on top of the table (and of nav's copy),
 * else 0. */
int leapupdate(epochtime_t now, navdata_t *nav, int sys);

#endif /* VAZOVO_RTKCMN_H */
