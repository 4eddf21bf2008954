#include "Wording.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace Wording {

namespace {

using Step = tvx::OpenError::Step;

// Why the open step failed, for the causes the link tells apart.
struct CauseText
{
    OpenFailure cause;
    const char *text;
};
const CauseText Causes[] = {
    {OpenFailure::NoName, "no port name was given"},
    {OpenFailure::Missing, "there is no such port (is the adapter plugged in, is the name right?)"},
    {OpenFailure::Held, "another program is using it"},
    {OpenFailure::NoPermission, "permission denied (add the user to the group dialout: "
                                "sudo usermod -aG dialout $USER, then log in again)"},
    {OpenFailure::NoHost, "the server's name does not resolve"},
    {OpenFailure::Refused, "the server refused the connection (nobody listens there, or another client has the port)"},
    {OpenFailure::NoAnswer, "the server did not answer in time"},
    {OpenFailure::NoComPort, "the server does not answer the serial port settings (RFC 2217): is it a plain "
                             "Telnet or raw port? (ser2net: telnet(rfc2217) in the accepter)"},
    {OpenFailure::CertRejected, "the server did not accept the client certificate (is it among the server's "
                                "allowed certificates for this user?)"},
    {OpenFailure::NoClientKey, "no client key, and the server wants a client certificate: make one with "
                               "gtlssh-keygen keygen (~/.gtlssh/keycerts/HOST,PORT.key, HOST.key or ~/.gtlssh/default.key)"},
    {OpenFailure::GivenUp, "the wait for the server was stopped"},
};

QString cause(const tvx::OpenError &error)
{
    switch (error.cause) {
    case OpenFailure::Untrusted:
        return QStringLiteral("the server's certificate is not trusted (SHA-256 fingerprint %1); "
                              "if that is your server's certificate, trust it with: tx8ctl trust %2")
            .arg(error.systemText, error.port);
    case OpenFailure::KeyUnsafe:
        return QStringLiteral("the key %1 may be read by others, so it is not used (chmod 600 %1)")
            .arg(error.systemText);
    default:
        break;
    }
    for (const CauseText &c : Causes) {
        if (c.cause != error.cause)
            continue;
        // A server that turned us away may have said why in its own words.
        if (c.cause == OpenFailure::Refused && !error.systemText.isEmpty())
            return QStringLiteral("%1; the server said: \"%2\"").arg(QLatin1String(c.text), error.systemText);
        return QLatin1String(c.text);
    }
    // Anything else in the system's own words.
    return error.systemText.isEmpty() ? QStringLiteral("system error") : error.systemText;
}

// What went wrong at a step after the open, without the port's name.
struct StepText
{
    Step step;
    const char *text;
};
const StepText SetupSteps[] = {
    {Step::GetTimeouts, "cannot be set up: its time-outs cannot be read"},
    {Step::SetTimeouts, "cannot be set up: its time-outs cannot be set"},
    {Step::GetState, "cannot be set up: its line settings cannot be read"},
    {Step::SetState, "refuses the rate"},
};

QString problem(const tvx::OpenError &error)
{
    if (error.step == Step::Open)
        return QStringLiteral("cannot be opened: ") + cause(error);
    for (const StepText &s : SetupSteps)
        if (s.step == error.step)
            return QLatin1String(s.text);
    return QString();
}

// One attempt of a search, without port or rate.
QString attemptText(const DeviceSearch::Attempt &a)
{
    if (!a.opened)
        return problem(a.openError);
    if (!a.lostReason.isEmpty())
        return QStringLiteral("the connection was lost: ") + a.lostReason;
    return a.read == DeviceCommands::Outcome::Refused ? QStringLiteral("an error reply") : QStringLiteral("no reply");
}

} // namespace

QString openError(const tvx::OpenError &error)
{
    const QString text = QStringLiteral("the port %1 %2").arg(error.port, problem(error));
    return error.step == Step::SetState ? text + QStringLiteral(" %1 baud").arg(error.baud) : text;
}

QString outcome(DeviceCommands::Outcome o, const QString &what)
{
    return o == DeviceCommands::Outcome::NoReply ? QStringLiteral("no reply from the device to %1").arg(what)
                                                 : QStringLiteral("the device answered %1 with an error").arg(what);
}

QString connectionLost(const QString &port, const QString &reason)
{
    return QStringLiteral("the connection to %1 was lost: %2").arg(port, reason);
}

QString connectionLostDuring(const QString &what, const QString &reason)
{
    return QStringLiteral("no reply to %1: the connection was lost: %2").arg(what, reason);
}

QString searchSummary(const DeviceSearch::Result &result)
{
    // Per port, in order, each kind of failure with the rates it came at.
    QStringList ports;
    QList<QList<QPair<QString, QStringList>>> failures;
    for (const DeviceSearch::Attempt &a : result.attempts) {
        if (ports.isEmpty() || ports.last() != a.port) {
            ports << a.port;
            failures.append(QList<QPair<QString, QStringList>>());
        }
        auto &kinds = failures.last();
        const QString text = attemptText(a);
        auto it = std::find_if(kinds.begin(), kinds.end(), [&text](const auto &k) { return k.first == text; });
        if (it == kinds.end()) {
            kinds.append(qMakePair(text, QStringList()));
            it = std::prev(kinds.end());
        }
        // A port that would not open failed whatever the rate.
        if (!a.portUnusable())
            it->second << QString::number(a.baud);
    }
    QStringList parts;
    for (int p = 0; p < ports.size(); ++p) {
        QStringList kinds;
        for (const auto &k : failures[p])
            kinds << (k.second.isEmpty() ? k.first : QStringLiteral("%1 at %2 baud").arg(k.first, k.second.join(QLatin1String(", "))));
        parts << ports[p] + QStringLiteral(": ") + kinds.join(QLatin1String(", "));
    }
    return parts.join(QLatin1String("; "));
}

QString fixedRateNote()
{
    return QStringLiteral("(raw TCP: only the time-outs are reckoned from it; the server sets the line's rate)");
}

} // namespace Wording
