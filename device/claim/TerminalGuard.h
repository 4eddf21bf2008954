#pragma once

#include <QString>

// Keeps the device link off terminals that someone is using. A stale link, or
// a port name typed by hand, can lead to a pseudo-terminal that now carries a
// shell, or to a serial line that carries a login console; opening it would
// send requests into that session and switch its line settings. These checks
// run before anything is opened, so nothing is written and nothing changed.
namespace TerminalGuard {

// True when the character device at path must not be opened: it names a
// console or "whichever terminal is current", it is the controlling terminal
// of any process, or another process that we can see holds it open. The
// program that owns a pseudo-terminal (holds its master side, as a simulator
// or a socat bridge does) is its device end, not a user of it. Anything that
// is not a character device is left to the open itself. Always false where
// the system offers no such view of its processes (outside Linux). The
// processes are read by ProcessTable; this says what their answer means for
// a port, and when an answer may be taken again (the two memories below).
bool isInUse(const QString &path);

// Starts the look at the users of the terminal at path on a worker thread,
// for a program that will open it soon and has other work to do first (the
// window builds itself meanwhile). The next isInUse of the same terminal
// takes that answer, waiting for it if need be, instead of looking again;
// an answer older than a second is not taken.
void checkAhead(const QString &path);

// While one lives, a terminal that isInUse found free is taken for free
// without a second look: a search opens each port at one rate after another,
// a moment apart, and the look costs more than an attempt on a machine with
// many processes. A terminal found in use is looked at again each time.
// Searches may nest or overlap; the memory ends with the last.
class SearchLooksOnce
{
public:
    SearchLooksOnce();
    ~SearchLooksOnce();
    SearchLooksOnce(const SearchLooksOnce &) = delete;
    SearchLooksOnce &operator=(const SearchLooksOnce &) = delete;
};

} // namespace TerminalGuard
