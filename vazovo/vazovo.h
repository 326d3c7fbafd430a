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

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <pthread.h>

/* ==== base types and constants ========================================== */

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

/* ==== time values and GNSS time scales =================================== */

#define VZ_WEEKSEC   604800 /* seconds of a week */
#define VZ_DAYSEC    86400  /* seconds of a day */
#define VZ_BDSOFFSET 14.0   /* GPS time - BeiDou time (s) */
#define MAXLEAPROWS  64     /* rows of the leap-second table, end row included */
#define MAXLEAPUSED  63     /* rows in force at most (one is left for the end row) */

/* Calendar arrays are six doubles: year, month 1-12, day 1-31, hour, minute,
 * second (with fraction). Values are GPS time unless the function says
 * otherwise; the zero time (1970-01-01 00:00:00) means "no time". */
epochtime_t caltoetime(const double ep[6]);
void etimetocal(epochtime_t t, double ep[6]);
epochtime_t gpsweektoetime(int week, double sec);
epochtime_t galweektoetime(int week, double sec);
epochtime_t bdsweektoetime(int week, double sec);
double etimetogpsweek(epochtime_t t, int *week);
double etimetogalweek(epochtime_t t, int *week);
double etimetobdsweek(epochtime_t t, int *week);

epochtime_t etimeadd(epochtime_t t, double sec);
double etimediff(epochtime_t t1, epochtime_t t2);
epochtime_t etimegps2utc(epochtime_t t);
epochtime_t etimeutc2gps(epochtime_t t);
double leapsecondsat(epochtime_t t);
epochtime_t etimegps2bds(epochtime_t t);
epochtime_t etimebds2gps(epochtime_t t);
double etimesecofday(epochtime_t t, epochtime_t *day);
double etimedoy(epochtime_t t);
double utcgmst(epochtime_t tutc, double ut1_utc);

/* Wall clock (UTC plus the offset set by etimesetnow), monotonic ticks, sleep. */
epochtime_t etimenow(void);
double etimesetnow(epochtime_t t);
uint64 tickms(void);
uint64 tick100ns(void);
void sleepmsec(int ms);

/* "yyyy/mm/dd hh:mm:ss.sss": at most 23 characters, s holds 24 bytes. */
void etimetostr(epochtime_t t, char *s, int n);
char *etimetext(epochtime_t t, int n);
double fieldtonum(const char *s, int pos, int width);
int fieldtoetime(const char *s, int pos, int width, epochtime_t *t);

int adjgpsweek(int week);
int adjweek8(epochtime_t t, int sys, int week8);

/* Leap-second table: rows of year, month, day, hour, minute, second,
 * UTC - GPS (s), newest first, ended by a row whose year is not above 0. */
int readleaptable(const char *path);
int leapreadtext(FILE *f);
int leapreadtai(FILE *f);
void leaptable_set(const double rows[MAXLEAPROWS][7]);
void leaptable_get(double rows[MAXLEAPROWS][7]);

epochtime_t glodaytoetime(uint32 tod, uint16 day, uint16 fouryear, uint16 string);
epochtime_t glotodtoetime(epochtime_t ref, double tod);
int etimeonstep(epochtime_t t, double interval);
int weekbaseget(void);
int weekbaseset(int value);

/* ==== diagnostics hooks ================================================== */

/* Debug-trace hooks: call sites name their function in the first word of the
 * text. The bodies are empty; the level query answers 0. */
void dbgopen(const char *file);
void dbgclose(void);
void dbgsetlevel(int level);
int dbggetlevel(void);
void dbgprint(int level, const char *fmt, ...);
void dbgprintt(int level, const char *fmt, ...);
void dbgmatrix(int level, const double *a, int n, int m, int width, int decimals);
void dbgmatrix2(int level, const double *a, int n, int m, int width, int decimals);
void dbgmatrix3(int level, const double *a, int n, int m, int width, int decimals);
/* dbgobs, over observation records, is declared with the time and
 * diagnostics services over library records below. */
void dbgdata1(int level, const void *record);
void dbgdata2(int level, const void *record);
void dbgdata3(int level, const void *record);
void dbgdata4(int level, const void *record);
void dbgdata5(int level, const void *record);
void dbgbytes(int level, const uint8 *data, int n);

/* Formatted log lines of the maker's modules; all end in TavLogSink, which
 * does nothing here and may be replaced by a program that links its own. */
int TavLog(int level, const char *fmt, ...);
void TavLogPos(int level, const char *file, unsigned line, const char *fmt, ...);
void TavLogHexLevel(int level, const uint8 *data, int len);
void TavLogHex(const char *label, const uint8 *data, unsigned len);
void TavLogU8(const char *label, const uint8 *data, unsigned len);
void TavLogSink(int level, const char *text);

typedef void (*fatalhook_t)(const char *message);
fatalhook_t fatalhook_set(fatalhook_t callback);
/* Reports the message (callback, else stderr) and ends the process, status -9. */
[[noreturn]] void fatalerror(const char *fmt, ...);

/* ==== satellite numbering and signal codes =============================== */

/* Satellite index ranges (index 0 = none): GPS 1-32 (PRN), GLONASS 33-59
 * (slot + 32), Galileo 60-95 (PRN + 59), QZSS 96-105 (PRN 193-202, PRN - 97),
 * BeiDou 106-168 (PRN + 105), NavIC 169-175 (PRN + 168), SBAS 176-198
 * (PRN 120-142, PRN + 56). LEO satellites are never numbered. */
#define MAXOBSCODE 57 /* observation codes are numbered 1..57, 0 = none */
#define MAXCODEPRI 15 /* letters of one code-priority string */

/* Index of a system and PRN; 0 for an unknown system or a PRN out of range. */
int satindex(int sys, int prn);
/* System code of an index and its PRN (when prn is not null); an index
 * outside 1..MAXSAT gives 0 and PRN 0. */
int satindexsys(int sat, int *prn);
/* Receiver-clock slot of the single-point estimator: GLONASS 1, Galileo 2,
 * BeiDou 3, NavIC 4, every other system 0; stores the PRN like satindexsys. */
int sysclockslot(int sat, int *prn);
/* GPS 0, GLONASS 1, Galileo 2, QZSS 3, BeiDou 4, NavIC 5, LEO 6, else -1. */
int sysorderindex(int sys);
/* 1 for a QZSS PRN 199..201, else 0. */
int qzsupperprn(int prn);
/* Index of a text id ("G05", "R01", "J01", "S20", "120"); 0 when the text
 * is not one. */
int satidparse(const char *text);
/* Writes the three-character text id, or "" for an invalid index. text must
 * hold at least 4 characters. */
void satidformat(int sat, char *text);
/* The text id in a process-wide buffer overwritten by each call. */
const char *satidtext(int sat);
/* Number 1..MAXOBSCODE of a two-character code ("1C", "5Q") and its
 * frequency index 1..7 in *freq; 0 (and 0) when it is not one. */
int obscodeparse(const char *code, int *freq);
/* Text of a code number and its frequency index; "" and 0 for 0 or a number
 * outside the table. */
const char *obscodetext(int code, int *freq);
/* Sets the priority letters (highest first, at most MAXCODEPRI taken) of
 * frequency index freq (1..7) for every system in sysmask. */
void setcodepri(int sysmask, int freq, const char *letters);
/* Priority 0..15 of a code for a system: 15 when an option "-GL1W" (system
 * letter, "L", code) forces this code, 0 when it forces another code of the
 * same frequency, else 14 - the letter's place in the priority string (0
 * when absent). opt may be null. */
int obscodepriority(int sys, int code, const char *opt);
/* Frequency slot 1..3 of a code for a satellite, 0 when it has none. */
int codefreqslot(int sat, int code);
/* Code that stands for slot 0..2 of a satellite's system (0 when none); -1
 * for another slot or a system without codes (SBAS, none). */
int slotobscode(int sat, int slot);
/* Replaces the slot codes of BeiDou PRNs above 16 when selector is 255. */
void setbds3slotcodes(int selector, const uint8 codes[3]);

/* ==== bit access, checksums and GPS word parity ========================== */

/* Bit position p of a buffer is bit 7 - (p mod 8) of byte p / 8: position 0
 * is the most significant bit of byte 0 and fields run most significant bit
 * first. Fields are 1 to 32 bits wide. The readers and writers do not check
 * bounds: pos + len bits must lie inside the buffer (the bit buffer below
 * offers checked variants). */

/* Unsigned field of len bits at pos; len 0 gives 0. */
uint32 rdbitsu(const uint8 *buf, int pos, int len);
/* The same field as a two's-complement value. */
int32 rdbitss(const uint8 *buf, int pos, int len);
/* Writes the low len bits of value at pos, other bits untouched; a len
 * outside 1..32 writes nothing. */
void wrbitsu(uint8 *buf, int pos, int len, uint32 value);
/* Writes a signed value in len bits; an out-of-range value keeps its sign. */
void wrbitss(uint8 *buf, int pos, int len, int32 value);

/* CRC-32 of the OEM-style binary logs: reflected 0x04C11DB7, initial 0, no
 * final XOR ("123456789" gives 0x2DFD2D88). len <= 0 gives 0. */
