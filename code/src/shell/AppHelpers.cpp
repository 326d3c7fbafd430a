/*
 * Shared helper functions and name tables.
 */
#include "shell/AppHelpers.h"

#include "shell/ErrorCodeTables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include "vazovo/vazovo.h"

// Set by loadLanguage and reused by saveLanguage, which therefore writes to the file last loaded.
QString g_iniFilePath;
int g_languageId = 0;

void loadLanguage(QString iniPath)
{
    g_iniFilePath = iniPath;
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    // A missing key reads as 1, and any stored number is kept as it is; the error-code table is
    // rebuilt only after the id is set.
    g_languageId = settings.value("MAIN/LANGUAGE", "1").toInt();
    buildErrorCodeTable();
}

void saveLanguage(int id)
{
    // Any id other than 1 is stored as 0.
    g_languageId = (id == 1) ? 1 : 0;
    QSettings settings(g_iniFilePath, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.setValue("MAIN/LANGUAGE", g_languageId);
    // sync writes the file before the function returns.
    settings.sync();
}

QString iniFilePath()
{
    return g_iniFilePath;
}

int languageId()
{
    return g_languageId;
}

int delayMs(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // A local event loop instead of a processEvents spin: the thread's
    // events are handled the same way without burning a core.
    while (elapsed.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(ms - elapsed.elapsed()), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    // Returns the time actually waited, which can exceed ms; for ms of 0 or less no pass runs.
    return static_cast<int>(elapsed.elapsed());
}

void formatByteSize(qint64 bytes, QString &text)
{
    const double x = static_cast<double>(bytes);
    // Decimal units with three decimals at every size; e.g. 1536 gives "1.536KB" and 999 gives
    // "999.000Bytes".
    if (x < 1000.0)
        text = QString("%1Bytes").arg(x, 0, 'f', 3);
    else if (x < 1000000.0)
        text = QString("%1KB").arg(x / 1000.0, 0, 'f', 3);
    else if (x < 1000000000.0)
        text = QString("%1MB").arg(x / 1000000.0, 0, 'f', 3);
    else
        text = QString("%1GB").arg(x / 1000000000.0, 0, 'f', 3);
}

const char *validatorPattern(int index)
{
    switch (index) {
    case 0:
        // 0 to 90 degrees: whole degrees 0, 1-89 and a lone 9 (so 9.x is
        // accepted too), up to ten decimals; 90 only with zero decimals.
        return "^[\\-\\+]?((0|([1-8]\\d?)|9)(\\.\\d{1,10})?|90(\\.0{1,10})?)$";
    case 1:
        // Longitude: 0 or 1 to 179 with optional decimals (up to ten), and 180 only when followed
        // by a point and one to ten zeros.
        return "^[\\-\\+]?(0(\\.\\d{1,10})?|([1-9](\\d)?)(\\.\\d{1,10})?|1[0-7]\\d{1}(\\.\\d{1,10})"
               "?|180\\.0{1,10})$";
    // Any decimal number with an optional leading '-' (a '+' is rejected).
    case 2: return "^(-?\\d+)(\\.\\d+)?$";
    case 3: return "^((\\d){1,3}\\.){3}(\\d){1,3}$";
    // One to six digits, with no sign.
    case 4: return "^(\\d){1,6}$";
    default: return "";
    }
}

bool matchesValidatorPattern(const QString &text, int index)
{
    static const auto whole = [](int i) {
        return QRegularExpression(QRegularExpression::anchoredPattern(validatorPattern(i)));
    };
    // Built once, on the first call; anchoredPattern makes each expression match only the whole
    // text.
    static const QRegularExpression patterns[] = { whole(0), whole(1), whole(2), whole(3),
                                                   whole(4) };
    // A negative index or one of 5 or more gives false without matching anything.
    if (index < 0 || index >= int(sizeof patterns / sizeof patterns[0])) return false;
    return patterns[index].match(text).hasMatch();
}

QString localIpAddresses()
{
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    QString loopback;
    // The first non-loopback IPv4 address of the host name wins at once; the first loopback one is
    // kept as a fallback.
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol) continue;
        if (!address.isLoopback()) return address.toString();
        if (loopback.isEmpty()) loopback = address.toString();
    }
    // With no IPv4 address at all, the result is an empty string.
    if (loopback.isEmpty()) return QString();
    // Debian maps the host name to 127.0.1.1: a board cannot reach that, so
    // take the first address of a real interface instead.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return loopback;
}

QByteArray hexTextToBytes(QString text)
{
    QByteArray out;
    // simplified turns any run of whitespace into one space; e.g. " 0a  FF zz 1ff " gives 0x0A,
    // 0xFF and 0xFF, because "zz" is skipped and 0x1FF is masked to its low byte.
    const QStringList parts = text.simplified().split(' ');
    for (const QString &part : parts) {
        if (part.isEmpty()) continue;
        bool ok = false;
        const int value = part.toInt(&ok, 16);
        if (ok) out.append(static_cast<char>(value & 0xFF));
    }
    return out;
}

