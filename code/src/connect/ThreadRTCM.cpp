/*
 * Correction relay engine. Input bytes are relayed as read, in one write
 * per output; the RTCM 3 frame decoder sees every relayed byte and reports
 * the antenna reference point of messages 1005/1006 (RTCM 10403, DF025 to
 * DF027) as geodetic latitude, longitude and height. The NTRIP caster's
 * answer (RTCM 10410: "ICY 200 OK", or an HTTP/1.x status line) sets the
 * login state. GGA sentences read back from the receiver follow NMEA 0183.
 *
 * Connection attempts, writes and closes never block: a connection attempt
 * ends on the socket's own signals or on a single-shot timer, each output
 * takes what is relayed through a bounded queue of its own as fast as it
 * writes it out (an output that cannot keep up loses its oldest whole
 * frames, never the program its memory), and a closing socket deletes itself
 * once it has flushed and disconnected (or when its close wait runs out).
 */
#include "connect/ThreadRTCM.h"

#include "connect/ConnShared.h"
#include "connect/NtripRequest.h"
#include "shell/AppLog.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <cmath>
#include <cstdlib>

namespace
{

// Written to the output receiver when automatic positioning is on; the GGA sentences it asks for
// come back through onReadyReadOEM (or onRead for a rover) and are gathered by appendGga.
const char kGgaRequest[] = "log gpgga ontime 1\r\n";
/* The receiver takes a command only after its port has settled. */
constexpr int kGgaRequestDelayMs = 100;
/* How long a closing socket may take to flush and disconnect. */
constexpr int kCloseWaitMs = 30000;
// Close wait for each rover: used by closeServer through retireSocket and by the destructor's
// blocking waitForDisconnected, so each open rover can hold up the destructor by up to this long.
constexpr int kRoverCloseWaitMs = 1000;
/* Rover texts this long or longer are recorded but not logged. */
constexpr int kRoverLogLimit = 4096;
/* Bound of the GGA read-back buffer when no complete sentence arrives: past
 * the limit only the newest bytes are kept (an NMEA sentence is at most 82
 * characters, so a sentence in progress survives). */
constexpr int kGgaBufferLimit = 16384;
// Past kGgaBufferLimit only the last kGgaBufferKeep bytes stay: a buffer of 16385 bytes without a
// complete sentence shrinks to its final 1024.
constexpr int kGgaBufferKeep = 1024;
// 180/π, for the latitude and longitude that xyztogeo returns in radians.
constexpr double kRadToDeg = 57.29577951308232;
/* The status with the count of dropped frames is renewed at most this often. */
constexpr int kDropStatusMs = 1000;

// Cuts at the first NUL byte so that padded bytes are logged only up to it; without a NUL the
// bytes come back whole.
QByteArray upToZero(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

/* First line of a peer's reply, printable characters only, for a status
 * text or a log line. */
QString replyLine(const QByteArray &chunk)
{
    // Stops at the first CR or LF or at 80 characters and shows every byte outside printable ASCII
    // as '?': "HTTP/1.1 401 Unauthorized\r\n..." gives "HTTP/1.1 401 Unauthorized".
    QString line;
    for (char c : chunk) {
        if (c == '\r' || c == '\n' || line.size() >= 80) break;
        line += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar('?');
    }
    return line;
}

} // namespace

ThreadRTCM::ThreadRTCM(QObject *parent) : QThread(parent)
{
    // When calloc or init_rtcm fails the pointer is left null; onSend then skips the decoding but
    // still relays every byte.
    m_decoder = static_cast<rtcmdecoder_t *>(std::calloc(1, sizeof(rtcmdecoder_t)));
    if (m_decoder && !init_rtcm(m_decoder)) {
        std::free(m_decoder);
        m_decoder = nullptr;
    }
    if (!m_decoder)
        logPrintf(1, "RTCM decoder could not be set up: no base position will be shown");

    // One timer guards whichever connection attempt m_wait names; onConnectTimeout reads m_wait to
    // know which attempt ran out.
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &ThreadRTCM::onConnectTimeout);
    // Throttles the drop status: relayTo shows the first drop at once and starts this timer, and
    // later drops only set m_dropStatusPending; a pending drop at the timeout is shown and the
    // timer restarted, so the text is renewed at most once per kDropStatusMs, and the timer stops
    // once a period passes with no drop.
    m_dropStatusTimer.setSingleShot(true);
    m_dropStatusTimer.setInterval(kDropStatusMs);
    connect(&m_dropStatusTimer, &QTimer::timeout, this, [this] {
        if (!m_dropStatusPending) return;
        m_dropStatusPending = false;
        showStatus();
        m_dropStatusTimer.start();
    });
    connect(this, &ThreadRTCM::sigOpen, this, &ThreadRTCM::openRTCMPort);
    connect(this, &ThreadRTCM::sigClose, this, &ThreadRTCM::stopConnectionRTCM);
    // Direct connections: onSend runs inside onReadyReadRTCM before m_totalIn is raised, and
    // onProc right after appendGga in the read handlers.
    connect(this, &ThreadRTCM::sigSend, this, &ThreadRTCM::onSend, Qt::DirectConnection);
    connect(this, &ThreadRTCM::sigProc, this, &ThreadRTCM::onProc, Qt::DirectConnection);
}

