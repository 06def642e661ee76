#include "model/layout/layout.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "model/image.h"

namespace korvane::model::layout {

namespace {

// A declared range of the file, cut to what the file holds.
FileBand Clipped(FileBandKind kind, std::uint64_t offset, std::uint64_t declared, std::uint64_t fileSize) {
    FileBand b;
    b.kind = kind;
    b.offset = offset;
    b.declaredSize = declared;
    b.size = offset < fileSize ? std::min(declared, fileSize - offset) : 0;
    b.pastEnd = b.size < declared;
    return b;
}

// Rows for overlapping bands: each goes into the first row whose last band
// ends where it starts or before; past kMaxLanes rows the last takes it.
// `start` and `end` are clamped to the axis. Returns the rows used.
template <class Band, class Start>
std::uint8_t AssignLanes(std::vector<Band>& bands, Start start) {
    std::array<std::uint64_t, kMaxLanes> laneEnd{};
    std::uint8_t used = 1;
    for (Band& b : bands) {
        const std::uint64_t s = start(b);
        std::uint8_t lane = 0;
        while (lane < used && laneEnd[lane] > s) ++lane;
        if (lane == used) {
            if (used < kMaxLanes) ++used;
            else lane = kMaxLanes - 1;
        }
        b.lane = lane;
        laneEnd[lane] = std::max(laneEnd[lane], s + b.size);
    }
    return used;
}

// Sorts `bands` by `key` (stably, so table order breaks ties) and returns
// where each band went: the new index of the band that was at i.
template <class Band, class Key>
std::vector<std::uint32_t> SortBands(std::vector<Band>& bands, Key key) {
    std::vector<std::uint32_t> order(bands.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key(bands[a]) < key(bands[b]); });
    std::vector<Band> sorted;
    sorted.reserve(bands.size());
    std::vector<std::uint32_t> where(bands.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        where[order[i]] = i;
        sorted.push_back(bands[order[i]]);
    }
    bands = std::move(sorted);
    return where;
}

// The stretches of [0, end) no band covers, each a gap band.
void AddGaps(std::vector<FileBand>& bands, std::uint64_t end) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
    covered.reserve(bands.size());
    for (const FileBand& b : bands)
        if (b.size != 0) covered.emplace_back(b.offset, b.end());
    std::sort(covered.begin(), covered.end());
    std::uint64_t at = 0;
    const auto gap = [&](std::uint64_t from, std::uint64_t to) {
        if (to > from) bands.push_back(Clipped(FileBandKind::Gap, from, to - from, end));
    };
    for (const auto& [from, to] : covered) {
        if (from >= end) break;
        gap(at, from);
        at = std::max(at, to);
    }
    gap(at, end);
}

}  // namespace

