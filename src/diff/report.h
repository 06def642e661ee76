#pragma once
// A diff's result written out: text for people, grouped by structure in
// the pages' order, and JSON (one document) or NDJSON (one object a line)
// for scripts, as docs/korvane-dump-diff.md describes them.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "diff/diff.h"

namespace korvane::diff {

struct Files {
    std::string_view nameA, nameB;  // the paths as given
    std::uint64_t sizeA = 0, sizeB = 0;
};

// One line of the text for a difference, without its indent: the kind's
// word, the path, both values and where they lie. The window shows the same.
std::string DifferenceLine(const Difference& d);
// The values of a difference as the text shows them: "A -> B", the flags
// gained and lost, the bytes that differ.
std::string ValuesText(const Difference& d);
// "at 00000088 | 00000088": where each side lies, "-" where it lies in no file.
std::string PlacesText(const Difference& d);

void WriteText(std::ostream& out, const Result& result, const Files& files, const Options& options);
void WriteJson(std::ostream& out, const Result& result, const Files& files, const Options& options);
void WriteNdjson(std::ostream& out, const Result& result, const Files& files, const Options& options);

}  // namespace korvane::diff
