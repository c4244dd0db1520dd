#include "Product/CollectProduct.h"

#include "Pak/Outcome.h"

#include "Fs/TrustedPath.h"

#include <algorithm>
#include <cstdint>
#include <sys/stat.h>
#include <utility>

namespace Zur::Vorn::Product {

namespace {

// The pak item's entry: its file, looked at through the trusted walk, and packed only if the walk
// meets the same file again when the archive is written.
Pak::TreeCollection CollectPakFile(const std::string& path, const std::string& name,
                                   std::vector<Pak::PackEntry>& items)
{
    Pak::TreeCollection collection;
    const Fs::Opened file =
        Fs::OpenTrusted(path, Fs::Wanted::File, Fs::gKernelLinks | Fs::gCheckHardLinks);
    if (!file) {
        collection.mProblems.push_back(
            Pak::Outcome::Failure(Pak::Outcome::Kind::CannotRead, path, file.mProblem));
        return collection;
    }
    const struct stat& status = file.mStatus;
    Pak::PackEntry entry = Pak::PackEntry::File(name, path, std::uint64_t(status.st_size));
    entry.mSourceIdentity = std::make_pair(status.st_dev, status.st_ino);
    items.push_back(std::move(entry));
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        collection.mExecutables.push_back(path);
    return collection;
}

// A bundle's entry: its tree, packed as a nested archive.
Pak::TreeCollection CollectBundle(const std::string& path, const std::string& name,
                                  const ItemLayout& layout, const Pak::CollectOptions& options,
                                  std::vector<Pak::PackEntry>& items)
{
    std::vector<Pak::PackEntry> entries;
    Pak::TreeCollection collection = Pak::CollectTree(path, options, entries);
    // Expansion makes a bundle's folder only for an entry to go in it: from an empty folder,
    // zurinstall would have nothing to place, and report the item not found.
    if (collection.Succeeded() && entries.empty())
        collection.mProblems.push_back(Pak::Outcome::Failure(
            Pak::Outcome::Kind::Refused, path,
            std::string("the ") + layout.mName +
                " folder is empty, and zurinstall cannot install an empty bundle"));
    items.push_back(Pak::PackEntry::Archive(name, std::move(entries)));
    return collection;
}

} // namespace

Pak::TreeCollection CollectProduct(const std::string& baseName,
                                   const std::array<std::string, gItemCount>& trees,
                                   const Pak::CollectOptions& options,
                                   std::vector<Pak::PackEntry>& entries)
{
    Pak::TreeCollection collected;
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const ItemLayout& layout = gLayout[kind];
        const std::string name = EntryName(baseName, layout);
        collected.Add(layout.mBundle ? CollectBundle(trees[kind], name, layout, options, entries)
                                     : CollectPakFile(trees[kind], name, entries));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Pak::PackEntry& a, const Pak::PackEntry& b) { return a.mName < b.mName; });
    return collected;
}

} // namespace Zur::Vorn::Product
