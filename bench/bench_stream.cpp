/*
 * Byte stream and receiver server throughput: the memory ring, a TCP server
 * fanning out to four loopback clients (beside socat relaying the same bytes
 * on the same loopback), NTRIP server -> caster -> client, a file stream
 * with time tags written in 1 KB pieces. The receiver server's decoding
 * is measured in bench_rtcm3.cpp beside input_rtcm3 alone.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{

const int kChunk = 16384; /* bytes per write of the network benchmarks */

/* A port on 127.0.0.1 that nobody listens on right now. */
int freeport()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (s >= 0 && bind(s, (sockaddr *)&a, sizeof(a)) == 0 &&
        getsockname(s, (sockaddr *)&a, &len) == 0) {
        port = ntohs(a.sin_port);
    }
    if (s >= 0) close(s);
    return port;
}

std::vector<uint8> pattern(size_t n)
{
    std::vector<uint8> d(n);
    for (size_t i = 0; i < n; i++) d[i] = (uint8)(i * 131u + 7u);
    return d;
}

/* A stream handle on the heap, closed at the end of its scope. */
struct Handle {
    datastream_t *s;
    Handle() : s((datastream_t *)calloc(1, sizeof(datastream_t))) { strinit(s); }
    ~Handle()
    {
        strclose(s);
        free(s);
    }
    bool open(int type, int mode, const std::string &path)
    {
        return stropen(s, type, mode, path.c_str()) == 1;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
};

const int RW = STREAM_MODE_READ | STREAM_MODE_WRITE;

/* Polls until ok() or about 5 s have passed. */
template <class F> bool poll(F ok)
{
    for (int i = 0; i < 5000; i++) {
        if (ok()) return true;
        usleep(1000);
    }
    return false;
}

/* Reads from each client until it has had n bytes; false when one stalls. */
bool drain(Handle *clients, int nc, int n, uint8 *buf)
{
    for (int k = 0; k < nc; k++) {
        int got = 0, idle = 0;
        while (got < n) {
            int r = strread(clients[k].s, buf, kChunk);
            if (r > 0) {
                got += r;
                idle = 0;
            } else if (++idle > 200000) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

/* Memory ring: 64 KB written, then read back, through the handle. */
static void BM_memory_ring(benchmark::State &state)
{
    Handle m;
    if (!m.open(STREAM_MEMBUF, RW, "1048576")) {
        state.SkipWithError("memory stream");
        return;
    }
    std::vector<uint8> in = pattern(65536), out(65536);
    for (auto _ : state) {
        int w = strwrite(m.s, in.data(), (int)in.size());
        int r = strread(m.s, out.data(), (int)out.size());
        if (w != r) state.SkipWithError("ring lost bytes");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}
BENCHMARK(BM_memory_ring);

/* TCP server writing to four loopback clients; bytes per second per client
 * (every client receives every byte). */
static void BM_tcp_server_4_clients(benchmark::State &state)
{
    const int port = freeport();
    Handle svr, cli[4];
    bool ok = svr.open(STREAM_TCPSVR, RW, ":" + std::to_string(port));
    for (int k = 0; ok && k < 4; k++) {
        ok = cli[k].open(STREAM_TCPCLI, RW, "127.0.0.1:" + std::to_string(port));
    }
    uint8 buf[kChunk];
    ok = ok && poll([&] {
             int up = 0;
             strwrite(svr.s, buf, 0);
             for (auto &c : cli) {
                 strwrite(c.s, buf, 0);
                 char msg[STREAM_PATHLEN];
                 up += strstat(c.s, msg) >= 2;
             }
             char msg[STREAM_PATHLEN];
             strstat(svr.s, msg);
             return up == 4;
         });
    /* the server learns of every client on its own polls */
    for (int i = 0; ok && i < 100; i++) {
        strwrite(svr.s, buf, 0);
        usleep(1000);
    }
    if (!ok) {
        state.SkipWithError("clients did not connect");
        return;
    }
    std::vector<uint8> d = pattern(kChunk);
    for (auto _ : state) {
        int sent = 0;
        while (sent < kChunk) {
            int w = strwrite(svr.s, d.data() + sent, kChunk - sent);
            if (w <= 0) break;
            sent += w;
        }
        if (sent != kChunk || !drain(cli, 4, kChunk, buf)) {
            state.SkipWithError("bytes lost");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kChunk);
}
BENCHMARK(BM_tcp_server_4_clients);

/* socat relaying one TCP connection to another on the same loopback: the
 * yardstick of the fan-out above. */
static void BM_tcp_socat_relay(benchmark::State &state)
{
    const int pa = freeport(), pb = freeport();
    std::string a = "TCP-LISTEN:" + std::to_string(pa) + ",bind=127.0.0.1,reuseaddr";
    std::string b = "TCP-LISTEN:" + std::to_string(pb) + ",bind=127.0.0.1,reuseaddr";
    char *argv[] = { (char *)"socat", (char *)"-u", (char *)a.c_str(), (char *)b.c_str(), nullptr };
    pid_t pid;
    if (posix_spawnp(&pid, "socat", nullptr, nullptr, argv, environ) != 0) {
        state.SkipWithError("socat is missing");
        return;
    }
    uint8 buf[kChunk];
    {
        Handle in, out;
        bool ok = true;
        usleep(200000); /* socat starts listening */
        ok = in.open(STREAM_TCPCLI, RW, "127.0.0.1:" + std::to_string(pa));
        ok = ok && poll([&] {
                 char msg[STREAM_PATHLEN];
                 strwrite(in.s, buf, 0);
                 return strstat(in.s, msg) >= 2;
             });
        usleep(100000); /* socat then listens on its second address */
        ok = ok && out.open(STREAM_TCPCLI, RW, "127.0.0.1:" + std::to_string(pb));
        ok = ok && poll([&] {
                 char msg[STREAM_PATHLEN];
                 strread(out.s, buf, 0);
                 return strstat(out.s, msg) >= 2;
             });
        if (!ok) state.SkipWithError("socat did not connect");
        std::vector<uint8> d = pattern(kChunk);
        for (auto _ : state) {
            if (!ok) break;
            int sent = 0;
            while (sent < kChunk) {
                int w = strwrite(in.s, d.data() + sent, kChunk - sent);
                if (w <= 0) break;
                sent += w;
            }
            if (sent != kChunk || !drain(&out, 1, kChunk, buf)) {
                state.SkipWithError("bytes lost");
                break;
            }
        }
        state.SetBytesProcessed((int64_t)state.iterations() * kChunk);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
BENCHMARK(BM_tcp_socat_relay);

/* NTRIP server -> caster (sources and clients sides, relayed by mount
 * point as its owner does) -> NTRIP client. */
static void BM_ntrip_server_caster_client(benchmark::State &state)
{
    const int ps = freeport(), pc = freeport();
    Handle sources, clients, server, client;
    bool ok = sources.open(STREAM_CASTER_SOURCES, RW, "caster:pw@:" + std::to_string(ps)) &&
              clients.open(STREAM_CASTER_CLIENTS, RW, "user:pw@:" + std::to_string(pc)) &&
              server.open(STREAM_NTRIPSVR, RW, ":pw@127.0.0.1:" + std::to_string(ps) + "/MNT") &&
              client.open(STREAM_NTRIPCLI, RW, "user:pw@127.0.0.1:" + std::to_string(pc) + "/MNT");
    uint8 buf[kChunk];
    ok = ok && poll([&] {
             char msg[STREAM_PATHLEN];
             strwrite(server.s, buf, 0);
             strread(sources.s, buf, 0);
             strread(client.s, buf, 0);
             strwrite(clients.s, buf, 0);
             return strstat(server.s, msg) >= 2 && strstat(client.s, msg) >= 2;
         });
    if (!ok) {
        state.SkipWithError("NTRIP sessions did not come up");
        return;
    }
    std::vector<uint8> d = pattern(kChunk);
    for (auto _ : state) {
        int sent = 0, got = 0, idle = 0;
        while (got < kChunk && idle < 200000) {
            if (sent < kChunk) {
                int w = strwrite(server.s, d.data() + sent, kChunk - sent);
                if (w > 0) sent += w;
            }
            int n = strread(sources.s, buf, sizeof(buf));
            if (n > 0) {
                char mount[STRFIELDLEN];
                strgetmount(sources.s, mount);
                strsetmount(clients.s, mount);
                strwrite(clients.s, buf, n);
            }
            n = strread(client.s, buf, sizeof(buf));
            if (n > 0) {
                got += n;
                idle = 0;
            } else {
                idle++;
            }
        }
        if (got != kChunk) {
            state.SkipWithError("bytes lost");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kChunk);
}
BENCHMARK(BM_ntrip_server_caster_client);

/* A file stream with time tags ("::T"), 4 MB in 1 KB writes per open. */
static void BM_tagged_file_1k_writes(benchmark::State &state)
{
    char dir[] = "/tmp/vazovo_bench_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/log.bin";
    std::vector<uint8> d = pattern(1024);
    const int n = 4096;
    for (auto _ : state) {
        Handle f;
        if (!f.open(STREAM_FILE, STREAM_MODE_WRITE, path + "::T")) {
            state.SkipWithError("file stream");
            break;
        }
        for (int i = 0; i < n; i++) strwrite(f.s, d.data(), (int)d.size());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * n * 1024);
    remove(path.c_str());
    remove((path + ".tag").c_str());
    rmdir(dir);
}
BENCHMARK(BM_tagged_file_1k_writes)->Unit(benchmark::kMillisecond);