ThreadRTCM::~ThreadRTCM()
{
    // Timers, the wait and the output queues go first, so that nothing started by a timer or a
    // bytesWritten signal acts on the connections being torn down.
    m_connectTimer.stop();
    m_dropStatusTimer.stop();
    m_wait = Wait::None;
    m_outputs.clear();
    // No event loop follows: each rover is given up to a second to take
    // what was relayed to it before the close.
    for (QTcpSocket *socket : m_clients) {
        // The rover's link to this is cut before it is closed: its disconnected handler removes it
        // from m_clients, which this loop is walking.
        socket->disconnect(this);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(kRoverCloseWaitMs);
    }
    m_clients.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    // Input and output sockets are aborted once no handler of this object is linked to them any
    // more.
    for (QTcpSocket *socket : { m_tcpIn, m_tcpOut }) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
        }
    }
    for (QSerialPort *port : { m_serialIn, m_serialOut }) {
        if (port) port->disconnect(this);
    }
    if (m_udpIn) {
        m_udpIn->close();
        delete m_udpIn;
        m_udpIn = nullptr;
    }
    // free_rtcm releases what init_rtcm set up; std::free then releases the calloc block.
    if (m_decoder) {
        free_rtcm(m_decoder);
        std::free(m_decoder);
        m_decoder = nullptr;
    }
    // quit ends exec in run, which then emits sigClose; the capture files are closed only once
    // wait has returned and the thread has ended.
    quit();
    wait();
    closeCaptureFiles();
}

void ThreadRTCM::run()
{
    // sigOpen starts the open sequence, exec serves the sockets until quit, and sigClose tears the
    // connections down.
    emit sigOpen();
    exec();
    emit sigClose();
}

/* ---- capture files and rate ------------------------------------------- */

bool ThreadRTCM::openCaptureFiles(const char *inputPath, const char *outputPath)
{
    // Files already open are closed first; a null path leaves that file closed, and the first
    // fopen that fails makes the result false.
    closeCaptureFiles();
    if (inputPath) {
        m_inputFile = std::fopen(inputPath, "wb");
        if (!m_inputFile) return false;
    }
    if (outputPath) {
        m_outputFile = std::fopen(outputPath, "wb");
        if (!m_outputFile) return false;
    }
    return true;
}

void ThreadRTCM::closeCaptureFiles()
{
    if (m_inputFile) {
        std::fclose(m_inputFile);
        m_inputFile = nullptr;
    }
    if (m_outputFile) {
        std::fclose(m_outputFile);
        m_outputFile = nullptr;
    }
}

void ThreadRTCM::flushCaptureFiles()
{
    for (FILE *file : { m_inputFile, m_outputFile }) {
        if (file) std::fflush(file);
    }
}

long ThreadRTCM::captureFileSize(int which)
{
    // which is 0 for the input file and 1 for the output file; any other value, or a closed file,
    // gives 0.
    FILE *file = which == 0 ? m_inputFile : which == 1 ? m_outputFile : nullptr;
    return file ? std::ftell(file) : 0;
}

double ThreadRTCM::takeInputRate()
{
    // Kilobytes since the previous call, with no division by elapsed time: m_totalIn 25000 after
    // m_lastTotal 5000 gives 20.0.
    const double rate = static_cast<double>(m_totalIn - m_lastTotal) / 1000.0;
    m_lastTotal = m_totalIn;
    return rate;
}

/* ---- opening ------------------------------------------------------------ */

