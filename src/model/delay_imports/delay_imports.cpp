#include "model/delay_imports/delay_imports.h"

#include <optional>

#include "model/directory_reads.h"
#include "pe/byte_view.h"

namespace korvane::model::delay_imports {

namespace {

// The names read so far against the limit: a name is taken whole or, where
// it would pass the limit, not at all and the decoding stops.
class NameBudget {
public:
    explicit NameBudget(std::size_t bytes) : left_(bytes) {}
    // The string at `offset`; none when not even its first byte is in the
    // file. `over` is set when it does not fit what is left.
    std::optional<std::string_view> take(const ByteView& bytes, std::uint64_t offset, bool& over) {
        const std::size_t limit = left_ == SIZE_MAX ? left_ : left_ + 1;
        const auto s = StringAt(bytes, offset, limit);
        if (!s) return s;
        if (s->size() > left_) {
            over = true;
            return std::nullopt;
        }
        left_ -= s->size();
        return s;
    }

private:
    std::size_t left_;
};

// A table entry at `rva`, telling a table cut by the end of the file from one whose RVA does not translate.
struct EntryRead {
    std::optional<std::uint64_t> value;
    bool unmapped = false;
};
EntryRead ReadEntry(LoadedReader& reader, const ByteView& bytes, std::uint32_t rva, bool wide) {
    const auto offset = reader.offset(rva);
    if (!offset) return {std::nullopt, true};
    if (wide) return {bytes.u64le(*offset), false};
    const auto v = bytes.u32le(*offset);
    return {v ? std::optional<std::uint64_t>(*v) : std::nullopt, false};
}

}  // namespace

DelayImports DecodeDelayImports(const model::Image& image, const DelayImportsLimits& limits) {
    DelayImports d;
    const auto entry = DirectoryEntry(image, kDirectoryIndex);
    if (!entry) return d;
    d.entry = *entry;
    d.state = State::Present;
    const ByteView bytes = image.bytes();
    const bool wide = image.layout() == pe::Layout::Pe32Plus;
    const std::uint32_t width = wide ? 8 : 4;
    const std::uint64_t ordinalFlag = wide ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
    const auto imageBase = static_cast<std::uint32_t>(image.nt().optional.imageBase);
    LoadedReader descriptors(image), nameTable(image), addressTable(image), boundTable(image), names(image);
    NameBudget budget(limits.nameBytes);
    bool over = false;

    for (std::uint64_t i = 0;; ++i) {
        const auto rva = static_cast<std::uint32_t>(entry->virtualAddress + i * kDescriptorSize);
        const auto offset = descriptors.offset(rva);
        const std::uint8_t* p = offset ? bytes.at(*offset, kDescriptorSize) : nullptr;
        if (!p) {
            if (i == 0) d.state = State::Unreadable;
            else d.listCut = true;
            break;
        }
        Descriptor desc;
        desc.attributes = LoadU32(p);
        desc.dllNameRva = LoadU32(p + 4);
        desc.moduleHandleRva = LoadU32(p + 8);
        desc.importAddressTableRva = LoadU32(p + 12);
        desc.importNameTableRva = LoadU32(p + 16);
        desc.boundImportAddressTableRva = LoadU32(p + 20);
        desc.unloadInformationTableRva = LoadU32(p + 24);
        desc.timeDateStamp = LoadU32(p + 28);
        desc.fileOffset = *offset;
        if (desc.dllNameRva == 0) break;
        if (d.descriptors.size() >= limits.descriptors) {
            d.leftOut = true;
            break;
        }
        if (desc.attributes & kRvaBased) desc.addressing = Addressing::Rva;
        else desc.addressing = wide ? Addressing::RvaBitMissing : Addressing::VirtualAddress;
        const bool vas = desc.addressing == Addressing::VirtualAddress;
        // An address of the older form as an RVA; 0 (no table) stays 0.
        const auto toRva = [&](std::uint32_t v) { return vas && v != 0 ? v - imageBase : v; };
        desc.dllName = toRva(desc.dllNameRva);
        desc.moduleHandle = toRva(desc.moduleHandleRva);
        desc.importAddressTable = toRva(desc.importAddressTableRva);
        desc.importNameTable = toRva(desc.importNameTableRva);
        desc.boundImportAddressTable = toRva(desc.boundImportAddressTableRva);
        desc.unloadInformationTable = toRva(desc.unloadInformationTableRva);

        if (const auto at = names.offset(desc.dllName)) {
            if (const auto name = budget.take(bytes, *at, over)) {
                desc.name = *name;
                desc.nameReadable = true;
            }
        }
        if (over) {
            d.leftOut = true;
            break;
        }

        desc.firstFunction = static_cast<std::uint32_t>(d.functions.size());
        if (desc.importNameTable != 0) {
            for (std::uint64_t n = 0;; ++n) {
                const auto index = static_cast<std::uint32_t>(n * width);
                const EntryRead e = ReadEntry(nameTable, bytes, desc.importNameTable + index, wide);
                if (!e.value) {
                    desc.tableEnd = e.unmapped ? TableEnd::Unmapped : TableEnd::PastFile;
                    break;
                }
                if (*e.value == 0) {
                    desc.tableEnd = TableEnd::Terminator;
                    break;
                }
                if (n >= limits.entriesPerTable || d.functions.size() >= limits.functions) {
                    desc.tableEnd = TableEnd::LimitReached;
                    d.leftOut = true;
                    break;
                }
                Function f;
                f.nameTableEntry = *e.value;
                if (f.nameTableEntry & ordinalFlag) {
                    f.kind = FunctionKind::ByOrdinal;
                    f.ordinal = static_cast<std::uint16_t>(f.nameTableEntry);
                } else if (f.nameTableEntry >> 31) {
                    f.kind = FunctionKind::Unreadable;  // PE32+ only: bit 31 is the flag in PE32
                } else {
                    f.kind = FunctionKind::ByName;
                    f.nameRva = toRva(static_cast<std::uint32_t>(f.nameTableEntry));
                    if (const auto at = names.offset(f.nameRva)) {
                        if (const auto hint = bytes.u16le(*at)) {
                            f.hint = *hint;
                            f.hasHint = true;
                        }
                        if (const auto name = budget.take(bytes, *at + 2, over)) {
                            f.name = *name;
                            f.hasName = true;
                        }
                    }
                    if (over) {
                        desc.tableEnd = TableEnd::LimitReached;
                        d.leftOut = true;
                        break;
                    }
                }
                if (desc.importAddressTable != 0) {
                    f.slotRva = desc.importAddressTable + index;
                    if (const auto a = ReadEntry(addressTable, bytes, f.slotRva, wide).value) {
                        f.address = *a;
                        f.hasAddress = true;
                    }
                }
                if (desc.boundImportAddressTable != 0) {
                    if (const auto a = ReadEntry(boundTable, bytes, desc.boundImportAddressTable + index, wide).value) {
                        f.boundAddress = *a;
                        f.hasBoundAddress = true;
                    }
                }
                d.functions.push_back(f);
            }
        }
        desc.functionCount = static_cast<std::uint32_t>(d.functions.size() - desc.firstFunction);
        d.descriptors.push_back(desc);
        if (d.leftOut) break;
    }
    return d;
}

}  // namespace korvane::model::delay_imports
