/*
 * gpsdecode (gpsd-clients) as an independent RTCM decoder for the tests:
 * started by argument vector, fed a byte stream, one JSON line per message.
 */
#ifndef TESTS_VAZOVO_GPSDECODE_UTIL_H
#define TESTS_VAZOVO_GPSDECODE_UTIL_H

#include "vazovo/vazovo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

extern char **environ;

namespace gpsdecodeutil
{

/* gpsdecode -j over bytes: one JSON line per message with the "device"
 * field removed; empty when gpsdecode cannot be started. */
inline std::vector<std::string> run(const std::vector<uint8> &bytes)
{
    std::string in = "/tmp/vzgpsdecode_in_" + std::to_string(getpid()),
                out = "/tmp/vzgpsdecode_out_" + std::to_string(getpid());
    {
        std::ofstream(in, std::ios::binary).write((const char *)bytes.data(), (long)bytes.size());
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char a0[] = "gpsdecode", a1[] = "-j";
    char *argv[] = { a0, a1, nullptr };
    pid_t pid;
    std::vector<std::string> lines;
    if (posix_spawnp(&pid, "gpsdecode", &fa, nullptr, argv, environ) == 0) {
        int st = 0;
        waitpid(pid, &st, 0);
        std::ifstream o(out);
        std::string line;
        std::regex dev("\"device\":\"[^\"]*\",");
        while (std::getline(o, line)) lines.push_back(std::regex_replace(line, dev, ""));
    }
    posix_spawn_file_actions_destroy(&fa);
    remove(in.c_str());
    remove(out.c_str());
    return lines;
}

/* 1 when gpsdecode can be started. */
inline bool available()
{
    static int ok = -1;
    if (ok < 0) {
        pid_t pid;
        char a0[] = "gpsdecode", a1[] = "-V";
        char *argv[] = { a0, a1, nullptr };
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        int st = 1;
        ok = posix_spawnp(&pid, "gpsdecode", &fa, nullptr, argv, environ) == 0 &&
             waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
        posix_spawn_file_actions_destroy(&fa);
    }
    return ok == 1;
}

/* The number after "key": in a JSON line, searched from position from. */
inline double num(const std::string &s, const std::string &key, size_t from = 0)
{
    size_t p = s.find("\"" + key + "\":", from);
    EXPECT_NE(p, std::string::npos) << key << " in " << s;
    return p == std::string::npos ? 0.0 : atof(s.c_str() + p + key.size() + 3);
}

/* Start positions of the objects of an array of satellites. */
inline std::vector<size_t> sats(const std::string &s)
{
    std::vector<size_t> out;
    for (size_t p = s.find("{\"ident\""); p != std::string::npos; p = s.find("{\"ident\"", p + 1))
        out.push_back(p);
    return out;
}

} /* namespace gpsdecodeutil */

#endif /* TESTS_VAZOVO_GPSDECODE_UTIL_H */
