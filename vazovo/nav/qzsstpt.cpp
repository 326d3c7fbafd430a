/*
 * QZSS page-pattern tracker: QZSS satellites broadcast the pages of
 * subframes 4 and 5 (IS-QZSS-PNT, data ID 3) in a repeating sequence of
 * their own. The tracker learns the sequence of page ids (SV ID field of
 * word 3) of each subframe from consecutive subframes, then checks later
 * subframes against it and answers which page a subframe with a given TOW
 * count carries. A subframe 4 carries TOW counts 5k + 4, a subframe 5 5k + 5
 * (k the 30-s frame of the week); TOW count 0 of a subframe 5 ends the week
 * and counts as 100,800.
 */
#include "vazovo/nav/ephslip_internal.h"
#include "vazovo/vazovo.h"

#include <cstring>

namespace
{

const int kMaxLearn = 128;  /* entries of a table while learning */
const int kMaxHeader = 64;  /* entries of a table in the header */
const int kCloseAt = 68;    /* both tables longer: look for the periods */
const int kMaxChanges = 10; /* mismatches a table survives */
const uint32 kWeekTow = 100800;
const int kHeadLen5 = 1, kHeadTab4 = 2, kHeadTab5 = 66;

/* The tracker, one per process, all zero at the start: learning, empty
 * tables. */
struct QzssTptState {
    uint8 valid;          /* 0 learning, 1 tracking */
    uint8 len4, changes4; /* subframe 4: entries, mismatches counted while tracking */
    uint8 len5, changes5; /* the same for subframe 5 */
    uint8 pattern4[kMaxLearn];
    uint32 changetime4; /* TOW count of the last mismatch, 0 none */
    uint32 start4;      /* TOW count of entry 0 while learning */
    uint32 changetime5;
    uint8 pattern5[kMaxLearn];
    uint32 start5;
    uint32 lasttow; /* TOW count of the previous call, either subframe */
};

QzssTptState g_tpt;

/* The members of the table of one subframe (4 or 5). */
struct Table {
    uint8 &len, &changes;
    uint8 *pattern;
    uint32 &changetime, &start;
};

Table table(int sf)
{
    QzssTptState &s = g_tpt;
    return sf == 4 ? Table{ s.len4, s.changes4, s.pattern4, s.changetime4, s.start4 }
                   : Table{ s.len5, s.changes5, s.pattern5, s.changetime5, s.start5 };
}

const uint8 kDefault4[] = { 51, 56 };
const uint8 kDefault5[] = { 1, 61, 2, 61, 7, 61, 3, 61, 0, 61, 0, 61, 0, 61, 0, 61, 0, 61, 55, 61 };

uint32 week_end(int sf, uint32 tow)
{
    return (sf == 5 && tow == 0) ? kWeekTow : tow;
}

/* Frame number of a subframe 4 or 5, -1 for a count that cannot be one. */
int64 frame_of(int sf, uint32 tow)
{
    int64 n = (int64)week_end(sf, tow) - sf;
    return n < 0 ? -1 : n / 5;
}

void learn(int sf, uint32 n, uint8 page)
{
    Table tb = table(sf);
    if (n != g_tpt.lasttow) {
        if (tb.len >= kMaxLearn) tb.len = 0;
        if (n < tb.start || n - tb.start != 5u * tb.len) tb.len = 0;
        tb.pattern[tb.len++] = page;
        dbgprint(2, "QZSS TPT%d[%d]=%d;", sf, (int)n, page);
        if (tb.len == 1) tb.start = n;
    } else if (tb.len > 0 && tb.pattern[tb.len - 1] != page) {
        dbgprint(2, "QZSS TPT%d Error[%d]=%d %d;", sf, (int)n, tb.pattern[tb.len - 1], page);
        tb.len = 0;
    }
}

/* Period of a learnt table and its alignment to the frame numbers. */
void close_table(int sf)
{
    Table tb = table(sf);
    int n = tb.len;
    tb.len = 0;
    for (int j = 1; j < n - 4; j++) {
        if (memcmp(tb.pattern + j, tb.pattern, 5) == 0) {
            tb.len = (uint8)j;
            break;
        }
    }
    int L = tb.len;
    if (!L) return;
    int64 first = sf == 4 ? ((int64)tb.start - 4) / 5 : (int64)tb.start / 5 - 1;
    for (int j = 0; j < L; j++) {
        if ((first + j) % L != 0) continue;
        uint8 rot[kMaxLearn];
        for (int k = 0; k < L; k++) rot[k] = tb.pattern[(j + k) % L];
        memcpy(tb.pattern, rot, (size_t)L);
        break;
    }
}

void header_write(int len4, const uint8 *tab4, int len5, const uint8 *tab5)
{
    uint8 *h = ephslip_store() + RAWEPH_HEADER_OFF;
    h[0] = (uint8)len4;
    h[kHeadLen5] = (uint8)len5;
    if (len4 > 0) memcpy(h + kHeadTab4, tab4, (size_t)len4);
    if (len5 > 0) memcpy(h + kHeadTab5, tab5, (size_t)len5);
}

void track(int sf, uint32 n, uint8 page)
{
    for (int s = 4; s <= 5; s++) {
        Table tb = table(s);
        if (s != sf || tb.len == 0) continue;
        int p = QzssTptIndex(s, n);
        if (p < 0 || tb.pattern[p] == page) continue;
        dbgprint(2, "QZSS TPT%d Changed[%d]=%d %d;", s, (int)n, tb.pattern[p], page);
        tb.changes++;
        tb.changetime = n;
        if (tb.changes > kMaxChanges) tb.len = tb.changes = 0, tb.changetime = 0;
    }
    if (g_tpt.len4 == 0 && g_tpt.len5 == 0) g_tpt.valid = 0;
    for (int s = 4; s <= 5; s++) {
        Table tb = table(s);
        if (!tb.changes || !tb.len) continue;
        uint32 age = tb.changetime < n   ? n - tb.changetime
                     : tb.changetime > n ? n + kWeekTow - tb.changetime
                                         : 0;
        if (age > 2u * tb.len) tb.changes = 0, tb.changetime = 0;
    }
}

} // namespace

