/*
 * Native binary format "orvikbin": navigation words of frame types 10 and 18
 * (words the receiver decoded) and 16 and 19 (raw demodulated symbols of one
 * frame, decoded by decodenavbits). The words are checked (plausibility,
 * subframe id, page number and time of week, GLONASS check code, Galileo
 * page CRC-24Q), filed into the satellite's frame row and handed to the
 * assembly of ephemerides, almanacs and ionosphere/UTC parameters.
 *
 * Frame rows (418 bytes per satellite index): GPS/QZSS subframes 1-5 at
 * (id - 1) x 30 (24 data bits per word); BeiDou MEO/IGSO subframes at
 * (id - 1) x 38, GEO subframe 1 pages at (page - 1) x 38 and the last page
 * of subframes 2-5 at 380 (300 bits each, parity in place); GLONASS strings
 * at (n - 1) x 10 with the 30-s frame index at 150; Galileo I/NAV words at
 * type x 16 and the page halves at 350 and 365; NavIC subframes at id x 33
 * and the 600-symbol assembly area at 300.
 */
#include "vazovo/rcvframe_internal.h"
#include "vazovo/rcvorvik.h"
#include "vazovo/rcvorvik_internal.h"
#include "vazovo/vazovo.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace
{

const int kHead = 4;
const int kRecLen = 52;
const int kGloFrameIdx = 150;
const int kGalEven = 350, kGalOdd = 365;
const int kNavicArea = 300;
const int kNavicBlock = 75; /* the 600 symbols of a NavIC subframe, as decodenavbits reads them */
static_assert(kNavicArea + kNavicBlock <= MAXSUBFRM, "the NavIC assembly area lies inside the frame row");

/* Time vote: a candidate agrees with an offered time within 0.1 s; GPS
 * weeks up to 1357 mean "week unknown" (week 0 of GPS, or week 0 of BeiDou
 * time, which begins in GPS week 1356, converted to GPS time). */
const double kVoteTol = 0.1;
const int kVoteWeekUnknown = 1357;
const int kVoteMissClear = 3;  /* misses of a known-week vote that clear it */
const int kVoteMissReset = 10; /* misses beyond which every vote starts over */

/* Misses of the time vote, shared by every decoder of the process (decoders
 * may run in several threads). */
std::atomic<int> g_vote_misses{ 0 };
std::atomic<uint64 (*)(void)> g_vote_clock{ nullptr };

uint64 vote_now()
{
    uint64 (*fn)(void) = g_vote_clock.load();
    return fn ? fn() : tick100ns();
}

/* Seconds-of-week difference of a and b within the tolerance, also across
 * the week's end on either side. */
bool sow_agree(double a, double b)
{
    double d = a - b;
    return std::fabs(d) <= kVoteTol || std::fabs(d + VZ_WEEKSEC) <= kVoteTol ||
           std::fabs(d - VZ_WEEKSEC) <= kVoteTol;
}

int bds_geo(int prn)
{
    return prn <= 5 || prn >= 59;
}

inline uint32 field(uint32 w, int lo, int hi)
{
    return (w >> lo) & ((1u << (hi - lo + 1)) - 1);
}

/* The 85-bit GLONASS string of three words into 11 bytes, idle bit first. */
void glo_bytes(const uint32 *w, uint8 *buf)
{
    memset(buf, 0, 12);
    wrbitsu(buf, 0, 21, w[0] & 0x1FFFFF);
    wrbitsu(buf, 21, 32, w[1]);
    wrbitsu(buf, 53, 32, w[2]);
}

int file_gps(rawdecoder_t *raw, int sat, const uint32 *w)
{
    uint8 sf[30];
    for (int i = 0; i < 10; i++) wrbitsu(sf, 24 * i, 24, field(w[i], 6, 29));
    int id = (int)rdbitsu(sf, 43, 3);
    if (id < 1 || id > 5) return 0;
    memcpy(raw->subframe[sat - 1] + (id - 1) * 30, sf, 30);
    return decode_gpssubfrm(raw, sat, id);
}

int file_bds(rawdecoder_t *raw, int sat, int prn, const uint32 *w)
{
    int fraid = (int)field(w[0], 12, 14);
    int slot;
    if (!bds_geo(prn)) {
        slot = fraid - 1;
    } else {
        slot = fraid == 1 ? (int)field(w[1], 14, 17) - 1 : 10;
    }
    if (slot < 0 || slot > 10) return 0;
    uint8 *row = raw->subframe[sat - 1] + slot * 38;
    for (int i = 0; i < 10; i++) wrbitsu(row, 30 * i, 30, w[i] & 0x3FFFFFFF);
    if (!bds_geo(prn) || fraid != 1 || slot == 9) return decode_bdssubfrm(raw, sat, fraid);
    return 0;
}

/* 30-s frame index of the receiver time for string n (0xFFFF while the
 * receiver time is not valid). The decoded strings of types 10 and 18 are
 * indexed by the receiver time moved on by the BeiDou-GPS offset (14 s). */
uint16 glo_frame_index(const rawdecoder_t *raw, int n, bool oldlayout)
{
    if (raw->native_state.rcv_state < 2) return 0xFFFF;
    epochtime_t t = oldlayout ? etimebds2gps(raw->time) : raw->time;
    double sod = etimesecofday(etimeadd(etimegps2utc(t), 10800.0), nullptr);
    if (n > 10) sod -= 10.0;
    return (uint16)((int)std::floor(sod / 30.0));
}

int file_glo(rawdecoder_t *raw, int sat, int k, const uint32 *w, bool oldlayout)
{
    uint8 s[12];
    glo_bytes(w, s);
    int n = (int)rdbitsu(s, 1, 4);
    if (n < 1 || n > 15) return 0;
    uint8 *row = raw->subframe[sat - 1];
    uint16 idx = glo_frame_index(raw, n, oldlayout);
    if (rf_u2l(row + kGloFrameIdx) != idx) {
        memset(row, 0, oldlayout ? 40 : 150);
        row[kGloFrameIdx] = (uint8)idx;
        row[kGloFrameIdx + 1] = (uint8)(idx >> 8);
    }
    memcpy(row + (n - 1) * 10, s, 10);
    if (oldlayout) return n == 4 ? decode_orvikglo_old(raw, sat) : 0;
    return decode_glostring(raw, k, n);
}

int file_gal(rawdecoder_t *raw, int sat, const uint8 *half)
{
    if (half[0] & 0x40) return 0; /* alert page */
    uint8 *row = raw->subframe[sat - 1];
    int odd = half[0] & 0x80;
    memcpy(row + (odd ? kGalOdd : kGalEven), half, 15);
    if (!odd) return 0;
    const uint8 *even = row + kGalEven, *oddp = row + kGalOdd;
    uint8 crcbuf[25];
    memset(crcbuf, 0, sizeof crcbuf);
    for (int i = 0; i < 114; i++) wrbitsu(crcbuf, 4 + i, 1, rdbitsu(even, i, 1));
    for (int i = 0; i < 82; i++) wrbitsu(crcbuf, 118 + i, 1, rdbitsu(oddp, i, 1));
    if (rtk_crc24q(crcbuf, 25) != rdbitsu(oddp, 82, 24)) return -1;
    int type = (int)rdbitsu(even, 2, 6);
    if (type > 10) return 0;
    uint8 word[16];
    memset(word, 0, sizeof word);
    for (int i = 0; i < 112; i++) wrbitsu(word, i, 1, rdbitsu(even, 2 + i, 1));
    wrbitsu(word, 112, 16, rdbitsu(oddp, 2, 16));
    memcpy(row + type * 16, word, 16);
    if (type == 5) return decode_orvikgal(raw, sat);
    if (type == 10) return decode_orvikgalalm(raw, sat);
    return 0;
}

int file_navic(rawdecoder_t *raw, int sat, const uint8 *bytes)
{
    int id = (int)rdbitsu(bytes, 27, 2);
    memcpy(raw->subframe[sat - 1] + id * 33, bytes, 33);
    return id == 1 ? decode_orvikirnss(raw, sat) : 0;
}

void words_of(const uint8 *p, int n, uint32 *w)
{
    for (int i = 0; i < n; i++) w[i] = rf_u4l(p + 4 * i);
}

/* Second half-record of a NavIC subframe: 1 when a whole subframe was
 * decoded into rec, 0 while waiting. */
int irnssframe(rawdecoder_t *raw, int sat, uint8 *rec)
{
    uint32 w[10];
    words_of(rec + 12, 10, w);
    uint32 first = (w[9] & 0xFFF) << 4 | w[8] >> 28;
    uint8 *area = raw->subframe[sat - 1] + kNavicArea;
    int match = first == 0xEB90 || first == 0x146F;
    int pos = match ? 0 : kNavicBlock * 8 / 2; /* the second half's 300 symbols */
    wrbitsu(area, pos, 12, w[9] & 0xFFF);
    for (int i = 8; i >= 0; i--) wrbitsu(area, pos + 12 + 32 * (8 - i), 32, w[i]);
    if (match) return 0;
    decodenavbits(rec, area);
    return 1;
}

} // namespace

