// Folders the tests make for themselves lie in TMPDIR (else /tmp), as other programs' temporary
// files do: the test command gives its tests a TMPDIR of their own and fails when they leave
// anything there.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

namespace kit_test {

// A new folder PREFIX-XXXXXX in TMPDIR (else /tmp); an empty string when none can be made.
inline std::string MakeTempFolder(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    const std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    return mkdtemp(path.data()) != nullptr ? std::string(path.data()) : std::string();
}

}  // namespace kit_test
