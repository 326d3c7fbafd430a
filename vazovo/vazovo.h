/*
 * vazovo: GNSS library of Marlite.
 *
 * Plain records and free functions, C-style C++17. Results are int codes and
 * nothing is thrown: receiver decoders return -1 for a bad message, 0 while a
 * message is incomplete and a positive message id otherwise; file readers
 * return -2 at the end of a file.
 *
 * This header holds the base types, the constants and the records that
 * several areas share, and then includes one header per area, named after
 * the area's source (rtkcmn.h for rtkcmn.cpp, oem4.h for the oem4 family,
 * ...). Callers include this header only. Helpers that only sibling files of
 * one area share live in that area's *_internal.h, which this header does not
 * include. Every area header includes this one first, so any of them may be
 * included on its own.
 */
#ifndef VAZOVO_H
#define VAZOVO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <pthread.h>

/* ==== base types and constants ======================================== */

typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;

#define VZ_PI     3.1415926535897932 /* pi */
#define VZ_D2R    (VZ_PI / 180.0)    /* degrees to radians */
#define VZ_R2D    (180.0 / VZ_PI)    /* radians to degrees */
#define VZ_CLIGHT 299792458.0        /* speed of light (m/s) */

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
    int64 time;
    double sec;
} epochtime_t;

/* ==== antenna phase-centre records ==================================== */

/* One antenna calibration (ANTEX or NGS): receiver antennas by type, satellite
 * antennas by satellite index. Frequency slots 0..2 hold the file's
 * frequencies 1, 2 and 5. */
typedef struct {
    int sat;                 /* satellite index, 0 for a receiver antenna */
    char type[64];           /* antenna type (and radome) text */
    char code[64];           /* serial number or satellite code text */
    epochtime_t valid_from;  /* zero time: open */
    epochtime_t valid_until; /* zero time: open */
    double offset[3][3];     /* phase-centre offset per slot (m) */
    double variation[3][19]; /* phase-centre variation per slot (m) */
} antpcv_t;

/* ==== observation records ============================================= */

/* One satellite's observations at one epoch, frequency slots 0..2 (a fourth
 * slot is kept for decoders that need it). A new record is all zero. */
typedef struct {
    epochtime_t time;        /* epoch of the measurement (GPS time) */
    uint8 sat;               /* satellite index 1..MAXSAT */
    uint8 rcv;               /* receiver number: 1 rover, 2 base */
    int8 freq_channel;       /* GLONASS frequency channel -7..+6 */
    uint8 snr[3];            /* C/N0 in 0.25 dB-Hz, 0 = none */
    uint8 lli[3];            /* loss-of-lock bits: 1 slip, 2 half cycle, 64 half added */
    uint8 phase_std_code[3]; /* carrier-phase deviation byte (native logs: lockind) */
    uint8 aux[3];            /* per-slot receiver byte (native logs: trkhist) */
    uint8 code[3];           /* observation-code number, 0 = no signal */
    double phase[3];         /* carrier phase (cycles) */
    double range[3];         /* pseudorange (m) */
    float doppler[3];        /* Doppler (Hz) */
    float lock_sec[3];       /* continuous lock time (s) */
    uint32 track_status[3];  /* channel tracking status word (native logs: chstat) */
    float range_std[3];      /* pseudorange standard deviation (m) (native logs: trkupper) */
    float phase_std[3];      /* carrier-phase standard deviation (cycles) (native logs: trkflags) */
} satobs_t;

/* A counted set of observation records. */
typedef struct {
    int32 count;    /* records in use */
    int32 capacity; /* records allocated (0 for fixed-size sets) */
    satobs_t *records;
} obs_t;

/* ==== navigation data records ========================================= */

#define NAV_MAXGLOSLOT  27  /* GLONASS slot numbers 1..27 */
#define NAV_MAXSBSSLOT  46  /* SBAS ephemeris slots: 23 PRNs x 2 */
#define NAV_MAXLEAPROWS 64  /* rows of a leap-second table */
#define NAV_NFREQ       3   /* frequency slots */
#define NAV_NCODES      55  /* observation codes with SSR biases */
#define NAV_BDSIONGRID  320 /* BeiDou ionosphere grid points */
#define NAV_SBSMAXBAND  11  /* SBAS IGP bands 0..10 */
#define NAV_SBSMAXIGP   201 /* IGPs per SBAS band */

/* Release flags of the record arrays of navdata_t, in member order. */
#define NAV_RELEASE_EPH  0x01
#define NAV_RELEASE_GEPH 0x02
#define NAV_RELEASE_SEPH 0x04
#define NAV_RELEASE_PEPH 0x08
#define NAV_RELEASE_PCLK 0x10
#define NAV_RELEASE_ALM  0x20
#define NAV_RELEASE_TEC  0x40
#define NAV_RELEASE_FCB  0x80

