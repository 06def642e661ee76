#pragma once
// One image as values: its bytes (and, where given, what keeps them alive),
// its judged headers, its section table and, decoded when first asked for,
// its imports, exports, resources and the other directories. Built from bytes and limits alone, so a mapped
// file, standard input and bytes in memory give the same model, and every
// table can be asked for in any order: none depends on another having been
// asked first. Decoding on first use makes it a model for one thread at a
// time; a caller that shares one between threads asks for its tables first.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/rva.h"
#include "model/clr/clr_header.h"
#include "model/debug/debug_directory.h"
#include "model/exports/export_walk.h"
#include "model/imports/import_walk.h"
#include "model/overlay/overlay.h"
#include "model/resources/resources.h"
#include "model/rich/rich_header.h"
#include "model/tls/tls_directory.h"
#include "pe/byte_view.h"
#include "pe/image_headers.h"
#include "pe/open_error.h"
#include "pe/sections.h"

namespace korvane::model {

// Bounds of each table's decoding; a table that reaches one says what it left out.
struct Limits {
    imports::Limits imports = imports::kDefaultLimits;
    exports::Limits exports = exports::kDefaultLimits;
    resources::Limits resources = resources::kDefaultLimits;
    rich::Limits rich;
    debug::Limits debug;
    tls::Limits tls;
    clr::Limits clr;
    overlay::Limits overlay;
};

class Image {
public:
    // No image: no bytes, and every table empty.
    Image() = default;
    // Judges `bytes` as the open does; when they are refused, error() says
    // why and the model holds no bytes. `owner` keeps the bytes alive for
    // as long as the model lives; without one the caller does.
    explicit Image(ByteView bytes, std::shared_ptr<const void> owner = nullptr, const Limits& limits = {});
    // The same model from headers an open has already judged from these
    // very bytes, and the section table it built from them (the open's may
    // be moved in): a run over many files reads and checks each file's
    // headers once.
    Image(ByteView bytes, const pe::ImageHeaders& judged, SectionTable sectionTable,
          std::shared_ptr<const void> owner = nullptr, const Limits& limits = {});

    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // True when it holds an image whose headers were accepted.
    bool valid() const { return valid_; }
    const std::optional<pe::OpenError>& error() const { return error_; }
    const Limits& limits() const { return limits_; }

    ByteView bytes() const { return bytes_; }
    const pe::ImageHeaders& headers() const { return headers_; }
    const pe::NtHeaders& nt() const { return headers_.nt; }
    pe::Layout layout() const { return headers_.nt.layout; }

    // The section table's headers that lie wholly in the file, at most
    // NumberOfSections, in table order: the table ends at the first that
    // does not. Each decoded where it lies, or all of them kept on first use
    // of sections() for callers that want them side by side.
    std::uint32_t sectionCount() const { return sectionCount_; }
    pe::SectionHeader section(std::uint32_t index) const { return pe::DecodeSectionHeader(sectionAt(index)); }
    std::span<const pe::SectionHeader> sections() const;

    // RVA to file offset by the section table alone (SectionTable's rule),
    // as the converter and the import pages translate.
    const SectionTable& sectionTable() const { return sectionTable_; }
    std::optional<std::uint32_t> rvaToOffset(std::uint32_t rva) const {
        if (!valid_) return std::nullopt;
        return sectionTable_.rvaToOffset(rva);
    }
    bool rvaToOffset(std::uint32_t rva, std::size_t& hint, std::uint32_t& offset) const {
        return valid_ && sectionTable_.rvaToOffset(rva, hint, offset);
    }
    // RVA to file offset as the loader maps the image: an RVA below
    // SizeOfHeaders and below every section lies in the headers, at the
    // same offset; any other by the section table's rule where the section
    // it picks holds the RVA. That rule tests only where a section's raw
    // data end, in table order, so where the section it picks begins above
    // the RVA (a part of a section without raw data, a gap, or a table out of
    // address order) the RVA is looked for among the sections by address
    // instead: the one that begins last at or below it, when its raw data
    // reach it. Else there is no offset: the loader maps zeros there. Every
    // directory beyond the imports reads so.
    std::optional<std::uint32_t> loaderRvaToOffset(std::uint32_t rva) const {
        std::size_t hint = 0;
        std::uint32_t offset = 0;
        if (!loaderRvaToOffset(rva, hint, offset)) return std::nullopt;
        return offset;
    }
    bool loaderRvaToOffset(std::uint32_t rva, std::size_t& hint, std::uint32_t& offset) const {
        if (!valid_) return false;
        if (rva < headers_.nt.optional.sizeOfHeaders && rva < placement().lowestVirtualAddress) {
            offset = rva;
            return true;
        }
        if (sectionTable_.rvaToOffset(rva, hint, offset) && hint < sectionCount_ &&
            LoadU32(sectionAt(static_cast<std::uint32_t>(hint)) + pe::kSectionVirtualAddress) <= rva)
            return true;
        return byAddress(rva, offset);
    }

