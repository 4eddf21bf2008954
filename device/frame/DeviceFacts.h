#pragma once

// What every part of the programs must agree on about the device: its line
// rates, the read time-outs at each rate, its models and its password form.
// One place each, so that the window, tx8ctl and the simulator cannot drift.

#include <QList>
#include <QString>

#include "Frame.h"

namespace tvx {

// The line rates, fastest first: the rate list of the window and the order in
// which a search tries every port.
const QList<qint32> &LineRates();
// "115200, 57600, ..., 300", for messages and help texts.
QString LineRatesText();

// The read time-outs at a rate (above 0), in milliseconds: the longest pause
// after a received byte, and the total budget of TotalMultiplier per
// requested byte plus TotalConstant.
struct ReadTimeouts
{
    int interval = 0;
    int totalMultiplier = 0;
    int totalConstant = 0;
};
ReadTimeouts ReadTimeoutsAt(qint32 baud);
// The longest a read of one reply can take at that rate.
int LongestReadMs(qint32 baud);

// The models by channel count: 1 to 4 for the 8-, 16-, 24- and 32-channel
// models, 0 for a count that is no model.
int ModelNumber(int channels);
// "Mirvex Tarnix16" and so on; empty for a count that is no model.
QString ModelName(int channels);

// The password's eight bytes as the digits "01234567". A byte above 9 has no
// digit: it comes out as invalid, or, with invalid left null, the whole
// result is empty.
QString PasswordDigits(const TTVXParam &param, QChar invalid = QChar());
// Takes exactly eight digits 0-9 into the record's password; false (record
// untouched) for anything else.
bool SetPasswordDigits(TTVXParam &param, const QString &digits);

} // namespace tvx
