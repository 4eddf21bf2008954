#pragma once

#include "CtlArguments.h"

// search --all: every port of the list searched at once, each by a tx8ctl of
// its own, each port's rates still in the search's order. A process a port
// rather than a thread with a link of its own: a worker stuck on its port can
// be killed, and a signal ends each worker with its own port let go. Threads
// would start faster and hold fewer descriptors (bench_inventory), but a
// search's time-outs outweigh the start of its workers. Lists every device found. Returns the exit
// code: 0 when a device was found, 2 when a port opened but nothing
// answered, 3 when no port could be opened.
int runInventory(const CtlRequest &request);
