// What a connection to a network port is made of, and what each of its
// failures means: the library's description of the layers for every kind of
// port, and the cause and words the user gets for each failure.

#include <QTest>

#include <gensio/gensio_err.h>

#include "ConnectionPlan.h"

using ConnectionPlan::Credentials;
using ConnectionPlan::FailureFacts;
using ConnectionPlan::LostFacts;
using Kind = PortNames::RemotePort::Kind;
using Security = PortNames::RemotePort::Security;
using KeySearch = TlsTrust::KeySearch;

// The data tables below use these enums as columns, and QTest stores and fetches column values
// through Qt's metatype system, so each enum is declared to it here.
Q_DECLARE_METATYPE(OpenFailure)
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Security)
Q_DECLARE_METATYPE(KeySearch)

class TestConnectionPlan : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs the slots by name: stackForEachPort_data fills the table, then stackForEachPort
    // runs once for each row. Renaming one of a pair without the other leaves the test without its
    // rows.
    void stackForEachPort_data();
    void stackForEachPort();
    void certificateOnly();
    void openFailures_data();
    void openFailures();
    void serialPortFailures_data();
    void serialPortFailures();
    void lostReasons_data();
    void lostReasons();
};

namespace {

// The expected stacks below spell out both paths again, so a change here has to be made in those
// rows as well. The paths are compared as text only; this test creates no key files.
const TlsTrust::ClientKey Key{QStringLiteral("/home/ops/.gtlssh/default.key"),
                              QStringLiteral("/home/ops/.gtlssh/default.crt")};

// An omitted user stays a null string, which stands for a port that names no user.
PortNames::RemotePort port(Kind kind, Security security, const QString &host, quint16 number,
                           const QString &user = QString())
{
    PortNames::RemotePort p;
    p.kind = kind;
    p.security = security;
    p.host = host;
    p.port = number;
    p.user = user;
    return p;
}

} // namespace

