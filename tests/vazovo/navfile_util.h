/*
 * Independent readers of the navigation files the library tests compare
 * with: fixed-column RINEX 2 GPS navigation records (IS-GPS-200 quantities).
 */
#ifndef TESTS_VAZOVO_NAVFILE_UTIL_H
#define TESTS_VAZOVO_NAVFILE_UTIL_H

#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace navtest
{

/* A fixed-column number ("D" exponents accepted); 0 past the line's end. */
inline double field(const std::string &line, size_t pos, size_t width)
{
    /* A start at or past the line's end gives 0, so fields missing from short lines read as zero;
       substr trims a field that runs past the end. */
    if (line.size() <= pos) return 0.0;
    std::string f = line.substr(pos, width);
    for (char &c : f) {
        /* Fortran-style exponents such as "1.5D-03" become "1.5E-03" so that atof parses them; a
           blank field gives 0. */
        if (c == 'D' || c == 'd') c = 'E';
    }
    return atof(f.c_str());
}

/* The GPS records of a RINEX 2 navigation file (IS-GPS-200 quantities). */
inline std::vector<keplereph_t> readgpsnav(const std::string &path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    /* Header lines are skipped through the one holding END OF HEADER; without that marker the
       whole file is consumed and no records are returned. */
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {}
    std::vector<keplereph_t> out;
    std::vector<std::string> rec;
    while (std::getline(in, line)) {
        rec.push_back(line);
        /* A record is eight lines: the first holds PRN, epoch and three clock terms, and the other
           seven hold four fields each from column 3. Trailing lines short of eight are dropped. */
        if (rec.size() < 8) continue;
        keplereph_t e;
        memset(&e, 0, sizeof(e));
        int prn = atoi(rec[0].substr(0, 2).c_str());
        /* Two-digit years map to 2000+yy, so "19" gives 2019; the seconds field is 5 wide from
           column 17. */
        double ep[6] = { 2000 + field(rec[0], 3, 2), field(rec[0], 6, 2),  field(rec[0], 9, 2),
                         field(rec[0], 12, 2),       field(rec[0], 15, 2), field(rec[0], 17, 5) };
        double v[8][4];
        for (int k = 0; k < 3; k++) v[0][k] = field(rec[0], 22 + 19 * k, 19);
        for (int l = 1; l < 8; l++) {
            for (int k = 0; k < 4; k++) v[l][k] = field(rec[l], 3 + 19 * k, 19);
        }
        e.sat = (int16)satindex(SYS_GPS, prn);
        e.toc = caltoetime(ep);
        e.f0 = v[0][0];
        e.f1 = v[0][1];
        e.f2 = v[0][2];
        e.iode = (int)v[1][0];
        e.crs = v[1][1];
        e.deln = v[1][2];
        e.M0 = v[1][3];
        e.cuc = v[2][0];
        e.e = v[2][1];
        e.cus = v[2][2];
        /* The file carries sqrt(A), squared here to the semi-major axis. */
        e.A = v[2][3] * v[2][3];
        e.toes = v[3][0];
        e.cic = v[3][1];
        e.OMG0 = v[3][2];
        e.cis = v[3][3];
        e.i0 = v[4][0];
        e.crc = v[4][1];
        e.omg = v[4][2];
        e.OMGd = v[4][3];
        e.idot = v[5][0];
        e.code = (int)v[5][1];
        e.week = (int)v[5][2];
        e.flag = (int)v[5][3];
        e.sva = 0;
        e.svh = (int16)v[6][1];
        e.tgd[0] = v[6][2];
        e.iodc = (int)v[6][3];
        e.fit = v[7][1];
        /* toe and ttr come from the record's week and seconds, while toc came from the calendar
           epoch. */
        e.toe = gpsweektoetime(e.week, e.toes);
        e.ttr = gpsweektoetime(e.week, v[7][0]);
        out.push_back(e);
        /* Emptying rec starts collecting the next record's eight lines. */
        rec.clear();
    }
    return out;
}

} /* namespace navtest */

#endif /* TESTS_VAZOVO_NAVFILE_UTIL_H */
