/*
 * Turns open errors, search results and certificate checks into one-line English messages, without
 * keeping any state. An open error runs from openError() through problem(), which picks the words
 * by step, to cause(), which picks them by reason. These inner texts are fragments that carry on a
 * sentence begun by the caller, so they start in lower case and have no full stop. Search
 * summaries use problem() as well, so a port that fails to open is described alike in both places.
 */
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
// Holds the causes whose text needs no detail from the error. Those that quote a date, path,
// fingerprint or port are worded in the switch in cause(), which is tried first.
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
    {OpenFailure::TlsMissing, "the TLS module cannot be loaded (libgensio_ssl of the network library, with "
                              "OpenSSL's libssl; on Debian in the packages libgensio4 and libssl3)"},
    {OpenFailure::NetworkMissing, "the network library cannot be loaded (libgensio; on Debian the package "
                                  "libgensio4)"},
};

// What to do about a server certificate whose time is over: a new one
// comes with a new key.
const char *const RenewKey = "renew the server's key (on the server: gtlssh-keygen --keydir /etc/ser2net serverkey "
                             "ser2net, then restart ser2net; its certificates last a year)";

QString cause(const tvx::OpenError &error)
{
    // What systemText holds depends on the cause: a fingerprint for Untrusted, a date for
    // CertExpired, a path for KeyUnsafe. A new case must match what the link puts there.
    switch (error.cause) {
    case OpenFailure::Untrusted:
        // The port is repeated as the link names it, so that the command at the end can be copied
        // as it stands.
        return QStringLiteral("the server's certificate is not trusted (SHA-256 fingerprint %1); "
                              "if that is your server's certificate, trust it with: tx8ctl trust %2")
            .arg(error.systemText, error.port);
    case OpenFailure::CertChanged:
        return QStringLiteral("the server shows another certificate than the one trusted for it (SHA-256 "
                              "fingerprint %1): someone may be posing as the server; if its key was renewed, "
                              "compare the fingerprint with the server's and trust it again with: tx8ctl trust %2")
            .arg(error.systemText, error.port);
    case OpenFailure::CertExpired:
        // RenewKey lands in mid-sentence: "expired on DATE: renew the server's key (...), then
        // trust the new certificate with: ...". It must therefore stay a clause without a full
        // stop.
        return QStringLiteral("the server's certificate expired on %1: %2, then trust the new certificate "
                              "with: tx8ctl trust %3")
            .arg(error.systemText, QLatin1String(RenewKey), error.port);
    case OpenFailure::CertNotYetValid:
        return QStringLiteral("the server's certificate is not valid before %1: check the clock here and on "
                              "the server")
            .arg(error.systemText);
    case OpenFailure::TrustWritable:
        // Shares its words with the trust command, so a store that is not believed reads the same
        // when connecting and when storing; systemText is the path here.
        return unsafeTrust(TlsTrust::Unsafe::OthersMayWrite, error.systemText);
    case OpenFailure::TrustForeign:
        return unsafeTrust(TlsTrust::Unsafe::OtherOwner, error.systemText);
    case OpenFailure::TrustNotPlain:
        return unsafeTrust(TlsTrust::Unsafe::NotPlain, error.systemText);
    case OpenFailure::KeyUnsafe:
        // arg() replaces each occurrence of %1, so the path appears in the explanation and again
        // in the chmod command.
        return QStringLiteral("the key %1 may be read by others, so it is not used (chmod 600 %1)")
            .arg(error.systemText);
    case OpenFailure::NotSerial:
        return QStringLiteral("%1 is not a serial port").arg(error.systemText);
    case OpenFailure::RuntimeDirOpen:
        return QStringLiteral("the virtual ports are looked up only in a runtime folder of your own, and "
                              "others may enter %1 (XDG_RUNTIME_DIR; chmod 700 %1)")
            .arg(error.systemText);
    case OpenFailure::RuntimeDirForeign:
        return QStringLiteral("the virtual ports are looked up only in a runtime folder of your own, and "
                              "%1 (XDG_RUNTIME_DIR) belongs to another user")
            .arg(error.systemText);
    // Leads on to the table. Because of this default the compiler does not warn of a new cause
    // without a text; it would end up with the system's own words.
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
// Each text follows "the port NAME " directly, so it begins with a verb. The rate is missing from
// the last one because openError() and searchSummary() each add it in their own way.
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
    // A step that is neither Open nor in SetupSteps gives an empty text, so a new step needs a row
    // there.
    return QString();
}

// One attempt of a search, without port or rate.
QString attemptText(const DeviceSearch::Attempt &a)
{
    // The order matters: how the connection ended or what was read is only looked at for a port
    // that did open.
    if (!a.opened)
        return problem(a.openError);
    // Comes before the read outcome, as a dropped connection would otherwise be passed off as a
    // silent device.
    if (!a.lostReason.isEmpty())
        return QStringLiteral("the connection was lost: ") + a.lostReason;
    return a.read == DeviceLink::Outcome::Refused ? QStringLiteral("an error reply") : QStringLiteral("no reply");
}

} // namespace

QString openError(const tvx::OpenError &error)
{
    // Both values go in with one arg() call, which fills the places in a single pass: a "%2"
    // inside a port's URL is left alone, where chained calls would replace it.
    const QString text = QStringLiteral("the port %1 %2").arg(error.port, problem(error));
    // Only the refused rate needs the number: with 300 baud the message ends "refuses the rate 300
    // baud". arg() works on the short literal alone, not on the text before it.
    return error.step == Step::SetState ? text + QStringLiteral(" %1 baud").arg(error.baud) : text;
}

