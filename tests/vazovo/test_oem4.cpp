/*
 * OEM-style binary logs: framing, dispatch and the ASCII re-render, checked
 * with real receiver captures and with frames built here from the OEM4
 * binary layout.
 */
#include "vazovo/oem4_internal.h"
#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "oem4_frames.h"

using oemtest::Bytes;
using oemtest::Channels;
using oemtest::feed;
using oemtest::long_frame;
using oemtest::read_file;
using oemtest::short_frame;

namespace
{

/* Frames of a capture found independently of the decoder: sync, length and
 * CRC, scanning byte by byte. */
struct FoundFrame {
    // Message id, read as little-endian 16 bits from header offset 4 of the frame.
    int id;
    // True when the third sync byte is 0x13; 0x12 marks a long header.
    bool shorthdr;
    // A frame starts here only when its CRC matched, so a sync pattern that fails its CRC is never
    // recorded.
    size_t start; /* offset of the first sync byte */
    size_t end;   /* offset of the byte after the CRC */
};

// Finds frames without the decoder so the decoder's results can be checked against them. A long
// header (third byte 0x12) gives length as the u2 at offset 8 plus 28 header bytes; a short header
// (0x13) gives it as the byte at offset 3 plus 12. The CRC is the u4 right after those bytes. For
// example, a long frame with a 72-byte body has len 100 and ends at i + 104.
std::vector<FoundFrame> scan_frames(const Bytes &d)
{
    std::vector<FoundFrame> out;
    // The loop needs at least four bytes from i onward, so the three sync bytes and the
    // short-header length byte can be read.
    for (size_t i = 0; i + 3 < d.size();) {
        if (d[i] == 0xAA && d[i + 1] == 0x44 && (d[i + 2] == 0x12 || d[i + 2] == 0x13)) {
            size_t len =
                d[i + 2] == 0x12 && i + 10 <= d.size() ? oem_u2(&d[i + 8]) + 28u : d[i + 3] + 12u;
            // The frame must fit in the buffer with its 4 CRC bytes, and the CRC-32 over the
            // header and body must equal the stored little-endian word.
            if (i + len + 4 <= d.size() && rtk_crc32(&d[i], (int)len) == oem_u4(&d[i + len])) {
                out.push_back({ oem_u2(&d[i + 4]), d[i + 2] == 0x13, i, i + len + 4 });
                // Skips the whole frame, so sync bytes inside a body are not taken as a new start.
                i += len + 4;
                continue;
            }
        }
        // On no sync, a bad CRC or a frame running past the end, the scan moves on by one byte.
        i++;
    }
    return out;
}

// Lists the ids the decoder is expected to return. Long and short headers have separate lists, so
// an id listed for one header type yields false for the other.
bool dispatched(int id, bool shorthdr)
{
    static const int longs[] = { 42,   43,   83,   140,  265,  507,  616,  812,  971,
                                 1043, 1335, 1429, 1430, 1465, 2051, 4000, 4003, 10086 };
    static const int shorts[] = { 325, 508, 813, 1462 };
    if (shorthdr) return std::find(std::begin(shorts), std::end(shorts), id) != std::end(shorts);
    return std::find(std::begin(longs), std::end(longs), id) != std::end(longs);
}

/* What the decoder returns at the end of each frame of a capture, with the
 * stream cut into chunks of the given sizes (0: byte by byte). */
std::vector<int> results_at_frame_ends(Channels &ch, const Bytes &d,
                                       const std::vector<FoundFrame> &frames, unsigned seed)
{
    // Holds one entry per frame end, plus one entry for each nonzero result seen anywhere else.
    std::vector<int> out;
    std::mt19937 rng(seed);
    size_t next = 0, pos = 0;
    while (pos < d.size()) {
        // Chunk sizes of 1 to 700 only change how bytes are grouped. Every byte is still passed
        // singly to input_oem4, so results must not depend on the seed.
        size_t chunk = seed ? 1 + rng() % 700 : 1;
        size_t end = std::min(d.size(), pos + chunk);
        for (; pos < end; pos++) {
            int r = input_oem4(&ch.raw(0), d[pos]);
            // Cleared after every byte, so each call starts with it at zero.
            ch.raw(0).last_log_id = 0;
            // A result is taken when the byte just fed is the last CRC byte of the next expected
            // frame.
            if (next < frames.size() && pos + 1 == frames[next].end) {
                out.push_back(r);
                next++;
            } else if (r != 0) {
                // Offsetting by 100000 keeps such a result apart from every expected id, 0 and -1,
                // so the vector comparison fails.
                out.push_back(100000 + r); /* a result between frames is a fault */
            }
        }
    }
    return out;
}

} // namespace

/* ---- real captures ------------------------------------------------------ */

TEST(Oem4Capture, EveryFrameIsFoundCheckedAndDispatched)
{
    // Each capture is scanned once, then decoded under four chunkings.
    for (const char *name : { "bestpos.gps", "ins1.gps", "BESTUTMBIN.GPS" }) {
        SCOPED_TRACE(name);
        Bytes d = read_file(name);
        ASSERT_FALSE(d.empty());
        std::vector<FoundFrame> frames = scan_frames(d);
        ASSERT_FALSE(frames.empty());

        /* Expected result of each frame: its id when it has a handler. */
        std::vector<int> expect;
        // Scanned frames all passed their CRC, so the decoder should return only the id or 0,
        // never -1.
        for (const FoundFrame &f : frames)
            expect.push_back(dispatched(f.id, f.shorthdr) ? f.id : 0);
        for (unsigned seed : { 0u, 1u, 7u, 1234u }) {
            SCOPED_TRACE(seed);
            Channels ch;
            // A fresh Channels per seed, so no decoder state carries between runs.
            EXPECT_EQ(results_at_frame_ends(ch, d, frames, seed), expect);
        }
    }
}

