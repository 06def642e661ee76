#include "model/resources/resources.h"

#include <algorithm>
#include <array>

#include "model/image.h"
#include "model/utf16.h"
#include "pe/byte_view.h"

namespace korvane::model::resources {

namespace {

constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kDirectorySize = 16;
constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;

// One directory waiting to be read: where it lies (from the tree's start),
// the entry whose children it holds, and the directories above it.
struct Pending {
    std::uint32_t offset = 0;
    std::uint32_t parent = 0;                  // index into entries
    std::uint8_t level = 0;                    // of its children
    std::array<std::uint32_t, 3> ancestors{};  // offsets of the directories above, the root's first
};

class Walker {
public:
    Walker(const Image& image, const Limits& limits, Tree& tree)
        : bytes_(image.bytes()), image_(image), limits_(limits), tree_(tree) {}

    void run() {
        const pe::NtHeaders& nt = image_.nt();
        if (nt.optional.numberOfRvaAndSizes <= kResourceDirectoryIndex) return;
        tree_.directoryEntry = nt.dataDirectories[kResourceDirectoryIndex];
        if (tree_.directoryEntry.virtualAddress == 0) return;
        const auto root = image_.loaderRvaToOffset(tree_.directoryEntry.virtualAddress);
        if (!root || !bytes_.contains(*root, kDirectorySize)) return;
        base_ = *root;
        tree_.present = true;
        tree_.rootOffset = base_;
        tree_.root = Header(base_);

        // Breadth first: each directory's children are stored together, and a
        // level is read whole before the next, so the limits cut the deepest first.
        std::vector<Pending> level = {Pending{0, 0, 0, {}}};
        bool rootLevel = true;
        while (!level.empty()) {
            reserveLevel(level);
            std::vector<Pending> next;
            for (const Pending& p : level) {
                const std::uint32_t first = static_cast<std::uint32_t>(tree_.entries.size());
                const bool complete = readDirectory(p, next);
                const auto count = static_cast<std::uint32_t>(tree_.entries.size() - first);
                if (rootLevel) {
                    tree_.rootCount = count;
                } else {
                    Entry& parent = tree_.entries[p.parent];
                    parent.firstChild = first;
                    parent.childCount = count;
                    if (!complete && parent.problem == Problem::None && !tree_.leftOut)
                        parent.problem = Problem::PastEnd;
                }
                if (tree_.leftOut) return;
            }
            rootLevel = false;
            level = std::move(next);
        }
    }

private:
    DirectoryHeader Header(std::uint64_t at) const {
        const std::uint8_t* p = bytes_.at(at, kDirectorySize);
        return {LoadU32(p), LoadU32(p + 4), LoadU16(p + 8), LoadU16(p + 10), LoadU16(p + 12), LoadU16(p + 14)};
    }

