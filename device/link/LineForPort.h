#pragma once

#include <memory>

#include "Line.h"
#include "PortNames.h"

// The line that serves a port: a network port for the URL forms of
// PortNames, the local serial port otherwise. Not yet open. The link chooses
// the kind, so that neither kind of line needs to know of the other.
std::unique_ptr<Line> LineForPort(const PortNames::PortAddress &address);
