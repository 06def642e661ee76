#pragma once
// The texts of the hashes, the imphash, the Rich header hash and the
// checksum. Digests are lower-case hex, as they are looked up and as other
// tools print them; offsets and sizes "%08X" (sixteen digits past 4 GiB).

#include <string>
#include <string_view>
#include <vector>

#include "model/hashes/checksum.h"
#include "model/hashes/file_hashes.h"
#include "model/hashes/imphash.h"
#include "model/hashes/rich_hash.h"
#include "model/text_field.h"

namespace korvane::model::hashes {

std::string_view AlgorithmName(Algorithm a);  // "MD5", "SHA-1", "SHA-256"
std::string_view AlgorithmKey(Algorithm a);   // "md5", "sha1", "sha256"
std::string_view RangeStateText(RangeState s);
std::string_view ChecksumStateText(ChecksumState s);
std::string OffsetText(std::uint64_t value);  // "%08X", or "%016X" above 32 bits

// The whole file's three digests.
std::vector<TextField> FileHashTexts(const FileHashes& h);
// A range's offset, size, state and digests (the digests' texts empty where it has none).
std::vector<TextField> RangeTexts(const RangeHashes& r);
// Rows of the section table of hashes: "#", name, then RangeTexts' columns.
struct SectionHashRow {
    std::size_t index = 0;
    std::string name;
    std::vector<TextField> fields;
};
std::vector<SectionHashRow> SectionHashRows(const model::Image& image, const FileHashes& h);
// The overlay's fields, or one field saying there is none.
std::vector<TextField> OverlayTexts(const FileHashes& h);

std::vector<TextField> ChecksumTexts(const Checksum& c);
TextField ImphashText(const Imphash& i);
TextField RichHashText(const RichHash& r);

inline constexpr std::string_view kNoImportsText = "(no imports)";
inline constexpr std::string_view kNoRichHeaderText = "(no Rich header)";
inline constexpr std::string_view kNoOverlayText = "(no overlay)";
inline constexpr std::string_view kSectionsLeftOutText =
    "(some sections not hashed: their raw data overlaps too often)";

}  // namespace korvane::model::hashes
