/*
 * Declares the plan and remove subcommands to the CLI11 parser and ties each to the function that
 * does its work. Both take the same seven positional arguments through AddSevenArguments and add
 * flags of their own. Parsing fills an options object that the parser's entries refer to; the
 * subcommand's callback then passes its fields on and stores the result in the caller's status.
 * That integer is held by reference, so it must outlive the parse.
 */
#include "zurpak/Names.h"
#include "zurpak/ProductCommands.h"

#include "Product/Layout.h"

#include <memory>

namespace Zur::Vorn::Zurpak {

namespace {

// The seven arguments of the commands' examples, as a calling installer gives them.
constexpr const char* gExampleArguments =
    " dist/Example Example /Library/Zur/Plug-Ins/ \"/Library/Zur/Shared Data/\" \\\n"
    "      /Library/Plug-Ins/VST/ /Library/Plug-Ins/Components/ /Library/Plug-Ins/DPM/";

// zurinstall's seven arguments, as each of these commands takes them.
struct SevenArguments {
    std::string mArchive, mBaseName;
    // Indexed by item in the order of Product::gLayout, the same order in which they stand on the
    // command line.
    ItemStrings mPrefixes;
};

// The names have no leading dashes, which makes these positional: the order of the add_option
// calls is the order the user types them in. The parser keeps references to the fields, so
// `arguments` must neither move nor die before parsing is done.
void AddSevenArguments(CLI::App& command, SevenArguments& arguments)
{
    command.add_option("ARCHIVE", arguments.mArchive, "The product archive")->required();
    command.add_option("BASENAME", arguments.mBaseName, "The product's base name")->required();
    // One index picks both the usage name and the slot it fills, so a prefix cannot land under
    // another item's name.
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind)
        command
            .add_option(PrefixName(Product::gLayout[kind]), arguments.mPrefixes[kind],
                        "The destination prefix, as zurinstall takes it")
            ->required();
}

} // namespace

void AddPlan(CLI::App& app, int& status)
{
    struct Options {
        SevenArguments mArguments;
        bool mJson = false;
    };
    // Parsing happens after this function has returned, so the options cannot be locals. The
    // callback's copy of the pointer keeps them alive as long as the subcommand holds the
    // callback.
    const auto options = std::make_shared<Options>();
    CLI::App* plan = app.add_subcommand(
        "plan", "Say what zurinstall would do with its seven arguments, changing nothing");
    AddSevenArguments(*plan, options->mArguments);
    plan->add_flag("--json", options->mJson,
                   "Say the same as one JSON object, for a calling installer's script");
    plan->footer(
        "Prints the staging folder and the log, then for each item its entry, what stands at its\n"
        "destination and whether it can be renamed into place, then the warnings and a last line;\n"
        "with --json, the same facts as one JSON object (see zurpak(1) for its members).\n"
        "Exit 0 when zurinstall would install every item, 1 when it would not, 2 for trouble (an\n"
        "archive that cannot be opened or is no archive). Writes nothing.\n"
        "Example:\n"
        "  zurpak plan" +
        std::string(gExampleArguments));
    // `options` is captured by value to share ownership, `status` by reference so that the caller
    // sees the result. The fields are read only when the callback runs, by which time the parser
    // has filled them.
    plan->callback([options, &status] {
        const SevenArguments& arguments = options->mArguments;
        status = PlanCommand(arguments.mArchive, arguments.mBaseName, arguments.mPrefixes,
                             options->mJson);
    });
}

void AddRemove(CLI::App& app, int& status)
{
    struct Options {
        SevenArguments mArguments;
        bool mForce = false;
        bool mLog = false;
    };
    // Shared with the callback below for the same reason as in AddPlan: the parser writes into
    // this object later. A flag not given leaves its field false.
    const auto options = std::make_shared<Options>();
    CLI::App* remove = app.add_subcommand(
        "remove", "Take away the items zurinstall installed from ARCHIVE, given its seven "
                  "arguments");
    AddSevenArguments(*remove, options->mArguments);
    remove->add_flag("--force", options->mForce,
                     "Remove an item that differs from the archive's too");
    remove->add_flag("--log", options->mLog, "Remove the status log and its lock file too");
    remove->footer(
        "Removes each item that verify finds as the archive's (every one that stands, with\n"
        "--force); one that differs is named and left. Each is first renamed into a new private\n"
        "folder beside it, then removed from there; what a killed run left there the next remove\n"
        "or zurinstall clears. Never follows or removes another user's link or file at an item's\n"
        "name. Exit 0 when every item that stood is gone, 1 when some were left, 2 for trouble.\n"
        "Example:\n"
        "  zurpak remove" +
        std::string(gExampleArguments));
    remove->callback([options, &status] {
        const SevenArguments& arguments = options->mArguments;
        // The last two arguments are both bool, force before log; swapped, they would still
        // compile, and --log would then act as --force.
        status = RemoveCommand(arguments.mArchive, arguments.mBaseName, arguments.mPrefixes,
                               options->mForce, options->mLog);
    });
}

} // namespace Zur::Vorn::Zurpak
