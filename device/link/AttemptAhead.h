#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "DeviceLink.h"
#include "DeviceSearch.h"

class QThread;

// A program's first connection attempt, made on a thread of its own while the
// program sets itself up (its window system, its fonts, its window), instead
// of after: the exchange's wait on the wire no longer adds to the start. The
// attempt runs on a link of its own, which nothing else touches until it is
// taken; the program's link then takes over the line and what was read on it
// (see DeviceLink::takeOver), as if it had made the attempt itself.
class AttemptAhead
{
public:
    AttemptAhead();
    // Waits for an attempt still running, and closes a line that was not taken.
    ~AttemptAhead();
    AttemptAhead(const AttemptAhead &) = delete;
    AttemptAhead &operator=(const AttemptAhead &) = delete;

    // The link the attempt runs on: a receiver of its frames (the trace) is
    // set on it before the start. It reports no failure: one that the
    // program is to show, it meets again in its own attempt.
    DeviceLink &link() { return m_link; }

    // Starts the attempt on a local port at the rate. A port on the network
    // waits for its server with the window's patience, so its attempt is
    // made where the window is: none is started for it (false), nor for an
    // empty name.
    bool start(const QString &port, qint32 baud);

    // The attempt on port at baud, when that is the one started and its line
    // opened: the line and what was read on it pass to link, and the outcome
    // is the attempt's. Otherwise nothing, and a line the attempt opened is
    // closed: the caller makes its own attempt (a port that would not open
    // is then tried again, and its failure shown as usual). Waits for the
    // attempt if need be. Answers once; nothing after.
    std::optional<DeviceSearch::Attempt> take(DeviceLink &link, const QString &port, qint32 baud);

    // Closes a line that nobody took (the program ends, or chose otherwise).
    void discard();

private:
    void finish();

    DeviceLink m_link;
    std::unique_ptr<QThread> m_thread;
    QString m_port;
    qint32 m_baud = 0;
    DeviceSearch::Attempt m_attempt;
};