void ThreadRTCM::openRTCMPort()
{
    // A new open starts from zero counters, empty statuses, no queues and no dropped frames; the
    // GGA buffer is cleared under its mutex like every other access to it.
    m_totalIn = 0;
    m_lastTotal = 0;
    m_outputStatus.clear();
    m_inputStatus.clear();
    m_outputs.clear();
    m_droppedFrames = 0;
    m_dropStatusPending = false;
    {
        QMutexLocker lock(&m_ggaMutex);
        m_ggaBuffer.clear();
    }
    // The output opens first; the input follows only through outputResolved, so relayed bytes
    // never arrive before the output exists or has failed.
    openOutput();
}

QSerialPort *ThreadRTCM::openSerial(const QString &name, int baud, bool output)
{
    // 8 data bits, no parity, one stop bit, no flow control; if open fails the port is logged,
    // deleted and null returned.
    auto *port = new QSerialPort(this);
    port->setPortName(name);
    port->setBaudRate(baud, QSerialPort::AllDirections);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        logPrintf(1, "RTCM %s serial port %s: %s", output ? "output" : "input",
                  name.toUtf8().constData(), port->errorString().toUtf8().constData());
        delete port;
        return nullptr;
    }
    // An output port's bytes are read-back from the receiver (onReadyReadOEM); an input port's
    // bytes are corrections to relay (onReadyReadRTCM).
    if (output)
        connect(port, &QSerialPort::readyRead, this, &ThreadRTCM::onReadyReadOEM);
    else
        connect(port, &QSerialPort::readyRead, this, &ThreadRTCM::onReadyReadRTCM);
    // Any real error closes the port once (the isOpen test skips later reports); the read and
    // relay paths test isOpen, so a closed port is then passed over.
    connect(port, &QSerialPort::errorOccurred, this, [port](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError || !port->isOpen()) return;
        logPrintf(1, "RTCM serial port %s closed: %s", port->portName().toUtf8().constData(),
                  port->errorString().toUtf8().constData());
        port->close();
    });
    return port;
}

void ThreadRTCM::requestGga(QIODevice *device)
{
    // The device is the timer's context, so the write is skipped if the device is deleted within
    // the delay; isOpen skips a port closed by an error.
    QTimer::singleShot(kGgaRequestDelayMs, device, [device] {
        if (device->isOpen()) device->write(kGgaRequest);
    });
}

void ThreadRTCM::openOutput()
{
    const QString &kind = m_settings.rtcm_type_o;
    if (kind == RelayKind::kSerial) {
        m_serialOut = openSerial(m_settings.com_o, m_settings.baud_o, true);
        if (m_serialOut) addOutput(m_serialOut, m_settings.com_o);
        if (m_serialOut && m_autoPosition) requestGga(m_serialOut);
        // A serial output is resolved at once, whether it opened or not.
        outputResolved(m_serialOut != nullptr);
    } else if (kind == RelayKind::kTcpClient) {
        m_tcpOut = new QTcpSocket(this);
        QTcpSocket *socket = m_tcpOut;
        addOutput(socket, QString("%1:%2").arg(m_settings.ip_o).arg(m_settings.port_o));
        connect(socket, &QTcpSocket::readyRead, this, &ThreadRTCM::onReadyReadOEM);
        // An error while the attempt is awaited ends it as failed, and the input is still opened;
        // an error on a connection already settled only disconnects it.
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, socket](QAbstractSocket::SocketError) {
                    logPrintf(1, "!!!@ERR output tcp err %s %d %s",
                              m_settings.ip_o.toUtf8().constData(), m_settings.port_o,
                              socket->errorString().toUtf8().constData());
                    if (m_wait == Wait::Output) {
                        m_connectTimer.stop();
                        logPrintf(1, "!!!@ERR output tcp connect failure.");
                        outputResolved(false);
                    } else {
                        socket->disconnectFromHost();
                    }
                });
        // A connect that arrives after a timeout has cleared m_wait is ignored.
        connect(socket, &QAbstractSocket::connected, this, [this, socket] {
            if (m_wait != Wait::Output) return;
            m_connectTimer.stop();
            if (m_autoPosition) requestGga(socket);
            outputResolved(true);
        });
        // m_wait is set before connectToHost so that a failure reported during the call already
        // resolves the attempt; the timer then starts only if the attempt is still awaited.
        m_wait = Wait::Output;
        socket->abort();
        socket->connectToHost(m_settings.ip_o, static_cast<quint16>(m_settings.port_o));
        if (m_wait == Wait::Output) m_connectTimer.start(m_connectWait);
    } else if (kind == RelayKind::kTcpServer) {
        // The server is not added as an output: each rover becomes an output of its own in
        // onNewConnection.
        m_server = new QTcpServer();
        if (!m_server->listen(QHostAddress(m_settings.ip_o),
                              static_cast<quint16>(m_settings.port_o))) {
            // A port that is taken must not look like a working output.
            logPrintf(1, "Cannot listen on port %d", m_settings.port_o);
            delete m_server;
            m_server = nullptr;
            outputResolved(false);
        } else {
            connect(m_server, &QTcpServer::newConnection, this, &ThreadRTCM::onNewConnection);
            outputResolved(true);
        }
    } else {
        outputResolved(false);
    }
}

