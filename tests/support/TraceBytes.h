#pragma once

// What a line of the frame trace shows of each byte, for the tests of the
// password mask.

#include <QString>
#include <QStringList>

// A trace line ("12:04:31.207 38400 < E2 0D ** ** (3 bytes hidden)") taken
// apart into one entry per byte of the line: its hex text, "**" for a masked
// byte, "hidden" for each byte of a count. An empty read gives none.
QStringList traceBytes(const QString &line);
