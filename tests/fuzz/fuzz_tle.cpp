/*
 * Fuzz target of the two-line element reader: any bytes as a TLE file and
 * as a satellite name file, then a position of every element set read.
 */
#include "fuzz_tmp.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string path;
    if (path.empty()) {
        char tmpl[] = "/tmp/fuzz_tleXXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return 0;
        close(fd);
        path = tmpl;
        fuzztmp::removeatexit(path);
    }
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) return 0;
    fwrite(data, 1, size, fp);
    fclose(fp);
    tledata_t tle = { 0, 0, NULL };
    tleloadfile(path.c_str(), &tle);
    tleloadnames(path.c_str(), &tle);
    const epochtime_t t = gpsweektoetime(2200, 0.0);
    double rs[6];
    for (int i = 0; i < tle.n && i < 16; i++)
        tlesatpos(t, tle.data[i].name, tle.data[i].satno, tle.data[i].desig, &tle, NULL, rs);
    tlefree(&tle);
    return 0;
}
