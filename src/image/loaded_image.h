#pragma once
// The one open image: its file, its mapping, copies of its headers, and the
// header fields every view reads from those copies.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "image/byte_view.h"
#include "image/pe_layout.h"
#include "image/rva.h"
#include "platform/file/file.h"
#include "platform/file/file_stamp.h"
#include "platform/file/file_watch.h"

namespace korvane {

struct LoadedImage {
    platform::File fileHandle;
    std::string imagePath;
    // On POSIX one mmap is both the mapping object and its view.
    platform::Mapping mappingHandle;
    // Notices another program writing or truncating the file while it is open.
    platform::FileWatch fileWatch;
    // Instead of the lock and the watch: the file as fstat saw it just after
    // the open, compared with what it says later (korvane-dump).
    std::optional<platform::FileStamp> openStamp;
    ByteView viewBase;
    std::uint32_t e_lfanew = 0;
    std::array<std::uint8_t, pe::kDosHeaderSize> dosHeader{};
    std::array<std::uint8_t, pe::kNtHeadersSize> ntHeaders{};
    std::uint32_t importDirectoryRva = 0;
    bool imageOpen = false;
    bool resetting = false;
    // Built from the view when the image is mapped; same answers as RvaToOffset.
    SectionTable sections;

    std::uint16_t nt16(std::uint32_t offset) const { return LoadU16(ntHeaders.data() + offset); }
    std::uint32_t nt32(std::uint32_t offset) const { return LoadU32(ntHeaders.data() + offset); }
    std::uint16_t numberOfSections() const { return nt16(pe::kNumberOfSections); }
    // Its values are read with the 32-bit layout all the same; the user is told.
    bool isPe32Plus() const { return nt16(pe::kOptionalMagic) == pe::kPe32PlusMagic; }

    std::optional<std::uint32_t> rvaToOffset(std::uint32_t rva) const { return sections.rvaToOffset(rva); }
    bool rvaToOffset(std::uint32_t rva, std::size_t& hint, std::uint32_t& offset) const {
        return sections.rvaToOffset(rva, hint, offset);
    }
};

}  // namespace korvane
