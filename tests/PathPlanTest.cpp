/*
 * Checks the strings a PathPlan forms from an archive path, a base name and five prefixes; no file
 * is made, as only text is compared. FromArguments takes the inputs, and FormStaging must follow
 * it before the staging paths can be read. The tests go through the Plan helper, except where they
 * need FormStaging's own answer or the overload that takes strings.
 */
#include "Product/PathPlan.h"

#include <gtest/gtest.h>

using Zur::Vorn::Product::gItemCount;
using Zur::Vorn::Product::ItemPaths;
using Zur::Vorn::Product::PathPlan;

namespace {

// FromArguments gets no count, so callers must pass all seven arguments after the program name put
// in front here. FormStaging's answer is dropped, so this suits only archive paths of at least
// seven bytes.
PathPlan Plan(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "zurinstall");
    std::vector<char*> argv;
    // By reference, because argv must point into the vector's own strings; pointers into a loop
    // copy would dangle.
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    PathPlan plan = PathPlan::FromArguments(argv.data());
    plan.FormStaging();
    return plan;
}

} // namespace

TEST(PathPlan, FormsEveryStringByConcatenation)
{
    const PathPlan plan = Plan({"/inst/archive", "Example", "/opt/vpa/", "/opt/pak/", "/opt/vst/",
                                "/opt/au/", "/opt/dpm/"});
    // The last seven bytes, "archive", are cut from the path, which leaves "/inst/" for the base
    // name and " Temporary/" to follow.
    EXPECT_EQ(plan.mStagingDir, "/inst/Example Temporary/");
    EXPECT_EQ(plan.mLogPath, "/opt/vpa/Example.log");
    // Each row holds entry name, staged path, expanded path and destination. Expanding drops the
    // final ".pak", except for the pak item, whose staged and expanded paths are the same. One row
    // is needed for each kind, since the loop below indexes by kind.
    const std::vector<std::array<std::string, 4>> expected = {
        {"Example.vpa.pak", "/inst/Example Temporary/Example.vpa.pak",
         "/inst/Example Temporary/Example.vpa", "/opt/vpa/Example.vpa"},
        {"Example.pak", "/inst/Example Temporary/Example.pak",
         "/inst/Example Temporary/Example.pak", "/opt/pak/Example.pak"},
        {"Example.vst.pak", "/inst/Example Temporary/Example.vst.pak",
         "/inst/Example Temporary/Example.vst", "/opt/vst/Example.vst"},
        {"Example.component.pak", "/inst/Example Temporary/Example.component.pak",
         "/inst/Example Temporary/Example.component", "/opt/au/Example.component"},
        {"Example.dpm.pak", "/inst/Example Temporary/Example.dpm.pak",
         "/inst/Example Temporary/Example.dpm", "/opt/dpm/Example.dpm"},
    };
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const ItemPaths& item = plan.mItems[kind];
        EXPECT_EQ((std::array<std::string, 4>{item.mEntryName, item.mStagedPath, item.mExpandedPath,
                                              item.mDestinationPath}),
                  expected[kind]);
    }
}

TEST(PathPlan, StagingDirectoryEdges)
{
    struct Case {
        std::string archive, base, staging;
    };
    // The cut counts bytes and ignores slashes and names: "/inst/product.pak" loses "uct.pak" and
    // keeps "/inst/prod", while "/i/a.pak", eight bytes long, keeps only "/".
    for (const Case& c : std::vector<Case>{
             {"archive", "B", "B Temporary/"},
             {"/inst/product.pak", "B", "/inst/prodB Temporary/"},
             {"/i/a.pak", "B", "/B Temporary/"},
             {"/inst/archive", "", "/inst/ Temporary/"},
             // The last 7 bytes are cut bytewise, through a multi-byte character.
             {"/inst/\xC3\xA9"
              "abcdef",
              "B",
              "/inst/\xC3"
              "B Temporary/"},
         }) {
        EXPECT_EQ(Plan({c.archive, c.base, "p/", "p/", "p/", "p/", "p/"}).mStagingDir, c.staging)
            << c.archive;
    }
    // No slash is ever put in: "/opt/target" runs straight into the item and log names, and an
    // empty prefix leaves the bare item name.
    const PathPlan glued = Plan({"/inst/archive", "Example", "/opt/target", "", "", "", ""});
    EXPECT_EQ(glued.mItems[0].mDestinationPath, "/opt/targetExample.vpa");
    EXPECT_EQ(glued.mItems[1].mDestinationPath, "Example.pak");
    EXPECT_EQ(glued.mLogPath, "/opt/targetExample.log");
}

TEST(PathPlan, AnArchivePathShorterThanSevenBytesHasNoStaging)
{
    std::vector<std::string> arguments = {"zurinstall", "short", "B", "p/", "p/", "p/", "p/", "p/"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // Plan is not used here, because it would hide the false that FormStaging returns for the five
    // bytes of "short". The log path is there all the same, as it needs no staging.
    PathPlan plan = PathPlan::FromArguments(argv.data());
    EXPECT_FALSE(plan.FormStaging());
    EXPECT_EQ(plan.mLogPath, "p/B.log");
}

TEST(PathPlan, TheArgumentsAsStringsFormWhatACommandLineForms)
{
    // One prefix of each sort: with a final slash, empty, without a final slash, and relative.
    const std::array<std::string, gItemCount> prefixes = {"/opt/vpa/", "", "/opt/vst", "rel/",
                                                          "/opt/dpm/"};
    PathPlan fromStrings = PathPlan::FromArguments("/inst/archive", "Example", prefixes);
    ASSERT_TRUE(fromStrings.FormStaging());
    const PathPlan fromLine = Plan({"/inst/archive", "Example", prefixes[0], prefixes[1],
                                    prefixes[2], prefixes[3], prefixes[4]});
    EXPECT_EQ(fromStrings.mPrefixes, fromLine.mPrefixes);
    EXPECT_EQ(fromStrings.mLogPath, fromLine.mLogPath);
    EXPECT_EQ(fromStrings.mStagingDir, fromLine.mStagingDir);
    for (std::size_t kind = 0; kind < gItemCount; ++kind) {
        const ItemPaths& a = fromStrings.mItems[kind];
        const ItemPaths& b = fromLine.mItems[kind];
        // The expanded name is compared only between the two plans; no test here states its value.
        EXPECT_EQ((std::array<std::string, 5>{a.mEntryName, a.mStagedPath, a.mExpandedPath,
                                              a.mDestinationPath, a.mExpandedName}),
                  (std::array<std::string, 5>{b.mEntryName, b.mStagedPath, b.mExpandedPath,
                                              b.mDestinationPath, b.mExpandedName}))
            << kind;
    }
    // Pins one result to a literal, since two plans that agree could still both be wrong.
    EXPECT_EQ(fromStrings.mItems[2].mDestinationPath, "/opt/vstExample.vst");
}
