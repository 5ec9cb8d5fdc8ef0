// The few GTK settings under wxWidgets that the updater's dialogs depend on; wxWidgets has no
// call for them.
#pragma once

// For the whole program:
// - a control that is disabled or enabled takes its new look in the next frame, instead of
//   through a transition that a run's blocked loop would freeze half-way;
// - GTK's own error bell is off (a letter typed into the read-only type chooser, an Alt key
//   that selects "A&bout..." rang it), so the only bell is the one the program rings.
void ApplyToolkitSettings();
