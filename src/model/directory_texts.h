#pragma once
// The fields every directory's texts begin with.

#include <cstdint>
#include <string_view>

#include "model/directory_state.h"
#include "model/field_text.h"
#include "pe/headers.h"

namespace korvane::model {

std::string_view DirectoryStateText(DirectoryState state);

// The directory's state under `title`; then, unless it is absent, its RVA
// and Size; then, when it is present, its file offset.
FieldTexts DirectoryFields(std::string_view title, DirectoryState state, const pe::DataDirectory& entry,
                           std::uint64_t offset);

}  // namespace korvane::model
