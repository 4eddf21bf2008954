#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>

#include "TraceMask.h"

class DeviceLink;

// The frame log: every frame in and out as one line of hex with a time stamp
// and the line rate, the password bytes masked. Shared by every program that
// offers --trace.
namespace FrameTrace {

// The lines of one program's exchanges, in order. The password is kept out as
// TraceMask describes: by what the bytes are, wherever they sit in the read,
// and across reads where a reply came in pieces.
class Log
{
public:
    // One line, without the line end, such as
    //   "12:04:31.207 38400 > E2 03 47 11"
    // An empty incoming read says so.
    QString line(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand, const QByteArray &bytes);

    // The link opened a line again: nothing is known of what it reads first.
    void restart();

private:
    TraceMask::Incoming m_incoming;
    QByteArray m_request; // the latest request, whose echo is no answer
};

// One line of bytes taken on their own, with nothing before them that could
// reach into them (as a request is written).
QString formatLine(const QTime &time, qint32 baud, bool outgoing, quint8 requestCommand,
                   const QByteArray &bytes);

// Sends the link's frames to standard error from now on.
void toStandardError(DeviceLink &link);

} // namespace FrameTrace
