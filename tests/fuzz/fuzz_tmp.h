/*
 * Temporary files and folders of the fuzz targets, removed when the run
 * ends: the ordinary test build replays the seeds at every test run, and a
 * fuzzing run starts many processes.
 */
#ifndef TESTS_FUZZ_TMP_H
#define TESTS_FUZZ_TMP_H

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzztmp
{

inline std::vector<std::string> &paths()
{
    static std::vector<std::string> list;
    return list;
}

/* Each path: the files of a folder (one level), then the path itself. */
inline void removeall()
{
    for (const std::string &p : paths()) {
        if (DIR *d = opendir(p.c_str())) {
            while (const dirent *e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..") std::remove((p + "/" + name).c_str());
            }
            closedir(d);
        }
        std::remove(p.c_str());
    }
}

/* Removes the file or folder when the process exits. */
inline void removeatexit(const std::string &path)
{
    if (paths().empty()) std::atexit(removeall);
    paths().push_back(path);
}

} // namespace fuzztmp

#endif
