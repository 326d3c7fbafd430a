/*
 * Stand-ins for library functions whose areas are not written yet but that
 * written areas already call. Each returns the "nothing done" value of its
 * final signature and is deleted when the real function lands.
 */
#include "vazovo/vazovo.h"

#include <cstdarg>
#include <cstdlib>

void fatalerror(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    exit(-9);
}

epochtime_t caltoetime(const double ep[6])
{
    (void)ep;
    epochtime_t t = {0, 0.0};
    return t;
}

double etimediff(epochtime_t t1, epochtime_t t2)
{
    (void)t1;
    (void)t2;
    return 0.0;
}

epochtime_t etimeutc2gps(epochtime_t t)
{
    return t;
}

double utcgmst(epochtime_t tutc, double ut1_utc)
{
    (void)tutc;
    (void)ut1_utc;
    return 0.0;
}
