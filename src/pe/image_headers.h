#pragma once
// The headers an image is judged by: copies of the DOS header and the NT
// headers as the loader reads them, and their records. One judgement for a
// file being opened, standard input and bytes in memory alike.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "pe/byte_view.h"
#include "pe/headers.h"
#include "pe/layout.h"
#include "pe/number_text.h"
#include "pe/offsets.h"
#include "pe/open_error.h"

namespace korvane::pe {

struct ImageHeaders {
    std::uint32_t e_lfanew = 0;
    std::array<std::uint8_t, kDosHeaderSize> dosHeader{};
    // The NT headers as the layout reads them (248 or 264 bytes); the rest,
    // and whatever the file lacks, stays zero.
    std::array<std::uint8_t, kMaxNtHeadersSize> ntHeaders{};
    // The records decoded from the two copies when they were accepted.
    DosHeader dos;
    NtHeaders nt;

    Layout layout() const { return nt.layout; }
    std::uint16_t numberOfSections() const { return nt.file.numberOfSections; }
    // Where the section table starts: a fixed distance after e_lfanew.
    std::uint64_t sectionTableOffset() const { return SectionTableOffset(e_lfanew, layout()); }
};

// Reads and judges the headers of a file of `size` bytes into `h`, which is
// made fresh first, so a short file is never judged on an earlier file's
// bytes. `read(offset, buffer, length)` gives how many bytes it could read.
//
// The NT headers may end early, as in the tiny images whose headers overlap
// and stop short of their nominal size: the loader reads the bytes it lacks
// as zeros, and so does the copy. Only the signature itself must be there.
template <class Read>
std::optional<OpenError> ReadImageHeaders(ImageHeaders& h, std::uint64_t size, Read read) {
    h = ImageHeaders();
    if (read(0, h.dosHeader.data(), kDosHeaderSize) != kDosHeaderSize)
        return OpenError{OpenErrorKind::TooShort, "shorter than a DOS header (" + Decimal(size) + " bytes)"};
    h.e_lfanew = LoadU32(h.dosHeader.data() + kLfanewOffset);
    // A seek with no high part takes a top bit as a step backwards.
    if (h.e_lfanew & 0x80000000u)
        return OpenError{OpenErrorKind::NegativeLfanew, "e_lfanew " + Hex8(h.e_lfanew) + " is negative"};
    const std::size_t got = read(h.e_lfanew, h.ntHeaders.data(), kMaxNtHeadersSize);
    if (got < kSignatureSize) {
        h.ntHeaders.fill(0);
        return OpenError{OpenErrorKind::NtHeadersPastEnd,
                         "the PE signature at e_lfanew " + Hex8(h.e_lfanew) + " runs past the end of the file"};
    }
    if (LoadU32(h.ntHeaders.data() + kSignature) != kPeSignature) {
        h.ntHeaders.fill(0);
        return OpenError{OpenErrorKind::BadSignature, "no PE signature at e_lfanew " + Hex8(h.e_lfanew)};
    }
    const Layout layout = LayoutOfMagic(LoadU16(h.ntHeaders.data() + kOptionalMagic));
    // The copy holds what its layout reads and no more: a PE32 copy of a
    // long file ends at byte 248 like the one of a file that ends there.
    std::fill(h.ntHeaders.begin() + Traits(layout).ntHeadersSize, h.ntHeaders.end(), 0);
    h.dos = DecodeDosHeader(h.dosHeader);
    h.nt = DecodeNtHeaders(h.ntHeaders, layout);
    return std::nullopt;
}

// The same judgement of bytes already in memory.
inline std::optional<OpenError> ReadImageHeaders(ImageHeaders& h, ByteView bytes) {
    return ReadImageHeaders(h, bytes.size(), [&bytes](std::uint64_t offset, std::uint8_t* out, std::size_t length) {
        if (offset >= bytes.size()) return std::size_t{0};
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes.size() - offset));
        std::copy(bytes.data() + offset, bytes.data() + offset + n, out);
        return n;
    });
}

}  // namespace korvane::pe
