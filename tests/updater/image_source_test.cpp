#include "image_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "fifo_watch.h"

namespace fs = std::filesystem;

namespace {

class ImageSourceTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "image_source.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // img.bin holding `bytes`, dated back an hour as an image that came with the update disk: a
    // change made during the test stamps another time whatever the grain of the file system's
    // clock.
    void WriteOldImage(const std::string& bytes) const {
        const std::string path = Write("img.bin", bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    // An image of three whole read blocks and a short one, no block like another.
    static std::string SeveralBlocks() {
        std::string bytes(3 * kImageReadBlock + 100, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        }
        return bytes;
    }
    // Every byte differs from the one at its place in `bytes`.
    static std::string Complement(std::string bytes) {
        for (char& byte : bytes) {
            byte = static_cast<char>(~byte);
        }
        return bytes;
    }
    // The bytes the source hands out up to `count` of them or its end (-1).
    static std::string ReadBytes(ImageSource& source, std::size_t count) {
        std::string bytes;
        for (int byte; bytes.size() < count && (byte = source.ReadByte()) >= 0;) {
            bytes.push_back(static_cast<char>(byte));
        }
        return bytes;
    }
    // Thousands of bytes: where they differ, not all of them.
    static testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
        if (got == want) {
            return testing::AssertionSuccess();
        }
        const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        return testing::AssertionFailure()
               << "got " << got.size() << " bytes where " << want.size()
               << " were expected; the first difference at byte " << (differ.first - got.begin());
    }

    fs::path dir;
};

TEST_F(ImageSourceTest, ReadsEveryByteThenEndOfFile) {
    ImageSource source(Write("img.bin", std::string("\x00\x7F\xFF", 3)));
    EXPECT_EQ(source.Total(), 3u);
    EXPECT_FALSE(source.IsOpen());  // measuring leaves it closed
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(source.ReadByte(), 0x00);
    EXPECT_EQ(source.ReadByte(), 0x7F);
    EXPECT_EQ(source.ReadByte(), 0xFF);
    EXPECT_EQ(source.ReadByte(), -1);
    EXPECT_EQ(source.Position(), 4u);
    EXPECT_TRUE(source.Close());
    EXPECT_TRUE(source.Close());  // closing twice is harmless

    // Opened again, it starts from the beginning.
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(source.Position(), 0u);
    EXPECT_EQ(source.ReadByte(), 0x00);
}

// Sparse files around the 32-bit count: the largest size it holds is measured and opens; a
// larger image is refused as one that cannot be read, whatever its low 32 bits would say.
TEST_F(ImageSourceTest, AnImageTooLargeForTheCountIsRefused) {
    const struct {
        std::uintmax_t size;
        std::uint32_t total;
        bool opens;
    } cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, true},
        {0x100000000u, 0, false},
        {0x100000000u + 300, 0, false},
    };
    for (const auto& c : cases) {
        const std::string path = Write("large.bin", "");
        fs::resize_file(path, c.size);
        ImageSource source(path);
        EXPECT_EQ(source.Total(), c.total) << c.size;
        EXPECT_EQ(source.Open(), c.opens) << c.size;
        EXPECT_EQ(source.IsOpen(), c.opens) << c.size;
    }
}

TEST_F(ImageSourceTest, EmptyFileOpensAndEndsAtOnce) {
    ImageSource source(Write("empty.bin", ""));
    EXPECT_EQ(source.Total(), 0u);
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(source.ReadByte(), -1);
}

TEST_F(ImageSourceTest, MissingFileMeasuresZeroAndDoesNotOpen) {
    ImageSource source((dir / "missing.bin").string());
    EXPECT_EQ(source.Total(), 0u);
    EXPECT_EQ(source.ReadByte(), 255);  // closed: 255, position still advances
    EXPECT_FALSE(source.Open());
    EXPECT_EQ(source.Position(), 1u);
    EXPECT_FALSE(source.IsOpen());
}

