// Helpers of the library tests that meet the system: private folders, files
// read and written whole, and outside peers (socat, python3 servers, wget)
// started on loopback and stopped when the helper goes out of scope.
#ifndef TESTPEERS_H
#define TESTPEERS_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace testpeers
{

/* A fresh folder under /tmp, removed with everything in it at the end. */
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

/* Sets an environment variable for the life of the guard. */
class EnvGuard
{
public:
    EnvGuard(const char *name, const std::string &value);
    ~EnvGuard();

private:
    std::string m_name, m_old;
    bool m_had;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &data);
bool fileExists(const std::string &path);
/* Names in a folder, sorted, without "." and "..". */
std::vector<std::string> listDir(const std::string &dir);
/* A test fixture of tests/data, read whole. */
std::string testData(const std::string &name);

/* An outside program running for the life of the object (standard output and
 * error to logPath when given, else discarded); the destructor ends it with
 * SIGTERM and reaps it. */
class Peer
{
public:
    Peer() = default;
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    /* false when the program could not be started */
    bool start(const std::vector<std::string> &argv, const std::string &cwd = "",
               const std::string &logPath = "");
    void stop();
    bool running();

private:
    pid_t m_pid = -1;
};

/* Two connected pseudo-terminals made by socat: what is written to one end
 * is read from the other. */
class PtyPair
{
public:
    /* false when socat is missing or the ends did not appear */
    bool start();
    std::string a() const { return m_dir.file("a"); }
    std::string b() const { return m_dir.file("b"); }

private:
    TempDir m_dir;
    Peer m_socat;
};

/* A TCP port of 127.0.0.1 that was free a moment ago. */
int freePort();
/* Waits up to ms milliseconds until 127.0.0.1:port accepts a connection. */
bool waitListening(int port, int ms = 5000);
/* Waits up to ms milliseconds until path exists. */
bool waitFile(const std::string &path, int ms = 5000);
/* The system's Python 3 interpreter (its own packages, such as pyftpdlib,
 * come with it), else python3 from PATH. */
const char *python();
/* true when python3 can import the module. */
bool havePythonModule(const char *module);
/* true when the program is found on PATH. */
bool haveProgram(const char *name);

} // namespace testpeers

#endif
