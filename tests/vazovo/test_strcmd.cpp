// Stream commands: command texts with waits, hexadecimal and generated
// messages, bit-rate changes on a pty pair, and GGA requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streamtest.h"
#include "testpeers.h"
#include "vazovo/vazovo.h"

using streamtest::Stream;

namespace
{

// waits records every wait the command sender asks for in place of a real sleep.
std::vector<int> waits;
void recordWait(int ms)
{
    waits.push_back(ms);
}

// Installs recordWait as the sender's sleep hook for the guard's lifetime, and clears the hook on
// destruction.
struct SleepGuard {
    SleepGuard()
    {
        waits.clear();
        strcmdsetsleep(recordWait);
    }
    ~SleepGuard() { strcmdsetsleep(nullptr); }
};

TEST(StrCmd, CommandTexts)
{
    SleepGuard guard;
    const std::string l1021(1021, 'c'), l1022(1022, 'd');
    struct Case {
        std::string text, written;
        std::vector<int> waits;
    } cases[] = {
        { "log version\r\n!WAIT 500\r\n# note\r\nlog time",
          "log version\r\nlog time\r\n",
          { 500 } },
        { "!WAIT", "", { 100 } },
        { "!WAIT 9000\n!WAIT -5", "", { 3000, 0 } },
        { "!WAITING 20", "", { 100 } },
        { "!HEX b5 62 06 zz 01", "\xB5\x62\x06\x01", {} },
        { "!FOO\r\n!HE\r\n!\r\n", "", {} },
        { "a\rb\n\nc", "a\r\nb\r\nc\r\n", {} },
        { l1021, l1021 + "\r\n", {} },
        { l1022 + "\r\nok", "ok\r\n", {} },
    };
    for (const Case &c : cases) {
        Stream s;
        ASSERT_TRUE(s.open(STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "8192"));
        waits.clear();
        strsendcmd(&s.s, c.text.c_str());
        // Reading one byte more than expected makes any extra output show up as a mismatch.
        EXPECT_EQ(s.readFor(c.written.size() + 1, 0), c.written) << c.text.substr(0, 40);
        EXPECT_EQ(waits, c.waits) << c.text.substr(0, 40);
    }

    /* generated messages of other receiver families go out as built */
    Stream u;
    ASSERT_TRUE(u.open(STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "8192"));
    strsendcmd(&u.s, "!UBX CFG-MSG 1 2\r\n!STQ nonsense\r\n");
    std::string ubx = u.readFor(4096, 0);
    EXPECT_EQ(ubx.substr(0, 4), "\xB5\x62\x06\x01");
    uint8 built[1024];
    // The bytes written match in length what gen_ubxf builds for the same arguments.
    EXPECT_EQ((int)ubx.size(), gen_ubxf(" CFG-MSG 1 2", built));

    uint8 out[256];
    std::string many;
    for (int i = 0; i < 300; i++) many += "7f ";
    // 300 hex bytes are cut to the 256 that gen_hex returns.
    EXPECT_EQ(gen_hex(many.c_str(), out), 256);
}

TEST(StrCmd, BitRateChangeKeepsTheRestOfThePath)
{
    SleepGuard guard;
    testpeers::PtyPair pty;
    ASSERT_TRUE(pty.start());
    const int RW = STREAM_MODE_READ | STREAM_MODE_WRITE;
    struct Case {
        std::string path, reopened;
    } cases[] = {
        { pty.a() + ":9600:8:N:1", pty.a() + ":115200:8:N:1" },
        { pty.a(), pty.a() + ":115200" },
        { pty.a() + ":9600", pty.a() + ":115200" },
        { pty.a() + ":9600:8:N:1:rts#0", pty.a() + ":115200:8:N:1:rts#0" },
        { pty.a() + ":9600#0", pty.a() + ":115200#0" }, /* the relay part stays */
    };
    for (const Case &c : cases) {
        Stream s;
        ASSERT_TRUE(s.open(STREAM_SERIAL, RW, c.path));
        strsendcmd(&s.s, "!BRATE 115200");
        // The new rate replaces the old one, or is appended when there is none. The remaining
        // serial fields and the "#..." part stay.
        EXPECT_EQ(std::string(s.s.path), c.reopened);
        EXPECT_EQ(s.s.type, STREAM_SERIAL);
        EXPECT_EQ(s.s.mode, RW);
        EXPECT_EQ(s.s.state, 1);
        // Each rate change is followed by a 500 ms wait.
        EXPECT_EQ(waits.back(), 500);
    }

    Stream m;
    ASSERT_TRUE(m.open(STREAM_MEMBUF, RW, "64"));
    // A memory stream cannot change its rate: the call returns 0 and the path stays as it was.
    EXPECT_EQ(strreopenbaud(&m.s, 115200), 0);
    EXPECT_STREQ(m.s.path, "64");
}

TEST(StrCmd, GgaRequest)
{
    Stream s;
    ASSERT_TRUE(s.open(STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "4096"));
    sol_t sol = {};
    sol.time = gpsweektoetime(2300, 345600.0);
    // 35°N, 139°E at 50 m, turned into the ECEF position that strsendnmea reads back.
    const double pos[3] = { 35.0 * VZ_D2R, 139.0 * VZ_D2R, 50.0 };
    geotoxyz(pos, sol.pos);
    sol.status = 5;
    sol.num_sats = 8;
    strsendnmea(&s.s, &sol);
    std::string gga = s.readFor(200, 0);
    ASSERT_GT(gga.size(), 20u);
    // rfind at position 0 checks that the reply starts with "$GNGGA,".
    EXPECT_EQ(gga.rfind("$GNGGA,", 0), 0u) << gga;
    // 35 degrees and 0 minutes are written as ",3500.0000".
    EXPECT_NE(gga.find(",3500.0000"), std::string::npos) << gga;
    EXPECT_EQ(gga.substr(gga.size() - 2), "\r\n");
}

} // namespace
