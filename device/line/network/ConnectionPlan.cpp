#include "ConnectionPlan.h"

#include <QStringList>

#include <gensio/gensio_err.h>

namespace ConnectionPlan {

namespace {

using Security = PortNames::RemotePort::Security;

QString tcpLayer(const PortNames::RemotePort &port)
{
    // The host has passed PortNames' checks: no commas or parentheses that the
    // library would read as more of its own syntax. Every write here is small
    // (a frame, a setting) and waits for its answer: held back until the one
    // before is acknowledged (Nagle), it would wait for the far system's
    // delayed acknowledgement, some 40 ms; so nodelay.
    return QStringLiteral("tcp(nodelay),%1,%2").arg(connectHost(port.host)).arg(port.port);
}

Plan refused(OpenFailure failure, const QString &text = QString())
{
    Plan plan;
    plan.failure = failure;
    plan.failureText = text;
    return plan;
}

bool isNameError(int err)
{
    return err == GE_NOTFOUND || (err >= GE_UNKNOWN_NAME_ERROR && err <= GE_NAME_NET_NOT_UP);
}

// The TLS layers of a port behind TLS, with the layers above them, as the
// trust and keys allow.
Plan tlsPlan(const PortNames::RemotePort &port, const Credentials &credentials, const QString &top)
{
    const bool telnet = port.kind == PortNames::RemotePort::Kind::Rfc2217;
    if (credentials.keySearch == TlsTrust::KeySearch::Unsafe)
        return refused(OpenFailure::KeyUnsafe, credentials.key.keyPath);
    if (credentials.keySearch == TlsTrust::KeySearch::None && port.security == Security::CertAuth)
        return refused(OpenFailure::NoClientKey);
    QStringList paths;
    const bool offers = credentials.keySearch == TlsTrust::KeySearch::Found;
    if (offers)
        paths << credentials.key.keyPath << credentials.key.certificatePath;
    // The paths go into the library's option syntax, which has no quoting
    // we could rely on.
    static const QString syntax = QStringLiteral(",()\"'\\");
    for (const QString &path : paths)
        for (const QChar c : path)
            if (syntax.contains(c) || c.unicode() < 0x20)
                return refused(OpenFailure::Other,
                               QStringLiteral("the path %1 has characters the network library cannot take").arg(path));
    const QString keyOptions =
        offers ? QStringLiteral(",key=%1,cert=%2").arg(credentials.key.keyPath, credentials.key.certificatePath)
               : QString();

    Plan plan;
    plan.offersCertificate = offers;
    if (port.security == Security::Tls) {
        // No certificate authority (CA= empty): the server is trusted only
        // with the certificate stored for it, which the line compares when
        // the server shows it. Ours goes to a server that asks for one.
        plan.stack = top + QStringLiteral("ssl(CA=%1),").arg(keyOptions) + tcpLayer(port);
        plan.tlsDepth = telnet ? 1 : 0;
        return plan;
    }
    const QString user = port.user.isEmpty() ? credentials.loginName : port.user;
    for (const QChar c : user)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('.')
            && c != QLatin1Char('-'))
            return refused(OpenFailure::Other,
                           QStringLiteral("the login name \"%1\" cannot be used: name the user in the port").arg(user));
    plan.stack = top + QStringLiteral("certauth(username=%1%2),ssl(CA=),").arg(user, keyOptions) + tcpLayer(port);
    plan.tlsDepth = telnet ? 2 : 1;
    return plan;
}

} // namespace

Plan forPort(const PortNames::RemotePort &port, const Credentials &credentials)
{
    const bool telnet = port.kind == PortNames::RemotePort::Kind::Rfc2217;
    const QString top = telnet ? QStringLiteral("telnet(rfc2217),") : QString();
    if (port.security != Security::None)
        return tlsPlan(port, credentials, top);
    Plan plan;
    plan.stack = top + tcpLayer(port);
    return plan;
}

