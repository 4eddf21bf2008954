// Ports behind TLS: a real ser2net that asks for the client's certificate
// (ssl with clientauth) or runs the login by certificate (certauth), keys
// made with gtlssh-keygen in a home folder of the test's own. What must
// hold: an untrusted server gets nothing, trusting it is one command, and a
// client the server refuses or one without its key fails with its reason
// before any frame reaches the device.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "CtlRun.h"
#include "PortNames.h"
#include "Ser2netFixture.h"
#include "SimFixture.h"
#include "TlsTrust.h"

using namespace tvx;
using Net::Ser2net;

namespace {

const QString ClientUser = QStringLiteral("tx8user");

// What OpenSSL's own tool says of a certificate file (-fingerprint -sha256,
// -subject_hash), so that the program is held to the tools users compare with.
QString opensslSays(const QStringList &what, const QString &certificate)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), QStringList{"x509", "-noout", "-in", certificate} + what);
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
        return QString();
    const QString text = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    return text.mid(text.indexOf(QLatin1Char('=')) + 1); // "sha256 Fingerprint=AB:..." or the hash alone
}

bool runKeygen(const QStringList &arguments)
{
    QProcess keygen;
    keygen.setProcessChannelMode(QProcess::MergedChannels);
    keygen.start(QStringLiteral("gtlssh-keygen"), QStringList{"--force"} + arguments);
    if (!keygen.waitForFinished(60000) || keygen.exitCode() != 0) {
        qWarning("gtlssh-keygen %s: %s", qPrintable(arguments.join(' ')), keygen.readAll().constData());
        return false;
    }
    return true;
}

} // namespace

class TestTlsPorts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portNames_data();
    void portNames();
    void trustUsageErrors_data();
    void trustUsageErrors();
    void trustThenSwitchAndWrite_data();
    void trustThenSwitchAndWrite();
    void refusedBeforeAnyFrame_data();
    void refusedBeforeAnyFrame();
    void windowShowsTheFingerprint();

private:
    // A home folder of the test's own with the client's key (common name
    // ClientUser, as ser2net takes the user from it), the server's key and
    // an auth folder that allows the client. Empty: the tools are missing.
    bool makeKeys();
    QString clientCertificate() const { return m_home->path() + QStringLiteral("/.gtlssh/default.crt"); }
    QString clientKey() const { return m_home->path() + QStringLiteral("/.gtlssh/default.key"); }
    // A simulator and a ser2net port behind TLS in front of it.
    QString deviceBehind(Ser2net::Kind kind, Ser2net::Login login, const QString &user = QString());

    std::unique_ptr<PrivateRuntimeDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_oldHome;
    Ser2net::TlsFiles m_serverFiles;
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<Ser2net> m_server;
};

void TestTlsPorts::init()
{
    m_runtime = std::make_unique<PrivateRuntimeDir>();
    // Never the user's own ~/.gtlssh: tx8ctl, gtlssh-keygen and this test
    // all read the home folder from HOME.
    m_oldHome = qgetenv("HOME");
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", QFile::encodeName(m_home->path()));
}

void TestTlsPorts::cleanup()
{
    ClosePort();
    m_server.reset();
    m_sim.reset();
    qputenv("HOME", m_oldHome);
    m_home.reset();
    m_runtime.reset();
}

