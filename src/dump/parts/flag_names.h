#pragma once
// Flag names by value, kept from file to file: a table of 65535 sections
// holds a handful of values, and a run of many files not many more.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvane::dump {

// Past kFlagNamesKept values, the kept names are dropped before a file looks
// any up; nodes stay put as the map grows, so the pointers a file holds stay good.
inline constexpr std::size_t kFlagNamesKept = 4096;

class KeptFlagNames {
public:
    explicit KeptFlagNames(std::vector<std::string> (*names)(std::uint32_t)) : names_(names) {}
    void startFile() {
        if (byValue_.size() > kFlagNamesKept) byValue_.clear();
    }
    const std::vector<std::string>& of(std::uint32_t value) {
        auto it = byValue_.find(value);
        if (it == byValue_.end()) it = byValue_.emplace(value, names_(value)).first;
        return it->second;
    }

private:
    std::vector<std::string> (*names_)(std::uint32_t);
    std::unordered_map<std::uint32_t, std::vector<std::string>> byValue_;
};

}  // namespace korvane::dump