void TestConnectionPlan::stackForEachPort_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Security>("security");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    // The outcome of the key search is given apart from the path. Rows with KeySearch::None still
    // pass a path, which shows that a path alone must not put a key into the stack.
    QTest::addColumn<KeySearch>("keySearch");
    QTest::addColumn<QString>("keyPath");
    // The layers run from the top one down to the TCP connection, with host and port number last.
    // It is empty when the plan fails.
    QTest::addColumn<QString>("stack");
    // The place of the ssl layer in the stack, counted from 0 at the top, or -1 where there is
    // none. In "telnet(...),certauth(...),ssl(...),tcp(...)" it is 2.
    QTest::addColumn<int>("tlsDepth");
    // True only in the rows where a key was found and its path stands in the stack, be it in the
    // ssl or the certauth layer.
    QTest::addColumn<bool>("offers");
    QTest::addColumn<OpenFailure>("failure");
    QTest::addColumn<QString>("failureText");

    const auto none = OpenFailure::None;
    QTest::newRow("rfc2217") << Kind::Rfc2217 << Security::None << "rack-7" << "" << KeySearch::None << Key.keyPath
                             << "telnet(rfc2217),tcp(nodelay),rack-7,4001" << -1 << false << none << "";
    QTest::newRow("raw tcp") << Kind::RawTcp << Security::None << "192.0.2.1" << "" << KeySearch::None << Key.keyPath
                             << "tcp(nodelay),192.0.2.1,4001" << -1 << false << none << "";
    QTest::newRow("ipv6") << Kind::Rfc2217 << Security::None << "fd00::7" << "" << KeySearch::None << Key.keyPath
                          << "telnet(rfc2217),tcp(nodelay),fd00::7,4001" << -1 << false << none << "";
    // An IPv4 address in its mapped IPv6 form goes to the library as plain IPv4, and the prefix is
    // recognised in capitals too.
    QTest::newRow("ipv4 mapped into ipv6")
        << Kind::RawTcp << Security::None << "::FFFF:192.0.2.1" << "" << KeySearch::None << Key.keyPath
        << "tcp(nodelay),192.0.2.1,4001" << -1 << false << none << "";
    QTest::newRow("mapped form that is no ipv4")
        << Kind::RawTcp << Security::None << "::ffff:192.0.2.300" << "" << KeySearch::None << Key.keyPath
        << "tcp(nodelay),::ffff:192.0.2.300,4001" << -1 << false << none << "";
    // With plain TLS the key and certificate belong to the ssl layer itself. Telnet lies above it,
    // hence depth 1.
    QTest::newRow("rfc2217 tls with a key")
        << Kind::Rfc2217 << Security::Tls << "rack-7" << "" << KeySearch::Found << Key.keyPath
        << "telnet(rfc2217),ssl(CA=,key=/home/ops/.gtlssh/default.key,"
           "cert=/home/ops/.gtlssh/default.crt),tcp(nodelay),rack-7,4001"
        << 1 << true << none << "";
    // For plain TLS a missing key is no failure: the stack is built without one and no certificate
    // is offered. Without Telnet on top, ssl is the first layer, depth 0.
    QTest::newRow("raw tls without a key")
        << Kind::RawTcp << Security::Tls << "rack-7" << "" << KeySearch::None << Key.keyPath
        << "ssl(CA=),tcp(nodelay),rack-7,4001" << 0 << false << none << "";
    // With certauth the key moves out of the ssl layer into the certauth layer, and ssl keeps only
    // "CA=". The port's own user "ops" wins over the login name "me".
    QTest::newRow("rfc2217 certauth as the port's user")
        << Kind::Rfc2217 << Security::CertAuth << "rack-7" << "ops" << KeySearch::Found << Key.keyPath
        << "telnet(rfc2217),certauth(username=ops,key=/home/ops/.gtlssh/default.key,"
           "cert=/home/ops/.gtlssh/default.crt),ssl(CA=),tcp(nodelay),rack-7,4001"
        << 2 << true << none << "";
    // The port names no user, so the login name "me" set in stackForEachPort takes its place.
    QTest::newRow("raw certauth as the login name")
        << Kind::RawTcp << Security::CertAuth << "rack-7" << "" << KeySearch::Found << Key.keyPath
        << "certauth(username=me,key=/home/ops/.gtlssh/default.key,cert=/home/ops/.gtlssh/default.crt),"
           "ssl(CA=),tcp(nodelay),rack-7,4001"
        << 1 << true << none << "";
    // The same search result that plain TLS gets by with is a failure here, since certauth logs in
    // with the key. A failed plan has no stack, depth -1 and offers nothing.
    QTest::newRow("certauth without a key")
        << Kind::Rfc2217 << Security::CertAuth << "rack-7" << "ops" << KeySearch::None << Key.keyPath << "" << -1
        << false << OpenFailure::NoClientKey << "";
    // A key found but unsafe must stop the plan, although TLS could go on without a key. The
    // failure text is just the path of that key.
    QTest::newRow("a key others may read")
        << Kind::Rfc2217 << Security::Tls << "rack-7" << "" << KeySearch::Unsafe << Key.keyPath << "" << -1 << false
        << OpenFailure::KeyUnsafe << Key.keyPath;
    // Commas separate the options in the stack string, so the one in "/home/o,ps" would end the
    // key option early. The plan is refused and no stack is made.
    QTest::newRow("a key path the library cannot take")
        << Kind::Rfc2217 << Security::Tls << "rack-7" << "" << KeySearch::Found << "/home/o,ps/default.key" << ""
        << -1 << false << OpenFailure::Other
        << "the path /home/o,ps/default.key has characters the network library cannot take";
    // The port's user is empty, so the login name "o ps" is the one that would be used, and its
    // space rules it out. The text tells the user the way round it: a user named in the port.
    QTest::newRow("a login name the library cannot take")
        << Kind::Rfc2217 << Security::CertAuth << "rack-7" << "o ps" << KeySearch::Found << Key.keyPath << "" << -1
        << false << OpenFailure::Other << "the login name \"o ps\" cannot be used: name the user in the port";
}

void TestConnectionPlan::stackForEachPort()
{
    QFETCH(Kind, kind);
    QFETCH(Security, security);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(KeySearch, keySearch);
    QFETCH(QString, keyPath);
    Credentials credentials;
    credentials.keySearch = keySearch;
    // The certificate path is the same in every row; only the key path varies.
    credentials.key = TlsTrust::ClientKey{keyPath, Key.certificatePath};
    credentials.loginName = QStringLiteral("me");

    const ConnectionPlan::Plan plan = ConnectionPlan::forPort(port(kind, security, host, 4001, user), credentials);
    // The failure is compared first: QTEST leaves the function at the first mismatch, so an
    // unexpected failure is reported as such and not as an empty stack.
    QTEST(plan.failure, "failure");
    QTEST(plan.failureText, "failureText");
    QTEST(plan.stack, "stack");
    QTEST(plan.tlsDepth, "tlsDepth");
    QTEST(plan.offersCertificate, "offers");
}

