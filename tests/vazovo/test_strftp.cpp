// FTP and HTTP download stream: paths, schedule, real downloads with wget
// from python3's http.server and pyftpdlib on loopback, failures, and what
// wget is given (credentials, proxy) seen through a stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "streamtest.h"
#include "testpeers.h"
#include "vazovo/vazovo.h"

using streamtest::ClockGuard;
using streamtest::Stream;
using streamtest::until;
using testpeers::EnvGuard;
using testpeers::TempDir;

namespace
{

// Name of the served RINEX file; the server holds it with a .gz suffix, and the tests expect the
// download folder to end up with this plain name only.
const char *kCeda = "CEDA00USA_R_20182100000_01D_MN.rnx";

// Reads the program's clock as GPS time, so it follows the clock that setGpsClock moves in these
// tests.
epochtime_t gpsnow()
{
    return etimeutc2gps(etimenow());
}

/* Download folder and proxy of the process, put back at the end. */
struct DownloadSettings {
    // Folder and proxy are process-wide, so every downloading test sets them through this guard
    // and no test inherits another's settings.
    DownloadSettings(const std::string &dir, const std::string &proxy = "")
    {
        strsetdir(dir.c_str());
        strsetproxy(proxy.c_str());
    }
    // Clearing both settings and then waiting up to 10 s for download threads keeps a leftover
    // thread from writing into the next test's folder; if one still runs after that, the test goes
    // on regardless.
    ~DownloadSettings()
    {
        strsetdir("");
        strsetproxy("");
        /* no download thread outlives the test */
        until([] { return ftprunning() == 0; }, 10000);
    }
};

/* Opens a download stream and moves the clock past its first start. */
bool openDownload(Stream &s, int type, const std::string &path)
{
    // Moving the GPS clock 11 s ahead puts it past the first start the open planned, so the next
    // read can begin the download instead of waiting for it.
    if (!s.open(type, STREAM_MODE_READ, path)) return false;
    streamtest::setGpsClock(etimeadd(gpsnow(), 11.0));
    return true;
}

/* Reads until the stream delivers a line or reports an error. */
std::string readResult(Stream &s, int ms = 20000)
{
    // Holds only the first chunk a read returns; it stays empty if the message reports an error or
    // the wait times out.
    std::string line;
    uint8 buf[2048];
    until(
        [&] {
            int n = strread(&s.s, buf, sizeof(buf));
            if (n > 0) line.assign((const char *)buf, (size_t)n);
            return n > 0 || s.msg().find("error") != std::string::npos;
        },
        ms);
    return line;
}

// Paths have the form user:pw@addr/file::T=a,b,c,d; a path without ::T gets { 0, 3600, 0, 0 }, and
// a bare host gives an empty file name and empty credentials.
TEST(StrFtp, PathsAndSchedule)
{
    struct Case {
        const char *path, *addr, *file, *user, *passwd;
        int topts[4];
    } cases[] = {
        { "user:pw@ftp.example/pub/%Y/f.Z::T=0,86400,0,600",
          "ftp.example",
          "pub/%Y/f.Z",
          "user",
          "pw",
          { 0, 86400, 0, 600 } },
        { "host:8080/a.gz", "host:8080", "a.gz", "", "", { 0, 3600, 0, 0 } },
        { "anonymous@host/x::T=-30,900", "host", "x", "anonymous", "", { -30, 900, 0, 0 } },
        { "host", "host", "", "", "", { 0, 3600, 0, 0 } },
    };
    for (const Case &c : cases) {
        char addr[STREAM_PATHLEN], file[STREAM_PATHLEN], user[STRFIELDLEN], passwd[STRFIELDLEN];
        int topts[4];
        decodeftpath(c.path, addr, file, user, passwd, topts);
        EXPECT_STREQ(addr, c.addr) << c.path;
        EXPECT_STREQ(file, c.file) << c.path;
        EXPECT_STREQ(user, c.user) << c.path;
        EXPECT_STREQ(passwd, c.passwd) << c.path;
        for (int i = 0; i < 4; i++) EXPECT_EQ(topts[i], c.topts[i]) << c.path;
    }

    ClockGuard clock;
    // Time of week 100000.5: the next 86400 boundary is 172800, the next 600 boundary is 100200,
    // and the next 3600 boundary is 100800, which with the third value 900 added gives the
    // expected 101700.
    streamtest::setGpsClock(gpsweektoetime(2300, 100000.5));
    const int daily[4] = { 0, 86400, 0, 600 }, hourly[4] = { 0, 3600, 900, 0 };
    int week;
    EXPECT_DOUBLE_EQ(etimetogpsweek(nextdltime(daily, 1), &week), 172800.0);
    EXPECT_DOUBLE_EQ(etimetogpsweek(nextdltime(daily, 0), &week), 100200.0);
    EXPECT_DOUBLE_EQ(etimetogpsweek(nextdltime(hourly, 0), &week), 101700.0);
    // Near the end of the week, the next daily boundary 604800 rolls over to time of week 0 in
    // week 2301.
    streamtest::setGpsClock(gpsweektoetime(2300, 604700.0));
    EXPECT_DOUBLE_EQ(etimetogpsweek(nextdltime(daily, 1), &week), 0.0);
    EXPECT_EQ(week, 2301);
}

TEST(StrFtp, HttpFetchUncompressed)
{
    TempDir served, dl;
    ClockGuard clock;
    DownloadSettings settings(dl.path());
    testpeers::writeFile(served.file(std::string(kCeda) + ".gz"),
                         testpeers::testData(std::string("rinex/") + kCeda + ".gz"));
    // The HTTP server is bound to loopback and serves the folder holding the .gz copy;
    // waitListening makes sure the stream's first attempt does not race the server's start-up.
    const int port = testpeers::freePort();
    testpeers::Peer http;
    ASSERT_TRUE(http.start(
        { testpeers::python(), "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" },
        served.path()));
    ASSERT_TRUE(testpeers::waitListening(port));

    Stream s;
    ASSERT_TRUE(
        openDownload(s, STREAM_HTTP,
                     "127.0.0.1:" + std::to_string(port) + "/" + kCeda + ".gz::T=0,86400,0,600"));
    // A finished download is reported as the local path of the file followed by CRLF.
    EXPECT_EQ(readResult(s), dl.file(kCeda) + "\r\n") << s.msg();
    EXPECT_EQ(testpeers::readFile(dl.file(kCeda)).size(), 20830u);
    /* only the plain file stays in the folder */
    EXPECT_EQ(testpeers::listDir(dl.path()), std::vector<std::string>{ kCeda });

    /* the next download is planned for the next GPS day */
    filedownload_t *ftp = (filedownload_t *)s.s.port;
    int week;
    EXPECT_DOUBLE_EQ(fmod(etimetogpsweek(ftp->tnext, &week), 86400.0), 0.0);

    /* a missing remote file: wget's error, nothing left, a retry at the next
     * 600 s boundary */
    Stream missing;
    // A failed download leaves no data file, only the .err file with wget's output; wget's exit
    // status 8 is its server-error status, and the retry falls on the next 600 s boundary, at most
    // 600 s away.
    ASSERT_TRUE(openDownload(missing, STREAM_HTTP,
                             "127.0.0.1:" + std::to_string(port) + "/none.rnx::T=0,86400,0,600"));
    EXPECT_EQ(readResult(missing), "");
    EXPECT_EQ(missing.msg(), "http error (8)");
    /* wget's diagnostics stay beside, for the user to read */
    std::vector<std::string> names = { kCeda, "none.rnx.err" };
    EXPECT_EQ(testpeers::listDir(dl.path()), names);
    EXPECT_NE(testpeers::readFile(dl.file("none.rnx.err")).find("404"), std::string::npos);
    ftp = (filedownload_t *)missing.s.port;
    EXPECT_DOUBLE_EQ(fmod(etimetogpsweek(ftp->tnext, &week), 600.0), 0.0);
    EXPECT_LE(etimediff(ftp->tnext, gpsnow()), 600.0);
}

TEST(StrFtp, FtpFetchWithLogin)
{
    // The FTP server comes from the pyftpdlib module, which not every machine has.
    if (!testpeers::havePythonModule("pyftpdlib")) GTEST_SKIP() << "python3-pyftpdlib is missing";
    TempDir served, dl;
    ClockGuard clock;
    DownloadSettings settings(dl.path());
    testpeers::writeFile(served.file(std::string(kCeda) + ".gz"),
                         testpeers::testData(std::string("rinex/") + kCeda + ".gz"));
    const int port = testpeers::freePort();
    testpeers::Peer ftpd;
    ASSERT_TRUE(
        ftpd.start({ testpeers::python(), "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                     std::to_string(port), "-d", served.path(), "-u", "gnss", "-P", "s3cret" }));
    ASSERT_TRUE(testpeers::waitListening(port));

    Stream s;
    ASSERT_TRUE(openDownload(
        s, STREAM_FTP, "gnss:s3cret@127.0.0.1:" + std::to_string(port) + "/" + kCeda + ".gz"));
    EXPECT_EQ(readResult(s), dl.file(kCeda) + "\r\n") << s.msg();
    EXPECT_EQ(testpeers::readFile(dl.file(kCeda)).size(), 20830u);

    /* a wrong password: the server refuses, wget says so by its exit code */
    remove(dl.file(kCeda).c_str());
    Stream bad;
    ASSERT_TRUE(openDownload(bad, STREAM_FTP,
                             "gnss:wrong@127.0.0.1:" + std::to_string(port) + "/" + kCeda + ".gz"));
    EXPECT_EQ(readResult(bad), "");
    // Status 6 is wget's authentication-failure status; only the .err file is left in the folder.
    EXPECT_EQ(bad.msg(), "ftp error (6)");
    EXPECT_EQ(testpeers::listDir(dl.path()),
              std::vector<std::string>{ std::string(kCeda) + ".gz.err" });
}

/* A stand-in for wget that records its arguments, its proxy setting and its
 * start-up file, then writes the output file (after an optional pause). */
std::string fakeWget(const TempDir &bin, const std::string &log, double pause = 0)
{
    // The script appends its argument list, the ftp_proxy and http_proxy values, and the mode and
    // contents of any --config= file to the log, then sleeps for the pause and writes "data" to
    // the file named after -O.
    const std::string script =
        "#!/usr/bin/env python3\n"
        "import os, stat, sys, time\n"
        "args = sys.argv[1:]\n"
        "with open('" +
        log +
        "', 'a') as f:\n"
        "    f.write(repr(args) + '\\n')\n"
        "    f.write('proxy=' + os.environ.get('ftp_proxy', '') + os.environ.get('http_proxy', '') "
        "+ '\\n')\n"
        "    for a in args:\n"
        "        if a.startswith('--config='):\n"
        "            p = a[9:]\n"
        "            f.write('mode=%o\\n' % stat.S_IMODE(os.stat(p).st_mode))\n"
        "            f.write(open(p).read())\n"
        "time.sleep(" +
        std::to_string(pause) +
        ")\n"
        "open(args[args.index('-O') + 1], 'w').write('data')\n";
    testpeers::writeFile(bin.file("wget"), script);
    chmod(bin.file("wget").c_str(), 0755);
    // Putting the script's folder first in PATH makes the stream run this wget rather than the
    // system one.
    return bin.path() + ":/usr/bin:/bin";
}

TEST(StrFtp, CredentialsAndProxyStayOffTheCommandLine)
{
    TempDir dl, bin, tmp;
    ClockGuard clock;
    DownloadSettings settings(dl.path(), "127.0.0.1:3128");
    EnvGuard path("PATH", fakeWget(bin, bin.file("log")));
    // TMPDIR points at a fresh folder so the test can check that the start-up file and its folder
    // are removed afterwards.
    EnvGuard tmpdir("TMPDIR", tmp.path());

    Stream s;
    ASSERT_TRUE(openDownload(s, STREAM_FTP, "gnss:s3cret@127.0.0.1:21/pub/f%Y.txt"));
    std::string line = readResult(s);
    int week;
    char year[8];
    double ep[6];
    // The remote name contains %Y, which is filled in from the clock's year, so the expected local
    // name is built the same way.
    etimetocal(gpsnow(), ep);
    snprintf(year, sizeof(year), "%04.0f", ep[0]);
    EXPECT_EQ(line, dl.file(std::string("f") + year + ".txt") + "\r\n") << s.msg();
    (void)week;

    const std::string log = testpeers::readFile(bin.file("log"));
    // repr quotes each argument, so an argument ending in the password would show up as s3cret
    // followed by a quote.
    EXPECT_EQ(log.find("s3cret'"), std::string::npos) << log; /* not an argument */
    EXPECT_NE(log.find("'--proxy=on'"), std::string::npos) << log;
    EXPECT_NE(log.find("'ftp://127.0.0.1:21/pub/f" + std::string(year) + ".txt'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("proxy=http://127.0.0.1:3128\n"), std::string::npos) << log;
    EXPECT_NE(log.find("mode=600\nftp_user = gnss\nftp_password = s3cret\n"), std::string::npos)
        << log;
    /* the start-up file and its folder are gone */
    EXPECT_TRUE(testpeers::listDir(tmp.path()).empty());
}

TEST(StrFtp, RefusedNamesAndMissingFolder)
{
    TempDir dl, bin;
    ClockGuard clock;
    EnvGuard path("PATH", fakeWget(bin, bin.file("log")));
    {
        // With no download folder set, the stream reports ftp error (11) without creating any
        // file.
        DownloadSettings settings("");
        Stream s;
        ASSERT_TRUE(openDownload(s, STREAM_FTP, "127.0.0.1/x.txt"));
        readResult(s);
        EXPECT_EQ(s.msg(), "ftp error (11)");
    }
    DownloadSettings settings(dl.path());
    // Names containing .., ending in a slash, containing "." as a part, or containing a control
    // byte are refused with http error (13) before wget runs, so no log and no file appear.
    for (const char *remote : { "dir/..", "dir/", "a/.", "bad\x01name" }) {
        Stream s;
        ASSERT_TRUE(openDownload(s, STREAM_HTTP, std::string("127.0.0.1/") + remote));
        readResult(s);
        EXPECT_EQ(s.msg(), "http error (13)") << remote;
    }
    EXPECT_FALSE(testpeers::fileExists(bin.file("log")));
    EXPECT_TRUE(testpeers::listDir(dl.path()).empty());
}

TEST(StrFtp, CloseWhileDownloadRuns)
{
    TempDir dl, bin;
    ClockGuard clock;
    DownloadSettings settings(dl.path());
    // The 0.3 s pause keeps the fake wget running while the stream is closed.
    EnvGuard path("PATH", fakeWget(bin, bin.file("log"), 0.3));
    {
        Stream s;
        ASSERT_TRUE(openDownload(s, STREAM_HTTP, "127.0.0.1/slow.txt"));
        uint8 buf[64];
        // While wget runs, a read returns 0, the state stays at 3, and one download is counted as
        // running.
        EXPECT_EQ(strread(&s.s, buf, sizeof(buf)), 0);
        EXPECT_EQ(s.state(), 3);
        EXPECT_EQ(ftprunning(), 1);
    } /* closed while wget still runs: the download ends and frees itself */
    // The thread finishes on its own after the close and still writes the file.
    EXPECT_TRUE(until([] { return ftprunning() == 0; }));
    EXPECT_EQ(testpeers::readFile(dl.file("slow.txt")), "data");
}

TEST(StrFtp, ShortBufferKeepsLineEnd)
{
    TempDir dl, bin;
    ClockGuard clock;
    DownloadSettings settings(dl.path());
    EnvGuard path("PATH", fakeWget(bin, bin.file("log")));
    Stream s;
    ASSERT_TRUE(openDownload(s, STREAM_HTTP, "127.0.0.1/file.txt"));
    uint8 buf[10];
    int n = 0;
    ASSERT_TRUE(until([&] { return (n = strread(&s.s, buf, sizeof(buf))) > 0; }));
    EXPECT_EQ(n, 10);
    // A 10-byte buffer holds the first 8 bytes of the path plus CRLF, so the path is cut short and
    // the line end is kept.
    EXPECT_EQ(std::string((const char *)buf, 10), dl.file("file.txt").substr(0, 8) + "\r\n");
}

} // namespace