    // The import directory's DLLs and their functions, as the import tree
    // shows them; decoded once.
    const imports::ImportTree& importTree() const;
    // Room for the import tree, given before it is decoded and taken back
    // once the model is done with: a run over many files builds one tree
    // after another in the same memory.
    void lendTreeRoom(std::unique_ptr<imports::ImportTree> room) { treeRoom_ = std::move(room); }
    std::unique_ptr<imports::ImportTree> takeTreeRoom() {
        return importTree_ ? std::move(importTree_) : std::move(treeRoom_);
    }
    // The import directory whole, as values: every descriptor with its
    // thunk rows; decoded once, and only for callers that ask (the pages
    // and korvane-dump read the tree and one descriptor's rows at a time).
    const imports::ImportDirectory& importDirectory() const;
    // The export directory and its rows; decoded once.
    const exports::ExportTable& exports() const;
    // The resource tree; decoded once.
    const resources::Tree& resources() const;
    // The Rich header, the debug directory, the TLS directory, the CLR
    // header and the overlay; each decoded once.
    const rich::RichHeader& rich() const;
    const debug::DebugDirectory& debug() const;
    const tls::TlsDirectory& tls() const;
    const clr::ClrDirectory& clr() const;
    const overlay::Overlay& overlay() const;

private:
    ByteView bytes_;
    std::shared_ptr<const void> owner_;
    Limits limits_;
    bool valid_ = false;
    std::optional<pe::OpenError> error_;
    pe::ImageHeaders headers_;
    std::uint32_t sectionCount_ = 0;
    mutable std::optional<std::vector<pe::SectionHeader>> sections_;
    SectionTable sectionTable_;
    // Header `index`'s 40 bytes, which lie in the file for every index below sectionCount_.
    const std::uint8_t* sectionAt(std::uint32_t index) const {
        return bytes_.data() + pe::SectionHeaderOffset(headers_.sectionTableOffset(), index);
    }
    // Where the sections lie by address, for the loader's rule; made on first
    // use, as most RVAs are found by the section table's rule alone.
    struct Placed {
        std::uint32_t virtualAddress, rawSize, pointerToRawData;
    };
    struct Placement {
        std::uint32_t lowestVirtualAddress = 0xFFFFFFFF;  // all ones when there are no sections
        // The sections that have raw data, by VirtualAddress: where one
        // begins, how much raw data it has and where that lies.
        std::vector<Placed> byAddress;
    };
    mutable std::optional<Placement> placement_;
    const Placement& placement() const;
    void judged();
    bool byAddress(std::uint32_t rva, std::uint32_t& offset) const;
    mutable std::unique_ptr<imports::ImportTree> importTree_;
    mutable std::unique_ptr<imports::ImportTree> treeRoom_;
    mutable std::unique_ptr<imports::ImportDirectory> importDirectory_;
    mutable std::unique_ptr<exports::ExportTable> exports_;
    mutable std::unique_ptr<resources::Tree> resources_;
    mutable std::unique_ptr<rich::RichHeader> rich_;
    mutable std::unique_ptr<debug::DebugDirectory> debug_;
    mutable std::unique_ptr<tls::TlsDirectory> tls_;
    mutable std::unique_ptr<clr::ClrDirectory> clr_;
    mutable std::unique_ptr<overlay::Overlay> overlay_;
};

// The first `numberOfSections` headers of the table at `tableOffset` that lie
// wholly in `bytes`, in table order, ending at the first that does not.
std::vector<pe::SectionHeader> ReadSectionHeaders(ByteView bytes, std::uint64_t tableOffset,
                                                  std::uint16_t numberOfSections);

}  // namespace korvane::model
