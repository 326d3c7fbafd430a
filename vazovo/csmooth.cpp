/*
 * Carrier-smoothed pseudoranges: a Hatch filter per receiver, satellite and
 * frequency slot, with a consistency test of code, carrier and Doppler range
 * changes that restarts the filter at slips, gaps and outliers and carries it
 * over receiver clock jumps of whole light-milliseconds.
 */
#include "vazovo/vazovo.h"

#include <cmath>
#include <cstring>

#define CS_NRCV 4

static const double CLIGHT_MS = VZ_CLIGHT / 1000.0; /* one light-millisecond (m) */

typedef struct {
    int n;          /* epochs in the filter */
    double Ps;      /* smoothed range (m) */
    double Lp;      /* previous carrier phase (cycles) */
    epochtime_t tp; /* previous time */
} csstate_t;

static csstate_t csstate[CS_NRCV][MAXSAT][NAV_NFREQ];

void csmooth_reset(void)
{
    memset(csstate, 0, sizeof(csstate));
}

void csmooth(obs_t *obs, const navdata_t *nav, int ns)
{
    if (ns <= 0 || !obs || !obs->records) return;
    for (int i = 0; i < obs->count; i++) {
        satobs_t *r = obs->records + i;
        if (r->sat < 1 || r->sat > MAXSAT || r->rcv < 1 || r->rcv > CS_NRCV) continue;
        for (int j = 0; j < NAV_NFREQ; j++) {
            csstate_t *s = &csstate[r->rcv - 1][r->sat - 1][j];
            double lam = nav->wavelen[r->sat - 1][j];
            if (r->range[j] == 0.0 || r->phase[j] == 0.0) {
                r->range[j] = 0.0;
                continue;
            }
            if ((r->lli[j] & 1) || lam <= 0.0) s->n = 0;
            if (s->n == 0) {
                s->Ps = r->range[j];
            } else {
                double dL = lam * (r->phase[j] - s->Lp);
                double dt = etimediff(r->time, s->tp);
                double dD = -lam * r->doppler[j] * dt;
                double dP = r->range[j] - s->Ps;
                int ok = (fabs(dD - dP) < 5.0 || fabs(dL - dP) < 5.0 ||
                          (fabs(dL - dD) < 5.0 * lam && fabs(dD - dP) < 20.0)) &&
                         fabs(dt) < 10.0;
                if (!ok) {
                    s->n = 0;
                    s->Ps = r->range[j];
                } else {
                    double J = (int)floor(dP / CLIGHT_MS + 0.5) * CLIGHT_MS, d;
                    if (fabs(dL - dD) < 5.0 * lam)
                        d = dL;
                    else if (fabs(dL - dD - J) < 5.0 * lam)
                        d = dL;
                    else if (fabs(dL - dP) > fabs(dD - dP))
                        d = dD;
                    else
                        d = dL;
                    if (s->n > 0) s->Ps = r->range[j] / s->n + (s->Ps + d) * (s->n - 1) / s->n;
                }
            }
            if (s->n < ns) s->n++;
            s->Lp = r->phase[j];
            s->tp = r->time;
            r->range[j] = s->Ps;
        }
    }
}
