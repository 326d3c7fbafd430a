// Tidal displacement: the solid tide against the IERS Conventions (2010)
// chapter 7 test case of DEHANTTIDEINEL, ocean loading and the pole tide,
// and the model flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pos_fixture.h"

namespace
{

TEST(Tides, SolidTideIersTestCase)
{
    /* IERS Conventions (2010) software, DEHANTTIDEINEL test case 1:
     * 2009-04-13 00:00 UTC */
    const double site[3] = { 4075578.385, 931852.890, 4801570.154 };
    const double sun[3] = { 137859926952.015, 54228127881.4350, 23509422341.6960 };
    const double moon[3] = { -179996231.920342, -312468450.131567, -169288918.592160 };
    const double expect[3] = { 0.07700420357108125891, 0.06304056321824967613,
                               0.05516568152597246810 };
    double r = veclen(site, 3), pos[3], E[9], dr[3];
    pos[0] = asin(site[2] / r);
    pos[1] = atan2(site[1], site[0]);
    pos[2] = 0.0;
    enurotation(pos, E);
    double ep[6] = { 2009, 4, 13, 0, 0, 0 };
    double gmst = utcgmst(caltoetime(ep), 0.0);
    tide_solid(sun, moon, pos, E, gmst, TIDE_SOLID, dr);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(dr[i], expect[i], 0.01) << i;
    printf("solid tide: %.4f %.4f %.4f m (IERS %.4f %.4f %.4f)\n", dr[0], dr[1], dr[2], expect[0],
           expect[1], expect[2]);
    /* the permanent part moves the site by about 0.12 m x (1.5 sin^2 - 0.5) up */
    double drp[3];
    tide_solid(sun, moon, pos, E, gmst, TIDE_SOLID | TIDE_PERMANENT, drp);
    double up[3] = { E[2], E[5], E[8] }, d[3];
    for (int i = 0; i < 3; i++) d[i] = drp[i] - dr[i];
    double s = sin(pos[0]);
    EXPECT_NEAR(vecdot(d, up, 3), 0.1196 * (1.5 * s * s - 0.5), 1e-9);
}

TEST(Tides, FlagTableAndModels)
{
    const double site[3] = { 3924687.7020, 301132.7660, 5001910.7750 };
    epochtime_t t = posfix::gpst(2021, 4, 28, 19, 0, 0);
    double zero[66] = { 0 }, dr[3];
    earthrotrow_t row = {
        59332.0, 0.2 * 4.84813681109536e-6, 0.35 * 4.84813681109536e-6, 0, 0, -0.2, 0.0
    };
    earthrot_t erp = { 1, 1, &row };
    struct Case {
        int flags;
        const earthrot_t *erp;
        const double *odisp;
        bool zero;
    } cases[] = {
        { 0, &erp, zero, true },               /* nothing asked */
        { TIDE_OCEAN, &erp, zero, true },      /* all-zero loading block */
        { TIDE_OCEAN, &erp, nullptr, true },   /* no block */
        { TIDE_POLE, nullptr, nullptr, true }, /* the pole tide needs the table */
        { TIDE_PERMANENT, &erp, zero, true },  /* without the solid tide: nothing */
        { TIDE_POLE, &erp, nullptr, false },
    };
    for (const Case &c : cases) {
        tidedisp(t, site, c.flags, c.erp, c.odisp, dr);
        if (c.zero) {
            EXPECT_EQ(veclen(dr, 3), 0.0) << c.flags;
        } else {
            EXPECT_GT(veclen(dr, 3), 1e-4) << c.flags;
            EXPECT_LT(veclen(dr, 3), 0.03) << c.flags;
        }
    }
    /* a table without rows is still a table: the pole tide of zero pole
     * coordinates (the mean pole's offset alone), UT1 = UTC */
    earthrot_t empty = { 0, 0, nullptr };
    tidedisp(t, site, TIDE_POLE, &empty, nullptr, dr);
    double r = veclen(site, 3), pos[2] = { asin(site[2] / r), atan2(site[1], site[0]) };
    double none[5] = { 0 }, pole[3], expect[3];
    tide_pole(t, pos, none, pole);
    enutoxyz(pos, pole, expect);
    EXPECT_GT(veclen(dr, 3), 1e-4);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(dr[k], expect[k], 1e-15) << k;

    const double origin[3] = { 0, 0, 0 };
    tidedisp(t, origin, 7, &erp, zero, dr);
    EXPECT_EQ(veclen(dr, 3), 0.0);

    /* ocean loading: one constituent (M2) of 1 cm up, phase 0: the up
     * displacement follows cos of its argument and stays within 1 cm */
    double od[66] = { 0 };
    od[0] = 0.01;
    double maxup = 0.0, minup = 0.0;
    for (int h = 0; h < 25; h++) {
        double denu[3];
        tide_oload(etimeadd(t, 3600.0 * h), od, denu);
        EXPECT_EQ(denu[0], 0.0);
        EXPECT_EQ(denu[1], 0.0);
        maxup = std::max(maxup, denu[2]);
        minup = std::min(minup, denu[2]);
    }
    EXPECT_GT(maxup, 0.009);
    EXPECT_LT(minup, -0.009);
    /* west and south amplitudes come out as minus east and minus north */
    double ow[66] = { 0 }, denu[3];
    ow[1] = 0.01; /* west */
    ow[2] = 0.02; /* south */
    tide_oload(t, ow, denu);
    EXPECT_NEAR(denu[1] / denu[0], 2.0, 1e-9);

    /* mean pole: cubic before 2010-01-01 (3653 days), linear from then on */
    double xb, yb;
    meanpole(posfix::gpst(2000, 1, 1, 0, 0, 0), &xb, &yb);
    EXPECT_NEAR(xb, 55.974, 1e-9);
    EXPECT_NEAR(yb, 346.346, 1e-9);
    double y = 3653.0 / 365.25;
    meanpole(posfix::gpst(2010, 1, 1, 0, 0, 0), &xb, &yb);
    EXPECT_NEAR(xb, 23.513 + 7.6141 * y, 1e-9);
    meanpole(etimeadd(posfix::gpst(2010, 1, 1, 0, 0, 0), -1.0), &xb, &yb);
    EXPECT_NEAR(xb, 55.974 + 1.8243 * y + 0.18413 * y * y + 0.007024 * y * y * y, 1e-3);
}

} // namespace
