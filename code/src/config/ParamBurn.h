/*
 * Parameter files into the board and back: the parameter burn frame (kind
 * byte, big-endian length and its complement, the file, the CRC-24Q of
 * RTCM 10403 over the file) cut into 512-byte pieces, and the joining of the
 * board's ZKFILECFG dump packets (OEM-style binary log 4000, 28-byte header,
 * CRC-32) into the dump file.
 */
#ifndef PARAMBURN_H
#define PARAMBURN_H

#include <QByteArray>
#include <QList>
#include <QString>

namespace ParamBurn
{

constexpr unsigned char kKindBoard = 0x15;
constexpr unsigned char kKindImu = 0x1E;
constexpr int kPieceBytes = 512;
/* Kind byte, length, inverted length, then the file, then the CRC. */
constexpr int kFrameOverhead = 12;
/* The frame length must fit its 32-bit field. */
constexpr qint64 kMaxFileBytes = 0x7FFFFFFF - kFrameOverhead;

/* The whole burn frame; empty when the file is too large for the frame. */
QByteArray burnFrame(unsigned char kind, const QByteArray &file);
/* The frame cut into kPieceBytes pieces (the last holds the rest). */
QList<QByteArray> pieces(const QByteArray &frame);

/* The handshake sentence that opens a burn and an update. */
QByteArray handshake();

/* ZKFILECFG packet layout (little-endian 32-bit numbers). */
constexpr int kDumpMessageId = 4000;
constexpr int kDumpHeaderBytes = 28;
constexpr int kDumpTotalOffset = 32;
constexpr int kDumpIndexOffset = 36;
constexpr int kDumpLengthOffset = 40;
constexpr int kDumpDataOffset = 44;
constexpr int kCrcBytes = 4;
/* Totals the board uses; a larger one is not a dump this program reads. */
constexpr int kMaxDumpPackets = 9;

/* Joins dump packets: index 1 starts a dump, every further packet must be
 * the next index of the same total; the dump is complete at index == total.
 * Plain record, GUI thread. */
class DumpJoiner
{
public:
    enum Outcome {
        Joined,     /* taken; the dump goes on */
        Complete,   /* taken; data() holds the whole file */
        BadFrame,   /* not a whole, CRC-correct log 4000 frame */
        BadCount,   /* total outside 1..kMaxDumpPackets, index outside 1..total */
        OutOfOrder, /* not the packet that was due (a missing or foreign one) */
    };

    /* One frame as the log decoder delivered it (header, body, CRC). */
    Outcome add(const QByteArray &frame);
    /* Forgets a dump in progress. */
    void reset();

    bool inProgress() const { return m_next > 1; }
    int total() const { return m_total; }
    /* Packets joined of the dump in progress (or of the complete one). */
    int received() const { return m_next - 1; }
    /* Index, total and data length of the last packet looked at. */
    int lastIndex() const { return m_lastIndex; }
    int lastTotal() const { return m_lastTotal; }
    int lastLength() const { return m_lastLength; }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
    int m_total = 0;
    int m_next = 1;
    int m_lastIndex = 0;
    int m_lastTotal = 0;
    int m_lastLength = 0;
};

/* True when frame is a whole OEM-style long-header frame of message id
 * 4000 whose CRC-32 is right and whose packet data (44 + D bytes) lie
 * within it; writes total, index and data length. */
bool checkDumpFrame(const QByteArray &frame, int *total, int *index, int *length);

} // namespace ParamBurn

#endif