void newtime_setclock(uint64 (*clock)(void))
{
    g_vote_clock.store(clock);
}

void newtimereset(void)
{
    g_vote_misses.store(0);
}

int newtime(rawdecoder_t *raw, epochtime_t t)
{
    if (!raw) return -1;
    nativetimecand_t *c = &raw->native_state.tcand;
    uint64 now = vote_now();
    if (g_vote_misses.load() > kVoteMissReset) {
        c->hits[0] = c->hits[1] = 0;
        g_vote_misses.store(0);
    }
    /* Live candidates follow the receiver clock in whole seconds: offered
     * times are subframe starts, so the elapsed ticks (100 ns each, 1e7 a
     * second) are rounded to the second, and a candidate moves only by a
     * whole second or more, its ticks gathering until then. */
    for (int i = 0; i < 2; i++) {
        if (c->hits[i] <= 0 || now <= c->tick[i]) continue;
        double dt = std::round((double)(now - c->tick[i]) * 1e-7);
        if (dt <= kVoteTol) continue;
        c->time[i] = etimeadd(c->time[i], dt);
        c->tick[i] = now;
        c->hits[i] = 1;
    }
    dbgprint(2, "newtime: %s", etimetext(t, 3));
    int week;
    double sow = etimetogpsweek(t, &week);
    bool known = week > kVoteWeekUnknown;
    double csow[2];
    for (int i = 0; i < 2; i++) {
        int cweek;
        csow[i] = etimetogpsweek(c->time[i], &cweek);
        /* a week-less time is compared by its seconds of week against
         * candidates that know their week; others are dropped */
        if (!known && cweek <= kVoteWeekUnknown) c->hits[i] = 0;
    }
    int match = -1;
    for (int i = 0; i < 2 && match < 0; i++) {
        if (c->hits[i] <= 0) continue;
        if (known ? std::fabs(etimediff(c->time[i], t)) <= kVoteTol : sow_agree(csow[i], sow))
            match = i;
    }
    if (match >= 0) {
        int other = 1 - match;
        if (++c->hits[match] >= 3 && c->hits[other] > 0) c->hits[other] = 0;
        g_vote_misses.store(0);
    } else if (known) {
        int free = c->hits[0] <= 0 ? 0 : c->hits[1] <= 0 ? 1 : -1;
        if (free >= 0) {
            c->time[free] = t;
            c->tick[free] = now;
            c->hits[free] = 1;
        } else if (g_vote_misses.fetch_add(1) + 1 >= kVoteMissClear) {
            c->hits[0] = c->hits[1] = 0;
            g_vote_misses.store(0);
        }
    } else if (c->hits[0] > 0 && c->hits[1] > 0) {
        g_vote_misses.fetch_add(1);
    }
    for (int i = 0; i < 2; i++) {
        dbgprint(2, "iter%d: %s %d", i, etimetext(c->time[i], 3), c->hits[i]);
        dbgprint(2, "iter%d: %.3f", i, etimediff(t, c->time[i]));
    }
    return match;
}

