#include "Fs/InputFile.h"
#include "Fs/OutputFile.h"

#include "FsSupport.h"

#include <gtest/gtest.h>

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
        const std::streamsize want = std::min<std::streamsize>(100, std::streamsize(bytes.size()) - offset);
        in.read(chunk, want);
        ASSERT_EQ(in.gcount(), want) << offset;
        EXPECT_EQ(std::string(chunk, std::size_t(want)), bytes.substr(std::size_t(offset), std::size_t(want))) << offset;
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
    OutputFile out(64);
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = PatternBytes(std::size_t(100 * i + 7), unsigned(i));
        ASSERT_TRUE(out.Open((dir.Path() / std::to_string(i)).string()));
        out.write(bytes.data(), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.Close());
        EXPECT_EQ(ReadFile(dir.Path() / std::to_string(i)), bytes);
    }
    EXPECT_FALSE(out.Open((dir.Path() / "missing" / "f").string()));
    EXPECT_FALSE(out.Close());
}
