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

/* ==== antenna phase-centre models ======================================= */

/* One antenna calibration (ANTEX or NGS): receiver antennas by type, satellite
 * antennas by satellite index. Frequency slots 0..2 hold the file's
 * frequencies 1, 2 and 5. */
typedef struct {
    int         sat;              /* satellite index, 0 for a receiver antenna */
    char        type[64];         /* antenna type (and radome) text */
    char        code[64];         /* serial number or satellite code text */
    epochtime_t valid_from;       /* zero time: open */
    epochtime_t valid_until;      /* zero time: open */
    double      offset[3][3];     /* phase-centre offset per slot (m) */
    double      variation[3][19]; /* phase-centre variation per slot (m) */
} antpcv_t;

/* ==== observation records ================================================ */

/* One satellite's observations at one epoch, frequency slots 0..2 (a fourth
 * slot is kept for decoders that need it). A new record is all zero. */
typedef struct {
    epochtime_t time;             /* epoch of the measurement (GPS time) */
    uint8  sat;                   /* satellite index 1..MAXSAT */
    uint8  rcv;                   /* receiver number: 1 rover, 2 base */
    int8   freq_channel;          /* GLONASS frequency channel -7..+6 */
    uint8  snr[3];                /* C/N0 in 0.25 dB-Hz, 0 = none */
    uint8  lli[3];                /* loss-of-lock bits: 1 slip, 2 half cycle, 64 half added */
    uint8  phase_std_code[3];     /* carrier-phase deviation byte */
    uint8  aux[3];                /* per-slot receiver byte */
    uint8  code[3];               /* observation-code number, 0 = no signal */
    double phase[3];              /* carrier phase (cycles) */
    double range[3];              /* pseudorange (m) */
    float  doppler[3];            /* Doppler (Hz) */
    float  lock_sec[3];           /* continuous lock time (s) */
    uint32 track_status[3];       /* channel tracking status word */
    float  range_std[3];          /* pseudorange standard deviation (m) */
    float  phase_std[3];          /* carrier-phase standard deviation (cycles) */
} satobs_t;

/* A counted set of observation records. */
typedef struct {
    int32     count;              /* records in use */
    int32     capacity;           /* records allocated (0 for fixed-size sets) */
    satobs_t *records;
} obs_t;

/* ==== navigation data records ============================================ */

#define NAV_MAXGLOSLOT   27       /* GLONASS slot numbers 1..27 */
#define NAV_MAXSBSSLOT   46       /* SBAS ephemeris slots: 23 PRNs x 2 */
#define NAV_MAXLEAPROWS  64       /* rows of a leap-second table */
#define NAV_NFREQ        3        /* frequency slots */
#define NAV_NCODES       55       /* observation codes with SSR biases */
#define NAV_BDSIONGRID   320      /* BeiDou ionosphere grid points */
#define NAV_SBSMAXBAND   11       /* SBAS IGP bands 0..10 */
#define NAV_SBSMAXIGP    201      /* IGPs per SBAS band */

/* Release flags of the record arrays of navdata_t, in member order. */
#define NAV_RELEASE_EPH   0x01
#define NAV_RELEASE_GEPH  0x02
#define NAV_RELEASE_SEPH  0x04
#define NAV_RELEASE_PEPH  0x08
#define NAV_RELEASE_PCLK  0x10
#define NAV_RELEASE_ALM   0x20
#define NAV_RELEASE_TEC   0x40
#define NAV_RELEASE_FCB   0x80

/* Broadcast Keplerian ephemeris (GPS, Galileo, QZSS, BeiDou, NavIC). Empty
 * slot: sat 0, both aux bytes -1, every other byte 0. */