int frametype2sys(int frametype, int prn)
{
    switch (frametype) {
    case 1: return (prn >= 193 && prn <= 202) ? SYS_QZS : SYS_GPS;
    case 9: return SYS_GAL;
    case 20: return SYS_GLO;
    case 22: return SYS_BDS;
    case 33: return SYS_IRN;
    default: return 0;
    }
}

int navwordcheck(int sys, int prn, const uint32 *w)
{
    if (sys == SYS_GAL) return 1;
    if (sys == SYS_GLO) return (w[0] >> 24) != 0;
    if (sys == SYS_IRN) return !(w[8] >> 31);
    if (prn == 183 && (w[7] & 0x20)) return 0;
    for (int i = 0; i < 10; i++)
        if (w[i] >= (1u << 30)) return 0;
    return 1;
}

int subfrmcheck(rawdecoder_t *raw, const uint32 *w, int sat)
{
    int prn;
    int sys = satindexsys(sat, &prn);
    if (sys == SYS_GPS) {
        int id = (int)field(w[1], 8, 10);
        if (id == 0 || id > 5) {
            dbgprint(2, "orvik gps subframe id error: prn=%2d id=%d", prn, id);
            return 0;
        }
        int sow = (int)field(w[1], 13, 29) * 6;
        int expect = (sow % 30) / 6;
        if (expect == 0) expect = 5;
        if (expect != id) {
            dbgprint(2, "orvik gps subframe id error: prn=%2d id=%d sow=%d", prn, id, sow);
            return 0;
        }
        /* the week of subframe 1 only, and only from a healthy satellite */
        int week = id == 1 && field(w[2], 8, 13) == 0 ? adjgpsweek((int)field(w[2], 20, 29)) : 0;
        newtime(raw, gpsweektoetime(week, sow));
        return 1;
    }
    if (sys == SYS_BDS) {
        int fraid = (int)field(w[0], 12, 14);
        if (fraid == 0 || fraid > 5) {
            dbgprint(2, "orvik bds subframe id error: prn=%2d id=%d", prn, fraid);
            return 0;
        }
        int sow = (int)(field(w[0], 4, 11) * 4096 + field(w[1], 18, 29));
        int page = 0, expect = 0, hi = 0;
        if (bds_geo(prn)) {
            if (fraid == 1)
                page = (int)field(w[1], 14, 17), hi = 10, expect = (sow / 3) % 10 + 1;
            else if (fraid == 2)
                page = (int)field(w[1], 13, 16), hi = 6, expect = (sow / 3) % 6 + 1;
            else if (fraid == 5)
                page = (int)field(w[1], 10, 16), hi = 120, expect = (sow / 3) % 120 + 1;
        } else {
            if (fraid != (sow % 30) / 6 + 1) {
                dbgprint(2, "orvik bds subframe id error: prn=%2d id=%d sow=%d", prn, fraid, sow);
                return 0;
            }
            if (fraid >= 4)
                page = (int)field(w[1], 10, 16), hi = 24,
                expect = ((sow - 6 * fraid + 6) / 30) % 24 + 1;
        }
        if (hi) {
            if (page < 1 || page > hi) {
                dbgprint(2, "orvik bds subframe page number error: prn=%2d pgn=%d", prn, page);
                return 0;
            }
            if (page != expect) {
                if (bds_geo(prn) && fraid == 2 && prn <= 63) raw->native_state.bdsflags[prn] |= 2;
                dbgprint(2, "orvik bds subframe page number error: prn=%2d pgn=%d sow=%d", prn,
                         page, sow);
                return 0;
            }
        }
        int week = 0;
        if (fraid == 1 && !bds_geo(prn) && !(w[1] >> 17 & 1))
            week = (int)field(w[2], 17, 29);
        else if (fraid == 1 && bds_geo(prn) && page == 1 && !(w[1] >> 13 & 1))
            week = (int)field(w[2], 13, 25);
        /* the start of the next subframe (MEO/IGSO) or of the next 3-s
         * frame of a GEO's subframe 5 */
        if (!bds_geo(prn))
            newtime(raw, etimebds2gps(bdsweektoetime(week, sow + 6)));
        else if (fraid == 5)
            newtime(raw, etimebds2gps(bdsweektoetime(week, sow + 3)));
        return 1;
    }
    if (sys == SYS_GLO) {
        int n = (int)field(w[0], 16, 19);
        if (n == 0) {
            dbgprint(2, "orvik glo subframe id number error: prn=%2d id=%d", prn, n);
            return 0;
        }
        uint8 s[12];
        glo_bytes(w, s);
        if (!glostr_check(s)) {
            dbgprint(2, "orvik glo string hamming error: sat=%2d", sat);
            return -1;
        }
        return 1;
    }
    return 1;
}

