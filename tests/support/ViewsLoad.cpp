/*
 * Four simulated boards feeding the main window's monitoring views.
 */
#include "ViewsLoad.h"

#include "BoardSimulator.h"
#include "ConnTestKit.h"
#include "ViewFrames.h"

#include "connect/FormConnect.h"
#include "shell/AppContext.h"
#include "shell/CustDockWidget.h"
#include "shell/MainWindow.h"
#include "views/FormIMU.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <ctime>

namespace
{

// Milliseconds each connection step may take before start() or stop() gives up waiting for it.
constexpr int kWait = 15000;
// CORRIMUDATA frames per second; tenSeconds() spaces them 5 ms apart, so sample 199 of a second
// carries ms + 995.
constexpr int kImuRate = 200;
// trackstat() gives each of these satellites three signals, so one TRACKSTAT frame carries 120
// signals; satvis() sends the same counts as three SATVIS2 frames.
constexpr int kGps = 20, kGlonass = 10, kBeidou = 10; // 40 satellites tracked

// Polls done while running the event loop in slices of at most 20 ms, so socket and timer events
// keep flowing. The last check after the deadline lets a condition that turned true late still
// count.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

/* The whole frames of a real OEM7 capture, to fill a second up. */
QList<QByteArray> captureFrames()
{
    QList<QByteArray> frames;
    QFile f(MARLITE_TEST_DATA "/bestpos.gps");
    // An unreadable file gives an empty list, which tenSeconds() turns into an empty result.
    if (!f.open(QIODevice::ReadOnly)) return frames;
    const QByteArray bytes = f.readAll();
    for (int i = bytes.indexOf("\xAA\x44\x12"); i >= 0 && i + 10 <= bytes.size();
         i = bytes.indexOf("\xAA\x44\x12", i + 1)) {
        // A frame is 28 header bytes, a body whose length is the little-endian 16-bit value at
        // bytes 8-9, and 4 trailing bytes. A frame cut off by the end of the file is dropped.
        const int len = static_cast<uchar>(bytes[i + 8]) | static_cast<uchar>(bytes[i + 9]) << 8;
        if (i + 28 + len + 4 <= bytes.size()) frames << bytes.mid(i, 28 + len + 4);
    }
    return frames;
}

// GPS uses PRNs 1-20 with signal types 0, 9 and 14, and C/N0 is 30 + i%20 raised by type/4, so PRN
// 1's L5 reads 33.5 dB-Hz. GLONASS sends slot + 37 with channels cycling through -3..3. BeiDou
// reuses PRNs 1-10, told apart by the system in the tracking word.
QByteArray trackstat(int week, quint32 ms)
{
    using viewframes::TrackSig;
    QVector<TrackSig> sigs;
    for (int i = 0; i < kGps; ++i) {
        const float base = 30.0f + i % 20;
        for (int type : { 0, 9, 14 }) // L1 C/A, L2 P(Y), L5
            sigs << TrackSig{ i + 1, 0, viewframes::trackWord(viewframes::OemGps, type),
                              base + type / 4.0f };
    }
    for (int i = 0; i < kGlonass; ++i) {
        for (int type : { 0, 1, 6 }) // L1 C/A, L2 C/A, L3
            sigs << TrackSig{ i + 1 + 37, i % 7 - 3,
                              viewframes::trackWord(viewframes::OemGlonass, type), 35.0f + i };
    }
    for (int i = 0; i < kBeidou; ++i) {
        for (int type : { 0, 1, 2 }) // B1, B2, B3
            sigs << TrackSig{ i + 1, 0, viewframes::trackWord(viewframes::OemBeidou, type),
                              38.0f + i };
    }
    return viewframes::trackstatFrame(sigs, week, ms);
}

// Builds one SATVIS2 frame per system, all healthy and on channel 0. Elevations 5 + (i*37)%80 stay
// within 5-84 degrees and azimuths (i*97)%360 spread round the circle; for example satellite 2
// sits at 42 degrees elevation and 97 azimuth.
QByteArray satvis(int week, quint32 ms)
{
    using viewframes::VisSat;
    QByteArray out;
    const struct {
        int system;
        int count;
    } systems[] = { { viewframes::OemGps, kGps },
                    { viewframes::OemGlonass, kGlonass },
                    { viewframes::OemBeidou, kBeidou } };
    for (const auto &s : systems) {
        QVector<VisSat> sats;
        for (int i = 0; i < s.count; ++i)
            sats << VisSat{ i + 1, 5.0 + (i * 37) % 80, (i * 97) % 360 * 1.0, 0, 0 };
        out += viewframes::satvis2Frame(s.system, sats, week, ms);
    }
    return out;
}

} // namespace

