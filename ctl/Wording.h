#pragma once

#include <QString>

#include "DeviceLink.h"
#include "DeviceSearch.h"
#include "TlsTrust.h"

// tx8ctl's words for what the device link reports: plain English, one line.
namespace Wording {

// "the port ttyV2 cannot be opened: another program is using it"
QString openError(const tvx::OpenError &error);

// "no reply from the device to the channel read", "the device answered the
// channel read with an error"; what names the exchange.
QString outcome(DeviceLink::Outcome outcome, const QString &what);

// A network port whose server dropped the connection: "the connection to
// rfc2217://host:2001 was lost: ...", and during an exchange "no reply to
// the channel read: the connection was lost: ...".
QString connectionLost(const QString &port, const QString &reason);
QString connectionLostDuring(const QString &what, const QString &reason);

// Each port of a search and what became of it at which rates:
// "ttyV0: no reply at 115200, ..., 300 baud; ttyV1: cannot be opened: ...".
QString searchSummary(const DeviceSearch::Result &result);

// Why a server's certificate cannot be trusted at all ("it expired on
// 2025-03-01: ..."), with what to do; empty when it can be.
QString untrustable(const TlsTrust::Validity &validity);

// Why the folder or file of the trusted certificates is not believed, with
// what to do.
QString unsafeTrust(TlsTrust::Unsafe unsafe, const QString &path);

// Beside the rate of a raw TCP port (socket://), whose server sets the line's
// real rate: "(raw TCP: only the time-outs are reckoned from it; the server
// sets the line's rate)".
QString fixedRateNote();

} // namespace Wording
