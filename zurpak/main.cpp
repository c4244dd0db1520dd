#include "zurpak/Commands.h"
#include "zurpak/Names.h"
#include "zurpak/ProductCommands.h"
#include "zurpak/Report.h"

#include "Product/Version.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace Zur::Vorn::Zurpak {

namespace {

// A usage error, in the voice of every other message: named, with the way to the help of the
// command it was met in, or of the tool.
int UsageError(const std::string& problem, const CLI::App* command = nullptr)
{
    ReportError(problem + "; try 'zurpak " + (command ? command->get_name() + " " : std::string()) +
                "--help'");
    return gTrouble;
}

// An archive is read at random offsets, and written under a temporary name beside its own and
// renamed into place: standard input or output can be neither, so "-" names no archive here,
// and nothing is read or written for it.
template <typename Command>
int OnArchive(const std::string& archive, Command command)
{
    if (archive != "-")
        return command();
    ReportError("-: an archive must be a seekable file, not standard input or output");
    return gTrouble;
}

// An empty name would mean the current folder, which nobody asks for that way.
const CLI::Validator gNamed(
    [](const std::string& name) {
        return name.empty() ? std::string("the name is empty (\".\" names the current folder)")
                            : std::string();
    },
    "");

// Each Add function declares one command: its options, held by its callback, and the callback,
// which runs the command once the command line has parsed and leaves its exit status in `status`.

// The options of create and bundle: how the trees are collected.
struct PackOptions {
    bool mDereference = false;
    bool mFollowOutside = false;
    std::vector<std::string> mExcluded;