// Reads the calling thread's CPU clock, so time the thread spends waiting or sleeping is not
// counted.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

QByteArray ViewsLoad::tenSeconds()
{
    const QList<QByteArray> frames = captureFrames();
    QByteArray bestpos;
    // The filling carries none of the logs the views draw: the load's
    // BESTPOS comes once a second, as a board configured for the views
    // sends it, not with every filling frame.
    QList<QByteArray> filler;
    for (const QByteArray &frame : frames) {
        // The message id is the little-endian 16-bit value at bytes 4-5. Only the first id-42
        // frame is kept, and every later id-42 frame is left out of the filler.
        const int id = static_cast<uchar>(frame[4]) | static_cast<uchar>(frame[5]) << 8;
        if (id == 42 && bestpos.isEmpty()) bestpos = frame;
        if (id != 42) filler << frame;
    }
    // Without that frame or any filler there is nothing to build, and start() reports the empty
    // result as a failure.
    if (bestpos.isEmpty() || filler.isEmpty()) return QByteArray();
    QList<QByteArray> rtk;
    // Fifteen texts for the ZKCHECK line, field k being text k.
    for (int k = 0; k < 15; ++k) rtk << "1";
    QList<QByteArray> ins;
    for (int k = 0; k < 41; ++k) ins << "0";
    // Forty-one INSSELFCHECK texts, text k standing at body field k + 2; all are "0" except the
    // five set here.
    ins[4] = ins[5] = ins[6] = ins[8] = "4";
    ins[7] = "3";

    const int week = 2300;
    QByteArray out;
    int next = 0;
    for (int s = 0; s < 10; ++s) {
        // Each second starts 1000 ms after the previous one, from 100000 s into week 2300. The
        // check lines take the same time in seconds, 100000.0 + s.
        const quint32 ms = 100000000u + 1000u * s;
        QByteArray second = bestpos +
                            viewframes::heading2Frame(50, 1.5f, 90.0f + s, 0.5f, week, ms) +
                            trackstat(week, ms);
        // SATVIS2 goes only in the first second, and the check lines only in seconds 0 and 5.
        if (s == 0) second += satvis(week, ms);
        if (s % 5 == 0) {
            second += viewframes::zkCheckLine(rtk, week, ms / 1000.0);
            second += viewframes::insSelfCheckLine(ins, week, ms / 1000.0);
        }
        // The IMU samples spread over the second, whole capture frames
        // between them up to the second's bytes.
        const int budget = kBytesPerSecond - second.size();
        // budget is the bytes left after the fixed logs, and after sample i the second should have
        // grown by budget*(i+1)/200. Filler is appended until the second is within 40 bytes of
        // that point. Because frames are whole, the second can end a little above or below
        // kBytesPerSecond. For example, with 2160 fixed bytes the budget is 90000, and after
        // sample 0 filling stops once the second reaches 2570 bytes.
        for (int i = 0; i < kImuRate; ++i) {
            const double a = 2 * VZ_PI * i / kImuRate;
            const double v[6] = { 0.01 * std::sin(a),      0.01 * std::cos(a), 0.001, 0.1, 0.2,
                                  9.8 + 0.01 * std::sin(a) };
            second += viewframes::corrimudataFrame(v, week, ms + 5 * i);
            const int target = budget * (i + 1) / kImuRate;
            while (second.size() < kBytesPerSecond - budget + target - 40) {
                second += filler.at(next);
                // The filler index persists across samples and seconds, cycling through the
                // capture in order.
                next = (next + 1) % filler.size();
            }
        }
        out += second;
    }
    return out;
}

