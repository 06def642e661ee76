#pragma once
// The one walk behind every format: a file opened, checked and mapped the
// way File > Open does it, its texts decided by the same functions the pages
// call, handed to a writer in the viewer's order, and the file released.

#include <string>

#include "dump/dump_writer.h"

namespace korvane::dump {

// The parts --only chooses among. File Info is always shown.
enum Part : unsigned {
    kHeaders = 1,   // PE Info, the header details, the entry point's offset
    kSections = 2,
    kImports = 4,
    kExports = 8,   // the Export Table page
    kAllParts = kHeaders | kSections | kImports | kExports,
};

inline constexpr char kChangedWhileRead[] = "The file changed on disk while it was read.";

struct DumpResult {
    bool shown = false;
    std::string message;  // the viewer's own message when refused
    std::string reason;   // why, as far as can be told; may be empty
};

// Shows `path` through `writer`, or tells the writer it was refused. A file
// that changed while it was read is shown as far as it was read but not
// `shown`: its message is kChangedWhileRead. One whose pages cannot be
// decided for want of memory is refused with kNotEnoughMemory, as the viewer
// refuses it; memory that runs out once its output has begun is thrown on
// (std::bad_alloc). The file is open only inside this call, unlocked: any
// number of readers may dump it at once. The path "-" is standard input,
// read whole first.
DumpResult DumpFile(const std::string& path, unsigned parts, DumpWriter& writer);

// Reads `from` to its end into a file in memory and returns that file's
// descriptor, or -1 with the reason when reading fails or passes `limit` bytes.
int ReadWhole(int from, std::size_t limit, std::string& reason);

}  // namespace korvane::dump
