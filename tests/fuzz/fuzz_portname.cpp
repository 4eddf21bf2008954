// Port names as a user may type them: whatever PortNames accepts as a port on
// the network must be something the network library reads as one host and
// one port, and nothing more of its own syntax.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "PortNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    PortNames::RemotePort remote;
    QString error;
    if (PortNames::parseRemote(name, &remote, &error)) {
        if (remote.host.isEmpty() || remote.port == 0)
            std::abort();
        for (const QChar c : remote.host)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')
                && c != QLatin1Char(':'))
                std::abort();
        if (name.mid(name.lastIndexOf(QLatin1Char(':')) + 1).toInt() != remote.port)
            std::abort();
        // The user goes into the library's options too: nothing of its syntax,
        // and only on the forms that log in.
        if (!remote.user.isEmpty() && remote.security == PortNames::RemotePort::Security::None)
            std::abort();
        for (const QChar c : remote.user)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')
                && c != QLatin1Char('_'))
                std::abort();
    } else if (error.isEmpty()) {
        std::abort(); // a refusal always says why
    }
    // The address a name is taken apart into once says what the parser says.
    const bool parsed = PortNames::parseRemote(name, &remote);
    const PortNames::PortAddress address = PortNames::addressOf(name);
    if (address.name != name || address.isRemote() != PortNames::isRemote(name)
        || (address.kind == PortNames::PortAddress::Kind::Network) != parsed
        || (parsed && (address.network.host != remote.host || address.network.port != remote.port
                       || address.network.user != remote.user || address.network.kind != remote.kind
                       || address.network.security != remote.security))
        || (address.kind == PortNames::PortAddress::Kind::Invalid && address.error.isEmpty()))
        std::abort();
    QStringList names;
    if (PortNames::parseList(name, &names, &error))
        for (const QString &entry : names)
            if (PortNames::isRemote(entry) && !PortNames::parseRemote(entry, nullptr))
                std::abort();
    return 0;
}
