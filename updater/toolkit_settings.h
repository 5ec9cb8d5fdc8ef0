// The few toolkit settings that the updater's dialogs depend on, for the whole program.
#pragma once

// - a control that is disabled or enabled takes its new look in the next frame, instead of
//   through a transition that a run's blocked loop would freeze half-way;
// - GTK's own error bell is off (a letter typed into the read-only type chooser, an Alt key
//   that selects "A&bout..." rang it), so the only bell is the one the program rings;
// - no window asks for update-UI events: none of ours handles them, and otherwise every yield
//   of a run (one per block or window) would send one to every control of the shown dialog.
void ApplyToolkitSettings();
