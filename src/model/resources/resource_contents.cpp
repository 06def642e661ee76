#include "model/resources/resource_contents.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "model/utf16.h"
#include "pe/byte_view.h"

namespace korvane::model::resources {

namespace {

// The value of attribute `name` in the tag that starts at `tag` (up to its
// '>'), or empty. Enough for the few attributes pulled out of a manifest;
// the text itself is shown whole.
std::string Attribute(std::string_view text, std::size_t tag, std::string_view name) {
    const std::size_t close = text.find('>', tag);
    const std::string_view t = text.substr(tag, close == std::string_view::npos ? std::string_view::npos : close - tag);
    for (std::size_t at = t.find(name); at != std::string_view::npos; at = t.find(name, at + 1)) {
        // A whole attribute name: after a space, followed by '=' (spaces allowed).
        if (at == 0 || (t[at - 1] != ' ' && t[at - 1] != '\t' && t[at - 1] != '\n' && t[at - 1] != '\r')) continue;
        std::size_t p = at + name.size();
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
        if (p >= t.size() || t[p] != '=') continue;
        ++p;
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
        if (p >= t.size() || (t[p] != '"' && t[p] != '\'')) continue;
        const char quote = t[p];
        const std::size_t end = t.find(quote, p + 1);
        if (end == std::string_view::npos) return {};
        return std::string(t.substr(p + 1, end - p - 1));
    }
    return {};
}

// Where the next tag named `name` (with or without a namespace prefix) starts at or after `from`.
std::size_t FindTag(std::string_view text, std::string_view name, std::size_t from) {
    for (std::size_t at = text.find(name, from); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t start = at;
        while (start > 0 && text[start - 1] != '<' && text[start - 1] != ' ' && text[start - 1] != '>') --start;
        if (start == 0 || text[start - 1] != '<') continue;
        // "asmv3:requestedExecutionLevel" or "requestedExecutionLevel", whole.
        const std::string_view prefix = text.substr(start, at - start);
        if (!prefix.empty() && prefix.back() != ':') continue;
        const char after = at + name.size() < text.size() ? text[at + name.size()] : '>';
        if (after != ' ' && after != '>' && after != '/' && after != '\t' && after != '\n' && after != '\r') continue;
        return start - 1;
    }
    return std::string_view::npos;
}

}  // namespace

Manifest DecodeManifest(std::span<const std::uint8_t> bytes, std::size_t limit) {
    Manifest m;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        m.encoding = TextEncoding::Utf16Le;
        const std::size_t units = std::min((bytes.size() - 2) / 2, limit / 2);
        m.cut = units < (bytes.size() - 2) / 2;
        m.text = Utf16LeToUtf8(bytes.data() + 2, units);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        m.encoding = TextEncoding::Utf16Be;
        const std::size_t units = std::min((bytes.size() - 2) / 2, limit / 2);
        m.cut = units < (bytes.size() - 2) / 2;
        m.text = Utf16BeToUtf8(bytes.data() + 2, units);
    } else {
        std::size_t from = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        const std::size_t n = std::min(bytes.size() - from, limit);
        m.cut = n < bytes.size() - from;
        m.text.assign(reinterpret_cast<const char*>(bytes.data() + from), n);
    }
    const std::string_view text = m.text;
    if (const std::size_t level = FindTag(text, "requestedExecutionLevel", 0); level != std::string_view::npos) {
        m.requestedExecutionLevel = Attribute(text, level, "level");
        m.uiAccess = Attribute(text, level, "uiAccess");
    }
    for (std::size_t from = 0;;) {
        const std::size_t dep = FindTag(text, "dependentAssembly", from);
        if (dep == std::string_view::npos) break;
        // On past this tag's name, so the next search finds the next tag.
        from = text.find("dependentAssembly", dep) + 1;
        const std::size_t id = FindTag(text, "assemblyIdentity", dep);
        if (id == std::string_view::npos) break;
        m.dependencies.push_back({Attribute(text, id, "name"), Attribute(text, id, "version"),
                                  Attribute(text, id, "type"), Attribute(text, id, "processorArchitecture"),
                                  Attribute(text, id, "publicKeyToken")});
    }
    return m;
}