// Root reads any file whatever its permissions: the source is made in a child process that
// runs as an ordinary user (root gives its rights up there) and reports by its exit status.
TEST_F(ImageSourceTest, UnreadableFileMeasuresZero) {
    const std::string path = Write("locked.bin", "data");
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(path, fs::perms::none);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(3);
        }
        ImageSource source(path);
        const bool opened = source.Open();
        ::_exit(source.Total() == 0 && !opened ? 0 : (opened ? 1 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: measured, 3: could not drop root";
}

// Linux opens a directory for reading and reports an enormous size for it; sent as an image it
// would be gigabytes of 0xFF. It is not an image file.
TEST_F(ImageSourceTest, DirectoryOfTheImageNameMeasuresZeroAndDoesNotOpen) {
    const fs::path path = dir / "srec.0";
    fs::create_directory(path);
    ImageSource source(path.string());
    EXPECT_EQ(source.Total(), 0u);
    EXPECT_FALSE(source.Open());
    EXPECT_FALSE(source.IsOpen());
}

// What carries an image's name but holds no file's bytes (a FIFO, a device) cannot be opened as
// an image: it measures 0 and is refused, and nothing opens the FIFO (the open of a FIFO no one
// writes to would wait for good). A link is taken as what it points to.
TEST_F(ImageSourceTest, OnlyARegularFileIsAnImage) {
    Write("real.bin", "abc");
    kit_test::FifoWatch fifo((dir / "fifo").string());
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");
    fs::create_symlink("/dev/null", dir / "device");
    fs::create_symlink(dir / "real.bin", dir / "link-to-real");
    const struct {
        const char* name;
        std::uint32_t total;
        bool opens;
    } cases[] = {
        {"fifo", 0, false},
        {"link-to-fifo", 0, false},
        {"device", 0, false},
        {"link-to-real", 3, true},
    };
    for (const auto& c : cases) {
        ImageSource source((dir / c.name).string());
        EXPECT_EQ(source.Total(), c.total) << c.name;
        EXPECT_EQ(source.Open(), c.opens) << c.name;
    }
    EXPECT_FALSE(fifo.Opened()) << "the FIFO was opened";
}

// What changes an image file's bytes after its source opened it, at two places: inside the
// first block read, and at the end of the second, where the next byte needs a read of the file.
// What the source had read of the file before the change is the image's own and is handed out,
// up to the end of that block; the next read of the file finds the change and ends the reading,
// as the end of the file does, for good; and the source no longer counts as still as opened.
TEST_F(ImageSourceTest, AnImageWhoseFileChangedSinceItOpenedReadsNoFurther) {
    const std::string bytes = SeveralBlocks();
    const fs::path image = dir / "img.bin";
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"copied over in place",
         [&] { std::ofstream(image, std::ios::binary) << Complement(bytes); }},
        {"written over, size kept",
         [&] { std::ofstream(image, std::ios::binary | std::ios::in) << "zy"; }},
        {"truncated", [&] { fs::resize_file(image, 2 * kImageReadBlock); }},
        {"appended to", [&] { std::ofstream(image, std::ios::binary | std::ios::app) << "g"; }},
        {"touched", [&] { ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), nullptr, 0), 0); }},
        {"modification time set back", [&] { fs::last_write_time(image, fs::file_time_type{}); }},
    };
    for (const auto& c : changes) {
        for (const std::size_t read : {std::size_t{1}, std::size_t{2 * kImageReadBlock}}) {
            const std::string what = c.what + (" after " + std::to_string(read) + " bytes");
            WriteOldImage(bytes);
            ImageSource source(image.string());
            ASSERT_TRUE(source.Open()) << what;
            EXPECT_TRUE(SameBytes(ReadBytes(source, read), bytes.substr(0, read))) << what;
            EXPECT_TRUE(source.StillAsOpened()) << what;
            c.change();
            EXPECT_FALSE(source.StillAsOpened()) << what;
            const std::size_t blockEnd =
                (read + kImageReadBlock - 1) / kImageReadBlock * kImageReadBlock;
            EXPECT_TRUE(SameBytes(ReadBytes(source, SIZE_MAX), bytes.substr(read, blockEnd - read)))
                << what;
            EXPECT_EQ(source.ReadByte(), -1) << what;
            EXPECT_FALSE(source.StillAsOpened()) << what;
            // Opened again, the file is read as it now is.
            source.Close();
            ASSERT_TRUE(source.Open()) << what;
            EXPECT_TRUE(SameBytes(ReadBytes(source, SIZE_MAX), Read(image.string()))) << what;
            EXPECT_TRUE(source.StillAsOpened()) << what;
        }
    }
}

