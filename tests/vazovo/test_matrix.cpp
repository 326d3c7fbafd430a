/* Vectors, matrices, least squares and the Kalman filter: results checked
 * against values worked out by hand (column-major storage throughout). */
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Column-major copy of a matrix written row by row. */
std::vector<double> cm(int n, int m, std::initializer_list<double> rows)
{
    std::vector<double> r(rows), c((size_t)n * m);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) c[i + j * n] = r[(size_t)i * m + j];
    return c;
}

void expectnear(const std::vector<double> &want, const double *got, double tol = 1e-12)
{
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

} /* namespace */

TEST(Matrix, AllocationSizes)
{
    EXPECT_EQ(mtxalloc(0, 3), nullptr);
    EXPECT_EQ(mtxalloc(3, -1), nullptr);
    EXPECT_EQ(imtxalloc(0, 1), nullptr);
    EXPECT_EQ(mtxzeroalloc(2, 0), nullptr);
    EXPECT_EQ(mtxidentity(0), nullptr);

    double *z = mtxzeroalloc(2, 3);
    for (int i = 0; i < 6; i++) EXPECT_EQ(z[i], 0.0);
    free(z);
    double *I = mtxidentity(3);
    expectnear(cm(3, 3, { 1, 0, 0, 0, 1, 0, 0, 0, 1 }), I, 0.0);
    free(I);
}

#if !defined(__SANITIZE_ADDRESS__)
/* A request whose byte count does not fit size_t is a failed allocation and
 * ends the process; it must never wrap around to a small buffer. */
TEST(MatrixDeathTest, HugeAllocationIsFatal)
{
    EXPECT_EXIT(mtxalloc(INT_MAX, INT_MAX), testing::ExitedWithCode(247),
                "matrix memory allocation error: n=2147483647,m=2147483647");
    EXPECT_EXIT(imtxalloc(1 << 30, 1 << 30), testing::ExitedWithCode(247),
                "integer matrix memory allocation error");
}
#endif

TEST(Matrix, Vectors)
{
    const double a[3] = { 1, 2, 3 }, b[3] = { 4, -5, 6 };
    EXPECT_DOUBLE_EQ(vecdot(a, b, 3), 12.0);
    EXPECT_EQ(vecdot(a, b, 0), 0.0);
    EXPECT_DOUBLE_EQ(veclen(a, 3), sqrt(14.0));
    EXPECT_DOUBLE_EQ(veclen_dup(a, 3), sqrt(14.0));
    EXPECT_DOUBLE_EQ(vecdist(a, b, 3), sqrt(9.0 + 49.0 + 9.0));
    EXPECT_EQ(vecdist(a, b, 0), 0.0);

    double c[3];
    veccross3(a, b, c);
    expectnear({ 27, 6, -13 }, c);

    double u[3] = { 7, 7, 7 };
    const double zero[3] = { 0, 0, 0 };
    EXPECT_EQ(vecunit3(zero, u), 0);
    expectnear({ 7, 7, 7 }, u, 0.0);
    const double v[3] = { 3, 0, 4 };
    EXPECT_EQ(vecunit3(v, u), 1);
    expectnear({ 0.6, 0, 0.8 }, u);
}

