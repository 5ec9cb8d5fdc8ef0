// Compiling a macro file into macros: the entry point and the actions that the parser runs as it
// recognises each element of a definition.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tapwright/macro.h"
#include "tapwright/macro_index.h"
#include "tapwright/name_store.h"

// Compiles the file at path and appends every completed macro to list, in file order. Throws
// ERROR when the file cannot be opened or a building action fails; a syntax error is reported on
// standard error only. The file is closed on every outcome.
void P_compile(const char* path, std::vector<MACRO*>& list);

// The same, with index restarted on list: it follows the list as far as the compile looked names
// up, and its follow catches up with the rest. The macros' names are copied into names, which
// must keep them as long as the macros live.
void P_compile(const char* path, std::vector<MACRO*>& list, MACRO_INDEX& index, NAME_STORE& names);

// Parses the scanner's current input: 0 when the whole file is accepted, 1 at the first syntax
// error. Rethrows the error of a failed building action.
int P_parseFile();

// The syntax-error report on standard error, naming the last word or number read.
void P_reportError(const char* message);

// Appends the vector of one word to list (a new list when list is null) and returns the list.
// Characters missing from a word shorter than four mean low levels.
std::deque<VECTOR>* P_buildVector(std::deque<VECTOR>* list, const char* word);

// A new primitive with the vectors of list, which it empties as it takes them over, so that a
// long list is never held twice; a copy of name in the compile's name store becomes its name.
PRIMITIVE* P_buildPrimitive(const char* name, const char* start, const char* end,
                            std::deque<VECTOR>& list);

// Adds one call to composite (a new composite named definitionName when composite is null) and
// returns it. Throws ERROR when macroName is not defined earlier or breaks the state chain; the
// composite is then deleted.
COMPOSITE* P_buildComposite(COMPOSITE* composite, const char* macroName, std::int32_t repeat,
                            const char* definitionName);

// Completes composite with its declared states and a copy of name in the compile's name store.
COMPOSITE* P_defineComposite(const char* name, const char* start, const char* end,
                             COMPOSITE* composite);

void P_addMacro(MACRO* macro);

// The first macro of the list being filled whose name equals name exactly, or null.
MACRO* P_findMacro(const char* name);
