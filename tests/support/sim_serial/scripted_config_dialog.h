// Answers the port settings dialog in-process as a user would: cancel it, or accept it with
// changes. Installed for the lifetime of the object; it records what the dialog was shown.
#pragma once

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

#include "platform/config_dialog.h"

namespace kit_test {

class ScriptedConfigDialog {
public:
    using Edit = std::function<void(DCB& dcb)>;

    // The user presses Esc.
    static Edit Cancel() { return nullptr; }

    // With an edit, the user accepts the dialog after making those changes.
    explicit ScriptedConfigDialog(Edit edit) : edit_(std::move(edit)) {
        platform::set_config_dialog([this](const std::string& name, COMMCONFIG& config) {
            ++shown_;
            name_ = name;
            shown_config_ = config;
            if (!edit_) {
                return uint32_t{ECANCELED};
            }
            edit_(config.dcb);
            return uint32_t{0};
        });
    }
    ~ScriptedConfigDialog() { platform::set_config_dialog(nullptr); }
    ScriptedConfigDialog(const ScriptedConfigDialog&) = delete;
    ScriptedConfigDialog& operator=(const ScriptedConfigDialog&) = delete;

    int shown() const { return shown_; }
    const std::string& name() const { return name_; }
    const COMMCONFIG& shown_config() const { return shown_config_; }

private:
    Edit edit_;
    int shown_ = 0;
    std::string name_;
    COMMCONFIG shown_config_{};
};

}  // namespace kit_test
