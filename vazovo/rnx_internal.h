/*
 * Helpers shared by the RINEX readers, writers and the converter only.
 */
#ifndef VAZOVO_RNX_INTERNAL_H
#define VAZOVO_RNX_INTERNAL_H

#include "vazovo/rnxhead.h"

#include <cmath>
#include <cstring>

/* Copies up to n characters of line from pos into dst (n + 1 bytes), stopping
 * at the line's end; a pos beyond the end gives the empty text. */
inline void rnxfieldtext(char *dst, const char *line, int pos, int n)
{
    int i = 0;
    if (pos >= 0 && (size_t)pos <= strlen(line)) {
        for (const char *p = line + pos; i < n && p[i] && p[i] != '\n' && p[i] != '\r'; i++) {
            dst[i] = p[i];
        }
    }
    dst[i] = '\0';
}

/* A number read from a file as an int: NaN gives 0, large values are held
 * at the int range. */
inline int rnxint(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return (int)v;
}

/* A double as a float without overflow: NaN and values beyond the float
 * range give 0. */
inline float rnxfloat(double v)
{
    return (std::isfinite(v) && fabs(v) < 3.0e38) ? (float)v : 0.0f;
}

#endif
