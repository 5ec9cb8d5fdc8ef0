// The texts of the update run's result boxes, as 8-bit Windows-1252 text ("\225" is a bullet).
#pragma once

#include <string>

#include "transfer_result.h"

// The diagnostic text of a failure class; codes outside 0..9 get the unknown-code text with
// the code in unsigned decimal. Code 0 has no text (empty).
std::string ResultMessageText(TransferResult code);

extern const char* const kSuccessText;