// Counts per id fix how many logs of each kind these captures hold. The same totals are summed in
// the application test at the end.
TEST(Oem4Capture, CountsOfDecodedLogs)
{
    struct Case {
        const char *file;
        int id;
        int count;
    } cases[] = {
        { "bestpos.gps", 42, 5 }, { "bestpos.gps", 508, 10 }, { "bestpos.gps", 1465, 2 },
        { "ins1.gps", 508, 243 }, { "ins1.gps", 2051, 29 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.id));
        Channels ch;
        // feed returns one result per input byte.
        std::vector<int> r = feed(ch.raw(0), read_file(c.file));
        EXPECT_EQ(std::count(r.begin(), r.end(), c.id), c.count);
        // No frame in these captures may fail.
        EXPECT_EQ(std::count(r.begin(), r.end(), -1), 0);
    }
}

// The file reader must produce the same nonzero results, in the same order, as the byte-by-byte
// reader fed the same capture.
TEST(Oem4Capture, FileReaderFindsTheSameFrames)
{
    for (const char *name : { "bestpos.gps", "ins1.gps", "BESTUTMBIN.GPS" }) {
        SCOPED_TRACE(name);
        Channels a, b;
        std::vector<int> byte_results = feed(a.raw(0), read_file(name));
        std::vector<int> nonzero;
        for (int r : byte_results)
            if (r != 0) nonzero.push_back(r);

        std::string path = std::string(MARLITE_TEST_DATA) + "/" + name;
        FILE *fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        std::vector<int> file_results;
        // -2 is the end-of-file result that stops the loop; zero results are dropped on both sides
        // before the comparison.
        for (int r; (r = input_oem4f(&b.raw(0), fp)) != -2;) {
            if (r != 0) file_results.push_back(r);
        }
        std::fclose(fp);
        EXPECT_EQ(file_results, nonzero);
    }
}

TEST(Oem4Capture, BestposFillsThePositionSlot)
{
    Channels ch;
    // Only bytes up to the end of the first id-42 frame are fed, so the slot holds that frame's
    // solution.
    Bytes d = read_file("bestpos.gps");
    std::vector<FoundFrame> frames = scan_frames(d);
    /* Feed up to the end of the first BESTPOS and check it against its own body. */
    size_t end = 0, start = 0;
    for (const FoundFrame &f : frames) {
        if (f.id == 42) {
            end = f.end;
            start = f.start;
            break;
        }
    }
    // end stays 0 when no id-42 frame was found.
    ASSERT_GT(end, 0u);
    int last = 0;
    for (size_t i = 0; i < end; i++) last = input_oem4(&ch.raw(0), d[i]);
    ASSERT_EQ(last, 42);
    // The body starts after the 28-byte long header.
    const uint8 *b = &d[start + 28];
    const sol_t &sol = ch.svr->rtk_slot[0].sol;
    // Latitude and longitude in degrees at body offsets 8 and 16. Height is the r8 at 24 plus the
    // r4 at 32, converted to earth-centred coordinates to match sol.pos.
    double geo[3] = { oem_r8(b + 8) * VZ_D2R, oem_r8(b + 16) * VZ_D2R,
                      oem_r8(b + 24) + oem_r4(b + 32) };
    double xyz[3];
    geotoxyz(geo, xyz);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(sol.pos[i], xyz[i], 1e-6);
    // Only the low byte of the u4 at body offset 4 is kept as the status.
    EXPECT_EQ(sol.status, oem_u4(b + 4) & 0xFF);
    EXPECT_EQ(sol.num_sats, b[65]);
    // The variance is stored as the square of the r4 at body offset 48.
    EXPECT_FLOAT_EQ(sol.pos_var[2], oem_r4(b + 48) * oem_r4(b + 48));
    int week = 0;
    double tow = etimetogpsweek(sol.time, &week);
    EXPECT_EQ(week, 2134);
    // Header offset 16 holds milliseconds of week, so the decoded time of week must equal it
    // divided by 1000.
    EXPECT_NEAR(tow, oem_i4(&d[start + 16]) / 1000.0, 1e-9);
    // The server's last time for channel 0 is updated to the solution time.
    EXPECT_EQ(etimediff(ch.svr->last_time[0], sol.time), 0.0);
}

// Each file must yield only 0 or -1, never a stray id or a crash, and must leave the decoder able
// to accept a valid frame.
TEST(Oem4Capture, SyncErrorFilesNeverCrashAndTheNextFrameDecodes)
{
    // A valid BESTPOS frame with a zero 72-byte body, week 2200 and 1000 ms.
    Bytes good = long_frame(42, Bytes(72, 0), 2200, 1000);
    for (const char *name : { "binary_sync_error.BIN", "short_binary_sync_error.BIN",
                              "proprietary_binary_sync_error.BIN", "nmea_sync_error.txt" }) {
        SCOPED_TRACE(name);
        Channels ch;
        Bytes d = read_file(name);
        ASSERT_FALSE(d.empty());
        std::vector<int> junk = feed(ch.raw(0), d);
        for (int r : junk) EXPECT_TRUE(r == 0 || r == -1);
        std::vector<int> r = feed(ch.raw(0), good);
        EXPECT_EQ(r.back(), 42);
    }
}