// forCertificate takes the port alone, without credentials, so no client key can get into its
// stack.
void TestConnectionPlan::certificateOnly()
{
    // Only as far as the certificate: no login and no Telnet, whatever the
    // port asks for on top.
    const ConnectionPlan::Plan plan =
        ConnectionPlan::forCertificate(port(Kind::Rfc2217, Security::CertAuth, "rack-7", 4102, "ops"));
    QVERIFY(plan.ok());
    QCOMPARE(plan.stack, QStringLiteral("ssl(CA=),tcp(nodelay),rack-7,4102"));
    QCOMPARE(plan.tlsDepth, 0);
    // A port without TLS has no certificate to fetch, so the plan must not be ok.
    QVERIFY(!ConnectionPlan::forCertificate(port(Kind::Rfc2217, Security::None, "rack-7", 4001)).ok());
}

void TestConnectionPlan::openFailures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("connectionMade");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("certificateSeen");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<bool>("offers");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("log");
    QTest::addColumn<OpenFailure>("failure");
    QTest::addColumn<QString>("text");

    // errorText is "ERROR" throughout, the fingerprint "AB:CD".
    QTest::newRow("given up") << GE_INTERRUPTED << true << false << false << false << false << false << "" << ""
                              << OpenFailure::GivenUp << "";
    // The only row where no connection object was made: the error alone, GE_RETRY, has to lead to
    // NoHost.
    QTest::newRow("name service did not answer")
        << GE_RETRY << false << false << false << false << false << false << "" << "" << OpenFailure::NoHost
        << "ERROR";
    QTest::newRow("name not found") << GE_NOTFOUND << true << false << false << false << false << false << "" << ""
                                    << OpenFailure::NoHost << "ERROR";
    // The text stays empty and "ERROR" is not passed on: this kind of failure says enough by
    // itself.
    QTest::newRow("refused") << GE_CONNREFUSE << true << false << false << false << false << false << "" << ""
                             << OpenFailure::Refused << "";
    // The server accepted the connection, sent a line and closed it. That counts as refused, and
    // the server's own words become the text.
    QTest::newRow("turned away with words")
        << GE_REMCLOSE << true << false << false << false << true << false << "Port already in use" << ""
        << OpenFailure::Refused << "Port already in use";
    QTest::newRow("no connection in time") << GE_TIMEDOUT << true << false << false << false << false << false << ""
                                           << "" << OpenFailure::NoAnswer << "ERROR";
    QTest::newRow("host down") << GE_HOSTDOWN << true << false << false << false << false << false << "" << ""
                               << OpenFailure::NoAnswer << "ERROR";
    // The text is the server's fingerprint, not the error text.
    QTest::newRow("untrusted server") << GE_CERTINVALID << true << true << true << false << false << true << ""
                                      << "" << OpenFailure::Untrusted << "AB:CD";
    QTest::newRow("client certificate rejected")
        << GE_AUTHREJECT << true << true << true << true << false << true << "" << "" << OpenFailure::CertRejected
        << "";
    // This row and the next share error, TLS and a trusted certificate. Here nothing was dropped
    // with words and no client certificate was offered, so the missing key is taken as the cause;
    // in the next one the server's words decide for Refused.
    QTest::newRow("closed after the certificate, no key")
        << GE_REMCLOSE << true << true << true << true << false << false << "" << "" << OpenFailure::NoClientKey
        << "";
    QTest::newRow("port in use behind tls")
        << GE_REMCLOSE << true << true << true << true << true << true << "Port already in use" << ""
        << OpenFailure::Refused << "Port already in use";
    // TLS was asked for but no certificate ever came, so the protocol error is put down to a
    // server without TLS, and a fixed sentence replaces "ERROR".
    QTest::newRow("no tls server there") << GE_PROTOERR << true << true << false << false << false << false << ""
                                         << "" << OpenFailure::Other << "the server does not speak TLS on this port";
    // The library's log is appended to the error text after a colon; the next row has no log and
    // must end without the colon.
    QTest::newRow("anything else, with the log")
        << GE_IOERR << true << false << false << false << false << false << "" << "ssl: bad record" << OpenFailure::Other
        << "ERROR: ssl: bad record";
    QTest::newRow("anything else, no log") << GE_IOERR << true << false << false << false << false << false << ""
                                           << "" << OpenFailure::Other << "ERROR";
}

