/* Text line assembly, checksums, dispatch and the solution buffer. */
#include "textlog_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace textlog;

namespace
{

// GGA_BODY carries a time and a position but no date. RMC_BODY carries the date 140520. Both are
// bodies without the leading '$' and checksum, and they are passed through nmea() before feeding.
const std::string GGA_BODY =
    "GPGGA,220134.00,3725.4168121,N,12205.6498009,W,1,14,1.0,2.70,M,-32.64,M,,";
const std::string RMC_BODY = "GPRMC,220134.00,A,3725.417,N,12205.650,W,0.0,192.8,140520,,,A";

std::string data(const char *name)
{
    // Builds a path to a named file under the MARLITE_TEST_DATA directory.
    return std::string(MARLITE_TEST_DATA) + "/" + name;
}

} /* namespace */

TEST(TextLine, GgaByteByByteNeedsADateThenDecodesOnLf)
{
    Buffer buf;
    std::string gga = nmea(GGA_BODY);
    /* No date yet: the GGA alone decodes to nothing. */
    Fed f = feed(buf.get(), gga);
    EXPECT_TRUE(f.results.empty());

    f = feed(buf.get(), nmea(RMC_BODY));
    // The RMC decodes to result 2 and leaves its date in the buffer. Later GGA lines can then be
    // dated.
    ASSERT_EQ(f.results, std::vector<int>{ 2 });

    epochtime_t none = { 0, 0.0 };
    auto sol = new_sol();
    // Fed one byte at a time, every byte but the last returns 0. The final byte, which completes
    // the line, returns 218.
    for (size_t i = 0; i < gga.size(); i++) {
        int r = inputsol((uint8)gga[i], none, none, 0, 0, &solopts_default, buf.get(), sol.get());
        if (i + 1 < gga.size())
            ASSERT_EQ(r, 0) << i;
        else
            ASSERT_EQ(r, 218);
    }
    double ep[6];
    // sol->time is GPS time, so it is shifted to UTC before the calendar split. The result is
    // 2020-05-14 from the RMC date and 22:01:34 from the GGA time 220134.00.
    etimetocal(etimegps2utc(sol->time), ep);
    EXPECT_EQ(ep[0], 2020);
    EXPECT_EQ(ep[1], 5);
    EXPECT_EQ(ep[2], 14);
    EXPECT_EQ(ep[3], 22);
    EXPECT_EQ(ep[4], 1);
    EXPECT_NEAR(ep[5], 34.0, 1e-6);
    double lat, lon, h;
    llh_deg(*sol, &lat, &lon, &h);
    // 3725.4168121 is read as 37 degrees plus 25.4168121 minutes, and the W hemisphere makes the
    // longitude negative.
    EXPECT_NEAR(lat, 37 + 25.4168121 / 60, 1e-9);
    EXPECT_NEAR(lon, -(122 + 5.6498009 / 60), 1e-9);
    // The height is the GGA altitude 2.70 plus the geoid separation -32.64.
    EXPECT_NEAR(h, 2.70 - 32.64, 1e-4);
    // GGA quality 1 comes back as status 5.
    EXPECT_EQ(sol->status, 5);
    EXPECT_EQ(sol->num_sats, 14);
    EXPECT_DOUBLE_EQ(sol->dop[2], 1.0);
    EXPECT_EQ(sol->sol_type, 0);
    // The buffer's last_time follows the time of the solution just decoded.
    EXPECT_EQ(etimediff(buf->last_time, sol->time), 0.0);
}

/* Variants of one good line: what survives and what is dropped. */
TEST(TextLine, FramingVariants)
{
    const std::string rmc = nmea(RMC_BODY);
    std::string flipped = rmc;
    // size-3 is the last checksum hex digit before "\r\n", and XOR 1 flips its low bit. The
    // checksum then no longer matches.
    flipped[flipped.size() - 3] ^= 1; /* last checksum digit */
    // nocr replaces the closing "\r\n" with a single "\n".
    std::string nocr = rmc.substr(0, rmc.size() - 2) + "\n";
    std::string nostar = "$" + RMC_BODY + "\r\n";
    struct Case {
        const char *name;
        std::string text;
        std::vector<int> want;
    } cases[] = {
        { "whole line", rmc, { 2 } },
        { "checksum flipped", flipped, {} },
        { "without '*'", nostar, {} },
        /* LF-only lines (Unix logs) keep their checksum test. */
        { "LF without CR", nocr, { 2 } },
        { "garbage before", "xx,12,*99\r" + rmc, { 2 } },
        { "cut by a new '$'", rmc.substr(0, 30) + rmc, { 2 } },
        { "cut by '#'", rmc.substr(0, 30) + "#" + rmc, { 2 } },
        { "cut by byte 0xB0", rmc.substr(0, 30) + "\xB0" + rmc, { 2 } },
        { "0xB0 inside", rmc.substr(0, 30) + "\xB0" + rmc.substr(30), {} },
        { "two lines back to back", rmc + rmc, { 2, 2 } },
        { "checksum FC accepted", "$" + RMC_BODY + "*FC\r\n", { 2 } },
        { "checksum without digits", "$" + RMC_BODY + "*\r\n", {} },
    };
    for (const auto &c : cases) {
        // A fresh buffer per case keeps partial lines and dates from leaking between cases.
        Buffer buf;
        EXPECT_EQ(feed(buf.get(), c.text).results, c.want) << c.name;
    }
}

