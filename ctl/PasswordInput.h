#pragma once

#include <QString>

// Reads the eight password digits for "params set --password-file": from a
// file, a pipe or FIFO, or with "-" from standard input. A password typed at
// a terminal is not echoed. A FIFO that nobody writes to is given up after a
// while instead of waiting for ever. Exactly eight digits 0-9 on one line,
// with or without its line end; nothing of the content goes into the message.
bool readPasswordDigits(const QString &fileName, QString *digits, QString *error);
