/*
 * Observation and navigation sets read from the RINEX fixtures for the
 * positioning tests, split into epochs.
 */
#ifndef TESTS_POS_FIXTURE_H
#define TESTS_POS_FIXTURE_H

#include "vazovo/vazovo.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace posfix
{

inline std::string data(const char *name)
{
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

/* Navigation data is large: one heap record per test, released whole. */
struct Nav {
    navdata_t *nav;
    Nav() : nav((navdata_t *)calloc(1, sizeof(navdata_t))) {}
    ~Nav()
    {
        navrelease(nav, 0xFF);
        free(nav);
    }
    Nav(const Nav &) = delete;
    Nav &operator=(const Nav &) = delete;
};

struct Obs {
    obs_t obs{};
    station_t sta{};
    ~Obs() { obsrelease(&obs); }
    /* start index and count of each epoch */
    std::vector<std::pair<int, int>> epochs() const
    {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < obs.count;) {
            int j = i + 1;
            while (j < obs.count && obs.records[j].rcv == obs.records[i].rcv &&
                   std::abs(etimediff(obs.records[j].time, obs.records[i].time)) < 0.005)
                j++;
            out.emplace_back(i, j - i);
            i = j;
        }
        return out;
    }
};

/* Unpacks a gzip fixture to a private temporary file: its path, or "" when
 * it cannot be read. The caller removes the file. */
inline std::string gunzipfixture(const char *name, const char *suffix)
{
    std::string path = "/tmp/vzfix_" + std::to_string(getpid()) + "_" + suffix;
    gzFile in = gzopen(data(name).c_str(), "rb");
    if (!in) return "";
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) {
        gzclose(in);
        return "";
    }
    char buf[8192];
    int n;
    while ((n = gzread(in, buf, sizeof(buf))) > 0) fwrite(buf, 1, (size_t)n, fp);
    gzclose(in);
    fclose(fp);
    return path;
}

inline epochtime_t gpst(double y, double mo, double d, double h, double mi, double s)
{
    double ep[6] = { y, mo, d, h, mi, s };
    return caltoetime(ep);
}

inline bool readobs(const std::string &path, int rcv, Obs &o)
{
    epochtime_t t0{};
    return readrnxt(path.c_str(), rcv, t0, t0, 0.0, "", &o.obs, nullptr, &o.sta) > 0 &&
           o.obs.count > 0;
}

inline bool readnav(const std::string &path, Nav &n)
{
    epochtime_t t0{};
    if (readrnxt(path.c_str(), 0, t0, t0, 0.0, "", nullptr, n.nav, nullptr) <= 0) return false;
    uniqnav(n.nav);
    return n.nav->n > 0 || n.nav->ng > 0;
}

} // namespace posfix

#endif /* TESTS_POS_FIXTURE_H */
