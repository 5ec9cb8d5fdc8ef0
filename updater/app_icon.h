// The program's "UPDATE" icon: a 32x32 and a 16x16 image of 16 colours.
#pragma once

#include <wx/icon.h>
#include <wx/iconbndl.h>

// Both images, for window icons (the window manager picks the size it needs).
wxIconBundle LoadAppIconBundle();
// The image at the toolkit's default icon size.
wxIcon LoadAppIconAtDefaultSize();
