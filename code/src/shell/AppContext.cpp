/*
 * Application context.
 */
#include "shell/AppContext.h"

#include "shell/UserPrompt.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <algorithm>
#include <cstring>

namespace
{

// The constructor copies every entry, repeats included, and sorts the copies; this table keeps its
// own order.
const char *const kCommandTemplates[] = {
    "$ZK,CLEAR,EPH",
    "$ZK,MODEL",
    "DNSCONFIG 1 192.168.1.5",
    "DUALANTENNAPOWER OFF",
    "DUALANTENNAPOWER ON",
    "ECUFTOFF 5",
    "FREQUENCYOUT ENABLE 20000000 100000000 POSITIVE 1",
    "FRESET",
    "GPSREFWEEK 2553",
    "ICOMCONFIG ICOM1 TCP 192.168.8.100:1111",
    "ICOMCONFIG ICOM1 TCP :1111",
    "INSCALIBRATE RBV NEW",
    "INTERFACEMODE COM1 AUTO AUTO",
    "INTERFACEMODE ICOM1 AUTO AUTO",
    "IPCONFIG ETHA STATIC 192.168.8.151 255.255.0.0 192.168.8.1",
    "LOG BESTGNSSPOSA ONTIME 1",
    "LOG BESTGNSSVELA ONTIME 1",
    "LOG BESTPOSA ONTIME 1",
    "LOG CCOMCONFIG ONCE",
    "LOG COMCONFIG",
    "LOG CORRIMUDATAA ONNEW",
    "LOG CORRIMUDATASA ONNEW",
    "LOG ENUAVR ONTIME 1",
    "LOG FLASHDNA ONCE",
    "LOG GPATR ONTIME 1",
    "LOG GPDOP ONTIME 1",
    "LOG GPENU ONTIME 1",
    "LOG GPFPD ONTIME 1",
    "LOG GPGGA ONTIME 1",
    "LOG GPGST ONTIME 1",
    "LOG GPGSV ONTIME 1",
    "LOG GPHDT ONTIME 1",
    "LOG GPHPD ONTIME 1",
    "LOG GPNTR ONTIME 1",
    "LOG GPORI ONTIME 1",
    "LOG GPRMC ONTIME 1",
    "LOG GPTRA ONTIME 1",
    "LOG GPVTG ONTIME 1",
    "LOG GPZDA ONTIME 1",
    "LOG HEADINGA ONTIME 1",
    "LOG ICOMCONFIG ONCE",
    "LOG INSATTA ONTIME 1",
    "LOG INSCALSTATUSA ONTIME 1",
    "LOG INSCONFIG ONCE",
    "LOG INSCONFIGA ONCE",
    "LOG INSPOSA ONTIME 1",
    "LOG INSPVAA ONTIME 1",
    "LOG INSPVASA ONTIME 1",
    "LOG INSPVAXA ONTIME 1",
    "LOG INSSPDA ONTIME 1",
    "LOG INSSTDEVA ONTIME 1",
    "LOG INSVELA ONTIME 1",
    "LOG IPCONFIG ONCE",
    "LOG IPSTATUSA ONCE",
    "LOG KSXT ONTIME 1",
    "LOG LOGLIST",
    "LOG MARK2TIMEA ONNEW",
    "LOG MARKTIMEA ONNEW",
    "LOG MCOMCONFIG ONCE",
    "LOG NFSCONFIG ONCE",
    "LOG NMEATALKER ONCE",
    "LOG NTRIPCONFIG ONCE",
    "LOG PASHR ONTIME 1",
    "LOG PJKPARA",
    "LOG PTNLAVR ONTIME 1",
    "LOG PTNLPJK ONTIME 1",
    "LOG RAWIMUA ONNEW",
    "LOG RAWIMUSA ONNEW",
    "LOG RAWIMUSXA ONNEW",
    "LOG RAWIMUXA ONNEW",
    "LOG REFSTATIONA ONCE",
    "LOG REFSTATIONINFOA ONCE",
    "LOG RTKCONFIG ONCE",
    "LOG SHIFRDATUM ONCE",
    "LOG VERSION",
    "LOG ZKCHECKA ONTIME 5",
    "LOG ZKCONFIGA ONTIME 1",
    "NFSCONFIG 192.168.1.89",
    "NMEATALKER GP",
    "PJK Paramter A:6378245.00; 1/F:298.357222101; B0:0.000000; L0:0.000000; N0:0.000; "
    "E0:500000.000;",
    "QUALITYCHECK POS ON",
    "REBOOT",
    "RESET",
    "RESET",
    "RTKTIMEOUT",
    "RTKTIMEOUT 30",
    "RTKTYPE ROVER",
    "SAVECONFIG",
    "SAVEEPHDATA",
    "SAVEETHERNETDATA ETHA",
    "SERIALCONFIG COM1 19200",
    "SETALIGNMENTVEL 5.0",
    "SETBASELINE 1 0.03",
    "SETBOARDINFO ",
    "SETGLOIFB",
    "SETINSAXIS 2 1 6",
    "SETINSPROFILE LAND_BASIC",
    "SETINSROTATION RBV 1.0 2.0 3.0 0.05 0.05 0.05",
    "SETINSTRANSLATION ANT1 1.0 2.0 3.0 0.05 0.05 0.05 VEHICLE",
    "SETINSTYPE Q6-3",
    "SETINSUPDATE ZUPT DISABLE",
    "SNRCUTOFF 40",
    "TRACELEVEL 1 1",
    "TRANS ON COM1 COM2",
    "UNLOG COM3 GPGGA",
    "UNLOG GPGGA",
    "UNLOGALL COM1",
    "WORKFREQS",
    "WORKFREQS B1IB2IB2AL1L2CL2PG1G2E1E5BI5",
    "WORKFREQS L1L2C GPS"
};

bool lessCaseInsensitive(const QString &a, const QString &b)
{
    // Compares lowercase copies, so "log version" and "LOG VERSION" are equal here, and std::sort
    // leaves their relative order unspecified.
    return a.toLower() < b.toLower();
}

} // namespace

