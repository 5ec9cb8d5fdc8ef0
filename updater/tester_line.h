// What the protocol runs take from the selected catalogue row, and the display steps they share.
// Kept apart from the serial driver's header, whose TRUE/FALSE must be declared before the
// toolkit's macros.
#pragma once

#include <wx/string.h>

#include <cstdint>

class UpdateDialog;

// The selected row decides (row 19 stands for row 0):
int RunPortParity();   // ParityCode of the port and of everything after a frame's first byte
int RunFrameParity();  // ParityCode of a command frame's first byte
std::uint8_t RunCommandByte();
bool RunSendsLengthText();  // the start frame is followed by the decimal length
wxString RunTitle();        // caption of every box of a run

// A progress point: counts and gauge shown, the dialog repainted through a safe yield.
void ShowProgressPoint(UpdateDialog& dialog);
// The counts shown once more at the end of a run, without a yield.
void ShowFinalCounts(UpdateDialog& dialog);
// An information box over the dialog; the run waits until it is closed.
void ShowInformation(UpdateDialog& dialog, const wxString& text, const wxString& caption);