void TrackQzssTpt(uint8 subframe, uint32 tow, uint8 page)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    uint32 n = (subframe == 4 || subframe == 5) ? week_end(subframe, tow) : tow;
    if (!g_tpt.valid) {
        if (subframe == 4 || subframe == 5) learn(subframe, n, page);
        if (subframe == 5 && n != g_tpt.lasttow && g_tpt.len4 > kCloseAt && g_tpt.len5 > kCloseAt) {
            close_table(4);
            close_table(5);
            if (g_tpt.len4 || g_tpt.len5) {
                g_tpt.valid = 1;
                g_tpt.changes4 = g_tpt.changes5 = 0;
                g_tpt.changetime4 = g_tpt.changetime5 = 0;
                /* periods beyond the header's 64 entries are not saved */
                int l4 = g_tpt.len4 <= kMaxHeader ? g_tpt.len4 : 0;
                int l5 = g_tpt.len5 <= kMaxHeader ? g_tpt.len5 : 0;
                SaveQzssTptHeader(l4, g_tpt.pattern4, l5, g_tpt.pattern5);
            }
        }
    } else {
        track(subframe, n, page);
    }
    g_tpt.lasttow = n;
}

int QzssTptIndex(int subframe, uint32 tow)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    if (!g_tpt.valid || (subframe != 4 && subframe != 5)) return -1;
    int len = table(subframe).len;
    int64 f = frame_of(subframe, tow);
    if (!len || f < 0) return -1;
    return (int)(f % len);
}

int QzssTptPageAt(int subframe, int position)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    if (!g_tpt.valid || (subframe != 4 && subframe != 5)) return -1;
    const Table tb = table(subframe);
    uint8 p = (uint8)position;
    if (!tb.len || p >= tb.len) return -1;
    return tb.pattern[p];
}

int QzssTptPage(int subframe, uint32 tow)
{
    int p = QzssTptIndex(subframe, tow);
    return p < 0 ? -1 : QzssTptPageAt(subframe, p);
}

int QzssPageSlot(int page)
{
    if (page >= 0 && page <= 10) return page;
    switch (page) {
    case 51: return 11;
    case 55: return 12;
    case 56: return 13;
    case 61: return 14;
    default: return -1;
    }
}

int QzssTptSlot(int subframe, uint32 tow)
{
    int page = QzssTptPage(subframe, tow);
    return page < 0 ? -1 : QzssPageSlot(page);
}

uint8 IsQzssTptValid(void)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    return g_tpt.valid;
}

void SaveQzssTptHeader(int len4, const uint8 *tab4, int len5, const uint8 *tab5)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    if (len4 < 0 || len4 > kMaxHeader || !tab4) len4 = 0;
    if (len5 < 0 || len5 > kMaxHeader || !tab5) len5 = 0;
    header_write(len4, tab4, len5, tab5);
}

int RestoreQzssTpt(const uint8 *header)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    int len[2] = { header ? header[0] : 0, header ? header[kHeadLen5] : 0 };
    for (int i = 0; i < 2; i++) {
        Table tb = table(4 + i);
        if (len[i] > kMaxHeader) len[i] = 0;
        tb.len = (uint8)len[i];
        if (len[i]) memcpy(tb.pattern, header + (i ? kHeadTab5 : kHeadTab4), (size_t)len[i]);
        tb.changes = 0;
        tb.changetime = 0;
        tb.start = 0;
    }
    g_tpt.valid = (len[0] && len[1]) ? 1 : 0;
    if (!g_tpt.valid) {
        g_tpt.len4 = sizeof kDefault4;
        memcpy(g_tpt.pattern4, kDefault4, sizeof kDefault4);
        g_tpt.len5 = sizeof kDefault5;
        memcpy(g_tpt.pattern5, kDefault5, sizeof kDefault5);
        g_tpt.valid = 1;
    }
    return 0;
}

void QzssTptReset(void)
{
    std::lock_guard<std::recursive_mutex> lock(ephslip_lock());
    memset(&g_tpt, 0, sizeof g_tpt);
}