TEST(Matrix, CopyMaxAbsRemoveRowCol)
{
    double a[6] = { 1, 2, 3, 4, 5, 6 };
    mtxmove(a + 1, a, 5, 1);
    expectnear({ 1, 1, 2, 3, 4, 5 }, a, 0.0);

    const double m[4] = { 1.5, NAN, -7.25, 2 };
    EXPECT_EQ(mtxmaxabs(m, 2, 2), 7.25);
    const double nanonly[1] = { NAN };
    EXPECT_EQ(mtxmaxabs(nanonly, 1, 1), 0.0);
    EXPECT_EQ(mtxmaxabs(m, 0, 2), 0.0);

    auto A = cm(3, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    double B[4];
    mtxremoverowcol(A.data(), B, 3, 2);
    expectnear(cm(2, 2, { 1, 2, 4, 5 }), B, 0.0);
    mtxremoverowcol(A.data(), B, 3, 0);
    expectnear(cm(2, 2, { 5, 6, 8, 9 }), B, 0.0);
    mtxremoverowcol(A.data(), B, 3, 1);
    expectnear(cm(2, 2, { 1, 3, 7, 9 }), B, 0.0);
}

TEST(Matrix, PrintRowByRow)
{
    auto A = cm(2, 2, { 1, -2.5, 3.25, 4 });
    FILE *fp = tmpfile();
    ASSERT_NE(fp, nullptr);
    mtxfprint(A.data(), 2, 2, 6, 2, fp);
    rewind(fp);
    char buf[128] = { 0 };
    size_t n = fread(buf, 1, sizeof(buf) - 1, fp);
    fclose(fp);
    EXPECT_EQ(std::string(buf, n), "   1.00  -2.50\n   3.25   4.00\n");
}

TEST(Matrix, MultiplyEveryTransposition)
{
    /* op(A) is 2 x 3 and op(B) is 3 x 2 in every form; the stored arrays are
     * the transposes where the letter says so. */
    auto An = cm(2, 3, { 1, 2, 3, 4, 5, 6 });
    auto At = cm(3, 2, { 1, 4, 2, 5, 3, 6 });
    auto Bn = cm(3, 2, { 7, 8, 9, 10, 11, 12 });
    auto Bt = cm(2, 3, { 7, 9, 11, 8, 10, 12 });
    auto want = cm(2, 2, { 58, 64, 139, 154 });
    struct {
        const char *tr;
        const double *A, *B;
    } cases[] = { { "NN", An.data(), Bn.data() },
                  { "NT", An.data(), Bt.data() },
                  { "TN", At.data(), Bn.data() },
                  { "TT", At.data(), Bt.data() } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.tr);
        double C[4];
        mtxmul(c.tr, 2, 2, 3, 1.0, c.A, c.B, 0.0, C);
        expectnear(want, C);
        mtxmul(c.tr, 2, 2, 3, -2.0, c.A, c.B, 3.0, C);
        for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(C[i], want[i]);
    }
}

TEST(Matrix, MultiplyBetaZeroDoesNotReadC)
{
    auto At = cm(3, 2, { 1, 4, 2, 5, 3, 6 });
    auto Bn = cm(3, 2, { 7, 8, 9, 10, 11, 12 });
    double C[4] = { NAN, NAN, NAN, NAN };
    mtxmul("TN", 2, 2, 3, 1.0, At.data(), Bn.data(), 0.0, C);
    expectnear(cm(2, 2, { 58, 64, 139, 154 }), C);

    double D[4] = { NAN, 1, 1, 1 };
    mtxmul("TN", 2, 2, 3, 1.0, At.data(), Bn.data(), 1.0, D);
    EXPECT_TRUE(std::isnan(D[0]));
    EXPECT_DOUBLE_EQ(D[1], 140.0);

    /* a NaN beta is not zero: C is read and the NaN spreads */
    double E[4] = { 0, 0, 0, 0 };
    mtxmul("TN", 2, 2, 3, 1.0, At.data(), Bn.data(), NAN, E);
    EXPECT_TRUE(std::isnan(E[3]));
}

TEST(Matrix, InverseByLu)
{
    struct {
        int n;
        std::vector<double> a, inv;
    } cases[] = {
        { 2, cm(2, 2, { 4, 7, 2, 6 }), cm(2, 2, { 0.6, -0.7, -0.2, 0.4 }) },
        { 3, cm(3, 3, { 2, -1, 0, -1, 2, -1, 0, -1, 2 }),
          cm(3, 3, { 0.75, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 0.75 }) },
        /* zero leading element: needs row exchanges (det -2) */
        { 3, cm(3, 3, { 0, 1, 2, 1, 0, 3, 4, -3, 8 }),
          cm(3, 3, { -4.5, 7, -1.5, -2, 4, -1, 1.5, -2, 0.5 }) },
        { 2, cm(2, 2, { 0, 1, 1, 0 }), cm(2, 2, { 0, 1, 1, 0 }) },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<double> a = c.a;
        ASSERT_EQ(mtxinverse(a.data(), c.n), 0);
        expectnear(c.inv, a.data(), 1e-12);
    }
}

