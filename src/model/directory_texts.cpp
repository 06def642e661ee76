#include "model/directory_texts.h"

#include <string>

#include "pe/number_text.h"

namespace korvane::model {

std::string_view DirectoryStateText(DirectoryState state) {
    switch (state) {
    case DirectoryState::Absent:
        return "absent";
    case DirectoryState::Unreadable:
        return "unreadable: its RVA is not in the file";
    case DirectoryState::Truncated:
        return "damaged: it runs past the end of the file";
    case DirectoryState::Present:
        break;
    }
    return "present";
}

FieldTexts DirectoryFields(std::string_view title, DirectoryState state, const pe::DataDirectory& entry,
                           std::uint64_t offset) {
    FieldTexts f;
    f.push_back({"state", title, std::string(DirectoryStateText(state)), std::nullopt});
    if (state == DirectoryState::Absent) return f;
    f.push_back({"rva", "RVA", Hex8(entry.virtualAddress), entry.virtualAddress});
    f.push_back({"size", "Size", Hex8(entry.size), entry.size});
    if (state == DirectoryState::Present)
        f.push_back({"offset", "Offset", Hex8(static_cast<std::uint32_t>(offset)), offset});
    return f;
}

}  // namespace korvane::model
