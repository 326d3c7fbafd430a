/*
 * Parameter burn frame and dump joining.
 */
#include "config/ParamBurn.h"

#include "shell/SfrmExtract.h"

#include "vazovo/vazovo.h"

namespace ParamBurn
{

namespace
{

// Byte offsets into the log header: the header-length byte, then the 16-bit message id and the
// 16-bit body length, each checked by checkDumpFrame.
constexpr int kHeaderLengthOffset = 3;
constexpr int kMessageIdOffset = 4;
constexpr int kBodyLengthOffset = 8;

// Most significant byte first, as the burn frame's length fields need.
void putBigEndian(QByteArray &out, quint32 v)
{
    out.append(static_cast<char>((v >> 24) & 0xFF));
    out.append(static_cast<char>((v >> 16) & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

// Reads four bytes from offset, least significant first; the caller must have made sure that
// offset + 4 lies within b.
quint32 littleEndian32(const QByteArray &b, int offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData()) + offset;
    return static_cast<quint32>(p[0]) | static_cast<quint32>(p[1]) << 8 |
           static_cast<quint32>(p[2]) << 16 | static_cast<quint32>(p[3]) << 24;
}

quint32 littleEndian16(const QByteArray &b, int offset)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData()) + offset;
    return static_cast<quint32>(p[0]) | static_cast<quint32>(p[1]) << 8;
}

} // namespace

// For a 100-byte file, length is 112 and the frame has 1 + 4 + 4 + 100 + 3 = 112 bytes, so the
// length counts the whole frame; the inverted copy lets the receiver check the length field.
QByteArray burnFrame(unsigned char kind, const QByteArray &file)
{
    if (file.size() > kMaxFileBytes) return QByteArray();
    const quint32 length = static_cast<quint32>(file.size()) + kFrameOverhead;
    QByteArray frame;
    frame.reserve(static_cast<int>(length));
    frame.append(static_cast<char>(kind));
    putBigEndian(frame, length);
    putBigEndian(frame, ~length);
    frame.append(file);
    // The CRC covers only the file; its low 24 bits go out high byte first.
    const quint32 crc = static_cast<quint32>(crc24q(file.constData(), file.size())) & 0xFFFFFF;
    frame.append(static_cast<char>((crc >> 16) & 0xFF));
    frame.append(static_cast<char>((crc >> 8) & 0xFF));
    frame.append(static_cast<char>(crc & 0xFF));
    return frame;
}

// A 1100-byte frame gives pieces of 512, 512 and 76 bytes; an empty frame gives no piece.
QList<QByteArray> pieces(const QByteArray &frame)
{
    QList<QByteArray> out;
    for (int offset = 0; offset < frame.size(); offset += kPieceBytes)
        out << frame.mid(offset, kPieceBytes);
    return out;
}

QByteArray handshake()
{
    return QByteArrayLiteral("$BDCTR,10,1,2.000*73\r\n");
}

bool checkDumpFrame(const QByteArray &frame, int *total, int *index, int *length)
{
    const qint64 size = frame.size();
    // The size test comes first so that every fixed offset read below, up to byte 44, lies inside
    // the frame.
    if (size < kDumpDataOffset + kCrcBytes) return false;
    const auto *p = reinterpret_cast<const unsigned char *>(frame.constData());
    if (p[0] != 0xAA || p[1] != 0x44 || p[2] != 0x12) return false;
    if (p[kHeaderLengthOffset] != kDumpHeaderBytes) return false;
    if (littleEndian16(frame, kMessageIdOffset) != kDumpMessageId) return false;
    const qint64 body = littleEndian16(frame, kBodyLengthOffset);
    // The length must match exactly, so a cut frame or one with trailing bytes is refused.
    if (kDumpHeaderBytes + body + kCrcBytes != size) return false;
    const quint32 crc = rtk_crc32(p, static_cast<int>(size - kCrcBytes));
    if (crc != littleEndian32(frame, static_cast<int>(size - kCrcBytes))) return false;
    // Read as 64-bit so that values of 2^31 and above stay positive; they are clamped below and
    // then refused as counts by DumpJoiner::add.
    const qint64 t = littleEndian32(frame, kDumpTotalOffset);
    const qint64 i = littleEndian32(frame, kDumpIndexOffset);
    const qint64 d = littleEndian32(frame, kDumpLengthOffset);
    // The packet's data lie between its fixed fields and the CRC.
    if (d > size - kCrcBytes - kDumpDataOffset) return false;
    *total = static_cast<int>(qMin<qint64>(t, 0x7FFFFFFF));
    *index = static_cast<int>(qMin<qint64>(i, 0x7FFFFFFF));
    *length = static_cast<int>(d);
    return true;
}

DumpJoiner::Outcome DumpJoiner::add(const QByteArray &frame)
{
    int total = 0, index = 0, length = 0;
    if (!checkDumpFrame(frame, &total, &index, &length)) return BadFrame;
    // These are kept before the count test, so they also describe a packet refused as BadCount.
    m_lastIndex = index;
    m_lastTotal = total;
    m_lastLength = length;
    if (total < 1 || total > kMaxDumpPackets || index < 1 || index > total) return BadCount;
    // Index 1 always starts afresh and drops any dump in progress.
    if (index == 1) {
        m_data.clear();
        m_total = total;
        m_next = 1;
    }
    if (index != m_next || total != m_total) {
        // A missing packet or one of another dump: what was joined cannot
        // become a whole file any more.
        reset();
        return OutOfOrder;
    }
    // With total 3, indices 1, 2, 3 give Joined, Joined, Complete; indices 1, 3 give OutOfOrder
    // and lose the first packet's data.
    m_data.append(frame.constData() + kDumpDataOffset, length);
    ++m_next;
    // After Complete the data stay in m_data until the next index 1 or reset().
    if (index == total) {
        m_next = 1;
        m_total = total;
        return Complete;
    }
    return Joined;
}

void DumpJoiner::reset()
{
    m_data.clear();
    m_total = 0;
    m_next = 1;
}

} // namespace ParamBurn
