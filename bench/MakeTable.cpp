// Writes an archive whose table is large and whose entries are empty, for measuring what
// reading a table costs: COUNT entries with names of NAME_LENGTH bytes. With "product", a product
// archive instead, whose four bundles share the COUNT entries and whose pak file is empty.
//
//   zurbench-table ARCHIVE COUNT NAME_LENGTH [product]
#include "Pak/FileInfo.h"
#include "Pak/Header.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += char(value >> shift & 0xFF);
}

struct Entry {
    std::string mName;
    std::string mData;
};

std::string Archive(const std::vector<Entry>& entries)
{
    std::uint64_t offset = Zur::Vorn::Pak::Header::GetSize();
    for (const Entry& entry : entries)
        offset += Zur::Vorn::Pak::FileInfo::GetSize(entry.mName.size());
    std::string out(Zur::Vorn::Pak::gSignature, sizeof Zur::Vorn::Pak::gSignature);
    Put32(out, std::uint32_t(Zur::Vorn::Pak::gFormatVersion));
    Put32(out, std::uint32_t(entries.size()));
    for (const Entry& entry : entries) {
        out += entry.mName;
        out += '\0';
        Put32(out, std::uint32_t(offset));
        Put32(out, std::uint32_t(entry.mData.size()));
        offset += entry.mData.size();
    }
    for (const Entry& entry : entries)
        out += entry.mData;
    return out;
}

std::vector<Entry> Names(std::uint64_t first, std::uint64_t count, std::size_t length)
{
    // One folder of files, as bundles have them: folders of 100-byte names shared by every
    // entry, then the entry's own name of at most 200 bytes.
    std::string folder = "Contents/Resources/";
    while (length > folder.size() + 200)
        folder += std::string(99, 'r') + "/";
    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::uint64_t index = first; index < first + count; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "%010llu-", static_cast<unsigned long long>(index));
        std::string text = folder + name;
        if (text.size() < length)
            text.append(length - text.size(), 'x');
        entries.push_back({text, ""});
    }
    return entries;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "product") == 0)) {
        std::fprintf(stderr, "usage: zurbench-table ARCHIVE COUNT NAME_LENGTH [product]\n");
        return 2;
    }
    const std::uint64_t count = std::strtoull(argv[2], nullptr, 10);
    const std::size_t length = std::size_t(std::strtoull(argv[3], nullptr, 10));
    std::string bytes;
    if (argc == 4) {
        bytes = Archive(Names(0, count, length));
    } else {
        std::vector<Entry> items;
        const char* const kinds[] = {"component", "dpm", "vpa", "vst"};
        for (int kind = 0; kind < 4; ++kind)
            items.push_back({std::string("Example.") + kinds[kind] + ".pak",
                             Archive(Names(kind * (count / 4), count / 4, length))});
        items.insert(items.begin() + 2, {"Example.pak", ""});
        bytes = Archive(items);
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return out ? 0 : 1;
}
