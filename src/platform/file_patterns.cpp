#include "platform/file_patterns.h"

#include <algorithm>

namespace korvane::platform {

namespace {

char Folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match with one remembered '*': on a mismatch the last '*' takes
// one more character and the rest is tried again, so no case is exponential.
bool GlobMatches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || Folded(pattern[p]) == Folded(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool PatternMatches(std::string_view pattern, std::string_view name) {
    if (GlobMatches(pattern, name)) return true;
    // "name.*" stands for the name with any extension, none included.
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           GlobMatches(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace

bool FilterMatches(std::string_view patterns, std::string_view name) {
    std::size_t start = 0;
    while (start <= patterns.size()) {
        const std::size_t end = std::min(patterns.find(';', start), patterns.size());
        const std::string_view pattern = patterns.substr(start, end - start);
        if (!pattern.empty() && PatternMatches(pattern, name)) return true;
        start = end + 1;
    }
    return false;
}

bool IsFilterPattern(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace korvane::platform