typedef struct {
    int16  sat;                   /* satellite index, 0 = empty slot */
    int8   aux[2];                /* -1 in an empty slot, 0 in a decoded record */
    int32  iode;                  /* issue of data, ephemeris */
    int32  iodc;                  /* issue of data, clock */
    int32  sva;                   /* URA index; SISA for Galileo */
    int16  svh;                   /* health word, 0 = healthy */
    int32  week;                  /* full week (Galileo: week + 1024) */
    int32  code;                  /* GPS/QZSS L2 code; Galileo data source */
    int32  flag;                  /* GPS/QZSS L2 P data flag */
    epochtime_t toe;              /* reference time of ephemeris */
    epochtime_t toc;              /* reference time of clock */
    epochtime_t ttr;              /* transmission time */
    double A;                     /* semi-major axis (m) */
    double e;                     /* eccentricity */
    double i0, OMG0, omg, M0;     /* rad */
    double deln, OMGd, idot;      /* rad/s */
    double crc, crs;              /* m */
    double cuc, cus, cic, cis;    /* rad */
    double toes;                  /* toe in seconds of the system's week */
    double fit;                   /* fit interval (h) */
    double f0, f1, f2;            /* clock polynomial (s, s/s, s/s^2) */
    double tgd[4];                /* group delays (s) */
    double ext[2];                /* carried for other writers, not interpreted */
} keplereph_t;

/* Broadcast GLONASS ephemeris. Empty slot: sat 0, slot -1, every other byte 0. */
typedef struct {
    int16  sat;                   /* satellite index, 0 = empty slot */
    int16  slot;                  /* GLONASS slot number, -1 in an empty slot */
    int32  iode;                  /* tb */
    int32  frq;                   /* frequency channel -7..+6 */
    int32  svh;                   /* health (Bn >> 2), 0 = healthy */
    int32  sva;                   /* accuracy index FT */
    int32  age;                   /* age of data En (days) */
    epochtime_t toe;              /* reference time (GPS time) */
    epochtime_t tof;              /* frame time (GPS time) */
    double pos[3];                /* PZ-90 earth-fixed position (m) */
    double vel[3];                /* velocity (m/s) */
    double acc[3];                /* luni-solar acceleration (m/s^2) */
    double taun;                  /* clock bias tau_n (s) */
    double gamn;                  /* relative frequency offset gamma_n */
    double dtaun;                 /* L1/L2 delay difference (s) */
    int32  pword;                 /* P word (2 bits) */
    int32  mtype;                 /* satellite type M (2 bits) */
    int32  flags;                 /* bits 0-1 P1, 2 P2, 3 P3, 4 P4, 5-7 Bn, 8 ln */
} gloeph_t;

/* SBAS ephemeris (message type 9). Empty slot: all bytes 0. */
typedef struct {
    int32  sat;                   /* satellite index */
    epochtime_t t0;               /* reference time */
    epochtime_t tof;              /* frame time */
    int32  sva;                   /* accuracy index */
    int32  svh;                   /* health, 0 = healthy */
    double pos[3];                /* m */
    double vel[3];                /* m/s */
    double acc[3];                /* m/s^2 */
    double af0;                   /* s */
    double af1;                   /* s/s */
} sbaseph_t;

/* Almanac. Empty slot: sat 0, sys 0xFF, prn 0, svh -1, every other byte 0. */
typedef struct {
    int16  sat;                   /* satellite index */
    uint8  sys;                   /* system code */
    uint8  prn;
    int16  svh;                   /* health word */
    int32  svconf;                /* configuration (GPS A-S/configuration) */
    int32  week;                  /* broadcast week, -1 unknown; Galileo + 1024 */
    epochtime_t toa;
    double A;                     /* m */
    double e;
    double i0, OMG0, omg, M0;     /* rad */
    double OMGd;                  /* rad/s */
    double toas;                  /* toa in week (s) */
    double f0, f1;                /* s, s/s */
} almanac_t;

/* The maker's GLONASS almanac record, one per slot. Empty: slot 0, health -1. */
typedef struct {
    int32  slot;                  /* slot number */
    int32  health;                /* Cn */
    int32  mtype;                 /* satellite type Mn */
    int32  frq;                   /* frequency channel HnA */
    epochtime_t toa;
    double eps;                   /* eccentricity */
    double inc;                   /* inclination: delta i + 63 deg (rad) */
    double lambda;                /* longitude of the ascending node (rad) */
    double omega;                 /* argument of perigee (rad) */
    double tlambda;               /* time of the node passage (s) */
    double taua;                  /* clock correction (s) */
    double dT;                    /* draconic period correction (s/orbit) */
    double dTdot;                 /* its rate (s/orbit^2) */
} gloalm_t;

