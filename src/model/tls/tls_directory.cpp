#include "model/tls/tls_directory.h"

#include "model/directory_entry.h"
#include "model/image.h"
#include "model/image_reads.h"

namespace korvane::model::tls {

std::optional<std::uint32_t> VaToRva(std::uint64_t va, std::uint64_t imageBase) {
    if (va < imageBase || va - imageBase > 0xFFFFFFFF) return std::nullopt;
    return static_cast<std::uint32_t>(va - imageBase);
}

std::optional<std::uint32_t> SectionOf(std::span<const pe::SectionHeader> sections, std::uint32_t rva) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const pe::SectionHeader& s = sections[i];
        const std::uint64_t size = s.virtualSize != 0 ? s.virtualSize : s.sizeOfRawData;
        if (rva >= s.virtualAddress && rva - std::uint64_t{s.virtualAddress} < size)
            return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

TlsDirectory DecodeTlsDirectory(const model::Image& image, const Limits& limits) {
    TlsDirectory t;
    t.layout = image.layout();
    const bool wide = t.layout == pe::Layout::Pe32Plus;
    const ByteView bytes = image.bytes();
    std::size_t hint = 0;
    const LocatedDirectory located =
        LocateDirectory(image, kDirectoryIndex, wide ? kDirectorySize64 : kDirectorySize32, hint);
    t.state = located.state;
    t.entry = located.entry;
    t.offset = located.offset;
    if (t.state != State::Present) return t;
    const std::uint8_t* p = located.bytes;
    const std::uint32_t width = wide ? 8 : 4;
    const auto address = [&](int i) { return wide ? LoadU64(p + 8 * i) : std::uint64_t{LoadU32(p + 4 * i)}; };
    t.startAddressOfRawData = address(0);
    t.endAddressOfRawData = address(1);
    t.addressOfIndex = address(2);
    t.addressOfCallBacks = address(3);
    t.sizeOfZeroFill = LoadU32(p + 4 * width);
    t.characteristics = LoadU32(p + 4 * width + 4);

    if (t.addressOfCallBacks == 0) return t;
    const std::uint64_t imageBase = image.nt().optional.imageBase;
    const auto listRva = VaToRva(t.addressOfCallBacks, imageBase);
    if (!listRva) {
        t.listEnd = ListEnd::NoRva;
        return t;
    }
    if (!TranslateLoaded(image, *listRva, hint)) {
        t.listEnd = ListEnd::Unreadable;
        return t;
    }
    t.listEnd = ListEnd::EndOfData;
    for (std::uint64_t i = 0;; ++i) {
        const std::uint64_t rva = *listRva + i * width;
        const auto entryAt =
            rva <= 0xFFFFFFFF ? TranslateLoaded(image, static_cast<std::uint32_t>(rva), hint) : std::nullopt;
        const std::uint8_t* e = entryAt ? bytes.at(*entryAt, width) : nullptr;
        if (!e) break;
        const std::uint64_t va = wide ? LoadU64(e) : LoadU32(e);
        if (va == 0) {
            t.listEnd = ListEnd::Terminator;
            break;
        }
        if (t.callbacks.size() >= limits.callbacks) {
            t.listEnd = ListEnd::Limit;
            break;
        }
        Callback c{va, VaToRva(va, imageBase), std::nullopt};
        if (c.rva) c.section = SectionOf(image.sections(), *c.rva);
        t.callbacks.push_back(c);
    }
    return t;
}

}  // namespace korvane::model::tls