/* Broadcast Keplerian ephemeris (GPS, Galileo, QZSS, BeiDou, NavIC). Empty
 * slot: sat 0, both aux bytes -1, every other byte 0. */
typedef struct {
    int16 sat;                 /* satellite index, 0 = empty slot */
    int8 aux[2];               /* -1 in an empty slot, 0 in a decoded record */
    int32 iode;                /* issue of data, ephemeris */
    int32 iodc;                /* issue of data, clock */
    int32 sva;                 /* URA index; SISA for Galileo */
    int16 svh;                 /* health word, 0 = healthy */
    int32 week;                /* full week (Galileo: week + 1024) */
    int32 code;                /* GPS/QZSS L2 code; Galileo data source */
    int32 flag;                /* GPS/QZSS L2 P data flag */
    epochtime_t toe;           /* reference time of ephemeris */
    epochtime_t toc;           /* reference time of clock */
    epochtime_t ttr;           /* transmission time */
    double A;                  /* semi-major axis (m) */
    double e;                  /* eccentricity */
    double i0, OMG0, omg, M0;  /* rad */
    double deln, OMGd, idot;   /* rad/s */
    double crc, crs;           /* m */
    double cuc, cus, cic, cis; /* rad */
    double toes;               /* toe in seconds of the system's week */
    double fit;                /* fit interval (h) */
    double f0, f1, f2;         /* clock polynomial (s, s/s, s/s^2) */
    double tgd[4];             /* group delays (s) */
    double ext[2];             /* carried for other writers, not interpreted */
} keplereph_t;

/* Broadcast GLONASS ephemeris. Empty slot: sat 0, slot -1, every other byte 0. */
typedef struct {
    int16 sat;       /* satellite index, 0 = empty slot */
    int16 slot;      /* GLONASS slot number, -1 in an empty slot */
    int32 iode;      /* tb */
    int32 frq;       /* frequency channel -7..+6 */
    int32 svh;       /* health (Bn >> 2), 0 = healthy */
    int32 sva;       /* accuracy index FT */
    int32 age;       /* age of data En (days) */
    epochtime_t toe; /* reference time (GPS time) */
    epochtime_t tof; /* frame time (GPS time) */
    double pos[3];   /* PZ-90 earth-fixed position (m) */
    double vel[3];   /* velocity (m/s) */
    double acc[3];   /* luni-solar acceleration (m/s^2) */
    double taun;     /* clock bias tau_n (s) */
    double gamn;     /* relative frequency offset gamma_n */
    double dtaun;    /* L1/L2 delay difference (s) */
    int32 pword;     /* P word (2 bits) */
    int32 mtype;     /* satellite type M (2 bits) */
    int32 flags;     /* bits 0-1 P1, 2 P2, 3 P3, 4 P4, 5-7 Bn, 8 ln */
} gloeph_t;

/* SBAS ephemeris (message type 9). Empty slot: all bytes 0. */
typedef struct {
    int32 sat;       /* satellite index */
    epochtime_t t0;  /* reference time */
    epochtime_t tof; /* frame time */
    int32 sva;       /* accuracy index */
    int32 svh;       /* health, 0 = healthy */
    double pos[3];   /* m */
    double vel[3];   /* m/s */
    double acc[3];   /* m/s^2 */
    double af0;      /* s */
    double af1;      /* s/s */
} sbaseph_t;

/* Almanac. Empty slot: sat 0, sys 0xFF, prn 0, svh -1, every other byte 0. */
typedef struct {
    int16 sat; /* satellite index */
    uint8 sys; /* system code */
    uint8 prn;
    int16 svh;    /* health word */
    int32 svconf; /* configuration (GPS A-S/configuration) */
    int32 week;   /* broadcast week, -1 unknown; Galileo + 1024 */
    epochtime_t toa;
    double A; /* m */
    double e;
    double i0, OMG0, omg, M0; /* rad */
    double OMGd;              /* rad/s */
    double toas;              /* toa in week (s) */
    double f0, f1;            /* s, s/s */
} almanac_t;

/* The maker's GLONASS almanac record, one per slot. Empty: slot 0, health -1. */
typedef struct {
    int32 slot;   /* slot number */
    int32 health; /* Cn */
    int32 mtype;  /* satellite type Mn */
    int32 frq;    /* frequency channel HnA */
    epochtime_t toa;
    double eps;     /* eccentricity */
    double inc;     /* inclination: delta i + 63 deg (rad) */
    double lambda;  /* longitude of the ascending node (rad) */
    double omega;   /* argument of perigee (rad) */
    double tlambda; /* time of the node passage (s) */
    double taua;    /* clock correction (s) */
    double dT;      /* draconic period correction (s/orbit) */
    double dTdot;   /* its rate (s/orbit^2) */
} gloalm_t;

