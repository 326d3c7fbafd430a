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

/* ==== geoid model ======================================================= */

/* Geoid models: 0 the embedded 1-degree grid, 1 EGM96 15' binary grid,
 * 2 EGM2008 2.5' and 3 EGM2008 1' binary grids, 4 the GSI geoid of Japan. */
#define GEOID_EMBEDDED    0
#define GEOID_EGM96_M150  1
#define GEOID_EGM08_M25   2
#define GEOID_EGM08_M10   3
#define GEOID_GSI2000_M15 4

/* Selects a model; 1 selected, 0 bad model number or unopenable file (the
 * embedded grid stays active then). */
int opengeoid(int model, const char *file);
/* Closes the model file and selects the embedded grid. */
void closegoid(void);
/* Geoid height above the WGS 84 ellipsoid (m) at pos[0] latitude and pos[1]
 * longitude (rad); 0 out of range or when the model has no value there. */
double geoidsep(const double pos[3]);
/* The GSI model lookup at latitude and longitude in degrees; 0 on failure. */
double geoidh_gsi(const double latlon[2]);
/* The embedded grid: 361 longitudes x 181 latitudes, longitude-major. */
float (*geoidgrid(void))[181];

/* ==== text log lines and solution buffer ================================= */

#define SOL_LINE_MAX   8192   /* line buffer of a solution buffer (bytes) */
#define SOL_MAX_FIELDS 128    /* fields of one checked sentence or log line */

/* Container of solution records and the text-line assembler state. A buffer
 * is created zero-filled. */
typedef struct {
    int32       count;      /* records held */
    int32       capacity;   /* records allocated; ring size for a ring */
    int32       cyclic;     /* non-zero: ring of fixed size */
    int32       start;      /* ring index of the oldest record */
    int32       end;        /* ring index of the next record */
    epochtime_t last_time;  /* time of the last positively decoded line */
    sol_t      *records;    /* record array (owned) */
    double      ref_pos[3]; /* reference position from a "ref pos" header (ECEF m) */
    char        line[SOL_LINE_MAX];
    int32       line_len;
} solbuffer_t;

/* One byte of a text stream. -1 the disconnect line, 0 nothing decoded, else
 * what the record now holds: 1 solution line, status position line or
 * heading/position sentence; 2 RMC/ZDA/DOP; 42 BESTPOSA; 218 GGA;
 * 507 INSPVAA; 971 HEADINGA; 1465 INSPVAXA; 30001..30003 status logs.
 * ts, te, interval and quality are accepted and not used. */
int inputsol(uint8 byte, epochtime_t ts, epochtime_t te, double interval,
             int quality, const solopts_t *opt, solbuffer_t *buf, sol_t *sol);
/* Decodes one complete NUL-terminated line in place; result as inputsol. */
int decode_sol(char *line, const solopts_t *opt, sol_t *sol, double ref_pos[3],
               int *station);
/* 1 when the line's checksum is right or not checked, else 0. */
int check_nmeasum(const char *line);
int is_nmealine(const char *line);
int is_statline(const char *line);
/* Checks, splits and dispatches a sentence or ASCII log line. */
int decode_nmea(char *line, sol_t *sol, int *station);

void   initsolbuf(solbuffer_t *buf, int cyclic, int nmax);
void   freesolbuf(solbuffer_t *buf);
sol_t *getsol(solbuffer_t *buf, int index);
int    addsol(solbuffer_t *buf, const sol_t *sol);
/* Reads solution files into buf (sorted by time); 1 when it holds records. */
int    readsolt(char **files, int nfile, epochtime_t ts, epochtime_t te,
                double interval, int quality, solbuffer_t *buf);
int    readsol(char **files, int nfile, solbuffer_t *buf);
int    sort_solbuf(solbuffer_t *buf);
/* The file reader's line assembler: 1 when a record was kept, 0 otherwise,
 * -1 the disconnect line. */
int    inputsolbuf(uint8 byte, epochtime_t ts, epochtime_t te, double interval,
                   int quality, const solopts_t *opt, solbuffer_t *buf);
int    decode_solhead(const char *line, solopts_t *opt);
int    decode_solpos(char *line, const solopts_t *opt, sol_t *sol);
void   decode_refpos(char *text, const solopts_t *opt, double ref_pos[3]);
/* The separator text of the options (empty: one blank, "\t": a TAB). */
const char *sol_separator(const solopts_t *opt);
/* -sqrt(-v) for negative v, else sqrt(v). */
double sqrt_signed(double v);

/* ==== ASCII logs and maker status logs =================================== */

/* Each takes the fields after the log name and their count. */
int decode_headinga(char **val, int n, sol_t *sol);
int decode_bestposa(char **val, int n, sol_t *sol);
int decode_insposa(char **val, int n, sol_t *sol);
int decode_inspvaa(char **val, int n, sol_t *sol);
int decode_inspvaxa(char **val, int n, sol_t *sol);
int decode_insselfchecka(char **val, int n, sol_t *sol);
int decode_zkchecka(char **val, int n, sol_t *sol);
int decode_zkstatusa(char **val, int n, sol_t *sol);

