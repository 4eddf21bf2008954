/*
 * Looks for announced serial ports on the network and either prints them or adds them to a search.
 * Both public functions start with discoverFor(), so they share the request's time limit.
 * discoverCommand() keeps unusable ports in its listing with the reason, and sends results to
 * standard output and remarks to standard error. withDiscoveredPorts() returns a changed copy of
 * the request and treats a failed discovery as a remark, not as an end.
 */
#include "Discover.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ExitCodes.h"
#include "PortDiscovery.h"
#include "Report.h"
#include "StandardOutput.h"

using PortDiscovery::AnnouncedPort;
using PortDiscovery::Discovery;

namespace {

Discovery discoverFor(const CtlRequest &request)
{
    // Zero or a negative value means that no limit was given, and discover() then applies its own
    // default.
    return request.discoverTimeoutMs > 0 ? PortDiscovery::discover(request.discoverTimeoutMs)
                                         : PortDiscovery::discover();
}

QJsonObject portObject(const AnnouncedPort &port)
{
    QJsonObject o;
    // The key stays present as null for an unusable port, so a reader can test it without checking
    // for a missing key.
    o[QStringLiteral("url")] = port.usable() ? QJsonValue(port.url) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("name")] = port.name;
    o[QStringLiteral("host")] = port.host;
    o[QStringLiteral("address")] = port.address;
    o[QStringLiteral("port")] = int(port.port);
    o[QStringLiteral("stack")] = port.stack;
    o[QStringLiteral("usable")] = port.usable();
    if (!port.usable())
        o[QStringLiteral("reason")] = port.unusable;
    for (const auto &field : port.fields)
        o[field.first] = field.second;
    return o;
}

// One line a port, tab-separated: the URL (or "-"), the name, the host, then
// the identity as key=value, or why the port cannot be used. Every field is
// plain text without tabs or line breaks (AnnouncedPort).
QString portLine(const AnnouncedPort &port)
{
    QStringList columns = {port.usable() ? port.url : QStringLiteral("-"), port.name, port.host};
    if (!port.usable())
        columns << QStringLiteral("not usable: ") + port.unusable;
    for (const auto &field : port.fields)
        columns << field.first + QLatin1Char('=') + field.second;
    return columns.join(QLatin1Char('\t'));
}

const char *const TimedOutNote = "the time ran out before every announcement was resolved; "
                                 "a longer --timeout may find more";

} // namespace

int discoverCommand(const CtlRequest &request)
{
    const Discovery discovery = discoverFor(request);
    const int code = discovery.outcome == Discovery::Outcome::Done ? ExitCodes::Done : ExitCodes::NoDiscovery;
    // A failure is printed in JSON mode too, besides the document's error key. The timeout note is
    // left out there because the document carries timedOut; running out of time does not change
    // the exit code.
    if (code != ExitCodes::Done)
        Report::printError(discovery.error);
    else if (discovery.timedOut && !request.json)
        Report::printError(QLatin1String(TimedOutNote));

    if (request.json) {
        QJsonObject doc;
        doc[QStringLiteral("command")] = request.commandName;
        QJsonArray ports;
        for (const AnnouncedPort &port : discovery.ports)
            ports.append(portObject(port));
        doc[QStringLiteral("ports")] = ports;
        doc[QStringLiteral("timedOut")] = discovery.timedOut;
        if (code != ExitCodes::Done)
            doc[QStringLiteral("error")] = discovery.error;
        doc[QStringLiteral("exit")] = code;
        StandardOutput::write(QJsonDocument(doc).toJson(QJsonDocument::Indented));
        return code;
    }
    // With no ports this stays empty, and the exit code is still 0 if the discovery itself
    // succeeded.
    QByteArray out;
    for (const AnnouncedPort &port : discovery.ports)
        out += portLine(port).toUtf8() + '\n';
    StandardOutput::write(out);
    return code;
}

CtlRequest withDiscoveredPorts(const CtlRequest &request)
{
    CtlRequest widened = request;
    const Discovery discovery = discoverFor(request);
    if (discovery.outcome != Discovery::Outcome::Done) {
        Report::printError(QStringLiteral("--discover: %1; searching the other ports").arg(discovery.error));
        return widened;
    }
    // The check runs against the growing list, so a URL announced twice is added once: candidates
    // A, B with URLs B, C, C become A, B, C. Earlier entries keep their places and are searched
    // first.
    for (const QString &url : PortDiscovery::urls(discovery))
        if (!widened.candidates.contains(url))
            widened.candidates.append(url);
    return widened;
}
