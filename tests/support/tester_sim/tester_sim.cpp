/*
 * Plays the device end of several serial protocols, driven purely by bytes: OnBytes() takes
 * whatever arrived, in pieces of any size, and returns what to send back. Two testers receive: one
 * acknowledges single bytes between two checksummed frames, the other takes XMODEM-CRC blocks. The
 * other two wait for a command, return a header and start a DataStream, which then hands out the
 * patterned payload piece by piece. Progress lives in members between calls, so a frame, block or
 * command line may be split anywhere.
 */
#include "tester_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace testersim {

namespace {
constexpr std::uint8_t kSoh = 0x01;
constexpr std::uint8_t kEot = 0x04;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::size_t kBlockSize = 133;

// Bit by bit, unlike the updater's table: a receiver that checks with different code.
std::uint16_t BitwiseCrc(const std::uint8_t* data, std::size_t count) {
    // CRC-16 with polynomial 0x1021, start value 0, high bit first. The single byte 0x01 gives
    // 0x0100, seven shifts make it 0x8000, and the eighth carries out and leaves 0x1021.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

void Append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}
}  // namespace

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::uint8_t PatternByte(std::uint64_t i) {
    // The second term shifts the sequence every 256 bytes, so that a lost or repeated 256-byte
    // piece shows: byte 0 is 0x5A, byte 256 is 0x61.
    return static_cast<std::uint8_t>(i * 131 + (i >> 8) * 7 + 0x5A);
}

Bytes PatternData(std::uint64_t count) {
    Bytes data(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        data[i] = PatternByte(i);
    }
    return data;
}

std::string DecimalHeader(std::uint64_t length) {
    const std::string digits = std::to_string(length);
    // The digit count comes before the digits: 1000 gives "#41000".
    return "#" + std::to_string(digits.size()) + digits;
}

std::string HexHeader(std::uint64_t length) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%08llX", static_cast<unsigned long long>(length));
    char count[8];
    // The count is itself in hex and follows the real width: 1000 gives "#008000003E8", while a
    // length beyond 32 bits gets nine or more digits and a count to match.
    std::snprintf(count, sizeof count, "%02zX", std::string(digits).size());
    return std::string("#0") + count + digits;
}

// --- byte-acknowledged ---

Bytes ByteAckTester::Answer() {
    // Counts every answer from 0, whether to a frame, the length or a data byte, so faultAt can
    // hit any of them. A negative wrongAnswer makes the fault silence instead of a wrong byte.
    const long index = answers_++;
    if (index == opt_.faultAt) {
        if (opt_.wrongAnswer < 0) {
            return {};
        }
        return {static_cast<std::uint8_t>(opt_.wrongAnswer)};
    }
    return {0x00};
}

bool ByteAckTester::TakeFrameByte(std::uint8_t b) {
    frame_.push_back(b);
    if (frame_.size() == 1) {
        sum_ = b;
        return false;
    }
    // A frame carries no length: it ends at the first byte equal to the sum, modulo 256, of those
    // before it. 02 03 05 ends at 05. The checksum is stored with the frame, and the next frame's
    // first byte starts sum_ afresh.
    if (b == sum_) {
        frames_.push_back(frame_);
        frame_.clear();
        return true;
    }
    sum_ = static_cast<std::uint8_t>(sum_ + b);
    return false;
}

