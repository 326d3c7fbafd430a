/*
 * Dense linear algebra: matrix allocation, vector products, the general
 * matrix product, LU inversion and solving, least squares (plain, weighted,
 * masked), the extended Kalman filter measurement update, forward/backward
 * smoothing, LD and Cholesky factorisations and matrix printing.
 *
 * Matrices are column-major heap arrays: element (i, j) of an n-row matrix is
 * at i + j*n. The estimators take the design matrix transposed (n parameters
 * by m measurements), one measurement's partials per column.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

const int MAXDETN = 64; /* size limit of mtxdet's work arrays */

/* Work arrays of mtxdet (process-wide, so mtxdet is not reentrant). */
double detwork_l[MAXDETN * MAXDETN];
double detwork_d[MAXDETN];

/* LU decomposition in place by Crout's method with implicit scaled partial
 * pivoting. indx gets the pivot row of each column, d the sign of the row
 * permutation. Returns 0, or -1 when A is singular. */
int ludecomp(double *A, int n, int *indx, double *d)
{
    double *vv = mtxalloc(n, 1);
    *d = 1.0;
    for (int i = 0; i < n; i++) {
        double big = 0.0;
        for (int j = 0; j < n; j++) {
            double t = fabs(A[i + j * n]);
            if (t > big) big = t;
        }
        if (!(big > 0.0)) {
            free(vv);
            return -1;
        }
        vv[i] = 1.0 / big;
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++) {
            double s = A[i + j * n];
            for (int k = 0; k < i; k++) s -= A[i + k * n] * A[k + j * n];
            A[i + j * n] = s;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i < n; i++) {
            double s = A[i + j * n];
            for (int k = 0; k < j; k++) s -= A[i + k * n] * A[k + j * n];
            A[i + j * n] = s;
            /* greater-or-equal: of equally good pivots the later row wins */
            double t = vv[i] * fabs(s);
            if (t >= big) {
                big = t;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; k++) {
                double t = A[imax + k * n];
                A[imax + k * n] = A[j + k * n];
                A[j + k * n] = t;
            }
            *d = -*d;
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (A[j + j * n] == 0.0) {
            free(vv);
            return -1;
        }
        if (j != n - 1) {
            double t = 1.0 / A[j + j * n];
            for (int i = j + 1; i < n; i++) A[i + j * n] *= t;
        }
    }
    free(vv);
    return 0;
}

/* Solves LU x = b in place for one right-hand side b. */
void lubacksub(const double *A, int n, const int *indx, double *b)
{
    int first = -1;
    for (int i = 0; i < n; i++) {
        double s = b[indx[i]];
        b[indx[i]] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; j++) s -= A[i + j * n] * b[j];
        } else if (s != 0.0) {
            first = i;
        }
        b[i] = s;
    }
    for (int i = n - 1; i >= 0; i--) {
        double s = b[i];
        for (int j = i + 1; j < n; j++) s -= A[i + j * n] * b[j];
        b[i] = s / A[i + i * n];
    }
}

/* Core Kalman update on the selected states: xp = x + K v,
 * Pp = (I - K H') P with K = P H (H' P H + R)^-1. */
int kalmancore(const double *x, const double *P, const double *H, const double *v, const double *R,
               int n, int m, double *xp, double *Pp)
{
    double *F = mtxalloc(n, m);
    double *Q = mtxalloc(m, m);
    double *K = mtxalloc(n, m);
    double *I = mtxidentity(n);

    mtxcopy(Q, R, m, m);
    mtxcopy(xp, x, n, 1);
    mtxmul("NN", n, m, n, 1.0, P, H, 0.0, F);
    mtxmul("TN", m, m, n, 1.0, H, F, 1.0, Q);
    int info = mtxinverse(Q, m);
    if (info == 0) {
        mtxmul("NN", n, m, m, 1.0, F, Q, 0.0, K);
        mtxmul("NN", n, 1, m, 1.0, K, v, 1.0, xp);
        mtxmul("NT", n, n, m, -1.0, K, H, 1.0, I);
        mtxmul("NN", n, n, n, 1.0, I, P, 0.0, Pp);
        for (int i = 0; i < n; i++) {
            if (Pp[i + i * n] < 0.0) {
                info = -1;
                break;
            }
        }
    }
    free(F);
    free(Q);
    free(K);
    free(I);
    return info;
}

/* Upper Cholesky factor in place, A = U' U (upper triangle read). Returns 0
 * or the 1-based index of the failing diagonal. */
