// Ports behind TLS: a real ser2net that asks for the client's certificate
// (ssl with clientauth) or runs the login by certificate (certauth), keys
// made with gtlssh-keygen in a home folder of the test's own. What must
// hold: an untrusted server gets nothing, nor one that shows any certificate
// but the one trusted for its own HOST,PORT; trusting it is one command; and a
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

#include <sys/stat.h>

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

// A key and a certificate for commonName made with OpenSSL's own tool, in
// `folder` as NAME.key and NAME.crt: with the dates given (YYYYMMDDhhmmssZ),
// signed by its own key or by the signer's, and with `names` extra DNS
// names. Empty on failure.
struct MadeCertificate
{
    QString key;
    QString certificate;
};

bool runOpenssl(const QStringList &arguments, const QString &folder)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(' ')), openssl.readAll().constData());
        return false;
    }
    return true;
}

MadeCertificate makeCertificate(const QString &folder, const QString &name, const QString &commonName,
                                const QString &from, const QString &to, const MadeCertificate &signer = {},
                                int names = 0)
{
    // "openssl ca" is the one of its commands that takes any dates.
    const QString ca = folder + QStringLiteral("/ca-") + name;
    if (!QDir().mkpath(ca))
        return {};
    QFile config(ca + QStringLiteral("/ca.cnf"));
    QFile(ca + QStringLiteral("/index.txt")).open(QIODevice::WriteOnly);
    QFile serial(ca + QStringLiteral("/serial"));
    if (!config.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly))
        return {};
    serial.write("1000\n");
    serial.close();
    QByteArray text = "[ca]\ndefault_ca = c\n[c]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                      "default_md = sha256\npolicy = p\nunique_subject = no\ncopy_extensions = copy\n"
                      "[p]\ncommonName = supplied\n";
    config.write(text);
    config.close();
    const MadeCertificate made{folder + QLatin1Char('/') + name + QStringLiteral(".key"),
                               folder + QLatin1Char('/') + name + QStringLiteral(".crt")};
    QStringList request{"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", made.key, "-out", ca + "/request.csr", "-subj", "/CN=" + commonName};
    if (names > 0) {
        QStringList dns;
        for (int i = 0; i < names; ++i)
            dns << QStringLiteral("DNS:port-%1.rack-%2.example.net").arg(i).arg(i % 7);
        request << "-addext" << "subjectAltName=" + dns.join(',');
    }
    QStringList sign{"ca", "-batch", "-notext", "-config", "ca.cnf", "-in", "request.csr", "-out", made.certificate,
                     "-startdate", from, "-enddate", to};
    if (signer.key.isEmpty())
        sign << "-selfsign" << "-keyfile" << made.key;
    else
        sign << "-cert" << signer.certificate << "-keyfile" << signer.key;
    if (!runOpenssl(request, ca) || !runOpenssl(sign, ca))
        return {};
    QFile::setPermissions(made.key, QFile::ReadOwner | QFile::WriteOwner);
    return made;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
    void impostorRefused_data();
    void impostorRefused();
    void largeCertificateTrusted();
    void missingLibraryNamed_data();
    void missingLibraryNamed();
    void windowSaysWhy_data();
    void windowSaysWhy();

private:
    // A home folder of the test's own with the client's key (common name
    // ClientUser, as ser2net takes the user from it), the server's key and
    // an auth folder that allows the client. Empty: the tools are missing.
    bool makeKeys();
    QString clientCertificate() const { return m_home->path() + QStringLiteral("/.gtlssh/default.crt"); }
    QString clientKey() const { return m_home->path() + QStringLiteral("/.gtlssh/default.key"); }
    // A simulator and a ser2net port behind TLS in front of it; with
    // `served`, the server shows that key and certificate instead of its own.
    QString deviceBehind(Ser2net::Kind kind, Ser2net::Login login, const QString &user = QString(),
                         const Ser2net::TlsFiles &served = {});
    // Makes what a row of impostorRefused serves and trusts; the URL.
    QString prepareImpostor(const QString &served);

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

