// Helpers the protocol runs share beyond the dialog's own methods.
#pragma once

#include <wx/string.h>

#include <cstdint>

#include "update_catalogue.h"

class UpdateDialog;

// The selected row as the runs see it: row 19 stands for row 0.
UpdateType RunRow();
// Opens the tester's port (the chosen COM entry) at 115200 8N1 with the given parity; 1 or 0.
int OpenTesterLine(const UpdateDialog& dialog, ParityCode parity);
// A progress point: counts and gauge shown, the dialog repainted through a safe yield.
void ShowProgressPoint(UpdateDialog& dialog);
// The counts shown once more at the end of a run, without a yield.
void ShowFinalCounts(UpdateDialog& dialog);
// An information box over the dialog; the run waits until it is closed.
void ShowInformation(UpdateDialog& dialog, const wxString& text, const wxString& caption);
