/*
 * Reply frame extractor and byte ring.
 */
#include "shell/SfrmExtract.h"

#include <cstring>

#include "vazovo/vazovo.h"

namespace
{

// One peek of at most this many bytes is what a binary frame is checked against, so longer binary
// frames are never recognised.
constexpr unsigned kScanBytes = 2048; // scratch window of the binary test
constexpr unsigned kMarkerBytes = 9;
constexpr unsigned kMinBinaryFrame = 8;     // "$", four bytes, length, check
// A frame whose last byte is this value is accepted whatever the XOR of its other bytes.
constexpr unsigned char kLooseCheck = 0xFC; // check byte boards send unverified

const char *const kMarkers[] = { "$CCGDSTAR", "$CCGDSTOP", "$CCHKSTAR", "$CCHKSTOP" };

/* A failed argument check goes to the library's diagnostics sink. */
void reportCheck(int line, const char *condition)
{
    TavLogPos(0, __FILE__, static_cast<unsigned>(line), "%s", condition);
}

} // namespace

RingBuffer *RingBuffer::init(int size, RingBuffer *ring, void *storage)
{
    if (ring == nullptr || storage == nullptr || size < 0) return nullptr;
    ring->storage = static_cast<unsigned char *>(storage);
    // One slot always stays empty, so that equal indices mean an empty ring. Example: size 10
    // gives capacity 11 and room for 10 bytes.
    ring->capacity = static_cast<uint32_t>(size) + 1;
    ring->writeIndex = 0;
    ring->readIndex = 0;
    return ring;
}

unsigned RingBuffer::available() const
{
    // Example: capacity 11, write index 3, read index 9 gives 3 - 9 + 11 = 5 bytes.
    int64_t n = static_cast<int64_t>(writeIndex) - static_cast<int64_t>(readIndex);
    if (n < 0) n += capacity;
    return static_cast<unsigned>(n);
}

unsigned char RingBuffer::at(unsigned offset) const
{
    return storage[(static_cast<uint64_t>(readIndex) + offset) % capacity];
}

unsigned RingBuffer::write(const char *src, unsigned n)
{
    if (src == nullptr || capacity == 0) return 0;
    // Example: capacity 11, write index 9, read index 2: 7 bytes held, space 3. A request for 5
    // bytes is cut to 3, and 2 of them go to indices 9 and 10 and 1 to index 0; the write index
    // becomes 1.
    const unsigned space = capacity - 1 - available();
    if (n > space) n = space;
    const unsigned first = (n < capacity - writeIndex) ? n : capacity - writeIndex;
    std::memcpy(storage + writeIndex, src, first);
    std::memcpy(storage, src + first, n - first);
    writeIndex = static_cast<uint32_t>((static_cast<uint64_t>(writeIndex) + n) % capacity);
    return n;
}

unsigned RingBuffer::peek(void *dst, unsigned n) const
{
    if (dst == nullptr || capacity == 0) return 0;
    const unsigned have = available();
    if (n > have) n = have;
    const unsigned first = (n < capacity - readIndex) ? n : capacity - readIndex;
    unsigned char *out = static_cast<unsigned char *>(dst);
    std::memcpy(out, storage + readIndex, first);
    std::memcpy(out + first, storage, n - first);
    return n;
}

unsigned RingBuffer::read(void *dst, unsigned n)
{
    const unsigned got = peek(dst, n);
    skip(got);
    return got;
}

unsigned RingBuffer::skip(unsigned n)
{
    // The index advances modulo capacity without checking n against available().
    if (capacity != 0)
        readIndex = static_cast<uint32_t>((static_cast<uint64_t>(readIndex) + n) % capacity);
    return readIndex;
}

int sfrmInit(SfrmBuffer *pBuffer, unsigned bufferSize, RingBuffer *pStaticRING, void *pStaticBuffer)
{
    if (pBuffer == nullptr || bufferSize == 0 || pStaticRING == nullptr ||
        pStaticBuffer == nullptr) {
        reportCheck(__LINE__, "(pBuffer != NULL ) && (bufferSize > 0 ) && (pStaticRING != NULL ) "
                              "&& (pStaticBuffer != NULL )");
        return -4;
    }
    // The ring's capacity is bufferSize + 1, so pStaticBuffer must hold that many bytes; only the
    // first bufferSize are zeroed.
    std::memset(pStaticBuffer, 0, bufferSize);
    RingBuffer::init(static_cast<int>(bufferSize), pStaticRING, pStaticBuffer);
    pBuffer->ring = pStaticRING;
    pBuffer->frameReady = 0;
    pBuffer->frameLength = 0;
    return 0;
}

/* Drops the byte at the read position and everything before the next "$"
 * (everything, when no further "$" is there). */
static void dropToNextDollar(RingBuffer *ring)
{
    const unsigned have = ring->available();
    unsigned n = 1;
    while (n < have && ring->at(n) != '$') ++n;
    ring->skip(n < have ? n : have);
}

int sfrmPush(SfrmBuffer *pBuffer, const char *pData, int len)
{
    if (pBuffer == nullptr || pData == nullptr || pBuffer->ring == nullptr) {
        reportCheck(__LINE__, "(pBuffer != NULL) && (pData != NULL )");
        return 0;
    }
    if (len <= 0) return 0;
    return static_cast<int>(pBuffer->ring->write(pData, static_cast<unsigned>(len)));
}

