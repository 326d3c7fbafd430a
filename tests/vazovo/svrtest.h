// A receiver server record for the server tests: set up, started with
// streams given by type and path, stopped and released at the end of the
// scope; and a working folder of its own for the output files.
#ifndef SVRTEST_H
#define SVRTEST_H

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "testpeers.h"
#include "vazovo/vazovo.h"

namespace svrtest
{

struct Server {
    rcvserver_t *svr;
    bool started = false;
    int strs[8] = { 0 };
    std::string paths[8];
    int formats[3] = { -1, -1, -1 };
    procopts_t prcopt = procopts_default;
    solopts_t solopt[2] = { solopts_default, solopts_default };
    char errmsg[1200] = "";

    Server()
    {
        svr = (rcvserver_t *)calloc(1, sizeof(rcvserver_t));
        rtksvrinit(svr);
    }
    ~Server()
    {
        stop();
        if (!stoppedOnce) rtksvrdispose(svr);
        free(svr);
    }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    void stream(int i, int type, const std::string &path)
    {
        strs[i] = type;
        paths[i] = path;
    }
    bool start(int cycle = 10, int buffsize = 32768, char **cmds = nullptr,
               char **periodic = nullptr, int nmeacycle = 0, int nmeareq = 0,
               const double *nmeapos = nullptr)
    {
        char *p[8];
        for (int i = 0; i < 8; i++) p[i] = const_cast<char *>(paths[i].c_str());
        /* a refused start leaves a running server running */
        bool ok = rtksvrstart(svr, cycle, buffsize, strs, p, formats, 0, cmds, periodic, nullptr,
                              nmeacycle, nmeareq, nmeapos, &prcopt, solopt, nullptr, errmsg) == 1;
        started = started || ok;
        return ok;
    }
    /* 1 when the thread ended and the record was released. */
    int stop(char **cmds = nullptr)
    {
        if (!started) return 1;
        int r = rtksvrstop(svr, cmds);
        if (r) {
            started = false;
            stoppedOnce = true;
        }
        return r;
    }

private:
    bool stoppedOnce = false;
};

/* Runs the test in a fresh working folder (the server writes its output
 * files there) and goes back at the end. */
struct WorkDir {
    testpeers::TempDir dir;
    std::string old;
    WorkDir()
    {
        char buf[4096];
        if (getcwd(buf, sizeof(buf))) old = buf;
        if (chdir(dir.path().c_str()) != 0) old.clear();
    }
    ~WorkDir()
    {
        if (!old.empty() && chdir(old.c_str()) != 0) abort();
    }
    std::string file(const std::string &name) const { return dir.file(name); }
};

} // namespace svrtest

#endif
