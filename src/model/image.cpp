#include "model/image.h"

#include <algorithm>

namespace korvane::model {

Image::Image(ByteView bytes, std::shared_ptr<const void> owner, const Limits& limits)
    : owner_(std::move(owner)), limits_(limits) {
    if (auto error = pe::ReadImageHeaders(headers_, bytes)) {
        error_ = std::move(error);
        headers_ = pe::ImageHeaders();
        owner_.reset();
        return;
    }
    bytes_ = bytes;
    valid_ = true;
    const std::uint64_t table = headers_.sectionTableOffset();
    if (table <= bytes.size())
        sectionCount_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(headers_.numberOfSections(), (bytes.size() - table) / pe::kSectionHeaderSize));
    sectionTable_ = SectionTable(bytes, table, headers_.numberOfSections());
    for (std::uint32_t i = 0; i < sectionCount_; ++i) {
        const pe::SectionHeader h = section(i);
        lowestSectionVa_ = std::min(lowestSectionVa_, h.virtualAddress);
        if (h.sizeOfRawData != 0) byAddress_.push_back({h.virtualAddress, h.sizeOfRawData, h.pointerToRawData});
    }
    // Stable: of two sections that begin at one address, the first in the table is found.
    std::stable_sort(byAddress_.begin(), byAddress_.end(),
                     [](const Placed& a, const Placed& b) { return a.virtualAddress < b.virtualAddress; });
}

bool Image::byAddress(std::uint32_t rva, std::uint32_t& offset) const {
    auto it = std::upper_bound(byAddress_.begin(), byAddress_.end(), rva,
                               [](std::uint32_t r, const Placed& p) { return r < p.virtualAddress; });
    if (it == byAddress_.begin()) return false;
    --it;
    // The first of those that begin at that address, as the table lists them.
    const std::uint32_t at = it->virtualAddress;
    while (it != byAddress_.begin() && std::prev(it)->virtualAddress == at) --it;
    if (rva - it->virtualAddress >= it->rawSize) return false;
    offset = rva - it->virtualAddress + it->pointerToRawData;
    return true;
}

std::span<const pe::SectionHeader> Image::sections() const {
    if (!sections_) sections_ = ReadSectionHeaders(bytes_, headers_.sectionTableOffset(), headers_.numberOfSections());
    return *sections_;
}

const imports::ImportTree& Image::importTree() const {
    if (!importTree_) {
        importTree_ = treeRoom_ ? std::move(treeRoom_) : std::make_unique<imports::ImportTree>();
        imports::BuildImportTree(*this, *importTree_, limits_.imports);
    }
    return *importTree_;
}

const imports::ImportDirectory& Image::importDirectory() const {
    if (!importDirectory_)
        importDirectory_ =
            std::make_unique<imports::ImportDirectory>(imports::ReadImportDirectory(*this, limits_.imports));
    return *importDirectory_;
}

const exports::ExportTable& Image::exports() const {
    if (!exports_) exports_ = std::make_unique<exports::ExportTable>(exports::BuildExportTable(*this, limits_.exports));
    return *exports_;
}

const resources::Tree& Image::resources() const {
    if (!resources_)
        resources_ = std::make_unique<resources::Tree>(resources::DecodeResources(*this, limits_.resources));
    return *resources_;
}

const rich::RichHeader& Image::rich() const {
    if (!rich_) rich_ = std::make_unique<rich::RichHeader>(rich::DecodeRichHeader(*this, limits_.rich));
    return *rich_;
}

const debug::DebugDirectory& Image::debug() const {
    if (!debug_) debug_ = std::make_unique<debug::DebugDirectory>(debug::DecodeDebugDirectory(*this, limits_.debug));
    return *debug_;
}

const tls::TlsDirectory& Image::tls() const {
    if (!tls_) tls_ = std::make_unique<tls::TlsDirectory>(tls::DecodeTlsDirectory(*this, limits_.tls));
    return *tls_;
}

const clr::ClrDirectory& Image::clr() const {
    if (!clr_) clr_ = std::make_unique<clr::ClrDirectory>(clr::DecodeClrHeader(*this, limits_.clr));
    return *clr_;
}

const overlay::Overlay& Image::overlay() const {
    if (!overlay_) overlay_ = std::make_unique<overlay::Overlay>(overlay::DecodeOverlay(*this, limits_.overlay));
    return *overlay_;
}

std::vector<pe::SectionHeader> ReadSectionHeaders(ByteView bytes, std::uint64_t tableOffset,
                                                  std::uint16_t numberOfSections) {
    std::vector<pe::SectionHeader> headers;
    if (tableOffset > bytes.size()) return headers;
    const std::uint64_t whole =
        std::min<std::uint64_t>(numberOfSections, (bytes.size() - tableOffset) / pe::kSectionHeaderSize);
    headers.reserve(whole);
    for (std::uint32_t i = 0; i < whole; ++i)
        headers.push_back(pe::DecodeSectionHeader(bytes.data() + pe::SectionHeaderOffset(tableOffset, i)));
    return headers;
}

}  // namespace korvane::model