int cholfactor(double *A, int n)
{
    for (int i = 0; i < n; i++) {
        double s = A[i + i * n];
        for (int j = 0; j < i; j++) s -= A[j + i * n] * A[j + i * n];
        if (s <= 0.0) return i + 1;
        double u = sqrt(s);
        A[i + i * n] = u;
        for (int k = i + 1; k < n; k++) {
            double t = A[i + k * n];
            for (int l = 0; l < i; l++) t -= A[l + i * n] * A[l + k * n];
            A[i + k * n] = t / u;
        }
    }
    return 0;
}

/* Inverse of an upper triangular U in place, row by row. Returns 0 or the
 * 1-based index of a zero diagonal. */
int uptriinverse(double *A, int n)
{
    for (int i = 0; i < n; i++) {
        if (A[i + i * n] == 0.0) return i + 1;
        A[i + i * n] = 1.0 / A[i + i * n];
        for (int j = i + 1; j < n; j++) {
            double s = 0.0;
            for (int k = i; k < j; k++) s += A[i + k * n] * A[k + j * n];
            A[i + j * n] = -s / A[j + j * n];
        }
    }
    return 0;
}

/* A = X X' for the upper triangular X held in A, both triangles written. */
void uptriproduct(double *A, int n)
{
    for (int i = 0; i < n; i++) {
        for (int j = 0; j <= i; j++) {
            double s = 0.0;
            for (int k = i; k < n; k++) s += A[j + k * n] * A[i + k * n];
            A[i + j * n] = s;
            A[j + i * n] = s;
        }
    }
}

/* True when n x m elements of the given size cannot be addressed: such a
 * request is an allocation failure, not a wrapped-around small buffer. */
bool toolarge(int n, int m, size_t size)
{
    return (size_t)n * (size_t)m > SIZE_MAX / size;
}

} /* namespace */

double *mtxalloc(int n, int m)
{
    if (n <= 0 || m <= 0) return nullptr;
    double *p = toolarge(n, m, sizeof(double))
                    ? nullptr
                    : (double *)malloc(sizeof(double) * (size_t)n * (size_t)m);
    if (!p) fatalerror("matrix memory allocation error: n=%d,m=%d\n", n, m);
    return p;
}

int *imtxalloc(int n, int m)
{
    if (n <= 0 || m <= 0) return nullptr;
    int *p =
        toolarge(n, m, sizeof(int)) ? nullptr : (int *)malloc(sizeof(int) * (size_t)n * (size_t)m);
    if (!p) {
        fatalerror("integer matrix memory allocation error: n=%d,m=%d\n", n, m);
    }
    return p;
}

double *mtxzeroalloc(int n, int m)
{
    if (n <= 0 || m <= 0) return nullptr;
    double *p = (double *)calloc((size_t)n * (size_t)m, sizeof(double));
    if (!p) fatalerror("matrix memory allocation error: n=%d,m=%d\n", n, m);
    return p;
}

double *mtxidentity(int n)
{
    double *p = mtxzeroalloc(n, n);
    if (p) {
        for (int i = 0; i < n; i++) p[i + i * n] = 1.0;
    }
    return p;
}

double vecdot(const double *a, const double *b, int n)
{
    double c = 0.0;
    for (int i = n - 1; i >= 0; i--) c += a[i] * b[i];
    return c;
}

double veclen(const double *a, int n)
{
    return sqrt(vecdot(a, a, n));
}

double veclen_dup(const double *a, int n)
{
    return sqrt(vecdot(a, a, n));
}

double vecdist(const double *a, const double *b, int n)
{
    if (n <= 0) return 0.0;
    double *d = mtxalloc(n, 1);
    for (int i = 0; i < n; i++) d[i] = a[i] - b[i];
    double len = veclen(d, n);
    free(d);
    return len;
}

void veccross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

int vecunit3(const double *a, double *b)
{
    double r = veclen(a, 3);
    if (!(r > 0.0)) return 0;
    for (int i = 0; i < 3; i++) b[i] = a[i] / r;
    return 1;
}

void mtxcopy(double *B, const double *A, int n, int m)
{
    if (n <= 0 || m <= 0) return;
    memcpy(B, A, sizeof(double) * (size_t)n * (size_t)m);
}

void mtxmove(double *B, const double *A, int n, int m)
{
    if (n <= 0 || m <= 0) return;
    memmove(B, A, sizeof(double) * (size_t)n * (size_t)m);
}

double mtxmaxabs(const double *A, int n, int m)
{
    double big = 0.0;
    if (n <= 0 || m <= 0) return big;
    /* comparisons with NaN are false, so NaN elements never win */
    for (long i = (long)n * m - 1; i >= 0; i--) {
        if (fabs(A[i]) > big) big = fabs(A[i]);
    }
    return big;
}

