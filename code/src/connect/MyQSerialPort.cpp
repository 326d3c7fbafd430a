/*
 * Serial connection worker.
 */
#include "connect/MyQSerialPort.h"

#include "connect/ConnShared.h"
#include "shell/AppContext.h"
#include "shell/AppHelpers.h"
#include "shell/AppLog.h"

#include <QMutexLocker>
#include <QTimerEvent>
#include <atomic>
#include <cstring>

namespace
{
constexpr int kTickMs = 100;
constexpr int kTicksPerReport = 10;
constexpr int kShutdownSettleMs = 200; // lets the 100 ms tick write the last commands
constexpr int kLogTail = 128;
// Before a close, what the board sent is read until the port has been quiet
// this long (a USB adapter or a pty relay hands bytes on in bursts).
constexpr int kDrainQuietMs = 50;
constexpr int kDrainRounds = 32;
std::atomic<int> g_startMs{ 500 }; // boards ignore commands right after the port opens
std::atomic<int> g_gapMs{ 50 };
} // namespace

void MyQSerialPort::setStartupDelays(int startMs, int gapMs)
{
    g_startMs = startMs;
    g_gapMs = gapMs;
}

MyQSerialPort::MyQSerialPort(int type, QObject *parent)
    : QSerialPort(parent), m_type(type), m_pipeline(type, ReceivePipeline::kSerial),
      m_handOver([this](const ReceivedBatch &batch) { emit sigReceived(batch, m_type); })
{
    m_pipeline.setPassOn([this](const QByteArray &chunk) { m_handOver.addChunk(chunk); });
    m_pipeline.setTextLog([this](int id, const sol_t &sol) { m_handOver.addLog(id, sol); });
    m_pipeline.setShortWrite([](qint64 written, const QString &error) {
        logBytes(1, QString("com write ret %2: %3").arg(written).arg(error).toUtf8());
    });
    connect(this, &QSerialPort::readyRead, this, &MyQSerialPort::OnSerialNotify,
            Qt::DirectConnection);
    connect(this, &MyQSerialPort::sigProc, this, &MyQSerialPort::onWork, Qt::DirectConnection);
    setDataBits(QSerialPort::Data8);
    setStopBits(QSerialPort::OneStop);
    setParity(QSerialPort::NoParity);
    setFlowControl(QSerialPort::NoFlowControl);
    m_txBytes = 0;
    m_timerId = startTimer(kTickMs, Qt::CoarseTimer);
    logPrintf(0, "MyQSerialPort thread id %llx", currentThreadTag());
}

MyQSerialPort::~MyQSerialPort()
{
    onCloseCom(m_type);
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    m_pipeline.clear();
    closeFile();
}

void MyQSerialPort::emitState(int status)
{
    sol_t sol;
    std::memset(&sol, 0, sizeof(sol));
    sol.status = static_cast<uint8>(status);
    emit sigSol(m_type, -1, sol);
}

void MyQSerialPort::onSetCommands(QString startText, QString shutText, int type)
{
    if (type != m_type) return;
    m_startText = startText;
    m_shutText = shutText;
}

void MyQSerialPort::onOpenCom(QString name, int baud, QString filename, int type)
{
    Q_UNUSED(filename);
    if (type != m_type) return;
    logPrintf(0, "MyQSerialPort %s %llx", name.toUtf8().constData(), currentThreadTag());
    setPortName(name);
    setBaudRate(baud, QSerialPort::AllDirections);
    m_pipeline.beginSession();
    if (open(QIODevice::ReadWrite)) {
        m_txBytes = 0;
        emitState(1);
        const int startMs = g_startMs;
        const int gapMs = g_gapMs;
        delayMs(startMs);
        // A close that arrived during the waits has already reported "#DONE"
        // "2"; reporting the open afterwards would show a closed port as open.
        for (const QByteArray &line : commandLines(m_startText)) {
            if (!isOpen()) break;
            delayMs(gapMs);
            onSend(line, m_type);
        }
        if (isOpen()) emit sigRet({ "#DONE", "0" }, m_type);
    } else {
        logStringFiltered(1, QString("Open serial failure %1").arg(name));
        emit sigRet({ "#DONE", "1", errorString() }, m_type);
    }
    m_pipeline.resetCounters();
}

