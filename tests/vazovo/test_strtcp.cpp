// TCP server and client streams on loopback: paths, connects, client slots,
// drops, time-outs, reconnects and errors.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "streamtest.h"
#include "testpeers.h"
#include "vazovo/strtcp.h"

using streamtest::RawSocket;
using streamtest::Stream;
using streamtest::until;

namespace
{

const int RW = STREAM_MODE_READ | STREAM_MODE_WRITE;

TEST(StrTcp, NetworkPaths)
{
    struct Case {
        const char *path, *addr, *port, *user, *passwd, *mntpnt, *str;
    } cases[] = {
        { "user:pass@caster.example:2101/MNT:text", "caster.example", "2101", "user", "pass", "MNT",
          "text" },
        { ":8000", "", "8000", "", "", "", "" },
        { "host", "host", "", "", "", "", "" },
        { ":pw@host:80/M", "host", "80", "", "pw", "M", "" },
        { "u@host/", "host", "", "u", "", "", "" },
        { "a@b:c@host:1/m:s:t", "host", "1", "a@b", "c", "m", "s:t" },
        { "host:99/mnt/sub", "host", "99", "", "", "mnt/sub", "" },
        { "user:p@ss:w@rd@h:2", "h", "2", "user", "p@ss:w@rd", "", "" },
    };
    for (const Case &c : cases) {
        char addr[STRFIELDLEN], port[STRFIELDLEN], user[STRFIELDLEN], passwd[STRFIELDLEN],
            mntpnt[STRFIELDLEN], str[STRFIELDLEN];
        decodetcpepath(c.path, addr, port, user, passwd, mntpnt, str);
        EXPECT_STREQ(addr, c.addr) << c.path;
        EXPECT_STREQ(port, c.port) << c.path;
        EXPECT_STREQ(user, c.user) << c.path;
        EXPECT_STREQ(passwd, c.passwd) << c.path;
        EXPECT_STREQ(mntpnt, c.mntpnt) << c.path;
        EXPECT_STREQ(str, c.str) << c.path;
    }
    /* every part is cut to its field */
    std::string longpath =
        std::string(600, 'u') + "@" + std::string(600, 'h') + ":1/" + std::string(600, 'm');
    char addr[STRFIELDLEN], user[STRFIELDLEN], mntpnt[STRFIELDLEN];
    decodetcpepath(longpath.c_str(), addr, nullptr, user, nullptr, mntpnt, nullptr);
    EXPECT_EQ(strlen(addr), (size_t)STRFIELDLEN - 1);
    EXPECT_EQ(strlen(user), (size_t)STRFIELDLEN - 1);
    EXPECT_EQ(strlen(mntpnt), 0u); /* the mount point lies beyond the 1023 characters */
}

TEST(StrTcp, ServerAndClientExchange)
{
    const int port = testpeers::freePort();
    Stream svr, cli;
    ASSERT_TRUE(svr.open(STREAM_TCPSVR, RW, ":" + std::to_string(port)));
    EXPECT_EQ(svr.state(), 1);
    ASSERT_TRUE(cli.open(STREAM_TCPCLI, RW, "127.0.0.1:" + std::to_string(port)));
    EXPECT_EQ(cli.state(), 0); /* no socket until the first read or write */

    ASSERT_TRUE(until([&] {
        cli.write("");
        svr.write("");
        return cli.state() >= 2 && svr.state() >= 2;
    }));
    EXPECT_EQ(svr.msg(), "127.0.0.1");
    EXPECT_EQ(cli.msg(), "127.0.0.1");

    EXPECT_EQ(cli.write("from client"), 11);
    EXPECT_EQ(svr.readFor(11), "from client");
    EXPECT_EQ(svr.write("from server"), 11);
    EXPECT_EQ(cli.readFor(11), "from server");
    EXPECT_EQ(svr.state(), 3); /* bytes moved within the last 200 ms */

    char text[STRSTATXLEN];
    EXPECT_EQ(strstatx(&svr.s, text), 3);
    EXPECT_NE(strstr(text, "tcpsvr:\n  state   = 2\n  svr:\n    state = 2\n"), nullptr) << text;
    EXPECT_NE(strstr(text, "  cli#0:\n    state = 2\n    saddr = 127.0.0.1\n"), nullptr) << text;
}

/* Opens a server stream on a free port; the port is returned. */
int openServer(Stream &svr)
{
    const int port = testpeers::freePort();
    EXPECT_TRUE(svr.open(STREAM_TCPSVR, RW, ":" + std::to_string(port)));
    return port;
}

TEST(StrTcp, ServerClientSlots)
{
    Stream svr;
    const int port = openServer(svr);

    RawSocket c[3];
    for (RawSocket &s : c) ASSERT_TRUE(s.connect(port));
    ASSERT_TRUE(until([&] {
        svr.write("");
        return svr.msg() == "3 clients";
    }));
    EXPECT_EQ(svr.state(), 2);

    /* the same bytes reach every client */
    EXPECT_EQ(svr.write("abc"), 3);
    for (RawSocket &s : c) EXPECT_EQ(s.recv(3), "abc");

    /* a client that resets is dropped on the send that meets it; the
     * others still get the bytes */
    c[1].abort();
    streamtest::sleepMs(50);
    for (int i = 0; i < 3; i++) svr.write("xyz");
    EXPECT_TRUE(until([&] {
        svr.write("");
        return svr.msg() == "2 clients";
    }));
    EXPECT_EQ(c[0].recv(9), "xyzxyzxyz");
    EXPECT_EQ(c[2].recv(9), "xyzxyzxyz");

    /* clients that leave in good order are seen by a read */
    c[0].close();
    c[2].close();
    uint8 buf[16];
    EXPECT_TRUE(until([&] {
        strread(&svr.s, buf, sizeof(buf));
        return svr.msg() == "waiting...";
    }));
    EXPECT_EQ(svr.state(), 1);
}

TEST(StrTcp, ThirtyThirdClientWaitsForASlot)
{
    Stream svr;
    const int port = openServer(svr);
    std::vector<std::unique_ptr<RawSocket>> c;
    /* taken one by one: the listen queue is short */
    for (int i = 0; i < MAXCLI + 1; i++) {
        c.emplace_back(new RawSocket);
        ASSERT_TRUE(c.back()->connect(port));
        svr.write("");
    }
    ASSERT_TRUE(until([&] {
        svr.write("");
        return svr.msg() == "32 clients";
    }));
    svr.write("hello");
    EXPECT_EQ(c[MAXCLI - 1]->recv(5), "hello");
    EXPECT_EQ(c[MAXCLI]->recv(5, 200), "");

    c[0]->close();
    uint8 buf[8];
    ASSERT_TRUE(until([&] {
        strread(&svr.s, buf, sizeof(buf)); /* sees the close, frees the slot */
        svr.write("");                     /* takes the waiting connection */
        return svr.msg() == "32 clients" && svr.write("late") == 4;
    }));
    EXPECT_EQ(c[MAXCLI]->recv(4), "late");
}

TEST(StrTcp, BindErrorNamesPort)
{
    Stream a, b;
    const int port = openServer(a);
    EXPECT_FALSE(b.open(STREAM_TCPSVR, RW, ":" + std::to_string(port)));
    EXPECT_EQ(b.s.state, -1);
    EXPECT_EQ(b.msg(), "bind error (" + std::to_string(EADDRINUSE) + ") : " + std::to_string(port));

    Stream c;
    EXPECT_FALSE(c.open(STREAM_TCPSVR, RW, ":none"));
    EXPECT_EQ(c.msg(), "port error: none");
}

TEST(StrTcp, AcceptWithoutDescriptorsKeepsListening)
{
    Stream svr;
    const int port = openServer(svr);
    RawSocket peer;
    ASSERT_TRUE(peer.connect(port));

    /* no descriptor left for the accepted socket: EMFILE */
    struct rlimit old;
    getrlimit(RLIMIT_NOFILE, &old);
    int top = dup(0);
    close(top);
    struct rlimit low = old;
    low.rlim_cur = (rlim_t)top;
    setrlimit(RLIMIT_NOFILE, &low);
    svr.write("");
    int state = svr.state();
    setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_EQ(state, 1);
    ASSERT_TRUE(until([&] {
        svr.write("");
        return svr.state() >= 2;
    }));
    svr.write("ok");
    EXPECT_EQ(peer.recv(2), "ok");
}

TEST(StrTcp, ClientTimesOutAndReconnectsAfterInterval)
{
    RawSocket listener, peer;
    const int port = testpeers::freePort();
    ASSERT_TRUE(listener.listen(port));
    Stream cli;
    ASSERT_TRUE(cli.open(STREAM_TCPCLI, RW, "localhost:" + std::to_string(port)));
    strsettimeout(&cli.s, 200, 400);

    uint8 buf[16];
    ASSERT_TRUE(until([&] {
        strread(&cli.s, buf, sizeof(buf));
        return cli.state() >= 2;
    }));
    ASSERT_TRUE(listener.accept(peer));

    /* silence longer than the inactivity time-out */
    ASSERT_TRUE(until([&] {
        strread(&cli.s, buf, sizeof(buf));
        return cli.msg() == "timeout";
    }));
    EXPECT_EQ(cli.state(), 0);
    EXPECT_TRUE(peer.closedByPeer());

    /* no new connection before the reconnect interval */
    auto t0 = std::chrono::steady_clock::now();
    RawSocket again;
    ASSERT_TRUE(until([&] {
        strread(&cli.s, buf, sizeof(buf));
        return listener.accept(again, 0);
    }));
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_GE(waited, 350);

    /* bytes keep the connection alive */
    ASSERT_TRUE(until([&] {
        strread(&cli.s, buf, sizeof(buf));
        return cli.state() >= 2;
    }));
    again.send("tick");
    EXPECT_EQ(cli.readFor(4), "tick");
}

TEST(StrTcp, RefusedConnectIsTriedAgainAtTheNextCall)
{
    const int port = testpeers::freePort(); /* nothing listens there */
    Stream cli;
    ASSERT_TRUE(cli.open(STREAM_TCPCLI, RW, "127.0.0.1:" + std::to_string(port)));
    strsettimeout(&cli.s, 0, 600000); /* a reconnect interval the test never sees end */
    uint8 buf[4];
    ASSERT_TRUE(until([&] {
        strread(&cli.s, buf, sizeof(buf));
        return cli.msg() == "connect error (" + std::to_string(ECONNREFUSED) + ")";
    }));
    EXPECT_EQ(cli.state(), 0);

    /* no wait follows a refusal: once someone listens, the client connects */
    RawSocket listener, peer;
    ASSERT_TRUE(listener.listen(port));
    ASSERT_TRUE(until([&] {
        strread(&cli.s, buf, sizeof(buf));
        return cli.state() >= 2;
    }));
    ASSERT_TRUE(listener.accept(peer));
}

/* A resolver that takes its time until the test lets it answer: only
 * "board.test" resolves (to 127.0.0.1). It notes the thread it ran on. */
std::atomic<bool> resolverGo{ false };
std::mutex resolverLock;
std::vector<std::thread::id> resolverThreads;

int slowResolver(const char *host, struct in_addr *addr)
{
    {
        std::lock_guard<std::mutex> hold(resolverLock);
        resolverThreads.push_back(std::this_thread::get_id());
    }
    streamtest::until([] { return resolverGo.load(); }, 5000);
    if (strcmp(host, "board.test") != 0) return 0;
    return inet_pton(AF_INET, "127.0.0.1", addr) == 1;
}

TEST(StrTcp, HostNamesAreLookedUpOutsideReadAndWrite)
{
    struct Resolver {
        tcpresolver_t old = tcpsetresolver(slowResolver);
        ~Resolver()
        {
            resolverGo = true;
            tcpsetresolver(old);
        }
    } resolver;
    resolverGo = false;
    resolverThreads.clear();

    RawSocket listener, peer;
    const int port = testpeers::freePort();
    ASSERT_TRUE(listener.listen(port));
    Stream cli;
    ASSERT_TRUE(cli.open(STREAM_TCPCLI, RW, "board.test:" + std::to_string(port)));
    /* while the resolver works, reads and writes return at once */
    uint8 buf[4];
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(strread(&cli.s, buf, sizeof(buf)), 0);
        EXPECT_EQ(cli.write("x"), 0);
    }
    EXPECT_EQ(cli.state(), 0);
    EXPECT_EQ(cli.msg(), "connecting...");

