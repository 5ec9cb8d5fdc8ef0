// Macros by name: the first macro of a list under each name, kept up with the list as it grows, so
// that a look-up costs the same however many macros the list holds.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

class MACRO;

class MACRO_INDEX {
public:
    // Forgets every entry and follows list from its first macro on.
    void restart(const std::vector<MACRO*>& list);

    // Indexes the macros appended to the followed list since the last call; a name already
    // indexed keeps its earlier macro. A list that has shrunk is indexed afresh.
    void follow();

    // The first indexed macro whose name equals name byte for byte, or null.
    MACRO* find(const char* name) const;

private:
    // The keys are the macros' own name texts, which outlive the macros.
    std::unordered_map<std::string_view, MACRO*> _firstByName;
    const std::vector<MACRO*>* _list = nullptr;
    std::size_t _indexed = 0;
};