TEST(TextLine, DisconnectLineKeepsLastTime)
{
    Buffer buf;
    feed(buf.get(), nmea(RMC_BODY));
    epochtime_t before = buf->last_time;
    Fed f = feed(buf.get(), "$_DISCONNECT\r\n");
    // "$_DISCONNECT" with CR LF yields -1 and leaves last_time untouched. Sent with only LF, the
    // next call yields nothing at all.
    EXPECT_EQ(f.results, std::vector<int>{ -1 });
    EXPECT_EQ(etimediff(buf->last_time, before), 0.0);
    EXPECT_TRUE(feed(buf.get(), "$_DISCONNECT\n").results.empty());
}

TEST(TextLine, OverlongLineIsDecodedAtItsLimit)
{
    Buffer buf;
    std::string junk(SOL_LINE_MAX - 1, 'a');
    epochtime_t none = { 0, 0.0 };
    auto sol = new_sol();
    for (size_t i = 0; i < junk.size(); i++) {
        inputsol((uint8)junk[i], none, none, 0, 0, &solopts_default, buf.get(), sol.get());
    }
    EXPECT_EQ(buf->line_len, 0); /* decoded at 8191 bytes, next byte starts fresh */
    // The forced decode leaves no residue, so a normal line right after it still decodes.
    EXPECT_EQ(feed(buf.get(), nmea(RMC_BODY)).results, std::vector<int>{ 2 });
}

TEST(TextLine, ManyFieldsKeepTheFirst128)
{
    Buffer buf;
    std::string body = RMC_BODY;
    // 300 extra ",1" fields are appended after the RMC's own fields. The line still decodes to 2.
    for (int i = 0; i < 300; i++) body += ",1";
    EXPECT_EQ(feed(buf.get(), nmea(body)).results, std::vector<int>{ 2 });
}

TEST(TextLine, Classifiers)
{
    // '$' sentences, including proprietary ones such as "$PASHR", and '#' logs are accepted.
    // "$PTNL", "$KSXT" and the short "#AB" are not.
    EXPECT_TRUE(is_nmealine("$GNGGA,1"));
    EXPECT_TRUE(is_nmealine("$PASHR,1"));
    EXPECT_TRUE(is_nmealine("#ANYLOGA,1"));
    EXPECT_FALSE(is_nmealine("$PTNL,PJK"));
    EXPECT_FALSE(is_nmealine("$KSXT,1,2"));
    EXPECT_FALSE(is_nmealine("#AB"));
    EXPECT_TRUE(is_statline("$POS,2200"));
    EXPECT_TRUE(is_statline("$SAT,2200"));
    // "$SAT," with nothing after the comma is not a status line, while "$SAT,2200" is.
    EXPECT_FALSE(is_statline("$SAT,"));
    EXPECT_FALSE(is_statline("$GPGGA,1"));
}

