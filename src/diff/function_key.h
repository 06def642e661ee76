#pragma once
// An imported function's key, for the import and the delay-load tables
// alike: its name, or its ordinal, or (a name that cannot be read) its
// lookup entry. A name holds no zero byte, so none is mistaken for another kind.

#include <cstdint>
#include <functional>
#include <string_view>

namespace korvane::diff {

struct FunctionKey {
    static constexpr std::uint64_t kOrdinal = 1ull << 62;
    static constexpr std::uint64_t kUnreadable = 1ull << 63;
    std::string_view name;
    std::uint64_t tag = 0;  // 0 for a name; kOrdinal | ordinal; kUnreadable | entry
    bool operator==(const FunctionKey&) const = default;
};
struct FunctionKeyHash {
    std::size_t operator()(const FunctionKey& k) const {
        return std::hash<std::string_view>()(k.name) ^ (std::hash<std::uint64_t>()(k.tag) * 31);
    }
};

}  // namespace korvane::diff
