// Helpers of the library tests that meet the system (see testpeers.h).
#include "testpeers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace testpeers
{

// Callback for nftw. FTW_DEPTH in the destructor reports a folder's contents before the folder, so
// remove() meets each directory only once it is empty. A non-zero return stops the walk.
static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

TempDir::TempDir()
{
    // mkdtemp rewrites the six X's in place, so the template must be a writable array. On failure
    // m_path stays empty, and the destructor then removes nothing.
    char dir[] = "/tmp/vz_testXXXXXX";
    if (mkdtemp(dir)) m_path = dir;
}

TempDir::~TempDir()
{
    // FTW_PHYS removes symbolic links themselves instead of following them out of the folder. 16
    // caps the directory handles nftw keeps open.
    if (!m_path.empty()) nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

EnvGuard::EnvGuard(const char *name, const std::string &value) : m_name(name)
{
    // The old value is copied before setenv, because setenv may invalidate the storage that getenv
    // returned.
    const char *old = getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv(name, value.c_str(), 1);
}

EnvGuard::~EnvGuard()
{
    // A variable that was unset before the guard is unset again, not left set to an empty value.
    if (m_had) {
        setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

std::string readFile(const std::string &path)
{
    // An unopened file inserts nothing, so a missing path reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &data)
{
    // Truncation replaces any earlier content, and binary mode keeps the bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    // stat follows links, so a dangling symbolic link counts as absent.
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A folder that cannot be opened gives the same empty list as an empty folder.
    if (!d) return names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    closedir(d);
    // readdir returns names in no fixed order, so they are sorted before being compared.
    std::sort(names.begin(), names.end());
    return names;
}

std::string testData(const std::string &name)
{
    // A missing fixture reads as an empty string through readFile.
    return readFile(std::string(MARLITE_TEST_DATA) + "/" + name);
}

Peer::~Peer()
{
    stop();
}

bool Peer::start(const std::vector<std::string> &argv, const std::string &cwd,
                 const std::string &logPath)
{
    // posix_spawnp needs a null-terminated char* array. The pointers stay valid because argv
    // outlives the call.
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input comes from /dev/null, so the child never waits on the test's terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    const char *log = logPath.empty() ? "/dev/null" : logPath.c_str();
    posix_spawn_file_actions_addopen(&fa, 1, log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so fd 2 is duplicated only after fd 1 opens the log, and both
    // streams share it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // The chdir runs after the opens, so a relative logPath resolves against the test's working
    // folder, not cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    int rc = posix_spawnp(&m_pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // -1 means there is no child, which makes stop and running do nothing.
    if (rc != 0) m_pid = -1;
    return rc == 0;
}

void Peer::stop()
{
    // This also covers a Peer that was never started or was already stopped.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status;
    // Up to 200 polls 10 ms apart give SIGTERM about two seconds to work before SIGKILL.
    for (int i = 0; i < 200; i++) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    // The blocking wait reaps the killed child so it does not linger as a zombie.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool Peer::running()
{
    int status;
    // waitpid with WNOHANG returns 0 only while the child is still alive. An exit or an error
    // reads as not running.
    return m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0;
}

bool PtyPair::start()
{
    // socat links each pseudo-terminal to a path in the private folder. The links appear some time
    // after the spawn, hence the waits.
    if (!m_socat.start({ "socat", "pty,raw,echo=0,link=" + a(), "pty,raw,echo=0,link=" + b() })) {
        return false;
    }
    return waitFile(a()) && waitFile(b());
}

int freePort()
{
    // Port 0 lets the kernel pick a free port. The result is 0 when bind or getsockname fails.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof(a);
    int port = 0;
    if (bind(s, (sockaddr *)&a, sizeof(a)) == 0 && getsockname(s, (sockaddr *)&a, &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(s);
    return port;
}

bool waitListening(int port, int ms)
{
    // The default 5000 ms allows 250 attempts. The time spent in connect is not counted, so the
    // real wait can be longer. Each attempt uses a new socket.
    for (int t = 0; t < ms; t += 20) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        int ok = connect(s, (sockaddr *)&a, sizeof(a)) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool waitFile(const std::string &path, int ms)
{
    // The default 5000 ms allows up to 500 checks 10 ms apart.
    for (int t = 0; t < ms; t += 10) {
        if (fileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

static int runQuiet(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only standard output and error are discarded; standard input is inherited.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Returns the exit code, or -1 when the spawn fails or the child did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char *python()
{
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool havePythonModule(const char *module)
{
    return runQuiet({ python(), "-c", std::string("import ") + module }) == 0;
}

bool haveProgram(const char *name)
{
    const char *path = getenv("PATH");
    // An unset PATH gives no folders to search, so the answer is false.
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

} // namespace testpeers