/* ==== NMEA sentences ===================================================== */

/* Decoders: the fields after the sentence name, their count, the record. */
int decode_nmeagga(char **val, int n, sol_t *sol, int *station);
int decode_nmearmc(char **val, int n, sol_t *sol);
int decode_nmeazda(char **val, int n, sol_t *sol);
int decode_nmeadop(char **val, int n, sol_t *sol);
int decode_nmeahpd(char **val, int n, sol_t *sol);
int decode_nmeaori(char **val, int n, sol_t *sol);
int decode_nmeatra(char **val, int n, sol_t *sol);
int decode_pashr(char **val, int n, sol_t *sol);
int decode_ptnl_avr(char **val, int n, sol_t *sol);
int decode_ptnl_pjk(char **val, int n, sol_t *sol);
int decode_ksxt(char **val, int n, sol_t *sol);
double nmea_dm2deg(double v);
void   split_triplet(double v, double *a, double *b, double *c);
double pvradius(double lat, double a, double e2);
/* Inverse transverse Mercator (WGS 84, scale 1): latitude, longitude (rad). */
void   gauss_kruger_inv(double northing, double easting, double lon0_deg,
                        double false_easting, double *lat, double *lon);

/* Writers: each returns the characters written into buf (NUL-terminated).
 * talker: 0 "GN", 1 "GP", 2 "BD", 3 "GL", 4 "GA". */
int printgga(char *buf, const sol_t *sol, int station, int talker);
int outnmea_rmc(char *buf, const sol_t *sol, int talker);
int outnmea_gsa(char *buf, const sol_t *sol, const satstatus_t *ssat, int talker);
int outnmea_gsv(char *buf, const sol_t *sol, const satstatus_t *ssat);
int outnmea_zda(char *buf, epochtime_t time, int talker);
int outnmea_dop(char *buf, const sol_t *sol, int talker);
int outnmea_ori(char *buf, const sol_t *sol, const double ref_pos[3], int talker);

/* ==== solution status files ============================================== */

/* One satellite and frequency of a "$SAT" status line. */
typedef struct {
    epochtime_t time;
    uint8  sat;
    uint8  freq;
    uint8  aux_b;
    uint8  aux_a;
    float  azimuth;      /* rad */
    float  elevation;    /* rad */
    float  code_resid;   /* m */
    float  phase_resid;  /* m */
    uint8  flags;        /* valid x 32 + slip x 8 + fix */
    uint8  cn0;          /* 0.25 dB-Hz */
    uint8  aux_c;
    uint16 lock_count;
    uint16 outage_count;
    uint16 slip_count;
    uint16 reject_count;
} solstatus_t;

typedef struct {
    int32        count;
    int32        capacity;
    char         line[SOL_LINE_MAX];
    int32        line_len;
    solstatus_t *records;
} solstatbuffer_t;

/* Reads the ".stat" file of each solution path; 1 when records were read. */
int  readsolstatt(char **files, int nfile, epochtime_t ts, epochtime_t te,
                  double interval, solstatbuffer_t *buf);
int  readsolstat(char **files, int nfile, solstatbuffer_t *buf);
/* 1 when a completed line was decoded and kept, else 0. */
int  inputsolstat(uint8 byte, epochtime_t ts, epochtime_t te, double interval,
                  solstatbuffer_t *buf);
void freesolstatbuf(solstatbuffer_t *buf);
/* "$SAT" line into a record: 1 decoded, 0 not. */
int  decode_solstat(const char *line, solstatus_t *stat);
/* "$POS" status position line into a solution: 1 decoded, 0 not. */
int  decode_solssss(const char *line, sol_t *sol);

/* ==== solution text format =============================================== */

#define SOL_TEXT_MAX 4096   /* room a caller gives one record or header */

int    outsolheads(char *buf, const solopts_t *opt);
int    outsols(char *buf, const sol_t *sol, const double *base_pos,
               const solopts_t *opt);
int    outsolexs(char *buf, const sol_t *sol, const satstatus_t *ssat,
                 const solopts_t *opt);
int    outprcopts(char *buf, const procopts_t *popt);
int    outpos(char *buf, const char *time_text, const sol_t *sol,
              const solopts_t *opt);
int    outecef(char *buf, const char *time_text, const sol_t *sol,
               const solopts_t *opt);
int    outenu(char *buf, const char *time_text, const sol_t *sol,
              const double *base_pos, const solopts_t *opt);
double solmaxstd(const sol_t *sol);
int    outprcopt(FILE *fp, const procopts_t *popt);
int    outsolhead(FILE *fp, const solopts_t *opt);
int    outsol(FILE *fp, const sol_t *sol, const double *base_pos,
              const solopts_t *opt);
int    outsolex(FILE *fp, const sol_t *sol, const satstatus_t *ssat,
                const solopts_t *opt);

/* ==== end of areas ======================================================= */

#endif /* VAZOVO_H */
