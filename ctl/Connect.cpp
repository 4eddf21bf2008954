#include "Connect.h"

#include "DeviceSearch.h"
#include "ExitCodes.h"
#include "Wording.h"

int connectDevice(const CtlRequest &request, Connection *connection, QString *error)
{
    const QList<qint32> rates = request.baud > 0 ? QList<qint32>{request.baud} : tvx::LineRates();
    const bool searched = request.port.isEmpty();
    const QStringList ports = searched ? request.candidates : QStringList{request.port};
    const DeviceSearch::Result result = DeviceSearch::run(ports, rates);
    if (result.found) {
        *connection = {result.port, result.baud, searched};
        return ExitCodes::Done;
    }
    if (!searched && !result.attempts.isEmpty() && !result.attempts.last().lostReason.isEmpty()) {
        *error = Wording::connectionLost(request.port, result.attempts.last().lostReason);
        return ExitCodes::CannotOpen;
    }
    const bool anyOpened = std::any_of(result.attempts.begin(), result.attempts.end(),
                                       [](const DeviceSearch::Attempt &a) { return a.opened; });
    if (!searched && result.attempts.size() == 1 && !anyOpened) {
        *error = Wording::openError(result.attempts.first().openError);
        return ExitCodes::CannotOpen;
    }
    const QString summary = Wording::searchSummary(result);
    if (!anyOpened) {
        *error = QStringLiteral("no port could be used: %1").arg(summary);
        return ExitCodes::CannotOpen;
    }
    *error = QStringLiteral("no device answered: %1").arg(summary);
    return ExitCodes::NoDevice;
}
