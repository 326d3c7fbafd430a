/*
 * A small RINEX navigation reader for tests (RINEX 2.10-2.12, 3.0x and 4.00):
 * it returns each record's satellite, epoch and broadcast values as written,
 * without interpreting them, plus the header's ionosphere, UTC and leap
 * second lines. It is independent of the library's RINEX reader on purpose:
 * tests compare the library's decoders with values read here.
 */
#ifndef NAVBITS_RINEXNAV_H
#define NAVBITS_RINEXNAV_H

#include <string>
#include <vector>

namespace navbits
{

/* One navigation record. v holds the values in file order: the three of the
 * epoch line, then four per following line (blank fields are 0, present[i]
 * says whether field i was written). */
struct RinexNavRecord {
    char sys = 'G';       /* G R E J C I S */
    int prn = 0;          /* PRN or slot number */
    std::string msgtype;  /* RINEX 4 message type (LNAV, D1, D2, INAV, FNAV, FDMA, ...), else "" */
    int epoch[5] = { 0 }; /* year, month, day, hour, minute of the toc (system time; GLONASS UTC) */
    double second = 0.0;
    std::vector<double> v;
    std::vector<bool> present;
    double at(size_t i) const { return i < v.size() ? v[i] : 0.0; }
};

struct RinexNavHeader {
    double version = 0.0;
    char filesys = 'M'; /* system letter of a one-system file */
    /* Ionosphere: GPS, QZSS, BeiDou alpha0..3 beta0..3; Galileo ai0..2. */
    double iongps[8] = { 0 }, ionqzs[8] = { 0 }, ionbds[8] = { 0 }, iongal[3] = { 0 };
    bool has_iongps = false, has_ionqzs = false, has_ionbds = false, has_iongal = false;
    /* "DELTA-UTC" / "TIME SYSTEM CORR" GPUT: A0, A1, tot, WNt. */
    double utcgps[4] = { 0 };
    bool has_utcgps = false;
    /* LEAP SECONDS: dtLS, dtLSF, WNLSF, DN (the last three 0 when absent). */
    int leaps[4] = { 0 };
    bool has_leaps = false;
};

/* Reads a file; false when it cannot be opened or is not a navigation file. */
bool read_rinex_nav(const std::string &path, std::vector<RinexNavRecord> &records,
                    RinexNavHeader *header = nullptr);

} // namespace navbits

#endif
