// GTK draws a change of a window over frames of its main loop, while an update run blocks that
// loop in its waits: what a run changes just before a wait must be drawn before the wait begins.
#pragma once

class wxDialog;
class wxTopLevelWindow;
class wxWindow;

// Lets the toolkit lay out and draw `window` as it is now and hands the drawing to the display,
// handling no user input meanwhile (that waits in the queue). Does nothing while the window is
// not on the screen or no event loop runs.
void PaintNow(wxWindow& window);

// Shows `box` modally over `window`, then draws `window` at once as PaintNow does, so that no
// picture of the box stays on the screen while a run goes on. The box's place is drawn only
// once the window manager has taken the box's frame off the screen, which it does before it
// gives the focus back to the window that was active under the box: when `window` was active,
// that focus is waited for (at most about a second), handling no user input either.
// Returns what the box's ShowModal returned.
int ShowBoxThenPaint(wxDialog& box, wxTopLevelWindow& window);
