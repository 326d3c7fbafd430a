/*
 * Fuzz target of the SP3 reader: any bytes as a file (through fmemopen),
 * header then epochs, with the options chosen by the first byte; the epochs
 * are then merged and interpolated at their first time. Seeds (slices of
 * real SP3-a to SP3-d files): tests/fuzz/seeds/sp3.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    int opt = data[0] & 7;
    /* One record and one epoch array for the whole run, cleared for each
     * input: the reader grows the array 256 epochs (6 MB) at a time, and a
     * fresh allocation of that size per input costs more than the reading. */
    static navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    static precorbit_t *epochs;
    static int capacity;
    if (nav) {
        memset(nav, 0, sizeof(*nav));
        nav->peph = epochs;
        nav->nemax = capacity;
    }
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
    if (nav) {
        epochs = nav->peph;
        capacity = nav->nemax;
    }
    return 0;
}
