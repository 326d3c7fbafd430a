/*
 * RINEX reading speed and memory: readrnxt on a 24-hour, 15 s, six-system
 * RINEX 3.04 observation file made by repeating the epochs of a public test
 * file (z_tracking.rnx) with new epoch times. Reports satellite records per
 * second and the peak memory of a read against the size of its record
 * array.
 */
#include "vazovo/vazovo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const int kEpochs = 24 * 3600 / 15;

/* Writes the day file once per process; returns its path. */
const std::string &dayfile()
{
    static std::string path;
    if (!path.empty()) return path;
    std::ifstream in(MARLITE_TEST_DATA "/rinex/z_tracking.rnx");
    std::string line, header;
    std::vector<std::vector<std::string>> epochs;
    bool body = false;
    while (std::getline(in, line)) {
        if (!body) {
            header += line + "\n";
            body = line.find("END OF HEADER") != std::string::npos;
        } else if (!line.empty() && line[0] == '>') {
            epochs.push_back({ line });
        } else if (!epochs.empty()) {
            epochs.back().push_back(line);
        }
    }
    char tmpl[] = "/tmp/rnxbenchXXXXXX";
    int fd = mkstemp(tmpl);
    FILE *fp = fdopen(fd, "w");
    fputs(header.c_str(), fp);
    for (int k = 0; k < kEpochs; k++) {
        const std::vector<std::string> &e = epochs[k % epochs.size()];
        int s = k * 15;
        fprintf(fp, "> 2023 01 01 %02d %02d %10.7f%s\n", s / 3600, s / 60 % 60, (double)(s % 60),
                e[0].substr(29).c_str());
        for (size_t i = 1; i < e.size(); i++) fprintf(fp, "%s\n", e[i].c_str());
    }
    fclose(fp);
    path = tmpl;
    return path;
}

long statuskb(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, strlen(key), key) == 0) return atol(line.c_str() + strlen(key));
    }
    return 0;
}

void resetpeak()
{
    FILE *fp = fopen("/proc/self/clear_refs", "w");
    if (fp) {
        fputs("5", fp);
        fclose(fp);
    }
}

} // namespace

static void BM_ReadRinexDay(benchmark::State &state)
{
    const std::string &path = dayfile();
    epochtime_t t0 = { 0, 0.0 };
    long records = 0;
    double peak = 0.0, array = 0.0;
    for (auto _ : state) {
        obs_t obs = { 0, 0, NULL };
        resetpeak();
        long before = statuskb("VmRSS:");
        int stat = readrnxt(path.c_str(), 1, t0, t0, 0.0, "", &obs, NULL, NULL);
        long hwm = statuskb("VmHWM:");
        if (stat != 1) state.SkipWithError("read failed");
        records += obs.count;
        array = (double)obs.count * sizeof(satobs_t);
        peak = (double)(hwm - before) * 1024.0;
        benchmark::DoNotOptimize(obs.records);
        obsrelease(&obs);
    }
    state.counters["records/s"] = benchmark::Counter((double)records, benchmark::Counter::kIsRate);
    state.counters["records"] = (double)records / state.iterations();
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["array_MB"] = array / 1e6;
    state.counters["peak/array"] = array > 0 ? peak / array : 0.0;
}
BENCHMARK(BM_ReadRinexDay)->Unit(benchmark::kMillisecond)->MinTime(3.0);