// Success or failure, resolving the output always goes on to open the input.
void ThreadRTCM::outputResolved(bool opened)
{
    m_wait = Wait::None;
    m_outputStatus = opened ? tr(" O") : tr(" O Err");
    emit sigUpdateConnlist_RTCM(opened);
    openInput();
}

QString ThreadRTCM::inputHost() const
{
    // An NTRIP input connects to the caster fields, a TCP client to ip_i and port_i.
    return m_settings.rtcm_type_i == RelayKind::kNtrip ? m_settings.ntrip_ip : m_settings.ip_i;
}

int ThreadRTCM::inputPort() const
{
    return m_settings.rtcm_type_i == RelayKind::kNtrip ? m_settings.ntrip_port : m_settings.port_i;
}

void ThreadRTCM::openInput()
{
    const QString &kind = m_settings.rtcm_type_i;
    if (kind == RelayKind::kSerial) {
        m_serialIn = openSerial(m_settings.com_i, m_settings.baud_i, false);
        inputResolved(m_serialIn != nullptr);
    } else if (kind == RelayKind::kTcpClient || kind == RelayKind::kNtrip) {
        m_tcpIn = new QTcpSocket(this);
        QTcpSocket *socket = m_tcpIn;
        // Input is the first attempt and fails the input; Reconnect follows a failed write in
        // onSendIn and only ends the wait with a log line; with None the error is only logged.
        connect(socket, &QAbstractSocket::errorOccurred, this,
                [this, socket](QAbstractSocket::SocketError) {
                    logPrintf(1, "!!!@ERR RTCM tcp err %s %d %s", inputHost().toUtf8().constData(),
                              inputPort(), socket->errorString().toUtf8().constData());
                    if (m_wait == Wait::Input) {
                        m_connectTimer.stop();
                        logPrintf(1, "!!!@ERR RTCM tcp connect failure.");
                        inputResolved(false);
                    } else if (m_wait == Wait::Reconnect) {
                        m_connectTimer.stop();
                        m_wait = Wait::None;
                        logPrintf(1, "RTCM TCP reconnect: state=%d",
                                  static_cast<int>(socket->state()));
                    }
                });
        connect(socket, &QTcpSocket::readyRead, this, &ThreadRTCM::onReadyReadRTCM);
        connect(socket, &QAbstractSocket::connected, this, [this, socket] {
            if (m_wait == Wait::Input) {
                m_connectTimer.stop();
                inputResolved(true);
            } else if (m_wait == Wait::Reconnect) {
                m_connectTimer.stop();
                m_wait = Wait::None;
                logPrintf(1, "RTCM TCP reconnect: state=%d", static_cast<int>(socket->state()));
            }
        });
        m_wait = Wait::Input;
        socket->abort();
        socket->connectToHost(inputHost(), static_cast<quint16>(inputPort()));
        if (m_wait == Wait::Input) m_connectTimer.start(m_connectWait);
    } else if (kind == RelayKind::kUdp) {
        // A previous UDP socket is replaced; the bind result is the input's outcome.
        delete m_udpIn;
        m_udpIn = new QUdpSocket();
        connect(m_udpIn, &QUdpSocket::readyRead, this, &ThreadRTCM::onReadyReadRTCM);
        inputResolved(
            m_udpIn->bind(QHostAddress(m_settings.ip_i), static_cast<quint16>(m_settings.port_i)));
    } else {
        inputResolved(false);
    }
}

void ThreadRTCM::inputResolved(bool opened)
{
    m_wait = Wait::None;
    // Input resolution ends the open sequence: " RTCM I ->" followed by " O" shows as " RTCM I ->
    // O".
    m_inputStatus = opened ? tr(" RTCM I ->") : tr(" RTCM I Err ->");
    showStatus();
}

void ThreadRTCM::showStatus()
{
    QString status = m_inputStatus + m_outputStatus;
    // With 3 frames dropped, the text becomes " RTCM I -> O (3 frames dropped: the output is
    // slower than the input)".
    if (m_droppedFrames > 0)
        status +=
            tr(" (%1 frames dropped: the output is slower than the input)").arg(m_droppedFrames);
    emit sigStatusMsg(status);
}

