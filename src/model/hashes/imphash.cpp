#include "model/hashes/imphash.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "model/hashes/ordinal_names.h"
#include "model/image.h"
#include "model/image_reads.h"
#include "pe/imports.h"

namespace korvane::model::hashes {

namespace {

// The bounds those tools read with.
constexpr std::size_t kMaxNameLength = 0x200;
constexpr std::size_t kMaxTableEntries = 0x2000;
constexpr std::size_t kMaxRepeatedNames = 15;
constexpr std::uint64_t kMaxNameSpread = std::uint64_t{128} << 20;
constexpr std::size_t kMaxEmptyDescriptors = 5;

bool FileNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'()-@^_`{}~+,.;=[]\\/").find(static_cast<char>(c)) != std::string_view::npos;
}
bool FunctionNameByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._?@$()<>").find(static_cast<char>(c)) != std::string_view::npos;
}
template <class Valid>
bool AllOf(std::string_view s, Valid valid) {
    return std::all_of(s.begin(), s.end(), [&](char c) { return valid(static_cast<unsigned char>(c)); });
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Reader {
    const model::Image& image;
    std::size_t hint = 0;
    std::size_t entriesRead = 0;

    std::optional<std::uint64_t> offset(std::uint32_t rva) { return model::TranslateLoaded(image, rva, hint); }
    std::optional<std::string_view> string(std::uint64_t rva) {
        if (rva > 0xFFFFFFFFu) return std::nullopt;
        const auto at = offset(static_cast<std::uint32_t>(rva));
        return at ? model::StringAt(image.bytes(), *at, kMaxNameLength) : std::nullopt;
    }

    // The entries of the table at `rva`, as those tools read it; none
    // where they take it for broken.
    struct Spread {
        std::uint64_t min = UINT64_MAX, max = 0;
        std::set<std::uint64_t> seen;
        bool add(std::uint64_t v) {  // true when seen before
            min = std::min(min, v);
            max = std::max(max, v);
            return !seen.insert(v).second;
        }
        std::uint64_t diff() const { return seen.empty() ? 0 : max - min; }
    };
    std::optional<std::vector<std::uint64_t>> table(std::uint32_t rva, std::int64_t maxLength) {
        std::vector<std::uint64_t> entries;
        const pe::Layout layout = image.layout();
        const std::uint32_t step = pe::Traits(layout).thunkSize;
        const std::uint64_t ordinalFlag = layout == pe::Layout::Pe32Plus ? std::uint64_t{1} << 63 : 0x80000000u;
        std::size_t repeated = 0;
        Spread low, high;
        const std::uint64_t start = rva;
        for (std::uint64_t at = rva; at != 0;) {
            if (static_cast<std::int64_t>(at) >= static_cast<std::int64_t>(start) + maxLength) break;
            if (entriesRead > kMaxTableEntries) break;
            ++entriesRead;
            if (repeated >= kMaxRepeatedNames) return std::vector<std::uint64_t>{};
            if (low.diff() > kMaxNameSpread || high.diff() > kMaxNameSpread) return std::vector<std::uint64_t>{};
            const auto o = at > 0xFFFFFFFFu ? std::nullopt : offset(static_cast<std::uint32_t>(at));
            const auto entry = o ? pe::ReadThunk(image.bytes(), *o, layout) : std::nullopt;
            if (!entry) return std::nullopt;
            if (*entry >= start && *entry <= at) break;
            if (*entry == 0) break;
            if (*entry & ordinalFlag) {
                if ((*entry & 0x7FFFFFFF) > 0xFFFF) return std::vector<std::uint64_t>{};
            } else if ((*entry >= (std::uint64_t{1} << 32) ? high : low).add(*entry)) {
                ++repeated;
            }
            entries.push_back(*entry);
            at += step;
        }
        return entries;
    }
};

struct Function {
    std::optional<std::uint16_t> ordinal;
    std::string_view name;
};

// The functions one descriptor counts with; none when the descriptor is
// taken for broken as a whole.
std::optional<std::vector<Function>> Functions(Reader& reader, const pe::ImportDescriptor& d, std::int64_t maxLength) {
    const auto lookup = reader.table(d.originalFirstThunk, maxLength);
    const auto address = reader.table(d.firstThunk, maxLength);
    const std::vector<std::uint64_t>* table = lookup && !lookup->empty()     ? &*lookup
                                              : address && !address->empty() ? &*address
                                                                             : nullptr;
    if (!table) return std::nullopt;
    const bool wide = reader.image.layout() == pe::Layout::Pe32Plus;
    const std::uint64_t ordinalFlag = wide ? std::uint64_t{1} << 63 : 0x80000000u;
    const std::uint64_t addressMask = wide ? 0x7FFFFFFFFFFFFFFFull : 0x7FFFFFFFu;
    std::vector<Function> functions;
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < table->size(); ++i) {
        const std::uint64_t entry = (*table)[i];
        if (entry & ordinalFlag) {
            const auto ordinal = static_cast<std::uint16_t>(entry);
            if (ordinal != 0) functions.push_back({ordinal, {}});
            continue;
        }
        // The hint must be readable; the name is read from the entry as it is.
        const std::uint64_t hintRva = entry & addressMask;
        const auto hintAt = hintRva > 0xFFFFFFFFu ? std::nullopt : reader.offset(static_cast<std::uint32_t>(hintRva));
        if (!hintAt || *hintAt >= reader.image.bytes().size()) return std::nullopt;
        const std::string_view name = reader.string(entry + pe::kImportByNameName).value_or(std::string_view{});
        if (!AllOf(name, FunctionNameByte)) {
            if (invalid > 1000 && invalid == i) return std::nullopt;
            ++invalid;
            continue;
        }
        if (!name.empty()) functions.push_back({std::nullopt, name});
    }
    return functions;
}

}  // namespace