/* GLONASS time parameters (strings 5 and 14). */
typedef struct {
    double tauc;   /* s */
    double taugps; /* s */
    int32 n4;      /* four-year interval */
    int32 na;      /* day in the interval */
    double b1;     /* s */
    double b2;     /* s/day */
    int32 kp;      /* leap-second notice */
} glotimeparams_t;

/* BeiDou ionosphere grid: vertical delay (m) and GIVE/3 (m) by grid index
 * 20 x column + row; the arrays belong to whoever allocated the record. The
 * geometry is that of an ionosphere map (as tecmap_t): a decoder channel
 * sets it to the BeiDou GEO grid of 20 latitudes from 55 to 7.5 deg and 16
 * longitudes from 70 to 145 deg at 375 km. */
typedef struct {
    double *delay;
    float *give;
    epochtime_t time; /* time of the grid (zero: none) */
    int32 ndata[3];   /* latitudes, longitudes, heights */
    double rb;        /* earth radius (km) */
    double lats[3];   /* first, last, step (deg) */
    double lons[3];   /* first, last, step (deg) */
    double hgts[3];   /* first, last, step (km) */
} bdsiongrid_t;

/* Ionospheric TEC map (IONEX). */
typedef struct {
    epochtime_t time;
    int32 ndata[3]; /* latitudes, longitudes, heights */
    double rb;      /* earth radius (km) */
    double lats[3]; /* first, last, step (deg) */
    double lons[3]; /* first, last, step (deg) */
    double hgts[3]; /* first, last, step (km) */
    double *data;   /* delay values */
    float *rms;     /* their deviations */
} tecmap_t;

/* One precise-orbit epoch (SP3). A component of 0 means no value. */
typedef struct {
    epochtime_t time;      /* GPS time */
    int32 index;           /* number of the file it came from */
    double pos[MAXSAT][4]; /* x, y, z (m), clock (s) */
    float std[MAXSAT][4];  /* their standard deviations */
    double vel[MAXSAT][4]; /* velocity (m/s), clock rate (s/s) */
    float vstd[MAXSAT][4]; /* their standard deviations */
    float cov[MAXSAT][3];  /* position covariances (not read) */
    float vco[MAXSAT][3];  /* velocity covariances (not read) */
} precorbit_t;

/* One precise-clock epoch. */
typedef struct {
    epochtime_t time;
    int32 index;
    double clk[MAXSAT]; /* s, 0 = none */
    float std[MAXSAT];  /* s */
} precclock_t;

/* One fractional-cycle-bias epoch. */
typedef struct {
    epochtime_t ts, te;             /* start and end time */
    double bias[MAXSAT][NAV_NFREQ]; /* cycles */
    double std[MAXSAT][NAV_NFREQ];  /* cycles */
} fcbepoch_t;

/* SSR corrections of one satellite (RTCM 10403 state-space messages).
 * The six-entry arrays are in the order orbit, clock, high-rate clock, URA,
 * code bias, phase bias. */
typedef struct {
    epochtime_t reftime[6];         /* reference times */
    double udi[6];                  /* update intervals (s) */
    int32 iod[6];                   /* IOD SSR */
    int32 iode;                     /* IODE the orbit correction refers to */
    int32 iodecrc;                  /* IOD CRC (SBAS, BeiDou) */
    int32 uraindex;                 /* class x 8 + value */
    int32 datum;                    /* satellite reference datum */
    double orbitcorr[3];            /* radial, along, cross (m) */
    double orbitrate[3];            /* their rates (m/s) */
    double clockcorr[3];            /* m, m/s, m/s^2 */
    double hrclock;                 /* high-rate clock (m) */
    float codebias[NAV_NCODES];     /* m, by code number - 1 */
    double phasebias[NAV_NCODES];   /* m */
    float phasebiasstd[NAV_NCODES]; /* m */
    double yawangle;                /* deg */
    double yawrate;                 /* deg/s */
    uint8 updated;                  /* set by every handler except phase bias */
} ssrcorr_t;

/* RTCM 2 differential correction of one satellite. */
typedef struct {
    epochtime_t t0; /* reference time */
    double prc;     /* pseudorange correction (m) */
    double rrc;     /* range-rate correction (m/s) */
    int32 iod;      /* issue of data */
    double udre;    /* the 2-bit UDRE value */
} dgpscorr_t;

/* One SBAS message (RTCA DO-229): 250 bits from the preamble, MSB first. */
typedef struct {
    int32 week; /* GPS week */
    int32 tow;  /* time of week (whole s) */
    int32 prn;  /* 120..142 */
    uint8 msg[29];
} sbasframe_t;

typedef struct {
    int32 n, nmax;
    sbasframe_t *msgs;
} sbasframelist_t;

/* SBAS fast correction. */
typedef struct {
    epochtime_t t0;
    double prc; /* m */
    double rrc; /* m/s */
    double dt;  /* time between the last two corrections (s) */
    int32 iodf;
    int16 udre; /* UDRE indicator + 1 */
    int16 ai;   /* degradation indicator */
} sbasfastcorr_t;

