/*
 * Accepts clients on a QTcpServer and keeps one Client record per socket, holding its unparsed
 * input, the count of stream bytes sent and whether it streams. Input is split into GET requests,
 * which handleRequest checks in Serve mode, and CR LF lines, of which GGA sentences are kept. Raw
 * mode starts streaming on connect. sendNextChunk sends one chunk per event-loop turn until the
 * client has every byte or has left the list on disconnect.
 */
#include "NtripCasterSim.h"

#include <QHostAddress>
#include <QTcpSocket>

const char *NtripCasterSim::kAccepted = "ICY 200 OK\r\n";
const char *NtripCasterSim::kUnauthorized = "HTTP/1.0 401 Unauthorized\r\n\r\n";

NtripCasterSim::NtripCasterSim(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &NtripCasterSim::onNewConnection);
}

NtripCasterSim::~NtripCasterSim()
{
    // The sockets go before the list their handlers update.
    for (Client &client : m_clients) {
        client.socket->disconnect(this);
        delete client.socket;
    }
}

void NtripCasterSim::setCredentials(const QByteArray &user, const QByteArray &password)
{
    m_user = user;
    m_password = password;
}

void NtripCasterSim::setStream(const QByteArray &bytes, int chunkSize)
{
    m_stream = bytes;
    // A chunk size of zero or less falls back to 256 bytes.
    m_chunkSize = chunkSize > 0 ? chunkSize : 256;
}

bool NtripCasterSim::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

NtripCasterSim::Client *NtripCasterSim::find(QTcpSocket *socket)
{
    for (Client &client : m_clients) {
        if (client.socket == socket) return &client;
    }
    return nullptr;
}

void NtripCasterSim::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        Client client;
        client.socket = socket;
        m_clients.append(client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            for (int i = 0; i < m_clients.size(); i++) {
                // removeAt(i--) keeps the index on the element that moved into place.
                if (m_clients[i].socket == socket) m_clients.removeAt(i--);
            }
            socket->deleteLater();
        });
        if (m_mode == Mode::Raw) {
            m_clients.last().streaming = true;
            sendNextChunk(socket);
        }
    }
}

void NtripCasterSim::onReadyRead(QTcpSocket *socket)
{
    Client *client = find(socket);
    if (!client) return;
    const QByteArray bytes = socket->readAll();
    m_received += bytes;
    client->buffer += bytes;
    for (;;) {
        QByteArray &buffer = client->buffer;
        if (buffer.startsWith("GET ")) {
            const int end = buffer.indexOf("\r\n\r\n");
            // An incomplete request waits in the buffer for more bytes.
            if (end < 0) return;
            const QByteArray request = buffer.left(end + 4);
            buffer.remove(0, end + 4);
            handleRequest(*client, request);
            // The client is looked up again because the list may have changed while the request
            // was answered; a vanished client ends parsing.
            client = find(socket);
            if (!client) return;
            continue;
        }
        const int lf = buffer.indexOf("\r\n");
        if (lf < 0) return;
        const QByteArray line = buffer.left(lf + 2);
        buffer.remove(0, lf + 2);
        // mid(3, 4) skips '$' and a two-letter talker, so any talker's GGA is kept; other lines
        // are dropped, having been recorded in m_received.
        if (line.startsWith('$') && line.mid(3, 4) == "GGA,") {
            m_gga.append(line);
            emit ggaReceived(line);
        }
    }
}

void NtripCasterSim::handleRequest(Client &client, const QByteArray &request)
{
    m_requests.append(request);
    emit requestReceived(request);
    if (m_mode != Mode::Serve) return;
    QTcpSocket *socket = client.socket;
    const QList<QByteArray> lines = request.split('\n');
    // Splitting at '\n' leaves the '\r' on each line, so the request line must end with it
    // exactly.
    const QByteArray expectedLine = "GET /" + m_mount + " HTTP/1.0\r";
    QByteArray credentials;
    for (const QByteArray &line : lines) {
        if (line.startsWith("Authorization: Basic "))
            credentials = QByteArray::fromBase64(line.mid(21).trimmed());
    }
    if (lines.value(0) != expectedLine || credentials != m_user + ':' + m_password) {
        socket->write(kUnauthorized);
        socket->disconnectFromHost();
        return;
    }
    socket->write(kAccepted);
    client.streaming = true;
    sendNextChunk(socket);
}

void NtripCasterSim::sendNextChunk(QTcpSocket *socket)
{
    Client *client = find(socket);
    if (!client || !client->streaming || client->sent >= m_stream.size()) return;
    const QByteArray chunk = m_stream.mid(client->sent, m_chunkSize);
    client->sent += chunk.size();
    socket->write(chunk);
    // With the socket as the timer's context, a pending call is dropped once the socket is
    // deleted.
    QTimer::singleShot(0, socket, [this, socket] { sendNextChunk(socket); });
}
