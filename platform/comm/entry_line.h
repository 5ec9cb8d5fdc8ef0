// One line of entry as the port settings dialog edits it: the text, the cursor, and what to
// write to the terminal so that it shows them. Only printable ASCII is taken. The screen is
// brought up to date with the characters themselves, blanks and backspaces (no terminal's own
// control sequences), so any terminal shows it right.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class EntryLine {
public:
    explicit EntryLine(std::size_t maxSize) : maxSize_(maxSize) {}

    // Each edit returns the bytes that show it; empty when nothing changes.
    std::string Insert(char c);
    std::string Backspace();  // the character before the cursor
    std::string Delete();     // the character under the cursor
    std::string Left();
    std::string Right();
    std::string Home();
    std::string End();

    const std::string& text() const { return text_; }

private:
    // The text from the cursor on, `blanks` blanks after it, and the cursor back in its place.
    std::string RedrawTail(std::size_t blanks) const;

    std::size_t maxSize_;
    std::string text_;
    std::size_t cursor_ = 0;
};

}  // namespace platform