void ThreadRTCM::onConnectTimeout()
{
    // m_wait is cleared before the abort, so an error the abort may report finds Wait::None and
    // does not resolve the attempt a second time.
    const Wait wait = m_wait;
    m_wait = Wait::None;
    switch (wait) {
    case Wait::Output:
        if (m_tcpOut) m_tcpOut->abort();
        logPrintf(1, "!!!@ERR output tcp connect failure.");
        outputResolved(false);
        break;
    case Wait::Input:
        if (m_tcpIn) m_tcpIn->abort();
        logPrintf(1, "!!!@ERR RTCM tcp connect failure.");
        inputResolved(false);
        break;
    case Wait::Reconnect:
        if (m_tcpIn)
            logPrintf(1, "RTCM TCP reconnect: state=%d", static_cast<int>(m_tcpIn->state()));
        break;
    case Wait::None: break;
    }
}

/* ---- input side ----------------------------------------------------------- */

int ThreadRTCM::ntripAnswer(const QByteArray &chunk)
{
    // 1 is accepted, 0 refused, -1 undecided: "ICY 200 OK" gives 1, "HTTP/1.1 401 ..." gives 0,
    // "SOURCETABLE 200 OK" gives -1; only the first 16 bytes are tested for a status line.
    if (chunk.contains("ICY 200 OK")) return 1;
    static const QRegularExpression status("^HTTP/1\\.[01] (\\d{3})");
    const QRegularExpressionMatch match = status.match(QString::fromLatin1(chunk.left(16)));
    if (match.hasMatch()) return match.captured(1) == QLatin1String("200") ? 1 : 0;
    if (chunk.contains("ERROR")) return 0;
    return -1;
}

void ThreadRTCM::onReadyReadRTCM()
{
    QByteArray chunk;
    // Only one input is read, tried in the order serial, TCP, UDP.
    if (m_serialIn && m_serialIn->isOpen()) {
        chunk = readAvailable(*m_serialIn);
    } else if (m_tcpIn && m_tcpIn->isOpen()) {
        chunk = readAvailable(*m_tcpIn);
    } else if (m_udpIn) {
        while (m_udpIn->hasPendingDatagrams()) {
            const qint64 size = m_udpIn->pendingDatagramSize();
            // All pending datagrams go into one chunk, each sized from pendingDatagramSize clamped
            // to 0..65536.
            QByteArray datagram(static_cast<int>(qBound<qint64>(0, size, 65536)), '\0');
            const qint64 got = m_udpIn->readDatagram(datagram.data(), datagram.size());
            if (got < 0) break;
            datagram.resize(static_cast<int>(got));
            chunk += datagram;
        }
    }
    if (chunk.isEmpty()) return;

    logPrintf(0, "RTCM Recv: %d", chunk.size());
    // While the state is -1, each chunk is checked for the caster's answer; once it is 1 or 0 no
    // chunk is checked until a reconnect or a stop sets -1 again.
    if (m_settings.rtcm_type_i == RelayKind::kNtrip && m_ntripState == -1) {
        const int answer = ntripAnswer(chunk);
        if (answer == 1) {
            logPrintf(0, "NTRIP init OK");
            m_ntripState = 1;
        } else if (answer == 0) {
            m_ntripState = 0;
            const QString line = replyLine(chunk);
            logPrintf(1, "NTRIP login refused: %s", line.toUtf8().constData());
            emit sigStatusMsg(tr(" NTRIP login error: %1").arg(line));
            emit sigNtripRefused(line);
        }
    }
    // Every chunk, the caster's answer included, is recorded and relayed.
    if (m_inputFile)
        std::fwrite(chunk.constData(), 1, static_cast<size_t>(chunk.size()), m_inputFile);
    emit sigSend(chunk, 1);
    m_totalIn += chunk.size();
}