void TestConnectionPlan::openFailures()
{
    FailureFacts f;
    QFETCH(int, error);
    QFETCH(bool, connectionMade);
    QFETCH(bool, tls);
    QFETCH(bool, certificateSeen);
    QFETCH(bool, trusted);
    QFETCH(bool, dropped);
    QFETCH(bool, offers);
    QFETCH(QString, words);
    QFETCH(QString, log);
    f.error = error;
    f.connectionMade = connectionMade;
    f.tls = tls;
    f.certificateSeen = certificateSeen;
    f.serverTrusted = trusted;
    // Only a certificate that was seen and not trusted has a fingerprint to show, so the other
    // rows leave this text empty.
    f.untrustedText = certificateSeen && !trusted ? QStringLiteral("AB:CD") : QString();
    f.dropped = dropped;
    f.offersCertificate = offers;
    f.serverWords = words;
    f.libraryLog = log;
    f.errorText = QStringLiteral("ERROR");
    const ConnectionPlan::Failure failure = ConnectionPlan::openFailure(f);
    QTEST(failure.failure, "failure");
    QTEST(failure.text, "text");
}

void TestConnectionPlan::serialPortFailures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<OpenFailure>("failure");
    QTest::addColumn<QString>("text");
    // Two rows share this text but differ in kind: a server that stays silent gives NoAnswer, one
    // that declines the option gives NoComPort.
    const QString noComPort = QStringLiteral("the server does not answer the serial port settings (RFC 2217)");
    QTest::newRow("no answer in time") << GE_TIMEDOUT << OpenFailure::NoAnswer << noComPort;
    QTest::newRow("option declined") << GE_NOTSUP << OpenFailure::NoComPort << noComPort;
    // The same error as in the openFailures rows, but without any words from the server, so the
    // text is empty.
    QTest::newRow("closed meanwhile") << GE_REMCLOSE << OpenFailure::Refused << "";
    QTest::newRow("given up") << GE_INTERRUPTED << OpenFailure::GivenUp << "";
}

void TestConnectionPlan::serialPortFailures()
{
    QFETCH(int, error);
    FailureFacts facts;
    facts.error = error;
    facts.errorText = QStringLiteral("ERROR");
    const ConnectionPlan::Failure failure = ConnectionPlan::serialPortFailure(facts);
    QTEST(failure.failure, "failure");
    QTEST(failure.text, "text");
}

void TestConnectionPlan::lostReasons_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("rawTcp");
    QTest::addColumn<bool>("everReceived");
    QTest::addColumn<bool>("offers");
    QTest::addColumn<QString>("reason");

    QTest::newRow("closed") << GE_REMCLOSE << false << false << true << false << "the server closed the connection";
    QTest::newRow("other error") << GE_IOERR << false << true << false << false << "ERROR";
    // With TLS 1.3 the client can finish its handshake before the server has judged the client
    // certificate, so a rejection may show only as a close after the open. Raw TCP, TLS and no
    // byte received together lead to this guess.
    QTest::newRow("raw tls, silent end, certificate offered")
        << GE_REMCLOSE << true << true << false << true
        << "the server ended the TLS connection before it sent anything: most likely it did not accept the client "
           "certificate";
    // Only the offered certificate differs from the row above, and it turns the advice from a key
    // not accepted to a key not there.
    QTest::newRow("raw tls, silent end, no key")
        << GE_REMCLOSE << true << true << false << false
        << "the server ended the TLS connection before it sent anything: most likely it wants a client "
           "certificate, and there is no key in ~/.gtlssh";
    // Once anything has been received the server had let the client in, so the close gets the
    // ordinary reason.
    QTest::newRow("raw tls after bytes") << GE_REMCLOSE << true << true << true << true
                                         << "the server closed the connection";
    // Differs from the first silent end only in rawTcp, which shows that the certificate guess is
    // kept to raw ports.
    QTest::newRow("rfc2217 tls, silent end") << GE_REMCLOSE << true << false << false << true
                                             << "the server closed the connection";
}

void TestConnectionPlan::lostReasons()
{
    LostFacts facts;
    QFETCH(int, error);
    QFETCH(bool, tls);
    QFETCH(bool, rawTcp);
    QFETCH(bool, everReceived);
    QFETCH(bool, offers);
    facts.error = error;
    facts.tls = tls;
    facts.rawTcp = rawTcp;
    facts.everReceived = everReceived;
    facts.offersCertificate = offers;
    facts.errorText = QStringLiteral("ERROR");
    QTEST(ConnectionPlan::lostReason(facts), "reason");
}

// Runs the test with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestConnectionPlan)
#include "tst_connectionplan.moc"