QString TestTlsPorts::deviceBehind(Ser2net::Kind kind, Ser2net::Login login, const QString &user,
                                   const Ser2net::TlsFiles &served)
{
    m_sim = startSimulator(16, 38400);
    m_server = std::make_unique<Ser2net>();
    const QString url =
        m_server->addTls(kind, login, served.key.isEmpty() ? m_serverFiles : served, m_sim->devicePath(), user);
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
    QString error;
    QVERIFY2(TlsTrust::trustServer(remote.host, remote.port, certificate.readAll(), &error).verdict
                 == TlsTrust::Check::Trusted,
             qPrintable(error));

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

// What each row serves on the port, and what is trusted, before the
// connection:
//   "other key"    the port shows the key and certificate of a second server
//                  that is trusted (for its own port);
//   "signed"       a certificate for the port's name that the second server's
//                  key signed (gtlssh-keygen's certificates may sign others);
//   "another name" the port's own certificate, trusted under another name of
//                  the same machine;
//   "expired", "future"  the port's own certificate, trusted, out of its dates;
//   "link"         the trusted file is a link to a copy of the right certificate;
//   "open folder"  the right certificate, in a folder that everyone may write.
QString TestTlsPorts::prepareImpostor(const QString &served)
{
    const QString made = m_home->path() + QStringLiteral("/made");
    if (!QDir().mkpath(made))
        return QString();
    const MadeCertificate other{m_home->path() + "/other/ser2net.key", m_home->path() + "/other/ser2net.crt"};
    if (!QDir().mkpath(m_home->path() + "/other")
        || !runKeygen({"--keydir", m_home->path() + "/other", "--commonname", "tx8-test-other", "serverkey", "ser2net"}))
        return QString();
    MadeCertificate shown{m_serverFiles.key, m_serverFiles.certificate};
    if (served == QLatin1String("other key"))
        shown = other;
    else if (served == QLatin1String("signed"))
        shown = makeCertificate(made, "signed", "tx8-test-ser2net", "20240101000000Z", "20990101000000Z", other);
    else if (served == QLatin1String("expired"))
        shown = makeCertificate(made, "expired", "tx8-test-ser2net", "20200101000000Z", "20210301000000Z");
    else if (served == QLatin1String("future"))
        shown = makeCertificate(made, "future", "tx8-test-ser2net", "20980101000000Z", "20990101000000Z");
    if (shown.key.isEmpty())
        return QString();
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, Ser2net::Login::CertAuth, ClientUser,
                                     {shown.key, shown.certificate, m_serverFiles.authFolder});
    PortNames::RemotePort remote;
    if (!PortNames::parseRemote(url, &remote))
        return QString();

    // The port's own certificate is trusted for it (out of date where the
    // row serves one), and the second server's for a port of its own.
    const QByteArray own =
        contents(served == QLatin1String("expired") || served == QLatin1String("future") ? shown.certificate
                                                                                          : m_serverFiles.certificate);
    const QString host = served == QLatin1String("another name") ? QStringLiteral("localhost") : remote.host;
    QString error;
    if (TlsTrust::trustServer(host, remote.port, own, &error).verdict != TlsTrust::Check::Trusted
        || TlsTrust::trustServer(remote.host, quint16(remote.port + 1), contents(other.certificate), &error).verdict
            != TlsTrust::Check::Trusted)
        return QString();
    const QString stored = TlsTrust::serverCertificateFolder() + QStringLiteral("%1,%2.crt").arg(remote.host).arg(remote.port);
    if (served == QLatin1String("link")) {
        const QString elsewhere = m_home->path() + QStringLiteral("/notes.txt");
        QFile note(elsewhere);
        if (!note.open(QIODevice::WriteOnly) || note.write(own) != own.size())
            return QString();
        note.close();
        if (!QFile::remove(stored) || !QFile::link(elsewhere, stored))
            return QString();
    } else if (served == QLatin1String("open folder")) {
        if (::chmod(QFile::encodeName(TlsTrust::serverCertificateFolder()).constData(), 0777) != 0)
            return QString();
    }
    return url;
}