TEST(Matrix, InverseOfSingularLeavesMatrix)
{
    const std::vector<std::vector<double>> singular = {
        cm(2, 2, { 1, 2, 0, 0 }),                /* all-zero row */
        cm(2, 2, { 1, 2, 2, 4 }),                /* dependent rows of equal scale */
        cm(3, 3, { 1, 2, 3, 2, 4, 6, 0, 1, 1 }), /* rank 2, exact in binary */
    };
    for (const auto &s : singular) {
        std::vector<double> a = s;
        int n = s.size() == 4 ? 2 : 3;
        EXPECT_EQ(mtxinverse(a.data(), n), -1);
        EXPECT_EQ(a, s);
    }
    double dummy = 1.0;
    EXPECT_EQ(mtxinverse(&dummy, 0), -1);
}

TEST(Matrix, Solve)
{
    auto A = cm(2, 2, { 4, 7, 2, 6 });
    const double y[2] = { 1, 2 };
    double x[2] = { 0, 0 };
    ASSERT_EQ(mtxsolve("N", A.data(), y, 2, 1, x), 0);
    expectnear({ -0.8, 0.6 }, x);
    ASSERT_EQ(mtxsolve("T", A.data(), y, 2, 1, x), 0);
    expectnear({ 0.2, 0.1 }, x);

    /* the plot tool's trend fit relies on a non-zero result here */
    auto S = cm(2, 2, { 1, 1, 1, 1 });
    double keep[2] = { 5, 6 };
    EXPECT_EQ(mtxsolve("N", S.data(), y, 2, 1, keep), -1);
    expectnear({ 5, 6 }, keep, 0.0);
}

/* Straight line y = x0 + x1 t through t = 0..3, y = 1, 3, 4, 8: each column
 * of the design matrix is {1, t}. */
TEST(Matrix, LeastSquaresLine)
{
    auto A = cm(2, 4, { 1, 1, 1, 1, 0, 1, 2, 3 });
    const double y[4] = { 1, 3, 4, 8 };
    double x[2], Q[4];
    ASSERT_EQ(lsqestimate(A.data(), y, 2, 4, x, Q), 0);
    /* A A' = [4 6; 6 14], A y = {16, 35} */
    expectnear({ 0.7, 2.2 }, x);
    expectnear(cm(2, 2, { 0.7, -0.3, -0.3, 0.2 }), Q);

    double keepx[2] = { 9, 9 };
    EXPECT_EQ(lsqestimate(A.data(), y, 2, 1, keepx, Q), -1);
    expectnear({ 9, 9 }, keepx, 0.0);

    /* two identical measurements cannot fix two parameters */
    auto D = cm(2, 2, { 1, 1, 2, 2 });
    EXPECT_EQ(lsqestimate(D.data(), y, 2, 2, keepx, Q), -1);
    expectnear({ 9, 9 }, keepx, 0.0);
}

TEST(Matrix, WeightedLeastSquares)
{
    auto A = cm(2, 4, { 1, 1, 1, 1, 0, 1, 2, 3 });
    const double y[4] = { 1, 3, 4, 8 };
    /* the last measurement has four times the variance:
     * A R^-1 A' = [3.25 3.75; 3.75 7.25], A R^-1 y = {10, 17}, det 9.5 */
    auto R = cm(4, 4, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4 });
    double x[2], Q[4];
    ASSERT_EQ(lsqweighted(A.data(), y, R.data(), 2, 4, x, Q), 0);
    expectnear({ 8.75 / 9.5, 17.75 / 9.5 }, x);
    expectnear(cm(2, 2, { 7.25 / 9.5, -3.75 / 9.5, -3.75 / 9.5, 3.25 / 9.5 }), Q);

    /* equal variances give the plain estimate */
    auto R2 = cm(4, 4, { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2 });
    ASSERT_EQ(lsqweighted(A.data(), y, R2.data(), 2, 4, x, Q), 0);
    expectnear({ 0.7, 2.2 }, x);

    /* a singular measurement covariance gives no estimate at all */
    auto Rs = cm(4, 4, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 });
    double keepx[2] = { 9, 9 };
    EXPECT_EQ(lsqweighted(A.data(), y, Rs.data(), 2, 4, keepx, Q), -1);
    expectnear({ 9, 9 }, keepx, 0.0);
}

