/*
 * Vectors, matrices, least squares and Kalman filter (matrix.cpp).
 */
#include "vazovo/vazovo.h"

#ifndef VAZOVO_MATRIX_H
#define VAZOVO_MATRIX_H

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

#endif /* VAZOVO_MATRIX_H */