/* GLONASS time parameters (strings 5 and 14). */
typedef struct {
    double tauc;                  /* s */
    double taugps;                /* s */
    int32  n4;                    /* four-year interval */
    int32  na;                    /* day in the interval */
    double b1;                    /* s */
    double b2;                    /* s/day */
    int32  kp;                    /* leap-second notice */
} glotimeparams_t;

/* BeiDou ionosphere grid: vertical delay (m) and GIVE/3 (m) by grid index
 * 20 x column + row; the arrays belong to whoever allocated the record. */
typedef struct {
    double *delay;
    float  *give;
} bdsiongrid_t;

/* Ionospheric TEC map (IONEX). */
typedef struct {
    epochtime_t time;
    int32   ndata[3];             /* latitudes, longitudes, heights */
    double  rb;                   /* earth radius (km) */
    double  lats[3];              /* first, last, step (deg) */
    double  lons[3];              /* first, last, step (deg) */
    double  hgts[3];              /* first, last, step (km) */
    double *data;                 /* delay values */
    float  *rms;                  /* their deviations */
} tecmap_t;

/* One precise-orbit epoch (SP3). A component of 0 means no value. */
typedef struct {
    epochtime_t time;             /* GPS time */
    int32  index;                 /* number of the file it came from */
    double pos[MAXSAT][4];        /* x, y, z (m), clock (s) */
    float  std[MAXSAT][4];        /* their standard deviations */
    double vel[MAXSAT][4];        /* velocity (m/s), clock rate (s/s) */
    float  vstd[MAXSAT][4];       /* their standard deviations */
    float  cov[MAXSAT][3];        /* position covariances (not read) */
    float  vco[MAXSAT][3];        /* velocity covariances (not read) */
} precorbit_t;

/* One precise-clock epoch. */
typedef struct {
    epochtime_t time;
    int32  index;
    double clk[MAXSAT];           /* s, 0 = none */
    float  std[MAXSAT];           /* s */
} precclock_t;

/* One fractional-cycle-bias epoch. */
typedef struct {
    epochtime_t ts, te;           /* start and end time */
    double bias[MAXSAT][NAV_NFREQ]; /* cycles */
    double std[MAXSAT][NAV_NFREQ];  /* cycles */
} fcbepoch_t;

/* SSR corrections of one satellite (RTCM 10403 state-space messages).
 * The six-entry arrays are in the order orbit, clock, high-rate clock, URA,
 * code bias, phase bias. */
typedef struct {
    epochtime_t reftime[6];       /* reference times */
    double udi[6];                /* update intervals (s) */
    int32  iod[6];                /* IOD SSR */
    int32  iode;                  /* IODE the orbit correction refers to */
    int32  iodecrc;               /* IOD CRC (SBAS, BeiDou) */
    int32  uraindex;              /* class x 8 + value */
    int32  datum;                 /* satellite reference datum */
    double orbitcorr[3];          /* radial, along, cross (m) */
    double orbitrate[3];          /* their rates (m/s) */
    double clockcorr[3];          /* m, m/s, m/s^2 */
    double hrclock;               /* high-rate clock (m) */
    float  codebias[NAV_NCODES];  /* m, by code number - 1 */
    double phasebias[NAV_NCODES]; /* m */
    float  phasebiasstd[NAV_NCODES]; /* m */
    double yawangle;              /* deg */
    double yawrate;               /* deg/s */
    uint8  updated;               /* set by every handler except phase bias */
} ssrcorr_t;

/* RTCM 2 differential correction of one satellite. */
typedef struct {
    epochtime_t t0;               /* reference time */
    double prc;                   /* pseudorange correction (m) */
    double rrc;                   /* range-rate correction (m/s) */
    int32  iod;                   /* issue of data */
    double udre;                  /* the 2-bit UDRE value */
} dgpscorr_t;

/* One SBAS message (RTCA DO-229): 250 bits from the preamble, MSB first. */
typedef struct {
    int32 week;                   /* GPS week */
    int32 tow;                    /* time of week (whole s) */
    int32 prn;                    /* 120..142 */
    uint8 msg[29];
} sbasframe_t;

typedef struct {
    int32        n, nmax;
    sbasframe_t *msgs;
} sbasframelist_t;

