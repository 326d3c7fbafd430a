/*
 * The receive path shared by every connection kind.
 */
#include "connect/ReceivePipeline.h"

#include "connect/ConnShared.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"

#include <QMutexLocker>
#include <QObject>

const ReceivePipeline::Kind ReceivePipeline::kSerial = { true, Record::Raw, true, true };
const ReceivePipeline::Kind ReceivePipeline::kTcpClient = { true, Record::Raw, true, true };
const ReceivePipeline::Kind ReceivePipeline::kUdp = { true, Record::Stamped, true, false };
const ReceivePipeline::Kind ReceivePipeline::kServerClient = { true, Record::None, false, false };
const ReceivePipeline::Kind ReceivePipeline::kServer = { false, Record::Stamped, true, false };

ReceivePipeline::ReceivePipeline(int type, Kind kind) : m_type(type), m_kind(kind)
{
    if (m_kind.decodeText) m_textDecoder.reset(new TextLogDecoder());
}

void ReceivePipeline::setPassOn(std::function<void(const QByteArray &)> passOn)
{
    m_passOn = std::move(passOn);
}

void ReceivePipeline::setTextLog(std::function<void(int, const sol_t &)> textLog)
{
    m_textLog = std::move(textLog);
}

void ReceivePipeline::setShortWrite(std::function<void(qint64, const QString &)> shortWrite)
{
    m_shortWrite = std::move(shortWrite);
}

void ReceivePipeline::record(const QByteArray &chunk)
{
    if (!m_capture.isOpen() || chunk.isEmpty()) return;
    const qint64 written = m_capture.write(chunk);
    if (written != chunk.size() && m_shortWrite) m_shortWrite(written, m_capture.errorString());
}

bool ReceivePipeline::openCapture(const QString &name, const QString &openedLine,
                                  QStringList &failure)
{
    m_capture.close();
    failure.clear();
    if (name.isEmpty()) return false;
    if (m_capture.open(name)) {
        logString(0, openedLine);
        return true;
    }
    failure =
        captureOpenFailure(QObject::tr("openFile failure %1").arg(name), m_capture.errorString());
    return false;
}

void ReceivePipeline::take(const QByteArray &chunk)
{
    m_rxBytes += chunk.size();
    if (m_kind.record == Record::Raw) record(chunk);
    QMutexLocker lock(&m_mutex);
    m_rxQueue.append(chunk);
}

bool ReceivePipeline::hasQueued() const
{
    QMutexLocker lock(&m_mutex);
    return !m_rxQueue.isEmpty();
}

void ReceivePipeline::clear()
{
    QMutexLocker lock(&m_mutex);
    m_rxQueue.clear();
}

bool ReceivePipeline::drain()
{
    AppContext *context = AppContext::instance();
    bool stamped = false;
    bool any = false;
    for (;;) {
        QByteArray chunk;
        {
            QMutexLocker lock(&m_mutex);
            if (m_rxQueue.isEmpty()) break;
            chunk = m_rxQueue.takeFirst();
        }
        any = true;
        if (chunk.isEmpty()) continue;
        if (m_kind.stamp && !stamped && context->timestampOn.load()) {
            prependTimestamp(chunk);
            stamped = true;
        }
        if (m_kind.record == Record::Stamped) record(chunk);
        passOn(chunk);
        if (m_textDecoder && m_textLog) m_textDecoder->feed(chunk, m_textLog);
    }
    return any;
}

void ReceivePipeline::passOn(const QByteArray &chunk)
{
    if (!m_passOn) return;
    if (!m_kind.onlySelected) {
        m_passOn(chunk);
        return;
    }
    AppContext *context = AppContext::instance();
    // The list is read before the selection: the console selects a
    // connection before it publishes the list that holds it.
    const bool listed = context->isListed(m_type);
    if (context->selectedConn.load() == m_type) {
        for (const QByteArray &held : m_held) m_passOn(held);
        m_held.clear();
        m_heldBytes = 0;
        m_holding = false;
        m_passOn(chunk);
        return;
    }
    if (m_holding && !listed) {
        if (m_heldBytes + chunk.size() <= kHeldLimit) {
            // The bound counts bytes: a held chunk keeps no spare capacity
            // of whoever made it, or thousands of small ones would hold
            // many times the bound.
            QByteArray held = chunk;
            if (held.capacity() > held.size()) held.squeeze();
            m_held.append(held);
            m_heldBytes += chunk.size();
            return;
        }
        logPrintf(1, "connection %d: first %lld bytes not kept for the console", m_type,
                  static_cast<long long>(m_heldBytes + chunk.size()));
    }
    m_held.clear();
    m_heldBytes = 0;
    m_holding = false;
}

void ReceivePipeline::beginSession()
{
    resetCounters();
    m_held.clear();
    m_heldBytes = 0;
    m_holding = m_kind.onlySelected;
}

void ReceivePipeline::resetCounters()
{
    m_rxBytes = 0;
    m_rxBytesReported = 0;
}

QStringList ReceivePipeline::timerReport()
{
    // The file on disk catches up with what was recorded once a second, so
    // that a crash or a power cut costs at most that second: the file's own
    // buffer would otherwise keep up to 16 KB back for as long as the board
    // stays quiet, while the report already counts it.
    if (m_capture.flush()) {
        m_flushFailed = false;
    } else if (!m_flushFailed) {
        m_flushFailed = true;
        logString(1, QObject::tr("capture file write failure %1: %2")
                         .arg(m_capture.fileName(), m_capture.errorString()));
    }
    return ::timerReport(m_rxBytes, m_rxBytesReported, m_capture.size());
}
