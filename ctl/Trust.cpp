/*
 * Fetches a server's certificate, shows it and, after consent, stores it for later connections.
 * trustCommand() passes a row of checks before it writes to the store: already trusted,
 * certificate not acceptable, store not believed, then the user's answer. The certificate's
 * details go to standard output, while the question and the errors go to standard error. A failed
 * fetch returns CannotOpen, and a refusal or failure after it returns DeviceError.
 */
#include "Trust.h"

#include <QTextStream>

#include <cstdio>

#include <unistd.h>

#include "ExitCodes.h"
#include "PortNames.h"
#include "RemoteLine.h"
#include "Report.h"
#include "TlsTrust.h"
#include "Wording.h"
#include "DeviceLink.h"

namespace {

// Asks on the terminal; anything but yes is no.
bool userAgrees()
{
    // Asked on standard error, so the question is still seen when standard output is redirected.
    std::fputs("Trust this certificate for the port? [y/N] ", stderr);
    std::fflush(stderr);
    char line[64] = {};
    // End of input or a read error counts as no.
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    // trimmed() drops the line end that fgets keeps: "Yes\n" becomes "yes", and a bare Enter
    // becomes empty, which is no.
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

} // namespace

int trustCommand(const CtlRequest &request)
{
    const PortNames::PortAddress &address = request.address;
    const PortNames::RemotePort &remote = address.network;
    RemoteLine line;
    QByteArray pem;
    TlsTrust::Check check;
    if (!line.fetchServerCertificate(address, &pem, &check)) {
        const tvx::OpenError error = tvx::OpenFailureOf(line, request.port);
        Report::printError(Wording::openError(error));
        return ExitCodes::CannotOpen;
    }

    const TlsTrust::Validity validity = TlsTrust::validity(pem);
    QTextStream out(stdout);
    out << QStringLiteral("The server of %1 shows this certificate:\n").arg(request.port)
        << QStringLiteral("  subject: %1\n").arg(TlsTrust::subject(pem))
        << QStringLiteral("  valid from %1 to %2\n").arg(validity.notBefore, validity.notAfter)
        << QStringLiteral("  SHA-256 fingerprint: %1\n").arg(TlsTrust::fingerprint(pem));
    // The stream has its own buffer; without this flush an error below could appear before the
    // certificate it speaks of.
    out.flush();
    if (check.verdict == TlsTrust::Check::Trusted) {
        out << "It is trusted already.\n";
        return ExitCodes::Done;
    }
    // Only what a connection would accept is stored: anything else would
    // be refused again at the next connection.
    const QString refusal = Wording::untrustable(validity);
    if (!refusal.isEmpty()) {
        Report::printError(QStringLiteral("not stored: ") + refusal);
        return ExitCodes::DeviceError;
    }
    // Checked before the question, so the user is not asked about something that could not be
    // stored anyway.
    if (check.verdict == TlsTrust::Check::Unsafe) {
        Report::printError(QStringLiteral("not stored: ") + Wording::unsafeTrust(check.unsafe, check.path));
        return ExitCodes::DeviceError;
    }
    if (check.verdict == TlsTrust::Check::Changed)
        out << QStringLiteral("Another certificate is trusted for this server (%1): trusting this one replaces it. "
                              "Do so only if the server's key was renewed.\n")
                   .arg(check.path);
    // Puts the warning about a replacement on the screen before the question.
    out.flush();
    if (!request.yes) {
        // A "yes" piped into standard input is not taken as consent; without a terminal only --yes
        // counts.
        if (!::isatty(STDIN_FILENO)) {
            Report::printError(QStringLiteral("not stored: confirm on a terminal, or give --yes once you have "
                                              "compared the fingerprint with the server's"));
            return ExitCodes::DeviceError;
        }
        if (!userAgrees()) {
            Report::printError(QStringLiteral("not stored"));
            return ExitCodes::DeviceError;
        }
    }
    QString error;
    // Stores the very bytes whose fingerprint was shown, without fetching again. The result is
    // checked anew, since the store may have changed while the user was deciding.
    const TlsTrust::Check stored = TlsTrust::trustServer(remote.host, remote.port, pem, &error);
    if (stored.verdict == TlsTrust::Check::Unsafe) {
        Report::printError(QStringLiteral("not stored: ") + Wording::unsafeTrust(stored.unsafe, stored.path));
        return ExitCodes::DeviceError;
    }
    if (stored.verdict != TlsTrust::Check::Trusted) {
        Report::printError(QStringLiteral("not stored: ") + error);
        return ExitCodes::DeviceError;
    }
    out << QStringLiteral("Trusted: stored as %1\n").arg(stored.path);
    return ExitCodes::Done;
}
