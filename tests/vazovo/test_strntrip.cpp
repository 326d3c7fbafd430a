// NTRIP server and client streams and the caster: request texts, answers,
// admission rules, and a real RTCM 3 capture relayed server -> caster ->
// client over loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <string>

#include "streamtest.h"
#include "testpeers.h"
#include "vazovo/vazovo.h"

using streamtest::RawSocket;
using streamtest::Stream;
using streamtest::until;

namespace
{

const int RW = STREAM_MODE_READ | STREAM_MODE_WRITE;
const std::string kPeers = std::string(MARLITE_TEST_DATA) + "/../vazovo/peers/";

std::string port(int p)
{
    return std::to_string(p);
}

TEST(StrNtrip, Base64AsRfc4648)
{
    const char *vectors[][2] = { { "", "" },
                                 { "f", "Zg==" },
                                 { "fo", "Zm8=" },
                                 { "foo", "Zm9v" },
                                 { "foob", "Zm9vYg==" },
                                 { "fooba", "Zm9vYmE=" },
                                 { "foobar", "Zm9vYmFy" } };
    for (auto &v : vectors) {
        char out[16];
        EXPECT_EQ(encbase64(out, (const uint8 *)v[0], (int)strlen(v[0])), (int)strlen(v[1]));
        EXPECT_STREQ(out, v[1]) << v[0];
    }
    const uint8 bin[] = { 0xFF, 0xFE, 0x00, 0x3E, 0x3F };
    char out[16];
    encbase64(out, bin, 5);
    EXPECT_STREQ(out, "//4APj8=");
}

TEST(StrNtrip, RequestTexts)
{
    struct Case {
        const char *path;
        int type;
        const char *proxy;
        const char *expect;
    } cases[] = {
        { "user:secret@127.0.0.1:2101/MNT", 1, "",
          "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP VAZOVO/2022.04.20.05\r\n"
          "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n" },
        { "127.0.0.1:2101/MNT", 1, "",
          "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP VAZOVO/2022.04.20.05\r\nAccept: */*\r\n"
          "Connection: close\r\n\r\n" },
        { "127.0.0.1", 1, "127.0.0.1:3128",
          "GET http://127.0.0.1:2101/ HTTP/1.0\r\nUser-Agent: NTRIP VAZOVO/2022.04.20.05\r\n"
          "Accept: */*\r\nConnection: close\r\n\r\n" },
        { ":pw@127.0.0.1/MNT:Station text", 0, "",
          "SOURCE pw MNT\r\nSource-Agent: NTRIP VAZOVO/2022.04.20.05\r\nSTR: Station "
          "text\r\n\r\n" },
    };
    for (const Case &c : cases) {
        strsetproxy(c.proxy);
        char msg[STREAM_PATHLEN];
        ntripsession_t *s = openntrip(c.path, c.type, msg);
        strsetproxy("");
        ASSERT_NE(s, nullptr) << c.path;
        char req[2048];
        EXPECT_GT(ntriprequest(s, req, sizeof(req)), 0);
        EXPECT_STREQ(req, c.expect) << c.path;
        /* default ports: 80 for a server, 2101 for a client (or the proxy's) */
        EXPECT_EQ(s->tcp->svr.port, *c.proxy ? 3128 : c.type ? 2101 : 80) << c.path;
        closentrip(s);
    }
}

TEST(StrNtrip, AnswerJudgement)
{
    const std::string longline = "HTTP/1.0 " + std::string(300, 'x');
    struct Case {
        int type;
        std::string answer;
        const char *mntpnt;
        int result, skip;
        const char *msg;
    } cases[] = {
        { 0, "OK\r\n\xD3\x00", "M", 1, 4, "" },
        { 0, "ICY 200 OK\r\n", "M", 1, 12, "" },
        { 0, "ERROR - Bad Pasword\r\n", "M", -1, 0, "ERROR - Bad Pasword" },
        { 0, "ERROR - a reason that runs on past thirty-two characters\r\n", "M", -1, 0,
          "ERROR - a reason that runs on pa" },
        { 0, "O", "M", 0, 0, "" },
        { 1, "ICY 200", "M", 0, 0, "" },
        { 1, "ICY 200 OK\r\n\xD3", "M", 1, 12, "" },
        { 1, "SOURCETABLE 200 OK\r\nSTR;A;", "", 1, 0, "source table received" },
        { 1, "SOURCETABLE 200 OK\r\nSTR;A;", "M", -1, 0, "no mountp. reconnect..." },
        { 1, "HTTP/1.0 401 Unauthorized\r\n\r\n", "M", -1, 0, "HTTP/1.0 401 Unauthorized" },
        { 1, longline, "M", -1, 0, nullptr },
    };
    for (const Case &c : cases) {
        char msg[STREAM_PATHLEN] = "";
        int skip = -1;
        const int nb = (int)c.answer.size();
        EXPECT_EQ(c.type ? rspntrip_c(c.answer.c_str(), nb, c.mntpnt, &skip, msg)
                         : rspntrip_s(c.answer.c_str(), nb, &skip, msg),
                  c.result)
            << c.answer;
        if (c.result >= 0) {
            EXPECT_EQ(skip, c.skip) << c.answer;
        }
        if (c.msg) {
            EXPECT_STREQ(msg, c.msg) << c.answer;
        }
    }
    /* a status line without CR is cut, never copied whole */
    char msg[STREAM_PATHLEN] = "";
    int skip;
    rspntrip_c(longline.c_str(), (int)longline.size(), "M", &skip, msg);
    EXPECT_EQ(strlen(msg), 128u);

    /* a full buffer without any known answer */
    std::string junk(NTRIP_MAXRSP - 1, 'j');
    EXPECT_EQ(rspntrip_c(junk.c_str(), (int)junk.size(), "M", &skip, msg), -1);
    EXPECT_STREQ(msg, "response overflow");
    msg[0] = '\0';
    EXPECT_EQ(rspntrip_s(junk.c_str(), (int)junk.size(), &skip, msg), -1);
    EXPECT_STREQ(msg, "response overflow");
}

TEST(StrCaster, RequestReading)
{
    char pw[STRFIELDLEN], mnt[STRFIELDLEN], str[STRFIELDLEN], auth[STRFIELDLEN];
    struct Src {
        const char *req;
        int result;
        const char *pw, *mnt, *str;
    } srcs[] = {
        { "SOURCE pw MNT\r\nSource-Agent: NTRIP x\r\nSTR: a b\r\n\r\n", 1, "pw", "MNT", "a b" },
        { "SOURCE pw /MNT\r\nSource-Agent: NTRIP x\r\n\r\n", 1, "pw", "MNT", "" },
        { "SOURCE pw\r\nSource-Agent: NTRIP x\r\n\r\n", 1, "pw", "", "" },
        { "SOURCE pw MNT\r\nSource-Agent: NTRIP x\r\n", 0, "", "", "" },
        { "SOURCE pw MNT\r\nUser-Agent: NTRIP x\r\n\r\n", -1, "", "", "" },
        { "\r\n\r\n", -1, "", "", "" },
    };
    for (const Src &c : srcs) {
        EXPECT_EQ(casterparsesource(c.req, (int)strlen(c.req), pw, mnt, str), c.result) << c.req;
        if (c.result == 1) {
            EXPECT_STREQ(pw, c.pw);
            EXPECT_STREQ(mnt, c.mnt);
            EXPECT_STREQ(str, c.str);
        }
    }
    struct Cli {
        const char *req;
        int result;
        const char *mnt, *auth;
    } clis[] = {
        { "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP x\r\nAuthorization: Basic dTpw\r\n\r\n", 1, "MNT",
          "Authorization: Basic dTpw" },
        { "GET / HTTP/1.0\r\nUser-Agent: NTRIP x\r\n\r\n", 1, "", "" },
        { "GET /MNT HTTP/1.1\r\nUser-Agent: NTRIP x\r\n\r\n", -1, "", "" },
        { "GET /MNT HTTP/1.0\r\nHost: a\r\n\r\n", -1, "", "" },
        { "GET /MNT HTTP/1.0\r\nUser-Agent: NTRIP x\r\n", 0, "", "" },
    };
    for (const Cli &c : clis) {
        EXPECT_EQ(casterparseclient(c.req, (int)strlen(c.req), mnt, auth), c.result) << c.req;
        if (c.result == 1) {
            EXPECT_STREQ(mnt, c.mnt);
            EXPECT_STREQ(auth, c.auth);
        }
    }
}

/* A caster stream of one side on a free port. */
int openCaster(Stream &caster, int type, const std::string &cred)
{
    const int p = testpeers::freePort();
    EXPECT_TRUE(caster.open(type, RW, cred + ":" + port(p)));
    return p;
}

/* Sends a request on a raw socket and returns what the caster answers
 * while it is polled (reads of the caster stream). */
std::string ask(Stream &caster, RawSocket &sock, const std::string &req, size_t want, int ms = 2000)
{
    sock.send(req);
    std::string got;
    uint8 buf[256];
    until(
        [&] {
            strread(&caster.s, buf, sizeof(buf));
            got += sock.recv(want - got.size(), 2);
            return got.size() >= want;
        },
        ms);
    return got;
}

TEST(StrCaster, SourceAdmission)
{
    Stream caster;
    const int p = openCaster(caster, STREAM_CASTER_SOURCES, "u:pw@");
    const std::string ok = "SOURCE pw MNT\r\nSource-Agent: NTRIP t\r\n\r\n";

    RawSocket a, b, c;
    ASSERT_TRUE(a.connect(p));
    EXPECT_EQ(ask(caster, a, ok, 12), "ICY 200 OK\r\n");
    ASSERT_TRUE(b.connect(p));
    EXPECT_EQ(ask(caster, b, ok, 24), "ERROR - Bad Mountpoint\r\n");
    EXPECT_TRUE(b.closedByPeer());
    ASSERT_TRUE(c.connect(p));
    EXPECT_EQ(ask(caster, c, "SOURCE bad OTHER\r\nSource-Agent: NTRIP t\r\n\r\n", 21),
              "ERROR - Bad Pasword\r\n");
    EXPECT_TRUE(c.closedByPeer());

    /* the admitted source's data is what the caster reads, with its mount */
    a.send(std::string("\xD3\x00\x01", 3));
    std::string got = caster.readFor(3);
    EXPECT_EQ(got, std::string("\xD3\x00\x01", 3));
    char mount[STRFIELDLEN];
    EXPECT_EQ(strgetmount(&caster.s, mount), 1);
    EXPECT_STREQ(mount, "MNT");

    char text[STRSTATXLEN];
    strstatx(&caster.s, text);
    EXPECT_NE(strstr(text, "  passwd  = ****\n"), nullptr) << text;
    EXPECT_EQ(strstr(text, "pw\n"), nullptr) << text;
}

TEST(StrCaster, ClientAnswers)
{
    testpeers::TempDir dir;
    const std::string table = "STR;MNT;x;RTCM 3;\r\nSTR;OTHER;y;\r\nENDSOURCETABLE\r\n";
    testpeers::writeFile(dir.file("table.txt"), table);

    Stream caster;
    const int p = openCaster(caster, STREAM_CASTER_CLIENTS, "user:secret@");
    ASSERT_EQ(strsetsrctbl(&caster.s, dir.file("table.txt").c_str()), 1);
    const std::string agent = "User-Agent: NTRIP t\r\n";
    const std::string auth = "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n";

    struct Case {
        std::string req, answer;
        bool admitted;
    } cases[] = {
        { "GET /MNT HTTP/1.0\r\n" + agent + auth + "\r\n", "ICY 200 OK\r\n", true },
        { "GET /MNT HTTP/1.0\r\n" + agent + "Authorization: Basic eDp5\r\n\r\n",
          "HTTP/1.0 401 Unauthorized\r\n", false },
        { "GET /MNT HTTP/1.0\r\n" + agent + "\r\n", "HTTP/1.0 401 Unauthorized\r\n", false },
        /* credentials that only begin with the right ones */
        { "GET /MNT HTTP/1.0\r\n" + agent + "Authorization: Basic dXNlcjpzZWNyZXQ=eA==\r\n\r\n",
          "HTTP/1.0 401 Unauthorized\r\n", false },
        { "GET /NONE HTTP/1.0\r\n" + agent + auth + "\r\n", "SOURCETABLE 200 OK\r\n", false },
        { "GET /MNT HTTP/1.1\r\n" + agent + auth + "\r\n", "", false },
    };
    for (const Case &c : cases) {
        RawSocket s;
        ASSERT_TRUE(s.connect(p));
        std::string got = ask(caster, s, c.req, c.answer.empty() ? 1 : c.answer.size(),
                              c.answer.empty() ? 300 : 2000);
        EXPECT_EQ(got.substr(0, c.answer.size()), c.answer) << c.req;
        if (!c.admitted) {
            EXPECT_TRUE(until([&] {
                uint8 b[8];
                strread(&caster.s, b, sizeof(b));
                return s.closedByPeer(1);
            })) << c.req;
        }
    }

    /* the source table answer carries the table and its length */
    RawSocket s;
    ASSERT_TRUE(s.connect(p));
    std::string got = ask(caster, s, "GET / HTTP/1.0\r\n" + agent + "\r\n", 1000, 500);
    EXPECT_EQ(got.rfind("SOURCETABLE 200 OK\r\nServer: VAZOVO 2022.04.20.05 R002\r\nDate: ", 0),
              0u);
    EXPECT_NE(got.find("Content-Length: " + std::to_string(table.size()) + "\r\n\r\n" + table),
              std::string::npos)
        << got;
}

TEST(StrCaster, SplitRequestsWaitAndGarbageIsDropped)
{
    Stream caster;
    const int p = openCaster(caster, STREAM_CASTER_CLIENTS, "");
    strsettimeout(&caster.s, 300, 0);

    /* a request in two segments is judged once its end has come */
    RawSocket s;
    ASSERT_TRUE(s.connect(p));
    EXPECT_EQ(ask(caster, s, "GET /MNT HTTP/1.0\r\nUser-", 1, 100), "");
    EXPECT_EQ(ask(caster, s, "Agent: NTRIP t\r\n\r\n", 12), "ICY 200 OK\r\n");

    /* bytes that never make a request: dropped at the time-out, no answer */
    RawSocket g;
    ASSERT_TRUE(g.connect(p));
    std::string garbage;
    for (int i = 0; i < 3000; i++) garbage += (char)(i * 7 + 3);
    EXPECT_EQ(ask(caster, g, garbage, 1, 100), "");
    EXPECT_TRUE(until([&] {
        uint8 b[8];
        strread(&caster.s, b, sizeof(b));
        return g.closedByPeer(1);
    }));

    /* the admitted client still gets data */
    EXPECT_GT(caster.write("data"), 0);
    EXPECT_EQ(s.recv(4), "data");
}

TEST(StrCaster, WritesFollowSelectedMount)
{
    Stream caster;
    const int p = openCaster(caster, STREAM_CASTER_CLIENTS, "");
    RawSocket a, b;
    ASSERT_TRUE(a.connect(p));
    ASSERT_TRUE(b.connect(p));
    EXPECT_EQ(ask(caster, a, "GET /A HTTP/1.0\r\nUser-Agent: NTRIP t\r\n\r\n", 12),
              "ICY 200 OK\r\n");
    EXPECT_EQ(ask(caster, b, "GET /B HTTP/1.0\r\nUser-Agent: NTRIP t\r\n\r\n", 12),
              "ICY 200 OK\r\n");

    ASSERT_EQ(strsetmount(&caster.s, "A"), 1);
    EXPECT_EQ(caster.write("only A"), 6);
    EXPECT_EQ(a.recv(6), "only A");
    EXPECT_EQ(b.recv(1, 100), "");
    strsetmount(&caster.s, "");
    EXPECT_EQ(caster.write("all"), 3);
    EXPECT_EQ(a.recv(3), "all");
    EXPECT_EQ(b.recv(3), "all");
}

TEST(StrNtrip, CaptureRelayedServerCasterClient)
{
    const std::string data = testpeers::testData("pygpsdata-NTRIP-USCL00CHL0.log");
    ASSERT_EQ(data.size(), 4606u);

    Stream sources, clients, server, client;
    const int ps = openCaster(sources, STREAM_CASTER_SOURCES, "caster:pw@");
    const int pc = openCaster(clients, STREAM_CASTER_CLIENTS, "user:secret@");
    ASSERT_TRUE(server.open(STREAM_NTRIPSVR, RW, ":pw@127.0.0.1:" + port(ps) + "/USCL00CHL0"));
    ASSERT_TRUE(
        client.open(STREAM_NTRIPCLI, RW, "user:secret@127.0.0.1:" + port(pc) + "/USCL00CHL0"));

    /* both sessions come up while the caster sides are polled */
    uint8 buf[512];
    ASSERT_TRUE(until([&] {
        server.write("");
        strread(&sources.s, buf, 0);
        strread(&client.s, buf, 0);
        clients.write("");
        return server.state() >= 2 && client.state() >= 2;
    }));
    EXPECT_EQ(server.msg(), "127.0.0.1/USCL00CHL0");

    /* the server uploads in odd pieces; the caster relays by mount point */
    size_t off = 0;
    std::string got;
    ASSERT_TRUE(until([&] {
        if (off < data.size()) {
            size_t n = std::min<size_t>(173, data.size() - off);
            off += (size_t)server.write(data.substr(off, n));
        }
        int n = strread(&sources.s, buf, sizeof(buf));
        if (n > 0) {
            char mount[STRFIELDLEN];
            strgetmount(&sources.s, mount);
            strsetmount(&clients.s, mount);
            EXPECT_EQ(strwrite(&clients.s, buf, n), n);
        }
        n = strread(&client.s, buf, sizeof(buf));
        if (n > 0) got.append((const char *)buf, (size_t)n);
        return got.size() >= data.size();
    }));
    EXPECT_TRUE(got == data);

    char text[STRSTATXLEN];
    strstatx(&client.s, text);
    EXPECT_NE(strstr(text, "  user    = user\n  passwd  = ****\n"), nullptr) << text;
    EXPECT_EQ(strstr(text, "secret"), nullptr);
}

TEST(StrNtrip, RefusalsReconnectAfterInterval)
{
    Stream sources;
    const int ps = openCaster(sources, STREAM_CASTER_SOURCES, ":right@");
    Stream server;
    ASSERT_TRUE(server.open(STREAM_NTRIPSVR, RW, ":wrong@127.0.0.1:" + port(ps) + "/M"));
    strsettimeout(&server.s, 0, 300);
    uint8 buf[16];
    ASSERT_TRUE(until([&] {
        server.write("x");
        strread(&sources.s, buf, sizeof(buf));
        return server.msg() == "ERROR - Bad Pasword";
    }));
    EXPECT_LT(server.state(), 2);

    /* a 401 from a plain peer: its status line, and a new request only after
     * the reconnect interval */
    testpeers::TempDir dir;
    const int pp = testpeers::freePort();
    testpeers::Peer peer;
    ASSERT_TRUE(peer.start({ testpeers::python(), kPeers + "tcp_script.py", port(pp),
                             dir.file("req"), "HTTP/1.0 401 Unauthorized\\r\\n\\r\\n", "close" }));
    ASSERT_TRUE(testpeers::waitListening(pp));
    Stream client;
    ASSERT_TRUE(client.open(STREAM_NTRIPCLI, RW, "u:p@127.0.0.1:" + port(pp) + "/M"));
    strsettimeout(&client.s, 0, 400);
    ASSERT_TRUE(until([&] {
        strread(&client.s, buf, sizeof(buf));
        return client.msg() == "HTTP/1.0 401 Unauthorized";
    }));
    auto requests = [&] {
        std::string r = testpeers::readFile(dir.file("req"));
        size_t n = 0;
        for (size_t pos = 0; (pos = r.find("GET /M HTTP/1.0", pos)) != std::string::npos; pos++)
            n++;
        return n;
    };
    EXPECT_EQ(requests(), 1u);
    streamtest::sleepMs(150);
    strread(&client.s, buf, sizeof(buf));
    streamtest::sleepMs(50);
    EXPECT_EQ(requests(), 1u);
    EXPECT_TRUE(until([&] {
        strread(&client.s, buf, sizeof(buf));
        return requests() >= 2;
    }));
}

TEST(StrNtrip, SplitAnswerAndSourceTable)
{
    testpeers::TempDir dir;
    const int pp = testpeers::freePort();
    testpeers::Peer peer;
    ASSERT_TRUE(peer.start({ testpeers::python(), kPeers + "tcp_script.py", port(pp),
                             dir.file("req"), "ICY 20", "@150", "0 OK\\r\\nDATA", "@50", "MORE" }));
    ASSERT_TRUE(testpeers::waitListening(pp));
    Stream client;
    ASSERT_TRUE(client.open(STREAM_NTRIPCLI, RW, "127.0.0.1:" + port(pp) + "/M"));
    /* the header is stripped; the data behind it is the first delivered */
    EXPECT_EQ(client.readFor(8), "DATAMORE");
    EXPECT_EQ(client.state(), 3);
    peer.stop();

    /* an empty mount point asks for the table, header and all, as data */
    const int pt = testpeers::freePort();
    const std::string answer = "SOURCETABLE 200 OK\\r\\nContent-Length: 7\\r\\n\\r\\nSTR;A;\\n";
    testpeers::Peer tpeer;
    ASSERT_TRUE(tpeer.start({ testpeers::python(), kPeers + "tcp_script.py", port(pt),
                              dir.file("req2"), answer, "close" }));
    ASSERT_TRUE(testpeers::waitListening(pt));
    Stream table;
    ASSERT_TRUE(table.open(STREAM_NTRIPCLI, RW, "127.0.0.1:" + port(pt)));
    /* a read smaller than what came with the answer takes its first bytes
     * and keeps the rest for the next reads */
    uint8 small[10];
    int n = 0;
    ASSERT_TRUE(until([&] { return (n = strread(&table.s, small, sizeof(small))) > 0; }));
    EXPECT_EQ(n, 10);
    std::string got((const char *)small, (size_t)n);
    got += table.readFor(48 - got.size());
    EXPECT_EQ(got, "SOURCETABLE 200 OK\r\nContent-Length: 7\r\n\r\nSTR;A;\n");
    EXPECT_EQ(table.msg(), "source table received");
}

/* The call that sends the request also reads an answer that is already
 * there, and hands out the data behind it. */
TEST(StrNtrip, AnswerReadInTheCallThatSentTheRequest)
{
    RawSocket listener, peer;
    const int pp = testpeers::freePort();
    ASSERT_TRUE(listener.listen(pp));
    Stream client;
    ASSERT_TRUE(client.open(STREAM_NTRIPCLI, RW, "127.0.0.1:" + port(pp) + "/M"));

    /* the connection made below the session, the answer waiting on it */
    ntripsession_t *session = (ntripsession_t *)client.s.port;
    char msg[STREAM_PATHLEN];
    ASSERT_TRUE(until([&] { return waittcpcli(session->tcp, msg) == 1; }));
    ASSERT_TRUE(listener.accept(peer));
    ASSERT_TRUE(peer.send("ICY 200 OK\r\nRTCM"));
    ASSERT_TRUE(until([&] {
        struct pollfd p = { session->tcp->svr.sock, POLLIN, 0 };
        return poll(&p, 1, 0) == 1;
    }));
    EXPECT_EQ(session->state, 0);

    uint8 buf[16];
    ASSERT_EQ(strread(&client.s, buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string((const char *)buf, 4), "RTCM");
    EXPECT_EQ(client.msg(), "127.0.0.1/M");
    EXPECT_EQ(peer.recv(15).substr(0, 15), "GET /M HTTP/1.0");
}

} // namespace
