#pragma once

#include "CtlArguments.h"

// Carries out one checked request against the device and prints its result.
// Returns the exit code (see ExitCodes.h).
int runCommand(const CtlRequest &request);