TEST(TextLine, CrcOfAsciiLogsIsEnforced)
{
    /* A real receiver line (novatel_edie test vectors) with its own CRC. */
    const std::string real =
        "#BESTPOSA,COM1,0,60.5,FINESTEERING,2166,327153.000,02000000,b1f6,16248;SOL_COMPUTED,"
        "WAAS,51.15043699323,-114.03067932462,1096.9772,-17.0000,WGS84,0.6074,0.5792,0.9564,"
        "\"131\",7.000,0.000,42,34,34,28,00,0b,1f,37*47bbdc4f\r\n";
    // The '#' log ends in an eight-hex-digit CRC after '*', and the unchanged line passes.
    EXPECT_EQ(check_nmeasum(real.c_str()), 1);
    std::string bad = real;
    // Changing one body byte makes the stored CRC fail.
    bad[60] = bad[60] == '1' ? '2' : '1';
    EXPECT_EQ(check_nmeasum(bad.c_str()), 0);
    // "*FCFCFCFC" passes even with a corrupted body. It is accepted in place of a real CRC.
    std::string marked = real.substr(0, real.find('*')) + "*FCFCFCFC\r\n";
    marked[60] = 'x';
    EXPECT_EQ(check_nmeasum(marked.c_str()), 1);
    EXPECT_EQ(check_nmeasum("plain text without a mark\r\n"), 0);
    // A line with no '*' fails, while this '%' line with "*1" passes.
    EXPECT_EQ(check_nmeasum("%header *1\r\n"), 1);
}

TEST(TextLine, RealNmeaFilesWithAndWithoutChecksums)
{
    struct Case {
        const char *file;
        std::vector<int> want;
    } cases[] = {
        /* GGA before any date gives nothing; the second GGA has the RMC's date. */
        { "nmea_w_correct_checksum.nmea", { 2, 218, 2 } },
        /* Both RMC checksums are wrong: no date, so no GGA either. */
        { "nmea_w_wrong_checksum.nmea", {} },
        { "nmea_no_checksum.nmea", {} },
    };
    for (const auto &c : cases) {
        Buffer buf;
        // Each file is fed whole into a fresh buffer, and the result codes are compared in order.
        EXPECT_EQ(feed(buf.get(), slurp(data(c.file))).results, c.want) << c.file;
    }
}

TEST(TextLine, RealPixel6LoggerLines)
{
    /* "NMEA,$GPGGA,...*63,1699400577561" lines of an Android logger. */
    Buffer buf;
    Fed f = feed(buf.get(), slurp(data("pixel6.nmea")));
    int rmc = 0, gga = 0;
    for (int r : f.results) {
        // Result 2 marks a decoded RMC and 218 a decoded GGA.
        rmc += r == 2;
        gga += r == 218;
    }
    EXPECT_GT(rmc, 10);
    EXPECT_EQ(gga, rmc - 1); /* the first GGA precedes the first date */
    // sols holds the decoded solutions in order, so back() is the last one in the file.
    const sol_t &last = f.sols.back();
    double lat, lon, h;
    llh_deg(last, &lat, &lon, &h);
    EXPECT_NEAR(lat, 37.4, 0.1);
    EXPECT_NEAR(lon, -122.2, 0.1);
    double ep[6];
    etimetocal(etimegps2utc(last.time), ep);
    EXPECT_EQ(ep[0], 2023);
    EXPECT_EQ(ep[1], 11);
    EXPECT_EQ(ep[2], 7);
}

TEST(TextLine, RealMixedSentencesFromPyubx2)
{
    Buffer buf;
    Fed f = feed(buf.get(), slurp(data("pygpsdata-NMEA.log")));
    /* Only standard sentences with dates count; $PUBX, $GPWPL, $PGRM* and
     * the like decode to nothing and never crash. */
    for (int r : f.results) EXPECT_TRUE(r == 2 || r == 218 || r == 1) << r;
}

TEST(TextLine, RealBestposFileAllLinesDecode)
{
    Buffer buf;
    Fed f = feed(buf.get(), slurp(data("BESTPOS.GPS")));
    // Exactly 1000 lines decode, each with result 42.
    ASSERT_EQ(f.results.size(), 1000u);
    for (int r : f.results) ASSERT_EQ(r, 42);
    const sol_t &s = f.sols.back();
    int week = 0;
    double tow = etimetogpsweek(s.time, &week);
    EXPECT_EQ(week, 1984);
    EXPECT_NEAR(tow, 450849.5, 1e-9);
    double lat, lon, h;
    llh_deg(s, &lat, &lon, &h);
    EXPECT_NEAR(lat, 51.11637049360, 1e-10);
    EXPECT_NEAR(lon, -114.03827102462, 1e-10);
    // The height is the sum of 1059.7447 and -16.9.
    EXPECT_NEAR(h, 1059.7447 - 16.9, 1e-4);
    EXPECT_EQ(s.status, 16); /* SINGLE */
    EXPECT_EQ(s.num_sats, 18);
    EXPECT_FLOAT_EQ(s.pos_var[0], 1.8736f);
    EXPECT_FLOAT_EQ(s.pos_var[1], 1.5644f);
    EXPECT_FLOAT_EQ(s.pos_var[2], 2.8763f);
}

