#include "model/relocations/relocations_texts.h"

#include "pe/number_text.h"

namespace korvane::model::relocations {

namespace {

bool IsMips(std::uint16_t m) {
    return m == 0x162 || m == 0x166 || m == 0x168 || m == 0x169 || m == 0x266 || m == 0x366 || m == 0x466;
}
bool IsArm(std::uint16_t m) { return m == 0x1C0 || m == 0x1C2 || m == 0x1C4; }
bool IsRiscV(std::uint16_t m) { return m == 0x5032 || m == 0x5064 || m == 0x5128; }

FieldText Count(std::string_view key, std::string_view label, std::uint64_t n) {
    return {key, label, Decimal(n), n, {}};
}

}  // namespace

std::string_view TypeName(std::uint8_t type, std::uint16_t machine) {
    switch (type) {
    case 0:
        return "ABSOLUTE";
    case 1:
        return "HIGH";
    case 2:
        return "LOW";
    case 3:
        return "HIGHLOW";
    case 4:
        return "HIGHADJ";
    case 5:
        if (IsMips(machine)) return "MIPS_JMPADDR";
        if (IsArm(machine)) return "ARM_MOV32";
        if (IsRiscV(machine)) return "RISCV_HIGH20";
        return "MACHINE_SPECIFIC_5";
    case 6:
        return "RESERVED_6";
    case 7:
        if (IsArm(machine)) return "THUMB_MOV32";
        if (IsRiscV(machine)) return "RISCV_LOW12I";
        return "MACHINE_SPECIFIC_7";
    case 8:
        if (IsRiscV(machine)) return "RISCV_LOW12S";
        if (machine == 0x6232) return "LOONGARCH32_MARK_LA";
        if (machine == 0x6264) return "LOONGARCH64_MARK_LA";
        return "MACHINE_SPECIFIC_8";
    case 9:
        if (IsMips(machine)) return "MIPS_JMPADDR16";
        if (machine == 0x200) return "IA64_IMM64";
        return "MACHINE_SPECIFIC_9";
    case 10:
        return "DIR64";
    case 11:
        return "RESERVED_11";
    case 12:
        return "RESERVED_12";
    case 13:
        return "RESERVED_13";
    case 14:
        return "RESERVED_14";
    default:
        return "RESERVED_15";
    }
}

std::vector<FieldText> DirectoryFields(const Relocations& r) {
    return {{"VirtualAddress", "VirtualAddress", Hex8(r.entry.virtualAddress), r.entry.virtualAddress, {}},
            {"Size", "Size", Hex8(r.entry.size), r.entry.size, {}},
            Count("Blocks", "Blocks", r.blocks.size()),
            Count("Entries", "Entries", r.entries)};
}

std::vector<FieldText> TypeCountFields(const Relocations& r, std::uint16_t machine) {
    std::vector<FieldText> fields;
    for (std::uint32_t t = 0; t < kTypes; ++t) {
        if (r.countsByType[t] == 0) continue;
        const std::string_view name = TypeName(static_cast<std::uint8_t>(t), machine);
        fields.push_back(Count(name, name, r.countsByType[t]));
    }
    if (r.highAdjParameters != 0)
        fields.push_back(Count("HIGHADJ_PARAMETERS", "HIGHADJ parameters", r.highAdjParameters));
    return fields;
}

std::string_view EndText(End end) {
    switch (end) {
    case End::Complete:
        return {};
    case End::TrailingBytes:
        return "(the relocation directory ends with fewer than 8 bytes after its last block)";
    case End::BlockTooSmall:
        return "(more relocation blocks not read: a block's SizeOfBlock is below 8)";
    case End::PastDirectory:
        return "(the last relocation block runs past the end of the directory)";
    case End::PastFile:
        return "(more relocation blocks not read: the relocation directory runs past the end of the file)";
    case End::Unmapped:
        return "(more relocation blocks not read: the next block's RVA is not in the image)";
    case End::LimitReached:
        return "(more relocation blocks not shown: the relocation directory is too large)";
    }
    return {};
}

std::array<std::string, 4> BlockRowTexts(const Block& b) {
    return {Hex8(b.pageRva), Hex8(b.sizeOfBlock), Decimal(b.entryCount),
            Hex8(static_cast<std::uint32_t>(b.fileOffset))};
}

std::array<std::string, 4> EntryRowTexts(const Entry& e, std::uint16_t machine) {
    return {std::string(TypeName(e.type, machine)), Hex8(e.offset), Hex8(e.rva),
            e.hasParameter ? Hex8(e.parameter) : std::string()};
}

}  // namespace korvane::model::relocations
