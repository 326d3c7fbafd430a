/*
 * Byte ring, reply frame extractor, CRC-24Q and the application context's
 * reply fields and command templates.
 */
#include "shell/AppContext.h"
#include "shell/SfrmExtract.h"

#include <QThread>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <vector>

namespace
{

/* One extractor over its own small ring. */
struct Extractor {
    // The storage holds one byte more than the ring size, the same layout ringCapacityAndWrap uses
    // with 9 bytes for a ring of 8. It is declared before ring and frames, so it is already
    // allocated when this initializer list runs.
    explicit Extractor(unsigned size = 256) : storage(size + 1)
    {
        sfrmInit(&frames, size, &ring, storage.data());
    }
    // Returns how many bytes the ring accepted; fullRingWithoutFrameRecovers relies on 0 once the
    // ring is full.
    int push(const QByteArray &bytes) { return sfrmPush(&frames, bytes.constData(), bytes.size()); }
    /* Every frame that can be taken now. */
    QList<QByteArray> drain()
    {
        QList<QByteArray> out;
        char buffer[4096];
        // A found frame stays ready until it is read, so each pass must call sfrmReadFrame or the
        // loop never ends.
        while (sfrmFindFrame(&frames)) {
            const int n = sfrmReadFrame(&frames, buffer, sizeof(buffer));
            out << QByteArray(buffer, n);
        }
        return out;
    }
    std::vector<unsigned char> storage;
    RingBuffer ring;
    SfrmBuffer frames;
};

// The length counts every byte of the frame. For the body "hello" it is 5 + 2 + 5 + 1 = 13, giving
// the length bytes 0x00 0x0D.
QByteArray binaryFrame(const QByteArray &body, bool goodCheck = true)
{
    // "$", four bytes, big-endian length of the whole frame, body, check.
    QByteArray f("$ABCD");
    const int length = 5 + 2 + body.size() + 1;
    f.append(char(length >> 8)).append(char(length & 0xFF)).append(body);
    char x = 0;
    // The check byte is the XOR of all bytes before it. A bad check flips its lowest bit, so it
    // can never match.
    for (char c : f) x ^= c;
    f.append(goodCheck ? x : char(x ^ 0x01));
    return f;
}

} // namespace

class TestReplyExtractor : public QObject
{
    Q_OBJECT
private slots:
    void ringCapacityAndWrap();
    void frames_data();
    void frames();
    void lineInTwoPieces();
    void binaryFrameWaitsForItsRest();
    void shortReaderBuffer();
    void argumentChecks();
    void fullRingWithoutFrameRecovers();
    void crc24qKnownValues();
    void replyFields_data();
    void replyFields();
    void overlongFieldLeavesSlotEmpty();
    void contextBuiltOnceAcrossThreads();
    void commandTemplatesSorted();
};

// A ring of 8 over 9 bytes of storage takes exactly 8 bytes, and drops the rest of a longer write.
void TestReplyExtractor::ringCapacityAndWrap()
{
    unsigned char storage[9];
    RingBuffer ring;
    QVERIFY(RingBuffer::init(8, &ring, storage) == &ring);
    QVERIFY(RingBuffer::init(8, nullptr, storage) == nullptr);
    QCOMPARE(ring.write("0123456789", 10), 8u); // exactly s bytes
    QCOMPARE(ring.write("x", 1), 0u);
    char out[16] = { 0 };
    QCOMPARE(ring.read(out, 5), 5u);
    QCOMPARE(QByteArray(out, 5), QByteArray("01234"));
    // Write and read both wrap once at the end of the storage.
    QCOMPARE(ring.write("abcde", 5), 5u);
    // 8 written, 5 read and 5 written again leaves 8 - 5 + 5 = 8 bytes.
    QCOMPARE(ring.available(), 8u);
    QCOMPARE(ring.peek(out, 16), 8u);
    QCOMPARE(QByteArray(out, 8), QByteArray("567abcde"));
    // peek does not consume, so the read after it returns the same 8 bytes.
    QCOMPARE(ring.read(out, 16), 8u);
    QCOMPARE(QByteArray(out, 8), QByteArray("567abcde"));
    QCOMPARE(ring.available(), 0u);
}

