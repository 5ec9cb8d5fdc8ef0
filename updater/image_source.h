// The file end of one update run: an image file that is read and sent, or an existing
// destination file that received data is written into.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_snapshot.h"

enum ImageSourceKind { PlainImageFile, DestinationFile };

// The byte counts of a run are 32-bit: a larger image cannot be sent, only cut short.
constexpr std::uint64_t kLargestImageSize = UINT32_MAX;

// An image file is read this many bytes at a time, and asked after each read whether it changed.
constexpr std::uint32_t kImageReadBlock = 4096;

class ImageSource {
public:
    // A plain image file; its size is measured now (0 when it cannot be opened).
    explicit ImageSource(const std::string& fileName);
    // A destination file expecting `length` bytes; nothing is opened yet.
    ImageSource(ImageSourceKind kind, std::uint32_t length, const std::string& fileName);
    virtual ~ImageSource();

    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // "rb" for an image file, "r+b" for a destination (must exist, is not truncated). An image
    // file opens only when it is a regular file: a FIFO or a folder of its name cannot.
    // An image file larger than kLargestImageSize is refused as one that cannot be read.
    bool Open();
    bool Close();
    // Image file: the next byte 0..255, -1 at the end or on error, 255 when closed. The file is
    // read kImageReadBlock bytes at a time; a block after whose read the file's bytes are found
    // changed since Open (copied over, truncated, written to) is not handed out: -1 from then
    // on, as at its end.
    // Destination: always 255.
    int ReadByte();
    // False when an open image file's bytes changed since Open: what was read of it may be
    // part of two images. True for a closed source and for a destination.
    bool StillAsOpened() const;
    // Destination: writes at the current place; true when all `count` bytes were written.
    // Image file: writes nothing; true only for a count of 0.
    bool WriteBlock(const std::uint8_t* data, std::uint32_t count);
    void SetLength(std::uint32_t n);
    std::uint32_t Total() const;

    ImageSourceKind Kind() const { return kind; }
    std::uint32_t Position() const { return position; }
    bool IsOpen() const { return file != nullptr; }

private:
    // Reads the next block of an image file; false when it holds no byte of the image.
    bool ReadBlock();

    ImageSourceKind kind;
    std::string fileName;
    std::FILE* file;
    std::uint32_t fileSize;
    std::uint32_t length;
    std::uint32_t position;
    platform::FileSnapshot asOpened;  // of an image file, taken by Open
    std::array<std::uint8_t, kImageReadBlock> block{};
    std::uint32_t blockFilled = 0;  // bytes of the image in block
    std::uint32_t blockNext = 0;    // the next of them ReadByte hands out
    bool readEnded = false;         // no block follows: the file ended, failed or changed
    bool foundChanged = false;      // a block read found the file's bytes changed
};
