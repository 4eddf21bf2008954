/*
 * Turns tvx requests into outcomes and opens the port they travel over. The four commands go
 * through exchange(), which sorts a round trip into Done, Refused or NoReply; the two reads then
 * unpack the reply. They name no port and use whichever one tvx holds open, so connect() has to
 * succeed first. Except on its shortcut for a switch, connect() reports success once a device has
 * been found, not merely a port.
 */
#include "DeviceCalls.h"

#include "DeviceSearch.h"
#include "ExitCodes.h"

namespace DeviceCalls {

namespace {

Outcome exchange(quint8 command, TReqData *data)
{
    // One variable serves both ways: SendRequest takes the command from it and leaves the reply's
    // status there, 0 for success.
    quint8 status = command;
    if (!tvx::SendRequest(status, *data))
        return Outcome::NoReply;
    return status == 0 ? Outcome::Done : Outcome::Refused;
}

QString rateList(const QList<qint32> &rates)
{
    QStringList texts;
    for (qint32 r : rates)
        texts << QString::number(r);
    return texts.join(QLatin1String(", "));
}

} // namespace

Outcome readChannels()
{
    TReqData data;
    const Outcome o = exchange(tvx::CmdReadChannels, &data);
    if (o == Outcome::Done)
        tvx::UnpackChannelMap(data);
    return o;
}

Outcome readParams(TTVXParam *param)
{
    TReqData data;
    const Outcome o = exchange(tvx::CmdReadParams, &data);
    if (o != Outcome::Done)
        return o;
    return tvx::UnpackParams(data, *param) ? Outcome::Done : Outcome::Refused;
}

Outcome writeParams(const TTVXParam &param)
{
    // The struct's bytes in memory are the payload, so its field order, sizes and padding are part
    // of the protocol.
    TReqData data(reinterpret_cast<const char *>(&param), int(sizeof param));
    return exchange(tvx::CmdWriteParams, &data);
}

Outcome switchChannel(int index, bool on)
{
    // The payload is one byte: index 7 goes out as 0x07. Higher bits are cut off, so 256 would
    // select channel 0.
    TReqData data(1, char(index & 0xFF));
    return exchange(on ? tvx::CmdChannelOn : tvx::CmdChannelOff, &data);
}

namespace {

bool onlyChannelsOfEveryModel(const CtlRequest &request)
{
    if (request.command != CtlRequest::Command::Switch || request.switches.isEmpty())
        return false;
    // Channel 8 passes and 9 does not; a single channel above the limit makes the whole request
    // take the probing path.
    for (const CtlRequest::Switch &s : request.switches)
        if (s.channel > ChannelsOfEveryModel)
            return false;
    return true;
}

} // namespace

int connect(const CtlRequest &request, Connection *connection, QString *error)
{
    const QList<qint32> rates = request.baud > 0 ? QList<qint32>{request.baud} : DeviceSearch::rates();
    QStringList messages;
    // The device link's words for a failed open, with the reason it gives
    // (missing, held by another program, no permission).
    tvx::SetReasonMessageFunc([&messages](const QString &text, const QString &reason) {
        messages << (reason.isEmpty() ? text : text + QStringLiteral(": ") + reason);
    });
    // Declared after messages, so on each return its destructor runs while that list, which the
    // handler refers to, still exists.
    struct Restore
    {
        ~Restore() { tvx::SetMessageFunc(nullptr); }
    } restore;

    if (!request.port.isEmpty() && request.baud > 0 && onlyChannelsOfEveryModel(request)) {
        tvx::ClosePort();
        if (!tvx::OpenPort(request.port, request.baud, 0)) {
            *error = QStringLiteral("the port %1 cannot be opened: %2")
                         .arg(request.port, messages.join(QLatin1String("; ")));
            return ExitCodes::CannotOpen;
        }
        *connection = {request.port, request.baud, false, false};
        return ExitCodes::Done;
    }

    if (!request.port.isEmpty()) {
        for (qint32 rate : DeviceSearch::ratesFor(request.port, rates)) {
            tvx::ClosePort();
            if (!tvx::OpenPort(request.port, rate, 0)) {
                *error = QStringLiteral("the port %1 cannot be opened: %2")
                             .arg(request.port, messages.join(QLatin1String("; ")));
                return ExitCodes::CannotOpen;
            }
            // Refused and NoReply both move on to the next rate, whereas a failed open above ends
            // the attempt at once.
            if (readChannels() == Outcome::Done) {
                *connection = {request.port, rate, false};
                return ExitCodes::Done;
            }
            // Silence at a wrong rate leaves no reason here; a lost line does, and gives
            // CannotOpen without trying the remaining rates.
            const QString lost = tvx::LineLostReason();
            if (!lost.isEmpty()) {
                *error = QStringLiteral("the connection to %1 was lost: %2").arg(request.port, lost);
                return ExitCodes::CannotOpen;
            }
        }
        *error = QStringLiteral("no device answered on %1 at %2 baud").arg(request.port, rateList(rates));
        return ExitCodes::NoDevice;
    }

    QString port;
    qint32 baud = 0;
    QStringList probed;
    if (DeviceSearch::find(request.candidates, rates, &port, &baud, &probed)) {
        *connection = {port, baud, true};
        return ExitCodes::Done;
    }
    // An empty probed list means no candidate opened, which is exit code 3; otherwise ports opened
    // but stayed unanswered, which is 2.
    if (probed.isEmpty()) {
        *error = QStringLiteral("none of the ports could be opened: %1")
                     .arg(request.candidates.join(QLatin1String(", ")));
        return ExitCodes::CannotOpen;
    }
    *error = QStringLiteral("no device answered on %1 at %2 baud")
                 .arg(probed.join(QLatin1String(", ")), rateList(rates));
    return ExitCodes::NoDevice;
}

} // namespace DeviceCalls
