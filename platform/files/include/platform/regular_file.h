// Opening a file whose bytes are to be read (an image to send) without waiting on whatever else
// may carry its name.
#pragma once

#include <cstdio>

namespace platform {

// Opens `name` for reading as a binary C stream, only when it is a regular file. Anything else
// (a FIFO, a device, a folder) is refused as a file that cannot be opened, and never waited on:
// opening a FIFO that no one writes to blocks until someone does. Null on failure, errno set.
std::FILE* OpenRegularFileForReading(const char* name);

}  // namespace platform