Bytes ByteAckTester::OnBytes(const std::uint8_t* data, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        Bytes answer;
        switch (state_) {
            case State::StartFrame:
                if (TakeFrameByte(b)) {
                    answer = Answer();
                    expected_ = opt_.dataCount;
                    // With no data due, Data must be skipped: it checks the count only after
                    // storing a byte.
                    state_ = opt_.lengthText ? State::Length
                                             : (expected_ ? State::Data : State::EndFrame);
                }
                break;
            case State::Length:
                if (b != 0x00) {
                    lengthText_.push_back(static_cast<char>(b));
                    break;
                }
                // The length arrives as decimal text closed by a zero byte. Its digits get no
                // answer; only the zero does. Text without a leading number reads as 0 and leads
                // straight to the end frame.
                expected_ =
                    static_cast<std::uint32_t>(std::strtoul(lengthText_.c_str(), nullptr, 10));
                answer = Answer();
                state_ = expected_ ? State::Data : State::EndFrame;
                break;
            case State::Data:
                data_.push_back(b);
                answer = Answer();
                if (data_.size() == expected_) {
                    state_ = State::EndFrame;
                }
                break;
            case State::EndFrame:
                if (TakeFrameByte(b)) {
                    answer = Answer();
                    state_ = State::Done;
                }
                break;
            case State::Done:
                break;
        }
        out.insert(out.end(), answer.begin(), answer.end());
    }
    return out;
}

// --- XMODEM-CRC receiver ---

Bytes XmodemReceiver::Start() {
    // NAK wins when both options are set; with neither, the receiver stays silent and the sender
    // must begin unprompted.
    if (opt_.nakInsteadOfC) {
        return {kNak};
    }
    if (opt_.requestCrc) {
        return {'C'};
    }
    return {};
}

Bytes XmodemReceiver::OnConnect() {
    // A block cut off by the line closing can't be continued, so its start is dropped. Blocks
    // already accepted stay, and a transfer under way is not prompted for again.
    pending_.clear();
    return started_ ? Bytes{} : Start();
}

Bytes XmodemReceiver::OnQuiet(std::uint32_t quietMs) {
    if (started_ || quietMs < opt_.cIntervalMs) {
        return {};
    }
    return Start();
}

void XmodemReceiver::Noise(Bytes& out) {
    static const std::uint8_t kStray[] = {'C', 0x00, 0xFF, 'x', 0x13, 0x11};
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // With the rate at 0 no random number is drawn, so switching noise off also leaves the
    // generator untouched here. The stray bytes include neither ACK nor NAK, so they can't pass
    // for an answer.
    if (opt_.noiseRate <= 0.0 || chance(rng_) >= opt_.noiseRate) {
        return;
    }
    std::uniform_int_distribution<int> pick(0, sizeof kStray - 1);
    std::uniform_int_distribution<int> howMany(1, 3);
    for (int n = howMany(rng_); n > 0; --n) {
        out.push_back(kStray[pick(rng_)]);
    }
}

Bytes XmodemReceiver::Judge(const Bytes& block) {
    blocks_.push_back(block);
    ++attempt_;
    Bytes out;
    Noise(out);
    const std::uint8_t number = block[1];
    // The third byte is the complement of the block number, so the two add up to 0xFF: 0x01 and
    // 0xFE.
    const bool framed = static_cast<std::uint8_t>(number + block[2]) == 0xFF;
    const std::uint16_t crc = static_cast<std::uint16_t>(block[131] << 8 | block[132]);
    const bool intact = framed && BitwiseCrc(&block[3], 128) == crc;
    // The cast wraps the number, so 255 counts as the block before 0. The data is not stored a
    // second time.
    if (intact && number == static_cast<std::uint8_t>(expectedNumber_ - 1)) {
        out.push_back(kAck);  // a resend of a block whose ACK was lost
        return out;
    }
    bool nak = !intact || number != expectedNumber_;
    // Attempts count from 1 after each accepted block, so {2, 1} refuses the first try of the
    // third block if blockIndex_ began at 0.
    if (!nak && opt_.nakAttempts.count({blockIndex_, attempt_})) {
        nak = true;
    }
    // Random NAKs spare the third attempt: they model a noisy line, not a dead one.
    if (!nak && opt_.nakRate > 0.0 && attempt_ < 3) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        nak = chance(rng_) < opt_.nakRate;
    }
    if (nak) {
        ++naks_;
        out.push_back(kNak);
        return out;
    }
    // All 128 bytes are kept, including any filler in the last block, as the block itself gives no
    // data length.
    data_.insert(data_.end(), block.begin() + 3, block.begin() + 131);
    ++expectedNumber_;
    ++blockIndex_;
    attempt_ = 0;
    out.push_back(kAck);
    return out;
}

