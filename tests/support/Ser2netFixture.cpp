/*
 * Runs two kinds of server as child processes in front of a terminal, ser2net and a Python RFC
 * 2217 script, and hands the test the URL or port number that reaches them. For ser2net the ports
 * come first: each add call picks a port number and appends a connection to the configuration
 * text; start() then writes that text, launches the program and polls until every port accepts. A
 * port added after start() is not in the file that was written. stop() kills either server, and so
 * does the kernel when the thread that started it ends.
 */
#include "Ser2netFixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QtCore/qtestsupport_core.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Net {

quint16 freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port asks the kernel to choose a port, and getsockname() tells which one it
    // chose. After any failure the result is 0.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

int loopbackSocket(bool listening, quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // With listening false the listen() step is skipped and the port is merely bound. When
    // listening, the kernel itself completes connections into the backlog of 8, so a client
    // connects although nobody calls accept().
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || (listening && ::listen(fd, 8) != 0)
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
        // The caller gets only -1 and could not close the descriptor itself; *port stays as it
        // was.
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // The probe is a real connection, so the server sees a client that comes and goes at once.
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

QString Ser2net::program()
{
    // With folders given, findExecutable() searches these instead of PATH, which often lacks
    // /usr/sbin for an ordinary user. Empty when none has the program.
    return QStandardPaths::findExecutable(QStringLiteral("ser2net"), {"/usr/sbin", "/usr/bin", "/sbin"});
}

QString Ser2net::add(Kind kind, const QString &terminal, bool kickOldUser, const QString &startLine)
{
    return addPort(kind, QString(), QString(), terminal, kickOldUser, startLine, QString());
}

QString Ser2net::addTls(Kind kind, Login login, const TlsFiles &files, const QString &terminal, const QString &user)
{
    // The layers are written from the outside in, each with its comma, ready to stand before tcp.
    // ClientCertificate gives "ssl(key=K,cert=C,clientauth),", and CertAuth gives
    // "certauth,ssl(key=K,cert=C),".
    const QString ssl = QStringLiteral("ssl(key=%1,cert=%2%3),")
                            .arg(files.key, files.certificate,
                                 login == Login::ClientCertificate ? QStringLiteral(",clientauth") : QString());
    const QString layers = login == Login::CertAuth ? QStringLiteral("certauth,") + ssl : ssl;
    const QString scheme = login == Login::CertAuth ? QStringLiteral("+certauth") : QStringLiteral("+tls");
    return addPort(kind, layers, scheme, terminal, true, QStringLiteral("38400n81"), files.authFolder,
                   user.isEmpty() ? QString() : user + QLatin1Char('@'));
}

quint16 Ser2net::addAnnounced(Kind kind, const QString &terminal, const QString &announcedAs)
{
    // The URL that addPort() returns is dropped; the caller wants the number, which addPort() has
    // just put last in m_ports.
    addPort(kind, QString(), QString(), terminal, true, QStringLiteral("38400n81"), QString(), QString(), announcedAs);
    return m_ports.last();
}

QString Ser2net::start()
{
    if (program().isEmpty())
        return QStringLiteral("ser2net is not installed");
    const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the configuration");
    file.write("%YAML 1.1\n---\n" + m_config.toUtf8());
    file.close();
    m_process.setProgram(program());
    // -n: stay in the foreground; -u: no UUCP lock files; -P: the pid
    // file in our folder, not in the system's.
    m_process.setArguments({"-n", "-u", "-P", m_dir.filePath(QStringLiteral("ser2net.pid")), "-c", config});
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The server ends with the test, also with one that crashed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start();
    if (!m_process.waitForStarted())
        return QStringLiteral("ser2net did not start: ") + m_process.errorString();
    for (quint16 port : m_ports) {
        // The wait also ends when ser2net exits, so a configuration it rejects fails at once and
        // not after 20 seconds. The state is asked again because a wait ended by the exit counts
        // as successful, and because another program could be the one answering on the port. The
        // limit holds for each port in turn.
        if (!QTest::qWaitFor([&] { return accepts(port) || m_process.state() != QProcess::Running; }, 20000)
            || m_process.state() != QProcess::Running)
            return QStringLiteral("ser2net does not listen on %1: %2")
                .arg(port)
                .arg(QString::fromLocal8Bit(m_process.readAll()));
    }
    return QString();
}

void Ser2net::stop()
{
    // Nothing to do when the server never ran or has already ended, so the destructor may call
    // this after a test did.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

QString Ser2net::addPort(Kind kind, const QString &layers, const QString &scheme, const QString &terminal,
                         bool kickOldUser, const QString &startLine, const QString &authFolder, const QString &user,
                         const QString &announcedAs)
{
    const quint16 port = freeLoopbackPort();
    m_ports << port;
    // The number is taken after the port was appended, so the anchors run c1, c2 and so on, one
    // for each connection.
    m_config += QStringLiteral("connection: &c%1\n").arg(m_ports.size());
    const QString telnet = kind == Kind::Rfc2217 ? QStringLiteral("telnet(rfc2217),")
        : kind == Kind::Telnet                   ? QStringLiteral("telnet,")
                                                 : QString();
    m_config += QStringLiteral("  accepter: %1%2%3,%4%5\n")
                    .arg(telnet, layers, m_nodelay ? QStringLiteral("tcp(nodelay)") : QStringLiteral("tcp"),
                         announcedAs.isEmpty() ? QStringLiteral("127.0.0.1,") : QString())
                    .arg(port);
    m_config += QStringLiteral("  connector: serialdev,%1,%2,local\n").arg(terminal, startLine);
    // This opens the options block; the authdir and mdns lines below are indented to belong to it
    // and must follow it.
    m_config += QStringLiteral("  options:\n    kickolduser: %1\n").arg(kickOldUser ? "true" : "false");
    if (!authFolder.isEmpty())
        m_config += QStringLiteral("    authdir: %1\n").arg(authFolder);
    if (!announcedAs.isEmpty())
        m_config += QStringLiteral("    mdns: true\n    mdns-name: \"%1\"\n").arg(announcedAs);
    return (kind == Kind::RawTcp ? QStringLiteral("socket") : QStringLiteral("rfc2217")) + scheme
        + QStringLiteral("://") + user + QStringLiteral("127.0.0.1:%1").arg(port);
}

bool PyserialServer::available()
{
    QProcess probe;
    probe.start(python(), {QStringLiteral("-c"), QStringLiteral("import serial.rfc2217")});
    // A missing interpreter makes the wait fail, a missing module makes the exit code non-zero.
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

QString PyserialServer::start(const QString &terminal, const Options &options, QString *error)
{
    // The script is given this path and the port number comes back through the file.
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    QStringList arguments{QStringLiteral(RFC2217_SERVER_SCRIPT), terminal, portFile};
    if (options.nodelay)
        arguments << QStringLiteral("--nodelay");
    if (options.silentModemLines)
        arguments << QStringLiteral("--silent-modem-lines");
    if (options.signature)
        arguments << QStringLiteral("--signature");
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(python(), arguments);
    QString port;
    const bool listening = QTest::qWaitFor(
        [&] {
            // Until the file exists the open fails and the poll simply goes on. An exit of the
            // process ends the wait too, with port still empty, which the check below turns into
            // the error.
            QFile file(portFile);
            if (file.open(QIODevice::ReadOnly))
                port = QString::fromLatin1(file.readAll()).trimmed();
            return !port.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        20000);
    if (!listening || port.isEmpty()) {
        if (error)
            *error = QStringLiteral("the RFC 2217 server did not start: ") + QString::fromLocal8Bit(m_process.readAll());
        return QString();
    }
    return QStringLiteral("rfc2217://127.0.0.1:") + port;
}

// Reads until 200 ms pass without output. m_output keeps everything read since the object was
// made, so the count is a running total and a line split between two reads is still found.
int PyserialServer::connections()
{
    // It says so before it serves one: what it has said is all there.
    do
        m_output += m_process.readAll();
    while (m_process.waitForReadyRead(200));
    return int(m_output.count("connection\n"));
}

void PyserialServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(10000);
}

} // namespace Net
