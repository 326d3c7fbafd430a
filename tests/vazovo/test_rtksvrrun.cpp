// Receiver server thread and its operations: start limits and errors, a real
// RTCM 3 capture decoded from a file stream and logged byte for byte, pause,
// replay of RINEX observations with the output files, periodic commands, GGA
// requests, marks and stream status.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "streamtest.h"
#include "svrtest.h"
#include "testpeers.h"
#include "vazovo/vazovo.h"

using streamtest::ClockGuard;
using streamtest::until;
using svrtest::Server;
using svrtest::WorkDir;

namespace
{

const std::string kData = MARLITE_TEST_DATA;

TEST(RtkServer, StartLimitsAndModes)
{
    WorkDir work;
    testpeers::PtyPair pty;
    ASSERT_TRUE(pty.start());
    testpeers::writeFile(work.file("in.bin"), "x");

    Server s;
    s.stream(0, STREAM_FILE, work.file("in.bin"));
    s.stream(1, STREAM_SERIAL, pty.a() + ":115200");
    s.stream(3, STREAM_MEMBUF, "4096");
    ASSERT_TRUE(s.start(0, 100)) << s.errmsg;
    rcvserver_t *svr = s.svr;
    EXPECT_EQ(svr->cycle, 1);
    EXPECT_EQ(svr->nmeacycle, 1000);
    EXPECT_EQ(svr->buffsize, 4096);
    EXPECT_EQ(rtksvrrunstate(svr), 1);
    /* a file input is read only; other inputs also write (commands) */
    EXPECT_EQ(svr->stream[0].mode, STREAM_MODE_READ);
    EXPECT_EQ(svr->stream[1].mode, STREAM_MODE_READ | STREAM_MODE_WRITE);
    EXPECT_EQ(svr->stream[3].mode, STREAM_MODE_WRITE);
    EXPECT_EQ(svr->rtk_slot[0].opts.keepsingle, 1);
    EXPECT_EQ(svr->rtk_slot[1].opts.posmode, 9);
    EXPECT_EQ(svr->rtk_slot[2].opts.posmode, 12);

    /* a second start changes nothing */
    char err[1200];
    int strs[8] = { 0 };
    char *paths[8] = { nullptr };
    int formats[3] = { 1, 1, 1 };
    EXPECT_EQ(rtksvrstart(svr, 50, 9999, strs, paths, formats, 0, nullptr, nullptr, nullptr, 0, 0,
                          nullptr, &s.prcopt, s.solopt, nullptr, err),
              0);
    EXPECT_STREQ(err, "server already started");
    EXPECT_EQ(svr->cycle, 1);
    EXPECT_EQ(svr->format[0], -1);

    s.stop();
    EXPECT_EQ(rtksvrrunstate(svr), 0);
    EXPECT_EQ(svr->stream[0].type, 0); /* the thread closed its streams */
    EXPECT_EQ(svr->nav.eph, nullptr);  /* and the record is released */
}

/* A thread stuck in a call (here: behind the server lock that the caller
 * holds) does not hang the stop: it waits the stop wait, reports, keeps the
 * record for the thread and takes no new start; once the thread ends a
 * stop releases the record. */
TEST(RtkServer, StopGivesUpOnAStuckThread)
{
    struct Wait {
        int old = rtksvrsetstopwait(200);
        ~Wait() { rtksvrsetstopwait(old); }
    } wait;
    EXPECT_EQ(wait.old, 10000);
    Server s;
    s.formats[0] = SVRFMT_RTCM3;
    s.stream(0, STREAM_MEMBUF, "4096");
    ASSERT_TRUE(s.start(5)) << s.errmsg;

    serverlock(s.svr);
    streamtest::sleepMs(30); /* the thread reaches the lock in its next cycle */
    EXPECT_EQ(s.stop(), 0);
    EXPECT_NE(s.svr->nav.eph, nullptr); /* nothing released under the thread */
    EXPECT_NE(s.svr->in_buff[0], nullptr);
    EXPECT_FALSE(s.start(5));
    EXPECT_STREQ(s.errmsg, "server already started");
    serverunlock(s.svr);

    EXPECT_TRUE(until([&] { return s.stop() == 1; }));
    EXPECT_EQ(s.svr->nav.eph, nullptr);
    EXPECT_EQ(s.svr->in_buff[0], nullptr);
    EXPECT_EQ(s.svr->stream[0].type, 0);
}

TEST(RtkServer, OpenErrorNamesStreamAndHidesPassword)
{
    Server s;
    s.stream(0, STREAM_MEMBUF, "4096");
    s.stream(1, STREAM_NTRIPCLI, "user:secret@127.0.0.1:x/MNT");
    EXPECT_FALSE(s.start());
    EXPECT_STREQ(s.errmsg, "str2 open error path=user:****@127.0.0.1:x/MNT");
    EXPECT_EQ(s.svr->stream[0].type, 0); /* what was opened is closed again */
    EXPECT_EQ(rtksvrrunstate(s.svr), 0);
    EXPECT_EQ(s.svr->in_buff[0], nullptr);

    /* and the record can start afterwards */
    s.stream(1, STREAM_NONE, "");
    EXPECT_TRUE(s.start()) << s.errmsg;
}

/* Tallies a decoder's results over a capture as the server counts them for
 * a rover input (RTCM 3 on input 0: "more of the epoch" results count
 * nothing). */
std::vector<int> expectedCounts(const std::string &data)
{
    std::vector<int> count(10, 0);
    rtcmdecoder_t *r = (rtcmdecoder_t *)calloc(1, sizeof(rtcmdecoder_t));
    init_rtcm(r);
    r->time = etimeutc2gps(etimenow());
    for (char c : data) {
        int ret = input_rtcm3(r, (uint8)c);
        switch (ret) {
        case 1: count[0]++; break;
        case 2: count[satindexsys(r->lastephsat, nullptr) == SYS_GLO ? 6 : 1]++; break;
        case 5: count[4]++; break;
        case 10: count[7]++; break;
        case -1: count[9]++; break;
        default: break;
        }
    }
    free_rtcm(r);
    free(r);
    return count;
}

TEST(RtkServer, RtcmCaptureDecodedAndLogged)
{
    WorkDir work;
    ClockGuard clock;
    /* the replay's day sets the clock the decoders take their weeks from:
     * USCL00CHL0 was recorded in GPS week 2305 (its 1019 says 257 of 1024);
     * the other capture carries no week, so a fixed day stands for it */
    struct Capture {
        const char *name, *day;
    } captures[] = { { "pygpsdata-NTRIP-USCL00CHL0.log", "20240313" },
                     { "pygpsdata-RTCM3.log", "20220104" } };
    for (const Capture &c : captures) {
        const char *name = c.name;
        const std::string data = testpeers::readFile(kData + "/" + name);
        Server s;
        s.formats[0] = SVRFMT_RTCM3;
        s.stream(0, STREAM_FILE, kData + "/" + name + "::t=" + c.day);
        s.stream(5, STREAM_FILE, work.file("log.rtcm3"));
        ASSERT_TRUE(s.start(5)) << s.errmsg;

        std::vector<int> want = expectedCounts(data), got(10);
        ASSERT_TRUE(until([&] {
            serverlock(s.svr);
            got.assign(s.svr->msg_count[0], s.svr->msg_count[0] + 10);
            int left = s.svr->in_count[0];
            serverunlock(s.svr);
            return got == want && left == 0;
        })) << name;
        EXPECT_GT(got[0] + got[1] + got[4] + got[6], 0) << name;
        s.stop();
        EXPECT_TRUE(testpeers::readFile(work.file("log.rtcm3")) == data) << name;
    }
}

TEST(RtkServer, PausedServerReadsNothing)
{
    WorkDir work;
    Server s;
    s.formats[0] = SVRFMT_RTCM3;
    s.stream(0, STREAM_MEMBUF, "65536");
    ASSERT_TRUE(s.start(5));
    rtksvrsetrunstate(s.svr, 2);
    streamtest::sleepMs(30); /* a cycle in progress ends */
    const std::string data = testpeers::readFile(kData + "/pygpsdata-RTCM3.log");
    strwrite(&s.svr->stream[0], (const uint8 *)data.data(), (int)data.size());
    streamtest::sleepMs(100);
    int inb;
    strsum(&s.svr->stream[0], &inb, nullptr, nullptr, nullptr);
    EXPECT_EQ(inb, 0);

    rtksvrsetrunstate(s.svr, 1);
    EXPECT_TRUE(until([&] {
        strsum(&s.svr->stream[0], &inb, nullptr, nullptr, nullptr);
        return inb == (int)data.size();
    }));
}

TEST(RtkServer, RinexReplayWritesObservationFiles)
{
    WorkDir work;
    ClockGuard clock;
    streamtest::setGpsClock(gpsweektoetime(1573, 432000.0)); /* the day of the replayed file */
    /* the replayed observation file and its navigation file side by side */
    testpeers::writeFile(work.file("demo.10o"), testpeers::readFile(kData + "/rinex/demo.10o"));
    testpeers::writeFile(work.file("demo.10n"), testpeers::readFile(kData + "/rinex/demo.10n"));
    Server s;
    s.formats[0] = SVRFMT_RINEX;
    s.stream(0, STREAM_FILE, work.file("demo.10o"));
    ASSERT_TRUE(s.start(1)) << s.errmsg;

    /* the end of the replayed file stops the server by itself */
    ASSERT_TRUE(until([&] { return rtksvrrunstate(s.svr) == 0; }, 20000));
    s.stop();

    const std::string obs3 = testpeers::readFile(work.file("orvik.obs.rinex3.02"));
    const std::string obs2 = testpeers::readFile(work.file("orvik.obs.rinex2.10"));
    ASSERT_FALSE(obs3.empty());
    ASSERT_FALSE(obs2.empty());
    EXPECT_NE(obs3.find("OBSERVATION DATA"), std::string::npos);
    /* both epochs, and the header written again at the end with their times */
    size_t epochs = 0;
    for (size_t p = 0; (p = obs3.find("\n> 2010  3  5", p)) != std::string::npos; p++) epochs++;
    EXPECT_EQ(epochs, 2u) << obs3;
    EXPECT_NE(
        obs3.find("  2010     3     5     0     0    0.0000000     GPS         TIME OF FIRST OBS"),
        std::string::npos)
        << obs3;
    EXPECT_NE(
        obs3.find("  2010     3     5     0     0   30.0000000     GPS         TIME OF LAST OBS"),
        std::string::npos)
        << obs3;
    EXPECT_EQ(s.svr->msg_count[0][0], 2); /* both epochs went through the merge */
    EXPECT_NE(obs2.find("     2.10           OBSERVATION DATA"), std::string::npos) << obs2;
    /* the navigation and RTCM files are not made by the thread */
    EXPECT_FALSE(testpeers::fileExists(work.file("orvik.nav.rinex3.02")));
    EXPECT_FALSE(testpeers::fileExists(work.file("orvik.rtcm3.2")));
}

TEST(RtkServer, PeriodicCommandTable)
{
    struct Case {
        const char *cmds;
        int cycle, cycles;
        const char *sent;
    } cases[] = {
        { "log a # 2000", 1000, 6, "log a\r\nlog a\r\nlog a\r\n" },
        { "log b", 1000, 3, "log b\r\nlog b\r\nlog b\r\n" },
        { "log c", 300, 21, "log c\r\nlog c\r\nlog c\r\n" },
        { "log d #500\r\nlog e #0", 250, 4, "log d\r\nlog e\r\nlog d\r\n" },
        { "# 100", 100, 3, "" },
    };
    for (const Case &c : cases) {
        streamtest::Stream s;
        ASSERT_TRUE(s.open(STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "8192"));
        for (int j = 0; j < c.cycles; j++) sendcyclecmds((int64)j * c.cycle, c.cmds, &s.s);
        EXPECT_EQ(s.readFor(4096, 0), c.sent) << c.cmds;
    }
    /* elapsed time past 2^31 ms (25 days) still divides right */
    streamtest::Stream s;
    ASSERT_TRUE(s.open(STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "8192"));
    sendcyclecmds(3000000000LL, "late # 1000", &s.s);
    EXPECT_EQ(s.readFor(100, 0), "late\r\n");
}

TEST(RtkServer, GgaRequestsAndBaselineReset)
{
    rcvserver_t *svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
    ASSERT_EQ(rtksvrinit(svr), 1);
    ASSERT_EQ(
        stropen(&svr->stream[1], STREAM_MEMBUF, STREAM_MODE_READ | STREAM_MODE_WRITE, "65536"), 1);

    const double geo[3] = { 40.0 * VZ_D2R, -3.0 * VZ_D2R, 650.0 };
    double rover[3], base[3];
    geotoxyz(geo, rover);
    const double geob[3] = { 40.0 * VZ_D2R + 12000.0 / 6371000.0, -3.0 * VZ_D2R, 650.0 };
    geotoxyz(geob, base);
    rtkstate_t *rtk = &svr->rtk_slot[0];
    for (int i = 0; i < 3; i++) {
        rtk->sol.pos[i] = rover[i];
        rtk->basestate[i] = base[i];
    }
    EXPECT_NEAR(baselinekm(rtk), 12.0, 0.05);
    strcpy(svr->reset_cmd, "reset");
    svr->reset_baseline = 10.0;

    /* kind 3: the reset goes at most once per 30 s */
    svr->nmeareq = 3;
    uint32 last = (uint32)tickms() - 30001;
    sendggarequest(svr, &last);
    sendggarequest(svr, &last);
    std::string sent;
    uint8 buf[4096];
    int n = strread(&svr->stream[1], buf, sizeof(buf));
    sent.assign((const char *)buf, (size_t)(n > 0 ? n : 0));
    size_t resets = 0;
    for (size_t p = 0; (p = sent.find("reset\r\n", p)) != std::string::npos; p++) resets++;
    EXPECT_EQ(resets, 1u) << sent;
    EXPECT_EQ(sent.find("$GNGGA"), 7u) << sent;

    /* moving fast: the request leads by 0.8 x reset_baseline km */
    double enu[3] = { 20.0, 0.0, 0.0 }, vel[3];
    enutoxyz(geo, enu, vel);
    for (int i = 0; i < 3; i++) rtk->sol.pos[3 + i] = vel[i];
    last = (uint32)tickms();
    sendggarequest(svr, &last);
    n = strread(&svr->stream[1], buf, sizeof(buf));
    std::string gga((const char *)buf, (size_t)(n > 0 ? n : 0));
    ASSERT_EQ(gga.rfind("$GNGGA", 0), 0u) << gga;
    /* position of the sentence: ddmm.mmmm latitude, dddmm.mmmm longitude */
    double lat, lon, hgt;
    char ns, ew;
    ASSERT_EQ(sscanf(gga.c_str(), "$GNGGA,%*[^,],%lf,%c,%lf,%c,%*d,%*d,%*f,%lf", &lat, &ns, &lon,
                     &ew, &hgt),
              5)
        << gga;
    double g[3] = { (floor(lat / 100) + fmod(lat, 100) / 60) * VZ_D2R * (ns == 'S' ? -1 : 1),
                    (floor(lon / 100) + fmod(lon, 100) / 60) * VZ_D2R * (ew == 'W' ? -1 : 1), hgt };
    struct {
        double pos[3];
    } sol;
    geotoxyz(g, sol.pos);
    double d[3], e[3];
    for (int i = 0; i < 3; i++) d[i] = sol.pos[i] - rover[i];
    enufromxyz(geo, d, e);
    EXPECT_NEAR(e[0], 8000.0, 1.0) << gga; /* east, along the velocity */
    EXPECT_NEAR(e[1], 0.0, 1.0);

    /* kind 1: the fixed position; other kinds: nothing */
    svr->nmeareq = 1;
    for (int i = 0; i < 3; i++) svr->nmeareq_pos[i] = base[i];
    sendggarequest(svr, &last);
    n = strread(&svr->stream[1], buf, sizeof(buf));
    EXPECT_GT(n, 0);
    svr->nmeareq = 0;
    sendggarequest(svr, &last);
    EXPECT_EQ(strread(&svr->stream[1], buf, sizeof(buf)), 0);

    strclose(&svr->stream[1]);
    rtksvrdispose(svr);
    free(svr);
}

TEST(RtkServer, MarksStatusAndOutputStreams)
{
    Server s;
    s.solopt[0].pos_format = 3; /* NMEA */
    s.solopt[1].pos_format = 4; /* solution status */
    s.stream(3, STREAM_MEMBUF, "65536");
    s.stream(4, STREAM_MEMBUF, "65536");
    ASSERT_TRUE(s.start(20)) << s.errmsg;
    rcvserver_t *svr = s.svr;

    /* stream opening on a running server */
    const solopts_t opt = solopts_default;
    EXPECT_EQ(rtksvropenstr(svr, 2, STREAM_MEMBUF, "64", &opt), 0);
    EXPECT_EQ(rtksvropenstr(svr, 8, STREAM_MEMBUF, "64", &opt), 0);
    EXPECT_EQ(rtksvropenstr(svr, 3, STREAM_MEMBUF, "64", &opt), 0); /* already open */
    EXPECT_EQ(rtksvropenstr(svr, 6, STREAM_MEMBUF, "64", &opt), 1);
    rtksvrclosestr(svr, 6);
    EXPECT_EQ(svr->stream[6].type, 0);

    serverlock(svr);
    const double geo[3] = { 35.5 * VZ_D2R, 139.25 * VZ_D2R, 30.0 };
    geotoxyz(geo, svr->rtk_slot[0].sol.pos);
    svr->rtk_slot[0].sol.time = gpsweektoetime(2300, 100000.0);
    svr->rtk_slot[0].sol.status = SOLQ_FIX;
    /* the marks go out under the lock, which the mark takes again */
    EXPECT_EQ(rtksvrmark(svr, "P1", "first point"), 1);
    serverunlock(svr);

    uint8 buf[65536];
    std::string nmea, stat;
    /* output streams are write-only: their rings are read directly */
    until([&] {
        int n = readmembuf((memring_t *)svr->stream[3].port, buf, sizeof(buf), nullptr);
        if (n > 0) nmea.append((const char *)buf, (size_t)n);
        n = readmembuf((memring_t *)svr->stream[4].port, buf, sizeof(buf), nullptr);
        if (n > 0) stat.append((const char *)buf, (size_t)n);
        return nmea.find("MARK:") != std::string::npos && stat.find("$MARK") != std::string::npos;
    });
    size_t at = nmea.find("$GPTXT,01,01,02,MARK:P1,");
    ASSERT_NE(at, std::string::npos) << nmea;
    size_t star = nmea.find('*', at);
    ASSERT_NE(star, std::string::npos);
    uint8 sum = 0;
    for (size_t i = at + 1; i < star; i++) sum ^= (uint8)nmea[i];
    char hex[4];
    snprintf(hex, sizeof(hex), "%02X", sum);
    EXPECT_EQ(nmea.substr(star + 1, 4), std::string(hex) + "\r\n");
    EXPECT_NE(nmea.find(",35.500000000,139.250000000,30.0000,1,first point*"), std::string::npos)
        << nmea;
    EXPECT_NE(stat.find("$MARK,2300,100000.000,1,"), std::string::npos) << stat;
    EXPECT_NE(stat.find(",P1,first point\n"), std::string::npos) << stat;

    /* the solution text kept for a consumer holds the marks too */
    serverlock(svr);
    std::string kept((const char *)svr->sol_buff[0], (size_t)svr->solbuff_count[0]);
    serverunlock(svr);
    EXPECT_NE(kept.find("MARK:P1"), std::string::npos);

    /* stream status */
    int state[8];
    char msg[SVRSSTATLEN] = "";
    rtksvrsstat(svr, state, msg);
    EXPECT_EQ(state[3], 1); /* a ring is ready (1), never "active" */
    EXPECT_EQ(state[0], 0);
    EXPECT_NE(strstr(msg, "(4) membuf sizebuf=65536 "), nullptr) << msg;

    /* observation status of an input without epochs */
    epochtime_t t = { 123, 0.0 };
    int sat[64], valid[64], rows[64][3];
    int *snr[64];
    double az[64], el[64];
    for (int i = 0; i < 64; i++) snr[i] = rows[i];
    EXPECT_EQ(rtksvrostat(svr, 1, &t, sat, az, el, snr, valid), 0);
    EXPECT_EQ(t.time, 123);

    s.stop();
    EXPECT_EQ(rtksvrmark(svr, "late", ""), 0);
    EXPECT_EQ(rtksvropenstr(svr, 6, STREAM_MEMBUF, "64", &opt), 0);
}

TEST(RtkServer, StatusTextsUntouchedWithoutMessages)
{
    rcvserver_t *svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
    ASSERT_EQ(rtksvrinit(svr), 1);
    int state[8];
    char msg[SVRSSTATLEN] = "";
    rtksvrsstat(svr, state, msg);
    EXPECT_STREQ(msg, "");
    for (int k = 0; k < 8; k++) EXPECT_EQ(state[k], 0);
    rtksvrdispose(svr);
    free(svr);
}

std::mutex sleepLock;
std::vector<int> cycleSleeps;
void watchSleep(int ms)
{
    {
        std::lock_guard<std::mutex> hold(sleepLock);
        cycleSleeps.push_back(ms);
    }
    sleepmsec(ms);
}

/* A cycle that lasts longer than the cycle still ends with a sleep (the
 * shortest one), so the thread never runs cycle after cycle without a pause. */
TEST(RtkServer, OverranCycleStillSleeps)
{
    struct Sleep {
        svrsleep_t old = rtksvrsetsleep(watchSleep);
        ~Sleep() { rtksvrsetsleep(old); }
    } sleep;
    {
        std::lock_guard<std::mutex> hold(sleepLock);
        cycleSleeps.clear();
    }
    WorkDir work;
    Server s;
    char wait[] = "!WAIT 20 # 1"; /* every cycle waits 20 ms: a 1 ms cycle overruns */
    char *periodic[3] = { wait, nullptr, nullptr };
    ASSERT_TRUE(s.start(1, 32768, nullptr, periodic)) << s.errmsg;
    EXPECT_TRUE(until([&] {
        std::lock_guard<std::mutex> hold(sleepLock);
        for (int ms : cycleSleeps) {
            if (ms <= -19) return true;
        }
        return false;
    }));
    s.stop();
}

} // namespace
