/*
 * RINEX stream reader (RINEX 2.11 and 3.04 observation and navigation
 * files): one observation epoch or one broadcast ephemeris per call, each
 * ephemeris kept in the slot of its satellite.
 */
#include "vazovo/rnxstr.h"

#include "vazovo/rnx_internal.h"
#include "vazovo/rnxnav.h"
#include "vazovo/rnxobs.h"

#include <cstdlib>
#include <cstring>

// Pointers are nulled first, so free_rnxctr after a partial failure frees only what was obtained.
// The navigation tables are sized to full capacity because each ephemeris is stored at the index
// of its satellite, GLONASS slot or SBAS PRN, not appended.
int init_rnxctr(rnxreader_t *rnx)
{
    rnx->obs.records = NULL;
    rnx->nav.eph = NULL;
    rnx->nav.geph = NULL;
    rnx->nav.seph = NULL;
    rnx->obs.records = (satobs_t *)calloc(RNX_MAXOBSEPOCH, sizeof(satobs_t));
    rnx->nav.eph = (keplereph_t *)calloc(MAXSAT, sizeof(keplereph_t));
    rnx->nav.geph = (gloeph_t *)calloc(NAV_MAXGLOSLOT, sizeof(gloeph_t));
    rnx->nav.seph = (sbaseph_t *)calloc(RNX_NSBSSLOT, sizeof(sbaseph_t));
    if (!rnx->obs.records || !rnx->nav.eph || !rnx->nav.geph || !rnx->nav.seph) {
        free_rnxctr(rnx);
        return 0;
    }
    rnx->time.time = 0;
    rnx->time.sec = 0.0;
    rnx->ver = 0.0;
    rnx->type = ' ';
    rnx->sys = rnx->tsys = 0;
    memset(rnx->tobs, 0, sizeof(rnx->tobs));
    rnx->obs.count = 0;
    rnx->obs.capacity = 0;
    rnx->nav.n = rnx->nav.nmax = MAXSAT;
    rnx->nav.ng = rnx->nav.ngmax = NAV_MAXGLOSLOT;
    rnx->nav.ns = rnx->nav.nsmax = RNX_NSBSSLOT;
    for (int i = 0; i < MAXSAT; i++) {
        // An aux pair of -1 marks a satellite slot that holds no ephemeris yet.
        rnx->nav.eph[i].aux[0] = rnx->nav.eph[i].aux[1] = -1; /* empty slot */
    }
    for (int i = 0; i < NAV_MAXGLOSLOT; i++) rnx->nav.geph[i].slot = -1;
    memset(&rnx->sta, 0, sizeof(rnx->sta));
    rnx->ephsat = 0;
    rnx->opt[0] = '\0';
    return 1;
}

// Leaves the reader empty. init_rnxctr must run again before the next input_rnxctr.
void free_rnxctr(rnxreader_t *rnx)
{
    free(rnx->obs.records);
    free(rnx->nav.eph);
    free(rnx->nav.geph);
    free(rnx->nav.seph);
    rnx->obs.records = NULL;
    rnx->nav.eph = NULL;
    rnx->nav.geph = NULL;
    rnx->nav.seph = NULL;
    rnx->obs.count = 0;
    rnx->nav.n = rnx->nav.nmax = rnx->nav.ng = rnx->nav.ngmax = 0;
    rnx->nav.ns = rnx->nav.nsmax = 0;
}

int open_rnxctr(rnxreader_t *rnx, FILE *fp)
{
    rnxtypelist_t tobs[RNX_NSYS];
    double ver;
    char type;
    int sys, tsys = RNX_TSYS_GPS;

    memset(tobs, 0, sizeof(tobs));
    if (!readrnxh(fp, &ver, &type, &sys, &tsys, tobs, &rnx->nav, &rnx->sta)) {
        dbgprint(2, "open_rnxctr: rinex header read error\n");
        return 0;
    }
    // The explicit zero test is needed because strchr also finds the terminating '\0' of the list.
    if (!type || !strchr("ONGLJHCE", type)) {
        dbgprint(2, "open_rnxctr: not supported rinex type type=%c\n", type);
        return 0;
    }
    rnx->ver = ver;
    rnx->type = type;
    rnx->sys = sys;
    rnx->tsys = tsys;
    for (int i = 0; i < RNX_NSYS; i++) {
        int j;
        // At most RNX_MAXTYPE - 1 types are copied per system. This leaves room for the empty
        // entry that always ends the list.
        for (j = 0; j < RNX_MAXTYPE - 1 && tobs[i][j][0]; j++)
            memcpy(rnx->tobs[i][j], tobs[i][j], 4);
        rnx->tobs[i][j][0] = '\0';
    }
    rnx->ephsat = 0;
    return 1;
}

int input_rnxctr(rnxreader_t *rnx, FILE *fp)
{
    keplereph_t eph;
    gloeph_t geph;
    sbaseph_t seph;
    int n, flag = 0, kind = RNX_NAV_KEPLER, sys, prn;

    if (rnx->type == 'O') {
        // The epoch time is taken from the first record. A negative reader result is treated as
        // end of file (-2).
        n = readrnxobsepoch(fp, rnx->opt, rnx->ver, &rnx->tsys, rnx->tobs, &flag, rnx->obs.records,
                            &rnx->sta);
        if (n > 0) {
            rnx->time = rnx->obs.records[0].time;
            rnx->obs.count = n;
            return 1;
        }
        rnx->obs.count = 0;
        return n < 0 ? -2 : 0;
    }
    switch (rnx->type) {
    case 'G': sys = SYS_GLO; break;
    case 'H': sys = SYS_SBS; break;
    case 'J': sys = SYS_QZS; break;
    case 'L':
    case 'E': sys = SYS_GAL; break;
    // A mixed or GPS 'N' file uses the system from its header.
    case 'N': sys = rnx->sys; break;
    default: return -2; /* a clock file has no units to give */
    }
    int stat = readrnxnavb(fp, rnx->opt, rnx->ver, sys, &kind, &eph, &geph, &seph);
    if (stat <= 0) return stat < 0 ? -2 : 0;

    // GLONASS goes to slot prn-1. SBAS goes to prn-120, so PRN 133 lands in slot 13. Others go to
    // sat-1. An out-of-range number returns 0 with nothing stored, and time and ephsat unchanged.
    if (kind == RNX_NAV_GLO) {
        satindexsys(geph.sat, &prn);
        if (prn < 1 || prn > NAV_MAXGLOSLOT) return 0;
        rnx->nav.geph[prn - 1] = geph;
        rnx->time = geph.tof;
        rnx->ephsat = geph.sat;
    } else if (kind == RNX_NAV_SBAS) {
        satindexsys(seph.sat, &prn);
        if (prn < 120 || prn >= 120 + RNX_NSBSSLOT) return 0;
        rnx->nav.seph[prn - 120] = seph;
        rnx->time = seph.tof;
        rnx->ephsat = seph.sat;
    } else {
        if (eph.sat < 1 || eph.sat > MAXSAT) return 0;
        rnx->nav.eph[eph.sat - 1] = eph;
        // Kepler ephemerides are dated by transmission time; GLONASS and SBAS (above) by their
        // tof.
        rnx->time = eph.ttr;
        rnx->ephsat = eph.sat;
    }
    return 2;
}
