#pragma once

// Descriptors 0, 1 and 2 are standard input, output and error by convention
// only: a program started with one of them closed (2>&-, a service manager,
// a careless parent) hands that number to the next file it opens. Were that
// the serial port, the next message meant for standard error would go out on
// the line to the device. Every program calls this first thing in main(),
// before anything can open a file.
namespace StandardDescriptors {

// Opens /dev/null in place of each of descriptors 0-2 that is closed, so that
// no file gets their numbers. It is opened against their direction (input
// for writing, output and error for reading), so that using one still fails
// as it would have on the closed descriptor.
// False only if one of them stays closed (then no file should be opened).
bool ensureOpen();

} // namespace StandardDescriptors