void ThreadRTCM::onSend(QByteArray str, int type)
{
    // Only type 1 chunks are decoded and relayed.
    if (type != 1) return;
    if (m_decoder) {
        for (char c : str) {
            // The decoder takes one byte at a time; only a positive result, a completed frame, is
            // looked at further.
            if (input_rtcm3(m_decoder, static_cast<uint8>(c)) <= 0) continue;
            // The message number opens the message, right after the header.
            if (m_decoder->lastframelen < RTCM3_HEADLEN + 2) continue;
            const int message =
                static_cast<int>(rdbitsu(m_decoder->lastframe, RTCM3_HEADLEN * 8, RTCM3_TYPEBITS));
            if (message != 1005 && message != 1006) continue;
            const double *xyz = m_decoder->station.pos;
            double geo[3];
            // The station position turns into latitude and longitude in degrees (8 decimals) and
            // height (4 decimals) for "#BASEPOS".
            xyztogeo(xyz, geo);
            const QStringList list = { QStringLiteral("#BASEPOS"),
                                       QString::number(geo[0] * kRadToDeg, 'f', 8),
                                       QString::number(geo[1] * kRadToDeg, 'f', 8),
                                       QString::number(geo[2], 'f', 4) };
            emit sigRTCM(list);
            logPrintf(0, "base position [%.2lf %.2lf %.2lf] [%s %s %s]", xyz[0], xyz[1], xyz[2],
                      list[1].toUtf8().constData(), list[2].toUtf8().constData(),
                      list[3].toUtf8().constData());
        }
    }
    // Each open output gets the same bytes through a queue of its own; rovers only while the
    // server listens.
    if (m_serialOut && m_serialOut->isOpen()) relayTo(m_serialOut, str);
    if (m_tcpOut && m_tcpOut->isOpen()) relayTo(m_tcpOut, str);
    if (m_server && m_server->isListening()) {
        for (QTcpSocket *socket : qAsConst(m_clients)) relayTo(socket, str);
    }
}

/* ---- output queues -------------------------------------------------------- */

void ThreadRTCM::addOutput(QIODevice *device, const QString &name)
{
    // operator[] creates the output's entry with an empty queue.
    m_outputs[device].name = name;
    // Each batch the device has written makes room for the next.
    connect(device, &QIODevice::bytesWritten, this, [this, device] { feedOutput(device); });
}

void ThreadRTCM::removeOutput(QIODevice *device)
{
    m_outputs.remove(device);
}

void ThreadRTCM::relayTo(QIODevice *device, const QByteArray &bytes)
{
    auto it = m_outputs.find(device);
    // A device without an entry (removed or cleared) is skipped.
    if (it == m_outputs.end()) return;
    Output &output = it.value();
    // Counts before and after push tell the drops this push caused; only those are added to
    // m_droppedFrames, and the log line comes once per output.
    const qint64 framesBefore = output.queue.droppedFrames();
    const qint64 bytesBefore = output.queue.droppedBytes();
    output.queue.push(bytes);
    if (output.queue.droppedBytes() > bytesBefore) {
        m_droppedFrames += output.queue.droppedFrames() - framesBefore;
        if (!output.dropTold) {
            output.dropTold = true;
            logPrintf(1,
                      "RTCM output %s cannot keep up with the input: beyond %lld waiting bytes "
                      "its oldest frames are dropped",
                      output.name.toUtf8().constData(),
                      static_cast<long long>(RelayOutputQueue::kLimitBytes));
        }
        if (m_dropStatusTimer.isActive()) {
            m_dropStatusPending = true;
        } else {
            showStatus();
            m_dropStatusTimer.start();
        }
    }
    feedOutput(device);
}

void ThreadRTCM::feedOutput(QIODevice *device)
{
    auto it = m_outputs.find(device);
    if (it == m_outputs.end() || !device->isOpen()) return;
    // The queue hands over only what keeps the device's backlog near kInFlightBytes: a device
    // holding 1000 bytes gets at most 3096.
    const QByteArray bytes = it->queue.take(device->bytesToWrite());
    if (!bytes.isEmpty()) device->write(bytes);
}

qint64 ThreadRTCM::outputQueuedBytes() const
{
    qint64 total = 0;
    for (const Output &output : m_outputs) total += output.queue.queuedBytes();
    return total;
}

void ThreadRTCM::onSendIn(QByteArray str)
{
    // The NTRIP request carries the credentials: only its masked form is logged.
    const QString shown = QString::fromUtf8(upToZero(maskNtripAuthorization(str)));
    if (m_tcpIn && m_tcpIn->isOpen()) {
        // A failed write aborts and reconnects the input; the NTRIP state goes back to -1, so the
        // caster's next answer is judged again.
        const qint64 written = m_tcpIn->write(str);
        if (written < 0) {
            m_tcpIn->abort();
            m_ntripState = -1;
            m_wait = Wait::Reconnect;
            m_tcpIn->connectToHost(inputHost(), static_cast<quint16>(inputPort()));
            if (m_wait == Wait::Reconnect) m_connectTimer.start(m_connectWait);
        }
        logStringFiltered(
            0, QString("[ThreadRTCM onSendIn]%1: %2").arg(written >= 0 ? 1 : 0).arg(shown));
    }
    if (m_serialIn && m_serialIn->isOpen()) {
        const qint64 written = m_serialIn->write(str);
        logStringFiltered(
            0, QString("[ThreadRTCM onSendIn2]%1: %2").arg(written >= 0 ? 1 : 0).arg(shown));
    }
}

