#include "diff/run_diff.h"

#include <new>

#include "diff/diff.h"
#include "diff/report.h"
#include "diff/texts.h"
#include "image/image_file.h"
#include "image/loaded_image.h"
#include "model/image.h"

namespace korvane::diff {

namespace {

constexpr int kSame = 0, kDifferent = 1, kTrouble = 2;

constexpr std::string_view kUsage = "Usage: korvane-dump diff [--json|--ndjson] [NOISE OPTIONS] A B\n";

constexpr std::string_view kHelp =
    "Usage: korvane-dump diff [--json|--ndjson] [NOISE OPTIONS] A B\n"
    "Compares two PE images as structures: each table matched by key (sections by\n"
    "name, imports by DLL and function, exports by ordinal and name, data directories\n"
    "by index, resources by type, name and language, debug entries by type,\n"
    "relocation blocks by page and their entries by offset, load configuration fields\n"
    "by name, TLS callbacks and the certificate table's entries by place), each\n"
    "difference added, removed, changed or moved with its path, both values and their\n"
    "offsets; every byte that differs is claimed by a structure, section data, the\n"
    "overlay, or no structure.\n"
    "\n"
    "  --json                one JSON document\n"
    "  --ndjson              one JSON object a line: files, each difference, each claim, summary\n"
    "  --ignore-timestamps   hide TimeDateStamp of the file header, the export and\n"
    "                        resource directories and each debug directory entry\n"
    "  --ignore-checksum     hide the optional header's CheckSum\n"
    "  --ignore-overlay      hide the bytes past the last section, and the file size\n"
    "                        where only they make it differ\n"
    "  --ignore-debug-ids    hide the PDB's GUID (or NB10 signature) and age in the\n"
    "                        debug directory's CodeView records\n"
    "  --ignore-signature    hide the certificate table (the signature), its data\n"
    "                        directory entry, and the bytes the table holds\n"
    "  --follow-moves        a section that moved but holds the same bytes is \"moved\",\n"
    "                        and an RVA that moved with its section is no difference\n"
    "  --help                this text\n"
    "  --                    what follows are files, even if they start with -\n"
    "\n"
    "Exit status: 0 the same (once the chosen noise is hidden), 1 different,\n"
    "2 trouble (a usage error, a file refused or changed while it was read).\n";

enum class Format { Text, Json, Ndjson };

struct Parsed {
    Format format = Format::Text;
    Options options;
    std::vector<std::string> files;
    bool help = false;
    std::string error;
};

Parsed Parse(const std::vector<std::string>& args) {
    Parsed p;
    bool json = false, ndjson = false, optionsEnd = false;
    for (const std::string& a : args) {
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            p.files.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--ndjson") {
            ndjson = true;
        } else if (a == "--ignore-timestamps") {
            p.options.ignoreTimestamps = true;
        } else if (a == "--ignore-checksum") {
            p.options.ignoreCheckSum = true;
        } else if (a == "--ignore-overlay") {
            p.options.ignoreOverlay = true;
        } else if (a == "--ignore-debug-ids") {
            p.options.ignoreDebugIds = true;
        } else if (a == "--ignore-signature") {
            p.options.ignoreSignature = true;
        } else if (a == "--follow-moves") {
            p.options.followMoves = true;
        } else if (a == "--help") {
            p.help = true;
        } else if (p.error.empty()) {
            p.error = "unknown option '" + a + "'";
        }
    }
    if (json && ndjson && p.error.empty()) p.error = "--json and --ndjson cannot go together";
    p.format = json ? Format::Json : ndjson ? Format::Ndjson : Format::Text;
    if (!p.help && p.error.empty() && p.files.size() != 2)
        p.error = p.files.size() < 2 ? "two files to compare are needed" : "only two files can be compared";
    for (const std::string& f : p.files)
        if (f == "-" && p.error.empty()) p.error = "standard input cannot be compared; name a file";
    return p;
}

void Complain(std::ostream& err, const std::string& line) { err << "korvane-dump diff: " << ShownPath(line) << "\n"; }

}  // namespace

std::string_view DiffHelpText() { return kHelp; }

int RunDiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Parsed p = Parse(args);
    if (!p.error.empty()) {
        Complain(err, p.error);
        err << kUsage << "Try 'korvane-dump diff --help'.\n";
        return kTrouble;
    }
    if (p.help) {
        out << kHelp;
        out.flush();
        return out ? kSame : kTrouble;
    }
    LoadedImage files[2];
    for (int i = 0; i < 2; ++i)
        if (const LoadResult loaded = LoadImage(files[i], p.files[i], Holding::Shared); !loaded) {
            const std::string& reason = loaded.error->detail;
            Complain(err, p.files[i] + ": " + std::string(OpenErrorMessage(loaded.error->kind)) +
                              (reason.empty() ? "" : " (" + reason + ")"));
            return kTrouble;
        }
    try {
        const model::Image a(files[0].viewBase), b(files[1].viewBase);
        const Result result = Diff(a, b, p.options);
        // Nothing locks the files: a writer at work meanwhile makes what was compared untrustworthy.
        for (int i = 0; i < 2; ++i)
            if (BytesChangedSinceOpen(files[i])) {
                Complain(err,
                         p.files[i] + ": The file changed on disk while it was read. (" + ChangeReason(files[i]) + ")");
                return kTrouble;
            }
        const Files shown{p.files[0], p.files[1], files[0].fileSize, files[1].fileSize};
        switch (p.format) {
        case Format::Text:
            WriteText(out, result, shown, p.options);
            break;
        case Format::Json:
            WriteJson(out, result, shown, p.options);
            break;
        case Format::Ndjson:
            WriteNdjson(out, result, shown, p.options);
            break;
        }
        out.flush();
        if (!out) {
            Complain(err, "cannot write the output");
            return kTrouble;
        }
        return result.same() ? kSame : kDifferent;
    } catch (const std::bad_alloc&) {
        Complain(err, std::string(kNotEnoughMemory));
        return kTrouble;
    }
}

}  // namespace korvane::diff
