#include "tapwright/building_actions.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>

#include "macro_grammar.hpp"
#include "tapwright/errors.h"
#include "tapwright/macro_scanner.h"
#include "tapwright/tap_state.h"

namespace {

std::vector<MACRO*>* listOfMacros = nullptr;

// The first macro of listOfMacros under each name, so that a call is resolved without walking the
// list: a file of many composites would otherwise load in time that grows with the square of
// their number. The keys are the macros' own names, which outlive them. The index follows the
// list as the actions append to it; P_compile starts it afresh for every load.
std::unordered_map<std::string_view, MACRO*> firstByName;
const std::vector<MACRO*>* indexedList = nullptr;
std::size_t indexedCount = 0;

void resetIndex() {
    firstByName.clear();
    indexedList = listOfMacros;
    indexedCount = 0;
}

// Indexes the entries appended since the last look-up; an earlier definition of a name keeps it.
void followList() {
    if (indexedList != listOfMacros || indexedCount > listOfMacros->size()) {
        resetIndex();
    }
    for (; indexedCount < listOfMacros->size(); ++indexedCount) {
        MACRO* macro = (*listOfMacros)[indexedCount];
        if (macro != nullptr) {
            firstByName.emplace(macro->name, macro);
        }
    }
}

bool isDirectory(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

// Macro names outlive the macros that bear them: they are copied into blocks that stay
// reachable until the process ends. Blocks rather than one allocation per name keep the
// compiler's allocations balanced, so a leak check sees only real leaks.
const char* keepName(const char* name) {
    constexpr std::size_t blockSize = 64 * 1024;
    static auto* blocks = new std::vector<std::unique_ptr<char[]>>;
    static char* block = nullptr;
    static std::size_t used = blockSize;
    const std::size_t size = std::strlen(name) + 1;
    char* copy;
    if (size > blockSize / 4) {
        // A long name gets a block of its own; the shared block stays the one being filled.
        std::unique_ptr<char[]> own(new char[size]);
        copy = own.get();
        blocks->push_back(std::move(own));
    } else {
        if (blockSize - used < size) {
            std::unique_ptr<char[]> fresh(new char[blockSize]);
            block = fresh.get();
            blocks->push_back(std::move(fresh));
            used = 0;
        }
        copy = block + used;
        used += size;
    }
    return static_cast<const char*>(std::memcpy(copy, name, size));
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::deque<VECTOR>* P_buildVector(std::deque<VECTOR>* list, const char* word) {
    std::unique_ptr<std::deque<VECTOR>> created;
    if (list == nullptr) {
        created = std::make_unique<std::deque<VECTOR>>();
        list = created.get();
    }
    list->push_back(vector_from_word(word));
    created.release();
    return list;
}

PRIMITIVE* P_buildPrimitive(const char* name, const char* start, const char* end,
                            std::deque<VECTOR>& list) {
    auto primitive =
        std::make_unique<PRIMITIVE>(keepName(name), state_from_name(start), state_from_name(end));
    while (!list.empty()) {
        primitive->add_vector(list.front());
        list.pop_front();
    }
    return primitive.release();
}

COMPOSITE* P_buildComposite(COMPOSITE* composite, const char* macroName, std::int32_t repeat,
                            const char* definitionName) {
    std::unique_ptr<COMPOSITE> owned(composite != nullptr ? composite
                                                          : new COMPOSITE(definitionName));
    MACRO* called = P_findMacro(macroName);
    if (called == nullptr) {
        throw ERROR("P_buildComposite", "Can not find macro: %s to build composite", macroName);
    }
    owned->add_macro(called, static_cast<std::uint32_t>(repeat));
    return owned.release();
}

COMPOSITE* P_defineComposite(const char* name, const char* start, const char* end,
                             COMPOSITE* composite) {
    composite->define(keepName(name), state_from_name(start), state_from_name(end));
    return composite;
}

void P_addMacro(MACRO* macro) {
    assert(listOfMacros != NULL);
    listOfMacros->push_back(macro);
}

MACRO* P_findMacro(const char* name) {
    assert(listOfMacros != NULL);
    followList();
    const auto found = firstByName.find(name);
    return found != firstByName.end() ? found->second : nullptr;
}

void P_reportError(const char* message) {
    if (!lastNumberText.empty()) {
        std::fprintf(stderr, "\n\n%s: line %d -- unexpected keyword \"%s\".\n", message, lineNumber,
                     lastNumberText.c_str());
    } else if (!lastSymbolText.empty()) {
        std::fprintf(stderr, "\n\n%s: line %d -- unexpected symbol \"%s\".\n", message, lineNumber,
                     lastSymbolText.c_str());
    } else {
        std::fprintf(stderr, "\n\n%s: line %d -- unexpected eof.\n", message, lineNumber);
    }
    std::fprintf(stderr, "\nEnd compilation...\n\n");
}

void P_compile(const char* path, std::vector<MACRO*>& list) {
    listOfMacros = &list;
    resetIndex();
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
    // A directory opens for reading here, but its first read would be a fatal scanner error
    // that ends the host; it is a file that cannot be opened as a macro file.
    if (file && isDirectory(file.get())) {
        file.reset();
    }
    if (!file) {
        throw ERROR("Can not open", "%s", path);
    }
    P_restartScanner(file.get());
    P_parseFile();
}
