/*
 * Collects every byte from sockets it accepts or opens into one buffer and writes outgoing bytes
 * to every open socket. Each socket leaves the list and is deleted when it disconnects, and the
 * destructor deletes any still listed.
 */
#include "ByteSink.h"

#include <QHostAddress>

ByteSink::ByteSink(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) adopt(socket);
    });
}

ByteSink::~ByteSink()
{
    // The sockets go before the list their handlers update.
    for (QTcpSocket *socket : m_sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool ByteSink::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void ByteSink::connectTo(quint16 port)
{
    auto *socket = new QTcpSocket(this);
    // The handlers are connected before connectToHost, so no early bytes or disconnect are missed,
    // and connections() counts the socket while it is still connecting.
    adopt(socket);
    socket->connectToHost(QHostAddress::LocalHost, port);
}

void ByteSink::adopt(QTcpSocket *socket)
{
    m_sockets.append(socket);
    connect(socket, &QTcpSocket::readyRead, this,
            [this, socket] { m_received += socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_sockets.removeAll(socket);
        socket->deleteLater();
    });
}

void ByteSink::send(const QByteArray &bytes)
{
    for (QTcpSocket *socket : m_sockets) socket->write(bytes);
}
