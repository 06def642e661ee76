#pragma once
// The Rich header: the linker's record of the tools that built the image,
// between the DOS stub and the NT headers. It is stored XORed with a key
// that is also its checksum: "DanS" and three words of padding, the
// entries (a product id with its build, and how many objects it made),
// then "Rich" and the key in clear.
//
// It is found as the loader never looks for it: "Rich" scanning backwards
// from e_lfanew in dword steps, then, XORing with the key, backwards again
// to "DanS". Both scans stay inside the first Limits::searchBytes of the
// file, which bounds the entries and the checksum's work too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvane::model {
class Image;
}

namespace korvane::model::rich {

struct Limits {
    // Linkers put the header right after the DOS stub, within the first
    // kilobyte; a header is looked for only in the first 64 KiB.
    std::uint32_t searchBytes = 64u << 10;
};

inline constexpr std::uint32_t kRichSignature = 0x68636952;  // "Rich"
inline constexpr std::uint32_t kDansSignature = 0x536E6144;  // "DanS"
// The header never overlaps the DOS header, whose e_lfanew the checksum leaves out.
inline constexpr std::uint32_t kFirstOffset = 0x40;

enum class State : std::uint8_t {
    Absent,   // no "Rich" where it is looked for
    Valid,    // "DanS", its padding and whole entries up to "Rich"
    Damaged,  // "Rich" found, but see Damage
};

enum class Damage : std::uint8_t {
    None,
    NoStart,   // no word decodes to "DanS" between the DOS header and "Rich"
    Padding,   // the three words after "DanS" do not decode to zero (or are not all there)
    OddWords,  // the words between the padding and "Rich" do not come in pairs
};

struct Entry {
    std::uint16_t productId = 0;
    std::uint16_t build = 0;
    std::uint32_t count = 0;
    // As the header stores it (XORed): product id above, build below.
    std::uint32_t compId() const { return (std::uint32_t{productId} << 16) | build; }
};

struct RichHeader {
    State state = State::Absent;
    Damage damage = Damage::None;
    // Absent because e_lfanew lies past Limits::searchBytes: the bytes
    // between were not looked at.
    bool searchCut = false;
    std::uint32_t richOffset = 0;  // of "Rich"
    std::uint32_t key = 0;         // the word after "Rich": the checksum the header carries
    // Where "DanS" is, and the checksum computed from the bytes before it
    // and the entries; both only when "DanS" was found.
    std::optional<std::uint32_t> dansOffset;
    std::optional<std::uint32_t> computedChecksum;
    std::vector<Entry> entries;
    // The header's bytes as stored, from "DanS" (or "Rich" when there is
    // none) to the end of the key: what triage tools hash.
    std::span<const std::uint8_t> raw;

    bool present() const { return state != State::Absent; }
    bool checksumValid() const { return computedChecksum && *computedChecksum == key; }
};

RichHeader DecodeRichHeader(const model::Image& image, const Limits& limits = {});

// The checksum a linker writes as the key: the offset of "DanS", plus each
// byte before it rotated left by its offset (the four bytes of e_lfanew
// left out, as the linker writes the header before it knows them), plus
// each entry's compId rotated left by its count. Rotations are mod 32.
std::uint32_t RichChecksum(std::span<const std::uint8_t> bytesBeforeDans, std::span<const Entry> entries);

}  // namespace korvane::model::rich
