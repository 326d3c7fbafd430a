/* Throughput of the text-line decoder and the solution file reader. */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

std::string bestpos_repeated(size_t target)
{
    std::ifstream f(std::string(MARLITE_TEST_DATA) + "/BESTPOS.GPS", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string one = s.str(), all;
    while (all.size() < target) all += one;
    return all;
}

/* BESTPOS.GPS (1000 #BESTPOSA lines) repeated to 8 MB, fed byte by byte as a
 * connection worker does (record cleared when a line starts). */
void BM_inputsol_bestposa(benchmark::State &state)
{
    static const std::string data = bestpos_repeated(8u << 20);
    std::unique_ptr<solbuffer_t> buf(new solbuffer_t());
    std::unique_ptr<sol_t> sol(new sol_t());
    epochtime_t none = { 0, 0.0 };
    int decoded = 0;
    for (auto _ : state) {
        for (char c : data) {
            if (buf->line_len == 0) memset(sol.get(), 0, sizeof(sol_t));
            decoded += inputsol((uint8)c, none, none, 0.0, 0, &solopts_default, buf.get(),
                                sol.get()) == 42;
        }
    }
    benchmark::DoNotOptimize(decoded);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_inputsol_bestposa)->Unit(benchmark::kMillisecond);

/* A 24-hour solution file in the default form (records every step
 * seconds), written once per process. */
std::string solution_file(int records, double step)
{
    char path[] = "/tmp/marlite_bench_solXXXXXX";
    int fd = mkstemp(path);
    close(fd);
    FILE *fp = fopen(path, "w");
    solopts_t opt = solopts_default;
    outsolhead(fp, &opt);
    std::unique_ptr<sol_t> sol(new sol_t());
    double geo[3] = { 35 * VZ_D2R, 139 * VZ_D2R, 50 };
    geotoxyz(geo, sol->pos);
    sol->status = 1;
    sol->num_sats = 12;
    for (int i = 0; i < records; i++) {
        sol->time = gpsweektoetime(2200, 86400.0 + i * step);
        outsol(fp, sol.get(), nullptr, &opt);
    }
    fclose(fp);
    return path;
}

/* Reads the file with readsolt; peak_rss_MB is the process's peak so far. */
void read_day(benchmark::State &state, int records, double step)
{
    const std::string path = solution_file(records, step);
    char *files[] = { const_cast<char *>(path.c_str()) };
    epochtime_t none = { 0, 0.0 };
    std::unique_ptr<solbuffer_t> buf(new solbuffer_t());
    int count = 0;
    for (auto _ : state) {
        readsolt(files, 1, none, none, 0.0, 0, buf.get());
        count = buf->count;
        freesolbuf(buf.get());
    }
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    state.counters["records"] = count;
    state.counters["peak_rss_MB"] = ru.ru_maxrss / 1024.0;
    unlink(path.c_str());
}

/* 24 h at 1 Hz: 86,400 records. */
void BM_readsolt_24h(benchmark::State &state)
{
    read_day(state, 86400, 1.0);
}
BENCHMARK(BM_readsolt_24h)->Unit(benchmark::kMillisecond)->Iterations(3);

/* 24 h at 10 Hz: 864,000 records (runs after the 1 Hz day, so its peak is
 * the larger one). */
void BM_readsolt_24h_10hz(benchmark::State &state)
{
    read_day(state, 864000, 0.1);
}
BENCHMARK(BM_readsolt_24h_10hz)->Unit(benchmark::kMillisecond)->Iterations(1);

} /* namespace */
