/*
 * A pair of connected pseudo-terminals made by socat: one end for the
 * program under test (listed to it through MARLITE_EXTRA_PORTS), the other
 * for the board simulator.
 */
#ifndef PTYPAIR_H
#define PTYPAIR_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();

    /* Starts socat and waits for both ends; false when socat is missing. */
    bool start();
    QString appEnd() const { return m_dir.path() + "/app"; }
    QString boardEnd() const { return m_dir.path() + "/board"; }

private:
    QTemporaryDir m_dir;
    QProcess m_socat;
};

#endif
