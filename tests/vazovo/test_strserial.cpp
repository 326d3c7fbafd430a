// Serial stream: path fields, open errors, a socat pty pair carrying a real
// capture both ways, the TCP relay and a device that takes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "streamtest.h"
#include "testpeers.h"
#include "vazovo/vazovo.h"

using streamtest::RawSocket;
using streamtest::Stream;
using streamtest::until;

namespace
{

const int RW = STREAM_MODE_READ | STREAM_MODE_WRITE;

struct OptionsGuard {
    int saved[5];
    OptionsGuard() { strgetopt(saved); }
    ~OptionsGuard() { strsetopt(saved); }
};

TEST(StrSerial, PathFields)
{
    struct Case {
        const char *path;
        int ok;
        const char *port;
        int brate, bsize;
        char parity;
        int stopb;
        const char *fctr;
        int relay;
    } cases[] = {
        { "COM5", 1, "COM5", 9600, 8, 'N', 1, "", 0 },
        { "COM5:115200:8:n:1", 1, "COM5", 115200, 8, 'N', 1, "", 0 },
        { "COM5:921600:8:N:1:rts#5000", 1, "COM5", 921600, 8, 'N', 1, "rts", 5000 },
        { "/dev/ttyUSB0:57600", 1, "/dev/ttyUSB0", 57600, 8, 'N', 1, "", 0 },
        { "/dev/ttyS0:19200:7:e:2", 1, "/dev/ttyS0", 19200, 7, 'E', 2, "", 0 },
        { "/dev/ttyS0#4000", 1, "/dev/ttyS0", 9600, 8, 'N', 1, "", 4000 },
        { "/dev/ttyS1:x:7", 1, "/dev/ttyS1", 9600, 8, 'N', 1, "", 0 },
        { ":9600", 0, "", 9600, 8, 'N', 1, "", 0 },
    };
    for (const Case &c : cases) {
        serialpath_t sp;
        EXPECT_EQ(decodeserialpath(c.path, &sp), c.ok) << c.path;
        EXPECT_STREQ(sp.port, c.port) << c.path;
        EXPECT_EQ(sp.brate, c.brate) << c.path;
        EXPECT_EQ(sp.bsize, c.bsize) << c.path;
        EXPECT_EQ(sp.parity, c.parity) << c.path;
        EXPECT_EQ(sp.stopb, c.stopb) << c.path;
        EXPECT_STREQ(sp.fctr, c.fctr) << c.path;
        EXPECT_EQ(sp.relay, c.relay) << c.path;
    }
    serialpath_t sp;
    EXPECT_EQ(decodeserialpath(std::string(200, 'p').c_str(), &sp), 0);

    int ok = 0;
    for (int r : { 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 921600 }) {
        ok += serialbitrateok(r);
    }
    EXPECT_EQ(ok, 11);
    EXPECT_EQ(serialbitrateok(230400) + serialbitrateok(460800) + serialbitrateok(0), 0);
}

TEST(StrSerial, OpenErrors)
{
    testpeers::TempDir dir;
    testpeers::writeFile(dir.file("plain"), "x");
    testpeers::PtyPair pty;
    ASSERT_TRUE(pty.start());
    struct Case {
        std::string path, msg;
    } cases[] = {
        { "COM5:230400:8:N:1", "bitrate error (230400)" },
        { dir.file("none") + ":9600",
          dir.file("none") + " open error (" + std::to_string(ENOENT) + ")" },
        { dir.file("plain"),
          dir.file("plain") + " getconfig error (" + std::to_string(ENOTTY) + ")" },
        { pty.a() + ":9600:9", pty.a() + " buiddcb error (" + std::to_string(EINVAL) + ")" },
        { pty.a() + ":9600:8:Q", pty.a() + " buiddcb error (" + std::to_string(EINVAL) + ")" },
    };
    for (const Case &c : cases) {
        Stream s;
        EXPECT_FALSE(s.open(STREAM_SERIAL, RW, c.path)) << c.path;
        EXPECT_EQ(s.s.state, -1);
        EXPECT_EQ(s.msg(), c.msg);
    }
}

TEST(StrSerial, PtyPairCarriesCaptureBothWays)
{
    testpeers::PtyPair pty;
    ASSERT_TRUE(pty.start());
    const std::string data = testpeers::testData("ins1.gps");
    ASSERT_GT(data.size(), 10000u);

    Stream a, b;
    ASSERT_TRUE(a.open(STREAM_SERIAL, RW, pty.a() + ":115200:8:N:1:rts"));
    EXPECT_EQ(a.msg(), pty.a());
    ASSERT_TRUE(b.open(STREAM_SERIAL, RW, pty.b() + ":115200"));

    /* the line settings reached the device (RTS itself is not seen on a pty) */
    serialdev_t *dev = (serialdev_t *)a.s.port;
    struct termios tio;
    ASSERT_EQ(tcgetattr(dev->dev, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), (speed_t)B115200);
    EXPECT_TRUE(tio.c_cflag & CRTSCTS);
    EXPECT_EQ(tio.c_cflag & CSIZE, (tcflag_t)CS8);

    /* in pieces through the ring, read whole on the other end */
    size_t off = 0;
    std::string got;
    uint8 buf[4096];
    ASSERT_TRUE(until([&] {
        if (off < data.size()) {
            size_t n = std::min<size_t>(3000, data.size() - off);
            off += (size_t)a.write(data.substr(off, n));
        }
        int n = strread(&b.s, buf, sizeof(buf));
        if (n > 0) got.append((const char *)buf, (size_t)n);
        return got.size() >= data.size();
    }));
    EXPECT_TRUE(got == data);
    EXPECT_EQ(a.state(), 3);

    EXPECT_EQ(b.write("reply\r\n"), 7);
    EXPECT_EQ(a.readFor(7), "reply\r\n");

    char text[STRSTATXLEN];
    strstatx(&a.s, text);
    EXPECT_NE(strstr(text, "serial:\n  state   = 2\n  dev     = "), nullptr) << text;
    EXPECT_NE(strstr(text, "  error   = 0\n  buffsize= 32768\n"), nullptr) << text;
}

TEST(StrSerial, RelayClientsGetWhatIsRead)
{
    testpeers::PtyPair pty;
    ASSERT_TRUE(pty.start());
    const int relay = testpeers::freePort();
    Stream a, b;
    ASSERT_TRUE(a.open(STREAM_SERIAL, RW, pty.a() + ":921600:8:N:1:rts#" + std::to_string(relay)));
    ASSERT_TRUE(b.open(STREAM_SERIAL, RW, pty.b() + ":921600"));

    RawSocket c1, c2;
    ASSERT_TRUE(c1.connect(relay));
    ASSERT_TRUE(c2.connect(relay));
    EXPECT_EQ(b.write("0123456789"), 10);
    EXPECT_EQ(a.readFor(10), "0123456789");
    EXPECT_EQ(c1.recv(10), "0123456789");
    EXPECT_EQ(c2.recv(10), "0123456789");
}

TEST(StrSerial, DeviceThatTakesNothingFillsTheRing)
{
    OptionsGuard guard;
    const int opt[5] = { 10000, 10000, 1000, 4096, 30 };
    strsetopt(opt);

    /* a pseudo-terminal whose other side is never read */
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    {
        Stream s;
        ASSERT_TRUE(s.open(STREAM_SERIAL, RW, slave + ":9600"));
        /* fill what the device buffers first, then the ring */
        std::string block(1000, 'z');
        int taken = 0;
        for (int i = 0; i < 200 && s.state() >= 0; i++) {
            taken += s.write(block);
            /* the first block gives the write thread time to reach the device even on a
               loaded machine, so the device's own buffer is seen to take bytes */
            streamtest::sleepMs(i == 0 ? 300 : 2);
        }
        EXPECT_EQ(s.state(), -1);
        EXPECT_GT(taken, 4095);

        /* on a fresh ring: 5000 bytes at once, 4095 taken */
        Stream t;
        ASSERT_TRUE(t.open(STREAM_SERIAL, RW, slave + ":9600"));
        EXPECT_EQ(t.write(std::string(5000, 'y')), 4095);
        EXPECT_EQ(t.state(), -1);
    } /* closing joins the write threads although the device takes nothing */
    close(master);
}

} // namespace