TEST(Matrix, MaskedLeastSquares)
{
    auto H = cm(2, 4, { 1, 1, 1, 1, 0, 1, 2, 3 });
    const double v[4] = { 1, 3, 4, 8 };
    const double var[4] = { 1, 1, 1, 4 };
    double x[2], res[4];

    /* nothing masked: variance weighting as in the weighted estimate */
    const uint32 none[2] = { 0, 0 };
    ASSERT_EQ(lsqmasked(H.data(), v, var, 2, 4, none, x, res), 1);
    expectnear({ 8.75 / 9.5, 17.75 / 9.5 }, x);

    /* last measurement masked: line through the first three, residuals of
     * all four (the masked one too) */
    const uint32 last[2] = { 1u << 3, 0 };
    ASSERT_EQ(lsqmasked(H.data(), v, var, 2, 4, last, x, res), 1);
    expectnear({ 7.0 / 6.0, 1.5 }, x);
    expectnear({ -1.0 / 6.0, 1.0 / 3.0, -1.0 / 6.0, 7.0 / 3.0 }, res);

    const uint32 three[2] = { 0xe, 0 };
    EXPECT_EQ(lsqmasked(H.data(), v, var, 2, 4, three, x, res), 0);
}

TEST(Matrix, MaskedLeastSquaresSecondMaskWord)
{
    /* 64 measurements of one parameter: 63 read 1, measurement 40 reads 1000
     * and is masked by bit 8 of the second word. */
    std::vector<double> H(64, 1.0), v(64, 1.0), var(64, 1.0), res(64);
    v[40] = 1000.0;
    const uint32 mask[2] = { 0, 1u << 8 };
    double x;
    ASSERT_EQ(lsqmasked(H.data(), v.data(), var.data(), 1, 64, mask, &x, res.data()), 1);
    EXPECT_NEAR(x, 1.0, 1e-12);
    EXPECT_NEAR(res[40], 999.0, 1e-9);

    std::vector<double> H65(65, 1.0), v65(65, 1.0), var65(65, 1.0), res65(65);
    EXPECT_EQ(lsqmasked(H65.data(), v65.data(), var65.data(), 1, 65, nullptr, &x, res65.data()), 0);
    EXPECT_EQ(lsqmasked(H65.data(), v65.data(), var65.data(), 1, 0, nullptr, &x, res65.data()), 0);
}

/* One measurement of x0 + x2 on states x = {1, 0, 2}, P = diag(4, 5, 9) with
 * a 0.5 covariance between states 0 and 1, R = 1, innovation 0.5. State 1 is
 * exactly 0 and stays out although H uses it. On the kept states
 * F = P H = {4, 9}, S = 14, K = {4, 9}/14, so x = {1 + 1/7, 2 + 9/28} and
 * P = [40 -36; -36 45]/14. */
TEST(Matrix, KalmanUpdate)
{
    double x[3] = { 1, 0, 2 };
    auto P = cm(3, 3, { 4, 0.5, 0, 0.5, 5, 0, 0, 0, 9 });
    const double H[3] = { 1, 1, 1 };
    const double v[1] = { 0.5 }, R[1] = { 1.0 };
    ASSERT_EQ(kalmanupdate(x, P.data(), H, v, R, 3, 1), 0);
    expectnear({ 1 + 1.0 / 7.0, 0, 2 + 9.0 / 28.0 }, x);
    expectnear(cm(3, 3, { 40.0 / 14, 0.5, -36.0 / 14, 0.5, 5, 0, -36.0 / 14, 0, 45.0 / 14 }),
               P.data());
}

TEST(Matrix, KalmanUpdateWithoutSelectableState)
{
    double x[2] = { 0, 3 };
    auto P = cm(2, 2, { 1, 0, 0, 0 }); /* state 1 has no variance */
    const double H[2] = { 1, 1 };
    const double v[1] = { 0.5 };
    const double Rgood[1] = { 2.0 }, Rsing[1] = { 0.0 };
    auto P0 = P;
    EXPECT_EQ(kalmanupdate(x, P.data(), H, v, Rgood, 2, 1), 0);
    EXPECT_EQ(kalmanupdate(x, P.data(), H, v, Rsing, 2, 1), -1);
    expectnear({ 0, 3 }, x, 0.0);
    EXPECT_EQ(P, P0);
}

