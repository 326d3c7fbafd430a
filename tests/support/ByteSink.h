/*
 * A TCP peer for the tests on 127.0.0.1: as a server it keeps every byte its
 * clients send and can answer them; as a client it connects to a given port
 * (a rover of the relay's TCP server output).
 */
#ifndef BYTESINK_H
#define BYTESINK_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

class ByteSink : public QObject
{
    Q_OBJECT
public:
    explicit ByteSink(QObject *parent = nullptr);
    ~ByteSink() override;

    /* Listens on 127.0.0.1 at a free port. */
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    /* Connects to 127.0.0.1:port as a client. */
    void connectTo(quint16 port);

    QByteArray received() const { return m_received; }
    int connections() const { return m_sockets.size(); }
    /* Sends to every connected peer. */
    void send(const QByteArray &bytes);

private:
    void adopt(QTcpSocket *socket);

    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    QByteArray m_received;
};

#endif