    resolverGo = true;
    ASSERT_TRUE(until([&] {
        strread(&cli.s, buf, sizeof(buf));
        return cli.state() >= 2;
    }));
    ASSERT_TRUE(listener.accept(peer));
    peer.send("ok");
    EXPECT_EQ(cli.readFor(2), "ok");

    /* a name that does not resolve: the address error, and a new lookup
     * after the reconnect interval */
    int saved[5], opt[5];
    strgetopt(saved);
    memcpy(opt, saved, sizeof(opt));
    opt[1] = 100; /* reconnect interval (ms) */
    strsetopt(opt);
    Stream bad;
    ASSERT_TRUE(bad.open(STREAM_TCPCLI, RW, "no-such-host.test:1"));
    ASSERT_TRUE(until([&] {
        bad.write("x");
        return bad.msg() == "address error (no-such-host.test)";
    }));
    EXPECT_EQ(bad.state(), 0);
    size_t lookups;
    {
        std::lock_guard<std::mutex> hold(resolverLock);
        lookups = resolverThreads.size();
    }
    EXPECT_TRUE(until([&] {
        bad.write("x");
        std::lock_guard<std::mutex> hold(resolverLock);
        return resolverThreads.size() > lookups;
    }));
    strsetopt(saved);

    std::lock_guard<std::mutex> hold(resolverLock);
    for (const std::thread::id &id : resolverThreads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(StrTcp, SlowPeerLosesNothingOfWhatWasAccepted)
{
    RawSocket listener, peer;
    const int port = testpeers::freePort();
    ASSERT_TRUE(listener.listen(port));
    Stream cli;
    ASSERT_TRUE(cli.open(STREAM_TCPCLI, RW, "127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(until([&] {
        cli.write("");
        return cli.state() >= 2;
    }));
    ASSERT_TRUE(listener.accept(peer));
    peer.setRecvBuffer(4096);

    /* write until the socket and the store are full: short counts, no drop */
    std::string sent;
    std::string chunk(8192, '\0');
    bool shortWrite = false;
    for (int i = 0; i < 400 && !shortWrite; i++) {
        for (size_t k = 0; k < chunk.size(); k++) chunk[k] = (char)(i * 31 + k);
        int n = cli.write(chunk);
        sent.append(chunk, 0, (size_t)n);
        shortWrite = n < (int)chunk.size();
    }
    EXPECT_TRUE(shortWrite);
    EXPECT_GE(cli.state(), 2);

    /* the peer reads everything; the stream sends its store as it is polled */
    std::string got;
    ASSERT_TRUE(until([&] {
        cli.write("");
        got += peer.recv(sent.size() - got.size(), 5);
        return got.size() >= sent.size();
    }));
    EXPECT_TRUE(got == sent);
}

} // namespace
