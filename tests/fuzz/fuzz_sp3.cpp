/*
 * Fuzz target of the SP3 reader: any bytes as a file (through fmemopen),
 * header then epochs, with the options chosen by the first byte; the epochs
 * are then merged and interpolated at their first time.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    int opt = data[0] & 7;
    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    FILE *fp = fmemopen((void *)(data + 1), size - 1, "r");
    if (nav && fp) {
        epochtime_t t0;
        char type, tsys[4];
        int sats[MAXSAT];
        double bfact[2];
        int ns = readsp3h(fp, &t0, &type, sats, bfact, tsys);
        if (ns < 0 || ns > MAXSAT) abort();
        readsp3b(fp, type, sats, ns, bfact, tsys, 0, opt, nav);
        combpeph(nav, opt);
        if (nav->ne > 0) {
            double rs[6], dts[2], var;
            for (int sat = 1; sat <= MAXSAT; sat += 7)
                peph2pos(nav->peph[0].time, sat, nav, 0, rs, dts, &var);
        }
    }
    if (fp) fclose(fp);
    if (nav) free(nav->peph);
    free(nav);
    return 0;
}