Bytes XmodemReceiver::OnBytes(const std::uint8_t* data, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        // Inside a block, bytes count by position alone, so 0x01 or 0x04 in the data does not
        // start a block or end the transfer.
        if (!pending_.empty()) {
            pending_.push_back(b);
            if (pending_.size() == kBlockSize) {
                const Bytes answer = Judge(pending_);
                out.insert(out.end(), answer.begin(), answer.end());
                pending_.clear();
            }
        } else if (b == kSoh) {
            started_ = true;
            pending_.push_back(b);
        } else if (b == kEot) {
            // Counted even when it goes unanswered, so repeated EOTs can be seen.
            ++eots_;
            if (opt_.ackEot) {
                eotAcked_ = true;
                Noise(out);
                out.push_back(kAck);
            }
        }
        // Anything else between blocks is line noise and is dropped, as receivers do.
    }
    return out;
}

// --- ZQ-8200 ---

// The pattern repeats every 65536 bytes (i * 131 every 256, (i >> 8) * 7 every 65536): one
// period, made once, is copied from, so that the tester keeps ahead of any reader.
const Bytes& PatternPeriod() {
    static const Bytes period = PatternData(65536);
    return period;
}

Bytes DataStream::Next() {
    constexpr std::uint64_t kPiece = 65536;
    if (!active_) {
        return {};
    }
    const Bytes& period = PatternPeriod();
    // 100000 bytes from position 0 come as 65536, then 34464 with the tail appended. An empty
    // stream still yields its tail once.
    const std::uint64_t count = std::min(kPiece, end_ - next_);
    Bytes piece;
    piece.reserve(count + tail_.size());
    for (std::uint64_t done = 0; done < count;) {
        // A piece that starts inside the period is copied in two parts, up to the period's end and
        // then from its beginning.
        const std::size_t at = static_cast<std::size_t>((next_ + done) % period.size());
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - done, period.size() - at));
        piece.insert(piece.end(), period.begin() + static_cast<long>(at),
                     period.begin() + static_cast<long>(at + n));
        done += n;
    }
    next_ += count;
    if (next_ == end_) {
        Append(piece, tail_);
        active_ = false;
    }
    return piece;
}

Bytes UploadTester::OnBytes(const std::uint8_t* data, std::size_t count) {
    Bytes out;
    // Only the first '5' counts; whatever follows it is ignored, in this call and later ones.
    for (std::size_t i = 0; i < count && !sent_; ++i) {
        if (data[i] != '5') {
            continue;
        }
        sent_ = true;
        // lengthText goes out as given, independent of dataCount, so the announced length may
        // differ from the data sent.
        Append(out, opt_.noise + opt_.startMarker + opt_.lengthText + ":");
        data_.Start(opt_.dataCount, opt_.beforeEnd + opt_.endMarker);
    }
    return out;
}

Bytes DeviceReadTester::OnBytes(const std::uint8_t* data, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        if (data[i] != '\n') {
            line_.push_back(static_cast<char>(data[i]));
            continue;
        }
        // Logged before the silence check, so commands left unanswered are recorded too.
        commands_.push_back(line_);
        if (opt_.silent || opt_.unanswered.count(line_) > 0) {
            line_.clear();
            continue;
        }
        // Commands must match to the byte: a carriage return before the newline stays in line_ and
        // prevents a match. Unknown commands get no reply.
        if (line_ == ":DBG:DUMMY ON,55,2000000") {
            Append(out, opt_.dummyReply);
        } else if (line_ == ":DEV:SEL?") {
            Append(out, opt_.selReply);
        } else if (line_ == ":DEV:READ?") {
            sent_ = true;
            Append(out, opt_.noise + opt_.marker + opt_.header);
            data_.Start(opt_.dataCount, opt_.trailer);
        }
        line_.clear();
    }
    return out;
}

}  // namespace testersim