TEST(Matrix, KalmanUpdateSingularInnovationChangesNothing)
{
    /* two identical measurements without noise: S = H' P H + R is singular */
    double x[1] = { 1 };
    double P[1] = { 1 };
    const double H[2] = { 1, 1 }, v[2] = { 1, 1 };
    const double R[4] = { 0, 0, 0, 0 };
    EXPECT_EQ(kalmanupdate(x, P, H, v, R, 1, 2), -1);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(P[0], 1.0);
}

TEST(Matrix, SmoothForwardBackward)
{
    /* 1 with variance 1 and 3 with variance 3 combine to 1.5 with 0.75 */
    const double xf[1] = { 1 }, Qf[1] = { 1 }, xb[1] = { 3 }, Qb[1] = { 3 };
    double xs[1], Qs[1];
    ASSERT_EQ(kalmansmooth(xf, Qf, xb, Qb, 1, xs, Qs), 0);
    EXPECT_NEAR(xs[0], 1.5, 1e-12);
    EXPECT_NEAR(Qs[0], 0.75, 1e-12);

    const double Qz[1] = { 0 };
    xs[0] = 9;
    EXPECT_EQ(kalmansmooth(xf, Qz, xb, Qb, 1, xs, Qs), -1);
    EXPECT_EQ(xs[0], 9.0);
}

TEST(Matrix, LdFactorAndDeterminant)
{
    /* Q = [4 2; 2 3] = L' diag(8/3, 3) L with L = [1 0; 2/3 1] */
    auto Q = cm(2, 2, { 4, 2, 2, 3 });
    double L[4], D[2];
    ASSERT_EQ(ldfactor(2, Q.data(), L, D), 0);
    expectnear({ 8.0 / 3.0, 3.0 }, D);
    expectnear(cm(2, 2, { 1, 0, 2.0 / 3.0, 1 }), L);
    EXPECT_NEAR(mtxdet(Q.data(), 2), 8.0, 1e-12);

    /* only the lower triangle is read */
    auto Qlow = cm(2, 2, { 4, 99, 2, 3 });
    EXPECT_NEAR(mtxdet(Qlow.data(), 2), 8.0, 1e-12);

    testing::internal::CaptureStderr();
    auto N = cm(2, 2, { 1, 2, 2, 1 });
    EXPECT_EQ(ldfactor(2, N.data(), L, D), -1);
    EXPECT_EQ(mtxdet(N.data(), 2), 0.0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vazovo/rtkcmn : LD factorization error\n"), std::string::npos);
}

TEST(Matrix, DeterminantBeyondWorkArrays)
{
    /* mtxdet works in 64 x 64 arrays: a larger matrix must not be written
     * past them */
    const int n = 65;
    double *I = mtxidentity(n);
    EXPECT_EQ(mtxdet(I, n), 0.0);
    free(I);
    I = mtxidentity(n - 1);
    EXPECT_EQ(mtxdet(I, n - 1), 1.0);
    free(I);
}

TEST(Matrix, CholeskyInverse)
{
    /* lower triangle holds rubbish: only the upper one is read */
    auto A = cm(2, 2, { 4, 2, -77, 3 });
    ASSERT_EQ(cholinverse(A.data(), 2), 0);
    expectnear(cm(2, 2, { 3.0 / 8, -2.0 / 8, -2.0 / 8, 4.0 / 8 }), A.data());

    auto B = cm(3, 3, { 2, -1, 0, -1, 2, -1, 0, -1, 2 });
    ASSERT_EQ(cholinverse(B.data(), 3), 0);
    expectnear(cm(3, 3, { 0.75, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 0.75 }), B.data());

    auto N = cm(2, 2, { 1, 2, 2, 1 });
    EXPECT_EQ(cholinverse(N.data(), 2), -1);
}
