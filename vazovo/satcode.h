/*
 * Satellite numbering, signal codes and the satellite selection tests
 * (satcode.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_SATCODE_H
#define VAZOVO_SATCODE_H

/* Satellite index ranges (index 0 = none): GPS 1-32 (PRN), GLONASS 33-59
 * (slot + 32), Galileo 60-95 (PRN + 59), QZSS 96-105 (PRN 193-202, PRN - 97),
 * BeiDou 106-168 (PRN + 105), NavIC 169-175 (PRN + 168), SBAS 176-198
 * (PRN 120-142, PRN + 56). LEO satellites are never numbered. */
#define MAXOBSCODE 57 /* observation codes are numbered 1..57, 0 = none */
#define MAXCODEPRI 15 /* letters of one code-priority string */

/* Index of a system and PRN; 0 for an unknown system or a PRN out of range. */
int satindex(int sys, int prn);
/* System code of an index and its PRN (when prn is not null); an index
 * outside 1..MAXSAT gives 0 and PRN 0. */
int satindexsys(int sat, int *prn);
/* Receiver-clock slot of the single-point estimator: GLONASS 1, Galileo 2,
 * BeiDou 3, NavIC 4, every other system 0; stores the PRN like satindexsys. */
int sysclockslot(int sat, int *prn);
/* GPS 0, GLONASS 1, Galileo 2, QZSS 3, BeiDou 4, NavIC 5, LEO 6, else -1. */
int sysorderindex(int sys);
/* 1 for a QZSS PRN 199..201, else 0. */
int qzsupperprn(int prn);
/* Index of a text id ("G05", "R01", "J01", "S20", "120"); 0 when the text
 * is not one. */
int satidparse(const char *text);
/* Writes the three-character text id, or "" for an invalid index. text must
 * hold at least 4 characters. */
void satidformat(int sat, char *text);
/* The text id in a process-wide buffer overwritten by each call. */
const char *satidtext(int sat);
/* Number 1..MAXOBSCODE of a two-character code ("1C", "5Q") and its
 * frequency index 1..7 in *freq; 0 (and 0) when it is not one. */
int obscodeparse(const char *code, int *freq);
/* Text of a code number and its frequency index; "" and 0 for 0 or a number
 * outside the table. */
const char *obscodetext(int code, int *freq);
/* Sets the priority letters (highest first, at most MAXCODEPRI taken) of
 * frequency index freq (1..7) for every system in sysmask. */
void setcodepri(int sysmask, int freq, const char *letters);
/* Priority 0..15 of a code for a system: 15 when an option "-GL1W" (system
 * letter, "L", code) forces this code, 0 when it forces another code of the
 * same frequency, else 14 - the letter's place in the priority string (0
 * when absent). opt may be null. */
int obscodepriority(int sys, int code, const char *opt);
/* Frequency slot 1..3 of a code for a satellite, 0 when it has none. */
int codefreqslot(int sat, int code);
/* Code that stands for slot 0..2 of a satellite's system (0 when none); -1
 * for another slot or a system without codes (SBAS, none). */
int slotobscode(int sat, int slot);
/* Replaces the slot codes of BeiDou PRNs above 16 when selector is 255. */
void setbds3slotcodes(int selector, const uint8 codes[3]);

/* 1 when a satellite must not be used, else 0: no usable ephemeris (svh < 0),
 * excluded or outside the system mask of the options (opt may be null), or an
 * unhealthy svh (bit 0 of a QZSS svh is not counted). An exclusion entry of 2
 * takes the satellite in whatever its health. */
int satunusable(int sat, int svh, const procopts_t *opt);
/* 1 when snr (dB-Hz) at elevation el (rad) lies below the C/N0 mask of
 * receiver rcv (0 rover, 1 base) and frequency slot 0..2, else 0 (also when
 * the mask is off or an argument is out of range). */
int snrmaskcheck(int rcv, int slot, double el, double snr, const cn0mask_t *mask);

#endif /* VAZOVO_SATCODE_H */
