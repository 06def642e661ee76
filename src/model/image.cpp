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
    sectionTable_ = SectionTable(bytes, headers_.sectionTableOffset(), headers_.numberOfSections());
    judged();
}

Image::Image(ByteView bytes, const pe::ImageHeaders& judged, SectionTable sectionTable,
             std::shared_ptr<const void> owner, const Limits& limits)
    : bytes_(bytes),
      owner_(std::move(owner)),
      limits_(limits),
      headers_(judged),
      sectionTable_(std::move(sectionTable)) {
    this->judged();
}

void Image::judged() {
    valid_ = true;
    const std::uint64_t table = headers_.sectionTableOffset();
    if (table <= bytes_.size())
        sectionCount_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(headers_.numberOfSections(), (bytes_.size() - table) / pe::kSectionHeaderSize));
}

const Image::Placement& Image::placement() const {
    if (placement_) return *placement_;
    Placement p;
    for (std::uint32_t i = 0; i < sectionCount_; ++i) {
        const std::uint8_t* h = sectionAt(i);
        const std::uint32_t va = LoadU32(h + pe::kSectionVirtualAddress);
        const std::uint32_t raw = LoadU32(h + pe::kSectionSizeOfRawData);
        p.lowestVirtualAddress = std::min(p.lowestVirtualAddress, va);
        if (raw != 0) p.byAddress.push_back({va, raw, LoadU32(h + pe::kSectionPointerToRawData)});
    }
    // Stable: of two sections that begin at one address, the first in the table is found.
    std::stable_sort(p.byAddress.begin(), p.byAddress.end(),
                     [](const Placed& a, const Placed& b) { return a.virtualAddress < b.virtualAddress; });
    return placement_.emplace(std::move(p));
}

bool Image::byAddress(std::uint32_t rva, std::uint32_t& offset) const {
    const std::vector<Placed>& placed = placement().byAddress;
    auto it = std::upper_bound(placed.begin(), placed.end(), rva,
                               [](std::uint32_t r, const Placed& p) { return r < p.virtualAddress; });
    if (it == placed.begin()) return false;
    --it;
    // The first of those that begin at that address, as the table lists them.
    const std::uint32_t at = it->virtualAddress;
    while (it != placed.begin() && std::prev(it)->virtualAddress == at) --it;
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
    // Made where it is kept, not moved there: a table has many members, and most files ask for it.
    if (!exports_) exports_.reset(new exports::ExportTable(exports::BuildExportTable(*this, limits_.exports)));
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
