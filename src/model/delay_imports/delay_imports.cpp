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
    // The length of the string at `offset` into `length`; false when not
    // even its first byte is in the file, or (`over` then set) when it does
    // not fit what is left.
    [[gnu::always_inline]] bool take(const ByteView& bytes, std::uint64_t offset, std::uint32_t& length, bool& over) {
        if (offset >= bytes.size()) return false;
        const std::uint64_t avail = bytes.size() - offset;
        const std::size_t room = left_ == SIZE_MAX ? left_ : left_ + 1;
        const auto limit = static_cast<std::size_t>(avail < room ? avail : room);
        const std::size_t n = ZeroAt(reinterpret_cast<const char*>(bytes.data() + offset), limit);
        if (n > left_) {
            over = true;
            return false;
        }
        left_ -= n;
        length = static_cast<std::uint32_t>(n);
        return true;
    }

private:
    std::size_t left_;
};

// The table entry at `rva` into `value`; false where it cannot be read,
// `unmapped` telling a table whose RVA does not translate from one the end of
// the file cuts. Inlined, and its answer kept in registers: a million
// functions read three of these each.
[[gnu::always_inline]] inline bool ReadEntry(LoadedReader& reader, const ByteView& bytes, std::uint32_t rva, bool wide,
                                             std::uint64_t& value, bool& unmapped) {
    const auto offset = reader.offset(rva);
    unmapped = !offset;
    const std::uint8_t* p = offset ? bytes.at(*offset, wide ? 8 : 4) : nullptr;
    if (!p) return false;
    value = wide ? LoadU64(p) : LoadU32(p);
    return true;
}

}  // namespace

DelayImports DecodeDelayImports(const model::Image& image, const DelayImportsLimits& limits) {
    DelayImports d;
    const auto entry = DirectoryEntry(image, kDirectoryIndex);
    if (!entry) return d;
    d.entry = *entry;
    d.state = State::Present;
    const ByteView bytes = image.bytes();
    d.file = reinterpret_cast<const char*>(bytes.data());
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
            std::uint32_t length = 0;
            if (budget.take(bytes, *at, length, over)) {
                desc.name = std::string_view(d.file + *at, length);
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
                std::uint64_t value = 0;
                bool unmapped = false;
                if (!ReadEntry(nameTable, bytes, desc.importNameTable + index, wide, value, unmapped)) {
                    desc.tableEnd = unmapped ? TableEnd::Unmapped : TableEnd::PastFile;
                    break;
                }
                if (value == 0) {
                    desc.tableEnd = TableEnd::Terminator;
                    break;
                }
                if (n >= limits.entriesPerTable || d.functions.size() >= limits.functions) {
                    desc.tableEnd = TableEnd::LimitReached;
                    d.leftOut = true;
                    break;
                }
                // Filled where it lies in the list, not copied there.
                Function& f = d.functions.emplace_back();
                f.nameTableEntry = value;
                if (value & ordinalFlag) {
                    f.kind = FunctionKind::ByOrdinal;
                    f.ordinal = static_cast<std::uint16_t>(value);
                } else if (value >> 31) {
                    f.kind = FunctionKind::Unreadable;  // PE32+ only: bit 31 is the flag in PE32
                } else {
                    f.kind = FunctionKind::ByName;
                    if (const auto at = names.offset(toRva(static_cast<std::uint32_t>(value)))) {
                        if (const auto hint = bytes.u16le(*at)) {
                            f.hint = *hint;
                            f.flags |= Function::kHint;
                        }
                        if (budget.take(bytes, *at + 2, f.nameLength, over)) {
                            f.nameAt = static_cast<std::uint32_t>(*at + 2);
                            f.flags |= Function::kName;
                        }
                    }
                    if (over) {
                        d.functions.pop_back();
                        desc.tableEnd = TableEnd::LimitReached;
                        d.leftOut = true;
                        break;
                    }
                }
                if (desc.importAddressTable != 0 &&
                    ReadEntry(addressTable, bytes, desc.importAddressTable + index, wide, value, unmapped)) {
                    f.address = value;
                    f.flags |= Function::kAddress;
                }
                if (desc.boundImportAddressTable != 0) {
                    // The first bound table gives every function before it a 0.
                    d.boundAddresses.resize(d.functions.size() - 1, 0);
                    const bool read =
                        ReadEntry(boundTable, bytes, desc.boundImportAddressTable + index, wide, value, unmapped);
                    d.boundAddresses.push_back(read ? value : 0);
                    if (read) f.flags |= Function::kBoundAddress;
                }
            }
        }
        desc.functionCount = static_cast<std::uint32_t>(d.functions.size() - desc.firstFunction);
        d.descriptors.push_back(desc);
        if (d.leftOut) break;
    }
    if (!d.boundAddresses.empty()) d.boundAddresses.resize(d.functions.size(), 0);
    return d;
}

}  // namespace korvane::model::delay_imports
