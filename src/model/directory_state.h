#pragma once
// How far a data directory's structure could be read: the states the
// directories' records share. Apart from the reads, so that a record's
// header need not know the image.

#include <cstdint>

namespace korvane::model {

enum class DirectoryState : std::uint8_t {
    Absent,      // no such entry, or its RVA is 0
    Unreadable,  // its RVA does not translate to the file
    Truncated,   // its structure is not wholly in the file
    Present,
};

}  // namespace korvane::model
