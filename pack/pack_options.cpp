/*
 * Turns the vormikx64-pack command line into PackOptions using CLI11. Exactly one subcommand must
 * be given, and each subcommand's options write straight into fields of the one PackOptions.
 * import and paint share the convert fields through AddConvertOptions. Once ParseCommandLine
 * reports no early exit, the subcommand that was parsed picks command, and paint against import
 * picks the conversion direction.
 */
#include "pack/pack_options.h"
#include <stdio.h>
#include <CLI/CLI.hpp>
#include "avatar/command_line.h"
#include "avatar/trait_files.h"

static void PrintUsage(void)
{
    // Handed to ParseCommandLine below. Keep these lines in step with the subcommands and options
    // that ParsePackOptions defines.
    fprintf(stderr, "usage: vormikx64-pack check [DIR] [--strict] [--json] [--rules FILE]\n"
                    "       vormikx64-pack import (--palette P.png | --pack DIR --layer L [--set G=S]...) --out DIR [--nearest] [--force] FILE...\n"
                    "       vormikx64-pack paint (--palette P.png | --pack DIR --layer L [--set G=S]...) --out DIR [--force] FILE...\n"
                    "       vormikx64-pack new DIR [--from PACK] [--layers]\n"
                    "       vormikx64-pack export-web DIR OUT [--name NAME]\n");
}

// Asked of the file system in UTF-8: CLI11's own check would take a Windows
// path through the system's code page and miss a file named in another script
static std::string CheckPaletteFile(const std::string &path)
{
    std::string why;
    // CLI11 takes an empty string as a pass. Any other string is the error, made of the path and
    // the reason IsRegularFile filled in.
    return IsRegularFile(path, &why)? std::string() : path + ": " + why;
}

static void AddConvertOptions(CLI::App *command, ConvertOptions &convert)
{
    // The Option pointers are kept so that --pack can exclude --palette, --layer and --set can
    // need --pack, and the callback can count both.
    CLI::Option *palette = command->add_option("-p,--palette", convert.palette, "Palette image: colour i, in the tool's order, is index i")
        ->check(CheckPaletteFile, "FILE");
    CLI::Option *pack = command->add_option("--pack", convert.pack, "Instead of --palette: a pack with layers.txt; the colours of --layer's groups")
        ->excludes(palette);
    // needs(pack) makes --layer or --set without --pack a usage error. The reverse case, --pack
    // without --layer, is caught in the callback.
    command->add_option("--layer", convert.layer, "With --pack: the layer whose colours are used")->needs(pack);
    command->add_option("--set", convert.sets, "With --pack: GROUP=SET, the colour set of a group (default: its first)")->needs(pack);
    // One of the two says what the colours are
    command->callback([palette, pack, &convert]() {
        // Neither option can be marked required, because each excludes the other. The callback
        // runs after the subcommand's options are parsed, and a RequiredError raised here takes
        // the usual usage-error path.
        if ((palette->count() == 0) && (pack->count() == 0)) throw CLI::RequiredError("--palette or --pack");
        if ((pack->count() > 0) && convert.layer.empty()) throw CLI::RequiredError("--layer (with --pack)");
    });
    command->add_option("-o,--out", convert.out, "Folder the layers are written to (created if missing)")->required();
    command->add_option("FILE", convert.files, "Layer images")->required();
    command->add_flag("-f,--force", convert.force, "Replace files already in the output folder");
}

int ParsePackOptions(int argc, char **argv, PackOptions &options)
{
    // Only options given on the line are written, so the reset gives every other field its
    // default. The bool fields, which have no initialisers, become false this way.
    options = PackOptions{};

    CLI::App app("Checks VORMIKx64 art packs and converts layers between palette colours\n"
                 "and the index greys the tool reads.", "vormikx64-pack");
    app.set_version_flag("--version", std::string("vormikx64-pack ") + VORMIK_VERSION);
    // require_subcommand(1) sets both the minimum and the maximum to one. That is why exactly one
    // of the parsed() tests below is true.
    app.require_subcommand(1);
    // The manual page is made from this, so it holds every command's options
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");

    CLI::App *check = app.add_subcommand("check", "Reads a pack as the tool does and names every problem");
    AddResourcesOption(*check, "DIR", options.folder, "The pack: body/, eyes/, nose/ and palletes/, or a pack of many layers with layers.txt");
    check->add_flag("--strict", options.strict, "Warnings count as problems too");
    check->add_flag("--json", options.json, "The findings as JSON");
    check->add_option("--rules", options.rules, "Also check this rules file (vormikx64-batch --rules) against the pack's traits");
    check->footer("Exit status: 0 clean, 1 problems found, 2 bad arguments.");

    CLI::App *import = app.add_subcommand("import", "Layers drawn in a palette's colours become index greys");
    // import and paint bind to the same options.convert. Only one subcommand is parsed, so their
    // values never mix.
    AddConvertOptions(import, options.convert);
    import->add_flag("-n,--nearest", options.convert.nearest, "Map colours not in the palette to the closest one");

    CLI::App *paint = app.add_subcommand("paint", "Layers in index greys drawn in a palette's colours, for editing");
    AddConvertOptions(paint, options.convert);

    CLI::App *create = app.add_subcommand("new", "Makes a starter pack that check passes, with notes for artists");
    create->add_option("DIR", options.folder, "Folder to make (must not hold anything yet)")->required();
    AddResourcesOption(*create, "--from", options.from, "The pack to take layers, palettes, shader and sounds from");
    create->add_flag("--layers", options.layered, "A pack of many layers: layers.txt and colour groups cut from the palettes by role");

    CLI::App *web = app.add_subcommand("export-web", "Writes a pack as one style file for the WebAssembly package (loadStyle)");
    web->add_option("DIR", options.folder, "The pack to write")->required();
    web->add_option("OUT", options.out, "The style file to write")->required();
    web->add_option("--name", options.name, "The style's name (default: the pack folder's name)");

    // A result of zero or more means help, version or a usage error has been handled and the
    // caller should exit with it.
    int code = ParseCommandLine(app, argc, argv, PrintUsage);
    if (code >= 0) return code;
    // Anything that is not check, new or export-web must be import or paint.
    options.command = check->parsed()? PACK_CHECK : create->parsed()? PACK_NEW : web->parsed()? PACK_EXPORT_WEB : PACK_CONVERT;
    // This is set for every command, but only PACK_CONVERT reads it.
    options.convert.direction = paint->parsed()? CONVERT_PAINT : CONVERT_IMPORT;
    return -1;
}
