/*
 * RINEX navigation files for tests (RINEX 2.11, 3.05 and 4.00 layouts).
 */
#include "rinexnav.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace navbits
{

namespace
{

/* Numeric field: blanks give 0 and *ok false; 'D' exponents accepted. */
double num(const std::string &line, size_t pos, size_t width, bool *ok = nullptr)
{
    // ok is cleared first, so a line too short to reach the field, or a field of blanks and
    // carriage returns only, reads as 0 with ok false, which keeps it apart from a written zero.
    if (ok) *ok = false;
    if (line.size() <= pos) return 0.0;
    std::string f = line.substr(pos, width);
    bool any = false;
    // Fortran 'D' exponents become 'E' so that strtod reads them, e.g. "1.5D-03" gives 0.0015;
    // header lines still carry any '\r', which is why it counts as blank here.
    for (char &c : f) {
        if (c == 'D' || c == 'd') c = 'E';
        if (c != ' ' && c != '\r') any = true;
    }
    if (!any) return 0.0;
    if (ok) *ok = true;
    return std::strtod(f.c_str(), nullptr);
}

bool starts(const std::string &s, const char *p)
{
    return s.compare(0, std::strlen(p), p) == 0;
}

std::string label(const std::string &line)
{
    // Header labels sit from column 60 on; a line shorter than that gets an empty label and
    // matches none.
    return line.size() > 60 ? line.substr(60) : std::string();
}

void header_line(const std::string &line, RinexNavHeader &h)
{
    std::string lab = label(line);
    if (lab.find("ION ALPHA") == 0 || lab.find("ION BETA") == 0) {
        // ALPHA coefficients fill indices 0 to 3 and BETA coefficients fill 4 to 7 of the same
        // array.
        int base = lab.find("ION ALPHA") == 0 ? 0 : 4;
        for (int k = 0; k < 4; k++) h.iongps[base + k] = num(line, 2 + 12 * k, 12);
        h.has_iongps = true;
    } else if (lab.find("IONOSPHERIC CORR") == 0) {
        std::string key = line.substr(0, 4);
        double *dst = nullptr;
        // The fourth character picks the half, e.g. "GPSB" writes beta at indices 4 to 7 and
        // "GPSA" writes alpha at 0 to 3.
        int base = key[3] == 'B' ? 4 : 0;
        if (starts(key, "GPS")) dst = h.iongps, h.has_iongps = true;
        if (starts(key, "QZS")) dst = h.ionqzs, h.has_ionqzs = true;
        if (starts(key, "BDS")) dst = h.ionbds, h.has_ionbds = true;
        // Galileo lines carry three coefficients and have no A/B half.
        if (starts(key, "GAL")) {
            for (int k = 0; k < 3; k++) h.iongal[k] = num(line, 5 + 12 * k, 12);
            h.has_iongal = true;
        }
        if (dst)
            for (int k = 0; k < 4; k++) dst[base + k] = num(line, 5 + 12 * k, 12);
    } else if (lab.find("DELTA-UTC") == 0) {
        // RINEX 2 DELTA-UTC fields are A0, A1, the reference time and its week, in that order in
        // utcgps.
        h.utcgps[0] = num(line, 3, 19);
        h.utcgps[1] = num(line, 22, 19);
        h.utcgps[2] = num(line, 41, 9);
        h.utcgps[3] = num(line, 50, 9);
        h.has_utcgps = true;
    } else if (lab.find("TIME SYSTEM CORR") == 0 && starts(line, "GPUT")) {
        h.utcgps[0] = num(line, 5, 17);
        h.utcgps[1] = num(line, 22, 16);
        h.utcgps[2] = num(line, 38, 7);
        h.utcgps[3] = num(line, 45, 5);
        h.has_utcgps = true;
    } else if (lab.find("LEAP SECONDS") == 0) {
        for (int k = 0; k < 4; k++) h.leaps[k] = (int)num(line, 6 * k, 6);
        h.has_leaps = true;
    }
}

} // namespace

bool read_rinex_nav(const std::string &path, std::vector<RinexNavRecord> &records,
                    RinexNavHeader *header)
{
    std::ifstream in(path);
    if (!in.good()) return false;
    RinexNavHeader h;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first) {
            // The version is read from columns 0 to 8 of the first line; the file's system letter
            // sits in column 20 for RINEX 2 and in column 40 for RINEX 3 and later.
            h.version = num(line, 0, 9);
            char type = line.size() > 20 ? line[20] : ' ';
            if (h.version < 3.0) {
                h.filesys = type == 'N' ? 'G' : type == 'G' ? 'R' : type == 'H' ? 'S' : type;
            } else {
                h.filesys = line.size() > 40 ? line[40] : 'M';
                if (h.filesys == ' ') h.filesys = 'M';
            }
            first = false;
        }
        // The break comes before header_line, so END OF HEADER itself is never parsed as a header
        // field.
        if (label(line).find("END OF HEADER") == 0) break;
        header_line(line, h);
    }
    // A version of 0 means an empty file or an unreadable first line.
    if (h.version <= 0.0) return false;
    const bool v2 = h.version < 3.0;
    // Data start at column 22 or 23 on a record's first line and at column 3 or 4 on continuation
    // lines, 19 columns per value.
    const size_t first_val = v2 ? 22 : 23;
    const size_t cont_val = v2 ? 3 : 4;

    std::string msgtype;
    bool skip = false;
    RinexNavRecord *cur = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // cur is cleared so that continuation lines cannot attach to the record before the marker.
        if (line[0] == '>') {
            /* RINEX 4: "> EPH G02 LNAV"; other record kinds are skipped. */
            skip = !starts(line, "> EPH");
            msgtype = line.size() > 10 ? line.substr(10) : std::string();
            while (!msgtype.empty() && msgtype.back() == ' ') msgtype.pop_back();
            cur = nullptr;
            continue;
        }
        if (skip) continue;
        /* A record starts with its satellite: "G05 ..." or, in RINEX 2, " 5 18 ...". */
        bool start = v2 ? line.size() > 1 && line[1] != ' ' : line[0] != ' ';
        if (start) {
            RinexNavRecord r;
            if (v2) {
                r.sys = h.filesys;
                r.prn = std::atoi(line.substr(0, 2).c_str());
                int yy = (int)num(line, 3, 2);
                // Two-digit years below 80 are taken as 20yy, e.g. 05 gives 2005 and 95 gives
                // 1995.
                r.epoch[0] = yy < 80 ? 2000 + yy : 1900 + yy;
                for (int k = 1; k < 5; k++) r.epoch[k] = (int)num(line, 3 + 3 * k, 3);
                r.second = num(line, 17, 5);
            } else {
                r.sys = line[0];
                r.prn = std::atoi(line.substr(1, 2).c_str());
                r.epoch[0] = (int)num(line, 4, 4);
                for (int k = 1; k < 5; k++) r.epoch[k] = (int)num(line, 6 + 3 * k, 2);
                r.second = num(line, 21, 2);
            }
            r.msgtype = msgtype;
            for (int k = 0; k < 3; k++) {
                bool ok;
                r.v.push_back(num(line, first_val + 19 * k, 19, &ok));
                // present stays parallel to v, one flag per value.
                r.present.push_back(ok);
            }
            records.push_back(r);
            // cur is taken again after every push_back because the vector may move its elements.
            cur = &records.back();
            continue;
        }
        if (!cur) continue;
        for (int k = 0; k < 4; k++) {
            bool ok;
            cur->v.push_back(num(line, cont_val + 19 * k, 19, &ok));
            cur->present.push_back(ok);
        }
    }
    // Records are appended, never cleared; the header is copied out only once the whole file has
    // been read.
    if (header) *header = h;
    return true;
}

} // namespace navbits