/* SBAS fast correction. */
typedef struct {
    epochtime_t t0;
    double prc;                   /* m */
    double rrc;                   /* m/s */
    double dt;                    /* time between the last two corrections (s) */
    int32  iodf;
    int16  udre;                  /* UDRE indicator + 1 */
    int16  ai;                    /* degradation indicator */
} sbasfastcorr_t;

/* SBAS long-term correction. */
typedef struct {
    epochtime_t t0;
    int32  iode;
    double dpos[3];               /* m */
    double dvel[3];               /* m/s */
    double daf0;                  /* s */
    double daf1;                  /* s/s */
} sbaslongcorr_t;

typedef struct {
    int32          sat;           /* satellite index, 0 = none */
    sbasfastcorr_t fcorr;
    sbaslongcorr_t lcorr;
} sbassatentry_t;

/* SBAS satellite corrections, entries by position in the PRN mask. */
typedef struct {
    int32          iodp;          /* issue of data, PRN mask */
    int32          nsat;          /* masked satellites */
    int32          tlat;          /* system latency (s) */
    sbassatentry_t sat[MAXSAT];
} sbassatcorr_t;

/* SBAS ionospheric grid point. */
typedef struct {
    epochtime_t t0;
    int16 lat, lon;               /* deg */
    int16 give;                   /* GIVE indicator + 1, 0 = not monitored */
    float delay;                  /* vertical delay (m) */
} sbasigp_t;

typedef struct {
    int32     iodi;
    int32     nigp;
    sbasigp_t igp[NAV_SBSMAXIGP];
} sbasionband_t;

/* One QZSS LEX message. */
typedef struct {
    int32  prn;
    int32  type;
    int32  alert;
    uint8  aux[2];                /* carried, not interpreted */
    uint32 auxword;               /* carried, not interpreted */
    uint8  msg[212];              /* 1695 bits MSB first */
} lexframe_t;

typedef struct {
    int32       n, nmax;
    lexframe_t *frames;
} lexframelist_t;

/* QZSS LEX ephemeris of one satellite. */
typedef struct {
    epochtime_t toe, tof;
    int32  sat;
    uint8  health;
    uint8  ura;
    double pos[3], vel[3], acc[3], jerk[3]; /* m, m/s, m/s^2, m/s^3 */
    double af0, af1;              /* s, s/s */
    double tgd;                   /* s */
    double isc[7];                /* inter-signal corrections (s) */
} qzslexeph_t;

/* QZSS LEX ionosphere coefficients. */
typedef struct {
    epochtime_t t0;
    double tspan;                 /* validity (s) */
    double pos0[2];               /* reference latitude, longitude (rad) */
    double coef[3][2];            /* E[n][m] (m, angles in rad) */
} qzslexion_t;

/* Station parameters. */
typedef struct {
    char   name[64];              /* marker name */
    char   marker[64];            /* marker number */
    char   antdes[64];            /* antenna descriptor */
    char   antsno[64];            /* antenna serial number */
    char   rectype[64];           /* receiver type */
    char   recver[64];            /* receiver firmware version */
    char   recsno[64];            /* receiver serial number */
    int32  antsetup;              /* antenna set-up id */
    int32  itrf;                  /* ITRF realisation year */
    int32  deltype;               /* 0 ECEF delta / east-north-up, 1 antenna height */
    double pos[3];                /* ECEF position (m) */
    double del[3];                /* antenna delta (m) */
    double hgt;                   /* antenna height (m) */
    double glocpbias[4];          /* GLONASS code-phase biases (m) */
    int32  glocpalign;            /* their alignment indicator */
} station_t;

/* The navigation data set. The eight count/capacity pairs come first, in the
 * order of the release flags; the array pointers follow. */
