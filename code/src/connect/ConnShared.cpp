/*
 * Shared pieces of the connection workers.
 */
#include "connect/ConnShared.h"

#include "shell/AppHelpers.h"
#include "shell/AppLog.h"

#include <QIODevice>
#include <QMetaType>
#include <QThread>

namespace
{
// Reports and capture commands cross threads queued under these names.
[[maybe_unused]] const int kConnReportType = qRegisterMetaType<ConnReport>("ConnReport");
[[maybe_unused]] const int kConnFileCommandType =
    qRegisterMetaType<ConnFileCommand>("ConnFileCommand");
} // namespace

QString allWorkersTag()
{
    // A single U+FFFF never parses as a decimal number, so it cannot be taken for a connection
    // number; captureCommandIsFor tests it before trying to parse.
    return QString(QChar(0xFFFF));
}

bool captureCommandIsFor(const ConnFileCommand &list, int type)
{
    // A command needs at least its address and its verb, so shorter lists address no worker.
    if (list.size() < 2) return false;
    const QString &who = list.at(0);
    if (who == allWorkersTag()) return true;
    bool ok = false;
    // Item 0 is parsed in base 10: "3" and "03" both reach worker 3, while "x3" or "" fails to
    // parse and reaches none.
    const int n = who.toInt(&ok, 10);
    return ok && n == type;
}

void handleCaptureCommand(const ConnFileCommand &list, int type,
                          const std::function<void(const QString &)> &open,
                          const std::function<void()> &close)
{
    if (!captureCommandIsFor(list, type)) return;
    if (list.at(1) == "OPENFILE") {
        // Item 2 is the capture path; any items after it are ignored.
        if (list.size() >= 3) open(list.at(2));
    } else if (list.at(1) == "CLOSEFILE") {
        close();
    }
}

ConnReport captureOpenFailure(const QString &failedLog, const QString &error)
{
    logString(1, failedLog);
    logString(1, error);
    // For an error "Permission denied" the third item reads "@ERR File open failure Permission
    // denied".
    return { "#DONE", "FILEOPEN_ERR", "@ERR File open failure " + error };
}

QList<QByteArray> commandLines(const QString &text)
{
    QList<QByteArray> lines;
    if (text.isEmpty()) return lines;
    // Empty parts are kept here and dropped below: "a@@@@b" splits into "a", "" and "b" and gives
    // the two lines "a\r\n" and "b\r\n".
    const QStringList parts = text.split("@@", Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &part : parts) {
        if (!part.isEmpty()) lines.append(QString("%1\r\n").arg(part).toUtf8());
    }
    return lines;
}

ConnReport timerReport(qint64 received, qint64 &reported, qint64 fileSize)
{
    // The divisor is 1000, and one call per second is assumed: 5120 bytes since the last report
    // give "5.120KB/s".
    const double rate = static_cast<double>(received - reported) / 1000.0;
    reported = received;
    QString size;
    formatByteSize(fileSize, size);
    return { "#TIMER", QString("%1KB/s").arg(rate, 0, 'f', 3), size };
}

quint16 parsePort(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    // "0", "70000" and "abc" all give 0; the text is trimmed first, so " 80 " gives 80.
    if (!ok || port < 1 || port > 65535) return 0;
    return static_cast<quint16>(port);
}

QByteArray readAvailable(QIODevice &device)
{
    // A QByteArray holds at most 2 GB; a larger backlog goes over in parts
    // (the rest stays in the device's buffer for the next read).
    constexpr qint64 kMostAtOnce = qint64(1) << 30;
    // 1 << 30 bytes (1 GiB) is the most one call takes, which keeps the later casts to int in
    // range.
    const qint64 available = qMin(device.bytesAvailable(), kMostAtOnce);
    if (available <= 0) return QByteArray();
    // Uninitialized skips zero-filling, because read() overwrites the bytes that count and a short
    // read truncates the rest away.
    QByteArray chunk(static_cast<int>(available), Qt::Uninitialized);
    const qint64 got = device.read(chunk.data(), available);
    if (got <= 0) return QByteArray();
    if (got < available) {
        chunk.truncate(static_cast<int>(got));
        // squeeze() drops the capacity the short read left unused, so the buffer stays exactly as
        // large as its content.
        chunk.squeeze();
    }
    return chunk;
}

unsigned long long currentThreadTag()
{
    return static_cast<unsigned long long>(reinterpret_cast<quintptr>(QThread::currentThread()));
}