/* ---- binary/ASCII pairs ------------------------------------------------- */

namespace
{

struct Pair {
    Bytes bin;
    std::string ascii;
};

std::string json_string_after(const std::string &line, const std::string &key)
{
    // Looks for the pattern quote, key, quote, colon, space, quote; an absent key gives an empty
    // string.
    size_t k = line.find("\"" + key + "\": \"");
    if (k == std::string::npos) return "";
    std::string out;
    // The pattern is key.size() + 5 characters long, so reading starts at the value's first
    // character and stops at the next quote that is not escaped.
    for (size_t i = k + key.size() + 5; i < line.size() && line[i] != '"'; i++) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            char c = line[++i];
            // \r and \n become control characters; any other escaped character, such as \" or \\,
            // is kept as itself.
            out += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        } else {
            out += line[i];
        }
    }
    return out;
}

// Returns the first line of the JSON pair file that contains the quoted test name. The hex string
// becomes bytes two digits at a time; a trailing odd digit is dropped. A missing test or file
// gives an empty Pair, which the callers assert against.
Pair load_pair(const char *test)
{
    std::ifstream in(std::string(MARLITE_TEST_DATA) + "/edie_oem4_pairs.json");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(std::string("\"") + test + "\"") == std::string::npos) continue;
        Pair p;
        std::string hex = json_string_after(line, "hex");
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            p.bin.push_back((uint8)std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
        p.ascii = json_string_after(line, "text");
        return p;
    }
    return Pair();
}

// Always returns at least one element, and empty fields are kept: "a,,b" gives "a", "" and "b".
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    size_t a = 0;
    for (size_t b; (b = s.find(sep, a)) != std::string::npos; a = b + 1)
        out.push_back(s.substr(a, b - a));
    out.push_back(s.substr(a));
    return out;
}

/* Header and body fields of an ASCII log line, without the "*CRC". */
void ascii_fields(const std::string &line, std::vector<std::string> &head,
                  std::vector<std::string> &body)
{
    // With no '*' the length argument wraps, so the body runs to the end of the line.
    size_t semi = line.find(';'), star = line.rfind('*');
    head = split(line.substr(0, semi), ',');
    body = split(line.substr(semi + 1, star - semi - 1), ',');
}

bool same_text_nocase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

} // namespace

// Both JSON pairs must decode to the same numbers their ASCII text shows.
TEST(Oem4Pairs, BestposDecodesToItsAsciiTwin)
{
    for (const char *test :
         { "test_conversion_asc_to_bin_bestpos", "test_conversion_bin_to_asc_bestpos" }) {
        SCOPED_TRACE(test);
        Pair p = load_pair(test);
        ASSERT_FALSE(p.bin.empty());
        ASSERT_FALSE(p.ascii.empty());
        std::vector<std::string> head, body;
        ascii_fields(p.ascii, head, body);
        // 21 fields is the BESTPOS body layout the indices below rely on.
        ASSERT_EQ(body.size(), 21u);

        Channels ch;
        ASSERT_EQ(feed(ch.raw(0), p.bin).back(), 42);
        const sol_t &sol = ch.svr->rtk_slot[0].sol;
        // Body fields 2 to 5 are latitude, longitude, height and the value added to height, as in
        // the binary check above.
        double geo[3] = { std::atof(body[2].c_str()) * VZ_D2R, std::atof(body[3].c_str()) * VZ_D2R,
                          std::atof(body[4].c_str()) + std::atof(body[5].c_str()) };
        double xyz[3];
        geotoxyz(geo, xyz);
        // The tolerance is looser than in the capture test because the ASCII text is rounded.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(sol.pos[i], xyz[i], 2e-3);
        EXPECT_EQ(sol.status, postypecode(body[1].c_str()));
        for (int i = 0; i < 3; i++) {
            double sd = std::atof(body[7 + i].c_str());
            // Fields 7 to 9 are standard deviations, so the stored variance is their square.
            EXPECT_NEAR(sol.pos_var[i], sd * sd, 1e-3);
        }
        EXPECT_NEAR(sol.diff_age, std::atof(body[11].c_str()), 1e-3);
        EXPECT_EQ(sol.num_sats, std::atoi(body[14].c_str()));
        int week = 0;
        double tow = etimetogpsweek(sol.time, &week);
        // Header fields 5 and 6 are week and seconds of week.
        EXPECT_EQ(week, std::atoi(head[5].c_str()));
        EXPECT_NEAR(tow, std::atof(head[6].c_str()), 1e-6);
    }
}

