// A simulated Vantrel tester: the far end of the updater's three protocols, as pure byte logic.
// Feed it what the PC wrote; it answers with the bytes the tester would send back. The same
// objects run in-process (behind a simulated port) and on a pseudo-terminal (pty_tester.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testersim {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const std::string& text);
// The deterministic content of simulated transfers: byte i of a stream.
std::uint8_t PatternByte(std::uint64_t i);

class Tester {
public:
    virtual ~Tester() = default;
    // The PC opened the line (a real tester cannot see this; receivers use it to restart "C").
    virtual Bytes OnConnect() { return {}; }
    // Bytes written by the PC; returns the tester's answer.
    virtual Bytes OnBytes(const std::uint8_t* data, std::size_t count) = 0;
    // Called when the line has been quiet for quietMs; returns what the tester sends on its own.
    virtual Bytes OnQuiet(std::uint32_t /*quietMs*/) { return {}; }
    // The next piece of a long answer under way, empty when there is none: a tester streams its
    // data, it does not prepare megabytes before it sends the first byte.
    virtual Bytes Pending() { return {}; }
    // True once the tester has seen a complete exchange.
    virtual bool Finished() const = 0;
};

// Byte-acknowledged tester: start frame, optional decimal length text, data bytes, end frame;
// every step is answered with 0x00.
class ByteAckTester : public Tester {
public:
    struct Options {
        bool lengthText = true;       // rows 0/19 send the length as text before the data
        std::uint32_t dataCount = 0;  // bytes to expect when no length text announces them
        // The answer with this index (0 = start frame, counting every answer in order) is
        // replaced by wrongAnswer; -1 as wrongAnswer means silence.
        long faultAt = -1;
        int wrongAnswer = -1;
    };
    ByteAckTester() : ByteAckTester(Options{}) {}
    explicit ByteAckTester(Options options) : opt_(options) {}

    Bytes OnBytes(const std::uint8_t* data, std::size_t count) override;
    bool Finished() const override { return state_ == State::Done; }

    const std::vector<Bytes>& Frames() const { return frames_; }
    const std::string& LengthText() const { return lengthText_; }
    const Bytes& Data() const { return data_; }

private:
    enum class State { StartFrame, Length, Data, EndFrame, Done };
    Bytes Answer();
    bool TakeFrameByte(std::uint8_t b);

    Options opt_;
    State state_ = State::StartFrame;
    Bytes frame_;
    std::uint8_t sum_ = 0;
    std::vector<Bytes> frames_;
    std::string lengthText_;
    std::uint32_t expected_ = 0;
    Bytes data_;
    long answers_ = 0;
};

// XMODEM-CRC receiver with chosen NAKs and line noise.
class XmodemReceiver : public Tester {
public:
    struct Options {
        bool requestCrc = true;            // send "C" to start (false: stay silent)
        bool nakInsteadOfC = false;        // answer the start with NAK
        std::uint32_t cIntervalMs = 1000;  // repeat "C" while no block came for this long
        std::set<std::pair<std::uint32_t, int>>
            nakAttempts;         // (block index from 1, attempt from 1)
        double nakRate = 0.0;    // chance of a NAK in place of an ACK of a good block
        double noiseRate = 0.0;  // chance of stray bytes in front of an answer
        std::uint32_t seed = 1;
        bool ackEot = true;  // false: EOT is never answered
    };
    XmodemReceiver() : XmodemReceiver(Options{}) {}
    explicit XmodemReceiver(Options options) : opt_(options), rng_(options.seed) {}

    Bytes OnConnect() override;
    Bytes OnBytes(const std::uint8_t* data, std::size_t count) override;
    Bytes OnQuiet(std::uint32_t quietMs) override;
    bool Finished() const override { return eotAcked_; }

    const Bytes& Data() const { return data_; }
    // Every block as it arrived on the line (133 bytes each), resends included.
    const std::vector<Bytes>& Blocks() const { return blocks_; }
    std::uint32_t Naks() const { return naks_; }
    std::uint32_t Eots() const { return eots_; }

private:
    Bytes Start();
    void Noise(Bytes& out);
    Bytes Judge(const Bytes& block);

    Options opt_;
    std::mt19937 rng_;
    Bytes pending_;
    std::vector<Bytes> blocks_;
    Bytes data_;
    std::uint8_t expectedNumber_ = 1;
    std::uint32_t blockIndex_ = 1;
    int attempt_ = 0;
    bool started_ = false;
    bool eotAcked_ = false;
    std::uint32_t naks_ = 0;
    std::uint32_t eots_ = 0;
};

// The pattern data of a transfer in pieces of 64 KiB, then the text that closes it.
class DataStream {
public:
    void Start(std::uint64_t count, std::string tail) {
        next_ = 0;
        end_ = count;
        tail_ = std::move(tail);
        active_ = true;
    }
    Bytes Next();
    bool Done() const { return !active_; }

private:
    std::uint64_t next_ = 0;
    std::uint64_t end_ = 0;
    std::string tail_;
    bool active_ = false;
};

// ZQ-8200 upload: on "5" it sends noise, "Transmission starts:", the length, ":", the data and
// the end marker, each chosen by the test.
class UploadTester : public Tester {
public:
    struct Options {
        std::string noise;  // before the start marker
        std::string startMarker = "Transmission starts:";
        std::string lengthText = "1024";  // sent between the marker and ":"
        std::uint64_t dataCount = 1024;   // bytes of data actually sent
        std::string beforeEnd;            // between the data and the end marker
        std::string endMarker = "Transmission ends:";
    };
    UploadTester() : UploadTester(Options{}) {}
    explicit UploadTester(Options options) : opt_(std::move(options)) {}

    Bytes OnBytes(const std::uint8_t* data, std::size_t count) override;
    Bytes Pending() override { return data_.Next(); }
    bool Finished() const override { return sent_ && data_.Done(); }

private:
    Options opt_;
    bool sent_ = false;
    DataStream data_;
};

// ZQ-8200 dummy device: answers the three text commands; the read sends noise, ":DEV:DATA ",
// the header, the data and the trailer.
class DeviceReadTester : public Tester {
public:
    struct Options {
        std::string dummyReply = "OK\n";
        std::string selReply = "DUMMY,55\n";
        std::string noise;
        std::string marker = ":DEV:DATA ";
        std::string header = "#41024";
        std::uint64_t dataCount = 1024;
        std::string trailer = "\n";
        bool silent = false;  // takes the commands and answers none of them
        // Commands (lines without their newline) it takes and answers nothing to, as a device
        // that is busy: the PC waits for the answer until its time-out.
        std::set<std::string> unanswered;
    };
    DeviceReadTester() : DeviceReadTester(Options{}) {}
    explicit DeviceReadTester(Options options) : opt_(std::move(options)) {}

    Bytes OnBytes(const std::uint8_t* data, std::size_t count) override;
    Bytes Pending() override { return data_.Next(); }
    bool Finished() const override { return sent_ && data_.Done(); }
    const std::vector<std::string>& Commands() const { return commands_; }

private:
    Options opt_;
    std::string line_;
    std::vector<std::string> commands_;
    bool sent_ = false;
    DataStream data_;
};

// The pattern data of a simulated transfer, count bytes long.
Bytes PatternData(std::uint64_t count);
// The ZQ-8200 length header of the given form: decimal "#d..." or hexadecimal "#0mm...".
std::string DecimalHeader(std::uint64_t length);
std::string HexHeader(std::uint64_t length);

}  // namespace testersim
