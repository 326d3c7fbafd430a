/* Receiver ASCII logs and the maker's status logs. */
#include "textlog_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace textlog;

namespace
{

// Header fields after the log name; the tests read back week 2200 and seconds 100000.500 as the
// solution time, and 02040008 as the receiver status word of the INS logs.
const std::string HDR = "COM1,0,73.5,FINESTEERING,2200,100000.500,02040008,b1f6,16248;";

// decode_nmea takes a writable, terminated buffer, so the line is copied with a trailing NUL; the
// result is the decoded message number, or 0.
int decode_one(const std::string &line, sol_t *sol)
{
    std::vector<char> copy(line.begin(), line.end());
    copy.push_back('\0');
    return decode_nmea(copy.data(), sol, nullptr);
}

// Two hex digits per byte; an odd last digit is dropped.
std::vector<uint8> unhex(const std::string &hex)
{
    std::vector<uint8> b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back((uint8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return b;
}

// memcpy reads the field at any offset without an unaligned access.
template <typename T> T le(const std::vector<uint8> &b, size_t off)
{
    T v;
    memcpy(&v, b.data() + off, sizeof(T)); /* the test host is little-endian */
    return v;
}

} /* namespace */

TEST(AsciiLog, BestposaValues)
{
    auto sol = new_sol();
    std::string line = ascii("BESTPOSA," + HDR +
                             "SOL_COMPUTED,NARROW_INT,51.11636418888,-114.03832502118,1064.9520,"
                             "-16.2712,WGS84,0.0135,0.0110,0.0248,\"AAAA\",1.000,0.000,12,11,11,11,"
                             "0,01,0,33");
    // 42 is the number BESTPOSA decodes to; status 50 comes from NARROW_INT and num_sats from the
    // second of the four satellite counts.
    ASSERT_EQ(decode_one(line, sol.get()), 42);
    int week;
    EXPECT_NEAR(etimetogpsweek(sol->time, &week), 100000.5, 1e-9);
    EXPECT_EQ(week, 2200);
    EXPECT_EQ(sol->status, 50);
    EXPECT_EQ(sol->num_sats, 11);
    EXPECT_FLOAT_EQ(sol->pos_var[0], 0.0135f);
    EXPECT_FLOAT_EQ(sol->pos_var[2], 0.0248f);
    EXPECT_FLOAT_EQ(sol->diff_age, 1.0f);
    double lat, lon, h;
    llh_deg(*sol, &lat, &lon, &h);
    EXPECT_NEAR(lat, 51.11636418888, 1e-10);
    EXPECT_NEAR(lon, -114.03832502118, 1e-10);
    // The height is the field plus the undulation: 1064.9520 + (-16.2712) = 1048.6808.
    EXPECT_NEAR(h, 1064.9520 - 16.2712, 1e-4);
}

TEST(AsciiLog, BestposaWeekZeroKeepsDeviationsAndAges)
{
    auto sol = new_sol();
    std::string line = ascii("BESTPOSA,COM1,0,73.5,UNKNOWN,0,0.000,02040008,b1f6,16248;"
                             "INSUFFICIENT_OBS,NONE,0,0,0,0,WGS84,1.5,2.5,3.5,\"\",4.0,5.0,0,0");
    // A week of 0 gives result 0, yet the deviations and both ages are still stored.
    EXPECT_EQ(decode_one(line, sol.get()), 0);
    EXPECT_FLOAT_EQ(sol->pos_var[1], 2.5f);
    EXPECT_FLOAT_EQ(sol->diff_age, 4.0f);
    EXPECT_DOUBLE_EQ(sol->sol_age, 5.0);
}

/* The ASCII twins of binary BESTPOS frames (novatel_edie conversion vectors)
 * give the values that the binary frames carry. */
TEST(AsciiLog, BestposaTwinsOfBinaryFrames)
{
    std::string text = slurp(std::string(MARLITE_TEST_DATA) + "/edie_bestpos_twins.txt");
    std::istringstream in(text);
    std::string asc, hex;
    int pairs = 0;
    // The file alternates one ASCII line with the hex of its binary frame.
    while (std::getline(in, asc) && std::getline(in, hex)) {
        std::vector<uint8> b = unhex(hex);
        // At least a 28-byte header, a 72-byte body and a 4-byte CRC.
        ASSERT_GE(b.size(), 28u + 72u + 4u);
        // The CRC32 of all but the last four bytes must equal the stored word, proving the hex
        // came through intact before its fields are trusted.
        ASSERT_EQ(rtk_crc32(b.data(), (int)b.size() - 4), le<uint32>(b, b.size() - 4));
        // The frame stores its own header length in byte 3, so body offsets are taken from H.
        const size_t H = b[3]; /* header length */
        auto sol = new_sol();
        ASSERT_EQ(decode_one(asc + "\r\n", sol.get()), 42) << asc;

        int week;
        double tow = etimetogpsweek(sol->time, &week);
        EXPECT_EQ(week, le<uint16>(b, 14));
        EXPECT_NEAR(tow, le<uint32>(b, 16) * 0.001, 1e-9);
        // Only the low byte of the position type word is compared with the status.
        EXPECT_EQ(sol->status, le<uint32>(b, H + 4) & 0xFF);
        // Latitude and longitude in degrees at H+8 and H+16, height plus the float undulation at
        // H+32, converted to ECEF and compared with the decoded position to 1 mm.
        double geo[3] = { le<double>(b, H + 8) * VZ_D2R, le<double>(b, H + 16) * VZ_D2R,
                          le<double>(b, H + 24) + le<float>(b, H + 32) };
        double xyz[3];
        geotoxyz(geo, xyz);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(sol->pos[k], xyz[k], 1e-3) << k;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(sol->pos_var[k], le<float>(b, H + 40 + 4 * k), 1e-4);
        EXPECT_NEAR(sol->diff_age, le<float>(b, H + 56), 1e-3);
        EXPECT_NEAR(sol->sol_age, le<float>(b, H + 60), 1e-3);
        // The byte at H+65 is the count compared with num_sats.
        EXPECT_EQ(sol->num_sats, b[H + 65]);
        pairs++;
    }
    EXPECT_EQ(pairs, 2);
}

// The baseline goes to east/north/up as L·cos(pitch)·sin(heading), L·cos(pitch)·cos(heading),
// L·sin(pitch); with length 2 and pitch 30 the north is 2·cos 30° ≈ 1.732 and up is 1.
TEST(AsciiLog, HeadingaBaselineVector)
{
    struct Case {
        const char *len, *heading, *pitch;
        double e, n, u;
    } cases[] = {
        { "-1.0", "90.0", "0.0", 1.0, 0.0, 0.0 }, /* unknown length: unit vector */
        { "2.0", "0.0", "30.0", 0.0, 2 * cos(VZ_PI / 6), 1.0 },
        { "1.5", "180.0", "0.0", 0.0, -1.5, 0.0 },
    };
    for (const auto &c : cases) {
        auto sol = new_sol();
        std::string line =
            ascii(std::string("HEADINGA,") + HDR + "SOL_COMPUTED,NARROW_INT," + c.len + "," +
                  c.heading + "," + c.pitch + ",0.0,0.1,0.2,\"0\",18,16,16,16,0,01,0,33");
        ASSERT_EQ(decode_one(line, sol.get()), 971);
        EXPECT_NEAR(sol->pos[0], c.e, 1e-12);
        EXPECT_NEAR(sol->pos[1], c.n, 1e-12);
        EXPECT_NEAR(sol->pos[2], c.u, 1e-12);
        EXPECT_EQ(sol->status, 50);
        EXPECT_EQ(sol->num_sats, 16);
        EXPECT_EQ(sol->sol_type, 1);
    }
    auto sol = new_sol();
    // HEADING2A decodes under the same number 971; NARROW_FLOAT gives status 34.
    std::string h2 = ascii(std::string("HEADING2A,") + HDR + "SOL_COMPUTED,NARROW_FLOAT,1.0,0,0");
    EXPECT_EQ(decode_one(h2, sol.get()), 971);
    EXPECT_EQ(sol->status, 34);
}

TEST(AsciiLog, InsposaNeedsItsStatusField)
{
    const std::string body = "2200,100000.5,51.0,-114.0,1000.0";
    auto sol = new_sol();
    // Without the trailing status field the line gives 0 and status 0, but the header's receiver
    // status is already stored.
    EXPECT_EQ(decode_one(ascii("INSPOSA," + HDR + body), sol.get()), 0);
    EXPECT_EQ(sol->status, 0);
    EXPECT_EQ(sol->rcv_status, 0x02040008u);
    EXPECT_EQ(decode_one(ascii("INSPOSA," + HDR + body + ",INS_SOLUTION_GOOD"), sol.get()), 1);
    EXPECT_EQ(sol->status, 1);
    EXPECT_EQ(sol->sol_type, 2);
}

TEST(AsciiLog, InspvaaAndInspvaxa)
{
    auto sol = new_sol();
    std::string pva = ascii("INSPVAA," + HDR +
                            "2200,100000.500,51.11637873403,-114.03825114994,1063.6093,"
                            "0.1000,0.2000,-0.0300,0.8107,-0.4427,90.6831,INS_SOLUTION_GOOD");
    ASSERT_EQ(decode_one(pva, sol.get()), 507);
    EXPECT_EQ(sol->status, 3);
    EXPECT_EQ(sol->rcv_status, 0x02040008u);
    // The log carries north, east, up velocity; pos[3..5] hold them as east, north, up.
    EXPECT_DOUBLE_EQ(sol->pos[3], 0.2);   /* east */
    EXPECT_DOUBLE_EQ(sol->pos[4], 0.1);   /* north */
    EXPECT_DOUBLE_EQ(sol->pos[5], -0.03); /* up */
    EXPECT_DOUBLE_EQ(sol->attitude[2], 90.6831);

    std::string inactive = pva;
    inactive.replace(inactive.find("INS_SOLUTION_GOOD"), 17, "INS_INACTIVE");
    // The substring drops the first character and everything from the '*' on, leaving the bare log
    // that ascii wraps again.
    EXPECT_EQ(decode_one(ascii(inactive.substr(1, inactive.find('*') - 1)), sol.get()), 0);
    std::string odd = pva;
    odd.replace(odd.find("INS_SOLUTION_GOOD"), 17, "SOMETHING_NEW");
    // An unknown INS status still decodes, with status 4; only INS_INACTIVE gives 0.
    EXPECT_EQ(decode_one(ascii(odd.substr(1, odd.find('*') - 1)), sol.get()), 507);
    EXPECT_EQ(sol->status, 4);

    std::string pvax = ascii("INSPVAXA," + HDR +
                             "INS_SOLUTION_GOOD,INS_RTKFIXED,51.11637873403,-114.03825114994,"
                             "1063.6093,-16.9000,0.1000,0.2000,-0.0300,0.8107,-0.4427,90.6831,"
                             "0.0100,0.0200,0.0300,0.0040,0.0050,0.0060,0.0700,0.0800,0.0900,"
                             "00000000,0");
    auto x = new_sol();
    // 1465 is INSPVAXA's number; INS_RTKFIXED gives status 56 and INS_SOLUTION_GOOD ext status 3.
    ASSERT_EQ(decode_one(pvax, x.get()), 1465);
    EXPECT_EQ(x->status, 56);
    EXPECT_EQ(x->ins_ext_status, 3);
    EXPECT_EQ(x->sol_type, 2);
    /* Same velocity order as INSPVAA: east, north, up. */
    EXPECT_DOUBLE_EQ(x->pos[3], sol->pos[3]);
    EXPECT_DOUBLE_EQ(x->pos[4], 0.1);
    EXPECT_DOUBLE_EQ(x->pos[5], -0.03);
    EXPECT_FLOAT_EQ(x->pos_var[0], 0.01f);
    EXPECT_FLOAT_EQ(x->vel_var[2], 0.006f);
    // The last of the trailing deviations, 0.09, is read back from pos_var[5].
    EXPECT_FLOAT_EQ(x->pos_var[5], 0.09f);
    double lat, lon, h;
    llh_deg(*x, &lat, &lon, &h);
    EXPECT_NEAR(h, 1063.6093 - 16.9, 1e-4);

    auto y = new_sol();
    // A line cut off after the header still decodes, with ext status 1.
    EXPECT_EQ(decode_one(ascii("INSPVAXA,COM1,0,73.5,FINESTEERING,2200,1.0,0,0"), y.get()), 1465);
    EXPECT_EQ(y->ins_ext_status, 1);
}

TEST(AsciiLog, StatusLogs)
{
    auto sol = new_sol();
    std::string t70(70, 'x');
    std::string zk = ascii("ZKSTATUSA," + HDR + "FW1.2.3,BOARD7,SN0042," + t70);
    ASSERT_EQ(decode_one(zk, sol.get()), 30003);
    ASSERT_EQ(sol->text_count, 4);
    EXPECT_EQ(std::string(sol->texts[0]), "FW1.2.3");
    EXPECT_EQ(std::string(sol->texts[2]), "SN0042");
    // Texts are cut at 64 bytes with no terminator, so exactly 64 bytes are compared.
    EXPECT_EQ(std::string(sol->texts[3], 64), t70.substr(0, 64)); /* no terminator */
    int week;
    EXPECT_NEAR(etimetogpsweek(sol->time, &week), 100000.5, 1e-9);

    /* Self-check texts start at field 12. */
    ASSERT_EQ(decode_one(ascii("INSSELFCHECKA," + HDR + "A,B,C,D"), sol.get()), 30001);
    ASSERT_EQ(sol->text_count, 2);
    EXPECT_EQ(std::string(sol->texts[0]), "C");
    ASSERT_EQ(decode_one(ascii("ZKCHECKA," + HDR + "OK"), sol.get()), 30002);
    EXPECT_EQ(sol->text_count, 1);

    /* Fewer than six fields: time of week 0, second 0, no texts. */
    ASSERT_EQ(decode_one(ascii("ZKCHECKA,COM1,0,1"), sol.get()), 30002);
    EXPECT_EQ(sol->text_count, 0);
    EXPECT_EQ(etimediff(sol->time, gpsweektoetime(0, 0.0)), 0.0);

    /* A line holds 128 fields: at most 118 texts. */
    std::string many = "ZKSTATUSA," + HDR;
    for (int i = 0; i < 200; i++) many += "t" + std::to_string(i) + (i < 199 ? "," : "");
    ASSERT_EQ(decode_one(ascii(many), sol.get()), 30003);
    EXPECT_EQ(sol->text_count, 118);
}