uint32 rtk_crc32(const uint8 *buf, int len);
/* CRC-24Q of RTCM 3 (0x864CFB, initial 0): "123456789" gives 0xCDE703. */
uint32 rtk_crc24q(const uint8 *buf, int len);
/* CRC-16 with the XMODEM parameters (0x1021, initial 0): "123456789" gives
 * 0x31C3. */
uint16 rtk_crc16(const uint8 *buf, int len);

/* GPS navigation word (IS-GPS-200): bit 31 D29*, bit 30 D30*, bits 29-6 the
 * data bits d1..d24 as transmitted, bits 5-0 the parity D25..D30.
 * decodeword returns 1 and the 24 true data bits in data[0..2] when the
 * parity matches, else 0 with data untouched. */
int decodeword(uint32 word, uint8 *data);
/* bits: d1..d24 in bits 23-0, D30* in bit 24, D29* in bit 25. Stores the
 * 30-bit word with its parity (data inverted when D30* is set) and returns 1;
 * 0 when word is null. */
int encodeword(uint32 bits, uint32 *word);

/* ==== bit buffer ========================================================= */

/* Bounds-checked bit fields. Lengths, capacities and positions are in bits;
 * bit order as above. Results: 0 success, BITBUF_ETOOWIDE the field is wider
 * than the operation allows or does not fit the destination capacity,
 * BITBUF_ERANGE the field lies beyond the data (or at a negative position),
 * BITBUF_EARG bad arguments to bitfieldmerge or a null output. */
#define BITBUF_OK       0
#define BITBUF_ETOOWIDE (-100)
#define BITBUF_ERANGE   (-99)
#define BITBUF_EARG     (-97)

/* Bytes needed for n bits; 0 for n <= 0. */
int bitsforbytes(int n);
/* Splits a position into its byte index and its bit index (0 = MSB). */
void bitposition(int pos, int *byte, int *bit);

