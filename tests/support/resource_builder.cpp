#include "support/resource_builder.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace korvane::test {

namespace {

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
void Append16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Append16(b, v & 0xFFFF);
    Append16(b, v >> 16);
}
void Align4(std::vector<std::uint8_t>& b) {
    while (b.size() % 4) b.push_back(0);
}

// The format's order: named entries first (by name), then IDs ascending.
bool Before(const ResKey& a, const ResKey& b) {
    if (a.named != b.named) return a.named;
    return a.named ? a.name < b.name : a.id < b.id;
}
bool Same(const ResKey& a, const ResKey& b) { return a.named == b.named && a.id == b.id && a.name == b.name; }

}  // namespace

std::vector<std::uint8_t> Utf16(const std::string& text, bool zero) {
    std::vector<std::uint8_t> out;
    for (const char c : text) Append16(out, static_cast<std::uint8_t>(c));
    if (zero) Append16(out, 0);
    return out;
}

ResourceLayout AddResources(PeBuilder& pe, const std::vector<ResLeaf>& leaves, std::uint32_t va, std::uint32_t raw) {
    ResourceLayout L;
    L.sectionVa = va;
    L.sectionRaw = raw;
    // The leaves in tree order, each with its place in `leaves`.
    std::vector<std::size_t> order(leaves.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const ResLeaf &a = leaves[x], &b = leaves[y];
        if (!Same(a.type, b.type)) return Before(a.type, b.type);
        if (!Same(a.name, b.name)) return Before(a.name, b.name);
        return a.language < b.language;
    });
    // The directories: root -> types -> names -> languages (entries point at leaves).
    struct Dir {
        std::vector<ResKey> keys;
        std::vector<std::size_t> targets;  // subdirectory index, or leaf index (in `order`) at the language level
        bool languages = false;
        std::uint32_t offset = 0;
    };
    std::vector<Dir> dirs(1);
    std::map<std::tuple<bool, std::uint16_t, std::string>, std::size_t> typeDir;
    std::vector<std::pair<std::size_t, std::size_t>> leafDirs;  // (name dir, position in order)
    for (std::size_t k = 0; k < order.size(); ++k) {
        const ResLeaf& leaf = leaves[order[k]];
        std::size_t t;
        if (dirs[0].keys.empty() || !Same(dirs[0].keys.back(), leaf.type)) {
            dirs.push_back({});
            t = dirs.size() - 1;
            dirs[0].keys.push_back(leaf.type);
            dirs[0].targets.push_back(t);
        } else {
            t = dirs[0].targets.back();
        }
        std::size_t n;
        if (dirs[t].keys.empty() || !Same(dirs[t].keys.back(), leaf.name)) {
            dirs.push_back({});
            n = dirs.size() - 1;
            dirs[n].languages = true;
            dirs[t].keys.push_back(leaf.name);
            dirs[t].targets.push_back(n);
        } else {
            n = dirs[t].targets.back();
        }
        dirs[n].keys.push_back(ResKey::Id(leaf.language));
        dirs[n].targets.push_back(k);
    }
    std::vector<std::uint8_t> b;
    for (Dir& d : dirs) {
        d.offset = static_cast<std::uint32_t>(b.size());
        b.resize(b.size() + 16 + 8 * d.keys.size(), 0);
    }
    const std::uint32_t dataEntries = static_cast<std::uint32_t>(b.size());
    b.resize(b.size() + 16 * order.size(), 0);
    // Names, then data.
    for (Dir& d : dirs) {
        std::uint16_t named = 0, ids = 0;
        for (std::size_t i = 0; i < d.keys.size(); ++i) {
            const std::size_t at = d.offset + 16 + 8 * i;
            if (d.keys[i].named) {
                ++named;
                Align4(b);
                const std::uint32_t nameAt = static_cast<std::uint32_t>(b.size());
                Append16(b, static_cast<std::uint32_t>(d.keys[i].name.size()));
                const auto u = Utf16(d.keys[i].name, false);
                b.insert(b.end(), u.begin(), u.end());
                Put32(b, at, 0x80000000u | nameAt);
            } else {
                ++ids;
                Put32(b, at, d.keys[i].id);
            }
            if (d.languages) {
                Put32(b, at + 4, dataEntries + 16 * static_cast<std::uint32_t>(d.targets[i]));
            } else {
                Put32(b, at + 4, 0x80000000u | dirs[d.targets[i]].offset);
            }
        }
        Put16(b, d.offset + 12, named);
        Put16(b, d.offset + 14, ids);
        L.directoryOffsets.push_back(raw + d.offset);
    }
    L.dataEntryOffsets.assign(leaves.size(), 0);
    L.dataOffsets.assign(leaves.size(), 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        const ResLeaf& leaf = leaves[order[k]];
        Align4(b);
        const std::uint32_t dataAt = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), leaf.data.begin(), leaf.data.end());
        const std::size_t entry = dataEntries + 16 * k;
        Put32(b, entry, va + dataAt);
        Put32(b, entry + 4, static_cast<std::uint32_t>(leaf.data.size()));
        Put32(b, entry + 8, leaf.codePage);
        L.dataEntryOffsets[order[k]] = raw + static_cast<std::uint32_t>(entry);
        L.dataOffsets[order[k]] = raw + dataAt;
    }
    Align4(b);
    L.sectionSize = static_cast<std::uint32_t>(b.size());
    pe.putBytes(raw, b);
    const std::uint32_t rawSize = (L.sectionSize + 0x1FF) & ~0x1FFu;
    pe.addSection({".rsrc", L.sectionSize, va, rawSize, raw, 0x40000040});
    pe.dataDirectory(2, va, L.sectionSize);
    return L;
}