TEST(Oem4Pairs, BestposReRendersAsItsAsciiTwin)
{
    for (const char *test :
         { "test_conversion_asc_to_bin_bestpos", "test_conversion_bin_to_asc_bestpos" }) {
        SCOPED_TRACE(test);
        Pair p = load_pair(test);
        Channels ch;
        // With this format the decoder renders the decoded frame as an ASCII line, NUL-terminated
        // in the frame buffer.
        ch.raw(0).format = RAWFMT_OEMASC;
        ASSERT_EQ(feed(ch.raw(0), p.bin).back(), 42);
        std::string line((const char *)ch.raw(0).frame);

        std::vector<std::string> h1, b1, h2, b2;
        ascii_fields(line, h1, b1);
        ascii_fields(p.ascii, h2, b2);
        ASSERT_EQ(h1.size(), h2.size());
        ASSERT_EQ(b1.size(), b2.size());
        /* Receiver status and reserved word are rendered as literals. */
        for (size_t i : { 0, 1, 2, 3, 4, 5, 6, 9 }) EXPECT_EQ(h1[i], h2[i]) << "header field " << i;
        for (size_t i = 0; i < b1.size(); i++) {
            /* The binary logs' own position-type table has no name for every type. */
            if (i == 1 && b1[i].empty()) {
                EXPECT_STREQ(postype_name(postypecode(b2[i].c_str())), "");
                continue;
            }
            // Case is ignored because the rendered text may differ in letter case from the ASCII
            // twin.
            EXPECT_TRUE(same_text_nocase(b1[i], b2[i]))
                << "body field " << i << ": " << b1[i] << " vs " << b2[i];
        }
    }
}

TEST(Oem4Pairs, TrackstatDecodesToItsAsciiTwin)
{
    Pair p = load_pair("test_conversion_bin_to_asc_trackstat");
    ASSERT_FALSE(p.bin.empty());
    std::vector<std::string> head, body;
    ascii_fields(p.ascii, head, body);
    // Field 3 holds the channel count, and each channel entry takes 10 fields after the first
    // four.
    int n = std::atoi(body[3].c_str());
    ASSERT_EQ(body.size(), 4u + 10u * n);

    /* Expected C/N0 bytes per satellite and slot from the ASCII entries. */
    int expect_code[MAXSAT + 1][3] = {};
    int expect_snr[MAXSAT + 1][3] = {};
    int records = 0;
    for (int i = 0; i < n; i++) {
        const std::string *e = &body[4 + 10 * i];
        // Each entry's third field is the tracking status word in hex; decoding it gives the
        // system, the signal code and a frequency, or a negative value for an unusable signal.
        uint32 word = (uint32)std::strtoul(e[2].c_str(), nullptr, 16);
        int sys = 0, code = 0, t, pl, cl, pa, hc;
        int freq = decode_track_status(word, &sys, &code, &t, &pl, &cl, &pa, &hc);
        if (freq < 0) continue;
        int slot = signal_slot("", sys, code, freq);
        // GLONASS PRNs in the text are offset by 37, so the offset is removed before the satellite
        // index is formed.
        int prn = std::atoi(e[0].c_str()) - (sys == SYS_GLO ? 37 : 0);
        int sat = satindex(sys, prn);
        double cn0 = std::atof(e[5].c_str());
        if (slot < 0 || sat <= 0 || cn0 <= 0.0) continue;
        bool fresh = true;
        // A satellite is counted once, on its first usable signal, since the decoder keeps one
        // record per satellite.
        for (int s = 0; s < 3; s++) fresh = fresh && expect_snr[sat][s] == 0;
        records += fresh;
        expect_code[sat][slot] = code;
        // C/N0 is stored in quarter units, rounded: 45.3 becomes floor(181.2 + 0.5) = 181.
        expect_snr[sat][slot] = (int)std::floor(cn0 * 4.0 + 0.5);
    }
    // More than ten satellites keeps the check from passing trivially on a near-empty log.
    ASSERT_GT(records, 10);

    Channels ch;
    ASSERT_EQ(feed(ch.raw(0), p.bin).back(), 83);
    const obs_t &obs = ch.raw(0).obs;
    ASSERT_EQ(obs.count, records);
    for (int i = 0; i < obs.count; i++) {
        const satobs_t &o = obs.records[i];
        if (i > 0) {
            // Records must come out in ascending satellite order.
            EXPECT_LT(obs.records[i - 1].sat, o.sat);
        }
        for (int s = 0; s < 3; s++) {
            EXPECT_EQ(o.code[s], expect_code[o.sat][s]) << "sat " << (int)o.sat << " slot " << s;
            // One quarter-unit of slack allows for rounding done differently in the decoder.
            EXPECT_NEAR(o.snr[s], expect_snr[o.sat][s], 1) << "sat " << (int)o.sat << " slot " << s;
        }
    }
}

/* ---- framing ------------------------------------------------------------ */