bool TestTlsPorts::makeKeys()
{
    if (Ser2net::program().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gtlssh-keygen")).isEmpty())
        return false;
    const QString home = m_home->path();
    const QString server = home + QStringLiteral("/server");
    const QString allowed = home + QStringLiteral("/auth/") + ClientUser + QStringLiteral("/allowed_certs");
    if (!QDir().mkpath(server) || !QDir().mkpath(allowed))
        return false;
    if (!runKeygen({"--commonname", ClientUser, "setup"})
        || !runKeygen({"--keydir", server, "--commonname", "tx8-test-ser2net", "serverkey", "ser2net"})
        || !QFile::copy(clientCertificate(), allowed + QStringLiteral("/client.crt")) || !runKeygen({"rehash", allowed}))
        qFatal("the keys for the test cannot be made");
    m_serverFiles = {server + QStringLiteral("/ser2net.key"), server + QStringLiteral("/ser2net.crt"),
                     home + QStringLiteral("/auth")};
    return true;
}

QString TestTlsPorts::deviceBehind(Ser2net::Kind kind, Ser2net::Login login, const QString &user)
{
    m_sim = startSimulator(16, 38400);
    m_server = std::make_unique<Ser2net>();
    const QString url = m_server->addTls(kind, login, m_serverFiles, m_sim->devicePath(), user);
    const QString error = m_server->start();
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return url;
}

#define REQUIRE_KEYS()                                                                                 \
    do {                                                                                              \
        if (!makeKeys())                                                                              \
            QSKIP("ser2net or gtlssh-keygen is not installed (the scripts install them: scripts/common.sh)"); \
    } while (0)

void TestTlsPorts::portNames_data()
{
    using Security = PortNames::RemotePort::Security;
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("raw");

    QTest::newRow("rfc2217 behind TLS") << "rfc2217+tls://rack-7.example.net:4001" << true << int(Security::Tls) << ""
                                        << "rack-7.example.net" << false;
    QTest::newRow("raw behind TLS, IPv6") << "socket+tls://[fd00::7]:2000" << true << int(Security::Tls) << ""
                                          << "fd00::7" << true;
    QTest::newRow("certauth with a user") << "rfc2217+certauth://op_1.rack@10.0.0.7:4001" << true
                                          << int(Security::CertAuth) << "op_1.rack" << "10.0.0.7" << false;
    QTest::newRow("raw certauth, login name") << "socket+certauth://10.0.0.7:4001" << true << int(Security::CertAuth)
                                              << "" << "10.0.0.7" << true;
    QTest::newRow("plain form, no user") << "rfc2217://10.0.0.7:4001" << true << int(Security::None) << ""
                                         << "10.0.0.7" << false;
    QTest::newRow("user on a plain form") << "rfc2217://op@10.0.0.7:4001" << false << 0 << "" << "" << false;
    QTest::newRow("empty user") << "rfc2217+certauth://@10.0.0.7:4001" << false << 0 << "" << "" << false;
    QTest::newRow("library syntax in user") << "rfc2217+certauth://a,key=x@10.0.0.7:4001" << false << 0 << "" << ""
                                            << false;
    QTest::newRow("two users") << "socket+tls://a@b@10.0.0.7:4001" << false << 0 << "" << "" << false;
    QTest::newRow("unknown security") << "rfc2217+ssl://10.0.0.7:4001" << false << 0 << "" << "" << false;
    QTest::newRow("scheme alone") << "socket+certauth://" << false << 0 << "" << "" << false;
}

void TestTlsPorts::portNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    PortNames::RemotePort remote;
    QString error;
    QCOMPARE(PortNames::parseRemote(name, &remote, &error), valid);
    QVERIFY(PortNames::devicePath(name).isEmpty());
    if (!valid) {
        QVERIFY(error.contains(name));
        QVERIFY(!PortNames::isPlainNetwork(name));
        return;
    }
    QTEST(int(remote.security), "security");
    QTEST(remote.user, "user");
    QTEST(remote.host, "host");
    QTEST(PortNames::hasFixedRate(name), "raw");
    QCOMPARE(PortNames::isPlainNetwork(name), remote.security == PortNames::RemotePort::Security::None);
    // Accepted in a port list as any other name.
    QStringList names;
    QVERIFY2(PortNames::parseList(QStringLiteral("ttyV0,") + name, &names, &error), qPrintable(error));
    QCOMPARE(names.last(), name);
}

void TestTlsPorts::trustUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("no URL") << QStringList{"trust"} << QByteArray("needs one port URL");
    QTest::newRow("two URLs") << QStringList{"trust", "rfc2217+tls://127.0.0.1:1", "socket+tls://127.0.0.1:2"}
                              << QByteArray("needs one port URL");
    QTest::newRow("not behind TLS") << QStringList{"trust", "rfc2217://127.0.0.1:4001"}
                                    << QByteArray("is not behind TLS");
    QTest::newRow("not a URL") << QStringList{"trust", "ttyV0"} << QByteArray("is not a network port");
    QTest::newRow("--port with trust") << QStringList{"--port", "ttyV0", "trust", "rfc2217+tls://127.0.0.1:1"}
                                       << QByteArray("--port does not go with \"trust\"");
    QTest::newRow("--yes elsewhere") << QStringList{"--yes", "status"} << QByteArray("--yes belongs to \"trust\"");
}

