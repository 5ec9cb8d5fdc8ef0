/*
 * Edits one line of text under a cursor and returns, for each key, the bytes that bring the
 * terminal into step. The output assumes the screen shows the previous state, so the caller must
 * write the returned strings in order. cursor_ stays between 0 and text_.size().
 */
#include "entry_line.h"

namespace platform {

std::string EntryLine::RedrawTail(std::size_t blanks) const {
    const std::size_t tail = text_.size() - cursor_;
    // With "abc", the cursor at 1 and one blank, this writes "bc", a space and three backspaces.
    return text_.substr(cursor_) + std::string(blanks, ' ') + std::string(tail + blanks, '\b');
}

std::string EntryLine::Insert(char c) {
    if (c < 0x20 || c > 0x7E || text_.size() >= maxSize_) {
        return "";
    }
    text_.insert(cursor_, 1, c);
    ++cursor_;
    return std::string(1, c) + RedrawTail(0);
}

std::string EntryLine::Backspace() {
    if (cursor_ == 0) {
        return "";
    }
    --cursor_;
    text_.erase(cursor_, 1);
    // The blank wipes the last character's old cell after the tail moves left.
    return "\b" + RedrawTail(1);
}

std::string EntryLine::Delete() {
    if (cursor_ == text_.size()) {
        return "";
    }
    text_.erase(cursor_, 1);
    return RedrawTail(1);
}

std::string EntryLine::Left() {
    if (cursor_ == 0) {
        return "";
    }
    --cursor_;
    return "\b";
}

std::string EntryLine::Right() {
    if (cursor_ == text_.size()) {
        return "";
    }
    return std::string(1, text_[cursor_++]);
}

std::string EntryLine::Home() {
    const std::size_t back = cursor_;
    cursor_ = 0;
    return std::string(back, '\b');
}

std::string EntryLine::End() {
    const std::string passed = text_.substr(cursor_);
    cursor_ = text_.size();
    return passed;
}

}  // namespace platform