ViewsLoad::ViewsLoad(MainWindow &window) : m_window(window) {}

ViewsLoad::~ViewsLoad()
{
    stop();
}

bool ViewsLoad::start(QString *why)
{
    // The driver works the connection table of the main window's connect form. Each board gets its
    // own free port and a TCP client row to it, pressed at once so the four connections open in
    // parallel.
    m_drv.reset(new TableDriver(m_window.formConnect()));
    for (int i = 0; i < kBoards; ++i) {
        m_boards[i].reset(new BoardSimulator());
        m_boards[i]->setRecording(false);
        const quint16 port = freeTcpPort();
        if (!m_boards[i]->listenTcp(port)) {
            *why = QString("board %1 cannot listen on %2").arg(i).arg(port);
            return false;
        }
        m_conn[i] = m_drv->addRow(FormConnect::KindTcpClient, "127.0.0.1", QString::number(port));
        m_drv->press(m_conn[i]);
    }
    for (int i = 0; i < kBoards; ++i) {
        // A connection counts as open only when its row's button reads "Close" and its board sees
        // exactly one client. A failure returns with the boards still existing; stop(), which the
        // destructor also runs, tears them down.
        if (!waitFor([&] { return m_drv->doneText(m_conn[i]) == "Close"; }, kWait) ||
            !waitFor([&] { return m_boards[i]->clientCount() == 1; }, kWait)) {
            *why = QString("connection %1 did not open").arg(m_conn[i]);
            return false;
        }
    }
    // The views follow the selected connection, so the first board's stream is the one they draw.
    AppContext::instance()->selectedConn = m_conn[0];
    // Each action is triggered only when its view is not visible, so a view that is already open
    // is left as it is.
    if (!m_window.dock(DockSky)->isVisible()) m_window.action(ActSky)->trigger();
    if (!m_window.dock(DockCnr)->isVisible()) m_window.action(ActCnr)->trigger();
    if (!m_window.formImu()->isVisible()) m_window.action(ActImu)->trigger();

    const QByteArray selected = tenSeconds();
    if (selected.isEmpty()) {
        *why = "no capture to fill the stream with";
        return false;
    }
    // Every board replays the same ten seconds at kBytesPerSecond.
    for (int i = 0; i < kBoards; ++i) m_boards[i]->replay(selected, kBytesPerSecond, true);
    return true;
}

void ViewsLoad::stop()
{
    // Replays stop before the connections close. Each open connection is pressed to close it, and
    // all are awaited in a second pass, so the closes run in parallel.
    for (auto &board : m_boards) {
        if (board) board->stopReplay();
    }
    if (m_drv) {
        for (int n : m_conn) {
            // Slots that never got a connection hold 0 and are skipped.
            if (n > 0 && m_window.formConnect()->hasConnection(n)) m_drv->press(n);
        }
        for (int n : m_conn) {
            if (n > 0) waitFor([&] { return !m_window.formConnect()->hasConnection(n); }, kWait);
        }
    }
    // Resetting the handles and zeroing the slots leaves nothing for a second call to do.
    for (auto &board : m_boards) board.reset();
    m_drv.reset();
    for (int &n : m_conn) n = 0;
}

qint64 ViewsLoad::sentBytes() const
{
    qint64 n = 0;
    for (const auto &board : m_boards) {
        // Boards that have already been reset add nothing.
        if (board) n += board->sentSize();
    }
    return n;
}
