#pragma once
// The one walk behind every format: a file opened, checked and mapped the
// way File > Open does it, its texts decided by the same functions the pages
// call, its parts (parts.h) handed to a printer in the viewer's order, and
// the file released.

#include <span>
#include <string>

#include "dump/parts.h"
#include "dump/printer.h"

namespace korvane::dump {

inline constexpr char kChangedWhileRead[] = "The file changed on disk while it was read.";

struct DumpResult {
    bool shown = false;
    std::string message;  // the viewer's own message when refused
    std::string reason;   // why, as far as can be told; may be empty
};

// Shows `path` through `printer`, the parts of `parts` whose bits are in
// `chosen` (File Info always), or tells the printer it was refused. A file
// that changed while it was read is shown as far as it was read but not
// `shown`: its message is kChangedWhileRead. One whose pages cannot be
// decided for want of memory is refused with kNotEnoughMemory, as the viewer
// refuses it; memory that runs out once its output has begun is thrown on
// (std::bad_alloc). The file is open only inside this call, unlocked: any
// number of readers may dump it at once. The path "-" is standard input,
// read whole first. With `picture`, a file shown also has its layout
// picture put there, as SVG text, before the file is released.
DumpResult DumpFile(const std::string& path, unsigned chosen, Printer& printer,
                    std::span<const PartRecord> parts = Parts(), std::string* picture = nullptr);

// Reads `from` to its end into a file in memory and returns that file's
// descriptor, or -1 with the reason when reading fails or passes `limit` bytes.
int ReadWhole(int from, std::size_t limit, std::string& reason);

}  // namespace korvane::dump
