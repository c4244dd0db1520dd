#include "Fs/InputFile.h"
#include "Fs/OutputFile.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zur::Vorn::Fs;
using namespace ZurTest;

TEST(FileStreams, SeeksInsideAndOutsideTheBufferReadTheRightBytes)
{
    TempDir dir;
    const std::string bytes = PatternBytes(10000);
    WriteFile(dir.Path() / "f", bytes);
    InputFile in((dir.Path() / "f").string(), 256);
    ASSERT_TRUE(in.good());
    char chunk[100];
    for (std::streamoff offset : {0, 50, 10, 5000, 4990, 9950, 0, 255, 256, 9999}) {
        in.seekg(offset);
        const std::streamsize want =
            std::min<std::streamsize>(100, std::streamsize(bytes.size()) - offset);
        in.read(chunk, want);
        ASSERT_EQ(in.gcount(), want) << offset;
        EXPECT_EQ(std::string(chunk, std::size_t(want)),
                  bytes.substr(std::size_t(offset), std::size_t(want)))
            << offset;
        EXPECT_EQ(std::streamoff(in.tellg()), offset + want);
    }
    in.seekg(0, std::ios::end);
    EXPECT_EQ(std::streamoff(in.tellg()), 10000);
    in.read(chunk, 1);
    EXPECT_TRUE(in.eof());
}

TEST(FileStreams, OneOutputWritesManyFilesInTurn)
{
    TempDir dir;
    const Descriptor folder(open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder);
    OutputFile out(64);
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = PatternBytes(std::size_t(100 * i + 7), unsigned(i));
        ASSERT_TRUE(out.CreateIn(folder.Get(), std::to_string(i)));
        out.write(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.Close());
        EXPECT_EQ(ReadFile(dir.Path() / std::to_string(i)), bytes);
    }
    EXPECT_FALSE(out.CreateIn(folder.Get(), "missing/f"));
    EXPECT_FALSE(out.Close());
    // A new file only: nothing that stands at the name, a link least of all, is written through.
    ASSERT_EQ(symlink("0", (dir.Path() / "link").c_str()), 0);
    EXPECT_FALSE(out.CreateIn(folder.Get(), "link"));
    EXPECT_EQ(out.Error(), EEXIST);
    EXPECT_EQ(ReadFile(dir.Path() / "0"), PatternBytes(7, 0));
}

// A file whose data must be on the disk before it counts as written fails its close when the
// flush fails: a pipe, which cannot be flushed, stands in for a disk that refuses.
TEST(OutputFileTest, AFlushToDiskThatFailsFailsTheClose)
{
    TempDir dir;
    const fs::path pipe = dir.Path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Held open for reading and writing, the pipe opens for writing at once and takes the bytes.
    const int reader = open(pipe.c_str(), O_RDWR);
    ASSERT_GE(reader, 0);
    for (const bool toDisk : {false, true}) {
        OutputFile out;
        out.FlushToDiskOnClose(toDisk);
        ASSERT_TRUE(out.WriteTo(reader));
        out << "bytes";
        EXPECT_EQ(out.Close(), !toDisk);
        EXPECT_EQ(out.Error(), toDisk ? EINVAL : 0);
    }
    close(reader);
    const Descriptor folder(open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(folder);
    OutputFile file;
    file.FlushToDiskOnClose(true);
    ASSERT_TRUE(file.CreateIn(folder.Get(), "file"));
    file << "bytes";
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(ReadFile(dir.Path() / "file"), "bytes");
}
