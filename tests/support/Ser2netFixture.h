#pragma once

// A real ser2net in front of simulated devices, for the tests of ports on the
// network: it listens only on loopback ports that the test picks, takes its
// configuration from a file the test writes, and touches no lock files.

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace Net {

// A loopback TCP port that is free now: the system picks it for a socket that
// is then closed again.
quint16 freeLoopbackPort();

// A socket of ours on a loopback port the system picks, -1 when there is
// none; *port is the port. Bound alone, a connection there is refused;
// listening and never accepting, a connection is taken and never served.
// Either way the port stays ours until the socket is closed.
int loopbackSocket(bool listening, quint16 *port);

// Whether something accepts connections on the loopback port.
bool accepts(quint16 port);

class Ser2net
{
public:
    // Telnet: the Telnet protocol without the COM-PORT option, a server
    // that no serial port client can use.
    enum class Kind { Rfc2217, RawTcp, Telnet };

    static QString program();

    // A port of the server in front of a terminal; the URL that reaches it.
    // The terminal starts at startLine (such as "38400n81").
    // With kickOldUser false a second client is turned away while the first
    // holds the port (ser2net's max-connections: 1).
    QString add(Kind kind, const QString &terminal, bool kickOldUser = true,
                const QString &startLine = QStringLiteral("38400n81"));

    // The server's side of TLS: its key and certificate, and the folder of
    // the clients' certificates that it accepts (USER/allowed_certs).
    struct TlsFiles
    {
        QString key;
        QString certificate;
        QString authFolder;
    };
    enum class Login {
        ClientCertificate, // TLS that asks for the client's certificate
        CertAuth,          // TLS, then the login by certificate on top
    };

    // A port behind TLS in front of a terminal; the URL that reaches it
    // (rfc2217+tls://, socket+certauth://...), with user@ when one is given.
    QString addTls(Kind kind, Login login, const TlsFiles &files, const QString &terminal,
                   const QString &user = QString());

    // Whether the ports added from now on take nodelay in their accepter,
    // as the README advises (the default here); without it, ser2net holds a
    // small write back until the one before is acknowledged, as most users'
    // configurations do.
    void setNodelay(bool on) { m_nodelay = on; }

    // A port announced over mDNS, as ser2net does with mdns: true, under the
    // service name `announcedAs`; its TCP port. It listens on every address
    // (the announcement names the host's), which only a test inside a network
    // namespace of its own may ask for.
    quint16 addAnnounced(Kind kind, const QString &terminal, const QString &announcedAs);

    // Starts the server and waits until every port accepts connections.
    QString start();

    void stop();

    qint64 processId() const { return m_process.processId(); }

    ~Ser2net() { stop(); }

private:
    QString addPort(Kind kind, const QString &layers, const QString &scheme, const QString &terminal,
                    bool kickOldUser, const QString &startLine, const QString &authFolder,
                    const QString &user = QString(), const QString &announcedAs = QString());

    QTemporaryDir m_dir;
    QString m_config;
    QList<quint16> m_ports;
    QProcess m_process;
    bool m_nodelay = true;
};

// How the server below answers besides pyserial's own ways.
struct PyserialOptions
{
    bool nodelay = false;
    // Never answers a request to set DTR or RTS, as ser2net does in front
    // of a port whose driver ignores them.
    bool silentModemLines = false;
    // Answers a request for its signature, as ser2net does.
    bool signature = false;
};

// pyserial's RFC 2217 server (its PortManager, as its documentation builds a
// server) in front of a terminal, on a loopback port: a server that offers
// the COM-PORT option itself. Its small writes wait for the acknowledgement
// of the one before unless nodelay is asked for.
class PyserialServer
{
public:
    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    // Whether Debian's pyserial is there to run it.
    static bool available();

    using Options = PyserialOptions;
    // The URL that reaches it, or empty with *error set.
    QString start(const QString &terminal, const Options &options = Options(), QString *error = nullptr);
    // How many connections it has taken so far.
    int connections();
    void stop();
    ~PyserialServer() { stop(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace Net
