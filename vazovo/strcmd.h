/*
 * Stream commands: a position sent as an NMEA GGA sentence, and blocks of
 * receiver commands written as text, one per line, where lines beginning
 * with '!' instruct the sender (wait, change the serial bit rate, build a
 * binary command of another receiver family or from hexadecimal bytes).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_STRCMD_H
#define VAZOVO_STRCMD_H

#define STRCMD_MAXWAIT 3000 /* longest "!WAIT" (ms) */

/* Writes the solution as a GGA sentence (talker "GN", station 0). */
void strsendnmea(datastream_t *stream, const sol_t *sol);
/* Runs a command text line by line; lines of 1022 characters or more are
 * refused (not written). */
void strsendcmd(datastream_t *stream, const char *cmd);
/* Serial streams only: reopens with the bit rate changed in the path (the
 * relay port kept); stropen's result, 0 for other stream types. */
int strreopenbaud(datastream_t *stream, int brate);
/* Bytes of the hexadecimal tokens of text (blank separated, at most 256;
 * tokens that do not read are skipped) into out (256 bytes); their number. */
int gen_hex(const char *text, uint8 *out);
/* Replaces the sleep of "!WAIT" and "!BRATE" (null: the real one); for
 * tests that must not wait. */
void strcmdsetsleep(void (*sleep)(int ms));

#endif /* VAZOVO_STRCMD_H */
