#pragma once

#include "CtlArguments.h"

// search --all: every port of the list searched at once, each port's rates
// still in the search's order, the results in the order the ports were named.
// A port on the network is searched on a thread of this process, a local port
// by a tx8ctl worker of its own (see Inventory.cpp for why), as many at once
// as the descriptor limit allows after raising it to the hard limit; below
// what that needs, one port at a time here. Lists every device found.
// Returns the exit code: 0 when a device was found, 2 when a port opened but
// nothing answered, 3 when no port could be opened.
int runInventory(const CtlRequest &request);
