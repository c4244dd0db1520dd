#include "Pak/Expand.h"

#include "Pak/EntryPlan.h"
#include "Fs/Descriptor.h"
#include "Fs/ErrorText.h"
#include "Fs/FolderWalk.h"
#include "Fs/ReuseFile.h"
#include "Fs/InputFile.h"
#include "Fs/TrustedPath.h"
#include "Pak/ReaderRules.h"
#include "Pak/TableReader.h"
#include "Fs/WriteNewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>

namespace Zur::Vorn::Pak {

namespace {

// Writes the entries of one archive below a folder, record by record in file order, as the
// expansion rules say (gExpansion: any version; a later record of a name writes over an earlier).
class Expansion {
public:
    Expansion(const Fs::FileWindow& archive, Fs::FolderWalk& folders, std::size_t dirLength,
              const ExpandOptions& options, ExpandReport& report)
        : mArchive(archive), mFolders(folders), mDirLength(dirLength),
          mNewFileMode(options.mNewFileMode), mExactModes(options.mExactModes), mReport(report)
    {
        mCopy.FlushToDiskOnClose(options.mFlushEachFile);
        if (options.mExactModes)
            mFolders.GiveMadeFoldersExactly(options.mNewFolderMode);
        // The earlier tree is only read: nothing is made in it.
        if (options.mEarlier >= 0) {
            mEarlier.emplace(options.mEarlier, ".", false);
            mReuseBuffers.emplace();
        }
    }

    void Run()
    {
        // The table is read through a stream and each entry's data straight from the archive's
        // file, so that walking the records in file order never throws away buffered data.
        Fs::InputFile table(mArchive);
        TableReader reader(table);
        if (!reader.IsArchive() || !gExpansion.Accepts(reader.GetHeader().mVersion)) {
            mReport.mDamage.mKind = Damage::Kind::NotAnArchive;
            return;
        }
        static_assert(!gExpansion.mFirstRecordOfANameWins,
                      "records are written in file order: a later one overwrites");
        FileInfo record;
        while (reader.Next(record))
            if (!Write(record))
                return;
        if (reader.GetEnd() != TableReader::End::Complete)
            mReport.mDamage = {Damage::Kind::CutShort, record.mPath, ""};
    }

private:
    // False when the archive comes up short in the entry's data, which ends the expansion.
    bool Write(const FileInfo& record)
    {
        const EntryPlan plan = PlanEntry(record.mPath, mDirLength);
        switch (plan.mKind) {
        case EntryPlan::Kind::Skipped:
            mReport.mSkipped.push_back(record.mPath);
            return true;
        case EntryPlan::Kind::TooLong:
            Unwritten(record.mPath, Fs::ErrorText(ENAMETOOLONG));
            return true;
        case EntryPlan::Kind::Folder:
        case EntryPlan::Kind::File:
            break;
        }
        Fs::WalkProblem problem;
        const int folder = mFolders.Open(std::string(plan.mFolder), problem);
        if (folder < 0 && problem.mAtDestination)
            return Unreached(mFolders, problem);
        if (folder < 0) {
            Unwritten(record.mPath, problem.mProblem);
            return true;
        }
        if (plan.mKind == EntryPlan::Kind::Folder)
            return true;
        if (Reuse(plan, record, folder))
            return true;
        if (mReport.mUnreached.mError != 0)
            return false;
        // A folder made with its exact mode hands on no list; any other may.
        std::optional<mode_t> exactMode;
        if (mExactModes && !mFolders.MadeExactly())
            exactMode = mNewFileMode;
        const Fs::NewFile file = Fs::WriteNewFile(mArchive, record.mOffset, record.mSize, mCopy,
                                                  folder, std::string(plan.mName), exactMode);
        if (!file.mWhole) {
            mReport.mDamage = {Damage::Kind::CutShort, record.mPath, ""};
            return false;
        }
        if (file.mError != 0)
            Unwritten(record.mPath, Fs::ErrorText(file.mError));
        return true;
    }

    // The entry's file taken from the earlier tree, where it holds the same bytes at the same path.
    // An earlier tree that cannot be opened at all ends the expansion, as the folder expanded
    // into does.
    bool Reuse(const EntryPlan& plan, const FileInfo& record, int folder)
    {
        if (!mEarlier)
            return false;
        Fs::WalkProblem problem;
        const int earlier = mEarlier->Open(std::string(plan.mFolder), problem);
        if (earlier < 0 && problem.mAtDestination)
            return Unreached(*mEarlier, problem);
        if (earlier < 0 ||
            !Fs::ReuseFile(earlier, std::string(plan.mName), mArchive, record.mOffset, record.mSize,
                           mNewFileMode, folder, std::string(plan.mName), *mReuseBuffers))
            return false;
        ++mReport.mReused;
        return true;
    }

    void Unwritten(const std::string& path, const std::string& reason)
    {
        mReport.mUnwritten.push_back({path, reason});
    }

    // Ends the expansion: false.
    bool Unreached(const Fs::FolderWalk& walk, const Fs::WalkProblem& problem)
    {
        mReport.mUnreached = {walk.Destination(), problem.mError, problem.mProblem};
        return false;
    }

    const Fs::FileWindow& mArchive;
    Fs::FolderWalk& mFolders;
    const std::size_t mDirLength;
    const mode_t mNewFileMode;
    const bool mExactModes;
    ExpandReport& mReport;
    std::optional<Fs::FolderWalk> mEarlier;
    std::optional<Fs::ReuseBuffers> mReuseBuffers;
    // One buffer for every entry of the expansion.
    Fs::CopyBuffer mCopy;
};

ExpandReport ExpandInto(const Fs::FileWindow& archive, Fs::FolderWalk& folders,
                        std::size_t dirLength, const ExpandOptions& options = {})
{
    ExpandReport report;
    Expansion(archive, folders, dirLength, options, report).Run();
    return report;
}

} // namespace

ExpandReport Expand(const std::string& pakPath, const std::string& destDir)
{
    const Fs::Opened archive = Fs::OpenTrusted(pakPath, Fs::Wanted::File, Fs::gKernelLinks);
    if (!archive) {
        ExpandReport report;
        report.mDamage.mKind = Damage::Kind::NotAnArchive;
        return report;
    }
    return Expand(Fs::FileWindow{archive.mFd.Get()}, destDir);
}

ExpandReport Expand(const Fs::FileWindow& archive, const std::string& destDir)
{
    Fs::FolderWalk folders(destDir);
    return ExpandInto(archive, folders, destDir.size());
}

ExpandReport Expand(const Fs::FileWindow& archive, int parent, const std::string& name,
                    const std::string& path, const ExpandOptions& options)
{
    Fs::FolderWalk folders(parent, name);
    return ExpandInto(archive, folders, path.size(), options);
}

} // namespace Zur::Vorn::Pak
