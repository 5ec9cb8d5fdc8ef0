#include "image_source.h"

#include "platform/regular_file.h"

ImageSource::ImageSource(const std::string& fileName)
    : kind(PlainImageFile), fileName(fileName), file(nullptr), fileSize(0), length(0), position(0) {
    if (!Open()) {
        return;
    }
    fileSize = static_cast<std::uint32_t>(asOpened.size);  // Open refused what does not fit
    Close();
}

ImageSource::ImageSource(ImageSourceKind kind, std::uint32_t length, const std::string& fileName)
    : kind(kind), fileName(fileName), file(nullptr), fileSize(0), length(length), position(0) {}

ImageSource::~ImageSource() {
    Close();
}

bool ImageSource::Open() {
    // An image only from a regular file: Linux opens a folder for reading (Windows does not) and
    // measures it as huge, and the open of a FIFO waits for a writer, with the whole program.
    std::FILE* opened = kind == PlainImageFile
                            ? platform::OpenRegularFileForReading(fileName.c_str())
                            : std::fopen(fileName.c_str(), "r+b");
    if (opened == nullptr) {
        return false;
    }
    // Unbuffered: ReadBlock reads an image file in blocks of its own, one system read each, and
    // the check after each read vouches for the whole block (a stream's read-ahead would read at
    // times of its own); a destination's write that fails is seen by the WriteBlock that made it.
    std::setvbuf(opened, nullptr, _IONBF, 0);
    // Taken before anything is read: the bytes sent are those of the file as it is now.
    platform::FileSnapshot snapshot;
    if (kind == PlainImageFile && !platform::TakeSnapshot(opened, snapshot)) {
        std::fclose(opened);
        return false;
    }
    if (kind == PlainImageFile && snapshot.size > kLargestImageSize) {
        // Its count would be cut to the low 32 bits: part of it sent and reported a success.
        std::fclose(opened);
        return false;
    }
    file = opened;
    asOpened = snapshot;
    position = 0;
    blockFilled = 0;
    blockNext = 0;
    readEnded = false;
    foundChanged = false;
    return true;
}

bool ImageSource::Close() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    return true;
}

int ImageSource::ReadByte() {
    if (kind != PlainImageFile) {
        return 255;
    }
    ++position;
    if (file == nullptr) {
        return 255;
    }
    if (blockNext == blockFilled && !ReadBlock()) {
        return EOF;
    }
    return block[blockNext++];
}

bool ImageSource::ReadBlock() {
    blockNext = 0;
    blockFilled = 0;
    if (readEnded) {
        return false;
    }
    const std::size_t read = std::fread(block.data(), 1, block.size(), file);
    // Asked after the read: bytes read while the file was still as opened are its own, and a
    // change after the check is seen by the next one (the next block's, or StillAsOpened's
    // before the run's last step).
    if (!platform::StillAsOpened(file, asOpened)) {
        foundChanged = true;
        readEnded = true;
        return false;
    }
    // A short read is the end of the file, or an error: nothing more can be read.
    readEnded = read < block.size();
    blockFilled = static_cast<std::uint32_t>(read);
    return blockFilled > 0;
}

bool ImageSource::StillAsOpened() const {
    return kind != PlainImageFile || file == nullptr ||
           (!foundChanged && platform::StillAsOpened(file, asOpened));
}

bool ImageSource::WriteBlock(const std::uint8_t* data, std::uint32_t count) {
    if (kind != DestinationFile) {
        return count == 0;
    }
    if (file == nullptr) {
        return false;
    }
    const std::size_t written = std::fwrite(data, 1, count, file);
    position += static_cast<std::uint32_t>(written);
    return written == count;
}

void ImageSource::SetLength(std::uint32_t n) {
    if (kind == PlainImageFile) {
        fileSize = n;
    } else {
        length = n;
    }
}

std::uint32_t ImageSource::Total() const {
    return kind == PlainImageFile ? fileSize : length;
}
