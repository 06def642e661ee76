#pragma once
// VS_VERSIONINFO, decoded from a version resource's bytes: the fixed file
// information, every StringFileInfo table and VarFileInfo's translations.
// Each block says its own length; a length that lies (zero, odd, shorter
// than its header, longer than its parent) ends that block's reading there
// and marks the whole as damaged, so nothing is read past its parent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane::model::resources {

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct FixedFileInfo {
    std::uint32_t signature = 0;
    std::uint32_t strucVersion = 0;
    std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
    std::uint32_t productVersionMS = 0, productVersionLS = 0;
    std::uint32_t fileFlagsMask = 0, fileFlags = 0;
    std::uint32_t fileOS = 0, fileType = 0, fileSubtype = 0;
    std::uint32_t fileDateMS = 0, fileDateLS = 0;
    bool signatureValid() const { return signature == kFixedFileInfoSignature; }
};

struct StringTable {
    std::string key;  // language and code page as eight hex digits, e.g. "040904b0"
    std::vector<std::pair<std::string, std::string>> strings;  // key and value, in file order
};

struct VersionInfo {
    bool damaged = false;  // some length lied: what follows it in that block was not read
    std::optional<FixedFileInfo> fixed;
    std::vector<StringTable> tables;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
    // The value of `key` in the first table that has it, or none.
    const std::string* find(std::string_view key) const;
};

struct VersionLimits {
    std::size_t blocks = 65536;  // blocks read in all
    std::size_t depth = 6;       // VS_VERSIONINFO > StringFileInfo > table > string is 4
};

VersionInfo DecodeVersionInfo(std::span<const std::uint8_t> bytes, const VersionLimits& limits = {});

// "a.b.c.d" of a version's two 32-bit halves.
std::string VersionText(std::uint32_t ms, std::uint32_t ls);

}  // namespace korvane::model::resources
