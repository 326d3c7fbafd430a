/*
 * A small NTRIP 1.0 caster for the tests (RTCM 10410 as casters answer it),
 * listening on 127.0.0.1 only. It checks the request line and the HTTP basic
 * authorisation of each client, answers "ICY 200 OK" and streams a capture,
 * refuses wrong credentials with "HTTP/1.0 401 Unauthorized", or stays
 * silent. In Raw mode it streams the capture to every client at once (a
 * plain TCP correction source). Everything clients send is recorded, and the
 * GGA sentences among it are kept one by one.
 */
#ifndef NTRIPCASTERSIM_H
#define NTRIPCASTERSIM_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

class NtripCasterSim : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Serve, Silent, Raw };

    explicit NtripCasterSim(QObject *parent = nullptr);
    ~NtripCasterSim() override;

    void setMode(Mode mode) { m_mode = mode; }
    void setMountPoint(const QByteArray &mount) { m_mount = mount; }
    void setCredentials(const QByteArray &user, const QByteArray &password);
    /* The bytes served after the login (or at once in Raw mode), sent in
     * chunks of chunkSize bytes, one chunk per event-loop turn. */
    void setStream(const QByteArray &bytes, int chunkSize = 256);

    /* Listens on 127.0.0.1 at a free port; false when that fails. */
    bool start();
    quint16 port() const { return m_server.serverPort(); }

    /* Each request received, from "GET" to the empty line. */
    QList<QByteArray> requests() const { return m_requests; }
    /* Each GGA sentence received, with its CR LF. */
    QList<QByteArray> ggaSentences() const { return m_gga; }
    /* Every byte received from all clients, in order. */
    QByteArray received() const { return m_received; }
    int clientCount() const { return m_clients.size(); }

    static const char *kAccepted;
    static const char *kUnauthorized;

signals:
    void requestReceived(QByteArray request);
    void ggaReceived(QByteArray sentence);

private:
    struct Client {
        QTcpSocket *socket = nullptr;
        QByteArray buffer;
        int sent = 0;
        bool streaming = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handleRequest(Client &client, const QByteArray &request);
    void sendNextChunk(QTcpSocket *socket);
    Client *find(QTcpSocket *socket);

    QTcpServer m_server;
    Mode m_mode = Mode::Serve;
    QByteArray m_mount = "MOUNT";
    QByteArray m_user;
    QByteArray m_password;
    QByteArray m_stream;
    int m_chunkSize = 256;
    QList<Client> m_clients;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_gga;
    QByteArray m_received;
};

#endif
