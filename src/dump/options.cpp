/*
 * Turns the command line into an Options value and builds the --help text, both from the same list
 * of part records, so that a part added to that list is taken by --only and named in the help with
 * no change here. ParseOptions prints nothing: the first bad argument ends the parse with a
 * message in `error`, which has to be checked before the other fields are used. Rules that need
 * the whole command line, such as a missing file, are checked after the loop. The option names in
 * the help are plain text, so a new option has to be added to the parser and to HelpText.
 */
#include "dump/options.h"

#include <string_view>
#include <utility>

namespace korvane::dump {

// The extern declaration in the header gives this array external linkage; a const at namespace
// scope would otherwise be local to this file and main.cpp could not link to it.
const char kUsage[] = "Usage: korvane-dump [OPTIONS] FILE...\n";

namespace {

// `words` as lines of at most kHelpWidth columns, each after `start` (the
// first line's, then as many spaces).
constexpr std::size_t kHelpWidth = 79;
// Puts as many words on a line as fit. A `start` of 17 columns, as the options use, leaves 62 for
// the words; a single word longer than that is not cut but runs past the width on its own line.
std::string Wrapped(std::string_view start, std::string_view words) {
    std::string text(start);
    std::size_t column = start.size();
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        // The last word takes the whole rest, because npos + 1 wraps to 0: nothing would be
        // removed and the loop would not end.
        words.remove_prefix(space == std::string_view::npos ? words.size() : space + 1);
        // The first test asks whether the line already holds a word, so that an overlong word does
        // not leave an empty line before it. The 1 is the space between: from column 70 a word of
        // 8 letters ends at 79 and stays, one of 9 moves down.
        if (column > start.size() && column + 1 + word.size() > kHelpWidth) {
            text += '\n';
            text.append(start.size(), ' ');
            column = start.size();
        } else if (column > start.size()) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text + '\n';
}

// A line per part that says what it prints; those chosen by name alone say so.
std::string PartLines(std::span<const PartRecord> parts) {
    std::string lines;
    for (const PartRecord& p : parts) {
        if (p.says.empty()) continue;
        std::string start = "  " + std::string(p.key);
        // Descriptions begin at column 16, and at least one space follows the key: "  rich" is
        // padded from 6 to 16, while a key of 14 letters would push its own description to column
        // 17.
        start.resize(std::max<std::size_t>(start.size() + 1, 16), ' ');
        lines += Wrapped(start, std::string(p.says) + (p.byDefault ? "" : " (only when named)"));
    }
    return lines.empty() ? lines : "\nParts:\n" + lines;
}

}  // namespace

// The exit codes are spelled out in the text and must be kept equal to the kExit constants in
// options.h.
std::string HelpText(std::span<const PartRecord> parts) {
    return std::string(kUsage) +
           "Prints what the Korvane viewer shows for each PE image, 32- or 64-bit:\n"
           "File Info, PE Info, the section headers with each section's entropy,\n"
           "the entry point's file offset, the import table with each DLL's\n"
           "descriptor and thunk rows, the export table, the resources and the\n"
           "structures of the Directories page.\n"
           "\n"
           "A FILE of - is standard input, read whole (at most 1 GiB).\n"
           "\n"
           "Options:\n"
           "  --json         one JSON document (an array of files) instead of text\n"
           "  --ndjson       one JSON object per file, one line each, as each is done\n" +
           Wrapped("  --picture SVG  ",
                   "also write the file's layout picture to SVG, as the Layout page saves it (one FILE only)") +
           Wrapped("  --only LIST    ",
                   "only these parts, comma-separated: " + PartKeys(parts) + " (File Info is always shown)") +
           "  --help         show this help and exit\n"
           "  --version      show the version and exit\n" +
           PartLines(parts) +
           "\n"
           "Exit status: 0 when every file was shown, 1 when any was refused or\n"
           "changed while it was read, 2 for a usage error, 3 when the output\n"
           "or the picture could not be written, 4 when memory ran out while a\n"
           "file's output was made (the output stops in that file).\n"
           "\n"
           "korvane-dump diff [OPTIONS] A B compares two images structure by\n"
           "structure; 'korvane-dump diff --help' tells its options.\n";
}

// Options and files may be mixed in any order. --help does not end the parse, so an unknown option
// after it is still an error.
Options ParseOptions(std::vector<std::string> args, std::span<const PartRecord> parts) {
    Options o;
    o.files.reserve(args.size());
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string& a = args[i];
        // A lone - is a file, and so is an empty argument.
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            o.files.push_back(std::move(a));  // taken, not copied: a run may name thousands
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--json" || a == "--ndjson") {
            const Format format = a == "--json" ? Format::Json : Format::Ndjson;
            // Text doubles as "no format chosen yet", so the same format given twice passes and
            // two different ones do not.
            if (o.format != Format::Text && o.format != format) {
                o.error = "--json and --ndjson cannot be used together";
                return o;
            }
            o.format = format;
        } else if (a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--picture" || a.rfind("--picture=", 0) == 0) {
            if (a == "--picture" && i + 1 == args.size()) {
                o.error = "--picture needs the name of an SVG file";
                return o;
            }
            // The next argument is taken whatever it looks like, even if it starts with a dash,
            // and ++i keeps it from being read again as an option or a file. The 10 is the length
            // of "--picture=".
            o.picture = a == "--picture" ? args[++i] : a.substr(10);
            // An empty name has to stop here, since main.cpp reads an empty `picture` as no
            // picture asked for.
            if (o.picture.empty()) {
                o.error = "--picture needs the name of an SVG file";
                return o;
            }
        } else if (a == "--only" || a.rfind("--only=", 0) == 0) {
            std::string list;
            if (a == "--only") {
                if (i + 1 == args.size()) {
                    o.error = "--only needs a list of parts";
                    return o;
                }
                list = args[++i];
            } else {
                list = a.substr(7);
            }
            const std::optional<unsigned> chosen = ParseParts(list, parts);
            if (!chosen) {
                o.error = "--only takes " + PartKeys(parts) + ", comma-separated: '" + list + "'";
                return o;
            }
            // A repeated --only adds to the choice: headers (1) and then imports (4) give 5.
            o.parts |= *chosen;
        } else {
            o.error = "unknown option '" + a + "'";
            return o;
        }
    }
    // ParseParts refuses a list that yields no bits, so 0 here means that --only was not given.
    if (o.parts == 0) o.parts = AllParts(parts);
    if (!o.help && !o.version && o.files.empty()) o.error = "no file given";
    // One picture is of one image; several would need names of their own.
    else if (!o.picture.empty() && o.files.size() > 1)
        o.error = "--picture draws one FILE, not " + std::to_string(o.files.size());
    return o;
}

}  // namespace korvane::dump