    // Room for a level's entries at once, as many as its headers count and
    // the file holds, within the limit: growing by doubling would copy the
    // tree and touch twice its memory on every open.
    void reserveLevel(const std::vector<Pending>& level) {
        std::uint64_t wanted = tree_.entries.size();
        for (const Pending& p : level) {
            const std::uint64_t at = base_ + p.offset;
            if (!bytes_.contains(at, kDirectorySize)) continue;
            const DirectoryHeader h = Header(at);
            const std::uint64_t inFile = (bytes_.size() - at - kDirectorySize) / kEntrySize;
            wanted += std::min<std::uint64_t>(std::uint64_t{h.numberOfNamedEntries} + h.numberOfIdEntries, inFile);
            if (wanted >= limits_.entries) break;
        }
        tree_.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limits_.entries)));
    }

    // Reads the entries of the directory `p` names; false when the file
    // ends before they do.
    bool readDirectory(const Pending& p, std::vector<Pending>& next) {
        const std::uint64_t at = base_ + p.offset;
        if (!bytes_.contains(at, kDirectorySize)) return false;
        const DirectoryHeader h = Header(at);
        if (p.level > 0) {
            tree_.entries[p.parent].header = h;
            tree_.entries[p.parent].headerOffset = at;
        }
        const std::uint32_t count = std::uint32_t{h.numberOfNamedEntries} + h.numberOfIdEntries;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t entryAt = at + kDirectorySize + std::uint64_t{i} * kEntrySize;
            const std::uint8_t* e = bytes_.at(entryAt, kEntrySize);
            if (!e) return false;
            if (tree_.entries.size() >= limits_.entries) {
                tree_.leftOut = true;
                return true;
            }
            Entry entry;
            entry.level = static_cast<Level>(p.level);
            entry.entryOffset = static_cast<std::uint32_t>(entryAt);
            const std::uint32_t name = LoadU32(e), target = LoadU32(e + 4);
            if (name & kHighBit) {
                entry.named = true;
                readName(name & ~kHighBit, entry);
                if (tree_.leftOut) return true;
            } else {
                entry.id = static_cast<std::uint16_t>(name);
            }
            const auto index = static_cast<std::uint32_t>(tree_.entries.size());
            if (target & kHighBit) {
                const std::uint32_t child = target & ~kHighBit;
                entry.directory = true;
                if (p.level >= 2) {
                    entry.problem = Problem::TooDeep;
                } else if (IsAncestor(p, child)) {
                    entry.problem = Problem::Loop;
                } else {
                    Pending sub{child, index, static_cast<std::uint8_t>(p.level + 1), p.ancestors};
                    sub.ancestors[p.level + 1] = child;
                    next.push_back(sub);
                }
            } else {
                readData(target, entry);
            }
            tree_.entries.push_back(std::move(entry));
        }
        return true;
    }

    static bool IsAncestor(const Pending& p, std::uint32_t offset) {
        for (std::uint8_t k = 0; k <= p.level; ++k)
            if (p.ancestors[k] == offset) return true;
        return false;
    }

    // IMAGE_RESOURCE_DIR_STRING_U: a count of UTF-16 units, then the units.
    void readName(std::uint32_t offset, Entry& entry) {
        const std::uint64_t at = base_ + offset;
        const auto length = bytes_.u16le(at);
        const std::uint8_t* units = length ? bytes_.at(at + 2, std::uint64_t{*length} * 2) : nullptr;
        if (!units) {
            entry.nameReadable = false;
            return;
        }
        entry.name = Utf16LeToUtf8(units, *length);
        if (entry.name.size() > limits_.textBytes - textBytes_) {
            entry.name.clear();
            tree_.leftOut = true;
            return;
        }
        textBytes_ += entry.name.size();
    }

    void readData(std::uint32_t offset, Entry& entry) {
        const std::uint8_t* d = bytes_.at(base_ + offset, kDataEntrySize);
        if (!d) {
            entry.problem = Problem::PastEnd;
            return;
        }
        DataEntry data{LoadU32(d),   LoadU32(d + 4), LoadU32(d + 8), LoadU32(d + 12),
                       std::nullopt, false,          base_ + offset};
        if (const auto at = image_.loaderRvaToOffset(data.rva)) {
            data.fileOffset = *at;
            data.whole = bytes_.contains(*at, data.size);
        }
        entry.data = data;
    }

    ByteView bytes_;
    const Image& image_;
    const Limits& limits_;
    Tree& tree_;
    std::uint64_t base_ = 0;
    std::size_t textBytes_ = 0;
};

constexpr std::array<std::string_view, 25> kTypeNames = {
    "",          "RT_CURSOR",       "RT_BITMAP",       "RT_ICON", "RT_MENU",
    "RT_DIALOG", "RT_STRING",       "RT_FONTDIR",      "RT_FONT", "RT_ACCELERATOR",
    "RT_RCDATA", "RT_MESSAGETABLE", "RT_GROUP_CURSOR", "",        "RT_GROUP_ICON",
    "",          "RT_VERSION",      "RT_DLGINCLUDE",   "",        "RT_PLUGPLAY",
    "RT_VXD",    "RT_ANICURSOR",    "RT_ANIICON",      "RT_HTML", "RT_MANIFEST"};

}  // namespace

Tree DecodeResources(const Image& image, const Limits& limits) {
    Tree tree;
    if (!image.valid()) return tree;
    Walker(image, limits, tree).run();
    return tree;
}

std::string_view TypeName(std::uint16_t id) { return id < kTypeNames.size() ? kTypeNames[id] : std::string_view(); }

std::optional<std::span<const std::uint8_t>> LeafBytes(const Image& image, const Entry& leaf) {
    if (!leaf.data || !leaf.data->fileOffset || !leaf.data->whole) return std::nullopt;
    return std::span<const std::uint8_t>(image.bytes().data() + *leaf.data->fileOffset, leaf.data->size);
}

}  // namespace korvane::model::resources
