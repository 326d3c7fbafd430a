/*
 * Small RINEX texts built column by column for the tests, read back through
 * fmemopen so that no file is needed.
 */
#ifndef TESTS_RNX_FIXTURE_H
#define TESTS_RNX_FIXTURE_H

#include "vazovo/vazovo.h"

#include <cstdio>
#include <cstdlib>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rnxfix
{

/* A header line: the text padded to 60 columns, then the label. */
inline std::string head(const std::string &text, const std::string &label)
{
    std::string l = text.substr(0, 60);
    l.resize(60, ' ');
    return l + label + "\n";
}

/* An open stream over a text; the caller closes it. */
inline FILE *memfile(const std::string &text)
{
    return fmemopen((void *)text.data(), text.size(), "r");
}

/* A 16-column observation field: F14.3, loss-of-lock digit, SSI digit. */
inline std::string field(double v, int lli = -1, int ssi = -1)
{
    char buf[32];
    if (v == 0.0)
        snprintf(buf, sizeof(buf), "%14s", "");
    else
        snprintf(buf, sizeof(buf), "%14.3f", v);
    std::string s = buf;
    s += lli < 0 ? ' ' : (char)('0' + lli);
    s += ssi < 0 ? ' ' : (char)('0' + ssi);
    return s;
}

/* GPS time of a calendar. */
inline epochtime_t cal(double y, double mo, double d, double h, double mi, double s)
{
    double ep[6] = { y, mo, d, h, mi, s };
    return caltoetime(ep);
}

inline std::string slurp(const std::string &path)
{
    std::string s;
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) s.append(buf, n);
    fclose(fp);
    return s;
}

inline bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

/* A private folder with the files a test puts in it, removed with it. */
struct TempDir {
    std::string path;
    TempDir()
    {
        char t[] = "/tmp/rnxtestXXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir()
    {
        for (const std::string &f : list()) remove(f.c_str());
        rmdir(path.c_str());
    }
    std::string put(const std::string &name, const std::string &text) const
    {
        std::string p = path + "/" + name;
        FILE *fp = fopen(p.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
        return p;
    }
    std::vector<std::string> list() const
    {
        std::vector<std::string> out;
        glob_t g;
        if (glob((path + "/*").c_str(), 0, NULL, &g) == 0) {
            for (size_t i = 0; i < g.gl_pathc; i++) out.push_back(g.gl_pathv[i]);
        }
        globfree(&g);
        return out;
    }
};

} // namespace rnxfix

#endif
