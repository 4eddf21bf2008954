#pragma once

#include "CtlArguments.h"

// search --all: every port of the list searched at once, each by a tx8ctl of
// its own (the device link holds one port per process), each port's rates
// still in the search's order. Lists every device found. Returns the exit
// code: 0 when a device was found, 2 when a port opened but nothing
// answered, 3 when no port could be opened.
int runInventory(const CtlRequest &request);