void mtxremoverowcol(const double *A, double *B, int n, int k)
{
    if (k < 0 || k >= n) return;
    int jj = 0;
    for (int j = 0; j < n; j++) {
        if (j == k) continue;
        int ii = 0;
        for (int i = 0; i < n; i++) {
            if (i == k) continue;
            B[ii + jj * (n - 1)] = A[i + j * n];
            ii++;
        }
        jj++;
    }
}

void mtxprint(const double *A, int n, int m, int p, int q)
{
    mtxfprint(A, n, m, p, q, stdout);
}

void mtxfprint(const double *A, int n, int m, int p, int q, FILE *fp)
{
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) fprintf(fp, " %*.*f", p, q, A[i + j * n]);
        fprintf(fp, "\n");
    }
}

void mtxmul(const char *tr, int n, int k, int m, double alpha, const double *A, const double *B,
            double beta, double *C)
{
    bool ta = tr[0] != 'N';
    bool tb = tr[1] != 'N';
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < k; j++) {
            double d = 0.0;
            for (int x = 0; x < m; x++) {
                double a = ta ? A[x + i * m] : A[i + x * n];
                double b = tb ? B[j + x * k] : B[x + j * m];
                d += a * b;
            }
            /* a NaN beta is not 0 and so takes the second form */
            if (beta == 0.0) {
                C[i + j * n] = alpha * d;
            } else {
                C[i + j * n] = alpha * d + beta * C[i + j * n];
            }
        }
    }
}

int mtxinverse(double *A, int n)
{
    if (n <= 0) return -1;
    double d;
    int *indx = imtxalloc(n, 1);
    double *B = mtxalloc(n, n);
    mtxcopy(B, A, n, n);
    if (ludecomp(B, n, indx, &d)) {
        free(indx);
        free(B);
        return -1;
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) A[i + j * n] = 0.0;
        A[j + j * n] = 1.0;
        lubacksub(B, n, indx, A + j * n);
    }
    free(indx);
    free(B);
    return 0;
}

int mtxsolve(const char *tr, const double *A, const double *Y, int n, int m, double *X)
{
    if (n <= 0) return -1;
    double *B = mtxalloc(n, n);
    mtxcopy(B, A, n, n);
    int info = mtxinverse(B, n);
    if (info == 0) mtxmul(tr[0] == 'N' ? "NN" : "TN", n, m, n, 1.0, B, Y, 0.0, X);
    free(B);
    return info;
}

double mtxdet(const double *A, int n)
{
    /* the work arrays hold at most 64 x 64: larger sizes cannot be
     * factorised here */
    if (n > MAXDETN) return 0.0;
    if (ldfactor(n, A, detwork_l, detwork_d)) return 0.0;
    double det = 1.0;
    for (int i = 0; i < n; i++) det *= detwork_d[i];
    return det;
}

int lsqestimate(const double *A, const double *y, int n, int m, double *x, double *Q)
{
    if (m < n) return -1;
    double *Ay = mtxalloc(n, 1);
    mtxmul("NN", n, 1, m, 1.0, A, y, 0.0, Ay);
    mtxmul("NT", n, n, m, 1.0, A, A, 0.0, Q);
    int info = mtxinverse(Q, n);
    if (info == 0) mtxmul("NN", n, 1, n, 1.0, Q, Ay, 0.0, x);
    free(Ay);
    return info;
}

int lsqweighted(const double *A, const double *y, const double *R, int n, int m, double *x,
                double *Q)
{
    if (m < n) return -1;
    double *Ri = mtxalloc(m, m);
    mtxcopy(Ri, R, m, m);
    /* a singular R has no weights to offer: going on with R in place of its
     * inverse would return a wrong estimate as a success */
    if (mtxinverse(Ri, m)) {
        free(Ri);
        return -1;
    }
    double *Ry = mtxalloc(m, 1);
    double *ARy = mtxalloc(n, 1);
    double *AR = mtxalloc(n, m);
    mtxmul("NN", m, 1, m, 1.0, Ri, y, 0.0, Ry);
    mtxmul("NN", n, 1, m, 1.0, A, Ry, 0.0, ARy);
    mtxmul("NN", n, m, m, 1.0, A, Ri, 0.0, AR);
    mtxmul("NT", n, n, m, 1.0, AR, A, 0.0, Q);
    int info = mtxinverse(Q, n);
    if (info == 0) mtxmul("NN", n, 1, n, 1.0, Q, ARy, 0.0, x);
    free(Ri);
    free(Ry);
    free(ARy);
    free(AR);
    return info;
}

