/*
 * Double-difference residuals at known rover and base positions (positioning
 * mode 13): no filter and no ambiguity resolution; phase residuals are
 * reduced by whole wavelengths and written with the extended "$SAT" lines.
 */
#include "vazovo/posrel.h"
#include "vazovo/posstat.h"
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

/* Frequency channel of the first GLONASS ephemeris of a satellite, or 0. */
int navglochannel(const navdata_t *nav, int sat)
{
    for (int k = 0; nav->geph && k < nav->ng; k++) {
        if (nav->geph[k].sat == sat) return nav->geph[k].frq;
    }
    return 0;
}

} // namespace

int ddpos(rtkstate_t *rtk, const satobs_t *obs, int n, const navdata_t *nav)
{
    const procopts_t *opt = &rtk->opts;
    int NF = rel_nf(opt);

    /* The residuals are formed at fixed points with the three position
     * values as the only state: models that need ionosphere, troposphere or
     * receiver-bias states cannot be applied, so they are refused. */
    if (opt->ionomodel == 4 || opt->tropmodel == 3 || opt->tropmodel == 4 || opt->ambglo == 2) {
        errtextadd(rtk,
                   "options not supported for double difference residual "
                   "(ionomodel=%d tropmodel=%d ambglo=%d)\n",
                   opt->ionomodel, opt->tropmodel, opt->ambglo);
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        rtk->basestate[i] = opt->basepos[i];
        rtk->basestate[i + 3] = 0.0;
        rtk->sol.pos[i] = opt->roverpos[i];
    }
    int nu = 0, nr = 0;
    if (obs && n > 0) {
        while (nu < n && obs[nu].rcv == 1) nu++;
        while (nu + nr < n && obs[nu + nr].rcv == 2) nr++;
    }
    if (nu == 0 || nr == 0) {
        errtextadd(rtk, "not enough observation data for double difference residual\n");
        return 0;
    }
    n = nu + nr;
    double age = etimediff(obs[0].time, obs[nu].time);
    if (fabs(age) > opt->ddmaxage) {
        errtextadd(rtk, "age of differential error (age=%.1f)\n", age);
        return 0;
    }
    for (int s = 0; s < MAXSAT; s++) {
        satstatus_t *st = rtk->satstat + s;
        st->system = (uint8)satindexsys(s + 1, NULL);
        for (int f = 0; f < NAV_NFREQ; f++) st->usedflag[f] = 0;
        st->cn0[1] = st->cn0[2] = 0;
    }

    std::vector<double> rs(6 * n), dts(2 * n), var(n), y(NF * 2 * n), e(3 * n), azel(2 * n);
    std::vector<int> svh(n), sat(n), iu(n), ir(n);
    std::vector<double> v(2 * NF * n + 2);
    /* The state handed to the double differences: the rover position, and
     * zeros wherever a model would look for a bias state. */
    std::vector<double> x(rtk->nstates > 3 ? rtk->nstates : 3, 0.0);
    for (int i = 0; i < 3; i++) x[i] = rtk->sol.pos[i];

    satposs(obs[0].time, obs, n, nav, opt->ephsrc, rs.data(), dts.data(), var.data(), svh.data(),
            NULL);
    if (!zdres(1, obs + nu, nr, rs.data() + nu * 6, dts.data() + nu * 2, svh.data() + nu, nav,
               rtk->basestate, opt, 1, y.data() + nu * NF * 2, e.data() + nu * 3,
               azel.data() + nu * 2)) {
        errtextadd(rtk, "initial base station position error\n");
        return 0;
    }
    int ns = selsat(obs, azel.data(), nu, nr, opt, sat.data(), iu.data(), ir.data());
    if (ns <= 0) {
        errtextadd(rtk, "no common satellite\n");
        return 0;
    }
    if (!zdres(0, obs, nu, rs.data(), dts.data(), svh.data(), nav, x.data(), opt, 0, y.data(),
               e.data(), azel.data())) {
        errtextadd(rtk, "rover initial position error\n");
        return 0;
    }
    int nv = ddres(rtk, nav, age, x.data(), NULL, sat.data(), y.data(), e.data(), azel.data(),
                   iu.data(), ir.data(), ns, v.data(), NULL, NULL, NULL);
    if (nv < 1) {
        errtextadd(rtk, "no double-differenced residual\n");
        return 0;
    }

    keepphases(rtk, obs, n, NF);
    for (int i = 0; i < ns; i++) {
        satstatus_t *st = rtk->satstat + sat[i] - 1;
        const satobs_t *o = obs + iu[i];
        st->glochannel = o->freq_channel;
        if (st->glochannel == 0 && satindexsys(sat[i], NULL) == SYS_GLO) {
            st->glochannel = navglochannel(nav, sat[i]);
        }
        for (int f = 0; f < NF; f++) {
            st->cn0[f] = o->snr[f];
            st->phasestdbyte[f] = o->phase_std_code[f];
            st->codestd[f] = o->range_std[f];
            st->phasestd[f] = o->phase_std[f];
        }
    }
    /* a satellite seen at both ends keeps the base's angles */
    for (int i = 0; i < n; i++) {
        if (obs[i].sat < 1 || obs[i].sat > MAXSAT) continue;
        satstatus_t *st = rtk->satstat + obs[i].sat - 1;
        st->azel[0] = azel[i * 2];
        st->azel[1] = azel[i * 2 + 1];
    }
    for (int s = 0; s < MAXSAT; s++) {
        satstatus_t *st = rtk->satstat + s;
        for (int f = 0; f < NF; f++) {
            if (st->slipflag[f] & 1) st->slipcount[f]++;
            if (st->coderes[f] != 0.0 || st->phaseres[f] != 0.0) st->valid = 1;
        }
    }
    rtk->sol.status = SOLQ_FIX;
    rtk->sol.time = obs[0].time;
    rtk->sol.diff_age = (float)age;

    outsol_rtk(rtk);
    outsolstat_ext(rtk);
    return 1;
}
