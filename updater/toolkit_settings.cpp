#include "toolkit_settings.h"

#include <gtk/gtk.h>

void ApplyToolkitSettings() {
    GtkSettings* const settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return;  // no display
    }
    g_object_set(settings, "gtk-enable-animations", FALSE, "gtk-error-bell", FALSE, nullptr);
}
