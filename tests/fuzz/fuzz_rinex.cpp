/*
 * Fuzz target of the RINEX readers: any bytes as a file (through fmemopen),
 * read whole by the header decoder and the observation, navigation or clock
 * body decoders, then once more one unit at a time by the stream reader. The
 * first byte picks the option text. Seeds (slices of real observation,
 * navigation and clock files of RINEX 2 to 4): tests/fuzz/seeds/rinex.
 */
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const opts[] = { "", "-SYS=GR", "-GL1W=0.25 -CL2I", "-SYS=CEJIS" };
    if (size == 0) return 0;
    const char *opt = opts[data[0] & 3];
    data++;
    size--;
    if (size == 0) return 0;

    /* A small first array: the readers double it (from empty they would take
     * 262,144 records at once, which slows every run). */
    obs_t obs = { 0, 16, (satobs_t *)malloc(16 * sizeof(satobs_t)) };
    /* The large records are kept for the whole run and cleared for each
     * input: a fresh half-megabyte allocation per input costs more than the
     * reading itself. */
    static navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    static rnxreader_t *rnx = (rnxreader_t *)calloc(1, sizeof(rnxreader_t));
    if (!nav || !rnx) abort();
    memset(nav, 0, sizeof(*nav));
    station_t sta;
    epochtime_t t0 = { 0, 0.0 };
    char type;
    memset(&sta, 0, sizeof(sta));

    FILE *fp = fmemopen((void *)data, size, "r");
    if (fp) {
        readrnxfp(fp, t0, t0, 0.0, opt, 0, 1, &type, &obs, nav, &sta);
        fclose(fp);
    }
    fp = fmemopen((void *)data, size, "r");
    if (fp) {
        readrnxfp(fp, t0, t0, 0.0, opt, 1, 0, &type, NULL, nav, NULL);
        fclose(fp);
    }
    for (int i = 0; i < obs.count; i++) {
        if (obs.records[i].sat < 1 || obs.records[i].sat > MAXSAT) abort();
    }
    obsrelease(&obs);
    navrelease(nav, 0xFF);

    memset(rnx, 0, sizeof(*rnx));
    if (init_rnxctr(rnx)) {
        snprintf(rnx->opt, sizeof(rnx->opt), "%s", opt);
        fp = fmemopen((void *)data, size, "r");
        if (fp && open_rnxctr(rnx, fp)) {
            for (int i = 0; i < 100000 && input_rnxctr(rnx, fp) != -2; i++) {
                if (rnx->obs.count < 0 || rnx->obs.count > MAXSAT) abort();
            }
        }
        if (fp) fclose(fp);
        free_rnxctr(rnx);
    }
    return 0;
}