// Nothing is connected to and nothing stored on a bad command line.
void TestTlsPorts::trustUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, says);
    const CtlRun run = runCtl(arguments);
    QVERIFY2(run.exitCode == 64, qPrintable(context(run)));
    QVERIFY2(run.err.contains(says), qPrintable(context(run)));
    QVERIFY(!QFileInfo::exists(m_home->path() + QStringLiteral("/.gtlssh")));
}

void TestTlsPorts::trustThenSwitchAndWrite_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("user");
    QTest::newRow("rfc2217, client certificate") << int(Ser2net::Kind::Rfc2217)
                                                 << int(Ser2net::Login::ClientCertificate) << QString();
    QTest::newRow("rfc2217, certauth") << int(Ser2net::Kind::Rfc2217) << int(Ser2net::Login::CertAuth) << ClientUser;
    QTest::newRow("raw, certauth") << int(Ser2net::Kind::RawTcp) << int(Ser2net::Login::CertAuth) << ClientUser;
}

void TestTlsPorts::trustThenSwitchAndWrite()
{
    QFETCH(int, kind);
    QFETCH(int, login);
    QFETCH(QString, user);
    REQUIRE_KEYS();
    const QString url = deviceBehind(Ser2net::Kind(kind), Ser2net::Login(login), user);
    PortNames::RemotePort remote;
    QVERIFY(PortNames::parseRemote(url, &remote));
    const QString fingerprint = opensslSays({"-fingerprint", "-sha256"}, m_serverFiles.certificate);
    QVERIFY(!fingerprint.isEmpty());

    // Not trusted yet: no frame leaves, and the message says how to go on.
    const CtlRun untrusted = runCtl({"--port", url, "on", "3"});
    QVERIFY2(untrusted.exitCode == 3, qPrintable(context(untrusted)));
    QVERIFY2(untrusted.err.contains(fingerprint.toLatin1()), qPrintable(context(untrusted)));
    QVERIFY2(untrusted.err.contains("tx8ctl trust " + url.toUtf8()), qPrintable(context(untrusted)));
    QCOMPARE(m_sim->receivedFrames().size(), 0);

    // trust asks first: without a terminal and without --yes nothing is stored.
    const CtlRun asked = runCtl({"trust", url});
    QVERIFY2(asked.exitCode == 1 && asked.out.contains(fingerprint.toLatin1()), qPrintable(context(asked)));
    const QString stored = TlsTrust::serverCertificateFolder() + QStringLiteral("%1,%2.crt").arg(remote.host).arg(remote.port);
    QVERIFY(!QFileInfo::exists(stored));
    const CtlRun trusted = runCtl({"trust", "--yes", url});
    QVERIFY2(trusted.exitCode == 0, qPrintable(context(trusted)));
    // As gtlssh stores it: the certificate under the port's name and the
    // link OpenSSL looks it up by.
    QFile original(m_serverFiles.certificate);
    QFile copy(stored);
    QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
    const QString hash = opensslSays({"-subject_hash"}, m_serverFiles.certificate);
    const QFileInfo link(TlsTrust::serverCertificateFolder() + hash + QStringLiteral(".0"));
    QVERIFY2(link.isSymLink() && link.symLinkTarget() == QFileInfo(stored).absoluteFilePath(), qPrintable(hash));
    const CtlRun again = runCtl({"trust", url});
    QVERIFY2(again.exitCode == 0 && again.out.contains("trusted already"), qPrintable(context(again)));
    QCOMPARE(m_sim->receivedFrames().size(), 0);

    const CtlRun on = runCtl({"--port", url, "--baud", "38400", "on", "3"});
    QVERIFY2(on.exitCode == 0, qPrintable(context(on)));
    QVERIFY(m_sim->model().channelState(2));
    const CtlRun write = runCtl({"--port", url, "--baud", "38400", "params", "set", "--delay", "77",
                                 "--password-file", "-"},
                                "13572468\n");
    QVERIFY2(write.exitCode == 0, qPrintable(context(write)));
    QVERIFY2(!write.err.contains("warning"), qPrintable(context(write))); // encrypted: nothing to warn of
    QCOMPARE(int(m_sim->model().params().SoftTime), 77);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(m_sim->model().params().PassWord), 8),
             QByteArray::fromHex("0103050702040608"));
}

