#include "model/exceptions/exceptions.h"

#include <algorithm>

#include "model/directory_reads.h"
#include "pe/byte_view.h"

namespace korvane::model::exceptions {

namespace {

std::optional<RuntimeFunction> ReadAt(LoadedReader& reader, const Exceptions& t, std::uint64_t index) {
    const std::uint32_t size = EntrySize(t.format);
    const std::uint8_t* p = reader.at(static_cast<std::uint32_t>(t.entry.virtualAddress + index * size), size);
    if (!p) return std::nullopt;
    if (t.format == Format::X64) return RuntimeFunction{LoadU32(p), LoadU32(p + 4), LoadU32(p + 8)};
    return RuntimeFunction{LoadU32(p), 0, LoadU32(p + 4)};
}

bool Malformed(const RuntimeFunction& f, Format format) {
    if (format == Format::X64) return f.endAddress <= f.beginAddress;
    return Arm64Flag(f.unwindData) == 3;
}

}  // namespace

Exceptions DecodeExceptions(const model::Image& image, const ExceptionsLimits& limits) {
    Exceptions t;
    const auto entry = DirectoryEntry(image, kDirectoryIndex);
    if (!entry) return t;
    t.entry = *entry;
    t.machine = image.nt().file.machine;
    if (t.machine == kMachineAmd64) t.format = Format::X64;
    else if (t.machine == kMachineArm64) t.format = Format::Arm64;
    else {
        t.state = State::Unsupported;
        return t;
    }
    const std::uint32_t size = EntrySize(t.format);
    t.count = entry->size / size;
    t.remainder = entry->size % size;
    t.state = State::Present;
    const std::uint64_t wanted = std::min<std::uint64_t>(t.count, limits.entries);
    t.leftOut = wanted < t.count;
    LoadedReader reader(image);
    RuntimeFunction previous;
    for (std::uint64_t i = 0; i < wanted; ++i) {
        const auto f = ReadAt(reader, t, i);
        if (!f) {
            t.cut = true;
            break;
        }
        if (i == 0) t.first = f;
        if (Malformed(*f, t.format) && t.malformedEntries++ == 0) t.firstMalformed = i;
        if (i > 0 && t.sorted &&
            (f->beginAddress <= previous.beginAddress ||
             (t.format == Format::X64 && f->beginAddress < previous.endAddress))) {
            t.sorted = false;
            t.firstUnsorted = i;
        }
        previous = *f;
        t.read = i + 1;
    }
    if (t.read > 0) t.last = previous;
    else if (t.count > 0) t.state = State::Unreadable;
    return t;
}

std::optional<RuntimeFunction> ReadRuntimeFunction(const model::Image& image, const Exceptions& table,
                                                   std::uint64_t index) {
    if (table.state != State::Present || index >= table.count) return std::nullopt;
    LoadedReader reader(image);
    return ReadAt(reader, table, index);
}

}  // namespace korvane::model::exceptions
