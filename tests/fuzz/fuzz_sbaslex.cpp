/*
 * Fuzz target of the SBAS and QZSS LEX inputs. The first byte chooses: the
 * SBAS message log reader or the LEX text log reader on the bytes as a file,
 * or random messages (29 or 212 bytes at a time) applied by sbsupdatecorr or
 * lexupdatecorr to one navigation data set, with the corrections then used.
 */
#include "vazovo/vazovo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string logfile(const char *ext, const uint8_t *data, size_t size)
{
    std::string path = "/tmp/fuzz_sbaslex_" + std::to_string(getpid()) + ext;
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp) {
        fwrite(data, 1, size, fp);
        fclose(fp);
    }
    return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    int mode = data[0] & 3;
    data++;
    size--;
    if (mode == 0) {
        std::string path = logfile(".sbs", data, size);
        sbasframelist_t list = {};
        sbsreadmsg(path.c_str(), 0, &list);
        if (list.n < 0 || list.n > list.nmax) abort();
        free(list.msgs);
        remove(path.c_str());
        return 0;
    }
    if (mode == 1) {
        std::string path = logfile(".lex", data, size);
        lexframelist_t list = {};
        lexreadmsg(path.c_str(), 0, &list);
        if (list.n < 0 || list.n > list.nmax) abort();
        free(list.frames);
        remove(path.c_str());
        return 0;
    }
    /* One navigation record for the whole run, cleared for each input. */
    static navdata_t *nav = (navdata_t *)calloc(1, sizeof(navdata_t));
    if (!nav) return 0;
    memset(nav, 0, sizeof(*nav));
    nav->seph = (sbaseph_t *)calloc(NAV_MAXSBSSLOT, sizeof(sbaseph_t));
    nav->ns = nav->nsmax = nav->seph ? NAV_MAXSBSSLOT : 0;
    epochtime_t t = gpsweektoetime(2100, 100000);
    if (mode == 2) {
        for (size_t i = 0; i + 29 <= size; i += 29) {
            sbasframe_t m;
            memset(&m, 0, sizeof(m));
            m.week = 2100;
            m.tow = 100000 + (int)i;
            m.prn = 120 + (int)(data[i] % 23);
            memcpy(m.msg, data + i, 29);
            sbsupdatecorr(&m, nav);
        }
        const double pos[3] = { 0.7, -1.7, 100.0 }, azel[2] = { 1.0, 0.6 };
        double rs[3] = { 2e7, 0, 0 }, dts[1] = { 0 }, var, d, v;
        for (int sat = 1; sat <= MAXSAT; sat += 5) sbssatcorr(t, sat, nav, rs, dts, &var);
        sbsioncorr(t, nav, pos, azel, &d, &v);
    } else {
        lexssrreset();
        for (size_t i = 0; i + 213 <= size; i += 213) {
            lexframe_t m;
            memset(&m, 0, sizeof(m));
            m.prn = 193;
            m.type = 10 + data[i] % 3;
            memcpy(m.msg, data + i + 1, 212);
            epochtime_t tof;
            lexupdatecorr(&m, nav, &tof);
        }
        const double pos[3] = { 0.6, 2.4, 100.0 }, azel[2] = { 1.0, 0.6 };
        double rs[6], dts[2], var, d, v;
        for (int sat = 1; sat <= MAXSAT; sat += 3) lexsatpos(t, sat, nav, rs, dts, &var);
        lexioncorr(t, nav, pos, azel, &d, &v);
    }
    free(nav->seph);
    return 0;
}
