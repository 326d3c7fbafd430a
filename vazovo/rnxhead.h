/*
 * RINEX header decoding (RINEX 2.11, 3.04 and the clock format): the version
 * line, the observation-header records with their type lists, the navigation
 * header records (ionosphere, UTC, leap seconds) and the 2.xx to 3.xx type
 * conversion.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_RNXHEAD_H
#define VAZOVO_RNXHEAD_H

/* Per-system arrays of the RINEX code run in the order of the letters
 * RNX_SYSLETTERS: GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou, NavIC. */
#define RNX_NSYS       7
#define RNX_SYSLETTERS "GREJSCI"
#define RNX_MAXTYPE    64   /* entries of one type list (63 types and the end) */
#define RNX_LINEBUF    1028 /* line buffer of the readers */

/* Time systems of a RINEX file. */
#define RNX_TSYS_GPS 0
#define RNX_TSYS_UTC 1
#define RNX_TSYS_GAL 3
#define RNX_TSYS_QZS 4
#define RNX_TSYS_BDS 5
#define RNX_TSYS_IRN 6

/* Observation-type lists: per system up to 63 three-character RINEX 3 types
 * ("C1C"), each ended by a NUL; a list ends at its first empty entry. An
 * entry of three blanks keeps its column and is never stored. */
typedef char rnxtypelist_t[RNX_MAXTYPE][4];

/* System code of position i of RNX_SYSLETTERS (0 outside 0..6). */
int rnxsyscode(int index);
/* Position in RNX_SYSLETTERS of a system code, -1 when it has none. */
int rnxsysindex(int sys);

/* Reads a header up to "END OF HEADER": 1 when found, 0 at the end of the
 * file or when 1024 lines pass without a version line. ver starts at 2.10,
 * type at ' ' (then 'O', 'N', 'G', 'H', 'J', 'L', 'C', ...), sys at GPS (0
 * for mixed); tsys is left as the caller set it unless the header says
 * otherwise. nav and sta may be null. */
int readrnxh(FILE *fp, double *ver, char *type, int *sys, int *tsys, rnxtypelist_t *tobs,
             navdata_t *nav, station_t *sta);
/* One observation-header line (it may read continuation lines from fp). */
void decode_obsh(FILE *fp, char *line, double ver, int *tsys, rnxtypelist_t *tobs, navdata_t *nav,
                 station_t *sta);
/* One header line of a GPS/mixed (also QZSS, Galileo), GLONASS or SBAS
 * navigation file. */
void decode_navh(const char *line, navdata_t *nav);
void decode_gnavh(const char *line, navdata_t *nav);
void decode_hnavh(const char *line, navdata_t *nav);
/* The RINEX 3 type (three blanks when none) of a 2.xx type for a system. */
void convcode(double ver, int sys, const char *type2, char *type3);
/* Copies at most n characters of src (stopping at its end or line end)
 * into dst (n + 1 bytes) and removes trailing blanks. */
void copyfield(char *dst, const char *src, int n);

/* Reads one line into buf (size bytes), a CR before the LF dropped: the
 * line, or null at the end of the file. */
char *rnxgetline(char *buf, int size, FILE *fp);

#endif