AppContext *AppContext::instance()
{
    // A function-local static is built exactly once even when two threads
    // ask at the same time.
    static AppContext *const context = new AppContext();
    return context;
}

AppContext::AppContext()
{
    for (const char *entry : kCommandTemplates) commandTemplates.append(QString::fromUtf8(entry));
    std::sort(commandTemplates.begin(), commandTemplates.end(), lessCaseInsensitive);

    // The storage is allocated here, freed in the destructor, and used by the ring and the frame
    // extractor through sfrmInit.
    replyStorage = new unsigned char[kReplyRingBytes + 1];
    sfrmInit(&replyFrames, kReplyRingBytes, &replyRing, replyStorage);
}

AppContext::~AppContext()
{
    delete[] replyStorage;
}

void AppContext::pushReply(QByteArray data)
{
    sfrmPush(&replyFrames, data.constData(), data.size());
}

void AppContext::clearReplies()
{
    // Skipping everything available empties the ring; resetting frameReady and frameLength also
    // drops a frame that was found but not yet read.
    replyRing.skip(replyRing.available());
    replyFrames.frameReady = 0;
    replyFrames.frameLength = 0;
}

int AppContext::nextReplyFields(char fields[][kReplyFieldBytes], bool *checked)
{
    if (checked) *checked = false;
    // Without a fields array nothing is consumed; without a complete frame the ring is left as it
    // is and 0 comes back.
    if (fields == nullptr || sfrmFindFrame(&replyFrames) == 0) return 0;
    // One byte larger than the frame limit and zero-filled, so the text read stays null-terminated
    // for strchr and strlen.
    char frame[kReplyFrameBytes + 1] = { 0 };
    const int length = sfrmReadFrame(&replyFrames, frame, kReplyFrameBytes);
    if (checked) *checked = sentenceChecksumOk(frame, length);

    const char *starts[kMaxReplyFields];
    int count = 0;
    char *rest = frame;
    // A field ends at the next ',' or, when no comma is left, at the next '*'; e.g.
    // "$ZK,MODEL,A1*3F" gives "$ZK", "MODEL" and "A1", and "3F" is no field because no separator
    // follows it; a frame with neither character yields 0 fields though it was consumed.
    while (count < kMaxReplyFields && *rest != '\0') {
        char *separator = std::strchr(rest, ',');
        if (separator == nullptr) separator = std::strchr(rest, '*');
        if (separator == nullptr) break;
        *separator = '\0';
        starts[count++] = rest;
        rest = separator + 1;
        // A separator at the very end stops the walk, so no empty trailing field is counted.
        if (*rest == '\0') break;
    }
    // Only the first count slots are written; any further slots keep whatever the caller left in
    // them.
    for (int j = 0; j < count; ++j) {
        // A field too long for its slot leaves the slot empty rather than
        // holding the previous reply's value.
        std::memset(fields[j], 0, kReplyFieldBytes);
        const size_t length = std::strlen(starts[j]);
        // Up to 63 characters fit in the 64-byte slot along with their terminator; longer fields
        // leave the slot all zeros.
        if (length < static_cast<size_t>(kReplyFieldBytes))
            std::memcpy(fields[j], starts[j], length + 1);
    }
    return count;
}

void AppContext::setListedConnections(const QList<int> &numbers)
{
    QSet<int> listed;
    // The new set is built before locking, so the mutex is held only for the swap, and isListed
    // sees either the whole old set or the whole new one.
    for (int n : numbers) listed.insert(n);
    QMutexLocker lock(&m_listedMutex);
    m_listed.swap(listed);
}

bool AppContext::isListed(int type) const
{
    QMutexLocker lock(&m_listedMutex);
    return m_listed.contains(type);
}

int selectedBoardOrWarn(QWidget *parent)
{
    const int selected = AppContext::instance()->selectedConn.load();
    // Only non-negative numbers are connections, so both -1 and -2 fall through to the warning.
    if (selected >= 0) return selected;
    UserPrompt::current()->warning(
        parent, QCoreApplication::translate("MainWindow", "Warning"),
        QCoreApplication::translate("MainWindow",
                                    "Please select port: choose the board's connection in the "
                                    "console's \"Select CONN\" list first."));
    return -1;
}
