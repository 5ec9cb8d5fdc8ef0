#include "legacy_text.h"

#include <wx/strconv.h>

wxString FromWindows1252(const char* text) {
    static wxCSConv cp1252(wxFONTENCODING_CP1252);
    const wxString whole(text, cp1252);
    if (!whole.empty() || *text == '\0') {
        return whole;
    }
    // One of the five bytes the code page leaves undefined fails the whole text. Windows shows
    // such a byte as the control character of the same number; so do we, keeping the rest.
    wxString shown;
    for (const char* p = text; *p != '\0'; ++p) {
        const char one[] = {*p, '\0'};
        const wxString character(one, cp1252);
        shown +=
            character.empty()
                ? wxString(wxUniChar(static_cast<unsigned int>(static_cast<unsigned char>(*p))))
                : character;
    }
    return shown;
}
