/*
 * Fuzz target of the antenna calibration readers (ANTEX 1.4 and NGS): any
 * bytes as a file, read as ANTEX when the first byte is even and as NGS
 * otherwise, through a private temporary file; then a receiver and a
 * satellite record are looked up and the corrections computed.
 */
#include "vazovo/vazovo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    bool antex = (data[0] & 1) == 0;
    char path[64];
    snprintf(path, sizeof(path), "/tmp/fuzz_antex_%d.%s", (int)getpid(), antex ? "atx" : "pcv");
    FILE *fp = fopen(path, "wb");
    if (!fp) return 0;
    fwrite(data + 1, 1, size - 1, fp);
    fclose(fp);

    antpcvset_t set = { 0, 0, nullptr };
    readpcv(path, &set);
    if (set.count > 0) {
        const antpcv_t *rcv = searchpcv(0, set.records[0].type, set.records[0].valid_from, &set);
        const double del[3] = { 0.1, 0.0, 1.5 }, azel[2] = { 1.0, 0.7 };
        double dant[NAV_NFREQ];
        if (rcv) antmodel(rcv, del, azel, 1, dant);
        for (int i = 0; i < set.count; i++) {
            if (set.records[i].sat <= 0) continue;
            const antpcv_t *s = searchpcv(set.records[i].sat, "", set.records[i].valid_from, &set);
            if (s) antmodel_s(s, 0.2, dant);
            break;
        }
    }
    free(set.records);
    unlink(path);
    return 0;
}
