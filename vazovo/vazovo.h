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

/* ==== diagnostics hooks ================================================== */

/* ==== satellite numbering and signal codes =============================== */

/* ==== bit access, checksums and GPS word parity ========================== */

/* ==== bit buffer ========================================================= */

/* ==== small formatted-print engine ======================================= */

/* ==== vectors, matrices, least squares and Kalman filter ================= */

/* ==== coordinates and transforms ========================================= */

/* ==== end of areas ======================================================= */

#endif /* VAZOVO_H */