int lsqmasked(const double *H, const double *v, const double *var, int n, int m, const uint32 *mask,
              double *x, double *res)
{
    if (m < 1 || m > 64) return 0;
    double *Hn = mtxalloc(n, m);
    double *vn = mtxalloc(m, 1);
    double *Q = mtxalloc(n, n);
    int k = 0;
    for (int i = 0; i < m; i++) {
        if (mask && ((mask[i / 32] >> (i % 32)) & 1u)) continue;
        double sig = sqrt(var[i]);
        for (int j = 0; j < n; j++) Hn[j + k * n] = H[j + i * n] / sig;
        vn[k] = v[i] / sig;
        k++;
    }
    int stat = 0;
    if (k >= n && lsqestimate(Hn, vn, n, k, x, Q) == 0) {
        for (int i = 0; i < m; i++) res[i] = v[i] - vecdot(H + i * n, x, n);
        stat = 1;
    }
    free(Hn);
    free(vn);
    free(Q);
    return stat;
}

int kalmanupdate(double *x, double *P, const double *H, const double *v, const double *R, int n,
                 int m)
{
    int *ix = imtxalloc(n, 1);
    int k = 0;
    for (int i = 0; i < n; i++) {
        /* a NaN state counts as set */
        if (!(x[i] != 0.0 && P[i + i * n] > 0.0)) continue;
        for (int j = 0; j < m; j++) {
            if (H[i + j * n] != 0.0) {
                ix[k++] = i;
                break;
            }
        }
    }
    double *xs = mtxalloc(k, 1);
    double *xp = mtxalloc(k, 1);
    double *Ps = mtxalloc(k, k);
    double *Pp = mtxalloc(k, k);
    double *Hs = mtxalloc(k, m);
    for (int i = 0; i < k; i++) {
        xs[i] = x[ix[i]];
        for (int j = 0; j < k; j++) Ps[i + j * k] = P[ix[i] + ix[j] * n];
        for (int j = 0; j < m; j++) Hs[i + j * k] = H[ix[i] + j * n];
    }
    int info = kalmancore(xs, Ps, Hs, v, R, k, m, xp, Pp);
    if (info == 0) {
        for (int i = 0; i < k; i++) {
            x[ix[i]] = xp[i];
            for (int j = 0; j < k; j++) P[ix[i] + ix[j] * n] = Pp[i + j * k];
        }
    }
    free(ix);
    free(xs);
    free(xp);
    free(Ps);
    free(Pp);
    free(Hs);
    return info;
}

int kalmansmooth(const double *xf, const double *Qf, const double *xb, const double *Qb, int n,
                 double *xs, double *Qs)
{
    double *invQf = mtxalloc(n, n);
    double *invQb = mtxalloc(n, n);
    double *xx = mtxalloc(n, 1);
    mtxcopy(invQf, Qf, n, n);
    mtxcopy(invQb, Qb, n, n);
    int info = -1;
    if (mtxinverse(invQf, n) == 0 && mtxinverse(invQb, n) == 0) {
        for (int i = 0; i < n * n; i++) Qs[i] = invQf[i] + invQb[i];
        info = mtxinverse(Qs, n);
        if (info == 0) {
            mtxmul("NN", n, 1, n, 1.0, invQf, xf, 0.0, xx);
            mtxmul("NN", n, 1, n, 1.0, invQb, xb, 1.0, xx);
            mtxmul("NN", n, 1, n, 1.0, Qs, xx, 0.0, xs);
        }
    }
    free(invQf);
    free(invQb);
    free(xx);
    return info;
}

int ldfactor(int n, const double *Q, double *L, double *D)
{
    if (n <= 0) return 0;
    double *A = mtxalloc(n, n);
    mtxcopy(A, Q, n, n);
    for (int i = 0; i < n * n; i++) L[i] = 0.0;
    int info = 0;
    for (int i = n - 1; i >= 0; i--) {
        D[i] = A[i + i * n];
        if (D[i] <= 0.0) {
            info = -1;
            break;
        }
        double a = sqrt(D[i]);
        for (int j = 0; j <= i; j++) L[i + j * n] = A[i + j * n] / a;
        for (int j = 0; j <= i - 1; j++) {
            for (int k = 0; k <= j; k++) A[j + k * n] -= L[i + k * n] * L[i + j * n];
        }
        for (int j = 0; j <= i; j++) L[i + j * n] /= L[i + i * n];
    }
    free(A);
    if (info) fprintf(stderr, "%s : LD factorization error\n", "vazovo/rtkcmn");
    return info;
}

int cholinverse(double *A, int n)
{
    if (cholfactor(A, n)) return -1;
    if (uptriinverse(A, n)) return -1;
    uptriproduct(A, n);
    return 0;
}
