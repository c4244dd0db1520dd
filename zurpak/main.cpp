#include "Commands.h"

#include "Product/Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

namespace Product = Zur::Vorn::Product;

namespace {

constexpr int gUsageError = 2;

// A usage error, in the voice of every other message: named, with the way to the help.
int UsageError(const std::string& problem)
{
    std::cerr << "zurpak: " << problem << "; try 'zurpak --help'\n";
    return gUsageError;
}

// An empty name would mean the current folder, which nobody asks for that way.
const CLI::Validator gNamed(
    [](const std::string& name) { return name.empty() ? std::string("the name is empty (\".\" names the current folder)") : std::string(); },
    "");

// The item's destination prefix in verify's usage, as zurinstall names it: "VPA_PREFIX".
std::string PrefixName(const Product::ItemLayout& item)
{
    std::string name = item.mName;
    for (char& c : name)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return name + "_PREFIX";
}

// Each Add function declares one command: its options, held by its callback, and the callback,
// which runs the command once the command line has parsed and leaves its exit status in `status`.

void AddCreate(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive, mDir;
        bool mDereference = false;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* create = app.add_subcommand("create", "Pack every file below DIR into ARCHIVE");
    create->add_option("ARCHIVE", options->mArchive, "The archive to write")->required();
    create->add_option("DIR", options->mDir, "The folder to pack")->required()->check(gNamed);
    create->add_flag("-L,--dereference", options->mDereference, "Store what symbolic links lead to");
    create->footer("An archive inside DIR is never packed into itself.\n"
                   "Examples:\n"
                   "  zurpak create out/Example.vpa.pak sample/Example/Example.vpa\n"
                   "  zurpak create -L out/Example.vst.pak sample/Example/Example.vst");
    create->callback([options, &status] { status = CreateCommand(options->mArchive, options->mDir, options->mDereference); });
}

void AddBundle(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive, mBaseName;
        ItemStrings mTrees;
        bool mDereference = false;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* bundle = app.add_subcommand("bundle", "Build a product archive for zurinstall");
    bundle->add_option("ARCHIVE", options->mArchive, "The product archive to write")->required();
    bundle->add_option("BASENAME", options->mBaseName, "The product's base name")->required();
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind) {
        const Product::ItemLayout& item = Product::gLayout[kind];
        bundle->add_option(std::string("--") + item.mName, options->mTrees[kind],
                           std::string("The ") + item.mName + (item.mBundle ? " bundle folder" : " file"))
            ->required();
    }
    bundle->add_flag("-L,--dereference", options->mDereference, "Store what symbolic links lead to");
    bundle->footer("Example:\n"
                   "  zurpak bundle dist/Example Example --vpa sample/Example/Example.vpa --pak sample/Example/Example.pak \\\n"
                   "      --vst sample/Example/Example.vst --component sample/Example/Example.component --dpm sample/Example/Example.dpm\n"
                   "zurinstall cuts the last 7 bytes off the archive's path to name its staging folder, so a file name\n"
                   "of 7 bytes (\"Example\") puts \"BASENAME Temporary/\" beside the archive.");
    bundle->callback([options, &status] {
        status = BundleCommand(options->mArchive, options->mBaseName, options->mTrees, options->mDereference);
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
    list->callback([options, &status] { status = ListCommand(options->mArchive, options->mWithOffsets); });
}

void AddCheck(CLI::App& app, int& status)
{
    const auto archive = std::make_shared<std::string>();
    CLI::App* check = app.add_subcommand("check", "Report every problem of ARCHIVE and its nested archives");
    check->add_option("ARCHIVE", *archive, "The archive to check")->required();
    check->footer("Prints one line per problem, or that there is none. Exit 0 when there is none, 1 when there are\n"
                  "problems, 2 when ARCHIVE cannot be opened.\n"
                  "Examples:\n"
                  "  zurpak check dist/Example\n"
                  "  zurpak check out/Example.vpa.pak");
    check->callback([archive, &status] { status = CheckCommand(*archive); });
}

// The options of extract and compare: an archive and a folder.
struct ArchiveAndFolder {
    std::string mArchive, mDir;
};

void AddExtract(CLI::App& app, int& status)
{
    const auto options = std::make_shared<ArchiveAndFolder>();
    CLI::App* extract = app.add_subcommand("extract", "Expand ARCHIVE below DIR as zurinstall does");
    extract->add_option("ARCHIVE", options->mArchive, "The archive to expand")->required();
    extract->add_option("DIR", options->mDir, "The folder to expand into")->required()->check(gNamed);
    extract->footer("Example:\n"
                    "  zurpak extract out/Example.vpa.pak out/Example.vpa");
    extract->callback([options, &status] { status = ExtractCommand(options->mArchive, options->mDir); });
}

void AddCompare(CLI::App& app, int& status)
{
    const auto options = std::make_shared<ArchiveAndFolder>();
    CLI::App* compare = app.add_subcommand("compare", "Compare DIR with what extracting ARCHIVE makes there");
    compare->add_option("ARCHIVE", options->mArchive, "The archive")->required();
    compare->add_option("DIR", options->mDir, "The folder to compare")->required()->check(gNamed);
    compare->footer("Prints one line per difference (missing, extra, differs, not a folder, not a file, link), in path\n"
                    "order, then a summary; byte positions count from 1. What cannot be read, and a damaged archive, go to\n"
                    "stderr. Exit 0 when everything matches, 1 when anything differs, 2 for such trouble.\n"
                    "Example:\n"
                    "  zurpak compare out/Example.vpa.pak out/Example.vpa");
    compare->callback([options, &status] { status = CompareCommand(options->mArchive, options->mDir); });
}

void AddVerify(CLI::App& app, int& status)
{
    struct Options {
        std::string mArchive, mBaseName;
        ItemStrings mPrefixes;
    };
    const auto options = std::make_shared<Options>();
    CLI::App* verify = app.add_subcommand("verify", "Compare what is installed with what zurinstall installs from ARCHIVE, "
                                                    "given zurinstall's seven arguments");
    verify->add_option("ARCHIVE", options->mArchive, "The product archive")->required();
    verify->add_option("BASENAME", options->mBaseName, "The product's base name")->required();
    for (std::size_t kind = 0; kind < Product::gItemCount; ++kind)
        verify->add_option(PrefixName(Product::gLayout[kind]), options->mPrefixes[kind], "The destination prefix, as zurinstall takes it")
            ->required();
    verify->footer("Takes the seven arguments of the zurinstall command line that installed the product. Prints one line\n"
                   "per difference, naming the item, then one summary line per item; an item zurinstall cannot make does\n"
                   "not match. Exit 0 when everything matches, 1 when anything differs, 2 for trouble (an archive that\n"
                   "cannot be read or is damaged, a path that cannot be read). Writes nothing.\n"
                   "Example:\n"
                   "  zurpak verify /tmp/inst/Example Example /Library/Zur/Plug-Ins/ \"/Library/Zur/Shared Data/\" \\\n"
                   "      /Library/Plug-Ins/VST/ /Library/Plug-Ins/Components/ /Library/Plug-Ins/DPM/");
    verify->callback([options, &status] { status = VerifyCommand(options->mArchive, options->mBaseName, options->mPrefixes); });
}

// The answer to a command line that did not parse: help and the version as CLI11 prints them,
// anything else as a usage error.
int Refuse(CLI::App& app, const CLI::ParseError& error, int argc, char** argv)
{
    if (error.get_exit_code() == 0) // --help, --version
        return app.exit(error);
    // A word where the command should stand is reported as what it is, and so is an option
    // that none of the tool's own options is.
    const auto named = [&](CLI::App* command) { return command->check_name(argv[1]); };
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands(named).empty())
        return UsageError(std::string("unknown command: ") + argv[1]);
    for (int at = 1; at < argc && argv[at][0] == '-'; ++at) {
        const char* const known[] = {"-h", "--help", "--version"};
        if (std::none_of(std::begin(known), std::end(known), [&](const char* option) { return std::strcmp(option, argv[at]) == 0; }))
            return UsageError(std::string("unknown option: ") + argv[at]);
    }
    return UsageError(error.what());
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Builds, lists, checks, extracts and verifies the archives that zurinstall installs.", "zurpak"};
    app.footer("Examples:\n"
               "  zurpak bundle dist/Example Example --vpa sample/Example/Example.vpa --pak sample/Example/Example.pak \\\n"
               "      --vst sample/Example/Example.vst --component sample/Example/Example.component --dpm sample/Example/Example.dpm\n"
               "  zurpak compare out/Example.vpa.pak out/Example.vpa\n"
               "  zurpak verify dist/Example Example PREFIX... (the seven arguments zurinstall was given)\n"
               "Each command's --help shows its own examples.\n"
               "Exit status: 0 on success, 1 on any failure or difference, 2 for a usage error (and for an archive\n"
               "that check cannot open, or any trouble of compare and verify: an archive that cannot be read or is\n"
               "damaged, a path that cannot be read).");
    app.set_version_flag("--version", std::string("zurpak ") + Product::gVersion);
    app.require_subcommand(1);
    int status = 0;
    AddCreate(app, status);
    AddBundle(app, status);
    AddList(app, status);
    AddCheck(app, status);
    AddExtract(app, status);
    AddCompare(app, status);
    AddVerify(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return Refuse(app, error, argc, argv);
    } catch (const std::exception& error) {
        // Trouble, such as running out of memory, is no finding.
        std::cerr << "zurpak: " << error.what() << '\n';
        return 2;
    }
    return status;
}
