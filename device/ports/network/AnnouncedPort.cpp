#include "AnnouncedPort.h"

#include <arpa/inet.h>

#include <cstring>

#include "PortNames.h"

namespace PortDiscovery {

const char *const ServiceType = "_iostream._tcp";

namespace {

// Bounds on what one announcement may bring. A DNS label (the service name)
// is at most 63 bytes and a TXT string at most 255; the rest keep a list
// readable and a flood of records small.
constexpr int MaxNameLength = 63;
constexpr int MaxHostLength = 255;
constexpr int MaxStackLength = 64;
constexpr int MaxFieldLength = 64;
constexpr int MaxTxtStrings = 64;

struct KnownStack
{
    const char *stack;
    const char *scheme;
};

// The accepter stacks a port of ours can speak, and the scheme of each.
const KnownStack KnownStacks[] = {
    {"telnet(rfc2217),tcp", "rfc2217"},
    {"tcp", "socket"},
    {"telnet(rfc2217),ssl,tcp", "rfc2217+tls"},
    {"ssl,tcp", "socket+tls"},
    {"telnet(rfc2217),certauth,ssl,tcp", "rfc2217+certauth"},
    {"certauth,ssl,tcp", "socket+certauth"},
};

// What becomes of a character from the network in a line of plain text.
enum class Keep { Character, Space, Nothing };

Keep kept(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control: // C0 and C1: tabs, line breaks, escapes
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return Keep::Space;
    case QChar::Other_Format: // bidirectional overrides, zero-width characters
    case QChar::Other_Surrogate: // half a pair
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return Keep::Nothing;
    default:
        return Keep::Character;
    }
}

// The value of a TXT key: DNS-SD keys compare without case, and the first
// string with a key is the one that counts.
bool txtValue(const QList<QByteArray> &txt, const QByteArray &key, QByteArray *value)
{
    const int count = qMin(int(txt.size()), MaxTxtStrings);
    for (int i = 0; i < count; ++i) {
        const QByteArray &entry = txt.at(i);
        const int equals = entry.indexOf('=');
        const QByteArray entryKey = equals < 0 ? entry : entry.left(equals);
        if (entryKey.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        *value = equals < 0 ? QByteArray() : entry.mid(equals + 1);
        return true;
    }
    return false;
}

// The address in our own digits, for a URL: a plain unicast IPv4 address, or
// an IPv6 address that needs no interface to be reached. False (with why)
// for anything else.
bool urlHost(const QByteArray &address, QString *host, QString *why)
{
    if (address.size() > 64 || address.contains('\0')) {
        *why = QStringLiteral("its address is not an IP address");
        return false;
    }
    const QByteArray text = address.trimmed();
    unsigned char bytes[16];
    char written[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET, text.constData(), bytes) == 1) {
        if (bytes[0] == 0 || bytes[0] >= 224) {
            *why = QStringLiteral("its address %1 is not a unicast address").arg(QString::fromLatin1(text));
            return false;
        }
        ::inet_ntop(AF_INET, bytes, written, sizeof written);
        *host = QString::fromLatin1(written);
        return true;
    }
    if (::inet_pton(AF_INET6, text.constData(), bytes) == 1) {
        static const unsigned char unspecified[16] = {};
        if (std::memcmp(bytes, unspecified, sizeof bytes) == 0 || bytes[0] == 0xff) {
            *why = QStringLiteral("its address %1 is not a unicast address").arg(QString::fromLatin1(text));
            return false;
        }
        if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) {
            *why = QStringLiteral("its address %1 is link-local, which needs the interface to be named")
                       .arg(QString::fromLatin1(text));
            return false;
        }
        ::inet_ntop(AF_INET6, bytes, written, sizeof written);
        *host = QLatin1Char('[') + QString::fromLatin1(written) + QLatin1Char(']');
        return true;
    }
    *why = QStringLiteral("its address is not an IP address");
    return false;
}

} // namespace

QList<QString> identityKeys()
{
    return {QStringLiteral("devicetype"), QStringLiteral("idVendor"),     QStringLiteral("idProduct"),
            QStringLiteral("serial"),     QStringLiteral("manufacturer"), QStringLiteral("product")};
}

QString AnnouncedPort::field(const QString &key) const
{
    for (const auto &pair : fields)
        if (pair.first == key)
            return pair.second;
    return QString();
}

QString plainText(const QByteArray &bytes, int maxLength)
{
    // A character is at most four bytes: more than that can never be kept.
    const QList<uint> text = QString::fromUtf8(bytes.left(4 * maxLength + 4)).toUcs4();
    QString plain;
    for (const uint c : text) {
        switch (kept(c)) {
        case Keep::Character:
            plain += QChar::fromUcs4(c);
            break;
        case Keep::Space:
            plain += QLatin1Char(' ');
            break;
        case Keep::Nothing:
            break;
        }
    }
    plain = plain.simplified();
    if (plain.size() > maxLength) {
        plain.truncate(maxLength);
        // Never half a surrogate pair at the cut.
        if (plain.back().isHighSurrogate())
            plain.chop(1);
    }
    return plain;
}

bool isSer2net(const ServiceRecord &record)
{
    QByteArray provider;
    return txtValue(record.txt, "provider", &provider) && provider == "ser2net";
}

AnnouncedPort portFromRecord(const ServiceRecord &record)
{
    AnnouncedPort port;
    port.name = plainText(record.name, MaxNameLength);
    port.host = plainText(record.host, MaxHostLength);
    port.address = plainText(record.address, 64);
    port.port = record.port;

    QByteArray stack;
    const bool hasStack = txtValue(record.txt, "gensiostack", &stack);
    port.stack = plainText(stack, MaxStackLength);
    for (const QString &key : identityKeys()) {
        QByteArray value;
        if (txtValue(record.txt, key.toLatin1(), &value))
            port.fields.append({key, plainText(value, MaxFieldLength)});
    }

    const char *scheme = nullptr;
    for (const KnownStack &known : KnownStacks)
        if (hasStack && stack == known.stack)
            scheme = known.scheme;
    if (!scheme) {
        port.unusable = hasStack ? QStringLiteral("its stack \"%1\" is not one tx8Test speaks").arg(port.stack)
                                 : QStringLiteral("it announces no stack");
        return port;
    }
    QString host;
    if (!urlHost(record.address, &host, &port.unusable))
        return port;
    if (record.port == 0) {
        port.unusable = QStringLiteral("it announces port 0");
        return port;
    }
    const QString url = QStringLiteral("%1://%2:%3").arg(QLatin1String(scheme), host).arg(record.port);
    // The same check as a name the user types: whatever passed the steps
    // above must still be a network port, never a local one.
    const PortNames::PortAddress parsed = PortNames::addressOf(url);
    if (parsed.kind != PortNames::PortAddress::Kind::Network) {
        port.unusable = QStringLiteral("its address does not make a port name");
        return port;
    }
    port.url = url;
    return port;
}

} // namespace PortDiscovery
