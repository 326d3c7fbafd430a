// Integer ambiguity search against a brute-force search, and its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vazovo/vazovo.h"

namespace
{

/* Squared distance (a - z)' Q^-1 (a - z). */
double Dist(const std::vector<double> &a, const std::vector<double> &z,
            const std::vector<double> &Qi, int n)
{
    // Accumulates over the full column-major inverse, so an empty vector (n = 0) gives 0.
    double s = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) s += (a[i] - z[i]) * Qi[i + j * n] * (a[j] - z[j]);
    return s;
}

/* The two best integer vectors in a box of +-3 around the rounded floats. */
void Brute(int n, const std::vector<double> &a, const std::vector<double> &Qi,
           std::vector<double> &best, double s[2])
{
    // Both scores start far above any real distance so the first candidate always takes first
    // place.
    s[0] = s[1] = 1e300;
    std::vector<double> z(n), b0(n), b1(n);
    int total = 1;
    // 7^n candidates, one per choice of offsets -3..+3 in each coordinate; n = 5 gives 16807.
    for (int i = 0; i < n; i++) total *= 7;
    for (int c = 0; c < total; c++) {
        int k = c;
        for (int i = 0; i < n; i++) {
            // c is read as n base-7 digits, each shifting the rounded float by digit - 3; for n =
            // 2, c = 10 gives digits 3 and 1, so offsets 0 and -2.
            z[i] = std::floor(a[i] + 0.5) + (k % 7) - 3;
            k /= 7;
        }
        double d = Dist(a, z, Qi, n);
        // A new best pushes the old best into second place, so s[1] stays the true runner-up.
        if (d < s[0]) {
            s[1] = s[0];
            b1 = b0;
            s[0] = d;
            b0 = z;
        } else if (d < s[1]) {
            s[1] = d;
            b1 = z;
        }
    }
    // Only the best vector leaves; its runner-up is compared through its score alone.
    best = b0;
}

TEST(Lambda, AgreesWithBruteForceOnRandomCases)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 60; trial++) {
        // Sizes cycle 1..5, so each size gets 12 of the 60 trials.
        int n = 1 + trial % 5;
        /* Q = A A' + small diagonal: correlated, positive definite */
        std::vector<double> A(n * n), Q(n * n, 0.0), a(n);
        for (double &x : A) x = u(rng) * 0.6;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                for (int k = 0; k < n; k++) Q[i + j * n] += A[i + k * n] * A[j + k * n];
                // The added diagonal of 0.02 to 0.07 keeps Q positive definite even when A is
                // singular.
                if (i == j) Q[i + j * n] += 0.02 + 0.05 * std::fabs(u(rng));
            }
        for (double &x : a) x = 100.0 * u(rng);
        std::vector<double> Qi = Q;
        ASSERT_EQ(mtxinverse(Qi.data(), n), 0);
        std::vector<double> F(n * 2), best;
        double s[2], bs[2];
        // F holds two candidate vectors of n entries each; the first n entries are the best one,
        // checked below.
        ASSERT_EQ(lambda(n, 2, a.data(), Q.data(), F.data(), s), 0) << trial;
        Brute(n, a, Qi, best, bs);
        EXPECT_NEAR(s[0], bs[0], 1e-6 * (1 + bs[0])) << trial;
        EXPECT_NEAR(s[1], bs[1], 1e-6 * (1 + bs[1])) << trial;
        EXPECT_LE(s[0], s[1]);
        for (int i = 0; i < n; i++) EXPECT_DOUBLE_EQ(F[i], best[i]) << trial;
    }
}

TEST(Lambda, EdgesAndHelpers)
{
    double F[4], s[2];
    const double a1[1] = { 2.3 }, q1[1] = { 0.04 };
    /* one ambiguity: the two nearest integers */
    ASSERT_EQ(lambda(1, 2, a1, q1, F, s), 0);
    EXPECT_EQ(F[0], 2.0);
    EXPECT_EQ(F[1], 3.0);
    // 2.3 is 0.3 from 2 and 0.7 from 3, so the scores are 0.09/0.04 = 2.25 and 0.49/0.04 = 12.25.
    EXPECT_NEAR(s[0], 0.09 / 0.04, 1e-12);
    EXPECT_NEAR(s[1], 0.49 / 0.04, 1e-12);
    /* bad arguments and a covariance that is not positive definite */
    EXPECT_EQ(lambda(0, 2, a1, q1, F, s), -1);
    EXPECT_EQ(lambda(1, 0, a1, q1, F, s), -1);
    const double qneg[1] = { -1.0 };
    EXPECT_EQ(lambda(1, 2, a1, qneg, F, s), -1);

    /* the Z transformation is unimodular and decorrelates */
    const double Q[4] = { 6.29, 5.978, 5.978, 6.292 };
    double Z[4];
    ASSERT_EQ(ambreduceonly(2, Q, Z), 0);
    // A determinant of magnitude 1 with integer entries maps integer vectors to integer vectors
    // one to one.
    EXPECT_NEAR(std::fabs(Z[0] * Z[3] - Z[1] * Z[2]), 1.0, 1e-12);
    for (double z : Z) EXPECT_EQ(z, std::floor(z));
    double Qz[4], T[4];
    // Forms Qz = Z' Q Z in two steps through T = Z' Q.
    mtxmul("TN", 2, 2, 2, 1.0, Z, Q, 0.0, T);
    mtxmul("NN", 2, 2, 2, 1.0, T, Z, 0.0, Qz);
    // The input correlation is about 0.95 (5.978 over the root of 6.29 times 6.292).
    double corr = Qz[1] / std::sqrt(Qz[0] * Qz[3]), corr0 = Q[1] / std::sqrt(Q[0] * Q[3]);
    EXPECT_LT(std::fabs(corr), std::fabs(corr0));
    EXPECT_EQ(ambreduceonly(0, Q, Z), -1);

    /* search without reduction finds the same best vector */
    const double a2[2] = { 1.4, -2.7 };
    double F2[4], s2[2], F3[4], s3[2];
    ASSERT_EQ(lambda(2, 2, a2, Q, F2, s2), 0);
    ASSERT_EQ(ambsearchonly(2, 2, a2, Q, F3, s3), 0);
    EXPECT_EQ(F2[0], F3[0]);
    EXPECT_EQ(F2[1], F3[1]);
    EXPECT_NEAR(s2[0], s3[0], 1e-9);
}

} // namespace
