/*
 * Maps a name to the first macro that carries it, reading a borrowed list onward from where the
 * previous pass stopped. Look-ups see only the macros that follow has already taken in.
 */
#include "tapwright/macro_index.h"

#include "tapwright/macro.h"

void MACRO_INDEX::restart(const std::vector<MACRO*>& list) {
    _firstByName.clear();
    _list = &list;
    _indexed = 0;
}

void MACRO_INDEX::follow() {
    if (_list == nullptr) {
        return;
    }
    if (_indexed > _list->size()) {
        restart(*_list);
    }
    if (_indexed == 0) {
        // A whole list at once, as after a load: its buckets in one go.
        _firstByName.reserve(_list->size());
    }
    for (; _indexed < _list->size(); ++_indexed) {
        MACRO* macro = (*_list)[_indexed];
        // A null slot is skipped but still counted as indexed.
        if (macro != nullptr) {
            _firstByName.emplace(macro->name, macro);
        }
    }
}

MACRO* MACRO_INDEX::find(const char* name) const {
    const auto found = _firstByName.find(name);
    return found != _firstByName.end() ? found->second : nullptr;
}