/* SBAS long-term correction. */
typedef struct {
    epochtime_t t0;
    int32 iode;
    double dpos[3]; /* m */
    double dvel[3]; /* m/s */
    double daf0;    /* s */
    double daf1;    /* s/s */
} sbaslongcorr_t;

typedef struct {
    int32 sat; /* satellite index, 0 = none */
    sbasfastcorr_t fcorr;
    sbaslongcorr_t lcorr;
} sbassatentry_t;

/* SBAS satellite corrections, entries by position in the PRN mask. */
typedef struct {
    int32 iodp; /* issue of data, PRN mask */
    int32 nsat; /* masked satellites */
    int32 tlat; /* system latency (s) */
    sbassatentry_t sat[MAXSAT];
} sbassatcorr_t;

/* SBAS ionospheric grid point. */
typedef struct {
    epochtime_t t0;
    int16 lat, lon; /* deg */
    int16 give;     /* GIVE indicator + 1, 0 = not monitored */
    float delay;    /* vertical delay (m) */
} sbasigp_t;

typedef struct {
    int32 iodi;
    int32 nigp;
    sbasigp_t igp[NAV_SBSMAXIGP];
} sbasionband_t;

/* One QZSS LEX message. */
typedef struct {
    int32 prn;
    int32 type;
    int32 alert;
    uint8 aux[2];   /* carried, not interpreted */
    uint32 auxword; /* carried, not interpreted */
    uint8 msg[212]; /* 1695 bits MSB first */
} lexframe_t;

typedef struct {
    int32 n, nmax;
    lexframe_t *frames;
} lexframelist_t;

/* QZSS LEX ephemeris of one satellite. */
typedef struct {
    epochtime_t toe, tof;
    int32 sat;
    uint8 health;
    uint8 ura;
    double pos[3], vel[3], acc[3], jerk[3]; /* m, m/s, m/s^2, m/s^3 */
    double af0, af1;                        /* s, s/s */
    double tgd;                             /* s */
    double isc[7];                          /* inter-signal corrections (s) */
} qzslexeph_t;

/* QZSS LEX ionosphere coefficients. */
typedef struct {
    epochtime_t t0;
    double tspan;      /* validity (s) */
    double pos0[2];    /* reference latitude, longitude (rad) */
    double coef[3][2]; /* E[n][m] (m, angles in rad) */
} qzslexion_t;

#define BDS_NPRN    63 /* BeiDou PRNs 1..63 */
#define BDS_NBDID   18 /* satellites of one D2 integrity list */
#define BDS_NGRIDPT 320

/* BeiDou D2 integrity store (UDREI, RURAI and equivalent clock correction
 * per satellite with their votes); arrays by PRN - 1. */
typedef struct {
    uint8 lastpage[BDS_NPRN];   /* last page number handled, per broadcasting GEO */
    uint8 lastkind[BDS_NPRN];   /* its subframe (2 or 3) */
    uint8 bdid[BDS_NBDID];      /* PRNs the UDREI and RURAI fields refer to, 0 empty */
    uint8 sath2[BDS_NPRN];      /* SatH2 per broadcasting GEO */
    uint8 udrei[BDS_NPRN];      /* accepted UDREI */
    uint8 udrei2[BDS_NPRN];     /* second candidate */
    uint8 udrevotes[BDS_NPRN];  /* votes of the accepted value */
    uint8 udrevotes2[BDS_NPRN]; /* votes of the second */
    uint8 udrehold15[BDS_NPRN]; /* held-back values 15 (not monitored) */
    uint8 udreholdx[BDS_NPRN];  /* held-back other values */
    uint8 rurai[BDS_NPRN];
    double dt[BDS_NPRN];      /* accepted equivalent clock correction (s) */
    double dt2[BDS_NPRN];     /* second candidate (s) */
    uint8 dtvotes[BDS_NPRN];  /* votes of the accepted value */
    uint8 dtvotes2[BDS_NPRN]; /* votes of the second */
    uint8 dtzeros[BDS_NPRN];  /* zero values discarded in a row */
} bdsintegrity_t;

/* Station parameters. */
typedef struct {
    char name[64];       /* marker name */
    char marker[64];     /* marker number */
    char antdes[64];     /* antenna descriptor */
    char antsno[64];     /* antenna serial number */
    char rectype[64];    /* receiver type */
    char recver[64];     /* receiver firmware version */
    char recsno[64];     /* receiver serial number */
    int32 antsetup;      /* antenna set-up id */
    int32 itrf;          /* ITRF realisation year */
    int32 deltype;       /* 0 ECEF delta / east-north-up, 1 antenna height */
    double pos[3];       /* ECEF position (m) */
    double del[3];       /* antenna delta (m) */
    double hgt;          /* antenna height (m) */
    double glocpbias[4]; /* GLONASS code-phase biases (m) */
    int32 glocpalign;    /* their alignment indicator */
} station_t;

