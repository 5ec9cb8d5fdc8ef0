/*
 * Turns off per-control update-UI requests, then GTK animations and the error bell where a default
 * settings object exists.
 */
#include "toolkit_settings.h"

#include <gtk/gtk.h>
#include <wx/event.h>

void ApplyToolkitSettings() {
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    GtkSettings* const settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return;  // no display
    }
    g_object_set(settings, "gtk-enable-animations", FALSE, "gtk-error-bell", FALSE, nullptr);
}