void TestTlsPorts::impostorRefused_data()
{
    QTest::addColumn<QString>("served");
    QTest::addColumn<QByteArray>("connectionSays");
    QTest::addColumn<int>("trustExit"); // of trust --yes
    QTest::addColumn<QByteArray>("trustSays");

    const QByteArray changed = "shows another certificate than the one trusted for it";
    QTest::newRow("second trusted server's key") << "other key" << changed << 0 << QByteArray("Another certificate is trusted");
    QTest::newRow("certificate it signed") << "signed" << changed << 1 << QByteArray("not stored: the certificate is signed by");
    QTest::newRow("another name") << "another name" << QByteArray("is not trusted (SHA-256 fingerprint") << 0
                                  << QByteArray("Trusted: stored as");
    QTest::newRow("expired") << "expired" << QByteArray("the server's certificate expired on 2021-03-01: renew the server's key")
                             << 1 << QByteArray("not stored: the certificate expired on 2021-03-01");
    QTest::newRow("not yet valid") << "future" << QByteArray("is not valid before 2098-01-01") << 1
                                   << QByteArray("not stored: the certificate is not valid before 2098-01-01");
    QTest::newRow("planted link") << "link" << QByteArray("is a symbolic link or not a plain file, and is not followed")
                                  << 1 << QByteArray("is a symbolic link");
    QTest::newRow("folder others may write") << "open folder" << QByteArray("may be written by other users") << 1
                                             << QByteArray("may be written by other users");
}

// A server is trusted only with the very certificate stored for its own
// HOST,PORT, in a folder and file that are the user's alone: every other case
// ends before anything reaches the device, and trust stores only what a
// connection would accept.
void TestTlsPorts::impostorRefused()
{
    QFETCH(QString, served);
    QFETCH(QByteArray, connectionSays);
    QFETCH(int, trustExit);
    QFETCH(QByteArray, trustSays);
    REQUIRE_KEYS();
    const QString url = prepareImpostor(served);
    QVERIFY2(!url.isEmpty(), "the certificates for the row cannot be made");
    const QString folder = TlsTrust::serverCertificateFolder();
    const QString notes = m_home->path() + QStringLiteral("/notes.txt");
    const QByteArray notesBefore = contents(notes);

    const CtlRun on = runCtl({"--port", url, "--baud", "38400", "on", "3"});
    QVERIFY2(on.exitCode == 3, qPrintable(context(on)));
    QVERIFY2(on.err.contains(connectionSays), qPrintable(context(on)));
    if (served != QLatin1String("another name"))
        QVERIFY2(!on.err.contains("trust it with"), qPrintable(context(on)));
    QCOMPARE(m_sim->receivedFrames().size(), 0);

    // trust never calls such a server trusted already.
    const CtlRun asked = runCtl({"trust", url});
    QVERIFY2(asked.exitCode == 1 && !asked.out.contains("trusted already"), qPrintable(context(asked)));
    const CtlRun trusted = runCtl({"trust", "--yes", url});
    QVERIFY2(trusted.exitCode == trustExit, qPrintable(context(trusted)));
    QVERIFY2((trusted.out + trusted.err).contains(trustSays), qPrintable(context(trusted)));
    // Nothing was written through the link, and the folder was left as it was.
    QCOMPARE(contents(notes), notesBefore);
    if (served == QLatin1String("open folder"))
        QCOMPARE(QFileInfo(folder).permissions() & QFile::WriteOther, QFile::WriteOther);
    if (trustExit == 0) {
        const CtlRun now = runCtl({"--port", url, "--baud", "38400", "on", "3"});
        QVERIFY2(now.exitCode == 0, qPrintable(context(now)));
    } else {
        QCOMPARE(m_sim->receivedFrames().size(), 0);
    }
}

// A certificate with hundreds of names, longer than most, is trusted and
// then accepted.
void TestTlsPorts::largeCertificateTrusted()
{
    REQUIRE_KEYS();
    const MadeCertificate big = makeCertificate(m_home->path(), "big", "tx8-test-big", "20240101000000Z",
                                                "20990101000000Z", {}, 700);
    QVERIFY(!big.key.isEmpty());
    QVERIFY2(QFileInfo(big.certificate).size() > 16 * 1024, qPrintable(QString::number(QFileInfo(big.certificate).size())));
    const QString url = deviceBehind(Ser2net::Kind::Rfc2217, Ser2net::Login::ClientCertificate, QString(),
                                     {big.key, big.certificate, m_serverFiles.authFolder});
    const CtlRun trusted = runCtl({"trust", "--yes", url});
    QVERIFY2(trusted.exitCode == 0, qPrintable(context(trusted)));
    QVERIFY2(trusted.out.contains(opensslSays({"-fingerprint", "-sha256"}, big.certificate).toLatin1()),
             qPrintable(context(trusted)));
    const CtlRun on = runCtl({"--port", url, "--baud", "38400", "on", "3"});
    QVERIFY2(on.exitCode == 0, qPrintable(context(on)));
    QVERIFY(m_sim->model().channelState(2));
}

