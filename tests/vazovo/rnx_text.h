/*
 * An independent reading of RINEX text for the tests: plain std::string
 * column cuts and strtod, nothing shared with the library's readers. It
 * knows only what the checks need: observation epochs with their satellite
 * values by type, navigation records as value lists, clock "AS" lines.
 */
#ifndef TESTS_RNX_TEXT_H
#define TESTS_RNX_TEXT_H

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rnxtext
{

// Reads the whole file into lines and drops a trailing CR, so CRLF files give the same columns as
// LF files. A file that cannot be opened gives an empty vector, because the first getline already
// fails.
inline std::vector<std::string> lines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// A start past the end gives an empty field, and substr clips n to what is left. A short line
// therefore yields a short or empty field and never throws.
inline std::string cut(const std::string &l, size_t pos, size_t n)
{
    return pos >= l.size() ? std::string() : l.substr(pos, n);
}

/* A number field; Fortran 'D' exponents read as 'E'; blank gives 0. */
inline double num(const std::string &l, size_t pos, size_t n)
{
    // Only the cut field is read: for example "  1.5D-03" becomes "1.5E-03" and gives 0.0015.
    std::string f = cut(l, pos, n);
    for (char &c : f) {
        if (c == 'D' || c == 'd') c = 'E';
    }
    const char *s = f.c_str();
    char *end;
    // strtod skips leading blanks and stops at the first character it cannot use, so trailing text
    // in the field is ignored.
    double v = strtod(s, &end);
    // If no digits were read, end equals s and the field counts as 0, as a blank field does.
    return end == s ? 0.0 : v;
}

inline std::string label(const std::string &l)
{
    /* Clock 3.04 headers put their labels at column 66. */
    std::string t = cut(l, 60, 25);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // Trimming both ends lets a label placed at column 60 and one placed at column 66 compare
    // equal to the same string.
    t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
    return t;
}

/* Seconds since 1970 of a calendar (no leap seconds, proleptic Gregorian). */
inline double calsec(int y, int m, int d, int hh, int mm, double ss)
{
    // Two-digit years pivot at 80: 79 becomes 2079 and 80 becomes 1980.
    if (y < 100) y += y < 80 ? 2000 : 1900;
    int a = (14 - m) / 12, yy = y + 4800 - a, mo = m + 12 * a - 3;
    // This is the Julian day number of the date. For 1970-01-01, a=1, yy=6769 and mo=10 give jdn
    // 2440588, so the result is 0 s.
    long jdn = d + (153 * mo + 2) / 5 + 365L * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    return (jdn - 2440588) * 86400.0 + hh * 3600.0 + mm * 60.0 + ss;
}

// Needs six whitespace-separated numbers and returns false if fewer are read. The first five are
// truncated to integers and only the seconds keep their fraction.
inline bool parsetime(const std::string &t, double *sec)
{
    std::istringstream in(t);
    double v[6];
    for (double &x : v) {
        if (!(in >> x)) return false;
    }
    *sec = calsec((int)v[0], (int)v[1], (int)v[2], (int)v[3], (int)v[4], v[5]);
    return true;
}

struct SatValues {
    std::string id;                                     /* as written, e.g. "G05" or "G 5" */
    std::vector<std::pair<std::string, double>> values; /* type, value */
};

struct Epoch {
    double time = 0;
    int flag = 0;
    std::vector<SatValues> sats;
};

struct ObsFile {
    double version = 0;
    std::map<char, std::vector<std::string>> types; /* by system letter; ' ' for 2.xx */
    std::vector<Epoch> epochs;
};

/* Observation file of regular layout (the checks use it on good files). */
inline ObsFile readobs(const std::string &path)
{
    ObsFile f;
    auto L = lines(path);
    size_t i = 0;
    char cursys = 0;
    int want = 0;
    for (; i < L.size(); i++) {
        const std::string &l = L[i];
        std::string lab = label(l);
        if (lab == "RINEX VERSION / TYPE") f.version = num(l, 0, 9);
        if (lab == "SYS / # / OBS TYPES") {
            if (l[0] != ' ') {
                cursys = l[0];
                want = (int)num(l, 3, 3);
            }
            // Continuation lines have a blank column 0, so cursys and want carry over from the
            // line before. Types sit every 4 columns from column 7, which is at most 13 per line,
            // and reading stops at the declared count.
            for (size_t k = 7; k + 3 <= 58 + 3 && (int)f.types[cursys].size() < want; k += 4) {
                std::string t = cut(l, k, 3);
                if (t.size() == 3 && t != "   ") f.types[cursys].push_back(t);
            }
        }
        if (lab == "# / TYPES OF OBSERV") {
            if (num(l, 0, 6) > 0) want = (int)num(l, 0, 6);
            // Continuation lines have a blank count, which reads as 0, so want is kept. There are
            // nine 2-character types per line at columns 10, 16 and so on up to 58.
            for (size_t k = 10; k <= 58 && (int)f.types[' '].size() < want; k += 6) {
                f.types[' '].push_back(cut(l, k, 2));
            }
        }
        if (lab == "END OF HEADER") break;
    }
    bool v3 = f.version >= 3.0;
    for (i++; i < L.size();) {
        const std::string &l = L[i++];
        Epoch e;
        int n;
        std::vector<std::string> ids;
        if (v3) {
            // Version 3 skips every line until an epoch line that starts with '>'.
            if (l.empty() || l[0] != '>') continue;
            e.flag = (int)num(l, 31, 1);
            n = (int)num(l, 32, 3);
            if (!parsetime(cut(l, 1, 28), &e.time)) continue;
        } else {
            e.flag = (int)num(l, 28, 1);
            n = (int)num(l, 29, 3);
            /* Flag 6 epochs carry data lines (cycle-slip records). */
            bool data = e.flag <= 1 || e.flag == 6;
            if (!data || !parsetime(cut(l, 0, 26), &e.time)) {
                // Skips the n lines that follow an event epoch, or an epoch whose time cannot be
                // read.
                i += n;
                continue;
            }
            std::string list = cut(l, 32, 36);
            while ((int)list.size() < 3 * n && i < L.size()) list += cut(L[i++], 32, 36);
            for (int k = 0; k < n; k++) ids.push_back(cut(list, 3 * k, 3));
        }
        if (e.flag > 1 && e.flag != 6) {
            i += n;
            continue;
        }
        for (int k = 0; k < n && i < L.size(); k++) {
            SatValues s;
            std::vector<std::string> *types;
            std::string data;
            if (v3) {
                s.id = cut(L[i], 0, 3);
                // The value fields start right after the 3-character id, so field t sits at offset
                // 16*t of data.
                data = L[i++].substr(3);
                types = &f.types[s.id[0]];
            } else {
                s.id = ids[k];
                types = &f.types[' '];
                // Version 2 puts five values on each 80-column line, and padding keeps the offsets
                // aligned. With 7 types, two lines are joined and type 6 sits at offset 96.
                size_t nl = (types->size() + 4) / 5;
                for (size_t m = 0; m < nl && i < L.size(); m++) {
                    std::string part = L[i++];
                    part.resize(80, ' ');
                    data += part;
                }
            }
            for (size_t t = 0; t < types->size(); t++) {
                // A blank or missing field is stored as 0, so every type listed in the header
                // appears for every satellite.
                s.values.push_back({ (*types)[t], num(data, 16 * t, 14) });
            }
            e.sats.push_back(s);
        }
        f.epochs.push_back(e);
    }
    return f;
}

struct NavRecord {
    std::string id; /* first three columns */
    double toc = 0;
    std::vector<double> v;
};

/* Navigation records: a record starts at a line whose first columns are not
 * blank; the values follow in 19-column fields. */
inline std::vector<NavRecord> readnav(const std::string &path)
{
    std::vector<NavRecord> out;
    auto L = lines(path);
    size_t i = 0;
    double ver = 2;
    for (; i < L.size(); i++) {
        if (label(L[i]) == "RINEX VERSION / TYPE") ver = num(L[i], 0, 9);
        if (label(L[i]) == "END OF HEADER") break;
    }
    bool v3 = ver >= 3.0;
    for (i++; i < L.size(); i++) {
        const std::string &l = L[i];
        // A line with blank first three columns continues the last record with four values. Such
        // lines before the first record are dropped.
        if (cut(l, 0, 3).find_first_not_of(' ') == std::string::npos) {
            if (out.empty()) continue;
            size_t sp = v3 ? 4 : 3;
            for (int k = 0; k < 4; k++) out.back().v.push_back(num(l, sp + 19 * k, 19));
            continue;
        }
        NavRecord r;
        r.id = cut(l, 0, 3);
        // The time starts at column 4 for version 3 or for an id that begins with a letter, and at
        // column 3 otherwise. Three values follow the 19-column time.
        size_t sp = (v3 || std::isalpha((unsigned char)l[0])) ? 4 : 3;
        parsetime(cut(l, sp, 19), &r.toc);
        for (int k = 1; k <= 3; k++) r.v.push_back(num(l, sp + 19 * k, 19));
        out.push_back(r);
    }
    return out;
}

struct ClockLine {
    std::string id;
    double time, bias, sdev;
};

inline std::vector<ClockLine> readclk(const std::string &path, double ver)
{
    std::vector<ClockLine> out;
    auto L = lines(path);
    // Version 3.04 and later shifts every column after the id by 5.
    size_t i = 0, s = ver >= 3.04 ? 5 : 0;
    while (i < L.size() && label(L[i]) != "END OF HEADER") i++;
    for (i++; i < L.size(); i++) {
        if (cut(L[i], 0, 2) != "AS") continue;
        ClockLine c;
        c.id = cut(L[i], 3, 3);
        // Lines whose time cannot be read are skipped, and a blank standard deviation reads as 0.
        if (!parsetime(cut(L[i], 8 + s, 26), &c.time)) continue;
        c.bias = num(L[i], 40 + s, 19);
        c.sdev = num(L[i], 60 + s, 19);
        out.push_back(c);
    }
    return out;
}

} // namespace rnxtext

#endif
