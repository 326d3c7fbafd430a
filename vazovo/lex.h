/*
 * QZSS LEX messages (lex.cpp): binary frame logs converted to text logs,
 * text logs read, ephemerides, ionosphere coefficients and SSR corrections
 * (embedded RTCM 3 messages) applied to navdata_t, and their use.
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_LEX_H
#define VAZOVO_LEX_H

/* Converts a file of 250-byte LEX frames (274 with a 24-byte header when
 * header is set) into a text log, frames of the type sel only (0: all): 1,
 * or 0 when a file does not open. */
int lexconvbin(int sel, int header, const char *infile, const char *outfile);
/* Writes one text log line "%3d %2d %1d : " and the 212 data bytes. */
void lexoutmsg(FILE *fp, const lexframe_t *msg);
/* Reads a text log (".lex", ".LEX") of one PRN (sel 0: all) into the list:
 * 1 at its end, 0 for another extension, an unopenable file or no memory. */
int lexreadmsg(const char *file, int sel, lexframelist_t *list);
/* Applies a message to nav: 1 for types 10, 11 and 12, else 0. tof gets
 * the message's frame time. */
int lexupdatecorr(const lexframe_t *msg, navdata_t *nav, epochtime_t *tof);
/* Satellite position, velocity and clock from the LEX ephemeris: 1, or 0
 * when there is none or it is more than 360 s away. */
int lexsatpos(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts,
              double *var);
/* Slant ionospheric delay (m) from the LEX coefficients: 1, or 0 when they
 * are too old; var is 0. */
int lexioncorr(epochtime_t time, const navdata_t *nav, const double *pos, const double *azel,
               double *delay, double *var);
/* Empties the store that joins LEX SSR orbit and clock corrections. */
void lexssrreset(void);

#endif /* VAZOVO_LEX_H */
