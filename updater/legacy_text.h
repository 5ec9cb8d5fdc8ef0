// The program's fixed texts are Windows-1252 bytes; the toolkit shows Unicode.
#pragma once

#include <wx/string.h>

wxString FromWindows1252(const char* text);
