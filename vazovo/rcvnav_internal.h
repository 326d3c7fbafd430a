/*
 * Scale factors and small helpers shared by the broadcast-message decoders.
 */
#ifndef VAZOVO_RCVNAV_INTERNAL_H
#define VAZOVO_RCVNAV_INTERNAL_H

#include "vazovo/rcvnav.h"

namespace rcvnav
{

/* pi as the ICDs define it for semicircle conversions. */
constexpr double kPiIcd = 3.1415926535898;

/* 2^n for the scale factors of the ICDs (|n| up to 124). */
constexpr double p2(int n)
{
    return n > 62    ? p2(n - 62) * (double)(1ull << 62)
           : n < -62 ? p2(n + 62) / (double)(1ull << 62)
           : n >= 0  ? (double)(1ull << n)
                     : 1.0 / (double)(1ull << -n);
}

constexpr double kHalfWeek = 302400.0;
constexpr double kWeek = 604800.0;

/* Semicircle fields to radians. */
inline double sc(int32 raw, int scale)
{
    return raw * p2(scale) * kPiIcd;
}

/* The check sums C1..C7 and CS of an 85-bit GLONASS string (11 bytes,
 * idle bit first), each over its data bits and check bit: all 0 for a
 * string without error. */
void glo_check_sums(const uint8 *buff, int sums[8]);

} // namespace rcvnav

#endif /* VAZOVO_RCVNAV_INTERNAL_H */
