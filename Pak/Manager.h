#pragma once

#include "Pak/FileInfo.h"
#include "Fs/InputFile.h"

#include <istream>
#include <set>
#include <string>
#include <vector>

namespace Zur::Vorn::Pak {

// Reads one archive's table at construction and then serves its entries by path through the
// archive's own stream, which lives as long as the Manager. A missing or bad archive throws
// nothing (only std::bad_alloc may come out): it is not valid, and holds no entries.
class Manager {
public:
    explicit Manager(const std::string& path);
    // Reads the archive that fills the window; its descriptor stays the caller's.
    explicit Manager(const Fs::FileWindow& window);
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // True when the signature and version were accepted and the table was read.
    bool IsValid() const;
    // Positions the archive stream at the entry's data and hands it out with the entry's size;
    // both stay untouched when there is no such entry. The stream is the same every call and
    // stays the Manager's: read at most `size` bytes, and clear its state after a failed read.
    bool GetFile(const std::string& path, std::istream*& stream, unsigned int& size);
    // The entry of exactly that path (the first record of it), or null.
    const FileInfo* Find(const std::string& path) const;
    // The window of the archive's file that holds the entry's data, so that other readers can
    // read it at once; a window that runs past the end of the file reads as a file cut short.
    Fs::FileWindow Window(const FileInfo& entry) const;
    // Appends every entry's path, in byte-wise path order.
    void GetFilePaths(std::vector<std::string>& paths) const;

private:
    void ReadTable();

    Fs::InputFile mStream;
    bool mValid = false;
    std::set<FileInfo> mFiles;
};

} // namespace Zur::Vorn::Pak
