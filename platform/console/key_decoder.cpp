#include "platform/console_keys.h"

namespace platform {
namespace {

// Number of continuation bytes a UTF-8 lead byte announces; -1 for a byte that leads nothing.
int ContinuationCount(std::uint8_t lead) {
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
        keys_.insert(keys_.end(), data, data + size);
        return;
    }
    pending_.append(reinterpret_cast<const char*>(data), size);
    DecodePending(false);
}

void KeyDecoder::EndBurst() {
    DecodePending(true);
}

void KeyDecoder::DecodePending(bool burstEnded) {
    holding_ = false;
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        const auto lead = static_cast<std::uint8_t>(pending_[pos]);
        if (sequences_ && lead == kEsc) {
            const SequenceMatch match =
                MatchKeySequence(std::string_view(pending_).substr(pos), known_);
            if (match.kind == SequenceMatch::kPartial && !burstEnded) {
                holding_ = true;  // the rest of a key's sequence may be on its way
                break;
            }
            if (match.kind == SequenceMatch::kComplete) {
                if (match.key) {
                    keys_.push_back(match.key->prefix);
                    keys_.push_back(match.key->code);
                }
                pos += match.length;
                continue;
            }
            keys_.push_back(kEsc);  // an ESC typed on its own
            ++pos;
            continue;
        }
        if (!utf8_ || lead < 0x80) {
            keys_.push_back(backspace_ && lead == *backspace_ ? kBackspace : lead);
            ++pos;
            continue;
        }
        const int more = ContinuationCount(lead);
        if (more < 0) {
            keys_.push_back(lead);
            ++pos;
            continue;
        }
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
            keys_.push_back(lead);  // a broken sequence: the lead byte passes as it is
            ++pos;
            continue;
        }
        keys_.push_back(cp <= 0xFF ? static_cast<std::uint8_t>(cp) : '?');
        pos += 1 + more;
    }
    pending_.erase(0, pos);
}

int KeyDecoder::PopKey() {
    if (keys_.empty()) {
        return -1;
    }
    const int key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace platform
