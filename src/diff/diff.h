#pragma once
// A structural diff of two image models: each table matched by key, not by
// place, every difference told as added, removed, changed or moved with its
// path, both values and where each lies; and every byte that differs between
// the two files claimed by a structure or a named region, so that nothing
// changes unseen. Qt-free; it reads the files' bytes only to compare them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::model {
class Image;
}

namespace korvane::diff {

// What a user may hide. Each difference and each claim belongs to at most one.
enum class Noise : std::uint8_t {
    None,
    Timestamps,   // TimeDateStamp of the file header, the export, debug and resource directories
    CheckSum,     // the optional header's CheckSum
    Overlay,      // the bytes past the image's last section, and the file size where only they differ
    FollowMoves,  // an RVA that moved with its section by the section's own shift
    DebugIds,     // the PDB's GUID (or NB10 signature) and age a CodeView record names
    Signature,    // the certificate table, its directory entry, and the bytes it holds
};
inline constexpr std::size_t kNoiseKinds = 7;

struct Options {
    bool ignoreTimestamps = false;
    bool ignoreCheckSum = false;
    bool ignoreOverlay = false;
    // A section that moved but holds the same bytes is "moved", and an RVA
    // that moved with its section is no difference.
    bool followMoves = false;
    bool ignoreDebugIds = false;
    bool ignoreSignature = false;

    bool hides(Noise noise) const {
        switch (noise) {
        case Noise::Timestamps:
            return ignoreTimestamps;
        case Noise::CheckSum:
            return ignoreCheckSum;
        case Noise::Overlay:
            return ignoreOverlay;
        case Noise::FollowMoves:
            return followMoves;
        case Noise::DebugIds:
            return ignoreDebugIds;
        case Noise::Signature:
            return ignoreSignature;
        case Noise::None:
            break;
        }
        return false;
    }
};

// The option that hides `noise`, as --help names it ("--ignore-timestamps"), or empty.
std::string_view NoiseOption(Noise noise);

enum class Kind : std::uint8_t { Added, Removed, Changed, Moved };
// "added", "removed", "changed", "moved".
std::string_view KindWord(Kind kind);

// One file's side of a difference.
struct Value {
    std::string text;                     // as the viewer shows it; bytes from the image escaped, Latin-1
    std::optional<std::uint64_t> number;  // the number the text stands for, where it is one
    std::optional<std::uint64_t> offset;  // where it lies in its file, where it lies in it
    std::uint64_t size = 0;               // the bytes it takes there
};

// Bytes of two ranges compared place by place: how many differ, in how many
// runs (bytes one range has past the other's end differ too).
struct ByteCounts {
    std::uint64_t bytes = 0;
    std::uint64_t ranges = 0;
};

struct Difference {
    std::size_t group = 0;  // index into Groups(): the structure it is shown under
    Kind kind = Kind::Changed;
    std::string path;           // e.g. sections[.text].VirtualSize
    std::optional<Value> a, b;  // absent on the side that lacks it
    // A flag field: the names set only in b and set only in a.
    bool flags = false;
    std::vector<std::string> flagsSet, flagsCleared;
    // A range of bytes compared whole (section data, the overlay, a resource's data).
    std::optional<ByteCounts> data;
    Noise noise = Noise::None;
};

enum class ClaimKind : std::uint8_t {
    Field,        // a field of a header or a table entry
    Entry,        // a table entry, or a string a table names
    Data,         // bytes a structure holds whole (the DOS stub, a resource's data) outside finer claims in it
    SectionData,  // a section's raw data outside the structures in it
    Overlay,      // past the image's last section
    Unclaimed,    // not part of any structure
};
// "field", "entry", "data", "section data", "overlay", "not part of any structure".
std::string_view ClaimKindWord(ClaimKind kind);

// A structure or region and the differing bytes it covers; each differing
// byte is covered by exactly one claim.
struct Claim {
    std::string name;  // the path of the field or entry, or the region's name
    ClaimKind kind = ClaimKind::Unclaimed;
    std::string section;  // SectionData: the section's shown name
    ByteCounts counts;
    Noise noise = Noise::None;  // hidden with that option
};

struct Result {
    // The differences not hidden, grouped and in the order the pages show their structures.
    std::vector<Difference> differences;
    // How many of each noise kind were hidden.
    std::array<std::size_t, kNoiseKinds> hidden{};
    // Every differing byte's claim, in order of the first byte each covers.
    std::vector<Claim> claims;
    std::uint64_t differingBytes = 0;
    bool same() const { return differences.empty(); }
};

// A group of differences: one table of the model, in the pages' order.
struct Group {
    std::string_view key;    // the dump part or page key, e.g. "sections"
    std::string_view title;  // e.g. "Section Headers"
};
std::vector<Group> Groups();

// Both models hold images whose headers were accepted.
Result Diff(const model::Image& a, const model::Image& b, const Options& options = {});

}  // namespace korvane::diff