RawResources& RawResources::directory(std::uint32_t at, std::uint16_t named, std::uint16_t ids) {
    Put16(bytes_, at + 12, named);
    Put16(bytes_, at + 14, ids);
    return *this;
}

RawResources& RawResources::entry(std::uint32_t dir, std::uint32_t i, std::uint32_t name, std::uint32_t target) {
    const std::size_t at = dir + 16 + std::size_t{8} * i;
    Put32(bytes_, at, name);
    Put32(bytes_, at + 4, target);
    return *this;
}

RawResources& RawResources::dataEntry(std::uint32_t at, std::uint32_t rva, std::uint32_t size) {
    Put32(bytes_, at, rva);
    Put32(bytes_, at + 4, size);
    return *this;
}

RawResources& RawResources::name(std::uint32_t at, const std::string& text) {
    Put16(bytes_, at, static_cast<std::uint32_t>(text.size()));
    return bytes(at + 2, Utf16(text, false));
}

RawResources& RawResources::bytes(std::uint32_t at, const std::vector<std::uint8_t>& data) {
    std::copy(data.begin(), data.end(), bytes_.begin() + at);
    return *this;
}

std::vector<std::uint8_t> RawResources::image(std::uint32_t va, std::uint32_t raw) const {
    PeBuilder pe;
    pe.addSection({".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020});
    const auto size = static_cast<std::uint32_t>(bytes_.size());
    pe.putBytes(raw, bytes_);
    pe.addSection({".rsrc", size, va, (size + 0x1FF) & ~0x1FFu, raw, 0x40000040});
    pe.dataDirectory(2, va, size);
    return pe.build();
}

std::vector<std::uint8_t> VersionInfoBytes(const VersionSpec& spec) {
    // A block: its header, key, value and children, its length set once they are in.
    const auto block = [](const std::string& key, std::uint16_t type, const std::vector<std::uint8_t>& value,
                          std::uint16_t valueLength, const std::vector<std::vector<std::uint8_t>>& children) {
        std::vector<std::uint8_t> b(6, 0);
        const auto k = Utf16(key);
        b.insert(b.end(), k.begin(), k.end());
        Align4(b);
        b.insert(b.end(), value.begin(), value.end());
        for (const auto& c : children) {
            Align4(b);
            b.insert(b.end(), c.begin(), c.end());
        }
        Put16(b, 0, static_cast<std::uint32_t>(b.size()));
        Put16(b, 2, valueLength);
        Put16(b, 4, type);
        return b;
    };
    std::vector<std::uint8_t> fixed;
    for (const std::uint32_t v : {spec.signature, 0x00010000u, spec.fileMS, spec.fileLS, spec.productMS, spec.productLS,
                                  0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u})
        Append32(fixed, v);
    std::vector<std::vector<std::uint8_t>> parts;
    if (!spec.tables.empty()) {
        std::vector<std::vector<std::uint8_t>> tables;
        for (const auto& [key, strings] : spec.tables) {
            std::vector<std::vector<std::uint8_t>> entries;
            for (const auto& [name, value] : strings)
                entries.push_back(block(name, 1, Utf16(value), static_cast<std::uint16_t>(value.size() + 1), {}));
            tables.push_back(block(key, 1, {}, 0, entries));
        }
        parts.push_back(block("StringFileInfo", 1, {}, 0, tables));
    }
    if (!spec.translations.empty()) {
        std::vector<std::uint8_t> value;
        for (const auto& [lang, cp] : spec.translations) {
            Append16(value, lang);
            Append16(value, cp);
        }
        parts.push_back(block("VarFileInfo", 1, {}, 0,
                              {block("Translation", 0, value, static_cast<std::uint16_t>(value.size()), {})}));
    }
    return block("VS_VERSION_INFO", 0, fixed, 52, parts);
}

}  // namespace korvane::test
