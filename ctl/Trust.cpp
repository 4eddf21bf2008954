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
    std::fputs("Trust this certificate for the port? [y/N] ", stderr);
    std::fflush(stderr);
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return false;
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
    bool trusted = false;
    if (!line.fetchServerCertificate(address, &pem, &trusted)) {
        const tvx::OpenError error = tvx::OpenFailureOf(line, request.port);
        Report::printError(Wording::openError(error));
        return ExitCodes::CannotOpen;
    }

    QTextStream out(stdout);
    out << QStringLiteral("The server of %1 shows this certificate:\n").arg(request.port)
        << QStringLiteral("  subject: %1\n").arg(TlsTrust::subject(pem))
        << QStringLiteral("  SHA-256 fingerprint: %1\n").arg(TlsTrust::fingerprint(pem));
    out.flush();
    if (trusted) {
        out << "It is trusted already.\n";
        return ExitCodes::Done;
    }
    if (!request.yes) {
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
    QString storedAs;
    QString error;
    if (!TlsTrust::trustServer(remote.host, remote.port, pem, &storedAs, &error)) {
        Report::printError(error);
        return ExitCodes::DeviceError;
    }
    out << QStringLiteral("Trusted: stored as %1\n").arg(storedAs);
    return ExitCodes::Done;
}
