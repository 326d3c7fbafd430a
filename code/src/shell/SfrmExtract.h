/*
 * Reply frame extractor: collects received bytes in a byte ring and cuts
 * complete replies out of it one at a time. A reply is a "$" text sentence
 * ended by CR LF, one of the nine-byte markers "$CCGDSTAR", "$CCGDSTOP",
 * "$CCHKSTAR", "$CCHKSTOP", or a binary frame that starts with "$", carries
 * its big-endian length in bytes 5 and 6 and ends with an XOR check byte.
 * Caller-owned records and storage; nothing is allocated here.
 *
 * The same module holds crc24q, the CRC-24Q of RTCM 10403 (Qualcomm
 * polynomial 0x864CFB, initial value 0).
 */
#ifndef SFRMEXTRACT_H
#define SFRMEXTRACT_H

#include <cstdint>

/* A byte ring over caller storage of capacity bytes; it holds at most
 * capacity - 1 bytes and never overwrites unread bytes. */
struct RingBuffer {
    uint32_t writeIndex;
    uint32_t readIndex;
    uint32_t capacity;
    unsigned char *storage;

    /* storage must hold size + 1 bytes; null when ring or storage is null. */
    static RingBuffer *init(int size, RingBuffer *ring, void *storage);
    /* Takes as many bytes as fit; returns the count taken. */
    unsigned write(const char *src, unsigned n);
    /* Copies and consumes up to n bytes; returns the count. */
    unsigned read(void *dst, unsigned n);
    /* Like read, without consuming. */
    unsigned peek(void *dst, unsigned n) const;
    /* Consumes n bytes (n <= available()); returns the new read index. */
    unsigned skip(unsigned n);
    unsigned available() const;
    /* The byte at offset from the read position (offset < available()). */
    unsigned char at(unsigned offset) const;
};

struct SfrmBuffer {
    RingBuffer *ring;
    unsigned char frameReady;
    int frameLength;
};

/* 0, or -4 when an argument is null or bufferSize is 0. */
int sfrmInit(SfrmBuffer *pBuffer, unsigned bufferSize, RingBuffer *pStaticRING,
             void *pStaticBuffer);
/* Bytes taken into the ring (0 on a null argument); what does not fit is
 * dropped. */
int sfrmPush(SfrmBuffer *pBuffer, const char *pData, int len);
/* 1 when a complete frame waits at the read position, else 0. A ring that
 * is full without holding a complete frame drops its oldest bytes up to the
 * next "$" (all of them when there is none) so that the extractor never
 * stalls. */
int sfrmFindFrame(SfrmBuffer *pBuffer);
/* Length of the frame read into pData; 0 when no frame is ready, on a bad
 * argument, or when the frame is longer than maxByteLen (then only its
 * first maxByteLen bytes are read). */
int sfrmReadFrame(SfrmBuffer *pBuffer, void *pData, unsigned maxByteLen);

/* True when the frame is a text sentence "$...*hh" followed by CR LF whose
 * two hex digits equal the exclusive-or of every byte between "$" and "*". */
bool sentenceChecksumOk(const char *frame, int len);

/* CRC-24Q of len bytes; 0 for len <= 0. */
int crc24q(const char *data, int len);

#endif