/* Readers: *out is 0 first; a width of 0 reads the empty field (0). */
int bitfieldgetu(int *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgets(int *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgetsm(int *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgetu64(uint64 *out, const uint8 *data, int datalen, int pos, int n);
int bitfieldgetsm64(int64 *out, const uint8 *data, int datalen, int pos, int n);
/* n bits from pos copied to dst, left-aligned from dst[0] (dstcap in bits). */
int bitfieldextract(uint8 *dst, int dstcap, const uint8 *data, int datalen, int pos, int n);
/* Appenders write whole bytes from bit len on: the bits of the last touched
 * byte after the field become 0. src holds the field left-aligned. */
int bitfieldappend(uint8 *buf, int len, int cap, const uint8 *src, int n);
int bitfieldappendu(uint8 *buf, int len, int cap, uint32 value, int n);
int bitfieldappends(uint8 *buf, int len, int cap, int32 value, int n);
int bitfieldappendsm(uint8 *buf, int len, int cap, int32 value, int n);
int bitfieldappendu64(uint8 *buf, int len, int cap, uint64 value, int n);
int bitfieldappendsm64(uint8 *buf, int len, int cap, int64 value, int n);
/* Copy and put keep every bit of the destination outside the field. */
int bitfieldcopy(uint8 *dst, int dstpos, int dstcap, const uint8 *src, int srcpos, int n);
int bitfieldputu(uint8 *buf, int pos, int cap, uint32 value, int n);
void putbe32(uint8 *out, uint32 value);
void putbe64(uint8 *out, uint64 value);
/* (hi masked to nhi bits) << nlo | lo; nhi + nlo at most 32. */
int bitfieldmerge(int *out, int hi, int nhi, int lo, int nlo);
/* The same, sign-extended from bit nhi + nlo - 1. */
int bitfieldmerges(int *out, int hi, int nhi, int lo, int nlo);

/* ==== small formatted-print engine ======================================= */

#include <cstdarg>

/* Character sink of the engine: (user pointer, character). */
typedef void (*minioutfn_t)(void *user, char c);

/* Knows %d %u %x %X %c %s %% with an optional '0' flag and width; any
 * other conversion sends nothing and takes no argument. */
void *miniprintfinit(void *user, minioutfn_t out);
void miniprintf(const char *fmt, ...);
void minisprintf(char *out, const char *fmt, ...);
void miniformat(void *user, minioutfn_t out, const char *fmt, va_list args);
void miniutoa(unsigned value, unsigned base, int upper, char *out);
void miniitoa(int value, char *out);
int minidigitvalue(char c);
char miniparsenum(char c, const char **fmt, int base, int *value);
void miniputfield(void *user, minioutfn_t out, int width, int zero, const char *text);
void miniputchar(char **cursor, char c);

/* ==== vectors, matrices, least squares and Kalman filter ================= */

/* Matrices are heap arrays of doubles (or ints) in column-major order:
 * element (i, j) of an n-row matrix is at index i + j*n; a vector of length n
 * is an n x 1 matrix. The caller frees every matrix with free(). In the
 * estimators the design matrix is n x m (n parameters, m measurements): each
 * column holds one measurement's partial derivatives. */

/* New n x m matrix (contents undefined), int matrix, zero-filled matrix and
 * n x n identity. Null when a size is 0 or less; running out of memory ends
 * the process through fatalerror. */
double *mtxalloc(int n, int m);
int *imtxalloc(int n, int m);
double *mtxzeroalloc(int n, int m);
double *mtxidentity(int n);

/* Dot product, length and distance of n-vectors (0 for n <= 0). */
double vecdot(const double *a, const double *b, int n);
double veclen(const double *a, int n);
double veclen_dup(const double *a, int n);
double vecdist(const double *a, const double *b, int n);
/* c = a x b for 3-vectors. */
void veccross3(const double *a, const double *b, double *c);
/* b = a / |a|: returns 1, or 0 with b untouched when |a| is 0. */
int vecunit3(const double *a, double *b);

/* Copy n*m doubles: mtxcopy for separate arrays, mtxmove when they overlap. */
void mtxcopy(double *B, const double *A, int n, int m);
void mtxmove(double *B, const double *A, int n, int m);
/* Largest absolute element (NaN elements ignored; 0 when empty). */
double mtxmaxabs(const double *A, int n, int m);
/* B ((n-1) x (n-1)) = A (n x n) without row k and column k. */
void mtxremoverowcol(const double *A, double *B, int n, int k);
/* Print an n x m matrix row by row, each element as " %*.*f" (p, q). */
void mtxprint(const double *A, int n, int m, int p, int q);
void mtxfprint(const double *A, int n, int m, int p, int q, FILE *fp);

/* C (n x k) = alpha op(A) op(B) + beta C with op(A) n x m, op(B) m x k;
 * tr[0] and tr[1] say 'N' (as stored) or transposed for A and B. C is not
 * read when beta is 0. */
void mtxmul(const char *tr, int n, int k, int m, double alpha, const double *A, const double *B,
            double beta, double *C);
/* Inverse in place by LU decomposition: 0, or -1 with A unchanged when A is
 * singular or n <= 0. */
int mtxinverse(double *A, int n);
/* X (n x m) = A^-1 Y (tr[0] 'N') or (A^-1)' Y: 0, or -1 with X untouched
 * when A is singular. */
int mtxsolve(const char *tr, const double *A, const double *Y, int n, int m, double *X);
/* Product of D of the LD factorisation of A (n <= 64): the determinant of a
 * symmetric positive definite matrix; 0 when the factorisation fails or n is
 * above 64. Not reentrant. */
double mtxdet(const double *A, int n);

/* Least squares x = (A A')^-1 A y, Q = (A A')^-1: 0, or -1 when m < n or
 * A A' is singular (x untouched). */
int lsqestimate(const double *A, const double *y, int n, int m, double *x, double *Q);
/* Weighted least squares with measurement covariance R (m x m): 0, or -1
 * when m < n or R or A R^-1 A' is singular (x untouched). */
int lsqweighted(const double *A, const double *y, const double *R, int n, int m, double *x,
                double *Q);
/* Least squares over the measurements whose bit in mask (two 32-bit words,
 * bit i%32 of word i/32, set = left out) is clear, each weighted by
 * 1/sqrt(var); res = v - H' x over all m. Returns 1 on success, 0 when m is
 * outside 1..64, fewer than n measurements are used or the system is
 * singular. A null mask leaves every measurement in. */
int lsqmasked(const double *H, const double *v, const double *var, int n, int m, const uint32 *mask,
              double *x, double *res);
/* Kalman measurement update over the states with x != 0, P(i,i) > 0 and a
 * non-zero partial: 0, or -1 (x and P untouched) when the innovation
 * covariance is singular or the updated covariance has a negative
 * diagonal. */
int kalmanupdate(double *x, double *P, const double *H, const double *v, const double *R, int n,
                 int m);
/* Combination of a forward and a backward estimate: 0, or -1 when an
 * inverse fails. */
int kalmansmooth(const double *xf, const double *Qf, const double *xb, const double *Qb, int n,
                 double *xs, double *Qs);
/* Q = L' diag(D) L with L unit lower triangular (lower triangle of Q read):
 * 0, or -1 with a message on stderr when Q is not positive definite. */
int ldfactor(int n, const double *Q, double *L, double *D);
/* Inverse of a symmetric positive definite A in place (upper triangle
 * read, both written): 0, or -1 (A partly overwritten). */
int cholinverse(double *A, int n);

/* ==== coordinates and transforms ========================================= */

/* Positions are ECEF metres or geodetic {latitude, longitude (rad), height
 * (m)} on WGS 84; 3 x 3 matrices are column-major. Outputs must not alias
 * inputs. */

/* ECEF position to geodetic position (WGS 84, and the Krassovsky 1940 or a
 * given ellipsoid with semi-major axis a (m) and flattening f). */
void xyztogeo(const double *r, double *pos);
void xyztogeo_krass(const double *r, double *pos);
void xyztogeo_ellip(double a, double f, const double *r, double *pos);
/* Geodetic position to ECEF position (WGS 84). */
void geotoxyz(const double *pos, double *r);
/* E: rows are the east, north and up unit vectors at pos, so e = E r. */
void enurotation(const double *pos, double *E);
/* ECEF vector to local east/north/up and back. */
void enufromxyz(const double *pos, const double *r, double *e);
void enutoxyz(const double *pos, const double *e, double *r);
/* ECEF covariance P to ENU covariance Q = E P E' and back P = E' Q E. */
void enucov(const double *pos, const double *P, double *Q);
void enucovtoxyz(const double *pos, const double *Q, double *P);
/* Rotation U from ECI to ECEF (r_ecef = U r_eci) at UTC time tutc: IAU 1976
 * precession, IAU 1980 nutation, apparent sidereal time and polar motion.
 * erpv: pole x, pole y (rad), UT1-UTC (s), excess length of day (s/day).
 * gmst (may be null) gets the Greenwich mean sidereal time (rad). A call
 * within 0.01 s of the last computed one returns that result. */
void eci2ecef(epochtime_t tutc, const double *erpv, double *U, double *gmst);
/* Degrees to {degrees, minutes, seconds} with ndec decimals of seconds; the
 * sign rides on the degrees, also as -0.0 for angles above -1 degree. */
void angletodms(double deg, double *dms, int ndec);
/* {degrees, minutes, seconds} to degrees; a degrees value of -0.0 gives a
 * negative angle. */
double dmstoangle(const double *dms);

/* ==== antenna phase-centre models ======================================= */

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

/* ==== observation records ================================================ */

/* One satellite's observations at one epoch, frequency slots 0..2 (a fourth
 * slot is kept for decoders that need it). A new record is all zero. */
typedef struct {
    epochtime_t time;        /* epoch of the measurement (GPS time) */
    uint8 sat;               /* satellite index 1..MAXSAT */
    uint8 rcv;               /* receiver number: 1 rover, 2 base */
    int8 freq_channel;       /* GLONASS frequency channel -7..+6 */
    uint8 snr[3];            /* C/N0 in 0.25 dB-Hz, 0 = none */
    uint8 lli[3];            /* loss-of-lock bits: 1 slip, 2 half cycle, 64 half added */
    uint8 phase_std_code[3]; /* carrier-phase deviation byte */
    uint8 aux[3];            /* per-slot receiver byte */
    uint8 code[3];           /* observation-code number, 0 = no signal */
    double phase[3];         /* carrier phase (cycles) */
    double range[3];         /* pseudorange (m) */
    float doppler[3];        /* Doppler (Hz) */
    float lock_sec[3];       /* continuous lock time (s) */
    uint32 track_status[3];  /* channel tracking status word */
    float range_std[3];      /* pseudorange standard deviation (m) */
    float phase_std[3];      /* carrier-phase standard deviation (cycles) */
} satobs_t;

/* A counted set of observation records. */
typedef struct {
    int32 count;    /* records in use */
    int32 capacity; /* records allocated (0 for fixed-size sets) */
    satobs_t *records;
} obs_t;

/* ==== navigation data records ============================================ */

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
 * 20 x column + row; the arrays belong to whoever allocated the record. */
typedef struct {
    double *delay;
    float *give;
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

/* The navigation data set. The eight count/capacity pairs come first, in the
 * order of the release flags; the array pointers follow. */
typedef struct {
    int32 n, nmax;   /* Keplerian ephemerides */
    int32 ng, ngmax; /* GLONASS ephemerides */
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
} navdata_t;

/* Broadcast ephemerides, satellite positions and clocks. Positions are
 * earth-fixed (m), clock biases in s, variances in m^2; rs holds position and
 * velocity (6 per satellite), dts bias and drift (2 per satellite). */
double eph2dts(epochtime_t time, const keplereph_t *eph);
double gloeph2dts(epochtime_t time, const gloeph_t *geph);
double sbaseph2dts(epochtime_t time, const sbaseph_t *seph);
void eph2pos(epochtime_t time, const keplereph_t *eph, double *rs, double *dts, double *var);
void gloeph2pos(epochtime_t time, const gloeph_t *geph, double *rs, double *dts, double *var);
void sbaseph2pos(epochtime_t time, const sbaseph_t *seph, double *rs, double *dts, double *var);
void alm2pos(epochtime_t time, const almanac_t *alm, double *rs, double *dts);
int svunhealthy(int sys, uint16 health);
const keplereph_t *pickkepleph(epochtime_t time, int sat, int iode, const navdata_t *nav);
const gloeph_t *pickgloeph(epochtime_t time, int sat, int iode, const navdata_t *nav);
const sbaseph_t *picksbaseph(epochtime_t time, int sat, const navdata_t *nav);
int bcastclk(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, double *dts);
int bcastpos(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, int iode,
             double *rs, double *dts, double *var, int *svh, uint32 *reftime);
int bcastpos_sbas(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, double *rs,
                  double *dts, double *var, int *svh, uint32 *reftime);
int satpos_ssr(epochtime_t time, epochtime_t teph, int sat, const navdata_t *nav, int com,
               double *rs, double *dts, double *var, int *svh);
/* opt: 0 broadcast, 1 precise, 2 broadcast + SBAS, 3 broadcast + SSR
 * (antenna phase centre), 4 broadcast + SSR (centre of mass), 5 QZSS LEX.
 * Returns 1 when a position was computed, else 0 with zero outputs. */
int satposopt(epochtime_t time, epochtime_t teph, int sat, int opt, const navdata_t *nav,
              double *rs, double *dts, double *var, int *svh, uint32 *reftime);
void satposs(epochtime_t teph, const satobs_t *obs, int n, const navdata_t *nav, int opt,
             double *rs, double *dts, double *var, int *svh, uint32 *reftime);
double uravar(int sva);
double sisavar(int sisa);
double ssruravar(int ura);
void gloorbitrate(const double *x, double *xdot, const double *acc);
void gloorbitstep(double t, double *x, const double *acc);

/* Precise orbits and clocks, antenna offsets (SP3). */
void readpephs(const char *path, navdata_t *nav, int opt);
int peph2pos(epochtime_t time, int sat, const navdata_t *nav, int opt, double *rs, double *dts,
             double *var);
void satantoff(epochtime_t time, const double *rs, int sat, const navdata_t *nav, double *dant);

/* SBAS corrections (RTCA DO-229). */
int sbsupdatecorr(const sbasframe_t *msg, navdata_t *nav);
int sbssatcorr(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts,
               double *var);

/* QZSS LEX. */
int lexupdatecorr(const lexframe_t *msg, navdata_t *nav, epochtime_t *tof);
int lexsatpos(epochtime_t time, int sat, const navdata_t *nav, double *rs, double *dts,
              double *var);

/* ==== RTCM decoder ======================================================= */

#define RTCM_MAXOBS    64   /* observation records of one epoch */
#define RTCM_BUFSIZE   1200 /* message buffer; a frame is at most 1029 */
#define RTCM3_PREAMBLE 0xD3
#define RTCM_NMSMSYS   7 /* GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou, NavIC */

/* RTCM 2 and RTCM 3 decoder and encoder state. Allocated by its owner, set up
 * by init_rtcm and released by free_rtcm. */
typedef struct {
    int32 staid;           /* station id of the stream, 0 none yet */
    int32 stahealth;       /* station health (RTCM 2) */
    int32 seqno;           /* sequence number (RTCM 2) */
    int32 msgtextflag;     /* non-zero: handlers write msgtext */
    epochtime_t time;      /* time of the current message (GPS) */
    epochtime_t starttime; /* message start time (RTCM 2) */
    obs_t obs;             /* observations of the current epoch */
    navdata_t nav;         /* 198 Keplerian, 27 GLONASS slots */
    station_t station;
    dgpscorr_t *dgpsout; /* RTCM 2 corrections, owner-provided */
    ssrcorr_t ssr[MAXSAT];
    char msgstring[128]; /* text of the last message 1029 */
    char msgtext[256];   /* one-line summary of the last message */
    char msmsignals[RTCM_NMSMSYS][128];
    int32 epochcomplete; /* the last observation message closed its epoch */
    int32 lastephsat;    /* satellite index of the last ephemeris */
    double lastphase[MAXSAT][NAV_NFREQ];
    uint16 lastlock[MAXSAT][NAV_NFREQ];
    uint16 losscount[MAXSAT][NAV_NFREQ];
    epochtime_t locktime[MAXSAT][NAV_NFREQ];
    int32 bufcount;     /* bytes held in msgbuf */
    int32 bitcount;     /* bit counter of RTCM 2 input and encoders */
    int32 len;          /* frame length without CRC */
    int32 lastframelen; /* last good RTCM 3 frame with CRC */
    uint8 msgbuf[RTCM_BUFSIZE];
    uint8 lastframe[RTCM_BUFSIZE];
    uint32 rtcm2word;      /* RTCM 2 word register */
    uint32 msgcount2[100]; /* RTCM 2 message counters */
    uint32 msgcount3[400]; /* RTCM 3: n = 1000+n (1..299), 1700+n (300..399), 0 other */
    char options[256];     /* "-RT_INP", "-STA=", "-EPHALL" */
    int32 enc2sys;         /* system of RTCM 2 messages 18/19 */
    int32 enc2freq;        /* frequency of RTCM 2 messages 18/19 */
} rtcmdecoder_t;

/* Set-up and release. init_rtcm returns 1, or 0 when an allocation failed
 * (nothing stays allocated). */
int init_rtcm(rtcmdecoder_t *rtcm);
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
int checkstaid(rtcmdecoder_t *rtcm, int staid);
void alignweektime(rtcmdecoder_t *rtcm, double tow);
void aligngloday(rtcmdecoder_t *rtcm, double tod);
int fullbdsweek(int week);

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
/* ==== solution record ==================================================== */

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

/* ==== coordinates and transforms: solution covariances =================== */

/* 3 x 3 covariance <-> the pos_var (vel_var) floats xx yy zz xy yz zx of a
 * solution record (these need sol_t, so they follow it). Storing reads the
 * lower triangle; the matrix comes back symmetric. */
void solcovmatrix(const sol_t *sol, double *P);
void solcovstore(const double *P, sol_t *sol);
void solvelcovmatrix(const sol_t *sol, double *Q);
void solvelcovstore(const double *Q, sol_t *sol);

/* ==== solution options record ============================================ */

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

/* ==== observation, navigation and position record utilities ============== */

#define DTTOL_OBS 0.005 /* records within this many seconds are one epoch */

/* Sorts by time, receiver and satellite and drops duplicates; returns the
 * number of epochs (0 for an empty set). */
int sortobs(obs_t *obs);
int sortobs_cmp(const void *a, const void *b);
/* Sorts and de-duplicates the broadcast ephemerides, fills wavelengths. */
void uniqnav(navdata_t *nav);
void uniqeph(navdata_t *nav);
void uniqgeph(navdata_t *nav);
void uniqseph(navdata_t *nav);
int uniqeph_cmp(const void *a, const void *b);
int uniqgeph_cmp(const void *a, const void *b);
int uniqseph_cmp(const void *a, const void *b);
/* 1 when t passes the interval grid and the [ts, te) window, else 0. */
int etimescreen(epochtime_t t, epochtime_t ts, epochtime_t te, double interval);
/* Frees the record array and zeroes the counts. */
void obsrelease(obs_t *obs);
/* Frees the arrays chosen by the NAV_RELEASE_* flags (0xFF: all). */
void navrelease(navdata_t *nav, int flags);
/* Looks a station up in a position list file: latitude, longitude (rad), height (m). */
void readpos(const char *path, const char *name, double *pos);
/* Navigation store file: 1 done, 0 when the file cannot be opened. */
int savenav(const char *path, const navdata_t *nav);
int loadnav(const char *path, navdata_t *nav);

/* ==== signal geometry and propagation models ============================= */

#define VZ_OMGE     7.2921151467e-5 /* earth rotation rate (rad/s) */
#define VZ_RE_WGS84 6378137.0       /* earth radius for the Sagnac test and the shell (m) */
#define VZ_HION     350000.0        /* ionosphere shell height (m) */

/* Carrier wavelength (m) of a satellite's frequency slot; 0 when unknown. */
double satwavelen(int sat, int frq, int code, const navdata_t *nav);
/* Elevation (rad) of a line of sight; azel (may be null) gets azimuth and elevation. */
double sightazel(const double *pos, const double *e, double *azel);
/* Range with the earth-rotation term (m); -1 when the satellite is below the surface radius. */
double sagnacrange(const double *rs, const double *rr, double *e);
/* GDOP, PDOP, HDOP, VDOP of n azimuth/elevation pairs above the mask. */
void dopcompute(int n, const double *azel, double elmin, double *dop);
/* Klobuchar L1 ionospheric delay (m). */
double klobucharion(epochtime_t t, const double *ion, const double *pos, const double *azel);
/* Single-layer ionospheric mapping factor. */
double ionslantfactor(const double *pos, const double *azel);
/* Pierce point (latitude, longitude rad) and slant factor. */
double ionpiercepoint(const double *pos, const double *azel, double re, double hion, double *posp);
/* Saastamoinen tropospheric delay (m) with the standard atmosphere. */
double tropsaast(epochtime_t t, const double *pos, const double *azel, double humi);
/* Hydrostatic mapping value; mapfw (may be null) gets the wet one. */
double tropmapf(epochtime_t t, const double *pos, const double *azel, double *mapfw);
double niellmapf(epochtime_t t, const double *pos, const double *azel, double *mapfw);

/* ==== positioning state and epoch driver ================================= */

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

#define ERRTEXTLEN       4096 /* room of a positioning state's error text */
#define NPPPHIST         20   /* solution history of the PPP modes */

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
    uint8 valid;    /* used in the solution; the visibility log writes a hide flag (1 = hide) */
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

/* Ambiguity control of the PPP engine per satellite. */
typedef struct {
    uint8 pairflags[MAXSAT]; /* pairs with each other satellite */
    int32 fixcount;          /* consecutive fixes of the satellite */
} ambctl_t;

/* One positioning process. */
typedef struct {
    sol_t sol;           /* solution of the current epoch */
    sol_t *pppsolhist;   /* NPPPHIST records, PPP modes only (owned) */
    double basestate[6]; /* base position and velocity (ECEF) */
    int32 nstates;       /* float states */
    int32 nfixstates;    /* fixed-solution states */
    double epochgap;     /* time since the previous solution (s) */
    double *state;       /* nstates */
    double *cov;         /* nstates x nstates, column-major */
    double *fixstate;    /* nfixstates */
    double *fixcov;      /* nfixstates x nfixstates */
    int32 fixcount;      /* consecutive validated fixes */
    satstatus_t satstat[MAXSAT];
    int32 errlen; /* characters in errtext */
    char errtext[ERRTEXTLEN];
    procopts_t opts; /* processing options */
    ambctl_t ambctl[MAXSAT];
} rtkstate_t;

/* Workspace of the single-point estimator (two slots of satellite arrays). */
typedef struct {
    int32 selector;
    double rs[2][64 * 6];
    double dts[2][64 * 2];
    double azel[2][64 * 2];
    double spare1[2][64 * 2];
    double spare2[2][64 * 2];
    int32 svh[2][64];
    double var[2][64];
    double resp[2][64];
    int32 ephint[2][64];
} sppwork_t;

/* GLONASS inter-frequency bias table by receiver brand. */
typedef struct {
    int32 count;
    struct {
        char name[64];
        double rows[6][15];
    } entries[20];
} gloifbtable_t;

/* GLONASS channel-bias set. */
typedef struct {
    double rows[6][15]; /* L1 code, L2 code, spare, L1 phase, L2 phase, spare (m) */
    uint8 chflags[15];  /* bit 0 L1 phase bias, bit 1 L2 phase bias */
    char brand[64];     /* upper-case brand name */
    double cpbias[4];   /* code-phase biases (m) */
    uint8 set;          /* 1 once a bias set is loaded */
} glochanbias_t;

/* Observation adjustment context of one decoding call. */
typedef struct {
    int32 nfreq;            /* frequency slots adjusted */
    glochanbias_t chanbias; /* current GLONASS channel-bias set */
    int8 last_rcv_state;    /* rover receiver-state word of the previous epoch */
    gloifbtable_t table;    /* brand table */
} obsbiasset_t;

/* Sets a positioning state up for the options' mode; rtkfree releases it. */
void rtkinit(rtkstate_t *rtk, const procopts_t *opt);
void rtkfree(rtkstate_t *rtk);

/* Number of float states the PPP engine indexes for the options. */
int statecount_ppp(const procopts_t *opt);

/* Appends one time-tagged message line to the state's error text. */
void errtextadd(rtkstate_t *rtk, const char *format, ...);

/* Phase-bias state index of satellite sat, frequency f (0-based). */
int biasindex(int sat, int f, const procopts_t *opt);

typedef struct rawdecoder_t rawdecoder_t;
typedef struct rcvserver_t rcvserver_t;

/* One positioning epoch of rover (receiver 1) then base (receiver 2)
 * records: 1 processed, 0 when the single-point or moving-base step failed. */
int rtkpos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* One epoch of the double-difference residuals at known positions (mode 13). */
int ddpos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* Single-point position: 1 when found; ssat may be null. */
int pntpos(const satobs_t *obs, int n, const navdata_t *nav, const procopts_t *opt, sol_t *sol,
           sppwork_t *work, satstatus_t *ssat, char *msg);
/* Relative and PPP engines the epoch driver hands an epoch to. */
int relpos(rtkstate_t *rtk, const satobs_t *obs, int nu, int nr, const navdata_t *nav);
void pppos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav);
/* Solution and solution-status outputs of the engines. */
void outsol_rtk(rtkstate_t *rtk);
void outsolstat(rtkstate_t *rtk);
void rtkclosesol(void);
void rtkclosestat(void);
int fmtrtkstat(const rtkstate_t *rtk, char *buff);
/* Adjusts the rover and base observations of a decoder pair after a rover epoch. */
int adjrawobs(rawdecoder_t *raw, obsbiasset_t *biasset, sol_t *sol, const navdata_t *nav);
int initgloifbtbl(gloifbtable_t *table, int variant);
int setglocpbias(glochanbias_t *chanbias, const double *biases, int flag, int variant);
/* Empty hooks. */
void rcvtypehook(procopts_t *opt, const char *rcvtype);
void opthook(procopts_t *opt, double value);

/* ==== native receiver format ============================================= */

/* Time-candidate vote of the native decoder. */
typedef struct {
    epochtime_t time[2]; /* candidate times */
    uint32 tick[2];      /* tick of each candidate's last advance */
    int32 hits[2];       /* hit count of each candidate */
} nativetimecand_t;

/* State of the native-format decoder inside a decoder channel. */
typedef struct {
    int32 rcv_state; /* receiver-state (time status) word of the last observation block */
    double aux[2];   /* decoder bookkeeping */
    int32 aux_flag;  /* decoder bookkeeping */
    int32 variant;   /* hardware/bias variant word of the last observation block */
    nativetimecand_t tcand;
} nativestate_t;

/* Native binary format: -1 error, 0 nothing complete, >0 message result;
 * the file reader returns -2 at the end of the file. */
int input_orvik(rawdecoder_t *raw, uint8 data);
int input_orvikf(rawdecoder_t *raw, FILE *fp);
/* QZSS subframe 4/5 page-id tracker. */
void TrackQzssTpt(uint8 subframe, uint32 tow, uint8 page);

/* ==== other receivers' decoders ========================================== */

/* Byte decoders (-1 error, 0 nothing complete, >0 message) and file
 * readers (the same, -2 at the end of the file). */
int input_ubx(rawdecoder_t *raw, uint8 data);
int input_ss2(rawdecoder_t *raw, uint8 data);
int input_cres(rawdecoder_t *raw, uint8 data);
int input_stq(rawdecoder_t *raw, uint8 data);
int input_gw10(rawdecoder_t *raw, uint8 data);
int input_javad(rawdecoder_t *raw, uint8 data);
int input_nvs(rawdecoder_t *raw, uint8 data);
int input_bnx(rawdecoder_t *raw, uint8 data);
int inbyte_rt17(rawdecoder_t *raw, uint8 data);
int input_sbf(rawdecoder_t *raw, uint8 data);
int inbyte_cmr(rawdecoder_t *raw, uint8 data);
int input_tersus(rawdecoder_t *raw, uint8 data);
int input_lexr(rawdecoder_t *raw, uint8 data);
int input_ubxf(rawdecoder_t *raw, FILE *fp);
int input_ss2f(rawdecoder_t *raw, FILE *fp);
int input_cresf(rawdecoder_t *raw, FILE *fp);
int input_stqf(rawdecoder_t *raw, FILE *fp);
int input_gw10f(rawdecoder_t *raw, FILE *fp);
int input_javadf(rawdecoder_t *raw, FILE *fp);
int input_nvsf(rawdecoder_t *raw, FILE *fp);
int input_bnxf(rawdecoder_t *raw, FILE *fp);
int infile_rt17(rawdecoder_t *raw, FILE *fp);
int input_sbff(rawdecoder_t *raw, FILE *fp);
int infile_cmr(rawdecoder_t *raw, FILE *fp);
int input_tersusf(rawdecoder_t *raw, FILE *fp);
int input_lexrf(rawdecoder_t *raw, FILE *fp);
/* Private state of the RT17 (format 12) and CMR (format 14) decoders:
 * 1 created (0 for other formats or on failure). */
int alloc_rt17(rawdecoder_t *raw);
void release_rt17(rawdecoder_t *raw);
int init_cmr(rawdecoder_t *raw);
void release_cmr(rawdecoder_t *raw);
/* Keeps the CMR decoder's cache of the rover's latest observations. */
void cache_cmrobs(rawdecoder_t *raw, rcvserver_t *svr, const obs_t *obs);
/* Command generators: message length written into out (1024 bytes), 0 when not understood. */
int gen_ubxf(const char *text, uint8 *out);
int gen_stq(const char *text, uint8 *out);
int gen_nvs(const char *text, uint8 *out);
int gen_lexr(const char *text, uint8 *out);

/* ==== decoder channel ==================================================== */

#define MAXRAWLEN 32768 /* frame buffer of a decoder channel */
#define MAXOBSRAW 64    /* observation records of a channel's epoch */
#define NSLOTRAW  4     /* per-satellite slots kept by a channel */
#define MAXSUBFRM 418   /* navigation subframe bytes per satellite */
#define NEPHRAW   198   /* Keplerian slots of a channel */
#define NGEPHRAW  27    /* GLONASS slots of a channel */
#define NSEPHRAW  46    /* SBAS slots of a channel */
#define NALMRAW   198   /* almanac slots of a channel */
#define NGALMRAW  27    /* GLONASS almanac slots of a channel */

/* Receiver formats of a decoder channel. */
#define RAWFMT_NONE   -1
#define RAWFMT_OEM4   2
#define RAWFMT_OEM3   3
#define RAWFMT_UBX    4
#define RAWFMT_SS2    5
#define RAWFMT_CRES   6
#define RAWFMT_STQ    7
#define RAWFMT_GW10   8
#define RAWFMT_JAVAD  9
#define RAWFMT_NVS    10
#define RAWFMT_BINEX  11
#define RAWFMT_RT17   12
#define RAWFMT_SEPT   13
#define RAWFMT_CMR    14
#define RAWFMT_TERSUS 15
#define RAWFMT_ORVIK  16
#define RAWFMT_LEXR   17
#define RAWFMT_OEMASC 22

/* Node of a channel's spare list: the first member is the next pointer. */
typedef struct rawspare_t {
    struct rawspare_t *next;
} rawspare_t;

/* The complete state of one receiver data stream being decoded. */
struct rawdecoder_t {
    epochtime_t time;                       /* time of the last decoded message */
    epochtime_t obs_time[MAXSAT][NSLOTRAW]; /* last observation per satellite and slot */
    int32 last_log_id;                      /* id of the last completed OEM-style log */
    obs_t obs;                              /* observations of the current epoch (64) */
    obs_t obs_buf;                          /* collection buffer of other decoders (64) */
    navdata_t nav;                          /* navigation data of this channel */
    station_t station;                      /* station; del = last HEADING baseline */
    int32 eph_sat;                          /* satellite of the last stored ephemeris */
    sbasframe_t sbas_frame;                 /* last SBAS message */
    char msg_text[256];                     /* last message text (when msg_text_on) */
    uint8 subframe[MAXSAT][MAXSUBFRM];      /* navigation subframes per satellite */
    lexframe_t lex_msg;                     /* last QZSS LEX message */
    double lock_time[MAXSAT][NSLOTRAW];     /* last reported lock time (s) */
    double ss2_phase[MAXSAT];               /* carrier-phase state of another decoder */
    double ss2_offset[MAXSAT];              /* carrier-phase offsets of that decoder */
    double ss2_phase_ref;                   /* carrier reference of that decoder */
    double ca_range[MAXSAT];                /* L1 C/A pseudorange of another decoder */
    double ca_doppler[MAXSAT];              /* L1 C/A Doppler of that decoder */
    uint8 half_cycle[MAXSAT][NSLOTRAW];     /* half-cycle-added flags */
    int8 freq_num[64];                      /* GLONASS frequency numbers of another decoder */
    int32 byte_count;                       /* bytes in frame (0 = hunting) */
    int32 frame_len;                        /* current frame length without CRC */
    int32 iod;                              /* issue-of-data scratch */
    int32 tod;                              /* time of day (ms), -1 unknown */
    int32 time_base;                        /* time base of other decoders */
    int32 antenna;                          /* antenna bits of the last TRACKSTAT/RANGECMP */
    int32 msg_text_on;                      /* non-zero: decoders write msg_text */
    uint8 frame[MAXRAWLEN];                 /* frame buffer, sync bytes first */
    char options[256];                      /* receiver option text */
    rawspare_t *spare_list;                 /* heap nodes released by free_raw */
    int32 format;                           /* receiver format, -1 none */
    void *private_data;                     /* rt17 / cmr state */
    nativestate_t native_state;             /* native-format decoder state */
    sol_t sol;                              /* solution of position/INS/IMU logs */
    rawdecoder_t *partner;                  /* channel of the secondary antenna, or null:
                                                 set by oem4_set_partner after init_raw */
};

/* Makes a channel ready for a format: 1, or 0 after releasing what it got. */
int init_raw(rawdecoder_t *raw, int format);
/* Releases what the channel owns; safe on a released channel. */
void free_raw(rawdecoder_t *raw);
/* One byte to the decoder of the format; an unknown format returns 0. */
int input_raw(rawdecoder_t *raw, int format, uint8 data);
/* Next message of a file; an unknown format returns -2 (end of file). */
int input_rawf(rawdecoder_t *raw, int format, FILE *fp);
/* Strict BeiDou seconds-of-week checks: always off. */
int navchk_strict(void);

/* OEM-style and OEM3 decoders the channel dispatches to. */
int input_oem4(rawdecoder_t *raw, uint8 data);
int input_oem4f(rawdecoder_t *raw, FILE *fp);
int input_oem3(rawdecoder_t *raw, uint8 data);
int input_oem3f(rawdecoder_t *raw, FILE *fp);

/* ==== byte stream handle ================================================= */

/* Stream type codes. */
#define STREAM_NONE           0
#define STREAM_SERIAL         1
#define STREAM_FILE           2
#define STREAM_TCPSVR         3
#define STREAM_TCPCLI         4
#define STREAM_NTRIPSVR       6
#define STREAM_NTRIPCLI       7
#define STREAM_FTP            8
#define STREAM_HTTP           9
#define STREAM_CASTER_SOURCES 10
#define STREAM_CASTER_CLIENTS 11
#define STREAM_UDPSVR         12
#define STREAM_UDPCLI         13
#define STREAM_MEMBUF         14

/* Open mode bits. */
#define STREAM_MODE_READ  1
#define STREAM_MODE_WRITE 2

#define STREAM_PATHLEN    1024 /* path and message texts of a handle */

/* A byte stream over any medium. */
typedef struct {
    int32 type;           /* stream type code, 0 when closed */
    int32 mode;           /* STREAM_MODE_* bits */
    int32 state;          /* 1 opened, -1 open failed, 0 otherwise */
    uint32 in_bytes;      /* bytes read since the last open */
    uint32 in_rate;       /* input rate (bit/s) */
    uint32 out_bytes;     /* bytes written since the last open */
    uint32 out_rate;      /* output rate (bit/s) */
    uint32 in_tick;       /* tick of the last input-rate update */
    uint32 out_tick;      /* tick of the last output-rate update */
    uint32 active_tick;   /* tick of the last read or write that moved bytes */
    uint32 in_mark;       /* in_bytes at the last input-rate update */
    uint32 out_mark;      /* out_bytes at the last output-rate update */
    pthread_mutex_t lock; /* the handle's lock */
    void *port;           /* port object of the type, owned; null when unopened */
    char path[STREAM_PATHLEN];
    char message[STREAM_PATHLEN];
} datastream_t;

/* Starts the socket layer once; 0 on success. */
int strinitcom(void);
void strinit(datastream_t *stream);
/* 1 opened, 0 failed (state -1, reason in message). */
int stropen(datastream_t *stream, int type, int mode, const char *path);
void strclose(datastream_t *stream);
int strread(datastream_t *stream, uint8 *buff, int n);
int strwrite(datastream_t *stream, const uint8 *buff, int n);
/* State -1..3; msg (1024 bytes, may be null) gets the message text. */
int strstat(datastream_t *stream, char *msg);
int strstatx(datastream_t *stream, char *msg);
void strsum(datastream_t *stream, int *inb, int *inr, int *outb, int *outr);
/* Inactivity time-out, reconnect interval, rate interval, buffer size, swap margin. */
void strsetopt(const int *opt);
/* Reads the five stream options back. */
void strgetopt(int *opt);
void strsettimeout(datastream_t *stream, int toinact, int tirecon);
void strsetdir(const char *dir);
void strsetproxy(const char *addr);
int strsetsrctbl(datastream_t *stream, const char *file);
int strgetmount(datastream_t *stream, char *mount);
int strsetmount(datastream_t *stream, const char *mount);
epochtime_t strfiletime(datastream_t *stream);
void strlinkfiles(datastream_t *lead, datastream_t *follow);
/* Download directory and proxy address of the FTP/HTTP and NTRIP streams. */
const char *strgetdir(void);
const char *strgetproxy(void);

/* ==== serial stream ====================================================== */

typedef struct serialdev_t serialdev_t;
serialdev_t *openserial(const char *path, int mode, char *msg);
void closeserial(serialdev_t *dev);
int readserial(serialdev_t *dev, uint8 *buff, int n, char *msg);
int writeserial(serialdev_t *dev, const uint8 *buff, int n, char *msg);
int serialstate(serialdev_t *dev);
int serialstatex(serialdev_t *dev, char *msg);

/* ==== file stream ======================================================== */

typedef struct streamfile_t streamfile_t;
streamfile_t *openfile(const char *path, int mode, char *msg);
void closefile(streamfile_t *file);
int readfile(streamfile_t *file, uint8 *buff, int n, char *msg);
int writefile(streamfile_t *file, const uint8 *buff, int n, char *msg);
int filestate(streamfile_t *file);
int filestatex(streamfile_t *file, char *msg);
void linkreplay(streamfile_t *lead, streamfile_t *follow);
/* Replay start time (start time plus start offset) of a file opened for
 * reading; 0 when the file is not a replay (t untouched). */
int filereplaystart(streamfile_t *file, epochtime_t *t);

/* ==== TCP streams ======================================================== */

typedef struct tcplisten_t tcplisten_t;
typedef struct tcpconnect_t tcpconnect_t;
tcplisten_t *opentcpsvr(const char *path, char *msg);
void closetcpsvr(tcplisten_t *svr);
int readtcpsvr(tcplisten_t *svr, uint8 *buff, int n, char *msg);
int writetcpsvr(tcplisten_t *svr, const uint8 *buff, int n, char *msg);
int tcpsvrstate(tcplisten_t *svr);
int tcpsvrstatex(tcplisten_t *svr, char *msg);
tcpconnect_t *opentcpcli(const char *path, char *msg);
void closetcpcli(tcpconnect_t *cli);
int readtcpcli(tcpconnect_t *cli, uint8 *buff, int n, char *msg);
int writetcpcli(tcpconnect_t *cli, const uint8 *buff, int n, char *msg);
int tcpclistate(tcpconnect_t *cli);
int tcpclistatex(tcpconnect_t *cli, char *msg);
/* Sets the inactivity time-out and reconnect interval of a TCP client. */
void tcpclisettimeout(tcpconnect_t *cli, int toinact, int tirecon);

/* ==== NTRIP server and client streams ==================================== */

typedef struct ntripsession_t ntripsession_t;
ntripsession_t *openntrip(const char *path, int type, char *msg);
void closentrip(ntripsession_t *ntrip);
int readntrip(ntripsession_t *ntrip, uint8 *buff, int n, char *msg);
int writentrip(ntripsession_t *ntrip, const uint8 *buff, int n, char *msg);
int ntripstate(ntripsession_t *ntrip);
int ntripstatex(ntripsession_t *ntrip, char *msg);
/* Sets the time-outs of the session's TCP client. */
void ntripsettimeout(ntripsession_t *ntrip, int toinact, int tirecon);

/* ==== NTRIP caster stream ================================================ */

typedef struct ntripcaster_t ntripcaster_t;
ntripcaster_t *openntripc(const char *path, int type, char *msg);
void closentripc(ntripcaster_t *caster);
int readntripc(ntripcaster_t *caster, uint8 *buff, int n, char *msg);
int writentripc(ntripcaster_t *caster, const uint8 *buff, int n, char *msg);
int casterstate(ntripcaster_t *caster);
int casterstatex(ntripcaster_t *caster, char *msg);
/* Installs a source table (heap text, taken over) under the caster's lock. */
void castersetsrctbl(ntripcaster_t *caster, char *table);
/* Selected mount point: copy out / set. */
void castergetmount(ntripcaster_t *caster, char *mount);
void castersetmount(ntripcaster_t *caster, const char *mount);

/* ==== UDP streams ======================================================== */

typedef struct udpsocket_t udpsocket_t;
udpsocket_t *openudpsvr(const char *path, char *msg);
udpsocket_t *openudpcli(const char *path, char *msg);
void closeudpsvr(udpsocket_t *udp);
void closeudpcli(udpsocket_t *udp);
int readudpsvr(udpsocket_t *udp, uint8 *buff, int n, char *msg);
int writeudpcli(udpsocket_t *udp, const uint8 *buff, int n, char *msg);
int udpsvrstate(udpsocket_t *udp);
int udpsvrstatex(udpsocket_t *udp, char *msg);
int udpclistate(udpsocket_t *udp);
int udpclistatex(udpsocket_t *udp, char *msg);

/* ==== FTP and HTTP download stream ======================================= */

typedef struct filedownload_t filedownload_t;
filedownload_t *openftp(const char *path, int proto, char *msg);
void closeftp(filedownload_t *ftp);
int readftp(filedownload_t *ftp, uint8 *buff, int n, char *msg);
int ftpstate(filedownload_t *ftp);
int ftpstatex(filedownload_t *ftp, char *msg);

/* ==== memory buffer stream =============================================== */

/* In-process byte ring of a memory stream. */
typedef struct {
    int32 state;          /* 1 ready, -1 after an overflow */
    int32 wp;             /* write position */
    int32 rp;             /* read position */
    int32 buffsize;       /* ring size (bytes) */
    pthread_mutex_t lock; /* guards positions and bytes */
    uint8 *buf;           /* the ring */
} memring_t;

memring_t *openmembuf(const char *path, char *msg);
void closemembufp(memring_t *membuf);
int readmembuf(memring_t *membuf, uint8 *buff, int n, char *msg);
int writemembuf(memring_t *membuf, const uint8 *buff, int n, char *msg);
int membufstate(memring_t *membuf);
int membufstatex(memring_t *membuf, char *msg);

/* ==== receiver server ==================================================== */

#define MAXSBSMSG_SVR 32           /* SBAS messages kept by the server */
#define MAXSOLHIST    8            /* solutions kept in sol_hist */
#define NEPHSVR       (2 * MAXSAT) /* Keplerian records: current and previous */
#define NGEPHSVR      54           /* GLONASS records: current and previous */
#define NSEPHSVR      46           /* SBAS records */
#define NALMSVR       MAXSAT
#define SVRCMDLEN     4096 /* periodic and reset command texts */

/* The receiver server: decoders, merged navigation data, positioning
 * states, outputs and their lock. */
struct rcvserver_t {
    int32 run_state;                     /* 0 stopped, 1 running, 2 paused */
    int32 cycle;                         /* processing cycle (ms) */
    int32 nmeacycle;                     /* NMEA request interval (ms) */
    int32 nmeareq;                       /* kind of the GGA request */
    double nmeareq_pos[3];               /* ECEF position of kind-1 requests */
    int32 buffsize;                      /* input, peek and solution buffer size */
    int32 format[3];                     /* input formats */
    solopts_t solopts[2];                /* options of the two solution outputs */
    int32 navsel;                        /* navigation data source */
    int32 sbas_count;                    /* messages in sbas_msg */
    int32 sol_count;                     /* solutions in sol_hist */
    rtkstate_t rtk_slot[5];              /* positioning states */
    int32 in_count[3];                   /* bytes in each input buffer */
    int32 decode_pos[3];                 /* decoded position in each input buffer */
    int32 solbuff_count[2];              /* bytes in each solution buffer */
    int32 peek_count[3];                 /* bytes in each peek buffer */
    uint8 *in_buff[3];                   /* input buffers */
    uint8 *sol_buff[2];                  /* solution text buffers */
    uint8 *peek_buff[3];                 /* monitor copies of the input bytes */
    sol_t sol_hist[MAXSOLHIST];          /* solutions written while sol_count < 8 */
    int32 msg_count[3][10];              /* decoded message counts per input and kind */
    rawdecoder_t raw[3];                 /* receiver decoders of the inputs */
    rtcmdecoder_t rtcm[3];               /* RTCM decoders of the inputs */
    epochtime_t last_time[3];            /* last precise file read / last decoded log */
    char last_file[3][1024];             /* last precise file read */
    obs_t obs_buf[3][2];                 /* observation epochs per input */
    navdata_t nav;                       /* merged navigation data */
    sbasframe_t sbas_msg[MAXSBSMSG_SVR]; /* last SBAS messages, oldest first */
    datastream_t stream[8];              /* rover, base, corrections, 2 outputs, 3 logs */
    datastream_t *monitor;               /* also receives each solution; not owned */
    uint32 start_tick;                   /* tick when the thread started */
    pthread_t thread;                    /* the server thread */
    int32 proc_time;                     /* ms of the last processing cycle */
    int32 skip_count;                    /* rover epochs decoded but not processed */
    int32 ave_count;                     /* base positions averaged */
    double ave_pos[3];                   /* their running mean (ECEF m) */
    char periodic_cmd[3][SVRCMDLEN];     /* periodic command texts */
    char reset_cmd[SVRCMDLEN];           /* command written when the baseline grows too long */
    double reset_baseline;               /* km */
    pthread_mutex_t svr_lock;            /* the server lock */
};

/* Prepares a zero-filled record: 1, or 0 when an allocation fails. */
int rtksvrinit(rcvserver_t *svr);
/* Frees what rtksvrinit allocated. */
void rtksvrdispose(rcvserver_t *svr);

/* ==== satellite selection tests ========================================== */

/* Part of satellite numbering and signal codes; declared here because they
 * read the processing options record declared above. */

/* 1 when a satellite must not be used, else 0: no usable ephemeris (svh < 0),
 * excluded or outside the system mask of the options (opt may be null), or an
 * unhealthy svh (bit 0 of a QZSS svh is not counted). An exclusion entry of 2
 * takes the satellite in whatever its health. */
int satunusable(int sat, int svh, const procopts_t *opt);
/* 1 when snr (dB-Hz) at elevation el (rad) lies below the C/N0 mask of
 * receiver rcv (0 rover, 1 base) and frequency slot 0..2, else 0 (also when
 * the mask is off or an argument is out of range). */
int snrmaskcheck(int rcv, int slot, double el, double snr, const cn0mask_t *mask);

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

#define SOL_LINE_MAX   8192 /* line buffer of a solution buffer (bytes) */
#define SOL_MAX_FIELDS 128  /* fields of one checked sentence or log line */

/* Container of solution records and the text-line assembler state. A buffer
 * is created zero-filled. */
typedef struct {
    int32 count;           /* records held */
    int32 capacity;        /* records allocated; ring size for a ring */
    int32 cyclic;          /* non-zero: ring of fixed size */
    int32 start;           /* ring index of the oldest record */
    int32 end;             /* ring index of the next record */
    epochtime_t last_time; /* time of the last positively decoded line */
    sol_t *records;        /* record array (owned) */
    double ref_pos[3];     /* reference position from a "ref pos" header (ECEF m) */
    char line[SOL_LINE_MAX];
    int32 line_len;
} solbuffer_t;

/* One byte of a text stream. -1 the disconnect line, 0 nothing decoded, else
 * what the record now holds: 1 solution line, status position line or
 * heading/position sentence; 2 RMC/ZDA/DOP; 42 BESTPOSA; 218 GGA;
 * 507 INSPVAA; 971 HEADINGA; 1465 INSPVAXA; 30001..30003 status logs.
 * ts, te, interval and quality are accepted and not used. */
int inputsol(uint8 byte, epochtime_t ts, epochtime_t te, double interval, int quality,
             const solopts_t *opt, solbuffer_t *buf, sol_t *sol);
/* Decodes one complete NUL-terminated line in place; result as inputsol. */
int decode_sol(char *line, const solopts_t *opt, sol_t *sol, double ref_pos[3], int *station);
/* 1 when the line's checksum is right or not checked, else 0. */
int check_nmeasum(const char *line);
int is_nmealine(const char *line);
int is_statline(const char *line);
/* Checks, splits and dispatches a sentence or ASCII log line. */
int decode_nmea(char *line, sol_t *sol, int *station);

void initsolbuf(solbuffer_t *buf, int cyclic, int nmax);
void freesolbuf(solbuffer_t *buf);
sol_t *getsol(solbuffer_t *buf, int index);
int addsol(solbuffer_t *buf, const sol_t *sol);
/* Reads solution files into buf (sorted by time); 1 when it holds records. */
int readsolt(char **files, int nfile, epochtime_t ts, epochtime_t te, double interval, int quality,
             solbuffer_t *buf);
int readsol(char **files, int nfile, solbuffer_t *buf);
int sort_solbuf(solbuffer_t *buf);
/* The file reader's line assembler: 1 when a record was kept, 0 otherwise,
 * -1 the disconnect line. */
int inputsolbuf(uint8 byte, epochtime_t ts, epochtime_t te, double interval, int quality,
                const solopts_t *opt, solbuffer_t *buf);
int decode_solhead(const char *line, solopts_t *opt);
int decode_solpos(char *line, const solopts_t *opt, sol_t *sol);
void decode_refpos(char *text, const solopts_t *opt, double ref_pos[3]);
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
void split_triplet(double v, double *a, double *b, double *c);
double pvradius(double lat, double a, double e2);
/* Inverse transverse Mercator (WGS 84, scale 1): latitude, longitude (rad). */
void gauss_kruger_inv(double northing, double easting, double lon0_deg, double false_easting,
                      double *lat, double *lon);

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
    uint8 sat;
    uint8 freq;
    uint8 aux_b;
    uint8 aux_a;
    float azimuth;     /* rad */
    float elevation;   /* rad */
    float code_resid;  /* m */
    float phase_resid; /* m */
    uint8 flags;       /* valid x 32 + slip x 8 + fix */
    uint8 cn0;         /* 0.25 dB-Hz */
    uint8 aux_c;
    uint16 lock_count;
    uint16 outage_count;
    uint16 slip_count;
    uint16 reject_count;
} solstatus_t;

typedef struct {
    int32 count;
    int32 capacity;
    char line[SOL_LINE_MAX];
    int32 line_len;
    solstatus_t *records;
} solstatbuffer_t;

/* Reads the ".stat" file of each solution path; 1 when records were read. */
int readsolstatt(char **files, int nfile, epochtime_t ts, epochtime_t te, double interval,
                 solstatbuffer_t *buf);
int readsolstat(char **files, int nfile, solstatbuffer_t *buf);
/* 1 when a completed line was decoded and kept, else 0. */
int inputsolstat(uint8 byte, epochtime_t ts, epochtime_t te, double interval, solstatbuffer_t *buf);
void freesolstatbuf(solstatbuffer_t *buf);
/* "$SAT" line into a record: 1 decoded, 0 not. */
int decode_solstat(const char *line, solstatus_t *stat);
/* "$POS" status position line into a solution: 1 decoded, 0 not. */
int decode_solssss(const char *line, sol_t *sol);

/* ==== solution text format =============================================== */

#define SOL_TEXT_MAX 4096 /* room a caller gives one record or header */

int outsolheads(char *buf, const solopts_t *opt);
int outsols(char *buf, const sol_t *sol, const double *base_pos, const solopts_t *opt);
int outsolexs(char *buf, const sol_t *sol, const satstatus_t *ssat, const solopts_t *opt);
int outprcopts(char *buf, const procopts_t *popt);
int outpos(char *buf, const char *time_text, const sol_t *sol, const solopts_t *opt);
int outecef(char *buf, const char *time_text, const sol_t *sol, const solopts_t *opt);
int outenu(char *buf, const char *time_text, const sol_t *sol, const double *base_pos,
           const solopts_t *opt);
double solmaxstd(const sol_t *sol);
int outprcopt(FILE *fp, const procopts_t *popt);
int outsolhead(FILE *fp, const solopts_t *opt);
int outsol(FILE *fp, const sol_t *sol, const double *base_pos, const solopts_t *opt);
int outsolex(FILE *fp, const sol_t *sol, const satstatus_t *ssat, const solopts_t *opt);
/* ==== time and diagnostics services over library records ================= */

/* Leap-second update from the broadcast UTC parameters of GPS (sys 1), QZSS
 * (16) or BeiDou (32) in nav: sets nav's leap-second count; 1 when a newly
 * announced leap second was put on top of the table (and of nav's copy),
 * else 0. */
int leapupdate(epochtime_t now, navdata_t *nav, int sys);
void dbgobs(int level, const satobs_t *obs, int n);

/* ==== OEM-style binary logs ============================================== */

#define OEM4_ASCII_SIZE 4096 /* text buffer of a log re-rendered as ASCII */

/* The receiver server record the position, heading and visibility handlers
 * write into (positioning slots 0 and 4, last_time[0]). Set by the owner of
 * the record; while it is null those handlers only fill the channel. */
extern rcvserver_t *ReceiverServer;

/* Frame assembly and dispatch. Results: -1 bad frame (length, CRC, week 0,
 * a handler's length or content error), 0 nothing to report (more bytes
 * needed, frame ignored, id not decoded here), > 0 the handler's result (as a
 * rule the log id). input_oem4f returns -2 at the end of the file. */
int decode_oem4(rawdecoder_t *raw);
int decode_oem4s(rawdecoder_t *raw);
/* Shift a byte into the 3-byte sync register: 1 AA 44 12, 2 AA 44 13. */
int sync_oem4(uint8 *reg, uint8 data);
/* 1 when the register reads AA 44 11 (OEM3). */
int sync_oem3(uint8 *reg, uint8 data);
/* 1 for the ids of logs that carry no observations. */
int oem4_nonobsid(int id);

/* Secondary-antenna partner: TRACKSTAT, RANGECMP and RANGE frames of a
 * secondary antenna move their epoch into the partner channel (the
 * application's raw[1] for raw[0]). A channel without a partner keeps the
 * epoch where it is. A null partner removes the link. */
void oem4_set_partner(rawdecoder_t *raw, rawdecoder_t *partner);
rawdecoder_t *oem4_partner(const rawdecoder_t *raw);

/* Little-endian field readers (unaligned pointers allowed). */
uint16 oem_u2(const uint8 *p);
uint32 oem_u4(const uint8 *p);
int16 oem_i2(const uint8 *p);
int32 oem_i4(const uint8 *p);
float oem_r4(const uint8 *p);
double oem_r8(const uint8 *p);
/* Four bytes as a terminated text in one process-wide buffer. */
const char *oem_id4(const uint8 *p);
/* Copy the first bits/8 bytes of the value's little-endian form to buf + bitpos/8. */
void oem_set_u2(uint8 *buf, int bitpos, int bits, int value);
void oem_set_i4(uint8 *buf, int bitpos, int bits, int value);
void oem_set_r4(uint8 *buf, int bitpos, int bits, float value);
void oem_set_r8(uint8 *buf, int bitpos, int bits, double value);
int sign_extend(int value, int bits);
uint8 oem3_xor(const uint8 *p, int len);
/* The GPS time of tow in the week nearest to ref. */
epochtime_t nearest_week_time(epochtime_t ref, double tow);
/* URA index 0..15 of an accuracy in metres. */
int ura_index(double metres);

/* ASCII re-render (channel format RAWFMT_OEMASC). ascii_header writes the
 * header of a long frame and returns the end of the text; the helpers below
 * build a line in a zeroed OEM4_ASCII_SIZE buffer, append "*CRC\r\n" and
 * replace the frame buffer with the text. Lengths are clamped to the buffer. */
char *ascii_header(const char *logname, const uint8 *frame, char *out);
int oem4_ascii_head(char *buf, const char *logname, const uint8 *frame);
int oem4_ascii_shorthead(char *buf, const char *logname, const uint8 *frame);
int oem4_ascii_append(char *buf, int len, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
void oem4_ascii_finish(rawdecoder_t *raw, char *buf, int len);

/* Receiver name tables (an unknown code gives an empty text; solution
 * statuses give "Reserved"). */
const char *oem_port_name(int code);
const char *oem_timestatus_name(int code);
const char *postype_name(uint32 code);
const char *solstat_name(uint32 code);

/* Tracking status word: returns the frequency slot 0..2 or -1 (system or
 * signal refused); sys and code are written for accepted fields only. */
int decode_track_status(uint32 word, int *sys, int *code, int *track, int *plock, int *clock,
                        int *parity, int *halfc);
/* The slot a signal is stored under after the receiver options, -1 to drop it. */
int signal_slot(const char *options, int sys, int code, int slot);
/* Index of the satellite's record in obs, appended when new; -1 when full. */
int obs_record_for(obs_t *obs, epochtime_t time, uint8 sat);

/* Log handlers: the id (or kind) when decoded, -1 on a length or content error. */
int heading_quality(int postype);
int decode_bestposb(rawdecoder_t *raw);
int decode_bestgnssposb(rawdecoder_t *raw);
int decode_bestgnssvelb(rawdecoder_t *raw);
int decode_headingb(rawdecoder_t *raw);
int decode_heading2b(rawdecoder_t *raw);
int decode_corrimudatab(rawdecoder_t *raw);
int decode_corrimudatasb(rawdecoder_t *raw);
int decode_rawimusb(rawdecoder_t *raw);
int decode_rawimusxb(rawdecoder_t *raw);
int decode_inspvab(rawdecoder_t *raw);
int decode_inspvasb(rawdecoder_t *raw);
int decode_inspvaxb(rawdecoder_t *raw);
int decode_insstdevb(rawdecoder_t *raw);
int decode_insposb(rawdecoder_t *raw);
int decode_mark2timeb(rawdecoder_t *raw);
int decode_trackstatb(rawdecoder_t *raw);
int decode_satvis2b(rawdecoder_t *raw);
int decode_rangecmpb(rawdecoder_t *raw);
int decode_rangeb(rawdecoder_t *raw);
int decode_zkfilecfg(rawdecoder_t *raw);
int decode_zkfilesumINFO(rawdecoder_t *raw);
int decode_log10086(rawdecoder_t *raw);

/* Navigation-data and SBAS frame logs. */
int decode_rawephemb(rawdecoder_t *raw);
int decode_ionutcb(rawdecoder_t *raw);
int decode_qzssrawephemb(rawdecoder_t *raw);
int decode_qzssrawsubframeb(rawdecoder_t *raw);
int decode_qzssionutcb(rawdecoder_t *raw);
int decode_qzsephemerisb(rawdecoder_t *raw);
int decode_rawcnavframeb(rawdecoder_t *raw);
int decode_gloephemerisb(rawdecoder_t *raw);
int decode_galephemerisb(rawdecoder_t *raw);
int decode_galinavephemerisb(rawdecoder_t *raw);
int decode_galalmanacb(rawdecoder_t *raw);
int decode_galclockb(rawdecoder_t *raw);
int decode_galionob(rawdecoder_t *raw);
int decode_galfnavrawpageb(rawdecoder_t *raw);
int decode_galinavrawwordb(rawdecoder_t *raw);
int decode_bdsephemerisb(rawdecoder_t *raw);
int decode_bdsionob(rawdecoder_t *raw);
int decode_bdsalmanac(rawdecoder_t *raw);
int decode_rawwaasframeb(rawdecoder_t *raw);
int decode_rawsbasframeb(rawdecoder_t *raw);

/* ==== position and INS type names ======================================== */

/* Names of position types and INS states of the receivers' logs; unknown
 * codes give an empty text, unknown names code 0 (INS states: 4). */
const char *postypename(int code);
int postypecode(const char *name);
const char *insstatname(int code);
int insstatcode(const char *name);
/* NMEA quality of a position type name: 1 fix, 2 float, 4 DGPS, 5 single, 0 other. */
int postype_quality(const char *name);

/* ==== end of areas ======================================================= */

#endif /* VAZOVO_H */
