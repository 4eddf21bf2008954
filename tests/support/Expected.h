#pragma once

// What the programs must show and do, written out once for every test: the
// window's own texts and the rates in the order every search tries them.
// Restated here on purpose, not taken from the code under test.

#include <QList>
#include <QString>

namespace Expected {

extern const QString NoDevice;
extern const QString Connected;
extern const QString Trying;
extern const QString OpenFailed;
extern const QString RateRefused;
extern const QString HeldReason;

// The status line while a search tries a port at a rate.
QString Checking(const QString &port, qint32 baud);

extern const QList<qint32> Rates;
// The same, as tx8sim and tx8ctl list them in their messages.
extern const QString RatesText;

} // namespace Expected
