#include "model/resources/version_info.h"

#include "model/utf16.h"
#include "pe/byte_view.h"

namespace korvane::model::resources {

namespace {

constexpr std::size_t kBlockHeader = 6;  // wLength, wValueLength, wType

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// One block: its lengths and key, where its value and children lie, all
// within [begin, end) of the bytes.
struct Block {
    std::size_t begin = 0, end = 0;  // the block, as its wLength says (cut to its parent)
    std::uint16_t valueLength = 0, type = 0;
    std::string key;
    std::size_t valueAt = 0;     // where the value starts
    std::size_t childrenAt = 0;  // where the children start (after the value)
};

class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const VersionLimits& limits, VersionInfo& info)
        : bytes_(bytes), limits_(limits), info_(info) {}

    // The block at `at` inside a parent ending at `parentEnd`; none when its
    // header does not fit or its length lies.
    std::optional<Block> block(std::size_t at, std::size_t parentEnd) {
        if (++blocks_ > limits_.blocks || at + kBlockHeader > parentEnd) return fail();
        const std::uint16_t length = LoadU16(bytes_.data() + at);
        if (length < kBlockHeader || at + length > parentEnd) return fail();
        Block b;
        b.begin = at;
        b.end = at + length;
        b.valueLength = LoadU16(bytes_.data() + at + 2);
        b.type = LoadU16(bytes_.data() + at + 4);
        // The key: UTF-16 up to its zero unit, inside the block.
        std::size_t k = at + kBlockHeader;
        const std::size_t keyStart = k;
        while (k + 2 <= b.end && (bytes_[k] | bytes_[k + 1]) != 0) k += 2;
        if (k + 2 > b.end) return fail();
        b.key = Utf16LeToUtf8(bytes_.data() + keyStart, (k - keyStart) / 2);
        b.valueAt = Align4(k + 2);
        // A text value counts UTF-16 units, a binary one bytes.
        const std::size_t valueBytes = b.type == 1 ? std::size_t{b.valueLength} * 2 : b.valueLength;
        if (b.valueAt > b.end || valueBytes > b.end - b.valueAt) {
            // The value runs past the block: keep what the block holds.
            if (b.valueAt > b.end) b.valueAt = b.end;
            // Writers that count a text's bytes instead of its units are
            // common; a binary value that overruns is not.
            if (b.type != 1) info_.damaged = true;
            b.childrenAt = b.end;
            b.valueLength = static_cast<std::uint16_t>(b.type == 1 ? (b.end - b.valueAt) / 2 : b.end - b.valueAt);
            return b;
        }
        b.childrenAt = Align4(b.valueAt + valueBytes);
        if (b.childrenAt > b.end) b.childrenAt = b.end;
        return b;
    }

    // Calls `each` for every child block of `parent`.
    template <class Each>
    void children(const Block& parent, std::size_t depth, Each each) {
        if (depth > limits_.depth) {
            info_.damaged = true;
            return;
        }
        for (std::size_t at = parent.childrenAt; at < parent.end;) {
            const auto child = block(at, parent.end);
            if (!child) return;
            each(*child);
            // Padding may follow a block to the next 32-bit boundary.
            at = Align4(child->end);
        }
    }

    // A text value: UTF-16 units up to the first zero or the value's end.
    std::string text(const Block& b) const {
        std::size_t n = 0;
        const std::size_t units = std::min<std::size_t>(b.valueLength, (b.end - b.valueAt) / 2);
        while (n < units && (bytes_[b.valueAt + 2 * n] | bytes_[b.valueAt + 2 * n + 1]) != 0) ++n;
        return Utf16LeToUtf8(bytes_.data() + b.valueAt, n);
    }

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::nullopt_t fail() {
        info_.damaged = true;
        return std::nullopt;
    }

    std::span<const std::uint8_t> bytes_;
    const VersionLimits& limits_;
    VersionInfo& info_;
    std::size_t blocks_ = 0;
};

FixedFileInfo Fixed(const std::uint8_t* p) {
    FixedFileInfo f;
    std::uint32_t* fields[] = {&f.signature,        &f.strucVersion,     &f.fileVersionMS, &f.fileVersionLS,
                               &f.productVersionMS, &f.productVersionLS, &f.fileFlagsMask, &f.fileFlags,
                               &f.fileOS,           &f.fileType,         &f.fileSubtype,   &f.fileDateMS,
                               &f.fileDateLS};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = LoadU32(p + 4 * i);
    return f;
}
constexpr std::size_t kFixedSize = 52;

}  // namespace

const std::string* VersionInfo::find(std::string_view key) const {
    for (const StringTable& t : tables)
        for (const auto& [k, v] : t.strings)
            if (k == key) return &v;
    return nullptr;
}

VersionInfo DecodeVersionInfo(std::span<const std::uint8_t> bytes, const VersionLimits& limits) {
    VersionInfo info;
    Reader r(bytes, limits, info);
    const auto root = r.block(0, bytes.size());
    if (!root) return info;
    if (root->valueLength >= kFixedSize && root->valueAt + kFixedSize <= root->end)
        info.fixed = Fixed(bytes.data() + root->valueAt);
    r.children(*root, 1, [&](const Block& part) {
        if (part.key == "StringFileInfo") {
            r.children(part, 2, [&](const Block& table) {
                StringTable& t = info.tables.emplace_back();
                t.key = table.key;
                r.children(table, 3, [&](const Block& s) { t.strings.emplace_back(s.key, r.text(s)); });
            });
        } else if (part.key == "VarFileInfo") {
            r.children(part, 2, [&](const Block& var) {
                if (var.key != "Translation") return;
                const std::size_t n = std::min<std::size_t>(var.valueLength, var.end - var.valueAt) / 4;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t* p = bytes.data() + var.valueAt + 4 * i;
                    info.translations.emplace_back(LoadU16(p), LoadU16(p + 2));
                }
            });
        }
    });
    return info;
}

std::string VersionText(std::uint32_t ms, std::uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

}  // namespace korvane::model::resources