Plan forCertificate(const PortNames::RemotePort &port)
{
    if (port.security == Security::None)
        return refused(OpenFailure::Other, QStringLiteral("the port is not behind TLS"));
    // TLS alone: the certificate comes with its first answer.
    Plan plan;
    plan.stack = QStringLiteral("ssl(CA=),") + tcpLayer(port);
    plan.tlsDepth = 0;
    return plan;
}

QString connectHost(const QString &host)
{
    static const QLatin1String mapped("::ffff:");
    if (!host.startsWith(mapped, Qt::CaseInsensitive))
        return host;
    const QString v4 = host.mid(mapped.size());
    const QStringList parts = v4.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return host;
    for (const QString &part : parts) {
        bool ok = false;
        if (part.toUInt(&ok) > 255 || !ok)
            return host;
    }
    return v4;
}

Failure openFailure(const FailureFacts &f)
{
    const int err = f.error;
    if (err == GE_INTERRUPTED)
        return {OpenFailure::GivenUp, QString()};
    // The name service did not answer: the name cannot be resolved now.
    if (err == GE_RETRY && !f.connectionMade)
        return {OpenFailure::NoHost, f.errorText};
    if (f.certificateSeen && !f.serverTrusted)
        return {f.untrustedCause, f.untrustedText};
    // Behind TLS, a server that ends the connection without a word once our
    // certificate has reached it has not accepted it (ser2net checks it only
    // then); one whose port is in use says so.
    if (f.tls
        && (err == GE_AUTHREJECT || (f.certificateSeen && (err == GE_REMCLOSE || f.dropped) && f.serverWords.isEmpty())))
        return {f.offersCertificate ? OpenFailure::CertRejected : OpenFailure::NoClientKey, QString()};
    // Something answered that is no TLS server (a plain port named with +tls).
    if (f.tls && !f.certificateSeen && (err == GE_PROTOERR || err == GE_COMMERR))
        return {OpenFailure::Other, QStringLiteral("the server does not speak TLS on this port")};
    if (isNameError(err))
        return {OpenFailure::NoHost, f.errorText};
    // Refused outright, or turned away during the set-up, as a server does
    // whose port is in use. The text is only ever the server's own words.
    if (err == GE_CONNREFUSE || err == GE_REMCLOSE || f.dropped)
        return {OpenFailure::Refused, f.serverWords};
    if (err == GE_TIMEDOUT || err == GE_HOSTDOWN)
        return {OpenFailure::NoAnswer, f.errorText};
    // The library's code alone often only says to see its log: its log says
    // what happened.
    return {OpenFailure::Other, f.libraryLog.isEmpty() ? f.errorText : f.errorText + QLatin1String(": ") + f.libraryLog};
}

Failure serialPortFailure(const FailureFacts &f)
{
    // Not answered in time, or the server declined the COM-PORT option
    // outright (it sends bytes of its own but speaks no RFC 2217).
    const QString words = QStringLiteral("the server does not answer the serial port settings (RFC 2217)");
    if (f.error == GE_TIMEDOUT)
        return {OpenFailure::NoAnswer, words};
    if (f.error == GE_NOTSUP)
        return {OpenFailure::NoComPort, words};
    return openFailure(f);
}

QString lostReason(const LostFacts &f)
{
    // A server that asks for a client certificate checks it once the TLS
    // set-up is over, and on a raw port nothing else is waited for there: its
    // verdict comes as the end of the connection, before any byte.
    if (f.tls && !f.everReceived && f.rawTcp)
        return f.offersCertificate
            ? QStringLiteral("the server ended the TLS connection before it sent anything: "
                             "most likely it did not accept the client certificate")
            : QStringLiteral("the server ended the TLS connection before it sent anything: most likely it "
                             "wants a client certificate, and there is no key in ~/.gtlssh");
    return f.error == GE_REMCLOSE ? QStringLiteral("the server closed the connection") : f.errorText;
}

} // namespace ConnectionPlan