void TestReplyExtractor::frames_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray bin = binaryFrame("hello");
    QTest::newRow("marker after garbage")
        << QByteArray("xx$CCGDSTAR") << QList<QByteArray>{ "$CCGDSTAR" };
    QTest::newRow("all four markers") << QByteArray("$CCGDSTOP$CCHKSTAR$CCHKSTOP")
                                      << QList<QByteArray>{ "$CCGDSTOP", "$CCHKSTAR", "$CCHKSTOP" };
    QTest::newRow("text line") << QByteArray("$GPTXT,1\r\n") << QList<QByteArray>{ "$GPTXT,1\r\n" };
    QTest::newRow("later $ restarts the line")
        << QByteArray("$AB$CD\r\n") << QList<QByteArray>{ "$CD\r\n" };
    QTest::newRow("binary frame") << bin << QList<QByteArray>{ bin };
    // A frame with no body: its length field of 8 covers just the header, the length and the
    // check.
    QTest::newRow("binary frame with 0xFC check")
        << QByteArray("$WXYZ\x00\x08\xFC", 8)
        << QList<QByteArray>{ QByteArray("$WXYZ\x00\x08\xFC", 8) };
    QTest::newRow("two frames back to back")
        << (bin + "$GPTXT,2\r\n") << QList<QByteArray>{ bin, "$GPTXT,2\r\n" };
    // A bad check byte drops the "$"; what follows is scanned as text.
    QTest::newRow("bad check, line after it")
        << (binaryFrame("zz", false) + "$OK\r\n") << QList<QByteArray>{ "$OK\r\n" };
    // A line ends only at CR directly followed by LF, so this input yields no frame.
    QTest::newRow("CR alone is no end") << QByteArray("$A\rB\n") << QList<QByteArray>{};
    QTest::newRow("nothing but garbage") << QByteArray("no dollar here\r\n") << QList<QByteArray>{};
}

// Each row runs twice, pushed whole and byte by byte, so the frames found must not depend on how
// the input is split.
void TestReplyExtractor::frames()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, expected);
    Extractor whole;
    whole.push(input);
    QCOMPARE(whole.drain(), expected);
    // Byte by byte gives the same frames.
    Extractor bytewise;
    QList<QByteArray> got;
    for (char c : input) {
        bytewise.push(QByteArray(1, c));
        got += bytewise.drain();
    }
    QCOMPARE(got, expected);
}

void TestReplyExtractor::lineInTwoPieces()
{
    Extractor e;
    e.push("$GPTXT");
    QVERIFY(e.drain().isEmpty());
    e.push(",1\r\n");
    QCOMPARE(e.drain(), QList<QByteArray>{ "$GPTXT,1\r\n" });
}

// The length field is 5 + 2 + 10 + 1 = 18. The first 9 bytes hold the header, the length and two
// body bytes, so the extractor has to wait.
void TestReplyExtractor::binaryFrameWaitsForItsRest()
{
    const QByteArray frame = binaryFrame("0123456789");
    Extractor e;
    e.push(frame.left(9));
    QVERIFY(e.drain().isEmpty());
    e.push(frame.mid(9));
    QCOMPARE(e.drain(), QList<QByteArray>{ frame });
}

void TestReplyExtractor::shortReaderBuffer()
{
    Extractor e;
    e.push("$GPTXT,LONGER\r\n$N\r\n");
    QVERIFY(sfrmFindFrame(&e.frames));
    QVERIFY(sfrmFindFrame(&e.frames)); // stays ready until read
    char small[4];
    // A buffer too small for the frame gives 0 and still clears frameReady, so that frame is lost
    // rather than offered again.
    QCOMPARE(sfrmReadFrame(&e.frames, small, sizeof(small)), 0);
    QCOMPARE(e.frames.frameReady, (unsigned char)0);
    // The rest of the cut frame is discarded by the next resynchronisation.
    QCOMPARE(e.drain(), QList<QByteArray>{ "$N\r\n" });
}