/* Earth rotation parameters of one day (IERS/IGS ERP file row). */
typedef struct {
    double mjd;           /* modified Julian date (UTC, days) */
    double pole_x;        /* pole x (rad) */
    double pole_y;        /* pole y (rad) */
    double pole_x_rate;   /* rad/day */
    double pole_y_rate;   /* rad/day */
    double ut1_minus_utc; /* UT1 - UTC (s) */
    double day_excess;    /* excess length of day (s/day) */
} earthrotrow_t;

/* Earth rotation parameter table; zero-initialised by its owner, rows freed
 * with freeerp. */
typedef struct {
    int32 count;    /* rows in use */
    int32 capacity; /* rows allocated */
    earthrotrow_t *rows;
} earthrot_t;

/* External PPP corrections (zenith troposphere with gradients, slant
 * ionosphere per satellite). No source is read in this library: the record
 * stays empty and its lookups answer "none" (posppp.h). */
typedef struct {
    int32 count; /* correction epochs held */
    void *data;  /* owned by the reader */
} corrsrc_t;

/* The navigation data set. The eight count/capacity pairs come first, in the
 * order of the release flags; the array pointers follow. */
typedef struct {
    int32 n, nmax;   /* Keplerian ephemerides */
    int32 ng, ngmax; /* GLONASS ephemerides (native decoder: glocount) */
    int32 ns, nsmax; /* SBAS ephemerides */
    int32 ne, nemax; /* precise-orbit epochs */
    int32 nc, ncmax; /* precise-clock epochs */
    int32 na, namax; /* almanacs */
    int32 nt, ntmax; /* TEC maps */
    int32 nf, nfmax; /* fractional-cycle-bias epochs */
    keplereph_t *eph;
    gloeph_t *geph;
    sbaseph_t *seph;
    precorbit_t *peph;
    precclock_t *pclk;
    almanac_t *alm;
    int32 ngalm;             /* the maker's GLONASS almanac records */
    glotimeparams_t glotime; /* GLONASS time block; galm follows it */
    gloalm_t *galm;
    bdsiongrid_t *bdsgrid; /* BeiDou ionosphere grid */
    tecmap_t *tec;
    fcbepoch_t *fcb;
    double utcgps[8]; /* A0, A1, tot, WNt, dtLS, dtLSF, WNLSF, DN */
    double utcglo[8];
    double utcgal[8];
    double utcqzs[8];
    double utcbds[8];
    double utcirn[8];
    double utcsbs[8];
    double iongps[8]; /* alpha0..3, beta0..3 */
    double iongal[4]; /* ai0, ai1, ai2 */
    double ionqzs[8];
    double ionbds[8];
    double ionirn[8];
    int32 leaps;                          /* leap seconds (s) */
    double leaptable[NAV_MAXLEAPROWS][7]; /* own copy of the leap-second table */
    double wavelen[MAXSAT][NAV_NFREQ];    /* carrier wavelengths (m) */
    double cbias[MAXSAT][3];              /* satellite code biases (m) */
    double rbias[3][2][3];                /* receiver code biases (m) */
    double wlbias[MAXSAT];                /* wide-lane biases (cycles) */
    double glocpbias[4];                  /* GLONASS code-phase biases (m) */
    uint8 glofreq[NAV_MAXGLOSLOT];        /* channel + 8 by slot, 0 unknown */
    antpcv_t pcvs[MAXSAT];                /* satellite antenna parameters */
    sbassatcorr_t sbssat;                 /* SBAS satellite corrections */
    sbasionband_t sbsion[NAV_SBSMAXBAND]; /* SBAS ionospheric grid */
    dgpscorr_t dgps[MAXSAT];              /* DGPS corrections */
    ssrcorr_t ssr[MAXSAT];                /* SSR corrections */
    qzslexeph_t lexeph[MAXSAT];           /* LEX ephemerides */
    qzslexion_t lexion;                   /* LEX ionosphere */
    bdsintegrity_t bdsinteg;              /* BeiDou D2 integrity store */
    uint8 bdstoff[BDS_NPRN];              /* subframe-5 page state: last AmEpID per BeiDou PRN */
    earthrot_t erp;                       /* earth rotation parameters */
    corrsrc_t corr;                       /* PPP correction source */
} navdata_t;

/* ==== solution record ================================================= */

#define MAXSOLTEXT 128 /* status texts of one solution record */
#define SOLTEXTLEN 64  /* characters of one status text (no terminator at 64) */

/* Solution quality as the engines, text decoders and NMEA writers use it. */
#define SOLQ_NONE   0
#define SOLQ_FIX    1
#define SOLQ_FLOAT  2
#define SOLQ_SBAS   3
#define SOLQ_DGPS   4
#define SOLQ_SINGLE 5
#define SOLQ_PPP    6
#define SOLQ_DR     7

