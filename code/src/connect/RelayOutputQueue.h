/*
 * The queue in front of one output of the correction relay (its serial port,
 * its TCP connection or one rover of its TCP server). The relay never waits
 * for an output, so an output slower than the input (a serial port at 9600
 * baud behind a faster caster) would otherwise make the program hold
 * everything the output has not taken yet, without bound. The queue hands
 * its output only a little at a time, keeps the rest itself as whole RTCM 3
 * frames (RTCM 10403 transport layer: preamble 0xD3, 6 reserved bits, a
 * 10-bit length, the message, CRC-24Q) and runs of other bytes, and beyond
 * kLimitBytes drops its oldest whole frames: what reaches the board is still
 * a stream of whole frames, only fewer of them. Bytes already handed out are
 * never dropped, nor a frame of which a part has gone.
 * Used in one thread.
 */
#ifndef RELAYOUTPUTQUEUE_H
#define RELAYOUTPUTQUEUE_H

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class RelayOutputQueue
{
public:
    /* Bytes kept waiting at most (the frames of a few seconds of a busy
     * caster; minutes at 9600 baud). */
    static constexpr qint64 kLimitBytes = 1024 * 1024;
    /* Bytes an output is given while it still holds some to write. */
    static constexpr qint64 kInFlightBytes = 4096;

    /* Appends relayed bytes; drops the oldest whole frames (or runs of
     * other bytes) while more than kLimitBytes wait. */
    void push(const QByteArray &bytes);
    /* The bytes the output may take now, given how many it still holds to
     * write; empty when it holds enough or nothing waits. */
    QByteArray take(qint64 outputHolds);

    qint64 queuedBytes() const { return m_queued; }
    /* Whole frames dropped since construction (runs of other bytes count
     * in the bytes only). */
    qint64 droppedFrames() const { return m_droppedFrames; }
    qint64 droppedBytes() const { return m_droppedBytes; }
    /* Forgets what waits (the output has gone); the counts stay. */
    void clear();

private:
    struct Unit {
        QByteArray bytes;
        bool frame = false;
        bool complete = true; /* a frame whose last bytes are still to come */
        int expected = 0;     /* a frame's whole length, once its header is in */
    };
    void appendRun(const char *data, int size);
    void dropOldest();

    QList<Unit> m_units;
    int m_frontTaken = 0; /* bytes of the first unit already handed out */
    qint64 m_queued = 0;
    qint64 m_droppedFrames = 0;
    qint64 m_droppedBytes = 0;
};

#endif
