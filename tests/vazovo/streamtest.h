// Small helpers of the stream tests: waiting on a condition while the
// streams are polled, stream handles that close themselves, raw loopback
// sockets that play peers.
#ifndef STREAMTEST_H
#define STREAMTEST_H

#include <chrono>
#include <string>
#include <thread>

#include "vazovo/vazovo.h"

namespace streamtest
{

/* Calls f every 2 ms until it answers true or ms milliseconds passed. */
template <class F> bool until(F f, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return f();
}

inline void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/* Puts the library clock's offset back at the end of the scope: file
 * replays and the tests set the clock. */
struct ClockGuard {
    double saved;
    ClockGuard() { saved = etimesetnow(etimenow()); }
    ~ClockGuard()
    {
        double now = etimesetnow(etimenow());
        etimesetnow(etimeadd(etimenow(), saved - now));
    }
};

/* Sets the library clock so that it reads the GPS time t now. */
inline void setGpsClock(epochtime_t t)
{
    etimesetnow(etimegps2utc(t));
}

/* A stream handle that is closed at the end of the scope. */
struct Stream {
    datastream_t s;
    Stream() { strinit(&s); }
    ~Stream() { strclose(&s); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    bool open(int type, int mode, const std::string &path)
    {
        return stropen(&s, type, mode, path.c_str()) == 1;
    }
    int write(const std::string &d) { return strwrite(&s, (const uint8 *)d.data(), (int)d.size()); }
    int state() { return strstat(&s, nullptr); }
    std::string msg()
    {
        char text[STREAM_PATHLEN];
        strstat(&s, text);
        return text;
    }
    /* Reads whatever arrives within ms milliseconds until want bytes came. */
    std::string readFor(size_t want, int ms = 5000)
    {
        std::string out;
        uint8 buf[4096];
        until(
            [&] {
                int n = strread(&s, buf, sizeof(buf));
                if (n > 0) out.append((const char *)buf, (size_t)n);
                return out.size() >= want;
            },
            ms);
        return out;
    }
};

/* A raw TCP socket of 127.0.0.1 for a peer the test plays itself. */
class RawSocket
{
public:
    RawSocket() = default;
    ~RawSocket() { close(); }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;
    bool connect(int port);
    bool listen(int port);
    /* accepts one connection into peer (waits up to ms) */
    bool accept(RawSocket &peer, int ms = 5000);
    bool send(const std::string &data);
    /* what arrives within ms milliseconds, until want bytes or a close */
    std::string recv(size_t want, int ms = 5000);
    /* true when the peer closed the connection within ms */
    bool closedByPeer(int ms = 5000);
    void setRecvBuffer(int bytes);
    /* closes with a reset instead of an orderly close */
    void abort();
    void close();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace streamtest

#endif