/* Kinds of solution record (sol_type). */
#define SOLTYPE_POS     0
#define SOLTYPE_HEADING 1
#define SOLTYPE_INS     2

/* One position, heading or inertial solution; a plain record copied whole
 * and cleared with zero bytes (the cleared record means "no solution"). */
typedef struct {
    epochtime_t time;                   /* time of the solution (GPS time) */
    double pos[6];                      /* ECEF position (m) and velocity (m/s) */
    float pos_var[6];                   /* position variances xx yy zz xy yz zx (m^2) */
    float vel_var[6];                   /* velocity variances xx yy zz xy yz zx (m^2/s^2) */
    double clk_bias[6];                 /* receiver clock bias per clock slot */
    double clk_drift;                   /* receiver clock drift */
    float clk_var[8];                   /* variances of the clock-bias states */
    double dop[4];                      /* GDOP, PDOP, HDOP, VDOP */
    uint8 sol_type;                     /* SOLTYPE_* */
    uint8 status;                       /* solution status, code set by writer */
    uint8 num_sats;                     /* satellites used */
    float diff_age;                     /* age of differential corrections (s) */
    float ratio;                        /* ambiguity-validation ratio */
    double attitude[3];                 /* roll, pitch, azimuth (deg) or length, pitch, heading */
    float time_offset;                  /* seconds added when a solution is propagated */
    uint32 rcv_status;                  /* receiver status word / clock slots used */
    double sol_age;                     /* solution age reported by the receiver (s) */
    int32 index;                        /* index in a solution buffer */
    int32 ins_ext_status;               /* extended INS status of INSPVAX */
    double imu[6];                      /* three angular then three linear IMU values */
    char texts[MAXSOLTEXT][SOLTEXTLEN]; /* status-log texts */
    int32 text_count;                   /* texts in use */
} sol_t;

/* ==== solution options record ========================================= */

/* How a solution is written as text and read back. */
typedef struct {
    int32 pos_format;        /* 0 lat/lon/height, 1 ECEF, 2 ENU, 3 NMEA, 4 status, 5 reader only */
    int32 time_sys;          /* 0 GPST, 1 UTC, 2 JST */
    int32 time_format;       /* 0 week and seconds, else calendar */
    int32 time_decimals;     /* decimals of printed seconds (0..20) */
    int32 deg_format;        /* 0 decimal degrees, else d/m/s */
    int32 out_header;        /* write the legend line */
    int32 out_velocity;      /* velocity columns follow */
    int32 datum;             /* 0 "WGS84", 1 "Tokyo" */
    int32 height_type;       /* 0 ellipsoidal, 1 geodetic */
    double nmea_interval[2]; /* RMC+GGA and GSA+GSV intervals (s); <0 never, 0 every epoch */
    char separator[64];      /* field separator ("" blank, "\\t" TAB) */
    double max_std;          /* >0: records above this standard deviation are skipped */
} solopts_t;

/* The built-in template every user copies. */
extern const solopts_t solopts_default;

/* ==== processing options and satellite status ========================== */

/* Positioning modes (posmode). */
#define PMODE_SINGLE     0
#define PMODE_DGPS       1
#define PMODE_KINEMA     2
#define PMODE_STATIC     3
#define PMODE_MOVEB      4
#define PMODE_FIXED      5
#define PMODE_PPP_KINEMA 6
#define PMODE_PPP_STATIC 7
#define PMODE_PPP_FIXED  8
#define PMODE_DDRES      13

/* C/N0 mask: enable flags for rover and base, then per frequency slot the
 * minimum C/N0 (dB-Hz) for elevations 5, 15, ..., 85 degrees. */
typedef struct {
    int32 enable[2];
    double mask[NAV_NFREQ][9];
} cn0mask_t;

/* Extended error model of the measurements. */
typedef struct {
    int32 enable[4];       /* [0] code, [1] phase, [2] GLONASS channel table */
    double code_err[4][6]; /* row: 0 GPS and others, 1 GLONASS, 2 Galileo; a, b per frequency */
    double phase_err[4][6];
    double glo_channel[6][15]; /* rows 0-2 phase, 3-5 code of frequency 1-3; channel -7..+7 (m) */
} exterrmodel_t;

