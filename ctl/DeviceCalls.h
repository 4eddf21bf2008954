#pragma once

#include <QString>
#include <QStringList>

#include "CtlArguments.h"
#include "tvx.h"

// The device commands as tx8ctl needs them: the same frames and time-outs as
// the device link's own commands, but telling a device that answered with a
// failure apart from one that did not answer at all, since scripts get
// different exit codes for the two.
namespace DeviceCalls {

enum class Outcome {
    Done,
    Refused, // a well-formed reply with a failure status or the wrong payload
    NoReply, // nothing acceptable came back
};

// Fills tvx::ChannelCount and tvx::ChannelStates on Done.
Outcome readChannels();
Outcome readParams(TTVXParam *param);
Outcome writeParams(const TTVXParam &param);
// Index counted from 0, as on the wire.
Outcome switchChannel(int index, bool on);

// Where the device was reached.
struct Connection
{
    QString port;
    qint32 baud = 0;
    bool searched = false;
    // False when the port was opened without a first channel read: the
    // count is learnt from the first read-back instead.
    bool countKnown = true;
};

// Every model has at least this many channels, so a switch of one of them
// cannot name a channel the device lacks.
const int ChannelsOfEveryModel = 8;

// Opens the given port (at the given rate, or at each rate of the search in
// turn) or searches the candidates, until the device answers a channel read;
// the port then stays open and tvx::ChannelCount holds the count. Returns 0,
// or the exit code (2 no device, 3 port cannot be opened) with the message.
// A switch of channels that every model has, on a given port at a given
// rate, needs no first read: the port is only opened (countKnown false), and
// the switch's own read-back tells whether a device is there.
int connect(const CtlRequest &request, Connection *connection, QString *error);

} // namespace DeviceCalls