/* ---- output side ---------------------------------------------------------- */

void ThreadRTCM::appendGga(const QByteArray &bytes)
{
    // Every access to m_ggaBuffer is made under m_ggaMutex.
    QMutexLocker lock(&m_ggaMutex);
    m_ggaBuffer.append(bytes);
}

void ThreadRTCM::onReadyReadOEM()
{
    QByteArray chunk;
    if (m_serialOut && m_serialOut->isOpen())
        chunk = readAvailable(*m_serialOut);
    else if (m_tcpOut && m_tcpOut->isOpen())
        chunk = readAvailable(*m_tcpOut);
    if (chunk.isEmpty()) return;
    // Read-back bytes feed the GGA search only with automatic positioning on, but are always
    // passed on with sigPushData and recorded in the output file.
    if (m_autoPosition) {
        appendGga(chunk);
        emit sigProc();
    }
    emit sigPushData(chunk, 1);
    if (m_outputFile)
        std::fwrite(chunk.constData(), 1, static_cast<size_t>(chunk.size()), m_outputFile);
}

int ThreadRTCM::roverSocketCount() const
{
    // Counts the sockets still parented to the server, the rovers it has handed out and not yet
    // deleted.
    return m_server ? m_server->findChildren<QTcpSocket *>().size() : 0;
}

void ThreadRTCM::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        // Each pending rover is listed in m_clients and made an output named by its address and
        // port.
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket) break;
        m_clients.append(socket);
        addOutput(
            socket,
            QString("rover %1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        // A rover that has gone is deleted, not left to the server: each
        // kept its buffers (about 18 KB), so peers that come and go would
        // grow the program without bound.
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            // Removal from m_clients and the outputs comes before the delete, so no relay reaches
            // a socket that is going.
            m_clients.removeAll(socket);
            removeOutput(socket);
            socket->deleteLater();
        });
    }
}

void ThreadRTCM::onRead(QTcpSocket *socket)
{
    if (socket->bytesAvailable() <= 0) return;
    const QByteArray bytes = readAvailable(*socket);
    // Rover text is cut at its first NUL and prefixed with the rover's address; it goes to the
    // output file, flushed at once, and into the GGA buffer.
    const QString text = QString("Recv RTCM rover %1:%2: %3")
                             .arg(socket->peerAddress().toString())
                             .arg(socket->peerPort())
                             .arg(QString::fromUtf8(upToZero(bytes)));
    if (m_outputFile) {
        const QByteArray utf8 = text.toUtf8();
        std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), m_outputFile);
        std::fflush(m_outputFile);
    }
    if (m_autoPosition) {
        appendGga(bytes);
        emit sigProc();
    }
    // Texts of kRoverLogLimit characters or more are recorded but not logged.
    if (text.size() < kRoverLogLimit) logStringFiltered(0, text);
}