Imphash DecodeImphash(const model::Image& image) {
    Imphash out;
    if (!image.valid()) return out;
    out.state = ImphashState::NoImports;
    const pe::NtHeaders& nt = image.nt();
    const std::uint32_t directory = nt.importDirectoryRva();
    if (nt.optional.numberOfRvaAndSizes < 2 || directory == 0) return out;

    Reader reader{image};
    const std::uint64_t fileSize = image.bytes().size();
    std::size_t empty = 0;
    std::string text;
    for (std::uint64_t rva = directory; rva <= 0xFFFFFFFFu;) {
        const auto at = reader.offset(static_cast<std::uint32_t>(rva));
        const auto d = at ? pe::ReadImportDescriptor(image.bytes(), *at) : std::nullopt;
        if (!d) break;
        if (d->originalFirstThunk == 0 && d->timeDateStamp == 0 && d->forwarderChain == 0 && d->name == 0 &&
            d->firstThunk == 0)
            break;
        rva += pe::kImportDescriptorSize;
        // A table that starts before the descriptor's end may run up to it, else to the end of the file.
        const auto next = static_cast<std::int64_t>(rva);
        std::int64_t maxLength = static_cast<std::int64_t>(fileSize) - static_cast<std::int64_t>(*at);
        if (next > d->originalFirstThunk || next > d->firstThunk)
            maxLength = std::max(next - std::int64_t{d->originalFirstThunk}, next - std::int64_t{d->firstThunk});
        const auto functions = Functions(reader, *d, maxLength);
        if (empty > kMaxEmptyDescriptors) break;
        if (!functions || functions->empty()) {
            ++empty;
            continue;
        }
        std::string_view dll = reader.string(d->name).value_or(std::string_view{});
        if (!AllOf(dll, FileNameByte)) dll = "*invalid*";
        if (dll.empty()) continue;
        const std::string lowerDll = Lower(dll);
        std::string_view stem = lowerDll;
        if (const auto dot = stem.rfind('.'); dot != std::string_view::npos) {
            const std::string_view ext = stem.substr(dot + 1);
            if (ext == "dll" || ext == "ocx" || ext == "sys") stem = stem.substr(0, dot);
        }
        ++out.dlls;
        for (const Function& f : *functions) {
            if (!text.empty()) text += ',';
            text += stem;
            text += '.';
            if (!f.ordinal) {
                text += Lower(f.name);
            } else if (const auto name = OrdinalName(lowerDll, *f.ordinal)) {
                text += Lower(*name);
            } else {
                text += "ord";
                text += std::to_string(*f.ordinal);
            }
            ++out.functions;
        }
    }
    if (out.functions == 0) return out;
    out.state = ImphashState::Computed;
    out.md5 = DigestText(Algorithm::Md5, text);
    out.text = std::move(text);
    return out;
}

}  // namespace korvane::model::hashes
