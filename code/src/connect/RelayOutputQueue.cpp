/*
 * Queue of one relay output, cut into RTCM 3 frames (RTCM 10403, transport
 * layer) and runs of other bytes.
 */
#include "connect/RelayOutputQueue.h"

#include "vazovo/bits.h"
#include "vazovo/rtcm.h"

namespace
{

/* Runs of other bytes are kept in pieces of this size, so that a drop takes
 * little more than it must. */
constexpr int kRunPieceBytes = 4096;

int frameLength(const QByteArray &header)
{
    const auto b1 = static_cast<unsigned char>(header.at(1));
    const auto b2 = static_cast<unsigned char>(header.at(2));
    return RTCM3_HEADLEN + (((b1 & 0x03) << 8) | b2) + RTCM3_CRCLEN;
}

bool crcAgrees(const QByteArray &frame)
{
    const int body = frame.size() - RTCM3_CRCLEN;
    const auto *bytes = reinterpret_cast<const uint8 *>(frame.constData());
    const uint32 given = (static_cast<uint32>(bytes[body]) << 16) |
                         (static_cast<uint32>(bytes[body + 1]) << 8) | bytes[body + 2];
    return rtk_crc24q(bytes, body) == given;
}

} // namespace

void RelayOutputQueue::appendRun(const char *data, int size)
{
    while (size > 0) {
        if (m_units.isEmpty() || m_units.last().frame ||
            m_units.last().bytes.size() >= kRunPieceBytes)
            m_units.append(Unit());
        Unit &run = m_units.last();
        const int n = qMin(size, kRunPieceBytes - run.bytes.size());
        run.bytes.append(data, n);
        m_queued += n;
        data += n;
        size -= n;
    }
}

void RelayOutputQueue::push(const QByteArray &bytes)
{
    QByteArray input = bytes;
    int i = 0;
    while (i < input.size()) {
        if (!m_units.isEmpty() && !m_units.last().complete) {
            Unit &frame = m_units.last();
            const int need = frame.expected > 0 ? frame.expected - frame.bytes.size()
                                                : RTCM3_HEADLEN - frame.bytes.size();
            const int n = qMin(need, input.size() - i);
            frame.bytes.append(input.constData() + i, n);
            m_queued += n;
            i += n;
            if (frame.expected == 0 && frame.bytes.size() == RTCM3_HEADLEN) {
                // The 6 bits after the preamble are reserved and sent as 0.
                if ((static_cast<unsigned char>(frame.bytes.at(1)) & 0xFC) == 0) {
                    frame.expected = frameLength(frame.bytes);
                    continue;
                }
            } else if (frame.expected == 0 || frame.bytes.size() < frame.expected) {
                continue; // more of it to come
            } else if (crcAgrees(frame.bytes)) {
                frame.complete = true;
                continue;
            }
            // No frame after all: its first byte (and what has been handed
            // out of it) stays as other bytes, the rest is looked at again.
            const bool front = m_units.size() == 1;
            const int keep = qMax(1, front ? m_frontTaken : 0);
            const QByteArray rest = frame.bytes.mid(keep);
            frame.bytes.truncate(keep);
            frame.frame = false;
            frame.complete = true;
            m_queued -= rest.size();
            input = rest + input.mid(i);
            i = 0;
            continue;
        }
        const int preamble = input.indexOf(static_cast<char>(RTCM3_PREAMBLE), i);
        const int end = preamble < 0 ? input.size() : preamble;
        appendRun(input.constData() + i, end - i);
        i = end;
        if (i < input.size()) {
            Unit frame;
            frame.frame = true;
            frame.complete = false;
            frame.bytes.append(input.at(i++));
            m_queued += 1;
            m_units.append(frame);
        }
    }
    dropOldest();
}

void RelayOutputQueue::dropOldest()
{
    int index = 0;
    while (m_queued > kLimitBytes && index < m_units.size()) {
        // Part of the first unit has gone out: the rest of it must follow.
        if (index == 0 && m_frontTaken > 0) {
            ++index;
            continue;
        }
        const Unit &unit = m_units.at(index);
        if (!unit.complete) break; // the newest frame, still coming in
        m_queued -= unit.bytes.size();
        m_droppedBytes += unit.bytes.size();
        if (unit.frame) ++m_droppedFrames;
        m_units.removeAt(index);
    }
}

QByteArray RelayOutputQueue::take(qint64 outputHolds)
{
    QByteArray out;
    qint64 room = kInFlightBytes - outputHolds;
    while (room > 0 && !m_units.isEmpty()) {
        const Unit &first = m_units.first();
        const int left = first.bytes.size() - m_frontTaken;
        if (left <= 0) {
            if (!first.complete) break; // a frame handed out as far as it has come
            m_units.removeFirst();
            m_frontTaken = 0;
            continue;
        }
        const int n = static_cast<int>(qMin<qint64>(left, room));
        out.append(first.bytes.constData() + m_frontTaken, n);
        m_frontTaken += n;
        m_queued -= n;
        room -= n;
        if (m_frontTaken == first.bytes.size() && first.complete) {
            m_units.removeFirst();
            m_frontTaken = 0;
        }
    }
    return out;
}

void RelayOutputQueue::clear()
{
    m_units.clear();
    m_frontTaken = 0;
    m_queued = 0;
}
