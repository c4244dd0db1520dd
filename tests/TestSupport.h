#pragma once

#include "FsSupport.h"

#include "Pak/FileInfo.h"
#include "Pak/Header.h"

#include <cstdint>
#include <string>
#include <vector>

// Archives made by hand, for the tests of the archive library and the tools.
namespace ZurTest {

struct TestEntry {
    std::string mPath;
    std::string mData;
};

// A well-formed archive: header, records in the given order, then the data of each record
// in the same order right after the table.
std::string MakeArchive(const std::vector<TestEntry>& entries, std::int32_t version = 1);

// A header that carries the signature, the given version and the given record count.
Zur::Vorn::Pak::Header MakeHeader(std::int32_t version, std::uint32_t count);

// An archive of hand-made records: the header announces `count`, the records follow as given,
// then `data`. Offsets in the records are absolute; TableEnd tells where `data` starts.
std::string MakeRawArchive(std::uint32_t count,
                           const std::vector<Zur::Vorn::Pak::FileInfo>& records,
                           const std::string& data, std::int32_t version = 1);
std::uint32_t TableEnd(const std::vector<Zur::Vorn::Pak::FileInfo>& records);

// An archive that holds itself: entry "self" covers the whole file, entry "inner" a nested
// archive whose entry covers its own archive again. A reader that follows nested archives
// must end on it.
std::string SelfContainingArchive();

} // namespace ZurTest
