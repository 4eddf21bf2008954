/*
 * Lists the local serial ports among the request's candidates, as a JSON document or as
 * tab-separated lines. PortIdentity::present() supplies the entries, and both forms keep its
 * order. The two differ in how they show a missing value, and both return Done.
 */
#include "LocalPorts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CtlArguments.h"
#include "ExitCodes.h"
#include "PortIdentity.h"
#include "StandardOutput.h"

int portsCommand(const CtlRequest &request)
{
    const QList<PortIdentity::Identity> ports = PortIdentity::present(request.candidates);
    if (request.json) {
        QJsonArray list;
        for (const PortIdentity::Identity &p : ports) {
            QJsonObject o;
            o[QStringLiteral("name")] = p.name;
            o[QStringLiteral("path")] = p.path;
            // Identity values go in as they are: a port without a by-id name has an empty string
            // here, not the dash of the text form.
            o[QStringLiteral("byId")] = p.byId;
            o[QStringLiteral("vendorId")] = p.vendorId;
            o[QStringLiteral("productId")] = p.productId;
            o[QStringLiteral("serial")] = p.serial;
            o[QStringLiteral("manufacturer")] = p.manufacturer;
            o[QStringLiteral("product")] = p.product;
            o[QStringLiteral("description")] = p.description();
            list.append(o);
        }
        QJsonObject doc;
        doc[QStringLiteral("command")] = QStringLiteral("ports");
        doc[QStringLiteral("ports")] = list;
        doc[QStringLiteral("exit")] = ExitCodes::Done;
        StandardOutput::write(QJsonDocument(doc).toJson(QJsonDocument::Indented));
        return ExitCodes::Done;
    }
    // One port a line, tab-separated for scripts: the name, the by-id name
    // ("-" for none) and the adapter's description.
    QByteArray text;
    for (const PortIdentity::Identity &p : ports) {
        const QString description = p.description();
        // The dashes keep three columns in place: a port ttyS0 with neither by-id name nor
        // description gives "ttyS0", "-", "-".
        text += (QStringList{p.name, p.byId.isEmpty() ? QStringLiteral("-") : p.byId,
                             description.isEmpty() ? QStringLiteral("-") : description}
                     .join(QLatin1Char('\t'))
                 + QLatin1Char('\n'))
                    .toUtf8();
    }
    // An empty list writes no line at all, while the JSON form still gives a document with an
    // empty ports array.
    StandardOutput::write(text);
    return ExitCodes::Done;
}
