#include "tapwright/building_actions.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

#include "macro_grammar.hpp"
#include "tapwright/errors.h"
#include "tapwright/macro_scanner.h"
#include "tapwright/tap_state.h"

namespace {

// The list being filled, its index by name and the store of its names, only while a compile
// runs. The index resolves a call without walking the list: a file of many composites would
// otherwise load in time that grows with the square of their number.
std::vector<MACRO*>* listOfMacros = nullptr;
MACRO_INDEX* indexOfMacros = nullptr;
NAME_STORE* namesOfMacros = nullptr;

// Points the building actions at one compile's list, index and names, and away again on every
// outcome.
class COMPILE_TARGET {
public:
    COMPILE_TARGET(std::vector<MACRO*>& list, MACRO_INDEX& index, NAME_STORE& names) {
        listOfMacros = &list;
        indexOfMacros = &index;
        namesOfMacros = &names;
        index.restart(list);
    }
    ~COMPILE_TARGET() {
        listOfMacros = nullptr;
        indexOfMacros = nullptr;
        namesOfMacros = nullptr;
    }
    COMPILE_TARGET(const COMPILE_TARGET&) = delete;
    COMPILE_TARGET& operator=(const COMPILE_TARGET&) = delete;
};

bool isDirectory(std::FILE* file) {
    struct stat info {};
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Opening a FIFO waits for its writer, and a signal whose handler was installed without
// SA_RESTART ends that wait: the open is tried again, as an interrupted read goes on.
std::FILE* openMacroFile(const char* path) {
    std::FILE* file;
    do {
        file = std::fopen(path, "r");
    } while (file == nullptr && errno == EINTR);
    return file;
}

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
    auto primitive = std::make_unique<PRIMITIVE>(namesOfMacros->keep(name), state_from_name(start),
                                                 state_from_name(end));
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
    composite->define(namesOfMacros->keep(name), state_from_name(start), state_from_name(end));
    return composite;
}

void P_addMacro(MACRO* macro) {
    assert(listOfMacros != NULL);
    listOfMacros->push_back(macro);
}

MACRO* P_findMacro(const char* name) {
    assert(indexOfMacros != NULL);
    indexOfMacros->follow();
    return indexOfMacros->find(name);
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
    // The caller alone knows when the macros go, so their names stay until the process ends.
    static NAME_STORE* const lifelong = new NAME_STORE;
    MACRO_INDEX index;
    P_compile(path, list, index, *lifelong);
}

void P_compile(const char* path, std::vector<MACRO*>& list, MACRO_INDEX& index, NAME_STORE& names) {
    const COMPILE_TARGET target(list, index, names);
    std::unique_ptr<std::FILE, FileCloser> file(openMacroFile(path));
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