/* ---- solution buffer -------------------------------------------------------- */

TEST(SolBuffer, RingKeepsTheNewestSizeMinusOne)
{
    Buffer buf;
    // A cyclic buffer of size 3 holds at most two solutions, so four adds leave only the third and
    // fourth.
    initsolbuf(buf.get(), 1, 3);
    auto sol = new_sol();
    for (int i = 1; i <= 4; i++) {
        sol->num_sats = (uint8)i;
        EXPECT_EQ(addsol(buf.get(), sol.get()), 1);
    }
    ASSERT_EQ(buf->count, 2);
    // Position 0 is the oldest solution still kept.
    EXPECT_EQ(getsol(buf.get(), 0)->num_sats, 3);
    EXPECT_EQ(getsol(buf.get(), 1)->num_sats, 4);
    // Positions past the count, and negative ones, return null.
    EXPECT_EQ(getsol(buf.get(), 2), nullptr);
    EXPECT_EQ(getsol(buf.get(), -1), nullptr);
}

/* Records are kept without their status texts: every other field comes
 * back as it was added, in a grown buffer and in a ring alike. */
TEST(SolBuffer, KeepsEveryFieldButTheTexts)
{
    auto sol = new_sol();
    unsigned char *bytes = reinterpret_cast<unsigned char *>(sol.get());
    // Every byte before texts gets the distinct pattern i*7+3. Any field that is dropped, shifted
    // or zeroed then shows up in the memcmp below.
    for (size_t i = 0; i < offsetof(sol_t, texts); i++) bytes[i] = (unsigned char)(i * 7 + 3);
    // One status text goes in, and the stored copy must report text_count 0.
    strcpy(sol->texts[0], "ZK2024-0042");
    sol->text_count = 1;
    const int index = sol->index;
    for (int cyclic : { 0, 1 }) {
        Buffer buf;
        initsolbuf(buf.get(), cyclic, 4);
        ASSERT_EQ(addsol(buf.get(), sol.get()), 1);
        ASSERT_EQ(addsol(buf.get(), sol.get()), 1);
        const sol_t *got = getsol(buf.get(), 1);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->text_count, 0) << cyclic;
        /* A grown buffer numbers its records; a ring keeps the index given. */
        EXPECT_EQ(got->index, cyclic ? index : 1);
        // The expected record is the input with its index replaced by the stored one. Bytes are
        // compared only up to texts.
        auto expect = new_sol();
        memcpy(expect.get(), sol.get(), sizeof(sol_t));
        expect->index = got->index;
        EXPECT_EQ(memcmp(got, expect.get(), offsetof(sol_t, texts)), 0) << cyclic;
        freesolbuf(buf.get());
    }
}

TEST(SolBuffer, GrownBufferIndexesAndSorts)
{
    Buffer buf;
    initsolbuf(buf.get(), 0, 0);
    auto sol = new_sol();
    const int n = 9000; /* more than one growth step */
    for (int i = 0; i < n; i++) {
        // 7919 and 9000 share no factor, so (i*7919) mod 9000 hits each second 0..8999 exactly
        // once, in scrambled order.
        sol->time = gpsweektoetime(2200, (double)((i * 7919) % n));
        ASSERT_EQ(addsol(buf.get(), sol.get()), 1);
        // The grown buffer numbers each record with its insertion position.
        ASSERT_EQ(getsol(buf.get(), i)->index, i);
    }
    ASSERT_EQ(sort_solbuf(buf.get()), 1);
    // After sorting, capacity equals the 9000 records and end is the last index.
    EXPECT_EQ(buf->capacity, n);
    EXPECT_EQ(buf->end, n - 1);
    for (int i = 0; i < n; i++) {
        int week;
        // After the sort, record i holds second i of week 2200.
        ASSERT_DOUBLE_EQ(etimetogpsweek(getsol(buf.get(), i)->time, &week), (double)i);
    }
}

TEST(SolBuffer, InitKeepsLastTime)
{
    Buffer buf;
    buf->last_time = gpsweektoetime(2000, 5.0);
    // initsolbuf and freesolbuf both leave last_time as it was.
    initsolbuf(buf.get(), 0, 0);
    freesolbuf(buf.get());
    EXPECT_EQ(buf->last_time.time, gpsweektoetime(2000, 5.0).time);
    // Sorting an empty buffer returns 0.
    EXPECT_EQ(sort_solbuf(buf.get()), 0);
}
