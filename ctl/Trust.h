#pragma once

#include "CtlArguments.h"

// tx8ctl trust URL: the server's certificate shown and, once the user agrees,
// trusted for every later connection. Returns the exit code.
int trustCommand(const CtlRequest &request);