/* Processing options of a positioning state. */
typedef struct {
    int32 posmode;                    /* PMODE_* */
    int32 soldir;                     /* 0 forward, 1 backward, 2 combined */
    int32 nfreq;                      /* frequencies processed */
    int32 navisys;                    /* navigation-system mask */
    double elevmask;                  /* elevation mask (rad) */
    cn0mask_t cn0mask;                /* C/N0 mask */
    int32 ephsrc;                     /* orbit and clock source */
    int32 ambres;                     /* ambiguity resolution */
    int32 ambglo;                     /* GLONASS ambiguity resolution */
    int32 ambbds;                     /* BeiDou ambiguity resolution */
    int32 outagelimit;                /* outage epochs before a bias reset */
    int32 lockmin;                    /* lock count restart value (negated) */
    int32 holdfixmin;                 /* fixes before ambiguities are held */
    int32 ionomodel;                  /* ionosphere option */
    int32 tropmodel;                  /* troposphere option */
    int32 dynamics;                   /* velocity/acceleration states */
    int32 tidecorr;                   /* tidal displacement flags */
    int32 filteriter;                 /* filter iterations per epoch */
    int32 baseinterp;                 /* interpolate base residuals */
    int32 baseposkind;                /* base position source (1 average, 4 RTCM, 5 receiver) */
    double codephaseratio[NAV_NFREQ]; /* code-to-phase error ratio */
    double errfactor[5];              /* measurement error factors */
    double initstd[3];                /* initial deviations: bias, ionosphere, troposphere */
    double procnoise[6];              /* process-noise deviations */
    double velvarcap;                 /* cap of the single-point velocity noise term */
    double velvarfactor;              /* factor of that term */
    double satclkstab;                /* satellite clock stability (s/s) */
    double arthres[8];                /* ambiguity-resolution thresholds */
    double arelevmask;                /* elevation mask of ambiguity resolution (rad) */
    double holdelevmask;              /* elevation mask of holding (rad) */
    double gfslipthres;               /* geometry-free slip threshold (m) */
    double maxage;                    /* largest age of differential (s) */
    double maxinnov;                  /* innovation rejection threshold (m) */
    double gdoplimit;                 /* GDOP rejection threshold */
    double baseline[2];               /* moving-base length constraint {length, sigma} (m) */
    double roverpos[3];               /* rover position of the fixed mode (ECEF m) */
    double basepos[3];                /* base position (ECEF m) */
    char anttypes[2][64];             /* antenna types of rover and base */
    double antdelta[2][3];            /* antenna deltas east/north/up (m) */
    antpcv_t antpcv[2];               /* receiver antenna phase-centre records */
    uint8 satexclude[MAXSAT];         /* 1 excluded, 2 included even if unhealthy */
    int32 keepsingle;                 /* single-solution output flag */
    int32 posflags[6];                /* positioning switches */
    double oceanload[2][66];          /* ocean-loading parameters of rover and base */
    exterrmodel_t exterrmodel;        /* extended error model */
    int32 sppconstraint;              /* extra pseudo-observations of single point */
    char pppoptions[256];             /* processing option text ("-DIS_FCB", "-GAP_RESION=") */
    int32 sppcodeslots[4][3];         /* code frequency-slot table of single point */
    int32 sppisbcheck;                /* inter-system clock check */
    double ddmaxage;                  /* mode 13: largest rover-base time difference (s) */
    char refsatids[5][4];             /* mode 13: reference satellite per system group */
    int32 sbassatsel;                 /* SBAS satellite selection (0 any) */
    int32 maxaveep;                   /* largest number of averaged base epochs (0 no limit) */
    int32 initrst;                    /* reset the base-position average at start */
    int32 svrsettings[3];             /* engine settings the server start fixes to 2, 1, 1 */
    double ddrate;                    /* mode 13: processing rate (Hz, 0 every epoch) */
    epochtime_t ddstart;              /* mode 13: start time (zero: open) */
    epochtime_t ddend;                /* mode 13: end time (zero: open) */
    int32 reftraj_count;              /* mode 13: reference trajectory records */
    sol_t *reftraj;                   /* mode 13: reference trajectory (not owned) */
} procopts_t;

/* The built-in processing options: single point, two frequencies, GPS,
 * 15 degree elevation mask. */
extern const procopts_t procopts_default;

