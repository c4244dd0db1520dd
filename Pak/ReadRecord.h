#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace Zur::Vorn::Pak {

// Reads one table record, the one way FileInfo::Read and TableReader both read it, and leaves
// the stream as taking the path by the stream's get with delimiter 0 would, then the zero, then
// the two numbers: an empty path fails the stream and leaves its zero unread, a record cut short
// fails it at its end, and a number the stream cannot supply reads as 0. The path goes into
// `path`, or with `path` null is passed over, which costs no memory however long it is; its
// length is counted either way, and is 0 on a failed stream. A path that cannot be held sets
// badbit, so that a reader can tell it from a table cut short. The path is taken a buffer at a
// time, not a byte at a time as get takes it.
void ReadRecord(std::istream& stream, std::string* path, std::uint64_t& length,
                std::uint32_t& offset, std::uint32_t& size);

} // namespace Zur::Vorn::Pak