static int findFrameOnce(SfrmBuffer *pBuffer)
{
    RingBuffer *ring = pBuffer->ring;

    // Resynchronise on "$".
    while (ring->available() > 0 && ring->at(0) != '$') ring->skip(1);
    if (ring->available() == 0) return 0;

    char marker[kMarkerBytes];
    // A marker is matched only once all nine bytes are present.
    if (ring->peek(marker, kMarkerBytes) == kMarkerBytes) {
        for (const char *m : kMarkers) {
            if (std::memcmp(marker, m, kMarkerBytes) == 0) {
                pBuffer->frameLength = kMarkerBytes;
                pBuffer->frameReady = 1;
                return 1;
            }
        }
    }

    unsigned char scratch[kScanBytes] = { 0 };
    const unsigned got = ring->peek(scratch, kScanBytes);
    if (got >= kMinBinaryFrame) {
        // Example: bytes 5 and 6 of 0x00 and 0x0C give length 12; the XOR of bytes 0 to 10 must
        // equal byte 11.
        const unsigned length = scratch[5] * 256u + scratch[6];
        // A length that is too short, over 2048 or longer than the bytes held is not tried as
        // binary, and the text scan below runs instead.
        if (length >= kMinBinaryFrame && length <= kScanBytes && length <= got) {
            unsigned char x = 0;
            for (unsigned i = 0; i + 1 < length; ++i) x ^= scratch[i];
            const unsigned char check = scratch[length - 1];
            if (check == x || check == kLooseCheck) {
                pBuffer->frameLength = static_cast<int>(length);
                pBuffer->frameReady = 1;
                return 1;
            }
            ring->skip(1); // a "$" with a bad check byte starts nothing
        }
    }

    // Text line: from the start to the first CR LF with no "$" in between.
    unsigned char previous = 0;
    unsigned k = 1;
    for (;;) {
        // No CR LF yet: the bytes stay in the ring for a later call.
        if (k >= ring->available()) return 0;
        const unsigned char c = ring->at(k);
        if (previous == '\r' && c == '\n') {
            // Example: "$AB\r\n" finds LF at k = 4 after CR, giving length 5.
            pBuffer->frameLength = static_cast<int>(k + 1);
            pBuffer->frameReady = 1;
            return 1;
        }
        if (c == '$') {
            // A "$" before any CR LF starts a new candidate; the bytes before it are dropped and
            // the scan restarts at offset 1.
            ring->skip(k);
            previous = '$';
            k = 1;
            continue;
        }
        previous = c;
        ++k;
    }
}

int sfrmFindFrame(SfrmBuffer *pBuffer)
{
    if (pBuffer == nullptr || pBuffer->ring == nullptr) {
        reportCheck(__LINE__, "(pBuffer != NULL )");
        return 0;
    }
    // A frame already found and not yet read is reported again without rescanning.
    if (pBuffer->frameReady) return 1;
    RingBuffer *ring = pBuffer->ring;
    for (;;) {
        if (findFrameOnce(pBuffer)) return 1;
        // A ring that is full and still holds no frame never will: drop the
        // stale start and look again in what is left.
        if (ring->available() == 0 || ring->available() < ring->capacity - 1) return 0;
        dropToNextDollar(ring);
    }
}

int sfrmReadFrame(SfrmBuffer *pBuffer, void *pData, unsigned maxByteLen)
{
    if (pBuffer == nullptr || pData == nullptr || maxByteLen == 0 || pBuffer->ring == nullptr) {
        reportCheck(__LINE__, "(pBuffer != NULL ) && (pData != NULL ) && (maxByteLen > 0 )");
        return 0;
    }
    if (!pBuffer->frameReady) return 0;
    const unsigned length = static_cast<unsigned>(pBuffer->frameLength);
    int result = 0;
    if (length <= maxByteLen) {
        result = static_cast<int>(pBuffer->ring->read(pData, length));
    } else {
        pBuffer->ring->read(pData, maxByteLen);
    }
    // The frame is cleared whether it was read whole or cut short.
    pBuffer->frameReady = 0;
    pBuffer->frameLength = 0;
    return result;
}

bool sentenceChecksumOk(const char *frame, int len)
{
    // "$", at least one byte, "*", two hex digits, CR LF.
    constexpr int kTail = 5;
    // The shortest frame is seven bytes, for example "$A*41\r\n". There the XOR of 'A' is 0x41,
    // which matches the digits 4 and 1.
    if (frame == nullptr || len < kTail + 2 || frame[0] != '$') return false;
    if (frame[len - 2] != '\r' || frame[len - 1] != '\n' || frame[len - kTail] != '*') return false;
    auto hexDigit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int high = hexDigit(frame[len - 4]), low = hexDigit(frame[len - 3]);
    if (high < 0 || low < 0) return false;
    unsigned char x = 0;
    for (int i = 1; i < len - kTail; ++i) x ^= static_cast<unsigned char>(frame[i]);
    return x == high * 16 + low;
}

int crc24q(const char *data, int len)
{
    static uint32_t table[256];
    // The table is built once, on the first call, through the initialisation of a function-local
    // static.
    static const bool built = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i << 16;
            for (int b = 0; b < 8; ++b) {
                crc <<= 1;
                if (crc & 0x1000000u) crc ^= 0x864CFBu;
            }
            table[i] = crc & 0xFFFFFFu;
        }
        return true;
    }();
    (void)built;
    if (data == nullptr || len <= 0) return 0;
    uint32_t crc = 0;
    for (int i = 0; i < len; ++i) {
        // Each step combines the top byte of the 24-bit register with the next data byte and looks
        // up the table.
        const uint32_t index = ((crc >> 16) ^ static_cast<unsigned char>(data[i])) & 0xFFu;
        crc = ((crc << 8) ^ table[index]) & 0xFFFFFFu;
    }
    return static_cast<int>(crc);
}
