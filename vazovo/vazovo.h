/*
 * vazovo: GNSS library of Marlite.
 *
 * Plain records and free functions, C-style C++17. Results are int codes and
 * nothing is thrown: receiver decoders return -1 for a bad message, 0 while a
 * message is incomplete and a positive message id otherwise; file readers
 * return -2 at the end of a file.
 *
 * Each area of the library keeps its declarations in its own section below,
 * in the order of the library's areas. Keep a section to its area.
 */
#ifndef VAZOVO_H
#define VAZOVO_H

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <ctime>

/* ==== base types and constants ========================================== */

typedef uint8_t  uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef int8_t   int8;
typedef int16_t  int16;
typedef int32_t  int32;
typedef int64_t  int64;

#define VZ_PI    3.1415926535897932   /* pi */
#define VZ_D2R   (VZ_PI / 180.0)       /* degrees to radians */
#define VZ_R2D   (180.0 / VZ_PI)       /* radians to degrees */
#define VZ_CLIGHT 299792458.0          /* speed of light (m/s) */

/* System codes: one bit each, combined into masks. */
#define SYS_NONE 0x00
#define SYS_GPS  0x01
#define SYS_SBS  0x02
#define SYS_GLO  0x04
#define SYS_GAL  0x08
#define SYS_QZS  0x10
#define SYS_BDS  0x20
#define SYS_IRN  0x40
#define SYS_LEO  0x80

/* Dense satellite index 1..MAXSAT, SBAS last; 0 means no satellite. */
#define MAXSAT 198

/* An instant: whole seconds since 1970-01-01 00:00:00 of the scale the value
 * carries, plus a fraction. The zero value means "no time". */
typedef struct {
    int64  time;
    double sec;
} epochtime_t;

/* ==== time values and GNSS time scales =================================== */

#define VZ_WEEKSEC   604800       /* seconds of a week */
#define VZ_DAYSEC    86400        /* seconds of a day */
#define VZ_BDSOFFSET 14.0         /* GPS time - BeiDou time (s) */
#define MAXLEAPROWS  64           /* rows of the leap-second table, end row included */
#define MAXLEAPUSED  63           /* rows in force at most (one is left for the end row) */

/* Calendar arrays are six doubles: year, month 1-12, day 1-31, hour, minute,
 * second (with fraction). Values are GPS time unless the function says
 * otherwise; the zero time (1970-01-01 00:00:00) means "no time". */
epochtime_t caltoetime(const double ep[6]);
void   etimetocal(epochtime_t t, double ep[6]);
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
void   sleepmsec(int ms);

/* "yyyy/mm/dd hh:mm:ss.sss": at most 23 characters, s holds 24 bytes. */
void   etimetostr(epochtime_t t, char *s, int n);
char  *etimetext(epochtime_t t, int n);
double fieldtonum(const char *s, int pos, int width);
int    fieldtoetime(const char *s, int pos, int width, epochtime_t *t);

int    adjgpsweek(int week);
int    adjweek8(epochtime_t t, int sys, int week8);

/* Leap-second table: rows of year, month, day, hour, minute, second,
 * UTC - GPS (s), newest first, ended by a row whose year is not above 0. */
int    readleaptable(const char *path);
int    leapreadtext(FILE *f);
int    leapreadtai(FILE *f);
void   leaptable_set(const double rows[MAXLEAPROWS][7]);
void   leaptable_get(double rows[MAXLEAPROWS][7]);

epochtime_t glodaytoetime(uint32 tod, uint16 day, uint16 fouryear, uint16 string);
epochtime_t glotodtoetime(epochtime_t ref, double tod);
int    etimeonstep(epochtime_t t, double interval);
int    weekbaseget(void);
int    weekbaseset(int value);

/* ==== diagnostics hooks ================================================== */

/* Debug-trace hooks: call sites name their function in the first word of the
 * text. The bodies are empty; the level query answers 0. */
void dbgopen(const char *file);
void dbgclose(void);
void dbgsetlevel(int level);
int  dbggetlevel(void);
void dbgprint(int level, const char *fmt, ...);
void dbgprintt(int level, const char *fmt, ...);
void dbgmatrix(int level, const double *a, int n, int m, int width, int decimals);
void dbgmatrix2(int level, const double *a, int n, int m, int width, int decimals);
void dbgmatrix3(int level, const double *a, int n, int m, int width, int decimals);
/* obs points to n observation records (satobs_t, declared with the records). */
void dbgobs(int level, const void *obs, int n);
void dbgdata1(int level, const void *record);
void dbgdata2(int level, const void *record);
void dbgdata3(int level, const void *record);
void dbgdata4(int level, const void *record);
void dbgdata5(int level, const void *record);
void dbgbytes(int level, const uint8 *data, int n);

/* Formatted log lines of the maker's modules; all end in TavLogSink, which
 * does nothing here and may be replaced by a program that links its own. */
int  TavLog(int level, const char *fmt, ...);
void TavLogPos(int level, const char *file, unsigned line, const char *fmt, ...);
void TavLogHexLevel(int level, const uint8 *data, int len);
void TavLogHex(const char *label, const uint8 *data, unsigned len);
void TavLogU8(const char *label, const uint8 *data, unsigned len);
void TavLogSink(int level, const char *text);

typedef void (*fatalhook_t)(const char *message);
fatalhook_t fatalhook_set(fatalhook_t callback);
/* Reports the message (callback, else stderr) and ends the process, status -9. */
[[noreturn]] void fatalerror(const char *fmt, ...);

/* ==== satellite numbering and signal codes =============================== */

/* ==== bit access, checksums and GPS word parity ========================== */

/* ==== bit buffer ========================================================= */

/* ==== small formatted-print engine ======================================= */

#include <cstdarg>

/* Character sink of the engine: (user pointer, character). */
typedef void (*minioutfn_t)(void *user, char c);

/* Knows %d %u %x %X %c %s %% with an optional '0' flag and width; any
 * other conversion sends nothing and takes no argument. */
void *miniprintfinit(void *user, minioutfn_t out);
void  miniprintf(const char *fmt, ...);
void  minisprintf(char *out, const char *fmt, ...);
void  miniformat(void *user, minioutfn_t out, const char *fmt, va_list args);
void  miniutoa(unsigned value, unsigned base, int upper, char *out);
void  miniitoa(int value, char *out);
int   minidigitvalue(char c);
char  miniparsenum(char c, const char **fmt, int base, int *value);
void  miniputfield(void *user, minioutfn_t out, int width, int zero, const char *text);
void  miniputchar(char **cursor, char c);

/* ==== vectors, matrices, least squares and Kalman filter ================= */

/* ==== coordinates and transforms ========================================= */

/* ==== end of areas ======================================================= */

#endif /* VAZOVO_H */
