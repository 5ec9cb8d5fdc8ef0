/*
 * Turns a terminal's byte stream into a queue of keys. Feed() adds bytes to pending_, and
 * DecodePending() moves what it can decide from there to keys_, leaving an unfinished tail for the
 * next call. A tail that may be a key's sequence also sets holding_, and the caller must then feed
 * more or call EndBurst() to settle it. PopKey() and PopWholeKey() drain the same queue from the
 * front.
 */
#include <algorithm>

#include "platform/console_keys.h"

namespace platform {
namespace {

// Number of continuation bytes a UTF-8 lead byte announces; -1 for a byte that leads nothing.
int ContinuationCount(std::uint8_t lead) {
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 3;
    return -1;
}

bool IsContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kBackspace = 0x08;  // what the console gives for its Backspace key

}  // namespace

void KeyDecoder::Feed(const std::uint8_t* data, std::size_t size) {
    if (!utf8_ && !sequences_) {
        for (std::size_t i = 0; i < size; ++i) {
            keys_.push_back({data[i], std::nullopt});
        }
        return;
    }
    pending_.append(reinterpret_cast<const char*>(data), size);
    DecodePending(false);
}

void KeyDecoder::EndBurst() {
    // No ESC is held in this pass, so holding_ ends false; a split UTF-8 character still stays in
    // pending_.
    DecodePending(true);
}

void KeyDecoder::DecodePending(bool burstEnded) {
    holding_ = false;
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const auto lead = static_cast<std::uint8_t>(pending_[pos]);
        if (sequences_ && lead == kEsc) {
            const SequenceMatch match =
                MatchKeySequence(std::string_view(pending_).substr(pos), terminal_.sequences,
                                 terminal_.escPrefixIsAlt);
            if (match.kind == SequenceMatch::kPartial && !burstEnded) {
                holding_ = true;  // the rest of a key's sequence may be on its way
                break;
            }
            if (match.kind == SequenceMatch::kComplete) {
                // A sequence whose key the console lacks is dropped whole, so its bytes do not
                // turn up as typed characters.
                if (match.key) {
                    keys_.push_back({match.key->prefix, match.key});
                }
                pos += match.length;
                continue;
            }
            // Only the ESC is used up; the bytes after it are decoded afresh as keys of their own.
            keys_.push_back({kEsc, std::nullopt});  // an ESC typed on its own
            ++pos;
            continue;
        }
        if (!utf8_ || lead < 0x80) {
            const std::vector<std::uint8_t>& backspace = terminal_.backspace;
            const bool isBackspace =
                std::find(backspace.begin(), backspace.end(), lead) != backspace.end();
            keys_.push_back({isBackspace ? kBackspace : lead, std::nullopt});
            ++pos;
            continue;
        }
        const int more = ContinuationCount(lead);
        if (more < 0) {
            keys_.push_back({lead, std::nullopt});
            ++pos;
            continue;
        }
        // The mask keeps the lead's payload bits: for 0xC3 0xA9, more is 1, 0xC3 & 0x1F is 3, and
        // (3 << 6) | 0x29 gives 0xE9.
        char32_t cp = lead & (0x3F >> more);
        int have = 0;
        while (have < more && pos + 1 + have < pending_.size() &&
               IsContinuation(static_cast<std::uint8_t>(pending_[pos + 1 + have]))) {
            cp = (cp << 6) | (static_cast<std::uint8_t>(pending_[pos + 1 + have]) & 0x3F);
            ++have;
        }
        if (have < more && pos + 1 + have == pending_.size()) {
            break;  // the rest of the character has not arrived yet
        }
        if (have < more) {
            keys_.push_back({lead, std::nullopt});  // a broken sequence: the lead byte passes
            ++pos;
            continue;
        }
        keys_.push_back(
            {cp <= 0xFF ? static_cast<std::uint8_t>(cp) : std::uint8_t{'?'}, std::nullopt});
        pos += 1 + more;
    }
    pending_.erase(0, pos);
}

int KeyDecoder::PopKey() {
    if (keys_.empty()) {
        return -1;
    }
    WholeKey& next = keys_.front();
    const int byte = next.byte;
    if (next.extended) {
        // Rewritten in place, so HasKey() stays true between the two characters: {0xE0, 0x48}
        // gives 0xE0, then 0x48.
        next = {next.extended->code, std::nullopt};  // the code comes with the next call
    } else {
        keys_.pop_front();
    }
    return byte;
}

std::optional<WholeKey> KeyDecoder::PopWholeKey() {
    if (keys_.empty()) {
        return std::nullopt;
    }
    const WholeKey key = keys_.front();
    keys_.pop_front();
    return key;
}

UnreadKeys KeyDecoder::TakeUnread() {
    UnreadKeys unread{std::move(keys_), std::move(pending_)};
    // A moved-from container has an unspecified value, so both are emptied before this decoder is
    // used again.
    keys_.clear();
    pending_.clear();
    holding_ = false;
    return unread;
}

void KeyDecoder::AddUnread(UnreadKeys unread) {
    // Decoded keys go in before the held bytes, which were typed after them; Feed() may complete
    // those or hold them again.
    keys_.insert(keys_.end(), unread.keys.begin(), unread.keys.end());
    Feed(reinterpret_cast<const std::uint8_t*>(unread.held.data()), unread.held.size());
}

}  // namespace platform
