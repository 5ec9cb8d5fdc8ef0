// Opening the tester's port: the chosen COM entry at 115200 baud, 8 data bits, 1 stop bit.
#pragma once

class UpdateDialog;

#include "transfer_result.h"

// 1 when the port opened with the given ParityCode, 0 when not (as OpenCOM).
int OpenTesterLine(const UpdateDialog& dialog, int parity);

// The opening of every run: controls disabled, the port, then the source. A failure closes what
// was opened and is the run's result.
TransferResult BeginRun(UpdateDialog& dialog);