bool ThreadRTCM::takeGgaPosition(QByteArray &buffer, QStringList &pos)
{
    static const QRegularExpression separators("[,;*]");
    const int gga = buffer.indexOf("GGA,");
    // A sentence counts only once its "\r\n" after "GGA," has arrived.
    const int cr = gga < 0 ? -1 : buffer.indexOf("\r\n", gga);
    if (cr < 0) {
        if (buffer.size() > kGgaBufferLimit) buffer.remove(0, buffer.size() - kGgaBufferKeep);
        return false;
    }
    // The first complete sentence is taken; the buffer starts afresh.
    const QByteArray line = buffer.left(cr);
    // The buffer is cleared even when the sentence then fails its checks.
    buffer.clear();

    // "$" and a talker of up to two characters stand before "GGA,"; the
    // checksum is the exclusive-or of everything between "$" and "*". A
    // sentence damaged on the line would move the position sent to the
    // caster.
    const int dollar = line.lastIndexOf('$', gga);
    const int star = line.lastIndexOf('*');
    // "$" must stand at most 3 characters before "GGA," ("$GPGGA" gives 3), the "*" after it, with
    // exactly two checksum characters after the "*".
    if (dollar < 0 || gga - dollar > 3 || star < gga || line.size() - star != 3) return false;
    unsigned char sum = 0;
    for (int i = dollar + 1; i < star; i++) sum ^= static_cast<unsigned char>(line[i]);
    bool ok = false;
    const int given = line.mid(star + 1, 2).toInt(&ok, 16);
    if (!ok || given != sum) return false;

    // Split on ",", ";" and "*": 2 and 3 latitude and hemisphere, 4 and 5 longitude and
    // hemisphere, 6 quality, 9 altitude, 11 geoid separation; at least 13 parts are needed.
    const QStringList parts = QString::fromLatin1(line.mid(gga) + '\r').split(separators);
    if (parts.size() <= 12) return false;
    const int quality = parts[6].toInt(&ok);
    // Quality 0 (no fix) or an unreadable quality gives no position.
    if (!ok || quality <= 0) return false;
    const double latValue = parts[2].toDouble();
    const double lonValue = parts[4].toDouble();
    // ddmm.mmm into degrees: 4807.038 gives 48 + 7.038/60 = 48.1173.
    double lat = std::fmod(latValue, 100.0) / 60.0 + std::floor(latValue / 100.0);
    double lon = std::fmod(lonValue, 100.0) / 60.0 + std::floor(lonValue / 100.0);
    // Any hemisphere other than "N" or "E" makes the value negative.
    if (parts[3] != QLatin1String("N")) lat = -lat;
    if (parts[5] != QLatin1String("E")) lon = -lon;
    // Altitude plus geoid separation gives the ellipsoidal height.
    const double height = parts[11].toDouble() + parts[9].toDouble();
    pos = QStringList{ QString::number(lat, 'f', 8), QString::number(lon, 'f', 8),
                       QString::number(height, 'f', 2) };
    return true;
}

void ThreadRTCM::onProc()
{
    QStringList pos;
    bool found;
    {
        // The buffer is searched under its lock; sigPos is emitted after the lock is released.
        QMutexLocker lock(&m_ggaMutex);
        found = takeGgaPosition(m_ggaBuffer, pos);
    }
    if (found) emit sigPos(pos);
}

/* ---- closing -------------------------------------------------------------- */

void ThreadRTCM::retireSocket(QTcpSocket *socket, int waitMs)
{
    // The socket's links to this are cut first, so no handler of this object runs during its
    // close; one already unconnected is deleted at once.
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // The socket goes once its buffered bytes are out and the peer has seen
    // the close, or when the close wait runs out.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context, so once it has gone through its disconnected signal the
    // timer's abort and delete never run.
    QTimer::singleShot(waitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // The disconnect comes last, so the delete on disconnected is in place even if the socket
    // disconnects during the call.
    socket->disconnectFromHost();
}

void ThreadRTCM::closeServer()
{
    for (QTcpSocket *socket : m_clients) {
        // Rovers are moved to this so that deleting the server, their parent, does not take them
        // with it before their close wait.
        socket->setParent(this);
        retireSocket(socket, kRoverCloseWaitMs);
    }
    m_clients.clear();
    m_server->close();
    m_server->deleteLater();
    m_server = nullptr;
}

void ThreadRTCM::stopConnectionRTCM()
{
    // Clearing the outputs first drops their waiting bytes, and feedOutput then finds no entry for
    // any device still signalling.
    m_connectTimer.stop();
    m_dropStatusTimer.stop();
    m_dropStatusPending = false;
    m_wait = Wait::None;
    // What the outputs have not taken yet goes with them.
    m_outputs.clear();
    // Serial ports are closed at once; they are not given a close wait.
    for (QSerialPort **port : { &m_serialIn, &m_serialOut }) {
        if (*port) {
            (*port)->disconnect(this);
            if ((*port)->isOpen()) (*port)->close();
            (*port)->deleteLater();
            *port = nullptr;
        }
    }
    for (QTcpSocket **socket : { &m_tcpIn, &m_tcpOut }) {
        if (*socket) {
            // Input and output sockets get the long close wait to flush what they hold.
            retireSocket(*socket, kCloseWaitMs);
            *socket = nullptr;
        }
    }
    if (m_server) closeServer();
    if (m_udpIn) {
        m_udpIn->close();
        delete m_udpIn;
        m_udpIn = nullptr;
    }
    // The next open judges the caster's answer afresh.
    m_ntripState = -1;
    emit sigStatusMsg(tr("Stop connection RTCM"));
    emit sigUpdateConnlist_RTCM(false);
}
