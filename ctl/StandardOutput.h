#pragma once

#include <QByteArray>

// Standard output as a script reads it: what tx8ctl prints there is its
// answer, so a write that fails (a full disk, a closed descriptor) must not
// pass for success. Standard output is one per process, and so is what
// became of it.
namespace StandardOutput {

// Writes bytes and flushes them. False when they did not all get out, now or
// in an earlier write (the first failure's reason is kept).
bool write(const QByteArray &bytes);

// The exit code of a run that ends with code: flushes whatever is still
// buffered, and when anything written to standard output was lost, says so
// on standard error and gives ExitCodes::OutputFailed in place of success.
// A command that failed keeps its own code, which tells what became of the
// device.
int finish(int code);

} // namespace StandardOutput
