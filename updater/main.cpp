// Entry point of the updater program; everything else is in updater_core.
#include <wx/app.h>

wxIMPLEMENT_WXWIN_MAIN
