/*
 * Fuzz target of the IONEX reader (IONEX 1.0): any bytes as a map file,
 * read through a private temporary file, then the slant delay looked up at
 * the first map's epoch over a few places and directions.
 */
#include "vazovo/vazovo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace
{

const char *tempname()
{
    static char path[64] = "";
    if (!path[0]) snprintf(path, sizeof(path), "/tmp/fuzz_ionex_%d.20i", (int)getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = tempname();
    FILE *fp = fopen(path, "wb");
    if (!fp) return 0;
    fwrite(data, 1, size, fp);
    fclose(fp);

    navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    if (!nav) return 0;
    readtec(path, nav, 0);
    if (nav->nt > 0) {
        epochtime_t t = nav->tec[0].time;
        for (int k = 0; k < 3; k++) {
            double pos[3] = { (-1.2 + 1.2 * k), (-3.0 + 3.0 * k), 100.0 };
            double azel[2] = { 0.5 * k, 0.2 + 0.6 * k }, delay, var;
            iontec(etimeadd(t, 600.0 * k), nav, pos, azel, k, &delay, &var);
        }
    }
    readtec(path, nav, 1); /* the same file appended */
    navrelease(nav, 0xFF);
    free(nav);
    unlink(path);
    return 0;
}
