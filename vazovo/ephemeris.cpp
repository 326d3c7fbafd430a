/*
 * Broadcast ephemerides: satellite positions, clocks and variances from
 * Keplerian (IS-GPS-200 orbit, used alike for Galileo, QZSS, BeiDou and
 * NavIC), GLONASS (GLONASS ICD numerical integration) and SBAS (RTCA DO-229)
 * broadcast records, ephemeris selection and the health tests.
 */
#include "vazovo/vazovo.h"

/* Health test of a broadcast health word: GPS and QZSS look at the three
 * summary bits 0xE0 only, BeiDou at SatH1 and the B1I bit, every other system
 * at the whole word. Returns 1 when unhealthy. */
int svunhealthy(int sys, uint16 health)
{
    if (sys == SYS_GPS || sys == SYS_QZS) return (health & 0xE0) ? 1 : 0;
    if (sys == SYS_BDS) return (health & 0x102) ? 1 : 0;
    return health != 0 ? 1 : 0;
}
