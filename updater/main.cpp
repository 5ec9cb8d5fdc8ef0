// Entry point of the updater program; everything else is in updater_core.
#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char** argv) {
    wxDISABLE_DEBUG_SUPPORT();
    if (!wxEntryStart(argc, argv)) {
        return 1;  // no display, or the toolkit could not start
    }
    // OnInit runs the main dialog and returns false so that no main loop follows. wxEntry
    // would call that a failure (-1); for this program it is the normal end.
    wxTheApp->CallOnInit();
    wxEntryCleanup();
    return 0;
}
