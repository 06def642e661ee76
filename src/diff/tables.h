#pragma once
// The tables the diff matches, one record each, in the order the pages show
// them: a new table of the model is one matcher (a function of its own in
// tables/) and one line in Tables().

#include <cstdint>
#include <span>
#include <string_view>

#include "diff/context.h"

namespace korvane::diff {

struct Table {
    std::string_view key;    // the page's and dump part's key, or the region's
    std::string_view title;  // the group's heading in the text
    // Compares the table of ctx.a and ctx.b: tells each difference and
    // claims each field, entry and region the table has in either file.
    void (*match)(Context& ctx);
};

std::span<const Table> Tables();

// The matchers.
void MatchHeaders(Context& ctx);
void MatchRich(Context& ctx);
void MatchSections(Context& ctx);
void MatchImports(Context& ctx);
void MatchDelayImports(Context& ctx);
void MatchExports(Context& ctx);
void MatchResources(Context& ctx);
void MatchDebug(Context& ctx);
void MatchTls(Context& ctx);
void MatchRelocations(Context& ctx);
void MatchLoadConfig(Context& ctx);
void MatchExceptions(Context& ctx);
void MatchClr(Context& ctx);
void MatchCertificates(Context& ctx);
void MatchOverlay(Context& ctx);

// Where the image ends in its file and its overlay starts: past the
// headers and the raw data of every section, at most the file's size.
std::uint64_t OverlayStart(const model::Image& image);
// Where the certificate table lies in the file, as far as it does (a size
// of 0 where data directory 4 puts it inside the headers or past the end).
struct CertificateTable {
    std::uint64_t offset = 0, size = 0;
};
CertificateTable CertificateTableIn(const model::Image& image);

// A file place of `size` bytes at `offset`, none where there is no offset.
inline Place At(std::optional<std::uint64_t> offset, std::uint64_t size) { return Place{offset, offset ? size : 0}; }
// Whether `offset` lies in `place`.
inline bool Holds(const Place& place, std::uint64_t offset) {
    return place.offset && offset >= *place.offset && offset - *place.offset < place.size;
}

}  // namespace korvane::diff