int decode_gpsrawcanav(rawdecoder_t *raw, int type)
{
    const uint8 *pl = raw->frame + kHead;
    int paylen = raw->frame_len - 6 - (type == 18 ? 4 : 0);
    int headlen = type == 10 ? 16 : 4;
    if (paylen < headlen) return -1;
    int prn = type == 10 ? pl[4] : pl[1];
    int sigtype = type == 10 ? pl[8] : pl[2];
    int sys = sigtype2sys(sigtype);
    /* the QZSS PRNs of a GPS signal type are QZSS, whose words go to the
     * GPS/QZSS subframe handling as those of types 16 and 19 do */
    if (sys == SYS_GPS && prn >= 193 && prn <= 202) sys = SYS_QZS;
    int sat = satindex(sys, prn);
    if (!sat) return -1;
    int nwords = sys == SYS_GLO ? 3 : 10;
    if (paylen < headlen + 4 * nwords) return -1;
    uint32 w[10] = { 0 };
    words_of(pl + headlen, nwords, w);
    if (!navwordcheck(sys, prn, w)) {
        dbgprint(3, "orvik nav msg crc error:%d", sat);
        return -1;
    }
    if (subfrmcheck(raw, w, sat) != 1) return -1;
    PutRawEphWords(raw, w, sat);
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS: return file_gps(raw, sat, w);
    case SYS_BDS: return file_bds(raw, sat, prn, w);
    case SYS_GLO: return file_glo(raw, sat, 0, w, true);
    default: return 0;
    }
}