StringBlock DecodeStringBlock(std::uint16_t blockId, std::span<const std::uint8_t> bytes) {
    StringBlock block;
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        if (at + 2 > bytes.size()) {
            block.cut = true;
            break;
        }
        const std::size_t units = LoadU16(bytes.data() + at);
        at += 2;
        const std::size_t have = std::min(units, (bytes.size() - at) / 2);
        if (have < units) block.cut = true;
        if (have > 0)
            block.strings.push_back({(std::uint32_t{blockId} - 1) * 16 + i, Utf16LeToUtf8(bytes.data() + at, have)});
        at += have * 2;
        if (have < units) break;
    }
    return block;
}

IconGroup DecodeIconGroup(const Image& image, const Tree& tree, std::span<const std::uint8_t> group) {
    IconGroup g;
    if (group.size() < 6) {
        g.cut = true;
        return g;
    }
    const std::size_t count = LoadU16(group.data() + 4);
    const std::size_t whole = std::min(count, (group.size() - 6) / 14);
    g.cut = whole < count;
    // The icons by ID: the first language of each.
    const Entry* icons = nullptr;
    for (const Entry& t : tree.types())
        if (!t.named && t.id == kIconType && t.directory) icons = &t;
    for (std::size_t i = 0; i < whole; ++i) {
        const std::uint8_t* e = group.data() + 6 + 14 * i;
        IconImage img;
        img.width = e[0];
        img.height = e[1];
        img.colorCount = e[2];
        img.planes = LoadU16(e + 4);
        img.bitCount = LoadU16(e + 6);
        img.bytesInRes = LoadU32(e + 8);
        img.id = LoadU16(e + 12);
        if (icons)
            for (const Entry& n : tree.children(*icons)) {
                if (n.named || n.id != img.id || !n.directory || n.childCount == 0) continue;
                const auto bytes = LeafBytes(image, tree.children(n)[0]);
                if (!bytes) break;
                img.found = true;
                img.bytes = *bytes;
                static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                if (bytes->size() >= 24 && std::memcmp(bytes->data(), kPng, 8) == 0) {
                    img.png = true;
                    img.imageWidth =
                        (std::uint32_t{(*bytes)[16]} << 24) | ((*bytes)[17] << 16) | ((*bytes)[18] << 8) | (*bytes)[19];
                    img.imageHeight =
                        (std::uint32_t{(*bytes)[20]} << 24) | ((*bytes)[21] << 16) | ((*bytes)[22] << 8) | (*bytes)[23];
                } else if (bytes->size() >= 16) {
                    // BITMAPINFOHEADER: the height counts the colour and the mask rows.
                    img.imageWidth = LoadU32(bytes->data() + 4);
                    img.imageHeight = LoadU32(bytes->data() + 8) / 2;
                    img.imageBitCount = LoadU16(bytes->data() + 14);
                }
                break;
            }
        g.images.push_back(img);
    }
    return g;
}

std::vector<std::uint8_t> IconFile(const IconGroup& group) {
    std::vector<const IconImage*> found;
    for (const IconImage& i : group.images)
        if (i.found) found.push_back(&i);
    if (found.empty()) return {};
    std::vector<std::uint8_t> out;
    const auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    put16(0);
    put16(1);
    put16(static_cast<std::uint32_t>(found.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * found.size());
    for (const IconImage* i : found) {
        out.push_back(i->width);
        out.push_back(i->height);
        out.push_back(i->colorCount);
        out.push_back(0);
        put16(i->planes);
        put16(i->bitCount);
        put32(static_cast<std::uint32_t>(i->bytes.size()));
        put32(offset);
        offset += static_cast<std::uint32_t>(i->bytes.size());
    }
    for (const IconImage* i : found) out.insert(out.end(), i->bytes.begin(), i->bytes.end());
    return out;
}

}  // namespace korvane::model::resources