// What leaves an image file's bytes as they were, done after its source opened it and read its
// first block: the open file still holds the image, which is read whole, every later block read
// asking again, and the source still counts as still as opened.
TEST_F(ImageSourceTest, AnImageWhoseBytesStayReadsWholeWhateverElseHappensToItsFile) {
    const std::string bytes = SeveralBlocks();
    const fs::path image = dir / "img.bin";
    const fs::path other = dir / "other.bin";
    const fs::path aside = dir / "aside.bin";
    bool attributesRefused = false;
    const struct {
        const char* what;
        std::function<void()> event;
    } events[] = {
        {"nothing", [] {}},
        {"access time set (touch -a)",
         [&] {
             const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
             ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
         }},
        {"mode changed and set back",
         [&] {
             const fs::perms mode = fs::status(image).permissions();
             fs::permissions(image, fs::perms::owner_read);
             fs::permissions(image, mode);
         }},
        {"hard link made and removed",
         [&] {
             fs::create_hard_link(image, other);
             fs::remove(other);
         }},
        {"linked under another name", [&] { fs::create_hard_link(image, other); }},
        {"extended attribute set",
         [&] {
             if (::setxattr(image.c_str(), "user.kit-test", "1", 1, 0) != 0) {
                 ASSERT_EQ(errno, ENOTSUP) << std::strerror(errno);
                 attributesRefused = true;
             }
         }},
        {"renamed aside", [&] { fs::rename(image, aside); }},
        {"replaced by a rename",
         [&] {
             std::ofstream(other, std::ios::binary) << Complement(bytes);
             fs::rename(other, image);
         }},
        {"removed", [&] { fs::remove(image); }},
    };
    for (const auto& e : events) {
        fs::remove(aside);
        fs::remove(other);
        WriteOldImage(bytes);
        ImageSource source(image.string());
        ASSERT_TRUE(source.Open()) << e.what;
        EXPECT_EQ(source.ReadByte(), static_cast<std::uint8_t>(bytes[0])) << e.what;
        e.event();
        EXPECT_TRUE(source.StillAsOpened()) << e.what;
        EXPECT_TRUE(SameBytes(ReadBytes(source, SIZE_MAX), bytes.substr(1))) << e.what;
        EXPECT_TRUE(source.StillAsOpened()) << e.what;
    }
    if (attributesRefused) {
        GTEST_SKIP() << "the file system of the temporary folder (" << dir
                     << ") refuses user extended attributes: the row \"extended attribute set\" "
                        "proved nothing (the other rows ran)";
    }
}

TEST_F(ImageSourceTest, PlainFileWritesNothing) {
    const std::string path = Write("img.bin", "abc");
    ImageSource source(path);
    ASSERT_TRUE(source.Open());
    const std::uint8_t data[] = {1, 2, 3};
    EXPECT_TRUE(source.WriteBlock(data, 0));
    EXPECT_FALSE(source.WriteBlock(data, 3));
    source.Close();
    EXPECT_EQ(Read(path), "abc");
}

TEST_F(ImageSourceTest, SetLengthChangesTheTotalOfEitherKind) {
    ImageSource plain(Write("img.bin", "abc"));
    plain.SetLength(70000);
    EXPECT_EQ(plain.Total(), 70000u);
    ImageSource destination(DestinationFile, 0, Write("dest.bin", ""));
    EXPECT_EQ(destination.Total(), 0u);
    destination.SetLength(33554432);
    EXPECT_EQ(destination.Total(), 33554432u);
}

TEST_F(ImageSourceTest, DestinationIsWrittenFromItsStartWithoutTruncation) {
    const std::string path = Write("dest.bin", "ABCDEFGH");
    ImageSource source(DestinationFile, 0, path);
    EXPECT_EQ(source.ReadByte(), 255);  // a destination is never read
    EXPECT_EQ(source.Position(), 0u);
    ASSERT_TRUE(source.Open());
    const std::uint8_t first[] = {'x', 'y'};
    const std::uint8_t second[] = {'z'};
    EXPECT_TRUE(source.WriteBlock(first, 2));
    EXPECT_TRUE(source.WriteBlock(second, 1));
    EXPECT_EQ(source.Position(), 3u);
    source.Close();
    EXPECT_EQ(Read(path), "xyzDEFGH");
}

TEST_F(ImageSourceTest, MissingDestinationIsNotCreated) {
    const fs::path path = dir / "absent.bin";
    ImageSource source(DestinationFile, 0, path.string());
    EXPECT_FALSE(source.Open());
    EXPECT_FALSE(fs::exists(path));
    const std::uint8_t data[] = {1};
    EXPECT_FALSE(source.WriteBlock(data, 1));  // closed: nothing to write to
}

TEST_F(ImageSourceTest, FailedWriteIsReportedByTheWriteThatMadeIt) {
    // /dev/full refuses every write with ENOSPC.
    ImageSource source(DestinationFile, 0, "/dev/full");
    ASSERT_TRUE(source.Open());
    const std::uint8_t data[16] = {};
    EXPECT_FALSE(source.WriteBlock(data, sizeof data));
    EXPECT_EQ(source.Position(), 0u);
}

}  // namespace
