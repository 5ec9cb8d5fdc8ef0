// GTK draws a change of a window over frames of its main loop, while an update run blocks that
// loop in its waits: what a run changes just before a wait must be drawn before the wait begins.
#pragma once

class wxWindow;

// Lets the toolkit lay out and draw `window` as it is now and hands the drawing to the display,
// handling no user input meanwhile (that waits in the queue). Does nothing while the window is
// not on the screen or no event loop runs.
void PaintNow(wxWindow& window);