bool isSolutionMessage(int id)
{
    switch (id) {
    case 42:    // BESTPOSA, BESTGNSSPOSA
    case 218:   // GGA
    case 971:   // HEADINGA, HEADING2A
    case 1465:  // INSPVAXA
    case 30001: // INSSELFCHECKA
    case 30002: // ZKCHECKA
    case 30003: // ZKSTATUSA
        return true;
    default: return false;
    }
}

void prependTimestamp(QByteArray &data)
{
    // Local time to the millisecond, with CR-LF before and after it so the data that follows
    // starts on a new line.
    const QString stamp =
        QString("\r\n[%1] ->\r\n")
            .arg(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss.zzz"));
    data.prepend(stamp.toUtf8());
}

int firmwareComponentKind(const char *name)
{
    static const struct {
        const char *name;
        int kind;
    } kComponents[] = {
        { "bootrom", 16 },   { "image", 17 }, { "imx6ull", 18 },  { "fpga", 19 },
        { "pb", 20 },        { "cnf", 21 },   { "main_app", 24 }, { "main_hal", 25 },
        { "webserver", 26 }, { "web", 27 },   { "geoid", 28 },
    };
    // A null name counts as empty text; matching ignores case, and any name not in the table gives
    // 31.
    const QString lower = QString::fromUtf8(name ? name : "").toLower();
    for (const auto &component : kComponents) {
        if (lower == QLatin1String(component.name)) return component.kind;
    }
    return 31;
}

int firmwareImageKind(const char *name, int size, int check, const QMap<int, QByteArray> &images)
{
    const int kind = firmwareComponentKind(name);
    const auto it = images.constFind(kind);
    // Returns 2 when no image of that kind is loaded, when it is shorter than its check word, or
    // when the size or check value differs; 0 only when both match.
    if (it == images.constEnd()) return 2;
    const QByteArray &image = it.value();
    if (image.size() < 3) return 2;
    // The image ends with its 24-bit check word, big-endian.
    const uint8 *last3 = reinterpret_cast<const uint8 *>(image.constData()) + image.size() - 3;
    int tail = 0;
    // Reads 24 bits from bit 0 of the last three bytes into tail; a failed read counts as a
    // mismatch.
    if (bitfieldgetu(&tail, last3, 24, 0, 24) != BITBUF_OK) return 2;
    if (image.size() == size && tail == check) return 0;
    return 2;
}

QString boardTypeName(int code)
{
    // E.g. 0x105 gives "ZK105", while 0x20a is in no range and gives plain "20a".
    if (code == 0) return "UNKNOWN";
    // Two board families: 0x100..0x105 and 0x201..0x209, 0x210..0x212.
    if ((code >= 0x100 && code <= 0x105) || (code >= 0x201 && code <= 0x209) ||
        (code >= 0x210 && code <= 0x212))
        return QString("ZK%1").arg(code, 3, 16, QChar('0')).toUpper();
    return QString::number(code, 16);
}

QString hardwareModelName(unsigned code)
{
    static const char *const kModels[33] = {
        "K1",
        "K1_V2",
        "ZK100_V1",
        "ZK100_V2_100M",
        "ZK100_V2_125M",
        "ZK100_V3_100M_A",
        "ZK100_V3_100M_B",
        "ZK100_V3_125M_A",
        "ZK100_V3_125M_B",
        "ZK101_V1_100M_A",
        "ZK101_V1_125M_A",
        "ZK101_V2_125M_B",
        "ZK102_V1_125M_A",
        "ZK102_V2_125M_B",
        "ZK103_V1_125M_A",
        "ZK104_V1_125M_A",
        "ZK105_V1_125M_A",
        "ZK201_V1_100M_A",
        "ZK201_V2_125M_A",
        "ZK202_V1_125M_A",
        "ZK203_V1_125M_A",
        "ZK204_V1_125M_A",
        "ZK205_V1_125M_A",
        "ZK206_V1_125M_A",
        "ZK207_V1_125M_A",
        "ZK208_V1_125M_A",
        "ZK209_V1_125M_A",
        "ZK210_V1_125M_A",
        "ZK211_V1_125M_A",
        "ZK212_V1_125M_A",
        "ZK212_V2_125M_INDUSTRIAL",
        "ZK212_V2_125M_AUTOMOTIVE_B",
        "ZK212_V3",
    };
    if (code == 0) return "UNKNOWN";
    // Codes 1 to 33 map to table entries 0 to 32; 0 is "UNKNOWN" and any other code is "NONE".
    if (code >= 1 && code <= 33) return kModels[code - 1];
    return "NONE";
}

QString imuTypeName(int code)
{
    switch (code) {
    case -1: return "DISABLE";
    case 0: return "UNKNOWN";
    case 1: return "ADIS16467";
    case 2: return "ADIS16495";
    case 3: return "IMU-3";
    case 4: return "TDK46234";
    case 5: return "IMU-5";
    case 6: return "IMU-6";
    case 7: return "EPSON_G370";
    case 8: return "EPSON_G320";
    case 9: return "EPSON_G325";
    case 10: return "ADIS16465";
    case 11: return "IMU-3";
    // Codes not listed give an empty name.
    default: return "";
    }
}