// Null pointers and a zero size give -4 from sfrmInit. The other calls give 0 for bad arguments or
// when no frame is ready.
void TestReplyExtractor::argumentChecks()
{
    unsigned char storage[8];
    RingBuffer ring;
    SfrmBuffer frames;
    QCOMPARE(sfrmInit(nullptr, 7, &ring, storage), -4);
    QCOMPARE(sfrmInit(&frames, 0, &ring, storage), -4);
    QCOMPARE(sfrmInit(&frames, 7, nullptr, storage), -4);
    QCOMPARE(sfrmInit(&frames, 7, &ring, nullptr), -4);
    QCOMPARE(sfrmInit(&frames, 7, &ring, storage), 0);
    QCOMPARE(sfrmPush(nullptr, "a", 1), 0);
    QCOMPARE(sfrmPush(&frames, nullptr, 1), 0);
    QCOMPARE(sfrmFindFrame(nullptr), 0);
    char out[4];
    QCOMPARE(sfrmReadFrame(&frames, out, 0), 0);
    QCOMPARE(sfrmReadFrame(&frames, nullptr, 4), 0);
    QCOMPARE(sfrmReadFrame(&frames, out, 4), 0); // no frame ready
}

void TestReplyExtractor::fullRingWithoutFrameRecovers()
{
    Extractor e(64);
    // A long "$" stretch without an end fills the ring completely.
    QByteArray junk = "$" + QByteArray(40, 'a') + "$" + QByteArray(40, 'b');
    // The stretch is 1 + 40 + 1 + 40 = 82 bytes, and only the first 64 fit.
    QCOMPARE(e.push(junk), 64);
    QCOMPARE(e.push("$OK\r\n"), 0); // full: nothing more gets in
    QVERIFY(e.drain().isEmpty());
    // The stale start was dropped: new replies get in and come out.
    QVERIFY(e.ring.available() < 64);
    e.drain();
    // The reply's 5 bytes must all get in. Only the last five bytes of the frame are checked, so
    // any stale bytes ahead of it do not matter.
    QCOMPARE(e.push("$OK\r\n"), 5);
    QCOMPARE(e.drain().value(0).right(5), QByteArray("$OK\r\n"));
}

void TestReplyExtractor::crc24qKnownValues()
{
    QCOMPARE(crc24q("", 0), 0);
    // A negative length is taken like an empty input and gives 0.
    QCOMPARE(crc24q("123456789", -1), 0);
    QCOMPARE(crc24q("123456789", 9), 0xCDE703);
    // An RTCM 3 frame followed by its own CRC leaves a remainder of 0.
    QByteArray frame("\xD3\x00\x02\x44\x60", 5);
    const int crc = crc24q(frame.constData(), frame.size());
    // The CRC goes in big-endian, three bytes. Each char() cast keeps only the low byte of the
    // shift.
    frame.append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    QCOMPARE(crc24q(frame.constData(), frame.size()), 0);
}

// Fields are split at commas up to the "*". The checksum and the CR LF are not fields. A reply
// without a comma, and a bare marker, give no fields.
void TestReplyExtractor::replyFields_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("four fields and checksum")
        << QByteArray("$CMD,OK,12,ab*5C\r\n") << QStringList{ "$CMD", "OK", "12", "ab" };
    QTest::newRow("only separators") << QByteArray("$,,*00\r\n") << QStringList{ "$", "", "" };
    QTest::newRow("no separator") << QByteArray("$PLAIN\r\n") << QStringList{};
    QTest::newRow("marker") << QByteArray("$CCGDSTAR") << QStringList{};
}

