#include "installer/Placement.h"

#include "Fs/ErrorText.h"
#include "Fs/Rename.h"
#include "Fs/Unsupported.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zur::Vorn::Installer {

namespace {

bool Occupied(int folder, const std::string& name, int& error)
{
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    error = errno == ENOENT ? 0 : errno;
    return false;
}

[[nodiscard]] int Rename(int fromFolder, const std::string& from, int toFolder,
                         const std::string& to)
{
    return renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

constexpr RenameCalls gSystemRenames{Fs::Exchange, Fs::RenameNoReplace, Rename};

// Moves the earlier item aside, the new one in, and the earlier one back if that failed.
PlacementOutcome MoveAsideAndIn(int staging, const std::string& name,
                                const Fs::FolderEntry& destination, const std::string& asideStem,
                                const RenameCalls& calls)
{
    PlacementOutcome outcome;
    std::string aside;
    int error = 0;
    for (unsigned number = 0; aside.empty(); ++number) {
        const std::string candidate = asideStem + std::to_string(number);
        if (!Occupied(staging, candidate, error) && !error)
            aside = candidate;
        if (error) {
            outcome.mProblem = Fs::ErrorText(error);
            return outcome;
        }
    }
    if ((error = calls.mRename(destination.Folder(), destination.Name(), staging, aside))) {
        outcome.mProblem = Fs::ErrorText(error);
        return outcome;
    }
    if (!(error = calls.mRename(staging, name, destination.Folder(), destination.Name()))) {
        outcome.mPlaced = true;
        // The earlier item is no longer one to put back: should the run be killed before it is
        // removed, no later run may take it for an item set aside and restore it. Should this
        // rename fail, the item goes with the staging folder all the same.
        (void)calls.mRename(staging, aside, staging, "replaced-" + aside);
        return outcome;
    }
    outcome.mProblem = Fs::ErrorText(error);
    if (calls.mRename(staging, aside, destination.Folder(), destination.Name()))
        outcome.mKeptAs = aside;
    return outcome;
}

} // namespace

std::string AsideStem(const Product::ItemLayout& layout)
{
    return std::string("previous") + layout.mExtension + "-";
}

std::string AsideStem(const Product::ItemLayout& layout, int destinationFolder)
{
    struct stat folder {};
    if (fstat(destinationFolder, &folder) != 0)
        return {};
    return AsideStem(layout) + std::to_string(folder.st_ino) + "-";
}

bool SetAsideFrom(const std::string& name, const Product::ItemLayout& layout, int leftover,
                  int destinationFolder)
{
    const std::string stem = AsideStem(layout);
    if (name.compare(0, stem.size(), stem) != 0)
        return false;
    std::vector<std::string> fields(1);
    for (const char c : name.substr(stem.size())) {
        if (c == '-')
            fields.emplace_back();
        else if (c >= '0' && c <= '9')
            fields.back() += c;
        else
            return false;
    }
    for (const std::string& field : fields)
        if (field.empty())
            return false;
    struct stat folder {};
    struct stat place {};
    if ((fields.size() != 2 && fields.size() != 3) || fstat(destinationFolder, &folder) != 0 ||
        fstat(leftover, &place) != 0)
        return false;
    // A rename does not leave its file system, so both folders stand on one.
    return folder.st_dev == place.st_dev &&
           fields[fields.size() - 2] == std::to_string(folder.st_ino);
}

PlacementOutcome PlaceItem(int staging, const std::string& name, const Fs::FolderEntry& destination,
                           const std::string& asideStem)
{
    return PlaceItem(staging, name, destination, asideStem, gSystemRenames);
}

PlacementOutcome PlaceItem(int staging, const std::string& name, const Fs::FolderEntry& destination,
                           const std::string& asideStem, const RenameCalls& calls)
{
    PlacementOutcome outcome;
    if (destination.Folder() < 0) {
        outcome.mProblem = destination.FolderPath() + ": " + destination.Problem();
        return outcome;
    }
    int error = 0;
    bool occupied = Occupied(destination.Folder(), destination.Name(), error);
    if (!occupied && !error) {
        error = calls.mRenameNoReplace(staging, name, destination.Folder(), destination.Name());
        // Where the file system cannot refuse to replace, a plain rename replaces a file, or
        // fails on a folder that is not empty.
        if (Fs::NotSupportedHere(error))
            error = calls.mRename(staging, name, destination.Folder(), destination.Name());
        // Something was placed there meanwhile: it is now the earlier item.
        occupied = error == EEXIST || error == ENOTEMPTY;
        if (occupied)
            error = 0;
    }
    if (occupied && !error &&
        Fs::NotSupportedHere(
            error = calls.mExchange(staging, name, destination.Folder(), destination.Name())))
        return asideStem.empty()
                   ? PlacementOutcome{false, "the destination's folder cannot be looked at", ""}
                   : MoveAsideAndIn(staging, name, destination, asideStem, calls);
    outcome.mPlaced = !error;
    if (error)
        outcome.mProblem = Fs::ErrorText(error);
    return outcome;
}

} // namespace Zur::Vorn::Installer
