/*
 * Small RINEX texts built column by column for the tests, read back through
 * fmemopen so that no file is needed.
 */
#ifndef TESTS_RNX_FIXTURE_H
#define TESTS_RNX_FIXTURE_H

#include <cstdio>
#include <string>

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

} // namespace rnxfix

#endif