int decode_rawnavbits(rawdecoder_t *raw, const uint8 *src)
{
    uint8 rec[kRecLen];
    if (src) {
        memcpy(rec, src, kRecLen);
    } else {
        if (raw->frame_len < kHead + kRecLen + 2) return -1;
        memcpy(rec, raw->frame + kHead, kRecLen);
    }
    int prn = rec[4], ft = rec[7];
    if (ft == 33) {
        int nsat = satindex(SYS_IRN, prn);
        if (!nsat) return -1;
        if (!irnssframe(raw, nsat, rec)) return 0;
    } else {
        decodenavbits(rec, nullptr);
    }
    int sys = frametype2sys(ft, prn);
    if (!sys) return -1;
    int sat = (sys == SYS_GLO && prn >= 93 && prn <= 106) ? satindex(SYS_GLO, prn - 92)
                                                          : satindex(sys, prn);
    if (!sat) return -1;
    uint32 w[10];
    words_of(rec + 12, 10, w);
    if (!navwordcheck(sys, prn, w)) {
        dbgprint(3, "orvik nav msg crc error:%d", sat);
        return -1;
    }
    if (subfrmcheck(raw, w, sat) != 1) return -1;
    PutRawEphWords(raw, w, sat);
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS: return file_gps(raw, sat, w);
    case SYS_BDS: return file_bds(raw, sat, prn, w);
    case SYS_GLO: return file_glo(raw, sat, (prn >= 93 && prn <= 106) ? prn - 100 : -100, w, false);
    case SYS_GAL: return file_gal(raw, sat, rec + 12);
    case SYS_IRN: return file_navic(raw, sat, rec + 12);
    default: return 0;
    }
}
