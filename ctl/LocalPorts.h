#pragma once

struct CtlRequest;

// tx8ctl ports: the local serial ports there are, each with what identifies
// it (its adapter, its stable by-id name). Only files are read: no port is
// opened. Returns the exit code: 0, also for an empty list.
int portsCommand(const CtlRequest &request);