QString outcome(DeviceLink::Outcome o, const QString &what)
{
    // Knows only two outcomes: whatever is not NoReply is reported as an error answer. Callers
    // must therefore not pass a successful one.
    return o == DeviceLink::Outcome::NoReply ? QStringLiteral("no reply from the device to %1").arg(what)
                                                 : QStringLiteral("the device answered %1 with an error").arg(what);
}

QString connectionLost(const QString &port, const QString &reason)
{
    return QStringLiteral("the connection to %1 was lost: %2").arg(port, reason);
}

QString connectionLostDuring(const QString &what, const QString &reason)
{
    // Names the exchange instead of the port, and starts like outcome()'s "no reply" so that both
    // read alike.
    return QStringLiteral("no reply to %1: the connection was lost: %2").arg(what, reason);
}

QString searchSummary(const DeviceSearch::Result &result)
{
    // Per port, in order, each kind of failure with the rates it came at.
    QStringList ports;
    // Runs parallel to ports: failures[p] belongs to ports[p], so the two must always grow
    // together. Each pair holds a failure's text and the rates at which it came.
    QList<QList<QPair<QString, QStringList>>> failures;
    for (const DeviceSearch::Attempt &a : result.attempts) {
        // Compares with the last port only, so the attempts on one port must follow each other; a
        // port that came back after another would get a second entry.
        if (ports.isEmpty() || ports.last() != a.port) {
            ports << a.port;
            failures.append(QList<QPair<QString, QStringList>>());
        }
        auto &kinds = failures.last();
        const QString text = attemptText(a);
        // Failures are grouped by their finished text, so two causes with the same words merge,
        // while a different detail starts a new group. Groups keep the order in which they first
        // came.
        auto it = std::find_if(kinds.begin(), kinds.end(), [&text](const auto &k) { return k.first == text; });
        if (it == kinds.end()) {
            kinds.append(qMakePair(text, QStringList()));
            // append() may move the list's storage and leaves the old iterator invalid, so it is
            // set again to the new last element.
            it = std::prev(kinds.end());
        }
        // A port that would not open failed whatever the rate.
        if (!a.portUnusable())
            it->second << QString::number(a.baud);
    }
    QStringList parts;
    for (int p = 0; p < ports.size(); ++p) {
        QStringList kinds;
        // An empty rate list marks a port that was unusable, and then "at ... baud" is dropped. No
        // reply at 115200 and 9600 and an error reply at 300 on ttyV0 give "ttyV0: no reply at
        // 115200, 9600 baud, an error reply at 300 baud".
        for (const auto &k : failures[p])
            kinds << (k.second.isEmpty() ? k.first : QStringLiteral("%1 at %2 baud").arg(k.first, k.second.join(QLatin1String(", "))));
        parts << ports[p] + QStringLiteral(": ") + kinds.join(QLatin1String(", "));
    }
    // With no attempts at all the result is an empty string.
    return parts.join(QLatin1String("; "));
}

QString untrustable(const TlsTrust::Validity &validity)
{
    // trustCommand() takes an empty result as leave to go on, so each verdict that must prevent
    // storing needs a text here. There is no default, which lets the compiler warn when a new
    // verdict has no case.
    switch (validity.verdict) {
    case TlsTrust::Validity::Storable: break;
    case TlsTrust::Validity::Unreadable: return QStringLiteral("the server's certificate cannot be read");
    case TlsTrust::Validity::Expired:
        return QStringLiteral("the certificate expired on %1, and a connection would refuse it: %2, then "
                              "trust the new one")
            .arg(validity.notAfter, QLatin1String(RenewKey));
    case TlsTrust::Validity::NotYetValid:
        return QStringLiteral("the certificate is not valid before %1, and a connection would refuse it until "
                              "then: check the clock here and on the server")
            .arg(validity.notBefore);
    case TlsTrust::Validity::NotSelfSigned:
        return QStringLiteral("the certificate is signed by %1, not by its own key: whoever holds that key "
                              "could make others in its name. Trust only a server's own certificate, as "
                              "gtlssh-keygen serverkey makes it")
            .arg(validity.issuer);
    }
    return QString();
}

QString unsafeTrust(TlsTrust::Unsafe unsafe, const QString &path)
{
    // Meant for a check that did find something: None has no text of its own and would get the one
    // for NotPlain below.
    switch (unsafe) {
    case TlsTrust::Unsafe::OthersMayWrite:
        return QStringLiteral("%1 may be written by other users, so no certificate there is believed "
                              "(chmod go-w %1)")
            .arg(path);
    case TlsTrust::Unsafe::OtherOwner:
        return QStringLiteral("%1 belongs to another user, so no certificate there is believed "
                              "(it must be yours: remove it, or ask its owner)")
            .arg(path);
    case TlsTrust::Unsafe::NotPlain:
    case TlsTrust::Unsafe::None:
        break;
    }
    return QStringLiteral("%1 is a symbolic link or not a plain file, and is not followed (remove it; "
                          "tx8ctl trust stores the certificate itself)")
        .arg(path);
}

QString fixedRateNote()
{
    // Brings its own parentheses because Report::text() puts it right behind the number, as in
    // "baud: 9600 (raw TCP: ...)".
    return QStringLiteral("(raw TCP: only the time-outs are reckoned from it; the server sets the line's rate)");
}

} // namespace Wording