    Pak::CollectOptions Collect() const
    {
        Pak::CollectOptions options;
        options.mDereference = mDereference || mFollowOutside;
        options.mFollowOutside = mFollowOutside;
        options.mExcluded = Pak::NameFilter(mExcluded);
        return options;
    }
};

// --exclude, which each command that reads a tree takes: one pattern an option, as often as
// wanted, so that the words after it stay the command's own.
void AddExclude(CLI::App& command, std::vector<std::string>& patterns, const char* what)
{
    command.add_option("--exclude", patterns, what)
        ->type_name("PATTERN")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddPackOptions(CLI::App& command, PackOptions& options)
{
    command.add_flag("-L,--dereference", options.mDereference,
                     "Store what symbolic links lead to, inside the tree");
    command.add_flag("--follow-outside", options.mFollowOutside,
                     "Store what symbolic links lead to outside the tree too (implies -L)");
    AddExclude(command, options.mExcluded,
               "Leave out every name that matches PATTERN, with what it holds (repeatable)");
}

void AddCreate(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive, mDir;
        PackOptions mPack;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* create = app.add_subcommand("create", "Pack every file below DIR into ARCHIVE");
    create->add_option("ARCHIVE", options->mArchive, "The archive to write")->required();
    create->add_option("DIR", options->mDir, "The folder to pack")->required()->check(gNamed);
    AddPackOptions(*create, options->mPack);
    create->footer("An archive inside DIR is never packed into itself.\n"
                   "Examples:\n"
                   "  zurpak create out/Example.vpa.pak sample/Example/Example.vpa\n"
                   "  zurpak create -L --exclude .DS_Store --exclude '._*' out/Example.vst.pak "
                   "sample/Example/Example.vst");
    create->callback([options, &status] {
        status = OnArchive(options->mArchive, [&] {
            return CreateCommand(options->mArchive, options->mDir, options->mPack.Collect());
        });
    });
}

void AddBundle(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive, mBaseName;
        ItemStrings mTrees;
        PackOptions mPack;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* bundle = app.add_subcommand("bundle", "Build a product archive for zurinstall");
    bundle->add_option("ARCHIVE", options->mArchive, "The product archive to write")->required();
    bundle->add_option("BASENAME", options->mBaseName, "The product's base name")->required();
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind) {
        const Product::ItemLayout& item = Product::gLayout[kind];
        bundle
            ->add_option(std::string("--") + item.mName, options->mTrees[kind],
                         std::string("The ") + item.mName +
                             (item.mBundle ? " bundle folder" : " file"))
            ->required();
    }
    AddPackOptions(*bundle, options->mPack);
    bundle->footer("Example:\n"
                   "  zurpak bundle dist/Example Example --vpa sample/Example/Example.vpa --pak "
                   "sample/Example/Example.pak \\\n"
                   "      --vst sample/Example/Example.vst --component "
                   "sample/Example/Example.component --dpm sample/Example/Example.dpm\n"
                   "zurinstall cuts the last 7 bytes off the archive's path to name its staging "
                   "folder, so a file name\n"
                   "of 7 bytes (\"Example\") puts \"BASENAME Temporary/\" beside the archive; "
                   "bundle warns of any other.");
    bundle->callback([options, &status] {
        status = OnArchive(options->mArchive, [&] {
            return BundleCommand(options->mArchive, options->mBaseName, options->mTrees,
                                 options->mPack.Collect());
        });
    });
}

void AddList(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive;
        bool mWithOffsets = false;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* list = app.add_subcommand("list", "List the entries of ARCHIVE: size, tab, path");
    list->add_option("ARCHIVE", options->mArchive, "The archive to list")->required();
    list->add_flag("-l", options->mWithOffsets, "Show each entry's offset after its size");
    list->footer("Examples:\n"
                 "  zurpak list dist/Example\n"
                 "  zurpak list -l out/Example.vpa.pak");
    list->callback([options, &status] {
        status = OnArchive(options->mArchive,
                           [&] { return ListCommand(options->mArchive, options->mWithOffsets); });
    });
}

void AddCheck(CLI::App& app, int& status)
{
    const auto archive = std::make_shared<std::string>();
    CLI::App* check =
        app.add_subcommand("check", "Report every problem of ARCHIVE and its nested archives");
    check->add_option("ARCHIVE", *archive, "The archive to check")->required();
    check->footer("Prints one line per problem, or that there is none. Exit 0 when there is none, "
                  "1 when there are\n"
                  "problems, 2 when ARCHIVE cannot be opened.\n"
                  "Examples:\n"
                  "  zurpak check dist/Example\n"
                  "  zurpak check out/Example.vpa.pak");
    check->callback([archive, &status] {
        status = OnArchive(*archive, [&] { return CheckCommand(*archive); });
    });
}

// The options of extract: an archive and a folder.
struct ArchiveAndFolder {
    std::string mArchive, mDir;
};

void AddExtract(CLI::App& app, int& status)
{
    const auto options = std::make_shared<ArchiveAndFolder>();
    CLI::App* extract =
        app.add_subcommand("extract", "Expand ARCHIVE below DIR as zurinstall does");
    extract->add_option("ARCHIVE", options->mArchive, "The archive to expand")->required();
    extract->add_option("DIR", options->mDir, "The folder to expand into")
        ->required()
        ->check(gNamed);
    extract->footer("Example:\n"
                    "  zurpak extract out/Example.vpa.pak out/Example.vpa");
    extract->callback([options, &status] {
        status = OnArchive(options->mArchive,
                           [&] { return ExtractCommand(options->mArchive, options->mDir); });
    });
}

void AddCompare(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive, mDir;
        bool mDereference = false;
        std::vector<std::string> mExcluded;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* compare =
        app.add_subcommand("compare", "Compare DIR with what extracting ARCHIVE makes there");
    compare->add_option("ARCHIVE", options->mArchive, "The archive")->required();
    compare->add_option("DIR", options->mDir, "The folder to compare")->required()->check(gNamed);
    compare->add_flag("-L,--dereference", options->mDereference,
                      "Compare what symbolic links lead to, as create -L packs it");
    AddExclude(*compare, options->mExcluded,
               "Compare no name that matches PATTERN, on either side (repeatable)");
    compare->footer(
        "Prints one line per difference (missing, extra, differs, not a folder, not a file, link), "
        "in path\n"
        "order, then a summary; byte positions count from 1. What cannot be read, and a damaged "
        "archive, go to\n"
        "stderr. Exit 0 when everything matches, 1 when anything differs, 2 for such trouble.\n"
        "Examples:\n"
        "  zurpak compare out/Example.vpa.pak out/Example.vpa\n"
        "  zurpak compare -L --exclude .DS_Store out/Example.vst.pak sample/Example/Example.vst");
    compare->callback([options, &status] {
        status = OnArchive(options->mArchive, [&] {
            return CompareCommand(options->mArchive, options->mDir, options->mDereference,
                                  Pak::NameFilter(options->mExcluded));
        });
    });
}

void AddVerify(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive, mBaseName;
        ItemStrings mPrefixes;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* verify = app.add_subcommand(
        "verify", "Compare what is installed with what zurinstall installs from ARCHIVE, "
                  "given zurinstall's seven arguments");
    verify->add_option("ARCHIVE", options->mArchive, "The product archive")->required();
    verify->add_option("BASENAME", options->mBaseName, "The product's base name")->required();
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind)
        verify
            ->add_option(PrefixName(Product::gLayout[kind]), options->mPrefixes[kind],
                         "The destination prefix, as zurinstall takes it")
            ->required();
    verify->footer(
        "Takes the seven arguments of the zurinstall command line that installed the product. "
        "Prints one line\n"
        "per difference, naming the item, then one summary line per item; an item zurinstall "
        "cannot make does\n"
        "not match. Exit 0 when everything matches, 1 when anything differs, 2 for trouble (an "
        "archive that\n"
        "cannot be read or is damaged, a path that cannot be read). Writes nothing.\n"
        "Example:\n"
        "  zurpak verify dist/Example Example /Library/Zur/Plug-Ins/ \"/Library/Zur/Shared "
        "Data/\" \\\n"
        "      /Library/Plug-Ins/VST/ /Library/Plug-Ins/Components/ /Library/Plug-Ins/DPM/");
    verify->callback([options, &status] {
        status = OnArchive(options->mArchive, [&] {
            return VerifyCommand(options->mArchive, options->mBaseName, options->mPrefixes);
        });
    });
}