typedef struct {
    int32 n,  nmax;               /* Keplerian ephemerides */
    int32 ng, ngmax;              /* GLONASS ephemerides */
    int32 ns, nsmax;              /* SBAS ephemerides */
    int32 ne, nemax;              /* precise-orbit epochs */
    int32 nc, ncmax;              /* precise-clock epochs */
    int32 na, namax;              /* almanacs */
    int32 nt, ntmax;              /* TEC maps */
    int32 nf, nfmax;              /* fractional-cycle-bias epochs */
    keplereph_t *eph;
    gloeph_t    *geph;
    sbaseph_t   *seph;
    precorbit_t *peph;
    precclock_t *pclk;
    almanac_t   *alm;
    int32        ngalm;           /* the maker's GLONASS almanac records */
    glotimeparams_t glotime;      /* GLONASS time block; galm follows it */
    gloalm_t    *galm;
    bdsiongrid_t *bdsgrid;        /* BeiDou ionosphere grid */
    tecmap_t    *tec;
    fcbepoch_t  *fcb;
    double utcgps[8];             /* A0, A1, tot, WNt, dtLS, dtLSF, WNLSF, DN */
    double utcglo[8];
    double utcgal[8];
    double utcqzs[8];
    double utcbds[8];
    double utcirn[8];
    double utcsbs[8];
    double iongps[8];             /* alpha0..3, beta0..3 */
    double iongal[4];             /* ai0, ai1, ai2 */
    double ionqzs[8];
    double ionbds[8];
    double ionirn[8];
    int32  leaps;                 /* leap seconds (s) */
    double leaptable[NAV_MAXLEAPROWS][7]; /* own copy of the leap-second table */
    double wavelen[MAXSAT][NAV_NFREQ];    /* carrier wavelengths (m) */
    double cbias[MAXSAT][3];      /* satellite code biases (m) */
    double rbias[3][2][3];        /* receiver code biases (m) */
    double wlbias[MAXSAT];        /* wide-lane biases (cycles) */
    double glocpbias[4];          /* GLONASS code-phase biases (m) */
    uint8  glofreq[NAV_MAXGLOSLOT]; /* channel + 8 by slot, 0 unknown */
    antpcv_t pcvs[MAXSAT];        /* satellite antenna parameters */
    sbassatcorr_t sbssat;         /* SBAS satellite corrections */
    sbasionband_t sbsion[NAV_SBSMAXBAND]; /* SBAS ionospheric grid */
    dgpscorr_t dgps[MAXSAT];      /* DGPS corrections */
    ssrcorr_t  ssr[MAXSAT];       /* SSR corrections */
    qzslexeph_t lexeph[MAXSAT];   /* LEX ephemerides */
    qzslexion_t lexion;           /* LEX ionosphere */
} navdata_t;

/* Broadcast ephemerides, satellite positions and clocks. Positions are
 * earth-fixed (m), clock biases in s, variances in m^2; rs holds position and
 * velocity (6 per satellite), dts bias and drift (2 per satellite). */
double eph2dts(epochtime_t time, const keplereph_t *eph);
double gloeph2dts(epochtime_t time, const gloeph_t *geph);
double sbaseph2dts(epochtime_t time, const sbaseph_t *seph);
void eph2pos(epochtime_t time, const keplereph_t *eph, double *rs, double *dts,
             double *var);
void gloeph2pos(epochtime_t time, const gloeph_t *geph, double *rs, double *dts,
                double *var);
void sbaseph2pos(epochtime_t time, const sbaseph_t *seph, double *rs, double *dts,
                 double *var);
void alm2pos(epochtime_t time, const almanac_t *alm, double *rs, double *dts);
int svunhealthy(int sys, uint16 health);
const keplereph_t *pickkepleph(epochtime_t time, int sat, int iode,
                               const navdata_t *nav);
const gloeph_t *pickgloeph(epochtime_t time, int sat, int iode,
                           const navdata_t *nav);
const sbaseph_t *picksbaseph(epochtime_t time, int sat, const navdata_t *nav);
int bcastclk(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav,
             double *dts);
int bcastpos(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav,
             int iode, double *rs, double *dts, double *var, int *svh,
             uint32 *reftime);
int bcastpos_sbas(epochtime_t time, epochtime_t teph, int sat,
                  const navdata_t *nav, double *rs, double *dts, double *var,
                  int *svh, uint32 *reftime);
int satpos_ssr(epochtime_t time, epochtime_t teph, int sat,
               const navdata_t *nav, int com, double *rs, double *dts,
               double *var, int *svh);
/* opt: 0 broadcast, 1 precise, 2 broadcast + SBAS, 3 broadcast + SSR
 * (antenna phase centre), 4 broadcast + SSR (centre of mass), 5 QZSS LEX.
 * Returns 1 when a position was computed, else 0 with zero outputs. */
int satposopt(epochtime_t time, epochtime_t teph, int sat, int opt,
              const navdata_t *nav, double *rs, double *dts, double *var,
              int *svh, uint32 *reftime);
