/*
 * Position-type and INS-status names (postype.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_POSTYPE_H
#define VAZOVO_POSTYPE_H

/* Names of position types and INS states of the receivers' logs; unknown
 * codes give an empty text, unknown names code 0 (INS states: 4). */
const char *postypename(int code);
int postypecode(const char *name);
const char *insstatname(int code);
int insstatcode(const char *name);
/* NMEA quality of a position type name: 1 fix, 2 float, 4 DGPS, 5 single, 0 other. */
int postype_quality(const char *name);

#endif /* VAZOVO_POSTYPE_H */
