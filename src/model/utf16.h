#pragma once
// UTF-16 text from an image (resource names, version strings), as UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::model {

// Code point `c` appended as UTF-8; a surrogate as its three bytes, as
// Python's "surrogatepass" reads them back.
void AppendUtf8(std::string& out, std::uint32_t c);

// The `units` little-endian UTF-16 code units at `p`, as UTF-8; an unpaired
// surrogate becomes U+FFFD, as do its neighbours' lost halves, so no byte is
// dropped silently and the result is always valid UTF-8.
std::string Utf16LeToUtf8(const std::uint8_t* p, std::size_t units);
// The same for big-endian units (a UTF-16 text whose byte order mark says so).
std::string Utf16BeToUtf8(const std::uint8_t* p, std::size_t units);

}  // namespace korvane::model
