/* Helpers shared by the text-log, NMEA and solution-file tests. */
#ifndef TEXTLOG_UTIL_H
#define TEXTLOG_UTIL_H

#include "vazovo/solution_internal.h"
#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace textlog
{

/* "$" + body + "*hh" CR LF with the NMEA 0183 XOR checksum. */
inline std::string nmea(const std::string &body)
{
    unsigned x = 0;
    for (char c : body) x ^= (unsigned char)c;
    char tail[8];
    snprintf(tail, sizeof(tail), "*%02X\r\n", x);
    return "$" + body + tail;
}

/* "#" + body + "*hhhhhhhh" CR LF with the receivers' CRC-32. */
inline std::string ascii(const std::string &body)
{
    uint32 crc = rtk_crc32((const uint8 *)body.data(), (int)body.size());
    char tail[16];
    snprintf(tail, sizeof(tail), "*%08x\r\n", crc);
    return "#" + body + tail;
}

inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

/* A zero-filled solution buffer on the heap (it holds an 8 KB line). */
struct Buffer {
    std::unique_ptr<solbuffer_t> p{ new solbuffer_t() };
    ~Buffer() { freesolbuf(p.get()); }
    solbuffer_t *operator->() { return p.get(); }
    solbuffer_t *get() { return p.get(); }
};

/* While it lives, the solution and status readers' buffers get `ok` more
 * reallocations and then none. */
struct FailingRealloc {
    static inline int left = 0;
    static void *fn(void *p, size_t n)
    {
        if (left <= 0) return nullptr;
        left--;
        return realloc(p, n);
    }
    explicit FailingRealloc(int ok)
    {
        left = ok;
        solbuf_setrealloc(fn);
    }
    ~FailingRealloc() { solbuf_setrealloc(nullptr); }
};

inline std::unique_ptr<sol_t> new_sol()
{
    return std::unique_ptr<sol_t>(new sol_t());
}

/* Feeds text byte by byte as a connection worker does (record cleared at
 * each line start) and returns every non-zero result with its record. */
struct Fed {
    std::vector<int> results;
    std::vector<sol_t> sols;
};

inline Fed feed(solbuffer_t *buf, const std::string &text, const solopts_t *opt = &solopts_default)
{
    Fed out;
    epochtime_t none = { 0, 0.0 };
    auto sol = new_sol();
    for (char c : text) {
        if (buf->line_len == 0) memset(sol.get(), 0, sizeof(sol_t));
        int r = inputsol((uint8)c, none, none, 0.0, 0, opt, buf, sol.get());
        if (r != 0) {
            out.results.push_back(r);
            out.sols.push_back(*sol);
        }
    }
    return out;
}

inline void llh_deg(const sol_t &sol, double *lat, double *lon, double *h)
{
    double geo[3];
    xyztogeo(sol.pos, geo);
    *lat = geo[0] * VZ_R2D;
    *lon = geo[1] * VZ_R2D;
    *h = geo[2];
}

inline epochtime_t cal(double y, double mo, double d, double h, double mi, double s)
{
    double ep[6] = { y, mo, d, h, mi, s };
    return caltoetime(ep);
}

} /* namespace textlog */

#endif
