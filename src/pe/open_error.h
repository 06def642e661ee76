#pragma once
// Why a file was not opened as an image: a kind the viewer maps to its
// message box, and a detail for those who want to know more (korvane-dump
// prints it).

#include <string>

namespace korvane::pe {

enum class OpenErrorKind {
    CannotOpen,        // the system refused the file, or it is no file to read
    TooShort,          // not even a whole DOS header
    NegativeLfanew,    // e_lfanew has its top bit set: a seek without a high part goes backwards
    NtHeadersPastEnd,  // the NT headers do not lie in the file
    BadSignature,      // no "PE\0\0" at e_lfanew
    CannotMap,         // judged valid, but the file could not be mapped
};

struct OpenError {
    OpenErrorKind kind;
    std::string detail;
};

}  // namespace korvane::pe