/* Status of one satellite in a positioning state. */
typedef struct {
    uint8 system;   /* system code */
    uint8 valid;    /* in_use: used in the solution; the visibility log writes a hide flag (1 = hide) */
    double azel[2]; /* azimuth, elevation (rad) */
    double coderes[NAV_NFREQ];     /* last code residual (m) */
    double phaseres[NAV_NFREQ];    /* last phase residual (m) */
    uint8 usedflag[NAV_NFREQ];     /* measurement of this frequency used this epoch */
    uint8 cn0[NAV_NFREQ];          /* C/N0, 0.25 dB-Hz units */
    uint8 fixflag[NAV_NFREQ];      /* 0 none, 1 float, 2 fixed, 3 held */
    uint8 slipflag[NAV_NFREQ];     /* slip and loss-of-lock bits */
    uint8 halfvalid[NAV_NFREQ];    /* no half-cycle ambiguity flagged */
    uint8 phasestdbyte[NAV_NFREQ]; /* rover carrier-phase deviation byte */
    int32 lockcount[NAV_NFREQ];    /* epochs in lock */
    uint32 outagecount[NAV_NFREQ]; /* epochs since the phase was last used */
    uint32 slipcount[NAV_NFREQ];   /* slips counted */
    uint32 rejectcount[NAV_NFREQ]; /* innovation rejections */
    double gfprev;                 /* last L1-L2 geometry-free phase (m) */
    double gf15prev;               /* last L1-L5 geometry-free phase (m) */
    double ionodelay;              /* single-point ionosphere delay (m) */
    double tropdelay;              /* single-point troposphere delay (m) */
    double mwprev;                 /* Melbourne-Wuebbena combination (m) */
    double windup;                 /* phase wind-up (cycles) */
    epochtime_t phasetime[2][10];  /* last phase time of rover and base per slot */
    double phaseprev[2][10];       /* that phase (cycles) */
    int32 glochannel;              /* GLONASS frequency channel */
    int32 refprn[NAV_NFREQ];       /* reference satellite of the last double difference */
    float codestd[NAV_NFREQ];      /* rover pseudorange deviation */
    float phasestd[NAV_NFREQ];     /* rover carrier-phase deviation */
    int32 ddcycles[NAV_NFREQ];     /* wavelengths removed from the last DD residual */
    epochtime_t entry_time;        /* time of the last visibility-log entry */
} satstatus_t;

/* Records whose areas come below, named ahead for the areas that only pass
 * pointers to them. */
typedef struct rawdecoder_t rawdecoder_t;
typedef struct rcvserver_t rcvserver_t;

/* ==== areas ============================================================= */

#include "vazovo/antpcv.h"
#include "vazovo/asciilog.h"
#include "vazovo/bitbuf.h"
#include "vazovo/bits.h"
#include "vazovo/coord.h"
#include "vazovo/csmooth.h"
#include "vazovo/earthrot.h"
#include "vazovo/ephemeris.h"
#include "vazovo/fmtprint.h"
#include "vazovo/geoid.h"
#include "vazovo/gis.h"
#include "vazovo/ionex.h"
#include "vazovo/lambda.h"
#include "vazovo/lex.h"
#include "vazovo/matrix.h"
#include "vazovo/models.h"
#include "vazovo/nav/ephslip.h"
#include "vazovo/navbits.h"
#include "vazovo/nmea.h"
#include "vazovo/obsnav.h"
#include "vazovo/oem4.h"
#include "vazovo/pathproc.h"
#include "vazovo/posbias.h"
#include "vazovo/posppp.h"
#include "vazovo/posrel.h"
#include "vazovo/posspp.h"
#include "vazovo/posstat.h"
#include "vazovo/postype.h"
#include "vazovo/preceph.h"
#include "vazovo/rcvbinex.h"
#include "vazovo/rcvcmr.h"
#include "vazovo/rcvcres.h"
#include "vazovo/rcvgw10.h"
#include "vazovo/rcvjavad.h"
#include "vazovo/rcvlexr.h"
#include "vazovo/rcvnav.h"
#include "vazovo/rcvnvs.h"
#include "vazovo/rcvorvik.h"
#include "vazovo/rcvraw.h"
#include "vazovo/rcvrt17.h"
#include "vazovo/rcvsbf.h"
#include "vazovo/rcvss2.h"
#include "vazovo/rcvstq.h"
#include "vazovo/rcvtersus.h"
#include "vazovo/rcvubx.h"
#include "vazovo/rnxconv.h"
#include "vazovo/rnxconvin.h"
#include "vazovo/rnxconvobs.h"
#include "vazovo/rnxhead.h"
#include "vazovo/rnxnav.h"
#include "vazovo/rnxnavout.h"
#include "vazovo/rnxobs.h"
#include "vazovo/rnxout.h"
#include "vazovo/rnxread.h"
#include "vazovo/rnxstr.h"
#include "vazovo/rnxtypes.h"
#include "vazovo/rtcm.h"
#include "vazovo/rtcm2.h"
#include "vazovo/rtcm3.h"
#include "vazovo/rtkcmn.h"
#include "vazovo/rtkpos.h"
#include "vazovo/rtksvr.h"
#include "vazovo/satcode.h"
#include "vazovo/sbas.h"
#include "vazovo/solfmt.h"
#include "vazovo/solstat.h"
#include "vazovo/solution.h"
#include "vazovo/strcaster.h"
#include "vazovo/strcmd.h"
#include "vazovo/stream.h"
#include "vazovo/strfile.h"
#include "vazovo/strftp.h"
#include "vazovo/strntrip.h"
#include "vazovo/strsearch.h"
#include "vazovo/strserial.h"
#include "vazovo/strtcp.h"
#include "vazovo/strudp.h"
#include "vazovo/tides.h"
#include "vazovo/tle.h"
#include "vazovo/trace.h"
#include "vazovo/uncompress.h"

#endif /* VAZOVO_H */