void MyQSerialPort::drainInput()
{
    // Bytes that reached the port before the close are still the board's
    // traffic: read and record them before the port goes away.
    for (int i = 0; i < kDrainRounds && isOpen(); ++i) {
        if (!waitForReadyRead(kDrainQuietMs) && bytesAvailable() == 0) break;
    }
    if (bytesAvailable() > 0) OnSerialNotify();
}

void MyQSerialPort::onCloseCom(int type)
{
    if (type != m_type) return;
    if (isOpen()) {
        drainInput();
        for (const QByteArray &line : commandLines(m_shutText)) onSend(line, type);
        delayMs(kShutdownSettleMs);
        if (isOpen() && bytesToWrite() > 0) waitForBytesWritten(1000);
        const QString name = portName();
        if (isOpen()) drainInput();
        // What came before the close goes on ahead of its report.
        m_handOver.flush();
        close();
        closeFile();
        emit sigRet({ "#DONE", "2" }, m_type);
        logStringFiltered(1, QString("close port %1").arg(name));
    }
    // A port that went away before the close may still have something
    // gathered.
    m_handOver.flush();
    emitState(0);
}

void MyQSerialPort::onChangeBaud(int baud, int type)
{
    if (type != m_type || !isOpen()) return;
    setBaudRate(baud, QSerialPort::AllDirections);
}

void MyQSerialPort::onSend(QByteArray str, int type)
{
    if (type != m_type && type != -1) return;
    int queued = 0;
    {
        QMutexLocker lock(&m_txMutex);
        m_txQueue.append(str);
        queued = m_txQueue.size();
    }
    logPrintf(0, "%s send buff size %d", portName().toLocal8Bit().constData(), queued);
}

void MyQSerialPort::OnSerialNotify()
{
    const QByteArray chunk = readAvailable(*this);
    if (chunk.isEmpty()) return;
    m_pipeline.take(chunk);
    emit sigProc();
}

void MyQSerialPort::onWork()
{
    m_pipeline.drain();
}

void MyQSerialPort::onHandle(ConnFileCommand list)
{
    handleCaptureCommand(
        list, m_type, [this](const QString &name) { openFile(name); }, [this] { closeFile(); });
}

bool MyQSerialPort::openFile(QString name)
{
    QStringList failure;
    const bool open = m_pipeline.openCapture(
        name, QString("%1 uart Open file success: %2").arg(m_type).arg(name), failure);
    if (!failure.isEmpty()) emit sigRet(failure, m_type);
    return open;
}

void MyQSerialPort::closeFile()
{
    m_pipeline.capture().close();
}

void MyQSerialPort::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) return;
    QByteArray logText;
    AppContext *context = AppContext::instance();
    for (;;) {
        QByteArray chunk;
        {
            QMutexLocker lock(&m_txMutex);
            if (m_txQueue.isEmpty()) break;
            chunk = m_txQueue.takeFirst();
        }
        if (!isOpen()) continue;
        const qint64 written = write(chunk);
        if (written > 0) m_txBytes += written;
        const QString text =
            chunk.size() <= kLogTail ? QString::fromUtf8(chunk.constData()) : QString();
        logText.append(QString("write %1=%2").arg(m_txBytes).arg(text).toUtf8());
        // The update dialog counts what the port took, not what it was offered.
        if (context->updating.load() && written > 0) emit sigSendLen(static_cast<int>(written));
    }
    if (!logText.isEmpty()) {
        QByteArray line = portName().toLocal8Bit() + ' ' + logText.right(kLogTail);
        logBytes(0, line);
    }
    if (m_tickCount % kTicksPerReport == 0) emit sigRet(m_pipeline.timerReport(), m_type);
    ++m_tickCount;
}