Layout BuildLayout(const Image& image) {
    Layout out;
    if (!image.valid()) return out;
    const pe::NtHeaders& nt = image.nt();
    const std::uint64_t fileSize = image.bytes().size();
    out.fileSize = fileSize;
    out.sizeOfImage = nt.optional.sizeOfImage;
    out.sectionCount = image.sectionCount();

    std::vector<FileBand> file;
    std::vector<MemoryBand> memory;
    file.reserve(std::size_t{out.sectionCount} + 8);
    memory.reserve(std::size_t{out.sectionCount} + 1);
    out.sectionNames.reserve(out.sectionCount);
    // Index 0 of both is the headers; a section's bands are remembered by
    // where they were made, then followed through the sorts.
    const std::uint64_t headersDeclared =
        nt.optional.sizeOfHeaders != 0
            ? nt.optional.sizeOfHeaders
            : image.headers().sectionTableOffset() + std::uint64_t{out.sectionCount} * pe::kSectionHeaderSize;
    file.push_back(Clipped(FileBandKind::Headers, 0, headersDeclared, fileSize));
    memory.push_back({MemoryBandKind::Headers, 0, 0, nt.optional.sizeOfHeaders, nt.optional.sizeOfHeaders, false, 0});
    std::vector<std::uint32_t> fileOf(out.sectionCount, kNoBand);
    for (std::uint32_t i = 0; i < out.sectionCount; ++i) {
        const pe::SectionHeader h = image.section(i);
        out.sectionNames.emplace_back(h.nameText());
        std::uint64_t inFile = 0;
        if (h.sizeOfRawData != 0) {
            FileBand b = Clipped(FileBandKind::Section, h.pointerToRawData, h.sizeOfRawData, fileSize);
            b.section = i;
            inFile = b.size;
            fileOf[i] = static_cast<std::uint32_t>(file.size());
            file.push_back(b);
        }
        const std::uint32_t virtualSize = h.virtualSize != 0 ? h.virtualSize : h.sizeOfRawData;
        memory.push_back({MemoryBandKind::Section, i, h.virtualAddress, virtualSize, h.virtualSize, inFile == 0, 0});
    }

    std::uint64_t rawEnd = 0;
    for (const FileBand& b : file)
        if (b.size != 0) rawEnd = std::max(rawEnd, b.end());
    out.rawEnd = rawEnd;

    // The certificate table's entry holds a file offset, not an RVA.
    const pe::DataDirectory& certificate = nt.dataDirectories[kCertificateDirectory];
    std::uint64_t certFrom = 0, certTo = 0;
    if (certificate.virtualAddress != 0 && certificate.size != 0) {
        const FileBand b = Clipped(FileBandKind::Certificate, certificate.virtualAddress, certificate.size, fileSize);
        certFrom = b.offset;
        certTo = b.end();
        file.push_back(b);
    }
    // The overlay: what follows the last raw data, less a certificate table there.
    const auto overlay = [&](std::uint64_t from, std::uint64_t to) {
        if (to <= from) return;
        file.push_back(Clipped(FileBandKind::Overlay, from, to - from, fileSize));
        out.overlaySize += to - from;
    };
    if (certTo > certFrom && certTo > rawEnd && certFrom < fileSize) {
        overlay(rawEnd, std::max(rawEnd, certFrom));
        overlay(std::max(rawEnd, certTo), fileSize);
    } else {
        overlay(rawEnd, fileSize);
    }
    AddGaps(file, rawEnd);

    const std::vector<std::uint32_t> fileWhere = SortBands(file, [](const FileBand& b) { return b.offset; });
    const std::vector<std::uint32_t> memoryWhere = SortBands(memory, [](const MemoryBand& b) { return b.rva; });
    out.fileLanes = AssignLanes(file, [fileSize](const FileBand& b) { return std::min(b.offset, fileSize); });
    out.memoryLanes = AssignLanes(memory, [](const MemoryBand& b) { return b.rva; });

    out.sectionFileBand.assign(out.sectionCount, kNoBand);
    out.sectionMemoryBand.assign(out.sectionCount, kNoBand);
    for (std::uint32_t i = 0; i < out.sectionCount; ++i) {
        if (fileOf[i] != kNoBand) out.sectionFileBand[i] = fileWhere[fileOf[i]];
        out.sectionMemoryBand[i] = memoryWhere[i + 1];
    }
    // Joined where both ends hold something, in file order.
    const auto joinable = [&](std::uint32_t f, std::uint32_t m) { return file[f].size != 0 && memory[m].size != 0; };
    if (joinable(fileWhere[0], memoryWhere[0])) out.joins.push_back({fileWhere[0], memoryWhere[0]});
    for (std::uint32_t i = 0; i < out.sectionCount; ++i) {
        const std::uint32_t f = out.sectionFileBand[i], m = out.sectionMemoryBand[i];
        if (f != kNoBand && joinable(f, m)) out.joins.push_back({f, m});
    }
    std::sort(out.joins.begin(), out.joins.end(), [](const Join& a, const Join& b) { return a.fileBand < b.fileBand; });

    out.memoryExtent = out.sizeOfImage;
    for (const MemoryBand& b : memory) out.memoryExtent = std::max(out.memoryExtent, b.end());

    for (std::uint32_t i = 0; i < nt.dataDirectories.size(); ++i) {
        const pe::DataDirectory& d = nt.dataDirectories[i];
        if (d.virtualAddress == 0) continue;
        DirectoryMark mark{i, d.virtualAddress, d.size, std::nullopt, i != kCertificateDirectory};
        if (!mark.mapped) mark.fileOffset = d.virtualAddress;
        else if (const auto offset = image.loaderRvaToOffset(d.virtualAddress)) mark.fileOffset = *offset;
        out.directories.push_back(mark);
    }
    if (const std::uint32_t entry = nt.optional.addressOfEntryPoint; entry != 0) {
        EntryPoint e{entry, std::nullopt};
        if (const auto offset = image.loaderRvaToOffset(entry)) e.fileOffset = *offset;
        out.entryPoint = e;
    }
    out.fileBands = std::move(file);
    out.memoryBands = std::move(memory);
    return out;
}

}  // namespace korvane::model::layout
