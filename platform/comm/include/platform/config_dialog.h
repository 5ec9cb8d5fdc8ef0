// The port settings dialog behind CommConfigDialogA.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/comm_api.h"

namespace platform {

// Runs the text-mode dialog with keys read from in_fd and text written to out_fd: it shows the
// baud rate, data bits, parity, stop bits and flow control of `dcb` one after the other; a typed
// value replaces the shown one, Enter alone keeps it, Esc alone cancels. Keys are read whole
// (escape sequences decoded as the console does): Backspace, Delete, Left, Right, Home and End
// edit the value being typed, every other key is ignored. Returns 0 with `dcb` edited,
// ECANCELED with `dcb` untouched, or the errno of a failed read or write.
uint32_t run_config_dialog(int in_fd, int out_fd, const std::string& name, DCB& dcb);

// Replaces the dialog in-process (tests script the user's answer with it); the function gets
// the port name and the configuration and returns 0 or an errno code as the dialog does. An
// empty function brings back the dialog on the controlling terminal.
using ConfigDialogAnswer = std::function<uint32_t(const std::string& name, COMMCONFIG& config)>;
void set_config_dialog(ConfigDialogAnswer answer);

}  // namespace platform
