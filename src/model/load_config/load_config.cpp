#include "model/load_config/load_config.h"

#include <algorithm>

#include "model/directory_reads.h"
#include "pe/byte_view.h"

namespace korvane::model::load_config {

namespace {

// Indexed by Field: PE32 offset and width, PE32+ offset and width, address.
constexpr std::array<FieldPlace, kFields> kPlaces = {{
    {0, 4, 0, 4, false},     {4, 4, 4, 4, false},     {8, 2, 8, 2, false},     {10, 2, 10, 2, false},
    {12, 4, 12, 4, false},   {16, 4, 16, 4, false},   {20, 4, 20, 4, false},   {24, 4, 24, 8, false},
    {28, 4, 32, 8, false},   {32, 4, 40, 8, true},    {36, 4, 48, 8, false},   {40, 4, 56, 8, false},
    {44, 4, 72, 4, false},   {48, 4, 64, 8, false},   {52, 2, 76, 2, false},   {54, 2, 78, 2, false},
    {56, 4, 80, 8, true},    {60, 4, 88, 8, true},    {64, 4, 96, 8, true},    {68, 4, 104, 8, false},
    {72, 4, 112, 8, true},   {76, 4, 120, 8, true},   {80, 4, 128, 8, true},   {84, 4, 136, 8, false},
    {88, 4, 144, 4, false},  {92, 2, 148, 2, false},  {94, 2, 150, 2, false},  {96, 4, 152, 4, false},
    {100, 4, 156, 4, false}, {104, 4, 160, 8, true},  {108, 4, 168, 8, false}, {112, 4, 176, 8, true},
    {116, 4, 184, 8, false}, {120, 4, 192, 8, true},  {124, 4, 200, 8, true},  {128, 4, 208, 8, true},
    {132, 4, 216, 8, true},  {136, 4, 224, 4, false}, {140, 2, 228, 2, false}, {142, 2, 230, 2, false},
    {144, 4, 232, 8, true},  {148, 4, 240, 4, false}, {152, 4, 244, 4, false}, {156, 4, 248, 8, true},
    {160, 4, 256, 8, true},  {164, 4, 264, 8, true},  {168, 4, 272, 8, false}, {172, 4, 280, 8, true},
    {176, 4, 288, 8, true},  {180, 4, 296, 8, true},  {184, 4, 304, 8, true},  {188, 4, 312, 8, true},
}};

std::uint64_t Load(const std::uint8_t* p, std::uint32_t size) {
    switch (size) {
    case 2:
        return LoadU16(p);
    case 4:
        return LoadU32(p);
    default:
        return LoadU64(p);
    }
}

// The table of `count` entries at virtual address `address`, each an RVA and `stride` bytes after it.
Table ReadTable(const model::Image& image, std::uint64_t address, std::uint64_t count, std::uint32_t stride,
                const LoadConfigLimits& limits) {
    Table t;
    t.address = address;
    t.count = count;
    t.stride = stride;
    if (address == 0 || count == 0) return t;
    const std::uint64_t base = image.nt().optional.imageBase;
    if (address < base || address - base > 0xFFFFFFFFu) {
        t.state = TableState::Unmapped;
        return t;
    }
    const auto rva = static_cast<std::uint32_t>(address - base);
    LoadedReader reader(image);
    if (!reader.offset(rva)) {
        t.state = TableState::Unmapped;
        return t;
    }
    t.state = TableState::Present;
    const std::uint64_t entrySize = 4 + std::uint64_t{stride};
    const std::uint64_t wanted = std::min<std::uint64_t>(count, limits.tableEntries);
    for (std::uint64_t i = 0; i < wanted; ++i) {
        const std::uint8_t* p = reader.at(static_cast<std::uint32_t>(rva + i * entrySize), entrySize);
        if (!p) {
            t.state = TableState::Cut;
            return t;
        }
        t.rvas.push_back(LoadU32(p));
        if (stride > 0) t.metadata.push_back(p[4]);
    }
    if (count > wanted) t.state = TableState::LimitReached;
    return t;
}

}  // namespace

const FieldPlace& PlaceOf(Field field) { return kPlaces[static_cast<std::size_t>(field)]; }

std::uint32_t KnownSize(pe::Layout layout) {
    const FieldPlace& last = kPlaces.back();
    return layout == pe::Layout::Pe32Plus ? last.offset64 + last.size64 : last.offset32 + last.size32;
}

LoadConfig DecodeLoadConfig(const model::Image& image, const LoadConfigLimits& limits) {
    LoadConfig c;
    c.layout = image.layout();
    const auto entry = DirectoryEntry(image, kDirectoryIndex);
    if (!entry) return c;
    c.entry = *entry;
    const ByteView bytes = image.bytes();
    std::size_t hint = 0;
    const auto offset = TranslateLoaded(image, entry->virtualAddress, hint);
    const auto size = offset ? bytes.u32le(*offset) : std::nullopt;
    if (!size) {
        c.state = State::Unreadable;
        return c;
    }
    c.state = State::Present;
    c.fileOffset = *offset;
    c.size = *size;
    const std::uint64_t inFile = bytes.size() - *offset;
    c.bytesRead = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.size, inFile));
    c.cutByFile = inFile < c.size;
    c.sizeExceedsDirectory = c.size > entry->size;
    c.sizeBeyondKnown = c.size > KnownSize(c.layout);
    const bool wide = c.layout == pe::Layout::Pe32Plus;
    const std::uint8_t* p = bytes.at(*offset, c.bytesRead);
    for (std::size_t f = 0; f < kFields; ++f) {
        const FieldPlace& place = kPlaces[f];
        const std::uint32_t at = wide ? place.offset64 : place.offset32;
        const std::uint32_t width = wide ? place.size64 : place.size32;
        if (at + width <= c.bytesRead) c.values[f] = Load(p + at, width);
    }
    // Size itself is read even where it says less than its own four bytes.
    c.values[static_cast<std::size_t>(Field::Size)] = c.size;

    const std::uint32_t stride = static_cast<std::uint32_t>(c.value(Field::GuardFlags) >> kGuardStrideShift);
    const auto table = [&](Field address, Field count, std::uint32_t s) {
        if (!c.has(address) || !c.has(count)) return Table{};
        return ReadTable(image, c.value(address), c.value(count), s, limits);
    };
    if (!wide) c.seHandlers = table(Field::SEHandlerTable, Field::SEHandlerCount, 0);
    c.guardCfFunctions = table(Field::GuardCFFunctionTable, Field::GuardCFFunctionCount, stride);
    c.guardIatEntries = table(Field::GuardAddressTakenIatEntryTable, Field::GuardAddressTakenIatEntryCount, stride);
    c.guardLongJumpTargets = table(Field::GuardLongJumpTargetTable, Field::GuardLongJumpTargetCount, stride);
    c.guardEhContinuations = table(Field::GuardEHContinuationTable, Field::GuardEHContinuationCount, stride);
    return c;
}

}  // namespace korvane::model::load_config
