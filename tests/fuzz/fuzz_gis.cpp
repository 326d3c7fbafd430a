/*
 * Fuzz target of the shapefile reader: the first two bytes give the length
 * of the index file, the rest of the bytes after it are the main file; both
 * are written to a private folder and read as one layer.
 */
#include "fuzz_tmp.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{

std::string folder()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/fuzz_gisXXXXXX";
        if (mkdtemp(tmpl)) {
            dir = tmpl;
            fuzztmp::removeatexit(dir);
        }
    }
    return dir;
}

bool put(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    const bool ok = fwrite(data, 1, size, fp) == size;
    return fclose(fp) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || folder().empty()) return 0;
    size_t nx = (size_t)data[0] | ((size_t)data[1] << 8);
    data += 2;
    size -= 2;
    if (nx > size) nx = size;
    const std::string shp = folder() + "/f.shp", shx = folder() + "/f.shx";
    if (!put(shx, data, nx) || !put(shp, data + nx, size - nx)) return 0;
    gisdata_t *gis = (gisdata_t *)calloc(1, sizeof(gisdata_t));
    gis_read(shp.c_str(), gis, 0);
    gis_read(shp.c_str(), gis, 31);
    gis_release(gis);
    free(gis);
    return 0;
}