// `help [COMMAND]`: the text that --help shows, of the tool or of the command named.
void AddHelp(CLI::App& app, int& status)
{
    const auto name = std::make_shared<std::string>();
    CLI::App* help =
        app.add_subcommand("help", "Show the help of zurpak, or of COMMAND, as --help does");
    const CLI::Option* const given =
        help->add_option("COMMAND", *name, "The command whose help to show");
    help->footer("Without COMMAND, the help of zurpak itself.\n"
                 "Example:\n"
                 "  zurpak help extract");
    help->callback([&app, help, given, name, &status] {
        if (given->count() == 0) {
            std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                        CLI::AppFormatMode::Normal);
            return;
        }
        const std::vector<CLI::App*> named = app.get_subcommands(
            [&](const CLI::App* command) { return command->check_name(*name); });
        if (named.empty()) {
            status = UsageError("unknown command: " + *name, help);
            return;
        }
        // As --help names it: after the tool's name.
        std::cout << named.front()->help(app.get_name());
    });
}

// The first word of the command line that `command` took in and could not place.
std::string FirstLeftOver(const CLI::App& command)
{
    const std::vector<std::string> left = command.remaining(false);
    return left.empty() ? std::string() : left.front();
}

bool IsOption(const std::string& word)
{
    return word.size() > 1 && word[0] == '-';
}

// The answer to a command line that did not parse: help and the version as CLI11 prints them,
// anything else as a usage error in the tool's own words, never the parser's. What the parser
// could not place is said first, since a required argument it reports missing is often the one
// the user mistyped.
int Refuse(CLI::App& app, const CLI::ParseError& error)
{
    if (error.get_exit_code() == 0) // --help, --version
        return app.exit(error);
    const std::vector<CLI::App*> commands = app.get_subcommands();
    CLI::App* const command = commands.empty() ? nullptr : commands.front();
    // Before the command's name stand only the tool's own options; a word there is a command.
    if (const std::string word = FirstLeftOver(app); !word.empty())
        return UsageError((IsOption(word) ? "unknown option: " : "unknown command: ") + word);
    if (!command)
        return UsageError("no command given");
    if (const std::string word = FirstLeftOver(*command); !word.empty())
        return UsageError((IsOption(word) ? "unknown option: " : "unexpected argument: ") + word,
                          command);
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        for (const CLI::Option* option : command->get_options())
            if (option->get_required() && option->count() == 0)
                return UsageError(
                    (option->get_positional() ? "missing argument: " : "missing option: ") +
                        option->get_name(),
                    command);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // The parser names the option first; an option given twice has more than its one value.
        const std::string what = error.what();
        if (const CLI::Option* option =
                command->get_option_no_throw(what.substr(0, what.find(':'))))
            return UsageError(option->count() > 1
                                  ? "option " + option->get_name() + " given more than once"
                                  : "option " + option->get_name() + " needs a value",
                              command);
    }
    // A value that a check of the tool's own refuses: those words are already the tool's.
    if (dynamic_cast<const CLI::ValidationError*>(&error))
        return UsageError(error.what(), command);
    return UsageError("the command line cannot be read", command);
}

// The whole run, from the command line to the exit status.
int Run(int argc, char** argv)
{
    CLI::App app{
        "Builds, lists, checks, extracts and verifies the archives that zurinstall installs.",
        "zurpak"};
    app.footer("Examples:\n"
               "  zurpak bundle dist/Example Example --vpa sample/Example/Example.vpa --pak "
               "sample/Example/Example.pak \\\n"
               "      --vst sample/Example/Example.vst --component "
               "sample/Example/Example.component --dpm sample/Example/Example.dpm\n"
               "  zurpak compare out/Example.vpa.pak out/Example.vpa\n"
               "  zurpak verify dist/Example Example PREFIX... (the seven arguments zurinstall was "
               "given)\n"
               "Each command's --help shows its own examples.\n"
               "Exit status: 0 on success, 1 on any failure, problem or difference, 2 for a usage "
               "error and for\n"
               "trouble: an archive that cannot be opened, or (but for check, which reports it) "
               "is no archive or is\n"
               "damaged, and a path that compare or verify cannot read.");
    app.set_version_flag("--version", std::string("zurpak ") + Product::gVersion + "\n" +
                                          Product::gVersionNotice);
    app.require_subcommand(1);
    int status = gSuccess;
    AddCreate(app, status);
    AddBundle(app, status);
    AddList(app, status);
    AddCheck(app, status);
    AddExtract(app, status);
    AddCompare(app, status);
    AddVerify(app, status);
    AddPlan(app, status);
    AddRemove(app, status);
    AddHelp(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return Refuse(app, error);
    } catch (const std::exception& error) {
        // Trouble, such as running out of memory, is no finding.
        ReportError(error.what());
        return gTrouble;
    }
    return status;
}

} // namespace

} // namespace Zur::Vorn::Zurpak

int main(int argc, char** argv)
{
    return Zur::Vorn::Zurpak::Run(argc, argv);
}
