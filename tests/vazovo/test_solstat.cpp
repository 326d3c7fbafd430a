/* Solution status files and the "$POS" status position line. */
#include "textlog_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using namespace textlog;

namespace
{

// One complete "$SAT" line with 19 values after the tag. The decoder test, the stat-file reader
// and the byte-by-byte input below all reuse it as the known-good line.
const char SAT_COMMA[] =
    "$SAT,2200,100000.000,G05,1,180.0,45.0,0.1234,-0.0012,1,45,2,1,120,0,3,4,5,6,7\n";

} /* namespace */

TEST(SolStat, SatLineFields)
{
    solstatus_t a, b;
    ASSERT_EQ(decode_solstat(SAT_COMMA, &a), 1);
    // The same line with every comma turned into a blank must decode to a byte-identical record.
    // This shows the decoder treats either character as a field separator.
    std::string blanks = SAT_COMMA;
    for (char &c : blanks)
        if (c == ',') c = ' ';
    ASSERT_EQ(decode_solstat(blanks.c_str(), &b), 1);
    EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);

    EXPECT_EQ(a.sat, satidparse("G05"));
    EXPECT_EQ(a.freq, 1);
    // 180.0 degrees of azimuth comes back as π, and 45.0 degrees of elevation as 45·VZ_D2R. The
    // decoder stores both angles as radians in floats.
    EXPECT_FLOAT_EQ(a.azimuth, (float)VZ_PI);
    EXPECT_FLOAT_EQ(a.elevation, (float)(45 * VZ_D2R));
    EXPECT_FLOAT_EQ(a.code_resid, 0.1234f);
    EXPECT_EQ(a.flags, 42); /* valid 1, slip 1, fix 2 */
    EXPECT_EQ(a.cn0, 180);
    EXPECT_EQ(a.lock_count, 120);
    EXPECT_EQ(a.slip_count, 3);
    EXPECT_EQ(a.reject_count, 4);
    EXPECT_EQ(a.aux_a, 5);
    EXPECT_EQ(a.aux_b, 6);
    EXPECT_EQ(a.aux_c, 7);
    int week;
    // The record's time is built from week 2200 and 100000.000 seconds of week. Splitting it back
    // into a week gives exactly those seconds.
    EXPECT_DOUBLE_EQ(etimetogpsweek(a.time, &week), 100000.0);
}

TEST(SolStat, ShortAndBadLines)
{
    solstatus_t s;
    struct Case {
        const char *line;
        int want;
    } cases[] = {
        /* cut after the slip count (15 values) */
        { "$SAT,2200,1.0,G05,1,180.0,45.0,0.1,0.1,1,45,2,1,120,0,3", 1 },
        /* cut after the outage count (14 values) */
        { "$SAT,2200,1.0,G05,1,180.0,45.0,0.1,0.1,1,45,2,1,120,0", 0 },
        { "$SAT,2200,1.0,X99,1,180.0,45.0,0.1,0.1,1,45,2,1,120,0,3", 0 },
        /* an id longer than its 32-byte field */
        { "$SAT,2200,1.0,G0512345678901234567890123456789012345,1,180.0,45.0,0.1,0.1,1,45,2,1,120,"
          "0,3",
          0 },
        { "$POS,2200,1.0,1,1,2,3,0,0,0", 0 },
    };
    // The first two cases fix the shortest accepted line: 15 values decode and 14 do not. An
    // unknown id, an id too long for its field and a "$POS" line are all rejected.
    for (const auto &c : cases) EXPECT_EQ(decode_solstat(c.line, &s), c.want) << c.line;
    // The last case above failed, so this call decodes the 15-value line again. Its missing
    // trailing fields, such as reject_count and aux_c, must come back as zero rather than as
    // values left over from an earlier decode.
    ASSERT_EQ(decode_solstat(cases[0].line, &s), 1);
    EXPECT_EQ(s.reject_count, 0);
    EXPECT_EQ(s.aux_c, 0);
}

TEST(SolStat, PosLine)
{
    auto sol = new_sol();
    ASSERT_EQ(
        decode_solssss("$POS,2200,100.000,1,-3957199.1,3310199.2,3737711.3,0.1,0.2,0.3", sol.get()),
        1);
    EXPECT_EQ(sol->status, 1);
    EXPECT_DOUBLE_EQ(sol->pos[1], 3310199.2);
    // The line carries 0.1, 0.2 and 0.3 as standard deviations, and the decoder stores their
    // squares. For example, 0.3 becomes 0.09 in pos_var[2].
    EXPECT_FLOAT_EQ(sol->pos_var[2], 0.09f);
    // A "$POS" line without the three deviations still decodes, with the variances left at zero.
    ASSERT_EQ(decode_solssss("$POS,2200,100.000,1,-3957199.1,3310199.2,3737711.3", sol.get()), 1);
    EXPECT_EQ(sol->pos_var[0], 0.0f);
    // These lines are rejected in turn for week 0, an all-zero position, status 0 and a tag other
    // than "$POS".
    EXPECT_EQ(decode_solssss("$POS,0,100.000,1,1,2,3", sol.get()), 0);
    EXPECT_EQ(decode_solssss("$POS,2200,100.000,1,0,0,0", sol.get()), 0);
    EXPECT_EQ(decode_solssss("$POS,2200,100.000,0,1,2,3", sol.get()), 0);
    EXPECT_EQ(decode_solssss("$CLK,2200,100.000,1,1,2,3", sol.get()), 0);

    /* On a stream the "$POS" line is a solution (result 1). */
    Buffer buf;
    Fed f = feed(buf.get(), "$POS,2200,100.000,5,-3957199.1,3310199.2,3737711.3,1,1,1\r\n");
    EXPECT_EQ(f.results, std::vector<int>{ 1 });
}

