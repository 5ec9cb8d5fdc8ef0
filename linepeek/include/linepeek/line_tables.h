// The control-line and receive-status displays: the initial tables and the change reports.
#pragma once

#include <cstdint>

#include "linepeek/screen.h"

namespace linepeek {

// "Initial control lines ..." and its row of eight cells.
void ShowLineTable(Screen& screen, std::uint8_t ctrlLines);
// "Initial Rx status ..." and its row of eight cells.
void ShowRxTable(Screen& screen, std::uint8_t rxStatus);
// The change text of every changed line, then a check read of each line against the byte.
void ShowLineChanges(Screen& screen, std::uint8_t ctrlLines);
// A pending control-line change is fetched (which consumes it) and reported.
void ShowRxEvents(Screen& screen, std::uint8_t rxStatus);

}  // namespace linepeek