void satposs(epochtime_t teph, const satobs_t *obs, int n, const navdata_t *nav,
             int opt, double *rs, double *dts, double *var, int *svh,
             uint32 *reftime);
double uravar(int sva);
double sisavar(int sisa);
double ssruravar(int ura);
void gloorbitrate(const double *x, double *xdot, const double *acc);
void gloorbitstep(double t, double *x, const double *acc);

/* Precise orbits and clocks, antenna offsets (SP3). */
void readpephs(const char *path, navdata_t *nav, int opt);
int peph2pos(epochtime_t time, int sat, const navdata_t *nav, int opt,
             double *rs, double *dts, double *var);
void satantoff(epochtime_t time, const double *rs, int sat,
               const navdata_t *nav, double *dant);

/* SBAS corrections (RTCA DO-229). */
int sbsupdatecorr(const sbasframe_t *msg, navdata_t *nav);
int sbssatcorr(epochtime_t time, int sat, const navdata_t *nav, double *rs,
               double *dts, double *var);

/* QZSS LEX. */
int lexupdatecorr(const lexframe_t *msg, navdata_t *nav, epochtime_t *tof);
int lexsatpos(epochtime_t time, int sat, const navdata_t *nav, double *rs,
              double *dts, double *var);

/* ==== RTCM decoder ======================================================= */

#define RTCM_MAXOBS      64       /* observation records of one epoch */
#define RTCM_BUFSIZE     1200     /* message buffer; a frame is at most 1029 */
#define RTCM3_PREAMBLE   0xD3
#define RTCM_NMSMSYS     7        /* GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou, NavIC */

/* RTCM 2 and RTCM 3 decoder and encoder state. Allocated by its owner, set up
 * by init_rtcm and released by free_rtcm. */
typedef struct {
    int32       staid;            /* station id of the stream, 0 none yet */
    int32       stahealth;        /* station health (RTCM 2) */
    int32       seqno;            /* sequence number (RTCM 2) */
    int32       msgtextflag;      /* non-zero: handlers write msgtext */
    epochtime_t time;             /* time of the current message (GPS) */
    epochtime_t starttime;        /* message start time (RTCM 2) */
    obs_t       obs;              /* observations of the current epoch */
    navdata_t   nav;              /* 198 Keplerian, 27 GLONASS slots */
    station_t   station;
    dgpscorr_t *dgpsout;          /* RTCM 2 corrections, owner-provided */
    ssrcorr_t   ssr[MAXSAT];
    char        msgstring[128];   /* text of the last message 1029 */
    char        msgtext[256];     /* one-line summary of the last message */
    char        msmsignals[RTCM_NMSMSYS][128];
    int32       epochcomplete;    /* the last observation message closed its epoch */
    int32       lastephsat;       /* satellite index of the last ephemeris */
    double      lastphase[MAXSAT][NAV_NFREQ];
    uint16      lastlock[MAXSAT][NAV_NFREQ];
    uint16      losscount[MAXSAT][NAV_NFREQ];
    epochtime_t locktime[MAXSAT][NAV_NFREQ];
    int32       bufcount;         /* bytes held in msgbuf */
    int32       bitcount;         /* bit counter of RTCM 2 input and encoders */
    int32       len;              /* frame length without CRC */
    int32       lastframelen;     /* last good RTCM 3 frame with CRC */
    uint8       msgbuf[RTCM_BUFSIZE];
    uint8       lastframe[RTCM_BUFSIZE];
    uint32      rtcm2word;        /* RTCM 2 word register */
    uint32      msgcount2[100];   /* RTCM 2 message counters */
    uint32      msgcount3[400];   /* RTCM 3: n = 1000+n (1..299), 1700+n (300..399), 0 other */
    char        options[256];     /* "-RT_INP", "-STA=", "-EPHALL" */
    int32       enc2sys;          /* system of RTCM 2 messages 18/19 */
    int32       enc2freq;         /* frequency of RTCM 2 messages 18/19 */
} rtcmdecoder_t;

/* Set-up and release. init_rtcm returns 1, or 0 when an allocation failed
 * (nothing stays allocated). */
int  init_rtcm(rtcmdecoder_t *rtcm);
void free_rtcm(rtcmdecoder_t *rtcm);

