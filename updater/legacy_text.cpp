#include "legacy_text.h"

#include <wx/strconv.h>

wxString FromWindows1252(const char* text) {
    static wxCSConv cp1252(wxFONTENCODING_CP1252);
    return wxString(text, cp1252);
}
