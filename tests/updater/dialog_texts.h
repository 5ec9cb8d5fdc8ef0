// The labels of a window's static texts, in creation order.
#pragma once

#include <wx/stattext.h>
#include <wx/window.h>

#include <vector>

inline std::vector<wxString> StaticTexts(wxWindow* window) {
    std::vector<wxString> texts;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(text->GetLabel());
        }
    }
    return texts;
}
