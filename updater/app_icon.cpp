/*
 * Bundles the two compiled-in images and picks one by the system's icon metrics.
 */
#include "app_icon.h"

#include <wx/settings.h>

#include "app_icon_16.xpm"
#include "app_icon_32.xpm"

wxIconBundle LoadAppIconBundle() {
    wxIconBundle bundle;
    bundle.AddIcon(wxIcon(app_icon_32_xpm));
    bundle.AddIcon(wxIcon(app_icon_16_xpm));
    return bundle;
}

wxIcon LoadAppIconAtDefaultSize() {
    const wxSize size(wxSystemSettings::GetMetric(wxSYS_ICON_X),
                      wxSystemSettings::GetMetric(wxSYS_ICON_Y));
    // Without an exact match the nearest larger image is preferred: a 24-pixel metric gets the
    // 32x32 one.
    return LoadAppIconBundle().GetIcon(size, wxIconBundle::FALLBACK_NEAREST_LARGER);
}
