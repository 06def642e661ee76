#pragma once
// The overlay: bytes of the file that the loader does not map, after the
// headers and the last of the sections' raw data, where installers and
// droppers keep their payload. The certificate table (data directory entry
// 4, whose "RVA" is a file offset) usually lies there too; it is not part
// of the overlay when it lies at either end of that area: an overlay after
// a signature, or a signature appended after the overlay, as signing tools
// do. Anywhere else in the area it stays inside the overlay, and is said so.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pe/headers.h"

namespace korvane::model {
class Image;
}

namespace korvane::model::overlay {

struct Limits {
    // The overlay's first bytes that are shown.
    std::size_t firstBytes = 64;
};

inline constexpr std::uint32_t kCertificateIndex = 4;

// Where the certificate table lies, when entry 4 names one wholly in the file.
enum class CertificatePlace : std::uint8_t {
    None,     // no certificate table in the file
    Mapped,   // it begins before the end of the mapped data: nothing to do with the overlay
    AtStart,  // it begins where the mapped data end (after padding to 8 bytes): the overlay follows it
    AtEnd,    // it ends at the end of the file: the overlay comes before it
    Inside,   // elsewhere after the mapped data: part of the overlay
};

struct Overlay {
    // The end of the mapped data: SizeOfHeaders, or the end of the raw data of
    // the section that ends last (of those with both PointerToRawData and
    // SizeOfRawData), whichever is further.
    std::uint64_t dataEnd = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::optional<pe::DataDirectory> certificate;
    CertificatePlace certificatePlace = CertificatePlace::None;
    std::span<const std::uint8_t> firstBytes;  // at most Limits::firstBytes

    bool present() const { return size != 0; }
    // The mapped data reach past the end of the file: there is no overlay.
    bool dataPastEnd = false;
};

Overlay DecodeOverlay(const model::Image& image, const Limits& limits = {});

}  // namespace korvane::model::overlay