namespace
{

// A 72-byte BESTPOS body with the position-type field set to 50, rendered as NARROW_INT in the
// ASCII table below. It carries latitude, longitude and height, and 12 in byte 65, the value read
// back as the satellite count.
Bytes bestpos_body()
{
    Bytes b(72, 0);
    oemtest::put_u4(b, 4, 50);
    oemtest::put_r8(b, 8, 51.15);
    oemtest::put_r8(b, 16, -114.03);
    oemtest::put_r8(b, 24, 1097.0);
    b[65] = 12;
    return b;
}

/* Results that are not 0, in order. */
std::vector<int> events(const std::vector<int> &r)
{
    std::vector<int> out;
    for (int x : r)
        if (x != 0) out.push_back(x);
    return out;
}

// Concatenates the parts in order.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(Oem4Framing, ResyncAndDamageTable)
{
    // This one valid frame is reused to build every damaged variant.
    const Bytes good = long_frame(42, bestpos_body(), 2200, 5000);
    Bytes crc_flip = good;
    crc_flip[crc_flip.size() - 1] ^= 0x01;
    Bytes body_flip = good;
    // Byte 40 is body offset 12, inside the latitude, so only the CRC can reveal the damage.
    body_flip[40] ^= 0x80;
    Bytes cut = Bytes(good.begin(), good.begin() + 50);
    Bytes false_sync = good;
    // Puts a long-header sync at body offsets 32 to 34. The copy below drops the old CRC and
    // appends a new one, so the whole frame stays valid.
    false_sync[60] = 0xAA;
    false_sync[61] = 0x44;
    false_sync[62] = 0x12; /* inside the body */
    Bytes false_sync_fixed = false_sync;
    false_sync_fixed.resize(false_sync.size() - 4);
    oemtest::append_crc(false_sync_fixed);

    struct Case {
        const char *name;
        Bytes stream;
        std::vector<int> expect;
    } cases[] = {
        { "one frame", good, { 42 } },
        { "two frames back to back", cat({ good, good }), { 42, 42 } },
        { "garbage before", cat({ Bytes{ 0x00, 0xAA, 0x44, 0x00, 0x13 }, good }), { 42 } },
        { "doubled first sync byte", cat({ Bytes{ 0xAA }, good }), { 42 } },
        { "command echo before",
          cat({ Bytes{ '<', 'O', 'K', '\r', '\n', '[', 'C', 'O', 'M', '1', ']' }, good }),
          { 42 } },
        { "CRC bit flipped, next frame decodes", cat({ crc_flip, good }), { -1, 42 } },
        { "body bit flipped, next frame decodes", cat({ body_flip, good }), { -1, 42 } },
        { "sync pattern inside a body is not a frame start", false_sync_fixed, { 42 } },
        /* A frame cut short swallows the start of the next one and fails
         * its CRC; the frame after that decodes. */
        { "frame cut short", cat({ cut, good, good }), { -1, 42 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Channels whole, bytes;
        // bytes receives the whole stream in one feed, while whole receives it in 7-byte pieces
        // below; both must give the same events.
        EXPECT_EQ(events(feed(bytes.raw(0), c.stream)), c.expect);
        /* Everything in one call sequence versus chunks: same results. */
        std::vector<int> chunked;
        for (size_t i = 0; i < c.stream.size(); i += 7) {
            Bytes part(c.stream.begin() + i, c.stream.begin() + std::min(c.stream.size(), i + 7));
            std::vector<int> r = feed(whole.raw(0), part);
            chunked.insert(chunked.end(), r.begin(), r.end());
        }
        EXPECT_EQ(events(chunked), c.expect);
        // After every case the decoder is back to hunting, with no partial frame held.
        EXPECT_EQ(bytes.raw(0).byte_count, 0);
    }
}

// The fifth argument of long_frame and short_frame sets the header byte that the case names
// describe as format bits.
TEST(Oem4Framing, LengthBoundOfTheFrameBuffer)
{
    /* Body 32,736: frame_len 32,764 plus CRC fills the 32,768-byte buffer. */
    Bytes big = long_frame(1332, Bytes(32736, 0x5A), 2200, 0);
    // 28 header bytes + 32736 body bytes + 4 CRC bytes = 32768 = MAXRAWLEN.
    ASSERT_EQ(big.size(), (size_t)MAXRAWLEN);
    Channels ch;
    std::vector<int> r = feed(ch.raw(0), big);
    // Id 1332 has no handler, so the largest allowed frame is framed, checked and gives only
    // zeros.
    EXPECT_EQ(events(r), std::vector<int>());
    EXPECT_EQ(ch.raw(0).frame_len, 32764);
    EXPECT_EQ(ch.raw(0).byte_count, 0);
    // The whole frame, CRC included, is kept in the buffer.
    EXPECT_EQ(std::memcmp(ch.raw(0).frame, big.data(), big.size()), 0);

    /* Body 32,737: refused at the tenth byte, hunting again at the eleventh. */
    Bytes too_big(10);
    std::memcpy(too_big.data(), big.data(), 10);
    // Only the first ten bytes are fed; the length field alone makes the frame one byte too long,
    // so it is refused as soon as that field is complete.
    oemtest::put_u2(too_big, 8, 32737);
    Channels ch2;
    r = feed(ch2.raw(0), too_big);
    EXPECT_EQ(r[9], -1);
    EXPECT_EQ(ch2.raw(0).byte_count, 0);
    // After the refusal the same decoder must still frame a following valid frame.
    r = feed(ch2.raw(0), long_frame(42, bestpos_body(), 2200, 0));
    EXPECT_EQ(events(r), std::vector<int>{ 42 });
}

TEST(Oem4Framing, HeaderTable)
{
    struct Case {
        const char *name;
        Bytes frame;
        int expect;
        bool time_set;
    } cases[] = {
        { "format bits 2: ignored, time kept", long_frame(42, bestpos_body(), 2200, 7000, 0x20), 0,
          true },
        { "bits 6-7 only: dispatched", long_frame(42, bestpos_body(), 2200, 7000, 0x40), 42, true },
        { "week 0 with a good CRC", long_frame(42, bestpos_body(), 0, 7000), -1, false },
        { "id without a handler", long_frame(1332, Bytes(8, 1), 2200, 7000), 0, true },
        { "navigation log shorter than its layout", long_frame(7, Bytes(8, 1), 2200, 7000), -1,
          true },
        { "short RAWIMUS without a body: nothing of it is read",
          short_frame(325, Bytes(), 2200, 7000), 325, true },
        { "short id without a handler", short_frame(99, Bytes(4, 0), 2200, 7000), 0, true },
        { "short week 0", short_frame(508, Bytes(88, 0), 0, 7000), -1, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Channels ch;
        std::vector<int> r = feed(ch.raw(0), c.frame);
        EXPECT_EQ(r.back(), c.expect);
        // Only the last byte may carry a result; every byte before it gives 0.
        for (size_t i = 0; i + 1 < r.size(); i++) EXPECT_EQ(r[i], 0);
        int week = 0;
        double tow = etimetogpsweek(ch.raw(0).time, &week);
        // A frame with week 0 is refused before its time is stored, so the decoder time stays at
        // week 0, second 0.
        EXPECT_EQ(week, c.time_set ? 2200 : 0);
        // 7000 ms becomes 7.0 s of week.
        EXPECT_NEAR(tow, c.time_set ? 7.0 : 0.0, 1e-9);
    }
}

TEST(Oem4Framing, ShortRawimusIsAssembledAfterSixteenBytes)
{
    Channels ch;
    // A short header is 12 bytes plus 4 CRC bytes, so a bodiless RAWIMUS is 16 bytes and completes
    // on the sixteenth.
    std::vector<int> r = feed(ch.raw(0), short_frame(325, Bytes(), 2200, 0));
    ASSERT_EQ(r.size(), 16u);
    EXPECT_NE(r[15], 0);
    EXPECT_EQ(ch.raw(0).byte_count, 0);
    EXPECT_EQ(ch.raw(0).frame_len, 12);
}

TEST(Oem4Framing, WeekOfTheHeader)
{
    /* A full week is used as sent; a 10-bit week is resolved near today. */
    for (int week : { 1023, 1024, 2200, 65535 }) {
        SCOPED_TRACE(week);
        Channels ch;
        feed(ch.raw(0), long_frame(1332, Bytes(4, 0), week, 1000));
        int got = 0;
        etimetogpsweek(ch.raw(0).time, &got);
        // 1023 is taken as a 10-bit week and resolved by adjgpsweek; 1024 and above, up to 65535,
        // are used as sent.
        if (week >= 1024)
            EXPECT_EQ(got, week);
        else
            EXPECT_EQ(got, adjgpsweek(week));
    }
}

TEST(Oem4Framing, MessageText)
{
    Channels ch;
    ch.raw(0).msg_text_on = 1;
    feed(ch.raw(0), long_frame(42, bestpos_body(), 2200, 100000123));
    // The text holds the id, the frame length in parentheses (28 + 72 = 100), msg=0 and the time
    // printed with two decimals.
    std::string expect = std::string("OEM4   42 ( 100): msg=0 ") + etimetext(ch.raw(0).time, 2);
    EXPECT_EQ(std::string(ch.raw(0).msg_text), expect);
    // 100000123 ms is 100000.123 s, so two decimals show ".12".
    EXPECT_NE(expect.find(".12"), std::string::npos);
}

TEST(Oem4Framing, SyncRegister)
{
    uint8 reg[3] = { 0, 0, 0 };
    // reg holds the last three bytes. A doubled AA still syncs at the following 44 12; 44 13 gives
    // 2 for a short header; 44 11 is an OEM3 sync, seen only by sync_oem3.
    const uint8 seq[] = { 0xAA, 0xAA, 0x44, 0x12, 0xAA, 0x44, 0x13, 0xAA, 0x44, 0x11 };
    const int expect4[] = { 0, 0, 0, 1, 0, 0, 2, 0, 0, 0 };
    for (size_t i = 0; i < sizeof seq; i++) EXPECT_EQ(sync_oem4(reg, seq[i]), expect4[i]) << i;
    uint8 reg3[3] = { 0, 0, 0 };
    const int expect3[] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    for (size_t i = 0; i < sizeof seq; i++) EXPECT_EQ(sync_oem3(reg3, seq[i]), expect3[i]) << i;
}

TEST(Oem4Framing, FileReaderAtTheEnd)
{
    // Ten zero bytes, then a frame missing its last three bytes, so the reader meets end of file
    // inside a frame.
    Bytes d = cat({ Bytes(10, 0), long_frame(42, bestpos_body(), 2200, 0) });
    d.resize(d.size() - 3); /* the last frame is cut */
    FILE *fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    std::fwrite(d.data(), 1, d.size(), fp);
    std::rewind(fp);
    Channels ch;
    // The first call already returns -2: the junk gives no result and the partial frame never
    // completes.
    EXPECT_EQ(input_oem4f(&ch.raw(0), fp), -2);
    std::fclose(fp);
}

/* ---- helpers ------------------------------------------------------------ */

TEST(Oem4Helpers, FieldReadersAndWriters)
{
    const uint8 p[] = { 0x00, 0x01, 0xFF, 0xFE, 0xFF, 0xFF };
    // Little-endian: bytes 01 FF read as 0xFF01.
    EXPECT_EQ(oem_u2(p + 1), 0xFF01);
    EXPECT_EQ(oem_i2(p + 2), (int16)0xFEFF);
    EXPECT_EQ(oem_u4(p + 2), 0xFFFFFEFFu);
    EXPECT_EQ(oem_i4(p + 2), -257);

    uint8 buf[16] = { 0 };
    // The setters take a bit offset and a bit width, so bit 8 with width 16 writes bytes 1 and 2,
    // low byte first, and leaves byte 3 alone.
    oem_set_u2(buf, 8, 16, 0x1234);
    EXPECT_EQ(buf[1], 0x34);
    EXPECT_EQ(buf[2], 0x12);
    EXPECT_EQ(buf[3], 0x00);
    oem_set_r8(buf, 64, 64, 1.5);
    EXPECT_EQ(oem_r8(buf + 8), 1.5);
    oem_set_r4(buf, 32, 32, -2.25f);
    EXPECT_EQ(oem_r4(buf + 4), -2.25f);
    oem_set_i4(buf, 0, 32, -1);
    EXPECT_EQ(oem_i4(buf), -1);

    // Bit width minus one is the sign bit: 0x80 in 8 bits is -128, and 28 one-bits are -1.
    EXPECT_EQ(sign_extend(0x80, 8), -128);
    EXPECT_EQ(sign_extend(0x7F, 8), 127);
    EXPECT_EQ(sign_extend(0x0FFFFFFF, 28), -1);
    EXPECT_EQ(oem3_xor(p, 0), 0);
    // XOR of the first three bytes: 00 ^ 01 ^ FF = FE; a count of 0 gives 0.
    EXPECT_EQ(oem3_xor(p, 3), 0xFE);
    EXPECT_STREQ(oem_id4((const uint8 *)"131\0xyz"), "131");
    // The id is cut at a NUL or after four characters.
    EXPECT_STREQ(oem_id4((const uint8 *)"ABCDEF"), "ABCD");
}

TEST(Oem4Helpers, UraIndexAndNearestWeek)
{
    struct {
        double m;
        int idx;
    } ura[] = { { 0.0, 0 }, { 2.4, 0 }, { 2.41, 1 }, { 6144.0, 14 }, { 6144.1, 15 } };
    // 2.4 m is the top of index 0 and 6144 m the top of index 14; anything above falls to 15.
    for (auto &u : ura) EXPECT_EQ(ura_index(u.m), u.idx) << u.m;

    epochtime_t ref = gpsweektoetime(2200, 10.0);
    int week = 0;
    // From week 2200, second 10, a time of week of 604000 s is nearer in the previous week, so
    // week 2199 is chosen; 20 s stays in week 2200.
    EXPECT_NEAR(etimetogpsweek(nearest_week_time(ref, 604000.0), &week), 604000.0, 1e-9);
    EXPECT_EQ(week, 2199);
    etimetogpsweek(nearest_week_time(ref, 20.0), &week);
    EXPECT_EQ(week, 2200);
}

TEST(Oem4Helpers, NonObservationIds)
{
    for (int id :
         { 7, 42, 265, 325, 507, 508, 616, 723, 971, 1335, 1429, 1430, 1462, 1465, 1696, 2051 })
        EXPECT_EQ(oem4_nonobsid(id), 1) << id;
    // These ids, observation logs such as 43 and 83 among them, and 0, are reported as not
    // non-observation.
    for (int id : { 0, 43, 83, 140, 1043, 4000 }) EXPECT_EQ(oem4_nonobsid(id), 0) << id;
}

/* ---- ASCII re-render ---------------------------------------------------- */

namespace
{

/* The line in the frame buffer, its CRC checked; empty when the CRC fails. */
std::string checked_line(const rawdecoder_t &raw)
{
    // The line must end with '*', eight hex digits and CRLF, so its length is star + 11.
    std::string line((const char *)raw.frame);
    size_t star = line.rfind('*');
    if (star == std::string::npos || line.size() != star + 11) return "";
    if (line.compare(star + 9, 2, "\r\n") != 0) return "";
    // The CRC covers the text between the leading sync character and the '*', both excluded, and
    // is compared as eight upper-case hex digits.
    uint32 crc = rtk_crc32((const uint8 *)line.data() + 1, (int)star - 1);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", (unsigned)crc);
    if (line.compare(star + 1, 8, hex) != 0) return "";
    return line.substr(0, star);
}

} // namespace

TEST(Oem4Ascii, ReRenderTable)
{
    Bytes inspvas(88, 0);
    // INSPVAS body: week at 0, seconds at 4, latitude and longitude at 12 and 20, and status 3 at
    // 84, rendered as INS_SOLUTION_GOOD.
    oemtest::put_u4(inspvas, 0, 2200);
    oemtest::put_r8(inspvas, 4, 3600.5);
    oemtest::put_r8(inspvas, 12, 51.0);
    oemtest::put_r8(inspvas, 20, -114.0);
    oemtest::put_u4(inspvas, 84, 3);
    Bytes rawimus(40, 0);
    oemtest::put_u4(rawimus, 0, 2200);
    // RAWIMUS body: week at 0; the status word at 12 is printed in hex and the i4 at 16 as a
    // signed number.
    oemtest::put_u4(rawimus, 12, 0xABCDEF01u);
    oemtest::put_i4(rawimus, 16, -5);
    Bytes heading2(48, 0);
    // Two 4-character station ids packed in 8 bytes; the render splits them as ROVR and MAST.
    std::memcpy(&heading2[32], "ROVRMAST", 8);

    struct Case {
        const char *name;
        Bytes frame;
        int id;
        const char *text;
    } cases[] = {
        { "BESTPOS", long_frame(42, bestpos_body(), 2200, 3600500, 0, 0xE0, 0x75, 180, 16248), 42,
          "#BESTPOSA,FPGACOM,0,58.5,FINESTEERING,2200,3600.500,00000000,0000,16248;"
          "SOL_COMPUTED,NARROW_INT,51.15000000000,-114.03000000000,1097.0000,0.0000,WGS84,"
          "0.0000,0.0000,0.0000,\"\",0.000,0.000,0,12,0,0,00,00,00,00" },
        { "unknown port and time status", long_frame(42, bestpos_body(), 2200, 0, 0, 0x21, 0, 21),
          42,
          "#BESTPOSA,,0,0.0,,2200,0.000,00000000,0000,16248;"
          "SOL_COMPUTED,NARROW_INT,51.15000000000,-114.03000000000,1097.0000,0.0000,WGS84,"
          "0.0000,0.0000,0.0000,\"\",0.000,0.000,0,12,0,0,00,00,00,00" },
        { "INSPVAS short header", short_frame(508, inspvas, 2200, 3600500), 508,
          "%INSPVASA,2200,3600.500;2200,3600.500000000,51.00000000000,-114.00000000000,0.0000,"
          "0.0000,0.0000,0.0000,0.000000000,0.000000000,0.000000000,INS_SOLUTION_GOOD" },
        { "RAWIMUS short header", short_frame(325, rawimus, 2200, 1000), 325,
          "%RAWIMUSA,2200,1.000;2200,0.000000000,ABCDEF01,-5,0,0,0,0,0" },
        { "HEADING2 keeps both station ids", long_frame(1335, heading2, 2200, 0, 0, 0x20), 1335,
          "#HEADING2A,COM1,0,58.5,FINESTEERING,2200,0.000,00000000,0000,16248;"
          "SOL_COMPUTED,NONE,0.000000000,0.000000000,0.000000000,0.000000000,0.000000000,"
          "0.000000000,ROVR,MAST,0,0,0,0,00,0,00,00" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Channels ch;
        ch.raw(0).format = RAWFMT_OEMASC;
        // The re-render replaces the binary frame in the buffer, and the expected text is compared
        // without its CRC suffix.
        EXPECT_EQ(feed(ch.raw(0), c.frame).back(), c.id);
        EXPECT_EQ(checked_line(ch.raw(0)), c.text);
        /* The rest of the frame buffer is cleared. */
        EXPECT_EQ(ch.raw(0).frame[MAXRAWLEN - 1], 0);
        EXPECT_EQ(ch.raw(0).frame[strlen((const char *)ch.raw(0).frame)], 0);
    }
}

TEST(Oem4Ascii, HugeValuesStayInsideTheTextBuffer)
{
    Bytes body(126, 0);
    // Fills ten doubles with 1e300; the slot at 32 is moved to 36. The rendered line must still
    // pass its CRC check and stay shorter than the ASCII buffer.
    for (int off = 8; off <= 76; off += 8) oemtest::put_r8(body, off == 32 ? 36 : off, 1e300);
    Channels ch;
    ch.raw(0).format = RAWFMT_OEMASC;
    EXPECT_EQ(feed(ch.raw(0), long_frame(1465, body, 2200, 0)).back(), 1465);
    EXPECT_NE(checked_line(ch.raw(0)), "");
    EXPECT_LT(strlen((const char *)ch.raw(0).frame), (size_t)OEM4_ASCII_SIZE);
}

TEST(Oem4Ascii, CorrimudataStaysBinary)
{
    Bytes body(60, 0);
    Bytes frame = long_frame(812, body, 2200, 0);
    Channels ch;
    ch.raw(0).format = RAWFMT_OEMASC;
    EXPECT_EQ(feed(ch.raw(0), frame).back(), 812);
    // For id 812 the format setting is ignored and the binary frame is left in the buffer byte for
    // byte.
    EXPECT_EQ(std::memcmp(ch.raw(0).frame, frame.data(), frame.size()), 0);
}

TEST(Oem4Application, StartFeedStop)
{
    /* As the main window does it: record zero-filled on the heap, rtksvrinit,
     * init_raw on channels 0 and 1, the parse loop, free_raw, rtksvrdispose. */
    rcvserver_t *svr = (rcvserver_t *)std::calloc(1, sizeof(rcvserver_t));
    ASSERT_NE(svr, nullptr);
    // The global must point at the record while the decoders run.
    ReceiverServer = svr;
    EXPECT_EQ(rtksvrinit(svr), 1);
    EXPECT_EQ(init_raw(&svr->raw[0], -1), 1);
    EXPECT_EQ(init_raw(&svr->raw[1], -1), 1);
    // Links channel 1 to channel 0 and is cleared again before the channels are freed.
    oem4_set_partner(&svr->raw[0], &svr->raw[1]);
    int decoded = 0;
    for (const char *name :
         { "bestpos.gps", "ins1.gps", "BESTUTMBIN.GPS", "binary_sync_error.BIN" }) {
        for (int r : feed(svr->raw[0], read_file(name))) decoded += r > 0;
    }
    // The sum of the per-capture counts checked in CountsOfDecodedLogs; the sync-error file adds
    // nothing.
    EXPECT_EQ(decoded, 5 + 10 + 2 + 243 + 29);
    oem4_set_partner(&svr->raw[0], nullptr);
    free_raw(&svr->raw[0]);
    free_raw(&svr->raw[1]);
    rtksvrdispose(svr);
    ReceiverServer = nullptr;
    std::free(svr);
}
