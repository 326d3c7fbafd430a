// UDP server and client streams on loopback.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "streamtest.h"
#include "testpeers.h"
#include "vazovo/vazovo.h"

using streamtest::Stream;
using streamtest::until;

namespace
{

TEST(StrUdp, DatagramsServerToClient)
{
    const int port = testpeers::freePort();
    Stream svr, cli;
    /* modes as the server opens non-file streams: both bits */
    const int RW = STREAM_MODE_READ | STREAM_MODE_WRITE;
    ASSERT_TRUE(svr.open(STREAM_UDPSVR, RW, ":" + std::to_string(port)));
    ASSERT_TRUE(cli.open(STREAM_UDPCLI, RW, "localhost:" + std::to_string(port)));
    EXPECT_EQ(svr.state(), 2);
    EXPECT_EQ(cli.state(), 2);

    uint8 buf[8];
    EXPECT_EQ(strread(&svr.s, buf, sizeof(buf)), 0); /* nothing waits */

    EXPECT_EQ(cli.write("first"), 5);
    EXPECT_EQ(cli.write("a datagram longer than the buffer"), 33);
    EXPECT_EQ(svr.readFor(5), "first");
    /* the rest of a datagram beyond the capacity is lost */
    int n = 0;
    ASSERT_TRUE(until([&] { return (n = strread(&svr.s, buf, sizeof(buf))) > 0; }));
    EXPECT_EQ(std::string((const char *)buf, (size_t)n), "a datagr");
    EXPECT_EQ(strread(&svr.s, buf, sizeof(buf)), 0);

    /* a server does not write and a client does not read */
    EXPECT_EQ(svr.write("x"), 0);
    EXPECT_EQ(strread(&cli.s, buf, sizeof(buf)), 0);

    char text[STRSTATXLEN];
    strstatx(&cli.s, text);
    EXPECT_NE(strstr(text, "udpsvr:\n  state   = 2\n  type    = 1\n"), nullptr) << text;
    EXPECT_NE(strstr(text, "  addr    = localhost\n"), nullptr) << text;
}

TEST(StrUdp, OpenErrors)
{
    Stream a, b;
    const int port = testpeers::freePort();
    ASSERT_TRUE(a.open(STREAM_UDPSVR, STREAM_MODE_READ, ":" + std::to_string(port)));
    EXPECT_FALSE(b.open(STREAM_UDPSVR, STREAM_MODE_READ, ":" + std::to_string(port)));
    EXPECT_EQ(b.msg(), "bind error (" + std::to_string(EADDRINUSE) + "): " + std::to_string(port));
    EXPECT_FALSE(b.open(STREAM_UDPCLI, STREAM_MODE_WRITE, "127.0.0.1:x"));
    EXPECT_EQ(b.msg(), "port error: x");
}

/* A socket error is -1, not the 0 of an idle socket, and the byte counters
 * count only bytes that moved. */
TEST(StrUdp, SocketErrorsAreMinusOneAndCountNothing)
{
    const int port = testpeers::freePort();
    Stream svr, cli;
    ASSERT_TRUE(svr.open(STREAM_UDPSVR, STREAM_MODE_READ, ":" + std::to_string(port)));
    ASSERT_TRUE(cli.open(STREAM_UDPCLI, STREAM_MODE_WRITE, "127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(cli.write("ok"), 2);
    EXPECT_EQ(svr.readFor(2), "ok");

    /* a datagram too long for UDP: refused by the system */
    EXPECT_EQ(cli.write(std::string(70000, 'u')), -1);
    EXPECT_EQ(cli.msg(), "send error (" + std::to_string(EMSGSIZE) + ")");

    /* the receiving socket broken under the stream: a stream socket that
     * never connected answers every receive with ENOTCONN */
    int broken = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(broken, 0);
    ASSERT_GE(dup2(broken, ((udpsocket_t *)svr.s.port)->sock), 0);
    close(broken);
    uint8 buf[8];
    EXPECT_EQ(strread(&svr.s, buf, sizeof(buf)), -1);
    EXPECT_EQ(svr.msg(), "recv error (" + std::to_string(ENOTCONN) + ")");

    int inb = -1, outb = -1;
    strsum(&svr.s, &inb, nullptr, nullptr, nullptr);
    strsum(&cli.s, nullptr, nullptr, &outb, nullptr);
    EXPECT_EQ(inb, 2);
    EXPECT_EQ(outb, 2);
}

TEST(StrUdp, BroadcastAddressEnablesBroadcast)
{
    /* no datagram is sent: broadcasts would leave the loopback */
    char msg[STREAM_PATHLEN] = "";
    udpsocket_t *bc = openudpcli("255.255.255.255:9", msg);
    ASSERT_NE(bc, nullptr) << msg;
    int on = 0;
    socklen_t len = sizeof(on);
    ASSERT_EQ(getsockopt(bc->sock, SOL_SOCKET, SO_BROADCAST, &on, &len), 0);
    EXPECT_EQ(on, 1);
    closeudpcli(bc);

    udpsocket_t *uni = openudpcli("127.0.0.1:9", msg);
    ASSERT_NE(uni, nullptr);
    getsockopt(uni->sock, SOL_SOCKET, SO_BROADCAST, &on, &len);
    EXPECT_EQ(on, 0);
    closeudpcli(uni);
}

} // namespace
