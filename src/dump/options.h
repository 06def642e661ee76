#pragma once
// korvane-dump's command line.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "dump/parts.h"

namespace korvane::dump {

// The most read from standard input (FILE "-"): it is read whole into memory.
inline constexpr std::size_t kStdinLimit = std::size_t{1} << 30;
inline constexpr char kStdinName[] = "-";

// Exit codes beyond 0 (every file shown) and 1 (a file refused, or changed
// while it was read).
inline constexpr int kExitUsage = 2;
inline constexpr int kExitWriteFailed = 3;  // the output could not be written
inline constexpr int kExitOutOfMemory = 4;  // memory ran out once a file's output had begun

enum class Format { Text, Json, Ndjson };

struct Options {
    Format format = Format::Text;
    unsigned parts = 0;  // the chosen parts' bits (parts.h)
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
    std::string picture;  // --picture: where the one file's layout picture goes, as SVG
    std::string error;    // a usage error, told with the usage line
};

// Reads the arguments after the program name, whose --only chooses among
// `parts`. `--` ends the options, so a file may be called "--json".
Options ParseOptions(std::vector<std::string> args, std::span<const PartRecord> parts = Parts());

// The usage line, and the whole --help text, which lists `parts`.
extern const char kUsage[];
std::string HelpText(std::span<const PartRecord> parts = Parts());

}  // namespace korvane::dump
