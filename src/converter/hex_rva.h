#pragma once
// The converter's deciding logic, free of any window: which fields convert,
// how a field's text becomes an RVA, and what "Offset:" then shows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::converter {

// A field is read as into a 20-byte buffer: at most 19 characters.
inline constexpr std::size_t kFieldTextRoom = 19;

// Shown in "Offset:" when no section header covers the RVA, so the offset of
// an earlier conversion never stays beside a new "Original RVA:".
inline constexpr std::string_view kNoSectionText = "No section";

// 1109 (EntryPoint), 1116 (OriginalFirstThunk), 1119 (Name), 1120 (FirstThunk).
bool IsRvaField(int controlId);

// The part of a field's 8-bit text that a read with room for 19 characters gets.
std::string ReadFieldText(std::string_view text);

// The first eight characters as hexadecimal digits, the first the most
// significant. No character is rejected: a code in 0x3A-0x7F gives
// (code - 0x37) mod 16, every other code (code - 0x30) mod 16, so "G" is 0 and
// "Z" 3. A shorter text is the number its characters spell ("1234" is
// 0x1234), as if it had been padded with leading zeros.
std::uint32_t ParseHexRva(std::string_view text);

// RVA -> file offset, or nothing when no section header matches.
using TranslateRva = std::function<std::optional<std::uint32_t>(std::uint32_t rva)>;

// The "Offset:" text for a field's text: "%08X" of the translated offset, or
// nothing when the RVA lies in no section. An offset outside the file is
// shown like any other; nothing is read there.
std::optional<std::string> ConvertRvaText(std::string_view text, const TranslateRva& translate);

// What "Offset:" shows for a field's text: ConvertRvaText's offset, or
// kNoSectionText when there is none.
std::string OffsetFieldText(std::string_view text, const TranslateRva& translate);

}  // namespace korvane::converter
