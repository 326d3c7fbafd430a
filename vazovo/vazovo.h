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

epochtime_t caltoetime(const double ep[6]);
double etimediff(epochtime_t t1, epochtime_t t2);
epochtime_t etimeutc2gps(epochtime_t t);
double utcgmst(epochtime_t tutc, double ut1_utc);

/* ==== diagnostics hooks ================================================== */

/* Formats the message, hands it to the fatal hook or stderr and ends the
 * process with exit code -9. */
[[noreturn]] void fatalerror(const char *fmt, ...);

/* ==== satellite numbering and signal codes =============================== */

/* ==== bit access, checksums and GPS word parity ========================== */

/* ==== bit buffer ========================================================= */

/* ==== small formatted-print engine ======================================= */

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
void mtxmul(const char *tr, int n, int k, int m, double alpha,
            const double *A, const double *B, double beta, double *C);
/* Inverse in place by LU decomposition: 0, or -1 with A unchanged when A is
 * singular or n <= 0. */
int mtxinverse(double *A, int n);
/* X (n x m) = A^-1 Y (tr[0] 'N') or (A^-1)' Y: 0, or -1 with X untouched
 * when A is singular. */
int mtxsolve(const char *tr, const double *A, const double *Y, int n, int m,
             double *X);
/* Product of D of the LD factorisation of A (n <= 64): the determinant of a
 * symmetric positive definite matrix; 0 when the factorisation fails or n is
 * above 64. Not reentrant. */
double mtxdet(const double *A, int n);

/* Least squares x = (A A')^-1 A y, Q = (A A')^-1: 0, or -1 when m < n or
 * A A' is singular (x untouched). */
int lsqestimate(const double *A, const double *y, int n, int m, double *x,
                double *Q);
/* Weighted least squares with measurement covariance R (m x m): 0, or -1
 * when m < n or R or A R^-1 A' is singular (x untouched). */
int lsqweighted(const double *A, const double *y, const double *R, int n,
                int m, double *x, double *Q);
/* Least squares over the measurements whose bit in mask (two 32-bit words,
 * bit i%32 of word i/32, set = left out) is clear, each weighted by
 * 1/sqrt(var); res = v - H' x over all m. Returns 1 on success, 0 when m is
 * outside 1..64, fewer than n measurements are used or the system is
 * singular. A null mask leaves every measurement in. */
int lsqmasked(const double *H, const double *v, const double *var, int n,
              int m, const uint32 *mask, double *x, double *res);
/* Kalman measurement update over the states with x != 0, P(i,i) > 0 and a
 * non-zero partial: 0, or -1 (x and P untouched) when the innovation
 * covariance is singular or the updated covariance has a negative
 * diagonal. */
int kalmanupdate(double *x, double *P, const double *H, const double *v,
                 const double *R, int n, int m);
/* Combination of a forward and a backward estimate: 0, or -1 when an
 * inverse fails. */
int kalmansmooth(const double *xf, const double *Qf, const double *xb,
                 const double *Qb, int n, double *xs, double *Qs);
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

/* ==== end of areas ======================================================= */

#endif /* VAZOVO_H */
