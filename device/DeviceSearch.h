#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The automatic search: which ports are tried, at which rates and in which
// order. The window and the command-line tool share it, so that both find the
// device at the same place by the same steps.
namespace DeviceSearch {

// The line rates, fastest first: the order in which every port is tried.
inline constexpr const char *Rates[] = {"115200", "57600", "38400", "19200", "9600",
                                        "4800", "2400", "1200", "600", "300"};

// Rates as numbers, in the same order.
QList<qint32> rates();

// The rates to try on a port, out of those asked for. A port whose rate the
// server fixes (socket://) is tried once: at the one rate asked for, or at
// 38400 when a whole list was; its rate only sets the read time-outs.
QList<qint32> ratesFor(const QString &port, const QList<qint32> &rates);

// The candidates that can be opened now (exclusively), in their order. The
// device link's own port is closed first so that it is probed as well.
QStringList openablePorts(const QStringList &candidates);

// Called before each attempt, with the port and the rate about to be tried.
using AttemptFunc = std::function<void(const QString &port, qint32 baud)>;

// One attempt as the window makes it: open the port at the rate and read the
// channels. On true the port stays open and tvx::ChannelCount holds the count.
bool tryPort(const QString &port, qint32 baud);

// Tries every port of openablePorts(candidates) at each of the rates, in
// order, and stops at the first attempt that succeeds; the port then stays
// open at that rate. False when nothing answered. ports receives the list
// that was probed.
bool find(const QStringList &candidates, const QList<qint32> &rates, QString *port, qint32 *baud,
          QStringList *ports = nullptr, const AttemptFunc &onAttempt = AttemptFunc());

} // namespace DeviceSearch