TEST(SolStat, ReadsTheStatFileBesideASolutionPath)
{
    char tmpl[] = "/tmp/marlite_statXXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    // Only the ".stat" file is written. The reader is handed the ".pos" path and opens that path
    // with ".stat" appended.
    std::string pos = std::string(tmpl) + ".pos", stat = pos + ".stat";
    FILE *fp = fopen(stat.c_str(), "w");
    fputs("$POS,2200,101.000,1,1,2,3,0,0,0\n", fp);
    fputs("$SAT,2200,101.000,G07,1,10.0,20.0,0,0,1,40,0,0,1,0,0,0\n", fp);
    fputs("$SAT,2200,100.000,G05,1,10.0,20.0,0,0,1,40,0,0,1,0,0,0\n", fp);
    fputs("$SAT,2200,120.000,G05,1,10.0,20.0,0,0,1,40,0,0,1,0,0,0\n", fp);
    fclose(fp);
    char *files[] = { (char *)pos.c_str() };
    solstatbuffer_t buf = {};
    ASSERT_EQ(readsolstat(files, 1, &buf), 1);
    // The "$POS" line is not stored, so only the three "$SAT" lines count.
    ASSERT_EQ(buf.count, 3);
    EXPECT_EQ(buf.records[0].sat, satidparse("G05")); /* sorted by time */
    freesolstatbuf(&buf);
    epochtime_t none = { 0, 0.0 };
    // With a 30 s interval, only records whose seconds of week fall on the grid are kept. 120 is a
    // multiple of 30, while 100 and 101 are not, which leaves one record.
    ASSERT_EQ(readsolstatt(files, 1, none, none, 30.0, &buf), 1);
    EXPECT_EQ(buf.count, 1); /* 100 s is off the 30 s grid, 101 too */
    freesolstatbuf(&buf);

    std::unique_ptr<solstatbuffer_t> sb(new solstatbuffer_t());
    int kept = 0;
    // inputsolstat returns 1 only for the byte that completes a line, so one full line fed byte by
    // byte sums to 1.
    for (const char *c = SAT_COMMA; *c; c++)
        kept += inputsolstat((uint8)*c, none, none, 0, sb.get());
    EXPECT_EQ(kept, 1);
    freesolstatbuf(sb.get());
    // Both the stat file and the empty file made by mkstemp are removed.
    unlink(stat.c_str());
    unlink(tmpl);
}

/* The status reader drops an overlong line whole, so no piece of it is read
 * as a "$SAT" line, and when its buffer cannot grow it keeps what it read and
 * reports the failure. */
TEST(SolStat, ReaderOverlongLinesAndOutOfMemory)
{
    char tmpl[] = "/tmp/marlite_statXXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    std::string pos = std::string(tmpl) + ".pos", stat = pos + ".stat";
    char *files[] = { (char *)pos.c_str() };
    epochtime_t none = { 0, 0.0 };
    auto write = [&](const std::string &text) {
        FILE *fp = fopen(stat.c_str(), "w");
        fwrite(text.data(), 1, text.size(), fp);
        fclose(fp);
    };

    /* A "$SAT" line hidden at the buffer boundary of a long "$POS" line. */
    write(std::string("$POS") + std::string(SOL_LINE_MAX - 1 - 4, 'x') + SAT_COMMA + SAT_COMMA);
    solstatbuffer_t buf = {};
    EXPECT_EQ(readsolstat(files, 1, &buf), 1);
    EXPECT_EQ(buf.count, 1);
    freesolstatbuf(&buf);

    std::string text;
    char line[128];
    // 8202 lines, ten more than the 8192 records the buffer reaches before this read must grow it.
    const int n = 8192 + 10;
    for (int i = 0; i < n; i++) {
        snprintf(line, sizeof(line), "$SAT,2200,%d.000,G05,1,10.0,20.0,0,0,1,40,0,0,1,0,0,0\n", i);
        text += line;
    }
    write(text);
    {
        // While this guard lives, reallocation fails. The reader returns -1 but keeps the 8192
        // records already stored, in file order, with times 0 through 8191.
        FailingRealloc fail(1);
        EXPECT_EQ(readsolstatt(files, 1, none, none, 0.0, &buf), -1);
    }
    ASSERT_EQ(buf.count, 8192);
    int week;
    EXPECT_DOUBLE_EQ(etimetogpsweek(buf.records[0].time, &week), 0.0);
    EXPECT_DOUBLE_EQ(etimetogpsweek(buf.records[8191].time, &week), 8191.0);
    freesolstatbuf(&buf);
    unlink(stat.c_str());
    unlink(tmpl);
}
