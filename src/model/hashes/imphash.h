#pragma once
// The imphash: the MD5 of the imported functions, in the import table's
// order, written "dll.function" in lower case and joined by commas, with
// the rules of the tools that made it common (pefile, and through it the
// public malware databases), so that a value here finds the same samples:
// - a DLL name loses a last extension of .dll, .ocx or .sys;
// - an import by ordinal from ws2_32.dll, wsock32.dll or oleaut32.dll is
//   named by that DLL's export of that ordinal, any other "ord<N>";
// - a DLL whose name holds a byte outside the characters of a file name is
//   "*invalid*"; a function whose name holds one outside [A-Za-z0-9._?@$()<>]
//   is left out, as is one by ordinal 0 or with an empty name;
// - a descriptor whose lookup table (or, without one, its address table)
//   yields no function is passed over; after six such the walk ends;
// - a table ends early, or counts as empty, where those tools judge it
//   bogus: an entry pointing into the table itself, an ordinal above
//   0xFFFF, 15 repeated name RVAs, name RVAs spread over more than 128 MiB;
// - at most 8,193 table entries are read in all, lookup and address tables
//   counted alike.
// Where the import directory yields no function the imphash is empty.

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/hashes/digest.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::hashes {

enum class ImphashState : std::uint8_t {
    Absent,     // no image
    NoImports,  // no import directory, or none of its functions counts: no imphash
    Computed,
};

struct Imphash {
    ImphashState state = ImphashState::Absent;
    Digest md5;
    std::string text;           // what was hashed: "kernel32.getprocaddress,..."
    std::size_t dlls = 0;       // descriptors that gave functions
    std::size_t functions = 0;  // functions in the text
};

Imphash DecodeImphash(const model::Image& image);

}  // namespace korvane::model::hashes
