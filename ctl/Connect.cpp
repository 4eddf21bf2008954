#include "Connect.h"

#include <algorithm>

#include "DeviceSearch.h"
#include "ExitCodes.h"
#include "RateMemory.h"
#include "Wording.h"

int connectDevice(const CtlRequest &request, DeviceLink &link, Connection *connection, QString *error)
{
    const QList<qint32> rates = request.baud > 0 ? QList<qint32>{request.baud} : tvx::LineRates();
    const bool searched = request.port.isEmpty();
    // Without a rate, each port is tried first at the rate the device was
    // last found at there: a script's next command finds it at once.
    RateMemory memory;
    DeviceSearch::Hooks hooks;
    if (request.baud <= 0)
        hooks.firstRate = [&memory](const PortNames::PortAddress &port) {
            return memory.rateFor(RateMemory::keyFor(port));
        };
    const DeviceSearch::Result result = searched ? DeviceSearch::run(link, request.candidates, rates, hooks)
                                                 : DeviceSearch::run(link, QList{request.address}, rates, hooks);
    if (result.found) {
        *connection = {result.port, result.address, result.baud, searched};
        memory.remember(RateMemory::keyFor(result.address), result.baud);
        return ExitCodes::Done;
    }
    // A connection that dropped is a port that could not be used, whichever
    // option named it: one port searched at several rates says so as the
    // port named alone does.
    const bool onePort = std::all_of(result.attempts.begin(), result.attempts.end(),
                                     [&result](const DeviceSearch::Attempt &a) { return a.port == result.attempts.first().port; });
    if (!result.attempts.isEmpty() && onePort && !result.attempts.last().lostReason.isEmpty()) {
        *error = Wording::connectionLost(result.attempts.last().port, result.attempts.last().lostReason);
        return ExitCodes::CannotOpen;
    }
    const bool anyUsed = std::any_of(result.attempts.begin(), result.attempts.end(),
                                     [](const DeviceSearch::Attempt &a) { return a.opened && a.lostReason.isEmpty(); });
    if (!searched && result.attempts.size() == 1 && !result.attempts.first().opened) {
        *error = Wording::openError(result.attempts.first().openError);
        return ExitCodes::CannotOpen;
    }
    const QString summary = Wording::searchSummary(result);
    if (!anyUsed) {
        *error = QStringLiteral("no port could be used: %1").arg(summary);
        return ExitCodes::CannotOpen;
    }
    *error = QStringLiteral("no device answered: %1").arg(summary);
    return ExitCodes::NoDevice;
}