void TestTlsPorts::refusedBeforeAnyFrame_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("keyChange"); // "forget" the client's certificate on the server, "remove", "open up"
    QTest::addColumn<QByteArray>("says");
    const QByteArray rejected = "the server did not accept the client certificate";
    QTest::newRow("unknown client, client certificate")
        << int(Ser2net::Kind::Rfc2217) << int(Ser2net::Login::ClientCertificate) << QString() << "forget" << rejected;
    QTest::newRow("unknown client, raw, client certificate")
        << int(Ser2net::Kind::RawTcp) << int(Ser2net::Login::ClientCertificate) << QString() << "forget"
        << QByteArray("did not accept the client certificate");
    QTest::newRow("unknown user, certauth") << int(Ser2net::Kind::Rfc2217) << int(Ser2net::Login::CertAuth)
                                            << QStringLiteral("nobody-here") << "" << rejected;
    QTest::newRow("missing key, client certificate")
        << int(Ser2net::Kind::Rfc2217) << int(Ser2net::Login::ClientCertificate) << QString() << "remove"
        << QByteArray("no client key");
    QTest::newRow("missing key, certauth") << int(Ser2net::Kind::Rfc2217) << int(Ser2net::Login::CertAuth) << ClientUser
                                           << "remove" << QByteArray("no client key");
    QTest::newRow("key others may read") << int(Ser2net::Kind::Rfc2217) << int(Ser2net::Login::ClientCertificate)
                                         << QString() << "open up" << QByteArray("may be read by others");
}

void TestTlsPorts::refusedBeforeAnyFrame()
{
    QFETCH(int, kind);
    QFETCH(int, login);
    QFETCH(QString, user);
    QFETCH(QString, keyChange);
    QFETCH(QByteArray, says);
    REQUIRE_KEYS();
    const QString url = deviceBehind(Ser2net::Kind(kind), Ser2net::Login(login), user);
    PortNames::RemotePort remote;
    QVERIFY(PortNames::parseRemote(url, &remote));
    QFile certificate(m_serverFiles.certificate);
    QVERIFY(certificate.open(QIODevice::ReadOnly));
    QString storedAs;
    QString error;
    QVERIFY2(TlsTrust::trustServer(remote.host, remote.port, certificate.readAll(), &storedAs, &error), qPrintable(error));

    if (keyChange == QLatin1String("forget"))
        QVERIFY(QDir(m_serverFiles.authFolder + QLatin1Char('/') + ClientUser).removeRecursively());
    else if (keyChange == QLatin1String("remove"))
        QVERIFY(QFile::remove(clientKey()));
    else if (keyChange == QLatin1String("open up"))
        QVERIFY(QFile::setPermissions(clientKey(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                       | QFile::ReadOther));

    const CtlRun run = runCtl({"--port", url, "--baud", "38400", "status"});
    QVERIFY2(run.exitCode == 3, qPrintable(context(run)));
    QVERIFY2(run.err.contains(says), qPrintable(context(run)));
    QCOMPARE(m_sim->receivedFrames().size(), 0);
    // The key itself never shows.
    QFile key(clientKey());
    if (key.open(QIODevice::ReadOnly)) {
        const QByteArray material = key.readAll();
        const QByteArray body = material.mid(material.indexOf('\n') + 1, 40);
        QVERIFY(!body.isEmpty() && !run.err.contains(body) && !run.out.contains(body));
    }
}

// The window gives the same reason under its open-failure box: the
// fingerprint and the command that trusts the server.
void TestTlsPorts::windowShowsTheFingerprint()
{
    REQUIRE_KEYS();
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, Ser2net::Login::CertAuth, ClientUser);
    const QString fingerprint = opensslSays({"-fingerprint", "-sha256"}, m_serverFiles.certificate);
    MessageLog log;
    QVERIFY(!OpenPort(url, 38400, 0));
    QCOMPARE(log.errors.size(), 1);
    QCOMPARE(log.errors.first().cause, OpenFailure::Untrusted);
    QCOMPARE(log.messages.first(), QStringLiteral("Ошибка при открытии порта (CreateFile)"));
    QVERIFY2(log.reasons.first().contains(QStringLiteral("Отпечаток SHA-256: ") + fingerprint)
                 && log.reasons.first().contains(QStringLiteral("tx8ctl trust ") + url),
             qPrintable(log.reasons.first()));
    QCOMPARE(m_sim->receivedFrames().size(), 0);
}

QTEST_GUILESS_MAIN(TestTlsPorts)
#include "tst_tlsports.moc"