void TestReplyExtractor::replyFields()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, fields);
    AppContext *context = AppContext::instance();
    char fieldSlots[AppContext::kMaxReplyFields][AppContext::kReplyFieldBytes];
    // The slots are filled with 'z' first, so a field that is not written shows as wrong text.
    std::memset(fieldSlots, 'z', sizeof(fieldSlots));
    context->pushReply(reply);
    QCOMPARE(context->nextReplyFields(fieldSlots), fields.size());
    for (int i = 0; i < fields.size(); ++i) QCOMPARE(QString::fromLatin1(fieldSlots[i]), fields[i]);
    // Each pushed reply is consumed once, so the second call finds nothing.
    QCOMPARE(context->nextReplyFields(fieldSlots), 0);
}

// A 64-character field does not fit in a slot and leaves it empty. The field still counts, and 63
// characters fit. The 200 ",f" pieces make 201 fields, capped at 128.
void TestReplyExtractor::overlongFieldLeavesSlotEmpty()
{
    AppContext *context = AppContext::instance();
    char fieldSlots[AppContext::kMaxReplyFields][AppContext::kReplyFieldBytes];
    context->pushReply("$A,PREVIOUS,C*00\r\n");
    QCOMPARE(context->nextReplyFields(fieldSlots), 3);
    const QByteArray longField(64, 'x');
    context->pushReply("$A," + longField + ",C*00\r\n");
    QCOMPARE(context->nextReplyFields(fieldSlots), 3);
    QCOMPARE(QByteArray(fieldSlots[1]), QByteArray()); // not the previous reply's value
    QCOMPARE(QByteArray(fieldSlots[2]), QByteArray("C"));
    // 63 characters still fit.
    context->pushReply("$A," + QByteArray(63, 'y') + "*00\r\n");
    QCOMPARE(context->nextReplyFields(fieldSlots), 2);
    QCOMPARE(QByteArray(fieldSlots[1]), QByteArray(63, 'y'));
    // More than 128 fields give 128.
    QByteArray many("$");
    for (int i = 0; i < 200; ++i) many += ",f";
    context->pushReply(many + "*00\r\n");
    QCOMPARE(context->nextReplyFields(fieldSlots), 128);
}

void TestReplyExtractor::contextBuiltOnceAcrossThreads()
{
    // The slots are atomic because the worker threads write them and the main thread reads them.
    std::atomic<AppContext *> seen[8];
    QList<QThread *> threads;
    for (int i = 0; i < 8; ++i) {
        threads << QThread::create([&seen, i] { seen[i] = AppContext::instance(); });
    }
    for (QThread *t : threads) t->start();
    for (QThread *t : threads) {
        // Each thread is waited for before it is deleted, and before seen is read.
        t->wait();
        delete t;
    }
    for (int i = 0; i < 8; ++i) QCOMPARE(seen[i].load(), AppContext::instance());
    // No slot in this class changes these fields, so their start values are expected: -1 and
    // false.
    QCOMPARE(AppContext::instance()->selectedConn.load(), -1);
    QCOMPARE(AppContext::instance()->updating.load(), false);
}

// The 110 templates are sorted without regard to case. Duplicates such as the two "RESET" entries
// stay, and so does the trailing blank in "SETBOARDINFO ".
void TestReplyExtractor::commandTemplatesSorted()
{
    const QStringList templates = AppContext::instance()->commandTemplates;
    QCOMPARE(templates.size(), 110);
    QCOMPARE(templates.value(0), QString("$ZK,CLEAR,EPH"));
    QCOMPARE(templates.value(1), QString("$ZK,MODEL"));
    QCOMPARE(templates.count("RESET"), 2);
    QVERIFY(templates.contains("SETBOARDINFO "));
    for (int i = 1; i < templates.size(); ++i)
        QVERIFY(templates[i - 1].toLower() <= templates[i].toLower());
    QCOMPARE(templates.last(), QString("WORKFREQS L1L2C GPS"));
}

QTEST_GUILESS_MAIN(TestReplyExtractor)
#include "test_reply_extractor.moc"
