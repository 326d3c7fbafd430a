/*
 * socat pseudo-terminal pair.
 */
#include "PtyPair.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

PtyPair::PtyPair() = default;

PtyPair::~PtyPair()
{
    // Asks socat to end, and kills it if it has not ended within 3 s, so that no socat process
    // outlives the pair that started it.
    if (m_socat.state() != QProcess::NotRunning) {
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }
}

bool PtyPair::start()
{
    m_socat.setProgram("socat");
    m_socat.setArguments(
        { "pty,raw,echo=0,link=" + boardEnd(), "pty,raw,echo=0,link=" + appEnd() });
    m_socat.start();
    if (!m_socat.waitForStarted(5000)) return false;
    QElapsedTimer clock;
    clock.start();
    // The two link files appear some time after the process has started, so start checks for both
    // every 20 ms for up to 5 s and fails when they never appear.
    while (clock.elapsed() < 5000) {
        if (QFileInfo::exists(appEnd()) && QFileInfo::exists(boardEnd())) return true;
        QThread::msleep(20);
    }
    return false;
}