/* RTCM 3 byte input: one byte per call. Returns the decode result of a frame
 * with a good CRC that this byte completed or that the rescan after a CRC
 * error found (-1 error, 1 epoch, 2 ephemeris, 4 more of the epoch follows,
 * 5 station, 10 SSR, 20 phase biases, 32 GLONASS biases, 42 descriptors),
 * otherwise 0. After a result above 0, lastframe/lastframelen hold the frame. */
int input_rtcm3(rtcmdecoder_t *rtcm, uint8 byte);
int scan_rtcm3frame(rtcmdecoder_t *rtcm, int check);
/* Feeds up to 4096 bytes of an open file: the first non-zero result, -2 at
 * the end of the file, 0 when 4096 bytes gave nothing. */
int input_rtcm3f(rtcmdecoder_t *rtcm, FILE *fp);
/* Decodes the frame at the front of msgbuf (len bytes without CRC). */
int decode_rtcm3(rtcmdecoder_t *rtcm);
/* Build one RTCM 3 frame / RTCM 2 message in msgbuf: 1 with bufcount set,
 * else 0. */
int gen_rtcm3(rtcmdecoder_t *rtcm, int type, int sync);
int gen_rtcm2(rtcmdecoder_t *rtcm, int type, int sync);
int encode_rtcm3(rtcmdecoder_t *rtcm, int type, int sync);
int encode_rtcm2(rtcmdecoder_t *rtcm, int type, int sync);

/* RTCM 2 byte input: 0 nothing complete, 1 epoch, 2 ephemeris, 5 station,
 * 7 DGPS corrections, 9 text, -1 error. */
int input_rtcm2(rtcmdecoder_t *rtcm, uint8 byte);

/* Helpers shared by the RTCM 3 handlers. */
int  checkstaid(rtcmdecoder_t *rtcm, int staid);
void alignweektime(rtcmdecoder_t *rtcm, double tow);
void aligngloday(rtcmdecoder_t *rtcm, double tod);
int  fullbdsweek(int week);

/* RTCM 3 message handlers: each returns a decode result as above. */
int decode_type1001(rtcmdecoder_t *rtcm);
int decode_type1002(rtcmdecoder_t *rtcm);
int decode_type1003(rtcmdecoder_t *rtcm);
int decode_type1004(rtcmdecoder_t *rtcm);
int decode_type1009(rtcmdecoder_t *rtcm);
int decode_type1010(rtcmdecoder_t *rtcm);
int decode_type1011(rtcmdecoder_t *rtcm);
int decode_type1012(rtcmdecoder_t *rtcm);
int decode_type1104(rtcmdecoder_t *rtcm);
int decode_type1019(rtcmdecoder_t *rtcm);
int decode_type1020(rtcmdecoder_t *rtcm);
int decode_type1042(rtcmdecoder_t *rtcm);
int decode_type1044(rtcmdecoder_t *rtcm);
int decode_type1045(rtcmdecoder_t *rtcm);
int decode_type1046(rtcmdecoder_t *rtcm);
int decode_type1047(rtcmdecoder_t *rtcm);
int decode_type1048(rtcmdecoder_t *rtcm);
int decode_type63(rtcmdecoder_t *rtcm);
int decode_msm0(rtcmdecoder_t *rtcm, int sys);
int decode_msm3(rtcmdecoder_t *rtcm, int sys);
int decode_msm4(rtcmdecoder_t *rtcm, int sys);
int decode_msm5(rtcmdecoder_t *rtcm, int sys);
int decode_msm6(rtcmdecoder_t *rtcm, int sys);
int decode_msm7(rtcmdecoder_t *rtcm, int sys);
int decode_ssr1(rtcmdecoder_t *rtcm, int sys);
int decode_ssr2(rtcmdecoder_t *rtcm, int sys);
int decode_ssr3(rtcmdecoder_t *rtcm, int sys);
int decode_ssr4(rtcmdecoder_t *rtcm, int sys);
int decode_ssr5(rtcmdecoder_t *rtcm, int sys);
int decode_ssr6(rtcmdecoder_t *rtcm, int sys);
int decode_ssr7(rtcmdecoder_t *rtcm, int sys);

/* ==== end of areas ======================================================= */

#endif /* VAZOVO_H */
