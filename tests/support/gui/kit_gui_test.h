// GUI tests: include this instead of <wx/testing.h>. Inside wxTEST_DIALOG, a dialog that was not
// expected fails the test and is cancelled instead of waiting for a user who never comes.
#pragma once

#include <gtest/gtest.h>
#include <wx/modalhook.h>

class KitTestingHook;
#define wxTEST_DIALOG_HOOK_CLASS KitTestingHook
#include <wx/testing.h>

class KitTestingHook : public wxTestingModalHook {
public:
    KitTestingHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func) {}

protected:
    int Enter(wxDialog* dialog) override {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_string(); }
};

namespace kit_test {
// While it lives, the one dialog given runs its own modal loop (the test ends it) instead of being
// taken for a dialog that nobody answers.
class RealModal {
public:
    explicit RealModal(const wxDialog* dialog) { Allowed() = dialog; }
    ~RealModal() { Allowed() = nullptr; }
    RealModal(const RealModal&) = delete;
    RealModal& operator=(const RealModal&) = delete;
    static const wxDialog*& Allowed() {
        static const wxDialog* allowed = nullptr;
        return allowed;
    }
};
}  // namespace kit_test
