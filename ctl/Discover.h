#pragma once

#include "CtlArguments.h"

// tx8ctl discover: the ports that ser2net servers announce on the network,
// listed; nothing is opened. Returns the exit code.
int discoverCommand(const CtlRequest &request);

// --discover: the request with the usable ports found on the network added
// to the end of its candidates. Where the network cannot be looked at, says
// so on standard error and leaves the list as it was: the ports named or
// found here are still searched.
CtlRequest withDiscoveredPorts(const CtlRequest &request);