void TestTlsPorts::missingLibraryNamed_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("TLS module") << "libgensio_ssl.so" << "rfc2217+tls://127.0.0.1:1"
                                << QByteArray("the TLS module cannot be loaded");
    QTest::newRow("TLS module, trust") << "libgensio_ssl.so" << "trust"
                                       << QByteArray("the TLS module cannot be loaded");
    QTest::newRow("network library") << "libgensio.so.4" << "rfc2217://127.0.0.1:1"
                                     << QByteArray("the network library cannot be loaded");
}

// Where a library is not installed, the message says which; nothing is
// connected to.
void TestTlsPorts::missingLibraryNamed()
{
    QFETCH(QString, library);
    QFETCH(QString, port);
    QFETCH(QByteArray, says);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(HIDELIBRARY_PATH));
    env.insert(QStringLiteral("TX8_HIDE_LIBRARY"), library);
    // In the sanitizer build the shim comes before the sanitizer's run-time.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    const QStringList arguments = port == QLatin1String("trust")
        ? QStringList{"trust", "--yes", "rfc2217+tls://127.0.0.1:1"}
        : QStringList{"--port", port, "--baud", "38400", "status"};
    const CtlRun run = runCtl(arguments, env);
    QVERIFY2(run.exitCode == 3, qPrintable(context(run)));
    QVERIFY2(run.err.contains(says), qPrintable(context(run)));
}

void TestTlsPorts::windowSaysWhy_data()
{
    QTest::addColumn<QString>("served");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("says"); // %FP: the shown certificate's fingerprint, %URL: the port
    QTest::newRow("not trusted") << "" << int(OpenFailure::Untrusted)
                                 << QStringLiteral("Отпечаток SHA-256: %FP. Если это сертификат вашего сервера, "
                                                   "добавьте его в доверенные командой: tx8ctl trust %URL");
    QTest::newRow("another server's key") << "other key" << int(OpenFailure::CertChanged)
                                          << QStringLiteral("Сервер предъявил не тот сертификат");
    QTest::newRow("expired") << "expired" << int(OpenFailure::CertExpired)
                             << QStringLiteral("Срок действия сертификата сервера истёк 2021-03-01. Обновите ключ сервера");
    QTest::newRow("open folder") << "open folder" << int(OpenFailure::TrustWritable)
                                 << QStringLiteral("могут изменять другие пользователи");
}

// The window gives the same reasons under its open-failure box, in its own
// words, and nothing reaches the device.
void TestTlsPorts::windowSaysWhy()
{
    QFETCH(QString, served);
    QFETCH(int, cause);
    QFETCH(QString, says);
    REQUIRE_KEYS();
    const QString url = served.isEmpty() ? deviceBehind(Ser2net::Kind::Rfc2217, Ser2net::Login::CertAuth, ClientUser)
                                         : prepareImpostor(served);
    QVERIFY(!url.isEmpty());
    MessageLog log;
    QVERIFY(!OpenPort(url, 38400, 0));
    QCOMPARE(log.errors.size(), 1);
    QCOMPARE(int(log.errors.first().cause), cause);
    QCOMPARE(log.messages.first(), QStringLiteral("Ошибка при открытии порта (CreateFile)"));
    const QString expected =
        QString(says)
            .replace(QLatin1String("%FP"), opensslSays({"-fingerprint", "-sha256"}, m_serverFiles.certificate))
            .replace(QLatin1String("%URL"), url);
    QVERIFY2(log.reasons.first().contains(expected), qPrintable(log.reasons.first()));
    QCOMPARE(m_sim->receivedFrames().size(), 0);
}

QTEST_GUILESS_MAIN(TestTlsPorts)
#include "tst_tlsports.moc"
